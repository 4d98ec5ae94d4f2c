// The settings store with registry semantics: keys that may exist empty, subkeys, string values and the
// deletion of whole trees, under the two root keys. It keeps one text file per user in the Windows
// ".reg" export format and lets several processes change it at once without losing each other's writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

enum class TRootKey { CurrentUser, LocalMachine };

// Bounds of the store; the file format would allow more, hostile files must not.
inline constexpr std::size_t MaxSettingsFileSize = 64u * 1024 * 1024;
inline constexpr std::size_t MaxKeyNameLength = 255; // bytes of UTF-8, as Windows limits key names
inline constexpr std::size_t MaxValueNameLength = 16383;
inline constexpr std::size_t MaxKeyDepth = 512;

// One key: its subkeys and string values, each kept in the order they were created and found by name
// without regard to ASCII case; names keep the spelling they were created with.
class TSettingsKey
{
public:
    using TValue = std::pair<std::string, std::string>;

    explicit TSettingsKey(std::string name);
    ~TSettingsKey();
    TSettingsKey(const TSettingsKey &) = delete;
    TSettingsKey &operator=(const TSettingsKey &) = delete;

    const std::string &Name() const { return FName; }

    TSettingsKey *FindSubKey(std::string_view name);
    const TSettingsKey *FindSubKey(std::string_view name) const;
    // The existing subkey of that name, or a new one at the end; `created` tells which.
    TSettingsKey &AddSubKey(std::string_view name, bool &created);
    bool DeleteSubKey(std::string_view name);
    const std::vector<std::unique_ptr<TSettingsKey>> &SubKeys() const { return FSubKeys; }

    // nullptr when there is no value of that name.
    const std::string *FindValue(std::string_view name) const;
    // True when the stored text changed (a new value, or another text for an existing one).
    bool SetValue(std::string_view name, std::string_view text);
    bool DeleteValue(std::string_view name);
    const std::vector<TValue> &Values() const { return FValues; }

private:
    std::string FName;
    std::vector<std::unique_ptr<TSettingsKey>> FSubKeys;
    std::unordered_map<std::string, std::size_t> FSubKeyIndex; // lower-case name -> position
    std::vector<TValue> FValues;
    std::unordered_map<std::string, std::size_t> FValueIndex;
};

// The content of a store file: a key tree per root key, read from and written as ".reg" text.
class TSettingsDocument
{
public:
    TSettingsDocument();
    ~TSettingsDocument();
    TSettingsDocument(TSettingsDocument &&) noexcept;
    TSettingsDocument &operator=(TSettingsDocument &&) noexcept;

    // Accepts UTF-8 with or without a BOM and UTF-16LE with a BOM, lines ending in CR LF or LF; ";"
    // comment lines are skipped (a rewrite drops them). An empty text is an empty store. Any other line
    // that is not a key line or a string value raises ERegistryException naming `fileName` and the line.
    static TSettingsDocument Parse(std::string_view bytes, std::string_view fileName);
    // UTF-8 without BOM, LF line ends; keys in stored order, parents before their subkeys.
    std::string Serialize() const;

    TSettingsKey &Root(TRootKey root);
    const TSettingsKey &Root(TRootKey root) const;

    // The key at `path` below the root (names without regard to case), or nullptr.
    TSettingsKey *FindKey(TRootKey root, const std::vector<std::string> &path);
    const TSettingsKey *FindKey(TRootKey root, const std::vector<std::string> &path) const;

private:
    std::unique_ptr<TSettingsKey> FCurrentUser;
    std::unique_ptr<TSettingsKey> FLocalMachine;
};

// A registry-like view of the store file, with a current key as in Delphi's TRegistry. One object
// belongs to one thread; other threads and processes use objects of their own.
//
// Paths use "\" between key names; a path starting with "\" starts at the root key, any other is
// relative to the current key (or the root when none is open). Key and value names compare without
// regard to ASCII case. The default value has the empty name. All values are strings; a value that does
// not exist reads as empty text (ValueExists tells the two apart). Names and texts cannot hold CR, LF or
// NUL, which the line-based file has no way to write.
//
// Every read first takes in the file again when it changed on disk (file identity, size and time).
// Every change locks "<file>.lock" exclusively, reads the file afresh, applies the one change and
// replaces the file atomically, so concurrent writers in other processes are never lost. A corrupt file
// raises ERegistryException and is left exactly as it is.
class TSettingsStore
{
public:
    // The store of the current user (DefaultFileName()).
    TSettingsStore();
    explicit TSettingsStore(std::string fileName);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore &) = delete;
    TSettingsStore &operator=(const TSettingsStore &) = delete;

    // $XDG_CONFIG_HOME/BRASTA/registry.reg, else $HOME/.config/BRASTA/registry.reg.
    static std::string DefaultFileName();
    const std::string &FileName() const { return FFileName; }

    TRootKey RootKey() const { return FRootKey; }
    // Closes the current key, as changing the root makes it meaningless.
    void SetRootKey(TRootKey root);

    // Makes the key the current key; with `canCreate` the key and any missing parents are created.
    // False when the key is missing (and not created) or the path is not a valid key path; the current
    // key then stays as it was.
    bool OpenKey(std::string_view path, bool canCreate);
    // As OpenKey without creation; changes through the current key then fail until the next open.
    bool OpenKeyReadOnly(std::string_view path);
    void CloseKey();
    // The current key's path below the root in its stored spelling, without a leading "\"; empty
    // when no key is open.
    std::string CurrentPath() const;
    bool KeyIsOpen() const { return FKeyOpen; }

    // Creates the key and any missing parents; true also when it existed. Raises ERegistryException
    // "Failed to create key <path>" for an invalid path or below a read-only current key.
    bool CreateKey(std::string_view path);
    bool KeyExists(std::string_view path);
    // False for an invalid or empty path, a missing key and below a read-only current key.
    bool DeleteKey(std::string_view path);

    bool ValueExists(std::string_view name);
    std::string ReadString(std::string_view name);
    // Raises ERegistryException "Failed to set data for '<name>'" when the current key is read-only or
    // was deleted meanwhile, or the name or text cannot be stored.
    void WriteString(std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view name);

    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();
    bool HasSubKeys();

private:
    // What identifies the file content we hold: a rename gives a new inode, a rewrite a new size or time.
    struct TFileStamp
    {
        bool Exists = false;
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        std::int64_t Size = 0;
        std::int64_t ModifiedSeconds = 0;
        std::int64_t ModifiedNanoseconds = 0;
        bool operator==(const TFileStamp &) const = default;
    };

    struct TResolvedPath;
    TResolvedPath Resolve(std::string_view path) const;
    const TSettingsKey *CurrentKey() const;
    void Refresh();
    TSettingsDocument ReadFile(TFileStamp &stamp) const;
    // Runs one change under the lock on a freshly read document and writes the file when it changed.
    template<class TChange> bool Modify(TChange change);
    void WriteFile(const TSettingsDocument &document, TFileStamp &stamp) const;
    bool Open(std::string_view path, bool canCreate, bool readOnly);

    std::string FFileName;
    std::string FLockFileName;
    TRootKey FRootKey = TRootKey::CurrentUser;
    bool FKeyOpen = false;
    bool FReadOnly = false;
    std::vector<std::string> FCurrentPath;
    TSettingsDocument FDocument;
    TFileStamp FStamp;
    bool FLoaded = false;
};

} // namespace lumora
