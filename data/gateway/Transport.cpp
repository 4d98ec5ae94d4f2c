// The gateway's TCP connection (standalone Asio) and its line and block reader.
#include "data/gateway/Transport.h"

#include "data/gateway/GatewayErrors.h"
#include "platform/core/StrUtils.h"

#include <asio.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace lumora {

namespace {

// Large enough that a block request rarely needs more than one read for its rows.
constexpr std::size_t ReadChunk = std::size_t(64) * 1024;

std::string DurationText(int ms)
{
    if (ms % 1000 != 0)
        return IntToStr(ms) + " ms";
    return ms == 1000 ? std::string("1 second") : IntToStr(ms / 1000) + " seconds";
}

} // namespace

std::string EndpointText(const std::string &host, int port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + IntToStr(port);
}

// ---------------------------------------------------------------------------------------------------
// TWireReader

TWireReader::TWireReader(TByteSource &source, TWireLimits limits)
    : FSource(source)
    , FLimits(limits)
    , FBuffer(ReadChunk)
{ }

void TWireReader::Reset() noexcept
{
    FBegin = 0;
    FEnd = 0;
}

void TWireReader::FailLimit(const std::string &message)
{
    Reset();
    FSource.Abandon();
    throw EODBCError(message);
}

bool TWireReader::Fill()
{
    if (FBegin == FEnd)
        Reset();
    if (FEnd == FBuffer.size()) {
        // Only reached with unread bytes at the end of a full buffer: move them to the front.
        std::memmove(FBuffer.data(), FBuffer.data() + FBegin, FEnd - FBegin);
        FEnd -= FBegin;
        FBegin = 0;
    }
    const std::size_t n = FSource.ReadSome(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    FEnd += n;
    return n > 0;
}

void TWireReader::ReadLine(std::string &line)
{
    line.clear();
    // A CR may still be waiting for its LF, so one byte more than the limit is allowed until the end.
    const std::size_t cap = FLimits.MaxLineLength + 1;
    const auto lineTooLong = [this] {
        return "Line from ODBCServer is longer than "
            + IntToStr(static_cast<std::int64_t>(FLimits.MaxLineLength))
            + " bytes; the connection has been closed";
    };
    for (;;) {
        const char *begin = FBuffer.data() + FBegin;
        const std::size_t available = FEnd - FBegin;
        const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', available));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - begin) : available;
        if (line.size() + take > cap)
            FailLimit(lineTooLong());
        line.append(begin, take);
        if (lf) {
            FBegin += take + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > FLimits.MaxLineLength)
                FailLimit(lineTooLong());
            return;
        }
        FBegin = FEnd;
        if (!Fill())
            throw EConnectionClosed();
    }
}

void TWireReader::ReadExact(char *target, std::size_t size)
{
    const std::size_t buffered = std::min(size, FEnd - FBegin);
    std::memcpy(target, FBuffer.data() + FBegin, buffered);
    FBegin += buffered;
    // The rest goes straight from the socket into the target, in as few reads as the peer allows.
    for (std::size_t done = buffered; done < size;) {
        const std::size_t n = FSource.ReadSome(target + done, size - done);
        if (n == 0)
            throw EConnectionClosed();
        done += n;
    }
}

void TWireReader::ReadBlock(std::string &block)
{
    unsigned char prefix[4];
    ReadExact(reinterpret_cast<char *>(prefix), sizeof prefix);
    const std::uint32_t length = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16)
        | (std::uint32_t(prefix[2]) << 8) | std::uint32_t(prefix[3]);
    if (length > FLimits.MaxBlockSize)
        FailLimit("Data block from ODBCServer of " + IntToStr(length) + " bytes is larger than the limit of "
            + IntToStr(static_cast<std::int64_t>(FLimits.MaxBlockSize))
            + " bytes; the connection has been closed");
    block.resize(length);
    if (length > 0)
        ReadExact(block.data(), length);
}

// ---------------------------------------------------------------------------------------------------
// TTcpConnection

struct TTcpConnection::TImpl
{
    asio::io_context Io {1};
    asio::ip::tcp::socket Socket {Io};

    // Runs the work started on Io until it is done or `timeoutMs` has passed (no limit for 0 or less).
    void Run(int timeoutMs)
    {
        Io.restart();
        if (timeoutMs > 0)
            Io.run_for(std::chrono::milliseconds(timeoutMs));
        else
            Io.run();
    }
};

TTcpConnection::TTcpConnection(TWireLimits limits)
    : FImpl(std::make_unique<TImpl>())
    , FReader(*this, limits)
    , FReadTimeoutMs(limits.ReadTimeoutMs)
{ }

TTcpConnection::~TTcpConnection()
{
    Close();
}

void TTcpConnection::Close() noexcept
{
    std::error_code ignored;
    FImpl->Socket.close(ignored);
    FReader.Reset();
}

void TTcpConnection::Connect(const std::string &host, int port, int timeoutMs)
{
    using asio::ip::tcp;
    Close();
    FHost = host;
    FPort = port;

    // Resolving and connecting both run on the private io_context so that one time limit covers them.
    tcp::resolver resolver(FImpl->Io);
    bool finished = false;
    bool gaveUp = false;
    std::error_code failure;
    resolver.async_resolve(host, IntToStr(port), tcp::resolver::numeric_service,
        [&](const std::error_code &error, const tcp::resolver::results_type &endpoints) {
            if (error || gaveUp) {
                failure = error;
                finished = true;
                return;
            }
            asio::async_connect(
                FImpl->Socket, endpoints, [&](const std::error_code &connectError, const tcp::endpoint &) {
                    failure = connectError;
                    finished = true;
                });
        });

    FImpl->Run(timeoutMs);

    if (!finished) {
        // Cancel, then let the cancelled handlers run: they refer to this frame.
        gaveUp = true;
        resolver.cancel();
        std::error_code ignored;
        FImpl->Socket.close(ignored);
        FImpl->Io.restart();
        FImpl->Io.run();
        Close();
        throw EConnectTimeout();
    }
    if (failure) {
        Close();
        throw ESocketError(failure.message());
    }
    std::error_code error;
    FImpl->Socket.set_option(tcp::no_delay(true), error);
    if (error) {
        Close();
        throw ESocketError(error.message());
    }
}

// Straight on the socket rather than through the io_context: a row block arrives in a few reads, and
// each one set up and tore down an asynchronous operation with its timer. What has arrived is taken at
// once; only an empty socket is waited for, at most the read time limit.
std::size_t TTcpConnection::ReadSome(char *buffer, std::size_t size)
{
    const int socket = FImpl->Socket.native_handle();
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw ESocketError(std::error_code(errno, std::system_category()).message());
        pollfd ready {socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, FReadTimeoutMs > 0 ? FReadTimeoutMs : -1);
        if (polled < 0 && errno != EINTR)
            throw ESocketError(std::error_code(errno, std::system_category()).message());
        if (polled == 0) {
            Close();
            throw EReadTimeout("ODBCServer " + Endpoint() + " sent nothing for "
                + DurationText(FReadTimeoutMs) + "; the connection has been closed");
        }
    }
}

void TTcpConnection::Write(std::string_view bytes)
{
    std::error_code error;
    asio::write(FImpl->Socket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
        throw ESocketError(error.message());
}

std::string TTcpConnection::LocalAddress() const
{
    std::error_code error;
    const auto endpoint = FImpl->Socket.local_endpoint(error);
    return error ? std::string() : endpoint.address().to_string();
}

} // namespace lumora
