// INI files kept in memory as their lines, so that a write changes one line and keeps all the others.
#include "platform/core/IniFile.h"

#include "platform/core/Files.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace lumora {

namespace {

// Settings files are a few kilobytes; a bigger file is not one of ours and would only cost memory.
constexpr std::size_t MaxIniFileSize = std::size_t(16) * 1024 * 1024;
constexpr std::string_view TooLarge = "An INI file may not be larger than 16 MiB";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t NotFound = std::string::npos;

// The file's bytes; a missing file reads as empty.
std::string ReadIniFile(const std::string &fileName)
{
    TFileContent content = ReadWholeFile(fileName, MaxIniFileSize);
    if (content.State == TFileContent::TState::TooLarge)
        RaiseFileError("Cannot open file", fileName, TooLarge);
    return std::move(content.Bytes);
}

void SaveIniFile(const std::string &fileName, std::string_view bytes)
{
    if (bytes.size() > MaxIniFileSize)
        RaiseFileError("Cannot write file", fileName, TooLarge);
    // The rename would replace a read-only file too; a write-protected settings file must stay as it is.
    if (::access(fileName.c_str(), F_OK) == 0 && ::access(fileName.c_str(), W_OK) != 0)
        RaiseSystemFileError("Cannot create file", fileName, errno);
    WriteFileAtomically(fileName, bytes, 0666);
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string Unquote(std::string value)
{
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A value that reading would change (blanks at its ends, or quotes around it) is written in double
// quotes, so that it reads back as written.
std::string QuoteForWriting(std::string_view value)
{
    if (Unquote(Trim(value)) == value)
        return std::string(value);
    return "\"" + std::string(value) + "\"";
}

struct TIniLine
{
    enum class TKind { Other, Section, Key };
    TKind Kind = TKind::Other;
    std::string Text; // as in the file, without its line end
    std::string Name; // section name or key, without the blanks around it
    std::string Value; // a key's value as read: trimmed, surrounding quotes removed
};

TIniLine ParseLine(std::string text)
{
    TIniLine line;
    const std::string trimmed = Trim(text);
    line.Text = std::move(text);
    if (trimmed.empty() || trimmed.front() == ';')
        return line;
    if (trimmed.front() == '[') {
        // A "[" line without "]" is neither a header nor a key.
        const std::size_t close = trimmed.find(']');
        if (close != NotFound) {
            line.Kind = TIniLine::TKind::Section;
            line.Name = Trim(std::string_view(trimmed).substr(1, close - 1));
        }
        return line;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == NotFound)
        return line;
    line.Kind = TIniLine::TKind::Key;
    line.Name = TrimRight(std::string_view(trimmed).substr(0, equals));
    line.Value = Unquote(Trim(std::string_view(trimmed).substr(equals + 1)));
    return line;
}

// The lines of an INI file and the lookup rules. Reads see the first section of a name and in it the
// first key of a name; writes change exactly what reads see.
class TIniDocument
{
public:
    static TIniDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    // The header line of the first section named `section`, or NotFound.
    std::size_t FindSection(std::string_view section) const;
    // One past the last line of the section whose header is line `header`.
    std::size_t SectionEnd(std::size_t header) const;
    // The first line of `key` in the first section named `section`, or NotFound.
    std::size_t FindKey(std::string_view section, std::string_view key) const;
    const std::vector<TIniLine> &Lines() const { return FLines; }

    // Each returns whether the file's text changed.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section);

private:
    bool FHasBom = false;
    std::vector<TIniLine> FLines;
};

TIniDocument TIniDocument::Parse(std::string_view bytes)
{
    TIniDocument document;
    if (bytes.starts_with(Utf8Bom)) {
        document.FHasBom = true;
        bytes.remove_prefix(Utf8Bom.size());
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', pos), bytes.size());
        std::string_view line = bytes.substr(pos, end - pos);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        document.FLines.push_back(ParseLine(std::string(line)));
        pos = end + 1;
    }
    return document;
}

std::string TIniDocument::Serialize() const
{
    // Written back as it came, so that an editor that relies on the mark still reads it as UTF-8.
    std::string bytes(FHasBom ? Utf8Bom : std::string_view());
    for (const TIniLine &line : FLines) {
        bytes += line.Text;
        bytes += "\r\n";
    }
    return bytes;
}

std::size_t TIniDocument::FindSection(std::string_view section) const
{
    const std::string name = Trim(section);
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].Kind == TIniLine::TKind::Section && SameText(FLines[i].Name, name))
            return i;
    }
    return NotFound;
}

std::size_t TIniDocument::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < FLines.size() && FLines[i].Kind != TIniLine::TKind::Section)
        ++i;
    return i;
}

std::size_t TIniDocument::FindKey(std::string_view section, std::string_view key) const
{
    const std::size_t header = FindSection(section);
    if (header == NotFound)
        return NotFound;
    const std::string name = Trim(key);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (FLines[i].Kind == TIniLine::TKind::Key && SameText(FLines[i].Name, name))
            return i;
    }
    return NotFound;
}

