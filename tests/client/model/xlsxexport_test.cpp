// The spreadsheet export read back with openpyxl: cell types, number and date formats, red negatives,
// leading zeros, column widths, and no filter or sum row.
#include "client/model/XlsxExport.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"
#include "tests/support/XlsxDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>

namespace lumora {
namespace {

using test::ReadXlsx;
using test::TXlsxRead;

// Each test gets its own scratch directory and a pinned short date format. The global format
// settings are put back afterwards.
class XlsxExportTest : public ::testing::Test
{
protected:
    // mkdtemp rewrites the trailing X's of the pattern in place, so after the call `pattern` holds
    // the path of the directory it created. If the call fails, the ASSERT stops the test before
    // any file is written.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-xlsx-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        // These globals are shared with the rest of the program. They are pinned here so the
        // results do not depend on the host's locale, and TearDown restores them.
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
        FormatSettings.DateSeparator = "-";
    }
    void TearDown() override
    {
        // The settings are restored before the directory goes, so a failure in remove_all cannot
        // leave them changed.
        FormatSettings = FSaved;
        std::filesystem::remove_all(Dir);
    }

    std::string Path(const char *name) const { return Dir + "/" + name; }

    // This member is initialised when the fixture is constructed, which is before SetUp overwrites
    // the globals, so it holds the settings from before the test.
    TFormatSettings FSaved = FormatSettings;
    std::string Dir;
};

// A cell is built from three parts: its kind, its text, and a number. A text cell leaves the
// number at 0, and number and date cells leave the text empty.
TXlsxCell Text(std::string text)
{
    return {TXlsxCellKind::xcText, std::move(text), 0};
}
TXlsxCell Number(double value)
{
    return {TXlsxCellKind::xcNumber, {}, value};
}
TXlsxCell Date(int year, int month, int day)
{
    // A date cell carries the serial that EncodeDate returns as its number. The sheet is expected
    // to show it back as "yyyy-mm-dd".
    return {TXlsxCellKind::xcDate, {}, EncodeDate(year, month, day)};
}

// Each column gives its caption, kind, display mask and width in characters. The number masks are
// the ones the format test converts, for example ",######0.00" to "#,##0.00".
const std::vector<TXlsxColumn> LedgerColumns {
    {"Kundnr", ckText, "", 9},
    {"Belopp", ckNumber, ",######0.00", 13},
    {"Antal", ckNumber, ",#####", 9},
    {"Bokf.datum", ckDate, "yyyy-mm-dd", 13},
    {"Namn på kund", ckText, "", 30},
};

// The first row tests that leading zeros are kept and that non-ASCII text survives. The second row
// tests negatives in red. The `{}` cells are value-initialised, and the cell test expects them to
// produce no cell in the sheet at all.
const std::vector<std::vector<TXlsxCell>> LedgerRows {
    {Text("00042"), Number(1234.5), Number(3), Date(2008, 5, 14), Text("Åkesson & Söner")},
    {Text("7"), Number(-99), Number(-1200), Date(1999, 12, 31), {}},
    {{}, {}, {}, {}, Text("Utskriven av QPGMR")},
};

// Writes the ledger through WriteXlsx and parses the result back. `steps` is optional: when it is
// given, each progress callback increments it.
TXlsxRead WriteLedger(const std::string &file, int *steps = nullptr)
{
    WriteXlsx(
        file, LedgerColumns, static_cast<int>(LedgerRows.size()),
        [](int row, std::vector<TXlsxCell> &cells) { cells = LedgerRows[static_cast<std::size_t>(row)]; },
        [steps] {
            if (steps)
                ++*steps;
        });
    return ReadXlsx(file);
}

// Each row reader call reports one progress step, so three rows give three steps. Row 1 is the
// header, so three data rows end at row 4. The dump reports "-" when the sheet has no auto filter.
TEST_F(XlsxExportTest, HeaderRowHoldsTheCaptionsAndNothingFollowsTheRows)
{
    int steps = 0;
    const TXlsxRead sheet = WriteLedger(Path("ledger.xlsx"), &steps);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(sheet.MaxRow, 4) << "a header and three rows, no sum row";
    EXPECT_EQ(sheet.MaxColumn, 5);
    EXPECT_EQ(sheet.AutoFilter, "-");
    const char *const refs[] = {"A1", "B1", "C1", "D1", "E1"};
    for (std::size_t c = 0; c < LedgerColumns.size(); ++c) {
        EXPECT_EQ(sheet.Cell(refs[c]).Type, "s") << refs[c];
        EXPECT_EQ(sheet.Cell(refs[c]).Value, LedgerColumns[c].Caption) << refs[c];
        EXPECT_TRUE(sheet.Cell(refs[c]).Bold) << refs[c];
    }
}

TEST_F(XlsxExportTest, CellsKeepTheirKindFormatAndColour)
{
    // Each data row N of the sheet holds LedgerRows[N-2]. The dump shows numbers in Python float
    // form, so -99 reads back as "-99.0".
    const TXlsxRead sheet = WriteLedger(Path("ledger.xlsx"));
    struct TCase
    {
        const char *Ref;
        const char *Type;
        const char *Value;
        const char *NumberFormat;
        const char *FontColour;
    };
    const TCase cases[] = {
        {"A2", "s", "00042", "General", "-"}, // leading zeros kept: a text, not the number 42
        {"A3", "s", "7", "General", "-"}, // digits in a text column stay text
        {"B2", "n", "1234.5", "#,##0.00", "-"},
        {"B3", "n", "-99.0", "#,##0.00", "FFFF0000"}, // negative: red
        {"C2", "n", "3.0", "#,##0", "-"}, // no decimals in the mask: none in the format
        {"C3", "n", "-1200.0", "#,##0", "FFFF0000"},
        {"D2", "d", "2008-05-14", "yyyy-mm-dd", "-"},
        {"D3", "d", "1999-12-31", "yyyy-mm-dd", "-"},
        {"E2", "s", "Åkesson & Söner", "General", "-"},
        {"E4", "s", "Utskriven av QPGMR", "General", "-"},
    };
    for (const TCase &c : cases) {
        const test::TXlsxReadCell cell = sheet.Cell(c.Ref);
        EXPECT_EQ(cell.Type, c.Type) << c.Ref;
        EXPECT_EQ(cell.Value, c.Value) << c.Ref;
        EXPECT_EQ(cell.NumberFormat, c.NumberFormat) << c.Ref;
        EXPECT_EQ(cell.FontColour, c.FontColour) << c.Ref;
        EXPECT_FALSE(cell.Bold) << c.Ref;
    }
    // E3 is the empty last cell of the second row. A4, B4 and D4 are the empty cells of the third
    // row, which has only a name.
    for (const char *empty : {"E3", "A4", "B4", "D4"})
        EXPECT_EQ(sheet.Cell(empty).Type, "") << empty;
}

TEST_F(XlsxExportTest, ColumnsAreAsWideAsGiven)
{
    const TXlsxRead sheet = WriteLedger(Path("ledger.xlsx"));
    const char *const letters[] = {"A", "B", "C", "D", "E"};
    for (std::size_t c = 0; c < LedgerColumns.size(); ++c) {
        ASSERT_TRUE(sheet.Widths.contains(letters[c])) << letters[c];
        // The file stores the width with the cell padding a spreadsheet adds to the characters.
        EXPECT_NEAR(sheet.Widths.at(letters[c]), LedgerColumns[c].Width, 0.75) << letters[c];
    }
}

// With zero rows the reader must never be called. ADD_FAILURE records the failure without stopping
// the test, so the header checks still run.
TEST_F(XlsxExportTest, AnEmptyTableIsTheHeaderAlone)
{
    WriteXlsx(Path("empty.xlsx"), LedgerColumns, 0,
        [](int, std::vector<TXlsxCell> &) { ADD_FAILURE() << "no row to read"; });
    const TXlsxRead sheet = ReadXlsx(Path("empty.xlsx"));
    EXPECT_EQ(sheet.MaxRow, 1);
    EXPECT_EQ(sheet.Cell("E1").Value, "Namn på kund");
}

TEST_F(XlsxExportTest, AnUnwritableFileRaisesAndLeavesNothing)
{
    // The subdirectory "missing" is never created. Opening the file fails, and the expected
    // message carries both the full path and the system's reason.
    const std::string file = Path("missing/ledger.xlsx");
    EXPECT_TRUE(test::FailsWith<EInOutError>(
        [&] { WriteXlsx(file, LedgerColumns, 0, [](int, std::vector<TXlsxCell> &) {}); },
        "Cannot create file \"" + file + "\". No such file or directory"));
}

// A file with known content already sits at the target. The reader succeeds on row 0 and throws on
// row 1, so the export fails partway through writing.
TEST_F(XlsxExportTest, AFailingRowReaderLeavesTheOldFileAndNoOther)
{
    const std::string file = Path("ledger.xlsx");
    std::ofstream(file) << "old";
    EXPECT_THROW(WriteXlsx(file, LedgerColumns, 2,
                     [](int row, std::vector<TXlsxCell> &) {
                         if (row == 1)
                             throw EDatabaseError("page lost");
                     }),
        EDatabaseError);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Only ledger.xlsx may remain in the scratch directory. Any temporary file the export made
    // must be gone after the failure.
    const auto entries = std::distance(std::filesystem::directory_iterator(Dir), {});
    EXPECT_EQ(entries, 1) << "the temporary file was not removed";
}

// A leading comma turns on grouping ("#,##0"). The digits after the point become zeros: ".00"
// gives "0.00". Without a comma, "##0.000" gives "0.000", and an empty mask gives "0".
TEST(XlsxFormatTest, NumberMasksBecomeSpreadsheetFormats)
{
    const std::pair<const char *, const char *> cases[] = {
        {",#####0.00", "#,##0.00"},
        {",#########", "#,##0"},
        {",0.0", "#,##0.0"},
        {"##0.000", "0.000"}, // no leading comma: no grouping
        {"", "0"},
    };
    for (const auto &[mask, format] : cases)
        EXPECT_EQ(XlsxNumberFormat(mask), format) << mask;
}

TEST(XlsxFormatTest, ShortDateFormatsBecomeSpreadsheetFormats)
{
    struct TCase
    {
        const char *Short;
        const char *Separator;
        const char *Format;
    };
    // Each "/" in the short format is replaced by the separator, so "d/m/yy" with "." becomes
    // "d.m.yy". When the separator is "/" itself, it is written quoted as a literal.
    const TCase cases[] = {
        {"yyyy-mm-dd", "-", "yyyy-mm-dd"}, {"d/m/yy", ".", "d.m.yy"}, // "/" is the locale's separator
        {"dd/MM/yyyy", "/", "dd\"/\"mm\"/\"yyyy"}, // capitals read as the same letters
        {"yyyy'年'm/d", "/", "yyyy\"年\"m\"/\"d"}, // quoted text stays text
    };
    for (const TCase &c : cases)
        EXPECT_EQ(XlsxDateFormat(c.Short, c.Separator), c.Format) << c.Short;
}

// A number column from position 10 to 19 spans 10 characters, plus 3 gives 13. A date column is
// sized from the short date format instead: "yyyy-mm-dd" is 10 + 3 = 13, and "d/m/yy" is 6 + 3 =
// 9.
TEST(XlsxFormatTest, TableColumnCharsLeaveThreeToSpare)
{
    TColumnDef number;
    number.FirstPos = 10;
    number.LastPos = 19;
    number.Kind = ckNumber;
    EXPECT_EQ(TableColumnChars(number), 13);
    TColumnDef date = number;
    date.Kind = ckDate;
    // This test does not use the fixture, so it saves and restores the globals itself. The EXPECTs
    // do not abort, so the restore always runs.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    EXPECT_EQ(TableColumnChars(date), 13);
    FormatSettings.ShortDateFormat = "d/m/yy";
    EXPECT_EQ(TableColumnChars(date), 9);
    FormatSettings = saved;
}

} // namespace
} // namespace lumora
