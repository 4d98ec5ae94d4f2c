// The socket driver over gateway connections with its pool of idle connections, and TcsDatabase.
#pragma once

#include "data/dataset/csDB.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// One non-NULL row value as the record keeps it: the field's bytes, or the contents of a blob.
struct TDecodedValue
{
    std::string Bytes;
    bool IsBlob = false;
};

// Decodes the gateway's text `v` of a non-NULL value for a field of `type`: strings and bytes cut to
// `size` (strings without trailing blanks when `trimStrings`), numbers and booleans in binary form,
// dates and times as time stamps, blobs and memos from hex. No value (the field becomes NULL) for an
// unreadable date or time and for types the gateway does not send; an unreadable number or boolean
// raises EConvertError.
std::optional<TDecodedValue> DecodeFieldValue(
    TFieldType type, std::string_view v, std::size_t size, bool trimStrings);
// The same into `out`, whose buffer is reused; false where DecodeFieldValue gives no value.
bool DecodeFieldValueInto(
    TFieldType type, std::string_view v, std::size_t size, bool trimStrings, TDecodedValue &out);

// Idle gateway connections: the one that has waited longest is taken first.
using TcsConnectionPool = TcsThreadList<std::unique_ptr<TODBCClient>>;

class TcsSocketDriver : public TcsCustomSQLDriver
{
public:
    static constexpr int DefaultPort = 8888;
    static constexpr int DefaultTimeout = 30;
    static constexpr int DefaultReadTimeout = TWireLimits::DefaultReadTimeoutMs / 1000;
    // The widest string or bytes field taken from a result set; longer values are cut to it.
    static constexpr int MaxFieldSize = 1 << 20;

    TcsSocketDriver();
    ~TcsSocketDriver() override;

    void SetFieldOrigins(TcsDataset &dataset) override;
    void SetRowsPerFetch(int rows) override;
    void SetPoolSize(int size) override;
    void Disconnect() override;
    void Connect() override;
    void Transaction(int kind) override;
    bool InTransaction() override { return FInTransaction; }
    void GetDefaultIndexFieldNames(const std::string &table, TStringList &list) override;
    void GetIndexFieldNames(const std::string &table, const std::string &index, TStringList &list) override;
    void GetIndexNames(const std::string &table, TStringList &list) override;
    void GetTableNames(const std::string &argument, TStringList &list) override;
    void GetDatabaseNames(TStringList &list) override;
    void GetDataSourceNames(TStringList &list, const std::string &gateway, int timeLimit, int port) override;
    int Execute(const std::string &statement, const TParams *params, TcsDataset *dataset) override;
    bool GetFieldDefs(TcsDataset &dataset) override;
    bool FetchRow(TcsDataset &dataset, std::string &record) override;
    void ReleaseClient(std::unique_ptr<TODBCClient> &client) override;
    void ClearClient(TODBCClient &client) override;
    std::unique_ptr<TODBCClient> AcquireClient() override;
    void PrepareStatement(const std::string &statement, TcsDataset &dataset) override;
    void UnprepareStatement(TcsDataset &dataset) override;
    void ExecuteBatch(const TStringList &statements) override;

    // The gateway's name=value lines; false (nothing raised) when anything fails.
    bool GetCustomData(TStringList *list);

    int Port = DefaultPort;
    int Timeout = DefaultTimeout; // seconds to connect to the gateway
    // Seconds a connection made from now on waits for the gateway's next bytes before it gives up.
    int ReadTimeout = DefaultReadTimeout;
    bool Connected() const noexcept { return FConnected; }
    const std::string &LocalAddress() const noexcept { return FLocalAddress; }
    void SetGateway(std::string gateway) { FGateway = std::move(gateway); }
    const std::string &Gateway() const noexcept { return FGateway; }
    TODBCClient *OwnClient() const noexcept { return FOwnClient.get(); }
    int IdleConnections() const { return FPool.Count(); }

private:
    // The driver's own connection; fails when none can be had.
    TODBCClient &TakeOwnClient();
    void SystemRequest(TSystemRequest kind, const std::string &argument, TStringList &list);
    std::unique_ptr<TODBCClient> NewClient(const std::string &gateway, int timeLimitMs, int port);

    bool FConnected = false;
    std::string FDataSource;
    std::string FGateway;
    std::string FUserId;
    std::string FPassword;
    int FFieldCount = 0;
    bool FInTransaction = false;
    std::unique_ptr<TODBCClient> FOwnClient;
    TcsConnectionPool FPool;
    std::string FLocalAddress;
    bool FDestroying = false;
    TDecodedValue FDecoded; // the value FetchRow is decoding
};

class TcsDatabase : public TcsCustomDatabase
{
public:
    TcsDatabase();
    ~TcsDatabase() override;

    std::string RemoteDatasource() const { return Params().Values("DBQ"); }
    void SetRemoteDatasource(const std::string &value);
    std::string RemoteGateway() const { return Params().Values("Server"); }
    void SetRemoteGateway(const std::string &value);

    // Connects if needed and asks the driver for a connection; nullptr without a driver.
    std::unique_ptr<TODBCClient> AcquireConnection();
    bool GetCustomData(TStringList *list);
    TcsSocketDriver &SocketDriver() const { return *FSocketDriver; }

private:
    std::unique_ptr<TcsSocketDriver> FSocketDriver;
};

} // namespace lumora
