/*
 * Tests the settings store, which keeps a registry-like tree of keys and string values in a text
 * file using the registry export format. Each test gets a fresh folder from mkdtemp, with the
 * store file placed in a subfolder that does not exist yet. The tests cover keys and values
 * written and read back, ASCII case-insensitive names, absolute and relative paths, deletion,
 * order, read-only keys, separate root trees, escaping, imports in several encodings, corrupt and
 * oversized files, and stores in one or several processes seeing each other's writes. The file's
 * raw bytes are read back to check its exact text.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Every file the store writes begins with this line, and a non-empty file that lacks it is
// rejected as corrupt.
const std::string HeaderLine = "Windows Registry Editor Version 5.00";

std::string ReadBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path &file, const std::string &bytes)
{
    fs::create_directories(file.parent_path());
    // trunc replaces the whole file, so each case in a loop starts from exactly its own bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// UTF-8 (valid) to UTF-16LE with a BOM, as regedit writes its exports.
std::string Utf16LeWithBom(std::string_view utf8)
{
    // The bytes FF FE mark little-endian order.
    std::string out = "\xFF\xFE";
    // Each 16-bit unit is written low byte first.
    const auto put = [&](char32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length, and the mask 0x7F >> length keeps its payload
        // bits, for example 0x0F for three bytes. The euro sign E2 82 AC goes 2, then 0x82, then
        // 0x20AC.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Code points above 0xFFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Only ERegistryException is caught; any other exception leaves the helper, and gtest fails the
// test with it.
void ExpectRegistryError(const std::function<void()> &action, const std::string &message)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), message);
    }
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "settingsstore_test.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the path of the folder it
        // created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        // A folder that does not exist yet: the first write has to create it.
        File = Folder / "BRASTA" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(Folder); }

    // Files in the store's folder other than the store and its lock file: left-over temporary files.
    std::vector<std::string> StrayFiles() const
    {
        // registry.reg.lock is allowed next to the store, so a lock file that remains is not
        // counted as stray.
        std::vector<std::string> stray;
        for (const auto &entry : fs::directory_iterator(File.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name != "registry.reg" && name != "registry.reg.lock")
                stray.push_back(name);
        }
        return stray;
    }

    fs::path Folder;
    fs::path File;
};

} // namespace

TEST_F(SettingsStoreTest, KeysWithAndWithoutValuesAreWrittenInRegFormat)
{
    TSettingsStore store(File.string());
    EXPECT_FALSE(store.OpenKey("\\Software\\BRASTA\\GUI\\Lumora", false));
    EXPECT_FALSE(fs::exists(File)) << "opening without creation must not write";
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA\\GUI\\Lumora", true));
    // The stored path carries no leading backslash.
    EXPECT_EQ(store.CurrentPath(), "Software\\BRASTA\\GUI\\Lumora");
    store.WriteString("Height", "480");
    store.WriteString("", "the default");
    EXPECT_TRUE(store.CreateKey("\\Software\\BRASTA\\Empty"));

    // Every ancestor of a key gets its own header even without values. The default value is
    // written as @, and each key's block ends with an empty line.
    EXPECT_EQ(ReadBytes(File),
        HeaderLine
            + "\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\BRASTA]\n\n"
              "[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI]\n\n"
              "[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora]\n"
              "\"Height\"=\"480\"\n"
              "@=\"the default\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\BRASTA\\Empty]\n\n");

    TSettingsStore again(File.string());
    EXPECT_TRUE(again.KeyExists("\\Software\\BRASTA\\Empty")) << "a key without values survives the file";
    ASSERT_TRUE(again.OpenKey("\\Software\\BRASTA\\Empty", false));
    EXPECT_TRUE(again.GetValueNames().empty());
    EXPECT_FALSE(again.HasSubKeys());
    ASSERT_TRUE(again.OpenKey("\\Software\\BRASTA\\GUI\\Lumora", false));
    // Value names come back in write order, with the default value as the empty name.
    EXPECT_EQ(again.GetValueNames(), (std::vector<std::string> {"Height", ""}));
    EXPECT_EQ(again.ReadString("Height"), "480");
    EXPECT_EQ(again.ReadString(""), "the default");
    EXPECT_TRUE(again.ValueExists(""));
    // A missing value reads as empty text; only ValueExists tells it from an empty one.
    EXPECT_EQ(again.ReadString("Width"), "");
    EXPECT_FALSE(again.ValueExists("Width"));
    EXPECT_FALSE(again.OpenKey("\\Software\\Missing", false));
    EXPECT_EQ(again.CurrentPath(), "Software\\BRASTA\\GUI\\Lumora") << "a failed open keeps the current key";
}

TEST_F(SettingsStoreTest, NamesCompareWithoutAsciiCaseButKeepTheirSpelling)
{
    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA", true));
    store.WriteString("FontName", "Courier");

    // Lookups ignore ASCII case.
    ASSERT_TRUE(store.OpenKey("\\SOFTWARE\\brasta", false));
    EXPECT_EQ(store.CurrentPath(), "Software\\BRASTA") << "the path comes in its stored spelling";
    EXPECT_EQ(store.ReadString("FONTNAME"), "Courier");
    // Rewriting under a different case keeps the stored spelling of the name.
    store.WriteString("fontname", "Arial");
    EXPECT_EQ(store.GetValueNames(), std::vector<std::string> {"FontName"})
        << "rewriting must not add a twin";
    EXPECT_EQ(store.ReadString("FontName"), "Arial");

    EXPECT_TRUE(store.CreateKey("\\software\\BRASTA\\Sub"));
    // The second create finds the key the first one made, despite the case, and still reports
    // success.
    EXPECT_TRUE(store.CreateKey("\\SOFTWARE\\Brasta\\SUB"));
    ASSERT_TRUE(store.OpenKey("\\Software", false));
    EXPECT_EQ(store.GetKeyNames(), std::vector<std::string> {"BRASTA"});
    ASSERT_TRUE(store.OpenKey("BRASTA", false));
    EXPECT_EQ(store.GetKeyNames(), std::vector<std::string> {"Sub"});

    // Only ASCII letters fold: "Å" and "å" are two keys.
    EXPECT_TRUE(store.CreateKey("Å"));
    EXPECT_FALSE(store.KeyExists("å"));
}

TEST_F(SettingsStoreTest, PathsAreAbsoluteWithALeadingBackslashElseRelative)
{
    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\Software", true));
    ASSERT_TRUE(store.OpenKey("BRASTA", true));
    EXPECT_EQ(store.CurrentPath(), "Software\\BRASTA");
    EXPECT_TRUE(store.KeyExists("\\Software\\BRASTA"));
    EXPECT_FALSE(store.KeyExists("\\BRASTA")) << "a leading backslash starts at the root";
    ASSERT_TRUE(store.OpenKey("GUI\\Lumora", true));
    EXPECT_EQ(store.CurrentPath(), "Software\\BRASTA\\GUI\\Lumora");
    // A trailing backslash is accepted.
    EXPECT_TRUE(store.KeyExists("\\Software\\BRASTA\\GUI\\"));

    store.CloseKey();
    EXPECT_EQ(store.CurrentPath(), "");
    EXPECT_TRUE(store.KeyExists("Software\\BRASTA")) << "with no key open, relative means from the root";
    EXPECT_EQ(store.GetKeyNames(), std::vector<std::string> {"Software"});

    // One byte over MaxKeyNameLength.
    const std::string tooLong(MaxKeyNameLength + 1, 'k');
    std::string tooDeep;
    // The loop runs MaxKeyDepth + 1 times, so tooDeep names one key more than the limit; with a
    // limit of 3 it would be \d\d\d\d.
    for (std::size_t i = 0; i <= MaxKeyDepth; ++i)
        tooDeep += "\\d";
    const struct
    {
        std::string path;
        const char *why;
    } invalid[] = {
        {"\\Software\\\\BRASTA", "empty name between two backslashes"},
        {"\\" + tooLong, "key name over the length limit"},
        {tooDeep, "deeper than the depth limit"},
        {"\\Soft\nware", "a line break cannot be written to the file"},
    };
    // An invalid path fails the same way in every call: open, exists and delete return false, and
    // CreateKey raises with the path as given.
    for (const auto &c : invalid) {
        EXPECT_FALSE(store.OpenKey(c.path, true)) << c.why;
        EXPECT_FALSE(store.KeyExists(c.path)) << c.why;
        EXPECT_FALSE(store.DeleteKey(c.path)) << c.why;
        ExpectRegistryError([&] { store.CreateKey(c.path); }, "Failed to create key " + c.path);
    }
    // Dropping the first \d leaves exactly MaxKeyDepth names, still starting with a backslash.
    const std::string deepest = tooDeep.substr(2);
    EXPECT_TRUE(store.CreateKey(deepest)) << "exactly the depth limit is allowed";
    EXPECT_TRUE(TSettingsStore(File.string()).KeyExists(deepest)) << "and the file holding it reads back";
}

TEST_F(SettingsStoreTest, DeleteKeyRemovesTheWholeTree)
{
    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\A\\B\\C", true));
    store.WriteString("deep", "1");
    ASSERT_TRUE(store.OpenKey("\\A\\B", false));
    store.WriteString("middle", "2");
    ASSERT_TRUE(store.OpenKey("\\A\\D", true));
    store.WriteString("sibling", "3");

    // The path matches regardless of case, and the whole subtree under A\B goes, values included.
    EXPECT_TRUE(store.DeleteKey("\\a\\b"));
    EXPECT_FALSE(store.KeyExists("\\A\\B\\C"));
    EXPECT_FALSE(store.KeyExists("\\A\\B"));
    EXPECT_TRUE(store.KeyExists("\\A\\D"));
    // The current key, A\D, is untouched and still readable.
    EXPECT_EQ(store.ReadString("sibling"), "3");
    const std::string text = ReadBytes(File);
    // Neither the deleted key names nor the deep value remain anywhere in the file text.
    EXPECT_EQ(text.find("\\B"), std::string::npos) << text;
    EXPECT_EQ(text.find("deep"), std::string::npos) << text;

    EXPECT_FALSE(store.DeleteKey("\\A\\B")) << "already gone";
    EXPECT_FALSE(store.DeleteKey("\\")) << "the root key cannot be deleted";
    // An empty path names no key to delete.
    EXPECT_FALSE(store.DeleteKey(""));

    // The current key deleted by another store: reads find nothing, writes fail.
    TSettingsStore other(File.string());
    // other reads the file fresh and removes the tree that holds store's current key.
    EXPECT_TRUE(other.DeleteKey("\\A"));
    // store reads the file again, so its key is gone: reads give empty text and writes find no key
    // to write into.
    EXPECT_EQ(store.ReadString("sibling"), "");
    ExpectRegistryError([&] { store.WriteString("sibling", "4"); }, "Failed to set data for 'sibling'");
    EXPECT_FALSE(store.KeyExists("\\A"));
}

TEST_F(SettingsStoreTest, SubkeysAndValuesKeepTheirOrderOfCreation)
{
    {
        TSettingsStore store(File.string());
        ASSERT_TRUE(store.OpenKey("\\Root", true));
        for (const char *name : {"Zeta", "alpha", "Mid", "beta"})
            EXPECT_TRUE(store.CreateKey(name));
        EXPECT_TRUE(store.DeleteKey("Mid"));
        EXPECT_TRUE(store.CreateKey("Mid")) << "a re-created key goes to the end";
        for (const char *name : {"z", "a", "m"})
            store.WriteString(name, name);
        // Rewriting a, which already exists, keeps its place ahead of m.
        store.WriteString("a", "again");
        EXPECT_TRUE(store.DeleteValue("z"));
        // A second delete finds nothing and returns false.
        EXPECT_FALSE(store.DeleteValue("z"));
        // z was deleted and is now written anew, so it goes to the end, after m.
        store.WriteString("z", "last");
        // A subkey of an early key created late is still written right after its parent.
        EXPECT_TRUE(store.CreateKey("Zeta\\Child"));
    }
    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\Root", false));
    // Mid comes last because it was re-created after beta.
    EXPECT_EQ(store.GetKeyNames(), (std::vector<std::string> {"Zeta", "alpha", "beta", "Mid"}));
    EXPECT_EQ(store.GetValueNames(), (std::vector<std::string> {"a", "m", "z"}));
    EXPECT_EQ(store.ReadString("a"), "again");
    EXPECT_TRUE(store.HasSubKeys());

    // In the file, a key's subtree comes right after the key and before its next sibling.
    const std::string text = ReadBytes(File);
    const std::size_t zeta = text.find("[HKEY_CURRENT_USER\\Root\\Zeta]");
    const std::size_t child = text.find("[HKEY_CURRENT_USER\\Root\\Zeta\\Child]");
    const std::size_t alpha = text.find("[HKEY_CURRENT_USER\\Root\\alpha]");
    ASSERT_NE(child, std::string::npos);
    EXPECT_LT(zeta, child);
    EXPECT_LT(child, alpha);
}

TEST_F(SettingsStoreTest, ReadOnlyKeyRefusesChangesThroughIt)
{
    TSettingsStore store(File.string());
    EXPECT_FALSE(store.OpenKeyReadOnly("\\Software\\BRASTA"));
    EXPECT_FALSE(fs::exists(File.parent_path())) << "reading a missing key must not create anything";

    ASSERT_TRUE(store.CreateKey("\\Software\\BRASTA"));
    ASSERT_TRUE(store.OpenKeyReadOnly("\\Software\\BRASTA"));
    ExpectRegistryError([&] { store.WriteString("Current_iSeries_db_Name", "X"); },
        "Failed to set data for 'Current_iSeries_db_Name'");
    // DeleteValue reports the refusal by returning false rather than raising.
    EXPECT_FALSE(store.DeleteValue("Current_iSeries_db_Name"));
    ExpectRegistryError([&] { store.CreateKey("Sub"); }, "Failed to create key Sub");
    // Creating a subkey through OpenKey is refused in the same way.
    EXPECT_FALSE(store.OpenKey("Sub", true));
    EXPECT_TRUE(store.CreateKey("\\Software\\Other")) << "an absolute path does not go through the key";
    // Opening the key again without read-only lifts the restriction.
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA", false));
    store.WriteString("Current_iSeries_db_Name", "QS36F");
    EXPECT_EQ(store.ReadString("current_iseries_db_name"), "QS36F");
}

TEST_F(SettingsStoreTest, RootKeysAreSeparateTrees)
{
    TSettingsStore store(File.string());
    // With no key open, values go to the root key itself.
    store.WriteString("AtTheRoot", "1");
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA", true));
    store.WriteString("Who", "user");
    store.SetRootKey(TRootKey::LocalMachine);
    EXPECT_EQ(store.CurrentPath(), "") << "changing the root closes the key";
    // The current-user key cannot be seen from the machine root.
    EXPECT_FALSE(store.KeyExists("\\Software\\BRASTA"));
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA", true));
    store.WriteString("Who", "machine");

    // The current-user root gets a header of its own because it holds a value, while the machine
    // root does not. The current-user tree is written before the machine tree.
    EXPECT_EQ(ReadBytes(File),
        HeaderLine
            + "\n\n"
              "[HKEY_CURRENT_USER]\n\"AtTheRoot\"=\"1\"\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\BRASTA]\n\"Who\"=\"user\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\BRASTA]\n\"Who\"=\"machine\"\n\n");
    // A new store starts on the current-user root, which is where AtTheRoot was written.
    TSettingsStore user(File.string());
    EXPECT_EQ(user.ReadString("AtTheRoot"), "1");
    ASSERT_TRUE(user.OpenKey("\\Software\\BRASTA", false));
    EXPECT_EQ(user.ReadString("Who"), "user");
}

TEST_F(SettingsStoreTest, EscapesAndUnicodeRoundTrip)
{
    const struct
    {
        const char *name;
        const char *text;
        const char *line; // as written in the file
        const char *why;
    } cases[] = {
        {"Path", "C:\\Program Files\\Lumora\\", "\"Path\"=\"C:\\\\Program Files\\\\Lumora\\\\\"",
            "backslashes"},
        {"Quote", "say \"hi\"", "\"Quote\"=\"say \\\"hi\\\"\"", "double quotes"},
        {"odd\\name\"", "x", "\"odd\\\\name\\\"\"=\"x\"", "escapes in the value name"},
        {"@", "literal at", "\"@\"=\"literal at\"", "a value named @ is not the default value"},
        {"", "default", "@=\"default\"", "the default value"},
        {"Empty", "", "\"Empty\"=\"\"", "an empty text"},
        {"Nordic", "åäö € ;[x]=", "\"Nordic\"=\"åäö € ;[x]=\"", "UTF-8 and format characters inside quotes"},
        {"Blanks", "  both ends \t", "\"Blanks\"=\"  both ends \t\"", "blanks inside quotes are kept"},
    };
    {
        TSettingsStore store(File.string());
        ASSERT_TRUE(store.OpenKey("\\Software\\Escapes", true));
        for (const auto &c : cases)
            store.WriteString(c.name, c.text);
    }
    const std::string text = ReadBytes(File);
    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\Software\\Escapes", false));
    for (const auto &c : cases) {
        // The raw line must appear whole between line ends, which shows exactly how it was
        // escaped.
        EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.why << "\n" << text;
        EXPECT_EQ(store.ReadString(c.name), c.text) << c.why;
    }
    // No names collided; in particular, @ and the default value are two separate values.
    EXPECT_EQ(store.GetValueNames().size(), std::size(cases));

    // The explicit length 3 keeps the NUL in the third text; read as a plain char pointer, it
    // would stop at the NUL.
    for (const char *bad : {"a\nb", "a\rb", "a\0b"}) {
        const std::string value(bad, 3);
        ExpectRegistryError([&] { store.WriteString("Broken", value); }, "Failed to set data for 'Broken'");
        ExpectRegistryError([&] { store.WriteString(value, "x"); }, "Failed to set data for '" + value + "'");
    }
    EXPECT_EQ(ReadBytes(File), text) << "refused writes leave the file alone";
}

TEST_F(SettingsStoreTest, ReadsRegeditExportsInEveryAcceptedEncoding)
{
    // The export has a comment line, blanks around and after a value line, a lower-case root name,
    // and a four-byte UTF-8 character that needs a surrogate pair in UTF-16.
    const std::string content = HeaderLine
        + "\n\n"
          "; exported by hand\n"
          "[HKEY_CURRENT_USER\\Software\\BRASTA]\n"
          "\"Current_iSeries_db_Name\"=\"QS36F\"\n"
          "@=\"Räksmörgås €\"\n"
          "  \"Spaced\" = \"yes\"  \n"
          "\n"
          "[hkey_local_machine\\Software\\BRASTA\\Emoji]\n"
          "\"Face\"=\"\U0001F600\"\n";
    const auto crlf = [](std::string s) {
        return StringReplace(s, "\n", "\r\n");
    };
    const struct
    {
        std::string bytes;
        const char *why;
    } cases[] = {
        {content, "UTF-8, LF"},
        {"\xEF\xBB\xBF" + content, "UTF-8 with BOM"},
        {"\xEF\xBB\xBF" + crlf(content), "UTF-8 with BOM and CR LF"},
        {Utf16LeWithBom(crlf(content)), "UTF-16LE with BOM and CR LF, as regedit writes"},
        {Utf16LeWithBom(content), "UTF-16LE with BOM, LF"},
    };
    for (const auto &c : cases) {
        WriteBytes(File, c.bytes);
        TSettingsStore store(File.string());
        ASSERT_TRUE(store.OpenKeyReadOnly("\\Software\\BRASTA")) << c.why;
        EXPECT_EQ(store.ReadString("Current_iSeries_db_Name"), "QS36F") << c.why;
        EXPECT_EQ(store.ReadString(""), "Räksmörgås €") << c.why;
        EXPECT_EQ(store.ReadString("Spaced"), "yes") << c.why;
        // The machine tree is reached by switching the root and using an upper-case path.
        store.SetRootKey(TRootKey::LocalMachine);
        ASSERT_TRUE(store.OpenKey("\\SOFTWARE\\BRASTA\\Emoji", false)) << c.why;
        EXPECT_EQ(store.ReadString("Face"), "\U0001F600") << c.why;

        // The first change rewrites the file as UTF-8 without BOM and with LF.
        store.WriteString("Face", ":-)");
        const std::string written = ReadBytes(File);
        // The rewritten file begins with the header followed by the current-user tree, in the
        // store's own layout.
        EXPECT_TRUE(written.starts_with(HeaderLine + "\n\n[HKEY_CURRENT_USER\\Software]\n\n")) << c.why;
        EXPECT_NE(written.find("@=\"Räksmörgås €\"\n"), std::string::npos) << c.why;
        EXPECT_EQ(written.find('\r'), std::string::npos) << c.why;
        // Comments from the imported file are not kept.
        EXPECT_EQ(written.find("; exported"), std::string::npos) << c.why;
    }
}

TEST_F(SettingsStoreTest, CorruptFileRaisesWithTheLineAndIsLeftUntouched)
{
    const std::string good = HeaderLine + "\n\n[HKEY_CURRENT_USER\\Software]\n\"Ok\"=\"1\"\n";
    // MaxKeyDepth + 1 names under the root, one level deeper than allowed.
    const std::string deep = [] {
        std::string path = "[HKEY_CURRENT_USER";
        for (std::size_t i = 0; i <= MaxKeyDepth; ++i)
            path += "\\d";
        return path + "]";
    }();
    const struct
    {
        std::string bytes;
        int line;
        std::string reason;
    } cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", 1,
            "the first line is not \"Windows Registry Editor Version 5.00\""},
        {"\n" + HeaderLine + "\n", 1, "the first line is not \"Windows Registry Editor Version 5.00\""},
        {HeaderLine + "\n\n\"Early\"=\"x\"\n", 3, "a value comes before any key"},
        {good + "\"Bad\"=\"a\\nb\"\n", 5, "bad escape sequence '\\n'"},
        {good + "\"Bad\"=\"open\n", 5, "unterminated quote"},
        {good + "\"Bad=\"x\"\n", 5, "'=' expected after the value name"},
        {good + "\"Bad\"=\"x\" y\n", 5, "unexpected text after the value"},
        {good + "\"Bad\"=dword:00000001\n", 5, "only string values are supported, not 'dword:'"},
        {good + "\"Bad\"=hex:01,02\n", 5, "only string values are supported, not 'hex:'"},
        {good + "\"Bad\"=hex(2):41,00\n", 5, "only string values are supported, not 'hex(2):'"},
        {good + "\"Bad\"=-\n", 5, "deleting values is not supported"},
        {good + "\"Bad\"=\n", 5, "the value has no data"},
        {good + "Bad=1\n", 5, "the line is neither a key, a value nor a comment"},
        {good + "[HKEY_CURRENT_USER\\A\n", 5, "the key line does not end in ']'"},
        {good + "[HKEY_CLASSES_ROOT\\A]\n", 5, "unknown root key 'HKEY_CLASSES_ROOT'"},
        {good + "[HKEY_CURRENT_USER\\A\\\\B]\n", 5, "empty key name"},
        {good + "[-HKEY_CURRENT_USER\\A]\n", 5, "deleting keys is not supported"},
        {good + "[HKEY_CURRENT_USER\\" + std::string(MaxKeyNameLength + 1, 'k') + "]\n", 5,
            "key name longer than 255 bytes"},
        {good + deep + "\n", 5, "keys nested deeper than 512 levels"},
        {good + "\"A\0B\"=\"x\"\n"s, 5, "a line holds a CR or NUL character"},
        {good + "\"A\rB\"=\"x\"\n", 5, "a line holds a CR or NUL character"},
        {StringReplace(good, "\n", "\r\n") + "\r\n\"Bad\"=\"x\r\n", 6, "unterminated quote"},
        {"\xFE\xFF"s, 1, "UTF-16 big-endian text is not supported"},
        {Utf16LeWithBom(good) + "x", 5, "the UTF-16 text ends in half a character"},
    };
    for (const auto &c : cases) {
        WriteBytes(File, c.bytes);
        const std::string expected = "The settings file '" + File.string() + "' is corrupt at line "
            + IntToStr(c.line) + ": " + c.reason;
        TSettingsStore store(File.string());
        // Reads, writes and key creation all parse the file first and fail with the same message.
        ExpectRegistryError([&] { store.OpenKey("\\Software", false); }, expected);
        ExpectRegistryError([&] { store.WriteString("New", "x"); }, expected);
        ExpectRegistryError([&] { store.CreateKey("\\Software\\New"); }, expected);
        EXPECT_EQ(ReadBytes(File), c.bytes) << "a corrupt file must never be rewritten: " << c.reason;
        // A refused write leaves no temporary file beside the store.
        EXPECT_TRUE(StrayFiles().empty()) << c.reason;
    }
}

TEST_F(SettingsStoreTest, EmptyFileIsAnEmptyStoreAndOversizedFileIsRefused)
{
    // An empty file has no header line, yet it counts as an empty store that keys can be created
    // in.
    WriteBytes(File, "");
    TSettingsStore store(File.string());
    EXPECT_FALSE(store.KeyExists("\\Software"));
    EXPECT_TRUE(store.OpenKey("\\Software", true));

    {
        std::ofstream(File, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(File, MaxSettingsFileSize + 1); // sparse: costs no disk
    }
    TSettingsStore big(File.string());
    const std::string expected = "The settings file '" + File.string() + "' is larger than 64 MiB";
    // The size check comes before any parsing, for reads and writes alike.
    ExpectRegistryError([&] { big.KeyExists("\\Software"); }, expected);
    ExpectRegistryError([&] { big.WriteString("x", "y"); }, expected);
    // The refused write left the file at its full size.
    EXPECT_EQ(fs::file_size(File), MaxSettingsFileSize + 1);
}

TEST_F(SettingsStoreTest, AStoreSeesWhatAnotherWroteAfterItRead)
{
    TSettingsStore reader(File.string());
    TSettingsStore writer(File.string());
    ASSERT_TRUE(writer.OpenKey("\\Software\\BRASTA", true));
    ASSERT_TRUE(reader.OpenKey("\\Software\\BRASTA", false));
    EXPECT_EQ(reader.ReadString("Name"), "");

    writer.WriteString("Name", "first");
    // reader reads the file again on each call, so writer's changes show without reopening.
    EXPECT_EQ(reader.ReadString("Name"), "first");
    EXPECT_TRUE(writer.CreateKey("Sub"));
    EXPECT_EQ(reader.GetKeyNames(), std::vector<std::string> {"Sub"});

    // The reader's own write must not undo what the writer did in between.
    writer.WriteString("Other", "kept");
    reader.OpenKey("\\Software\\BRASTA", false);
    EXPECT_EQ(reader.GetValueNames(), (std::vector<std::string> {"Name", "Other"}));
    // The write starts from the file as it is now, so Other survives.
    reader.WriteString("Name", "second");
    EXPECT_EQ(writer.ReadString("Other"), "kept");
    EXPECT_EQ(writer.ReadString("Name"), "second");
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int Writers = 2;
    constexpr int ValuesEach = 200;
    // The barrier pipe carries no bytes; only its end of file is used.
    int barrier[2];
    ASSERT_EQ(::pipe(barrier), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(barrier[1]);
            // Each child closes its copy of the write end first, so its read returns 0 once the
            // parent closes its own end, which releases all children together. Status 3 means that
            // wait failed, 2 that the key could not be opened, and 1 that an exception was raised.
            char go;
            // Both start together once the parent closes its end of the pipe.
            const bool started = ::read(barrier[0], &go, 1) == 0;
            int status = started ? 0 : 3;
            try {
                TSettingsStore store(File.string());
                if (!store.OpenKey("\\Software\\BRASTA\\Shared", true))
                    status = 2;
                // Value P<w>_<i> holds w*1000+i; for example, writer 1 with i = 4 writes P1_4 =
                // 1004.
                for (int i = 0; i < ValuesEach && status == 0; ++i)
                    store.WriteString("P" + IntToStr(w) + "_" + IntToStr(i), IntToStr(w * 1000 + i));
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(barrier[0]);
    ::close(barrier[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed, status " << status;
    }

    TSettingsStore store(File.string());
    ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA\\Shared", false));
    const std::vector<std::string> names = store.GetValueNames();
    // Nothing lost: 2 writers times 200 values gives 400 names.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(Writers * ValuesEach));
    for (int w = 0; w < Writers; ++w) {
        for (int i = 0; i < ValuesEach; ++i)
            EXPECT_EQ(store.ReadString("P" + IntToStr(w) + "_" + IntToStr(i)), IntToStr(w * 1000 + i));
    }
    // Each writer's own values stay in the order it wrote them.
    std::vector<int> next(Writers, 0);
    for (const std::string &name : names) {
        // The digit after P identifies the writer; one digit is enough while there are fewer than
        // ten writers.
        const int w = name[1] - '0';
        // Each writer's counter advances only on its own names, so interleaving between writers is
        // allowed.
        EXPECT_EQ(name, "P" + IntToStr(w) + "_" + IntToStr(next[static_cast<std::size_t>(w)]++));
    }
    EXPECT_TRUE(StrayFiles().empty());
}

TEST(SettingsStoreLocation, FollowsXdgConfigHomeElseHome)
{
    // Returns the variable's value, or nothing when it is unset, so that restore can tell an unset
    // variable from an empty one.
    const auto saved = [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> xdg = saved("XDG_CONFIG_HOME");
    const std::optional<std::string> home = saved("HOME");

    ::setenv("HOME", "/home/anna", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    // The trailing slash in XDG_CONFIG_HOME does not produce a doubled slash.
    EXPECT_EQ(TSettingsStore::DefaultFileName(), "/cfg/BRASTA/registry.reg");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(TSettingsStore::DefaultFileName(), "/home/anna/.config/BRASTA/registry.reg")
        << "a relative XDG_CONFIG_HOME is ignored";
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TSettingsStore::DefaultFileName(), "/home/anna/.config/BRASTA/registry.reg");
    // The default constructor uses the same file name.
    EXPECT_EQ(TSettingsStore().FileName(), "/home/anna/.config/BRASTA/registry.reg");

    const auto restore = [](const char *name, const std::optional<std::string> &value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    // Puts back the environment the other tests run with.
    restore("XDG_CONFIG_HOME", xdg);
    restore("HOME", home);
}
