/*
 * Checks the contracts of the string helpers. These cover trimming, ASCII-only case folding and
 * comparison, and integer parsing in decimal and in $- or 0x-prefixed hexadecimal, including its
 * error path. Integer formatting, text replacement and splitting are checked too.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <gtest/gtest.h>

using namespace lumora;

TEST(StrUtils, TrimRemovesBlanksAndControlCharacters)
{
    // Trim drops spaces, tabs, line ends and other control bytes from both ends, while the space
    // between letters inside stays.
    EXPECT_EQ(Trim(" \t\r\n abc \x01\x1f "), "abc");
    EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
    EXPECT_EQ(TrimRight("  a b  "), "  a b");
    EXPECT_EQ(Trim("    "), "");
    // Bytes above 0x7F (Windows-1252 letters) are text, not blanks.
    EXPECT_EQ(Trim("\xe5 "), "\xe5");
}

TEST(StrUtils, CaseFoldingTouchesAsciiLettersOnly)
{
    // Only a to z change case, so the byte above 0x7F passes through as it is.
    EXPECT_EQ(UpperCase("abc\xe5z"), "ABC\xe5Z");
    EXPECT_TRUE(SameText("LumoRA", "lumora"));
    EXPECT_FALSE(SameText("lumora", "lumor"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    // When one text is a prefix of the other, ignoring case, the shorter one sorts first.
    EXPECT_LT(CompareText("ab", "ABC"), 0);
}

TEST(StrUtils, StrToIntAcceptsDecimalAndHexadecimal)
{
    // Hexadecimal wraps into the 32-bit signed range, so $FFFFFFFF reads as -1, while decimal text
    // past 2147483647 is rejected in the next test.
    const struct
    {
        const char *text;
        int value;
    } cases[] = {
        {"0", 0},
        {"  42", 42},
        {"-17", -17},
        {"+5", 5},
        {"$1F", 31},
        {"0x1f", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrUtils, StrToIntRejectsWhatIsNotANumber)
{
    // Leading blanks are allowed but trailing ones are not, a bare prefix has no digits, and
    // 2147483648 is one past the int range.
    for (const char *text : {"", " ", "12 ", "1a", "$", "0x", "2147483648", "--1", "1.5"}) {
        int v = 0;
        EXPECT_FALSE(TryStrToInt(text, v)) << '"' << text << '"';
    }
    // StrToInt raises EConvertError and quotes the text in the message, whereas StrToIntDef
    // returns its fallback instead of raising.
    try {
        StrToInt("12x");
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
    }
    EXPECT_EQ(StrToIntDef("abc", 7), 7);
}

TEST(StrUtils, IntToTextAndReplace)
{
    EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(StringReplace("a-b-c", "-", ""), "abc");
    // With false as the fourth argument, only the first match is replaced.
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", false), "a+b-c");
    // With true as the fifth argument, the search ignores case, so "with" matches "With".
    EXPECT_EQ(StringReplace("With NC", "with", "x", true, true), "x NC");
    // Adjacent separators yield an empty field rather than being merged.
    EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string> {"a", "", "b"}));
}
