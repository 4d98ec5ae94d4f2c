// Number and date formatting with the platform's rules: decimal digits come from std::to_chars (shortest
// round-trip form) and are rounded half away from zero as text, so no result depends on the C locale.
#include "platform/core/Format.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace lumora {

namespace {

// The platform's widest decimal precision; further digits print as zeros.
constexpr int MaxPrecision = 18;
// FloatToStr and the float masks show at most this many significant digits.
constexpr int GeneralPrecision = 15;
// From 10^18 on, fixed notation would need more digits than the precision holds.
constexpr int MaxFixedExponent = 18;
// Stands for "no limit on decimals" when rounding to significant digits only.
constexpr int AnyDecimals = 9999;

// Only the ASCII digits '0' to '9' count, so the result never depends on the C locale.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII letters only; any other byte, including each byte of a UTF-8 sequence, is returned
// unchanged.
char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Space and every control character below it count as blank; bytes from 0x80 up do not, because
// the char is read as unsigned.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Characters, not bytes, decide widths and precisions of texts: a UTF-8 continuation byte adds none.
std::size_t CharCount(std::string_view s)
{
    // Counts every byte that is not of the form 10xxxxxx, so "aé" (three bytes) counts as two
    // characters.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Returns the prefix that ends just before the lead byte of character number count + 1, so a
// multibyte character is never cut. A count of zero gives an empty view, and a count at or beyond
// the length gives the whole string.
std::string_view FirstChars(std::string_view s, std::size_t count)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == count)
                return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// Pads with leading zeros to at least `digits` digits and never truncates: (7, 3) gives "007", and
// (1234, 2) or a negative digit count leaves "1234".
std::string ZeroPadded(std::uint64_t value, int digits)
{
    std::string r = std::to_string(value);
    if (static_cast<int>(r.size()) < digits)
        r.insert(0, static_cast<std::size_t>(digits) - r.size(), '0');
    return r;
}

// NaN is tested first because it compares false with zero and would otherwise fall through to
// "INF".
std::string NonFiniteText(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// A finite value as 0.d1d2d3... x 10^Exponent; no digits for zero, never a trailing zero digit.
struct TDecimal
{
    bool Negative = false;
    // The significant digits only. For example 123.45 holds "12345" with Exponent 3, and 0.05
    // holds "5" with Exponent -1.
    std::string Digits;
    int Exponent = 0;

    bool IsZero() const { return Digits.empty(); }
    // The digit at position `index` of the digit string; zeros before and after it.
    char DigitAt(long index) const
    {
        // Answering '0' outside the stored digits lets callers read a fixed number of positions.
        // For 0.05, FractionDigits(3) reads indices -1, 0 and 1 and gets "050".
        return (index >= 0 && index < static_cast<long>(Digits.size()))
            ? Digits[static_cast<std::size_t>(index)]
            : '0';
    }
    // The integer part without leading zeros; empty below 1.
    std::string IntegerDigits() const
    {
        // Runs Exponent times, padding with zeros past the stored digits: "12" with Exponent 4
        // gives "1200". For Exponent of zero or below the loop does not run.
        std::string r;
        for (long i = 0; i < Exponent; ++i)
            r += DigitAt(i);
        return r;
    }
    // The first `count` decimals, zeros included.
    std::string FractionDigits(int count) const
    {
        std::string r;
        for (long i = 0; i < count; ++i)
            r += DigitAt(static_cast<long>(Exponent) + i);
        return r;
    }
};

// Zero, and negative zero because it compares equal, keeps the default: no digits and no sign.
TDecimal ToDecimal(double value)
{
    TDecimal d;
    if (value == 0)
        return d;
    d.Negative = value < 0;
    char buf[64];
    // The magnitude is printed so the text carries no sign; Negative keeps it. The shortest
    // round-trip form of 1234.5 is "1.2345e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (IsDigit(c))
            d.Digits += c;
    int exponent = 0;
    // std::from_chars does not accept a leading '+' on an integer, so it is dropped before the
    // exponent is parsed.
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // to_chars writes d.ddd x 10^e, and the layout here is 0.dddd x 10^(e+1). So "1.2345e+03"
    // becomes Digits "12345" with Exponent 4.
    d.Exponent = exponent + 1;
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    return d;
}

// Keeps at most `precision` significant digits and `decimals` decimals, rounding half away from zero.
void RoundDecimal(TDecimal &d, int precision, int decimals)
{
    // Keeps `keep` = min(precision, Exponent + decimals) digits. For 123.456 with 2 decimals, keep
    // = min(18, 3 + 2) = 5, and the dropped '6' rounds "12345" up to "12346", which is 123.46.
    if (d.IsZero())
        return;
    const long keep = std::min<long>(precision, static_cast<long>(d.Exponent) + decimals);
    if (keep >= static_cast<long>(d.Digits.size()))
        return;
    // A negative keep means every digit lies past the last decimal kept. For 0.0004 with 2
    // decimals, keep is -3 + 2 = -1, and the result is zero.
    if (keep < 0) {
        d = TDecimal();
        return;
    }
    // Only the first dropped digit decides. The sign is held apart, so the rounding goes half away
    // from zero. The digits are the shortest text, so 2.675 rounds to 2.68.
    const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        // A carry through trailing 9s drops them. For 9.996 with 2 decimals the kept "999" is
        // emptied and becomes "1" with Exponent 2, which is 10.
        while (!d.Digits.empty() && d.Digits.back() == '9')
            d.Digits.pop_back();
        // This also covers keep == 0. For 0.006 with 2 decimals the result is "1" with Exponent
        // -1, which is 0.01. For 0.004 no digit is left, and the value becomes zero below.
        if (d.Digits.empty()) {
            d.Digits = "1";
            ++d.Exponent;
        } else {
            ++d.Digits.back();
        }
    }
    // Keeps the invariant that Digits never ends in '0'. Rounding "1204" down to three digits
    // leaves "120", which becomes "12".
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    // A result of zero is reset whole, which also clears Negative, so a value that rounds away
    // never shows a minus sign.
    if (d.Digits.empty())
        d = TDecimal();
}

// Puts the separator after each digit that has a nonzero multiple of three digits to its right:
// "1234567" gives "1,234,567".
std::string GroupThousands(const std::string &digits, const std::string &separator)
{
    std::string r;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        r += digits[i];
        const std::size_t left = digits.size() - 1 - i;
        if (left > 0 && left % 3 == 0)
            r += separator;
    }
    return r;
}

