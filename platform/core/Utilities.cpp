// The compact date of the archive's queries, number formatting of the SQL log and space collapsing.
#include "platform/core/Utilities.h"

#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

namespace lumora {

std::string DateToCompact(int digits, TDateTime date)
{
    std::string result = StringReplace(DateToStr(date), "-", "");
    // Six digits: the year without its century.
    if (result.size() == 8 && digits != 8)
        result.erase(0, 2);
    if (result == "18991230")
        return "0";
    return result;
}

std::string FormatNumber(int length, int decimals, std::string_view format, bool zeroAsEmpty, double value)
{
    // A format with decimals shows zero as well ("0.00"); a whole-number zero is "0" or nothing.
    if (value != 0 || format.find('.') != std::string_view::npos) {
        if (!format.empty())
            return FormatFloat(format, value);
        return Format("%*.*n", {length - decimals, decimals, value});
    }
    return zeroAsEmpty ? std::string() : std::string("0");
}

std::string FormatDigits(
    std::string_view text, int length, int decimals, bool zeroAsEmpty, std::string_view format)
{
    const std::string trimmed = Trim(text);
    const bool negative = !trimmed.empty() && trimmed.front() == '-';
    std::string digits;
    for (char c : trimmed)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.empty())
        digits.push_back('0');
    double value = StrToFloat(digits);
    if (negative)
        value = -value;
    return FormatNumber(length, decimals, format, zeroAsEmpty, value);
}

std::string CollapseSpaces(std::string_view text)
{
    const std::string trimmed = Trim(text);
    std::string result;
    result.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != ' ' || result.empty() || result.back() != ' ')
            result += c;
    return result;
}

} // namespace lumora
