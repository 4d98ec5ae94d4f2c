/*
 * Checks the conversions between UTF-8 and four single-byte code pages, in both directions, and
 * the code-page-aware case-insensitive comparison. Each test drives Utf8ToCodePage and
 * CodePageToUtf8 from a table of inputs paired with a reason string. That reason is streamed into
 * the failure message, so a failing row names the rule it guards. The round-trip test passes all
 * 256 byte values through UTF-8 and back, which succeeds only when each page's forward table is
 * one-to-one and its reverse table covers every character it produces. Unsupported code pages must
 * raise EConvertError.
 */
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// The code pages the round-trip test walks; IsSupportedCodePage must accept each one.
const int AllCodePages[] = {1252, 28591, 28605, 850};

// Builds a 256-byte string holding each byte value from 0 to 255 once, in order, so a single
// conversion call covers a whole code page.
std::string AllBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char counter would wrap at 255 and never end. The
    // cast to char keeps the raw byte even where char is signed.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

} // namespace

// The same eight-character text is encoded in every code page. A character the page lacks becomes
// the default replacement '?'. Decoding therefore gives back the original text only when holdsEuro
// is true; otherwise it gives the text with '?' in place of the euro sign.
TEST(CodePage, NordicLettersAndTheEuroSignGiveTheExactBytesOfEachCodePage)
{
    const std::string text = "åäöÅÄÖé€";
    const struct
    {
        int codePage;
        const char *bytes;
        bool holdsEuro;
        const char *why;
    } cases[] = {
        {1252, "\xe5\xe4\xf6\xc5\xc4\xd6\xe9\x80", true, "1252 puts the euro sign at 0x80"},
        {28591, "\xe5\xe4\xf6\xc5\xc4\xd6\xe9?", false, "8859-1 has no euro sign"},
        {28605, "\xe5\xe4\xf6\xc5\xc4\xd6\xe9\xa4", true, "8859-15 puts the euro sign at 0xA4"},
        {850, "\x86\x84\x94\x8f\x8e\x99\x82?", false, "850 has its own letter order and no euro sign"},
    };
    for (const auto &c : cases) {
        const std::string bytes = Utf8ToCodePage(text, c.codePage);
        EXPECT_EQ(bytes, c.bytes) << c.why;
        const std::string back = CodePageToUtf8(bytes, c.codePage);
        // Decoding the '?' gives '?', not the euro sign, so a page without the euro cannot
        // round-trip the full text.
        EXPECT_EQ(back, c.holdsEuro ? text : "åäöÅÄÖé?") << c.why;
    }
    EXPECT_EQ(Utf8ToCodePage("€", 1252), "\x80");
    EXPECT_EQ(Utf8ToCodePage("€", 28591), "?");
    // The optional third argument replaces the default '?' for each character that cannot be
    // mapped.
    EXPECT_EQ(Utf8ToCodePage("a€b", 28591, '_'), "a_b") << "the caller's replacement byte is used";
}

TEST(CodePage, EveryByteRoundTripsThroughUtf8)
{
    const std::string bytes = AllBytes();
    for (int codePage : AllCodePages) {
        EXPECT_TRUE(IsSupportedCodePage(codePage));
        // A byte that came back as the replacement, or as another byte, shows a table that maps two
        // bytes to one character or a reverse table that misses one.
        EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(bytes, codePage), codePage, '\0'), bytes) << codePage;
        // Each byte is also converted on its own, so the failure message can name the exact byte,
        // which the whole-string check cannot.
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(one, codePage), codePage), one)
                << codePage << " byte " << b;
        }
    }
}

// Each row checks one forward and one reverse table entry. CodePageToUtf8 of the byte must give
// the expected UTF-8, and Utf8ToCodePage of that UTF-8 must give the same byte back.
TEST(CodePage, DistinctiveBytesMapToTheRightCharacters)
{
    const struct
    {
        int codePage;
        unsigned char byte;
        const char *utf8;
        const char *why;
    } cases[] = {
        {1252, 0x41, "A", "the lower half is ASCII"},
        {1252, 0x81, "\u0081", "an undefined 1252 byte keeps its value as a C1 control, as on Windows"},
        {1252, 0x8D, "\u008d", "undefined 0x8D"},
        {1252, 0x8F, "\u008f", "undefined 0x8F"},
        {1252, 0x90, "\u0090", "undefined 0x90"},
        {1252, 0x9D, "\u009d", "undefined 0x9D"},
        {1252, 0x9F, "Ÿ", "last of the 1252 extras"},
        {1252, 0x99, "™", "a three-byte UTF-8 character"},
        {28591, 0x80, "\u0080", "8859-1 keeps the C1 controls"},
        {28591, 0xA4, "¤", "8859-1 has the currency sign where 8859-15 has the euro"},
        {28605, 0xA4, "€", "8859-15 euro"},
        {28605, 0xBE, "Ÿ", "8859-15 replaces three-quarters"},
        {28605, 0xBD, "œ", "8859-15 replaces one-half"},
        {850, 0x80, "Ç", "850 starts its upper half with C cedilla"},
        {850, 0xB0, "░", "850 box drawing"},
        {850, 0xD5, "ı", "850 dotless i (IBM 858 puts the euro here)"},
        {850, 0xFF, "\u00a0", "850 ends with the no-break space"},
    };
    for (const auto &c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(CodePageToUtf8(byte, c.codePage), c.utf8) << c.why;
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), byte) << c.why;
    }
    EXPECT_EQ(Utf8ToCodePage("\u0080", 1252), "?") << "U+0080 has no place in 1252: 0x80 is the euro sign";
    EXPECT_EQ(Utf8ToCodePage("€", 850), "?");
    // A four-byte UTF-8 sequence yields a single '?', not one per byte, so the output keeps one
    // byte per character: "ab", then '?', then "c".
    EXPECT_EQ(Utf8ToCodePage("ab\U0001F600c", 1252), "ab?c")
        << "a character beyond the BMP is one replacement";
}