// General format: the shorter of fixed and scientific notation, trailing zeros removed; the exponent
// carries a sign only when negative and has at least `exponentDigits` digits.
std::string FormatGeneral(double value, int precision, int exponentDigits, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // Precision is limited to 1..18 significant digits.
    precision = std::clamp(precision, 1, MaxPrecision);
    TDecimal d = ToDecimal(value);
    // Rounds before choosing the notation. 999999999999999.9 at 15 digits becomes "1" with
    // Exponent 16, which then prints in scientific form as "1E15".
    RoundDecimal(d, precision, AnyDecimals);
    if (d.IsZero())
        return "0";
    std::string r = d.Negative ? "-" : "";
    // Scientific form is used when the integer part needs more digits than the precision, or when
    // the value is below 0.0001 (Exponent < -3). So 0.00001 prints "1E-5", or "1E-005" with three
    // exponent digits.
    if (d.Exponent > precision || d.Exponent < -3) {
        r += d.Digits[0];
        if (d.Digits.size() > 1)
            r += fs.DecimalSeparator + d.Digits.substr(1);
        r += 'E';
        int exponent = d.Exponent - 1;
        if (exponent < 0) {
            r += '-';
            exponent = -exponent;
        }
        r += ZeroPadded(static_cast<std::uint64_t>(exponent), exponentDigits);
        return r;
    }
    const std::string integer = d.IntegerDigits();
    r += integer.empty() ? "0" : integer;
    // The digits after the point are exactly the stored ones past Exponent, so no trailing zeros
    // appear. For 0.05, decimals = 1 - (-1) = 2, giving "0.05".
    const long decimals = static_cast<long>(d.Digits.size()) - d.Exponent;
    if (decimals > 0)
        r += fs.DecimalSeparator + d.FractionDigits(static_cast<int>(decimals));
    return r;
}

// Scientific format: one integer digit, precision - 1 decimals, "E", the exponent's sign and at least
// `exponentDigits` digits.
std::string FormatExponent(double value, int precision, int exponentDigits, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    precision = std::clamp(precision, 1, MaxPrecision);
    TDecimal d = ToDecimal(value);
    RoundDecimal(d, precision, AnyDecimals);
    std::string r = d.Negative ? "-" : "";
    // Always prints `precision` digits, with DigitAt supplying the zeros. At precision 4, 1234.5
    // rounds to "1235" and prints "1.235E+003" with three exponent digits; zero prints
    // "0.000E+000".
    r += d.DigitAt(0);
    if (precision > 1) {
        r += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i)
            r += d.DigitAt(i);
    }
    // Zero has no digits, so its exponent is set to 0 instead of Exponent - 1.
    const int exponent = d.IsZero() ? 0 : d.Exponent - 1;
    r += exponent < 0 ? "E-" : "E+";
    r += ZeroPadded(static_cast<std::uint64_t>(std::abs(exponent)), exponentDigits);
    return r;
}

// Fixed notation with `decimals` decimals, grouped when asked; the sign is left to the caller.
struct TFixed
{
    bool Negative = false;
    std::string Text;
};

std::optional<TFixed> FormatFixedDigits(double value, int decimals, bool grouped, const TFormatSettings &fs)
{
    // Decimals are limited to 0..18.
    decimals = std::clamp(decimals, 0, MaxPrecision);
    TDecimal d = ToDecimal(value);
    // Rounds to 18 significant digits and to `decimals` places. A negative value that rounds to
    // zero loses its sign, so -0.001 with 2 decimals gives "0.00".
    RoundDecimal(d, MaxPrecision, decimals);
    // Checked after rounding: from 10^18 up (Exponent 19) there is no fixed form, and the callers
    // fall back to general format.
    if (d.Exponent > MaxFixedExponent)
        return std::nullopt;
    std::string integer = d.IntegerDigits();
    if (integer.empty())
        integer = "0";
    TFixed r;
    r.Negative = d.Negative;
    r.Text = grouped ? GroupThousands(integer, fs.ThousandSeparator) : integer;
    if (decimals > 0)
        r.Text += fs.DecimalSeparator + d.FractionDigits(decimals);
    return r;
}

