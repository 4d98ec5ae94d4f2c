// Text forms of row values on the wire.
#include "tools/odbcserver/ValueWriter.h"

#include <array>
#include <charconv>

namespace lumora {

namespace {

bool NeedsQuotes(std::string_view value)
{
    if (value.empty() || (value.size() == 1 && value[0] == NullValueByte))
        return true;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == ',' || c == '"')
            return true;
    }
    return false;
}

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
    std::size_t n = 0;
    while (pos + n < format.size() && Lower(format[pos + n]) == c)
        ++n;
    return n;
}

} // namespace

void AppendTextValue(std::string &row, std::string_view value)
{
    const std::size_t start = row.size();
    row.append(value);
    FinishTextValue(row, start);
}

void FinishTextValue(std::string &row, std::size_t start)
{
    const std::string_view value = std::string_view(row).substr(start);
    if (!NeedsQuotes(value))
        return;
    std::size_t quotes = 0;
    for (const char c : value)
        quotes += c == '"' ? 1 : 0;
    // Grown once, then filled from the back so that every byte moves only once.
    const std::size_t length = value.size();
    row.resize(row.size() + quotes + 2);
    char *const base = row.data() + start;
    std::size_t to = length + quotes + 2;
    base[--to] = '"';
    for (std::size_t from = length; from-- > 0;) {
        const char c = base[from];
        if (c == '"') {
            base[--to] = '"';
            base[--to] = '"';
        } else {
            // Rows are ended by 0x00, so that byte cannot travel inside a value.
            base[--to] = c == '\0' ? ' ' : c;
        }
    }
    base[--to] = '"';
}

void AppendNullValue(std::string &row)
{
    row += NullValueByte;
}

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

void AppendIntegerValue(std::string &row, std::int64_t value)
{
    std::array<char, 24> buffer {};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    row.append(buffer.data(), end);
}

void AppendDoubleValue(std::string &row, double value)
{
    std::array<char, 32> buffer {};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    row.append(buffer.data(), end);
}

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
            pos += run >= 3 ? std::min<std::size_t>(run, 4) : run;
            continue;
        case 'm':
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
