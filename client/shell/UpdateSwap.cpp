// The updater swap at program end.
#include "client/shell/UpdateSwap.h"

#include <filesystem>
#include <system_error>

namespace lumora {

void InstallPendingUpdate(const std::string &folder)
{
    namespace fs = std::filesystem;
    const fs::path base(folder);
    const fs::path fresh = base / UpdaterNewFile;
    const fs::path current = base / UpdaterFile;
    const fs::path backup = base / UpdaterBackupFile;

    std::error_code error;
    if (!fs::exists(fresh, error))
        return;
    if (fs::exists(backup, error))
        fs::remove(backup, error);
    // A locked or missing updater leaves everything as it is; the new file waits for the next end.
    fs::rename(current, backup, error);
    if (error)
        return;
    fs::rename(fresh, current, error);
    if (!error) {
        fs::remove(backup, error);
        return;
    }
    fs::rename(backup, current, error);
}

} // namespace lumora
