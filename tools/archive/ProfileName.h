// User profile names: the rule that lets a profile name a row table, and identifier quoting.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::size_t MaxProfileNameLength = 10;

// First character A-Z, "$", "#" or "@"; the others also digits and "_"; 1 to 10 characters.
bool IsValidProfileName(std::string_view name);

// The profile upper-cased, checked to be valid and to be no name the database itself uses; raises
// EConvertError otherwise. The result is safe to use as the name of the user's row table.
std::string RowTableName(std::string_view profile);

// "name" with every inner double quote doubled.
std::string QuoteIdentifier(std::string_view name);

} // namespace lumora
