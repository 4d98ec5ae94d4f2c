/*
 * Drives the lumora-archive command-line tool end to end through RunTool and checks the SQLite
 * archive it leaves behind by querying it directly. Each fixture test starts from a freshly
 * created archive in its own temporary directory, so FID numbering begins at 0000000001 in every
 * test. The tests cover the catalog schema and its indexes, byte-exact round trips of spool
 * fixtures into per-user row tables, FID allocation and user profile validation. They also cover
 * argument and spool errors, which must leave the schema, the catalog and the FID counter
 * untouched. Error output is compared as exact text after the lumora-archive: prefix.
 */
#include "ArchiveTestSupport.h"

#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumora;
using namespace lumora::test;

namespace {

// Fixture giving each test its own archive file, created before the test body runs and removed
// with its temporary directory.
class ArchiveToolTest : public ::testing::Test
{
protected:
    // Every test starts from a valid, empty archive. ASSERT_EQ in SetUp stops the test when create
    // fails, since none of the later checks would mean anything.
    void SetUp() override
    {
        const ToolResult created = RunTool({"create", FArchive});
        ASSERT_EQ(created.Code, 0) << created.Err;
    }

    // A valid "add" of huvudbok.spl with some options changed; an empty value drops the option.
    std::vector<std::string> AddArgs(const std::map<std::string, std::string> &changes = {}) const
    {
        // std::map keeps the options sorted by name, so the arguments always come out as --form,
        // --job, --lines, --name, --user, --width, not in the order written here.
        std::map<std::string, std::string> options = {{"--user", "DEMO"}, {"--job", "HUVUDBOK APRIL"},
            {"--name", "QPRINT"}, {"--form", "STD"}, {"--lines", "60"}, {"--width", "132"}};
        for (const auto &[option, value] : changes) {
            // An empty value removes the option, which lets a test check the missing-option
            // message. For example, {"--width", ""} should yield 'missing option --width'.
            if (value.empty())
                options.erase(option);
            else
                options[option] = value;
        }
        std::vector<std::string> args = {"add", FArchive};
        for (const auto &[option, value] : options) {
            args.push_back(option);
            // An empty string in changes already means "drop the option". The marker <empty> is
            // therefore how a test passes --user with an empty value.
            args.push_back(option == "--user" && value == "<empty>" ? "" : value);
        }
        // The spool file is always the last argument, so tests that swap the file replace
        // args.back() and tests that add a flag insert before it.
        args.push_back(Fixture("huvudbok.spl"));
        return args;
    }

    // Lists every schema object name (tables, indexes, sqlite_autoindex entries), sorted and
    // joined with semicolons. One string comparison then shows whether a command created or left
    // behind any table or index.
    std::string SchemaObjects() const
    {
        std::string names;
        for (const auto &row : Query(FArchive, "SELECT name FROM sqlite_schema ORDER BY name"))
            names += row[0] + ";";
        return names;
    }

