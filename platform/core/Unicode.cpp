// UTF-8 and UTF-16 encoding and decoding, and Unicode case folding.
#include "platform/core/Unicode.h"

#include "platform/core/Exceptions.h"

#include <clocale>
#include <cwctype>

namespace lumora {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx; masking keeps the top two bits, so 0xA9 & 0xC0
// = 0x80 counts and 0xC3 & 0xC0 = 0xC0 does not.
bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// A high surrogate carries the upper 10 bits of a code point above U+FFFF in UTF-16; a low
// surrogate (below) carries the lower 10.
bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

char32_t FoldCase(char32_t c)
{
    // ASCII folds without the locale, and only A to Z change, so ASCII results never depend on
    // locale data.
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    // Created once, on the first non-ASCII call; if C.UTF-8 is missing the handle stays empty and
    // every later non-ASCII call raises.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t {});
    if (unicode == locale_t {})
        throw EConvertError("Unicode character data (locale C.UTF-8) is not installed");
    // A character without a case mapping comes back unchanged from both calls.
    const auto upper = ::towupper_l(static_cast<wint_t>(c), unicode);
    return static_cast<char32_t>(::towlower_l(upper, unicode));
}

// The byte count follows the range: U+00E9 is below 0x800, so it becomes 0xC0 | 0x03 = 0xC3 and
// 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

TUtf8Sequence DecodeUtf8(std::string_view s, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    // A byte below 0x80 is its own code point.
    if (lead < 0x80)
        return {lead, true, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    // The lead's high bits announce the length and its low bits start the code; `smallest` is the
    // least code point that needs this length, so C0 80 decodes to 0, below 0x80, and is rejected
    // as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or 0xF8 to 0xFF is invalid and takes one byte.
        return {0, false, 1};
    }
    std::size_t n = 1;
    // Stops at the first byte that is not a continuation, or at the end of `s`, so E2 82 41 yields
    // n = 2 and leaves 0x41 for the next call.
    while (n < length && pos + n < s.size() && IsContinuation(static_cast<unsigned char>(s[pos + n]))) {
        code = (code << 6) | (static_cast<unsigned char>(s[pos + n]) & 0x3F);
        ++n;
    }
    // The range test rejects F4 90 80 80 (0x110000); the surrogate test rejects ED A0 80 (0xD800).
    const bool valid = n == length && code >= smallest && code <= 0x10FFFF
        && !(IsHighSurrogate(code) || IsLowSurrogate(code));
    return {code, valid, n};
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // A code point never takes more UTF-16 units than UTF-8 bytes, so this reserve is enough.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const TUtf8Sequence sequence = DecodeUtf8(utf8, pos);
        if (!sequence.Valid) {
            // Resuming at the next byte gives each byte of the sequence its own replacement.
            out += static_cast<char16_t>(ReplacementCharacter);
            ++pos;
            continue;
        }
        const char32_t c = sequence.Code;
        // U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, 0xF600 & 0x3FF = 0x200
        // gives DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        pos += sequence.Length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    // Only a lower bound: units from U+0080 up take two or three bytes.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i then skips the low unit.
        if (IsHighSurrogate(c) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = ReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace lumora
