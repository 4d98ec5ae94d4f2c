// lumora-cli table end to end: the executable against odbcserver on a SQLite archive, the CSV read
// back under the user's locale (quoting, empty cells, overprinted rows, sums, filter files), and the
// .xlsx read back with openpyxl.
#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/support/XlsxDump.h"
#include "tests/tools/lumora-cli/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumora {
namespace {

using test::ReadWholeFile;
using test::RunProgram;
using test::TArchiveServer;
using test::TDocument;
using test::TModelTempDir;
using test::TRun;

// Namn at 1-12, Ort at 14-19, Belopp at 21-31 (the ruler is 30 long).
const std::vector<test::TLine> ReportPage = {
    {"1", "KUNDER"},
    {" ", "Namn         Ort         Belopp"},
    {" ", "------------I------I----------"},
    {" ", "Åkesson, AB  Umeå      1.234,50"},
    {"+", "Åkesson, AB"},
    {" ", "Berg \"Bo\"    Luleå       99,00-"},
    {" ", "Carlsson               10,00"},
};
// The second page repeats the caption, column names and ruler, yet only its Dahl line reaches the
// CSV, so the header lines of later pages never become rows.
const std::vector<test::TLine> SecondPage = {
    {"1", "KUNDER"},
    {" ", "Namn         Ort         Belopp"},
    {" ", "------------I------I----------"},
    {" ", "Dahl         Ystad        5,25"},
};

// Each test gets its own archive server and temporary directory; SetUp fills the queue of JOHN
// before any command runs.
class CliTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // T1 spans both pages above, so the table must join rows across pages.
        Server.Add(TDocument {.User = "JOHN", .Fid = "T1", .Pages = 2, .JobText = "Kunder"});
        Server.AddPage("JOHN", "T1", 1, ReportPage);
        Server.AddPage("JOHN", "T1", 2, SecondPage);
        // BREV's only page has no ruler line, which the failure test relies on for the no-ruler
        // message.
        Server.Add(TDocument {.User = "JOHN", .Fid = "BREV", .Pages = 1, .JobText = "Brev"});
        Server.AddPage("JOHN", "BREV", 1, {{"1", "Hej!"}, {" ", "Ingen tabell här."}});
    }

    // Runs the built executable in the temporary directory, pointed at the test server by
    // LUMORA_CONFIG; LC_ALL and LANG both carry the locale, and the default Swedish one gives
    // amounts a decimal comma.
    TRun Cli(const std::vector<std::string> &args, const std::string &locale = "sv_SE.UTF-8")
    {
        std::vector<std::string> command = {LUMORA_CLI_EXECUTABLE};
        command.insert(command.end(), args.begin(), args.end());
        return RunProgram(Dir.File(""), command,
            {"LUMORA_CONFIG=" + Server.ClientConfig(), "LC_ALL=" + locale, "LANG=" + locale});
    }

    // Writes the bytes unchanged in binary mode, so the CR LF endings of a filter file stay
    // exactly as given; returns the full path for the command line.
    std::string WriteFile(const std::string &name, const std::string &bytes)
    {
        const std::string path = Dir.File(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TArchiveServer Server;
    TModelTempDir Dir;
};

// The overprinted "+" row is left out, "1.234,50" loses its grouping, and the trailing minus of
// "99,00-" moves to the front. In Swedish an amount holds a comma and so is quoted, while in C it
// is bare. Carlsson's blank Ort becomes an empty field, and every line ends in CR LF.
TEST_F(CliTableTest, TheTableAsCsvInTheUsersLocale)
{
    struct
    {
        const char *Locale;
        std::string Csv;
    } const cases[] = {
        {"sv_SE.UTF-8",
            "Namn,Ort,Belopp\r\n"
            "\"Åkesson, AB\",Umeå,\"1234,50\"\r\n"
            "\"Berg \"\"Bo\"\"\",Luleå,\"-99,00\"\r\n"
            "Carlsson,,\"10,00\"\r\n"
            "Dahl,Ystad,\"5,25\"\r\n"},
        {"C",
            "Namn,Ort,Belopp\r\n"
            "\"Åkesson, AB\",Umeå,1234.50\r\n"
            "\"Berg \"\"Bo\"\"\",Luleå,-99.00\r\n"
            "Carlsson,,10.00\r\n"
            "Dahl,Ystad,5.25\r\n"},
    };
    for (const auto &c : cases) {
        const TRun run = Cli({"table", "JOHN", "T1"}, c.Locale);
        ASSERT_EQ(run.ExitCode, 0) << c.Locale << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Csv) << c.Locale;
        // The child's stderr is a pipe, not a terminal, so nothing but errors may appear there.
        EXPECT_EQ(run.Err, "") << "no progress when stderr is no terminal";
    }
}

