// The compressed stream container: a stream filter writing and reading blocks coded with LZRW1/KH or zlib.
#pragma once

#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumora {

// Every failure of the container: invalid operations and unreadable or unwritable blocks.
class ECompressorException : public Exception
{
    using Exception::Exception;
};

// zlib refused a block; the text is always "error".
class EZlibError : public ECompressorException
{
public:
    EZlibError()
        : ECompressorException("error")
    { }
};

// The LZRW1/KH coder could not get its hash table.
class ELZRWCompressor : public Exception
{
    using Exception::Exception;
};

// Ordinal order is part of stored formats (the bitmap keeps it in one byte).
enum class TCompressionLevel : std::uint8_t { cmNone, cmLZRW1KH, cmZLIBfast, cmZLIBmax, cmMix };

// The LZRW1/KH block coder. Encoding needs a 4096-entry hash table, owned by each coder, so that two
// coders may work at the same time; decoding needs no state.
class TLZRW1KHCoder
{
public:
    static constexpr std::uint8_t FlagCompressed = 0x40;
    static constexpr std::uint8_t FlagStored = 0x80;
    // Positions in the hash table are 16-bit with 0xFFFF meaning none, which bounds an input block.
    static constexpr std::size_t MaxInput = 0xFFFF;
    // What the output of Compress may use beyond the input size while it is being built: one control
    // word and one run item past the point where it is found to be longer than a stored block.
    static constexpr std::size_t Overhead = 6;

    // Raises ELZRWCompressor when the hash table cannot be had.
    TLZRW1KHCoder();
    ~TLZRW1KHCoder();
    TLZRW1KHCoder(const TLZRW1KHCoder &) = delete;
    TLZRW1KHCoder &operator=(const TLZRW1KHCoder &) = delete;

    // Codes `size` (at most MaxInput) bytes into `dest`, which holds size + Overhead bytes; the result
    // is stored instead of compressed when compressing would make it longer than the input. Returns the
    // length written.
    std::size_t Compress(const std::uint8_t *source, std::size_t size, std::uint8_t *dest);

    // Decodes one block into `dest`, which holds `capacity` bytes, and returns the decoded length.
    // Corrupt input raises ECompressorException; nothing is ever written past `capacity`.
    static std::size_t Decompress(
        const std::uint8_t *source, std::size_t size, std::uint8_t *dest, std::size_t capacity);

private:
    // Looks up the three bytes at `x` in the hash table and enters `x` there; returns the distance of
    // the earlier occurrence and sets `length` to how many bytes match (0 when there is none).
    std::size_t FindCopy(const std::uint8_t *source, std::size_t x, std::size_t size, std::size_t &length);

    std::unique_ptr<std::uint16_t[]> FHash;
};

// The 20-byte record in front of the blocks; all fields are little-endian on the stream.
struct TCompressorHeader
{
    static constexpr std::size_t Size = 20;

    std::uint32_t HeaderSize = 0;
    std::array<char, 4> Signature {};
    std::uint32_t UncompressedSize = 0;
    std::uint32_t Constant = 0;
    std::uint32_t CompressedSize = 0;

    std::array<std::uint8_t, Size> Encode() const;
    static TCompressorHeader Decode(const std::uint8_t *bytes);
};

class TZlibBlockCoder;

// A filter over another stream (not owned). Inactive, it passes everything through. Active, SetSize
// starts writing a container of that many data bytes, and a seek from the current position with offset
// 0 (the first step of Size(), and all of Position()) reads a container header there and starts
// reading; each transfer ends by itself when the announced number of bytes has passed. A failed
// transfer leaves its flags set: the owner discards the stream.
class TCompressorStream : public TStream
{
public:
    static constexpr std::size_t BlockSize = 32768;
    static constexpr std::size_t BufferSize = 0x8100;
    static constexpr std::uint16_t ZlibMarker = 0xFFFF;

    // States passed to OnProgress.
    static constexpr int ProgressIdle = 0;
    static constexpr int ProgressHeader = 1;
    static constexpr int ProgressData = 2;
    static constexpr int ProgressComplete = 3;
    using TProgressEvent = std::function<void(TCompressorStream &sender, int state, int percent)>;

    explicit TCompressorStream(TStream &stream);
    ~TCompressorStream() override;
    TCompressorStream(const TCompressorStream &) = delete;
    TCompressorStream &operator=(const TCompressorStream &) = delete;

    bool Active() const noexcept { return FActive; }
    void SetActive(bool active);
    TCompressionLevel Level() const noexcept { return FLevel; }
    void SetLevel(TCompressionLevel level) noexcept { FLevel = level; }
    // Under cmMix a block stays LZRW1/KH while compressed × 100 ÷ input is at most this.
    int MixThreshold() const noexcept { return FMixThreshold; }
    void SetMixThreshold(int percent) noexcept { FMixThreshold = percent; }
    const TCompressorHeader &Header() const noexcept { return FHeader; }

    // Active and idle: writes the header announcing `size` data bytes and starts writing.
    void SetSize(std::int64_t size);

    std::size_t Read(void *buffer, std::size_t count) override;
    std::size_t Write(const void *buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    TProgressEvent OnProgress;

private:
    bool ReadHeader();
    // Reads and decodes the next block into `into` (room for BlockSize bytes); returns its length.
    std::size_t ReadBlock(std::uint8_t *into);
    void WriteBlock(const std::uint8_t *data, std::size_t length);
    void FinishTransfer();
    void EndTransfer() noexcept;
    void AllocateBuffers();
    void ReadExactly(void *buffer, std::size_t count, const char *message);
    void WriteExactly(const void *buffer, std::size_t count, const char *message);
    std::size_t CompressLZRW1KH(const std::uint8_t *data, std::size_t length);
    std::size_t CompressZlib(const std::uint8_t *data, std::size_t length, int level);
    TZlibBlockCoder &Zlib();
    void Progress(int state);

    TStream &FStream;
    bool FActive = false;
    TCompressionLevel FLevel = TCompressionLevel::cmZLIBmax;
    int FMixThreshold = 15;
    TCompressorHeader FHeader;
    std::int64_t FHeaderPosition = 0;
    bool FReading = false;
    bool FWriting = false;
    std::uint32_t FDataPosition = 0;
    std::uint64_t FCompressedCount = 0;
    std::unique_ptr<std::uint8_t[]> FData;
    std::unique_ptr<std::uint8_t[]> FPacked;
    std::size_t FBlockPosition = 0;
    std::size_t FBlockLength = 0;
    std::unique_ptr<TLZRW1KHCoder> FLZRW;
    std::unique_ptr<TZlibBlockCoder> FZlib;
};

} // namespace lumora
