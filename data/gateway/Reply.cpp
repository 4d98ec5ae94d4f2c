// Reading one reply of the gateway.
#include "data/gateway/Reply.h"

#include "data/gateway/GatewayErrors.h"
#include "data/gateway/Transport.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The excerpt of an unreadable reply shown in the error; a hostile line may be huge.
constexpr std::size_t MaxExcerpt = 80;

void AppendLineText(std::string &text, std::string_view line)
{
    // Only text after the code and its fourth character is kept, so a bare "200" or "200-" adds
    // nothing but CR LF.
    if (line.size() > 4)
        text.append(line.substr(4));
    text.append("\r\n");
}

} // namespace

void ReadReply(TWireReader &reader, TReply &reply)
{
    std::string raw;
    std::string line;
    // Blank lines before the reply are skipped; if the stream ends meanwhile, ReadLine throws
    // EConnectionClosed.
    do {
        reader.ReadLine(raw);
        line = Trim(raw);
    } while (line.empty());

    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        throw EODBCError("Malformed reply from ODBCServer: \"" + line.substr(0, MaxExcerpt) + "\"");
    // The three checked digits give the code, e.g. "250-Ready" gives 2*100 + 5*10 + 0 = 250.
    reply.Code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply.Text.clear();
    AppendLineText(reply.Text, line);
    // Only "-" as the fourth character opens a multi-line reply; "200 OK" and "200" end after this
    // line.
    if (line.size() < 4 || line[3] != '-')
        return;

    const std::string lastLinePrefix = line.substr(0, 3) + ' ';
    const std::size_t cap = reader.Limits().MaxBlockSize;
    for (;;) {
        reader.ReadLine(raw);
        line = Trim(raw);
        AppendLineText(reply.Text, line);
        // The cap is checked after each append, so the text may exceed it by one line before
        // FailLimit closes the connection.
        if (reply.Text.size() > cap)
            reader.FailLimit("Reply from ODBCServer is longer than "
                + IntToStr(static_cast<std::int64_t>(cap)) + " bytes; the connection has been closed");
        // An empty trimmed line inside a multi-line reply also ends it, because it is shorter than
        // four characters.
        if (line.size() < 4 || SameText(std::string_view(line).substr(0, 4), lastLinePrefix))
            return;
    }
}

std::string ReplyMessage(std::string_view text)
{
    // Only the final CR LF goes; inner line ends stay, so "a\r\nb\r\n" gives "a\r\nb".
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    return std::string(text);
}

} // namespace lumora
