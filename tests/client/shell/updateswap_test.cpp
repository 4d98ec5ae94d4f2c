// The updater swap at program end: which files are left in the folder after each starting state.
#include "client/shell/UpdateSwap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using TFolderState = std::map<std::string, std::string>; // file name -> content

class UpdateSwapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FDir = fs::path(testing::TempDir()) / ("updateswap_test_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        fs::permissions(FDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(FDir);
    }

    void Write(const TFolderState &state) const
    {
        for (const auto &[name, content] : state)
            std::ofstream(FDir / name, std::ios::binary) << content;
    }
    TFolderState Read() const
    {
        TFolderState state;
        for (const fs::directory_entry &entry : fs::directory_iterator(FDir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            state[entry.path().filename().string()] = content.str();
        }
        return state;
    }

    fs::path FDir;
};

struct TSwapCase
{
    const char *Name;
    TFolderState Before;
    TFolderState After;
};

TEST_F(UpdateSwapTest, LeavesTheFilesEachStartingStateCallsFor)
{
    const TSwapCase cases[] = {
        {"nothing downloaded: the updater stays", {{"Renovo.exe", "old"}}, {{"Renovo.exe", "old"}}},
        {"clean swap: the new file is the updater, no backup left",
            {{"Renovo.exe", "old"}, {"Renovo.new", "new"}}, {{"Renovo.exe", "new"}}},
        {"a stale backup is removed before the swap",
            {{"Renovo.exe", "old"}, {"Renovo.new", "new"}, {"Renovo.old", "older"}}, {{"Renovo.exe", "new"}}},
        {"no updater to move aside: the new file waits", {{"Renovo.new", "new"}}, {{"Renovo.new", "new"}}},
        {"other files are never touched", {{"Renovo.exe", "old"}, {"Renovo.new", "new"}, {"Lumora.ini", "x"}},
            {{"Renovo.exe", "new"}, {"Lumora.ini", "x"}}},
    };
    for (const TSwapCase &c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        Write(c.Before);
        InstallPendingUpdate(FDir.string());
        EXPECT_EQ(Read(), c.After);
    }
}

// A folder the program may not change (the updater is locked): the run fails at the first rename
// and leaves everything for the next end of the program. Root may rename in read-only folders, so
// the swap runs in a child that has given up root rights.
TEST_F(UpdateSwapTest, ReadOnlyFolderChangesNothing)
{
    const TFolderState before {{"Renovo.exe", "old"}, {"Renovo.new", "new"}, {"Renovo.old", "older"}};
    Write(before);
    fs::permissions(FDir,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    for (const char *name : {"Renovo.exe", "Renovo.new", "Renovo.old"})
        ::chmod((FDir / name).c_str(), 0644);
    // The test's temporary folder must be reachable for the unprivileged child.
    for (fs::path up = FDir.parent_path(); up != up.root_path(); up = up.parent_path()) {
        struct stat info
        { };
        if (::stat(up.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << up << " is closed to other users";
    }

    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        InstallPendingUpdate(FDir.string());
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not give up root rights";
    EXPECT_EQ(Read(), before);
}

} // namespace
} // namespace lumora
