// The table format of report pages, on documents whose pages are built from spool lines: the ruler and
// its columns, the kinds the values give them, which lines are data rows, and the cells' texts.
#include "client/model/LumoraObjects.h"
#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace lumora {
namespace {

using test::FailsWith;

// A page as spool lines: the first character of each is its carriage control, the rest its text
// (UTF-8 here, stored in the archive's code page).
using TSpoolPage = std::vector<std::string>;

// A document without a server whose pages hold the given lines.
class TSpoolDocument
{
public:
    // Builds the catalog record and every page up front, so the document never has to load a page.
    // Each UTF-8 line is turned into code-page bytes and split into its first byte, the carriage
    // control, and the rest. The rest is empty for a one-byte line.
    explicit TSpoolDocument(const std::vector<TSpoolPage> &pages, const std::string &jobText = "JOBBTEXT")
    {
        TCatalogRecord record;
        record.FDATE = "20240514";
        record.FTIME = "93015";
        record.FHGHT = "66";
        record.FWIDTH = "132";
        record.FPAGES = std::to_string(pages.size());
        record.FID = "F1";
        record.FTXT = Utf8ToCodePage(jobText);
        FDocument = std::make_unique<TPrintFile>(nullptr, record);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::vector<TRowRecord> rows;
            for (const std::string &line : pages[i]) {
                const std::string bytes = Utf8ToCodePage(line);
                rows.push_back(TRowRecord {std::to_string(i + 1), std::to_string(rows.size() + 1),
                    bytes.substr(0, 1), bytes.size() > 1 ? bytes.substr(1) : std::string()});
            }
            // SetPage takes the 0-based slot, while the page itself carries its 1-based number.
            FDocument->SetPage(
                static_cast<int>(i), std::make_unique<TPrintPage>(*FDocument, static_cast<int>(i) + 1, rows));
        }
    }

    // The wrapper dereferences to the document, so tests call its members directly, as in
    // document->ColumnCount().
    TPrintFile &operator*() { return *FDocument; }
    TPrintFile *operator->() { return FDocument.get(); }

    // Every data row's cells, "|"-joined, as UTF-8.
    std::vector<std::string> Table()
    {
        // The first call to DataRowCount or ColumnCount starts the table analysis. Empty cells
        // still get their separator, so a blank last cell shows as a trailing "|".
        std::vector<std::string> rows;
        for (int r = 0; r < FDocument->DataRowCount(); ++r) {
            std::string row;
            for (int c = 0; c < FDocument->ColumnCount(); ++c)
                row += (c > 0 ? "|" : "") + CodePageToUtf8(FDocument->CellText(r, c));
            rows.push_back(row);
        }
        return rows;
    }
    // Names are converted back to UTF-8. A ruler on the first row, with no heading above it, gives
    // empty names.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int c = 0; c < FDocument->ColumnCount(); ++c)
            names.push_back(CodePageToUtf8(FDocument->GetColumn(c).Name));
        return names;
    }
    // The sum of a number column over the rows the table view shows (not the overprinted ones).
    std::string Sum(int column)
    {
        // Cells that CellNumber cannot read, such as empty ones, add nothing. The total is written
        // with the column's own decimals: 1234,50 + 99,00 gives "1333,50".
        double sum = 0;
        for (int r = 0; r < FDocument->DataRowCount(); ++r) {
            double value = 0;
            if (!FDocument->IsOverprintRow(r) && CellNumber(FDocument->CellText(r, column), value))
                sum += value;
        }
        return FormatColumnNumber(FDocument->GetColumn(column), sum);
    }

private:
    std::unique_ptr<TPrintFile> FDocument;
};

// The pages of a spool fixture (a line with control "1" starts a page), as UTF-8.
std::vector<TSpoolPage> FixturePages(const std::string &name)
{
    // Opened in binary so the bytes reach CodePageToUtf8 untouched. A missing fixture reads no
    // lines and so gives no pages.
    std::ifstream in(std::string(LUMORA_FIXTURES) + "/" + name, std::ios::binary);
    std::vector<TSpoolPage> pages;
    std::string line;
    while (std::getline(in, line)) {
        // Strips a CR so fixtures with CRLF line ends split the same way as LF ones.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line opens a page even without a "1" control, so no line before the first form
        // feed is dropped.
        if (pages.empty() || line.starts_with('1'))
            pages.emplace_back();
        pages.back().push_back(CodePageToUtf8(line));
    }
    return pages;
}

