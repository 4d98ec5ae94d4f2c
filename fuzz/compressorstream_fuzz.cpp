// Arbitrary bytes as a compressed container: reading must deliver the announced data or fail with the
// container's own error, never crash, hang or write past a buffer; data that reads back whole must
// survive being written again at the level its signature names.
#include "common/imaging/CompressorStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace lumora;

namespace {

// Enough for every input the fuzzer tries to be checked whole, without holding what a hostile size
// field announces.
constexpr std::size_t KeptBytes = 1 << 20;

bool ReadAll(TCompressorStream &reader, std::string &data)
{
    char chunk[4096];
    const std::int64_t announced = reader.Size();
    std::int64_t delivered = 0;
    while (delivered < announced) {
        const std::size_t got = reader.Read(chunk, sizeof chunk);
        if (got == 0)
            std::abort(); // the data is not complete, yet nothing came and nothing failed
        delivered += static_cast<std::int64_t>(got);
        if (data.size() < KeptBytes)
            data.append(chunk, got);
    }
    return delivered == static_cast<std::int64_t>(data.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    TMemoryStream source(std::string(reinterpret_cast<const char *>(bytes), size));
    TCompressorStream reader(source);
    reader.SetActive(true);
    std::string data;
    try {
        if (!ReadAll(reader, data))
            return 0;
    } catch (const ECompressorException &) {
        return 0;
    }

    TMemoryStream target;
    TCompressorStream writer(target);
    writer.SetLevel(reader.Level());
    writer.SetActive(true);
    writer.SetSize(static_cast<std::int64_t>(data.size()));
    writer.WriteBuffer(data.data(), data.size());
    target.SetPosition(0);
    TCompressorStream again(target);
    again.SetActive(true);
    std::string back;
    if (!ReadAll(again, back) || back != data)
        std::abort();
    return 0;
}
