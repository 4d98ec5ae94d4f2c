// The updater's start: its command line, the host client's INI file and what they decide.
#pragma once

#include "updater/IniFile.h"
#include "updater/Updater.h"

#include <string>
#include <vector>

namespace renovo {

struct TStartOptions
{
    bool Silent = false;
    bool SetupMode = false;
    bool Force = false;
    // For scripts: silent, no error window, exit code 1 when a file was not installed.
    bool Unattended = false;
    std::string BaseURL;
};

// Switches compare without regard to case; only the first argument and, when there are exactly two,
// the second count. A first argument that is no switch is a sub-folder of `baseUrl`.
TStartOptions ReadCommandLine(const std::vector<std::string> &args, const std::string &baseUrl);

// [Renovo] BaseURL of the INI file, else the built-in one; always ending in "/".
std::string BaseURLOf(const TIniFile &ini, const std::string &builtIn);

enum class TStartDecision { Run, HostInstalled, Suppressed };

// "/setup" ends when the host client is installed; [Settings] SuppressUpdate ends unless "/force".
TStartDecision DecideStart(
    const TStartOptions &options, const TIniFile &ini, const std::string &programFolder);

// The key file that [Renovo] PublicKeyFile names (relative to the program folder), else the built-in
// key; none when neither is set. Throws ESignatureError for a key file that cannot be read.
std::optional<TPublicKey> PublicKeyOf(
    const TIniFile &ini, const std::string &programFolder, const std::string &builtInHex);

// Everything the start decides, for the run.
struct TRenovoStart
{
    std::string ExecutablePath;
    std::string ProgramFolder;
    TIniFile Ini;
    TStartOptions Options;

    static TRenovoStart Read(const std::string &executablePath, const std::vector<std::string> &args);
    std::string LogPath() const;
    // Throws ESignatureError when the configured key file cannot be read.
    TUpdaterSettings UpdaterSettings() const;
};

// The run of "/unattended": no window at all; failures go to the log and the event log. Returns the
// exit code: 1 when a file was not installed or the run failed, else 0.
int RunUnattended(const TRenovoStart &start);

} // namespace renovo