// The expected cell texts use these separators and this short date format. "1.234,50" reads with
// "." as thousands and "," as decimals, and dates print as yyyy-mm-dd.
class TableFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FormatSettings.DecimalSeparator = ",";
        FormatSettings.ThousandSeparator = ".";
        FormatSettings.DateSeparator = "-";
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    }
    void TearDown() override { FormatSettings = FSaved; }

    TFormatSettings FSaved = FormatSettings;
};

// Three columns at 1-5, 7-12 and 14-18 (the last ends one past the ruler's 17 characters).
const std::string Ruler = " -----I------I----";
// The names sit at positions 1, 7 and 14, the first positions of the three ruler columns.
const std::string Heading = " Namn  Ort    Summa";

// Page 1 holds 0-based rows 0 to 5: heading at row 2 and ruler at row 3, so FirstDataRow is 4.
// Page 2 has the same layout, and its one data row also sits at row 4.
TEST_F(TableFormatTest, TheRulerAtRowThreeGivesColumnsAndDataRowsOfEveryPage)
{
    TSpoolDocument document({
        {"1RAPPORT", " ", Heading, Ruler, " Anna  Umea       5", " Bo    Lulea     12"},
        {"1RAPPORT", " Sida 2", Heading, Ruler, " Olle  Ystad      7"},
    });
    ASSERT_EQ(document->ColumnCount(), 3);
    struct
    {
        int FirstPos, LastPos, Width;
        const char *Name;
    } const expected[] = {{1, 5, 5, "Namn"}, {7, 12, 6, "Ort"}, {14, 18, 5, "Summa"}};
    for (int c = 0; c < 3; ++c) {
        const TColumnDef &column = document->GetColumn(c);
        EXPECT_EQ(column.FirstPos, expected[c].FirstPos) << c;
        EXPECT_EQ(column.LastPos, expected[c].LastPos) << c;
        // Width counts both ends: 12 - 7 + 1 = 6.
        EXPECT_EQ(column.Width(), expected[c].Width) << c;
        EXPECT_EQ(column.Name, expected[c].Name) << c;
    }
    // RulerPage counts pages from 1, unlike the 0-based row indexes.
    EXPECT_EQ(document->RulerPage, 1);
    EXPECT_EQ(document->FirstDataRow, 4);
    // The heading lines above row 4 of page 2 are no data rows.
    EXPECT_EQ(document.Table(), (std::vector<std::string> {"Anna|Umea|5", "Bo|Lulea|12", "Olle|Ystad|7"}));
    ASSERT_EQ(document->DataRows.size(), 3u);
    EXPECT_EQ(document->DataRows[2].PageNumber, 2);
    // RowIndex is the 0-based line on its page: " Olle" is the fifth line of page 2.
    EXPECT_EQ(document->DataRows[2].RowIndex, 4);
}

