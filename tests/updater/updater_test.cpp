// The update run against a real update server on loopback serving a folder published by renovo-publish.
#include "updater/FileStamp.h"
#include "updater/Manifest.h"
#include "updater/RenovoErrors.h"
#include "updater/Signature.h"
#include "updater/Updater.h"

#include "tests/updater/UpdateTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace renovo;
using namespace renovo::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// timegm treats the fields as UTC, with no local time zone involved, and DosStampOf turns the
// result into the stamp the manifest and FileStampUTC use. Month and year are given as on a
// calendar and shifted to tm's 0-based month and years since 1900.
int32_t UtcStamp(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return DosStampOf(timegm(&parts));
}

// Every source file is stamped with this time in SetUp, so the manifest and the installed files
// should all carry this value.
const int32_t PublishedStamp = UtcStamp(2024, 5, 6, 7, 8, 10);

// The published files: relative path (with "/") → content.
const std::vector<std::pair<std::string, std::string>> SourceFiles = {
    {"vindra", "#!/bin/sh\necho vindra 2\n"},
    {"Doc/Min fil.txt", "en fil med blanksteg i namnet"},
    {"Hjälp/index.htm", "<html>hjälp</html>"},
    {"bin/lib.so", std::string(200000, 'L') + "slut"},
};

// Each test gets new Source, Published, Program and Logs folders as members. SetUp publishes
// SourceFiles signed by Publisher and serves them; Run records the updater's callbacks into
// Failures, Progress and Statuses.
class UpdateRun : public ::testing::Test
{
protected:
    // Key pairs are made once per suite. Stranger is a second pair, used to sign a file with a key
    // the updater does not hold.
    static void SetUpTestSuite()
    {
        Keys = new TTempFolder;
        Publisher = MakeKeyPair(Keys->Path(), "publisher");
        Stranger = MakeKeyPair(Keys->Path(), "stranger");
    }
    static void TearDownTestSuite()
    {
        delete Keys;
        Keys = nullptr;
    }

    // Every file gets the same UTC modification time before publishing, so every manifest line
    // carries PublishedStamp.
    void SetUp() override
    {
        for (const auto &[path, content] : SourceFiles) {
            WriteWholeFile(Source.Path() + path, content);
            SetUtcTime(Source.Path() + path, 2024, 5, 6, 7, 8, 10);
        }
        Publish(Publisher, Source.Path(), Published.Path());
        Server = std::make_unique<TUpdateServer>(Published.Path());
    }

    // Tests that need a different program folder, URL or key change one field on this copy.
    TUpdaterSettings Settings() const
    {
        TUpdaterSettings settings;
        settings.ProgramFolder = Program.Path();
        settings.BaseURL = Server->BaseURL();
        settings.PublicKey = ReadPublicKeyFile(Publisher.PublicFile);
        return settings;
    }

    // Check and, when there is something to download, install: as the program does.
    bool Run()
    {
        TUpdaterEvents events;
        events.OnFailure = [this](const std::string &line) {
            Failures.push_back(line);
        };
        events.OnProgress = [this](int64_t received, int64_t total) {
            Progress.emplace_back(received, total);
        };
        events.OnStatus = [this](const std::string &text) {
            Statuses.push_back(text);
        };
        TUpdater updater(Settings(), Log, events);
        if (!updater.CheckForUpdates()) {
            LastTotal = updater.TotalSize();
            return false;
        }
        LastTotal = updater.TotalSize();
        updater.InstallUpdates();
        updater.LogUpdateTime();
        NotInstalled = updater.FilesNotInstalled();
        return true;
    }

    // The installed files as they would be after an update run from an older publication.
    void InstallOldVersions()
    {
        for (const auto &[path, content] : SourceFiles) {
            WriteWholeFile(Program.Path() + path, "old " + path);
            SetUtcTime(Program.Path() + path, 2020, 1, 2, 3, 4, 6);
        }
    }

    // Requests for the manifest are left out; the rest keep the order the server received them in.
    std::vector<std::string> FileRequests() const
    {
        std::vector<std::string> files;
        for (const std::string &target : Server->Requests())
            if (target.find("dirlist.txt") == std::string::npos)
                files.push_back(target);
        return files;
    }