// Values from 10^18 up come back in general format with 15 digits and an unpadded exponent, for
// example "1E18".
std::string FormatFixed(double value, int decimals, bool grouped, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    const std::optional<TFixed> fixed = FormatFixedDigits(value, decimals, grouped, fs);
    if (!fixed)
        return FormatGeneral(value, GeneralPrecision, 0, fs);
    return (fixed->Negative ? "-" : "") + fixed->Text;
}

// The currency layouts of the settings: CurrencyFormat 0-3 for positive amounts, NegCurrFormat 0-15
// for negative ones ("$" stands for the currency string).
std::string FormatCurrency(double value, int decimals, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    const std::optional<TFixed> fixed = FormatFixedDigits(value, decimals, true, fs);
    if (!fixed)
        return FormatGeneral(value, GeneralPrecision, 0, fs);
    // n is the grouped number without a sign; each layout below places the sign itself.
    const std::string &n = fixed->Text;
    const std::string &c = fs.CurrencyString;
    if (!fixed->Negative) {
        // A CurrencyFormat outside 1..3 uses layout 0, the currency string directly before the
        // number.
        switch (fs.CurrencyFormat) {
        case 1:
            return n + c;
        case 2:
            return c + " " + n;
        case 3:
            return n + " " + c;
        default:
            return c + n;
        }
    }
    // A NegCurrFormat outside 1..15 uses layout 0. With "$", ThousandSeparator "," and 2 decimals,
    // layout 8 turns -1234.5 into "-1,234.50 $".
    switch (fs.NegCurrFormat) {
    case 1:
        return "-" + c + n;
    case 2:
        return c + "-" + n;
    case 3:
        return c + n + "-";
    case 4:
        return "(" + n + c + ")";
    case 5:
        return "-" + n + c;
    case 6:
        return n + "-" + c;
    case 7:
        return n + c + "-";
    case 8:
        return "-" + n + " " + c;
    case 9:
        return "-" + c + " " + n;
    case 10:
        return n + " " + c + "-";
    case 11:
        return c + " " + n + "-";
    case 12:
        return c + " -" + n;
    case 13:
        return n + "- " + c;
    case 14:
        return "(" + c + " " + n + ")";
    case 15:
        return "(" + n + " " + c + ")";
    default:
        return "(" + c + n + ")";
    }
}

// ---- Format ----

class TFormatter
{
public:
    // Keeps views of the format, the arguments and the settings, so it must not outlive them;
    // Format builds and runs it within one expression.
    TFormatter(std::string_view format, std::initializer_list<TFormatArg> args, const TFormatSettings &fs)
        : FFormat(format)
        , FArgs(args)
        , FSettings(fs)
    { }

    // Text between placeholders is copied unchanged, and "%%" gives a single '%'.
    std::string Run()
    {
        std::string out;
        while (FPos < FFormat.size()) {
            const std::size_t percent = FFormat.find('%', FPos);
            // When no '%' is left, the count npos - FPos goes past the end, and substr clamps it,
            // so the rest of the format is copied.
            out.append(FFormat.substr(FPos, percent - FPos));
            if (percent == std::string_view::npos)
                break;
            FPos = percent + 1;
            // Peek answers '\0' at the end, so a lone '%' at the end reaches Placeholder and fails
            // there.
            if (Peek() == '%') {
                out += '%';
                ++FPos;
                continue;
            }
            out += Placeholder();
        }
        return out;
    }

private:
    // Upper bound of a width or precision: a bigger number is surely a broken format.
    static constexpr int MaxCount = 1 << 20;

    // Used for every malformed format and every type or count mismatch; the message quotes the
    // whole format.
    [[noreturn]] void Fail() const
    {
        throw EConvertError("Format '" + std::string(FFormat) + "' invalid or incompatible with argument");
    }

    char Peek() const { return FPos < FFormat.size() ? FFormat[FPos] : '\0'; }

    // Arguments are taken in order from FNextArg. An explicit "index:" moves FNextArg, and reading
    // past the last argument fails.
    const TFormatArg &NextArg()
    {
        if (FNextArg >= FArgs.size())
            Fail();
        return FArgs.begin()[FNextArg++];
    }

    // The argument must hold an int64 exactly; a double passed to %d fails instead of converting.
    std::int64_t IntArg()
    {
        const auto *v = std::get_if<std::int64_t>(&NextArg().Value());
        if (!v)
            Fail();
        return *v;
    }

    // Digits, or "*" taking the count from the next argument; nothing when neither is there.
    std::optional<std::int64_t> Count()
    {
        if (Peek() == '*') {
            ++FPos;
            return IntArg();
        }
        if (!IsDigit(Peek()))
            return std::nullopt;
        std::int64_t value = 0;
        while (IsDigit(Peek())) {
            // Checking after every digit stops at about 10 * MaxCount, far below the int64 limit.
            value = value * 10 + (FFormat[FPos++] - '0');
            if (value > MaxCount)
                Fail();
        }
        return value;
    }

