// The renovo program itself, copied into a program folder and run as a process against the update server.
#include "updater/RenovoNames.h"

#include "tests/updater/UpdateTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/file.h>

using namespace renovo;
using namespace renovo::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

class RenovoProgram : public ::testing::Test
{
protected:
    // The key pair is made once per suite, and the folder holding it is on the heap so it outlives
    // each test's fixture. TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        Keys = new TTempFolder;
        Publisher = MakeKeyPair(Keys->Path(), "publisher");
    }
    static void TearDownTestSuite()
    {
        delete Keys;
        Keys = nullptr;
    }

    void SetUp() override
    {
        // Each test publishes the same two files twice, at the root and under "kund1/", starts a
        // fresh server on the published folder, and copies the updater into an empty program
        // folder.
        WriteWholeFile(Source.Path() + "vindra.dll", "vindra 2");
        WriteWholeFile(Source.Path() + "bin/lib.so", "lib 2");
        Publish(Publisher, Source.Path(), Published.Path());
        Publish(Publisher, Source.Path(), Published.Path() + "kund1/");
        Server = std::make_unique<TUpdateServer>(Published.Path());
        std::filesystem::copy_file(RENOVO_EXE, Updater());
        WriteIni("");
    }

    std::string Updater() const { return Program.Path() + UpdaterFileName; }
    std::string LogFile() const { return Program.Path() + "Renovo.log"; }

    void WriteIni(const std::string &settings) const
    {
        // Every INI file names this server and this publisher's public key. The settings text goes
        // after those lines, so it can add sections such as [Settings].
        WriteWholeFile(Program.Path() + HostIniFileName,
            "[Renovo]\r\nBaseURL=" + Server->BaseURL() + "\r\nPublicKeyFile=" + Publisher.PublicFile + "\r\n"
                + settings);
    }

    int RunUpdater(std::vector<std::string> args) const
    {
        args.insert(args.begin(), Updater());
        // QT_QPA_PLATFORM=offscreen lets the updater run without a display. Each test gets its own
        // XDG_RUNTIME_DIR, so lock files from different tests do not block each other.
        return RunProgram(args, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + Runtime.Path()});
    }

    inline static TTempFolder *Keys = nullptr;
    inline static TKeyPair Publisher;
    TTempFolder Source, Published, Program, Runtime;
    std::unique_ptr<TUpdateServer> Server;
};

struct StartCase
{
    const char *name;
    std::vector<std::string> args;
    std::string settings; // more lines for vindra.ini
    bool hostInstalled;
    std::string manifest; // the manifest requested, or empty when the updater does nothing
};

class StartCases : public RenovoProgram, public ::testing::WithParamInterface<StartCase>
{ };

TEST_P(StartCases, DecideWhetherAndWhereFromToUpdate)
{
    const StartCase &c = GetParam();
    WriteIni(c.settings);
    if (c.hostInstalled)
        WriteWholeFile(Program.Path() + HostExecutableName, "host");
    // A backup is left before every run, so its removal is checked even in rows where nothing is
    // downloaded.
    WriteWholeFile(Program.Path() + "Renovo.bak", "left by a run that replaced the updater");
    EXPECT_EQ(RunUpdater(c.args), 0);
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "Renovo.bak")) << "removed at every start";
    if (c.manifest.empty()) {
        EXPECT_THAT(Server->Requests(), IsEmpty());
        EXPECT_FALSE(std::filesystem::exists(LogFile())) << "nothing is logged";
        EXPECT_FALSE(std::filesystem::exists(Program.Path() + "vindra.dll"));
        return;
    }
    // Strips "dirlist.txt" from the manifest path, so "/vindra2/kund1/dirlist.txt" gives
    // "/vindra2/kund1/". The manifest must come first, then the two files in this order.
    const std::string base = c.manifest.substr(0, c.manifest.size() - std::string("dirlist.txt").size());
    EXPECT_THAT(Server->Requests(), ElementsAre(c.manifest, base + "vindra.dll", base + "bin/lib.so"));
    EXPECT_EQ(ReadWholeFile(Program.Path() + "vindra.dll"), "vindra 2");
}

// The rows with an empty manifest are the suppressed ones: /setup with the host present,
// SuppressUpdate read as a non-zero integer without /force, and three arguments, which ignore
// /force.
const StartCase StartRows[] = {
    {"no_arguments", {}, "", false, "/vindra2/dirlist.txt"},
    {"silent", {"/SILENT"}, "", false, "/vindra2/dirlist.txt"},
    {"setup_without_host", {"/setup", "/silent"}, "", false, "/vindra2/dirlist.txt"},
    {"setup_with_host_present", {"/setup"}, "", true, ""},
    {"host_present_without_setup", {"/silent"}, "", true, "/vindra2/dirlist.txt"},
    {"suppressed_by_1", {"/silent"}, "[Settings]\r\nSuppressUpdate=1\r\n", false, ""},
    {"suppressed_by_0x1", {"/silent"}, "[Settings]\r\nSuppressUpdate=0x1\r\n", false, ""},
    {"true_is_no_number", {"/silent"}, "[Settings]\r\nSuppressUpdate=true\r\n", false,
        "/vindra2/dirlist.txt"},
    {"force_then_silent", {"/force", "/silent"}, "[Settings]\r\nSuppressUpdate=1\r\n", false,
        "/vindra2/dirlist.txt"},
    {"silent_then_force", {"/silent", "/force"}, "[Settings]\r\nSuppressUpdate=1\r\n", false,
        "/vindra2/dirlist.txt"},
    {"sub_folder_silent", {"kund1", "/silent"}, "", false, "/vindra2/kund1/dirlist.txt"},
    {"three_arguments_ignore_the_switches", {"kund1", "/force", "/silent"},
        "[Settings]\r\nSuppressUpdate=1\r\n", false, ""},
};

