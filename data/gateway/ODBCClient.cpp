// One connection to the gateway server and the exchanges of its line protocol.
#include "data/gateway/ODBCClient.h"

#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

const char *const TooManyConnections
    = "Maximalt antal anslutningar till ODBCServer har uppnåtts. Försök igen senare";

// Statements travel as one line, so a CR LF pair becomes one blank. A lone CR or LF becomes a blank too:
// sent as it is, it would end the line there and the server would run the rest as a command of its own.
std::string StatementText(std::string_view statement)
{
    std::string line = StringReplace(statement, "\r\n", " ");
    for (char &c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

std::string OpenLine(const std::string &dataSource, const std::string &userId, const std::string &password)
{
    return "open " + dataSource + " " + userId + " " + password;
}

std::string SystemRequestLine(TSystemRequest kind, std::string_view argument)
{
    switch (kind) {
    case TSystemRequest::GetConfig:
        return "sys getconfig";
    case TSystemRequest::SetConfig:
        return "sys setconfig";
    case TSystemRequest::DataSourceNames:
        return "sys datasourcenames ";
    case TSystemRequest::DatabaseNames:
        return "sys databasenames ";
    case TSystemRequest::TableNames:
        return "sys tablenames " + std::string(argument);
    case TSystemRequest::IndexNames:
        return "sys indexnames " + std::string(argument);
    case TSystemRequest::IndexFields:
        return "sys indexfields " + std::string(argument);
    case TSystemRequest::DefaultIndexFields:
        return "sys defaultindexfields " + std::string(argument);
    case TSystemRequest::CustomData:
        return "sys customdata ";
    }
    throw EODBCError("Unknown system request " + IntToStr(static_cast<int>(kind)));
}

} // namespace

TODBCClient::TODBCClient(std::string host, int connectTimeoutMs, int port, TWireLimits limits)
    : FConnection(std::make_unique<TTcpConnection>(limits))
    , FHost(std::move(host))
    , FPort(port)
    , FConnectTimeout(connectTimeoutMs)
{
    try {
        FConnection->Connect(FHost, FPort, FConnectTimeout);
    } catch (const ESocketError &error) {
        // The port is named too: a gateway on another port than the one configured is a common mistake.
        throw EODBCError(
            "Unable to connect to ODBCserver \"" + EndpointText(FHost, FPort) + "\": " + error.Message());
    }
    FIsConnected = true;
    ReadGreeting();
    FRowsPerFetch = DefaultRowsPerFetch;
    FEof = false;
    FLocalAddress = FConnection->LocalAddress();
}

// The connection closes its socket without sending or reading anything: waiting here for answers still
// due to "clear" would hang the program's end while the gateway's host is unreachable.
TODBCClient::~TODBCClient() = default;

void TODBCClient::ReadGreeting()
{
    ReadLine(FGreeting);
    if (FGreeting.starts_with("300"))
        throw EODBCError(TooManyConnections);
}

void TODBCClient::Reconnect()
{
    FConnection->Close();
    FClearAnswerDue = false;
    FRenewDue = false;
    try {
        FConnection->Connect(FHost, FPort, FConnectTimeout);
    } catch (const ESocketError &) {
        throw EODBCError("Connection to ODBCServer lost");
    }
    FIsConnected = true;
    ReadGreeting();
    // What the server held for the old connection (result set, prepared statement, transaction) is gone;
    // only the open database is restored.
    if (!FDataSource.empty())
        SendCommand(OpenLine(FDataSource, FUserId, FPassword), {200});
    FIsConnected = true;
}

// Runs `exchange(false)`; after a socket error (or, for statements, a connection the server closed)
// reconnects and runs `exchange(true when the server had closed)` once more. Any other error, and any
// error of the second attempt, passes to the caller.
template<typename Exchange> auto TODBCClient::WithRetry(TRetryOn retryOn, Exchange &&exchange)
{
    bool afterClosed = false;
    try {
        return exchange(false);
    } catch (const ESocketError &) {
    } catch (const EConnectionClosed &) {
        if (retryOn == TRetryOn::SocketError)
            throw;
        afterClosed = true;
    }
    Reconnect();
    return exchange(afterClosed);
}

void TODBCClient::CheckConnected() const
{
    if (!FIsConnected)
        throw EODBCError("Not connected to ODBCServer.");
}

void TODBCClient::WriteLine(std::string_view line)
{
    FWriteBuffer.assign(line);
    FWriteBuffer.append("\r\n");
    Write(FWriteBuffer);
}

void TODBCClient::Write(std::string_view bytes)
{
    FConnection->Write(bytes);
    FClearIsRedundant = false;
}

void TODBCClient::ReadLine(std::string &line)
{
    FConnection->Reader().ReadLine(line);
}

void TODBCClient::FailWithReply() const
{
    throw EODBCError(ReplyMessage(FReply.Text));
}

int TODBCClient::SendCommand(std::string_view line, std::initializer_list<int> accepted)
{
    TakeLateAnswers();
    WriteLine(line);
    ReadReply(FConnection->Reader(), FReply);
    if (std::find(accepted.begin(), accepted.end(), FReply.Code) == accepted.end())
        FailWithReply();
    return FReply.Code;
}

// A statement that may open a result set travels in one write with the "get" for its first block, which
// saves the round trip between the two. The answer to that "get" follows the statement's reply (and the
// lines after it) on the stream: ReadRowBlockAnswer takes it as the first block after a 200 that opened a
// result set, DropFirstBlockAnswer takes it off the stream after any other outcome.
int TODBCClient::SendStatement(std::string_view line, std::initializer_list<int> accepted)
{
    TakeLateAnswers();
    FWriteBuffer.assign(line);
    FWriteBuffer.append("\r\nget ").append(IntToStr(FRowsPerFetch)).append("\r\n");
    Write(FWriteBuffer);
    try {
        ReadReply(FConnection->Reader(), FReply);
    } catch (const ESocketError &) {
        throw; // the retry renews the connection
    } catch (const EConnectionClosed &) {
        throw;
    } catch (const Exception &) {
        // An unreadable reply leaves the answer to the "get" somewhere behind it.
        FRenewDue = true;
        throw;
    }
    if (std::find(accepted.begin(), accepted.end(), FReply.Code) == accepted.end()) {
        DropFirstBlockAnswer();
        FailWithReply();
    }
    return FReply.Code;
}

// The server had no result set for the "get" sent with the statement; whatever it answered is dropped.
// When even that cannot be read, the stream position is lost and the connection is renewed before its
// next command.
void TODBCClient::DropFirstBlockAnswer()
{
    try {
        TReply answer;
        ReadReply(FConnection->Reader(), answer);
        if (answer.Code == 200) {
            std::string block;
            FConnection->Reader().ReadBlock(block);
        }
    } catch (const Exception &) {
        FRenewDue = true;
    }
}

bool TODBCClient::ReadRowBlockAnswer()
{
    FRowBlock.clear();
    FRowPos = 0;
    ReadReply(FConnection->Reader(), FReply);
    if (FReply.Code != 200 && FReply.Code != 522)
        FailWithReply();
    if (FReply.Code == 200)
        FConnection->Reader().ReadBlock(FRowBlock);
    return FReply.Code == 522;
}

void TODBCClient::ReadLinesUntilDot(TStringList &lines)
{
    // The answer has no length of its own; cap what it may allocate like one data block.
    const std::size_t cap = FConnection->Reader().Limits().MaxBlockSize;
    std::size_t total = 0;
    std::string line;
    for (;;) {
        ReadLine(line);
        if (line == ".")
            return;
        total += line.size() + sizeof(std::string);
        if (total > cap)
            FConnection->Reader().FailLimit("Answer from ODBCServer is longer than "
                + IntToStr(static_cast<std::int64_t>(cap)) + " bytes; the connection has been closed");
        lines.Add(line);
    }
}

void TODBCClient::OpenDatabase(
    const std::string &dataSource, const std::string &userId, const std::string &password)
{
    CheckConnected();
    SendCommand(OpenLine(dataSource, userId, password), {200});
    FDataSource = dataSource;
    FUserId = userId;
    FPassword = password;
}

void TODBCClient::ExecQuery(std::string_view statement)
{
    FFieldCount = 0;
    const std::string line = "sql " + StatementText(statement);
    const int code = WithRetry(TRetryOn::SocketErrorOrClosed, [&](bool) {
        return SendStatement(line, {200, 201, 512});
    });
    if (code == 512) {
        DropFirstBlockAnswer();
        FailWithReply();
    }
    if (code == 201) {
        std::string count;
        ReadLine(count);
        std::string ignored;
        ReadLine(ignored);
        DropFirstBlockAnswer();
        FRowsAffected = StrToInt(count);
        return;
    }
    FResultReplyText = FReply.Text;
    OpenResultSet();
}

// The first block's answer is on the stream before anything asked after the statement, "info " included.
void TODBCClient::OpenResultSet()
{
    const bool eof = ReadRowBlockAnswer();
    ReadFieldDefs();
    FFieldCount = FFieldDefs.Count();
    FEof = eof;
    if (FEof)
        FRowValues.clear();
    else
        NextRow();
}

void TODBCClient::ExecCommand(std::string_view statement)
{
    CheckConnected();
    FFieldCount = 0;
    // Servers after 1.7 answer "execsql2" with the count in the reply itself. The comparison is ordinal,
    // so "1.7x" and "1.8" select it and "1.10" does not.
    const bool countInReply = UpperCase(FGreeting) > "200 ODBCSERVER 1.7";
    const std::string line = (countInReply ? "execsql2 " : "execsql ") + StatementText(statement);
    const int code = WithRetry(TRetryOn::SocketErrorOrClosed, [&](bool afterClosed) {
        return afterClosed ? SendCommand(line, {200, 512, 201}) : SendCommand(line, {200, 512});
    });
    if (code == 512)
        FailWithReply();
    if (code == 201)
        return; // only accepted from the retry after a closed connection; the count is not known
    if (countInReply) {
        const std::string_view text = FReply.Text;
        FRowsAffected = StrToIntDef(text.substr(0, text.find("\r\n")), 0);
        return;
    }
    std::string text;
    ReadLine(text);
    FRowsAffected = StrToInt(text);
    ReadLine(text);
}

void TODBCClient::ExecBatch(const TStringList &statements)
{
    CheckConnected();
    std::string request = "sqlbatch\r\n";
    for (const std::string &statement : statements)
        request.append(StatementText(statement)).append("\r\n");
    request.append(".\r\n");
    const std::string result = WithRetry(TRetryOn::SocketErrorOrClosed, [&](bool) {
        TakeLateAnswers();
        Write(request);
        std::string line;
        ReadLine(line);
        return line;
    });
    if (result.starts_with("512"))
        throw EODBCError(result);
}

void TODBCClient::NextRow()
{
    if (FEof)
        throw EODBCError("Read past end-of-file not allowed");
    if (FRowPos >= FRowBlock.size()) {
        FEof = FetchBlock(FRowsPerFetch);
        if (FEof) {
            FRowValues.clear();
            return;
        }
    }
    const char *row = FRowBlock.data() + FRowPos;
    const std::size_t available = FRowBlock.size() - FRowPos;
    const auto *end = static_cast<const char *>(std::memchr(row, '\0', available));
    const std::size_t length = end ? static_cast<std::size_t>(end - row) : available;
    ParseRowText(std::string_view(row, length), FRowValues);
    FRowPos += std::min(length + 1, available);
}

bool TODBCClient::FetchBlock(int rows)
{
    FRowBlock.clear();
    FRowPos = 0;
    TakeLateAnswers();
    WriteLine("get " + IntToStr(rows));
    return ReadRowBlockAnswer();
}

void TODBCClient::ReadFieldDefs()
{
    FFieldDefs.Clear();
    std::string document;
    if (FResultReplyText == "OK\r\n") {
        SendCommand("info ", {200});
        FConnection->Reader().ReadBlock(document);
    } else {
        document = FResultReplyText;
    }
    ReadFieldDefsDocument(std::move(document), FFieldDefs);
}

void TODBCClient::PrepareStatement(std::string_view statement)
{
    CheckConnected();
    SendCommand("prep " + StatementText(statement), {200});
}

void TODBCClient::ExecPrepared(TStringList &values)
{
    CheckConnected();
    std::string line = "exec ";
    for (int i = 0; i < values.Count(); ++i) {
        if (i > 0)
            line += ',';
        line += values[i];
    }
    const int code = SendStatement(line, {200, 201});
    const std::string replyText = FReply.Text;
    std::string count;
    std::string text;
    ReadLine(text);
    if (code == 201) {
        count = text;
        ReadLine(text);
    }
    TStringList collected;
    if (text != ".") {
        collected.Add(text);
        ReadLinesUntilDot(collected);
    }
    if (code == 201) {
        DropFirstBlockAnswer();
        FRowsAffected = StrToInt(count);
    }
    // Each line sets the value of its name, as the list's own name=value access does (an empty value
    // removes the entry).
    for (const std::string &entry : collected) {
        const std::size_t separator = entry.find('=');
        if (separator == std::string::npos)
            values.SetValue(entry, "");
        else
            values.SetValue(
                std::string_view(entry).substr(0, separator), std::string_view(entry).substr(separator + 1));
    }
    if (code == 200) {
        FResultReplyText = replyText;
        OpenResultSet();
    }
}

// The answer to "clear" carries nothing the client acts on, so it is not waited for: the next command
// (another "clear" too) takes it off the connection first, before anything of that command is sent, so
// that a refused or broken "clear" can still be answered by a new connection. A "clear" right after
// another one, with no command between them, has nothing left to release and is not sent: a dataset
// closing after its last row and the pool taking the connection back each ask for one.
void TODBCClient::ClearStatement()
{
    CheckConnected();
    if (FClearIsRedundant)
        return;
    try {
        TakeLateAnswers();
        WriteLine("clear");
        FClearAnswerDue = true;
        FClearIsRedundant = true;
    } catch (const Exception &) {
        // The statement is given up either way; a broken connection shows on its next use.
    }
}

// Whatever went wrong with "clear" is ignored: a late answer that is not 200 leaves the stream in doubt,
// and a connection found closed or broken is of no more use, so both are replaced by a new connection
// under the reconnect rules, as is a connection whose stream position was lost before. Only a failure of
// that reconnect reaches the caller.
void TODBCClient::TakeLateAnswers()
{
    if (FClearAnswerDue) {
        FClearAnswerDue = false;
        bool renew = true;
        try {
            TReply answer;
            ReadReply(FConnection->Reader(), answer);
            renew = answer.Code != 200;
        } catch (const Exception &) {
            // closed, reset, silent or unreadable: renewed below
        }
        FRenewDue = FRenewDue || renew;
    }
    if (FRenewDue)
        Reconnect();
}

void TODBCClient::StartTransaction()
{
    CheckConnected();
    SendCommand("tran start", {200});
}

void TODBCClient::Commit()
{
    CheckConnected();
    SendCommand("tran commit", {200});
}

void TODBCClient::Rollback()
{
    CheckConnected();
    SendCommand("tran rollback", {200});
}

void TODBCClient::SystemRequest(TSystemRequest kind, std::string_view argument, TStringList &list)
{
    CheckConnected();
    const std::string line = SystemRequestLine(kind, argument);
    WithRetry(TRetryOn::SocketError, [&](bool) { return SendCommand(line, {200}); });
    if (kind != TSystemRequest::SetConfig) {
        ReadLinesUntilDot(list);
        return;
    }
    // The server reads the settings up to the next command; there is no count and no terminating line.
    std::string request;
    for (const std::string &entry : list)
        request.append(entry).append("\r\n");
    if (!request.empty())
        Write(request);
}

} // namespace lumora