    std::string ManifestText() const { return ReadWholeFile(Published.Path() + "dirlist.txt"); }
    void WriteManifest(const std::string &text) const
    {
        WriteWholeFile(Published.Path() + "dirlist.txt", text);
    }

    // A file signed by the publisher for `relativePath` (as the manifest writes it) and `stamp`.
    static std::string SignedBytes(const std::string &content, const std::string &relativePath, int32_t stamp)
    {
        // The digest covers the content and is bound to the slashed relative path and the stamp.
        // The trailer signed with Publisher's secret key is appended, so the result matches what
        // the manifest line for that path and stamp expects.
        TSignedContentDigest digest;
        digest.Update(content.data(), content.size());
        return content
            + MakeTrailer(
                ReadSecretKeyFile(Publisher.SecretFile), digest.Message(SlashedPath(relativePath), stamp));
    }

    // A raw pointer, so that SetUpTestSuite can create it and TearDownTestSuite delete it around
    // the whole suite.
    inline static TTempFolder *Keys = nullptr;
    inline static TKeyPair Publisher;
    inline static TKeyPair Stranger;

    // Logs is kept apart from Program, so the log file never shows up when a test scans the
    // program folder.
    TTempFolder Source, Published, Program, Logs;
    std::unique_ptr<TUpdateServer> Server;
    // The callback counts each log write that was denied.
    TUpdateLog Log {Logs.Path() + "Renovo.log", [this] {
                        ++LogDenials;
                    }};
    std::vector<std::string> Failures, Statuses;
    std::vector<std::pair<int64_t, int64_t>> Progress;
    // Values no run sets: -2 shows that Run never reached TotalSize, and -1 that no install ran. A
    // failed manifest download makes TotalSize itself -1.
    int64_t LastTotal = -2;
    int NotInstalled = -1;
    int LogDenials = 0;
};

TEST_F(UpdateRun, InstallsEveryPublishedFileWithItsStampAndLogsInOrder)
{
    ASSERT_TRUE(Run());
    for (const auto &[path, content] : SourceFiles) {
        EXPECT_EQ(ReadWholeFile(Program.Path() + path), content) << path << ": the trailer is stripped";
        EXPECT_EQ(FileStampUTC(Program.Path() + path), PublishedStamp) << path;
    }
    int64_t publishedSize = 0;
    // Each published file is its content plus TrailerSize. For example, "vindra" holds 24 bytes
    // and is served as 24 + TrailerSize.
    for (const auto &[path, content] : SourceFiles)
        publishedSize += static_cast<int64_t>(content.size() + TrailerSize);
    EXPECT_EQ(LastTotal, publishedSize);
    ASSERT_FALSE(Progress.empty());
    EXPECT_EQ(Progress.back(), std::make_pair(publishedSize, publishedSize))
        << "progress is bytes received of the total";
    EXPECT_THAT(Failures, IsEmpty());
    EXPECT_EQ(NotInstalled, 0);
    // Requests follow manifest order, with path segments percent-encoded: the space becomes %20,
    // and "ä" becomes its UTF-8 bytes %C3%A4.
    EXPECT_THAT(FileRequests(),
        ElementsAre("/vindra2/vindra", "/vindra2/Doc/Min%20fil.txt", "/vindra2/Hj%C3%A4lp/index.htm",
            "/vindra2/bin/lib.so"));
    EXPECT_GT(Server->GzipAnswers(), 0) << "the client asks for gzip";
    EXPECT_EQ(
        std::filesystem::status(Program.Path() + "vindra").permissions() & std::filesystem::perms::owner_exec,
        std::filesystem::perms::owner_exec)
        << "a script is installed executable";
    EXPECT_THAT(Statuses,
        ElementsAre("Uppdaterar:  vindra", "Uppdaterar:  Min fil.txt", "Uppdaterar:  index.htm",
            "Uppdaterar:  lib.so"));
    // No file ending in .new or .bak may remain anywhere under the program folder.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Program.Path()))
        EXPECT_THAT(entry.path().string(), ::testing::Not(MatchesRegex(".*\\.(new|bak)")))
            << "nothing left behind";
    // One run's log: a single-space line, the connection, the check time, one "Uppdaterat" line
    // per file in install order, then the total time.
    EXPECT_THAT(LogMessages(Logs.Path() + "Renovo.log"),
        ElementsAre(" ", "Ansluten till uppdateringsserver " + Server->BaseURL(),
            MatchesRegex("Kontroll av uppdateringar tog [0-9]+ ms"),
            "Uppdaterat: " + Program.Path() + "vindra", "Uppdaterat: " + Program.Path() + "Doc/Min fil.txt",
            "Uppdaterat: " + Program.Path() + "Hjälp/index.htm",
            "Uppdaterat: " + Program.Path() + "bin/lib.so", MatchesRegex("Uppdateringen tog [0-9]+ ms")));

    // The next run finds everything current: it only logs the check.
    const size_t requests = Server->Requests().size();
    // Now every stamp matches, so the check finds nothing: only the manifest is fetched, and the
    // total is 0.
    EXPECT_FALSE(Run());
    EXPECT_EQ(LastTotal, 0);
    EXPECT_EQ(Server->Requests().size(), requests + 1) << "only the manifest";
    const auto messages = LogMessages(Logs.Path() + "Renovo.log");
    EXPECT_THAT(std::vector<std::string>(messages.end() - 3, messages.end()),
        ElementsAre(" ", "Ansluten till uppdateringsserver " + Server->BaseURL(),
            MatchesRegex("Kontroll av uppdateringar tog [0-9]+ ms")));
}

