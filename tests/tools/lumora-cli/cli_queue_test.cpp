// lumora-cli users, list and page end to end: the executable against odbcserver on an archive that
// lumora-archive built from the spool fixtures, configured through the INI file Lumora reads.
#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/ServerProcess.h"
#include "tests/tools/lumora-cli/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace lumora {
namespace {

using test::ReadWholeFile;
using test::RunProgram;
using test::TRun;
using test::TServerProcess;

// The lines of a spool fixture page by page (a line whose control is "1" starts a page), CR removed,
// bytes in Windows-1252 as in the file.
std::vector<std::vector<std::string>> FixturePages(const std::string &name)
{
    // Reads the whole fixture into a stream so that getline splits it at each LF; a CR before the
    // LF stays in the line until it is removed below.
    std::istringstream in(ReadWholeFile(std::string(LUMORA_FIXTURES) + "/" + name));
    std::vector<std::vector<std::string>> pages;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of a CR LF ending so that rows compare with output that adds its own
        // "\r\n"; a line ended by a bare LF is kept as read.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line opens a page even when its control is not "1", so lines before the first
        // form feed are never lost; controls "1", " ", " ", "1", " " give pages of 3 and 2 lines.
        if (pages.empty() || line.starts_with('1'))
            pages.emplace_back();
        pages.back().push_back(line);
    }
    // An empty fixture gives no pages, which is why callers assert the page count before they
    // index into the result.
    return pages;
}

// Calls CodePageToUtf8 without a code page, unlike the 850 check in the list test, so that
// expectations built from fixture bytes are in UTF-8 like the CLI's output.
std::string Utf8(std::string_view bytes)
{
    return CodePageToUtf8(bytes);
}

// One document the archive is built with.
struct TStored
{
    // Passed to lumora-archive add as --user, and the first half of the key under which the FID is
    // kept in Fids.
    const char *User;
    // A file name under LUMORA_FIXTURES and the second half of the Fids key, so a user may store
    // each fixture once only.
    const char *Fixture;
    // The job text: list prints it in the last field, and page leaves out a page's last spool row
    // when that row is this text.
    const char *Job;
    const char *Name;
    const char *Form;
    // yyyymmdd; list prints it as yyyy-mm-dd, and --before compares against it.
    const char *Date;
    // hhmmss; "093015" lists as 09:30:15.
    const char *Time;
    // Adds --viewed to the add command; list then shows V in the status field, otherwise that
    // field is empty.
    bool Viewed;
};

// OLLE has three documents and ANNA two, so the count order and the name order differ.
const TStored Stored[] = {
    {"OLLE", "faktura.spl", "Faktura Åkessons – Södertälje", "FAKTURA", "FAKT", "20240417", "120000", false},
    {"OLLE", "huvudbok.spl", "HUVUDBOK APRIL", "HUVUDBOK", "A4", "20240514", "093015", false},
    {"OLLE", "kundlista.spl", "Kundlista Malmö & Umeå", "KUNDLISTA", "*STD", "20240601", "080000", true},
    {"ANNA", "kundlista.spl", "Kundlista Växjö", "KUNDLISTA", "*STD", "20240301", "101010", false},
    {"ANNA", "faktura.spl", "Faktura mars", "FAKTURA", "FAKT", "20240620", "170000", false},
};

