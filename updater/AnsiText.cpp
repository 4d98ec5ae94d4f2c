// Windows-1252 ↔ UTF-8 and the small text rules the updater shares between its readers.
#include "updater/AnsiText.h"

#include <array>
#include <cstdint>

namespace renovo {
namespace {

// Code points of the bytes 0x80–0x9F; the rest of Windows-1252 equals Latin-1.
constexpr std::array<char16_t, 32> HighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
    0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
    0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, which covers every code point this file passes, all below 0x10000.
// For example, U+20AC gives E2 82 AC.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<char> AnsiOf(char32_t cp)
{
    // ASCII and 0xA0–0xFF are their own byte. Other code points are found by their position in the
    // table: U+2026 at index 5 gives 0x85, while U+0080, which is not in the table, gives nothing.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == cp)
            return static_cast<char>(0x80 + i);
    return std::nullopt;
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi)
{
    std::string out;
    // Each byte yields at least one UTF-8 byte, so the input size is a lower bound for the output.
    out.reserve(ansi.size());
    for (unsigned char c : ansi) {
        // Bytes 0xA0–0xFF keep their value as code point and become two UTF-8 bytes.
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            AppendUtf8(out, HighControls[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8)
{
    // Empty input gives an empty string, not an empty optional.
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte's high bits; a continuation byte or a lead of 0xF8
        // and above gives 0 and fails.
        size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6    ? 2
            : (lead >> 4) == 0xE    ? 3
            : (lead >> 3) == 0x1E   ? 4
                                    : 0;
        if (length == 0 || i + length > utf8.size())
            return std::nullopt;
        char32_t cp = length == 1 ? lead
            : length == 2         ? (lead & 0x1F)
            : length == 3         ? (lead & 0x0F)
                                  : (lead & 0x07);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Four-byte characters decode but lie above 0xFF and outside the table, so they fail here.
        const auto ansi = AnsiOf(cp);
        if (!ansi)
            return std::nullopt;
        out += *ansi;
        i += length;
    }
    return out;
}

std::string LowerAscii(std::string_view text)
{
    // Bytes 0x80 and up pass unchanged, so UTF-8 text keeps its other characters.
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so text of unequal length is never copied.
    return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

std::optional<int32_t> ParseInteger32(std::string_view text)
{
    size_t i = 0;
    // Only spaces are skipped, and only in front; any trailing character, a space included, makes
    // the parse fail.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        // "0x" after the sign is taken in either letter case, like "$".
        hex = true;
        i += 2;
    }
    // Nothing left after the sign or prefix fails, e.g. "-", "+" or "$".
    if (i == text.size())
        return std::nullopt;
    // Negative decimal allows one more than positive, so "-2147483648" fits; hexadecimal allows
    // all 32 bits whatever the sign.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit, so `value` never exceeds limit × 16 + 15 and the 64-bit
        // arithmetic cannot overflow.
        if (value > limit)
            return std::nullopt;
    }
    // Negation is done in 32-bit unsigned: "-2147483648" gives 0x80000000, the lowest int32_t;
    // "$FFFFFFFF" gives −1, and so does "-$1".
    const auto bits = static_cast<uint32_t>(
        negative ? (0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value));
    return static_cast<int32_t>(bits);
}

} // namespace renovo
