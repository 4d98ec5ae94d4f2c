// Splitting of command lines, "open" arguments, "exec" values, index references and setting lines.
#include "tools/odbcserver/CommandParser.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The line splits at its first blank, and only that one blank is dropped: "sql  x" keeps " x" as
// its argument. An empty line, or one starting with a blank, gives an empty command instead of an
// error.
TEST(CommandParserTest, SplitsAtTheFirstBlankOnly)
{
    const struct
    {
        const char *line, *command, *argument, *catches;
    } cases[] = {
        {"get 200", "get", "200", "ordinary command"},
        {"info ", "info", "", "the trailing blank is part of the command, not of an argument"},
        {"clear", "clear", "", "a command without a blank"},
        {"sql select a,  b from t", "sql", "select a,  b from t", "blanks inside the argument are kept"},
        {"sql  x", "sql", " x", "a second blank belongs to the argument"},
        {"sys tablenames ", "sys", "tablenames ", "the argument keeps its own trailing blank"},
        {"", "", "", "an empty line"},
        {" x", "", "x", "a leading blank gives an empty command"},
    };
    for (const auto &c : cases) {
        const TCommandLine parsed = ParseCommandLine(c.line);
        EXPECT_EQ(parsed.Command, c.command) << c.catches;
        EXPECT_EQ(parsed.Argument, c.argument) << c.catches;
    }
}

// The argument splits at its first two blanks into data source, user and password, with nothing
// trimmed. Two blanks in a row therefore leave an empty user, and everything after the second
// blank, blanks included, is the password. Parts that are missing come back empty.
TEST(CommandParserTest, OpenArgumentsAreSeparatedBySingleBlanks)
{
    const struct
    {
        const char *argument, *dsn, *uid, *pwd, *catches;
    } cases[] = {
        {"LUMORA ANNA secret", "LUMORA", "ANNA", "secret", "all three"},
        {"LUMORA", "LUMORA", "", "", "missing user and password are empty"},
        {"LUMORA ANNA", "LUMORA", "ANNA", "", "missing password is empty"},
        {"LUMORA  secret", "LUMORA", "", "secret", "an empty user between two blanks"},
        {"LUMORA ANNA pass word", "LUMORA", "ANNA", "pass word", "the password runs to the end of the line"},
        {"", "", "", "", "nothing at all"},
    };
    for (const auto &c : cases) {
        const TOpenArguments parsed = ParseOpenArguments(c.argument);
        EXPECT_EQ(parsed.DataSource, c.dsn) << c.catches;
        EXPECT_EQ(parsed.UserId, c.uid) << c.catches;
        EXPECT_EQ(parsed.Password, c.pwd) << c.catches;
    }
}

// Splits at every comma, with no quoting and no trimming, so n commas always give n+1 values; the
// single exception is empty text, which gives no values at all. That is why "\"x,y\"" becomes two
// values that still hold their quote characters.
TEST(CommandParserTest, ExecValuesSplitAtEveryComma)
{
    using V = std::vector<std::string>;
    const struct
    {
        const char *argument;
        V values;
        const char *catches;
    } cases[] = {
        {"", V {}, "empty text means no parameters, not one empty parameter"},
        {"5", V {"5"}, "one value"},
        {"a,b", V {"a", "b"}, "two values"},
        {",", V {"", ""}, "a lone comma gives two empty values"},
        {"a,", V {"a", ""}, "a trailing comma adds an empty value"},
        {"\"x,y\"", V {"\"x", "y\""}, "no quoting: the client does not quote"},
        {" a , b", V {" a ", " b"}, "blanks are kept"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitExecValues(c.argument), c.values) << c.catches;
}

// Table is the text before the first semicolon and Index is everything after it, so later
// semicolons stay in the index name; a reference without a semicolon has an empty index.
TEST(CommandParserTest, IndexReferenceSplitsAtTheFirstSemicolon)
{
    EXPECT_EQ(ParseIndexReference("CATALOG;IX1").Table, "CATALOG");
    EXPECT_EQ(ParseIndexReference("CATALOG;IX1").Index, "IX1");
    EXPECT_EQ(ParseIndexReference("CATALOG").Index, "");
    EXPECT_EQ(ParseIndexReference("A;B;C").Index, "B;C");
}

// A line counts as a setting when the text before its first '=' is non-empty and made only of word
// characters and dots; the value is all that follows, further '=' signs included. A blank is no
// name character, so "sql select x=1" stays a command.
TEST(CommandParserTest, SettingLinesHaveANameOfWordCharactersAndDots)
{
    const struct
    {
        const char *line;
        bool isSetting;
        const char *name, *value, *catches;
    } cases[] = {
        {"Server.DateFormat=dd.mm.yyyy", true, "Server.DateFormat", "dd.mm.yyyy", "section and key"},
        {"MaxRowsPerFetch=5", true, "MaxRowsPerFetch", "5", "key alone"},
        {"Key=", true, "Key", "", "empty value"},
        {"A=b=c", true, "A", "b=c", "the value may hold '='"},
        {"=5", false, "", "", "no name"},
        {"sql select x=1", false, "", "", "a command with '=' in its argument is not a setting"},
        {"get 5", false, "", "", "an ordinary command"},
        {"Da-te=1", false, "", "", "'-' is not a name character"},
        {"clear", false, "", "", "no '=' at all"},
    };
    // A fresh TSettingLine for each case, so a name or value left by an earlier case cannot make a
    // later one pass.
    for (const auto &c : cases) {
        TSettingLine setting;
        // ASSERT ends the test at the first wrong verdict, because Name and Value are only checked
        // for accepted lines.
        ASSERT_EQ(ParseSettingLine(c.line, setting), c.isSetting) << c.catches;
        if (c.isSetting) {
            EXPECT_EQ(setting.Name, c.name) << c.catches;
            EXPECT_EQ(setting.Value, c.value) << c.catches;
        }
    }
}

} // namespace
} // namespace lumora
