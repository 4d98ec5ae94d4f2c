// Taking the formatting settings from what the user's locale reports, with the fallbacks for missing items.
#include "platform/core/LocaleSettings.h"

namespace lumora {

namespace {

// The time formats are built rather than taken from the locale: hour, minutes (and seconds), and on a
// 12-hour clock the AM/PM mark on the side the locale puts it. The locale's own separator replaces
// ":" when the text is formatted.
std::string TimeFormat(const TLocaleInfo &info, bool withSeconds)
{
    std::string format = info.HourLeadingZero.value_or(false) ? "hh" : "h";
    format += withSeconds ? ":mm:ss" : ":mm";
    if (info.Clock24.value_or(false)) {
        return format;
    }
    return info.MarkBeforeTime.value_or(false) ? "AMPM " + format : format + " AMPM";
}

} // namespace

TFormatSettings SettingsFromLocale(const TLocaleInfo &info)
{
    TFormatSettings fs;
    fs.CurrencyString = info.CurrencyString.value_or("");
    fs.CurrencyFormat = info.CurrencyFormat.value_or(0);
    fs.NegCurrFormat = info.NegCurrFormat.value_or(0);
    fs.ThousandSeparator = info.ThousandSeparator.value_or(",");
    fs.DecimalSeparator = info.DecimalSeparator.value_or(".");
    fs.CurrencyDecimals = info.CurrencyDecimals.value_or(0);
    fs.DateSeparator = info.DateSeparator.value_or("/");
    fs.ShortDateFormat = info.ShortDateFormat.value_or("m/d/yy");
    fs.LongDateFormat = info.LongDateFormat.value_or("mmmm d, yyyy");
    fs.TimeSeparator = info.TimeSeparator.value_or(":");
    fs.TimeAMString = info.TimeAMString.value_or("am");
    fs.TimePMString = info.TimePMString.value_or("pm");
    fs.ShortTimeFormat = TimeFormat(info, false);
    fs.LongTimeFormat = TimeFormat(info, true);
    fs.ListSeparator = info.ListSeparator.value_or(",");
    // The names keep the built-in English ones when the locale has none.
    if (info.ShortMonthNames) {
        fs.ShortMonthNames = *info.ShortMonthNames;
    }
    if (info.LongMonthNames) {
        fs.LongMonthNames = *info.LongMonthNames;
    }
    if (info.ShortDayNames) {
        fs.ShortDayNames = *info.ShortDayNames;
    }
    if (info.LongDayNames) {
        fs.LongDayNames = *info.LongDayNames;
    }
    return fs;
}

void LoadLocaleSettings(const TLocaleInfo &info)
{
    FormatSettings = SettingsFromLocale(info);
}

} // namespace lumora