TEST_F(UpdateRun, PublishingWritesTheManifestAndSignedFiles)
{
    // Builds a manifest line "name;stamp;size" with CRLF, where the size includes the trailer.
    const auto line = [](const std::string &field, const std::string &content) {
        return field + ";" + std::to_string(PublishedStamp) + ";"
            + std::to_string(content.size() + TrailerSize) + "\r\n";
    };
    // Files at the top level sit under [root], the others under their folder's name. A name with a
    // space is quoted, and "Hjälp" is written with the single byte \xE4 rather than UTF-8.
    EXPECT_EQ(ManifestText(),
        "[root]\r\n" + line("vindra", SourceFiles[0].second) + "[Doc]\r\n"
            + line("\"Min fil.txt\"", SourceFiles[1].second) + "[Hj\xE4lp]\r\n"
            + line("index.htm", SourceFiles[2].second) + "[bin]\r\n" + line("lib.so", SourceFiles[3].second));
    for (const auto &[path, content] : SourceFiles) {
        const std::string published = ReadWholeFile(Published.Path() + path);
        EXPECT_EQ(published.substr(0, content.size()), content) << path;
        EXPECT_EQ(published.size(), content.size() + TrailerSize) << path;
    }
    // Only the owner may read or write the secret key file.
    EXPECT_EQ(std::filesystem::status(Publisher.SecretFile).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    struct
    {
        const char *name;
        std::string file;
    } refused[] = {
        {"a sub-folder named like the program folder", "Root/x"},
        {"a name the manifest's code page cannot hold", "日本.txt"},
        {"a manifest of its own", "dirlist.txt"},
    };
    // Each of these sources makes "renovo-publish sign" exit with 1.
    for (const auto &c : refused) {
        TTempFolder source, out;
        WriteWholeFile(source.Path() + c.file, "x");
        EXPECT_EQ(RunProgram({RENOVO_PUBLISH, "sign", Publisher.SecretFile, source.Path(), out.Path()}), 1)
            << c.name;
    }
}

// One second after the published stamp still counts as current, so nothing is fetched. Two seconds
// after makes vindra download again.
TEST_F(UpdateRun, KeepsAFileWithinTwoSecondsCurrent)
{
    InstallOldVersions();
    for (const auto &[path, content] : SourceFiles)
        SetUtcTime(Program.Path() + path, 2024, 5, 6, 7, 8, 11);
    EXPECT_FALSE(Run());
    EXPECT_THAT(FileRequests(), IsEmpty());
    SetUtcTime(Program.Path() + "vindra", 2024, 5, 6, 7, 8, 12);
    EXPECT_TRUE(Run());
    EXPECT_THAT(FileRequests(), ElementsAre("/vindra2/vindra"));
}

// prepare runs after InstallOldVersions and before Run, to spoil how lib.so is delivered; logged
// is a regular expression that some log message must match.
struct FailureCase
{
    const char *name;
    std::function<void(UpdateRun &)> prepare;
    std::string logged; // the failure's message in the log, as a regular expression
};

// FailureRows' lambdas receive an UpdateRun& and cast it to FailedFile&. Being its friend lets
// them use the fixture's protected members.
class FailedFile : public UpdateRun, public ::testing::WithParamInterface<FailureCase>
{
public:
    // Why a test body can reach the fixture's members from a row.
    friend struct FailureRows;
};

TEST_P(FailedFile, LeavesTheInstalledFileAndTheOthersInstall)
{
    InstallOldVersions();
    const std::string victim = Program.Path() + "bin/lib.so";
    GetParam().prepare(*this);
    ASSERT_TRUE(Run());
    EXPECT_EQ(ReadWholeFile(victim), "old bin/lib.so") << "the installed file is untouched";
    // Its 2020 stamp is kept as well.
    EXPECT_EQ(FileStampUTC(victim), UtcStamp(2020, 1, 2, 3, 4, 6));
    EXPECT_THAT(Failures, ElementsAre("Filen \"lib.so\" kunde inte installeras."));
    EXPECT_EQ(NotInstalled, 1);
    for (const auto &[path, content] : SourceFiles) {
        if (path != "bin/lib.so") {
            EXPECT_EQ(ReadWholeFile(Program.Path() + path), content) << path << " is installed all the same";
        }
    }
    // No .bak copy of the failed file remains.
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "bin/lib.bak"));
    const auto messages = LogMessages(Logs.Path() + "Renovo.log");
    EXPECT_THAT(messages, ::testing::Contains(MatchesRegex(GetParam().logged)));
    // The failed file gets no "Uppdaterat" line.
    EXPECT_THAT(messages, ::testing::Not(::testing::Contains("Uppdaterat: " + victim)));
}