    // %[index:][-][width][.precision]type
    std::string Placeholder()
    {
        // The first number is a width unless ':' follows it, in which case it is the argument
        // index: "%1:s" reads argument 1.
        std::optional<std::int64_t> width = Count();
        if (width && Peek() == ':') {
            ++FPos;
            // An index equal to the argument count passes this test, but the NextArg call that
            // follows then fails.
            if (*width < 0 || static_cast<std::size_t>(*width) > FArgs.size())
                Fail();
            FNextArg = static_cast<std::size_t>(*width);
            width.reset();
        }
        bool leftAlign = false;
        // '-' is accepted only before a width, as in "%-8s", or after an index, as in "%1:-8s",
        // since the index clears the width.
        if (!width && Peek() == '-') {
            leftAlign = true;
            ++FPos;
        }
        if (!width)
            width = Count();
        std::optional<std::int64_t> precision;
        if (Peek() == '.') {
            ++FPos;
            // A '.' with no digits means precision 0.
            precision = Count().value_or(0);
            // A negative precision from an argument means "none", as when it is left out.
            if (*precision < 0)
                precision.reset();
        }
        if (FPos >= FFormat.size())
            Fail();
        // Type letters are case-insensitive, so "%d" and "%D" are the same.
        std::string text = Convert(ToUpper(FFormat[FPos++]), precision);
        // A negative width from an argument pads nothing.
        const std::int64_t minWidth = std::clamp<std::int64_t>(width.value_or(0), 0, MaxCount);
        const std::size_t chars = CharCount(text);
        // Padding counts characters, not bytes: "%5s" with "é" (two bytes) adds four spaces.
        if (static_cast<std::size_t>(minWidth) > chars) {
            const std::string padding(static_cast<std::size_t>(minWidth) - chars, ' ');
            text = leftAlign ? text + padding : padding + text;
        }
        return text;
    }

    std::string Convert(char type, std::optional<std::int64_t> precision)
    {
        // The precision is capped at MaxCount before it is narrowed to int. A negative precision
        // never gets here, since Placeholder resets it.
        const auto prec = [&](int fallback) {
            return static_cast<int>(std::min<std::int64_t>(precision.value_or(fallback), MaxCount));
        };
        switch (type) {
        case 'D': {
            const std::int64_t v = IntArg();
            // Negating in unsigned arithmetic gives the magnitude of INT64_MIN, which signed
            // negation would overflow. The precision is the minimum digit count, so "%.3d" with -5
            // gives "-005".
            const std::uint64_t magnitude
                = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            return (v < 0 ? "-" : "") + ZeroPadded(magnitude, prec(0));
        }
        case 'U':
            return ZeroPadded(AsUnsigned(IntArg()), prec(0));
        case 'X':
            return IntToHex(AsUnsigned(IntArg()), prec(0));
        case 'P':
            return IntToHex(AsUnsigned(IntArg()), 8);
        case 'S': {
            const auto *v = std::get_if<std::string>(&NextArg().Value());
            if (!v)
                Fail();
            // The precision cuts the string to that many characters: "%.2s" with "abc" gives "ab".
            return precision ? std::string(FirstChars(*v, static_cast<std::size_t>(*precision))) : *v;
        }
        case 'E':
            // By default there are 15 significant digits and 3 exponent digits, so 1234.5 prints
            // as "1.23450000000000E+003".
            return FormatExponent(FloatArg(), prec(GeneralPrecision), 3, FSettings);
        case 'F':
            // %f and %n default to 2 decimals, and %n also groups thousands.
            return FormatFixed(FloatArg(), prec(2), false, FSettings);
        case 'G':
            return FormatGeneral(FloatArg(), prec(GeneralPrecision), 3, FSettings);
        case 'N':
            return FormatFixed(FloatArg(), prec(2), true, FSettings);
        case 'M':
            // %m defaults to the decimals given in the settings.
            return FormatCurrency(FloatArg(), prec(FSettings.CurrencyDecimals), FSettings);
        default:
            // Fail never returns, so the switch needs no return after it.
            Fail();
        }
    }

    double FloatArg()
    {
        const auto *v = std::get_if<double>(&NextArg().Value());
        if (!v)
            Fail();
        return *v;
    }

    // The arguments have lost their C++ type; a negative value in the 32-bit range is taken as the
    // 32-bit unsigned value, as the platform does for its Integer arguments.
    static std::uint64_t AsUnsigned(std::int64_t v)
    {
        // -1 gives 4294967295, while a value below the 32-bit range, such as -5000000000, keeps
        // its 64-bit two's complement.
        if (v < 0 && v >= std::numeric_limits<std::int32_t>::min())
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        return static_cast<std::uint64_t>(v);
    }

    std::string_view FFormat;
    std::initializer_list<TFormatArg> FArgs;
    const TFormatSettings &FSettings;
    std::size_t FPos = 0;
    // Placeholders after an explicit index go on from the argument after the one it named.
    std::size_t FNextArg = 0;
};

// ---- FormatFloat ----

bool IsQuote(char c)
{
    // Single and double quotes both start literal text in masks and date formats.
    return c == '"' || c == '\'';
}

// The end of a quoted text starting at `pos` (the index after the closing quote, or the end).
std::size_t SkipQuoted(std::string_view s, std::size_t pos)
{
    // Looks for the same quote character that opened the text. An unclosed quote runs to the end
    // of the string.
    const std::size_t close = s.find(s[pos], pos + 1);
    return close == std::string_view::npos ? s.size() : close + 1;
}

// Splits on ';' outside quotes and always returns at least one section: "0;" gives "0" and "", and
// a ';' inside quotes does not split.
std::vector<std::string_view> SplitSections(std::string_view mask)
{
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < mask.size()) {
        if (IsQuote(mask[i])) {
            i = SkipQuoted(mask, i);
        } else if (mask[i] == ';') {
            sections.push_back(mask.substr(start, i - start));
            start = ++i;
        } else {
            ++i;
        }
    }
    sections.push_back(mask.substr(start));
    return sections;
}

