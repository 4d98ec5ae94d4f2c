// TcsSocketDriver: gateway connections, the pool, statement tracing and row decoding; TcsDatabase.
#include "data/dataset/csDatabase.h"

#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

namespace lumora {

namespace {

// An unknown type name falls back to ftString, so its values arrive as text.
TFieldType FieldTypeOf(const std::string &dataType)
{
    // Exact letter case: the gateway writes these names itself.
    static const std::pair<const char *, TFieldType> Types[] = {
        {"string", TFieldType::ftString},
        {"memo", TFieldType::ftMemo},
        {"int16", TFieldType::ftSmallint},
        {"int32", TFieldType::ftInteger},
        {"int64", TFieldType::ftLargeint},
        {"double", TFieldType::ftFloat},
        {"currency", TFieldType::ftCurrency},
        {"date", TFieldType::ftDate},
        {"time", TFieldType::ftTime},
        {"datetime", TFieldType::ftDateTime},
        {"boolean", TFieldType::ftBoolean},
        {"bytes", TFieldType::ftBytes},
        {"blob", TFieldType::ftBlob},
    };
    for (const auto &[name, type] : Types) {
        if (dataType == name)
            return type;
    }
    return TFieldType::ftString;
}

// A stray character in a hex value is not fixed by the protocol; it counts as 0.
int BlobDigit(char c) noexcept
{
    // A negative result from HexDigit becomes 0, so "4G" decodes to the byte 0x40.
    return std::max(HexDigit(c), 0);
}

void HexToBytes(std::string_view hex, std::string &bytes)
{
    // An odd-length text loses its last digit: "41424" gives two bytes.
    bytes.resize(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(BlobDigit(hex[2 * i]) * 16 + BlobDigit(hex[2 * i + 1]));
}

// The gateway writes numbers with a full stop and nothing around them; those are read by the standard
// library's exact conversion, everything else (blanks, a plus sign, an unreadable text) by StrToFloat,
// which also gives the error message.
double ReadNumber(std::string_view text)
{
    static const TFormatSettings NumberSettings; // a full stop, whatever the regional settings say
    // For example "12.5" and "-3" take the fast path. "1.5x" starts as plain, but since from_chars
    // stops before the x, it falls through to StrToFloat, as does an out-of-range value.
    const bool plain = !text.empty()
        && ((text[0] >= '0' && text[0] <= '9')
            || (text[0] == '-' && text.size() > 1 && text[1] >= '0' && text[1] <= '9'));
    double value = 0;
    if (plain) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            return value;
    }
    return StrToFloat(text, NumberSettings);
}

std::string_view TrimTrailingBlanks(std::string_view text)
{
    // Only spaces count as blanks; a text made only of spaces gives an empty view.
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

bool ReadBoolean(std::string_view text)
{
    // True and False are matched in any letter case. After those, integers and then floats are
    // accepted, so "2" is true and "0.0" is false; anything else raises.
    if (SameText(text, "True"))
        return true;
    if (SameText(text, "False"))
        return false;
    std::int64_t number = 0;
    if (TryStrToInt64(text, number))
        return number != 0;
    double real = 0;
    TFormatSettings settings;
    if (TryStrToFloat(text, real, settings))
        return real != 0;
    throw EConvertError(Format("'%s' is not a valid boolean value", {text}));
}

template<typename T> void AssignBytes(std::string &bytes, const T &value)
{
    // The value's in-memory bytes are stored in native byte order, sizeof(T) bytes long.
    bytes.assign(reinterpret_cast<const char *>(&value), sizeof value);
}

// Statement timing for the trace; the steady clock already has millisecond resolution here.
class TTraceClock
{
public:
    TTraceClock()
        : FStart(std::chrono::steady_clock::now())
    { }
    long long ElapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - FStart)
            .count();
    }

private:
    std::chrono::steady_clock::time_point FStart;
};

} // namespace