// The sum row leaves the text columns empty: 1234,50 - 99,00 + 10,00 + 5,25 = 1150,75. With the
// filters, which drop the Berg (Luleå) and Dahl lines, it is 1234,50 + 10,00 = 1244,50.
TEST_F(CliTableTest, SumsAndFilters)
{
    // Three CR LF lines, the middle one empty.
    const std::string filters = WriteFile("filters.gft", "Luleå\r\n\r\nDahl\r\n");
    struct
    {
        const char *Name;
        std::vector<std::string> Options;
        std::string Rows;
    } const cases[] = {
        {"sums of the number columns in a last line", {"--sums"},
            "\"Åkesson, AB\",Umeå,\"1234,50\"\r\n\"Berg "
            "\"\"Bo\"\"\",Luleå,\"-99,00\"\r\nCarlsson,,\"10,00\"\r\n"
            "Dahl,Ystad,\"5,25\"\r\n,,\"1150,75\"\r\n"},
        // The filter lines are UTF-8 and meet the archive's text in its code page; the empty line
        // matches nothing.
        {"filter lines leave out the lines holding them", {"--filters", filters},
            "\"Åkesson, AB\",Umeå,\"1234,50\"\r\nCarlsson,,\"10,00\"\r\n"},
        {"sums of what the filters left", {"--filters", filters, "--sums"},
            "\"Åkesson, AB\",Umeå,\"1234,50\"\r\nCarlsson,,\"10,00\"\r\n,,\"1244,50\"\r\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"table", "JOHN", "T1"};
        // The options follow user and FID; the header line comes first in every case.
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TRun run = Cli(args);
        ASSERT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
        EXPECT_EQ(run.Out, "Namn,Ort,Belopp\r\n" + c.Rows) << c.Name;
    }
}

// Each failure must exit with 1, write only its message and one line break to stderr, and leave
// stdout empty.
TEST_F(CliTableTest, FailuresPrintTheMessageAloneAndExitOne)
{
    // 64 * 1024 + 1 = 65537 bytes, one beyond the 65536 the command accepts.
    const std::string big = WriteFile("big.gft", std::string(64 * 1024 + 1, 'x'));
    // The path is never created; the last case also uses it as a directory, so the spreadsheet
    // cannot be created inside it.
    const std::string missing = Dir.File("saknas.gft");
    struct
    {
        const char *Name;
        std::vector<std::string> Args;
        std::string Message;
    } const cases[] = {
        {"an unknown document", {"table", "JOHN", "T9"}, "Document T9 is not in the queue of JOHN"},
        {"a document without a ruler", {"table", "JOHN", "BREV"},
            "Document BREV has no column ruler on its first three pages"},
        {"a filter file that is not there", {"table", "JOHN", "T1", "--filters", missing},
            "Cannot open file \"" + missing + "\". No such file or directory"},
        {"a filter file beyond its limit", {"table", "JOHN", "T1", "--filters", big},
            "Cannot read file \"" + big + "\". A filter file holds at most 65536 bytes"},
        {"sums asked of the spreadsheet", {"table", "JOHN", "T1", "--sums", "--xlsx", Dir.File("t.xlsx")},
            "--sums and --xlsx do not go together: the spreadsheet has no sum row"},
        {"a spreadsheet that cannot be written", {"table", "JOHN", "T1", "--xlsx", missing + "/t.xlsx"},
            "Cannot create file \"" + missing + "/t.xlsx\". No such file or directory"},
    };
    for (const auto &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(run.Err, c.Message + "\n") << c.Name;
        EXPECT_EQ(run.Out, "") << c.Name;
    }
}

// The same table as the CSV, in typed cells: the overprinted row left out, the sum row too.
TEST_F(CliTableTest, TheTableAsASpreadsheet)
{
    const std::string file = Dir.File("kunder.xlsx");
    // With --xlsx the table goes to the file and nothing goes to stdout.
    const TRun run = Cli({"table", "JOHN", "T1", "--xlsx", file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    const test::TXlsxRead sheet = test::ReadXlsx(file);
    // Five rows: the column names and four data rows, with neither the overprinted row nor a sum
    // row.
    EXPECT_EQ(sheet.MaxRow, 5);
    EXPECT_EQ(sheet.AutoFilter, "-");
    struct
    {
        const char *Ref;
        const char *Type;
        const char *Value;
        const char *NumberFormat;
        const char *FontColour;
    } const cases[] = {
        {"A1", "s", "Namn", "General", "-"},
        {"C1", "s", "Belopp", "General", "-"},
        {"A2", "s", "Åkesson, AB", "General", "-"},
        {"C2", "n", "1234.5", "#,##0.00", "-"},
        {"A3", "s", "Berg \"Bo\"", "General", "-"},
        {"C3", "n", "-99.0", "#,##0.00", "FFFF0000"},
        {"B4", "", "", "", ""},
        {"C5", "n", "5.25", "#,##0.00", "-"},
    };
    for (const auto &c : cases) {
        const test::TXlsxReadCell cell = sheet.Cell(c.Ref);
        EXPECT_EQ(cell.Type, c.Type) << c.Ref;
        EXPECT_EQ(cell.Value, c.Value) << c.Ref;
        EXPECT_EQ(cell.NumberFormat, c.NumberFormat) << c.Ref;
        EXPECT_EQ(cell.FontColour, c.FontColour) << c.Ref;
    }
    // The view's widths: each column's characters and three to spare.
    const std::pair<const char *, double> widths[] = {{"A", 15}, {"B", 9}, {"C", 14}};
    for (const auto &[letter, width] : widths)
        EXPECT_NEAR(sheet.Widths.at(letter), width, 0.75) << letter;
}

// The customer list of the fixtures, stored as the archive holds it: every page read through the
// server, the sums those the fixture's amounts add up to.
TEST_F(CliTableTest, AFixtureReportThroughTheServer)
{
    // Splits the fixture's spool text into pages of carriage-control character and text, the shape
    // AddPage takes.
    std::istringstream in(ReadWholeFile(std::string(LUMORA_FIXTURES) + "/kundlista.spl"));
    std::vector<std::vector<test::TLine>> pages;
    std::string line;
    while (std::getline(in, line)) {
        // Dropping a trailing CR makes CR LF and LF files split alike.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line starting with '1' opens a new page; the very first line opens one in any case.
        if (pages.empty() || line.starts_with('1'))
            pages.emplace_back();
        // The conversion comes before the split, so the first character taken is the carriage
        // control and the rest is the line's text.
        const std::string text = CodePageToUtf8(line);
        pages.back().push_back({text.substr(0, 1), text.substr(1)});
    }
    // The fixture must yield exactly two pages, matching Pages = 2 below.
    ASSERT_EQ(pages.size(), 2u);
    Server.Add(TDocument {.User = "JOHN", .Fid = "K1", .Pages = 2, .JobText = "Kundlista"});
    // Page numbers start at 1.
    for (std::size_t i = 0; i < pages.size(); ++i)
        Server.AddPage("JOHN", "K1", static_cast<int>(i) + 1, pages[i]);

    const TRun run = Cli({"table", "JOHN", "K1", "--sums"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<std::string> lines;
    std::istringstream csv(run.Out);
    // getline splits at LF only, so each CSV line keeps its CR, which is why the expected lines
    // end in "\r".
    while (std::getline(csv, line))
        lines.push_back(line);
    // 72 = 1 line of names + 70 customers + 1 sum line.
    ASSERT_EQ(lines.size(), 72u) << "names, 70 customers, sums";
    EXPECT_EQ(lines.front(), "Kundnr,Namn,Ort,Senaste köp,Datum,Omsättning,Kredit\r");
    EXPECT_EQ(lines[1], "10000,Café Ängen,MALMÖ,Nej,1999-07-20,\"543371,97\",92\r");
    // lines[62] is the 62nd customer. Its empty Senaste köp stays empty, and its zero date prints
    // as 1899-12-30 in the CSV.
    EXPECT_EQ(lines[62], "10061,Bergström Måleri,UMEÅ,,1899-12-30,\"-1496,58\",59\r");
    // Only the Omsättning column carries a sum in this report; Kundnr and Kredit stay empty.
    EXPECT_EQ(lines.back(), ",,,,,\"27640517,11\",\r");

    // The spreadsheet of the same report: dates as dates, the zero date an empty cell, as the grid
    // holds it.
    const std::string file = Dir.File("kundlista.xlsx");
    const TRun xlsx = Cli({"table", "JOHN", "K1", "--xlsx", file});
    ASSERT_EQ(xlsx.ExitCode, 0) << xlsx.Err;
    const test::TXlsxRead sheet = test::ReadXlsx(file);
    // 71 rows, because the spreadsheet has no sum row.
    EXPECT_EQ(sheet.MaxRow, 71) << "captions and 70 customers";
    // Kundnr stays a text cell even though it holds digits.
    EXPECT_EQ(sheet.Cell("A2").Type, "s");
    EXPECT_EQ(sheet.Cell("A2").Value, "10000");
    // A date becomes a typed date cell with the format yyyy-mm-dd.
    EXPECT_EQ(sheet.Cell("E2").Type, "d");
    EXPECT_EQ(sheet.Cell("E2").Value, "1999-07-20");
    EXPECT_EQ(sheet.Cell("E2").NumberFormat, "yyyy-mm-dd");
    // Row 63 is the customer of lines[62]; its zero date, printed in the CSV, leaves no cell here.
    EXPECT_EQ(sheet.Cell("E63").Type, "");
    EXPECT_EQ(sheet.Cell("F63").Value, "-1496.58");
    // The negative amount is red here too.
    EXPECT_EQ(sheet.Cell("F63").FontColour, "FFFF0000");
}

} // namespace
} // namespace lumora