// An 'E' or 'e' is an exponent marker only when a sign follows it; otherwise it is a plain
// character.
bool IsExponentMarker(std::string_view s, std::size_t i)
{
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// What one section of a float mask asks for.
struct TMaskLayout
{
    int IntPlaces = 0; // digit placeholders before the decimal point
    int DecPlaces = 0; // digit placeholders after it
    int MinInt = 0; // integer digits shown at least: from the first "0" on
    int MinDec = 0; // decimals shown at least: up to the last "0"
    bool Grouped = false;
    bool Scientific = false;
    int ExponentDigits = 0;

    // "#,##0.0#" gives IntPlaces 4, DecPlaces 2, MinInt 1, MinDec 1 and Grouped.
    explicit TMaskLayout(std::string_view section)
    {
        bool afterPoint = false;
        int firstZero = -1;
        std::size_t i = 0;
        while (i < section.size()) {
            const char c = section[i];
            if (IsQuote(c)) {
                i = SkipQuoted(section, i);
                continue;
            }
            // Once the exponent is read, later characters add no placeholders.
            if (Scientific) {
                ++i;
                continue;
            }
            if (c == '0' || c == '#') {
                if (afterPoint) {
                    ++DecPlaces;
                    if (c == '0')
                        MinDec = DecPlaces;
                } else {
                    if (c == '0' && firstZero < 0)
                        firstZero = IntPlaces;
                    ++IntPlaces;
                }
            } else if (c == '.') {
                afterPoint = true;
            } else if (c == ',' && !afterPoint) {
                Grouped = true;
            } else if (IsExponentMarker(section, i)) {
                Scientific = true;
                i += 2;
                // Counts at most four '0's after "E+" or "E-" as exponent digits: "0.00E+00" gives
                // 2. Any further zeros are left to be copied as text.
                while (i < section.size() && section[i] == '0' && ExponentDigits < 4) {
                    ++ExponentDigits;
                    ++i;
                }
                continue;
            }
            ++i;
        }
        // The integer digits from the first '0' to the point are always shown: "#0#" gives MinInt
        // 2.
        if (firstZero >= 0)
            MinInt = IntPlaces - firstZero;
    }
};

// Lays the digits of a value into one mask section.
class TMaskWriter
{
public:
    TMaskWriter(std::string_view section, const TMaskLayout &layout, const TFormatSettings &fs)
        : FSection(section)
        , FLayout(layout)
        , FSettings(fs)
    { }

    // `integer` and `fraction` are the digits to show; `exponent` is used by a scientific mask.
    std::string Write(const std::string &integer, const std::string &fraction, int exponent) const
    {
        std::string out;
        const int length = static_cast<int>(integer.size());
        // Placeholders left of the digits show nothing; digits beyond the placeholders all go to the first.
        const int skipped = FLayout.IntPlaces - length;
        int intPlace = 0;
        int decPlace = 0;
        bool afterPoint = false;
        bool integerWritten = false;
        bool exponentWritten = false;
        // Separators are placed by a digit's position from the right of the whole integer, so
        // grouping is right even when the digits are spread over several placeholders.
        const auto putIntegerDigits = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                out += integer[static_cast<std::size_t>(i)];
                const int left = length - 1 - i;
                if (FLayout.Grouped && left > 0 && left % 3 == 0)
                    out += FSettings.ThousandSeparator;
            }
        };
        // A mask with no integer placeholders, such as ".00", still gets its integer digits. They
        // are written at the point, at the exponent or at the end.
        const auto finishInteger = [&] {
            if (!integerWritten && FLayout.IntPlaces == 0)
                putIntegerDigits(0, length);
            integerWritten = true;
        };
        std::size_t i = 0;
        while (i < FSection.size()) {
            const char c = FSection[i];
            if (IsQuote(c)) {
                const std::size_t end = SkipQuoted(FSection, i);
                // The closing quote is dropped when it is there; an unclosed quote copies the rest
                // of the section.
                const std::size_t closing = (end > i + 1 && FSection[end - 1] == c) ? 1 : 0;
                out.append(FSection.substr(i + 1, end - i - 1 - closing));
                i = end;
                continue;
            }
            // After the exponent everything, including extra zeros, is copied as text.
            if (exponentWritten) {
                out += c;
                ++i;
                continue;
            }
            if (c == '0' || c == '#') {
                if (!afterPoint) {
                    if (intPlace == 0 && skipped < 0)
                        putIntegerDigits(0, -skipped + 1);
                    else if (intPlace >= skipped)
                        putIntegerDigits(intPlace - skipped, intPlace - skipped + 1);
                    ++intPlace;
                } else {
                    if (decPlace < static_cast<int>(fraction.size()))
                        out += fraction[static_cast<std::size_t>(decPlace)];
                    ++decPlace;
                }
            } else if (c == '.') {
                if (!afterPoint) {
                    finishInteger();
                    afterPoint = true;
                    // The separator is written only when decimals remain, so "0.##" prints 3 as
                    // "3".
                    if (!fraction.empty())
                        out += FSettings.DecimalSeparator;
                }
            } else if (c == ',') {
                // Only switches grouping on.
            } else if (FLayout.Scientific && IsExponentMarker(FSection, i)) {
                finishInteger();
                out += c;
                // A negative exponent always shows '-', but '+' is written only when the mask says
                // "E+".
                if (exponent < 0)
                    out += '-';
                else if (FSection[i + 1] == '+')
                    out += '+';
                out += ZeroPadded(
                    static_cast<std::uint64_t>(std::abs(exponent)), std::max(FLayout.ExponentDigits, 1));
                // Skips the marker, its sign and the exponent zeros that TMaskLayout counted.
                i += 2 + static_cast<std::size_t>(FLayout.ExponentDigits);
                exponentWritten = true;
                continue;
            } else {
                out += c;
            }
            ++i;
        }
        finishInteger();
        return out;
    }

