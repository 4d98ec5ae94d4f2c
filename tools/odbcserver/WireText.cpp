// Text conversions between the wire's code page, UTF-16 and UTF-8.
#include "tools/odbcserver/WireText.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; malformed input gives U+FFFD and moves on by one byte.
char32_t DecodeUtf8(std::string_view s, std::size_t &pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++pos;
        return Replacement;
    }
    if (pos + static_cast<std::size_t>(length) > s.size()) {
        ++pos;
        return Replacement;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return Replacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t Minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return Replacement;
    }
    pos += static_cast<std::size_t>(length);
    return cp;
}

void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00
            && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

TWireCodePage::TWireCodePage(int codePage)
    : FCodePage(codePage)
    , FFromWide(0x10000, -1)
{
    if (!IsSupportedCodePage(codePage))
        throw EConvertError("Unsupported code page: " + IntToStr(codePage));
    for (int byte = 0; byte < 256; ++byte) {
        const std::string utf8 = CodePageToUtf8(std::string(1, static_cast<char>(byte)), codePage);
        std::size_t pos = 0;
        const char32_t cp = utf8.empty() ? Replacement : DecodeUtf8(utf8, pos);
        const char16_t unit = cp < 0x10000 ? static_cast<char16_t>(cp) : static_cast<char16_t>(Replacement);
        FToWide[static_cast<std::size_t>(byte)] = unit;
        if (unit != Replacement && FFromWide[unit] < 0)
            FFromWide[unit] = static_cast<std::int16_t>(byte);
    }
}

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
    out.resize(start + count);
    char *target = out.data() + start;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
            continue; // the second half of a pair already gave its one replacement character
        const std::int16_t byte = FFromWide[unit];
        target[written++] = byte < 0 ? '?' : static_cast<char>(byte);
    }
    out.resize(start + written);
}

std::string TWireCodePage::ToBytes(std::u16string_view text) const
{
    std::string out;
    AppendBytes(out, text.data(), text.size());
    return out;
}

} // namespace lumora
