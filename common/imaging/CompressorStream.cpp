// The compressed stream container and its two block coders.
#include "common/imaging/CompressorStream.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace lumora {

namespace {

// The coder's hash table: one slot per 12-bit hash of three bytes, holding the latest position
// where such a triple began.
constexpr std::size_t HashEntries = 4096;
// Marks an empty slot; FindCopy treats it as no earlier occurrence.
constexpr std::uint16_t NoPosition = 0xFFFF;
// A copy item keeps its distance in the top 12 bits of a 16-bit word, so 4095 is the farthest it
// can reach back.
constexpr std::size_t MaxDistance = 4095;
// Copy lengths 3 to 18 are stored in the word's low four bits as length - 3, that is 0 to 15.
constexpr std::size_t MinCopy = 3;
constexpr std::size_t MaxCopy = 18;
// Runs shorter than 16 bytes are left to copies and literals; a run item stores its length as
// length - 16.
constexpr std::size_t MinRun = 16;
// Keeps length - 16 below 4096, so the first two bytes of a run item carry a zero distance field,
// which is how the decoder tells a run from a copy.
constexpr std::size_t MaxRun = 4095;
// Each 16-bit control word flags the next 16 items, first item in the top bit: 1 for a copy or
// run, 0 for a literal byte.
constexpr std::size_t ItemsPerControlWord = 16;

std::size_t HashOf(const std::uint8_t *bytes)
{
    // Only bits 4 … 15 of the product are kept, so 32-bit arithmetic gives the same index as 16-bit.
    const std::uint32_t key = ((((std::uint32_t {bytes[0]} << 4) ^ bytes[1]) << 4) ^ bytes[2]) * 40543u;
    // Bits 4 to 15 give an index 0 to 4095, one per table slot.
    return (key >> 4) & 0xFFF;
}

// High byte first; bits above the lowest 16 are dropped. Control words and items are big-endian,
// while the header and block length fields are little-endian.
void PutBigEndian16(std::uint8_t *at, std::size_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void PutLittleEndian32(std::uint8_t *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LittleEndian32(const std::uint8_t *at)
{
    return std::uint32_t {at[0]} | std::uint32_t {at[1]} << 8 | std::uint32_t {at[2]} << 16
        | std::uint32_t {at[3]} << 24;
}

// How many bytes from `bytes` on equal the first one, up to `limit`. Blank page areas are long runs, so
// they are compared 32 and then eight bytes at a time.
std::size_t RunLength(const std::uint8_t *bytes, std::size_t limit)
{
    // At least 1 is returned: the first byte always equals itself.
    if (limit < 2 || bytes[1] != bytes[0])
        return 1;
    std::size_t run = 2;
    // The byte repeated in all eight bytes, e.g. 0x20 gives 0x2020202020202020.
    const std::uint64_t pattern = 0x0101010101010101ull * bytes[0];
    while (run + 32 <= limit) {
        std::uint64_t words[4];
        std::memcpy(words, bytes + run, sizeof words);
        if (((words[0] ^ pattern) | (words[1] ^ pattern) | (words[2] ^ pattern) | (words[3] ^ pattern)) != 0)
            break;
        run += 32;
    }
    while (run + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, bytes + run, sizeof word);
        if (const std::uint64_t differ = word ^ pattern; differ != 0) {
            // On little-endian the lowest address is the word's lowest byte, so the zero bits
            // below the first differing bit, divided by 8, count the bytes that still match; with
            // three matching bytes that count lies between 24 and 31, giving 3.
            if constexpr (std::endian::native == std::endian::little)
                return run + std::countr_zero(differ) / 8;
            else
                return run + std::countl_zero(differ) / 8;
        }
        run += 8;
    }
    // The last fewer than eight bytes are compared one at a time.
    while (run < limit && bytes[run] == bytes[0])
        ++run;
    return run;
}

// The stored form is the flag byte and the input unchanged, size + 1 bytes in all.
std::size_t Store(const std::uint8_t *source, std::size_t size, std::uint8_t *dest)
{
    dest[0] = TLZRW1KHCoder::FlagStored;
    std::memcpy(dest + 1, source, size);
    return size + 1;
}

[[noreturn]] void RaiseBeyond(std::size_t capacity)
{
    throw ECompressorException("Read error, block decodes beyond " + std::to_string(capacity) + " bytes");
}

[[noreturn]] void RaiseItemCut()
{
    throw ECompressorException("Read error, LZRW1/KH block ends inside an item");
}

struct TSignature
{
    TCompressionLevel Level;
    char Text[5];
};

// The four-character tags of the container header; Text has a fifth char for the terminator.
// cmNone has no tag, so SignatureOf gives nullptr for it.
constexpr TSignature Signatures[] = {
    {TCompressionLevel::cmLZRW1KH, "CMPF"},
    {TCompressionLevel::cmZLIBfast, "CMPH"},
    {TCompressionLevel::cmZLIBmax, "CMMH"},
    {TCompressionLevel::cmMix, "CXIM"},
};

const TSignature *SignatureOf(TCompressionLevel level)
{
    for (const TSignature &signature : Signatures)
        if (signature.Level == level)
            return &signature;
    return nullptr;
}

const TSignature *SignatureOf(const std::array<char, 4> &text)
{
    // Only the four tag characters are compared, not the terminator.
    for (const TSignature &signature : Signatures)
        if (std::memcmp(signature.Text, text.data(), text.size()) == 0)
            return &signature;
    return nullptr;
}

} // namespace

// --- TLZRW1KHCoder ---

TLZRW1KHCoder::TLZRW1KHCoder()
    : FHash(new (std::nothrow) std::uint16_t[HashEntries])
{
    // The table is allocated with nothrow, so a failed allocation becomes this coder's own
    // exception.
    if (!FHash)
        throw ELZRWCompressor("LZRW1/KH : No memory for HASH table");
}

TLZRW1KHCoder::~TLZRW1KHCoder() = default;

std::size_t TLZRW1KHCoder::Compress(const std::uint8_t *source, std::size_t size, std::uint8_t *dest)
{
    if (size > MaxInput)
        throw ECompressorException("Write error, LZRW1/KH block too large");
    // Reset for every block, so no copy reaches into an earlier block, which the decoder would
    // reject.
    std::fill_n(FHash.get(), HashEntries, NoPosition);
    dest[0] = FlagCompressed;
    std::size_t out = 1;
    std::size_t controlAt = 0;
    std::size_t items = 0;
    std::size_t control = 0;
    std::size_t x = 0;
    while (x < size) {
        // Output only grows, so once it is longer than the input the block is going to be stored.
        if (out > size)
            return Store(source, size, dest);
        if (items == 0) {
            // Two bytes are reserved for the control word at the start of each group of 16 items
            // and filled in when the group is complete.
            controlAt = out;
            out += 2;
        }
        const std::uint8_t current = source[x];
        const std::size_t run = RunLength(source + x, std::min(size - x, MaxRun));
        std::size_t copy = 0;
        bool item = true;
        // Run item: a zero byte, length - 16 big-endian, then the byte value. A run of 100 zero
        // bytes gives 00 00 54 00.
        if (run >= MinRun) {
            dest[out] = 0;
            PutBigEndian16(dest + out + 1, run - MinRun);
            dest[out + 3] = current;
            out += 4;
            x += run;
        } else if (const std::size_t distance = FindCopy(source, x, size, copy); copy >= MinCopy) {
            // FindCopy records position x in the table even when it finds no usable match. A copy
            // of 7 bytes from 5 back gives the word 5 << 4 | 4 = 0x0054.
            PutBigEndian16(dest + out, distance << 4 | (copy - MinCopy));
            out += 2;
            x += copy;
        } else {
            // A literal is the byte itself, with a 0 control bit.
            dest[out++] = current;
            ++x;
            item = false;
        }
        control = control << 1 | (item ? 1 : 0);
        if (++items == ItemsPerControlWord) {
            PutBigEndian16(dest + controlAt, control);
            items = 0;
            control = 0;
        }
    }
    // A last, partial group is shifted up so its first item still sits in the top bit; five items
    // shift left by 11, and the zero padding bits stand for literals the decoder never reads.
    if (items != 0)
        PutBigEndian16(dest + controlAt, control << (ItemsPerControlWord - items));
    if (out > size)
        return Store(source, size, dest);
    // The result is never longer than size + 1 bytes.
    return out;
}

std::size_t TLZRW1KHCoder::FindCopy(
    const std::uint8_t *source, std::size_t x, std::size_t size, std::size_t &length)
{
    length = 0;
    // Fewer than three bytes left cannot be hashed or copied.
    if (size - x < MinCopy)
        return 0;
    std::uint16_t &entry = FHash[HashOf(source + x)];
    std::size_t distance = 0;
    // The distance is always at least 1 because the slot holds an earlier position, which keeps
    // copies apart from runs, whose distance field is 0.
    if (entry != NoPosition && x - entry <= MaxDistance) {
        const std::size_t limit = std::min(size - x, MaxCopy);
        const std::uint8_t *earlier = source + entry;
        // The match may run into the bytes at x itself when distance < length; the decoder repeats
        // such copies byte by byte.
        while (length < limit && earlier[length] == source[x + length])
            ++length;
        distance = x - entry;
    }
    // The slot always takes the newest position, so later searches look at the most recent
    // occurrence of the triple.
    entry = static_cast<std::uint16_t>(x);
    return distance;
}

std::size_t TLZRW1KHCoder::Decompress(
    const std::uint8_t *source, std::size_t size, std::uint8_t *dest, std::size_t capacity)
{
    if (size == 0)
        throw ECompressorException("Read error, empty LZRW1/KH block");
    if (source[0] == FlagStored) {
        if (size - 1 > capacity)
            RaiseBeyond(capacity);
        std::memcpy(dest, source + 1, size - 1);
        return size - 1;
    }
    if (source[0] != FlagCompressed)
        throw ECompressorException("Read error, unknown LZRW1/KH block flag");
    std::size_t in = 1;
    std::size_t out = 0;
    while (in < size) {
        if (size - in < 2)
            RaiseItemCut();
        // Each pass reads one control word and then up to 16 items.
        std::size_t control = std::size_t {source[in]} << 8 | source[in + 1];
        in += 2;
        // A last control word may announce more items than the block holds: its low bits are padding.
        for (std::size_t bit = 0; bit < ItemsPerControlWord && in < size; ++bit, control <<= 1) {
            if ((control & 0x8000) == 0) {
                if (out == capacity)
                    RaiseBeyond(capacity);
                dest[out++] = source[in++];
                continue;
            }
            if (size - in < 2)
                RaiseItemCut();
            const std::size_t word = std::size_t {source[in]} << 8 | source[in + 1];
            in += 2;
            const std::size_t distance = word >> 4;
            // A zero distance field marks a run: the word's low bits and the next byte give length
            // - 16, the byte after that the value. Bytes 00 00 54 00 decode to 100 zero bytes.
            if (distance == 0) {
                if (size - in < 2)
                    RaiseItemCut();
                const std::size_t run = (word << 8 | source[in]) + MinRun;
                const std::uint8_t value = source[in + 1];
                in += 2;
                // out never exceeds capacity here, so capacity - out cannot wrap.
                if (run > capacity - out)
                    RaiseBeyond(capacity);
                std::memset(dest + out, value, run);
                out += run;
                continue;
            }
            const std::size_t copy = (word & 0xF) + MinCopy;
            // A distance beyond the bytes decoded so far would read before dest.
            if (distance > out)
                throw ECompressorException("Read error, LZRW1/KH copy reaches before the block start");
            if (copy > capacity - out)
                RaiseBeyond(capacity);
            const std::uint8_t *from = dest + out - distance;
            // In the overlapping case, distance 1 with length 5 repeats the last byte five times.
            if (distance >= copy) {
                std::memcpy(dest + out, from, copy);
            } else {
                // Byte by byte: the copy repeats the bytes it produces.
                for (std::size_t i = 0; i < copy; ++i)
                    dest[out + i] = from[i];
            }
            out += copy;
        }
    }
    return out;
}

// --- TCompressorHeader ---

std::array<std::uint8_t, TCompressorHeader::Size> TCompressorHeader::Encode() const
{
    // Layout: header size at 0, four-character tag at 4, uncompressed size at 8, constant at 12,
    // compressed size at 16, each number four bytes little-endian.
    std::array<std::uint8_t, Size> bytes {};
    PutLittleEndian32(bytes.data(), HeaderSize);
    std::memcpy(bytes.data() + 4, Signature.data(), Signature.size());
    PutLittleEndian32(bytes.data() + 8, UncompressedSize);
    PutLittleEndian32(bytes.data() + 12, Constant);
    PutLittleEndian32(bytes.data() + 16, CompressedSize);
    return bytes;
}

// bytes must hold a whole header; the fields are read back in the layout Encode writes.
TCompressorHeader TCompressorHeader::Decode(const std::uint8_t *bytes)
{
    TCompressorHeader header;
    header.HeaderSize = LittleEndian32(bytes);
    std::memcpy(header.Signature.data(), bytes + 4, header.Signature.size());
    header.UncompressedSize = LittleEndian32(bytes + 8);
    header.Constant = LittleEndian32(bytes + 12);
    header.CompressedSize = LittleEndian32(bytes + 16);
    return header;
}

// --- TZlibBlockCoder ---

// One deflate and one inflate state kept across blocks, reset for each one: setting zlib up anew for
// every 32 KB block would allocate some 256 KB of state each time.
class TZlibBlockCoder
{
public:
    TZlibBlockCoder() = default;
    ~TZlibBlockCoder()
    {
        // FDeflateLevel is -1 until a deflate state is set up, so only a set-up state is ended.
        if (FDeflateLevel >= 0)
            deflateEnd(&FDeflate);
        if (FInflateReady)
            inflateEnd(&FInflate);
    }
    TZlibBlockCoder(const TZlibBlockCoder &) = delete;
    TZlibBlockCoder &operator=(const TZlibBlockCoder &) = delete;

