// A scripted gateway on loopback for the client tests: it accepts connections, expects exact command
// lines and plays canned answers, including the misbehaviour a real server shows only by accident
// (closing or resetting the connection mid-statement, refusing connections, answering 300, falling
// silent).
#pragma once

#include "platform/core/StrUtils.h"

#include <asio.hpp>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumora::test {

struct TStep
{
    enum class TKind { Accept, Send, Expect, Close, Reset, StopListening, AwaitClose };
    TKind Kind;
    std::string Text;
};

inline TStep Accept()
{
    return {TStep::TKind::Accept, {}};
}
// Raw bytes, sent as they stand.
inline TStep Send(std::string bytes)
{
    return {TStep::TKind::Send, std::move(bytes)};
}
// One line as the server sends it: the text and CR LF.
inline TStep SendLine(std::string_view line)
{
    return Send(std::string(line) + "\r\n");
}
// The next command line the client must send, without its CR LF.
inline TStep Expect(std::string line)
{
    return {TStep::TKind::Expect, std::move(line)};
}
// Closes the connection in order (the client reads the end of the stream).
inline TStep Close()
{
    return {TStep::TKind::Close, {}};
}
// Aborts the connection (the client reads "connection reset", a socket error).
inline TStep Reset()
{
    return {TStep::TKind::Reset, {}};
}
// Closes the listening socket, so that the next connection attempt is refused.
inline TStep StopListening()
{
    return {TStep::TKind::StopListening, {}};
}

// Sends nothing and waits for the client to close the connection, as a gateway that has fallen silent.
// A client still connected after half a minute is a fault; the fake then closes, so that the test ends.
inline TStep AwaitClose()
{
    return {TStep::TKind::AwaitClose, {}};
}

// A data block: 4-byte big-endian length, then the bytes.
inline std::string Block(std::string_view payload)
{
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string block {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
        static_cast<char>(n)};
    block.append(payload);
    return block;
}

// A row block: each row text followed by a 0x00 byte.
inline std::string Rows(std::initializer_list<std::string_view> rows)
{
    std::string payload;
    for (std::string_view row : rows) {
        payload.append(row);
        payload.push_back('\0');
    }
    return payload;
}

class TFakeGateway
{
public:
    explicit TFakeGateway(std::vector<TStep> script)
        : FScript(std::move(script))
        , FAcceptor(FIo, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
        , FPort(FAcceptor.local_endpoint().port())
        , FThread([this] { Run(); })
    { }

    ~TFakeGateway()
    {
        if (FThread.joinable())
            Finish();
    }

    int Port() const { return FPort; }

    // Waits for the script to end and returns what went wrong, one line per fault. Call it after the
    // client under test is destroyed: the fake reads until the client has closed its connection, so that
    // a command the script did not expect is reported too.
    std::vector<std::string> Finish()
    {
        FStopping = true;
        // Unblocks a script still waiting for a connection the client never made; otherwise the
        // connection just waits in the backlog until the listener closes.
        asio::io_context io;
        asio::ip::tcp::socket poke(io);
        std::error_code ignored;
        poke.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), FPort), ignored);
        FThread.join();
        return FFaults;
    }

private:
    void Run()
    {
        std::size_t stepIndex = 0;
        for (; stepIndex < FScript.size(); ++stepIndex) {
            if (!RunStep(FScript[stepIndex])) {
                FFaults.push_back("script stopped at step " + IntToStr(static_cast<std::int64_t>(stepIndex)));
                CloseConnection();
                return;
            }
        }
        DrainUntilClosed();
    }

    bool RunStep(const TStep &step)
    {
        std::error_code error;
        switch (step.Kind) {
        case TStep::TKind::Accept:
            CloseConnection();
            FAcceptor.accept(FSocket, error);
            if (error || FStopping) {
                FFaults.push_back("the client did not connect");
                return false;
            }
            // Answers go out in several small writes; without this each waits for the client's delayed ACK.
            FSocket.set_option(asio::ip::tcp::no_delay(true), error);
            return true;
        case TStep::TKind::Send:
            asio::write(FSocket, asio::buffer(step.Text), error);
            if (error)
                FFaults.push_back("send failed: " + error.message());
            return !error;
        case TStep::TKind::Expect: {
            std::string line;
            if (!ReadLine(line)) {
                FFaults.push_back("expected \"" + step.Text + "\", the connection ended");
                return false;
            }
            if (line != step.Text) {
                FFaults.push_back("expected \"" + step.Text + "\", got \"" + line + "\"");
                return false;
            }
            return true;
        }
        case TStep::TKind::Close:
            CloseConnection();
            return true;
        case TStep::TKind::Reset:
            FSocket.set_option(asio::socket_base::linger(true, 0), error);
            CloseConnection();
            return true;
        case TStep::TKind::StopListening:
            FAcceptor.close(error);
            return true;
        case TStep::TKind::AwaitClose:
            return AwaitClientClose();
        }
        return false;
    }

    bool AwaitClientClose()
    {
        // Far beyond any time limit a test sets, and short of the client's default read time limit, so that a
        // client that waits for an answer here is caught.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        if (!FPending.empty())
            FFaults.push_back("unexpected bytes \"" + FPending + "\" to a silent gateway");
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watch {FSocket.native_handle(), POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&watch, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                FFaults.push_back("the client kept waiting on a silent gateway");
                CloseConnection();
                return false;
            }
            char chunk[4096];
            std::error_code error;
            const std::size_t n = FSocket.read_some(asio::buffer(chunk), error);
            if (error) {
                CloseConnection();
                return true;
            }
            FFaults.push_back("unexpected bytes \"" + std::string(chunk, n) + "\" to a silent gateway");
        }
    }

    // A command line ends with CR LF; a lone LF is part of the line, so that it can be checked.
    bool ReadLine(std::string &line)
    {
        for (;;) {
            const std::size_t end = FPending.find("\r\n");
            if (end != std::string::npos) {
                line = FPending.substr(0, end);
                FPending.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            std::error_code error;
            const std::size_t n = FSocket.read_some(asio::buffer(chunk), error);
            if (error)
                return false;
            FPending.append(chunk, n);
        }
    }

    void DrainUntilClosed()
    {
        if (!FSocket.is_open())
            return;
        std::string line;
        while (ReadLine(line))
            FFaults.push_back("unexpected command \"" + line + "\"");
        if (!FPending.empty())
            FFaults.push_back("unexpected bytes \"" + FPending + "\"");
        CloseConnection();
    }

    void CloseConnection()
    {
        std::error_code ignored;
        FSocket.close(ignored);
        FPending.clear();
    }

    std::vector<TStep> FScript;
    asio::io_context FIo;
    asio::ip::tcp::acceptor FAcceptor;
    asio::ip::tcp::socket FSocket {FIo};
    int FPort;
    std::string FPending;
    std::vector<std::string> FFaults;
    std::atomic<bool> FStopping {false};
    std::thread FThread;
};

} // namespace lumora::test