    // FDir is declared before FArchive, and members are initialised in declaration order, so the
    // directory exists when FArchive is built from it.
    TempDir FDir;
    std::string FArchive = FDir.File("archive.db");
};

TEST_F(ArchiveToolTest, CreateMakesTheCatalogWithItsIndexes)
{
    // Columns in cid order with their declared types. The open check compares a catalog against
    // these, as the refused 'catalog of other types' case shows.
    const Rows expected = {{"FDATE", "NUMERIC(8,0)"}, {"FTIME", "NUMERIC(6,0)"}, {"FHGHT", "NUMERIC(3,0)"},
        {"FWIDTH", "NUMERIC(3,0)"}, {"FPAGES", "NUMERIC(5,0)"}, {"FCPI", "VARCHAR(5)"},
        {"FLPI", "VARCHAR(5)"}, {"FSTAT", "CHAR(1)"}, {"FTYPE", "VARCHAR(10)"}, {"FID", "VARCHAR(10)"},
        {"FFORM", "VARCHAR(10)"}, {"FNAME", "VARCHAR(10)"}, {"JOBNAM", "VARCHAR(28)"},
        {"FTXT", "VARCHAR(50)"}, {"USER", "VARCHAR(10)"}};
    EXPECT_EQ(Query(FArchive, "SELECT name, type FROM pragma_table_info('CATALOG') ORDER BY cid"), expected);
    // The indexes of the two listings (an expression has no column name), and FID unique.
    const Rows indexes = {{"CATALOG_PROFILE_DATE", "0", ",FDATE,FTIME"},
        {"CATALOG_USER_DATE", "0", "USER,FDATE,FTIME"}, {"sqlite_autoindex_CATALOG_1", "1", "FID"}};
    EXPECT_EQ(
        Query(FArchive,
            "SELECT il.name, il.\"unique\", group_concat(coalesce(ii.name, ''), ',') FROM "
            "pragma_index_list('CATALOG') il JOIN pragma_index_info(il.name) ii GROUP BY il.name ORDER BY 1"),
        indexes);
    // The queue window's listing reads one user's documents from the index, newest first, without sorting.
    std::string plan;
    // Each EXPLAIN QUERY PLAN row ends in its detail text; joining these lets one string be
    // searched for the index use and for a temporary B-tree, which would mean SQLite sorts the
    // rows itself. The filter on upper("USER") is expected to use CATALOG_PROFILE_DATE, not
    // CATALOG_USER_DATE, whose first key is the plain USER column.
    for (const auto &row : Query(FArchive,
             "EXPLAIN QUERY PLAN SELECT * FROM CATALOG WHERE upper(\"USER\") = 'DEMO' ORDER BY FDATE DESC, "
             "FTIME DESC"))
        plan += row.back() + ";";
    EXPECT_NE(plan.find("USING INDEX CATALOG_PROFILE_DATE"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST_F(ArchiveToolTest, CreateAgainKeepsTheArchiveAsItIs)
{
    // One huvudbok.spl document is stored first: one catalog row and 86 rows in table DEMO, which
    // the second create must leave in place.
    ASSERT_EQ(RunTool(AddArgs()).Code, 0);
    const ToolResult again = RunTool({"create", FArchive});
    EXPECT_EQ(again.Code, 0) << again.Err;
    EXPECT_EQ(again.Out, "Archive " + FArchive + " is ready\n");
    EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM CATALOG"), "1") << "a second create must not wipe";
    // 86 is the number of rows huvudbok.spl yields per document, the same count the FID test
    // expects for each DEMO document.
    EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM DEMO"), "86");
}

TEST_F(ArchiveToolTest, FilesThatAreNotArchivesAreRefused)
{
    const std::string path = FDir.File("other.db");
    // Each case builds a different kind of non-archive at path. prepare is a plain function
    // pointer, so the lambdas can capture nothing and receive the path as their argument.
    const struct
    {
        const char *what;
        void (*prepare)(const std::string &path);
        std::string message;
    } cases[] = {
        {"a text file", [](const std::string &p) { WriteFile(p, "hello, world\n"); },
            path + ": file is not a database"},
        {"a database of other tables", [](const std::string &p) { ExecuteSql(p, "CREATE TABLE T (A)"); },
            path + " is not a Lumora archive: it has no table CATALOG"},
        {"a catalog of other types",
            [](const std::string &p) {
                ExecuteSql(p, "CREATE TABLE CATALOG (FDATE INTEGER, FTIME INTEGER)");
            },
            path
                + " is not a Lumora archive: table CATALOG differs (column 1 is FDATE INTEGER, expected "
                  "FDATE "
                  "NUMERIC(8,0))"},
        {"an archive without its FID counter",
            [](const std::string &p) {
                // ASSERT_EQ inside a void lambda only returns from the lambda, so the case still
                // runs its checks if create fails here.
                ASSERT_EQ(RunTool({"create", p}).Code, 0);
                ExecuteSql(p, "DROP TABLE CATALOG_SEQUENCE");
            },
            path + " is not a Lumora archive: it has no table CATALOG_SEQUENCE"},
    };
    for (const auto &c : cases) {
        // Removes the previous case's file so each case prepares from nothing. On the first pass
        // there is no file, and remove just returns false.
        std::filesystem::remove(path);
        c.prepare(path);
        // Both create and generate must give the same refusal. generate gets the smallest valid
        // sizes, so only the archive check can fail.
        for (const std::string command : {"create", "generate"}) {
            std::vector<std::string> args = {command, path};
            if (command == "generate")
                args.insert(args.end(), {"--users", "1", "--docs", "1", "--pages", "1"});
            const ToolResult result = RunTool(args);
            EXPECT_EQ(result.Code, 1) << c.what << ", " << command;
            EXPECT_EQ(result.Err, "lumora-archive: " + c.message + "\n") << c.what << ", " << command;
        }
    }
    // A path that does not exist gets a hint naming the create command. Only the first line of Err
    // is compared here.
    const ToolResult missing
        = RunTool({"generate", FDir.File("missing.db"), "--users", "1", "--docs", "1", "--pages", "1"});
    EXPECT_EQ(missing.FirstErrorLine(),
        "lumora-archive: " + FDir.File("missing.db")
            + " is not an archive file; make one with: lumora-archive create " + FDir.File("missing.db"));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("missing.db")))
        << "add and generate never create an archive";
}

TEST_F(ArchiveToolTest, AddStoresEachFixtureByteForByte)
{
    const struct
    {
        std::string file;
        std::vector<std::string> options;
        Rows catalog; // FPAGES, FHGHT, FWIDTH, FCPI, FLPI, FSTAT, FTYPE, FFORM, FNAME, FTXT, USER
    } cases[] = {
        {"huvudbok.spl",
            {"--user", "DEMO", "--job", "HUVUDBOK APRIL", "--name", "QPRINT", "--form", "STD", "--lines",
                "60", "--width", "132", "--cpi", "15", "--lpi", "8"},
            {{"2", "60", "132", "15", "8", " ", "SPLF", "STD", "QPRINT", "HUVUDBOK APRIL", "DEMO"}}},
        // A lower-case profile names the upper-case table; CPI and LPI left out give 10 and 6.
        {"faktura.spl",
            {"--user", "anna", "--job", "FAKTURA", "--name", "QPRINT", "--form", "FAKT01", "--lines", "66",
                "--width", "80"},
            {{"2", "66", "80", "10", "6", " ", "SPLF", "FAKT01", "QPRINT", "FAKTURA", "ANNA"}}},
        {"kundlista.spl",
            {"--user", "QSECOFR", "--job", "KUNDLISTA", "--name", "QSYSPRT", "--form", "STD", "--lines", "50",
                "--width", "132", "--cpi", "15", "--lpi", "8"},
            {{"2", "50", "132", "15", "8", " ", "SPLF", "STD", "QSYSPRT", "KUNDLISTA", "QSECOFR"}}},
    };
    // Each fixture gets a fixed date and time so FDATE and FTIME can be compared. The stdout of
    // add is the new FID followed by a newline.
    for (const auto &c : cases) {
        std::vector<std::string> args = {"add", FArchive};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--date", "20240514", "--time", "093015", Fixture(c.file)});
        const ToolResult result = RunTool(args);
        ASSERT_EQ(result.Code, 0) << c.file << ": " << result.Err;
        // Dropping the final newline leaves the ten-digit FID, e.g. "0000000001\n" becomes
        // "0000000001".
        const std::string fid = result.Out.substr(0, result.Out.size() - 1);
        const std::string where = " FROM CATALOG WHERE FID = '" + fid + "'";
        EXPECT_EQ(Query(FArchive,
                      "SELECT FPAGES, FHGHT, FWIDTH, FCPI, FLPI, FSTAT, FTYPE, FFORM, FNAME, FTXT, \"USER\""
                          + where),
            c.catalog)
            << c.file;
        // Numbers as numbers (compared as such by the client), CPI and LPI as the text the iSeries sends.
        EXPECT_EQ(Query(FArchive, "SELECT FDATE, FTIME, typeof(FDATE), typeof(FPAGES), typeof(FCPI)" + where),
            (Rows {{"20240514", "93015", "integer", "integer", "text"}}))
            << c.file;

        // Putting the stored rows back together in page and line order gives the file again, byte for byte.
        const std::string user = c.catalog[0][10];
        // The USER column of the expected catalog row is the upper-case table name, since a
        // lower-case --user such as anna names the upper-case table ANNA.
        std::string rebuilt;
        // lastPage starts at 0, so the first row must be on page 1; each change of FPAGE value
        // triggers the page checks below.
        int lastPage = 0;
        for (const auto &row : Query(FArchive,
                 "SELECT FPAGE, FLINE, FCTL, FROW FROM \"" + user + "\" WHERE FID = '" + fid
                     + "' ORDER BY FPAGE, FLINE")) {
            // Entered only at the first row of each page, since rows come ordered by FPAGE and
            // then FLINE.
            if (row[0] != std::to_string(lastPage)) {
                EXPECT_EQ(row[0], std::to_string(lastPage + 1))
                    << c.file << ": pages are numbered without gaps";
                EXPECT_EQ(row[2], "1") << c.file << ": a page starts at a skip to the top";
                EXPECT_EQ(row[1], "1") << c.file << ": lines count again from 1 on each page";
                lastPage = std::stoi(row[0]);
            }
            // A stored row is the control character in FCTL plus the text in FROW. Converting back
            // to the code page and adding CRLF rebuilds one spool line, e.g. control '1' and text
            // 'X' give "1X\r\n".
            rebuilt += Utf8ToCodePage(row[2] + row[3]) + "\r\n";
        }
        // Any dropped trailing blank, changed character or lost line ending makes this comparison
        // fail.
        EXPECT_EQ(rebuilt, ReadFile(Fixture(c.file))) << c.file;
    }
}

TEST_F(ArchiveToolTest, HuvudbokPageTwoReadsBackInLineOrder)
{
    const ToolResult result = RunTool(AddArgs());
    ASSERT_EQ(result.Code, 0) << result.Err;
    // FID 0000000001 is the only document in this fresh archive, and page 2 of huvudbok.spl holds
    // 27 rows.
    const Rows rows = Query(FArchive,
        "SELECT FLINE, FCTL, FROW, typeof(FROW) FROM DEMO WHERE FID = '0000000001' AND FPAGE = 2 ORDER BY "
        "FLINE");
    ASSERT_EQ(rows.size(), 27u);
    std::string controls;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        // Collects each row's FCTL in line order, so the page's carriage-control pattern can be
        // compared as one string.
        controls += rows[i][1];
    }
    // The expected pattern is '1' (skip to top), ' ', '0', '+' and 23 blanks: 4 + 23 = 27 controls
    // for 27 rows.
    EXPECT_EQ(controls, "1 0+" + std::string(23, ' ')) << "the over-printed heading keeps its +";
    EXPECT_EQ(rows[0][2].substr(0, 9), "BRASTA AB");
    // Windows-1252 ö and ä stored as UTF-8 text, which the SQLite ODBC driver hands on as characters.
    EXPECT_EQ(rows[16][2],
        "7010   L\xC3\xB6ner tj\xC3\xA4nstem\xC3\xA4n               240424      9134 Hyra april"
        "                                           22.058,71     22.058,71-");
    EXPECT_EQ(rows[16][3], "text");
    EXPECT_EQ(rows[24][2].back(), ' ') << "trailing blanks stay";
    // The length equals the width 132 that AddArgs passes, so the row is stored without trimming.
    EXPECT_EQ(rows[24][2].size(), 132u);
    EXPECT_EQ(rows[25][2], "") << "a row of only the control is an empty text";
    EXPECT_EQ(rows[26][2], "HUVUDBOK APRIL");
}

TEST_F(ArchiveToolTest, FidsStayUniqueAcrossDocumentsAndUsers)
{
    // The third add changes date, time, CPI, LPI, job name and type, to show that they are stored
    // as given, e.g. CPI "12,5" with a comma and LPI "7.5" with a point.
    const std::vector<std::vector<std::string>> adds = {
        AddArgs(),
        AddArgs({{"--user", "ANNA"}}),
        AddArgs({{"--date", "20240229"}, {"--time", "235959"}, {"--cpi", "12,5"}, {"--lpi", "7.5"},
            {"--jobname", "123456/DEMO/HB120R"}, {"--type", "AFPDS"}}),
    };
    std::vector<std::string> fids;
    for (const auto &args : adds) {
        const ToolResult result = RunTool(args);
        ASSERT_EQ(result.Code, 0) << result.Err;
        fids.push_back(result.Out);
    }
    // --viewed is inserted before the spool file, which is the last argument. In the catalog it
    // gives FSTAT 'V' instead of ' '.
    std::vector<std::string> last = AddArgs();
    last.insert(last.end() - 1, "--viewed");
    // Only Out is kept here; a failed add would show up as a wrong FID in the comparison below.
    fids.push_back(RunTool(last).Out);
    EXPECT_EQ(
        fids, (std::vector<std::string> {"0000000001\n", "0000000002\n", "0000000003\n", "0000000004\n"}));

    // FID 0000000002 was added under another profile, so its rows are in that user's table, not in
    // DEMO.
    EXPECT_EQ(Query(FArchive, "SELECT FID, count(*) FROM DEMO GROUP BY FID ORDER BY FID"),
        (Rows {{"0000000001", "86"}, {"0000000003", "86"}, {"0000000004", "86"}}));
    // Without --jobname, the expected JOBNAM pairs each FID with QPADEV and the FID's last four
    // digits, e.g. FID 0000000004 gives QPADEV0004.
    EXPECT_EQ(Query(FArchive, "SELECT FID, FCPI, FLPI, JOBNAM, FTYPE, FSTAT FROM CATALOG ORDER BY FID"),
        (Rows {{"0000000001", "10", "6", "QPADEV0001", "SPLF", " "},
            {"0000000002", "10", "6", "QPADEV0002", "SPLF", " "},
            {"0000000003", "12,5", "7.5", "123456/DEMO/HB120R", "AFPDS", " "},
            {"0000000004", "10", "6", "QPADEV0004", "SPLF", "V"}}));
    EXPECT_EQ(Query(FArchive, "SELECT FDATE, FTIME FROM CATALOG WHERE FID = '0000000003'"),
        (Rows {{"20240229", "235959"}}));
    // Without --date and --time the document is stamped now: a plausible date and time of day.
    const int date = std::stoi(QueryValue(FArchive, "SELECT FDATE FROM CATALOG WHERE FID = '0000000001'"));
    const int time = std::stoi(QueryValue(FArchive, "SELECT FTIME FROM CATALOG WHERE FID = '0000000001'"));
    // Only bounds are checked, because the stamp depends on the clock when the test runs.
    EXPECT_GE(date, 20240101);
    EXPECT_LE(time, 235959);
}

TEST_F(ArchiveToolTest, UserProfilesNameTheirRowTable)
{
    // Before any add, the schema holds only the catalog's own objects, as the assertion after the
    // loop shows.
    const std::string before = SchemaObjects();
    const struct
    {
        std::string user;
        std::string message; // empty: accepted, its table is `table`
        std::string table;
    } cases[] = {
        {"X;DROP", "'X;DROP' is not a valid user profile", ""},
        {"ANNA\"; DROP TABLE CATALOG; --", "'ANNA\"; DROP TABLE CATALOG; --' is not a valid user profile",
            ""},
        {"<empty>", "'' is not a valid user profile", ""},
        {"1ABC", "'1ABC' is not a valid user profile", ""},
        {"_ABC", "'_ABC' is not a valid user profile", ""},
        {"ABCDEFGHIJK", "'ABCDEFGHIJK' is not a valid user profile", ""},
        {"A B", "'A B' is not a valid user profile", ""},
        {"A-B", "'A-B' is not a valid user profile", ""},
        {"\xC3\x85SA", "'\xC3\x85SA' is not a valid user profile", ""},
        {"catalog", "'CATALOG' cannot be a user profile: the archive's catalog table has that name", ""},
        {"sqlite_x", "'SQLITE_X' cannot be a user profile: SQLite reserves names starting with SQLITE_", ""},
        {"abcdefghij", "", "ABCDEFGHIJ"},
        {"$#@_9", "", "$#@_9"},
        {"Q", "", "Q"},
    };
    // This rule is appended only to messages ending in 'valid user profile'; the two reserved-name
    // messages stand alone.
    const std::string rule
        = " (first character A-Z, $, # or @, then also digits and _, at most 10 characters)";
    for (const auto &c : cases) {
        // Each case goes through AddArgs, so "<empty>" reaches the tool as an empty --user value,
        // which is different from leaving the option out.
        const ToolResult result = RunTool(AddArgs({{"--user", c.user}}));
        if (!c.message.empty()) {
            EXPECT_EQ(result.Code, 1) << c.user;
            const std::string expected = c.message + (c.message.ends_with("valid user profile") ? rule : "");
            EXPECT_EQ(result.Err, "lumora-archive: " + expected + "\n") << c.user;
        } else {
            EXPECT_EQ(result.Code, 0) << c.user << ": " << result.Err;
            // An accepted profile such as abcdefghij yields the upper-cased table ABCDEFGHIJ with
            // all 86 rows of huvudbok.spl.
            EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM \"" + c.table + "\""), "86") << c.user;
            // substr(0, 10) takes the ten-digit FID without its newline; the catalog's USER column
            // must hold the same upper-cased name as the table.
            EXPECT_EQ(QueryValue(FArchive,
                          "SELECT \"USER\" FROM CATALOG WHERE FID = '" + result.Out.substr(0, 10) + "'"),
                c.table);
        }
    }
    // Three cases are accepted, so there are three catalog rows; each refused case added none.
    EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM CATALOG"), "3");
    ASSERT_EQ(before,
        "CATALOG;CATALOG_PROFILE_DATE;CATALOG_SEQUENCE;CATALOG_USER_DATE;sqlite_autoindex_CATALOG_1;");
    // Each accepted profile adds its table plus a NAME_ROWS_INDEX index, e.g. Q and Q_ROWS_INDEX.
    // Names sort by byte value, so $#@_9 comes before the letters.
    EXPECT_EQ(SchemaObjects(),
        "$#@_9;$#@_9_ROWS_INDEX;ABCDEFGHIJ;ABCDEFGHIJ_ROWS_INDEX;CATALOG;CATALOG_PROFILE_DATE;CATALOG_"
        "SEQUENCE;"
        "CATALOG_USER_DATE;"
        "Q;Q_ROWS_INDEX;sqlite_autoindex_CATALOG_1;")
        << "a refused profile leaves no table behind";
}

