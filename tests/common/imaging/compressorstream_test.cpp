// The compressed stream container: its bytes, the LZRW1/KH block format, round trips and damaged input.
#include "common/imaging/CompressorStream.h"
#include "tests/support/ErrorMessageOf.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace lumora;
using test::FailsWith;

namespace {

// While set, every allocation that may fail quietly (the nothrow form) fails.
bool NothrowAllocationsFail = false;

} // namespace

// Our stand-in for the nothrow array allocation, as the standard describes it, with a failure on cue;
// memory it gives still comes from the ordinary allocation and goes back through the ordinary delete.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    // While the flag is set the allocation returns null at once, so the code under test takes its
    // out-of-memory path without any exception being thrown.
    if (NothrowAllocationsFail)
        return nullptr;
    // The ordinary array allocation reports failure by throwing std::bad_alloc, and a nothrow form
    // must return null instead, so any exception is turned into a null result.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using Bytes = std::string;

// Makes the nothrow allocations fail for its lifetime.
class TAllocationFailure
{
public:
    // The flag is cleared in the destructor, so it is reset even when a check ends the test early
    // and later tests allocate normally; copying is deleted so only one object ever clears it.
    TAllocationFailure() { NothrowAllocationsFail = true; }
    ~TAllocationFailure() { NothrowAllocationsFail = false; }
    TAllocationFailure(const TAllocationFailure &) = delete;
    TAllocationFailure &operator=(const TAllocationFailure &) = delete;
};

// A 14-byte stand-in for the bitmap file header that precedes the container in an "SP" file.
const Bytes FilePrefix(14, 'P');

// Each value is cast to char, so values 0x00 to 0xFF give one byte apiece and the hand-written
// expected bytes read as they appear in the tables below.
Bytes Hex(std::initializer_list<int> values)
{
    Bytes bytes;
    for (const int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A count of zero gives an empty string.
Bytes Repeat(const Bytes &piece, std::size_t times)
{
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

// The low byte comes first: 32769, which is 0x8001, becomes the bytes 0x01, 0x80. Bits above the
// sixteenth are dropped.
Bytes LittleEndian16(std::size_t value)
{
    return Hex({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF)});
}

Bytes LittleEndian32(std::uint32_t value)
{
    // Two 16-bit halves, low half first, give the four bytes in little-endian order.
    return LittleEndian16(value & 0xFFFF) + LittleEndian16(value >> 16);
}

std::uint32_t LittleEndian32At(const Bytes &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The loop starts at the highest-addressed byte and shifts each earlier byte in below it, so
    // the byte at `at` ends up lowest; bytes.at throws std::out_of_range rather than reading past
    // the end.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

std::size_t LittleEndian16At(const Bytes &bytes, std::size_t at)
{
    // The second byte is widened to size_t before the shift, so block lengths up to 0xFFFF come
    // out whole.
    return static_cast<std::uint8_t>(bytes.at(at))
        | static_cast<std::size_t>(static_cast<std::uint8_t>(bytes.at(at + 1))) << 8;
}

// A container built by hand: header, then the given block items.
Bytes Container(
    const Bytes &signature, std::uint32_t dataSize, const Bytes &blocks, std::uint32_t compressedSize)
{
    // Field offsets within this 20-byte header are header size at 0, signature at 4, data size at
    // 8, the constant 256 at 12 and compressed size at 16; behind the 14-byte file prefix they
    // become 14, 18, 22, 26 and 30, and the first block starts at 34.
    return LittleEndian32(20) + signature + LittleEndian32(dataSize) + LittleEndian32(256)
        + LittleEndian32(compressedSize) + blocks;
}

Bytes LZRWBlock(const Bytes &data)
{
    // An LZRW1/KH block in the container is just its 2-byte length and the coded bytes, with no
    // marker before it.
    return LittleEndian16(data.size()) + data;
}

Bytes ZlibBlock(const Bytes &data)
{
    // A zlib block carries the 0xFFFF marker ahead of its length, which is how a reader tells the
    // two framings apart.
    return Hex({0xFF, 0xFF}) + LittleEndian16(data.size()) + data;
}

Bytes Deflated(const Bytes &data, int level = 9)
{
    // compressBound gives the worst-case size; compress2 overwrites length with what it actually
    // produced, and the resize trims the string to it.
    uLongf length = compressBound(data.size());
    Bytes packed(length, '\0');
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &length,
                  reinterpret_cast<const Bytef *>(data.data()), data.size(), level),
        Z_OK);
    packed.resize(length);
    return packed;
}

Bytes TextData(std::size_t size)
{
    // The line holds bytes above 0x7F and CR LF, so the text is not plain ASCII.
    const Bytes line
        = "  4010  Kundfordringar \xe5\xe4\xf6          I    12.345,67 I     1.234,00-I   Malm\xf6\r\n";
    Bytes bytes;
    for (int n = 0; bytes.size() < size; ++n)
        bytes += line + std::to_string(n * 7919 % 100000);
    bytes.resize(size);
    return bytes;
}

// White 24-bit rows with dark strokes of varying length, like a page of print.
Bytes PictureData(std::size_t size)
{
    // The fixed seed makes the same page on every run, so packed sizes and ratios measured in
    // other tests stay stable.
    Bytes bytes(size, '\xFF');
    std::mt19937 random(7);
    // One row is 600 pixels of 3 bytes, 1800 bytes in all.
    const std::size_t rowBytes = 3 * 600;
    for (std::size_t row = 0; row * rowBytes < size; ++row) {
        // Rows 31 to 49 of every 50 stay white, so the page has blank gaps between its lines of
        // strokes.
        if (row % 50 > 30)
            continue;
        // Strokes start at pixel columns 40, 49, …, 553, and about a third of them are skipped at
        // random.
        for (std::size_t column = 40; column < 560; column += 9) {
            if (random() % 3 == 0)
                continue;
            // A stroke is 2 to 7 pixels long. Its start `at` may lie past the end in the last row,
            // which the channel check below stops from being written.
            const std::size_t stroke = 2 + random() % 6;
            for (std::size_t i = 0; i < stroke; ++i) {
                const std::size_t at = row * rowBytes + 3 * (column + i);
                // Mostly black, with the odd grey pixel of an anti-aliased edge.
                for (std::size_t channel = 0; channel < 3 && at + channel < size; ++channel)
                    bytes[at + channel] = static_cast<char>(random() % 4 == 0 ? random() % 256 : 0);
            }
        }
    }
    return bytes;
}

Bytes RandomData(std::size_t size, unsigned seed = 1)
{
    // Only the low 8 bits of each 32-bit draw are kept.
    std::mt19937 random(seed);
    Bytes bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Writes `data` as a container after the file prefix and returns the whole stream's bytes.
Bytes Compressed(const Bytes &data, TCompressionLevel level, std::size_t chunk = 5000)
{
    // The target begins with the 14 prefix bytes and the seek moves past them, so the container is
    // written after the prefix, at offset 14 of the stream.
    TMemoryStream target(FilePrefix);
    target.Seek(0, TSeekOrigin::soEnd);
    // The order matters: the level is set before activation, and SetSize on an active stream
    // writes the header, as the 34-byte target size checked further down shows.
    TCompressorStream compressor(target);
    compressor.SetLevel(level);
    compressor.SetActive(true);
    compressor.SetSize(static_cast<std::int64_t>(data.size()));
    // Data goes in pieces of `chunk` bytes, the last one shorter, and every piece must be reported
    // as taken in full.
    for (std::size_t at = 0; at < data.size(); at += chunk)
        EXPECT_EQ(compressor.Write(data.data() + at, std::min(chunk, data.size() - at)),
            std::min(chunk, data.size() - at));
    return target.TakeBytes();
}

// The data of a container that starts after the file prefix, read through the size query as the
// bitmap reads it.
Bytes Decompressed(const Bytes &stored, std::size_t chunk = 7777)
{
    // Reading starts at offset 14, where the container begins, just behind the prefix.
    TMemoryStream source(stored);
    source.SetPosition(static_cast<std::int64_t>(FilePrefix.size()));
    TCompressorStream compressor(source);
    compressor.SetActive(true);
    // Size() on an active stream reads the header and answers with the data size it announces.
    const std::int64_t size = compressor.Size();
    Bytes data(static_cast<std::size_t>(size), '\0');
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t got = compressor.Read(data.data() + at, std::min(chunk, data.size() - at));
        // A read that returns nothing ends the loop, so a stream that ends early leaves zero bytes
        // at the tail instead of looping forever.
        if (got == 0)
            break;
        at += got;
    }
    return data;
}

Bytes Packed(const Bytes &data)
{
    TLZRW1KHCoder coder;
    // Input size plus the coder's Overhead is the room the output buffer is given; Compress
    // returns the number of bytes it wrote, and the resize trims the rest.
    Bytes packed(data.size() + TLZRW1KHCoder::Overhead, '\0');
    packed.resize(coder.Compress(reinterpret_cast<const std::uint8_t *>(data.data()), data.size(),
        reinterpret_cast<std::uint8_t *>(packed.data())));
    return packed;
}

Bytes Unpacked(const Bytes &packed, std::size_t capacity)
{
    Bytes data(capacity, '\0');
    // capacity is the most Decompress may write; its result, the number of bytes decoded, sets the
    // final length.
    data.resize(TLZRW1KHCoder::Decompress(reinterpret_cast<const std::uint8_t *>(packed.data()),
        packed.size(), reinterpret_cast<std::uint8_t *>(data.data()), capacity));
    return data;
}

} // namespace

