// The names the updater shares with the installation it keeps current.
#pragma once

namespace renovo {

// The host client's executable; "/setup" does nothing when it is already in the program folder.
inline constexpr const char *HostExecutableName = "vindra";
// The host client's INI file, read for "SuppressUpdate" and the [Renovo] settings.
inline constexpr const char *HostIniFileName = "vindra.ini";
// The updater's own file in the program folder. The print client's exit swap puts "Renovo.new" in place
// under this name, so it keeps the name the suite has always used.
inline constexpr const char *UpdaterFileName = RENOVO_FILE_NAME;
// The lock file in the runtime folder that keeps the updater to one instance per user.
inline constexpr const char *LockFileName = "AllowRenovo";
// The event-log sources: failures that end a run, and failures to write the log file.
inline constexpr const char *RunEventSource = "BrastaUpdate";
inline constexpr const char *LogEventSource = "Renovo";
// The manifest below BaseURL.
inline constexpr const char *ManifestName = "dirlist.txt";

} // namespace renovo
