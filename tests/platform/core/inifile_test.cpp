/*
 * Tests the INI file reader and writer against files built in a fresh temporary folder for each
 * test process. It covers the rules for reading sections, keys, quotes and comments; integer and
 * boolean parsing; listing; edits that keep unrelated lines; values that must read back as
 * written; text that is refused; buffered versus direct write modes; and size, folder and
 * permission errors. The fixture creates the folder before each test and removes it after, and
 * WriteFile produces each input. InOutErrorOf turns an expected EInOutError into its message, so
 * whole error texts can be compared. RunWithoutRoot repeats the permission checks in a child
 * process without root rights, so a test runner started as root still sees access denied.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Reads return this when nothing matches. No case writes it as a value, so getting it back proves
// the key was not found, and ValueExists is checked against it.
const std::string Fallback = "<fallback>";

std::string ReadBytes(const fs::path &path)
{
    // Binary mode keeps CR LF pairs intact, so expected line ends can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The message of the EInOutError that `action` raises, or a text saying what happened instead.
std::string InOutErrorOf(const std::function<void()> &action)
{
    try {
        action();
        // Reached only when the action returned normally; the caller compares the whole text, so
        // this shows up in the failure output.
        return "no exception";
    } catch (const EInOutError &e) {
        return e.Message();
    } catch (...) {
        // Any other exception becomes text rather than propagating, so one wrong case fails only
        // its own comparison.
        return "wrong exception type";
    }
}

// Runs `action` in a child process that has given up root rights (root may write into read-only
// folders and read unreadable files) and returns the text the action returned.
std::string RunWithoutRoot(const std::function<std::string()> &action)
{
    // fds[0] is the read end the parent keeps; the child sends its result back through fds[1].
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    // fork returns 0 in the child, which runs the action and exits without returning into the
    // test.
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        // Rights are dropped only when running as root. The group is changed before the user,
        // because once the process is no longer root it may not change its group. A non-root
        // runner runs the action unchanged.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            result = "cannot give up root rights";
        else
            result = action();
        // A short write makes the child exit with 1, which the parent then reports as a failed
        // child.
        const ssize_t written = ::write(fds[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent closed its own write end just above; otherwise the pipe would stay open after the
    // child exits and the read loop would never see end of file.
    std::string result;
    char buffer[512];
    ssize_t n = 0;
    // Reads until end of file, which comes when the child exits and its write end closes; results
    // longer than the buffer arrive in several pieces.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A short write in the child, or a crash, fails the test here in the parent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    return result;
}

class IniFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps separate test processes from sharing a folder. Removing the folder
        // first clears whatever an earlier run with the same id left behind.
        FDir = fs::path(testing::TempDir()) / ("inifile_test_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        // FilesThatCannotBeReadOrWritten makes the folder read-only; giving the owner full rights
        // back first lets remove_all delete its entries.
        fs::permissions(FDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(FDir);
    }
    std::string PathOf(const std::string &name) const { return (FDir / name).string(); }
    std::string WriteFile(const std::string &name, const std::string &bytes) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the caller opens it.
        std::ofstream(FDir / name, std::ios::binary) << bytes;
        return PathOf(name);
    }

    fs::path FDir;
};

} // namespace

TEST_F(IniFileTest, ReadRules)
{
    const struct
    {
        const char *why;
        std::string file;
        const char *section;
        const char *key;
        std::string expected;
    } cases[] = {
        {"sections and keys ignore case", "[Main]\r\nGateWay=1\r\n", "MAIN", "gateway", "1"},
        {"blanks around the section name", "[  Main  ]\nk=v\n", "Main", "k", "v"},
        {"blanks around key and value", "[s]\n  k  =  v w \t\n", "s", "k", "v w"},
        {"names asked for are trimmed too", "[s]\nk=v\n", " s ", " k ", "v"},
        {"comment line", "[s]\n;k=1\nk=2\n", "s", "k", "2"},
        {"comment after blanks", "[s]\n  ; k=1\n", "s", "; k", Fallback},
        {"double quotes removed", "[s]\nk=\" a \"\n", "s", "k", " a "},
        {"single quotes removed", "[s]\nk='a'\n", "s", "k", "a"},
        {"unmatched quotes kept", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
        {"a lone quote is no pair", "[s]\nk=\"\n", "s", "k", "\""},
        {"first of duplicate keys wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
        {"first of duplicate sections wins", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "1"},
        {"keys of a later duplicate section are not seen", "[s]\n[S]\nj=3\n", "s", "j", Fallback},
        {"line without = ignored", "[s]\nk\nk=2\n", "s", "k", "2"},
        {"value may hold =", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"no inline comments", "[s]\nk=1 ; one\n", "s", "k", "1 ; one"},
        {"empty value is not the fallback", "[s]\nk=\n", "s", "k", ""},
        {"key of another section", "[a]\nk=1\n[b]\n", "b", "k", Fallback},
        {"key before any section", "k=1\n[s]\n", "s", "k", Fallback},
        {"header with text after it", "[s] ; the section\nk=1\n", "s", "k", "1"},
        {"a [ line without ] is no header", "[s]\n[t\nk=1\n", "s", "k", "1"},
        {"UTF-8 byte order mark skipped", "\xef\xbb\xbf[s]\nk=1\n", "s", "k", "1"},
        {"bytes are bytes", "[\xc5]\nk=\xe5\xe4\n", "\xc5", "k", "\xe5\xe4"},
        {"case folding is ASCII only", "[\xc5]\nk=1\n", "\xe5", "k", Fallback},
        {"last line without line end", "[s]\nk=1", "s", "k", "1"},
        {"a lone CR is no line end", "[s]\nk=a\rb\r\n", "s", "k", "a\rb"},
    };
    // Each case rewrites the same file and opens a new TIniFile, so nothing read in an earlier
    // case carries over.
    for (const auto &c : cases) {
        const TIniFile ini(WriteFile("read.ini", c.file));
        EXPECT_EQ(ini.ReadString(c.section, c.key, Fallback), c.expected) << c.why;
        // ValueExists must be true exactly when the fallback did not come back, so an empty value
        // still counts as present.
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != Fallback) << c.why;
    }
}

TEST_F(IniFileTest, IntegersAndBooleans)
{
    const struct
    {
        const char *value;
        int expected;
    } integers[] = {
        {"42", 42},
        {"-7", -7},
        {"$1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"\"12\"", 12},
        {"$FFFFFFFF", -1},
        {"12abc", -99},
        {"", -99},
        {"1.5", -99},
        {"$", -99},
        {"99999999999", -99},
        {"twelve", -99},
    };
    // Each value is stored as k in section s, and -99 marks a value that must not parse. $ and 0x
    // give hexadecimal, quotes are removed before parsing, $FFFFFFFF comes back as -1, and
    // 99999999999 overflows int and so gives the fallback.
    for (const auto &c : integers) {
        const TIniFile ini(WriteFile("int.ini", std::string("[s]\nk=") + c.value + "\n"));
        EXPECT_EQ(ini.ReadInteger("s", "k", -99), c.expected) << c.value;
    }
    const struct
    {
        const char *value;
        bool fallback;
        bool expected;
    } booleans[] = {
        {"0", true, false},
        {"1", false, true},
        {"2", false, true},
        {"$0", true, false},
        {"yes", true, true},
        {"yes", false, false},
        {"", true, true},
    };
    // Booleans are read as integers: 0 is false and any other integer is true. Text that is no
    // integer, including an empty value, gives the fallback; yes is tried with both fallbacks to
    // show this.
    for (const auto &c : booleans) {
        const TIniFile ini(WriteFile("bool.ini", std::string("[s]\nk=") + c.value + "\n"));
        EXPECT_EQ(ini.ReadBool("s", "k", c.fallback), c.expected) << c.value;
    }
    // A file that does not exist reads like an empty one, so every read gives its fallback.
    const TIniFile ini(PathOf("missing.ini"));
    EXPECT_EQ(ini.ReadInteger("s", "k", 5), 5);
    EXPECT_FALSE(ini.ReadBool("s", "k", false));
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceInFileOrder)
{
    // B and b are one section, so the later [b] adds nothing. In [a], X repeats x and y has no =,
    // so neither is listed, and the quotes around 3 are removed.
    const TIniFile ini(WriteFile("list.ini", "[B]\nk=1\n[a]\nx=1\nX=2\ny\nz=\"3\"\n[b]\nq=1\n[empty]\n"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string> {"B", "a", "empty"}));
    EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string> {"x", "z"}));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ini.ReadSectionValues("a"), (Pairs {{"x", "1"}, {"z", "3"}}));
    EXPECT_EQ(ini.ReadSectionValues("b"), (Pairs {{"k", "1"}})) << "the duplicate [b] is not seen";
    EXPECT_TRUE(ini.SectionExists("EMPTY"));
    EXPECT_FALSE(ini.SectionExists("none"));
    EXPECT_TRUE(ini.ReadSection("none").empty());

    const TIniFile missing(PathOf("missing.ini"));
    EXPECT_TRUE(missing.ReadSections().empty());
    EXPECT_FALSE(fs::exists(PathOf("missing.ini"))) << "reading creates no file";
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine)
{
    const std::string path = WriteFile("keep.ini",
        "; settings of the demo\n"
        "[Main]\n"
        "; the gateway\n"
        "  Host = 10.0.0.1\n"
        "Port=1\n"
        "Host=dup\n"
        "\n"
        "; the profiles\n"
        "[Profiles]\n"
        "Name=x\n"
        "[main]\n"
        "Late=1");
    // In the default buffered mode, nothing reaches the disk until UpdateFile below.
    TIniFile ini(path);
    ini.WriteString("MAIN", "host", "127.0.0.1");
    ini.WriteInteger("Main", "Count", -5);
    ini.WriteBool("Profiles", "Active", true);
    ini.WriteString("New", "Padded", " a ");
    ini.DeleteKey("main", "PORT");
    ini.UpdateFile();
    // The rewritten file uses CR LF throughout and gives the unterminated last line its line end.
    // The first Host loses its blanks, Port is gone, and the later duplicate [main] is untouched.
    // The new section follows an added blank line, and its padded value is quoted so the blanks
    // survive a read.
    EXPECT_EQ(ReadBytes(path),
        "; settings of the demo\r\n"
        "[Main]\r\n"
        "; the gateway\r\n"
        "Host=127.0.0.1\r\n" // the first Host, its spelling kept
        "Host=dup\r\n"
        "Count=-5\r\n" // after the section's last key, before the next section's comment
        "\r\n"
        "; the profiles\r\n"
        "[Profiles]\r\n"
        "Name=x\r\n"
        "Active=1\r\n"
        "[main]\r\n"
        "Late=1\r\n"
        "\r\n"
        "[New]\r\n"
        "Padded=\" a \"\r\n");

    // Deleting removes the duplicates too, so that none of them shows through afterwards.
    TIniFile dup(WriteFile("dup.ini", "\xef\xbb\xbf[a]\nk=1\nk=2\n[b]\nx=1\n[A]\nk=3\n"));
    // Both k lines go, so the second cannot take over as the first match, the way it would for a
    // read.
    dup.DeleteKey("a", "k");
    EXPECT_FALSE(dup.ValueExists("a", "k"));
    // Any spelling erases every section with that name, [a] and [A] alike, with their keys.
    dup.EraseSection("A");
    EXPECT_EQ(dup.ReadSections(), (std::vector<std::string> {"b"}));
    dup.UpdateFile();
    EXPECT_EQ(ReadBytes(dup.FileName()), "\xef\xbb\xbf[b]\r\nx=1\r\n") << "byte order mark kept";
}

TEST_F(IniFileTest, WrittenValuesReadBackAsWritten)
{
    const std::string values[]
        = {"", " padded ", "\"quoted\"", "'single'", "\"", "a=b ; c", "\xe5\xe4\xf6", "x\ty", "\tlead"};
    const std::string path = PathOf("values.ini");
    {
        // Each value goes under its own key K0, K1 and so on, so a failure points at exactly one
        // value.
        TIniFile ini(path);
        for (std::size_t i = 0; i < std::size(values); ++i)
            ini.WriteString("S", "K" + std::to_string(i), values[i]);
        // UpdateFile inside the block puts the file on disk before the reading object below opens
        // it.
        ini.UpdateFile();
    }
    // The values are ones a plain read would alter: blanks that are trimmed, outer quotes that are
    // removed, a lone quote, and text that looks like a comment. Getting them back unchanged
    // requires the writer to quote such values.
    const TIniFile ini(path);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(ini.ReadString("S", "K" + std::to_string(i), Fallback), values[i]) << values[i];
}

TEST_F(IniFileTest, TextThatWouldBreakTheFileIsRefused)
{
    const std::string path = PathOf("refuse.ini");
    const struct
    {
        const char *why;
        std::string section, key, value;
    } cases[] = {
        {"line break in a value", "s", "k", "a\r\n[x]"},
        {"line break in a section", "s\nt", "k", "v"},
        {"] in a section", "a]b", "k", "v"},
        {"= in a key", "s", "a=b", "v"},
        {"key read as a comment", "s", " ;k", "v"},
        {"key read as a header", "s", "[k]", "v"},
    };
    // A direct write would go to disk at once, so each refusal must come before any file is made;
    // the final check shows that none was made.
    TIniFile ini(path, TIniFile::TWriteMode::DirectWrite);
    for (const auto &c : cases) {
        // The message repeats the section and key exactly as given, with no trimming, so the " ;k"
        // case keeps its leading blank.
        EXPECT_EQ(InOutErrorOf([&] { ini.WriteString(c.section, c.key, c.value); }),
            "Cannot write file \"" + path + "\". Section \"" + c.section + "\", key \"" + c.key
                + "\": an INI file cannot hold line breaks, \"]\" in a section name, or \"=\" or a leading "
                  "\";\" or \"[\" in a key")
            << c.why;
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(IniFileTest, BufferedModeWritesOnlyOnUpdateFile)
{
    const std::string path = PathOf("buffered.ini");
    {
        TIniFile ini(path);
        ini.WriteString("s", "k", "1");
        EXPECT_EQ(ini.ReadString("s", "k", Fallback), "1");
    }
    EXPECT_FALSE(fs::exists(path)) << "the destructor must not write";
    TIniFile ini(path);
    ini.WriteString("s", "k", "2");
    // A fresh object reads the file, which does not exist yet, so the unsaved write is not
    // visible.
    EXPECT_EQ(TIniFile(path).ReadString("s", "k", Fallback), Fallback);
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(path).ReadString("s", "k", Fallback), "2");
}

TEST_F(IniFileTest, DirectWriteIsVisibleAtOnceAndKeepsOtherWriters)
{
    const std::string path = PathOf("direct.ini");
    TIniFile first(path, TIniFile::TWriteMode::DirectWrite);
    TIniFile second(path, TIniFile::TWriteMode::DirectWrite);
    first.WriteString("Form", "Left", "10");
    // A new reader sees the value at once, with names matched regardless of case.
    EXPECT_EQ(TIniFile(path).ReadString("form", "left", Fallback), "10");
    // `second` read the file before `first` wrote; its write must not drop Left.
    second.WriteInteger("Form", "Top", 20);
    // first still holds the file as it read it, before second wrote Top.
    first.WriteBool("Form", "Visible", false);
    EXPECT_EQ(first.ReadString("Form", "Top", Fallback), "20")
        << "a direct write brings the object up to date";
    const TIniFile reader(path);
    // All three writes are in the file in write order, so each direct write merged with what the
    // other object had written.
    EXPECT_EQ(reader.ReadSectionValues("Form"),
        (std::vector<std::pair<std::string, std::string>> {{"Left", "10"}, {"Top", "20"}, {"Visible", "0"}}));

    first.DeleteKey("Form", "Top");
    EXPECT_FALSE(TIniFile(path).ValueExists("Form", "Top"));
    second.EraseSection("form");
    EXPECT_FALSE(TIniFile(path).SectionExists("Form"));
    // Only direct.ini is left in the folder, so no direct write left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 1) << "a temp file left";
}

TEST_F(IniFileTest, FilesThatCannotBeReadOrWritten)
{
    const std::string big = WriteFile("big.ini", "");
    // One byte over 16 MiB; resize_file makes a sparse file, so the size costs no disk space.
    fs::resize_file(big, 16 * 1024 * 1024 + 1);
    EXPECT_EQ(InOutErrorOf([&] { TIniFile ini(big); }),
        "Cannot open file \"" + big + "\". An INI file may not be larger than 16 MiB");
    // /dev/zero reports no size but never ends, so only a limit applied while reading can stop it.
    EXPECT_EQ(InOutErrorOf([&] { TIniFile ini("/dev/zero"); }),
        "Cannot open file \"/dev/zero\". An INI file may not be larger than 16 MiB")
        << "the size is checked while reading too";
    const std::string limit = WriteFile("limit.ini", "[s]\nk=1\n");
    fs::resize_file(limit, 16 * 1024 * 1024);
    EXPECT_EQ(TIniFile(limit).ReadString("s", "k", Fallback), "1") << "16 MiB itself is allowed";

    const std::string folder = PathOf("folder.ini");
    // A folder where the file should be fails on reading, and the message carries the system's
    // reason text.
    fs::create_directory(folder);
    EXPECT_EQ(
        InOutErrorOf([&] { TIniFile ini(folder); }), "Cannot read file \"" + folder + "\". Is a directory");

    // A read-only folder, a read-only file and an unreadable file, as a user who is not root.
    const std::string kept = WriteFile("kept.ini", "[s]\nk=old\n");
    // The read-only file lies in a folder anyone may write, so that only the file's own rights stop the
    // write.
    fs::create_directory(FDir / "open");
    // All rights on this subfolder; making the parent folder read-only below does not affect them.
    fs::permissions(FDir / "open", fs::perms::all);
    const std::string readOnly = WriteFile("open/readonly.ini", "[s]\nk=old\n");
    const std::string unreadable = WriteFile("unreadable.ini", "[s]\n");
    // Readable by everyone and writable by no one.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // No rights at all, so even opening the file for reading fails.
    fs::permissions(unreadable, fs::perms::none);
    // Taking the write rights off FDir means no new file can be created there, although kept.ini
    // itself stays writable.
    fs::permissions(
        FDir, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));
    // The five outcomes are joined with line breaks in the order below, so a single comparison
    // checks them all.
    const std::string report = RunWithoutRoot([&] {
        // The buffered write succeeds in memory; only UpdateFile touches the folder.
        TIniFile buffered(kept);
        buffered.WriteString("s", "k", "new");
        TIniFile direct(kept, TIniFile::TWriteMode::DirectWrite);
        return InOutErrorOf([&] { buffered.UpdateFile(); }) + "\n"
            + InOutErrorOf([&] { direct.WriteString("s", "k", "new"); }) + "\n"
            + direct.ReadString("s", "k", Fallback) + "\n" + InOutErrorOf([&] {
                  TIniFile(readOnly, TIniFile::TWriteMode::DirectWrite).WriteString("s", "k", "x");
              })
            + "\n" + InOutErrorOf([&] { TIniFile ini(unreadable); });
    });
    // Both writes to kept.ini fail with "Cannot create file" although the file itself is writable,
    // so a write goes through a newly created file in the folder and not through the existing
    // file. The read-only file fails the same way, even in a folder anyone may write.
    EXPECT_EQ(report,
        "Cannot create file \"" + kept + "\". Permission denied\n" // buffered
            + "Cannot create file \"" + kept + "\". Permission denied\n" // direct write
            + "old\n" // a failed direct write leaves the object as the file is
            + "Cannot create file \"" + readOnly + "\". Permission denied\n" + "Cannot open file \""
            + unreadable + "\". Permission denied");
    // The failed writes left the bytes as they were, LF line ends included.
    EXPECT_EQ(ReadBytes(kept), "[s]\nk=old\n");
}
