// Arbitrary bytes as one LZRW1/KH block: decoding must stay inside the 32768-byte block buffer or fail
// with the container's error; whatever decodes must code and decode back to the same bytes.
#include "common/imaging/CompressorStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    constexpr std::size_t Capacity = TCompressorStream::BlockSize;
    // Exactly the capacity, so that the sanitizer sees any write past it.
    std::vector<std::uint8_t> decoded(Capacity);
    std::size_t length = 0;
    try {
        length = TLZRW1KHCoder::Decompress(bytes, size, decoded.data(), Capacity);
    } catch (const ECompressorException &) {
        return 0;
    }
    if (length > Capacity)
        std::abort();

    TLZRW1KHCoder coder;
    std::vector<std::uint8_t> packed(length + TLZRW1KHCoder::Overhead);
    const std::size_t packedLength = coder.Compress(decoded.data(), length, packed.data());
    if (packedLength > length + 1)
        std::abort();
    std::vector<std::uint8_t> again(Capacity);
    if (TLZRW1KHCoder::Decompress(packed.data(), packedLength, again.data(), Capacity) != length
        || std::memcmp(again.data(), decoded.data(), length) != 0)
        std::abort();
    return 0;
}
