// CSV fields, the command line of every lumora-cli command and its error services, without a server.
#include "tools/lumora-cli/Cli.h"
#include "tools/lumora-cli/CliAppServices.h"
#include "tools/lumora-cli/CsvWriter.h"
#include "tools/lumora-cli/QueueCommands.h"
#include "tools/lumora-cli/SqlCommand.h"

#include "client/model/LumoraObjects.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace lumora {
namespace {

using test::FailsWith;

// NULL and the empty text must differ: NULL is an empty field, and the empty text is a pair of
// quotes. Only a comma, a quote, a CR or an LF forces quoting, and a quote inside is doubled.
TEST(CsvField, QuotesOnlyWhatNeedsIt)
{
    struct TCase
    {
        const char *Fault;
        std::optional<std::string> Value;
        const char *Field;
    };
    const TCase cases[] = {
        {"NULL must be nothing", std::nullopt, ""},
        {"the empty text must be two quotes, not NULL", std::string(), "\"\""},
        {"plain text stays bare", std::string("Kund 1"), "Kund 1"},
        {"a comma needs quotes", std::string("a,b"), "\"a,b\""},
        {"a quote is doubled inside quotes", std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
        {"a line feed needs quotes", std::string("a\nb"), "\"a\nb\""},
        {"a carriage return needs quotes", std::string("a\rb"), "\"a\rb\""},
        {"blanks alone need none", std::string("  "), "  "},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(CsvField(c.Value), c.Field) << c.Fault;
    std::ostringstream out;
    // WriteCsvLine joins the fields with commas and ends the line in CR LF: "a", NULL and "" give
    // a,,"".
    WriteCsvLine(out, {std::string("a"), std::nullopt, std::string()});
    EXPECT_EQ(out.str(), "a,,\"\"\r\n");
}

TEST(SqlOptions, DefaultsAndEveryOption)
{
    ::unsetenv("LUMORA_PWD");
    // LUMORA_PWD is cleared first, so a value from the test's environment cannot reach the default
    // password.
    const TSqlOptions defaults = ParseSqlOptions({"select 1"});
    EXPECT_EQ(defaults.Server, "127.0.0.1");
    EXPECT_EQ(defaults.Port, 8888);
    EXPECT_EQ(defaults.DataSource, "LUMORA");
    EXPECT_EQ(defaults.Rows, 200);
    EXPECT_FALSE(defaults.Exec);
    EXPECT_EQ(defaults.Password, "");

    ::setenv("LUMORA_PWD", "hemligt", 1);
    // There is no password option: the password is set in the environment just before the parse
    // and cleared afterwards, so later tests see none. The statement is the only positional
    // argument.
    const TSqlOptions all = ParseSqlOptions({"--server", "gw", "--port", "9000", "--dsn", "ARK", "--uid",
        "ANNA", "--rows", "17", "--exec", "--trace", "delete from T"});
    ::unsetenv("LUMORA_PWD");
    EXPECT_EQ(all.Server, "gw");
    EXPECT_EQ(all.Port, 9000);
    EXPECT_EQ(all.DataSource, "ARK");
    EXPECT_EQ(all.UserId, "ANNA");
    EXPECT_EQ(all.Rows, 17);
    EXPECT_TRUE(all.Exec);
    EXPECT_TRUE(all.Trace);
    EXPECT_EQ(all.Password, "hemligt") << "the password comes from the environment";
    EXPECT_EQ(all.Statement, "delete from T");
}

// RunCli writes to the two streams it is given. Each case must return 1, put the message alone on
// stderr, and write nothing to stdout. An unknown option also prints the sql usage.
TEST(SqlOptions, BadCommandLinesFailWithTheMessageAloneAndExitOne)
{
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        const char *Message;
    };
    const TCase cases[] = {
        {"a port that is not a number must name the option", {"sql", "--port", "abc", "select 1"},
            "--port: 'abc' is not a valid integer value"},
        {"a row count that is not a number must name the option", {"sql", "--rows", "x8", "select 1"},
            "--rows: 'x8' is not a valid integer value"},
        {"no port 0", {"sql", "--port", "0", "select 1"}, "--port must be from 1 to 65535"},
        {"no port beyond 65535", {"sql", "--port", "65536", "select 1"}, "--port must be from 1 to 65535"},
        {"a missing value", {"sql", "select 1", "--dsn"}, "Option --dsn needs a value"},
        {"no rows per block", {"sql", "--rows", "0", "select 1"}, "--rows must be at least 1"},
        {"a password option does not exist", {"sql", "--pwd", "x", "select 1"},
            "Unknown option --pwd\nusage: lumora-cli sql [--server HOST] [--port N] [--dsn NAME] [--uid "
            "USER] "
            "[--rows N] [--exec] [--trace] STATEMENT"},
    };
    for (const TCase &c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCli(c.Args, out, err), 1) << c.Fault;
        EXPECT_EQ(err.str(), std::string(c.Message) + "\n") << c.Fault;
        EXPECT_EQ(out.str(), "") << c.Fault;
    }
}

TEST(QueueOptions, EveryFormOfTheQueueCommands)
{
    // Without --before the date filter is the empty string; with it, the filter is the text
    // FDATE<=yyyymmdd.
    const TUsersOptions plain = ParseUsersOptions({});
    EXPECT_FALSE(plain.ByUser);
    EXPECT_EQ(plain.DateFilter, "") << "no --before must mean no filter";
    const TUsersOptions byUser = ParseUsersOptions({"--before", "20240229", "--by-user"});
    EXPECT_TRUE(byUser.ByUser);
    EXPECT_EQ(byUser.DateFilter, "FDATE<=20240229");

    // The user may follow the options and is kept as typed, in lower case.
    const TListOptions list = ParseListOptions({"--before", "19991231", "anna"});
    EXPECT_EQ(list.User, "anna") << "options may come before the user; the model upper-cases it";
    EXPECT_EQ(list.DateFilter, "FDATE<=19991231");
    EXPECT_EQ(ParseListOptions({"ANNA"}).DateFilter, "");

    // The FID stays text, leading zeros included, while the page becomes an int.
    const TPageOptions spool = ParsePageOptions({"--spool", "ANNA", "0000000042", "12"});
    EXPECT_EQ(spool.User, "ANNA");
    EXPECT_EQ(spool.FID, "0000000042") << "the FID is text: its leading zeros count";
    EXPECT_EQ(spool.Page, 12);
    EXPECT_TRUE(spool.Spool);
    // Page 0 parses; a page is only checked against the document's range later.
    const TPageOptions text = ParsePageOptions({"ANNA", "7", "0"});
    EXPECT_FALSE(text.Spool);
    EXPECT_EQ(text.Page, 0) << "page 0 parses; the range is checked against the document";
}

// BeforeDateFilter accepts exactly eight digits that form a real calendar date and throws
// EConvertError otherwise. The case list probes the edges: leap days, month 13, day 0, the lengths
// seven and nine, separators, signs, blanks, hexadecimal and empty text.
TEST(QueueOptions, BeforeTakesEightDigitsFormingADate)
{
    struct TCase
    {
        const char *Fault;
        const char *Text;
        const char *Filter; // null: must fail
    };
    const TCase cases[] = {
        {"a leap day is a date", "20240229", "FDATE<=20240229"},
        {"the last day of a year", "19991231", "FDATE<=19991231"},
        {"no leap day in 2023", "20230229", nullptr},
        {"no 13th month", "20241301", nullptr},
        {"no day 0", "20240100", nullptr},
        {"seven digits", "2024011", nullptr},
        {"nine digits", "202401011", nullptr},
        {"separators are not digits", "2024-01-01", nullptr},
        {"a sign must not pass as a digit", "+2024011", nullptr},
        {"blanks must not be trimmed into a date", " 2024011", nullptr},
        {"hexadecimal is no date", "$1350C0B", nullptr},
        {"empty", "", nullptr},
    };
    for (const TCase &c : cases) {
        if (c.Filter) {
            EXPECT_EQ(BeforeDateFilter(c.Text), c.Filter) << c.Fault;
        } else {
            // The result is discarded; only the exception and its exact message matter.
            EXPECT_TRUE(FailsWith<EConvertError>([&] { static_cast<void>(BeforeDateFilter(c.Text)); },
                "--before: '" + std::string(c.Text) + "' is not a date yyyymmdd"))
                << c.Fault;
        }
    }
}

// No server is configured here, so every case must fail while the command line is read, before any
// archive is reached.
TEST(QueueOptions, BadCommandLinesFailWithTheMessageAloneAndExitOne)
{
    // The full usage, printed when no command or an unknown one is given, and on help.
    const std::string usage
        = "usage: lumora-cli COMMAND [ARGUMENTS]\n"
          "  sql [--server HOST] [--port N] [--dsn NAME] [--uid USER] [--rows N] [--exec] "
          "[--trace] STATEMENT\n"
          "  users [--by-user] [--before yyyymmdd]\n"
          "  list USER [--before yyyymmdd]\n"
          "  page USER FID PAGE [--spool]\n"
          "  export USER FID --format spool|text|pdf [-o FILE]\n"
          "  print USER FID [--printer NAME] [--pages FIRST-LAST] [--copies N]\n"
          "  table USER FID [--filters FILE] [--sums] [--xlsx FILE]\n"
          "  fastpoll [--program TITLE]\n"
          "  bitmap info FILE\n"
          "  bitmap convert IN OUT [--compression none|lzrw1kh|zlibfast|zlibmax|mix]\n"
          "  bitmap scale IN OUT WIDTH HEIGHT [--filter "
          "fast|box|triangle|hermite|bell|bspline|lanczos3|mitchell]";
    const std::string usersUsage = "usage: lumora-cli users [--by-user] [--before yyyymmdd]";
    const std::string listUsage = "usage: lumora-cli list USER [--before yyyymmdd]";
    const std::string pageUsage = "usage: lumora-cli page USER FID PAGE [--spool]";
    const std::string exportUsage = "usage: lumora-cli export USER FID --format spool|text|pdf [-o FILE]";
    const std::string printUsage
        = "usage: lumora-cli print USER FID [--printer NAME] [--pages FIRST-LAST] [--copies N]";
    const std::string tableUsage = "usage: lumora-cli table USER FID [--filters FILE] [--sums] [--xlsx FILE]";
    // Appended to every invalid-profile message.
    const std::string profileRule
        = " (first character A-Z, $, # or @, then also digits and _, at most 10 characters)";
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Message;
    };
    // Three kinds of message appear. A wrong number of arguments prints the command's usage alone.
    // An unknown option prints "Unknown option X" and then that usage. A bad value prints only its
    // own message.
    const TCase cases[] = {
        {"no command at all", {}, usage},
        {"an unknown command names itself", {"lista", "ANNA"}, "Unknown command lista\n" + usage},
        {"users takes no user", {"users", "ANNA"}, usersUsage},
        {"an option of another command", {"users", "--spool"}, "Unknown option --spool\n" + usersUsage},
        {"--before without its date", {"users", "--before"}, "Option --before needs a value"},
        {"a bad date through the command line", {"users", "--before", "20240230"},
            "--before: '20240230' is not a date yyyymmdd"},
        {"list needs its user", {"list"}, listUsage},
        {"list takes one user only", {"list", "ANNA", "OLLE"}, listUsage},
        {"list has no --by-user", {"list", "ANNA", "--by-user"}, "Unknown option --by-user\n" + listUsage},
        {"page needs user, FID and page", {"page", "ANNA", "1"}, pageUsage},
        {"page takes no date filter", {"page", "ANNA", "1", "1", "--before", "20240101"},
            "Unknown option --before\n" + pageUsage},
        {"a page number that is a word", {"page", "ANNA", "1", "x"}, "'x' is not a valid page number"},
        {"a negative page is no page number", {"page", "ANNA", "1", "-1"}, "'-1' is not a valid page number"},
        {"a page number beyond int", {"page", "ANNA", "1", "99999999999"},
            "'99999999999' is not a valid page number"},
        {"a hexadecimal page number", {"page", "ANNA", "1", "$10"}, "'$10' is not a valid page number"},
        {"a list of a name no profile can have must not print an empty queue", {"list", "anna berg"},
            "'anna berg' is not a valid user profile" + profileRule},
        {"a profile has at most ten characters", {"list", "ANNASVENSSON"},
            "'ANNASVENSSON' is not a valid user profile" + profileRule},
        {"a profile starts with a letter", {"list", "1ANNA", "--before", "20240101"},
            "'1ANNA' is not a valid user profile" + profileRule},
        {"a page of a name no profile can have", {"page", "ANNA;", "1", "1"},
            "'ANNA;' is not a valid user profile" + profileRule},
        {"export needs a format", {"export", "ANNA", "1"}, exportUsage},
        {"export needs user and FID", {"export", "ANNA", "--format", "pdf"}, exportUsage},
        {"a format export does not write", {"export", "ANNA", "1", "--format", "xlsx"},
            "--format: 'xlsx' is not spool, text or pdf"},
        {"formats are named in lower case", {"export", "ANNA", "1", "--format", "PDF"},
            "--format: 'PDF' is not spool, text or pdf"},
        {"-o without its file", {"export", "ANNA", "1", "--format", "pdf", "-o"}, "Option -o needs a value"},
        {"-o with an empty name", {"export", "ANNA", "1", "--format", "pdf", "-o", ""},
            "-o: the file name is empty"},
        {"export has no --spool", {"export", "ANNA", "1", "--format", "pdf", "--spool"},
            "Unknown option --spool\n" + exportUsage},
        {"an export of a name no profile can have", {"export", "../ANNA", "1", "--format", "pdf"},
            "'../ANNA' is not a valid user profile" + profileRule},
        {"print needs user and FID", {"print", "ANNA"}, printUsage},
        {"print has no --spool", {"print", "ANNA", "1", "--spool"}, "Unknown option --spool\n" + printUsage},
        {"--pages is a range", {"print", "ANNA", "1", "--pages", "3"}, "--pages: '3' is not FIRST-LAST"},
        {"--pages backwards", {"print", "ANNA", "1", "--pages", "3-2"}, "--pages: '3-2' is not FIRST-LAST"},
        {"--pages from page 0", {"print", "ANNA", "1", "--pages", "0-2"}, "--pages: '0-2' is not FIRST-LAST"},
        {"--pages with a sign", {"print", "ANNA", "1", "--pages", "1-+2"},
            "--pages: '1-+2' is not FIRST-LAST"},
        {"--pages beyond any document", {"print", "ANNA", "1", "--pages", "1-100000"},
            "--pages: '1-100000' is not FIRST-LAST"},
        {"no copies", {"print", "ANNA", "1", "--copies", "0"}, "--copies: '0' is not a number from 1 to 999"},
        {"copies as a word", {"print", "ANNA", "1", "--copies", "two"},
            "--copies: 'two' is not a number from 1 to 999"},
        {"a blank printer name", {"print", "ANNA", "1", "--printer", " "},
            "--printer: the printer name is empty"},
        {"a print of a name no profile can have", {"print", "ANNA BERG", "1"},
            "'ANNA BERG' is not a valid user profile" + profileRule},
        {"table needs user and FID", {"table", "ANNA"}, tableUsage},
        {"--xlsx without its file", {"table", "ANNA", "1", "--xlsx"}, "Option --xlsx needs a value"},
        {"--xlsx with an empty name", {"table", "ANNA", "1", "--xlsx", ""}, "--xlsx: the file name is empty"},
        {"sums asked of the spreadsheet, before the archive is asked",
            {"table", "ANNA", "1", "--xlsx", "t.xlsx", "--sums"},
            "--sums and --xlsx do not go together: the spreadsheet has no sum row"},
        {"--filters without its file", {"table", "ANNA", "1", "--filters"}, "Option --filters needs a value"},
        {"--filters with an empty name", {"table", "ANNA", "1", "--filters", ""},
            "--filters: the file name is empty"},
        {"a filter file the user named must be there, before the archive is asked",
            {"table", "ANNA", "1", "--filters", "/nonexistent/Lumora.gft"},
            "Cannot open file \"/nonexistent/Lumora.gft\". No such file or directory"},
        {"a table of a name no profile can have", {"table", "ANNA-B", "1"},
            "'ANNA-B' is not a valid user profile" + profileRule},
    };
    for (const TCase &c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCli(c.Args, out, err), 1) << c.Fault;
        EXPECT_EQ(err.str(), c.Message + "\n") << c.Fault;
        EXPECT_EQ(out.str(), "") << c.Fault;
    }

    // help is the one command here that succeeds: the usage goes to stdout with exit code 0.
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli({"help"}, out, err), 0);
    EXPECT_EQ(out.str(), usage + "\n") << "help goes to stdout and succeeds";
    EXPECT_EQ(err.str(), "");
}

