// Print files, pages and rows built from archive values without a server: conversion of the catalog
// columns, placement of rows by carriage control, and the page's texts.
#include "client/model/LumoraObjects.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::FailsWith;

TCatalogRecord Catalog()
{
    TCatalogRecord record;
    record.FDATE = "20240115";
    record.FTIME = "93015";
    record.FHGHT = "66";
    record.FWIDTH = "132";
    record.FPAGES = "3";
    record.FCPI = "10";
    record.FLPI = "6";
    record.FSTAT = " ";
    record.FTYPE = "SPLF      ";
    record.FID = "0000000042";
    record.FFORM = "*STD      ";
    record.FNAME = "QPRINT    ";
    record.JOBNAM = "123456/JOHN/QPADEV0001";
    record.FTXT = "Faktura   ";
    record.USER = "JOHN      ";
    return record;
}

// The record holds the text columns padded with blanks, as the archive keeps them, so each
// accessor below shows whether it trims; a nullptr owner means nothing is read from a server.
TEST(PrintFileTest, CatalogColumnsAreConvertedAndTrimmed)
{
    const TPrintFile file(nullptr, Catalog());
    // FDATE and FTIME are combined into one date-time value; "93015" has no leading zero and still
    // reads as 9:30:15.
    EXPECT_EQ(file.Created(), EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 15, 0));
    EXPECT_EQ(file.PageHeight(), 66);
    EXPECT_EQ(file.PageWidth(), 132);
    EXPECT_EQ(file.PageCount(), 3);
    // A blank FSTAT is trimmed to an empty status, and only "V" counts as viewed.
    EXPECT_EQ(file.Status(), "");
    EXPECT_FALSE(file.IsViewed());
    EXPECT_EQ(file.FileType(), "SPLF");
    EXPECT_EQ(file.FID(), "0000000042");
    EXPECT_EQ(file.FormType(), "*STD");
    EXPECT_EQ(file.SpoolFileName(), "QPRINT");
    EXPECT_EQ(file.JobName(), "123456/JOHN/QPADEV0001");
    EXPECT_EQ(file.JobText(), "Faktura");
    EXPECT_EQ(file.UserName(), "JOHN");
    // The table format starts empty.
    EXPECT_FALSE(file.TableAnalysed);
    EXPECT_FALSE(file.RowsExcluded);
    EXPECT_TRUE(file.Columns.empty());
    EXPECT_TRUE(file.DataRows.empty());
    // -1 marks that no ruler page and no first data row have been found yet.
    EXPECT_EQ(file.RulerPage, -1);
    EXPECT_EQ(file.FirstDataRow, -1);
    // Construction reads no page: every slot of the three pages starts unloaded.
    for (int page = 0; page < 3; ++page)
        EXPECT_FALSE(file.PageLoaded(page)) << page;
}

