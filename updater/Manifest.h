// The update manifest "dirlist.txt": its lines, the fields of a file line, paths and download URLs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace renovo {

// Bounds of the manifest reader: a manifest larger than this, or a line longer, is refused.
inline constexpr size_t MaxManifestBytes = 16u << 20;
inline constexpr size_t MaxManifestLineBytes = 4096;

// Splits the manifest text (Windows-1252) into UTF-8 lines at CR LF, LF or CR; a zero byte ends the
// text, a line break at the very end gives no empty last line. Throws EManifestError beyond the bounds.
std::vector<std::string> SplitManifestLines(std::string_view ansiText);

bool IsFolderLine(std::string_view line);
// The line without its first and its last character: "[bin]" gives "bin".
std::string FolderOfLine(std::string_view line);
bool IsRootFolder(std::string_view folder);

// Fields separated by ";", not strict: leading blanks and control characters are skipped, a field
// also ends at a blank or a control character, and '"' encloses a field with doubled quotes inside.
std::vector<std::string> SplitFileLineFields(std::string_view line);

// One file line read within its folder.
struct TManifestEntry
{
    std::string Name; // field 1, may hold "\"
    int32_t Stamp = 0; // field 2, MS-DOS date-time in UTC
    int64_t Size = 0; // field 3, the published (signed) file's size; 0 when not an integer
    std::string RelativePath; // "root": Name; else folder + "\" + Name
};

// Throws EStringListError for a line without fields and EConvertError when field 2 is no integer.
TManifestEntry ReadFileLine(std::string_view folder, std::string_view line);

// Field 3 as an integer, 0 when it is not one (the size counts for progress only).
int64_t SizeOfFileLine(std::string_view line);

std::string RelativePathOf(std::string_view folder, std::string_view name);

// The relative path with "/" separators: the form that is signed and that follows the program folder.
std::string SlashedPath(std::string_view relativePath);

// True when the folder or the name would reach outside the program folder: a ".." part, a leading
// separator (an absolute path) or a drive letter.
bool LeavesProgramFolder(std::string_view folder, std::string_view name);

// Path encoding of the HTTP client: blanks, controls, bytes outside ASCII and * < > # % " { } | \ ^ [ ] ` +
// become %XX.
std::string EncodeUrlPath(std::string_view utf8Path);

// BaseURL + the relative path with "/" separators, encoded.
std::string DownloadUrl(std::string_view baseUrl, std::string_view relativePath);

} // namespace renovo
