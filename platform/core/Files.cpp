// Low-level file access: descriptors, bounded reads, atomic replacement and lock files.
#include "platform/core/Files.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumora {

namespace {

// Removes the temporary file unless it was renamed into place.
class TTempFileGuard
{
public:
    explicit TTempFileGuard(std::string name)
        : FName(std::move(name))
    { }
    ~TTempFileGuard()
    {
        // An empty name marks a released guard, so the destructor leaves a renamed file alone; the
        // unlink result is ignored because the destructor may run while an exception unwinds.
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    TTempFileGuard(const TTempFileGuard &) = delete;
    TTempFileGuard &operator=(const TTempFileGuard &) = delete;
    void Release() { FName.clear(); }

private:
    std::string FName;
};

// A new file next to fileName that no one else has opened: the name carries the process id and a
// counter, and O_EXCL skips a name that is taken (a left-over of a crashed writer).
std::pair<int, std::string> CreateTempFile(const std::string &fileName, mode_t mode)
{
    // Shared by every call in the process and atomic, so two threads writing the same file try
    // different names; the process id in the name keeps two processes apart as well.
    static std::atomic<unsigned> tempCounter {0};
    for (int attempt = 0;; ++attempt) {
        std::string tempName = fileName + ".tmp" + IntToStr(::getpid()) + "-" + IntToStr(tempCounter++);
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return {fd, std::move(tempName)};
        // Only a name clash is retried; any other error, or the 101st clash in a row (attempts 0
        // to 100), raises EInOutError naming the target file rather than the temporary one.
        if (errno != EEXIST || attempt >= 100)
            RaiseSystemFileError("Cannot create file", fileName, errno);
    }
}

// Makes a rename in the file's folder durable. The data is safe already, so a failure changes nothing.
void SyncFolderOf(const std::string &fileName)
{
    // A bare name such as "data.reg" has an empty parent path, so the current folder "." is synced
    // instead.
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    const TFileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0)
        ::fsync(directory.Get());
}

} // namespace

void RaiseFileError(
    std::string_view what, const std::string &fileName, std::string_view reason, int errorCode)
{
    // E.g. what "Cannot open file", file a.reg, reason "No such file or directory" gives the
    // message: Cannot open file "a.reg". No such file or directory, with the code kept in
    // ErrorCode.
    throw EInOutError(std::string(what) + " \"" + fileName + "\". " + std::string(reason), errorCode);
}

void RaiseSystemFileError(std::string_view what, const std::string &fileName, int errorCode)
{
    RaiseFileError(what, fileName, std::generic_category().message(errorCode), errorCode);
}

TFileDescriptor::~TFileDescriptor()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TFileDescriptor::Close()
{
    // exchange sets FFd to -1 before closing, so the destructor never closes the descriptor a
    // second time, even when close fails; the close result is returned for the caller to check.
    return ::close(std::exchange(FFd, -1));
}

void WriteAll(const TFileDescriptor &file, std::string_view bytes, const std::string &fileName)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop resumes at done until every byte is
        // written; a call interrupted by a signal is simply retried.
        const ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseSystemFileError("Cannot write file", fileName, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

TFileContent ReadWholeFile(const std::string &fileName, std::size_t maxSize, TReadableFiles readable)
{
    TFileContent content;
    const TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        // A missing file is not an error: the content comes back in its default state with no
        // bytes.
        if (errno == ENOENT)
            return content;
        RaiseSystemFileError("Cannot open file", fileName, errno);
    }
    if (::fstat(file.Get(), &content.Status) != 0)
        RaiseSystemFileError("Cannot open file", fileName, errno);
    if (readable == TReadableFiles::RegularOnly && !S_ISREG(content.Status.st_mode)) {
        content.State = TFileContent::TState::NotRegularFile;
        return content;
    }
    const auto reportedSize = static_cast<std::uint64_t>(content.Status.st_size);
    // The size fstat reports is checked first so that a file already too large is never read; the
    // loop checks again because the file may grow while it is read.
    if (reportedSize > maxSize) {
        content.State = TFileContent::TState::TooLarge;
        return content;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(reportedSize));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseSystemFileError("Cannot read file", fileName, errno);
        }
        // Written as a subtraction so it cannot overflow, since bytes.size() never exceeds maxSize
        // here. E.g. maxSize 100, 90 bytes held, 20 read: 20 > 10, so TooLarge, and the bytes read
        // so far are dropped.
        if (static_cast<std::size_t>(n) > maxSize - bytes.size()) {
            content.State = TFileContent::TState::TooLarge;
            return content;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    content.State = TFileContent::TState::Read;
    content.Bytes = std::move(bytes);
    return content;
}

struct stat WriteFileAtomically(const std::string &fileName, std::string_view bytes, mode_t newFileMode)
{
    return WriteFileAtomically(
        fileName, [bytes](const TByteSink &write) { write(bytes); }, newFileMode);
}

struct stat WriteFileAtomically(const std::string &fileName,
    const std::function<void(const TByteSink &write)> &produce, mode_t newFileMode)
{
    // The temporary file sits next to the target so that the rename stays within one file system
    // and replaces the target in one step.
    auto [fd, tempName] = CreateTempFile(fileName, newFileMode);
    TFileDescriptor file(fd);
    TTempFileGuard guard(tempName);

    // The rename replaces the old file, so its permissions are given to the new one explicitly.
    struct stat old = {};
    // When the target does not exist yet, stat fails and the new file keeps newFileMode from its
    // creation, as filtered by the umask.
    if (::stat(fileName.c_str(), &old) == 0 && ::fchmod(file.Get(), old.st_mode & 07777) != 0)
        RaiseSystemFileError("Cannot write file", fileName, errno);

    produce([&](std::string_view bytes) { WriteAll(file, bytes, fileName); });
    // On disk before the rename, so that a crash leaves the old file or the new one, never an empty one.
    struct stat status = {};
    // The returned stat describes the new file as written; a failing close counts as an error too,
    // since a deferred write error can surface there.
    if (::fsync(file.Get()) != 0 || ::fstat(file.Get(), &status) != 0 || file.Close() != 0)
        RaiseSystemFileError("Cannot write file", fileName, errno);
    if (::rename(tempName.c_str(), fileName.c_str()) != 0)
        RaiseSystemFileError("Cannot write file", fileName, errno);
    // Only after a successful rename: until then any exception unlinks the temporary file and
    // leaves the old file untouched.
    guard.Release();
    SyncFolderOf(fileName);
    return status;
}

TFileLock::TFileLock(const std::string &lockFileName)
    : FFile(::open(lockFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    if (FFile.Get() < 0)
        RaiseSystemFileError("Cannot lock file", lockFileName, errno);
    // LOCK_EX blocks until no other holder remains; a signal interrupting the wait retries it, and
    // the lock lasts as long as FFile stays open.
    while (::flock(FFile.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            RaiseSystemFileError("Cannot lock file", lockFileName, errno);
    }
}

} // namespace lumora