// --- The LZRW1/KH block format, worked out by hand ---

struct HandWorkedBlock
{
    // Shown by the loops below when a block fails, to say which case it was.
    const char *Name;
    // The input given to the coder.
    Bytes Data;
    // The exact coded bytes expected for Data, and also the input given to the decoder.
    Bytes Packed;
};

const std::vector<HandWorkedBlock> &HandWorkedBlocks()
{
    // Built once on first use and shared by the encoding and decoding tests, so both sides are
    // checked against the same bytes.
    static const std::vector<HandWorkedBlock> blocks = {
        {"empty input is stored", "", Hex({0x80})},
        {"three literals would grow, so stored", "abc", Hex({0x80, 'a', 'b', 'c'})},
        {"copy whose distance has a zero high byte", "abcabcabc",
            Hex({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x33})},
        {"sixteen equal bytes are a run", Bytes(16, 'x'), Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'x'})},
        {"fifteen equal bytes are a literal and an overlapping copy", Bytes(15, 'x'),
            Hex({0x40, 0x40, 0x00, 'x', 0x00, 0x1B})},
        {"seventeen items need a second control word", "abcdefghijklmnopabcdefghijklmnopq",
            Hex({0x40, 0x00, 0x00}) + "abcdefghijklmnop" + Hex({0x80, 0x00, 0x01, 0x0D, 'q'})},
        {"a copy stops at 18 bytes", Repeat("0123456789", 3),
            Hex({0x40, 0x00, 0x20}) + "0123456789" + Hex({0x00, 0xAF, '8', '9'})},
        // "ndv" and "wlz" share a hash entry, so the second "ndv" no longer finds the first.
        {"a hash collision hides an earlier match", "ndvwlzndv" + Bytes(30, 'z'),
            Hex({0x40, 0x00, 0x40}) + "ndvwlzndv" + Hex({0x00, 0x00, 0x0E, 'z'})},
        {"a run stops at 4095 bytes", Bytes(4096, 'z'), Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 'z', 'z'})},
        {"20000 equal bytes are five runs of at most 4095", Bytes(20000, 'w'),
            Hex({0x40, 0xF8, 0x00}) + Repeat(Hex({0x00, 0x0F, 0xEF, 'w'}), 4) + Hex({0x00, 0x0E, 0x14, 'w'})},
    };
    return blocks;
}

TEST(LZRW1KHCoderTest, EncodesHandWorkedBlocks)
{
    // Encoding must reproduce each hand-worked block byte for byte, not merely decode back to the
    // same data.
    for (const HandWorkedBlock &block : HandWorkedBlocks())
        EXPECT_EQ(Packed(block.Data), block.Packed) << block.Name;
}

TEST(LZRW1KHCoderTest, DecodesHandWorkedBlocks)
{
    // Decoding is given 32768 bytes of room, more than any of these blocks needs.
    for (const HandWorkedBlock &block : HandWorkedBlocks())
        EXPECT_EQ(Unpacked(block.Packed, 32768), block.Data) << block.Name;
}

TEST(LZRW1KHCoderTest, CopiesReachBackAtMost4095Bytes)
{
    // Between two "abc": bytes alternating between 0x80… and 0x00…0x7F, every three of them unique, so
    // nothing else matches; a long run at the end keeps the block from being stored.
    auto block = [](std::size_t distance) {
        Bytes filler;
        // Filler comes in pairs: a high byte 0x80 + i ÷ 128 and a low byte i mod 128, so no
        // three-byte piece repeats and nothing in it matches the "abc".
        for (std::size_t i = 0; filler.size() < distance - 3; ++i)
            filler += Hex({static_cast<int>(0x80 + (i >> 7)), static_cast<int>(i & 0x7F)});
        // The filler is distance − 3 bytes long, which puts the second "abc" exactly `distance`
        // bytes after the first; for 4095 that is 4092 filler bytes and a second "abc" at index
        // 4095.
        filler.resize(distance - 3);
        // The 5000 trailing bytes are a long run, which keeps the packed block shorter than the
        // input so it is coded rather than stored.
        return "abc" + filler + "abc" + Bytes(5000, 'z');
    };
    // All items before the second "abc" are literals, so item k sits at 1 + 2 × (k ÷ 16 + 1) + k.
    const Bytes reaches = block(4095);
    const Bytes packedReaches = Packed(reaches);
    // With k = 4095 the formula gives 1 + 2 × (255 + 1) + 4095 = 4608, so the copy item for the
    // second "abc" sits at offset 4608.
    EXPECT_EQ(packedReaches.substr(4608, 2), Hex({0xFF, 0xF0})) << "a copy at distance 4095";
    EXPECT_EQ(Unpacked(packedReaches, reaches.size()), reaches);

    const Bytes tooFar = block(4096);
    const Bytes packedTooFar = Packed(tooFar);
    // At a distance of 4096 no copy is possible; item k = 4096 lands at 1 + 2 × (256 + 1) + 4096 =
    // 4611, where the three literals "abc" are found instead.
    EXPECT_EQ(packedTooFar.substr(4611, 3), "abc") << "literals at distance 4096";
    EXPECT_EQ(Unpacked(packedTooFar, tooFar.size()), tooFar);
}