bool DecodeFieldValueInto(
    TFieldType type, std::string_view v, std::size_t size, bool trimStrings, TDecodedValue &out)
{
    // out is reused across fields by FetchRow, so the blob flag is reset before each decode.
    out.IsBlob = false;
    std::string &bytes = out.Bytes;
    switch (type) {
    case TFieldType::ftString:
        // Trimming happens before the cut. A size of 0 yields an empty string, and a size beyond
        // the text keeps all of it.
        bytes.assign((trimStrings ? TrimTrailingBlanks(v) : v).substr(0, size));
        return true;
    case TFieldType::ftBytes:
        // Bytes values lose trailing blanks whether or not trimStrings is set.
        bytes.assign(TrimTrailingBlanks(v).substr(0, size));
        return true;
    case TFieldType::ftSmallint:
        AssignBytes(bytes, static_cast<std::int16_t>(StrToInt(v)));
        return true;
    case TFieldType::ftInteger:
        AssignBytes(bytes, static_cast<std::int32_t>(StrToInt(v)));
        return true;
    case TFieldType::ftLargeint:
        AssignBytes(bytes, StrToInt64(v));
        return true;
    case TFieldType::ftBoolean:
        // A boolean is stored as a two-byte 0 or 1.
        AssignBytes(bytes, static_cast<std::int16_t>(ReadBoolean(v) ? 1 : 0));
        return true;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        // Currency is stored as a double, the same as a float.
        AssignBytes(bytes, ReadNumber(v));
        return true;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        TDateTime value = 0;
        // Dates and times are read with the program's FormatSettings, unlike numbers, which use a
        // fixed full stop.
        const bool ok = type == TFieldType::ftDate ? TryTextToDate(v, value, FormatSettings)
            : type == TFieldType::ftTime           ? TryTextToTime(v, value, FormatSettings)
                                                   : TryTextToDateTime(v, value, FormatSettings);
        if (!ok)
            return false;
        // A date keeps the stamp's day count and a time its milliseconds. A date-time becomes
        // total milliseconds: day 2 at 1000 ms gives 2*86400000+1000 = 172801000.
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        if (type == TFieldType::ftDate)
            AssignBytes(bytes, static_cast<std::int32_t>(stamp.Date));
        else if (type == TFieldType::ftTime)
            AssignBytes(bytes, static_cast<std::int32_t>(stamp.Time));
        else
            AssignBytes(bytes, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time);
        return true;
    }
    case TFieldType::ftBlob:
        HexToBytes(v, bytes);
        out.IsBlob = true;
        return true;
    case TFieldType::ftMemo:
        HexToBytes(v, bytes);
        // Each 0x1A byte in the decoded memo becomes a CR LF pair; the search first avoids a copy
        // when there is none.
        if (bytes.find('\x1A') != std::string::npos)
            bytes = StringReplace(bytes, "\x1A", "\r\n");
        out.IsBlob = true;
        return true;
    default:
        // Types with no decoding here make the field NULL.
        return false;
    }
}

std::optional<TDecodedValue> DecodeFieldValue(
    TFieldType type, std::string_view v, std::size_t size, bool trimStrings)
{
    TDecodedValue decoded;
    if (!DecodeFieldValueInto(type, v, size, trimStrings, decoded))
        return std::nullopt;
    return decoded;
}

TcsSocketDriver::TcsSocketDriver() = default;

TcsSocketDriver::~TcsSocketDriver()
{
    // FDestroying is set first, so the release below neither pools the connection nor clears its
    // statement.
    FDestroying = true;
    if (FConnected) {
        try {
            Disconnect();
        } catch (...) { }
    }
    FOwnClient.reset();
    // Each connection TakeFirst returns is discarded and so destroyed.
    while (FPool.Count() > 0)
        FPool.TakeFirst();
}

std::unique_ptr<TODBCClient> TcsSocketDriver::NewClient(const std::string &gateway, int timeLimitMs, int port)
{
    TWireLimits limits;
    // ReadTimeout is in seconds and is capped before multiplying so the product fits an int: 30
    // gives 30000 ms.
    limits.ReadTimeoutMs = std::min(ReadTimeout, std::numeric_limits<int>::max() / 1000) * 1000;
    return std::make_unique<TODBCClient>(gateway, timeLimitMs, port, limits);
}

void TcsSocketDriver::SetFieldOrigins(TcsDataset &dataset)
{
    TODBCClient *client = dataset.Connection();
    if (!client)
        return;
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        TField &field = dataset.Fields(i);
        if (field.FieldKind() != TFieldKind::fkData)
            continue;
        // FieldNo counts from 1 into the connection's field definitions; a number out of range
        // leaves the origin unset.
        const int index = field.FieldNo() - 1;
        if (index >= 0 && index < client->FieldDefs().Count())
            field.SetOrigin(client->FieldDefs().Field(index).Origin);
    }
}

void TcsSocketDriver::SetRowsPerFetch(int rows)
{
    // This takes effect on connections handed out afterwards, since AcquireClient applies it to
    // each one.
    FRowsPerFetch = rows;
}

