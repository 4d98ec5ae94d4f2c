// The gateway's byte stream: a TCP connection with a connect time limit, and a buffered reader of
// CR/LF-ended lines and length-prefixed data blocks with caps on what one line or block may allocate.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The protocol sets no length limit; these caps keep a hostile or broken peer from exhausting memory,
// and the read time limit keeps a peer that accepted and then fell silent from freezing the program.
struct TWireLimits
{
    static constexpr std::size_t DefaultLimit = std::size_t(256) * 1024 * 1024;
    static constexpr int DefaultReadTimeoutMs = 60 * 1000;
    std::size_t MaxLineLength = DefaultLimit; // bytes of one line, line end not counted
    std::size_t MaxBlockSize = DefaultLimit; // one data block, a multi-line reply, or a list of answer lines
    // How long one read may wait for the peer's next bytes; a slow answer that keeps coming is not cut off.
    int ReadTimeoutMs = DefaultReadTimeoutMs;
};

// "host:port" as a person would write it to reach the gateway ("[::1]:8888" for an IPv6 address).
std::string EndpointText(const std::string &host, int port);

// Where the reader's bytes come from.
class TByteSource
{
public:
    virtual ~TByteSource() = default;
    // Reads at least one byte into `buffer` and returns how many; 0 at the end of the stream.
    // Throws ESocketError on a transport error.
    virtual std::size_t ReadSome(char *buffer, std::size_t size) = 0;
    // Gives up the stream after a protocol violation: its position is lost, so nothing more may be read.
    virtual void Abandon() noexcept { }
};

class TWireReader
{
public:
    TWireReader(TByteSource &source, TWireLimits limits);

    // One line up to LF, without the LF and without one CR just before it.
    // Throws EConnectionClosed when the stream ends first.
    void ReadLine(std::string &line);
    // A 4-byte big-endian length, then exactly that many bytes; `block` keeps its capacity.
    void ReadBlock(std::string &block);
    // Forgets buffered bytes (the stream was replaced).
    void Reset() noexcept;

    const TWireLimits &Limits() const noexcept { return FLimits; }
    // Abandons the source and throws EODBCError with `message`: after an oversized line or block the
    // stream position is unknown, so the connection cannot be used any further.
    [[noreturn]] void FailLimit(const std::string &message);

private:
    bool Fill();
    void ReadExact(char *target, std::size_t size);

    TByteSource &FSource;
    TWireLimits FLimits;
    std::vector<char> FBuffer;
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
};

// One TCP connection to the gateway; connecting and every read have a time limit.
class TTcpConnection final : public TByteSource
{
public:
    explicit TTcpConnection(TWireLimits limits = {});
    ~TTcpConnection() override;
    TTcpConnection(const TTcpConnection &) = delete;
    TTcpConnection &operator=(const TTcpConnection &) = delete;

    // Connects (closing any earlier connection first) and turns the Nagle algorithm off.
    // A `timeoutMs` of 0 or less waits as long as the system does.
    // Throws ESocketError (refused, unknown host, ...) or EConnectTimeout.
    void Connect(const std::string &host, int port, int timeoutMs);
    // Closes without sending anything; never throws.
    void Close() noexcept;
    // Writes every byte. Throws ESocketError.
    void Write(std::string_view bytes);
    // "host:port" of the last Connect, for messages.
    std::string Endpoint() const { return EndpointText(FHost, FPort); }
    // The local IP address of the connection, empty when not connected.
    std::string LocalAddress() const;

    TWireReader &Reader() noexcept { return FReader; }

    // Waits at most the read time limit for the first byte; when it runs out the connection is closed
    // and EReadTimeout names the gateway.
    std::size_t ReadSome(char *buffer, std::size_t size) override;
    void Abandon() noexcept override { Close(); }

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TWireReader FReader;
    int FReadTimeoutMs;
    std::string FHost;
    int FPort = 0;
};

} // namespace lumora
