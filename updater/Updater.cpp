// A file is installed by downloading it next to the installed one, checking its signature, giving it
// the manifest's stamp and renaming it into place; the installed file is kept as a backup until then.
#include "updater/Updater.h"

#include "updater/FileDigest.h"
#include "updater/FileStamp.h"
#include "updater/Manifest.h"
#include "updater/RenovoErrors.h"
#include "updater/RenovoNames.h"
#include "updater/RenovoPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace renovo {
namespace {

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock is used so that a change of the wall clock during a run does not distort
    // the logged durations.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

bool Exists(const std::string &path)
{
    struct stat info
    { };
    // lstat is used so that a dangling symbolic link still counts as an existing path.
    return lstat(path.c_str(), &info) == 0;
}

std::string SystemMessage()
{
    return std::strerror(errno);
}

// Loops until every byte is written, because write may accept only part of the buffer. EINTR is
// retried, and a zero-length write throws rather than looping forever.
void WriteAll(int handle, const char *data, size_t length, const std::string &path)
{
    while (length > 0) {
        const ssize_t written = write(handle, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw EInOutError("Cannot write " + path + ": " + SystemMessage());
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// Windows has no execute bit, so the manifest carries none: a new file is executable when it is a
// program (an ELF image or a script); a replaced file keeps the permissions it had.
mode_t ModeOfNewFile(int handle)
{
    char head[4] = {};
    // pread at offset 0 leaves the handle's file position as it was. A file shorter than four
    // bytes can only match the "#!" test.
    const ssize_t length = pread(handle, head, sizeof head, 0);
    const bool program = (length == 4
                             && std::memcmp(head,
                                    "\x7f"
                                    "ELF",
                                    4)
                                 == 0)
        || (length >= 2 && head[0] == '#' && head[1] == '!');
    return program ? 0755 : 0644;
}

} // namespace

TUpdater::TUpdater(TUpdaterSettings settings, const TUpdateLog &log, TUpdaterEvents events)
    : FSettings(std::move(settings))
    , FLog(log)
    , FEvents(std::move(events))
{ }

std::string TUpdater::LocalPath(const std::string &relativePath) const
{
    return FSettings.ProgramFolder + SlashedPath(relativePath);
}

// A path that leaves the program folder still counts as needing an update, so InstallFile runs for
// it and records the refusal. Any stamp difference, older or newer, triggers an update.
bool TUpdater::NeedsUpdate(const std::string &folder, const std::string &line) const
{
    const TManifestEntry entry = ReadFileLine(folder, line);
    // A path outside the program folder is never looked at; the installation refuses and lists it.
    if (LeavesProgramFolder(IsRootFolder(folder) ? std::string() : folder, entry.Name))
        return true;
    return FileStampUTC(LocalPath(entry.RelativePath)) != entry.Stamp;
}

bool TUpdater::CheckForUpdates()
{
    // FTotalSize stays -1 when the manifest request fails, which distinguishes "not checked" from
    // a total of 0.
    FTotalSize = -1;
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    try {
        text = FHTTP.GetText(FSettings.BaseURL + ManifestName, MaxManifestBytes);
    } catch (const EHTTPProtocolError &error) {
        FLog.WriteLog(error.what());
        return false;
    }
    FManifestLines = SplitManifestLines(text);
    FLog.WriteLog(" ");
    FLog.WriteLog("Ansluten till uppdateringsserver " + FSettings.BaseURL);
    FTotalSize = 0;
    std::string folder;
    // A folder line sets the folder for every file line after it up to the next folder line, and
    // file lines before the first folder line use an empty folder.
    for (const std::string &line : FManifestLines) {
        if (IsFolderLine(line))
            folder = FolderOfLine(line);
        else if (NeedsUpdate(folder, line))
            FTotalSize += SizeOfFileLine(line);
    }
    const bool result = FTotalSize > 0;
    // The connection stays open only when there is something to download, because InstallUpdates
    // reuses it.
    if (!result)
        FHTTP.Close();
    FLog.WriteLog("Kontroll av uppdateringar tog " + std::to_string(MillisecondsSince(start)) + " ms");
    return result;
}

// Depends on CheckForUpdates having filled FManifestLines; it re-checks each stamp, so a file that
// already matches by now is skipped.
void TUpdater::InstallUpdates()
{
    FRunStart = std::chrono::steady_clock::now();
    std::string folder;
    for (const std::string &line : FManifestLines) {
        if (IsFolderLine(line))
            folder = FolderOfLine(line);
        else if (NeedsUpdate(folder, line))
            InstallFile(folder, line);
    }
}

void TUpdater::LogUpdateTime() const
{
    FLog.WriteLog("Uppdateringen tog " + std::to_string(MillisecondsSince(FRunStart)) + " ms");
}

void TUpdater::InstallFile(const std::string &folder, const std::string &line)
{
    const TManifestEntry entry = ReadFileLine(folder, line);
    const std::string local = LocalPath(entry.RelativePath);
    const std::string newFile = local + ".new";
    const std::string backup = ChangeFileExt(local, ".bak");
    // movedAside records whether the installed file now sits at the backup name, which decides
    // whether a failure must rename it back.
    bool movedAside = false;
    int handle = -1;
    try {
        if (LeavesProgramFolder(IsRootFolder(folder) ? std::string() : folder, entry.Name))
            throw EPathError("The path " + entry.RelativePath + " leads outside the program folder");
        if (!IsRootFolder(folder)) {
            std::error_code error;
            std::filesystem::create_directories(FolderOf(local), error);
            if (error)
                throw EInOutError("Cannot create the folder " + FolderOf(local) + ": " + error.message());
        }
        struct stat installed
        { };
        const bool hadFile = lstat(local.c_str(), &installed) == 0;
        // Moving a whole folder aside for a file is never what the publisher meant.
        if (hadFile && S_ISDIR(installed.st_mode))
            throw EInOutError("The path " + local + " is a folder");
        const std::string url = DownloadUrl(FSettings.BaseURL, entry.RelativePath);
        // A stale ".new" file from an earlier run must go, because the exclusive open below fails
        // on any existing name.
        if (Exists(newFile) && unlink(newFile.c_str()) != 0)
            throw EInOutError("Kunde ej ta bort filen " + newFile);
        unlink(backup.c_str());
        // When the move aside fails, the installed file stays where it is and the final rename
        // replaces it directly.
        movedAside = hadFile && rename(local.c_str(), backup.c_str()) == 0;
        // O_EXCL with O_NOFOLLOW refuses any file or symbolic link that appeared at the name. Mode
        // 0600 keeps unverified content private until fchmod sets the final mode.
        handle = open(newFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (handle < 0)
            throw EInOutError("Cannot create " + newFile + ": " + SystemMessage());
        if (FEvents.OnStatus)
            FEvents.OnStatus(FSettings.StatusPrefix + ":  " + entry.Name);
        // The key is checked after the ".new" file is opened, so the catch still closes and
        // removes that file and restores the backup.
        if (!FSettings.PublicKey)
            throw ESignatureError("No public key to verify " + entry.RelativePath + " with");
        const std::string signedPath = SlashedPath(entry.RelativePath);
        uint64_t written = 0;
        TFileDigestWorker digest(handle);
        // A negative manifest size is clamped to 0 before it is passed as the expected length.
        FHTTP.Get(url, static_cast<uint64_t>(std::max<int64_t>(entry.Size, 0)),
            [&](const char *data, size_t length) {
                WriteAll(handle, data, length, newFile);
                written += length;
                digest.Written(written);
                // FReceived accumulates across all files of the run, so progress is measured
                // against the total the check computed.
                FReceived += static_cast<int64_t>(length);
                if (FEvents.OnProgress)
                    FEvents.OnProgress(FReceived, FTotalSize);
            });
        // For example, a 1000-byte download has a trailer of 8 + 4 + 64 = 76 bytes, which is read
        // back from offset 924, and 924 bytes of content.
        if (written < TrailerSize)
            throw ESignatureError("The file " + signedPath + " carries no signature");
        const uint64_t contentLength = written - TrailerSize;
        std::string trailer(TrailerSize, '\0');
        if (pread(handle, trailer.data(), TrailerSize, static_cast<off_t>(contentLength))
            != static_cast<ssize_t>(TrailerSize))
            throw EInOutError("Cannot read back " + newFile + ": " + SystemMessage());
        // The signed message binds the content to the slashed path and the manifest's stamp, so a
        // file served under another name or with another stamp fails here, before it is made
        // visible.
        CheckTrailer(
            *FSettings.PublicKey, trailer, digest.Finish(contentLength, signedPath, entry.Stamp), signedPath);
        // A replaced file keeps all of its permission bits, including setuid, setgid and sticky,
        // while a new file is judged by its first bytes.
        const mode_t mode = hadFile ? (installed.st_mode & 07777) : ModeOfNewFile(handle);
        // Truncating at contentLength strips the trailer, so the installed file holds only the
        // published content.
        if (ftruncate(handle, static_cast<off_t>(contentLength)) != 0 || fchmod(handle, mode) != 0)
            throw EInOutError("Cannot write " + newFile + ": " + SystemMessage());
        const int closed = close(handle);
        // The handle is cleared before the result is checked, so the catch cannot close it a
        // second time.
        handle = -1;
        if (closed != 0)
            throw EInOutError("Cannot write " + newFile + ": " + SystemMessage());
        if (!SetFileStamp(newFile, entry.Stamp))
            FLog.WriteLog("Unable to set filedate:" + newFile);
        // rename replaces the installed name in one step, and only after that is the backup
        // deleted.
        if (rename(newFile.c_str(), local.c_str()) == 0) {
            FLog.WriteLog("Uppdaterat: " + local);
            unlink(backup.c_str());
        } else {
            FLog.WriteLog("Filen \"" + local + "\" kunde inte bytas ut.");
            ++FFilesNotInstalled;
            // The backup is put back only when nothing now occupies the installed name. The ".new"
            // file stays behind and is removed by the next attempt.
            if (movedAside && !Exists(local))
                rename(backup.c_str(), local.c_str());
        }
    } catch (const std::exception &failure) {
        FLog.WriteLog(failure.what());
        ++FFilesNotInstalled;
        if (FEvents.OnFailure)
            FEvents.OnFailure("Filen \"" + FileNameOf(local) + "\" kunde inte installeras.");
        if (FEvents.OnStatus)
            FEvents.OnStatus(failure.what());
        // Only a file still open here is removed. After the close, a leftover ".new" file is
        // removed at the start of the next attempt instead.
        if (handle >= 0) {
            close(handle);
            unlink(newFile.c_str());
        }
        if (movedAside && !Exists(local))
            rename(backup.c_str(), local.c_str());
    }
}

} // namespace renovo