// Each case changes one column of the standard record and checks the one accessor that reads it.
TEST(PrintFileTest, ColumnVariantsOfTheArchive)
{
    struct Case
    {
        const char *Name;
        // Captureless lambdas convert to these function pointers, which keeps the table constant.
        void (*Change)(TCatalogRecord &);
        void (*Check)(const TPrintFile &);
    } const cases[] = {
        {"FCPI with a comma", [](TCatalogRecord &r) { r.FCPI = "12,5"; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.CharsPerInch(), 12.5);
            }},
        {"FCPI with a point", [](TCatalogRecord &r) { r.FCPI = "12.5"; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.CharsPerInch(), 12.5);
            }},
        {"FCPI empty is 10", [](TCatalogRecord &r) { r.FCPI = ""; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.CharsPerInch(), 10);
            }},
        {"FLPI empty is 6", [](TCatalogRecord &r) { r.FLPI = "  "; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.LinesPerInch(), 6);
            }},
        {"FLPI given", [](TCatalogRecord &r) { r.FLPI = "8"; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.LinesPerInch(), 8);
            }},
        {"55 lines is landscape", [](TCatalogRecord &r) { r.FHGHT = "55"; },
            [](const TPrintFile &f) {
                EXPECT_FALSE(f.IsPortrait());
            }},
        {"56 lines is portrait", [](TCatalogRecord &r) { r.FHGHT = "56"; },
            [](const TPrintFile &f) {
                EXPECT_TRUE(f.IsPortrait());
            }},
        {"empty FTXT takes the job name", [](TCatalogRecord &r) { r.FTXT = "   "; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.JobText(), "123456/JOHN/QPADEV0001");
            }},
        {"FSTAT V is viewed", [](TCatalogRecord &r) { r.FSTAT = "V"; },
            [](const TPrintFile &f) {
                EXPECT_TRUE(f.IsViewed());
            }},
        {"invalid FDATE leaves the time only", [](TCatalogRecord &r) { r.FDATE = "20240230"; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.Created(), EncodeTime(9, 30, 15, 0));
            }},
        {"empty FTIME is midnight", [](TCatalogRecord &r) { r.FTIME = ""; },
            [](const TPrintFile &f) {
                EXPECT_EQ(f.Created(), EncodeDate(2024, 1, 15));
            }},
    };
    // FormatSettings is global, so it is saved here and put back after the loop for the tests that
    // follow.
    const TFormatSettings saved = FormatSettings;
    // Every case runs once under each decimal separator: "12,5" and "12.5" must both read as 12.5
    // whatever the setting.
    for (const char *separator : {".", ","}) {
        FormatSettings.DecimalSeparator = separator;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " with separator " + separator);
            TCatalogRecord record = Catalog();
            c.Change(record);
            // A fresh record and a fresh TPrintFile per case, so one case's change never carries
            // into the next.
            c.Check(TPrintFile(nullptr, record));
        }
    }
    FormatSettings = saved;
}