TEST_F(ArchiveToolTest, BadCommandLinesAreRefusedBeforeAnythingIsWritten)
{
    const std::string spool = Fixture("huvudbok.spl");
    // Each case breaks exactly one parsing or validation rule, and each must exit with code 1,
    // print nothing to stdout and give its own first error line.
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {AddArgs({{"--lines", "x"}}), "--lines: 'x' is not a whole number from 1 to 255"},
        {AddArgs({{"--lines", "0"}}), "--lines: '0' is not a whole number from 1 to 255"},
        {AddArgs({{"--lines", "-5"}}), "--lines: '-5' is not a whole number from 1 to 255"},
        {AddArgs({{"--lines", "$3C"}}), "--lines: '$3C' is not a whole number from 1 to 255"},
        {AddArgs({{"--width", "379"}}), "--width: '379' is not a whole number from 1 to 378"},
        {AddArgs({{"--width", " 80"}}), "--width: ' 80' is not a whole number from 1 to 378"},
        {AddArgs({{"--width", "99999999999999999999"}}),
            "--width: '99999999999999999999' is not a whole number from 1 to 378"},
        {AddArgs({{"--date", "20230229"}}), "--date: '20230229' is not a date yyyymmdd"},
        {AddArgs({{"--date", "2024051"}}), "--date: '2024051' is not a date yyyymmdd"},
        {AddArgs({{"--date", "2024-5-1"}}), "--date: '2024-5-1' is not a date yyyymmdd"},
        {AddArgs({{"--time", "240000"}}), "--time: '240000' is not a time hhmmss"},
        {AddArgs({{"--time", "126000"}}), "--time: '126000' is not a time hhmmss"},
        {AddArgs({{"--time", "93015"}}), "--time: '93015' is not a time hhmmss"},
        {AddArgs({{"--cpi", "12,,5"}}), "--cpi: '12,,5' is not a number such as 15 or 12,5"},
        {AddArgs({{"--cpi", "0,0"}}), "--cpi: '0,0' is not a number such as 15 or 12,5"},
        {AddArgs({{"--lpi", ",5"}}), "--lpi: ',5' is not a number such as 15 or 12,5"},
        {AddArgs({{"--lpi", "123456"}}), "--lpi: '123456' is not a number such as 15 or 12,5"},
        {AddArgs({{"--job", std::string(51, 'A')}}), "--job: the text is longer than 50 characters"},
        {AddArgs({{"--job",
             "\xC5\x81\xC3\xB3"
             "d\xC5\xBA"}}),
            "--job: the text has characters outside Windows-1252"},
        {AddArgs({{"--job", "\xFF\xFE"}}), "--job: the text has characters outside Windows-1252"},
        {AddArgs({{"--job", "A\tB"}}), "--job: the text holds a control character"},
        {AddArgs({{"--name", "QPRINTQPRINT"}}), "--name: the text is longer than 10 characters"},
        {AddArgs({{"--jobname", std::string(29, 'J')}}), "--jobname: the text is longer than 28 characters"},
        {AddArgs({{"--user", ""}}), "missing option --user"},
        {AddArgs({{"--width", ""}}), "missing option --width"},
        {AddArgs({{"--colour", "red"}}), "unknown option '--colour' for add"},
        {{"add", FArchive, "--user", "A", "--user", "B", spool}, "option --user is given twice"},
        {{"add", FArchive, spool, "--user"}, "option --user needs a value"},
        {{"add", FArchive}, "add needs the archive and one spool file"},
        {{"create"}, "create needs exactly one archive file"},
        {{"create", FArchive, FArchive}, "create needs exactly one archive file"},
        {{"frob", FArchive}, "unknown command 'frob'"},
        {{"generate", FArchive, "--users", "0", "--docs", "1", "--pages", "1"},
            "--users: '0' is not a whole number from 1 to 99999"},
        {{"generate", FArchive, "--users", "1", "--docs", "1", "--pages", "100000"},
            "--pages: '100000' is not a whole number from 1 to 99999"},
        {{"generate", FArchive, "--users", "1", "--docs", "1", "--pages", "1", "--seed", "-1"},
            "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
        {{"generate", FArchive, "--users", "1", "--pages", "1"}, "missing option --docs"},
    };
    // Taken after SetUp's create, so any table or index made by a refused command shows up as a
    // difference.
    const std::string before = SchemaObjects();
    for (const auto &c : cases) {
        const ToolResult result = RunTool(c.args);
        EXPECT_EQ(result.Code, 1) << c.message;
        // FirstErrorLine compares only the first line of Err, so any text after it is not checked.
        EXPECT_EQ(result.FirstErrorLine(), "lumora-archive: " + c.message);
        EXPECT_EQ(result.Out, "") << c.message;
    }
    // The catalog stays empty and NEXTFID stays at 1, so no refused command stored a document or
    // reserved an FID.
    EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM CATALOG"), "0");
    EXPECT_EQ(QueryValue(FArchive, "SELECT NEXTFID FROM CATALOG_SEQUENCE"), "1");
    EXPECT_EQ(SchemaObjects(), before);
}

