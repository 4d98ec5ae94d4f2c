// Putting a downloaded new updater in place when the print client ends.
#pragma once

#include <string>

namespace lumora {

inline constexpr const char *UpdaterNewFile = "Renovo.new";
inline constexpr const char *UpdaterFile = "Renovo.exe";
inline constexpr const char *UpdaterBackupFile = "Renovo.old";

// Swaps "Renovo.new" into "Renovo.exe" inside `folder`, keeping the old updater as "Renovo.old" until
// the new one is in place. Every failure is silent: either the old updater stays with "Renovo.new"
// kept for the next try, or the new one is installed. The updater is never started.
void InstallPendingUpdate(const std::string &folder);

} // namespace lumora