// Every test shares one archive and one server, both built once in SetUpTestSuite, so no test may
// leave documents behind.
class CliQueueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/cli_queue_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder = dir;
        // Errors are kept in StartError instead of escaping, so that SetUp can fail each test with
        // the reason.
        try {
            BuildArchive();
            const std::string serverConfig = Folder + "/odbcserver.ini";
            std::ofstream(serverConfig) << test::ArchiveServerConfig(Folder + "/archive.db");
            Server = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, serverConfig);
            // Written with CR LF endings as an INI file; other tests append lines to this text to
            // make variants of it.
            Config = WriteConfig("lumora.ini",
                "[Lumora]\r\nODBCServer=" + Server->Address() + ":" + IntToStr(Server->Port()) + "\r\n");
        } catch (const std::exception &error) {
            StartError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        // The server is stopped before its folder, which holds the archive it serves, is removed.
        Server.reset();
        // The error_code overload does not throw, so a file left behind cannot make the teardown
        // fail.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    void SetUp() override
    {
        if (!StartError.empty())
            GTEST_FAIL() << "no server or archive: " << StartError;
    }

    static void BuildArchive()
    {
        const std::string archive = Folder + "/archive.db";
        const TRun created = RunProgram(Folder, {LUMORA_ARCHIVE_EXECUTABLE, "create", archive});
        // A failed build throws, and the catch in SetUpTestSuite turns that into StartError for
        // every test.
        if (created.ExitCode != 0)
            throw std::runtime_error("lumora-archive create: " + created.Err);
        // Documents are added in table order; ANNA's kundlista comes after all of OLLE's
        // documents.
        for (const TStored &doc : Stored) {
            std::vector<std::string> args {LUMORA_ARCHIVE_EXECUTABLE, "add", archive, "--user", doc.User,
                "--job", doc.Job, "--name", doc.Name, "--form", doc.Form, "--lines", "66", "--width", "132",
                "--date", doc.Date, "--time", doc.Time, std::string(LUMORA_FIXTURES) + "/" + doc.Fixture};
            // Only OLLE's kundlista is marked viewed, and that is where the list test expects V.
            if (doc.Viewed)
                args.emplace_back("--viewed");
            const TRun added = RunProgram(Folder, args);
            if (added.ExitCode != 0)
                throw std::runtime_error("lumora-archive add: " + added.Err);
            // add prints the new FID on stdout, and the trimmed FID is kept under "USER/fixture",
            // for example "OLLE/huvudbok.spl".
            Fids[std::string(doc.User) + "/" + doc.Fixture] = Trim(added.Out);
        }
    }

    // Binary mode writes the text as given, so the "\r\n" in it reach the file untranslated.
    static std::string WriteConfig(const std::string &name, const std::string &text)
    {
        const std::string path = Folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Each call runs lumora-cli with LUMORA_CONFIG set to the given INI file; the default is the
    // suite's working config.
    static TRun Cli(std::vector<std::string> args, const std::string &config = Config)
    {
        args.insert(args.begin(), LUMORA_CLI_EXECUTABLE);
        return RunProgram(Folder, args, {"LUMORA_CONFIG=" + config});
    }

    static std::string Fid(const char *user, const char *fixture)
    {
        // at() throws for a user and fixture pair that BuildArchive never added, instead of
        // quietly yielding an empty FID.
        return Fids.at(std::string(user) + "/" + fixture);
    }

    static inline std::string Folder;
    static inline std::string Config;
    static inline std::map<std::string, std::string> Fids;
    static inline std::unique_ptr<TServerProcess> Server;
    static inline std::string StartError;
};

TEST_F(CliQueueTest, UsersCountsOrderAndDateFilter)
{
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        const char *Out;
    };
    // Counts are padded to three digits. With --before 20240514, OLLE keeps faktura (0417) and
    // huvudbok (0514) but not kundlista (0601), and ANNA keeps only kundlista (0301), which gives
    // 002 and 001.
    const TCase cases[] = {
        {"the biggest queue must come first", {"users"}, "003 - OLLE\n002 - ANNA\n"},
        {"--by-user must order by name", {"users", "--by-user"}, "002 - ANNA\n003 - OLLE\n"},
        {"--before must include its own day (OLLE's 2024-05-14)", {"users", "--before", "20240514"},
            "002 - OLLE\n001 - ANNA\n"},
        {"--before one day earlier drops that document", {"users", "--by-user", "--before", "20240513"},
            "001 - ANNA\n001 - OLLE\n"},
        {"nothing that old prints nothing and succeeds", {"users", "--before", "20240101"}, ""},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 0) << c.Fault << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Fault;
        EXPECT_EQ(run.Err, "") << c.Fault;
    }
}

