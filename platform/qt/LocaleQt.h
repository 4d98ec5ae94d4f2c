// Reading the user's locale through QLocale into the program's formatting settings.
#pragma once

#include "platform/core/LocaleSettings.h"

#include <QString>

#include <string>

class QLocale;

namespace lumora {

// Translates a Qt date/time pattern into our FormatDateTime tokens (M -> m, m -> n, H -> h, AP -> ampm,
// 'text' -> "text"). A "/" or ":" that is not `dateSeparator` / `timeSeparator` is quoted, because our
// formatter would print the separator in its place.
std::string DateTimePatternFromQt(
    const QString &pattern, const std::string &dateSeparator, const std::string &timeSeparator);

// What `locale` reports, in our tokens; items Qt leaves empty stay absent and take their fallback.
TLocaleInfo LocaleInfoFromQLocale(const QLocale &locale);

// Fills the global FormatSettings from the user's system locale; runs once at start.
void LoadLocaleSettingsFromSystem();

} // namespace lumora
