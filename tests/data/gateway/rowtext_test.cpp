// Splitting row texts of the gateway into values.
#include "data/gateway/RowText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

struct TRowCase
{
    const char *Fault; // what a row catches when it fails
    std::string Text;
    std::vector<std::string> Values;
};

// Each row gives a text and the exact values it must split into. The rows pin down how blanks,
// control bytes such as 0x01 and 0x1F, commas and double quotes combine. For example "a ,b" gives
// two values, while "a," ends in an empty one. "a, " gives only "a", because trailing blanks after
// the comma swallow the empty value.
const std::vector<TRowCase> RowCases = {
    {"quoted blank, empty value between commas and a doubled quote", "\"a b\",c, ,\"x\"\"y\"",
        {"a b", "c", "", "x\"y"}},
    {"a blank separates unquoted values like a comma", "a b", {"a", "b"}},
    {"blanks and control bytes around separators are dropped", "\t\x01 a ,\x1f b\x02", {"a", "b"}},
    {"several blanks make one separator", "a   b", {"a", "b"}},
    {"a blank then a comma is one separator, not an empty value", "a ,b", {"a", "b"}},
    {"a comma as the last byte adds an empty value", "a,", {"a", ""}},
    {"a comma followed by blanks at the end adds nothing", "a, ", {"a"}},
    {"a lone comma gives two empty values", ",", {"", ""}},
    {"a leading comma gives an empty first value", ",a", {"", "a"}},
    {"two commas in a row give an empty value between", "a,,b", {"a", "", "b"}},
    {"an empty text has no values", "", {}},
    {"a text of blanks has no values", " \t ", {}},
    {"two double quotes alone are an empty string", "\"\"", {""}},
    {"an unclosed quote runs to the end of the text", "\"abc, d", {"abc, d"}},
    {"a doubled quote inside an unclosed value is one quote", "\"a\"\"b", {"a\"b"}},
    {"a doubled quote at the end of an unclosed value", "\"ab\"\"", {"ab\""}},
    {"text right after a closing quote starts a new value", "\"a\"b", {"a", "b"}},
    {"a quote inside an unquoted value is kept", "a\"b,c", {"a\"b", "c"}},
    {"a quoted comma does not separate", "\"1,5\",2", {"1,5", "2"}},
    {"bytes above 0x7F are ordinary characters", "\xE5\xE4\xF6,\x7F", {"\xE5\xE4\xF6", "\x7F"}},
    {"the NULL byte is kept as a value of its own", "1,\xFF,\"\"", {"1", "\xFF", ""}},
    {"line breaks inside quotes are kept", "\"a\r\nb\"", {"a\r\nb"}},
};

TEST(RowTextTest, SplitsRowTextsIntoValues)
{
    // Every row gets a fresh empty vector here. Fault is streamed into each failure, so a broken
    // case names itself without an index.
    for (const TRowCase &row : RowCases) {
        std::vector<std::string> values;
        ParseRowText(row.Text, values);
        EXPECT_EQ(values, row.Values) << row.Fault;
    }
}

// The first call leaves three values and the second only one, so ParseRowText must drop surplus
// entries rather than overwrite from the front and leave "b" and "c" behind.
TEST(RowTextTest, ReusedVectorHoldsOnlyTheCurrentRow)
{
    // The client parses every row into the same vector; a narrower row must not keep values of the
    // previous one, and a wider one must not lose its last values.
    std::vector<std::string> values;
    ParseRowText("\"a long first value\",b,c", values);
    ParseRowText("x", values);
    EXPECT_EQ(values, std::vector<std::string>({"x"}));
    // The vector shrank to one entry just before, so this checks that it grows again to four.
    ParseRowText("1,2,3,4", values);
    EXPECT_EQ(values, std::vector<std::string>({"1", "2", "3", "4"}));
    // An empty text must leave the vector empty, not keep the four values of the previous call.
    ParseRowText("", values);
    EXPECT_TRUE(values.empty());
}

// IsNullValue compares the whole value. Only the single byte 0xFF counts as null; two such bytes,
// one followed by a blank, an empty value or the word NULL do not.
TEST(RowTextTest, NullIsTheSingleByteFFOnly)
{
    struct
    {
        const char *Value;
        bool Null;
    } cases[] = {{"\xFF", true}, {"", false}, {"\xFF\xFF", false}, {"\xFF ", false}, {"NULL", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsNullValue(c.Value), c.Null) << '"' << c.Value << '"';
}

} // namespace
} // namespace lumora