private:
    std::string_view FSection;
    const TMaskLayout &FLayout;
    const TFormatSettings &FSettings;
};

// Drops trailing zeros beyond the mask's required decimals: "50" with minimum 1 becomes "5".
std::string TrimFraction(std::string fraction, int minimum)
{
    while (static_cast<int>(fraction.size()) > minimum && fraction.back() == '0')
        fraction.pop_back();
    return fraction;
}

// Formats the magnitude of `value` with one section; nullopt when the value is too large for it.
// `roundedToZero` tells whether nothing but zeros is left after rounding.
std::optional<std::string> FormatSection(
    std::string_view section, double value, const TFormatSettings &fs, bool &roundedToZero)
{
    const TMaskLayout layout(section);
    const TMaskWriter writer(section, layout, fs);
    TDecimal d = ToDecimal(std::fabs(value));
    if (layout.Scientific) {
        // Rounds to as many significant digits as the mask has placeholders, within 1..15. For
        // "0.00E+00" and 1234.5 this keeps "123", giving "1.23E+03".
        RoundDecimal(d, std::clamp(layout.IntPlaces + layout.DecPlaces, 1, GeneralPrecision), AnyDecimals);
        roundedToZero = d.IsZero();
        std::string integer;
        for (int i = 0; i < layout.IntPlaces; ++i)
            integer += d.DigitAt(i);
        // Zero shows no digits except the '0' placeholders that MinInt requires.
        if (d.IsZero())
            integer.clear();
        if (static_cast<int>(integer.size()) < layout.MinInt)
            integer.insert(0, static_cast<std::size_t>(layout.MinInt) - integer.size(), '0');
        std::string fraction;
        for (int i = 0; i < layout.DecPlaces; ++i)
            fraction += d.DigitAt(layout.IntPlaces + i);
        // Shifted by the integer placeholders: "00.0E+0" turns 1234.5 into "12.3E+2".
        const int exponent = d.IsZero() ? 0 : d.Exponent - layout.IntPlaces;
        return writer.Write(integer, TrimFraction(fraction, layout.MinDec), exponent);
    }
    // Checked before rounding: a fixed mask cannot show 10^18 or more, and FormatFloat falls back
    // to FloatToStr.
    if (d.Exponent > MaxFixedExponent)
        return std::nullopt;
    // Rounds to 15 significant digits and to the mask's decimals. "#,##0.00" turns 1234.567 into
    // integer "1234" and fraction "57", which print as "1,234.57".
    RoundDecimal(d, GeneralPrecision, layout.DecPlaces);
    roundedToZero = d.IsZero();
    std::string integer = d.IntegerDigits();
    if (static_cast<int>(integer.size()) < layout.MinInt)
        integer.insert(0, static_cast<std::size_t>(layout.MinInt) - integer.size(), '0');
    return writer.Write(integer, TrimFraction(d.FractionDigits(layout.DecPlaces), layout.MinDec), 0);
}

// ---- FormatDateTime ----

class TDateTimeWriter
{
public:
    // The date and time parts are decoded once; the writer only reads them afterwards.
    TDateTimeWriter(TDateTime value, const TFormatSettings &fs)
        : FSettings(fs)
    {
        DecodeDate(value, FYear, FMonth, FDay);
        DecodeTime(value, FHour, FMinute, FSecond, FMilliSecond);
        FDayOfWeek = DayOfWeek(value);
    }

    // An empty format means "c".
    std::string Result(std::string_view format)
    {
        Append(format.empty() ? std::string_view("c") : format, 0);
        return FOut;
    }

private:
    // Formats that name other formats ("c", "ddddd", "t") expand this deep at most, so that settings
    // naming each other cannot recurse forever.
    static constexpr int MaxDepth = 2;

    // The size test keeps substr within the string. The match itself is done by SameText.
    static bool StartsWithText(std::string_view s, std::size_t pos, std::string_view what)
    {
        return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
    }

    // A morning/afternoon mark anywhere outside quotes switches the hours of this format to 12.
    static bool HasTwelveHourMark(std::string_view format)
    {
        // The whole format is scanned before anything is written, so a mark after the hours, as in
        // "h:nn am/pm", still switches them. Nested formats scan their own text.
        std::size_t i = 0;
        while (i < format.size()) {
            if (IsQuote(format[i])) {
                i = SkipQuoted(format, i);
                continue;
            }
            if (StartsWithText(format, i, "am/pm") || StartsWithText(format, i, "a/p")
                || StartsWithText(format, i, "ampm"))
                return true;
            ++i;
        }
        return false;
    }

    // Negative values print as 0.
    void Number(int value, int digits)
    {
        FOut += ZeroPadded(static_cast<std::uint64_t>(std::max(value, 0)), digits);
    }

