// Conversions between the wire's code page, UTF-16 and UTF-8.
#include "tools/odbcserver/WireText.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Unicode.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumora {
namespace {

TEST(WireTextTest, CodePage1252RoundTripsThroughUtf16)
{
    const TWireCodePage codePage(1252);
    // Includes 0x80 and 0x9A because, as the expected text shows, this code page maps them to the
    // euro sign and š.
    const std::string bytes = "\xE5\xE4\xF6\xC5\xC4\xD6 \x80 \x9A";
    const std::u16string wide = codePage.ToWide(bytes);
    EXPECT_EQ(wide, u"åäöÅÄÖ € š");
    EXPECT_EQ(codePage.ToBytes(wide), bytes);
}

TEST(WireTextTest, WhatTheCodePageCannotHoldBecomesAQuestionMark)
{
    const TWireCodePage codePage(1252);
    // A character the code page lacks becomes one question mark, even when it takes two UTF-16
    // units.
    EXPECT_EQ(codePage.ToBytes(u"a\u0416b"), "a?b") << "Cyrillic is not in 1252";
    EXPECT_EQ(codePage.ToBytes(u"x\U0001F600y"), "x?y") << "a surrogate pair is one character";
    EXPECT_EQ(codePage.ToBytes(std::u16string(u"a\0b", 3)), std::string("a\0b", 3)) << "U+0000 is byte 0";
    // The constructor takes the code page by number; 28591 is accepted, and the test checks it as
    // ISO 8859-1.
    const TWireCodePage latin1(28591);
    EXPECT_EQ(latin1.ToBytes(u"€"), "?") << "ISO 8859-1 has no euro sign";
}

TEST(WireTextTest, LongTextConvertsTheSameWhereverItsSpecialCharactersFall)
{
    // Runs of ASCII are converted in blocks: what is not ASCII must come out right at every place in
    // and around a block, and a surrogate pair must stay one character also across a block's end.
    const TWireCodePage codePage(1252);
    // Inserting at every position from 0 to 44 puts the special character at both ends and at
    // every place between, so it also falls at each block edge.
    const std::u16string ascii = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"; // 44 units
    const struct
    {
        std::u16string insert;
        std::string bytes;
    } specials[] = {
        {u"å", "\xE5"},
        {u"€", "\x80"},
        {u"\u0416", "?"},
        {u"\U0001F600", "?"},
        {std::u16string(1, char16_t(0xD800)), "?"},
    };
    for (const auto &special : specials) {
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            const std::u16string text = ascii.substr(0, at) + special.insert + ascii.substr(at);
            // ASCII is the same in 1252, so the expected bytes are the two ASCII halves copied
            // around the special bytes.
            const std::string expected
                = std::string(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(at)) + special.bytes
                + std::string(ascii.begin() + static_cast<std::ptrdiff_t>(at), ascii.end());
            EXPECT_EQ(codePage.ToBytes(text), expected) << "at " << at << ", " << special.bytes;
        }
    }
}

TEST(WireTextTest, WellFormedUtf8ConvertsAsItsUtf16WouldAndAnythingElseIsLeftAlone)
{
    const TWireCodePage codePage(1252);
    const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"; // 44 bytes, past two runs
    const struct
    {
        std::string utf8;
        std::optional<std::string> bytes; // nullopt: not taken
        const char *catches;
    } cases[] = {
        {"\xC3\xA5", "\xE5", "two bytes"},
        {"\xE2\x82\xAC", "\x80", "three bytes, the euro sign"},
        {"\xD0\x96", "?", "a letter the code page lacks"},
        {"\xEF\xBF\xBF", "?", "the last character of the plane"},
        {"\xC2\x80", "?", "the smallest two-byte form, a C1 control 1252 lacks"},
        {"\xF0\x9F\x98\x80", std::nullopt, "four bytes: the driver's own surrogate handling decides"},
        {"\xC0\xAF", std::nullopt, "an overlong two-byte form"},
        {"\xE0\x80\xAF", std::nullopt, "an overlong three-byte form"},
        {"\xED\xA0\x80", std::nullopt, "an encoded surrogate"},
        {"\x80", std::nullopt, "a lone continuation byte"},
        {"\xC3", std::nullopt, "a sequence cut at the end"},
        {"\xE2\x82", std::nullopt, "a three-byte sequence cut at the end"},
        {"\xC3\x41", std::nullopt, "a lead byte without its continuation"},
        {"\xFF", std::nullopt, "a byte UTF-8 never has"},
    };
    // Positions 0, 15, 16, 30 and the end place each sequence at the start, on both sides of 16,
    // at 30 and at the end of the text.
    for (const auto &c : cases) {
        for (const std::size_t at :
            {std::size_t {0}, std::size_t {15}, std::size_t {16}, std::size_t {30}, ascii.size()}) {
            // Starting out non-empty shows that AppendUtf8 appends and, when it returns false,
            // leaves out exactly as it was, with nothing written.
            std::string out = "kept";
            const bool taken = codePage.AppendUtf8(out, ascii.substr(0, at) + c.utf8 + ascii.substr(at));
            EXPECT_EQ(taken, c.bytes.has_value()) << c.catches << " at " << at;
            EXPECT_EQ(out, c.bytes ? "kept" + ascii.substr(0, at) + *c.bytes + ascii.substr(at) : "kept")
                << c.catches << " at " << at;
        }
    }
}

TEST(WireTextTest, RefusesACodePageItDoesNotKnow)
{
    // A code page TWireCodePage does not support makes the constructor throw EConvertError;
    // reaching ADD_FAILURE means it did not.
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
    // Unlike AppendUtf8, Utf8ToUtf16 replaces bad input with U+FFFD: one for a cut sequence and
    // one for each byte of an overlong form.
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD") << "a cut sequence";
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "an overlong form";
    // A lone surrogate comes out as U+FFFD in UTF-8, and the text after it is kept.
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "a lone surrogate";
}

} // namespace
} // namespace lumora
