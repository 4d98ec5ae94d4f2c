// The build fixes the update server and the publisher's key; an installation may override both.
#include "updater/StartOptions.h"

#include "updater/AnsiText.h"
#include "updater/RenovoNames.h"
#include "updater/RenovoPlatform.h"

#include <sys/stat.h>

namespace renovo {

// Only switches change the options; the URL changes only when the first argument is not a switch.
// For example, {"beta", "/force"} with baseUrl "base/" gives BaseURL "base/beta/" and Force set. A
// second "/setup" is ignored, and with three or more arguments the second is not read at all.
TStartOptions ReadCommandLine(const std::vector<std::string> &args, const std::string &baseUrl)
{
    TStartOptions options;
    options.BaseURL = baseUrl;
    if (args.empty())
        return options;
    const std::string first = LowerAscii(args[0]);
    if (first == "/silent")
        options.Silent = true;
    else if (first == "/setup")
        options.SetupMode = true;
    else if (first == "/force")
        options.Force = true;
    else if (first == "/unattended")
        options.Unattended = true;
    else
        options.BaseURL += args[0] + "/";
    if (args.size() == 2) {
        const std::string second = LowerAscii(args[1]);
        if (second == "/silent")
            options.Silent = true;
        else if (second == "/force")
            options.Force = true;
        else if (second == "/unattended")
            options.Unattended = true;
    }
    // "/unattended" implies Silent, so code that checks only Silent also stays quiet in that mode.
    options.Silent = options.Silent || options.Unattended;
    return options;
}

// A missing or empty INI value falls back to the built-in one, and the trailing "/" is added after
// that choice. A URL ending in "upd" becomes "upd/", and when both values are empty the result is
// "/".
std::string BaseURLOf(const TIniFile &ini, const std::string &builtIn)
{
    std::string url = ini.ReadString("Renovo", "BaseURL").value_or("");
    if (url.empty())
        url = builtIn;
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

TStartDecision DecideStart(
    const TStartOptions &options, const TIniFile &ini, const std::string &programFolder)
{
    struct stat info
    { };
    // The host check comes before the suppression check, so "/setup" ends on an installed host
    // even with "/force". programFolder must end in its separator because the executable name is
    // appended directly.
    if (options.SetupMode && stat((programFolder + HostExecutableName).c_str(), &info) == 0)
        return TStartDecision::HostInstalled;
    // A missing key reads as 0, so the update runs unless SuppressUpdate holds a non-zero value.
    if (!options.Force && ini.ReadInteger("Settings", "SuppressUpdate", 0) != 0)
        return TStartDecision::Suppressed;
    return TStartDecision::Run;
}

std::optional<TPublicKey> PublicKeyOf(
    const TIniFile &ini, const std::string &programFolder, const std::string &builtInHex)
{
    // A value starting with "/" is taken as absolute and any other value as relative to the
    // program folder. An empty value counts as unset and falls through to the built-in key.
    if (const auto file = ini.ReadString("Renovo", "PublicKeyFile"); file && !file->empty())
        return ReadPublicKeyFile(file->front() == '/' ? *file : programFolder + *file);
    if (builtInHex.empty())
        return std::nullopt;
    return ParsePublicKeyHex(builtInHex);
}

// The INI file is loaded before the command line is read because the command line's sub-folder is
// appended to the BaseURL that the INI file may set.
TRenovoStart TRenovoStart::Read(const std::string &executablePath, const std::vector<std::string> &args)
{
    TRenovoStart start;
    start.ExecutablePath = executablePath;
    start.ProgramFolder = FolderOf(executablePath);
    start.Ini = TIniFile::Load(start.ProgramFolder + HostIniFileName);
    start.Options = ReadCommandLine(args, BaseURLOf(start.Ini, RENOVO_BASE_URL));
    return start;
}

std::string TRenovoStart::LogPath() const
{
    return ChangeFileExt(ExecutablePath, ".log");
}

TUpdaterSettings TRenovoStart::UpdaterSettings() const
{
    TUpdaterSettings settings;
    settings.ProgramFolder = ProgramFolder;
    settings.BaseURL = Options.BaseURL;
    // The key is read again on every call, so a key file that cannot be read throws here rather
    // than when the start is read.
    settings.PublicKey = PublicKeyOf(Ini, ProgramFolder, RENOVO_PUBLIC_KEY);
    settings.StatusPrefix = Options.SetupMode ? "Installerar" : "Uppdaterar";
    return settings;
}

int RunUnattended(const TRenovoStart &start)
{
    // A start that is suppressed or whose host is installed exits with 0 without writing to the
    // log.
    if (DecideStart(start.Options, start.Ini, start.ProgramFolder) != TStartDecision::Run)
        return 0;
    // Without an onDenied callback, a log line that cannot be written is only reported to the
    // event log.
    const TUpdateLog log(start.LogPath(), nullptr);
    try {
        // Building the settings is inside the try, so a key file that cannot be read is reported
        // and gives exit code 1.
        TUpdater updater(start.UpdaterSettings(), log, {});
        // False means either nothing differs or the manifest request got an HTTP error status, and
        // both exit with 0.
        if (!updater.CheckForUpdates())
            return 0;
        updater.InstallUpdates();
        updater.LogUpdateTime();
        return updater.FilesNotInstalled() > 0 ? 1 : 0;
    } catch (const std::exception &failure) {
        ReportRunFailure(failure);
        return 1;
    }
}

} // namespace renovo
