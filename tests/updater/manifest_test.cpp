// The manifest reader, paths and URLs, file stamps, the INI switch, the command line and signatures.
#include "updater/AnsiText.h"
#include "updater/FileStamp.h"
#include "updater/IniFile.h"
#include "updater/Manifest.h"
#include "updater/RenovoErrors.h"
#include "updater/RenovoPlatform.h"
#include "updater/Signature.h"
#include "updater/StartOptions.h"

#include "tests/updater/UpdateTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace renovo;
using ::testing::ElementsAreArray;

namespace {

// Returns what() of the first E that call throws, or "<no error>" if it throws nothing. Exceptions
// of other types pass through and fail the test.
template<typename E, typename F> std::string ErrorOf(F &&call)
{
    try {
        call();
    } catch (const E &error) {
        return error.what();
    }
    return "<no error>";
}

struct FieldsCase
{
    const char *name;
    std::string line;
    std::vector<std::string> fields;
};

// Semicolons and unquoted blanks both separate fields, while double quotes group text that may
// contain either. Each row's name is printed when its split does not match.
TEST(ManifestFields, FollowTheDelimitedTextRules)
{
    const FieldsCase cases[] = {
        {"plain fields", "vindra;1234;567", {"vindra", "1234", "567"}},
        {"further fields are kept", "a;1;2;x;y", {"a", "1", "2", "x", "y"}},
        {"quoted name with a blank", "\"Min fil.txt\";1;2", {"Min fil.txt", "1", "2"}},
        {"unquoted blank splits the name", "Min fil.txt;1;2", {"Min", "fil.txt", "1", "2"}},
        {"doubled quotes inside quotes", "\"a\"\"b\";1", {"a\"b", "1"}},
        {"leading blanks and controls skipped", " \t\x01name;1", {"name", "1"}},
        {"blanks around the delimiter", "a ; 1 ;2", {"a", "1", "2"}},
        {"a delimiter at the end adds an empty field", "a;1;", {"a", "1", ""}},
        {"empty fields between delimiters", "a;;2", {"a", "", "2"}},
        {"backslashes are part of the name", "sub\\x.dll;1;2", {"sub\\x.dll", "1", "2"}},
        {"an unclosed quote runs to the end", "\"a;b", {"a;b"}},
        {"text after a closing quote is a new field", "\"a\"b;1", {"a", "b", "1"}},
        {"an empty line has no fields", "", {}},
        {"a blank line has no fields", "   ", {}},
    };
    for (const auto &c : cases)
        EXPECT_THAT(SplitFileLineFields(c.line), ElementsAreArray(c.fields)) << c.name;
}

TEST(ManifestLines, SplitAtEveryKindOfLineBreak)
{
    // CR LF, LF and a lone CR each end one line, so the line break "\r\n" does not count as two.
    EXPECT_THAT(SplitManifestLines("a\r\nb\nc\rd"), ElementsAreArray({"a", "b", "c", "d"}));
    EXPECT_THAT(SplitManifestLines("a\r\n"), ElementsAreArray({"a"})) << "no empty last line";
    EXPECT_THAT(SplitManifestLines("a\r\n\r\nb"), ElementsAreArray({"a", "", "b"}));
    // The explicit length of 7 keeps the zero byte inside the string. Without it, the std::string
    // constructor would stop at the zero byte.
    EXPECT_THAT(SplitManifestLines(std::string("a\nb\0c\nd", 7)), ElementsAreArray({"a", "b"}))
        << "a zero byte ends the text";
    EXPECT_THAT(SplitManifestLines("[Hj\xE4lp]"), ElementsAreArray({"[Hjälp]"}))
        << "Windows-1252 becomes UTF-8";
}

TEST(ManifestLines, RefuseWhatBreaksTheBounds)
{
    EXPECT_EQ(SplitManifestLines(std::string(MaxManifestLineBytes, 'x')).size(), 1u);
    EXPECT_EQ(ErrorOf<EManifestError>(
                  [] { SplitManifestLines("ok\n" + std::string(MaxManifestLineBytes + 1, 'x')); }),
        "Manifest line 2 is longer than 4096 bytes");
    // MaxManifestBytes + 1 newlines make only empty lines, so this refusal comes from the total
    // size alone.
    EXPECT_EQ(ErrorOf<EManifestError>([] { SplitManifestLines(std::string(MaxManifestBytes + 1, '\n')); }),
        "The manifest is larger than 16777216 bytes");
}

TEST(ManifestEntries, ReadStampAndSize)
{
    // Fields are taken in the order name, stamp, size.
    const TManifestEntry entry = ReadFileLine("root", "vindra;1234567;89");
    EXPECT_EQ(entry.Name, "vindra");
    EXPECT_EQ(entry.Stamp, 1234567);
    EXPECT_EQ(entry.Size, 89);
    // A leading "$" marks hexadecimal, so "$10" reads as 16. The unparsable size "x" then counts
    // as 0.
    EXPECT_EQ(ReadFileLine("root", "a;$10;x").Stamp, 16) << "hexadecimal stamps are integers too";
    EXPECT_EQ(ReadFileLine("root", "a;-1").Size, 0) << "a missing size counts 0";
    EXPECT_EQ(ReadFileLine("root", "a;1;12abc").Size, 0) << "a size that is no integer counts 0";
    EXPECT_EQ(ErrorOf<EConvertError>([] { ReadFileLine("root", "a;12x;3"); }),
        "'12x' is not a valid integer value");
    // 4294967296 is 2^32, just beyond even the unsigned 32-bit range, so the stamp is refused
    // instead of wrapping.
    EXPECT_EQ(ErrorOf<EConvertError>([] { ReadFileLine("root", "a;4294967296;3"); }),
        "'4294967296' is not a valid integer value");
    // The index in the message is the missing field: 0 is the name of an empty line, and 1 is the
    // stamp after a lone name.
    EXPECT_EQ(ErrorOf<EStringListError>([] { ReadFileLine("root", ""); }), "List index out of bounds (0)");
    EXPECT_EQ(
        ErrorOf<EStringListError>([] { ReadFileLine("root", "onlyname"); }), "List index out of bounds (1)");
}

struct PathCase
{
    const char *name;
    // When folderLine is empty, the text starts with an empty line, which the loop below skips.
    // The folder then stays "", and the relative path starts with a backslash.
    std::string folderLine; // empty: no folder line before the file line
    std::string fileLine;
    std::string relativePath;
    std::string url;
};

// Relative paths join folder and name with a backslash. DownloadUrl turns backslashes into "/" and
// percent-encodes the UTF-8 bytes, so "ä" becomes "%C3%A4".
TEST(ManifestPaths, BuildRelativePathsAndUrls)
{
    const std::string base = "http://server/vindra2/";
    const PathCase cases[] = {
        {"root means the program folder", "[root]", "vindra;1;1", "vindra", base + "vindra"},
        {"root in any case", "[ROOT]", "vindra;1;1", "vindra", base + "vindra"},
        {"a folder with a letter outside ASCII", "[Hj\xE4lp]", "index.htm;1;1", "Hjälp\\index.htm",
            base + "Hj%C3%A4lp/index.htm"},
        {"a line before any folder line", "", "vindra;1;1", "\\vindra", base + "/vindra"},
        {"a quoted name with a blank", "[Doc]", "\"Min fil.txt\";1;1", "Doc\\Min fil.txt",
            base + "Doc/Min%20fil.txt"},
        {"the folder line's last character is not examined", "[bin)", "x;1;1", "bin\\x", base + "bin/x"},
        {"characters the path encoder escapes", "[root]", "\"a+b#c%d[e]{f}|^`*<>\";1;1",
            "a+b#c%d[e]{f}|^`*<>", base + "a%2Bb%23c%25d%5Be%5D%7Bf%7D%7C%5E%60%2A%3C%3E"},
    };
    for (const auto &c : cases) {
        std::string folder;
        // Follows the order a manifest is read in: a folder line sets the current folder, empty
        // lines are skipped, and every other line is read against the current folder.
        for (const std::string &line : SplitManifestLines(c.folderLine + "\r\n" + c.fileLine)) {
            if (IsFolderLine(line)) {
                folder = FolderOfLine(line);
                continue;
            }
            if (line.empty())
                continue;
            const TManifestEntry entry = ReadFileLine(folder, line);
            EXPECT_EQ(entry.RelativePath, c.relativePath) << c.name;
            EXPECT_EQ(DownloadUrl(base, entry.RelativePath), c.url) << c.name;
        }
    }
}

// Refused are a ".." component with either slash, a leading slash or backslash, and a drive letter
// with or without a backslash. "x..y" is no ".." component, so it stays inside.
TEST(ManifestPaths, RefuseThoseThatLeaveTheProgramFolder)
{
    struct
    {
        const char *folder;
        const char *name;
        bool leaves;
    } cases[] = {
        {"bin", "x.dll", false},
        {"", "x.dll", false},
        {"bin\\sub", "x..y", false},
        {"..", "x", true},
        {"bin", "..\\x", true},
        {"bin\\..\\..", "x", true},
        {"bin", "sub/../../x", true},
        {"", "\\etc\\passwd", true},
        {"/etc", "passwd", true},
        {"C:\\Windows", "x", true},
        {"bin", "c:x", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeavesProgramFolder(c.folder, c.name), c.leaves) << c.folder << " | " << c.name;
}

// Hexadecimal may be written with "0x", "0X" or "$". Leading blanks and a sign are allowed,
// trailing blanks are not. Decimal values must fit int32_t, while hexadecimal values up to
// $FFFFFFFF wrap, so $FFFFFFFF gives -1.
TEST(Integers, FollowTheIntegerRules)
{
    struct
    {
        const char *text;
        std::optional<int32_t> value;
    } cases[] = {{"1", 1}, {"0x1", 1}, {"$1F", 31}, {"0X10", 16}, {" 7", 7}, {"-5", -5}, {"+5", 5},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
        {"$FFFFFFFF", -1}, {"$100000000", std::nullopt}, {"true", std::nullopt}, {"", std::nullopt},
        {"0x", std::nullopt}, {"1 ", std::nullopt}, {"1.5", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseInteger32(c.text), c.value) << c.text;
}

TEST(FileStamps, AreUtcMsDosDateTimes)
{
    test::TTempFolder folder;
    const std::string file = folder.Path() + "f";
    test::WriteWholeFile(file, "x");
    test::SetUtcTime(file, 2024, 3, 15, 13, 45, 30);
    // The date goes in the high 16 bits: years since 1980 shifted by 9, month by 5, then the day.
    // The time goes in the low 16 bits: hour shifted by 11, minute by 5, then seconds halved. Here
    // 30 s is stored as 15, and 2024 as 44.
    const int32_t expected
        = static_cast<int32_t>((((2024 - 1980) << 9 | 3 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 15));
    EXPECT_EQ(FileStampUTC(file), expected);
    test::SetUtcTime(file, 2024, 3, 15, 13, 45, 31);
    EXPECT_EQ(FileStampUTC(file), expected) << "two-second resolution: 31 s reads as 30 s";
    test::SetUtcTime(file, 1979, 12, 31, 23, 59, 58);
    // The year 1979 cannot be encoded in the date field, so it reads like a missing file.
    EXPECT_EQ(FileStampUTC(file), -1) << "before 1980";
    EXPECT_EQ(FileStampUTC(folder.Path() + "missing"), -1);
    std::filesystem::create_directory(folder.Path() + "dir");
    EXPECT_EQ(FileStampUTC(folder.Path() + "dir"), -1) << "a directory has no stamp";

    ASSERT_TRUE(SetFileStamp(file, expected));
    EXPECT_EQ(FileStampUTC(file), expected) << "a set stamp reads back";
    // 2100 - 1980 = 120, and 120 << 9 = 0xF000 sets the top bit of the date, which becomes bit 31
    // of the stamp. The 29 in the seconds field means 58 s.
    const int32_t lateYear
        = static_cast<int32_t>(((2100u - 1980u) << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
    ASSERT_TRUE(SetFileStamp(file, lateYear)) << "stamps with the high bit set are negative numbers";
    EXPECT_EQ(FileStampUTC(file), lateYear);
    // Refused are 0 (day and month 0), 30 February, month 13 and hour 24.
    for (const int32_t invalid : {0, static_cast<int32_t>((44 << 9 | 2 << 5 | 30) << 16),
             static_cast<int32_t>((44 << 9 | 13 << 5 | 1) << 16),
             static_cast<int32_t>((44 << 9 | 1 << 5 | 1) << 16 | 24 << 11)})
        EXPECT_FALSE(SetFileStamp(file, invalid)) << invalid;
}

TEST(IniSwitch, SuppressUpdateIsReadAsAnInteger)
{
    struct
    {
        const char *value;
        bool suppressed;
    } cases[] = {{"1", true}, {"true", false}, {"0x1", true}, {"$2", true}, {"0", false}, {"", false},
        {" 1 ", true}, {"\"1\"", true}};
    for (const auto &c : cases) {
        const TIniFile ini
            = TIniFile::Parse(std::string("; comment\r\n[settings]\r\nsuppressUPDATE=") + c.value);
        EXPECT_EQ(DecideStart({}, ini, "/nonexistent/") == TStartDecision::Suppressed, c.suppressed)
            << c.value;
        TStartOptions forced;
        forced.Force = true;
        EXPECT_EQ(DecideStart(forced, ini, "/nonexistent/"), TStartDecision::Run)
            << "/force ignores " << c.value;
    }
    // The same key under another section has no effect.
    EXPECT_EQ(DecideStart({}, TIniFile::Parse("[Other]\nSuppressUpdate=1"), "/x/"), TStartDecision::Run);
    // With a repeated key the first value wins, and the lookup ignores case in both the section
    // and the key.
    EXPECT_EQ(TIniFile::Parse("[A]\nk=first\nk=second").ReadString("a", "K"), "first");
}

TEST(CommandLine, ArgumentsSetTheSwitches)
{
    const std::string base = "http://server/vindra2/";
    struct
    {
        std::vector<std::string> args;
        bool silent, setup, force, unattended;
        std::string url;
    } cases[] = {
        {{}, false, false, false, false, base},
        {{"/silent"}, true, false, false, false, base},
        {{"/SETUP"}, false, true, false, false, base},
        {{"/Force"}, false, false, true, false, base},
        {{"/force", "/silent"}, true, false, true, false, base},
        {{"/silent", "/force"}, true, false, true, false, base},
        {{"/setup", "/silent"}, true, true, false, false, base},
        {{"/silent", "/setup"}, true, false, false, false, base},
        {{"kund1", "/silent"}, true, false, false, false, base + "kund1/"},
        {{"kund1", "/force", "/silent"}, false, false, false, false, base + "kund1/"},
        {{"/silent", "/force", "/x"}, true, false, false, false, base},
        {{"/unattended"}, true, false, false, true, base},
        {{"kund1", "/unattended"}, true, false, false, true, base + "kund1/"},
    };
    for (const auto &c : cases) {
        const TStartOptions options = ReadCommandLine(c.args, base);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.Silent, c.silent) << name;
        EXPECT_EQ(options.SetupMode, c.setup) << name;
        EXPECT_EQ(options.Force, c.force) << name;
        EXPECT_EQ(options.Unattended, c.unattended) << name;
        EXPECT_EQ(options.BaseURL, c.url) << name;
    }
    // A BaseURL value under [Renovo] replaces the default and gets a trailing "/". Without one,
    // the default is kept.
    EXPECT_EQ(
        BaseURLOf(TIniFile::Parse("[Renovo]\nBaseURL=http://other/vindra2"), base), "http://other/vindra2/");
    EXPECT_EQ(BaseURLOf(TIniFile::Parse(""), base), base);
}

class Signatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // sodium_init returns 0, or 1 when libsodium is already set up, and -1 on failure. The
        // second key pair lets a test present a signature made with the wrong key.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(FPublic.data(), FSecret.data());
        crypto_sign_keypair(FOtherPublic.data(), FOtherSecret.data());
    }

    // The digest covers the content, and Message binds path and stamp into what is signed. The
    // trailer is appended after the content, so a changed path or stamp fails just as changed
    // bytes do.
    std::string Signed(
        const std::string &content, const std::string &path, int32_t stamp, const TSecretKey &key)
    {
        TSignedContentDigest digest;
        digest.Update(content.data(), content.size());
        return content + MakeTrailer(key, digest.Message(path, stamp));
    }

    // Feeds `bytes` in pieces of `piece` bytes.
    uint64_t Verify(const std::string &bytes, size_t piece, const std::string &path, int32_t stamp)
    {
        TSignatureVerifier verifier(FPublic, path, stamp);
        for (size_t at = 0; at < bytes.size(); at += piece)
            verifier.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
        return verifier.Finish();
    }

    TPublicKey FPublic {}, FOtherPublic {};
    TSecretKey FSecret {}, FOtherSecret {};
};

TEST_F(Signatures, VerifyInAnyPiecesAndGiveTheContentLength)
{
    const std::string content(10000, 'c');
    const std::string file = Signed(content, "bin/x.dll", 42, FSecret);
    // Piece sizes around TrailerSize make the trailer arrive split across Update calls, in one
    // piece, or together with the content.
    for (const size_t piece :
        {size_t {1}, size_t {7}, TrailerSize - 1, TrailerSize, TrailerSize + 1, size_t {4096}, file.size()})
        EXPECT_EQ(Verify(file, piece, "bin/x.dll", 42), content.size()) << piece;
    EXPECT_EQ(Verify(Signed("", "e", 1, FSecret), 3, "e", 1), 0u) << "an empty file";
}

TEST_F(Signatures, RefuseEveryAlteration)
{
    const std::string file = Signed("content of the file", "bin/x.dll", 42, FSecret);
    std::string flipped = file;
    flipped[3] ^= 1;
    std::string badVersion = file;
    // The byte 8 bytes into the trailer is read as its version, so writing 2 there gives the
    // unknown-version error instead of an invalid signature.
    badVersion[file.size() - TrailerSize + 8] = 2;
    const std::string invalid = "The signature of the file bin/x.dll is not valid";
    struct
    {
        const char *name;
        std::string bytes;
        std::string path;
        int32_t stamp;
        std::string error;
    } cases[] = {
        {"a flipped content byte", flipped, "bin/x.dll", 42, invalid},
        {"another path", file, "bin/y.dll", 42, "The signature of the file bin/y.dll is not valid"},
        {"another stamp", file, "bin/x.dll", 44, invalid},
        {"another key", Signed("content of the file", "bin/x.dll", 42, FOtherSecret), "bin/x.dll", 42,
            invalid},
        {"no trailer", "content of the file", "bin/x.dll", 42, "The file bin/x.dll carries no signature"},
        {"shorter than a trailer", "abc", "bin/x.dll", 42, "The file bin/x.dll carries no signature"},
        {"cut off", file.substr(0, file.size() - 1), "bin/x.dll", 42,
            "The file bin/x.dll carries no signature"},
        {"unknown version", badVersion, "bin/x.dll", 42,
            "The file bin/x.dll carries a signature of unknown version 2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf<ESignatureError>([&] { Verify(c.bytes, 5, c.path, c.stamp); }), c.error) << c.name;
}

TEST(Keys, KeyFilesAreBoundedHexadecimal)
{
    test::TTempFolder folder;
    const std::string file = folder.Path() + "key";
    // 64 hexadecimal digits make a 32-byte key, so "aa" gives 0xAA as the first byte. A trailing
    // newline is accepted.
    test::WriteWholeFile(file, std::string(64, 'a') + "\n");
    EXPECT_EQ(ReadPublicKeyFile(file)[0], 0xAA);
    struct
    {
        std::string text;
        std::string error;
    } cases[] = {
        {std::string(63, 'a'), "The public key file " + file + " holds no valid key"},
        {std::string(64, 'g'), "The public key file " + file + " holds no valid key"},
        {std::string(2000, 'a'), "The public key file " + file + " is too large"},
    };
    for (const auto &c : cases) {
        test::WriteWholeFile(file, c.text);
        EXPECT_EQ(ErrorOf<ESignatureError>([&] { ReadPublicKeyFile(file); }), c.error);
    }
    EXPECT_EQ(ErrorOf<ESignatureError>([&] { ReadPublicKeyFile(folder.Path() + "missing"); }),
        "Cannot read the public key file " + folder.Path() + "missing");
}

TEST(Keys, ComeFromTheKeyFileTheIniNamesElseTheBuiltInOne)
{
    test::TTempFolder folder;
    test::WriteWholeFile(folder.Path() + "relative.public", std::string(64, 'b'));
    test::WriteWholeFile(folder.Path() + "absolute.public", std::string(64, 'c'));
    const std::string builtIn(64, 'd');
    struct
    {
        const char *name;
        std::string ini;
        std::string builtIn;
        std::optional<unsigned char> firstByte;
    } cases[] = {
        {"a name relative to the program folder", "[Renovo]\nPublicKeyFile=relative.public", builtIn, 0xBB},
        {"an absolute path", "[Renovo]\nPublicKeyFile=" + folder.Path() + "absolute.public", builtIn, 0xCC},
        {"the built-in key", "", builtIn, 0xDD},
        {"no key at all", "[Renovo]\nPublicKeyFile=", "", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto key = PublicKeyOf(TIniFile::Parse(c.ini), folder.Path(), c.builtIn);
        EXPECT_EQ(key ? std::optional<unsigned char>((*key)[0]) : std::nullopt, c.firstByte) << c.name;
    }
    // A named key file that cannot be read throws instead of falling back to the built-in key.
    EXPECT_EQ(ErrorOf<ESignatureError>([&] {
        PublicKeyOf(TIniFile::Parse("[Renovo]\nPublicKeyFile=gone"), folder.Path(), builtIn);
    }),
        "Cannot read the public key file " + folder.Path() + "gone");
}

TEST(SingleInstance, OneLockHolderAtATime)
{
    test::TTempFolder runtime;
    // The lock lives in XDG_RUNTIME_DIR, so the test points it at its own folder and restores the
    // earlier value at the end. A variable that was not set before stays unset.
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    {
        // Both locks are destroyed at the end of this block, which must release the lock file for
        // again.Acquire() to succeed.
        TSingleInstanceLock first, second;
        EXPECT_TRUE(first.Acquire());
        EXPECT_FALSE(second.Acquire()) << "a second holder is refused";
        EXPECT_TRUE(std::filesystem::exists(runtime.Path() + "AllowRenovo"));
    }
    TSingleInstanceLock again;
    EXPECT_TRUE(again.Acquire()) << "released with its holder";

    unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, the lock folder is "/tmp/renovo-" followed by the user id, with
    // owner-only permissions.
    const std::string fallback = LockFolder();
    EXPECT_EQ(fallback, "/tmp/renovo-" + std::to_string(getuid()));
    EXPECT_EQ(std::filesystem::status(fallback).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    if (saved)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

TEST(AnsiText, RoundTripsWindows1252)
{
    std::string all;
    // Every byte value from 1 to 255 must come back unchanged. Zero is left out because the
    // strings here are built from C literals, which end at a zero byte.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(AnsiToUtf8("\x80\xE4"), "€ä");
    // Characters that Windows-1252 cannot hold, and a cut-off UTF-8 sequence such as a lone
    // "\xC3", give nullopt.
    EXPECT_EQ(Utf8ToAnsi("日本"), std::nullopt);
    EXPECT_EQ(Utf8ToAnsi("\xC3"), std::nullopt);
}

} // namespace