TEST_F(CliQueueTest, ListPrintsTheCatalogFieldsNewestFirstInUtf8)
{
    // Each fixture must have 2 pages, because the expected listing puts 2 in the page-count field
    // of every row.
    const std::string pages = IntToStr(static_cast<std::int64_t>(FixturePages("kundlista.spl").size()));
    ASSERT_EQ(pages, "2");
    ASSERT_EQ(FixturePages("huvudbok.spl").size(), 2u);
    ASSERT_EQ(FixturePages("faktura.spl").size(), 2u);
    // Fields are tab-separated: FID, date and time, page count, status, name, form and job text.
    // Newest comes first, so kundlista (2024-06-01) leads and faktura (2024-04-17) ends the list.
    const std::string olle = Fid("OLLE", "kundlista.spl")
        + "\t2024-06-01 08:00:00\t2\tV\tKUNDLISTA\t*STD\t"
          "Kundlista Malmö & Umeå\n"
        + Fid("OLLE", "huvudbok.spl") + "\t2024-05-14 09:30:15\t2\t\tHUVUDBOK\tA4\tHUVUDBOK APRIL\n"
        + Fid("OLLE", "faktura.spl")
        + "\t2024-04-17 12:00:00\t2\t\tFAKTURA\tFAKT\tFaktura Åkessons – Södertälje\n";
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Out;
    };
    const TCase cases[] = {
        {"fields, order and Swedish text (FTIME 93015 is 09:30:15, blank status empty)", {"list", "OLLE"},
            olle},
        {"the user is upper-cased", {"list", "olle"}, olle},
        {"--before keeps the documents of its own day only up to it",
            {"list", "ANNA", "--before", "20240301"},
            Fid("ANNA", "kundlista.spl") + "\t2024-03-01 10:10:10\t2\t\tKUNDLISTA\t*STD\tKundlista Växjö\n"},
        {"a user without documents has an empty queue", {"list", "NOBODY"}, ""},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 0) << c.Fault << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Fault;
    }

    // The archive's bytes are read in the configured code page: in 850 the same bytes are other letters.
    const std::string config850 = WriteConfig("cp850.ini", ReadWholeFile(Config) + "CodePage=850\r\n");
    // The same request as the --before case above, but read through a config that adds
    // CodePage=850.
    const TRun run = Cli({"list", "ANNA", "--before", "20240301"}, config850);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // Turns the expected text back into bytes and reads those bytes as 850, which gives what the
    // CLI should print under that config.
    const std::string job850 = CodePageToUtf8(Utf8ToCodePage("Kundlista Växjö"), 850);
    // Without this difference the check below would pass even if CodePage were ignored.
    ASSERT_NE(job850, "Kundlista Växjö");
    EXPECT_TRUE(run.Out.ends_with("\t" + job850 + "\n")) << run.Out;
}

TEST_F(CliQueueTest, PageTextAndSpoolTextMatchTheFixtureLines)
{
    const std::vector<std::vector<std::string>> ledger = FixturePages("huvudbok.spl");
    const std::vector<std::string> &first = ledger[0];
    // What the expectations below rely on: the rows' controls and the job text as each page's last row.
    ASSERT_GT(first.size(), 6u);
    // The last row of each page is the blank control followed by the job text, which is the case
    // where page leaves the row out.
    ASSERT_EQ(first.back(), " HUVUDBOK APRIL");
    ASSERT_EQ(ledger[1].back(), " HUVUDBOK APRIL");
    // The first four controls are "1" (new page), " " (next line), "0" (one line skipped) and "+"
    // (over-print), and the plain text below is built on them.
    ASSERT_EQ(std::string() + first[0][0] + first[1][0] + first[2][0] + first[3][0], "1 0+");
    for (std::size_t i = 4; i < first.size(); ++i)
        ASSERT_EQ(first[i][0], ' ') << "fixture line " << i + 1;

    // Spooled: every row with its control and CR LF; the trailing job-text row is not part of the page.
    std::string spool;
    // i + 1 < size stops before the last row, which is the job-text row the CLI leaves out.
    for (std::size_t i = 0; i + 1 < first.size(); ++i)
        spool += Utf8(first[i]) + "\r\n";
    // Plain: line 3 skips a line ("0"), line 4 over-prints it ("+") and is left out, then one per line.
    std::string text = Utf8(first[0].substr(1)) + "\r\n" + Utf8(first[1].substr(1)) + "\r\n\r\n"
        + Utf8(first[2].substr(1));
    // From the fifth row on, each row follows on its own line, and the loop again stops before the
    // job-text row.
    for (std::size_t i = 4; i + 1 < first.size(); ++i)
        text += "\r\n" + Utf8(first[i].substr(1));
    // The output ends with a line break, so that a shell prompt starts on a line of its own.
    text += "\r\n";

    // The invoice's last page ends with a row that is not its job text, so every row stays.
    const std::vector<std::vector<std::string>> invoicePages = FixturePages("faktura.spl");
    // Page 2 of the invoice, whose last row differs from its job text "Faktura Åkessons –
    // Södertälje".
    const std::vector<std::string> &invoice = invoicePages[1];
    std::string invoiceSpool;
    // An empty fixture line is expected as its blank control alone, so "" comes out as " \r\n".
    for (const std::string &line : invoice)
        invoiceSpool += Utf8(line.empty() ? std::string(" ") : line) + "\r\n";

    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Out;
    };
    const TCase cases[] = {
        {"spooled page 1 without its job-text row",
            {"page", "OLLE", Fid("OLLE", "huvudbok.spl"), "1", "--spool"}, spool},
        {"plain page 1 with skipped and over-printed lines",
            {"page", "OLLE", Fid("OLLE", "huvudbok.spl"), "1"}, text},
        {"a last row that differs from the job text stays",
            {"page", "olle", Fid("OLLE", "faktura.spl"), "2", "--spool"}, invoiceSpool},
    };
    // ASSERT stops at the first failing case, because the later cases use the same document.
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        ASSERT_EQ(run.ExitCode, 0) << c.Fault << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Fault;
    }
    // The substring is UTF-8 in this source, so it is found only if Utf8 really converted the
    // fixture's bytes.
    EXPECT_NE(text.find("Konto  Benämning"), std::string::npos) << "the expectation itself must be UTF-8";
}

