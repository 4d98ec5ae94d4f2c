// Linux stand-ins: a flock'ed lock file for the named mutex, syslog for the event log.
#include "updater/RenovoPlatform.h"

#include "updater/RenovoErrors.h"
#include "updater/RenovoNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace renovo {

std::string OwnExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // A path without a slash is taken to be in the current folder.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string &path)
{
    // Both separators are accepted, since manifest names may hold "\".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string &path, const std::string &extension)
{
    // A dot counts only inside the file name: "a.d/b" with ".bak" gives "a.d/b.bak".
    const size_t nameStart = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + extension;
    return path.substr(0, dot) + extension;
}

std::string LockFolder()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    const std::string folder = "/tmp/renovo-" + std::to_string(getuid());
    // mkdir's result is not checked, because the lstat test below decides for both a new and an
    // existing folder. lstat does not follow a symbolic link, so a link planted at this path fails
    // the directory test.
    mkdir(folder.c_str(), 0700);
    // Someone else's folder, or one that others may write into, would let them hold our lock.
    struct stat info
    { };
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

TSingleInstanceLock::TSingleInstanceLock() = default;

TSingleInstanceLock::~TSingleInstanceLock()
{
    if (FHandle >= 0)
        close(FHandle);
}

bool TSingleInstanceLock::Acquire()
{
    const std::string folder = LockFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + LockFileName;
    // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps the descriptor, and
    // with it the lock, out of child processes.
    FHandle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FHandle < 0)
        return false;
    // LOCK_NB returns at once when another process holds the lock. The descriptor is reset so the
    // destructor does not close it a second time.
    if (flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        close(FHandle);
        FHandle = -1;
        return false;
    }
    return true;
}

namespace {

TErrorEventSink &EventSink()
{
    static TErrorEventSink sink;
    return sink;
}

} // namespace

void SetErrorEventSink(TErrorEventSink sink)
{
    EventSink() = std::move(sink);
}

void ReportRunFailure(const std::exception &failure)
{
    // An EPathError with message "x" is reported as "Application error: EPathError:x". Any other
    // exception is named "Exception".
    const auto *known = dynamic_cast<const ERenovoError *>(&failure);
    ReportErrorEvent(
        RunEventSource, ApplicationErrorText(known ? known->ClassName() : "Exception", failure.what()));
}

void ReportErrorEvent(const char *source, const std::string &text)
{
    if (EventSink()) {
        EventSink()(source, text);
        return;
    }
    // The log is opened on every call so that each event carries its own source as the identity.
    openlog(source, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.c_str());
    closelog();
}

} // namespace renovo