    // The top format is depth 0, so two nested levels are expanded and anything deeper writes
    // nothing.
    void Nested(std::string_view format, int depth)
    {
        if (depth < MaxDepth)
            Append(format, depth + 1);
    }

    void Append(std::string_view format, int depth)
    {
        // A twelve-hour mark affects only this level of the format.
        const bool twelveHours = HasTwelveHourMark(format);
        char lastToken = '\0';
        std::size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            if (IsQuote(c)) {
                const std::size_t end = SkipQuoted(format, i);
                const std::size_t closing = (end > i + 1 && format[end - 1] == c) ? 1 : 0;
                FOut.append(format.substr(i + 1, end - i - 1 - closing));
                i = end;
                continue;
            }
            // A run is only of the identical character, so "Dd" is two runs of one, not one run of
            // two.
            std::size_t count = 1;
            while (i + count < format.size() && format[i + count] == c)
                ++count;
            char token = ToUpper(c);
            // Only letters update lastToken, so in "hh:mm" the ':' does not hide the hour, and
            // "mm" gives minutes. "mmm" after an hour stays the month name.
            if (token >= 'A' && token <= 'Z') {
                // "m" right after an hour is the minute.
                if (token == 'M' && lastToken == 'H' && count <= 2)
                    token = 'N';
                lastToken = token;
            }
            switch (token) {
            case 'Y':
                // "y" and "yy" give two digits of the year; three or more give four.
                if (count <= 2)
                    Number(FYear % 100, 2);
                else
                    Number(FYear, 4);
                break;
            case 'M':
                // "m" and "mm" give the month number, "mmm" the short name, and four or more the
                // long name.
                if (count <= 2)
                    Number(FMonth, static_cast<int>(count));
                else if (FMonth >= 1 && FMonth <= 12)
                    FOut += (count == 3 ? FSettings.ShortMonthNames
                                        : FSettings.LongMonthNames)[static_cast<std::size_t>(FMonth - 1)];
                break;
            case 'D':
                // "d" and "dd" give the day, "ddd" and "dddd" the weekday name, "ddddd" the short
                // date format and six or more the long date format.
                if (count <= 2)
                    Number(FDay, static_cast<int>(count));
                else if (count <= 4 && FDayOfWeek >= 1 && FDayOfWeek <= 7)
                    FOut += (count == 3 ? FSettings.ShortDayNames
                                        : FSettings.LongDayNames)[static_cast<std::size_t>(FDayOfWeek - 1)];
                else if (count == 5)
                    Nested(FSettings.ShortDateFormat, depth);
                else if (count >= 6)
                    Nested(FSettings.LongDateFormat, depth);
                break;
            case 'H': {
                int hour = FHour;
                // In twelve-hour mode hour 0 shows as 12 and 13 as 1.
                if (twelveHours) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                Number(hour, count == 1 ? 1 : 2);
                break;
            }
            case 'N':
                Number(FMinute, count == 1 ? 1 : 2);
                break;
            case 'S':
                Number(FSecond, count == 1 ? 1 : 2);
                break;
            case 'Z':
                // "z" and "zz" give at least one digit, "zzz" and more give three.
                Number(FMilliSecond, count < 3 ? 1 : 3);
                break;
            case 'T':
                // "t" gives the short time format, and two or more give the long time format.
                Nested(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth);
                break;
            case 'C':
                Nested(FSettings.ShortDateFormat, depth);
                // The time follows the date unless hour, minute and second are all zero; the
                // milliseconds are not checked.
                if (FHour != 0 || FMinute != 0 || FSecond != 0) {
                    FOut += ' ';
                    Nested(FSettings.LongTimeFormat, depth);
                }
                break;
            case 'A':
                // Each "a" is looked at on its own: a mark, or a plain letter.
                count = AppendMark(format, i);
                break;
            case '/':
                // Each '/' or ':' in the run writes the separator from the settings.
                for (std::size_t k = 0; k < count; ++k)
                    FOut += FSettings.DateSeparator;
                break;
            case ':':
                for (std::size_t k = 0; k < count; ++k)
                    FOut += FSettings.TimeSeparator;
                break;
            default:
                // Any other character is copied as often as it repeats.
                FOut.append(count, c);
                break;
            }
            i += count;
        }
    }

    // Writes the morning/afternoon mark at `pos`; returns how many characters it used.
    std::size_t AppendMark(std::string_view format, std::size_t pos)
    {
        const bool afternoon = FHour >= 12;
        if (StartsWithText(format, pos, "am/pm")) {
            // The mark keeps the letter case written in the format.
            FOut.append(format.substr(afternoon ? pos + 3 : pos, 2));
            return 5;
        }
        if (StartsWithText(format, pos, "a/p")) {
            // "a/p" writes the single letter at pos or pos + 2.
            FOut += format[afternoon ? pos + 2 : pos];
            return 3;
        }
        if (StartsWithText(format, pos, "ampm")) {
            // "ampm" writes the AM or PM string from the settings.
            FOut += afternoon ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        // An 'a' that starts no mark is written as itself.
        FOut += format[pos];
        return 1;
    }

    const TFormatSettings &FSettings;
    std::string FOut;
    int FYear = 0, FMonth = 0, FDay = 0;
    int FHour = 0, FMinute = 0, FSecond = 0, FMilliSecond = 0;
    int FDayOfWeek = 0;
};

} // namespace

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args, const TFormatSettings &fs)
{
    return TFormatter(format, args, fs).Run();
}

