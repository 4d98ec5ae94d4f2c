// Arbitrary bytes as what the gateway sends: replies, lines and data blocks read in the order the input
// itself chooses must stay inside the limits and end with the stream.
#include "data/gateway/GatewayErrors.h"
#include "data/gateway/Reply.h"
#include "data/gateway/Transport.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

// Hands the input out in pieces of a size the input chooses, as a socket may.
class TInputSource : public TByteSource
{
public:
    TInputSource(const uint8_t *data, size_t size, size_t chunk)
        : FData(data)
        , FSize(size)
        , FChunk(chunk)
    { }
    std::size_t ReadSome(char *buffer, std::size_t size) override
    {
        if (FAbandoned)
            throw ESocketError("Bad file descriptor");
        const std::size_t n = std::min({size, FChunk, FSize - FPos});
        std::memcpy(buffer, FData + FPos, n);
        FPos += n;
        return n;
    }
    void Abandon() noexcept override { FAbandoned = true; }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FChunk;
    size_t FPos = 0;
    bool FAbandoned = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the read size, the second the order of reads; the rest is the stream.
    const size_t chunk = 1 + data[0] % 16;
    const uint8_t plan = data[1];
    TInputSource source(data + 2, size - 2, chunk);
    const TWireLimits limits {64, 256};
    TWireReader reader(source, limits);
    TReply reply;
    std::string line;
    std::string block;
    try {
        for (int step = 0;; ++step) {
            switch ((plan >> (2 * (step % 4))) & 3) {
            case 0:
            case 1:
                ReadReply(reader, reply);
                Check(reply.Code >= 0 && reply.Code <= 999);
                Check(reply.Text.size() >= 2 && reply.Text.ends_with("\r\n"));
                Check(reply.Text.size() <= limits.MaxBlockSize + limits.MaxLineLength + 2);
                break;
            case 2:
                reader.ReadLine(line);
                Check(line.size() <= limits.MaxLineLength);
                Check(line.find('\n') == std::string::npos);
                break;
            case 3:
                reader.ReadBlock(block);
                Check(block.size() <= limits.MaxBlockSize);
                break;
            }
        }
    } catch (const EODBCError &) {
        // The end of the stream, a malformed reply, or a limit: every read ends in one of them.
    }
    return 0;
}
