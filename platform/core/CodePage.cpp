// Tables of the single-byte code pages we know and the conversion to and from UTF-8.
#include "platform/core/CodePage.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace lumora {

namespace {

// Every code page here is ASCII in its lower half, so a table holds the characters of bytes 0x80-0xFF.
using THighHalf = std::array<char16_t, 128>;

// Windows-1252. The five bytes Windows leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// C1 controls of the same value, so that every byte survives a trip through Unicode.
constexpr THighHalf Windows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // F8
};

// ISO 8859-1: every byte is the code point of the same value.
constexpr THighHalf MakeLatin1()
{
    THighHalf table {};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char16_t>(0x80 + i);
    return table;
}
constexpr THighHalf Iso8859_1 = MakeLatin1();

// ISO 8859-15: Latin-1 with eight places given to the euro sign and the letters French and Finnish lacked.
constexpr THighHalf MakeLatin9()
{
    THighHalf table = MakeLatin1();
    table[0xA4 - 0x80] = 0x20AC;
    table[0xA6 - 0x80] = 0x0160;
    table[0xA8 - 0x80] = 0x0161;
    table[0xB4 - 0x80] = 0x017D;
    table[0xB8 - 0x80] = 0x017E;
    table[0xBC - 0x80] = 0x0152;
    table[0xBD - 0x80] = 0x0153;
    table[0xBE - 0x80] = 0x0178;
    return table;
}
constexpr THighHalf Iso8859_15 = MakeLatin9();

// IBM 850 (DOS Latin-1): accented letters, box drawing and a few symbols.
constexpr THighHalf Ibm850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8
};

// The reverse of a table: (character, byte) pairs sorted by character, for a binary search.
using TReverseTable = std::array<std::pair<char16_t, unsigned char>, 128>;

TReverseTable MakeReverse(const THighHalf &table)
{
    TReverseTable reverse {};
    for (std::size_t i = 0; i < table.size(); ++i)
        reverse[i] = {table[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(reverse.begin(), reverse.end());
    return reverse;
}

struct TCodePage
{
    const THighHalf &ToUnicode;
    const TReverseTable &FromUnicode;
};

const TCodePage &FindCodePage(int codePage)
{
    static const TReverseTable reverse1252 = MakeReverse(Windows1252);
    static const TReverseTable reverse28591 = MakeReverse(Iso8859_1);
    static const TReverseTable reverse28605 = MakeReverse(Iso8859_15);
    static const TReverseTable reverse850 = MakeReverse(Ibm850);
    static const TCodePage cp1252 {Windows1252, reverse1252};
    static const TCodePage cp28591 {Iso8859_1, reverse28591};
    static const TCodePage cp28605 {Iso8859_15, reverse28605};
    static const TCodePage cp850 {Ibm850, reverse850};
    switch (codePage) {
    case 1252:
        return cp1252;
    case 28591:
        return cp28591;
    case 28605:
        return cp28605;
    case 850:
        return cp850;
    default:
        throw EConvertError("Code page " + IntToStr(codePage) + " is not supported");
    }
}

// Each byte's character of a code page, case-folded: two bytes match without regard to case exactly
// when their entries are equal.
using TFoldTable = std::array<char32_t, 256>;

TFoldTable MakeFoldTable(const THighHalf &highHalf)
{
    TFoldTable table {};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = FoldCase(b < 0x80 ? static_cast<char32_t>(b) : highHalf[b - 0x80]);
    return table;
}

const TFoldTable &FindFoldTable(int codePage)
{
    switch (codePage) {
    case 1252: {
        static const TFoldTable table = MakeFoldTable(Windows1252);
        return table;
    }
    case 28591: {
        static const TFoldTable table = MakeFoldTable(Iso8859_1);
        return table;
    }
    case 28605: {
        static const TFoldTable table = MakeFoldTable(Iso8859_15);
        return table;
    }
    case 850: {
        static const TFoldTable table = MakeFoldTable(Ibm850);
        return table;
    }
    default:
        throw EConvertError("Code page " + IntToStr(codePage) + " is not supported");
    }
}

} // namespace

bool IsSupportedCodePage(int codePage)
{
    return codePage == 1252 || codePage == 28591 || codePage == 28605 || codePage == 850;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage)
{
    const TCodePage &table = FindCodePage(codePage);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            AppendUtf8(out, table.ToUnicode[b - 0x80]);
    }
    return out;
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage, char replacement)
{
    const TCodePage &table = FindCodePage(codePage);
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const TUtf8Sequence d = DecodeUtf8(utf8, pos);
        pos += d.Length;
        if (!d.Valid) {
            out += replacement;
        } else if (d.Code < 0x80) {
            out += static_cast<char>(d.Code);
        } else if (d.Code > 0xFFFF) {
            out += replacement;
        } else {
            const auto c = static_cast<char16_t>(d.Code);
            const auto it = std::lower_bound(table.FromUnicode.begin(), table.FromUnicode.end(), c,
                [](const std::pair<char16_t, unsigned char> &e, char16_t v) { return e.first < v; });
            if (it != table.FromUnicode.end() && it->first == c)
                out += static_cast<char>(it->second);
            else
                out += replacement;
        }
    }
    return out;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b, int codePage)
{
    const TFoldTable &fold = FindFoldTable(codePage);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&fold](char x, char y) {
        return fold[static_cast<unsigned char>(x)] == fold[static_cast<unsigned char>(y)];
    });
}

} // namespace lumora
