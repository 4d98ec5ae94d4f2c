// Print jobs against a private CUPS daemon: the PDF that reaches the device and the job's options.
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/PrintJob.h"
#include "platform/print/Printer.h"

#include "PdfQueue.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace lumora;
using test::TPdfPage;
using test::TPdfQueue;
using test::TPdfWord;

namespace {

const TPdfWord *FindWord(const TPdfPage &page, const std::string &text)
{
    for (const TPdfWord &word : page.Words)
        if (word.Text == text)
            return &word;
    return nullptr;
}

// A machine without printers.
class TNoQueues : public TPrintSystem
{
public:
    TQueueList Queues() override { return {}; }
    TQueueCaps Caps(const std::string &) override { throw EPrinter("no queues"); }
};

} // namespace

class TPrintJobTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TPdfQueue> FQueue;
    std::unique_ptr<TPrinter> FPrinter;
    std::string FTempDir;
    int FPrinted = 0;

    // The files of unfinished jobs live in the private folder under TMPDIR.
    int LeftoverJobFiles() const
    {
        int count = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(FTempDir))
            if (entry.path().extension() == ".pdf")
                ++count;
        return count;
    }

    std::string Print(const std::function<void(TOutputCanvas &)> &draw, const std::string &title = "Job")
    {
        TPrintJob job(*FPrinter, title);
        draw(job.Canvas());
        const int id = job.EndDoc();
        return FQueue->TakeOutput(id, "job" + std::to_string(++FPrinted) + ".pdf");
    }

