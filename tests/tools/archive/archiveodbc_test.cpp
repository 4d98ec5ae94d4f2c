// lumora-archive through --odbc on every test backend: the archive it builds is the one the SQLite-file
// path builds, row for row, and it refuses what it must refuse with a clear message.
#include "ArchiveTestSupport.h"

#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tests/support/TestBackends.h"
#include "tools/archive/OdbcDatabase.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// The same documents, in the order they are stored: three spool files, then generated ones.
const std::vector<std::vector<std::string>> Additions = {
    {"--user", "DEMO", "--job", "HUVUDBOK APRIL", "--name", "QPRINT", "--form", "STD", "--lines", "60",
        "--width", "132", "--cpi", "15", "--lpi", "8", "--date", "20240514", "--time", "093015",
        Fixture("huvudbok.spl")},
    {"--user", "anna", "--job", "FAKTURA", "--name", "QPRINT", "--form", "FAKT01", "--lines", "66", "--width",
        "80", "--date", "20240229", "--time", "235959", "--viewed", "--jobname", "123456/ANNA/Å",
        Fixture("faktura.spl")},
    {"--user", "DEMO", "--job", "KUNDLISTA", "--name", "QSYSPRT", "--form", "STD", "--lines", "50", "--width",
        "132", "--cpi", "12,5", "--lpi", "7.5", "--date", "20240101", "--time", "000001",
        Fixture("kundlista.spl")},
};
// Twenty pages make documents of more rows than one batch of inserts holds.
const std::vector<std::string> Generation = {"--users", "4", "--docs", "2", "--pages", "20", "--seed", "7"};

