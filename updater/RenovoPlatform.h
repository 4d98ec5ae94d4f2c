// What the updater needs of the system: its own file, the single-instance lock and the event log.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace renovo {

// The running updater's executable, resolved.
std::string OwnExecutablePath();
// The folder of a path with its trailing "/".
std::string FolderOf(const std::string &path);
// The path with the extension of its file name replaced ("a/b.exe", ".bak" → "a/b.bak"); appended when
// the file name has none.
std::string ChangeFileExt(const std::string &path, const std::string &extension);
// The file name without its folders.
std::string FileNameOf(const std::string &path);

// The folder of the lock file: $XDG_RUNTIME_DIR, else a folder of this user's own under /tmp (0700).
std::string LockFolder();

// "AllowRenovo": an exclusive lock on a file of that name, held for the life of the object and released
// by the kernel when the process ends in any way.
class TSingleInstanceLock
{
public:
    TSingleInstanceLock();
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock &) = delete;
    TSingleInstanceLock &operator=(const TSingleInstanceLock &) = delete;
    // False when another updater holds the lock or the lock file cannot be made.
    [[nodiscard]] bool Acquire();

private:
    int FHandle = -1;
};

// An error event in the system log under `source` ("BrastaUpdate" or "Renovo").
void ReportErrorEvent(const char *source, const std::string &text);
// A failure that ends the run, as an error event under "BrastaUpdate".
void ReportRunFailure(const std::exception &failure);

// Where error events go instead of the system log, for tests; an empty sink restores the system log.
using TErrorEventSink = std::function<void(const std::string &source, const std::string &text)>;
void SetErrorEventSink(TErrorEventSink sink);

} // namespace renovo
