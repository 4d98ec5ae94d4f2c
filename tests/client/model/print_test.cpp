// The plain and profiled print layouts end to end: documents read from the archive through odbcserver,
// printed through a private CUPS daemon to a file, and the PDF that reached it read back.
#include "client/model/PrintOutput.h"
#include "tests/client/model/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora {
namespace {

using test::PdfTexts;
using test::PdfWords;
using test::TBackend;
using test::TDocument;
using test::TLine;
using test::TPdfPage;
using test::TPdfQueue;
using test::TPdfText;
using test::TPdfWord;
using test::TPrintBench;

// Points per pixel at the queue's 600 dpi.
constexpr double Pt = 72.0 / 600;
// The queue's imageable area starts 18 points from the left and 36 from the top of the sheet.
constexpr double MarginLeft = 18;
constexpr double MarginTop = 36;

const TPdfWord &Word(const TPdfPage &page, const std::string &text)
{
    for (const TPdfWord &word : page.Words)
        if (word.Text == text)
            return word;
    throw std::runtime_error("no word " + text + " on the page");
}

std::vector<TLine> Rows(std::initializer_list<std::string> texts)
{
    std::vector<TLine> rows;
    for (const std::string &text : texts)
        rows.emplace_back(" ", text);
    return rows;
}

TDocument Document(const std::string &fid, int lines, int width, const std::string &jobText = "Faktura")
{
    TDocument document;
    document.Fid = fid;
    document.Lines = lines;
    document.Width = width;
    document.JobText = jobText;
    return document;
}

class PrintTest : public ::testing::TestWithParam<TBackend>
{
protected:
    // The bench starts on the SQLite backend; another backend gets its archive on first use.
    static void SetUpTestSuite()
    {
        Bench = std::make_unique<TPrintBench>();
        StoreDocuments();
    }
    static void TearDownTestSuite() { Bench.reset(); }

    // The documents every test prints, stored once in each backend's archive.
    static void StoreDocuments()
    {
        // 132 characters a line on portrait A4, and Swedish letters in the archive's code page.
        Bench->Store(Document("WIDE", 66, 132), {Rows({std::string(132, 'W'), "Åkesson växjö €12"})});
        // 72 lines at 6 lines per inch, more than the printable height holds at that spacing.
        std::vector<TLine> tall;
        for (int line = 1; line <= 72; ++line)
            tall.emplace_back(" ", "L" + std::to_string(100 + line).substr(1));
        Bench->Store(Document("TALL", 72, 80), {tall});
        // Two pages whose last row is the OCR line, at 10 characters and 6 lines per inch.
        const std::vector<TLine> invoice = Rows({"INVOICE", "        TOTAL 1.234,56", "00451 99871"});
        Bench->Store(Document("PROF", 66, 132, "Faktura Åkesson"), {invoice, invoice});
    }

    void SetUp() override
    {
        Progress = 0;
        if (Bench->UseBackend(GetParam()))
            StoreDocuments();
    }
    void TearDown() override
    {
        EXPECT_EQ(Bench->Services.CursorDepth, 0) << "the wait cursor was not restored";
        EXPECT_EQ(Bench->LeftoverJobFiles(), 0) << "a job's file was left behind";
    }

    TPrintFile &Load(const std::string &fid)
    {
        TPrintFile &document = Bench->Document(fid);
        document.OnProgress = [this](TPrintFile &) {
            ++Progress;
        };
        return document;
    }

    static inline std::unique_ptr<TPrintBench> Bench;
    TPrinter Printer {std::make_unique<TCupsPrintSystem>()};
    int Progress = 0;
};

// The plain layout shrinks the font until 132 letters "W" fit the printable width (559 points): one
// pixel more of font height would make the line 132 × 0.6 pixels wider, about 9.5 points.
TEST_P(PrintTest, PlainLayoutShrinksTheFontToFit132CharactersOnPortraitA4)
{
    PrintPlain(Load("WIDE"), 1, 1, "Courier New", Printer);
    const std::vector<TPdfPage> pages = PdfWords(Bench->LastOutput());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Width, 595);
    EXPECT_EQ(pages[0].Height, 842);
    const TPdfWord &line = Word(pages[0], std::string(132, 'W'));
    EXPECT_NEAR(line.XMin, MarginLeft, 0.5);
    const double width = line.XMax - line.XMin;
    EXPECT_LE(width, 559.1) << "the line runs past the printable width";
    EXPECT_GT(width, 559 - 132 * 0.6 * Pt) << "the font shrank more than it had to";
    EXPECT_NO_THROW(Word(pages[0], "Åkesson"));
    EXPECT_NO_THROW(Word(pages[0], "€12"));
    EXPECT_EQ(Progress, 1);
}