// Unlike FCPI and FLPI, which fall back to defaults when empty, the sizes must convert, and the
// constructor itself throws.
TEST(PrintFileTest, NonNumericSizesRaiseConversionErrors)
{
    struct Case
    {
        const char *Name;
        void (*Change)(TCatalogRecord &);
        const char *Message;
    } const cases[] = {
        {"FHGHT", [](TCatalogRecord &r) { r.FHGHT = "6x"; }, "'6x' is not a valid integer value"},
        {"FWIDTH", [](TCatalogRecord &r) { r.FWIDTH = "wide"; }, "'wide' is not a valid integer value"},
        {"FPAGES empty", [](TCatalogRecord &r) { r.FPAGES = ""; }, "'' is not a valid integer value"},
        {"FCPI", [](TCatalogRecord &r) { r.FCPI = "abc"; }, "'abc' is not a valid floating point value"},
        {"FLPI", [](TCatalogRecord &r) { r.FLPI = "6 lpi"; }, "'6 lpi' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        TCatalogRecord record = Catalog();
        c.Change(record);
        // FailsWith checks both the exception type and its exact message.
        EXPECT_TRUE(FailsWith<EConvertError>([&] { TPrintFile file(nullptr, record); }, c.Message)) << c.Name;
    }
}

TEST(PrintFileTest, PageIndexOutsideThePagesRaisesTheListError)
{
    TPrintFile file(nullptr, Catalog());
    // -1, 3 (one past the last of three pages) and 1000 are all refused, and the message carries
    // the index asked for.
    for (int index : {-1, 3, 1000})
        EXPECT_TRUE(FailsWith<EListError>(
            [&] { file.GetPage(index); }, "List index out of bounds (" + std::to_string(index) + ")"))
            << index;
    // SetPage checks the same bounds as GetPage.
    EXPECT_TRUE(FailsWith<EListError>([&] { file.SetPage(3, nullptr); }, "List index out of bounds (3)"));
    // Without an owner a page cannot be read and loads empty; it is then held.
    TPrintPage &page = file.GetPage(2);
    // The empty page still carries its number, one more than the index: index 2 is page 3.
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(page.PageNumber(), 3);
    EXPECT_TRUE(file.PageLoaded(2));
    // A second GetPage hands back the same held object, not a newly built page.
    EXPECT_EQ(&file.GetPage(2), &page);
}

TEST(PrintFileTest, SetPageHoldsAPageBuiltElsewhere)
{
    TPrintFile file(nullptr, Catalog());
    // A page built outside the file with one row: page "1", line "1", a blank control and the text
    // "Rad".
    auto page = std::make_unique<TPrintPage>(file, 1, std::vector<TRowRecord> {{"1", "1", " ", "Rad"}});
    const TPrintPage *held = page.get();
    // The file takes ownership; the raw pointer stays valid because the file keeps the page alive.
    file.SetPage(0, std::move(page));
    EXPECT_EQ(&file.GetPage(0), held);
    EXPECT_EQ(file.GetPage(0).Rows(0).Text(), "Rad");
}

TEST(PrintFileTest, StatusOfADocumentWithoutOwnerChangesOnlyTheDocument)
{
    TPrintFile file(nullptr, Catalog());
    // Without an owner the status changes only in memory, so this passes without a server.
    file.SetStatus("V");
    EXPECT_TRUE(file.IsViewed());
}

// Rows of a page given as (control, text); FPAGE 1 and FLINE counting from 1.
std::vector<TRowRecord> Rows(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    std::vector<TRowRecord> records;
    // FLINE is numbered 1, 2, 3 … by the pre-increment, in the order the rows are given.
    int line = 0;
    for (const auto &[control, text] : rows)
        records.push_back({"1", std::to_string(++line), control, text});
    return records;
}

TEST(PrintPageTest, CarriageControlPlacesRows)
{
    struct Case
    {
        const char *Name;
        std::vector<TRowRecord> Rows;
        std::vector<int> Positions;
    } const cases[] = {
        {"blank, 0, +, -", Rows({{" ", "a"}, {"0", "b"}, {"+", "c"}, {"-", "d"}}), {1, 3, 3, 6}},
        {"empty FCTL counts as blank", Rows({{"", "a"}, {"", "b"}}), {1, 2}},
        {"over-print on the first row is line 0", Rows({{"+", "a"}, {" ", "b"}}), {0, 1}},
        {"other controls advance one line", Rows({{"1", "a"}, {"x", "b"}}), {1, 2}},
        {"skip two lines first", Rows({{"-", "a"}}), {3}},
    };
    // One file serves every case; each case builds its own page from its rows.
    TPrintFile file(nullptr, Catalog());
    for (const Case &c : cases) {
        const TPrintPage page(file, 1, c.Rows);
        std::vector<int> positions;
        for (int i = 0; i < page.RowCount(); ++i)
            positions.push_back(page.Rows(i).LinePosition());
        EXPECT_EQ(positions, c.Positions) << c.Name;
    }
}

// Only the last row is dropped, and only when its text with blanks trimmed equals the job text
// exactly, case included.
TEST(PrintPageTest, ALastRowRepeatingTheJobTextIsDropped)
{
    struct Case
    {
        const char *Name;
        std::vector<TRowRecord> Rows;
        int RowCount;
    } const cases[] = {
        {"job text with blanks around is dropped", Rows({{" ", "a"}, {" ", "   Faktura  "}}), 1},
        {"a different last row is kept", Rows({{" ", "a"}, {" ", "Faktura 2"}}), 2},
        {"job text in the middle is kept", Rows({{" ", "Faktura"}, {" ", "a"}}), 2},
        {"case differs, so it is kept", Rows({{" ", "a"}, {" ", "FAKTURA"}}), 2},
        {"a page of only the job text is empty", Rows({{" ", "Faktura"}}), 0},
        {"an empty page stays empty", {}, 0},
    };
    TPrintFile file(nullptr, Catalog());
    // The cases rest on the job text being "Faktura", as Catalog's padded FTXT trims to.
    ASSERT_EQ(file.JobText(), "Faktura");
    for (const Case &c : cases)
        EXPECT_EQ(TPrintPage(file, 1, c.Rows).RowCount(), c.RowCount) << c.Name;
}

// PageText joins the rows by their positions with CRLF, an empty line for each skipped line and
// none after the last; SpoolText writes every row, over-printed ones too, as control plus text
// plus CRLF.
TEST(PrintPageTest, PageTextAndSpoolText)
{
    TPrintFile file(nullptr, Catalog());
    struct Case
    {
        const char *Name;
        std::vector<TRowRecord> Rows;
        const char *PageText;
        const char *SpoolText;
    } const cases[] = {
        {"positions 1,3,3,4: the over-printed row is left out",
            Rows({{" ", "one"}, {"0", "two"}, {"+", "three"}, {" ", "four"}}), "one\r\n\r\ntwo\r\nfour",
            " one\r\n0two\r\n+three\r\n four\r\n"},
        {"a heading made bold by over-printing line 1 reads once",
            Rows({{" ", "FAKTURA"}, {"+", "FAKTURA"}, {" ", "rad 2"}}), "FAKTURA\r\nrad 2",
            " FAKTURA\r\n+FAKTURA\r\n rad 2\r\n"},
        {"rows keep their blanks", Rows({{"-", "  x  "}}), "\r\n\r\n  x  ", "-  x  \r\n"},
        {"empty FCTL is written as a blank", Rows({{"", "a"}}), "a", " a\r\n"},
        {"empty page", {}, "", ""},
    };
    for (const Case &c : cases) {
        const TPrintPage page(file, 1, c.Rows);
        EXPECT_EQ(page.PageText(), c.PageText) << c.Name;
        EXPECT_EQ(page.SpoolText(), c.SpoolText) << c.Name;
    }
}

TEST(PrintPageTest, RowIndexOutsideTheRowsRaisesTheListError)
{
    TPrintFile file(nullptr, Catalog());
    const TPrintPage page(file, 1, Rows({{" ", "a"}}));
    // Both one past the last row and -1 are refused with the index in the message.
    EXPECT_TRUE(FailsWith<EListError>([&] { (void)page.Rows(1); }, "List index out of bounds (1)"));
    EXPECT_TRUE(FailsWith<EListError>([&] { (void)page.Rows(-1); }, "List index out of bounds (-1)"));
}

// FirstColumn is the 1-based column of the first non-blank character; a row with none has column
// 1, and the text from it keeps trailing blanks. Example: "   abc " gives 4 and "abc ".
TEST(PrintRowTest, FirstColumnAndTheTextFromIt)
{
    struct Case
    {
        const char *Name;
        const char *Text;
        int FirstColumn;
        const char *FromFirst;
    } const cases[] = {
        {"leading blanks", "   abc ", 4, "abc "},
        {"no leading blank", "abc", 1, "abc"},
        {"all blanks is column 1", "     ", 1, "     "},
        {"empty is column 1", "", 1, ""},
    };
    for (const Case &c : cases) {
        // Page and line come from text and are converted to integers; the control is its single
        // character.
        const TPrintRow row(TRowRecord {"2", "7", "0", c.Text});
        EXPECT_EQ(row.FirstColumn(), c.FirstColumn) << c.Name;
        EXPECT_EQ(row.TextFromFirstColumn(), c.FromFirst) << c.Name;
        EXPECT_EQ(row.Page(), 2) << c.Name;
        EXPECT_EQ(row.LineNumber(), 7) << c.Name;
        EXPECT_EQ(row.Control(), '0') << c.Name;
    }
}

TEST(PrintRowTest, NonNumericPageOrLineRaisesConversionError)
{
    EXPECT_TRUE(FailsWith<EConvertError>(
        [] {
            // The page column "x" is refused while the row is being built.
            TPrintRow row(TRowRecord {"x", "1", " ", ""});
        },
        "'x' is not a valid integer value"));
    EXPECT_TRUE(FailsWith<EConvertError>(
        [] {
            // An empty line column is refused just like text, not read as zero.
            TPrintRow row(TRowRecord {"1", "", " ", ""});
        },
        "'' is not a valid integer value"));
}

// Rows of several pages, as one range statement returns them, sorted into their pages.
std::vector<std::unique_ptr<TPrintRow>> Rows(const std::vector<TRowRecord> &records)
{
    // Each record becomes an owned TPrintRow, the form PlaceRange takes its rows in.
    std::vector<std::unique_ptr<TPrintRow>> rows;
    for (const TRowRecord &record : records)
        rows.push_back(std::make_unique<TPrintRow>(record));
    return rows;
}

// Each page as "number: text@position ..." to compare whole ranges at once.
std::vector<std::string> Described(const std::vector<std::unique_ptr<TPrintPage>> &pages)
{
    std::vector<std::string> described;
    for (const auto &page : pages) {
        // Pages without rows still appear as "number:" alone, so a missing page shows in the
        // comparison.
        std::string text = std::to_string(page->PageNumber()) + ":";
        for (int i = 0; i < page->RowCount(); ++i)
            text += " " + page->Rows(i).Text() + "@" + std::to_string(page->Rows(i).LinePosition());
        described.push_back(text);
    }
    return described;
}

// PlaceRange yields one page for each number from First to Last, rows or not, and places each
// page's rows on their own, so positions start again on every page.
TEST(PrintPageTest, PlaceRangeSortsRowsIntoTheirPagesAndDropsRowsOfOtherPages)
{
    TPrintFile file(nullptr, Catalog());
    struct Case
    {
        const char *Name;
        int First;
        int Last;
        std::vector<TRowRecord> Records;
        std::vector<std::string> Expected;
    } const cases[] = {
        {"each page placed on its own, the job text dropped at each page's end", 4, 6,
            {{"4", "1", "1", "a"}, {"4", "2", "0", "b"}, {"4", "3", " ", "Faktura"}, {"6", "1", "+", "c"},
                {"6", "2", " ", "d"}},
            {"4: a@1 b@3", "5:", "6: c@0 d@1"}},
        {"rows of pages outside the range are damage and left out", 2, 3,
            {{"1", "1", " ", "before"}, {"2", "1", " ", "x"}, {"99999", "1", " ", "far"},
                {"-2147483648", "1", " ", "negative"}, {"3", "1", " ", "y"}, {"4", "1", " ", "after"}},
            {"2: x@1", "3: y@1"}},
        {"rows out of order keep their order within the page", 1, 2,
            {{"2", "1", " ", "p2"}, {"1", "2", " ", "p1 first"}, {"2", "2", "0", "p2 second"},
                {"1", "1", " ", "p1 second"}},
            {"1: p1 first@1 p1 second@2", "2: p2@1 p2 second@3"}},
        {"an empty range has no pages", 5, 4, {{"4", "1", " ", "x"}, {"5", "1", " ", "y"}}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Described(TPrintPage::PlaceRange(file, c.First, c.Last, Rows(c.Records))), c.Expected)
            << c.Name;

    // A range of exactly PageRangeSize pages is accepted: every slot is created and only the last
    // holds a row.
    const auto largest = TPrintPage::PlaceRange(
        file, 1, PageRangeSize, Rows({{std::to_string(PageRangeSize), "1", " ", "z"}}));
    ASSERT_EQ(largest.size(), static_cast<std::size_t>(PageRangeSize));
    EXPECT_EQ(Described(largest).back(), std::to_string(PageRangeSize) + ": z@1");
}

// A range is allocated by the numbers asked for, so a range of absurd size is refused, not allocated.
TEST(PrintPageTest, PlaceRangeRefusesMoreThanOneRangeOfPages)
{
    TPrintFile file(nullptr, Catalog());
    const std::string limit = std::to_string(PageRangeSize);
    // One page more than PageRangeSize is refused with EListError before any page is made.
    EXPECT_TRUE(FailsWith<EListError>([&] { TPrintPage::PlaceRange(file, 1, PageRangeSize + 1, {}); },
        "Pages 1 to " + std::to_string(PageRangeSize + 1) + " are more than " + limit
            + " pages to read at once"));
    // The widest span an int allows is refused with the same message, its numbers as given, rather
    // than sized.
    EXPECT_TRUE(FailsWith<EListError>([&] { TPrintPage::PlaceRange(file, -2147483647 - 1, 2147483647, {}); },
        "Pages -2147483648 to 2147483647 are more than " + limit + " pages to read at once"));
}

} // namespace
} // namespace lumora
