// The updater's 8-bit texts (manifest, INI file) in the Windows-1252 code page, converted to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace renovo {

// Every byte maps to one character; the five bytes Windows-1252 leaves undefined map to the C1 controls.
std::string AnsiToUtf8(std::string_view ansi);

// Empty when `utf8` is not valid UTF-8 or holds a character that Windows-1252 cannot express.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// ASCII-only case folding, for command-line switches, "root" and INI names.
std::string LowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// The integer rules of the INI reader and the manifest: optional blanks, a sign, decimal digits or
// hexadecimal after "$" or "0x"; decimal must fit 32 bits signed, hexadecimal 32 bits (read as signed).
std::optional<int32_t> ParseInteger32(std::string_view text);

} // namespace renovo
