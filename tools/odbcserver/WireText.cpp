// Text conversions between the wire's code page and UTF-16.
#include "tools/odbcserver/WireText.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"

#include <algorithm>

namespace lumora {

// Builds both tables once from the platform's code-page conversion, so later calls never touch it;
// an unsupported code page throws before any table is filled.
TWireCodePage::TWireCodePage(int codePage)
    : FCodePage(codePage)
    , FFromWide(0x10000, -1)
{
    if (!IsSupportedCodePage(codePage))
        throw EConvertError("Unsupported code page: " + IntToStr(codePage));
    for (int byte = 0; byte < 256; ++byte) {
        // Each byte is converted on its own; a byte that does not come back as exactly one UTF-16
        // unit reads as the replacement character.
        const std::u16string wide
            = Utf8ToUtf16(CodePageToUtf8(std::string(1, static_cast<char>(byte)), codePage));
        const char16_t unit = wide.size() == 1 ? wide[0] : static_cast<char16_t>(ReplacementCharacter);
        FToWide[static_cast<std::size_t>(byte)] = unit;
        // When two bytes give the same unit, the lowest byte keeps it. The replacement character
        // is never entered, so text holding it goes out as "?".
        if (unit != ReplacementCharacter && FFromWide[unit] < 0)
            FFromWide[unit] = static_cast<std::int16_t>(byte);
    }
    // FAsciiSame needs every unit 0x00–0x7F to map back to the byte of the same value.
    FAsciiSame = true;
    for (char16_t unit = 0; unit < 0x80; ++unit)
        FAsciiSame = FAsciiSame && FFromWide[unit] == static_cast<std::int16_t>(unit);
}

// One unit per byte, so the result has exactly as many units as there are bytes, and an empty view
// gives an empty string.
std::u16string TWireCodePage::ToWide(std::string_view bytes) const
{
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = FToWide[static_cast<unsigned char>(bytes[i])];
    return out;
}

void TWireCodePage::AppendBytes(std::string &out, const char16_t *text, std::size_t count) const
{
    const std::size_t start = out.size();
    // Each unit gives at most one byte, so `count` bytes are enough; what a surrogate pair leaves
    // over is cut off at the end.
    out.resize(start + count);
    char *target = out.data() + start;
    std::size_t written = 0;
    constexpr std::size_t Run = 16;
    std::size_t i = 0;
    while (i < count) {
        // Most archive text is ASCII: a run of it is narrowed as a whole, which the compiler vectorises.
        if (FAsciiSame && i + Run <= count) {
            // The OR of the run's units is below 0x80 only if each unit is. For example, "abc…"
            // stays below 0x80, but one "é" (0xE9) in the run sends the whole run down the
            // unit-by-unit path.
            char16_t any = 0;
            for (std::size_t k = 0; k < Run; ++k)
                any |= text[i + k];
            if (any < 0x80) {
                for (std::size_t k = 0; k < Run; ++k)
                    target[written + k] = static_cast<char>(text[i + k]);
                written += Run;
                i += Run;
                continue;
            }
        }
        // A run that is not all ASCII goes unit by unit, so that no unit is looked at twice.
        for (const std::size_t end = std::min(count, i + Run); i < end; ++i) {
            // After these at most 16 units, the outer loop tries the ASCII fast path again from
            // the new position.
            const char16_t unit = text[i];
            const std::int16_t byte = FFromWide[unit];
            if (byte >= 0) {
                target[written++] = static_cast<char>(byte);
                continue;
            }
            // Surrogates are never in the table, so a pair comes here and gives one replacement character.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00
                && text[i + 1] <= 0xDFFF)
                ++i;
            // An unmapped unit, a lone surrogate or a whole pair each give one "?".
            target[written++] = '?';
        }
    }
    // The string shrinks by one byte for each surrogate pair read as a single unit.
    out.resize(start + written);
}

bool TWireCodePage::AppendUtf8(std::string &out, std::string_view utf8) const
{
    const std::size_t start = out.size();
    out.resize(start + utf8.size()); // never more bytes than UTF-8 has
    char *target = out.data() + start;
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t count = utf8.size();
    std::size_t written = 0;
    constexpr std::size_t Run = 16;
    std::size_t i = 0;
    // `fail` cuts `out` back to its length on entry, so a false result leaves the caller's text as
    // it was.
    const auto fail = [&] {
        out.resize(start);
        return false;
    };
    const auto continuation = [&](std::size_t at) {
        return at < count && (in[at] & 0xC0) == 0x80;
    };
    while (i < count) {
        if (FAsciiSame && i + Run <= count) {
            unsigned char any = 0;
            for (std::size_t k = 0; k < Run; ++k)
                any |= in[i + k];
            if (any < 0x80) {
                for (std::size_t k = 0; k < Run; ++k)
                    target[written + k] = static_cast<char>(in[i + k]);
                written += Run;
                i += Run;
                continue;
            }
        }
        for (const std::size_t end = std::min(count, i + Run); i < end;) {
            const unsigned char lead = in[i];
            char32_t unit = 0;
            if (lead < 0x80) {
                unit = lead;
                i += 1;
            } else if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
                // Two-byte leads start at 0xC2, since 0xC0 and 0xC1 could only give overlong
                // ASCII. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
                unit = static_cast<char32_t>(((lead & 0x1F) << 6) | (in[i + 1] & 0x3F));
                i += 2;
            } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
                unit = static_cast<char32_t>(
                    ((lead & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
                // Overlong forms and encoded surrogates are not well-formed.
                if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF))
                    return fail();
                i += 3;
            } else {
                // This fails for a continuation byte used as a lead, a lead of 0xF0 or above (four
                // bytes) and a sequence cut short by the end of the input.
                return fail();
            }
            // A decoded value is at most 0xFFFF here, so it always indexes inside the
            // 0x10000-entry table.
            const std::int16_t byte = FFromWide[unit];
            target[written++] = byte < 0 ? '?' : static_cast<char>(byte);
        }
    }
    out.resize(start + written);
    return true;
}

std::string TWireCodePage::ToBytes(std::u16string_view text) const
{
    std::string out;
    AppendBytes(out, text.data(), text.size());
    return out;
}

} // namespace lumora