TEST(LZRW1KHCoderTest, DecodesWhatOnlyOtherWritersProduce)
{
    // These blocks decode correctly even though this coder's own encoder produces none of them.
    const std::pair<Bytes, Bytes> cases[] = {
        // A control word that no item follows is padding.
        {Hex({0x40, 0x00, 0x00}) + "abcdefghijklmnop" + Hex({0x00, 0x00}), "abcdefghijklmnop"},
        // A copy may reach back to the very first byte.
        {Hex({0x40, 0x40, 0x00, 'a', 0x00, 0x10}), "aaaa"},
        // Run lengths above 4095 fit in the item's twelve bits.
        {Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 'r'}), Bytes(4111, 'r')},
    };
    for (const auto &[packed, data] : cases)
        EXPECT_EQ(Unpacked(packed, 32768), data);
}

TEST(LZRW1KHCoderTest, CorruptBlocksFailWithoutWritingPastTheBuffer)
{
    // One corrupt block: its name, its bytes and the exact exception message expected.
    struct Case
    {
        const char *Name;
        Bytes Packed;
        std::string Message;
    };
    // The capacity of 8 given to Decompress below appears in this message.
    const std::string beyond = "Read error, block decodes beyond 8 bytes";
    const std::string cut = "Read error, LZRW1/KH block ends inside an item";
    const Case cases[] = {
        {"empty block", "", "Read error, empty LZRW1/KH block"},
        {"unknown flag", Hex({0x41, 0x00, 0x00}), "Read error, unknown LZRW1/KH block flag"},
        {"stored block longer than the buffer", Hex({0x80}) + Bytes(9, 's'), beyond},
        {"half a control word", Hex({0x40, 0x00}), cut},
        {"half a copy item", Hex({0x40, 0x80, 0x00, 0x00}), cut},
        {"run item without its byte", Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x05}), cut},
        {"copy before the first byte", Hex({0x40, 0x80, 0x00, 0x00, 0x10}),
            "Read error, LZRW1/KH copy reaches before the block start"},
        {"copy reaching before the start", Hex({0x40, 0x40, 0x00, 'a', 0x00, 0x20}),
            "Read error, LZRW1/KH copy reaches before the block start"},
        {"copy past the end", Hex({0x40, 0x40, 0x00, 'a', 0x00, 0x1F}), beyond},
        {"literals past the end", Hex({0x40, 0x00, 0x00}) + Bytes(9, 'l'), beyond},
        {"run past the end", Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'r'}), beyond},
    };
    // Each case gets a fresh 16-byte buffer, so writes from one case cannot hide a problem in the
    // next.
    for (const Case &c : cases) {
        // The guard bytes behind the 8-byte capacity must survive every failure.
        Bytes buffer(16, '#');
        // ErrorMessageOf yields the caught exception's message, or "no exception" when the call
        // returns normally, so a call that does not fail also fails this check.
        EXPECT_EQ(test::ErrorMessageOf<ECompressorException>([&] {
            TLZRW1KHCoder::Decompress(reinterpret_cast<const std::uint8_t *>(c.Packed.data()),
                c.Packed.size(), reinterpret_cast<std::uint8_t *>(buffer.data()), 8);
        }),
            c.Message)
            << c.Name;
        // Bytes 8 to 15 lie past the capacity passed to Decompress; they must still hold '#' after
        // the failure.
        EXPECT_EQ(buffer.substr(8), Bytes(8, '#')) << c.Name;
    }
}

TEST(LZRW1KHCoderTest, MissingHashTableIsReported)
{
    // Allocation failure is in force while the coder is built, which is when its hash table is
    // allocated.
    TAllocationFailure failure;
    EXPECT_TRUE(
        FailsWith<ELZRWCompressor>([] { TLZRW1KHCoder coder; }, "LZRW1/KH : No memory for HASH table"));
}

TEST(CompressorStreamTest, MissingBlockBuffersAreReported)
{
    // The stream is switched on before allocations start failing, so only the block buffers that
    // SetSize allocates meet the failure.
    TMemoryStream target;
    TCompressorStream compressor(target);
    compressor.SetActive(true);
    TAllocationFailure failure;
    // The message expected is exactly this one, even though the stream is being written.
    EXPECT_TRUE(FailsWith<ECompressorException>(
        [&] { compressor.SetSize(10); }, "Read error, IO buffer allocation failed"));
}

TEST(LZRW1KHCoderTest, RoundTripsAndStoresWhatDoesNotShrink)
{
    // The inputs cover text, a page picture, random bytes, and 65535 random bytes from another
    // seed, a size that is not a multiple of anything used elsewhere.
    const Bytes inputs[] = {TextData(32768), PictureData(32768), RandomData(32768), RandomData(65535, 3)};
    for (const Bytes &data : inputs) {
        const Bytes packed = Packed(data);
        // A stored block is one flag byte plus the data, so no block may grow by more than one
        // byte.
        EXPECT_LE(packed.size(), data.size() + 1);
        EXPECT_EQ(Unpacked(packed, data.size()), data);
    }
    // A first byte of 0x80 marks a stored block, the form random bytes end up in.
    EXPECT_EQ(Packed(inputs[2])[0], '\x80') << "random bytes are stored";
    EXPECT_LT(Packed(inputs[1]).size(), inputs[1].size() / 2) << "a page shrinks";
}

// --- The container's bytes ---

TEST(CompressorStreamTest, HeaderCarriesSignatureSizesAndConstant)
{
    // Each level has its own four-byte signature in the header.
    const std::tuple<TCompressionLevel, Bytes> cases[] = {
        {TCompressionLevel::cmLZRW1KH, "CMPF"},
        {TCompressionLevel::cmZLIBfast, "CMPH"},
        {TCompressionLevel::cmZLIBmax, "CMMH"},
        {TCompressionLevel::cmMix, "CXIM"},
    };
    // 70000 bytes take more than one block, so the compressed size below covers several blocks.
    const Bytes data = PictureData(70000);
    for (const auto &[level, signature] : cases) {
        const Bytes stored = Compressed(data, level);
        // ASSERT rather than EXPECT, since every offset checked after it assumes the 14-byte
        // prefix is intact.
        ASSERT_EQ(stored.substr(0, FilePrefix.size()), FilePrefix) << signature;
        EXPECT_EQ(LittleEndian32At(stored, 14), 20u) << signature;
        EXPECT_EQ(stored.substr(18, 4), signature);
        EXPECT_EQ(LittleEndian32At(stored, 22), data.size()) << signature;
        EXPECT_EQ(LittleEndian32At(stored, 26), 256u) << signature;
        // The compressed-size field counts the 20-byte header and all the blocks, but not the
        // prefix.
        EXPECT_EQ(LittleEndian32At(stored, 30), stored.size() - FilePrefix.size())
            << signature << ": header and all blocks";
    }
}

