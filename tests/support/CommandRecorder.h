// A relay between a client and the real gateway: every byte passes unchanged in both directions, and the
// command lines the client sends are recorded, each with how many answer bytes the client had been sent
// on its connection before the line arrived.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

struct TRecordedLine
{
    int Connection = 0; // numbered from 0 in the order the client connected
    std::string Text; // without CR LF
    // Total bytes passed from the gateway to the client on this connection when the chunk ending
    // this line arrived; comparing it across lines shows whether a command went out before or
    // after an answer.
    std::size_t AnswerBytesBefore = 0;
};

// A background thread does all the relaying, and the constructor only starts it once the listener
// and the wake pipe are ready; the test thread reads the recorded lines under FMutex.
class TCommandRecorder
{
public:
    explicit TCommandRecorder(int gatewayPort)
        : FGatewayPort(gatewayPort)
    {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then
        // reads back for Port().
        sockaddr_in address = Loopback(0);
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(FListener, 16) != 0 || ::pipe(FWake) != 0)
            throw std::runtime_error("the relay cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Run(); });
    }

    ~TCommandRecorder()
    {
        // Setting the flag and writing one byte to the pipe wakes a poll that would otherwise wait
        // forever; the join comes before any close, so the thread never uses a closed descriptor.
        FStopping = true;
        const char wake = 0;
        (void)!::write(FWake[1], &wake, 1);
        FThread.join();
        for (const TPair &pair : FPairs) {
            ::close(pair.Client);
            ::close(pair.Gateway);
        }
        ::close(FListener);
        ::close(FWake[0]);
        ::close(FWake[1]);
    }
    TCommandRecorder(const TCommandRecorder &) = delete;
    TCommandRecorder &operator=(const TCommandRecorder &) = delete;

    int Port() const { return FPort; }

    std::vector<TRecordedLine> Lines() const
    {
        const std::lock_guard lock(FMutex);
        // The result is a copy taken under the lock, because the relay thread keeps appending.
        return FLines;
    }
    // The command texts alone, from the `from`-th recorded line on.
    std::vector<std::string> Commands(std::size_t from = 0) const
    {
        std::vector<std::string> texts;
        // Taking one snapshot keeps `from` and the size referring to the same list.
        const std::vector<TRecordedLine> lines = Lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            texts.push_back(lines[i].Text);
        return texts;
    }

    // Waits until a line `text` has been recorded; false when none came within a minute.
    bool WaitFor(const std::string &text) const
    {
        // Polls a fresh snapshot every 5 ms and matches the text on any connection.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < limit) {
            for (const TRecordedLine &line : Lines())
                if (line.Text == text)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    struct TPair
    {
        int Client = -1;
        int Gateway = -1;
        int Number = 0;
        std::string Partial; // a command line not ended yet
        std::size_t AnswerBytes = 0;
        // Once false, neither socket of the pair is read again, so nothing more flows either way;
        // the pair stays in FPairs so that the poll indices stay aligned.
        bool Open = true;
    };

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static bool WriteAll(int fd, const char *data, std::size_t size)
    {
        while (size > 0) {
            // send may take only part of the data, hence the loop; MSG_NOSIGNAL makes a closed
            // peer return an error instead of raising SIGPIPE.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void Accept()
    {
        TPair pair;
        pair.Client = ::accept(FListener, nullptr, nullptr);
        if (pair.Client < 0)
            return;
        pair.Gateway = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in gateway = Loopback(FGatewayPort);
        // If the gateway refuses, the client is dropped and no connection number is used up.
        if (::connect(pair.Gateway, reinterpret_cast<sockaddr *>(&gateway), sizeof gateway) != 0) {
            ::close(pair.Client);
            ::close(pair.Gateway);
            return;
        }
        pair.Number = FConnections++;
        FPairs.push_back(std::move(pair));
    }

    // Records the complete lines of what the client sent, then passes the bytes on.
    void FromClient(TPair &pair, const char *data, std::size_t size)
    {
        // Buffering in Partial records a line split across reads only once it is complete: "AB"
        // then "C\r\nD" records "ABC" and keeps "D".
        pair.Partial.append(data, size);
        for (std::size_t end = pair.Partial.find('\n'); end != std::string::npos;
             end = pair.Partial.find('\n')) {
            std::string line = pair.Partial.substr(0, end);
            // CR is removed only right before LF; a bare LF also ends a line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pair.Partial.erase(0, end + 1);
            const std::lock_guard lock(FMutex);
            FLines.push_back({pair.Number, std::move(line), pair.AnswerBytes});
        }
        // The whole chunk is forwarded unchanged after recording, including any unfinished tail.
        pair.Open = WriteAll(pair.Gateway, data, size);
    }

    void Run()
    {
        char buffer[64 * 1024];
        while (!FStopping) {
            // Rebuilt each round: index 0 is the wake pipe, 1 the listener, then the client and
            // gateway of pair i at 2+2i and 3+2i.
            std::vector<pollfd> fds {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
            for (const TPair &pair : FPairs) {
                fds.push_back({pair.Client, static_cast<short>(pair.Open ? POLLIN : 0), 0});
                fds.push_back({pair.Gateway, static_cast<short>(pair.Open ? POLLIN : 0), 0});
            }
            // A failed poll, such as one cut short by a signal, is simply retried.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents != 0)
                return;
            // Each side is read in the order poll reports it; a client's chunk is recorded as a whole before
            // anything more of the gateway's answer is passed on.
            for (std::size_t i = 0; i < FPairs.size(); ++i) {
                TPair &pair = FPairs[i];
                const pollfd &client = fds[2 + 2 * i];
                const pollfd &gateway = fds[3 + 2 * i];
                // revents also reports hang-ups and errors; recv then returns 0 or less, which
                // closes the pair.
                if (pair.Open && client.revents != 0) {
                    const ssize_t n = ::recv(pair.Client, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        pair.Open = false;
                        ::shutdown(pair.Gateway, SHUT_WR);
                    } else {
                        FromClient(pair, buffer, static_cast<std::size_t>(n));
                    }
                }
                if (pair.Open && gateway.revents != 0) {
                    const ssize_t n = ::recv(pair.Gateway, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        pair.Open = false;
                        ::shutdown(pair.Client, SHUT_WR);
                    } else {
                        // Counted before writing, so the tally is what the gateway sent, even if
                        // the write to the client fails.
                        pair.AnswerBytes += static_cast<std::size_t>(n);
                        pair.Open = WriteAll(pair.Client, buffer, static_cast<std::size_t>(n));
                    }
                }
            }
            // Accepting only after the loop keeps FPairs from growing (and reallocating) while
            // `pair` references and fds indices are in use.
            if (fds[1].revents != 0)
                Accept();
        }
    }

    int FGatewayPort;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    // Touched only by the relay thread, like FPairs until the destructor's join.
    int FConnections = 0;
    std::vector<TPair> FPairs;
    // Guards FLines alone; mutable so that the const readers can lock it.
    mutable std::mutex FMutex;
    std::vector<TRecordedLine> FLines;
    // Atomic because the destructor writes it from another thread.
    std::atomic<bool> FStopping = false;
    std::thread FThread;
};

} // namespace lumora::test
