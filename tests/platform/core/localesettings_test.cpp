/*
 * Tests how SettingsFromLocale turns a TLocaleInfo into TFormatSettings and how LoadLocaleSettings
 * installs the result as the program-wide FormatSettings. A fully filled Swedish locale and an
 * empty one are converted, and every field is checked against its locale value or its fallback
 * through member pointers. The time formats are checked over combinations of leading zero, 24-hour
 * clock and mark position, where a missing item takes its own default. The load test changes the
 * shared global and restores it at the end.
 */
#include "platform/core/LocaleSettings.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {

using TTextField = std::string TFormatSettings::*;
using TNumberField = int TFormatSettings::*;

// Month lists have twelve entries and day lists seven, starting with Sunday. The name items are
// optional, which is why the test reads them back with .value().
TLocaleInfo SwedishInfo()
{
    TLocaleInfo info;
    info.CurrencyString = "kr";
    // Chosen to differ from the fallback 0, so a value lost on the way shows up.
    info.CurrencyFormat = 3;
    info.NegCurrFormat = 8;
    // A no-break space, which takes several bytes in UTF-8, so it cannot be held in a single char.
    info.ThousandSeparator = "\u00a0";
    info.DecimalSeparator = ",";
    info.CurrencyDecimals = 2;
    info.DateSeparator = "-";
    info.ShortDateFormat = "yyyy-mm-dd";
    info.LongDateFormat = "dddd d mmmm yyyy";
    info.TimeSeparator = ".";
    info.TimeAMString = "fm";
    info.TimePMString = "em";
    // Leading zero together with the 24-hour clock gives hh:mm and hh:mm:ss, with no mark.
    info.HourLeadingZero = true;
    info.Clock24 = true;
    info.ListSeparator = ";";
    info.ShortMonthNames
        = {"jan.", "feb.", "mars", "apr.", "maj", "juni", "juli", "aug.", "sep.", "okt.", "nov.", "dec."};
    info.LongMonthNames = {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti",
        "september", "oktober", "november", "december"};
    info.ShortDayNames = {"sön", "mån", "tis", "ons", "tors", "fre", "lör"};
    info.LongDayNames = {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"};
    return info;
}

} // namespace

// Every text setting with its fallback and the Swedish value; the values differ from one another, so
// an item copied into the wrong setting shows up.
TEST(LocaleSettings, EachItemTakesItsValueOrItsFallback)
{
    const struct
    {
        const char *name;
        TTextField field;
        const char *fallback;
        const char *swedish;
    } texts[] = {
        {"CurrencyString", &TFormatSettings::CurrencyString, "", "kr"},
        {"ThousandSeparator", &TFormatSettings::ThousandSeparator, ",", "\u00a0"},
        {"DecimalSeparator", &TFormatSettings::DecimalSeparator, ".", ","},
        {"DateSeparator", &TFormatSettings::DateSeparator, "/", "-"},
        {"ShortDateFormat", &TFormatSettings::ShortDateFormat, "m/d/yy", "yyyy-mm-dd"},
        {"LongDateFormat", &TFormatSettings::LongDateFormat, "mmmm d, yyyy", "dddd d mmmm yyyy"},
        {"TimeSeparator", &TFormatSettings::TimeSeparator, ":", "."},
        {"TimeAMString", &TFormatSettings::TimeAMString, "am", "fm"},
        {"TimePMString", &TFormatSettings::TimePMString, "pm", "em"},
        // Missing clock items mean a 12-hour clock without leading zero and the mark behind.
        {"ShortTimeFormat", &TFormatSettings::ShortTimeFormat, "h:mm AMPM", "hh:mm"},
        {"LongTimeFormat", &TFormatSettings::LongTimeFormat, "h:mm:ss AMPM", "hh:mm:ss"},
        {"ListSeparator", &TFormatSettings::ListSeparator, ",", ";"},
    };
    const struct
    {
        const char *name;
        TNumberField field;
        int fallback;
        int swedish;
    } numbers[] = {
        {"CurrencyFormat", &TFormatSettings::CurrencyFormat, 0, 3},
        {"NegCurrFormat", &TFormatSettings::NegCurrFormat, 0, 8},
        {"CurrencyDecimals", &TFormatSettings::CurrencyDecimals, 0, 2},
    };
    // An empty info leaves every item missing, so every field takes its fallback.
    const TFormatSettings fallback = SettingsFromLocale(TLocaleInfo {});
    const TFormatSettings swedish = SettingsFromLocale(SwedishInfo());
    for (const auto &c : texts) {
        EXPECT_EQ(fallback.*c.field, c.fallback) << c.name;
        EXPECT_EQ(swedish.*c.field, c.swedish) << c.name;
    }
    for (const auto &c : numbers) {
        EXPECT_EQ(fallback.*c.field, c.fallback) << c.name;
        EXPECT_EQ(swedish.*c.field, c.swedish) << c.name;
    }
    // Without names from the locale the English ones stay.
    EXPECT_EQ(fallback.LongMonthNames[11], "December");
    EXPECT_EQ(fallback.ShortDayNames[0], "Sun");
    EXPECT_EQ(swedish.ShortMonthNames, SwedishInfo().ShortMonthNames.value());
    EXPECT_EQ(swedish.LongMonthNames, SwedishInfo().LongMonthNames.value());
    EXPECT_EQ(swedish.ShortDayNames, SwedishInfo().ShortDayNames.value());
    EXPECT_EQ(swedish.LongDayNames, SwedishInfo().LongDayNames.value());
}

