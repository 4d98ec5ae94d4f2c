// The number, date and time formatting settings of the program (one global set, filled once at start).
#pragma once

#include <array>
#include <string>

namespace lumora {

// All texts are UTF-8. Separators are texts because a locale's may be more than one byte in UTF-8
// (a non-breaking space as thousands separator, for example).
struct TFormatSettings
{
    std::string CurrencyString;
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
    int CurrencyDecimals = 0;
    std::string DateSeparator = "/";
    std::string ShortDateFormat = "m/d/yy";
    std::string LongDateFormat = "mmmm d, yyyy";
    std::string TimeSeparator = ":";
    std::string TimeAMString = "am";
    std::string TimePMString = "pm";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string ListSeparator = ",";
    std::array<std::string, 12> ShortMonthNames {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames {"January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December"};
    // Index 0 is Sunday.
    std::array<std::string, 7> ShortDayNames {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The program's settings. Written once at start by LoadLocaleSettings, read everywhere afterwards.
extern TFormatSettings FormatSettings;

} // namespace lumora