std::string StartRowName(const ::testing::TestParamInfo<StartCase> &row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartCases, ::testing::ValuesIn(StartRows), StartRowName);

TEST_F(RenovoProgram, ASecondInstanceEndsAtOnce)
{
    const std::string lockFile = Runtime.Path() + LockFileName;
    // Takes an exclusive flock on the updater's lock file. LOCK_NB makes the assertion fail
    // instead of hanging if the lock is already held. close() below releases it.
    const int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RunUpdater({"/silent"}), 0);
    EXPECT_THAT(Server->Requests(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    close(held);
    EXPECT_EQ(RunUpdater({"/silent"}), 0);
    EXPECT_THAT(Server->Requests(), Contains("/vindra2/dirlist.txt"))
        << "runs once the first instance is gone";
}

TEST_F(RenovoProgram, ReplacesItsOwnFileAndRemovesTheBackupAtTheNextStart)
{
    // The publishing tool's bytes are published under the updater's file name, so a replacement
    // can be seen by comparing contents. The fixed time gives the file its own stamp in the
    // manifest.
    const std::string newUpdater = ReadWholeFile(RENOVO_PUBLISH);
    WriteWholeFile(Source.Path() + UpdaterFileName, newUpdater);
    SetUtcTime(Source.Path() + UpdaterFileName, 2024, 5, 6, 7, 8, 10);
    Publish(Publisher, Source.Path(), Published.Path());
    WriteWholeFile(Program.Path() + "Renovo.bak", "left by an earlier run");
    EXPECT_EQ(RunUpdater({"/unattended"}), 0);
    EXPECT_TRUE(ReadWholeFile(Updater()) == newUpdater) << "the running updater's file is replaced";
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "Renovo.bak"));
    // The replaced file must still be executable by its owner.
    EXPECT_EQ(std::filesystem::status(Updater()).permissions() & std::filesystem::perms::owner_exec,
        std::filesystem::perms::owner_exec);
    EXPECT_THAT(LogMessages(LogFile()), Contains("Uppdaterat: " + Updater()));
}

TEST_F(RenovoProgram, UnattendedRunsEndWithOneWhenAFileFails)
{
    // The flipped byte makes the signature check of bin/lib.so fail. vindra.dll, which comes
    // earlier in the manifest, is still installed, and the bad file is never written.
    Server->SetCue("bin/lib.so", TUpdateServer::TCue::FlipByte);
    EXPECT_EQ(RunUpdater({"/unattended"}), 1);
    EXPECT_EQ(ReadWholeFile(Program.Path() + "vindra.dll"), "vindra 2");
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "bin/lib.so"));
    EXPECT_THAT(LogMessages(LogFile()),
        ElementsAre(" ", "Ansluten till uppdateringsserver " + Server->BaseURL(),
            MatchesRegex("Kontroll av uppdateringar tog [0-9]+ ms"),
            "Uppdaterat: " + Program.Path() + "vindra.dll",
            "The signature of the file bin/lib.so is not valid",
            MatchesRegex("Uppdateringen tog [0-9]+ ms")));

    Server->SetCue("bin/lib.so", TUpdateServer::TCue::FlipByte);
    // With the manifest answering 404, no file is tried, so the run ends with 0. The status line
    // is the last log message.
    Server->SetCue("dirlist.txt", TUpdateServer::TCue::NotFound);
    EXPECT_EQ(RunUpdater({"/unattended"}), 0) << "an HTTP error for the manifest is no failed file";
    EXPECT_EQ(LogMessages(LogFile()).back(), "HTTP/1.1 404 Not Found");
}

TEST_F(RenovoProgram, UnattendedRunsEndWithOneWhenTheRunFails)
{
    // The stamp "x" makes reading the manifest fail. Only /unattended turns that failure into exit
    // code 1.
    WriteWholeFile(Published.Path() + "dirlist.txt", "[root]\r\nvindra.dll;x;1\r\n");
    EXPECT_EQ(RunUpdater({"/unattended"}), 1);
    EXPECT_EQ(RunUpdater({"/silent"}), 0) << "an ordinary run always ends with 0";
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "vindra.dll"));
}

} // namespace
