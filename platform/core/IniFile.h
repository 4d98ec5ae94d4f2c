// INI files with the Windows rules: sections and keys compared without regard to case, ";" comments,
// values read as text; the whole file is read into memory. In direct-write mode every write goes
// through to the file at once.
//
// File rules: bytes stay bytes (a UTF-8 byte order mark at the start is skipped and kept); lines end in
// CR LF or LF and are written with CR LF; blanks around section names, keys and values are removed;
// lines without "=" are ignored; of duplicate sections and keys the first one counts. Files larger than
// 16 MiB are refused. File errors raise EInOutError naming the file: "Cannot open file \"%s\". %s",
// "Cannot read file ...", "Cannot create file ...", "Cannot write file ...".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class TIniFile
{
public:
    enum class TWriteMode { Buffered, DirectWrite };

    // Reads `fileName` when it exists; a missing file is an empty INI file. Unreadable raises EInOutError.
    explicit TIniFile(std::string fileName, TWriteMode mode = TWriteMode::Buffered);
    // Does not write pending changes: a destructor cannot report a failed write (it must not throw),
    // and one run during unwinding would store half-done changes. Call UpdateFile.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const std::string &FileName() const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The value with blanks around it removed, and surrounding double or single quotes removed as
    // Windows does. An existing key with an empty value gives "", not the fallback.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal or hexadecimal ("$1F", "0x1F"); anything else gives the fallback.
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
    // "0" is false, any other integer true; a non-number gives the fallback.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // Sections in file order, each name once (in its first spelling).
    std::vector<std::string> ReadSections() const;
    // Keys of a section in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // "key=value" lines of a section in file order, each key once with the value reads see.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    // A value that reading would change (blanks at its ends, quotes around it) is written in double
    // quotes, so that it reads back as it was written. Line breaks, "]" in a section name, and "=" or
    // a leading ";" or "[" in a key cannot be stored: EInOutError. The key keeps the spelling it has in
    // the file; a new key goes after the last key of the section, a new section at the end.
    // In direct-write mode every write starts from the file as it is now, so that changes written
    // meanwhile by another TIniFile are kept.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Removes every line of the key in the section that reads see.
    void DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of the name with all its lines.
    void EraseSection(std::string_view section);
    // Writes pending changes (buffered mode); atomic (temp file + rename). Raises EInOutError.
    // Without pending changes it does nothing.
    void UpdateFile();

private:
    struct TData;
    std::unique_ptr<TData> FData;
};

} // namespace lumora