std::string FormatFloat(std::string_view mask, double value, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // An empty mask gives the general form, 15 digits.
    if (mask.empty())
        return FloatToStr(value, fs);
    std::vector<std::string_view> sections = SplitSections(mask);
    // Sections after the third are ignored.
    sections.resize(std::min<std::size_t>(sections.size(), 3));
    const auto section = [&](std::size_t index) {
        // A missing or empty section falls back to the first one. With "0.00;;Zero" a negative
        // value uses section 0 and gets a '-' prefix.
        return index < sections.size() && !sections[index].empty() ? sections[index] : sections[0];
    };
    // Only a nonempty second section leaves the sign to the mask.
    const bool ownNegativeSection = sections.size() > 1 && !sections[1].empty();
    std::string_view chosen = section(0);
    if (value == 0)
        chosen = section(2);
    else if (value < 0)
        chosen = section(1);
    bool roundedToZero = false;
    // The chosen section formats the magnitude; the sign is added below.
    std::optional<std::string> text = FormatSection(chosen, value, fs, roundedToZero);
    if (!text)
        return FloatToStr(value, fs);
    // With "0.0;(0.0);Nil", -0.01 rounds to zero at one decimal and prints "Nil". Formatting 0.0
    // never yields nullopt, so the dereference below holds.
    if (value != 0 && roundedToZero) {
        // What rounds away shows as zero: the zero section, and never a minus sign.
        return *FormatSection(section(2), 0.0, fs, roundedToZero);
    }
    if (value < 0 && !ownNegativeSection)
        return "-" + *text;
    return *text;
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings &fs)
{
    return TDateTimeWriter(value, fs).Result(format);
}

std::string DateToStr(TDateTime value, const TFormatSettings &fs)
{
    // Short date format only.
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings &fs)
{
    // Long time format only.
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings &fs)
{
    // "c" gives the short date, and the long time unless it is midnight.
    return FormatDateTime("c", value, fs);
}

std::string FloatToStr(double value, const TFormatSettings &fs)
{
    // Prints 15 significant digits with an unpadded exponent: 1e20 gives "1E20".
    return FormatGeneral(value, GeneralPrecision, 0, fs);
}

bool TryStrToFloat(std::string_view text, double &value, const TFormatSettings &fs)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Leading and trailing blanks are skipped on both sides; blanks inside the text make it
    // invalid.
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    const std::string_view s = text.substr(begin, end - begin);
    // Rebuilt in the one form std::from_chars reads: [-]digits[.digits][e[-]digits].
    std::string plain;
    std::size_t i = 0;
    // A '+' is dropped since std::from_chars does not accept one.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            plain += '-';
        ++i;
    }
    int mantissaDigits = 0;
    int integerDigits = 0; // significant ones, for telling underflow from overflow
    bool significant = false;
    while (i < s.size() && IsDigit(s[i])) {
        significant = significant || s[i] != '0';
        integerDigits += significant ? 1 : 0;
        plain += s[i++];
        ++mantissaDigits;
    }
    int leadingFractionZeros = 0;
    const std::string_view separator = fs.DecimalSeparator;
    // The separator comes from the settings and may be longer than one byte; it becomes '.'. With
    // "," as the separator, "1,5" reads as 1.5. With an empty separator no fraction is accepted.
    if (!separator.empty() && s.substr(i, separator.size()) == separator) {
        i += separator.size();
        plain += '.';
        while (i < s.size() && IsDigit(s[i])) {
            if (!significant && s[i] == '0')
                ++leadingFractionZeros;
            significant = significant || s[i] != '0';
            plain += s[i++];
            ++mantissaDigits;
        }
    }
    // At least one digit is needed before or after the separator.
    if (mantissaDigits == 0)
        return false;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        const std::size_t digitsStart = i;
        while (i < s.size() && IsDigit(s[i])) {
            // Beyond this the value is infinite or zero anyway.
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        // An 'e' without digits, as in "1e", is invalid.
        if (i == digitsStart)
            return false;
        if (negative)
            exponent = -exponent;
        plain += 'e' + std::to_string(exponent);
    }
    // Anything left over, such as letters, a second separator or a thousands separator, makes the
    // text invalid.
    if (i != s.size())
        return false;
    double result = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    // from_chars must read the whole rebuilt text.
    if (res.ptr != plain.data() + plain.size())
        return false;
    // from_chars reports overflow and underflow alike. An estimate of the decimal magnitude tells
    // them apart: "1e-400" gives 1 - 0 - 400 < 0 and reads as 0, while "1e400" fails.
    if (res.ec == std::errc::result_out_of_range) {
        if (!significant)
            result = 0;
        else if (integerDigits - leadingFractionZeros + exponent < 0)
            result = 0; // too small: underflows to zero
        else
            return false;
    } else if (res.ec != std::errc()) {
        return false;
    }
    // value is written only on success.
    value = result;
    return true;
}

double StrToFloat(std::string_view text, const TFormatSettings &fs)
{
    double value = 0;
    // The error quotes the text as given, blanks included.
    if (!TryStrToFloat(text, value, fs))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

double StrToFloatDef(std::string_view text, double fallback, const TFormatSettings &fs)
{
    double value = 0;
    // Any text that is not a valid number gives the fallback.
    return TryStrToFloat(text, value, fs) ? value : fallback;
}

} // namespace lumora
