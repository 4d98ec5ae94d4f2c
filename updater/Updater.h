// The update run without its windows: the check against the manifest and the installation of files.
#pragma once

#include "updater/HttpClient.h"
#include "updater/Signature.h"
#include "updater/UpdateLog.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace renovo {

struct TUpdaterSettings
{
    std::string ProgramFolder; // with its trailing "/"
    std::string BaseURL; // ends in "/"
    // The publisher's key; without one no file passes verification.
    std::optional<TPublicKey> PublicKey;
    std::string StatusPrefix = "Uppdaterar";
};

struct TUpdaterEvents
{
    std::function<void(const std::string &)> OnStatus;
    // Bytes received in this run, of the total the check found to download.
    std::function<void(int64_t received, int64_t total)> OnProgress;
    // A line for the error window.
    std::function<void(const std::string &)> OnFailure;
};

class TUpdater
{
public:
    TUpdater(TUpdaterSettings settings, const TUpdateLog &log, TUpdaterEvents events);

    // Fetches the manifest and sums the sizes of the files that differ. An HTTP error status is logged
    // and gives false; other failures (no connection, an unreadable line) throw.
    [[nodiscard]] bool CheckForUpdates();
    // Installs every file that differs, in manifest order; a file that fails does not stop the run.
    void InstallUpdates();
    // Logs the time since InstallUpdates began.
    void LogUpdateTime() const;

    [[nodiscard]] bool NeedsUpdate(const std::string &folder, const std::string &line) const;
    std::string LocalPath(const std::string &relativePath) const;

    int64_t TotalSize() const { return FTotalSize; }
    const std::vector<std::string> &ManifestLines() const { return FManifestLines; }
    // Files that were not installed: failed ones and ones that could not be renamed into place.
    int FilesNotInstalled() const { return FFilesNotInstalled; }

private:
    void InstallFile(const std::string &folder, const std::string &line);

    TUpdaterSettings FSettings;
    const TUpdateLog &FLog;
    TUpdaterEvents FEvents;
    THttpClient FHTTP;
    std::vector<std::string> FManifestLines;
    int64_t FTotalSize = -1;
    int64_t FReceived = 0;
    int FFilesNotInstalled = 0;
    std::chrono::steady_clock::time_point FRunStart;
};

} // namespace renovo