TEST_F(ArchiveToolTest, UnusableSpoolFilesLeaveTheArchiveUnchanged)
{
    const std::string before = SchemaObjects();
    WriteFile(FDir.File("empty.spl"), "");
    // The length 10 is passed so the embedded NUL is kept; without it the string would end at the
    // NUL. The NUL sits on the second line.
    WriteFile(FDir.File("nul.spl"), std::string("1A\r\n B\0C\r\n", 10));
    // A control character followed by 379 text characters, one more than the 378 allowed.
    WriteFile(FDir.File("wide.spl"), "1" + std::string(379, 'x') + "\r\n");
    const struct
    {
        std::string file;
        std::string message;
    } cases[] = {
        {FDir.File("missing.spl"),
            "Cannot open spool file " + FDir.File("missing.spl") + ": No such file or directory"},
        {FDir.File(""), "Cannot read spool file " + FDir.File("") + ": it is a directory"},
        // These fail after the user's row table was made: the rollback must take it away again.
        {FDir.File("empty.spl"), "Spool file " + FDir.File("empty.spl") + " holds no printed rows"},
        {FDir.File("nul.spl"), "Spool file " + FDir.File("nul.spl") + ", line 2: the row holds a NUL byte"},
        {FDir.File("wide.spl"),
            "Spool file " + FDir.File("wide.spl") + ", line 1: the row is longer than 378 characters"},
    };
    // Each case swaps only the spool file and keeps every other option valid, so only the file can
    // cause the refusal.
    for (const auto &c : cases) {
        std::vector<std::string> args = AddArgs();
        args.back() = c.file;
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.Code, 1) << c.file;
        EXPECT_EQ(result.Err, "lumora-archive: " + c.message + "\n");
    }
    // An unchanged schema shows that the row tables made before the later failures were rolled
    // back.
    EXPECT_EQ(SchemaObjects(), before);
    EXPECT_EQ(QueryValue(FArchive, "SELECT count(*) FROM CATALOG"), "0");
    EXPECT_EQ(QueryValue(FArchive, "SELECT NEXTFID FROM CATALOG_SEQUENCE"), "1") << "no FID is used up";
}

// A plain test, not a fixture test: --help and an empty command line need no archive.
TEST(ArchiveTool, HelpAndEmptyCommandLine)
{
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.starts_with("usage:\n  lumora-archive create DB")) << help.Out;
    EXPECT_EQ(help.Err, "");
    const ToolResult none = RunTool({});
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
    // With no arguments, the same usage text goes to stderr and the exit code is 1.
    EXPECT_EQ(none.Err, help.Out);
}

} // namespace