struct FailureRows
{
    static std::vector<FailureCase> All()
    {
        // Makes a prepare step that only sets the given server cue on bin/lib.so.
        const auto cue = [](TUpdateServer::TCue what) {
            return [what](UpdateRun &run) {
                static_cast<FailedFile &>(run).Server->SetCue("bin/lib.so", what);
            };
        };
        return {
            {"server_error", cue(TUpdateServer::TCue::ServerError), "HTTP/1\\.1 500 Internal Server Error"},
            {"missing_file", cue(TUpdateServer::TCue::NotFound), "HTTP/1\\.1 404 Not Found"},
            {"cut_off_body", cue(TUpdateServer::TCue::CutOff), "Transferred a partial file: .*/bin/lib.so"},
            {"flipped_byte", cue(TUpdateServer::TCue::FlipByte),
                "The signature of the file bin/lib.so is not valid"},
            {"signed_by_another_key",
                [](UpdateRun &run) {
                    // Publishes the same source with Stranger's key into a temporary folder and
                    // serves that copy of lib.so: a well-formed file signed with the wrong key.
                    auto &self = static_cast<FailedFile &>(run);
                    TTempFolder other;
                    Publish(FailedFile::Stranger, self.Source.Path(), other.Path());
                    self.Server->Replace("bin/lib.so", ReadWholeFile(other.Path() + "bin/lib.so"));
                },
                "The signature of the file bin/lib.so is not valid"},
            {"unsigned_file",
                [](UpdateRun &run) {
                    auto &self = static_cast<FailedFile &>(run);
                    // Same length as the real published file, but all 'L', so its tail holds no
                    // trailer.
                    self.Server->Replace("bin/lib.so", std::string(200000 + TrailerSize, 'L'));
                },
                "The file bin/lib.so carries no signature"},
            {"larger_than_the_manifest_says",
                [](UpdateRun &run) {
                    auto &self = static_cast<FailedFile &>(run);
                    std::string manifest = self.ManifestText();
                    // "lib.so;" is 7 characters, so the search from line + 7 finds the ';' ending
                    // the stamp. The size after it, up to '\r', becomes 1000, which the real
                    // answer exceeds.
                    const size_t line = manifest.find("lib.so;");
                    const size_t size = manifest.find(';', line + 7) + 1;
                    self.WriteManifest(manifest.replace(size, manifest.find('\r', size) - size, "1000"));
                },
                "The answer is larger than the 1000 bytes expected"},
            {"new_file_cannot_be_removed",
                [](UpdateRun &run) {
                    auto &self = static_cast<FailedFile &>(run);
                    // A non-empty folder named lib.so.new, which the updater cannot remove.
                    WriteWholeFile(self.Program.Path() + "bin/lib.so.new/keep", "x");
                },
                "Kunde ej ta bort filen .*/bin/lib\\.so\\.new"},
        };
    }
};