TEST(CompressorStreamTest, BlocksAreFramedByMethod)
{
    // 70000 bytes split into 32768 + 32768 + 4464, three blocks.
    const Bytes data = PictureData(70000);
    // LZRW1/KH blocks have no marker; zlib blocks have 0xFFFF before their length.
    for (const TCompressionLevel level : {TCompressionLevel::cmLZRW1KH, TCompressionLevel::cmZLIBfast}) {
        const Bytes stored = Compressed(data, level);
        const bool zlib = level != TCompressionLevel::cmLZRW1KH;
        // The walk starts at 34, the first block behind the prefix and the 20-byte header.
        std::size_t at = 34;
        std::size_t blocks = 0;
        while (at < stored.size()) {
            // An LZRW1/KH block's length is never read as 0xFFFF here, so that value alone marks a
            // zlib block.
            EXPECT_EQ(LittleEndian16At(stored, at) == 0xFFFF, zlib) << "block " << blocks;
            at += zlib ? 2 : 0;
            // Skips the 2-byte length field and the number of payload bytes it gives.
            at += 2 + LittleEndian16At(stored, at);
            ++blocks;
        }
        // The last block must end exactly at the end of the stream, with no bytes left over.
        EXPECT_EQ(at, stored.size());
        EXPECT_EQ(blocks, 3u) << "32768 + 32768 + 4464 bytes";
    }
}

TEST(CompressorStreamTest, ZlibBlocksAreWholeZlibStreamsAtTheLevelsChosen)
{
    // zlib's one-call compress uses the same format, window and memory level, so its bytes must match.
    const Bytes data = TextData(32768);
    // The zlib fast level is compared with zlib level 1 and the max level with level 9.
    const std::tuple<TCompressionLevel, int> cases[]
        = {{TCompressionLevel::cmZLIBfast, 1}, {TCompressionLevel::cmZLIBmax, 9}};
    // 32768 bytes fill exactly one block, so everything from offset 34 on must equal a single
    // framed zlib stream.
    for (const auto &[level, zlibLevel] : cases)
        EXPECT_EQ(Compressed(data, level).substr(34), ZlibBlock(Deflated(data, zlibLevel))) << zlibLevel;
}

TEST(CompressorStreamTest, IncompressibleLZRWBlockIsStored)
{
    const Bytes data = RandomData(32768);
    const Bytes stored = Compressed(data, TCompressionLevel::cmLZRW1KH);
    // 32769 is the flag byte plus the 32768 data bytes of a stored block.
    EXPECT_EQ(LittleEndian16At(stored, 34), 32769u);
    EXPECT_EQ(stored[36], '\x80');
    // A stored block holds the data unchanged, right behind the flag at offset 36.
    EXPECT_EQ(stored.substr(37), data);
}

TEST(CompressorStreamTest, MixKeepsLZRWUpToTheThresholdAndTakesZlibAbove)
{
    // Blocks of random bytes followed by a run: the number of random bytes sets the LZRW1/KH ratio.
    auto blockWithRatio = [](std::size_t percent) {
        // The search tries 4000 to 6999 random bytes followed by 0xFF, and returns the first block
        // whose packed size gives the wanted whole per cent, rounded down by integer division; the
        // fixed seed 11 makes the search find the same block on every run.
        for (std::size_t literals = 4000; literals < 7000; ++literals) {
            Bytes data = RandomData(literals, 11) + Bytes(32768 - literals, '\xFF');
            if (Packed(data).size() * 100 / data.size() == percent)
                return data;
        }
        // The empty string returned when no block is found makes the cases below fail too, besides
        // this message.
        ADD_FAILURE() << "no block found at " << percent << " per cent";
        return Bytes();
    };
    // 15 is exactly the default threshold; 16 lies one above it.
    const Bytes atFifteen = blockWithRatio(15);
    const Bytes atSixteen = blockWithRatio(16);
    struct Case
    {
        const char *Name;
        Bytes Data;
        // The threshold set on the stream for this case.
        int Threshold;
        // Whether the block must come out as zlib.
        bool Zlib;
    };
    // The cases show the rule: a ratio at or below the threshold keeps LZRW1/KH, and one above it
    // switches to zlib, as the all-random block does.
    const Case cases[] = {
        {"15 per cent", atFifteen, 15, false},
        {"16 per cent", atSixteen, 15, true},
        {"16 per cent under a threshold of 16", atSixteen, 16, false},
        {"15 per cent under a threshold of 14", atFifteen, 14, true},
        {"stored", RandomData(32768), 15, true},
        {"mostly white", Bytes(32768, '\xFF'), 15, false},
    };
    for (const Case &c : cases) {
        TMemoryStream target;
        TCompressorStream compressor(target);
        // The threshold is checked on a stream that nobody has set yet.
        EXPECT_EQ(compressor.MixThreshold(), 15) << "the default";
        compressor.SetMixThreshold(c.Threshold);
        compressor.SetLevel(TCompressionLevel::cmMix);
        compressor.SetActive(true);
        compressor.SetSize(static_cast<std::int64_t>(c.Data.size()));
        compressor.WriteBuffer(c.Data.data(), c.Data.size());
        // The prefix is put in front by hand, so the offsets below match those of Compressed and
        // Decompressed can read the stream.
        const Bytes stored = FilePrefix + target.Bytes();
        EXPECT_EQ(LittleEndian16At(stored, 34) == 0xFFFF, c.Zlib) << c.Name;
        EXPECT_EQ(Decompressed(stored), c.Data) << c.Name;
        if (!c.Zlib) {
            // A block kept as LZRW1/KH must hold exactly the coder's own output, right behind its
            // 2-byte length.
            EXPECT_EQ(stored.substr(36), Packed(c.Data)) << c.Name;
        }
    }
}

TEST(CompressorStreamTest, RunOf20000BytesIsFiveRunItems)
{
    const Bytes stored = Compressed(Bytes(20000, '\0'), TCompressionLevel::cmLZRW1KH);
    // The same five run items as the hand-worked block of 20000 equal bytes, here with zero bytes
    // and framed as a container block.
    EXPECT_EQ(stored.substr(34),
        LZRWBlock(Hex({0x40, 0xF8, 0x00}) + Repeat(Hex({0, 0x0F, 0xEF, 0}), 4) + Hex({0, 0x0E, 0x14, 0})));
}