// Every case converts to 1252 with the default '?', so each expected string counts the
// replacements an input costs. A cut, overlong, surrogate or out-of-range sequence costs one '?'.
// Stray continuation bytes and bytes that never start a sequence cost one each. The ASCII letter
// after a cut sequence must survive, so the decoder must not swallow it as a continuation byte.
TEST(CodePage, MalformedUtf8CostsOneReplacementPerSequence)
{
    const struct
    {
        const char *utf8;
        const char *bytes;
        const char *why;
    } cases[] = {
        {"a\xc3", "a?", "two-byte sequence cut short at the end"},
        {"\xe2\x82z", "?z", "three-byte euro cut short before an ASCII letter"},
        {"\xf0\x9f\x98", "?", "four-byte sequence cut short"},
        {"\xc0\xaf", "?", "overlong slash"},
        {"\xe0\x80\xaf", "?", "three-byte overlong"},
        {"\xf0\x82\x82\xac", "?", "four-byte overlong euro"},
        {"\xed\xa0\x80x", "?x", "encoded high surrogate"},
        {"\xed\xbf\xbf", "?", "encoded low surrogate"},
        {"\xf4\x90\x80\x80", "?", "beyond U+10FFFF"},
        {"\x80\xbf", "??", "stray continuation bytes are one sequence each"},
        {"\xff\xfe", "??", "bytes that can never start a sequence"},
        {"\xc3\xa5\xc3", "\xe5?", "a good letter before a cut sequence survives"},
        {"\xe2\x82\xac\xe2\x82\xac", "\x80\x80", "two complete sequences back to back"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8ToCodePage(c.utf8, 1252), c.bytes) << c.why;
}

// 437 and 65001 are refused in both directions, and the EConvertError message names the refused
// code page number.
TEST(CodePage, UnknownCodePageIsRefused)
{
    EXPECT_FALSE(IsSupportedCodePage(437));
    EXPECT_FALSE(IsSupportedCodePage(65001));
    try {
        CodePageToUtf8("x", 437);
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Code page 437 is not supported");
    }
    EXPECT_THROW(Utf8ToCodePage("x", 65001), EConvertError);
}

// The inputs are byte strings in the given code page, so the same bytes can be a case pair in one
// page and unrelated symbols in another. The rows check that folding follows each page's own
// letters, not ASCII alone and not a fixed 0x20 offset.
TEST(CodePage, SameTextIgnoringCaseFoldsEveryLetterOfTheCodePageNotOnlyAsciiOnes)
{
    const struct
    {
        int codePage;
        const char *a;
        const char *b;
        bool same;
        const char *why;
    } cases[] = {
        {1252, "\xd6REBRO", "\xf6rebro", true, "Ö and ö"},
        {1252, "\xc5M\xc5L", "\xe5m\xe5l", true, "Å and å"},
        {1252, "\x8a\x9f", "\x9a\xff", true, "Š š and Ÿ ÿ sit in the 0x80 row of 1252"},
        {28605, "\xa6", "\xa8", true, "8859-15 has Š and š at 0xA6 and 0xA8"},
        {28591, "\xa6", "\xa8", false, "in 8859-1 the same bytes are ¦ and ¨"},
        {850, "\x99\x8e", "\x94\x84", true, "850 has Ö Ä at 0x99 0x8E and ö ä at 0x94 0x84"},
        {1252, "\x99", "\x94", false, "those bytes are ™ and ” in 1252"},
        {1252, "\xd6", "O", false, "a letter with a mark is not the plain letter"},
        {1252, "\xdf", "ss", false, "one character never matches two"},
        {1252, "Kund", "kUND", true, "ASCII letters fold as before"},
        {1252, "\xd7", "\xf7", false, "× and ÷ are no case pair although 0xD7 and 0xF7 are 0x20 apart"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SameTextIgnoringCase(c.a, c.b, c.codePage), c.same) << c.why;
}
