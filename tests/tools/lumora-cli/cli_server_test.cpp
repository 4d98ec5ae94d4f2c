// lumora-cli sql end to end: the executable against odbcserver on a SQLite archive, its CSV compared
// field by field with what sqlite3 -csv -header prints for the same table.
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"
#include "tests/support/ServerProcess.h"
#include "tests/tools/lumora-cli/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace lumora {
namespace {

using test::RunProgram;
using test::TRun;
using test::TServerProcess;
using TCsvRow = std::vector<std::optional<std::string>>;

// RFC 4180 reading that keeps an empty unquoted field (NULL) apart from "" (the empty text).
std::vector<TCsvRow> ParseCsv(std::string_view text)
{
    // rows collects finished rows, and row holds the fields of the row being read.
    std::vector<TCsvRow> rows;
    TCsvRow row;
    std::size_t i = 0;
    // Each pass reads one field; a row ends at CR, LF or the end of the text.
    while (i < text.size()) {
        std::optional<std::string> field;
        // In a quoted field a doubled quote is a literal quote, while commas, CR and LF are kept
        // as text; "say ""hi""" reads as say "hi".
        if (text[i] == '"') {
            std::string value;
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    // The closing quote ends the field; with no closing quote the field runs to
                    // the end of the text.
                    break;
                }
                value += text[i++];
            }
            // A quoted field always has a value, so "" becomes the empty text and not NULL.
            field = value;
        } else {
            // An unquoted field runs up to the next comma, CR or LF.
            const std::size_t end = text.find_first_of(",\r\n", i);
            const std::string value(text.substr(i, end == std::string_view::npos ? text.npos : end - i));
            // An empty unquoted field stays nullopt, which stands for NULL.
            if (!value.empty())
                field = value;
            i = end == std::string_view::npos ? text.size() : end;
        }
        row.push_back(field);
        // A comma means more fields follow in the same row.
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        // CR and LF are each optional, so both CR LF and a bare LF end a row.
        if (i < text.size() && text[i] == '\r')
            ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
        rows.push_back(std::move(row));
        row.clear();
    }
    return rows;
}

class CliServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/cli_server_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder = dir;
        const std::string config = Folder + "/odbcserver.ini";
        std::ofstream(config) << test::ArchiveServerConfig(Folder + "/archive.db");
        // The rows cover letters outside ASCII, a comma and quotes inside values, empty text next
        // to NULL, leading and trailing blanks, CR LF and a bare LF inside values, and a value
        // that is two quotes.
        std::ofstream(Folder + "/archive.sql")
            << "create table C (ID integer primary key, NAMN varchar(40), BELOPP double, DAG date, ANM "
               "varchar(60));\n"
            << "insert into C values (1, 'Åsa Öberg', 12.5, '2024-01-31', 'plain');\n"
            << "insert into C values (2, 'comma, inside', -0.25, '1999-12-31', 'say \"hi\"');\n"
            << "insert into C values (3, '', 1e6, NULL, NULL);\n"
            << "insert into C values (4, '  blanks  ', 0, '2000-02-29', 'line' || char(13) || char(10) || "
               "'break');\n"
            << "insert into C values (5, NULL, NULL, NULL, 'lf' || char(10) || 'only');\n"
            << "insert into C values (6, '€ och ''quote''', 3.125, '2024-06-01', '\"\"');\n"
            << "create table CATALOG (FID integer primary key, FTXT varchar(40));\n"
            << "insert into CATALOG values (1, 'BREV'), (2, 'LEVERANTÖRSLISTA');\n";
        // Needs sqlite3 on PATH; the shell feeds the script to it on stdin.
        const std::string build = "sqlite3 " + Folder + "/archive.db < " + Folder + "/archive.sql";
        try {
            // Any nonzero status from the shell counts as a failed build, and it is kept in
            // StartError.
            if (std::system(build.c_str()) != 0)
                throw std::runtime_error("sqlite3 could not build the archive");
            Server = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, config);
        } catch (const std::exception &error) {
            StartError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        Server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    void SetUp() override
    {
        if (!StartError.empty())
            GTEST_FAIL() << "no server or archive: " << StartError;
    }

    static TRun Cli(std::vector<std::string> args)
    {
        // No LUMORA_CONFIG is set, so the server is reached only through the --server and --port
        // given here.
        std::vector<std::string> full {
            LUMORA_CLI_EXECUTABLE, "sql", "--server", Server->Address(), "--port", IntToStr(Server->Port())};
        full.insert(full.end(), args.begin(), args.end());
        return RunProgram(Folder, full);
    }

    static inline std::string Folder;
    static inline std::unique_ptr<TServerProcess> Server;
    static inline std::string StartError;
};