void TcsSocketDriver::SetPoolSize(int size)
{
    FPoolSize = size;
    // A negative size is stored without trimming the pool, and ReleaseClient then pools nothing. A
    // size of 0 empties the pool.
    if (size < 0)
        return;
    while (FPool.Count() > size)
        FPool.TakeFirst();
}

void TcsSocketDriver::Connect()
{
    if (FConnected)
        return;
    // Without a database, the settings from an earlier connect or SetGateway stand.
    if (FDatabase) {
        const TStringList &params = FDatabase->Params();
        FDataSource = params.Values("DBQ");
        FGateway = params.Values("Server");
        FUserId = params.Values("UID");
        FPassword = params.Values("PWD");
    }
    // The flag is set before TakeOwnClient because AcquireClient calls Connect whenever it is not
    // set.
    FConnected = true;
    // A read-only database opens no connection here; the first TakeOwnClient opens one later.
    if (FDatabase && FDatabase->ReadOnly)
        return;
    try {
        TakeOwnClient();
    } catch (...) {
        // Clearing the flag lets the next Connect try again.
        FConnected = false;
        throw;
    }
    // With pooling, the first connection goes to the pool at once, and a later TakeOwnClient takes
    // it back from there.
    if (FPoolSize > 0)
        ReleaseClient(FOwnClient);
}

void TcsSocketDriver::Disconnect()
{
    FConnected = false;
    // The own connection is released, pooled if there is room, and then the whole pool is emptied.
    if (FOwnClient)
        ReleaseClient(FOwnClient);
    while (FPool.Count() > 0)
        FPool.TakeFirst();
}

TODBCClient &TcsSocketDriver::TakeOwnClient()
{
    if (!FOwnClient) {
        FOwnClient = AcquireClient();
        // OnConnectError took the failure; the operation cannot go on without a connection.
        if (!FOwnClient)
            throw EDatabaseError("Unable to acquire connection from driver");
        // The local address of the connection just taken is recorded.
        FLocalAddress = FOwnClient->LocalAddress();
    }
    return *FOwnClient;
}

std::unique_ptr<TODBCClient> TcsSocketDriver::AcquireClient()
{
    if (!FConnected)
        Connect();
    // The oldest idle connection is reused when there is one; a new one is opened only when the
    // pool is empty.
    std::unique_ptr<TODBCClient> client = FPool.TakeFirst();
    if (!client) {
        try {
            // Timeout is in seconds.
            client = NewClient(FGateway, Timeout * 1000, Port);
            client->OpenDatabase(FDataSource, FUserId, FPassword);
        } catch (...) {
            client.reset();
            // A failed open drops the own connection and the whole pool.
            Disconnect();
            // With OnConnectError set, the handler takes the failure and nullptr is returned;
            // TakeOwnClient then raises its own error.
            if (FDatabase && FDatabase->OnConnectError) {
                FDatabase->OnConnectError(this);
                return nullptr;
            }
            throw;
        }
    }
    client->SetRowsPerFetch(FRowsPerFetch);
    return client;
}

void TcsSocketDriver::ReleaseClient(std::unique_ptr<TODBCClient> &client)
{
    if (!client)
        return;
    // The statement is cleared before the connection is pooled, so its next user starts clean.
    ClearClient(*client);
    if (FPool.Count() < FPoolSize && !FDestroying) {
        FPool.Add(std::move(client));
    } else {
        // A connection that is not pooled is marked disconnected before it is destroyed.
        client->SetIsConnected(false);
        client.reset();
    }
    client.reset();
}

void TcsSocketDriver::ClearClient(TODBCClient &client)
{
    if (!FDestroying)
        client.ClearStatement();
}

void TcsSocketDriver::Transaction(int kind)
{
    // Kind 0 starts a transaction, 1 commits, and any other value rolls back. The last two require
    // an active transaction.
    if (kind == 0) {
        TakeOwnClient().StartTransaction();
        FInTransaction = true;
        return;
    }
    if (!FInTransaction)
        throw EODBCError("No transaction active.");
    if (kind == 1)
        TakeOwnClient().Commit();
    else
        TakeOwnClient().Rollback();
    FInTransaction = false;
}

void TcsSocketDriver::SystemRequest(TSystemRequest kind, const std::string &argument, TStringList &list)
{
    // Every system request goes over the driver's own connection, opened on first need.
    TakeOwnClient().SystemRequest(kind, argument, list);
}

void TcsSocketDriver::GetDefaultIndexFieldNames(const std::string &table, TStringList &list)
{
    SystemRequest(TSystemRequest::DefaultIndexFields, table, list);
}

