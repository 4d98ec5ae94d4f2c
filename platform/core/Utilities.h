// Shared formatting routines: the compact date of the archive's statements and page keys, number
// formatting for the SQL log and space collapsing.
#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"

#include <string>
#include <string_view>

namespace lumora {

// The date in the short date format without "-"; a 6-digit form drops the century; the zero date is "0".
std::string DateToCompact(int digits, TDateTime date);
std::string FormatNumber(int length, int decimals, std::string_view format, bool zeroAsEmpty, double value);
std::string FormatDigits(
    std::string_view text, int length, int decimals, bool zeroAsEmpty, std::string_view format);
std::string CollapseSpaces(std::string_view text);

} // namespace lumora
