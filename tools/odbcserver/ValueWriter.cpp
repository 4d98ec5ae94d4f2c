// Text forms of row values on the wire.
#include "tools/odbcserver/ValueWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace lumora {

namespace {

// Bytes that would end or split a bare value: control bytes, blank, DEL, comma and double quote.
constexpr std::array<bool, 256> SpecialBytes = [] {
    std::array<bool, 256> special {};
    for (int byte = 0; byte <= 0x20; ++byte)
        special[static_cast<std::size_t>(byte)] = true;
    special[0x7F] = true;
    special[static_cast<unsigned char>(',')] = true;
    special[static_cast<unsigned char>('"')] = true;
    return special;
}();

// An empty value and a lone NullValueByte are quoted, so that neither reads the same as the bare
// marker AppendNullValue writes.
bool NeedsQuotes(std::string_view value)
{
    if (value.empty() || (value.size() == 1 && value[0] == NullValueByte))
        return true;
    for (const char c : value) {
        if (SpecialBytes[static_cast<unsigned char>(c)])
            return true;
    }
    return false;
}

// Writes the magnitude zero-padded to at least `width` digits, sign first; padding never
// truncates. For example 7 with width 2 gives "07", and 2024 with width 2 stays "2024".
void AppendNumber(std::string &out, int value, int width)
{
    std::array<char, 16> digits {};
    const auto [end, ec]
        = std::to_chars(digits.data(), digits.data() + digits.size(), value < 0 ? -value : value);
    const auto length = static_cast<int>(end - digits.data());
    if (value < 0)
        out += '-';
    for (int i = length; i < width; ++i)
        out += '0';
    out.append(digits.data(), end);
    (void)ec;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the run of `c` (any case) starting at `pos`.
std::size_t RunLength(std::string_view format, std::size_t pos, char c)
{
    // `c` must be lowercase, since only the format side is folded; for example "YYyy-mm" at 0 with
    // 'y' gives 4.
    std::size_t n = 0;
    while (pos + n < format.size() && Lower(format[pos + n]) == c)
        ++n;
    return n;
}

} // namespace

// The raw bytes go in first; FinishTextValue then quotes them where they lie.
void AppendTextValue(std::string &row, std::string_view value)
{
    const std::size_t start = row.size();
    row.append(value);
    FinishTextValue(row, start);
}

// Quotes the bytes from `start` to the end of `row` in place when they need it: they are wrapped
// in double quotes and each inner quote is doubled. For example a"b (length 3, quotes 1) grows by
// 3 bytes to "a""b".
void FinishTextValue(std::string &row, std::size_t start)
{
    const std::size_t length = row.size() - start;
    if (!NeedsQuotes(std::string_view(row).substr(start)))
        return;
    const auto quotes = static_cast<std::size_t>(
        std::count(row.begin() + static_cast<std::ptrdiff_t>(start), row.end(), '"'));
    // The pointer is taken after the resize, which may reallocate the row.
    row.resize(row.size() + quotes + 2);
    char *const base = row.data() + start;
    if (quotes == 0) {
        // The common case, a value with blanks: one move makes room for the opening quote.
        std::memmove(base + 1, base, length);
    } else {
        // Filled from the back so that every byte moves once.
        std::size_t to = length + quotes + 1;
        // `to` starts at the closing quote's slot, so the last byte lands just before it and the
        // first lands at base[1].
        for (std::size_t from = length; from-- > 0;) {
            base[--to] = base[from];
            if (base[from] == '"')
                base[--to] = '"';
        }
    }
    base[0] = '"';
    base[length + quotes + 1] = '"';
    // Rows are ended by 0x00, so that byte cannot travel inside a value.
    for (char *zero = static_cast<char *>(std::memchr(base + 1, '\0', length + quotes)); zero != nullptr;
         zero = static_cast<char *>(
             std::memchr(zero, '\0', static_cast<std::size_t>(base + length + quotes + 1 - zero))))
        *zero = ' ';
}

// A null is the single NullValueByte, never quoted.
void AppendNullValue(std::string &row)
{
    row += NullValueByte;
}

// Two uppercase digits per byte, high nibble first; 0x0A 0xFF becomes "0AFF", and an empty input
// appends nothing.
void AppendHexValue(std::string &row, std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    const std::size_t start = row.size();
    row.resize(start + 2 * bytes.size());
    char *out = row.data() + start;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = Digits[byte >> 4];
        *out++ = Digits[byte & 0x0F];
    }
}

