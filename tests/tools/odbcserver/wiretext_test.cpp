// Conversions between the wire's code page, UTF-16 and UTF-8.
#include "tools/odbcserver/WireText.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Unicode.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(WireTextTest, CodePage1252RoundTripsThroughUtf16)
{
    const TWireCodePage codePage(1252);
    const std::string bytes = "\xE5\xE4\xF6\xC5\xC4\xD6 \x80 \x9A";
    const std::u16string wide = codePage.ToWide(bytes);
    EXPECT_EQ(wide, u"åäöÅÄÖ € š");
    EXPECT_EQ(codePage.ToBytes(wide), bytes);
}

TEST(WireTextTest, WhatTheCodePageCannotHoldBecomesAQuestionMark)
{
    const TWireCodePage codePage(1252);
    EXPECT_EQ(codePage.ToBytes(u"a\u0416b"), "a?b") << "Cyrillic is not in 1252";
    EXPECT_EQ(codePage.ToBytes(u"x\U0001F600y"), "x?y") << "a surrogate pair is one character";
    EXPECT_EQ(codePage.ToBytes(std::u16string(u"a\0b", 3)), std::string("a\0b", 3)) << "U+0000 is byte 0";
    const TWireCodePage latin1(28591);
    EXPECT_EQ(latin1.ToBytes(u"€"), "?") << "ISO 8859-1 has no euro sign";
}

TEST(WireTextTest, RefusesACodePageItDoesNotKnow)
{
    try {
        TWireCodePage codePage(437);
        ADD_FAILURE();
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.Message(), "Unsupported code page: 437");
    }
}

TEST(WireTextTest, Utf8AndUtf16ConvertBothWays)
{
    const std::string utf8 = "Å€\xF0\x9F\x98\x80z";
    EXPECT_EQ(Utf8ToUtf16(utf8), u"Å€\U0001F600z");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8);
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD") << "a cut sequence";
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "an overlong form";
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "a lone surrogate";
}

} // namespace
} // namespace lumora
