// The updater reads the host client's INI file itself; it shares no code with the print client.
#include "updater/IniFile.h"

#include "updater/AnsiText.h"

#include <fstream>

namespace renovo {
namespace {

// Only spaces and tabs count as blanks here, because line breaks are consumed by Parse before a
// line is trimmed.
std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Lower-cases both parts and joins them with a line feed, which a parsed section or key can never
// contain, so two different pairs cannot map to the same key: ("Renovo", "BaseURL") gives
// "renovo\nbaseurl".
std::string KeyOf(std::string_view section, std::string_view key)
{
    return LowerAscii(section) + "\n" + LowerAscii(key);
}

} // namespace

TIniFile TIniFile::Load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The buffer is sized to the limit and then shrunk to gcount(), so a shorter file keeps its
    // exact length and a longer one is cut at MaxIniBytes.
    std::string text(MaxIniBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return Parse(text);
}

TIniFile TIniFile::Parse(std::string_view ansiText)
{
    TIniFile ini;
    const std::string text = AnsiToUtf8(ansiText);
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        // When no line break follows, end becomes the text's size. Skipping a single character
        // means CR LF leaves an empty line between them, which the empty-line check then drops.
        const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // The section is the text between "[" and the first "]", or the rest of the line when
            // there is no "]": "[ Renovo ]x" gives "Renovo".
            section = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            continue;
        }
        // The key ends at the first "=", so a value may itself contain "=". A line without one is
        // ignored.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The first of two equal keys wins, as with the Windows profile functions.
        ini.FValues.emplace(KeyOf(section, Trim(line.substr(0, equals))), std::string(value));
    }
    return ini;
}

std::optional<std::string> TIniFile::ReadString(std::string_view section, std::string_view key) const
{
    const auto found = FValues.find(KeyOf(section, key));
    if (found == FValues.end())
        return std::nullopt;
    return found->second;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    const auto value = ReadString(section, key);
    if (!value)
        return fallback;
    return ParseInteger32(*value).value_or(fallback);
}

} // namespace renovo