bool TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    const std::string quoted = QuoteForWriting(value);
    const std::size_t header = FindSection(sectionName);
    if (header == NotFound) {
        if (!FLines.empty() && !Trim(FLines.back().Text).empty())
            FLines.push_back(ParseLine(std::string()));
        FLines.push_back(ParseLine("[" + sectionName + "]"));
        FLines.push_back(ParseLine(keyName + "=" + quoted));
        return true;
    }
    // A new key goes after the section's last key: comments and blank lines after it usually
    // introduce the next section.
    std::size_t insertAt = header + 1;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (FLines[i].Kind != TIniLine::TKind::Key)
            continue;
        if (SameText(FLines[i].Name, keyName)) {
            // The key keeps the spelling it has in the file.
            std::string text = FLines[i].Name + "=" + quoted;
            if (text == FLines[i].Text)
                return false;
            FLines[i] = ParseLine(std::move(text));
            return true;
        }
        insertAt = i + 1;
    }
    FLines.insert(FLines.begin() + std::ptrdiff_t(insertAt), ParseLine(keyName + "=" + quoted));
    return true;
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key)
{
    const std::size_t header = FindSection(section);
    if (header == NotFound)
        return false;
    const std::string name = Trim(key);
    // Every line of the key, so that a duplicate further down does not take its place.
    const auto first = FLines.begin() + std::ptrdiff_t(header + 1);
    const auto last = FLines.begin() + std::ptrdiff_t(SectionEnd(header));
    const auto kept = std::remove_if(first, last,
        [&](const TIniLine &line) { return line.Kind == TIniLine::TKind::Key && SameText(line.Name, name); });
    if (kept == last)
        return false;
    FLines.erase(kept, last);
    return true;
}

bool TIniDocument::EraseSection(std::string_view section)
{
    // Every section of the name, so that a duplicate does not take the erased one's place.
    const std::string name = Trim(section);
    std::vector<TIniLine> kept;
    bool erasing = false;
    for (TIniLine &line : FLines) {
        if (line.Kind == TIniLine::TKind::Section)
            erasing = SameText(line.Name, name);
        if (!erasing)
            kept.push_back(std::move(line));
    }
    const bool changed = kept.size() != FLines.size();
    FLines = std::move(kept);
    return changed;
}

// Keys, values and section names that would read back as something else, or break the file's lines.
void CheckWritable(
    const std::string &fileName, std::string_view section, std::string_view key, std::string_view value)
{
    const auto hasLineBreak = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    const std::string keyName = Trim(key);
    const bool badKey = hasLineBreak(key) || keyName.find('=') != NotFound
        || (!keyName.empty() && (keyName.front() == ';' || keyName.front() == '['));
    if (hasLineBreak(section) || section.find(']') != std::string_view::npos || badKey || hasLineBreak(value))
        RaiseFileError("Cannot write file", fileName,
            "Section \"" + std::string(section) + "\", key \"" + std::string(key)
                + "\": an INI file cannot hold line breaks, \"]\" in a section name, or \"=\" or a "
                  "leading \";\" or \"[\" in a key");
}

} // namespace

struct TIniFile::TData
{
    std::string FileName;
    TWriteMode Mode;
    TIniDocument Document;
    bool Pending = false;

    // Applies `change` to the document; in direct-write mode to the file as it is now, so that what
    // another TIniFile wrote meanwhile is kept, and the document changes only when the file did.
    template<typename TChange> void Modify(TChange change)
    {
        if (Mode == TWriteMode::Buffered) {
            if (change(Document))
                Pending = true;
            return;
        }
        TIniDocument current = TIniDocument::Parse(ReadIniFile(FileName));
        if (change(current))
            SaveIniFile(FileName, current.Serialize());
        Document = std::move(current);
    }
};

TIniFile::TIniFile(std::string fileName, TWriteMode mode)
    : FData(std::make_unique<TData>())
{
    FData->Document = TIniDocument::Parse(ReadIniFile(fileName));
    FData->FileName = std::move(fileName);
    FData->Mode = mode;
}

TIniFile::~TIniFile() = default;

const std::string &TIniFile::FileName() const
{
    return FData->FileName;
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FData->Document.FindSection(section) != NotFound;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FData->Document.FindKey(section, key) != NotFound;
}

std::string TIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::size_t line = FData->Document.FindKey(section, key);
    return line == NotFound ? std::string(fallback) : FData->Document.Lines()[line].Value;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const
{
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    int value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value != 0 : fallback;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> sections;
    for (const TIniLine &line : FData->Document.Lines()) {
        if (line.Kind != TIniLine::TKind::Section)
            continue;
        const bool seen = std::any_of(sections.begin(), sections.end(),
            [&](const std::string &name) { return SameText(name, line.Name); });
        if (!seen)
            sections.push_back(line.Name);
    }
    return sections;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (auto &[key, value] : ReadSectionValues(section))
        keys.push_back(std::move(key));
    return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> values;
    const TIniDocument &document = FData->Document;
    const std::size_t header = document.FindSection(section);
    if (header == NotFound)
        return values;
    const std::size_t end = document.SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const TIniLine &line = document.Lines()[i];
        if (line.Kind != TIniLine::TKind::Key)
            continue;
        // The first of duplicate keys is the one that reads see.
        const bool seen = std::any_of(
            values.begin(), values.end(), [&](const auto &pair) { return SameText(pair.first, line.Name); });
        if (!seen)
            values.emplace_back(line.Name, line.Value);
    }
    return values;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    CheckWritable(FData->FileName, section, key, value);
    FData->Modify([&](TIniDocument &document) { return document.Write(section, key, value); });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    FData->Modify([&](TIniDocument &document) { return document.DeleteKey(section, key); });
}

void TIniFile::EraseSection(std::string_view section)
{
    FData->Modify([&](TIniDocument &document) { return document.EraseSection(section); });
}

void TIniFile::UpdateFile()
{
    if (!FData->Pending)
        return;
    SaveIniFile(FData->FileName, FData->Document.Serialize());
    FData->Pending = false;
}

} // namespace lumora
