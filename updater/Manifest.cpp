// The manifest reader follows the delimited-text rules the publishers' tools have always written.
#include "updater/Manifest.h"

#include "updater/AnsiText.h"
#include "updater/RenovoErrors.h"

namespace renovo {
namespace {

// Blanks and control characters, as the delimited-text rules see them; a zero byte never reaches here.
bool IsBlank(char c)
{
    // The range 1 to 32 includes space, tab, CR and LF.
    return c >= 1 && c <= ' ';
}

} // namespace

std::vector<std::string> SplitManifestLines(std::string_view ansiText)
{
    if (ansiText.size() > MaxManifestBytes)
        throw EManifestError("The manifest is larger than " + std::to_string(MaxManifestBytes) + " bytes");
    if (const auto zero = ansiText.find('\0'); zero != std::string_view::npos)
        ansiText = ansiText.substr(0, zero);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < ansiText.size()) {
        // The bound is checked on the raw Windows-1252 bytes, before conversion can lengthen the
        // line.
        const size_t end = std::min(ansiText.find_first_of("\r\n", pos), ansiText.size());
        if (end - pos > MaxManifestLineBytes)
            throw EManifestError("Manifest line " + std::to_string(lines.size() + 1) + " is longer than "
                + std::to_string(MaxManifestLineBytes) + " bytes");
        lines.push_back(AnsiToUtf8(ansiText.substr(pos, end - pos)));
        // One CR, one LF or a CR LF pair ends a line. "a\r\rb" gives "a", "" and "b", while a
        // break at the very end leaves pos at the end, so no empty line follows it.
        pos = end;
        if (pos < ansiText.size() && ansiText[pos] == '\r')
            ++pos;
        if (pos < ansiText.size() && ansiText[pos] == '\n')
            ++pos;
    }
    return lines;
}

bool IsFolderLine(std::string_view line)
{
    return !line.empty() && line.front() == '[';
}

std::string FolderOfLine(std::string_view line)
{
    // Lines shorter than two characters give an empty folder.
    return line.size() < 2 ? std::string() : std::string(line.substr(1, line.size() - 2));
}

bool IsRootFolder(std::string_view folder)
{
    // The comparison ignores case, so "ROOT" and "Root" also mean the root.
    return SameTextAscii(folder, "root");
}

std::vector<std::string> SplitFileLineFields(std::string_view line)
{
    std::vector<std::string> fields;
    size_t p = 0;
    // Reading past the end yields '\0', which is neither a blank, ";" nor a quote, so the
    // lookaheads need no bound checks.
    const auto at = [&](size_t i) {
        return i < line.size() ? line[i] : '\0';
    };
    while (IsBlank(at(p)))
        ++p;
    while (p < line.size()) {
        std::string field;
        // A doubled quote adds one quote and a single quote closes the field, so "a""b";1 gives
        // a"b and 1. Text right after the closing quote starts a new field: "ab"cd;1 gives ab, cd
        // and 1. An unclosed quote runs to the end of the line.
        if (line[p] == '"') {
            ++p;
            while (p < line.size()) {
                if (line[p] == '"') {
                    if (at(p + 1) != '"') {
                        ++p;
                        break;
                    }
                    ++p;
                }
                field += line[p++];
            }
        } else {
            // An unquoted field stops at a blank as well as at ";": my file.dat;5 gives my,
            // file.dat and 5.
            const size_t start = p;
            while (p < line.size() && !IsBlank(line[p]) && line[p] != ';')
                ++p;
            field.assign(line.substr(start, p - start));
        }
        fields.push_back(std::move(field));
        while (IsBlank(at(p)))
            ++p;
        // Only a ";" as the line's last character adds an empty field ("a;" gives a and ""). Two
        // separators in a row produce an empty field on the next pass: "a;;b" gives a, "" and b.
        if (at(p) == ';') {
            if (p + 1 == line.size())
                fields.emplace_back();
            do
                ++p;
            while (IsBlank(at(p)));
        }
    }
    return fields;
}

std::string RelativePathOf(std::string_view folder, std::string_view name)
{
    if (IsRootFolder(folder))
        return std::string(name);
    return std::string(folder) + "\\" + std::string(name);
}

TManifestEntry ReadFileLine(std::string_view folder, std::string_view line)
{
    // The line is split here and again in SizeOfFileLine. The messages name the missing field's
    // zero-based index.
    const auto fields = SplitFileLineFields(line);
    if (fields.empty())
        throw EStringListError("List index out of bounds (0)");
    TManifestEntry entry;
    entry.Name = fields[0];
    if (fields.size() < 2)
        throw EStringListError("List index out of bounds (1)");
    const auto stamp = ParseInteger32(fields[1]);
    if (!stamp)
        throw EConvertError("'" + fields[1] + "' is not a valid integer value");
    entry.Stamp = *stamp;
    entry.Size = SizeOfFileLine(line);
    entry.RelativePath = RelativePathOf(folder, entry.Name);
    return entry;
}

int64_t SizeOfFileLine(std::string_view line)
{
    const auto fields = SplitFileLineFields(line);
    if (fields.size() < 3)
        return 0;
    return ParseInteger32(fields[2]).value_or(0);
}

std::string SlashedPath(std::string_view relativePath)
{
    std::string out(relativePath);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Backslashes become slashes first, so both separators are checked. For example, "bin" with "..\x"
// is refused because of the ".." part, while "a..b" passes because only a whole ".." part counts.
bool LeavesProgramFolder(std::string_view folder, std::string_view name)
{
    for (const std::string_view part : {folder, name}) {
        const std::string path = SlashedPath(part);
        if (!path.empty() && path.front() == '/')
            return true;
        if (path.size() >= 2 && path[1] == ':'
            && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
            return true;
        size_t start = 0;
        // Using <= examines the part after a trailing slash too, and an empty path is checked once
        // as an empty part.
        while (start <= path.size()) {
            const size_t end = std::min(path.find('/', start), path.size());
            if (path.substr(start, end - start) == "..")
                return true;
            start = end + 1;
        }
    }
    return false;
}

std::string EncodeUrlPath(std::string_view utf8Path)
{
    static constexpr std::string_view Unsafe = "*<>#%\"{}|\\^[]`+";
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8Path.size());
    for (const char c : utf8Path) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte is encoded on its own, so a multibyte UTF-8 character becomes several %XX
        // groups. "/" is kept so the separators survive: "Mina filer/a+b.txt" becomes
        // "Mina%20filer/a%2Bb.txt".
        if (byte <= ' ' || byte >= 0x7F || Unsafe.find(c) != std::string_view::npos) {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string DownloadUrl(std::string_view baseUrl, std::string_view relativePath)
{
    // No separator is inserted, so baseUrl must already end with "/".
    return std::string(baseUrl) + EncodeUrlPath(SlashedPath(relativePath));
}

} // namespace renovo
