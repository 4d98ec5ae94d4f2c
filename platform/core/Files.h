// Low-level file access shared by the file-backed classes: descriptor ownership, bounded whole-file
// reads, atomic replacement of a file and an exclusive lock file.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace lumora {

// Raise EInOutError "<what> "<fileName>". <reason>", e.g. what = "Cannot open file".
[[noreturn]] void RaiseFileError(
    std::string_view what, const std::string &fileName, std::string_view reason, int errorCode = 0);
// The same with the system's text for errorCode (an errno value) as the reason.
[[noreturn]] void RaiseSystemFileError(std::string_view what, const std::string &fileName, int errorCode);

// Owns a file descriptor (negative for none) and closes it on every exit path.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd)
        : FFd(fd)
    { }
    ~TFileDescriptor();
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    int Get() const { return FFd; }
    // Closes now so that a failing close (a delayed write error) is seen; returns what close returned.
    int Close();

private:
    int FFd;
};

// Writes all of `bytes`, retrying short and interrupted writes; raises "Cannot write file" naming
// fileName.
void WriteAll(const TFileDescriptor &file, std::string_view bytes, const std::string &fileName);

inline constexpr std::size_t NoSizeLimit = std::numeric_limits<std::size_t>::max();

// Which kinds of file ReadWholeFile reads; any other comes back as TState::NotRegularFile unread.
enum class TReadableFiles { Any, RegularOnly };

struct TFileContent
{
    enum class TState {
        Read,
        Missing, // the file does not exist (ENOENT)
        TooLarge, // bigger than the limit, by its size or while reading it
        NotRegularFile, // only with TReadableFiles::RegularOnly
    };
    TState State = TState::Missing;
    std::string Bytes; // empty unless State is Read
    // Of the opened file; zero when it could not be opened.
    struct stat Status = {};
};

// The file's bytes, at most maxSize of them. A file that cannot be opened other than for not
// existing raises "Cannot open file", a failing read "Cannot read file" (EInOutError with the
// system's text and errno as ErrorCode). The size is checked while reading too, as the size the
// system reports does not bound a file that grows or a device.
[[nodiscard]] TFileContent ReadWholeFile(
    const std::string &fileName, std::size_t maxSize, TReadableFiles readable = TReadableFiles::Any);

// Replaces the file by one holding `bytes`: written to a temporary file in the same folder, synced and
// renamed over the old one, so that a reader never sees a half-written file and a failure leaves the
// old file as it was. The new file keeps the old one's permissions; without an old file it is created
// with newFileMode (less the umask). A temporary file that cannot be created raises "Cannot create
// file", every later failure "Cannot write file", both naming fileName (EInOutError with errno as
// ErrorCode). Returns the status of the file now in place.
struct stat WriteFileAtomically(const std::string &fileName, std::string_view bytes, mode_t newFileMode);

// Receives the bytes of a file being written, in order.
using TByteSink = std::function<void(std::string_view bytes)>;
// The same for a file produced piece by piece: `produce` writes through the sink it is given. When it
// raises, the temporary file is removed and the old file stays as it was.
struct stat WriteFileAtomically(const std::string &fileName,
    const std::function<void(const TByteSink &write)> &produce, mode_t newFileMode);

// Holds an exclusive flock on the lock file, created when missing, for its lifetime; raises
// "Cannot lock file" when the file cannot be opened or locked. The lock file is never removed:
// removing it would let a later writer lock a new file while an earlier one still holds the old.
class TFileLock
{
public:
    explicit TFileLock(const std::string &lockFileName);
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

private:
    TFileDescriptor FFile;
};

} // namespace lumora
