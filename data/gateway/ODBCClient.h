// One connection to the gateway server (ODBCServer): statements, result sets read block by block,
// prepared statements, transactions and catalogue requests over its line protocol.
#pragma once

#include "data/gateway/FieldDefs.h"
#include "data/gateway/GatewayErrors.h"
#include "data/gateway/Reply.h"
#include "data/gateway/RowText.h"
#include "data/gateway/Transport.h"
#include "data/gateway/XMLParser.h"
#include "platform/core/StringList.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The catalogue and configuration requests of SystemRequest; the values are the protocol's kinds 0-8.
enum class TSystemRequest : int {
    GetConfig = 0, // "sys getconfig"
    SetConfig = 1, // "sys setconfig", then the list's strings as lines
    DataSourceNames = 2, // "sys datasourcenames "
    DatabaseNames = 3, // "sys databasenames "
    TableNames = 4, // "sys tablenames " + argument
    IndexNames = 5, // "sys indexnames " + table
    IndexFields = 6, // "sys indexfields " + table ";" index
    DefaultIndexFields = 7, // "sys defaultindexfields " + table
    CustomData = 8, // "sys customdata ": name=value lines
};

// Used by one thread at a time; it has no lock of its own.
class TODBCClient
{
public:
    static constexpr int DefaultRowsPerFetch = 200;

    // Connects at once and reads the greeting. Fails with EODBCError
    // "Unable to connect to ODBCserver "host:port": reason" on a socket error, with EConnectTimeout when
    // the time limit runs out, and with the "too many connections" error when the greeting starts with
    // "300". Every read waits at most `limits.ReadTimeoutMs` (EReadTimeout, the connection is dropped).
    TODBCClient(std::string host, int connectTimeoutMs, int port, TWireLimits limits = {});
    // Closes the socket without sending or reading anything.
    ~TODBCClient();
    TODBCClient(const TODBCClient &) = delete;
    TODBCClient &operator=(const TODBCClient &) = delete;

    // "open": the three values are separated by single blanks, so none of them can contain a blank.
    // Remembered on success, so that a reconnect opens the same database again.
    void OpenDatabase(const std::string &dataSource, const std::string &userId, const std::string &password);

    // A statement that may return rows. Afterwards either a result set is open (FieldDefs, FieldCount,
    // Eof, and RowValues holding the first row unless Eof) or RowsAffected holds the reported count.
    // The "get" for the first block goes out with the statement; when no result set opens, its answer
    // is read and dropped.
    void ExecQuery(std::string_view statement);
    // A statement without rows; RowsAffected holds the count afterwards.
    void ExecCommand(std::string_view statement);
    // Several statements in one exchange; each is sent as one line as it stands.
    void ExecBatch(const TStringList &statements);

    // Makes the next row current, fetching the next block when this one is used up; Eof when there is
    // none (RowValues is then empty). Fails with "Read past end-of-file not allowed" when Eof is set.
    void NextRow();
    // Asks for the next block of `rows` rows; true when the server has no more.
    [[nodiscard]] bool FetchBlock(int rows);
    // Replaces FieldDefs with the definitions of the result set just opened, from the reply itself or
    // from an "info " request when the reply was a plain "OK".
    void ReadFieldDefs();

    void PrepareStatement(std::string_view statement);
    // Runs the prepared statement with `values` joined by "," (unquoted), with the "get" for the first
    // block in the same write as for ExecQuery. The name=value lines the
    // server sends back are stored into the same list, each setting the value of its name.
    void ExecPrepared(TStringList &values);
    // Releases the server's statement and result set; any failure of the exchange is ignored. Its answer
    // is taken by the next command before that command is sent; an answer other than 200, or a
    // connection found closed, renews the connection first. Nothing is sent when the last command was
    // "clear" already.
    void ClearStatement();

    void StartTransaction();
    void Commit();
    void Rollback();

    // Appends the lines of the answer to `list` (it is not emptied first); SetConfig sends the list.
    void SystemRequest(TSystemRequest kind, std::string_view argument, TStringList &list);

    const std::string &Greeting() const noexcept { return FGreeting; }
    int FieldCount() const noexcept { return FFieldCount; }
    const TFieldDefs &FieldDefs() const noexcept { return FFieldDefs; }
    // Values of the current row in field order; IsNullValue tells the gateway's NULL.
    const std::vector<std::string> &RowValues() const noexcept { return FRowValues; }
    bool Eof() const noexcept { return FEof; }
    int RowsAffected() const noexcept { return FRowsAffected; }
    const std::string &LocalAddress() const noexcept { return FLocalAddress; }
    int RowsPerFetch() const noexcept { return FRowsPerFetch; }
    void SetRowsPerFetch(int rows) noexcept { FRowsPerFetch = rows; }
    // Cleared by the connection's owner just before it gives the connection up; every operation but
    // the result-set ones then fails with "Not connected to ODBCServer.".
    bool IsConnected() const noexcept { return FIsConnected; }
    void SetIsConnected(bool connected) noexcept { FIsConnected = connected; }

private:
    enum class TRetryOn { SocketError, SocketErrorOrClosed };

    void ReadGreeting();
    void Reconnect();
    template<typename Exchange> auto WithRetry(TRetryOn retryOn, Exchange &&exchange);

    void CheckConnected() const;
    void WriteLine(std::string_view line);
    void Write(std::string_view bytes);
    void ReadLine(std::string &line);
    int SendCommand(std::string_view line, std::initializer_list<int> accepted);
    int SendStatement(std::string_view line, std::initializer_list<int> accepted);
    void DropFirstBlockAnswer();
    // Reads the answer to a "get" into the row block; true for 522 (no more rows).
    bool ReadRowBlockAnswer();
    void TakeLateAnswers();
    void ReadLinesUntilDot(TStringList &lines);
    void OpenResultSet();
    [[noreturn]] void FailWithReply() const;

    std::string FGreeting;
    std::unique_ptr<TTcpConnection> FConnection;
    std::string FHost;
    int FPort;
    int FConnectTimeout;
    std::vector<std::string> FRowValues;
    bool FEof = false;
    int FRowsPerFetch = DefaultRowsPerFetch;
    std::string FDataSource;
    std::string FUserId;
    std::string FPassword;
    int FFieldCount = 0;
    TFieldDefs FFieldDefs;
    int FRowsAffected = 0;
    std::string FRowBlock;
    std::size_t FRowPos = 0;
    bool FIsConnected = false;
    bool FClearAnswerDue = false; // "clear" sent, its answer not read yet
    bool FClearIsRedundant = false; // the last command sent was "clear"
    bool FRenewDue = false; // the stream position was lost: reconnect before the next command
    std::string FLocalAddress;

    TReply FReply; // the last reply read
    std::string FResultReplyText; // the reply text of the statement that opened the result set
    std::string FWriteBuffer;
};

} // namespace lumora