void TcsSocketDriver::GetIndexFieldNames(
    const std::string &table, const std::string &index, TStringList &list)
{
    // The table and index names go as one argument separated by ";".
    SystemRequest(TSystemRequest::IndexFields, table + ";" + index, list);
}

void TcsSocketDriver::GetIndexNames(const std::string &table, TStringList &list)
{
    SystemRequest(TSystemRequest::IndexNames, table, list);
}

void TcsSocketDriver::GetTableNames(const std::string &argument, TStringList &list)
{
    SystemRequest(TSystemRequest::TableNames, argument, list);
}

void TcsSocketDriver::GetDatabaseNames(TStringList &list)
{
    SystemRequest(TSystemRequest::DatabaseNames, "", list);
}

void TcsSocketDriver::GetDataSourceNames(
    TStringList &list, const std::string &gateway, int timeLimit, int port)
{
    // An existing own connection answers, and the gateway arguments are then ignored. Otherwise a
    // temporary connection to the given gateway is made without OpenDatabase and is dropped on
    // return.
    if (FOwnClient) {
        FOwnClient->SystemRequest(TSystemRequest::DataSourceNames, "", list);
        return;
    }
    std::unique_ptr<TODBCClient> client = NewClient(gateway, timeLimit * 1000, port);
    FLocalAddress = client->LocalAddress();
    client->SystemRequest(TSystemRequest::DataSourceNames, "", list);
}

bool TcsSocketDriver::GetCustomData(TStringList *list)
{
    // A null list gives false without any request.
    if (!list)
        return false;
    try {
        if (FOwnClient) {
            FLocalAddress = FOwnClient->LocalAddress();
            FOwnClient->SystemRequest(TSystemRequest::CustomData, "", *list);
        } else {
            // The temporary connection uses FGateway, which TcsDatabase::GetCustomData sets just
            // before.
            std::unique_ptr<TODBCClient> client = NewClient(FGateway, Timeout * 1000, Port);
            FLocalAddress = client->LocalAddress();
            client->SystemRequest(TSystemRequest::CustomData, "", *list);
        }
        return true;
    } catch (...) {
        // Any failure, including failing to connect, gives false.
        return false;
    }
}

int TcsSocketDriver::Execute(const std::string &statement, const TParams *params, TcsDataset *dataset)
{
    // The clock starts before the connection is taken, so the traced time includes connecting.
    const TTraceClock clock;
    // The trace line goes out also when the statement fails, so that the log shows what was tried.
    struct TTraceOnExit
    {
        const TTraceClock &Clock;
        const TTraceSQLEvent &Event;
        const std::string &Statement;
        ~TTraceOnExit()
        {
            if (!Event)
                return;
            try {
                // The line reads like "12 ms |\tselect ...".
                Event(IntToStr(Clock.ElapsedMs()) + " ms |\t" + Statement);
            } catch (...) {
                // A failing log must not replace the statement's own outcome.
            }
        }
    } trace {clock, TraceEvent, statement};

    // An empty parameter list is treated as none.
    const bool withParams = params && !params->Empty();
    if (dataset) {
        // A dataset runs on its own connection, taken on first need.
        if (!dataset->Connection())
            dataset->TakeConnection();
        TODBCClient &client = *dataset->Connection();
        if (dataset->Prepared()) {
            TStringList values;
            // A prepared statement gets only the parameter values, in order, with NULL sent as an
            // empty string.
            for (int i = 0; params && i < params->Count(); ++i)
                values.Add(params->Items(i).IsNull() ? std::string() : params->Items(i).AsString());
            client.ExecPrepared(values);
        } else if (withParams) {
            client.ExecQuery(SubstituteParams(statement, params));
        } else {
            client.ExecQuery(statement);
        }
        return client.RowsAffected();
    }
    // Without a dataset, the statement runs as a command on the driver's own connection.
    TODBCClient &client = TakeOwnClient();
    client.ExecCommand(withParams ? SubstituteParams(statement, params) : statement);
    return client.RowsAffected();
}

bool TcsSocketDriver::GetFieldDefs(TcsDataset &dataset)
{
    TODBCClient *client = dataset.Connection();
    // No connection counts as zero fields, so no field is defined.
    FFieldCount = client ? client->FieldCount() : 0;
    if (FFieldCount == 0)
        return false;
    const TFieldDefs &defs = client->FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        const TODBCField &field = defs.Field(i);
        // The size comes from the server and sets the slot width of every cached record: a negative or
        // absurd one must not turn into a huge or negative allocation.
        const int size = std::clamp(field.Size, 0, MaxFieldSize);
        // The field's position in the gateway's column order is passed along as i.
        dataset.DefineField(field.Name, FieldTypeOf(field.DataType), field.ReadOnly, i, field.Required, size);
    }
    return true;
}

