// CSV fields and the options of "lumora-cli sql", without a server.
#include "tools/lumora-cli/CsvWriter.h"
#include "tools/lumora-cli/SqlCommand.h"

#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace lumora {
namespace {

using test::FailsWith;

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
    WriteCsvLine(out, {std::string("a"), std::nullopt, std::string()});
    EXPECT_EQ(out.str(), "a,,\"\"\r\n");
}

TEST(SqlOptions, DefaultsAndEveryOption)
{
    ::unsetenv("LUMORA_PWD");
    const TSqlOptions defaults = ParseSqlOptions({"select 1"});
    EXPECT_EQ(defaults.Server, "127.0.0.1");
    EXPECT_EQ(defaults.Port, 8888);
    EXPECT_EQ(defaults.DataSource, "LUMORA");
    EXPECT_EQ(defaults.Rows, 200);
    EXPECT_FALSE(defaults.Exec);
    EXPECT_EQ(defaults.Password, "");

    ::setenv("LUMORA_PWD", "hemligt", 1);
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

TEST(SqlOptions, BadCommandLinesFailWithTheMessageAloneAndExitOne)
{
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        const char *Message;
    };
    const TCase cases[] = {
        {"a number that is not one", {"sql", "--port", "x8", "select 1"},
            "'x8' is not a valid integer value"},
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

} // namespace
} // namespace lumora
