// Printing with the document's job profile end to end: the profile in the settings store, the document
// from the archive through odbcserver, the job through a private CUPS daemon to a file.
#include "client/model/PrintOutput.h"
#include "client/settings/JobProfile.h"
#include "client/settings/LumoraStore.h"
#include "client/settings/PrintDocument.h"
#include "common/persistence/csPropertySaver.h"
#include "tests/client/model/PrintTestSupport.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::PdfTexts;
using test::PdfWords;
using test::TDocument;
using test::TLine;
using test::TPdfPage;
using test::TPdfQueue;
using test::TPrintBench;

constexpr const char *TrayQueue = "Lumora_Tray";
constexpr double Pt = 72.0 / 600;

double LeftOf(const TPdfPage &page, const std::string &text)
{
    for (const auto &word : page.Words)
        if (word.Text == text)
            return word.XMin;
    throw std::runtime_error("no word " + text + " on the page");
}

struct TPrinterValues
{
    double LeftOffset = 0;
    ushort PaperSource = 0;
    int Oriantation = 0;
    bool UseOCRFont = true;
};

class PrintDocumentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Bench = std::make_unique<TPrintBench>(std::vector<std::string> {TrayQueue});
        const std::vector<TLine> invoice {{" ", "INVOICE"}, {" ", "        TOTAL"}, {" ", "00451 99871"}};
        for (const auto &[fid, lines, job] : {std::tuple {"PORTRAIT", 66, "Faktura Åkesson"},
                 std::tuple {"LANDSCAPE", 55, "Lista"}, std::tuple {"PLAIN", 66, "Utan profil"}}) {
            TDocument document;
            document.Fid = fid;
            document.Lines = lines;
            document.JobText = job;
            Bench->Store(document, {invoice, invoice});
        }
    }
    static void TearDownTestSuite() { Bench.reset(); }

    void SetUp() override
    {
        FOwner.setObjectName("PrintFilesForm");
        Saver = new TcsPropertySaver(&FOwner);
        UseLumoraStore(*Saver);
    }

    void TearDown() override
    {
        EXPECT_EQ(Bench->Services.CursorDepth, 0) << "the wait cursor was not restored";
        EXPECT_EQ(Bench->LeftoverJobFiles(), 0) << "a job's file was left behind";
    }

    // Stores printer values in the profile of the documents stored above (job-QPRINT-*STD).
    void StoreProfile(const QString &job, const QString &printer, const TPrinterValues &values)
    {
        TJobProfile profile;
        profile.SetSaver(Saver);
        profile.OpenProfile(job, "QPRINT", "*STD");
        profile.SelectPrinter(printer);
        TJobPrinterProfile &settings = profile.PrinterProfile();
        settings.SetDeviceName(printer);
        settings.SetLeftOffset(values.LeftOffset);
        settings.SetPaperSource(values.PaperSource);
        settings.SetOriantation(values.Oriantation);
        settings.SetUseOCRFont(values.UseOCRFont);
        profile.SaveProfile();
    }

    static void DeleteProfile(const QString &job, TcsPropertySaver *saver)
    {
        TJobProfile profile;
        profile.SetSaver(saver);
        profile.OpenProfile(job, "QPRINT", "*STD");
        profile.DeleteProfile();
    }

    static inline std::unique_ptr<TPrintBench> Bench;
    QObject FOwner;
    TcsPropertySaver *Saver = nullptr;
    TPrinter Printer {std::make_unique<TCupsPrintSystem>()};
};

// Without a profile the plain layout prints on the current printer, whatever printer is asked for:
// rows whole from the left edge, so the blanks in front of TOTAL are drawn as blanks.
TEST_F(PrintDocumentTest, EmptyProfilePrintsPlainlyOnTheCurrentPrinter)
{
    PrintDocument(Bench->Document("PLAIN"), 1, 1, "Courier New", TrayQueue, Saver, Printer);
    const std::vector<TPdfPage> pages = PdfWords(Bench->LastOutput(TPdfQueue::Name));
    ASSERT_EQ(pages.size(), 1u);
    // The font fitted to 132 characters on the width: 58 pixels high, 34.8 wide.
    EXPECT_NEAR(LeftOf(pages[0], "TOTAL") - LeftOf(pages[0], "INVOICE"), 8 * 0.6 * 58 * Pt, 0.5);
    EXPECT_EQ(Printer.PrinterName(), TPdfQueue::Name);
}