TEST(CompressorStreamTest, WritesBeyondTheAnnouncedSizeAreNotTaken)
{
    TMemoryStream target(FilePrefix);
    target.Seek(0, TSeekOrigin::soEnd);
    TCompressorStream compressor(target);
    compressor.SetLevel(TCompressionLevel::cmLZRW1KH);
    compressor.SetActive(true);
    // The first SetSize writes the 20-byte header behind the prefix; the second, made while
    // writing, is ignored.
    compressor.SetSize(100);
    compressor.SetSize(5);
    // 34 is the 14 prefix bytes plus the 20-byte header.
    EXPECT_EQ(target.Size(), 34) << "a second size while writing changes nothing";
    const Bytes data = TextData(150);
    // Only the 100 announced bytes are taken out of the 150 offered; reaching that size ends the
    // transfer and patches the header.
    EXPECT_EQ(compressor.Write(data.data(), data.size()), 100u);
    const Bytes stored = target.Bytes();
    // The patched compressed-size field at offset 30 agrees with the bytes actually written.
    EXPECT_EQ(LittleEndian32At(stored, 30), stored.size() - FilePrefix.size());
    EXPECT_EQ(compressor.Header().CompressedSize, stored.size() - FilePrefix.size());
    EXPECT_EQ(Decompressed(stored), data.substr(0, 100));
    // Once the announced size is reached the header is gone, so a further write fails just as it
    // would before any header.
    EXPECT_TRUE(FailsWith<ECompressorException>(
        [&] { compressor.Write(data.data(), 1); }, "Invalid operation, header not initialized"))
        << "the transfer is over";
}

// A target that takes only so many bytes, like a full disk.
class TFullStream : public TMemoryStream
{
public:
    explicit TFullStream(std::size_t room)
        : FRoom(room)
    { }

    std::size_t Write(const void *buffer, std::size_t count) override
    {
        // Writes are cut to the room left; once the room reaches zero every write takes nothing,
        // which the compressor sees as a short write.
        const std::size_t taken = std::min(count, FRoom);
        FRoom -= taken;
        return TMemoryStream::Write(buffer, taken);
    }

private:
    // Bytes this stream will still accept.
    std::size_t FRoom;
};

TEST(CompressorStreamTest, ShortWritesOfABlockFail)
{
    struct Case
    {
        TCompressionLevel Level;
        std::size_t Room;
        std::string Message;
    };
    // There is no prefix here, so the header takes 20 bytes. For zlib: 20 leaves no room for the
    // 0xFFFF flag, 21 holds half of it, 23 holds the flag and half the size, and 30 holds flag and
    // size (24 bytes) but only 6 block bytes. For LZRW1/KH, which has no flag: 20 leaves no room
    // for the size, and 25 holds the size and 3 block bytes.
    const Case cases[] = {
        {TCompressionLevel::cmZLIBfast, 20, "Write error, writing ZLIB flag"},
        {TCompressionLevel::cmZLIBfast, 21, "Write error, writing ZLIB flag"},
        {TCompressionLevel::cmZLIBfast, 23, "Write error, writing block size"},
        {TCompressionLevel::cmZLIBfast, 30, "Write error, block write failure"},
        {TCompressionLevel::cmLZRW1KH, 20, "Write error, writing block size"},
        {TCompressionLevel::cmLZRW1KH, 25, "Write error, block write failure"},
    };
    const Bytes data = TextData(1000);
    for (const Case &c : cases) {
        TFullStream target(c.Room);
        TCompressorStream compressor(target);
        compressor.SetLevel(c.Level);
        compressor.SetActive(true);
        compressor.SetSize(static_cast<std::int64_t>(data.size()));
        EXPECT_TRUE(
            FailsWith<ECompressorException>([&] { compressor.Write(data.data(), data.size()); }, c.Message))
            << "room for " << c.Room;
    }
}

TEST(CompressorStreamTest, HeaderThatCannotBePatchedStillCompletesTheData)
{
    const Bytes data = TextData(1000);
    // Without the prefix, `whole` is the header followed by the one block that 1000 bytes make.
    const Bytes whole = Compressed(data, TCompressionLevel::cmLZRW1KH).substr(14);
    // Room for the header and the block, none for patching the header.
    TFullStream target(whole.size());
    TCompressorStream compressor(target);
    compressor.SetLevel(TCompressionLevel::cmLZRW1KH);
    compressor.SetActive(true);
    compressor.SetSize(static_cast<std::int64_t>(data.size()));
    // The failed header patch is not reported; the write still counts all 1000 bytes as taken.
    EXPECT_EQ(compressor.Write(data.data(), data.size()), data.size());
    // The compressed-size field at offset 16 keeps the 0 written with the header; a reader fills
    // in such a zero, as a test further down shows.
    EXPECT_EQ(LittleEndian32At(target.Bytes(), 16), 0u) << "the header still holds its position";
    // From offset 20 on, the block bytes equal those of a normal run.
    EXPECT_EQ(target.Bytes().substr(20), whole.substr(20));
    EXPECT_TRUE(FailsWith<ECompressorException>(
        [&] { compressor.Write(data.data(), 1); }, "Invalid operation, header not initialized"))
        << "the transfer is over";
}

TEST(CompressorStreamTest, ActivatingWithoutALevelChoosesZlibMax)
{
    TMemoryStream target;
    TCompressorStream compressor(target);
    // A new stream starts at the max zlib level.
    EXPECT_EQ(compressor.Level(), TCompressionLevel::cmZLIBmax);
    compressor.SetLevel(TCompressionLevel::cmNone);
    compressor.SetActive(true);
    // Activation replaces cmNone with the max zlib level.
    EXPECT_EQ(compressor.Level(), TCompressionLevel::cmZLIBmax);
    compressor.SetSize(3);
    compressor.WriteBuffer("abc", 3);
    // With no prefix the signature sits at offset 4.
    EXPECT_EQ(target.Bytes().substr(4, 4), "CMMH");
}

TEST(CompressorStreamTest, EmptyDataMakesAHeaderOnlyContainer)
{
    const Bytes stored = Compressed("", TCompressionLevel::cmLZRW1KH);
    // Empty data gives the 20-byte header and no block at all.
    EXPECT_EQ(stored.size(), FilePrefix.size() + 20);
    // Even with no blocks, the compressed-size field is patched to count the header's own 20
    // bytes.
    EXPECT_EQ(LittleEndian32At(stored, 30), 20u);
    EXPECT_EQ(Decompressed(stored), "");
}

// --- Reading ---

TEST(CompressorStreamTest, RoundTripsEveryLevelOverEveryKindOfData)
{
    // Plain function pointers; the lambda has no captures, so it converts to one and fixes
    // RandomData's seed at its default.
    const std::pair<const char *, Bytes (*)(std::size_t)> kinds[] = {
        {"text", TextData},
        {"picture", PictureData},
        {"random",
            [](std::size_t size) {
                return RandomData(size);
            }},
    };
    const TCompressionLevel levels[] = {TCompressionLevel::cmLZRW1KH, TCompressionLevel::cmZLIBfast,
        TCompressionLevel::cmZLIBmax, TCompressionLevel::cmMix};
    // Sizes of 1, just below, at and just above one 32768-byte block, and 100000, test the block
    // edges with every level and kind of data.
    for (const auto &[kind, make] : kinds)
        for (const std::size_t size : {1, 32767, 32768, 32769, 100000}) {
            const Bytes data = make(size);
            for (const TCompressionLevel level : levels) {
                // Small pieces go through the block buffer; pieces larger than a block also skip it.
                for (const std::size_t chunk : {3000, 40000}) {
                    const Bytes stored = Compressed(data, level, chunk);
                    // Reads use pieces of a different size from the writes, so block edges and
                    // piece edges never line up the same way.
                    EXPECT_EQ(Decompressed(stored, chunk + 1), data)
                        << kind << " " << size << " level " << int(level) << " pieces of " << chunk;
                }
            }
        }
}

