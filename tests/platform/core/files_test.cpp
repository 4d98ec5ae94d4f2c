/*
 * Tests the file helpers in a fresh temporary folder per test: ReadWholeFile with its size limit
 * and type check, WriteFileAtomically in its text and producer forms, and TFileLock. A failure
 * must arrive as EInOutError carrying a message with the file name and the system's reason, plus
 * the errno value in ErrorCode. The atomic-write tests count the folder's entries afterwards,
 * because a leftover temporary file would show up there.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream buffer reports end of input at once.
std::string ReadBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs action and requires an EInOutError with exactly this message and errno, recording a failure
// if nothing is thrown. Any other exception type escapes and fails the test.
void ExpectInOutError(const std::function<void()> &action, const std::string &message, int errorCode)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.ErrorCode, errorCode) << message;
    }
}

class FilesTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the folder, so
    // pattern must be a writable buffer. A null result stops setup, and the test body does not
    // run.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "files_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
    }
    // Removes the folder together with everything the test left in it, including the lock file.
    void TearDown() override { fs::remove_all(Folder); }

    std::string PathOf(const std::string &name) const { return (Folder / name).string(); }

    fs::path Folder;
};

TEST_F(FilesTest, ReadWholeFileTellsItsOutcomes)
{
    const std::string missing = PathOf("missing");
    const std::string limit = PathOf("limit");
    const std::string tooLarge = PathOf("too-large");
    // The limit used below is 5 bytes, so this file sits exactly at the limit and the next one is
    // one byte over.
    std::ofstream(limit, std::ios::binary) << "12345";
    std::ofstream(tooLarge, std::ios::binary) << "123456";
    using TState = TFileContent::TState;
    struct TCase
    {
        const char *Why;
        std::string FileName;
        TReadableFiles Readable;
        TState State;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"a missing file is no error", missing, TReadableFiles::Any, TState::Missing, ""},
        {"the limit itself is allowed", limit, TReadableFiles::Any, TState::Read, "12345"},
        {"one byte over the limit, by its size", tooLarge, TReadableFiles::Any, TState::TooLarge, ""},
        {"a device is bounded while reading", "/dev/zero", TReadableFiles::Any, TState::TooLarge, ""},
        {"a folder is refused before reading", Folder.string(), TReadableFiles::RegularOnly,
            TState::NotRegularFile, ""},
        {"a regular file passes the type check", limit, TReadableFiles::RegularOnly, TState::Read, "12345"},
    };
    for (const TCase &c : cases) {
        // Every row reads with a limit of 5 bytes; only rows in the Read state carry bytes.
        const TFileContent content = ReadWholeFile(c.FileName, 5, c.Readable);
        EXPECT_EQ(content.State, c.State) << c.Why;
        EXPECT_EQ(content.Bytes, c.Bytes) << c.Why;
    }
    // Status holds the stat of the file that was read, here 5 bytes long.
    EXPECT_EQ(ReadWholeFile(limit, 5).Status.st_size, 5) << "the status of the file read is reported";
    // With no size limit and no type check, reading a folder fails at the read itself. The result
    // is an EInOutError with EISDIR, not the NotRegularFile state.
    ExpectInOutError([&] { (void)ReadWholeFile(Folder.string(), NoSizeLimit); },
        "Cannot read file \"" + Folder.string() + "\". Is a directory", EISDIR);
}

TEST_F(FilesTest, WriteFileAtomicallyKeepsPermissionsAndLeavesNoTemporaryFile)
{
    // A known umask, so that the mode of a new file is known.
    const mode_t oldMask = ::umask(022);
    const std::string created = PathOf("created");
    const std::string replaced = PathOf("replaced");
    std::ofstream(replaced, std::ios::binary) << "old";
    // Worked example: mode 0666 under umask 022 gives 0644, never 0640. Seeing 0640 afterwards
    // therefore shows the old file's mode was kept.
    fs::permissions(replaced, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const struct stat newStatus = WriteFileAtomically(created, "new", 0666);
    WriteFileAtomically(replaced, "replacement", 0666);
    ::umask(oldMask);

    EXPECT_EQ(ReadBytes(created), "new");
    EXPECT_EQ(ReadBytes(replaced), "replacement");
    EXPECT_EQ(fs::status(created).permissions(), fs::perms(0644)) << "a new file: its mode less the umask";
    EXPECT_EQ(fs::status(replaced).permissions(), fs::perms(0640))
        << "the replaced file's mode, not the umask's";
    struct stat now = {};
    ASSERT_EQ(::stat(created.c_str(), &now), 0);
    // Equal inode numbers show that the returned status describes the file now at the path.
    EXPECT_EQ(newStatus.st_ino, now.st_ino) << "the status returned is that of the file in place";
    EXPECT_EQ(newStatus.st_size, 3);
    // Only the two target files may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 2)
        << "a temporary file was left";
}

TEST_F(FilesTest, WriteFileAtomicallyPieceByPieceKeepsTheOldFileWhenTheProducerFails)
{
    const std::string target = PathOf("pages");
    std::ofstream(target, std::ios::binary) << "old";
    // The producer receives a TByteSink and calls it once per piece; the file holds the pieces in
    // the order given.
    const auto twoPages = [](const TByteSink &write) {
        write("page 1\r\n");
        write("page 2\r\n");
    };
    WriteFileAtomically(target, twoPages, 0666);
    EXPECT_EQ(ReadBytes(target), "page 1\r\npage 2\r\n");

    // The producer throws after writing one piece. The same exception must reach the caller, and
    // the target must keep its earlier two pages.
    EXPECT_THROW(WriteFileAtomically(
                     target,
                     [](const TByteSink &write) {
                         write("page 1\r\n");
                         throw std::runtime_error("page 2 could not be read");
                     },
                     0666),
        std::runtime_error);
    EXPECT_EQ(ReadBytes(target), "page 1\r\npage 2\r\n") << "the file in place is left as it was";
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

TEST_F(FilesTest, FailuresNameTheFileAndTheSystemsReason)
{
    const std::string inMissingFolder = PathOf("no/such/file");
    ExpectInOutError([&] { WriteFileAtomically(inMissingFolder, "x", 0600); },
        "Cannot create file \"" + inMissingFolder + "\". No such file or directory", ENOENT);
    // TFileLock creates its lock file when it is absent, as store.lock shows below, but it cannot
    // create the folders above that file.
    ExpectInOutError([&] { TFileLock lock(inMissingFolder); },
        "Cannot lock file \"" + inMissingFolder + "\". No such file or directory", ENOENT);
    // The lock file stays, so that every writer locks the same file.
    {
        // The lock is released when this scope ends, and its file must still exist afterwards.
        const TFileLock lock(PathOf("store.lock"));
    }
    EXPECT_TRUE(fs::exists(PathOf("store.lock")));
}

} // namespace