TEST_F(TableFormatTest, RulerLines)
{
    struct
    {
        const char *Line;
        bool Ruler;
    } const cases[] = {
        {"-----I------I----", true},
        {"  ===I===  ", true},
        {"___I___", true},
        {"II", true},
        {"----------", false}, // no column border
        {"-----I", false}, // the only "I" is the last character, which is not looked at
        {"I", false},
        {"---I--x--", false},
        {"Konto I Saldo", false},
        {"", false},
        {"     ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsRulerLine(c.Line), c.Ruler) << '"' << c.Line << '"';
}

// The ruler is looked for on the first three pages only. A ruler whose borders would make more
// than 1000 columns is passed over, and the search goes on to a later line of the same page.
// Exactly 1000 columns, from 999 borders, are accepted.
TEST_F(TableFormatTest, WhereTheRulerIsLookedFor)
{
    const TSpoolPage plain = {" Ingen linjal här", " 1 2 3"};
    struct
    {
        const char *Name;
        std::vector<TSpoolPage> Pages;
        int Columns;
        int RulerPage;
    } const cases[] = {
        {"a ruler with its only I last is none", {{" Namn", " -----I", " Anna"}}, 0, -1},
        {"a ruler on the third page is found", {plain, plain, {" Namn Ort", Ruler, " Anna  Umea"}}, 3, 3},
        {"a ruler on the fourth page is not looked for", {plain, plain, plain, {Heading, Ruler, " Anna"}}, 0,
            -1},
        {"a ruler on the first row has columns without names", {{Ruler, " Anna  Umea"}}, 3, 1},
        {"a ruler of more than 1000 columns is passed over for the next",
            {{" " + std::string(1000, 'I') + "-", Heading, Ruler, " Anna"}}, 3, 1},
        {"1000 columns are taken", {{" " + std::string(999, 'I') + "-", " Anna"}}, 1000, 1},
    };
    for (const auto &c : cases) {
        TSpoolDocument document(c.Pages);
        EXPECT_EQ(document->ColumnCount(), c.Columns) << c.Name;
        EXPECT_EQ(document->RulerPage, c.RulerPage) << c.Name;
        // Even when no ruler is found, the analysis is marked done, with no columns.
        EXPECT_TRUE(document->TableAnalysed) << c.Name;
        if (c.Columns == 0) {
            EXPECT_EQ(document->DataRowCount(), 0) << c.Name;
        }
    }
    // With no heading above the ruler every name is empty. The third cell is empty because " Anna
    // Umea" ends before column 3 starts at position 14.
    TSpoolDocument unnamed({{Ruler, " Anna  Umea"}});
    EXPECT_EQ(unnamed.Names(), (std::vector<std::string> {"", "", ""}));
    EXPECT_EQ(unnamed.Table(), (std::vector<std::string> {"Anna|Umea|"}));
}

// Post at 1-6, Belopp at 8-16 (width 9).
const std::string AmountRuler = " ------I--------";
const std::string AmountHeading = " Post   Belopp";

// Both values have two decimals and stand right-aligned, so the column becomes a number column.
// Its cells drop the thousands separator: "1.234,50" reads back as "1234,50".
TEST_F(TableFormatTest, RightAlignedDecimalsMakeANumberColumn)
{
    TSpoolDocument document({{AmountHeading, AmountRuler, " Hyra    1.234,50", " Lon        99,00"}});
    const TColumnDef &amount = document->GetColumn(1);
    EXPECT_EQ(amount.Kind, ckNumber);
    EXPECT_EQ(amount.Decimals, 2);
    EXPECT_EQ(amount.NumberCount, 2);
    EXPECT_EQ(amount.TextCount, 0);
    EXPECT_EQ(amount.Alignment(), TColumnAlignment::taRightJustify);
    // Width 9 with 2 decimals gives a leading comma, five integer places of which the last is 0,
    // then .00.
    EXPECT_EQ(amount.DisplayFormat(), ",####0.00");
    EXPECT_EQ(document->GetColumn(0).Kind, ckText);
    EXPECT_EQ(document.Table(), (std::vector<std::string> {"Hyra|1234,50", "Lon|99,00"}));
    EXPECT_EQ(document.Sum(1), "1333,50");
}

// Per the cases, 8 word cells in 12 rows turn the column back to text, while 7 in 12 leave it a
// number column. 7 in 9 also leave it a number column. In every case each line below the ruler is
// still a data row.
TEST_F(TableFormatTest, ANumberColumnOfMostlyWordsTurnsBackToText)
{
    struct
    {
        const char *Name;
        int Words, Numbers;
        std::uint8_t Kind;
    } const cases[] = {
        {"8 words of 12", 8, 4, ckText},
        {"7 words of 12", 7, 5, ckNumber},
        {"7 words of 9 are too few to judge", 7, 2, ckNumber},
    };
    // Each case builds its own document, so the kind is judged afresh from that page's cells
    // alone.
    for (const auto &c : cases) {
        TSpoolPage page = {AmountHeading, AmountRuler};
        for (int i = 0; i < c.Numbers; ++i)
            page.push_back(" Post       12,50");
        for (int i = 0; i < c.Words; ++i)
            page.push_back(" Post      saknas");
        TSpoolDocument document({page});
        EXPECT_EQ(document->GetColumn(1).Kind, c.Kind) << c.Name;
        EXPECT_EQ(document->DataRowCount(), c.Words + c.Numbers) << c.Name;
    }
}

// Per the cases, a heading that is only a date word makes a six-digit value a date, in any letter
// case, Ö included; the same value under Kundnr stays text. A date column is centred and shown in
// the short date format, so 240405 reads as 2024-04-05.
TEST_F(TableFormatTest, AHeadingThatNamesADateMakesANumericColumnADate)
{
    struct
    {
        const char *Heading;
        const char *Value;
        std::uint8_t Kind;
    } const cases[] = {
        {"Datum", "240405", ckDate},
        {"Bokf.dat", "240405", ckDate},
        {"Dag", "240405", ckDate},
        {"Bokfört", "240405", ckDate},
        {"BOKFÖRT", "240405", ckDate}, // letter case of the code page's letters too
        {"Bokfört värde", "  99,00", ckNumber},
        {"Belopp bokfört", "  99,00", ckNumber},
        {"Datum", "saknas", ckText}, // no value read as a number
        {"Kundnr", "240405", ckText},
    };
    for (const auto &c : cases) {
        // One column from 1 to 16.
        TSpoolDocument document(
            {{std::string(" ") + c.Heading, " ---------------I-", std::string(" ") + c.Value}});
        const TColumnDef &column = document->GetColumn(0);
        EXPECT_EQ(column.Kind, c.Kind) << c.Heading;
        if (c.Kind == ckDate) {
            EXPECT_EQ(column.DisplayFormat(), "yyyy-mm-dd") << c.Heading;
            EXPECT_EQ(column.Alignment(), TColumnAlignment::taCenter) << c.Heading;
            EXPECT_EQ(document.Table(), std::vector<std::string> {"2024-04-05|"}) << c.Heading;
        }
    }
}

// Traced through the ledger: the underline is no data row, and it makes the next line taken, Summa
// 300,00, a total that is skipped. The blank line after it is passed over, and 1930 is a row
// again. When Summa is excluded the skip is still pending, so 1930 is skipped in its place.
TEST_F(TableFormatTest, WhichLinesAreDataRows)
{
    const TSpoolPage ledger = {AmountHeading, AmountRuler, " 1910      100,00", " 1920      200,00",
        "        ---------", " Summa     300,00", " ", " 1930       50,00"};
    struct
    {
        const char *Name;
        std::vector<std::string> Exclusions;
        std::vector<std::string> Rows;
        bool Excluded;
    } const cases[] = {
        {"the underline and its total are skipped, an empty line is passed over", {},
            {"1910|100,00", "1920|200,00", "1930|50,00"}, false},
        {"an excluded line leaves the next one in", {"1910"}, {"1920|200,00", "1930|50,00"}, true},
        {"an excluded line does not end the skip after an underline", {"Summa"},
            {"1910|100,00", "1920|200,00"}, true},
        {"letter case counts", {"summa"}, {"1910|100,00", "1920|200,00", "1930|50,00"}, false},
        {"an empty exclusion line matches nothing", {"", "zzz"}, {"1910|100,00", "1920|200,00", "1930|50,00"},
            false},
    };
    for (const auto &c : cases) {
        TSpoolDocument document({ledger});
        for (const std::string &exclusion : c.Exclusions)
            document->ExclusionStrings.Add(exclusion);
        // An exclusion string found in a line removes that line and sets RowsExcluded. Matching
        // keeps letter case, and an empty string removes nothing.
        EXPECT_EQ(document.Table(), c.Rows) << c.Name;
        EXPECT_EQ(document->RowsExcluded, c.Excluded) << c.Name;
    }
}

TEST_F(TableFormatTest, AnUnderlineBeforeAnyNumberIsData)
{
    // Before any number the column is text, and text columns take any line.
    TSpoolDocument document({{AmountHeading, AmountRuler, "        ---------", " 1910      100,00"}});
    // The underline becomes the number column's cell, and the empty first cell gives the leading
    // "|".
    EXPECT_EQ(document.Table(), (std::vector<std::string> {"|---------", "1910|100,00"}));
}

TEST_F(TableFormatTest, ReanalyseCollectsTheRowsAgainWithTheColumnsKept)
{
    TSpoolDocument document({{AmountHeading, AmountRuler, " 1910      100,00", " 1920      200,00"}});
    ASSERT_EQ(document->DataRowCount(), 2);
    document->ExclusionStrings.Add("1910");
    // Reanalyse keeps the columns and their names and only collects the rows again, under the
    // current exclusion strings.
    document->Reanalyse();
    EXPECT_EQ(document.Table(), std::vector<std::string> {"1920|200,00"});
    EXPECT_TRUE(document->RowsExcluded);
    EXPECT_EQ(document.Names(), (std::vector<std::string> {"Post", "Belopp"}));
    document->ExclusionStrings.Clear();
    document->Reanalyse();
    EXPECT_EQ(document->DataRowCount(), 2);
    // NumberCount reaches 5: 2 from the first analysis, 1 after 1910 was excluded, and 2 after the
    // exclusions were cleared.
    EXPECT_FALSE(document->RowsExcluded);
    // The counters add up over the scans.
    EXPECT_EQ(document->GetColumn(1).NumberCount, 5);
}

// A line of the dated ledger below: the date from position 1, the amount right-aligned to position
// 21, the name from position 23.
std::string DatedLine(const std::string &date, const std::string &amount, const std::string &name)
{
    std::string line = " " + date;
    line.resize(10, ' ');
    // The size check keeps 12 - size from wrapping round as size_t when the amount is longer than
    // 12. Such an amount gets no padding and pushes the name to the right.
    line += std::string(amount.size() < 12 ? 12 - amount.size() : 0, ' ') + amount + " " + name;
    return line;
}

// Per the cases, six-digit dates are YYMMDD, with 00 to 49 read as 20xx and 50 to 99 as 19xx. A
// month of 00, or letters, give the zero date 1899-12-30, while a five-character value is left as
// it stands.
TEST_F(TableFormatTest, CellTexts)
{
    // Datum at 1-8, Belopp at 10-21, Namn at 23-28 (the ruler is 27 long, so the last ends at 28).
    const std::string ruler = " --------I------------I-----";
    const std::string heading = DatedLine("Datum", "Belopp", "Namn");
    struct
    {
        const char *Name;
        std::string Line;
        const char *Cells;
    } const cases[] = {
        {"year digits 99 are 1999", DatedLine("990720", "1.234,50", "Anna"), "1999-07-20|1234,50|Anna"},
        {"year digits 12 are 2012", DatedLine("120720", "99,00", "Bo"), "2012-07-20|99,00|Bo"},
        {"year digits 49 are 2049", DatedLine("490101", "1,00", ""), "2049-01-01|1,00|"},
        {"year digits 50 are 1950", DatedLine("500101", "1,00", ""), "1950-01-01|1,00|"},
        {"month 00 is the zero date", DatedLine("240017", "10,00", ""), "1899-12-30|10,00|"},
        {"eight digits are read as they stand", DatedLine("20240405", "1,00", ""), "2024-04-05|1,00|"},
        {"five characters are no date", DatedLine("24041", "1,00", ""), "24041|1,00|"},
        {"letters are no date", DatedLine("ab0405", "1,00", ""), "1899-12-30|1,00|"},
        {"a trailing minus goes in front", DatedLine("990720", "1.234,50-", ""), "1999-07-20|-1234,50|"},
        {"a minus in the gap after the number is its sign, not a run-in",
            [] {
                std::string line = DatedLine("990720", "1.234,50", " Bo");
                // Index 22 is the blank between the amount, which ends at index 21, and the name.
                line[22] = '-';
                return line;
            }(),
            "1999-07-20|-1234,50|Bo"},
        {"asterisks of a number become blanks", DatedLine("990720", "**12,00", ""), "1999-07-20|  12,00|"},
        {"a value past the last column's end is taken whole", DatedLine("990720", "1,00", "Lindqvist"),
            "1999-07-20|1,00|Lindqvist"},
    };
    for (const auto &c : cases) {
        // The first data row, with a date and a decimal amount, gives the columns their date and
        // number kinds, so the case line is always row 1 of the table.
        TSpoolDocument document({{heading, ruler, DatedLine("990720", "0,00", "x"), c.Line}});
        // An ASSERT failure here ends the whole test, not just this case.
        ASSERT_EQ(document->GetColumn(0).Kind, ckDate) << c.Name;
        ASSERT_EQ(document->GetColumn(1).Kind, ckNumber) << c.Name;
        ASSERT_EQ(document->DataRowCount(), 2) << c.Name;
        EXPECT_EQ(document.Table()[1], c.Cells) << c.Name;
    }
}

// The date values the spreadsheet export writes: what a date cell shows, as a date.
TEST_F(TableFormatTest, CellDates)
{
    struct
    {
        const char *Name;
        const char *Date;
        TDateTime Value; // 0: no date
    } const cases[] = {
        {"six digits", "990720", EncodeDate(1999, 7, 20)},
        {"six digits of this century", "120720", EncodeDate(2012, 7, 20)},
        {"eight digits", "20240405", EncodeDate(2024, 4, 5)},
        {"month 00", "240017", 0},
        {"five characters", "24041", 0},
        {"letters", "ab0405", 0},
    };
    for (const auto &c : cases) {
        TSpoolDocument document({{DatedLine("Datum", "Belopp", "Namn"), " --------I------------I-----",
            DatedLine("990720", "0,00", "x"), DatedLine(c.Date, "1,00", "")}});
        ASSERT_EQ(document->DataRowCount(), 2) << c.Name;
        TDateTime value = -1;
        EXPECT_EQ(document->CellDate(1, 0, value), c.Value != 0) << c.Name;
        if (c.Value != 0) {
            EXPECT_EQ(value, c.Value) << c.Name;
        }
        EXPECT_FALSE(document->CellDate(1, 1, value)) << "a number column has no dates";
    }
}

// A value that runs past its column's end is kept whole in its own cell, and the next column gets
// an empty cell. Lindqvist runs from position 1 to 9, past column 1's end at 5, so Ort is empty
// and Summa keeps 7.
TEST_F(TableFormatTest, ValuesSpillingIntoTheNextColumn)
{
    struct
    {
        const char *Name;
        std::string Ruler;
        const char *Line;
        const char *Cells;
    } const cases[] = {
        {"a spilling name is whole and the next cell empty", Ruler, " Lindqvist        7", "Lindqvist||7"},
        {"widening reaches the last character of the line", " -----I-----I------", " Utskriven av QPGMR",
            "Utskriven av QPGMR||"},
        {"the last column's value past the ruler's end", " -----I---", " abc   QPGMR", "abc|QPGMR"},
        {"a value that ends at its column's end is not widened", Ruler, " Anna  Umea   12345",
            "Anna|Umea|12345"},
    };
    for (const auto &c : cases) {
        TSpoolDocument document({{c.Ruler, c.Line}});
        EXPECT_EQ(document.Table(), std::vector<std::string> {c.Cells}) << c.Name;
    }
}

// Data rows run on across pages: the 150 rows of page 1 take indexes 0 to 149, and page 2 starts
// at 150. Rows past the hundredth are still read from their own page.
TEST_F(TableFormatTest, APageOfMoreThanAHundredRowsKeepsItsRowsApart)
{
    TSpoolPage first = {" Namn", Ruler};
    for (int i = 0; i < 150; ++i)
        first.push_back(" A" + std::to_string(i));
    TSpoolPage second = {" Namn", Ruler};
    for (int i = 0; i < 30; ++i)
        second.push_back(" B" + std::to_string(i));
    TSpoolDocument document({first, second});
    ASSERT_EQ(document->DataRowCount(), 180);
    EXPECT_EQ(document->CellText(120, 0), "A120");
    EXPECT_EQ(document->CellText(149, 0), "A149");
    EXPECT_EQ(document->CellText(150, 0), "B0");
    EXPECT_EQ(document->CellText(179, 0), "B29");
}

// A "+" carriage control marks a line printed over the one before. It stays a data row but is
// flagged, so Sum leaves it out.
TEST_F(TableFormatTest, OverprintedRowsAreFlagged)
{
    TSpoolDocument document({{" Namn", Ruler, " Anna", "+Anna", " Bo"}});
    ASSERT_EQ(document->DataRowCount(), 3);
    EXPECT_FALSE(document->IsOverprintRow(0));
    EXPECT_TRUE(document->IsOverprintRow(1));
    EXPECT_FALSE(document->IsOverprintRow(2));
}

// Progress is raised for pages 2 and 3 but not for page 1, which holds no ruler. The second
// ColumnCount call finds the table already analysed and raises nothing.
TEST_F(TableFormatTest, ProgressOncePerScannedPage)
{
    const TSpoolPage plain = {" Ingen linjal"};
    TSpoolDocument document({plain, {Heading, Ruler, " Anna"}, {" Bo"}});
    int raised = 0;
    document->OnProgress = [&raised](TPrintFile &) {
        ++raised;
    };
    EXPECT_EQ(document->DataRowCount(), 1);
    EXPECT_EQ(raised, 2) << "pages 2 and 3";
    document->ColumnCount();
    EXPECT_EQ(raised, 2) << "analysed once";
}

// Each bad index raises EListError with the index in its message. CellText(1, 0) fails because the
// table has only row 0.
TEST_F(TableFormatTest, BadIndexesRaiseListErrors)
{
    TSpoolDocument document({{Heading, Ruler, " Anna"}});
    EXPECT_TRUE(FailsWith<EListError>([&] { document->GetColumn(3); }, "List index out of bounds (3)"));
    EXPECT_TRUE(FailsWith<EListError>([&] { document->GetColumn(-1); }, "List index out of bounds (-1)"));
    EXPECT_TRUE(FailsWith<EListError>([&] { document->CellText(1, 0); }, "List index out of bounds (1)"));
    EXPECT_TRUE(FailsWith<EListError>([&] { document->CellText(0, 3); }, "List index out of bounds (3)"));
    EXPECT_TRUE(
        FailsWith<EListError>([&] { document->IsOverprintRow(-1); }, "List index out of bounds (-1)"));
}

// Width is LastPos - FirstPos + 1, or 0 when that is not positive, as with 5 to 4 or an end of 0.
// A number column's format shrinks with its width, down to ",.00" when the decimals fill it, and a
// zero-width column has no format.
TEST_F(TableFormatTest, ColumnProperties)
{
    const auto column = [](int first, int last, std::uint8_t kind, int decimals) {
        TColumnDef def;
        def.FirstPos = first;
        def.LastPos = last;
        def.Kind = kind;
        def.Decimals = decimals;
        return def;
    };
    struct
    {
        const char *Name;
        TColumnDef Column;
        int Width;
        const char *DisplayFormat;
    } const cases[] = {
        {"width 10 with 2 decimals", column(1, 10, ckNumber, 2), 10, ",#####0.00"},
        {"width 5 without decimals", column(3, 7, ckNumber, 0), 5, ",####"},
        {"decimals filling the column", column(1, 3, ckNumber, 2), 3, ",.00"},
        {"a text column has no format", column(1, 10, ckText, 2), 10, ""},
        {"a date column the short date", column(1, 8, ckDate, 0), 8, "yyyy-mm-dd"},
        {"no width before the start", column(5, 4, ckNumber, 0), 0, ""},
        {"no width without an end", column(5, 0, ckText, 0), 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.Column.Width(), c.Width) << c.Name;
        EXPECT_EQ(c.Column.DisplayFormat(), c.DisplayFormat) << c.Name;
    }
    EXPECT_EQ(column(1, 5, ckText, 0).Alignment(), TColumnAlignment::taLeftJustify);
}

// FormatColumnNumber rounds to the column's decimals and writes the decimal separator with no
// thousands separator. -0.001 rounds to "0,00" with no minus, 41.6 rounds to "42", and a huge
// value matches FormatFloat. CellNumber reads a sign and the comma decimal but rejects an empty
// text and an inner blank.
TEST_F(TableFormatTest, SumsAreWrittenAsTheColumnsNumbers)
{
    const auto withDecimals = [](int decimals) {
        TColumnDef def;
        def.Decimals = decimals;
        return def;
    };
    EXPECT_EQ(FormatColumnNumber(withDecimals(2), 1234.5), "1234,50");
    EXPECT_EQ(FormatColumnNumber(withDecimals(2), -12.3), "-12,30");
    EXPECT_EQ(FormatColumnNumber(withDecimals(2), -0.001), "0,00");
    EXPECT_EQ(FormatColumnNumber(withDecimals(0), 41.6), "42");
    EXPECT_EQ(FormatColumnNumber(withDecimals(2), 1e307), FormatFloat("0.00", 1e307));
    double value = 0;
    EXPECT_TRUE(CellNumber("-1234,50", value));
    EXPECT_EQ(value, -1234.5);
    EXPECT_FALSE(CellNumber("", value));
    EXPECT_FALSE(CellNumber("1 234", value));
}

// The fixture reports as tables; the sums were added up from the fixture files separately.
TEST_F(TableFormatTest, FixtureReports)
{
    struct
    {
        const char *Fixture;
        const char *JobText;
        std::vector<std::string> Names;
        std::vector<std::uint8_t> Kinds;
        int Rows;
        std::vector<std::pair<int, std::string>> Sums;
        std::vector<std::pair<int, std::string>> SomeRows;
    } const cases[] = {
        {"huvudbok.spl", "HUVUDBOK APRIL",
            {"Konto", "Benämning", "Bokf.dat", "Ver.nr", "Text", "Debet", "Kredit", "Saldo"},
            {ckText, ckText, ckDate, ckText, ckText, ckNumber, ckNumber, ckNumber}, 53,
            {{5, "394710,34"}, {6, "333307,17"}, {7, "-126503,51"}},
            {{0, "1910|Kassa|2024-04-05|4289|Pärmar och papper||13228,57|-13228,57"},
                {21, "3010|Försäljning varor 25 % moms, Sverige och övriga|||Nordenpril|12148,17||12148,17"},
                {52, "7010|Löner tjänstemän|2024-04-25|3474|Pärmar och papper|19344,61||32594,29"}}},
        {"kundlista.spl", "Kundlista",
            {"Kundnr", "Namn", "Ort", "Senaste köp", "Datum", "Omsättning", "Kredit"},
            {ckText, ckText, ckText, ckText, ckDate, ckNumber, ckText}, 70, {{5, "27640517,11"}},
            {{0, "10000|Café Ängen|MALMÖ|Nej|1999-07-20|543371,97|92"},
                {4, "10004|Ystads Fisk|MALMÖ|Nej|1899-12-30|227678,57|98"},
                {61, "10061|Bergström Måleri|UMEÅ||1899-12-30|-1496,58|59"}}},
        // An invoice has no ruler: no table.
        {"faktura.spl", "Faktura", {}, {}, 0, {}, {}},
    };
    for (const auto &c : cases) {
        // The fixture lines arrive as UTF-8, and TSpoolDocument turns them back into code-page
        // bytes before building the pages.
        TSpoolDocument document(FixturePages(c.Fixture), c.JobText);
        EXPECT_EQ(document.Names(), c.Names) << c.Fixture;
        std::vector<std::uint8_t> kinds;
        for (int k = 0; k < document->ColumnCount(); ++k)
            kinds.push_back(document->GetColumn(k).Kind);
        EXPECT_EQ(kinds, c.Kinds) << c.Fixture;
        EXPECT_EQ(document->DataRowCount(), c.Rows) << c.Fixture;
        for (const auto &[column, sum] : c.Sums)
            EXPECT_EQ(document.Sum(column), sum) << c.Fixture << " column " << column;
        // The table is built once. Rows are read with at, so a table shorter than a listed row
        // throws and fails the test rather than reading past the end.
        const std::vector<std::string> table = document.Table();
        for (const auto &[row, cells] : c.SomeRows)
            EXPECT_EQ(table.at(static_cast<std::size_t>(row)), cells) << c.Fixture << " row " << row;
    }
}

} // namespace
} // namespace lumora
