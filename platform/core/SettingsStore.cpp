// The settings store: key tree, ".reg" text reader and writer, and the locked file updates.
#include "platform/core/SettingsStore.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
// These two names are matched against the first component of a key line, name the two root keys,
// and begin every key path that WriteKey writes.
constexpr std::string_view CurrentUserName = "HKEY_CURRENT_USER";
constexpr std::string_view LocalMachineName = "HKEY_LOCAL_MACHINE";

// The file is written line by line, so a line break (or a NUL) inside a name or text cannot be kept.
bool IsStorableText(std::string_view s)
{
    // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would
    // stop before it. For "a\nb" the search finds index 1, so the text is refused.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string SystemMessage(int error)
{
    // Turns an errno-style code, such as the ErrorCode of a caught EInOutError, into readable text
    // for the messages below.
    return std::generic_category().message(error);
}

// ---- text of the file --------------------------------------------------------------------------

class TRegReader
{
public:
    // The reader fills `document` in place; the file name is used only in error messages, and the
    // view must outlive the reader.
    TRegReader(TSettingsDocument &document, std::string_view fileName)
        : FDocument(document)
        , FFileName(fileName)
    { }

    void Read(std::string_view bytes)
    {
        std::string converted;
        // `text` may view into `converted`, which holds the UTF-8 form of UTF-16 input, so
        // `converted` must live as long as the loop below.
        std::string_view text = DecodeText(bytes, converted);
        if (text.empty())
            return;
        std::size_t pos = 0;
        for (;;) {
            ++FLine;
            const std::size_t end = text.find('\n', pos);
            ReadLine(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
        }
    }

private:
    // Each parse error throws, so Parse never returns a partly filled document; the message names
    // the file and the current FLine.
    [[noreturn]] void Fail(std::string_view reason) const
    {
        throw ERegistryException("The settings file '" + std::string(FFileName) + "' is corrupt at line "
            + IntToStr(static_cast<std::int64_t>(FLine)) + ": " + std::string(reason));
    }

    // Quotes a piece of the file in a message only when it is short enough to help.
    static std::string Quoted(std::string_view s)
    {
        // A longer piece is left out, so the message simply ends after its fixed words, e.g.
        // "unknown root key".
        if (s.size() > 40)
            return std::string();
        return " '" + std::string(s) + "'";
    }

    std::string_view DecodeText(std::string_view bytes, std::string &storage)
    {
        // The three-byte UTF-8 byte order mark is dropped; the rest is taken as UTF-8 without
        // checking it here.
        if (bytes.starts_with("\xEF\xBB\xBF"))
            return bytes.substr(3);
        if (bytes.starts_with("\xFE\xFF")) {
            // Read has not counted any line yet, so the line is set by hand for the message.
            FLine = 1;
            Fail("UTF-16 big-endian text is not supported");
        }
        // Text with no known mark is read as the bytes stand.
        if (!bytes.starts_with("\xFF\xFE"))
            return bytes;
        // UTF-16LE, as regedit exports; an unpaired surrogate becomes U+FFFD.
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // Starts after the two-byte mark and joins each pair low byte first: bytes FF FE 41 00
        // give one unit 0x0041, 'A'. A lone last byte is left out here and reported below.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(
                static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        // Converted before the odd-length check so that check can count the decoded lines to
        // report where the text stops.
        storage = Utf16ToUtf8(units);
        if (bytes.size() % 2 != 0) {
            FLine = 1 + static_cast<std::size_t>(std::count(storage.begin(), storage.end(), '\n'));
            Fail("the UTF-16 text ends in half a character");
        }
        return storage;
    }

    // Only spaces and tabs count as blanks; a CR is handled separately by ReadLine.
    static std::string_view TrimBlanks(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    void ReadLine(std::string_view line)
    {
        // Removing one CR before trimming makes CRLF and LF files read alike: "a \r" becomes "a".
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = TrimBlanks(line);
        // The header must be the very first line; a blank or comment line before it fails.
        if (FLine == 1) {
            if (line != Header)
                Fail("the first line is not \"" + std::string(Header) + "\"");
            return;
        }
        // LF cannot be left in a line and one trailing CR is already gone, so this catches any
        // other CR or a NUL.
        if (!IsStorableText(line))
            Fail("a line holds a CR or NUL character");
        // Blank lines and lines starting with ';' are comments.
        if (line.empty() || line.front() == ';')
            return;
        if (line.front() == '[')
            ReadKeyLine(line);
        else if (line.front() == '@' || line.front() == '"')
            ReadValueLine(line);
        else
            Fail("the line is neither a key, a value nor a comment");
    }

    void ReadKeyLine(std::string_view line)
    {
        // "[" alone fails here; "[]" passes but gives an empty hive, which fails below as an
        // unknown root key.
        if (line.size() < 2 || line.back() != ']')
            Fail("the key line does not end in ']'");
        std::string_view path = line.substr(1, line.size() - 2);
        if (path.starts_with('-'))
            Fail("deleting keys is not supported");
        // The hive runs up to the first backslash or is the whole path; "[HKEY_CURRENT_USER]" then
        // makes the root itself the current key.
        const std::size_t hiveEnd = path.find('\\');
        const std::string_view hive = path.substr(0, hiveEnd);
        TSettingsKey *key = nullptr;
        if (SameText(hive, CurrentUserName))
            key = &FDocument.Root(TRootKey::CurrentUser);
        else if (SameText(hive, LocalMachineName))
            key = &FDocument.Root(TRootKey::LocalMachine);
        else
            Fail("unknown root key" + Quoted(hive));
        // `pos` sits on each backslash in turn. For "HKEY_CURRENT_USER\A\B" hiveEnd is 17, the
        // names read are "A" then "B", and the npos after "B" ends the loop; a trailing backslash
        // yields an empty name and fails.
        std::size_t depth = 0;
        std::size_t pos = hiveEnd;
        while (pos != std::string_view::npos) {
            const std::size_t next = path.find('\\', pos + 1);
            const std::string_view name = path.substr(
                pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
            if (name.empty())
                Fail("empty key name");
            if (name.size() > MaxKeyNameLength)
                Fail("key name longer than " + IntToStr(MaxKeyNameLength) + " bytes");
            if (++depth > MaxKeyDepth)
                Fail("keys nested deeper than " + IntToStr(MaxKeyDepth) + " levels");
            bool created = false;
            // An existing key is returned rather than replaced, so a key section may appear more
            // than once and its values are merged.
            key = &key->AddSubKey(name, created);
            pos = next;
        }
        // Value lines that follow go to this key until the next key line.
        FKey = key;
    }

    // A quoted text with the two escapes of the format; `pos` is just after the opening quote and
    // ends just after the closing one.
    std::string ReadQuoted(std::string_view line, std::size_t &pos) const
    {
        std::string text;
        for (;;) {
            if (pos >= line.size())
                Fail("unterminated quote");
            const char c = line[pos++];
            if (c == '"')
                return text;
            if (c == '\\') {
                if (pos >= line.size())
                    Fail("unterminated quote");
                const char escaped = line[pos++];
                if (escaped != '\\' && escaped != '"') {
                    // Only a printable ASCII character is echoed in the message, so control bytes
                    // are kept out of it.
                    const bool printable = escaped > ' ' && escaped < 0x7F;
                    Fail(printable ? "bad escape sequence '\\" + std::string(1, escaped) + "'"
                                   : std::string("bad escape sequence"));
                }
                text += escaped;
            } else {
                text += c;
            }
        }
    }

    static void SkipBlanks(std::string_view line, std::size_t &pos)
    {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
    }

    void ReadValueLine(std::string_view line)
    {
        // FKey stays null until the first key line.
        if (FKey == nullptr)
            Fail("a value comes before any key");
        // Position 1 is just past the '@' or the opening quote; '@' leaves the name empty, which
        // is the default value, and so does a quoted empty name.
        std::size_t pos = 1;
        std::string name;
        if (line.front() == '"')
            name = ReadQuoted(line, pos);
        if (name.size() > MaxValueNameLength)
            Fail("value name longer than " + IntToStr(MaxValueNameLength) + " bytes");
        SkipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != '=')
            Fail("'=' expected after the value name");
        ++pos;
        SkipBlanks(line, pos);
        if (pos >= line.size())
            Fail("the value has no data");
        // Unquoted data is refused; the checks only choose the message. A prefix such as dword:
        // whose colon lies within the first 17 characters is named in it.
        if (line[pos] != '"') {
            const std::string_view data = line.substr(pos);
            if (data == "-")
                Fail("deleting values is not supported");
            const std::size_t colon = data.find(':');
            if (colon != std::string_view::npos && colon <= 16)
                Fail("only string values are supported, not" + Quoted(data.substr(0, colon + 1)));
            Fail("the value's data is not a quoted text");
        }
        ++pos;
        std::string text = ReadQuoted(line, pos);
        SkipBlanks(line, pos);
        // Only blanks may follow the closing quote; a trailing ';' comment fails too.
        if (pos != line.size())
            Fail("unexpected text after the value");
        // A name repeated in one key, as LowerCase folds it, replaces the earlier text, so the
        // last line wins.
        FKey->SetValue(name, text);
    }

    TSettingsDocument &FDocument;
    std::string_view FFileName;
    std::size_t FLine = 0;
    // Points into FDocument's tree; subkeys are held by unique_ptr, so the pointer stays valid as
    // sibling vectors grow.
    TSettingsKey *FKey = nullptr;
};

// The inverse of ReadQuoted: C:\x is written as "C:\\x".
void AppendQuoted(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Parents before their subkeys, each level in stored order. A root key is written only when it holds
// values of its own; its subkeys bring it back anyway.
void WriteKey(std::string &out, std::string &path, const TSettingsKey &key, bool isRoot)
{
    // A root without values of its own is not written; its subkeys' lines carry the full path, and
    // the reader adds the root back through them. Each section ends with a blank line.
    if (!isRoot || !key.Values().empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto &[name, text] : key.Values()) {
            // The empty name becomes '@', which ReadValueLine reads back as the empty name.
            if (name.empty())
                out += '@';
            else
                AppendQuoted(out, name);
            out += '=';
            AppendQuoted(out, text);
            out += '\n';
        }
        out += '\n';
    }
    // `path` is one shared buffer: each child appends "\name" and the buffer is cut back
    // afterwards, so the recursion copies no paths.
    const std::size_t length = path.size();
    for (const auto &sub : key.SubKeys()) {
        path += '\\';
        path += sub->Name();
        WriteKey(out, path, *sub, false);
        path.resize(length);
    }
}

// ---- files -------------------------------------------------------------------------------------

[[noreturn]] void FailWrite(const std::string &fileName, int error)
{
    throw ERegistryException("Cannot write the settings file '" + fileName + "': " + SystemMessage(error));
}

[[noreturn]] void FailRead(const std::string &fileName, int error)
{
    throw ERegistryException("Cannot read the settings file '" + fileName + "': " + SystemMessage(error));
}

// The store's lock, in the store's own words when it cannot be taken.
TFileLock LockStore(const std::string &lockFileName)
{
    // Modify keeps the returned lock object in a local for the whole read, change and write; only
    // EInOutError is reworded, other exceptions pass through.
    try {
        return TFileLock(lockFileName);
    } catch (const EInOutError &e) {
        throw ERegistryException(
            "Cannot lock the settings file '" + lockFileName + "': " + SystemMessage(e.ErrorCode));
    }
}

[[noreturn]] void FailCreateKey(std::string_view path)
{
    throw ERegistryException("Failed to create key " + std::string(path));
}

[[noreturn]] void FailSetData(std::string_view name)
{
    throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

// Gives the names as stored, not as the caller typed them: stored "Software\Foo" looked up as
// "software\FOO" yields {"Software", "Foo"}. It stops at the first missing key, returning a
// shorter list.
std::vector<std::string> SpellingOf(const TSettingsKey &root, const std::vector<std::string> &path)
{
    std::vector<std::string> spelling;
    const TSettingsKey *key = &root;
    for (const std::string &name : path) {
        key = key->FindSubKey(name);
        if (key == nullptr)
            break;
        spelling.push_back(key->Name());
    }
    return spelling;
}

// Returns true only if some key was added; when all already existed, Modify writes nothing.
bool CreatePath(TSettingsKey &root, const std::vector<std::string> &path)
{
    bool changed = false;
    TSettingsKey *key = &root;
    for (const std::string &name : path) {
        bool created = false;
        key = &key->AddSubKey(name, created);
        changed = changed || created;
    }
    return changed;
}

} // namespace

// ---- TSettingsKey ------------------------------------------------------------------------------

TSettingsKey::TSettingsKey(std::string name)
    : FName(std::move(name))
{ }

TSettingsKey::~TSettingsKey() = default;

// The index maps the LowerCase form of a name to its position in FSubKeys, so lookups ignore what
// LowerCase folds.
TSettingsKey *TSettingsKey::FindSubKey(std::string_view name)
{
    const auto it = FSubKeyIndex.find(LowerCase(name));
    return it == FSubKeyIndex.end() ? nullptr : FSubKeys[it->second].get();
}

const TSettingsKey *TSettingsKey::FindSubKey(std::string_view name) const
{
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<TSettingsKey *>(this)->FindSubKey(name);
}

// The first spelling is kept: adding "FOO" after "Foo" returns "Foo" unrenamed with created set to
// false.
TSettingsKey &TSettingsKey::AddSubKey(std::string_view name, bool &created)
{
    std::string folded = LowerCase(name);
    const auto it = FSubKeyIndex.find(folded);
    created = it == FSubKeyIndex.end();
    if (!created)
        return *FSubKeys[it->second];
    // New keys are appended, so creation order is the order they are written and listed.
    FSubKeys.push_back(std::make_unique<TSettingsKey>(std::string(name)));
    FSubKeyIndex.emplace(std::move(folded), FSubKeys.size() - 1);
    return *FSubKeys.back();
}

bool TSettingsKey::DeleteSubKey(std::string_view name)
{
    const auto it = FSubKeyIndex.find(LowerCase(name));
    if (it == FSubKeyIndex.end())
        return false;
    const std::size_t position = it->second;
    FSubKeyIndex.erase(it);
    // Erasing shifts the later keys down one, so their index entries are renumbered: with A, B, C
    // at 0, 1, 2, deleting B moves C to 1. The erased key's whole subtree goes with its
    // unique_ptr.
    FSubKeys.erase(FSubKeys.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < FSubKeys.size(); ++i)
        FSubKeyIndex[LowerCase(FSubKeys[i]->Name())] = i;
    return true;
}

const std::string *TSettingsKey::FindValue(std::string_view name) const
{
    const auto it = FValueIndex.find(LowerCase(name));
    // The pointer is into FValues, so it is only good until this key's values next change.
    return it == FValueIndex.end() ? nullptr : &FValues[it->second].second;
}

// Returns false when the text is already stored, so Modify skips the write; an existing value
// keeps its first spelling of the name.
bool TSettingsKey::SetValue(std::string_view name, std::string_view text)
{
    std::string folded = LowerCase(name);
    const auto it = FValueIndex.find(folded);
    if (it == FValueIndex.end()) {
        FValues.emplace_back(std::string(name), std::string(text));
        FValueIndex.emplace(std::move(folded), FValues.size() - 1);
        return true;
    }
    std::string &stored = FValues[it->second].second;
    if (stored == text)
        return false;
    stored = text;
    return true;
}

bool TSettingsKey::DeleteValue(std::string_view name)
{
    const auto it = FValueIndex.find(LowerCase(name));
    if (it == FValueIndex.end())
        return false;
    const std::size_t position = it->second;
    FValueIndex.erase(it);
    // The same renumbering as DeleteSubKey, for the values after the erased one.
    FValues.erase(FValues.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < FValues.size(); ++i)
        FValueIndex[LowerCase(FValues[i].first)] = i;
    return true;
}

// ---- TSettingsDocument -------------------------------------------------------------------------

TSettingsDocument::TSettingsDocument()
    : FCurrentUser(std::make_unique<TSettingsKey>(std::string(CurrentUserName)))
    , FLocalMachine(std::make_unique<TSettingsKey>(std::string(LocalMachineName)))
{ }

TSettingsDocument::~TSettingsDocument() = default;
TSettingsDocument::TSettingsDocument(TSettingsDocument &&) noexcept = default;
TSettingsDocument &TSettingsDocument::operator=(TSettingsDocument &&) noexcept = default;

// Any error in the text throws out of Read, so no partial document escapes.
TSettingsDocument TSettingsDocument::Parse(std::string_view bytes, std::string_view fileName)
{
    TSettingsDocument document;
    TRegReader(document, fileName).Read(bytes);
    return document;
}

// The header, a blank line, then the current-user tree before the local-machine tree; an empty
// document is just those two lines.
std::string TSettingsDocument::Serialize() const
{
    std::string out(Header);
    out += "\n\n";
    std::string path(CurrentUserName);
    WriteKey(out, path, *FCurrentUser, true);
    path = LocalMachineName;
    WriteKey(out, path, *FLocalMachine, true);
    return out;
}

TSettingsKey &TSettingsDocument::Root(TRootKey root)
{
    // Any root value other than CurrentUser selects the local-machine tree.
    return root == TRootKey::CurrentUser ? *FCurrentUser : *FLocalMachine;
}

const TSettingsKey &TSettingsDocument::Root(TRootKey root) const
{
    return root == TRootKey::CurrentUser ? *FCurrentUser : *FLocalMachine;
}

// An empty path gives the root itself; the first missing component gives nullptr.
TSettingsKey *TSettingsDocument::FindKey(TRootKey root, const std::vector<std::string> &path)
{
    TSettingsKey *key = &Root(root);
    for (const std::string &name : path) {
        key = key->FindSubKey(name);
        if (key == nullptr)
            return nullptr;
    }
    return key;
}

const TSettingsKey *TSettingsDocument::FindKey(TRootKey root, const std::vector<std::string> &path) const
{
    return const_cast<TSettingsDocument *>(this)->FindKey(root, path);
}

// ---- TSettingsStore ----------------------------------------------------------------------------

struct TSettingsStore::TResolvedPath
{
    // False by default, so each early return in Resolve reports an invalid path.
    bool Valid = false;
    // The path named a key (it was not empty and not just "\").
    bool NamesKey = false;
    // Relative to a current key opened read-only, which allows no changes below it.
    bool BelowReadOnlyKey = false;
    // The full path from the root, including the open key's names for a relative path.
    std::vector<std::string> Components;
};

TSettingsStore::TSettingsStore()
    : TSettingsStore(DefaultFileName())
{ }

// The lock is a separate file next to the store file.
TSettingsStore::TSettingsStore(std::string fileName)
    : FFileName(std::move(fileName))
    , FLockFileName(FFileName + ".lock")
{ }

TSettingsStore::~TSettingsStore() = default;

// Tries an absolute XDG_CONFIG_HOME, then HOME plus "/.config", then the passwd home folder. With
// XDG_CONFIG_HOME "/cfg/", trailing slashes are cut and the result is "/cfg/BRASTA/registry.reg".
std::string TSettingsStore::DefaultFileName()
{
    std::string folder;
    // XDG asks to ignore a relative XDG_CONFIG_HOME.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char *home = std::getenv("HOME");
        std::string homeFolder = home != nullptr ? home : "";
        if (homeFolder.empty()) {
            passwd entry {};
            passwd *found = nullptr;
            std::vector<char> buffer(16384);
            // A failed lookup leaves homeFolder empty, which leads to the exception below.
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0
                && found != nullptr && found->pw_dir != nullptr)
                homeFolder = found->pw_dir;
        }
        if (homeFolder.empty())
            throw ERegistryException(
                "Cannot find the settings folder: neither XDG_CONFIG_HOME nor HOME is set");
        folder = homeFolder + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/BRASTA/registry.reg";
}

void TSettingsStore::SetRootKey(TRootKey root)
{
    // The open path belongs to the old root, so it is dropped.
    CloseKey();
    FRootKey = root;
}

// A leading backslash starts at the root; otherwise the path continues the open key. With {"A"}
// open, "B\C" gives {"A","B","C"} and "\B" gives {"B"}. An empty component ("A\\B"), an overlong
// or unstorable name, or too much depth makes the result invalid.
TSettingsStore::TResolvedPath TSettingsStore::Resolve(std::string_view path) const
{
    TResolvedPath resolved;
    const bool relative = !path.starts_with('\\');
    if (!relative)
        path.remove_prefix(1);
    if (path.ends_with('\\'))
        path.remove_suffix(1);
    if (relative && FKeyOpen) {
        resolved.Components = FCurrentPath;
        resolved.BelowReadOnlyKey = FReadOnly;
    }
    resolved.NamesKey = !path.empty();
    if (!path.empty()) {
        for (std::string &name : SplitString(path, '\\')) {
            if (name.empty() || name.size() > MaxKeyNameLength || !IsStorableText(name))
                return resolved;
            resolved.Components.push_back(std::move(name));
        }
    }
    // The depth limit counts the names inherited from the open key as well.
    resolved.Valid = resolved.Components.size() <= MaxKeyDepth;
    return resolved;
}

const TSettingsKey *TSettingsStore::CurrentKey() const
{
    // The open key may be gone if another process removed it since it was opened, so callers must
    // allow for null.
    return FDocument.FindKey(FRootKey, FKeyOpen ? FCurrentPath : std::vector<std::string>());
}

TSettingsDocument TSettingsStore::ReadFile(TFileStamp &stamp) const
{
    // Reset first, so a missing file or a parse error leaves Exists false.
    stamp = TFileStamp();
    TFileContent content;
    try {
        content = ReadWholeFile(FFileName, MaxSettingsFileSize, TReadableFiles::RegularOnly);
    } catch (const EInOutError &e) {
        FailRead(FFileName, e.ErrorCode);
    }
    switch (content.State) {
    case TFileContent::TState::Missing:
        return TSettingsDocument();
    case TFileContent::TState::NotRegularFile:
        throw ERegistryException("Cannot read the settings file '" + FFileName + "': not a regular file");
    case TFileContent::TState::TooLarge:
        throw ERegistryException("The settings file '" + FFileName + "' is larger than 64 MiB");
    case TFileContent::TState::Read:
        break;
    }
    TSettingsDocument document = TSettingsDocument::Parse(content.Bytes, FFileName);
    // The stamp comes from the status read with these bytes, so it describes the same content that
    // was parsed.
    const struct stat &status = content.Status;
    stamp.Exists = true;
    stamp.Device = static_cast<std::uint64_t>(status.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.Size = static_cast<std::int64_t>(status.st_size);
    stamp.ModifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return document;
}

// A cheap stat decides whether to reread: device, inode, size and modification time must all match
// the stamp. ENOTDIR, where a path component is a file, counts as missing.
void TSettingsStore::Refresh()
{
    struct stat status
    { };
    if (::stat(FFileName.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            FailRead(FFileName, errno);
        // A missing file resets the cache only if it was never loaded or was last loaded from an
        // existing file.
        if (!FLoaded || FStamp.Exists) {
            FDocument = TSettingsDocument();
            FStamp = TFileStamp();
            FLoaded = true;
        }
        return;
    }
    const TFileStamp now {true, static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    if (FLoaded && now == FStamp)
        return;
    TFileStamp stamp;
    // Read into locals first, so a parse error keeps the previous cache.
    TSettingsDocument document = ReadFile(stamp);
    FDocument = std::move(document);
    FStamp = stamp;
    FLoaded = true;
}

void TSettingsStore::WriteFile(const TSettingsDocument &document, TFileStamp &stamp) const
{
    // The size limit is checked before anything is written.
    const std::string text = document.Serialize();
    if (text.size() > MaxSettingsFileSize)
        throw ERegistryException("The settings file '" + FFileName + "' would grow larger than 64 MiB");

    struct stat status
    { };
    try {
        // A new store file is private to the user; an existing one keeps the permissions it was given.
        status = WriteFileAtomically(FFileName, text, 0600);
    } catch (const EInOutError &e) {
        FailWrite(FFileName, e.ErrorCode);
    }
    // Taken from the status of the written file, so the next Refresh sees this process's own write
    // as unchanged.
    stamp = TFileStamp {true, static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Makes the folder, takes the lock, rereads, applies `change`, and writes only when it returns
// true. If `change` throws, nothing is written and the cache stays as it was.
template<class TChange> bool TSettingsStore::Modify(TChange change)
{
    const std::filesystem::path folder = std::filesystem::path(FFileName).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        // An existing folder is not an error here.
        std::filesystem::create_directories(folder, error);
        if (error)
            throw ERegistryException(
                "Cannot create the folder '" + folder.string() + "': " + error.message());
    }
    const TFileLock lock = LockStore(FLockFileName);
    // Always read again under the lock: the file may have changed within the resolution of its time
    // stamp, and a change made on an old copy would undo another process's write.
    TFileStamp stamp;
    TSettingsDocument document = ReadFile(stamp);
    const bool changed = change(document);
    if (changed)
        WriteFile(document, stamp);
    // The cache takes the reread document even when nothing changed, since it is the newest copy.
    FDocument = std::move(document);
    FStamp = stamp;
    FLoaded = true;
    return changed;
}

// A missing key is created only with canCreate and not below a read-only key. Modify's result is
// not checked: another process may have made the key meanwhile, and the reread document holds it
// either way. The new key's read-only state comes from `readOnly` alone.
bool TSettingsStore::Open(std::string_view path, bool canCreate, bool readOnly)
{
    const TResolvedPath resolved = Resolve(path);
    if (!resolved.Valid)
        return false;
    Refresh();
    if (FDocument.FindKey(FRootKey, resolved.Components) == nullptr) {
        if (!canCreate || resolved.BelowReadOnlyKey)
            return false;
        Modify([&](TSettingsDocument &document) {
            return CreatePath(document.Root(FRootKey), resolved.Components);
        });
    }
    // Stored spellings, so CurrentPath shows the file's case.
    FCurrentPath = SpellingOf(FDocument.Root(FRootKey), resolved.Components);
    FKeyOpen = true;
    FReadOnly = readOnly;
    return true;
}

bool TSettingsStore::OpenKey(std::string_view path, bool canCreate)
{
    return Open(path, canCreate, false);
}

bool TSettingsStore::OpenKeyReadOnly(std::string_view path)
{
    return Open(path, false, true);
}

void TSettingsStore::CloseKey()
{
    // With no key open, values and names are taken from the root.
    FKeyOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

std::string TSettingsStore::CurrentPath() const
{
    // Joined with backslashes and no leading one; empty at the root.
    std::string path;
    for (const std::string &name : FCurrentPath) {
        if (!path.empty())
            path += '\\';
        path += name;
    }
    return path;
}

// Unlike Open, an invalid path throws; the current key is left unchanged.
bool TSettingsStore::CreateKey(std::string_view path)
{
    const TResolvedPath resolved = Resolve(path);
    if (!resolved.Valid || resolved.BelowReadOnlyKey)
        FailCreateKey(path);
    Refresh();
    if (FDocument.FindKey(FRootKey, resolved.Components) == nullptr)
        Modify([&](TSettingsDocument &document) {
            return CreatePath(document.Root(FRootKey), resolved.Components);
        });
    return true;
}

bool TSettingsStore::KeyExists(std::string_view path)
{
    const TResolvedPath resolved = Resolve(path);
    if (!resolved.Valid)
        return false;
    Refresh();
    return FDocument.FindKey(FRootKey, resolved.Components) != nullptr;
}

// Roots cannot be deleted: an empty or "\" path, even relative to an open key, is refused.
bool TSettingsStore::DeleteKey(std::string_view path)
{
    const TResolvedPath resolved = Resolve(path);
    if (!resolved.Valid || !resolved.NamesKey || resolved.Components.empty() || resolved.BelowReadOnlyKey)
        return false;
    Refresh();
    // Nothing to delete needs no lock (nor a folder for the lock file).
    if (FDocument.FindKey(FRootKey, resolved.Components) == nullptr)
        return false;
    return Modify([&](TSettingsDocument &document) {
        std::vector<std::string> parentPath = resolved.Components;
        parentPath.pop_back();
        TSettingsKey *parent = document.FindKey(FRootKey, parentPath);
        // Looked up again in the reread document; if another process already deleted the key, this
        // returns false and nothing is written.
        return parent != nullptr && parent->DeleteSubKey(resolved.Components.back());
    });
}

bool TSettingsStore::ValueExists(std::string_view name)
{
    Refresh();
    const TSettingsKey *key = CurrentKey();
    return key != nullptr && key->FindValue(name) != nullptr;
}

// A missing key or value reads as an empty string, the same as stored empty text.
std::string TSettingsStore::ReadString(std::string_view name)
{
    Refresh();
    const TSettingsKey *key = CurrentKey();
    const std::string *text = key != nullptr ? key->FindValue(name) : nullptr;
    return text != nullptr ? *text : std::string();
}

void TSettingsStore::WriteString(std::string_view name, std::string_view value)
{
    // Checked before any lock is taken; the value's length is bounded only by the file size limit.
    if ((FKeyOpen && FReadOnly) || name.size() > MaxValueNameLength || !IsStorableText(name)
        || !IsStorableText(value))
        FailSetData(name);
    // Copied so the change targets the key open at call time, looked up afresh in the reread
    // document.
    const std::vector<std::string> path = FKeyOpen ? FCurrentPath : std::vector<std::string>();
    Modify([&](TSettingsDocument &document) {
        TSettingsKey *key = document.FindKey(FRootKey, path);
        // The key may be gone from the reread file; throwing here means Modify writes nothing.
        if (key == nullptr)
            FailSetData(name);
        return key->SetValue(name, value);
    });
}

bool TSettingsStore::DeleteValue(std::string_view name)
{
    if (FKeyOpen && FReadOnly)
        return false;
    // ValueExists refreshes first, so a value that is not there needs no lock.
    if (!ValueExists(name))
        return false;
    const std::vector<std::string> path = FKeyOpen ? FCurrentPath : std::vector<std::string>();
    return Modify([&](TSettingsDocument &document) {
        TSettingsKey *key = document.FindKey(FRootKey, path);
        return key != nullptr && key->DeleteValue(name);
    });
}

std::vector<std::string> TSettingsStore::GetKeyNames()
{
    Refresh();
    std::vector<std::string> names;
    if (const TSettingsKey *key = CurrentKey()) {
        // Stored spelling in stored order.
        for (const auto &sub : key->SubKeys())
            names.push_back(sub->Name());
    }
    return names;
}

std::vector<std::string> TSettingsStore::GetValueNames()
{
    Refresh();
    std::vector<std::string> names;
    if (const TSettingsKey *key = CurrentKey()) {
        for (const auto &value : key->Values())
            names.push_back(value.first);
    }
    return names;
}

bool TSettingsStore::HasSubKeys()
{
    Refresh();
    const TSettingsKey *key = CurrentKey();
    return key != nullptr && !key->SubKeys().empty();
}

} // namespace lumora