// What a started lumora-cli makes of a number and a date under `locale`; Qt reads the locale from the
// environment once per process, so this runs in a child of its own.
[[noreturn]] void PrintFormatsAfterStartIn(const char *locale)
{
    ::setenv("LC_ALL", locale, 1);
    // Setting LC_ALL before the start-up lets the started program pick up this locale. help runs
    // that start-up, and its output goes to streams nobody reads; only the formats printed after
    // it count.
    std::ostringstream out;
    std::ostringstream err;
    RunCliProgram({"help"}, out, err);
    std::fprintf(stderr, "number=%s date=%s\n", NormalizeNumbers("1.234,56").c_str(),
        DateToStr(EncodeDate(2024, 4, 17)).c_str());
    // std::_Exit ends the child at once with code 0, skipping atexit handlers and static
    // destructors, for EXPECT_EXIT to check.
    std::_Exit(0);
}

TEST(CliStart, CliFormatsNumbersAndDatesInTheUserLocaleNotTheBuiltInDefaults)
{
    struct TCase
    {
        const char *Locale;
        // Expected is a regular expression matched against the child's stderr.
        const char *Expected; // the normalized number and the short date, as the child prints them
    };
    const TCase cases[] = {
        {"sv_SE.UTF-8", "number=1234,56 date=2024-04-17"},
        {"en_US.UTF-8", "number=1234[.]56 date=4/17/24"},
    };
    for (const TCase &c : cases)
        EXPECT_EXIT(PrintFormatsAfterStartIn(c.Locale), ::testing::ExitedWithCode(0), c.Expected) << c.Locale;
}

// TCliAppServices writes errors to the stream it was built with, and remembers whether Terminate
// was called.
TEST(CliAppServices, ErrorsGoToStderrAndTerminateIsRemembered)
{
    std::ostringstream err;
    TCliAppServices services(err);
    EXPECT_FALSE(services.Terminating());
    // A message ending in CR LF and one ending in LF must both end in exactly one LF. Inner CR LF
    // pairs become LF.
    services.ShowError("Databasserver 127.0.0.1:1, LUMORA svarar inte ...\r\nConnection refused");
    services.ShowError("ends with its own break\n");
    EXPECT_EQ(err.str(),
        "Databasserver 127.0.0.1:1, LUMORA svarar inte ...\nConnection refused\n"
        "ends with its own break\n")
        << "CR LF becomes one line break on a terminal, and every message ends with exactly one";
    services.Terminate();
    EXPECT_TRUE(services.Terminating()) << "the command must learn that the manager gave up";

    {
        // While the scope lives, AppServices() returns these services; its destructor must restore
        // something else.
        const TCliAppServicesScope scope(services);
        EXPECT_EQ(&AppServices(), &services);
    }
    EXPECT_NE(&AppServices(), &services) << "the services must not outlive the command";
}

} // namespace
} // namespace lumora