// Parameterised by backend: each test case gets a fresh scratch directory and an empty database on
// that backend, and drives the tool through --odbc.
class ArchiveOdbcTest : public ::testing::TestWithParam<TBackend>
{
protected:
    // The archive arguments of a command: --odbc and the backend's connection string.
    std::vector<std::string> Command(const std::string &command, const std::vector<std::string> &rest = {})
    {
        // The server form of the connection string, with NoCreat=1 for SQLite. Messages quote it
        // verbatim, which is why expectations build on it.
        std::vector<std::string> args = {command, "--odbc", Database.ServerConnectionString()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // The whole archive in the client's own statement forms (bare names, "USER" and the row tables
    // quoted), so a backend that folded a name the client writes bare would fail here.
    template<typename Read> static Rows Contents(Read read)
    {
        // `read` maps SQL to Rows. Passing Query on the reference file or Database.Rows runs the
        // same statements on both archives, so the results compare index for index.
        Rows contents
            = read("SELECT FDATE, FTIME, FHGHT, FWIDTH, FPAGES, FCPI, FLPI, FSTAT, FTYPE, FID, FFORM, "
                   "FNAME, JOBNAM, FTXT, \"USER\" FROM CATALOG ORDER BY FID");
        // A one-element initializer list, looped only to bind the counter's rows to a named
        // reference.
        for (const Rows &sequence : {read("SELECT NEXTFID FROM CATALOG_SEQUENCE")})
            contents.insert(contents.end(), sequence.begin(), sequence.end());
        // The row tables that the Additions and Generation runs produce. A missing table fails the
        // read, since Query adds a failure and Database.Rows goes through ODBC on a table that
        // does not exist.
        for (const char *user : {"DEMO", "ANNA", "QSECOFR", "USER004"}) {
            const Rows rows = read(std::string("SELECT FID, FPAGE, FLINE, FCTL, FROW FROM \"") + user
                + "\" ORDER BY FID, FPAGE, FLINE");
            // A {user, row count} marker opens each table's block, so rows shifted between tables
            // show up as a mismatch at the marker.
            contents.push_back({user, std::to_string(rows.size())});
            contents.insert(contents.end(), rows.begin(), rows.end());
        }
        return contents;
    }

    TempDir Dir;
    // Declared after Dir, so it is initialised after it. The SQLite file goes in the scratch
    // directory, while PostgreSQL ignores the folder.
    TBackendDatabase Database {GetParam(), Dir.File("")};
};

TEST_P(ArchiveOdbcTest, BuildsTheArchiveTheFilePathBuilds)
{
    const std::string file = Dir.File("reference.db");
    // The reference archive is built through the plain file-path form of each command.
    ASSERT_EQ(RunTool({"create", file}).Code, 0);
    const ToolResult created = RunTool(Command("create"));
    ASSERT_EQ(created.Code, 0) << created.Err;
    EXPECT_EQ(created.Out, "Archive " + Database.ServerConnectionString() + " is ready\n");

    std::vector<std::string> fids;
    for (const auto &addition : Additions) {
        std::vector<std::string> toFile = {"add", file};
        toFile.insert(toFile.end(), addition.begin(), addition.end());
        const ToolResult reference = RunTool(toFile);
        ASSERT_EQ(reference.Code, 0) << reference.Err;
        const ToolResult added = RunTool(Command("add", addition));
        ASSERT_EQ(added.Code, 0) << added.Err;
        // add prints the new FID, so equal output means both paths hand out the same FIDs in the
        // same order.
        EXPECT_EQ(added.Out, reference.Out);
        fids.push_back(added.Out);
    }
    EXPECT_EQ(fids, (std::vector<std::string> {"0000000001\n", "0000000002\n", "0000000003\n"}));
    std::vector<std::string> toFile = {"generate", file};
    toFile.insert(toFile.end(), Generation.begin(), Generation.end());
    ASSERT_EQ(RunTool(toFile).Code, 0);
    const ToolResult generated = RunTool(Command("generate", Generation));
    ASSERT_EQ(generated.Code, 0) << generated.Err;
    // 4 users × 2 documents gives 8 documents, and 8 × 20 pages gives 160 pages.
    EXPECT_TRUE(generated.Out.starts_with("Generated 4 users, 8 documents, 160 pages, ")) << generated.Out;

    const Rows expected = Contents([&](const std::string &sql) { return Query(file, sql); });
    const Rows stored = Contents([&](const std::string &sql) { return Database.Rows(sql); });
    // Guards against two near-empty archives comparing equal.
    ASSERT_GT(expected.size(), 8000u);
    ASSERT_EQ(stored.size(), expected.size());
    // ASSERT stops at the first differing row instead of reporting every row after a shift.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(stored[i], expected[i]) << "row " << i;

    // The code page's letters arrive as characters, and go back to the same Windows-1252 bytes.
    const std::vector<std::string> row
        = Database.Column("SELECT FROW FROM \"DEMO\" WHERE FID = '0000000001' AND FPAGE = 2 AND FLINE = 17");
    ASSERT_EQ(row.size(), 1u);
    // Converted back to the code page and compared with raw bytes, so a wrong character mapping on
    // either leg fails here.
    EXPECT_EQ(Utf8ToCodePage(row[0]),
        "7010   L\xF6ner tj\xE4nstem\xE4n               240424      9134 Hyra april"
        "                                           22.058,71     22.058,71-");
    EXPECT_EQ(Database.Column("SELECT JOBNAM FROM CATALOG WHERE FID = '0000000002'"),
        std::vector<std::string> {"123456/ANNA/Å"});
    EXPECT_EQ(Database.Column("SELECT FID FROM CATALOG WHERE upper(\"USER\") = 'ANNA' AND FDATE <= 20240229"),
        std::vector<std::string> {"0000000002"})
        << "FDATE compares as a number";
}

TEST_P(ArchiveOdbcTest, FidCounterContinuesAcrossRunsAndCreateLeavesTheArchiveAlone)
{
    ASSERT_EQ(RunTool(Command("create")).Code, 0);
    ASSERT_EQ(RunTool(Command("add", Additions[0])).Out, "0000000001\n");
    const ToolResult again = RunTool(Command("create"));
    EXPECT_EQ(again.Code, 0) << again.Err;
    EXPECT_EQ(again.Out, "Archive " + Database.ServerConnectionString() + " is ready\n");
    // Still the row count of the one document added before, so the second create left the row
    // table alone.
    EXPECT_EQ(Database.Column("SELECT count(*) FROM \"DEMO\""), std::vector<std::string> {"86"})
        << "a second create must not wipe";

    // One user with three documents takes FIDs 2 to 4, so the next add gets 0000000005 and NEXTFID
    // ends at 6.
    ASSERT_EQ(RunTool(Command("generate", {"--users", "1", "--docs", "3", "--pages", "1"})).Code, 0);
    EXPECT_EQ(RunTool(Command("add", Additions[1])).Out, "0000000005\n");
    EXPECT_EQ(Database.Column("SELECT FID FROM CATALOG ORDER BY FID"),
        (std::vector<std::string> {"0000000001", "0000000002", "0000000003", "0000000004", "0000000005"}));
    EXPECT_EQ(Database.Column("SELECT NEXTFID FROM CATALOG_SEQUENCE"), std::vector<std::string> {"6"});
}

// A failing add leaves nothing behind: no catalog row, no row table, no FID used up.
TEST_P(ArchiveOdbcTest, FailedAddRollsEverythingBack)
{
    ASSERT_EQ(RunTool(Command("create")).Code, 0);
    // Only the third spool line is too long, so the add fails partway, after its catalog row and
    // row table may already have been started.
    WriteFile(Dir.File("wide.spl"), "1A\r\n B\r\n " + std::string(379, 'x') + "\r\n");
    std::vector<std::string> addition = Additions[0];
    addition.back() = Dir.File("wide.spl");
    const ToolResult result = RunTool(Command("add", addition));
    EXPECT_EQ(result.Code, 1);
    EXPECT_EQ(result.Err,
        "lumora-archive: Spool file " + Dir.File("wide.spl")
            + ", line 3: the row is longer than 378 characters\n");
    EXPECT_EQ(Database.Column("SELECT count(*) FROM CATALOG"), std::vector<std::string> {"0"});
    EXPECT_EQ(Database.Column("SELECT NEXTFID FROM CATALOG_SEQUENCE"), std::vector<std::string> {"1"});
    // The DEMO table no longer exists, so querying it throws.
    EXPECT_THROW(Database.Column("SELECT count(*) FROM \"DEMO\""), EOdbcError) << "the row table must go too";
}

// A counter set back makes the next document's rows collide with stored ones: the database's refusal
// of a batched row reaches the user, and the document is not stored.
TEST_P(ArchiveOdbcTest, RefusedRowsFailTheAdd)
{
    ASSERT_EQ(RunTool(Command("create")).Code, 0);
    ASSERT_EQ(RunTool(Command("add", Additions[0])).Code, 0);
    // With the counter back at 1, the next add reuses FID 0000000001. Additions[2] also belongs to
    // DEMO, so its rows hit the same FID, FPAGE and FLINE keys as the stored ones.
    Database.Execute("UPDATE CATALOG_SEQUENCE SET NEXTFID = 1");
    const ToolResult result = RunTool(Command("add", Additions[2]));
    EXPECT_EQ(result.Code, 1);
    EXPECT_TRUE(result.Err.starts_with("lumora-archive: " + Database.ServerConnectionString() + ": "))
        << result.Err;
    // Matched case-insensitively, because each backend words and cases its unique-violation text
    // differently.
    EXPECT_NE(UpperCase(result.Err).find("UNIQUE"), std::string::npos) << result.Err;
    // Only the first document remains in the catalog, and its 86 rows are untouched.
    EXPECT_EQ(Database.Column("SELECT FTXT FROM CATALOG"), std::vector<std::string> {"HUVUDBOK APRIL"});
    EXPECT_EQ(Database.Column("SELECT count(*) FROM \"DEMO\""), std::vector<std::string> {"86"});
}

TEST_P(ArchiveOdbcTest, DatabasesHoldingSomethingElseAreRefused)
{
    // The connection string exactly as the tool quotes it at the start of each refusal.
    const std::string name = Database.ServerConnectionString();
    const struct
    {
        const char *What;
        // True means the case first builds a real archive, so `Sql` damages an otherwise valid
        // one.
        bool ArchiveFirst; // made by create before `Sql` runs
        std::string Sql;
        std::vector<std::string> Refusing; // the commands that must refuse
        std::string Message;
    } cases[] = {
        {"other tables", false, "CREATE TABLE OTHER (A INTEGER)", {"create", "add", "generate"},
            name + " is not a Lumora archive: it has no table CATALOG"},
        {"a catalog of other types", false, "CREATE TABLE CATALOG (FDATE INTEGER, FTIME INTEGER)",
            {"create", "add", "generate"},
            name + " is not a Lumora archive: table CATALOG differs (column 1 is " + Database.Folded("FDATE")
                + " INTEGER, expected FDATE NUMERIC(8,0))"},
        {"an archive without its FID counter", true, "DROP TABLE CATALOG_SEQUENCE",
            {"create", "add", "generate"},
            name + " is not a Lumora archive: it has no table CATALOG_SEQUENCE"},
        {"a user's table that is no row table", true, "CREATE TABLE \"DEMO\" (FID VARCHAR(10))",
            {"add", "generate"},
            name + ": table DEMO is not a row table of the archive (column FPAGE is missing)"},
    };
    // Each case starts from a clean database: all four tables a case can leave behind are dropped
    // first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        for (const char *table : {"OTHER", "\"DEMO\"", "CATALOG", "CATALOG_SEQUENCE"})
            Database.Execute(std::string("DROP TABLE IF EXISTS ") + table);
        if (c.ArchiveFirst) {
            ASSERT_EQ(RunTool(Command("create")).Code, 0);
        }
        Database.Execute(c.Sql);
        for (const std::string &command : c.Refusing) {
            // Each command gets just the arguments it needs to pass option parsing, so the refusal
            // must come from the check of the database.
            const std::vector<std::string> rest = command == "add" ? Additions[0]
                : command == "generate"
                ? std::vector<std::string> {"--users", "1", "--docs", "1", "--pages", "1"}
                : std::vector<std::string> {};
            const ToolResult result = RunTool(Command(command, rest));
            EXPECT_EQ(result.Code, 1) << command;
            EXPECT_EQ(result.Err, "lumora-archive: " + c.Message + "\n") << command;
        }
        // The refused commands stored nothing in the archive that create made.
        if (c.ArchiveFirst) {
            EXPECT_EQ(Database.Column("SELECT count(*) FROM CATALOG"), std::vector<std::string> {"0"});
        }
    }
}

// Runs every TEST_P once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, ArchiveOdbcTest, ::testing::ValuesIn(AllBackends), BackendParamName);

// Connection strings that lead nowhere: the message says where the tool tried to go and why it failed,
// without the password.
TEST(ArchiveOdbc, BadConnectionStringsAreClearErrors)
{
    TempDir dir;
    TBackendDatabase postgres(TBackend::PostgreSQL, dir.File(""));
    // Keeps a working driver and server but points at a database that does not exist, so the
    // driver's own reason reaches the message.
    const std::string missingDatabase
        = StringReplace(postgres.ServerConnectionString(), "Database=", "Database=missing_");
    const struct
    {
        std::string ConnectionString;
        std::string Message; // the start of the error line
        std::string Reason; // in the error line
    } cases[] = {
        {"DSN=NoSuchSource;",
            "Cannot connect to the ODBC data source DSN=NoSuchSource;: ", "Data source name not found"},
        {"DRIVER={No Such Driver};UID=archivist;PWD={se;cret};",
            "Cannot connect to the ODBC data source DRIVER={No Such Driver};UID=archivist;PWD=***;: ",
            "Can't open lib 'No Such Driver'"},
        {missingDatabase, "Cannot connect to the ODBC data source " + missingDatabase + ": ",
            "does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ConnectionString);
        // Both commands must connect before doing anything, so both fail the same way.
        for (const char *command : {"create", "generate"}) {
            std::vector<std::string> args = {command, "--odbc", c.ConnectionString};
            if (std::string(command) == "generate")
                args.insert(args.end(), {"--users", "1", "--docs", "1", "--pages", "1"});
            const ToolResult result = RunTool(args);
            EXPECT_EQ(result.Code, 1);
            EXPECT_TRUE(result.Err.starts_with("lumora-archive: " + c.Message)) << result.Err;
            // The driver's reason is searched for in the first error line only.
            EXPECT_NE(result.FirstErrorLine().find(c.Reason), std::string::npos) << result.Err;
            EXPECT_EQ(result.Err.find("se;cret"), std::string::npos) << "the password must not show";
        }
    }
}

TEST(ArchiveOdbc, TheArchiveIsAFileOrAConnectionNotBoth)
{
    TempDir dir;
    const struct
    {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{"create", dir.File("a.db"), "--odbc", "DSN=X;"},
            "give the archive either as a file or with --odbc, not both"},
        {{"generate", "--odbc", "DSN=X;", dir.File("a.db"), "--users", "1", "--docs", "1", "--pages", "1"},
            "give the archive either as a file or with --odbc, not both"},
        {{"add", dir.File("a.db"), "--odbc", "DSN=X;", "--user", "A", Fixture("faktura.spl")},
            "give the archive either as a file or with --odbc, not both"},
        {{"add", "--odbc", "DSN=X;", "--user", "A"}, "add needs the archive and one spool file"},
        {{"create", "--odbc"}, "option --odbc needs a value"},
        {{"create", "--odbc", "DSN=X;", "--odbc", "DSN=Y;"}, "option --odbc is given twice"},
    };
    for (const auto &c : cases) {
        const ToolResult result = RunTool(c.Args);
        EXPECT_EQ(result.Code, 1) << c.Message;
        EXPECT_EQ(result.FirstErrorLine(), "lumora-archive: " + c.Message);
    }
    // No refused command created the file, so each refusal happens before the archive is touched.
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.db")));
}

TEST(ArchiveOdbc, PasswordsAreHiddenFromMessages)
{
    // Masking matches the key in any case and under either PWD or Password, keeps spaces around
    // it, and masks a braced value with an escaped }} as one value. PWD= inside another key's
    // braced value is left unchanged, and text without a password passes through as is.
    const std::pair<const char *, const char *> cases[] = {
        {"DSN=LUMORA;UID=a;PWD=secret;", "DSN=LUMORA;UID=a;PWD=***;"},
        {"DSN=LUMORA;pwd=secret", "DSN=LUMORA;pwd=***"},
        {"Driver={PostgreSQL Unicode};Password={a;b}}c};Database=x;",
            "Driver={PostgreSQL Unicode};Password=***;Database=x;"},
        {" PWD =x;Database={PWD=y};", " PWD =***;Database={PWD=y};"},
        {"Database=archive.db", "Database=archive.db"},
        {"no equals sign", "no equals sign"},
        {"", ""},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(ConnectionStringForDisplay(given), shown) << given;
}

} // namespace
