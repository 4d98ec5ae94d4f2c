// The model's text functions: archive dates and times, decimals as the archive writes them, and the
// normalisation of numbers in printed lines.
#include "client/model/LumoraObjects.h"

#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// A field of the archive's date or time: one or more digits and nothing else (no sign, blank or hex
// prefix, which the general integer conversion would accept).
bool DigitsValue(std::string_view text, int &value) noexcept
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string_view Part(std::string_view text, std::size_t start, std::size_t length) noexcept
{
    return start < text.size() ? text.substr(start, length) : std::string_view {};
}

} // namespace

TDateTime ParseArchiveDate(std::string_view text)
{
    int year = 0, month = 0, day = 0;
    TDateTime date = 0;
    if (!DigitsValue(Part(text, 0, 4), year) || !DigitsValue(Part(text, 4, 2), month)
        || !DigitsValue(Part(text, 6, 2), day) || !TryEncodeDate(year, month, day, date))
        return 0;
    return date;
}

TDateTime ParseArchiveTime(std::string_view text)
{
    // The archive drops leading zeros ("93015" is 09:30:15), so pad and keep the last six characters.
    const std::string padded = "000000" + std::string(text);
    const std::string_view last6 = std::string_view(padded).substr(padded.size() - 6);
    int hour = 0, min = 0, sec = 0;
    TDateTime time = 0;
    if (!DigitsValue(last6.substr(0, 2), hour) || !DigitsValue(last6.substr(2, 2), min)
        || !DigitsValue(last6.substr(4, 2), sec) || !TryEncodeTime(hour, min, sec, 0, time))
        return 0;
    return time;
}

double ParseDecimal(std::string_view text, double defaultValue)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty())
        return defaultValue;
    // The archive writes "12,5" or "12.5" depending on the system that archived the file.
    std::string number;
    for (char c : trimmed) {
        if (c == ',' || c == '.')
            number += FormatSettings.DecimalSeparator;
        else
            number += c;
    }
    return StrToFloat(number);
}

std::string NormalizeNumbers(std::string_view text)
{
    std::string result(text);
    bool rightIsDigit = false;
    bool inNumber = false; // inside a number that already has its decimal separator
    std::size_t removed = 0;
    // From the end, so the first separator met in a number is its decimal separator.
    for (std::size_t i = result.size(); i-- > 0;) {
        const char c = result[i];
        const bool isDigit = IsDigit(c);
        if ((c == ',' || c == '.') && rightIsDigit) {
            if (inNumber) {
                result.erase(i, 1);
                ++removed;
            } else {
                result.replace(i, 1, FormatSettings.DecimalSeparator);
                inNumber = true;
            }
        } else if (!isDigit && inNumber) {
            // Blanks for the removed separators keep everything to the right in its column.
            result.insert(i, removed, ' ');
            removed = 0;
            inNumber = false;
        }
        rightIsDigit = isDigit;
    }
    return result;
}

std::string CompactDateTime(TDateTime value)
{
    std::string text = DateTimeToStr(value);
    std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
    if (const std::size_t blank = text.find(' '); blank != std::string::npos)
        text[blank] = '-';
    return text;
}

} // namespace lumora
