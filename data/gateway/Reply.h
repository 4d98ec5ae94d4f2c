// Reading one reply of the gateway: a three-digit code and its text, on one line or several.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

class TWireReader;

struct TReply
{
    int Code = 0;
    // Each line of the reply from its fifth character on, each followed by CR LF ("200 OK" gives "OK\r\n").
    std::string Text;
};

// Skips blank lines, then reads a reply; a fourth character "-" starts a multi-line reply that ends at the
// line beginning with the code and a blank, or at a line shorter than four characters. Lines are trimmed
// of blanks and control characters. A first line without a three-digit code fails with EODBCError.
void ReadReply(TWireReader &reader, TReply &reply);

// The reply text as an error message: without the line end after its last line.
std::string ReplyMessage(std::string_view text);

} // namespace lumora
