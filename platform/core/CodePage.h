// Conversion between the archive's single-byte code page and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Windows-1252 is the default; 28591 (ISO 8859-1), 28605 (ISO 8859-15) and 850 are also known.
inline constexpr int DefaultCodePage = 1252;

// The conversions raise EConvertError "Code page <n> is not supported" for any other code page.
bool IsSupportedCodePage(int codePage);
// Every byte has a character (bytes the code page leaves undefined map to the C1 control of the same
// value, as Windows does), so this direction never loses anything.
std::string CodePageToUtf8(std::string_view bytes, int codePage = DefaultCodePage);
// Characters the code page cannot hold, and malformed UTF-8, become `replacement`.
std::string Utf8ToCodePage(std::string_view utf8, int codePage = DefaultCodePage, char replacement = '?');

// Whether two texts of the code page are the same without regard to letter case, for every letter the
// code page holds ("Ö" and "ö", not only A to Z): each byte's character is compared by its case folding.
bool SameTextIgnoringCase(std::string_view a, std::string_view b, int codePage = DefaultCodePage);

} // namespace lumora
