// Byte streams: the interface the imaging code reads and writes through, over memory or a file.
#pragma once

#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace lumora {

// A read or write that could not move all of its bytes.
class EStreamError : public Exception
{
    using Exception::Exception;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream
{
public:
    virtual ~TStream() = default;
    // Moves up to `count` bytes and returns how many were moved; fewer than asked at the end of the data.
    virtual std::size_t Read(void *buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void *buffer, std::size_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // The size as the stream reports it: the position at its end, the position restored afterwards.
    std::int64_t Size();
    // All of `count` bytes or EStreamError "Stream read error" / "Stream write error".
    void ReadBuffer(void *buffer, std::size_t count);
    void WriteBuffer(const void *buffer, std::size_t count);
};

// A stream over bytes in memory that grows as it is written.
class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes)
        : FBytes(std::move(bytes))
    { }

    std::size_t Read(void *buffer, std::size_t count) override;
    std::size_t Write(const void *buffer, std::size_t count) override;
    // A position before the start raises EStreamError; one past the end is allowed (a write fills the gap
    // with zeros).
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    const std::string &Bytes() const noexcept { return FBytes; }
    std::string TakeBytes() noexcept;

private:
    std::string FBytes;
    std::size_t FPosition = 0;
};

// A stream over an open file.
class TFileStream : public TStream
{
public:
    enum class TMode { fmOpenRead, fmCreate };
    // Raises EInOutError naming the file when it cannot be opened or created.
    TFileStream(const std::string &fileName, TMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    std::size_t Read(void *buffer, std::size_t count) override;
    std::size_t Write(const void *buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    std::string FFileName;
    int FFd = -1;
};

} // namespace lumora