TEST(LocaleSettings, TimeFormatsFollowLeadingZeroClockAndMarkPosition)
{
    const struct
    {
        // Each row names the fault that a mismatch would reveal.
        const char *fault;
        std::optional<bool> leadingZero, clock24, markBefore;
        const char *shortTime, *longTime;
    } cases[] = {
        {"mark not put in front", true, false, true, "AMPM hh:mm", "AMPM hh:mm:ss"},
        {"mark not put behind", false, false, false, "h:mm AMPM", "h:mm:ss AMPM"},
        {"missing position not taken as behind", true, false, std::nullopt, "hh:mm AMPM", "hh:mm:ss AMPM"},
        {"missing clock not taken as 12-hour", true, std::nullopt, true, "AMPM hh:mm", "AMPM hh:mm:ss"},
        {"mark on a 24-hour clock", false, true, true, "h:mm", "h:mm:ss"},
    };
    // The hour is hh with a leading zero and h without. A 12-hour clock, including a missing clock
    // item, adds AMPM, placed in front only when the mark is set to come before the time. On a
    // 24-hour clock the mark position is ignored. Example: true, false and missing give hh:mm
    // AMPM.
    for (const auto &c : cases) {
        TLocaleInfo info;
        info.HourLeadingZero = c.leadingZero;
        info.Clock24 = c.clock24;
        info.MarkBeforeTime = c.markBefore;
        const TFormatSettings fs = SettingsFromLocale(info);
        EXPECT_EQ(fs.ShortTimeFormat, c.shortTime) << c.fault;
        EXPECT_EQ(fs.LongTimeFormat, c.longTime) << c.fault;
    }
}

TEST(LocaleSettings, LoadWritesTheProgramSettings)
{
    // FormatSettings is shared by every test in the process, so it is saved here and put back at
    // the end.
    const TFormatSettings saved = FormatSettings;
    LoadLocaleSettings(SwedishInfo());
    EXPECT_EQ(FormatSettings.DecimalSeparator, ",");
    EXPECT_EQ(FormatSettings.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(FormatSettings.LongMonthNames[0], "januari");
    // A second load replaces everything, including what the first set and the second lacks.
    LoadLocaleSettings(TLocaleInfo {});
    EXPECT_EQ(FormatSettings.DecimalSeparator, ".");
    EXPECT_EQ(FormatSettings.LongMonthNames[0], "January");
    FormatSettings = saved;
}