// gtest uses the case name as the parameter part of the test name, for example .../server_error.
// Every row's name uses only letters and underscores.
std::string RowName(const ::testing::TestParamInfo<FailureCase> &row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cues, FailedFile, ::testing::ValuesIn(FailureRows::All()), RowName);

// A folder with content sits where vindra belongs. It is kept, vindra is reported as failed, and
// lib.so still installs.
TEST_F(UpdateRun, RefusesAFolderInAFilesPlace)
{
    WriteWholeFile(Program.Path() + "vindra/inside", "kept");
    ASSERT_TRUE(Run());
    EXPECT_EQ(ReadWholeFile(Program.Path() + "vindra/inside"), "kept");
    EXPECT_THAT(Failures, ElementsAre("Filen \"vindra\" kunde inte installeras."));
    EXPECT_EQ(ReadWholeFile(Program.Path() + "bin/lib.so"), SourceFiles[3].second);
}

// The manifest names a file in folder ".." and a quoted path climbing through "..\inside\x". With
// inside/ as the program folder, both lead outside it and are refused before any download, so
// nothing is requested or written in the parent.
TEST_F(UpdateRun, RefusesPathsOutsideTheProgramFolderBeforeTouchingAnything)
{
    const std::string inside = Program.Path() + "inside/";
    std::filesystem::create_directories(inside);
    const std::string content = "escaped";
    const int32_t stamp = PublishedStamp;
    // Signed for "..\escape.txt", so the signature itself would hold; the refusal comes from the
    // path check alone.
    WriteWholeFile(Published.Path() + "escape.txt", SignedBytes(content, "..\\escape.txt", stamp));
    WriteManifest("[..]\r\nescape.txt;" + std::to_string(stamp) + ";99\r\n[root]\r\n\"..\\inside\\x\";"
        + std::to_string(stamp) + ";99\r\n");
    TUpdaterSettings settings = Settings();
    settings.ProgramFolder = inside;
    TUpdaterEvents events;
    events.OnFailure = [this](const std::string &line) {
        Failures.push_back(line);
    };
    TUpdater updater(settings, Log, events);
    ASSERT_TRUE(updater.CheckForUpdates());
    updater.InstallUpdates();
    EXPECT_THAT(Failures,
        ElementsAre("Filen \"escape.txt\" kunde inte installeras.", "Filen \"x\" kunde inte installeras."));
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "escape.txt.new"));
    EXPECT_THAT(FileRequests(), IsEmpty()) << "nothing is requested";
    EXPECT_THAT(LogMessages(Logs.Path() + "Renovo.log"),
        ::testing::Contains("The path ..\\escape.txt leads outside the program folder"));
}

// With no folder line before it, the file's relative path is "\vindra". The URL and the logged
// install path gain a doubled separator, yet the file installs.
TEST_F(UpdateRun, ResolvesALineBeforeAnyFolderLineWithADoubledSeparator)
{
    WriteWholeFile(Published.Path() + "vindra", SignedBytes("ny vindra", "\\vindra", PublishedStamp));
    // 9 is the length of "ny vindra".
    WriteManifest(
        "vindra;" + std::to_string(PublishedStamp) + ";" + std::to_string(9 + TrailerSize) + "\r\n");
    ASSERT_TRUE(Run());
    EXPECT_THAT(FileRequests(), ElementsAre("/vindra2//vindra"));
    EXPECT_EQ(ReadWholeFile(Program.Path() + "vindra"), "ny vindra");
    EXPECT_THAT(LogMessages(Logs.Path() + "Renovo.log"),
        ::testing::Contains("Uppdaterat: " + Program.Path() + "/vindra"));
}