TEST_F(CliQueueTest, FailuresPrintTheMessageAloneAndExitOne)
{
    const std::string ledger = Fid("OLLE", "huvudbok.spl");
    const std::string annasInvoice = Fid("ANNA", "faktura.spl");
    // Port 1 on the loopback address is used as a server that gives no answer, and the expected
    // message names it.
    const std::string down = WriteConfig("down.ini", "[Lumora]\r\nODBCServer=127.0.0.1:1\r\n");
    // CodePage=1 is appended to the working config, so the code page is the only thing wrong with
    // it.
    const std::string badCodePage = WriteConfig("badcp.ini", ReadWholeFile(Config) + "CodePage=1\r\n");
    const std::string downMessage = "Databasserver 127.0.0.1:1, LUMORA svarar inte ...\n";
    const std::string notAPort = WriteConfig("notaport.ini", "[Lumora]\r\nODBCServer=127.0.0.1:notaport\r\n");
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Config;
        std::string Message; // the whole of stderr, or its first line when it ends with "\n"
    };
    const TCase cases[] = {
        {"an unknown command", {"lista", "OLLE"}, Config, "Unknown command lista\n"},
        {"an unknown option", {"list", "OLLE", "--spool"}, Config, "Unknown option --spool\n"},
        {"a day that does not exist", {"list", "OLLE", "--before", "20240230"}, Config,
            "--before: '20240230' is not a date yyyymmdd"},
        {"page 0", {"page", "OLLE", ledger, "0"}, Config,
            "Page 0 is outside document " + ledger + ", which has pages 1 to 2"},
        {"one page past the end", {"page", "OLLE", ledger, "3"}, Config,
            "Page 3 is outside document " + ledger + ", which has pages 1 to 2"},
        {"an FID that is nowhere", {"page", "OLLE", "9999999999", "1"}, Config,
            "Document 9999999999 is not in the queue of OLLE"},
        {"another user's FID must not be found in this queue", {"page", "OLLE", annasInvoice, "1"}, Config,
            "Document " + annasInvoice + " is not in the queue of OLLE"},
        {"an unsupported code page", {"list", "OLLE"}, badCodePage, "Code page 1 is not supported"},
        {"a port that is no number must be refused as a setting, not fail as an unknown host", {"users"},
            notAPort,
            "[Lumora] ODBCServer in " + notAPort
                + ": \"127.0.0.1:notaport\" is not a gateway address: the port after \":\" must be a number "
                  "from 1 to 65535"},
        {"a name no profile can have must not list an empty queue", {"list", "OLLE;DROP"}, Config,
            "'OLLE;DROP' is not a valid user profile (first character A-Z, $, # or @, then also digits "
            "and _, at most 10 characters)"},
        {"server down: users", {"users"}, down, downMessage},
        {"server down: list", {"list", "OLLE"}, down, downMessage},
        {"server down: page", {"page", "OLLE", ledger, "1"}, down, downMessage},
    };
    // A failing case must also send nothing to stdout, so no partial result reaches a pipe.
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args, c.Config);
        EXPECT_EQ(run.ExitCode, 1) << c.Fault;
        EXPECT_EQ(run.Out, "") << c.Fault;
        // A Message that ends in a line break is checked as a prefix, because the server-down
        // message carries a reason on a second line.
        if (c.Message.ends_with('\n')) {
            EXPECT_TRUE(run.Err.starts_with(c.Message)) << c.Fault << ": " << run.Err;
            EXPECT_EQ(run.Err.back(), '\n') << c.Fault;
        } else {
            EXPECT_EQ(run.Err, c.Message + "\n") << c.Fault;
        }
    }
    // The manager's message carries the reason on its second line, and it is shown once.
    const TRun run = Cli({"list", "OLLE"}, down);
    // The index just after the first line break, which must lie before the end of stderr so that a
    // second line exists.
    const std::size_t second = run.Err.find('\n') + 1;
    EXPECT_LT(second, run.Err.size()) << run.Err;
    // Searching from index 1 skips the "Databasserver" that starts stderr, so any other match
    // means the message was printed twice.
    EXPECT_EQ(run.Err.find("Databasserver", 1), std::string::npos) << "shown twice: " << run.Err;
}

