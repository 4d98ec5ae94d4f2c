// Trimming, case folding and integer conversion with the platform's rules.
#include "platform/core/StrUtils.h"

#include "platform/core/Exceptions.h"

#include <charconv>
#include <limits>

namespace lumora {

namespace {

// Any byte up to 0x20 counts as blank, control characters included; the unsigned cast keeps bytes
// from 0x80 up, such as UTF-8 sequences, from counting.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Only ASCII letters change; every other byte, UTF-8 included, passes through as it is.
char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Trim(std::string_view s)
{
    return TrimRight(TrimLeft(s));
}

std::string TrimLeft(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s)
{
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = ToUpper(c);
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = ToLower(c);
    return r;
}

// Compares byte by byte after upper-casing ASCII letters, as unsigned values so that bytes from
// 0x80 sort after ASCII; when one text is a prefix of the other the shorter sorts first, e.g. "ab"
// before "ABC".
int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ToUpper(a[i]));
        const auto cb = static_cast<unsigned char>(ToUpper(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Texts of different lengths never compare equal, so the size test skips the scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool TryStrToInt64(std::string_view s, std::int64_t &value)
{
    // Only spaces are skipped before the sign, not tabs or other blanks; anything after the last
    // digit, even a space, fails the conversion.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is rejected here.
    if (i >= s.size())
        return false;
    // Accumulate as unsigned so that the most negative value is representable.
    std::uint64_t magnitude = 0;
    // The negative limit is one more than the positive, so "-9223372036854775808" accumulates to
    // 2^63 and the two's-complement negation below yields the minimum int64.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < s.size(); ++i) {
        const int digit = base == 16 ? HexDigit(s[i]) : ((s[i] >= '0' && s[i] <= '9') ? s[i] - '0' : -1);
        if (digit < 0)
            return false;
        // Checks whether magnitude * base + digit would pass the limit by dividing instead of
        // multiplying, so the test itself cannot overflow.
        if (magnitude > (limit - std::uint64_t(digit)) / std::uint64_t(base)) {
            // Hexadecimal may fill all 64 bits, as the platform reads $FFFFFFFFFFFFFFFF as -1.
            if (base != 16 || negative || magnitude > (~std::uint64_t(0) - std::uint64_t(digit)) / 16)
                return false;
        }
        magnitude = magnitude * std::uint64_t(base) + std::uint64_t(digit);
    }
    // A magnitude above the int64 range, reachable only by unsigned hexadecimal, reinterprets as
    // negative: "$FFFFFFFFFFFFFFFF" becomes -1.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool TryStrToInt(std::string_view s, int &value)
{
    std::int64_t v = 0;
    if (!TryStrToInt64(s, v))
        return false;
    // A 32-bit hexadecimal value such as $FFFFFFFF reads as -1, as on the platform.
    const bool hex = s.find('$') != std::string_view::npos || s.find("0x") != std::string_view::npos
        || s.find("0X") != std::string_view::npos;
    // E.g. "$80000000" reads as 2147483648 and maps to -2147483648; a hexadecimal value wider than
    // 32 bits falls through to the range check below and fails.
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
        value = static_cast<int>(static_cast<std::uint32_t>(v));
        return true;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

std::int64_t StrToInt64(std::string_view s)
{
    std::int64_t v = 0;
    if (!TryStrToInt64(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

int StrToIntDef(std::string_view s, int fallback)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : fallback;
}

std::string IntToStr(std::int64_t value)
{
    // Twenty characters hold any int64 with its sign, so the 24-byte buffer is large enough.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string IntToHex(std::uint64_t value, int digits)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    // to_chars writes lower-case hexadecimal digits, which are folded to upper case here.
    std::string r = UpperCase(std::string_view(buf, std::size_t(res.ptr - buf)));
    // Pads with leading zeros up to `digits` but never truncates: IntToHex(255, 4) gives "00FF",
    // IntToHex(0x12345, 2) gives "12345".
    if (int(r.size()) < digits)
        r.insert(0, std::size_t(digits) - r.size(), '0');
    return r;
}

std::string StringReplace(
    std::string_view s, std::string_view from, std::string_view to, bool all, bool ignoreCase)
{
    if (from.empty())
        return std::string(s);
    // Upper-casing keeps every byte in place, so positions found in the folded copies index the
    // original text, whose spelling is what gets copied.
    const std::string haystack = ignoreCase ? UpperCase(s) : std::string(s);
    const std::string needle = ignoreCase ? UpperCase(from) : std::string(from);
    std::string result;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const std::size_t hit = haystack.find(needle, pos);
        if (hit == std::string::npos)
            break;
        result.append(s.substr(pos, hit - pos));
        result.append(to);
        // The search resumes after the replaced text, so inserted text is never searched again:
        // replacing "a" with "aa" in "aa" gives "aaaa".
        pos = hit + from.size();
        if (!all)
            break;
    }
    result.append(s.substr(std::min(pos, s.size())));
    return result;
}

std::vector<std::string> SplitString(std::string_view s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // Every separator closes one part, so an empty text yields one empty part and "a,,b,"
        // yields "a", "", "b" and "".
        const std::size_t hit = s.find(separator, start);
        parts.emplace_back(
            s.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start));
        if (hit == std::string_view::npos)
            break;
        start = hit + 1;
    }
    return parts;
}

} // namespace lumora
