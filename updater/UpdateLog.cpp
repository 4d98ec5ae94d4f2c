// Each line is opened, appended and closed, so a crash loses nothing already logged.
#include "updater/UpdateLog.h"

#include "updater/RenovoErrors.h"
#include "updater/RenovoNames.h"
#include "updater/RenovoPlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace renovo {

TUpdateLog::TUpdateLog(std::string path, std::function<void()> onDenied)
    : FPath(std::move(path))
    , FOnDenied(std::move(onDenied))
{ }

// The file is opened per line in append mode and created with 0644 when missing, so concurrent
// runs or a crash between lines leave earlier lines intact.
void TUpdateLog::WriteLog(const std::string &text) const
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[128];
    // The locale's short date and long time.
    const size_t length = std::strftime(stamp, sizeof stamp, "%x %X", &local);
    const std::string line = std::string(stamp, length) + " | " + text + "\n";
    const int handle = open(FPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool written = false;
    if (handle >= 0) {
        written = write(handle, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        // close is evaluated before `written`, so the handle is closed even after a failed or
        // short write, and a failed close also counts as a lost line.
        written = close(handle) == 0 && written;
    }
    if (!written) {
        ReportErrorEvent(LogEventSource,
            ApplicationErrorText("EInOutError", std::string(std::strerror(errno)) + ": " + FPath));
        if (FOnDenied)
            FOnDenied();
    }
}

} // namespace renovo
