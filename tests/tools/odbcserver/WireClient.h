// A raw socket client for the gateway protocol, written for the tests: replies, data blocks and the
// row-value syntax as a client reads them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::test {

using TValue = std::optional<std::string>; // nullopt = NULL
using TRow = std::vector<TValue>;

struct TReply
{
    std::string Code;
    std::vector<std::string> Lines; // each line from its 5th character
};

// Parses one row text: values separated by commas or blanks, quoted values with doubled quotes,
// the single byte 0xFF as NULL.
inline TRow ParseRow(const std::string &text)
{
    TRow values;
    std::size_t i = 0;
    const auto isSpace = [&](std::size_t at) {
        return at < text.size() && static_cast<unsigned char>(text[at]) >= 0x01
            && static_cast<unsigned char>(text[at]) <= 0x20;
    };
    while (isSpace(i))
        ++i;
    while (i < text.size()) {
        std::string value;
        bool quoted = false;
        if (text[i] == '"') {
            quoted = true;
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && !isSpace(i))
                value += text[i++];
        }
        values.push_back(!quoted && value == "\xFF" ? TValue() : TValue(value));
        while (isSpace(i))
            ++i;
        if (i < text.size() && text[i] == ',') {
            ++i;
            if (i == text.size())
                values.emplace_back(std::string());
            while (isSpace(i))
                ++i;
        }
    }
    return values;
}

// Rows of a row block: each row's text ends with 0x00.
inline std::vector<TRow> ParseBlock(const std::string &block)
{
    std::vector<TRow> rows;
    std::size_t start = 0;
    while (start < block.size()) {
        const std::size_t end = block.find('\0', start);
        if (end == std::string::npos)
            throw std::runtime_error("row without its 0x00");
        rows.push_back(ParseRow(block.substr(start, end - start)));
        start = end + 1;
    }
    return rows;
}

// The text of a field definition's element `tag` (`<size>378</size>` gives "378"); "<missing>" when the
// line has no such element.
inline std::string ElementText(const std::string &line, const std::string &tag)
{
    const std::size_t start = line.find("<" + tag + ">");
    if (start == std::string::npos)
        return "<missing>";
    const std::size_t from = start + tag.size() + 2;
    return line.substr(from, line.find("</" + tag + ">", from) - from);
}

class TWireClient
{
public:
    // Connects to 127.0.0.1:port; the greeting is left for ReadLine.
    explicit TWireClient(int port)
    {
        FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
        const int on = 1;
        setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A server that hangs fails the test instead of stopping it: a read that waits this long ends
        // like a closed connection.
        const timeval limit {120, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~TWireClient() { Close(); }
    TWireClient(const TWireClient &) = delete;
    TWireClient &operator=(const TWireClient &) = delete;

    void Close()
    {
        if (FSocket >= 0)
            close(FSocket);
        FSocket = -1;
    }

    void SendRaw(const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = send(FSocket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error("send failed");
            done += static_cast<std::size_t>(sent);
        }
    }
    void Send(const std::string &line) { SendRaw(line + "\r\n"); }

    // One line without CR LF; nullopt when the server closed the connection.
    std::optional<std::string> TryReadLine()
    {
        std::string line;
        for (;;) {
            const std::size_t end = FBuffer.find('\n');
            if (end != std::string::npos) {
                line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            if (!Fill())
                return std::nullopt;
        }
    }
    std::string ReadLine()
    {
        auto line = TryReadLine();
        if (!line)
            throw std::runtime_error("connection closed by the server");
        return *line;
    }

    TReply ReadReply()
    {
        TReply reply;
        std::string line = ReadLine();
        reply.Code = line.substr(0, 3);
        for (;;) {
            reply.Lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
            if (line.size() < 4 || line[3] != '-')
                return reply;
            line = ReadLine();
        }
    }
    // The whole reply with each line as the server sent it: "200-...", "200 ...".
    std::vector<std::string> ReadRawReply()
    {
        std::vector<std::string> lines {ReadLine()};
        while (lines.back().size() >= 4 && lines.back()[3] == '-')
            lines.push_back(ReadLine());
        return lines;
    }

    std::string ReadBlock()
    {
        const std::string header = ReadBytes(4);
        const std::uint32_t length = (std::uint32_t(std::uint8_t(header[0])) << 24)
            | (std::uint32_t(std::uint8_t(header[1])) << 16) | (std::uint32_t(std::uint8_t(header[2])) << 8)
            | std::uint32_t(std::uint8_t(header[3]));
        return ReadBytes(length);
    }

    // Lines up to (not including) ".".
    std::vector<std::string> ReadList()
    {
        std::vector<std::string> lines;
        for (std::string line = ReadLine(); line != "."; line = ReadLine())
            lines.push_back(line);
        return lines;
    }

    // True when the server closed the connection (nothing more to read).
    bool ClosedByServer() { return !TryReadLine().has_value(); }

    // Sends "get N" and returns the rows of the block, or nullopt for 522.
    std::optional<std::vector<TRow>> Get(int rows)
    {
        Send("get " + std::to_string(rows));
        const TReply reply = ReadReply();
        if (reply.Code == "522")
            return std::nullopt;
        if (reply.Code != "200")
            throw std::runtime_error("get answered " + reply.Code + " " + reply.Lines.front());
        return ParseBlock(ReadBlock());
    }

    // "sql" of a query, then every row through "get" blocks of `perBlock` rows.
    std::vector<TRow> Query(const std::string &statement, int perBlock = 100)
    {
        Send("sql " + statement);
        const TReply reply = ReadReply();
        if (reply.Code != "200")
            throw std::runtime_error("sql answered " + reply.Code + " " + reply.Lines.front());
        std::vector<TRow> rows;
        while (auto block = Get(perBlock))
            rows.insert(rows.end(), block->begin(), block->end());
        return rows;
    }

private:
    bool Fill()
    {
        char chunk[65536];
        const ssize_t got = recv(FSocket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        FBuffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    std::string ReadBytes(std::size_t count)
    {
        while (FBuffer.size() < count) {
            if (!Fill())
                throw std::runtime_error("connection closed inside a block");
        }
        std::string bytes = FBuffer.substr(0, count);
        FBuffer.erase(0, count);
        return bytes;
    }

    int FSocket = -1;
    std::string FBuffer;
};

} // namespace lumora::test
