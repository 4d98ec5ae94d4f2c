// The errors of the gateway client: protocol failures and the transport failures the retry rules tell apart.
#pragma once

#include "platform/core/Exceptions.h"

namespace lumora {

// Any failure of a gateway exchange: a refused command, a bad reply, a broken connection.
class EODBCError : public Exception
{
public:
    using Exception::Exception;
};

// The socket reported an error (refused, reset, broken pipe, unknown host, ...).
// Statements and catalogue requests reconnect once and retry after this one.
class ESocketError : public EODBCError
{
public:
    using EODBCError::EODBCError;
};

// The server ended the stream. Statements reconnect once and retry after this one too,
// catalogue requests do not.
class EConnectionClosed : public EODBCError
{
public:
    EConnectionClosed()
        : EODBCError("Connection closed by ODBCServer")
    { }
};

// Connecting took longer than the connect time limit; never retried and never re-worded.
class EConnectTimeout : public EODBCError
{
public:
    EConnectTimeout()
        : EODBCError("Connect timed out.")
    { }
};

// The gateway sent nothing within the read time limit; the connection has been closed, and the
// statement is not retried, since the same wait would only repeat.
class EReadTimeout : public EODBCError
{
public:
    using EODBCError::EODBCError;
};

} // namespace lumora