private slots:
    void initTestCase()
    {
        FQueue = std::make_unique<TPdfQueue>();
        FTempDir = FQueue->Dir() + "/tmp";
        std::filesystem::create_directories(FTempDir);
        ::setenv("TMPDIR", FTempDir.c_str(), 1);
        FPrinter = std::make_unique<TPrinter>(std::make_unique<TCupsPrintSystem>());
        QCOMPARE(QString::fromStdString(FPrinter->PrinterName()), QString(TPdfQueue::Name));
    }

    void cleanupTestCase()
    {
        FPrinter.reset();
        FQueue.reset();
    }

    // The canvas's origin is the top left corner of the queue's imageable area (18 points from the left,
    // 36 from the top of A4) and its units are pixels at the queue's 600 dpi, in both orientations.
    void PagesAtThePrintersResolutionInsideTheImageableArea_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::newRow("portrait: margins as the description gives them")
            << int(TPrinterOrientation::poPortrait) << 595.0 << 842.0 << 18.0 << 36.0;
        // Turned a quarter counter-clockwise: the sheet's bottom margin is on the left, its left on top.
        QTest::newRow("landscape: the sheet turned")
            << int(TPrinterOrientation::poLandscape) << 842.0 << 595.0 << 36.0 << 18.0;
    }

    void PagesAtThePrintersResolutionInsideTheImageableArea()
    {
        QFETCH(int, orientation);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, left);
        QFETCH(double, top);
        FPrinter->SetOrientation(TPrinterOrientation(orientation));
        int canvasWidth = 0;
        int canvasHeight = 0;
        const std::string pdf = Print([&](TOutputCanvas &canvas) {
            canvasWidth = canvas.PageWidth();
            canvasHeight = canvas.PageHeight();
            QCOMPARE(canvas.Dpi(), 600);
            canvas.SetFontName("Courier New");
            canvas.SetFontHeight(100);
            canvas.DrawText(0, 0, "Origin");
            canvas.DrawText(1200, 600, "Inch");
            canvas.NewPage();
            canvas.DrawText(0, 0, "Second");
        });
        FPrinter->SetOrientation(TPrinterOrientation::poPortrait);
        // The printable area in pixels: (595 - 36) and (842 - 72) points at 600 / 72 pixels per point.
        const int across = orientation == int(TPrinterOrientation::poPortrait) ? 4658 : 6416;
        const int down = orientation == int(TPrinterOrientation::poPortrait) ? 6416 : 4658;
        QVERIFY2(std::abs(canvasWidth - across) <= 1, std::to_string(canvasWidth).c_str());
        QVERIFY2(std::abs(canvasHeight - down) <= 1, std::to_string(canvasHeight).c_str());

        const std::vector<TPdfPage> pages = test::PdfWords(pdf);
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].Width, width);
        QCOMPARE(pages[0].Height, height);
        const TPdfWord *origin = FindWord(pages[0], "Origin");
        const TPdfWord *inch = FindWord(pages[0], "Inch");
        QVERIFY(origin && inch && FindWord(pages[1], "Second"));
        QVERIFY2(std::abs(origin->XMin - left) < 0.5, std::to_string(origin->XMin).c_str());
        // The text's box starts at the top of its line (within the face's own leading).
        QVERIFY2(origin->YMin >= top - 1 && origin->YMin < top + 4, std::to_string(origin->YMin).c_str());
        // 1200 pixels are two inches, 600 one.
        QVERIFY2(std::abs(inch->XMin - origin->XMin - 144) < 0.5, std::to_string(inch->XMin).c_str());
        QVERIFY2(std::abs(inch->YMin - origin->YMin - 72) < 0.5, std::to_string(inch->YMin).c_str());
    }

    // The archive's face names print with the faces that replace them, embedded: not some fallback.
    // Text comes in the archive's code page and reaches the PDF as the letters it stands for.
    void ArchiveFacesAndCodePageText()
    {
        int monoWidth = 0;
        const std::string pdf = Print([&](TOutputCanvas &canvas) {
            canvas.SetFontName("Courier New");
            canvas.SetFontHeight(100);
            monoWidth = canvas.TextWidth("WWWWWWWWWW");
            QCOMPARE(canvas.FontHeight(), 100);
            canvas.DrawText(0, 0, "\xC5\x6B\x65\x20\x80\x31\x30"); // "Åke €10" in Windows-1252
            canvas.SetFontName("OCRBIV");
            canvas.DrawText(0, 200, "12345");
        });
        // Courier New's metrics: every character 0.6 of the font height wide.
        QCOMPARE(monoWidth, 600);
        const std::vector<std::string> fonts = test::EmbeddedFonts(pdf);
        QVERIFY2(fonts.size() == 2, test::CommandOutput("pdffonts " + pdf).c_str());
        QCOMPARE(fonts[0], std::string("LiberationMono"));
        QCOMPARE(fonts[1], std::string("OCRB-Regular"));
        const std::vector<TPdfPage> pages = test::PdfWords(pdf);
        QVERIFY(FindWord(pages.at(0), "Åke"));
        QVERIFY(FindWord(pages.at(0), "€10"));
    }

    // What CUPS recorded of the job: the title, the device mode's tray as InputSlot, copies, collate.
    void JobCarriesTheDeviceModesOptions()
    {
        const TCurrentPrinterGuard keep(*FPrinter);
        FPrinter->SetPaperSource(256); // Tray1
        FPrinter->SetCopies(2);
        FPrinter->SetCollate(true);
        TPrintJob job(*FPrinter, "Faktura Åkesson");
        job.Canvas().SetFontName("Courier New");
        job.Canvas().DrawText(0, 0, "x");
        const int id = job.EndDoc();
        FQueue->WaitUntilCompleted(id);
        QCOMPARE(TPdfQueue::JobAttribute(id, "job-name"), std::string("Faktura Åkesson"));
        QCOMPARE(TPdfQueue::JobAttribute(id, "InputSlot"), std::string("Tray1"));
        QCOMPARE(TPdfQueue::JobAttribute(id, "copies"), std::string("2"));
        QCOMPARE(TPdfQueue::JobAttribute(id, "collate"), std::string("true"));
        std::filesystem::remove(FQueue->OutputFile());
        FPrinter->SetPaperSource(FPrinter->DefaultBin());
        FPrinter->SetCopies(1);
        FPrinter->SetCollate(false);
    }

    // A job given up before its end sends nothing and leaves no file behind.
    void JobDestroyedBeforeItsEndIsCancelled()
    {
        std::filesystem::remove(FQueue->OutputFile());
        const int before = TPdfQueue::JobCount();
        {
            TPrintJob job(*FPrinter, "Abandoned");
            job.Canvas().DrawText(0, 0, "half");
            job.Canvas().NewPage();
            QCOMPARE(LeftoverJobFiles(), 1);
        }
        QCOMPARE(TPdfQueue::JobCount(), before);
        QCOMPARE(LeftoverJobFiles(), 0);
        QVERIFY(!std::filesystem::exists(FQueue->OutputFile()));
    }

    void NoCurrentPrinterIsAnError()
    {
        TPrinter none(std::make_unique<TNoQueues>());
        try {
            TPrintJob job(none, "Nowhere");
            QFAIL("a job without a printer began");
        } catch (const EPrinter &error) {
            QCOMPARE(std::string(error.what()), std::string("Printer selected is not valid"));
        }
    }
};

QTEST_MAIN(TPrintJobTest)
#include "printjob_test.moc"