// A catalog row whose page count no print file can have: `page` names that damage instead of calling
// the document empty, and the rest of the queue still lists.
TEST_F(CliQueueTest, PageOfADocumentWithADamagedPageCountNamesTheDamage)
{
    const std::string archive = Folder + "/archive.db";
    // BERIT is added without --date and --time and does not appear in the Stored table.
    const TRun added = RunProgram(Folder,
        {LUMORA_ARCHIVE_EXECUTABLE, "add", archive, "--user", "BERIT", "--job", "SKADAD", "--name", "QPRINT",
            "--form", "STD", "--lines", "66", "--width", "80",
            std::string(LUMORA_FIXTURES) + "/faktura.spl"});
    ASSERT_EQ(added.ExitCode, 0) << added.Err;
    const std::string fid = Trim(added.Out);
    // The sql subcommand reaches the same server with --server and --port, which lets the test
    // damage the catalog row that add wrote.
    const auto sql = [&](const std::string &statement) {
        return Cli({"sql", "--server", Server->Address(), "--port", IntToStr(Server->Port()), "--dsn",
            "LUMORA", "--exec", statement});
    };
    // 2147483647 is the largest 32-bit signed int, far past the 99999 pages the message allows.
    const TRun damaged = sql("update CATALOG set FPAGES = 2147483647 where FID = '" + fid + "'");
    ASSERT_EQ(damaged.ExitCode, 0) << damaged.Err;

    // page and list run before the delete and are checked after it, so BERIT's row is removed
    // whatever the expectations find.
    const TRun page = Cli({"page", "BERIT", fid, "1"});
    const TRun list = Cli({"list", "BERIT"});
    // Without this, BERIT would stay in the shared archive and add a line to the users output that
    // another test checks exactly.
    sql("delete from CATALOG where FID = '" + fid + "'");

    EXPECT_EQ(page.ExitCode, 1);
    EXPECT_EQ(page.Out, "");
    EXPECT_EQ(page.Err,
        "Print file " + fid
            + " has a page count of 2147483647 in the archive; a print file has 0 to 99999 pages\n");
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_NE(list.Out.find(fid), std::string::npos) << list.Out;
}

// A gateway that accepts and says nothing: the command ends after the configured read time limit with
// the manager's message naming the gateway, instead of waiting for ever.
TEST_F(CliQueueTest, ASilentGatewayEndsTheCommandWithAMessageNamingIt)
{
    // The fake gateway is scripted to accept the connection and then wait for the client to close
    // it.
    test::TFakeGateway gateway({test::Accept(), test::AwaitClose()});
    const std::string address = "127.0.0.1:" + IntToStr(gateway.Port());
    const std::string silent
        = WriteConfig("silent.ini", "[Lumora]\r\nODBCServer=" + address + "\r\nReadTimeout=1\r\n");
    const TRun run = Cli({"users"}, silent);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err,
        "Databasserver " + address + ", LUMORA svarar inte ...\nODBCServer " + address
            + " sent nothing for 1 second; the connection has been closed\n");
    // Finish is expected to report no entries; any entry it returns fails the test.
    EXPECT_EQ(gateway.Finish(), std::vector<std::string> {});
}

} // namespace
} // namespace lumora
