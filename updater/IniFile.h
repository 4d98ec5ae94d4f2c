// A read-only INI file with the Windows rules: case-insensitive sections and keys, ";" comments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace renovo {

// Only the first MaxIniBytes of a file are read; an administrator's settings never come near it.
inline constexpr size_t MaxIniBytes = 1u << 20;

class TIniFile
{
public:
    // A missing or unreadable file reads as empty.
    static TIniFile Load(const std::string &path);
    // Parses Windows-1252 text.
    static TIniFile Parse(std::string_view ansiText);

    // The value with blanks trimmed and one pair of enclosing quotes removed; nothing when missing.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // Decimal, or hexadecimal after "0x" or "$"; `fallback` when missing or no number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;

private:
    std::map<std::string, std::string> FValues; // "section\nkey" in lower case → value
};

} // namespace renovo
