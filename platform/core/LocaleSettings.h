// Taking the formatting settings from what the user's locale reports, with the fallbacks for missing items.
#pragma once

#include "platform/core/FormatSettings.h"

#include <array>
#include <optional>
#include <string>

namespace lumora {

// What a locale reports; an absent item takes its fallback in LoadLocaleSettings. Dates and times are
// already in our tokens (yyyy mm dd, hh nn ss).
struct TLocaleInfo
{
    std::optional<std::string> CurrencyString;
    std::optional<int> CurrencyFormat;
    std::optional<int> NegCurrFormat;
    std::optional<std::string> ThousandSeparator;
    std::optional<std::string> DecimalSeparator;
    std::optional<int> CurrencyDecimals;
    std::optional<std::string> DateSeparator;
    std::optional<std::string> ShortDateFormat;
    std::optional<std::string> LongDateFormat;
    std::optional<std::string> TimeSeparator;
    std::optional<std::string> TimeAMString;
    std::optional<std::string> TimePMString;
    std::optional<bool> HourLeadingZero; // "hh" rather than "h"
    std::optional<bool> Clock24; // false: 12-hour clock with the AM/PM mark
    std::optional<bool> MarkBeforeTime; // the mark goes in front of the time
    std::optional<std::string> ListSeparator;
    std::optional<std::array<std::string, 12>> ShortMonthNames;
    std::optional<std::array<std::string, 12>> LongMonthNames;
    std::optional<std::array<std::string, 7>> ShortDayNames; // index 0 is Sunday
    std::optional<std::array<std::string, 7>> LongDayNames;
};

// Builds the settings from `info` with the fallbacks for missing items.
TFormatSettings SettingsFromLocale(const TLocaleInfo &info);
// Fills the global FormatSettings from `info`; runs once at start.
void LoadLocaleSettings(const TLocaleInfo &info);

} // namespace lumora