// A profile for another printer: that printer, its tray, offset, orientation and OCR line; afterwards
// the current printer is the one before.
TEST_F(PrintDocumentTest, ProfilePrinterTrayOffsetOrientationAndOcrLine)
{
    StoreProfile("Faktura Åkesson", TrayQueue, {10, 256, 2, true});
    const int jobs = TPdfQueue::JobCount();
    PrintDocument(
        Bench->Document("PORTRAIT"), 1, 2, "Courier New", QString(" ") + TrayQueue + " ", Saver, Printer);
    EXPECT_EQ(Printer.PrinterName(), TPdfQueue::Name);
    const std::string pdf = Bench->LastOutput(TrayQueue);
    EXPECT_EQ(TPdfQueue::JobAttribute(jobs + 1, "InputSlot"), "Tray1");
    const std::vector<TPdfPage> pages = PdfWords(pdf);
    ASSERT_EQ(pages.size(), 2u);
    // Landscape by the profile although the document has portrait pages; the sheet's bottom margin
    // (36 points) is the left one now.
    EXPECT_EQ(pages[0].Width, 842);
    EXPECT_NEAR(LeftOf(pages[0], "INVOICE"), 36 + 240 * Pt, 0.5);
    EXPECT_NEAR(LeftOf(pages[0], "TOTAL"), 36 + (240 + 8 * 60) * Pt, 0.5);
    int ocrRows = 0;
    for (const test::TPdfText &text : PdfTexts(pdf))
        ocrRows += text.Font == "OCRB" ? 1 : 0;
    EXPECT_EQ(ocrRows, 2) << "the last row of each page";
    DeleteProfile("Faktura Åkesson", Saver);
}

// The orientation: the document's own (portrait from 56 lines) unless the profile forces one.
TEST_F(PrintDocumentTest, OrientationFromTheDocumentOrTheProfile)
{
    struct TCase
    {
        const char *Fault;
        const char *Fid;
        QString Job;
        int Oriantation;
        double PageWidth;
    };
    const TCase cases[] = {
        {"66 lines automatic: portrait", "PORTRAIT", "Faktura Åkesson", 0, 595},
        {"55 lines automatic: landscape", "LANDSCAPE", "Lista", 0, 842},
        {"55 lines forced portrait", "LANDSCAPE", "Lista", 1, 595},
        {"66 lines forced landscape", "PORTRAIT", "Faktura Åkesson", 2, 842},
    };
    for (const TCase &c : cases) {
        StoreProfile(c.Job, TrayQueue, {0, 0, c.Oriantation, false});
        PrintDocument(Bench->Document(c.Fid), 1, 1, "Courier New", TrayQueue, Saver, Printer);
        const std::vector<TPdfPage> pages = PdfWords(Bench->LastOutput(TrayQueue));
        ASSERT_EQ(pages.size(), 1u) << c.Fault;
        EXPECT_EQ(pages[0].Width, c.PageWidth) << c.Fault;
        DeleteProfile(c.Job, Saver);
    }
}

// A profile whose printer is not installed still prints, profiled, on the current printer.
TEST_F(PrintDocumentTest, MissingPrinterPrintsProfiledOnTheCurrentOne)
{
    StoreProfile("Lista", "Gone_Printer", {10, 0, 2, false});
    PrintDocument(Bench->Document("LANDSCAPE"), 1, 1, "Courier New", "Gone_Printer", Saver, Printer);
    const std::vector<TPdfPage> pages = PdfWords(Bench->LastOutput(TPdfQueue::Name));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Width, 595) << "the current printer keeps its own orientation";
    EXPECT_NEAR(LeftOf(pages[0], "INVOICE"), 18 + 240 * Pt, 0.5);
    DeleteProfile("Lista", Saver);
}

// A page that cannot be loaded in the middle of the job (page 3 of a document of two): the printer
// and its paper source are back as they were, and no job was sent.
TEST_F(PrintDocumentTest, ErrorRestoresPrinterAndPaperSourceAndSendsNothing)
{
    struct TCase
    {
        const char *Fault;
        const char *Printer;
    };
    const TCase cases[] = {
        {"the profile's printer is the current one", TPdfQueue::Name},
        {"the profile switched to another printer", TrayQueue},
    };
    for (const TCase &c : cases) {
        StoreProfile("Faktura Åkesson", c.Printer, {0, 256, 0, true});
        Printer.SetPaperSource(4); // the user's manual feed
        const int jobs = TPdfQueue::JobCount();
        TPrintFile &document = Bench->Document("PORTRAIT");
        int pages = 0;
        document.OnProgress = [&](TPrintFile &) {
            if (++pages == 2) {
                EXPECT_EQ(Printer.PrinterName(), c.Printer) << c.Fault;
                EXPECT_EQ(Printer.PaperSource(), 256) << c.Fault;
            }
        };
        EXPECT_THROW(PrintDocument(document, 1, 3, "Courier New", c.Printer, Saver, Printer), EListError)
            << c.Fault;
        EXPECT_EQ(pages, 3) << c.Fault;
        EXPECT_EQ(Printer.PrinterName(), TPdfQueue::Name) << c.Fault;
        if (std::string(c.Printer) == TPdfQueue::Name) {
            EXPECT_EQ(Printer.PaperSource(), 4) << c.Fault;
        }
        EXPECT_EQ(TPdfQueue::JobCount(), jobs) << c.Fault;
        DeleteProfile("Faktura Åkesson", Saver);
    }
}

} // namespace
} // namespace lumora