TEST(CompressorStreamTest, RoundTripsThroughAFile)
{
    // The process id in the file name keeps test runs that happen at the same time from sharing a
    // file.
    const std::string path = (std::filesystem::temp_directory_path()
        / ("lumora-compressor-" + std::to_string(::getpid()) + ".sp"))
                                 .string();
    const Bytes data = PictureData(200000);
    {
        // Each inner block closes its file before the next one opens it, so the reader sees
        // everything the writer wrote.
        TFileStream file(path, TFileStream::TMode::fmCreate);
        // The prefix is written straight to the file before the compressor is attached, so the
        // container begins at offset 14.
        file.WriteBuffer(FilePrefix.data(), FilePrefix.size());
        TCompressorStream compressor(file);
        compressor.SetLevel(TCompressionLevel::cmMix);
        compressor.SetActive(true);
        compressor.SetSize(static_cast<std::int64_t>(data.size()));
        compressor.WriteBuffer(data.data(), data.size());
        EXPECT_EQ(file.Position(), file.Size()) << "the writer returns to the end after patching the header";
    }
    {
        TFileStream file(path, TFileStream::TMode::fmOpenRead);
        file.SetPosition(static_cast<std::int64_t>(FilePrefix.size()));
        TCompressorStream compressor(file);
        compressor.SetActive(true);
        // ASSERT, since the buffer below is sized from this value.
        ASSERT_EQ(compressor.Size(), static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(compressor.Level(), TCompressionLevel::cmMix) << "the level comes from the signature";
        Bytes read(data.size(), '\0');
        compressor.ReadBuffer(read.data(), read.size());
        EXPECT_EQ(read, data);
        // Reading consumes exactly the container, leaving the file at its end.
        EXPECT_EQ(file.Position(), file.Size());
    }
    std::filesystem::remove(path);
}

TEST(CompressorStreamTest, ReadEndsAtTheDataAndThenTheTransferIsOver)
{
    // 1000 bytes take one block.
    const Bytes stored = Compressed(TextData(1000), TCompressionLevel::cmLZRW1KH);
    TMemoryStream source(stored);
    source.SetPosition(14);
    TCompressorStream compressor(source);
    compressor.SetActive(true);
    ASSERT_EQ(compressor.Size(), 1000);
    Bytes buffer(1500, '\0');
    // Asking for 1500 bytes gives the 1000 that exist, not an error.
    EXPECT_EQ(compressor.Read(buffer.data(), buffer.size()), 1000u) << "less than asked at the end";
    EXPECT_TRUE(FailsWith<ECompressorException>(
        [&] { compressor.Read(buffer.data(), 1); }, "Invalid operation, header not initialized"));
    // Switching off is allowed once the transfer is over; reads then go straight to the underlying
    // stream, which is at its end.
    compressor.SetActive(false);
    EXPECT_EQ(compressor.Read(buffer.data(), 10), 0u) << "inactive, it reads the underlying stream's end";
}

TEST(CompressorStreamTest, LastBlockLongerThanAnnouncedDeliversTheAnnouncedBytes)
{
    // Another writer's last block may hold more than the header announces; the header has the say.
    const Bytes data = TextData(300);
    // The header announces 200 bytes while the block holds all 300; the compressed-size field is
    // 0, so it will be filled in.
    const Bytes container = Container("CMPF", 200, LZRWBlock(Packed(data)), 0);
    // One size is smaller than the data and one larger than a whole block, so both paths that
    // serve a read are used.
    for (const std::size_t ask : {std::size_t {64}, std::size_t {40000}}) {
        TMemoryStream source(container);
        TCompressorStream compressor(source);
        compressor.SetActive(true);
        ASSERT_EQ(compressor.Size(), 200);
        Bytes read(ask + 400, '\0');
        std::size_t got = 0;
        // n starts at 1 only so the loop is entered; a read returning 0 also stops it, so a stream
        // that ends early cannot loop forever.
        for (std::size_t n = 1; got < 200 && n != 0; got += n)
            n = compressor.Read(read.data() + got, std::min(ask, read.size() - got));
        EXPECT_EQ(got, 200u) << "reads of " << ask;
        EXPECT_EQ(read.substr(0, 200), data.substr(0, 200)) << "reads of " << ask;
        // Once the 200 bytes are delivered, the read counts as complete and the zero field becomes
        // the container's full size.
        EXPECT_EQ(compressor.Header().CompressedSize, container.size())
            << "reads of " << ask << ": the read is complete";
    }
}

TEST(CompressorStreamTest, CompressedSizeZeroOrFourteenIsFilledInOnRead)
{
    const Bytes data = PictureData(50000);
    const Bytes stored = Compressed(data, TCompressionLevel::cmZLIBfast);
    const std::uint32_t actual = static_cast<std::uint32_t>(stored.size() - FilePrefix.size());
    // A field of 0 or 14 is replaced by the real size after the read; any other value, such as 77,
    // stays as it was.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, actual}, {14, actual}, {77, 77}};
    for (const auto &[field, afterRead] : cases) {
        Bytes patched = stored;
        // Offset 30 is the compressed-size field behind the prefix.
        patched.replace(30, 4, LittleEndian32(field));
        TMemoryStream source(patched);
        source.SetPosition(14);
        TCompressorStream compressor(source);
        compressor.SetActive(true);
        ASSERT_EQ(compressor.Size(), static_cast<std::int64_t>(data.size()));
        // Reading the header alone leaves the field as stored.
        EXPECT_EQ(compressor.Header().CompressedSize, field) << "not before the data is read";
        Bytes read(data.size(), '\0');
        compressor.ReadBuffer(read.data(), read.size());
        EXPECT_EQ(read, data);
        EXPECT_EQ(compressor.Header().CompressedSize, afterRead) << "field " << field;
    }
}

TEST(CompressorStreamTest, AnotherHeaderSizeIsNoHeader)
{
    // The container for "abc" without the prefix, as a source for damaged headers.
    const Bytes valid = Compressed("abc", TCompressionLevel::cmLZRW1KH).substr(14);
    const std::pair<const char *, Bytes> cases[] = {
        {"size field 24", LittleEndian32(24) + valid.substr(4)},
        {"size field 0", LittleEndian32(0) + valid.substr(4)},
        {"fewer than 20 bytes", valid.substr(0, 19)},
    };
    for (const auto &[name, container] : cases) {
        // Three bytes go in front, so the reader starts at 3 and each header problem can be told
        // apart from position 0.
        TMemoryStream source("xyz" + container);
        source.SetPosition(3);
        TCompressorStream compressor(source);
        compressor.SetActive(true);
        // With no valid header, a seek reports the underlying position, 3, instead of the 0 that a
        // valid header gives.
        EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), 3) << name << ": the underlying position";
        // A header that is rejected is not consumed, so the underlying stream can still be read
        // from where it was.
        EXPECT_EQ(source.Position(), 3) << name << ": the header bytes are not consumed";
        char byte;
        EXPECT_TRUE(FailsWith<ECompressorException>(
            [&] { compressor.Read(&byte, 1); }, "Invalid operation, header not initialized"))
            << name;
    }
}

