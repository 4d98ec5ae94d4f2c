// Text helpers with the platform's rules: trimming of blanks and control characters, ASCII case
// folding, and integer conversion that never depends on the C library's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Trimming removes every character up to and including the blank (0x00-0x20) from the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Case folding of A-Z/a-z only, as for identifiers, keys and SQL.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Decimal, "$" or "0x" hexadecimal, optional sign; leading blanks allowed, nothing after the number.
// The value of a hexadecimal digit in either case; -1 for any other character.
int HexDigit(char c) noexcept;

// StrToInt raises EConvertError "'%s' is not a valid integer value".
[[nodiscard]] bool TryStrToInt64(std::string_view s, std::int64_t &value);
[[nodiscard]] bool TryStrToInt(std::string_view s, int &value);
int StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
int StrToIntDef(std::string_view s, int fallback);
std::string IntToStr(std::int64_t value);
std::string IntToHex(std::uint64_t value, int digits);

// Replaces every occurrence (or only the first) of `from`; `ignoreCase` compares ASCII letters without case.
std::string StringReplace(
    std::string_view s, std::string_view from, std::string_view to, bool all = true, bool ignoreCase = false);
std::vector<std::string> SplitString(std::string_view s, char separator);

} // namespace lumora