// Each CR LF pair folds to the one byte 0x1A before hex encoding, while a lone CR or LF is kept;
// "a\r\nb" gives bytes 61 1A 62, sent as "611A62".
void AppendMemoValue(std::string &row, std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            folded += '\x1A';
            ++i;
        } else {
            folded += text[i];
        }
    }
    AppendHexValue(row, folded);
}

// 24 bytes hold any int64 in decimal, which takes at most 20 characters.
void AppendIntegerValue(std::string &row, std::int64_t value)
{
    std::array<char, 24> buffer {};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    row.append(buffer.data(), end);
}

// std::to_chars without a format writes the shortest text that reads back as the same double, for
// example "0.1".
void AppendDoubleValue(std::string &row, double value)
{
    std::array<char, 32> buffer {};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    row.append(buffer.data(), end);
}

// Format letters are case-insensitive, and text in single or double quotes is copied as is up to
// the matching quote or the end. An 'm' right after an 'h' token means minutes; literal characters
// leave that state alone, so "hh:mm" prints the minute, while "hh dd mm" prints the month.
std::string FormatTimestamp(std::string_view format, const TTimestampParts &parts)
{
    std::string out;
    bool afterHour = false;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        const char token = Lower(c);
        if (c == '\'' || c == '"') {
            const std::size_t close = format.find(c, pos + 1);
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(pos + 1, end - pos - 1));
            pos = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        const std::size_t run = RunLength(format, pos, token);
        switch (token) {
        case 'y':
            if (run >= 3)
                AppendNumber(out, parts.Year, 4);
            else
                AppendNumber(out, parts.Year % 100, 2);
            afterHour = false;
            // One or two 'y' give a two-digit year; three or more give four digits and consume at
            // most four letters, so "yyyyyy" prints the year as "2024" and then "24".
            pos += run >= 3 ? std::min<std::size_t>(run, 4) : run;
            continue;
        case 'm':
            // A single letter prints unpadded, two print two digits; a longer run starts a new
            // token after the second letter.
            AppendNumber(out, afterHour ? parts.Minute : parts.Month, run >= 2 ? 2 : 1);
            afterHour = false;
            pos += std::min<std::size_t>(run, 2);
            continue;
        case 'd':
            AppendNumber(out, parts.Day, run >= 2 ? 2 : 1);
            afterHour = false;
            pos += std::min<std::size_t>(run, 2);
            continue;
        case 'h':
            AppendNumber(out, parts.Hour, run >= 2 ? 2 : 1);
            afterHour = true;
            pos += std::min<std::size_t>(run, 2);
            continue;
        case 'n':
            AppendNumber(out, parts.Minute, run >= 2 ? 2 : 1);
            afterHour = false;
            pos += std::min<std::size_t>(run, 2);
            continue;
        case 's':
            AppendNumber(out, parts.Second, run >= 2 ? 2 : 1);
            afterHour = false;
            pos += std::min<std::size_t>(run, 2);
            continue;
        case 'z':
            // Three or more 'z' give three digits; fewer print unpadded.
            AppendNumber(out, parts.Millisecond, run >= 3 ? 3 : 1);
            afterHour = false;
            pos += std::min<std::size_t>(run, 3);
            continue;
        default:
            out += c;
            ++pos;
        }
    }
    return out;
}

} // namespace lumora