    // The whole block in one call: zlib format, 15-bit window, memory level 8, default strategy.
    std::size_t Compress(
        const std::uint8_t *source, std::size_t size, std::uint8_t *dest, std::size_t capacity, int level)
    {
        // A different level sets the deflate state up anew; the same level only resets it.
        if (FDeflateLevel != level) {
            if (FDeflateLevel >= 0)
                deflateEnd(&FDeflate);
            // Marked as not set up before the init, so a failing init leaves the destructor
            // nothing to end.
            FDeflateLevel = -1;
            FDeflate = z_stream {};
            if (deflateInit2(&FDeflate, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw EZlibError();
            FDeflateLevel = level;
        } else if (deflateReset(&FDeflate) != Z_OK) {
            throw EZlibError();
        }
        FDeflate.next_in = const_cast<Bytef *>(source);
        FDeflate.avail_in = static_cast<uInt>(size);
        FDeflate.next_out = dest;
        FDeflate.avail_out = static_cast<uInt>(capacity);
        // With Z_FINISH in one call, anything but Z_STREAM_END means the output did not fit into
        // capacity or zlib failed; both raise EZlibError.
        if (deflate(&FDeflate, Z_FINISH) != Z_STREAM_END)
            throw EZlibError();
        // The bytes written are what avail_out lost of capacity.
        return capacity - FDeflate.avail_out;
    }

    std::size_t Decompress(
        const std::uint8_t *source, std::size_t size, std::uint8_t *dest, std::size_t capacity)
    {
        if (!FInflateReady) {
            FInflate = z_stream {};
            if (inflateInit(&FInflate) != Z_OK)
                throw EZlibError();
            FInflateReady = true;
        } else if (inflateReset(&FInflate) != Z_OK) {
            throw EZlibError();
        }
        FInflate.next_in = const_cast<Bytef *>(source);
        FInflate.avail_in = static_cast<uInt>(size);
        FInflate.next_out = dest;
        FInflate.avail_out = static_cast<uInt>(capacity);
        int result = inflate(&FInflate, Z_FINISH);
        const std::size_t produced = capacity - FInflate.avail_out;
        if (result != Z_STREAM_END && FInflate.avail_out == 0) {
            // The buffer is full: the stream may still end here, or it holds more than the block may.
            std::uint8_t probe = 0;
            FInflate.next_out = &probe;
            FInflate.avail_out = 1;
            // If inflate writes the probe byte, the stream holds more than capacity and the block
            // is rejected; if it ends without writing, produced stands.
            result = inflate(&FInflate, Z_FINISH);
            if (FInflate.avail_out == 0)
                RaiseBeyond(capacity);
        }
        if (result == Z_STREAM_END)
            return produced;
        // Z_BUF_ERROR or Z_OK here means the input ran out before the stream's end.
        if (result == Z_BUF_ERROR || result == Z_OK)
            throw ECompressorException("Read error, ZLIB block ends before its stream does");
        throw EZlibError();
    }

private:
    z_stream FDeflate {};
    int FDeflateLevel = -1;
    z_stream FInflate {};
    bool FInflateReady = false;
};

// --- TCompressorStream ---

TCompressorStream::TCompressorStream(TStream &stream)
    : FStream(stream)
{ }

TCompressorStream::~TCompressorStream() = default;

void TCompressorStream::SetActive(bool active)
{
    // The mode can only change while no transfer runs; activating with cmNone picks cmZLIBmax.
    if (active == FActive)
        return;
    if (FReading)
        throw ECompressorException("Invalid operation, read pending");
    if (FWriting)
        throw ECompressorException("Invalid operation, write pending");
    FActive = active;
    if (FActive && FLevel == TCompressionLevel::cmNone)
        FLevel = TCompressionLevel::cmZLIBmax;
}

void TCompressorStream::SetSize(std::int64_t size)
{
    if (!FActive)
        return;
    if (FReading)
        throw ECompressorException("Invalid operation, read pending");
    // Once a write transfer runs, further size calls are ignored.
    if (FWriting)
        return;
    // The container's size field is 32 bits wide.
    if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
        throw ECompressorException("Invalid operation, size out of range");
    if (FLevel == TCompressionLevel::cmNone)
        FLevel = TCompressionLevel::cmZLIBmax;
    // A level comes from stored settings too, where any byte may stand.
    const TSignature *signature = SignatureOf(FLevel);
    if (!signature)
        throw ECompressorException("Invalid operation, unknown compression level");
    // The header goes at the stream's current position, which is kept for the patch in
    // FinishTransfer.
    FHeaderPosition = FStream.Position();
    FHeader.HeaderSize = TCompressorHeader::Size;
    std::memcpy(FHeader.Signature.data(), signature->Text, FHeader.Signature.size());
    FHeader.UncompressedSize = static_cast<std::uint32_t>(size);
    // Always 256 on write; reading does not check it.
    FHeader.Constant = 256;
    // The field says where the header is until the data is complete and it is patched.
    FHeader.CompressedSize = static_cast<std::uint32_t>(FHeaderPosition);
    const auto bytes = FHeader.Encode();
    FStream.WriteBuffer(bytes.data(), bytes.size());
    AllocateBuffers();
    // FCompressedCount counts header and block bytes; it becomes the CompressedSize written into
    // the header at the end.
    FCompressedCount = TCompressorHeader::Size;
    FDataPosition = 0;
    FBlockPosition = 0;
    FWriting = true;
    Progress(ProgressHeader);
    // Nothing to write: the transfer ends at once, with a header whose CompressedSize is the
    // header size.
    if (FHeader.UncompressedSize == 0)
        FinishTransfer();
}

std::size_t TCompressorStream::Write(const void *buffer, std::size_t count)
{
    // While inactive the stream passes writes straight through.
    if (!FActive)
        return FStream.Write(buffer, count);
    if (FReading)
        throw ECompressorException("Invalid operation, read pending");
    if (!FWriting)
        throw ECompressorException("Invalid operation, header not initialized");
    const auto *input = static_cast<const std::uint8_t *>(buffer);
    // Bytes beyond the announced size are not taken.
    const std::size_t wanted = std::min<std::size_t>(count, FHeader.UncompressedSize - FDataPosition);
    // With 100 bytes announced and 90 written, a call with 20 takes 10 and returns 10.
    std::size_t taken = 0;
    while (taken < wanted) {
        const std::size_t rest = wanted - taken;
        const std::size_t piece = std::min(rest, BlockSize - FBlockPosition);
        // A whole block in the caller's buffer is coded from there: a page is 27 MB, and copying it
        // costs a good part of what LZRW1/KH needs to code it.
        const bool whole
            = FBlockPosition == 0 && (rest >= BlockSize || FDataPosition + rest == FHeader.UncompressedSize);
        // whole also holds for a final piece shorter than a block when the buffer is empty; piece
        // is then the whole rest.
        if (whole) {
            WriteBlock(input + taken, piece);
        } else {
            std::memcpy(FData.get() + FBlockPosition, input + taken, piece);
            FBlockPosition += piece;
        }
        FDataPosition += static_cast<std::uint32_t>(piece);
        taken += piece;
        // A buffered block is coded when it is full or the announced data ends.
        if (!whole && (FBlockPosition == BlockSize || FDataPosition == FHeader.UncompressedSize)) {
            WriteBlock(FData.get(), FBlockPosition);
            FBlockPosition = 0;
        }
        Progress(ProgressData);
    }
    // The header is patched as soon as the last announced byte arrives, whichever call brings it.
    if (FDataPosition == FHeader.UncompressedSize)
        FinishTransfer();
    return taken;
}

std::size_t TCompressorStream::Read(void *buffer, std::size_t count)
{
    if (!FActive)
        return FStream.Read(buffer, count);
    if (FWriting)
        throw ECompressorException("Invalid operation, write pending");
    if (!FReading)
        throw ECompressorException("Invalid operation, header not initialized");
    auto *output = static_cast<std::uint8_t *>(buffer);
    std::size_t delivered = 0;
    while (delivered < count && FDataPosition < FHeader.UncompressedSize) {
        const std::size_t remaining = FHeader.UncompressedSize - FDataPosition;
        std::size_t piece = 0;
        // Only when the buffered block is used up; the caller's buffer must hold BlockSize bytes
        // because the decoders get that much room.
        if (FBlockPosition >= FBlockLength && count - delivered >= BlockSize) {
            // Room for a whole block: it is decoded straight into the caller's buffer.
            piece = std::min(ReadBlock(output + delivered), remaining);
        } else {
            if (FBlockPosition >= FBlockLength) {
                FBlockLength = ReadBlock(FData.get());
                FBlockPosition = 0;
            }
            // The copy stops at the caller's count, the buffered block's end or the announced
            // size, whichever comes first.
            piece = std::min({count - delivered, FBlockLength - FBlockPosition, remaining});
            std::memcpy(output + delivered, FData.get() + FBlockPosition, piece);
            FBlockPosition += piece;
        }
        FDataPosition += static_cast<std::uint32_t>(piece);
        delivered += piece;
        Progress(ProgressData);
    }
    // The transfer ends when the last announced byte is delivered.
    if (FDataPosition == FHeader.UncompressedSize)
        FinishTransfer();
    return delivered;
}

std::int64_t TCompressorStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (!FActive)
        return FStream.Seek(offset, origin);
    // Only zero offsets are allowed while active, whatever the origin.
    if (offset != 0)
        throw ECompressorException("Invalid operation, read/write pending");
    if (FWriting)
        throw ECompressorException("Invalid operation, write pending");
    switch (origin) {
    case TSeekOrigin::soCurrent:
        // soCurrent looks for a header at the current position: 0 when one starts a read transfer,
        // else the underlying position.
        return ReadHeader() ? 0 : FStream.Position();
    case TSeekOrigin::soEnd:
        // While reading, the end is the uncompressed size from the header.
        return FReading ? std::int64_t {FHeader.UncompressedSize} : FStream.Seek(0, origin);
    case TSeekOrigin::soBeginning:
        break;
    }
    return FReading ? 0 : FStream.Seek(0, origin);
}

bool TCompressorStream::ReadHeader()
{
    const std::int64_t start = FStream.Position();
    std::array<std::uint8_t, TCompressorHeader::Size> bytes {};
    const std::size_t got = FStream.Read(bytes.data(), bytes.size());
    const TCompressorHeader header = TCompressorHeader::Decode(bytes.data());
    // A short read or a wrong size field means the data is not taken as compressed: the stream is
    // rewound and false returned. A right size with an unknown tag raises instead.
    if (got < bytes.size() || header.HeaderSize != TCompressorHeader::Size) {
        EndTransfer();
        FStream.Seek(start, TSeekOrigin::soBeginning);
        return false;
    }
    const TSignature *signature = SignatureOf(header.Signature);
    if (!signature)
        throw ECompressorException("Read error, compression header corrupt");
    // From here on Read decodes the blocks that follow the header.
    FHeader = header;
    FLevel = signature->Level;
    AllocateBuffers();
    FCompressedCount = TCompressorHeader::Size;
    FDataPosition = 0;
    FBlockPosition = 0;
    FBlockLength = 0;
    FWriting = false;
    FReading = true;
    Progress(ProgressHeader);
    // Even with no data the transfer stays open until a read: the size query that started it still has
    // to be answered from the header.
    return true;
}

std::size_t TCompressorStream::ReadBlock(std::uint8_t *into)
{
    std::uint8_t field[2];
    ReadExactly(field, sizeof field, "Read error, reading block size");
    // Each block starts with a two-byte little-endian length; a length equal to ZlibMarker
    // announces a zlib block whose real length follows.
    std::size_t length = std::size_t {field[0]} | std::size_t {field[1]} << 8;
    const bool zlib = length == ZlibMarker;
    if (zlib) {
        ReadExactly(field, sizeof field, "Read error, reading ZLIB block size");
        length = std::size_t {field[0]} | std::size_t {field[1]} << 8;
    }
    // No writer makes a block longer than its buffer; a longer one is damage, not data.
    if (length > BufferSize)
        throw ECompressorException("Read error, block longer than " + std::to_string(BufferSize) + " bytes");
    ReadExactly(FPacked.get(), length, "Read error, reading data block");
    const std::size_t decoded = zlib ? Zlib().Decompress(FPacked.get(), length, into, BlockSize)
                                     : TLZRW1KHCoder::Decompress(FPacked.get(), length, into, BlockSize);
    // Every block but the last must decode to a full block; the last must cover at least the bytes
    // still announced.
    const std::size_t expected = std::min<std::size_t>(BlockSize, FHeader.UncompressedSize - FDataPosition);
    if (decoded < expected)
        throw ECompressorException("Read error, block decodes to " + std::to_string(decoded) + " bytes, "
            + std::to_string(expected) + " expected");
    return decoded;
}

void TCompressorStream::WriteBlock(const std::uint8_t *data, std::size_t length)
{
    std::size_t packed = 0;
    bool zlib = true;
    switch (FLevel) {
    case TCompressionLevel::cmLZRW1KH:
        packed = CompressLZRW1KH(data, length);
        zlib = false;
        break;
    case TCompressionLevel::cmZLIBfast:
        packed = CompressZlib(data, length, 1);
        break;
    case TCompressionLevel::cmMix:
        packed = CompressLZRW1KH(data, length);
        // cmMix keeps the LZRW1/KH result when it shrinks the block to at most FMixThreshold
        // percent, else codes it again with zlib level 9: 1000 bytes packed to 400 give 40, which
        // with a threshold of 30 goes to zlib. A negative threshold counts as 0.
        zlib = packed * 100 / length > static_cast<std::size_t>(std::max(FMixThreshold, 0));
        if (zlib)
            packed = CompressZlib(data, length, 9);
        break;
    case TCompressionLevel::cmNone:
    case TCompressionLevel::cmZLIBmax:
        packed = CompressZlib(data, length, 9);
        break;
    }
    // The FF FF marker tells ReadBlock that a zlib length follows.
    if (zlib) {
        const std::uint8_t marker[2] = {0xFF, 0xFF};
        WriteExactly(marker, sizeof marker, "Write error, writing ZLIB flag");
    }
    const std::uint8_t field[2] = {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8)};
    WriteExactly(field, sizeof field, "Write error, writing block size");
    WriteExactly(FPacked.get(), packed, "Write error, block write failure");
}

std::size_t TCompressorStream::CompressLZRW1KH(const std::uint8_t *data, std::size_t length)
{
    // The coders are created on first use and kept for the following blocks.
    if (!FLZRW)
        FLZRW = std::make_unique<TLZRW1KHCoder>();
    return FLZRW->Compress(data, length, FPacked.get());
}

TZlibBlockCoder &TCompressorStream::Zlib()
{
    if (!FZlib)
        FZlib = std::make_unique<TZlibBlockCoder>();
    return *FZlib;
}

std::size_t TCompressorStream::CompressZlib(const std::uint8_t *data, std::size_t length, int level)
{
    // The output may fill the whole packed buffer, BufferSize bytes.
    return Zlib().Compress(data, length, FPacked.get(), BufferSize, level);
}

void TCompressorStream::FinishTransfer()
{
    if (FWriting) {
        // Remembers the end, writes the header again at its place with the final CompressedSize,
        // and returns to the end so later writes follow the container.
        const std::int64_t end = FStream.Position();
        FStream.Seek(FHeaderPosition, TSeekOrigin::soBeginning);
        FHeader.CompressedSize = static_cast<std::uint32_t>(FCompressedCount);
        const auto bytes = FHeader.Encode();
        // A header that cannot be patched leaves a container whose readers count the bytes themselves.
        FStream.Write(bytes.data(), bytes.size());
        FStream.Seek(end, TSeekOrigin::soBeginning);
    } else if (FHeader.CompressedSize == 0 || FHeader.CompressedSize == 14) {
        // Older writers left these values; the reader supplies the real count.
        FHeader.CompressedSize = static_cast<std::uint32_t>(FCompressedCount);
    }
    // The buffers are freed; FHeader stays as it was.
    EndTransfer();
    Progress(ProgressComplete);
    Progress(ProgressIdle);
}

void TCompressorStream::EndTransfer() noexcept
{
    FReading = false;
    FWriting = false;
    FData.reset();
    FPacked.reset();
    FBlockPosition = 0;
    FBlockLength = 0;
}

void TCompressorStream::AllocateBuffers()
{
    // Both buffers are BufferSize bytes; nothrow turns a failed allocation into the stream's own
    // exception.
    FData.reset(new (std::nothrow) std::uint8_t[BufferSize]);
    FPacked.reset(new (std::nothrow) std::uint8_t[BufferSize]);
    if (!FData || !FPacked)
        throw ECompressorException("Read error, IO buffer allocation failed");
}

void TCompressorStream::ReadExactly(void *buffer, std::size_t count, const char *message)
{
    // A short read raises with the given message; only complete reads add to FCompressedCount.
    if (FStream.Read(buffer, count) != count)
        throw ECompressorException(message);
    FCompressedCount += count;
}

void TCompressorStream::WriteExactly(const void *buffer, std::size_t count, const char *message)
{
    // A short write raises with the given message; only complete writes add to FCompressedCount.
    if (FStream.Write(buffer, count) != count)
        throw ECompressorException(message);
    FCompressedCount += count;
}

void TCompressorStream::Progress(int state)
{
    if (!OnProgress)
        return;
    int percent = 0;
    // An empty container reports 0 %; 1 of 8 bytes gives 12.5, rounded to 12, and 3 of 8 gives
    // 37.5, rounded to 38.
    if (FHeader.UncompressedSize != 0)
        // Round half to even, as the percentages have always been rounded.
        percent = static_cast<int>(std::nearbyint(100.0 * FDataPosition / FHeader.UncompressedSize));
    OnProgress(*this, state, percent);
}

} // namespace lumora
