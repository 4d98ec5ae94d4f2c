// One client connection's socket: bounded line reading with an idle limit, and whole writes.
#include "tools/odbcserver/ConnectionStream.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace lumora {

namespace {

// Reads a line from FBuffer, where FStart marks the first unconsumed byte and FScanned how far the
// LF search has reached, so each byte is searched once. Consumed bytes are dropped only before the
// next poll and recv, and each recv appends at most ReadChunk bytes. Write sends straight to the
// socket and never touches the buffer.
constexpr std::size_t ReadChunk = 64 * 1024;

} // namespace

TConnectionStream::TConnectionStream(int socket, std::size_t maxLineLength, int idleTimeoutSeconds)
    : FSocket(socket)
    , FMaxLineLength(maxLineLength)
    , FIdleTimeoutMs(idleTimeoutSeconds > 0 ? idleTimeoutSeconds * 1000 : -1)
{ }

TConnectionStream::TReadResult TConnectionStream::ReadLine(std::string &line)
{
    for (;;) {
        const std::size_t end = FBuffer.find('\n', FScanned);
        if (end != std::string::npos) {
            std::size_t lineEnd = end;
            // The CR is stripped only when it lies inside the current line, so a bare "\n" never
            // reaches back into the previous line.
            if (lineEnd > FStart && FBuffer[lineEnd - 1] == '\r')
                --lineEnd;
            // FStart is not advanced here, so the overlong line stays in FBuffer.
            if (lineEnd - FStart > FMaxLineLength)
                return TReadResult::TooLong;
            line.assign(FBuffer, FStart, lineEnd - FStart);
            FStart = end + 1;
            FScanned = FStart;
            return TReadResult::Line;
        }
        // No LF occurs up to the buffer's end, so the next search starts at the newly received
        // bytes.
        FScanned = FBuffer.size();
        // One byte of slack for the CR that may still come before the LF.
        if (FBuffer.size() - FStart > FMaxLineLength + 1)
            return TReadResult::TooLong;
        // This moves the partial line to the front, and FScanned shifts by the same amount so that
        // it still points past the bytes already searched.
        if (FStart > 0) {
            FBuffer.erase(0, FStart);
            FScanned -= FStart;
            FStart = 0;
        }
        pollfd waiter {FSocket, POLLIN, 0};
        const int ready = poll(&waiter, 1, FIdleTimeoutMs);
        if (ready == 0)
            return TReadResult::Idle;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return TReadResult::Closed;
        }
        const std::size_t old = FBuffer.size();
        FBuffer.resize(old + ReadChunk);
        const ssize_t got = recv(FSocket, FBuffer.data() + old, ReadChunk, 0);
        if (got < 0 && errno == EINTR) {
            FBuffer.resize(old);
            continue;
        }
        // Both an orderly close (0) and an error other than EINTR end the stream as Closed.
        if (got <= 0) {
            FBuffer.resize(old);
            return TReadResult::Closed;
        }
        FBuffer.resize(old + static_cast<std::size_t>(got));
    }
}

bool TConnectionStream::Write(std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE. A partial
        // send loops on the remaining bytes.
        const ssize_t sent = send(FSocket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace lumora