bool TcsSocketDriver::FetchRow(TcsDataset &dataset, std::string &record)
{
    // The guard clears FCurrentDataset on every way out, including an exception.
    FCurrentDataset = &dataset;
    struct TClearCurrent
    {
        TcsDataset *&Current;
        ~TClearCurrent() { Current = nullptr; }
    } clearCurrent {FCurrentDataset};

    TODBCClient *client = dataset.Connection();
    // At the end, or without a connection, the record is left untouched.
    if (!client || client->Eof())
        return false;
    const std::vector<std::string> &values = client->RowValues();
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        const TField &field = dataset.Fields(i);
        if (field.FieldKind() != TFieldKind::fkData)
            continue;
        const int n = field.FieldNo();
        // FieldNo counts from 1 into the row's values; a number outside them makes the field NULL.
        if (n < 1 || static_cast<std::size_t>(n) > values.size()) {
            SetFieldNull(n, record);
            continue;
        }
        const std::string &v = values[static_cast<std::size_t>(n - 1)];
        if (IsNullValue(v)) {
            SetFieldNull(n, record);
            continue;
        }
        // A negative field size counts as 0, which decodes strings as empty.
        const std::size_t size = static_cast<std::size_t>(std::max(field.Size(), 0));
        // One value's buffer for every field of every row: decoding allocates nothing once it is wide
        // enough.
        if (!DecodeFieldValueInto(field.DataType(), v, size, dataset.QueryOptions.TrimAllStrings, FDecoded))
            SetFieldNull(n, record);
        else if (FDecoded.IsBlob)
            SetBlobValue(n, FDecoded.Bytes, record);
        else
            SetFieldValue(n, FDecoded.Bytes, record);
    }
    // The connection advances only after the whole row is decoded; a conversion error raised above
    // leaves it on this row.
    client->NextRow();
    return true;
}

void TcsSocketDriver::PrepareStatement(const std::string &statement, TcsDataset &dataset)
{
    if (!dataset.Connection())
        dataset.TakeConnection();
    dataset.Connection()->PrepareStatement(statement);
}

void TcsSocketDriver::UnprepareStatement(TcsDataset &dataset)
{
    // Only the statement is cleared; the connection stays with the dataset.
    if (TODBCClient *client = dataset.Connection())
        ClearClient(*client);
}

void TcsSocketDriver::ExecuteBatch(const TStringList &statements)
{
    if (statements.Count() == 0)
        return;
    // A single statement goes through Execute and so is traced. Several go in one ExecBatch call
    // on the own connection, which is not traced.
    if (statements.Count() == 1) {
        Execute(statements[0], nullptr, nullptr);
        return;
    }
    TakeOwnClient().ExecBatch(statements);
}

// ---------------------------------------------------------------- TcsDatabase

TcsDatabase::TcsDatabase()
    : FSocketDriver(std::make_unique<TcsSocketDriver>())
{
    // The database's driver is the socket driver it owns.
    SetDriver(FSocketDriver.get());
}

TcsDatabase::~TcsDatabase()
{
    try {
        // Errors while disconnecting are swallowed in the destructor.
        SetConnected(false);
    } catch (...) { }
    ShutDown();
    // FDriver is cleared before the socket driver it points at is destroyed.
    FDriver = nullptr;
    FSocketDriver.reset();
}

void TcsDatabase::SetRemoteDatasource(const std::string &value)
{
    // An unchanged value keeps the connection.
    if (value == RemoteDatasource())
        return;
    // Disconnecting first means the next Connect reads the new DBQ value.
    SetConnected(false);
    Params().SetValue("DBQ", value);
}

void TcsDatabase::SetRemoteGateway(const std::string &value)
{
    if (value == RemoteGateway())
        return;
    SetConnected(false);
    Params().SetValue("Server", value);
}

std::unique_ptr<TODBCClient> TcsDatabase::AcquireConnection()
{
    // It connects first, so AcquireClient finds the driver connected.
    if (!Connected())
        SetConnected(true);
    return FDriver ? FDriver->AcquireClient() : nullptr;
}

bool TcsDatabase::GetCustomData(TStringList *list)
{
    // The gateway is taken from the current Server parameter, so a temporary connection works even
    // before Connect has read the parameters.
    FSocketDriver->SetGateway(RemoteGateway());
    return FSocketDriver->GetCustomData(list);
}

} // namespace lumora