TEST(CompressorStreamTest, UnknownSignatureIsACorruptHeader)
{
    Bytes stored = Compressed("abc", TCompressionLevel::cmLZRW1KH);
    // Offset 18 holds the signature behind the prefix.
    stored.replace(18, 4, "CMPX");
    TMemoryStream source(stored);
    source.SetPosition(14);
    TCompressorStream compressor(source);
    compressor.SetActive(true);
    // The size query reads the header, so it is where the bad signature is found.
    EXPECT_TRUE(FailsWith<ECompressorException>(
        [&] { compressor.Size(); }, "Read error, compression header corrupt"));
}

TEST(CompressorStreamTest, SeeksWhileReadingAnswerTheDataSize)
{
    const Bytes stored = Compressed(TextData(40000), TCompressionLevel::cmZLIBmax);
    TMemoryStream source(stored);
    source.SetPosition(14);
    TCompressorStream compressor(source);
    compressor.SetActive(true);
    // With a header read, positions refer to the data: 0 at the start.
    EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), 0) << "a valid header was read";
    // The end is the announced data size, 40000.
    EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soEnd), 40000);
    EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soBeginning), 0);
    // 34 is 14 prefix bytes plus the 20-byte header; seeking within the data does not move the
    // underlying stream.
    EXPECT_EQ(source.Position(), 34) << "the underlying stream stays behind the header";
}

TEST(CompressorStreamTest, InactiveStreamPassesEverythingThrough)
{
    TMemoryStream target;
    TCompressorStream compressor(target);
    compressor.WriteBuffer("hello", 5);
    compressor.SetSize(99);
    // The SetSize call on an inactive stream writes no header, so the bytes are just what was
    // written.
    EXPECT_EQ(target.Bytes(), "hello") << "no header while inactive";
    EXPECT_EQ(compressor.Seek(1, TSeekOrigin::soBeginning), 1);
    char buffer[4] = {};
    // After the seek to 1, four bytes are read from the underlying stream.
    EXPECT_EQ(compressor.Read(buffer, 4), 4u);
    EXPECT_EQ(Bytes(buffer, 4), "ello");
    // The size is the underlying stream's 5 bytes, not the 99 given to SetSize.
    EXPECT_EQ(compressor.Size(), 5);
}

TEST(CompressorStreamTest, OperationsThatDoNotFitTheTransferFail)
{
    // The state the stream is brought into before the action is tried.
    enum class State { Idle, Writing, Reading };
    struct Case
    {
        const char *Name;
        State Before;
        std::function<void(TCompressorStream &)> Action;
        // The exact message expected from the action.
        std::string Message;
    };
    // The one byte that the read and write actions use.
    char byte = 0;
    const Case cases[] = {
        {"write before a header", State::Idle, [&](TCompressorStream &c) { c.Write(&byte, 1); },
            "Invalid operation, header not initialized"},
        {"read before a header", State::Idle, [&](TCompressorStream &c) { c.Read(&byte, 1); },
            "Invalid operation, header not initialized"},
        {"seek with an offset", State::Idle, [](TCompressorStream &c) { c.Seek(5, TSeekOrigin::soCurrent); },
            "Invalid operation, read/write pending"},
        {"read while writing", State::Writing, [&](TCompressorStream &c) { c.Read(&byte, 1); },
            "Invalid operation, write pending"},
        {"seek while writing", State::Writing,
            [](TCompressorStream &c) { c.Seek(0, TSeekOrigin::soBeginning); },
            "Invalid operation, write pending"},
        {"size query while writing", State::Writing, [](TCompressorStream &c) { c.Size(); },
            "Invalid operation, write pending"},
        {"seek with an offset while writing", State::Writing,
            [](TCompressorStream &c) { c.Seek(3, TSeekOrigin::soEnd); },
            "Invalid operation, read/write pending"},
        {"switching off while writing", State::Writing, [](TCompressorStream &c) { c.SetActive(false); },
            "Invalid operation, write pending"},
        {"write while reading", State::Reading, [&](TCompressorStream &c) { c.Write(&byte, 1); },
            "Invalid operation, read pending"},
        {"size while reading", State::Reading, [](TCompressorStream &c) { c.SetSize(10); },
            "Invalid operation, read pending"},
        {"switching off while reading", State::Reading, [](TCompressorStream &c) { c.SetActive(false); },
            "Invalid operation, read pending"},
        {"seek with an offset while reading", State::Reading,
            [](TCompressorStream &c) { c.Seek(1, TSeekOrigin::soBeginning); },
            "Invalid operation, read/write pending"},
        {"a level no signature names", State::Idle,
            [](TCompressorStream &c) {
                // 9 is cast into the enumeration without naming any level; the failure only comes
                // with SetSize, when a signature must be written.
                c.SetLevel(static_cast<TCompressionLevel>(9));
                c.SetSize(10);
            },
            "Invalid operation, unknown compression level"},
        {"size beyond 32 bits", State::Idle, [](TCompressorStream &c) { c.SetSize(std::int64_t {1} << 32); },
            "Invalid operation, size out of range"},
    };
    const Bytes stored = Compressed(TextData(100), TCompressionLevel::cmLZRW1KH).substr(14);
    for (const Case &c : cases) {
        // Only the reading state gets a container to read (without prefix); the other states start
        // from an empty stream.
        TMemoryStream underlying(c.Before == State::Reading ? stored : Bytes());
        TCompressorStream compressor(underlying);
        compressor.SetActive(true);
        // SetSize on an active stream writes the header and puts the stream into the writing
        // state.
        if (c.Before == State::Writing)
            compressor.SetSize(10);
        if (c.Before == State::Reading) {
            // The size query reads the header and puts the stream into the reading state; ASSERT,
            // since the action below needs that state.
            ASSERT_EQ(compressor.Size(), 100) << c.Name;
        }
        EXPECT_TRUE(FailsWith<ECompressorException>([&] { c.Action(compressor); }, c.Message)) << c.Name;
    }
}

TEST(CompressorStreamTest, ProgressReportsHeaderChunksAndCompletion)
{
    // No level is set, so the stream uses the max zlib level it starts with.
    const Bytes data = TextData(70000);
    std::vector<std::pair<int, int>> events;
    auto record = [&](TCompressorStream &, int state, int percent) {
        events.emplace_back(state, percent);
    };
    // State 1 is the header at 0 per cent, state 2 comes once per block, with 32768 of 70000
    // giving 46.8, shown as 47, and 65536 giving 93.6, shown as 94, then 100; states 3 and 0 end
    // it at 100.
    const std::vector<std::pair<int, int>> expected
        = {{1, 0}, {2, 47}, {2, 94}, {2, 100}, {3, 100}, {0, 100}};

    TMemoryStream target;
    TCompressorStream writer(target);
    writer.OnProgress = record;
    writer.SetActive(true);
    writer.SetSize(static_cast<std::int64_t>(data.size()));
    writer.WriteBuffer(data.data(), data.size());
    EXPECT_EQ(events, expected) << "writing";

    events.clear();
    // The reader starts at 0 because this container has no prefix in front.
    target.SetPosition(0);
    TCompressorStream reader(target);
    reader.OnProgress = record;
    reader.SetActive(true);
    Bytes read(static_cast<std::size_t>(reader.Size()), '\0');
    reader.ReadBuffer(read.data(), read.size());
    // Reading reports the same sequence of events as writing.
    EXPECT_EQ(events, expected) << "reading";
}