TEST_F(CliServerTest, CsvMatchesSqlite3FieldByField)
{
    const std::string statement = "select ID, NAMN, BELOPP, DAG, ANM from C order by ID";
    // The same statement is run with --rows 200 and with --rows 2, and the CSV must match sqlite3
    // both times.
    for (const char *rows : {"200", "2"}) {
        const TRun cli = Cli({"--rows", rows, statement});
        ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
        const TRun sqlite
            = RunProgram(Folder, {"sqlite3", "-csv", "-header", Folder + "/archive.db", statement});
        ASSERT_EQ(sqlite.ExitCode, 0) << sqlite.Err;
        const std::vector<TCsvRow> ours = ParseCsv(cli.Out);
        const std::vector<TCsvRow> theirs = ParseCsv(sqlite.Out);
        ASSERT_EQ(ours.size(), theirs.size()) << cli.Out;
        // A header row and the six rows of C.
        ASSERT_EQ(ours.size(), 7u);
        for (std::size_t r = 0; r < ours.size(); ++r) {
            ASSERT_EQ(ours[r].size(), theirs[r].size()) << "row " << r;
            for (std::size_t f = 0; f < ours[r].size(); ++f) {
                const auto &a = ours[r][f];
                const auto &b = theirs[r][f];
                // A quoted empty field from one side against an unquoted empty field from the
                // other fails here.
                ASSERT_EQ(a.has_value(), b.has_value())
                    << "NULL and text must stay apart, row " << r << " field " << f;
                if (!a)
                    continue;
                double x = 0;
                double y = 0;
                // Only BELOPP (field 2) in data rows (r > 0) is compared as a number; if either
                // side does not parse, the text comparison below reports it.
                if (f == 2 && r > 0 && TryStrToFloat(*a, x) && TryStrToFloat(*b, y))
                    EXPECT_EQ(x, y) << "row " << r; // sqlite3 writes 2.0 and 1.0e+06
                else
                    EXPECT_EQ(*a, *b) << "row " << r << " field " << f;
            }
        }
    }
}

TEST_F(CliServerTest, ExecReportsTheCountAndTraceGoesToStderr)
{
    // With --trace, a line holding the time in ms and the statement goes to stderr, so stdout
    // carries the count alone.
    const TRun exec = Cli({"--exec", "--trace", "update C set BELOPP = BELOPP where ID <= 2"});
    ASSERT_EQ(exec.ExitCode, 0) << exec.Err;
    // ID <= 2 matches rows 1 and 2.
    EXPECT_EQ(exec.Out, "2 rows affected\n");
    EXPECT_TRUE(exec.Err.find(" ms |\tupdate C set BELOPP = BELOPP where ID <= 2\n") != std::string::npos)
        << exec.Err;

    // Without --exec, a statement that returns no rows still reports its count of affected rows.
    const TRun noRows = Cli({"update C set BELOPP = BELOPP where ID = 1"});
    ASSERT_EQ(noRows.ExitCode, 0) << noRows.Err;
    EXPECT_EQ(noRows.Out, "1 rows affected\n") << "a statement without rows through sql";
}

TEST_F(CliServerTest, AFailurePrintsTheMessageAloneAndExitsOne)
{
    const TRun run = Cli({"select * from NO_SUCH_TABLE"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(run.Err.empty());
    // The only line break is the last character, so the message is a single line.
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << "one line: " << run.Err;
    EXPECT_NE(run.Err.find("NO_SUCH_TABLE"), std::string::npos) << run.Err;

    const TRun refused = RunProgram(Folder, {LUMORA_CLI_EXECUTABLE, "sql", "--port", "1", "select 1"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_TRUE(refused.Err.starts_with("Unable to connect to ODBCserver \"127.0.0.1:1\": ")) << refused.Err;
}

// The server reads statements in the archive's code page (1252 here): the statement and the values it
// carries must arrive in it, and what was written must read back as it was written.
TEST_F(CliServerTest, StatementsTravelInTheArchivesCodePage)
{
    // Reads the archive with sqlite3 directly, bypassing the CLI and the server, to see what is
    // stored.
    const auto stored = [](const std::string &statement) {
        return RunProgram(Folder, {"sqlite3", Folder + "/archive.db", statement}).Out;
    };
    const TRun update = Cli({"--exec", "update CATALOG set FTXT='PÅMINNELSE' where FID=1"});
    ASSERT_EQ(update.ExitCode, 0) << update.Err;
    EXPECT_EQ(update.Out, "1 rows affected\n");
    EXPECT_EQ(stored("select FTXT from CATALOG where FID=1"), "PÅMINNELSE\n") << "what the archive holds";
    const TRun readBack = Cli({"select FTXT from CATALOG where FID=1"});
    ASSERT_EQ(readBack.ExitCode, 0) << readBack.Err;
    EXPECT_EQ(readBack.Out, "FTXT\r\nPÅMINNELSE\r\n");

    // The WHERE value has to match the text that the build script inserted for FID 2.
    const TRun found = Cli({"select FID from CATALOG where FTXT='LEVERANTÖRSLISTA'"});
    ASSERT_EQ(found.ExitCode, 0) << found.Err;
    EXPECT_EQ(found.Out, "FID\r\n2\r\n") << "a value in the statement must match the stored text";

    // A character the code page has no place for must not be written as "?".
    const TRun refused = Cli({"--exec", "update CATALOG set FTXT='ΩMEGA' where FID=1"});
    // A character with no place in code page 1252 fails the statement with exit code 1.
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Err, "The statement holds \"Ω\", which code page 1252 has no place for\n");
    // The refused update leaves FID 1 as the previous update wrote it.
    EXPECT_EQ(stored("select FTXT from CATALOG where FID=1"), "PÅMINNELSE\n");
}

} // namespace
} // namespace lumora