// A 404 for the manifest ends the check with TotalSize -1, and the status line is the only thing
// logged.
TEST_F(UpdateRun, LogsAnHttpErrorForTheManifestAndEndsTheCheck)
{
    Server->SetCue("dirlist.txt", TUpdateServer::TCue::NotFound);
    EXPECT_FALSE(Run());
    EXPECT_EQ(LastTotal, -1);
    EXPECT_THAT(LogMessages(Logs.Path() + "Renovo.log"), ElementsAre("HTTP/1.1 404 Not Found"));
}

// Each bad manifest makes CheckForUpdates throw an ERenovoError, checked by class name and
// message, before any file is requested.
TEST_F(UpdateRun, EndsOnAManifestLineItCannotRead)
{
    struct
    {
        const char *name;
        std::string manifest;
        std::string error;
    } cases[] = {
        {"a stamp that is no integer", "[root]\r\nvindra;12:00;5\r\n",
            "EConvertError:'12:00' is not a valid integer value"},
        {"an empty line inside", "[root]\r\n\r\nvindra;1;5\r\n",
            "EStringListError:List index out of bounds (0)"},
        {"a line beyond the bound", "[root]\r\n" + std::string(5000, 'x') + "\r\n",
            "EManifestError:Manifest line 2 is longer than 4096 bytes"},
    };
    for (const auto &c : cases) {
        WriteManifest(c.manifest);
        TUpdater updater(Settings(), Log, {});
        try {
            (void)updater.CheckForUpdates();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ERenovoError &error) {
            EXPECT_EQ(std::string(error.ClassName()) + ":" + error.what(), c.error) << c.name;
        }
    }
    EXPECT_THAT(FileRequests(), IsEmpty());
}

// Nothing listens on port 1 of the loopback address, so the check throws EHTTPTransferError.
TEST_F(UpdateRun, EndsWhenTheServerCannotBeReached)
{
    TUpdaterSettings settings = Settings();
    settings.BaseURL = "http://127.0.0.1:1/vindra2/";
    TUpdater updater(settings, Log, {});
    try {
        (void)updater.CheckForUpdates();
        ADD_FAILURE() << "no error";
    } catch (const EHTTPTransferError &error) {
        EXPECT_THAT(error.what(), HasSubstr("Couldn't connect to server"));
    }
}

// With no key the check still succeeds, but every file fails to install and none is written.
TEST_F(UpdateRun, InstallsNothingWithoutAKey)
{
    TUpdaterSettings settings = Settings();
    settings.PublicKey.reset();
    TUpdaterEvents events;
    events.OnFailure = [this](const std::string &line) {
        Failures.push_back(line);
    };
    TUpdater updater(settings, Log, events);
    ASSERT_TRUE(updater.CheckForUpdates());
    updater.InstallUpdates();
    EXPECT_EQ(Failures.size(), SourceFiles.size());
    EXPECT_FALSE(std::filesystem::exists(Program.Path() + "vindra"));
}

// The log path is a folder, so each write is denied. Three writes plus one per file are counted,
// and vindra installs all the same.
TEST_F(UpdateRun, GoesOnWhenTheLogCannotBeWritten)
{
    TUpdateLog unwritable(Logs.Path(), [this] { ++LogDenials; });
    TUpdater updater(Settings(), unwritable, {});
    ASSERT_TRUE(updater.CheckForUpdates());
    updater.InstallUpdates();
    EXPECT_EQ(ReadWholeFile(Program.Path() + "vindra"), SourceFiles[0].second);
    EXPECT_EQ(LogDenials, 3 + static_cast<int>(SourceFiles.size()));
}

} // namespace
