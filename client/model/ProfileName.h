// User profile names: the rule that lets a profile name a row table, and identifier quoting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::size_t MaxProfileNameLength = 10;

// First character A-Z, "$", "#" or "@"; the others also digits and "_"; 1 to 10 characters.
bool IsValidProfileName(std::string_view name);

// The profile upper-cased; raises EConvertError stating the rule when that is no valid profile name.
std::string CheckedProfileName(std::string_view profile);

// "name" with every inner double quote doubled.
std::string QuoteIdentifier(std::string_view name);

} // namespace lumora