// 72 lines at 6 lines per inch need 7200 pixels; the printable height is 6416. The line height
// shrinks to 89 (72 × 89 = 6408) and the font, first fitted to the width at 97, shrinks with it.
TEST_P(PrintTest, PlainLayoutShrinksLineHeightAndFontForATallPage)
{
    PrintPlain(Load("TALL"), 1, 1, "Courier New", Printer);
    const std::vector<TPdfPage> pages = PdfWords(Bench->LastOutput());
    ASSERT_EQ(pages.size(), 1u);
    const TPdfWord &first = Word(pages[0], "L01");
    const TPdfWord &last = Word(pages[0], "L72");
    EXPECT_NEAR(last.YMin - first.YMin, 71 * 89 * Pt, 0.5);
    EXPECT_GE(first.YMin, MarginTop - 1);
    EXPECT_LT(first.YMin, MarginTop + 4);
    // Three characters at 0.6 of the font height: 89 pixels, not the 97 the width allowed.
    EXPECT_NEAR(first.XMax - first.XMin, 3 * 0.6 * 89 * Pt, 0.3);
}

// The profiled layout at 600 dpi: 24 pixels per millimetre (600 / 25.39 = 23.6, rounded), so a left
// offset of 10 mm is 240 pixels and a top offset of 5 mm 120; 8 leading blanks at 10 characters per inch
// indent by 8 × 60 pixels. Only each page's last row is in the OCR face.
TEST_P(PrintTest, ProfiledLayoutOffsetsPitchExactIndentAndOcrLastRow)
{
    TPrintFile &document = Load("PROF");
    PrintWithProfile(document, 1, 2, 10.0, 5.0, OCRFontName, "Courier New", Printer);
    const std::string pdf = Bench->LastOutput();
    const std::vector<TPdfPage> pages = PdfWords(pdf);
    ASSERT_EQ(pages.size(), 2u);
    for (const TPdfPage &page : pages) {
        EXPECT_NEAR(Word(page, "INVOICE").XMin, MarginLeft + 240 * Pt, 0.5);
        EXPECT_NEAR(Word(page, "TOTAL").XMin, MarginLeft + (240 + 8 * 60) * Pt, 0.5);
        EXPECT_NEAR(Word(page, "TOTAL").YMin - Word(page, "INVOICE").YMin, 100 * Pt, 0.5);
        // Liberation Mono's "W" at the line height of 100 pixels is exactly the pitch of 60: the font
        // keeps that height, and seven letters span 420 pixels (at 99 they would span 416).
        EXPECT_NEAR(Word(page, "INVOICE").XMax - Word(page, "INVOICE").XMin, 7 * 60 * Pt, 0.2);
        EXPECT_GE(Word(page, "INVOICE").YMin, MarginTop + 120 * Pt - 1);
        EXPECT_LT(Word(page, "INVOICE").YMin, MarginTop + 120 * Pt + 4);
    }
    std::map<std::string, std::vector<std::string>> faces;
    for (const TPdfText &text : PdfTexts(pdf))
        faces[text.Text].push_back(text.Font);
    using Faces = std::vector<std::string>;
    EXPECT_EQ(faces["INVOICE"], (Faces {"LiberationMono", "LiberationMono"}));
    EXPECT_EQ(faces["00451 99871"], (Faces {"OCRB", "OCRB"}));
    EXPECT_EQ(Progress, 2);
    EXPECT_EQ(TPdfQueue::JobAttribute(TPdfQueue::JobCount(), "job-name"), "Faktura Åkesson");
}

TEST_P(PrintTest, ProfiledLayoutWithoutOcrFontUsesOneFace)
{
    PrintWithProfile(Load("PROF"), 2, 2, 0, 0, " ", "Courier New", Printer);
    const std::string pdf = Bench->LastOutput();
    EXPECT_EQ(test::EmbeddedFonts(pdf), std::vector<std::string> {"LiberationMono"});
    ASSERT_EQ(PdfWords(pdf).size(), 1u);
    EXPECT_NEAR(Word(PdfWords(pdf)[0], "INVOICE").XMin, MarginLeft, 0.5);
}

TEST_P(PrintTest, RangeWithoutPagesPrintsNothing)
{
    const int jobs = TPdfQueue::JobCount();
    TPrintFile &document = Load("PROF");
    PrintPlain(document, 2, 1, "Courier New", Printer);
    PrintWithProfile(document, 3, 2, 0, 0, OCRFontName, "Courier New", Printer);
    EXPECT_EQ(TPdfQueue::JobCount(), jobs);
    EXPECT_EQ(Progress, 0);
}

// A page that cannot be read in the middle of a job: the error reaches the caller and nothing of the
// half-drawn job reaches the printer.
TEST_P(PrintTest, ErrorInTheMiddleCancelsTheJob)
{
    const int jobs = TPdfQueue::JobCount();
    TPrintFile &document = Load("PROF");
    EXPECT_THROW(PrintPlain(document, 1, 3, "Courier New", Printer), EListError);
    EXPECT_EQ(Progress, 3) << "pages 1 and 2 were drawn before page 3 failed";
    document.OnProgress = [this](TPrintFile &) {
        if (++Progress == 2)
            throw EAbort();
    };
    Progress = 0;
    EXPECT_THROW(PrintWithProfile(document, 1, 2, 0, 0, OCRFontName, "Courier New", Printer), EAbort);
    EXPECT_EQ(TPdfQueue::JobCount(), jobs);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