TEST(CompressorStreamTest, ProgressRoundsHalvesToEven)
{
    std::vector<int> percents;
    TMemoryStream target;
    TCompressorStream compressor(target);
    compressor.OnProgress = [&](TCompressorStream &, int state, int percent) {
        if (state == TCompressorStream::ProgressData)
            percents.push_back(percent);
    };
    compressor.SetActive(true);
    // 200 bytes fit in one block, so every piece written reports progress.
    compressor.SetSize(200);
    const Bytes data = TextData(200);
    // 1, 5 and 7 of 200 bytes are 0.5, 2.5 and 3.5 per cent.
    for (const std::size_t piece : {1, 4, 2, 193})
        compressor.WriteBuffer(data.data(), piece);
    // The running totals 1, 5, 7 and 200 give 0.5, 2.5, 3.5 and 100 per cent; halves go to the
    // even neighbour, 0, 2 and 4.
    EXPECT_EQ(percents, (std::vector<int> {0, 2, 4, 100}));
}

// --- Damaged containers ---

TEST(CompressorStreamTest, DamagedContainersEndTheReadWithAnError)
{
    struct Case
    {
        const char *Name;
        Bytes Container;
        std::string Message;
        // Chooses the zlib error type instead of the compressor's own exception.
        bool Zlib = false;
    };
    const Bytes page = TextData(32768);
    const Bytes deflated = Deflated(page);
    // The blocks of a two-block container, without the prefix and header, for cutting short.
    const Bytes pageBlocks = Compressed(TextData(40000), TCompressionLevel::cmLZRW1KH).substr(34);
    // Eight copies of the hand-worked 4095-byte run item give 32760 bytes, so one more literal and
    // a copy or run pass the 32768-byte block.
    const Bytes eightRuns = Repeat(Hex({0x00, 0x0F, 0xEF, 'A'}), 8);
    const Case cases[] = {
        {"no block behind the header", Container("CMPF", 10, "", 0), "Read error, reading block size"},
        {"half a block size", Container("CMPF", 10, Hex({0x05}), 0), "Read error, reading block size"},
        {"marker without a size", Container("CMMH", 10, Hex({0xFF, 0xFF, 0x05}), 0),
            "Read error, reading ZLIB block size"},
        {"truncated block", Container("CMPF", 40000, pageBlocks.substr(0, pageBlocks.size() - 1), 0),
            "Read error, reading data block"},
        {"block longer than its buffer",
            Container("CMPF", 10, LittleEndian16(0x9000) + Bytes(0x9000, 'x'), 0),
            "Read error, block longer than 33024 bytes"},
        {"LZRW1/KH copy past 32768 bytes",
            Container(
                "CMPF", 40000, LZRWBlock(Hex({0x40, 0xFF, 0x40}) + eightRuns + Hex({'B', 0x00, 0x1F})), 0),
            "Read error, block decodes beyond 32768 bytes"},
        {"LZRW1/KH run past 32768 bytes",
            Container("CMPF", 40000,
                LZRWBlock(Hex({0x40, 0xFF, 0x80}) + eightRuns + Hex({0x00, 0x00, 0x00, 'C'})), 0),
            "Read error, block decodes beyond 32768 bytes"},
        {"LZRW1/KH distance before the start",
            Container("CMPF", 10, LZRWBlock(Hex({0x40, 0x80, 0x00, 0x00, 0x10})), 0),
            "Read error, LZRW1/KH copy reaches before the block start"},
        {"unknown LZRW1/KH flag", Container("CMPF", 10, LZRWBlock(Hex({0x20, 'a'})), 0),
            "Read error, unknown LZRW1/KH block flag"},
        {"short block that is not the last",
            Container("CMPF", 40000, LZRWBlock(Hex({0x80}) + Bytes(100, 'x')), 0),
            "Read error, block decodes to 100 bytes, 32768 expected"},
        {"short last block", Container("CMPF", 200, LZRWBlock(Hex({0x80}) + Bytes(100, 'x')), 0),
            "Read error, block decodes to 100 bytes, 200 expected"},
        {"zlib garbage", Container("CMMH", 10, ZlibBlock("\xDE\xAD\xBE\xEF garbage"), 0), "error", true},
        {"zlib stream cut short",
            Container("CMMH", 32768, ZlibBlock(deflated.substr(0, deflated.size() - 6)), 0),
            "Read error, ZLIB block ends before its stream does"},
        {"zlib stream longer than a block", Container("CMMH", 40000, ZlibBlock(Deflated(page + "z")), 0),
            "Read error, block decodes beyond 32768 bytes"},
        {"zlib stream shorter than a block", Container("CMMH", 40000, ZlibBlock(Deflated("short")), 0),
            "Read error, block decodes to 5 bytes, 32768 expected"},
    };
    for (const Case &c : cases) {
        TMemoryStream source(c.Container);
        TCompressorStream compressor(source);
        compressor.SetActive(true);
        const std::int64_t size = compressor.Size();
        // Every case must have a readable header announcing data, so the failure happens in the
        // read itself.
        ASSERT_GT(size, 0) << c.Name;
        Bytes read(static_cast<std::size_t>(size), '\0');
        auto readAll = [&] {
            compressor.ReadBuffer(read.data(), read.size());
        };
        // zlib's own errors come as a separate exception type, so the match is made against the
        // type each case expects.
        if (c.Zlib)
            EXPECT_TRUE(FailsWith<EZlibError>(readAll, c.Message)) << c.Name;
        else
            EXPECT_TRUE(FailsWith<ECompressorException>(readAll, c.Message)) << c.Name;
    }
}

TEST(CompressorStreamTest, ReadingOnAfterDamageFailsAgainInsteadOfStalling)
{
    const Bytes container
        = Container("CMPF", 100000, LZRWBlock(Hex({0x80}) + Bytes(100, 'x')) + Bytes(7, 'q'), 0);
    TMemoryStream source(container);
    TCompressorStream compressor(source);
    compressor.SetActive(true);
    ASSERT_EQ(compressor.Size(), 100000);
    char buffer[64];
    int failures = 0;
    // Each of the ten reads must throw again, instead of returning 0 or waiting, after the first
    // failure.
    for (int attempt = 0; attempt < 10; ++attempt)
        failures += test::ErrorMessageOf<ECompressorException>([&] {
            compressor.Read(buffer, sizeof buffer);
        }) != "no exception"
            ? 1
            : 0;
    EXPECT_EQ(failures, 10);
}
