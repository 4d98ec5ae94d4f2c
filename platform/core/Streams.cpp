// Byte streams over memory and files.
#include "platform/core/Streams.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumora {

std::int64_t TStream::Size()
{
    // Measures by seeking to the end and back, so it works on any stream that can seek and leaves
    // the position where it was.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void *buffer, std::size_t count)
{
    // A zero count succeeds without calling Read; a short read, such as at the end of the data,
    // raises.
    if (count != 0 && Read(buffer, count) != count)
        throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void *buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EStreamError("Stream write error");
}

// --- TMemoryStream ---

std::size_t TMemoryStream::Read(void *buffer, std::size_t count)
{
    // A position seeked past the end reads nothing rather than failing.
    if (FPosition >= FBytes.size())
        return 0;
    const std::size_t moved = std::min(count, FBytes.size() - FPosition);
    std::memcpy(buffer, FBytes.data() + FPosition, moved);
    FPosition += moved;
    return moved;
}

std::size_t TMemoryStream::Write(const void *buffer, std::size_t count)
{
    if (count == 0)
        return 0;
    // Writing beyond the end grows the buffer; resize zero-fills any gap between the old end and
    // the position.
    if (FPosition + count > FBytes.size())
        FBytes.resize(FPosition + count);
    std::memcpy(FBytes.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = static_cast<std::int64_t>(FPosition);
    else if (origin == TSeekOrigin::soEnd)
        base = static_cast<std::int64_t>(FBytes.size());
    const std::int64_t target = base + offset;
    // Only positions before the start are refused; a position past the end is kept and takes
    // effect on the next read or write.
    if (target < 0)
        throw EStreamError("Stream seek error");
    FPosition = static_cast<std::size_t>(target);
    return target;
}

std::string TMemoryStream::TakeBytes() noexcept
{
    // Moves the buffer out instead of copying it; the position returns to the start.
    FPosition = 0;
    return std::move(FBytes);
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string &fileName, TMode mode)
    : FFileName(fileName)
{
    // fmCreate truncates an existing file or creates a new one with mode 0666, reduced by the
    // process umask; O_CLOEXEC keeps the descriptor out of child processes.
    const int flags = mode == TMode::fmCreate ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    FFd = ::open(fileName.c_str(), flags, 0666);
    if (FFd < 0)
        RaiseSystemFileError(
            mode == TMode::fmCreate ? "Cannot create file" : "Cannot open file", fileName, errno);
}

TFileStream::~TFileStream()
{
    if (FFd >= 0)
        ::close(FFd);
}

std::size_t TFileStream::Read(void *buffer, std::size_t count)
{
    std::size_t moved = 0;
    // read may return fewer bytes than asked, so this loops until the count is met or end of file
    // (n == 0) stops it early; an interrupted call is retried.
    while (moved < count) {
        const ssize_t n = ::read(FFd, static_cast<char *>(buffer) + moved, count - moved);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseSystemFileError("Cannot read file", FFileName, errno);
        if (n == 0)
            break;
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

std::size_t TFileStream::Write(const void *buffer, std::size_t count)
{
    std::size_t moved = 0;
    // Loops over partial writes until every byte is written; an interrupted call is retried and
    // any other error raises.
    while (moved < count) {
        const ssize_t n = ::write(FFd, static_cast<const char *>(buffer) + moved, count - moved);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseSystemFileError("Cannot write file", FFileName, errno);
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
        : origin == TSeekOrigin::soCurrent                ? SEEK_CUR
                                                          : SEEK_END;
    const off_t position = ::lseek(FFd, static_cast<off_t>(offset), whence);
    if (position < 0)
        throw EStreamError("Stream seek error");
    return position;
}

} // namespace lumora
