// Formatting and conversion of numbers and dates with the platform's semantics and the program's
// FormatSettings; never the C library's locale.
#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace lumora {

// One argument of Format: an integer, a floating-point value or a text.
class TFormatArg
{
public:
    template<typename T>
    requires std::is_integral_v<T> TFormatArg(T v)
        : FValue(static_cast<std::int64_t>(v))
    { }
    TFormatArg(double v)
        : FValue(v)
    { }
    TFormatArg(const char *v)
        : FValue(std::string(v))
    { }
    TFormatArg(std::string_view v)
        : FValue(std::string(v))
    { }
    TFormatArg(const std::string &v)
        : FValue(v)
    { }
    const std::variant<std::int64_t, double, std::string> &Value() const { return FValue; }

private:
    std::variant<std::int64_t, double, std::string> FValue;
};

// printf-like formatting: %d %u %x %s %f %e %g %n %m %p with [-][width][.precision] and "*" taking
// width or precision from the arguments; %% is a percent sign. Decimal and thousands separators come
// from `fs`. A missing or mismatched argument raises EConvertError
// "Format '%s' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<TFormatArg> args,
    const TFormatSettings &fs = FormatSettings);

// Float masks: "0" digit, "#" optional digit, "." decimal place, "," grouping on, "E+"/"E-" exponent,
// quoted texts and other characters literally; up to three sections "positive;negative;zero".
std::string FormatFloat(std::string_view mask, double value, const TFormatSettings &fs = FormatSettings);

// Date/time tokens: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt
// am/pm a/p ampm, "/" the date separator, ":" the time separator, quoted texts literally.
std::string FormatDateTime(
    std::string_view format, TDateTime value, const TFormatSettings &fs = FormatSettings);
std::string DateToStr(TDateTime value, const TFormatSettings &fs = FormatSettings);
std::string TimeToStr(TDateTime value, const TFormatSettings &fs = FormatSettings);
std::string DateTimeToStr(TDateTime value, const TFormatSettings &fs = FormatSettings);

// General format, at most 15 significant digits, the settings' decimal separator.
std::string FloatToStr(double value, const TFormatSettings &fs = FormatSettings);
// Accepts blanks around the number, a sign, the settings' decimal separator and an exponent.
// StrToFloat raises EConvertError "'%s' is not a valid floating point value".
[[nodiscard]] bool TryStrToFloat(
    std::string_view text, double &value, const TFormatSettings &fs = FormatSettings);
double StrToFloat(std::string_view text, const TFormatSettings &fs = FormatSettings);
double StrToFloatDef(std::string_view text, double fallback, const TFormatSettings &fs = FormatSettings);

} // namespace lumora
