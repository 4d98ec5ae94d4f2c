// The profile-name rule that decides whether a user profile may name a row table, and identifier quoting.
#include "client/model/ProfileName.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The cases mark out the accepted form: one to ten characters, the first an upper-case ASCII
// letter or one of $, # and @, the rest upper-case letters, digits or underscores. Lower case, a
// leading digit or underscore, quotes, blanks, control bytes and non-ASCII bytes all fail.
TEST(ProfileNameTest, OnlyIbmProfileNamesAreValid)
{
    struct Case
    {
        const char *Name;
        // The profile is a string_view so the NUL case keeps its embedded zero byte through the
        // explicit length of 3.
        std::string_view Profile;
        bool Valid;
    } const cases[] = {
        {"one letter", "A", true},
        {"plain profile", "JOHN", true},
        {"dollar first", "$SYS", true},
        {"hash first", "#X", true},
        {"at sign first", "@Y", true},
        {"digits and underscore after the first", "A1_2", true},
        {"ten characters", "ABCDEFGHIJ", true},
        {"empty", "", false},
        {"eleven characters", "ABCDEFGHIJK", false},
        {"lower case (callers upper-case first)", "john", false},
        {"digit first", "1ABC", false},
        {"underscore first", "_A", false},
        {"hyphen", "A-B", false},
        {"blank", "A B", false},
        {"single quote", "A'", false},
        {"double quote", "A\"", false},
        {"semicolon", "A;", false},
        {"comment", "A--", false},
        {"non-ASCII letter", "\xC3\x85SA", false},
        {"line break", "A\n", false},
        {"NUL byte", std::string_view("A\0B", 3), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidProfileName(c.Profile), c.Valid) << c.Name;
}

// The name is wrapped in double quotes and each inner double quote is doubled, so A"B becomes
// "A""B". An empty name still gets its pair of quotes.
TEST(ProfileNameTest, QuoteIdentifierDoublesInnerQuotes)
{
    EXPECT_EQ(QuoteIdentifier("JOHN"), "\"JOHN\"");
    EXPECT_EQ(QuoteIdentifier("A\"B"), "\"A\"\"B\"");
    EXPECT_EQ(QuoteIdentifier(""), "\"\"");
}

} // namespace
} // namespace lumora
