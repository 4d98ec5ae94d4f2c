// One client connection's socket: bounded line reading with an idle limit, and whole writes.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

class TConnectionStream
{
public:
    enum class TReadResult { Line, Closed, TooLong, Idle };

    // Does not own `socket`: the listener closes it once the session's thread is joined, so that a
    // shutdown from the listener can never hit a descriptor number reused in the meantime.
    TConnectionStream(int socket, std::size_t maxLineLength, int idleTimeoutSeconds);

    // The next line without its LF (and without a CR before it). A line longer than the limit gives
    // TooLong without reading all of it; Idle when nothing came within the idle limit.
    TReadResult ReadLine(std::string &line);
    // Sends everything; false when the peer is gone.
    [[nodiscard]] bool Write(std::string_view data);

private:
    int FSocket;
    std::size_t FMaxLineLength;
    int FIdleTimeoutMs;
    std::string FBuffer;
    std::size_t FStart = 0;
    std::size_t FScanned = 0;
};

} // namespace lumora
