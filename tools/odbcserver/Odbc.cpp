// Thin RAII layer over the unixODBC API.
#include "tools/odbcserver/Odbc.h"

#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"

#include <algorithm>
#include <clocale>
#include <dlfcn.h>
#include <limits>
#include <locale.h>

namespace lumora {

namespace {

// The ODBC prototypes take non-const pointers even for input text.
SQLWCHAR *Wide(std::u16string &text)
{
    return reinterpret_cast<SQLWCHAR *>(text.data());
}

SQLWCHAR *OptionalWide(std::u16string &text)
{
    return text.empty() ? nullptr : Wide(text);
}

bool Succeeded(SQLRETURN result)
{
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// The client sends a NULL parameter as an empty text. Where the data source says a parameter takes no
// text (PostgreSQL's numbers and dates refuse ""), an empty value can only mean NULL; a text parameter,
// or one the driver cannot describe, keeps its empty text.
bool EmptyMeansNull(SQLHSTMT statement, SQLUSMALLINT number)
{
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!Succeeded(SQLDescribeParam(statement, number, &type, &size, &digits, &nullable)))
        return false;
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_UNKNOWN_TYPE:
        return false;
    default:
        return true;
    }
}

SQLSMALLINT SmallLength(const std::u16string &text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max()))
        throw EOdbcError("Text too long for the ODBC driver");
    return static_cast<SQLSMALLINT>(text.size());
}

SQLINTEGER Length(const std::u16string &text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()))
        throw EOdbcError("Statement too long for the ODBC driver");
    return static_cast<SQLINTEGER>(text.size());
}

// The driver manager passes wide text to a driver without wide entry points (the SQLite driver is one)
// by converting it to the character set of the locale that was current when the connection handle was
// made, and drivers of that kind expect UTF-8. The process keeps the "C" locale, so the calling thread
// alone switches to a UTF-8 character type while it makes and connects the handle; numbers and
// everything else are not affected.
class TUtf8ConnectLocale
{
public:
    TUtf8ConnectLocale()
        : FLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
    {
        if (FLocale != static_cast<locale_t>(nullptr))
            FPrevious = uselocale(FLocale);
    }
    ~TUtf8ConnectLocale()
    {
        if (FLocale == static_cast<locale_t>(nullptr))
            return;
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    TUtf8ConnectLocale(const TUtf8ConnectLocale &) = delete;
    TUtf8ConnectLocale &operator=(const TUtf8ConnectLocale &) = delete;

private:
    locale_t FLocale;
    locale_t FPrevious = static_cast<locale_t>(nullptr);
};

// Returned as a prvalue, so the handle is made in place while the locale is switched.
TOdbcHandle AllocateConnectionHandle(SQLHANDLE environment)
{
    const TUtf8ConnectLocale locale;
    return TOdbcHandle(SQL_HANDLE_DBC, environment);
}

} // namespace

std::string DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::string text;
    for (SQLSMALLINT record = 1; record < 100; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::u16string message(512, u'\0');
        SQLSMALLINT length = 0;
        SQLRETURN result = SQLGetDiagRecW(handleType, handle, record, state, &native, Wide(message),
            static_cast<SQLSMALLINT>(message.size()), &length);
        if (result == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<std::size_t>(length) + 1, u'\0');
            result = SQLGetDiagRecW(handleType, handle, record, state, &native, Wide(message),
                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!Succeeded(result))
            break;
        message.resize(std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size()));
        if (!text.empty())
            text += ' ';
        text += Utf16ToUtf8(message);
    }
    if (text.empty())
        text = "The ODBC driver reported an error without a diagnostic";
    return text;
}

TOdbcHandle::TOdbcHandle(SQLSMALLINT type, SQLHANDLE parent)
    : FType(type)
{
    const SQLRETURN result = SQLAllocHandle(type, parent, &FHandle);
    if (!Succeeded(result)) {
        std::string message = "Cannot allocate an ODBC handle";
        if (parent != SQL_NULL_HANDLE)
            message = DiagnosticText(type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent);
        FHandle = SQL_NULL_HANDLE;
        throw EOdbcError(message);
    }
}

TOdbcHandle::~TOdbcHandle()
{
    if (FHandle != SQL_NULL_HANDLE)
        SQLFreeHandle(FType, FHandle);
}

void TOdbcHandle::Check(SQLRETURN result) const
{
    if (!Succeeded(result))
        throw EOdbcError(DiagnosticText(FType, FHandle));
}

namespace {

// Drivers load the ODBC installer library to read odbc.ini, and it goes when the last connection unloads
// the driver, leaving the entries it cached unfreed; the next load reads and allocates them again. Held
// for the process's life, it keeps one cache that every load reuses.
void KeepInstallerLibraryLoaded()
{
    static void *const installer = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    static_cast<void>(installer);
}

// The SQLite driver runs the SQLite library inside this process. At its defaults every call into it
// takes the connection's mutex and every allocation a global one for memory statistics: a third of the
// server's time on a large result. Each session uses its connection from its own thread only, which is
// all SQLite's multi-thread mode asks, and nothing here reads the statistics. The settings take only
// before the library's first use (later calls are refused, harmlessly), so this runs before any
// connection is made; the library stays loaded so that they are not lost with the last connection.
void TuneInProcessSqlite()
{
    static const bool tuned = [] {
        void *const library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NODELETE);
        if (library == nullptr)
            return false;
        using TConfig = int (*)(int, ...);
        const auto config = reinterpret_cast<TConfig>(::dlsym(library, "sqlite3_config"));
        if (config == nullptr)
            return false;
        constexpr int MultiThread = 2; // SQLITE_CONFIG_MULTITHREAD
        constexpr int MemoryStatistics = 9; // SQLITE_CONFIG_MEMSTATUS
        config(MultiThread);
        config(MemoryStatistics, 0);
        return true;
    }();
    static_cast<void>(tuned);
}

} // namespace

TOdbcEnvironment::TOdbcEnvironment()
    : FHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE)
{
    KeepInstallerLibraryLoaded();
    TuneInProcessSqlite();
    FHandle.Check(SQLSetEnvAttr(FHandle.Get(), SQL_ATTR_ODBC_VERSION,
        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0));
}

std::vector<std::u16string> TOdbcEnvironment::DataSourceNames() const
{
    std::vector<std::u16string> names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        std::u16string name(SQL_MAX_DSN_LENGTH + 1, u'\0');
        std::u16string description(512, u'\0');
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN result = SQLDataSourcesW(FHandle.Get(), direction, Wide(name),
            static_cast<SQLSMALLINT>(name.size()), &nameLength, Wide(description),
            static_cast<SQLSMALLINT>(description.size()), &descriptionLength);
        if (!Succeeded(result))
            break;
        name.resize(std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), SQL_MAX_DSN_LENGTH));
        names.push_back(name);
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

TOdbcConnection::TOdbcConnection(const TOdbcEnvironment &environment)
    : FHandle(AllocateConnectionHandle(environment.Handle()))
{ }

TOdbcConnection::~TOdbcConnection()
{
    if (!FConnected)
        return;
    // A client that vanished must never leave half a transaction behind: roll it back before leaving.
    if (FInTransaction)
        SQLEndTran(SQL_HANDLE_DBC, FHandle.Get(), SQL_ROLLBACK);
    SQLDisconnect(FHandle.Get());
}

void TOdbcConnection::DriverConnect(std::u16string_view connectionString)
{
    std::u16string text(connectionString);
    SQLSMALLINT outLength = 0;
    const TUtf8ConnectLocale locale;
    FHandle.Check(SQLDriverConnectW(
        FHandle.Get(), nullptr, Wide(text), SmallLength(text), nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT));
    FConnected = true;
    ReadDriverFacts();
}

void TOdbcConnection::Connect(
    std::u16string_view dataSource, std::u16string_view userId, std::u16string_view password)
{
    std::u16string dsn(dataSource);
    std::u16string uid(userId);
    std::u16string pwd(password);
    const TUtf8ConnectLocale locale;
    FHandle.Check(SQLConnectW(FHandle.Get(), Wide(dsn), SmallLength(dsn), Wide(uid), SmallLength(uid),
        Wide(pwd), SmallLength(pwd)));
    FConnected = true;
    ReadDriverFacts();
}

void TOdbcConnection::StartTransaction()
{
    if (FInTransaction)
        return;
    FHandle.Check(SQLSetConnectAttr(FHandle.Get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_OFF)), SQL_IS_UINTEGER));
    FInTransaction = true;
}

void TOdbcConnection::EndTransaction(bool commit)
{
    if (!FInTransaction)
        return;
    FHandle.Check(SQLEndTran(SQL_HANDLE_DBC, FHandle.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK));
    FInTransaction = false;
    FHandle.Check(SQLSetConnectAttr(FHandle.Get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_ON)), SQL_IS_UINTEGER));
}

void TOdbcConnection::ReadDriverFacts()
{
    SQLUINTEGER extensions = 0;
    if (Succeeded(SQLGetInfo(FHandle.Get(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)))
        FGetDataExtensions = extensions;
    // The SQLite 3 driver has no wide entry points: its SQL_C_CHAR text is what SQLite stores, UTF-8,
    // with no conversion that could lose or change a character.
    char driver[64] = {};
    SQLSMALLINT length = 0;
    if (Succeeded(SQLGetInfo(FHandle.Get(), SQL_DRIVER_NAME, driver, sizeof driver, &length)))
        FNarrowTextIsStoredUtf8 = std::string_view(driver).find("sqlite3odbc") != std::string_view::npos;
}

TOdbcStatement::TOdbcStatement(const TOdbcConnection &connection)
    : FHandle(SQL_HANDLE_STMT, connection.Handle())
    , FGetDataExtensions(connection.GetDataExtensions())
    , FNarrowTextIsStoredUtf8(connection.NarrowTextIsStoredUtf8())
{ }

void TOdbcStatement::ExecDirect(std::u16string_view statement)
{
    std::u16string text(statement);
    const SQLRETURN result = SQLExecDirectW(FHandle.Get(), Wide(text), Length(text));
    if (result != SQL_NO_DATA)
        FHandle.Check(result);
}

void TOdbcStatement::Prepare(std::u16string_view statement)
{
    std::u16string text(statement);
    FHandle.Check(SQLPrepareW(FHandle.Get(), Wide(text), Length(text)));
    // Described once, before any run: psqlODBC describes a statement it has run already less reliably.
    FEmptyMeansNull.clear();
    SQLSMALLINT count = 0;
    if (Succeeded(SQLNumParams(FHandle.Get(), &count))) {
        for (SQLSMALLINT i = 1; i <= count; ++i)
            FEmptyMeansNull.push_back(EmptyMeansNull(FHandle.Get(), static_cast<SQLUSMALLINT>(i)));
    }
}

void TOdbcStatement::Execute(std::vector<std::u16string> values)
{
    FHandle.Check(SQLFreeStmt(FHandle.Get(), SQL_RESET_PARAMS));
    FParameters = std::move(values);
    FIndicators.assign(FParameters.size(), 0);
    for (std::size_t i = 0; i < FParameters.size(); ++i) {
        std::u16string &value = FParameters[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        FIndicators[i] = value.empty() && i < FEmptyMeansNull.size() && FEmptyMeansNull[i]
            ? SQL_NULL_DATA
            : static_cast<SQLLEN>(value.size() * sizeof(char16_t));
        FHandle.Check(SQLBindParameter(FHandle.Get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR,
            std::max<SQLULEN>(value.size(), 1), 0, Wide(value),
            static_cast<SQLLEN>((value.size() + 1) * sizeof(char16_t)), &FIndicators[i]));
    }
    const SQLRETURN result = SQLExecute(FHandle.Get());
    if (result != SQL_NO_DATA)
        FHandle.Check(result);
}

void TOdbcStatement::CloseCursor()
{
    SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
}

int TOdbcStatement::ResultColumnCount() const
{
    SQLSMALLINT count = 0;
    FHandle.Check(SQLNumResultCols(FHandle.Get(), &count));
    return count;
}

std::int64_t TOdbcStatement::RowCount() const
{
    SQLLEN count = -1;
    if (!Succeeded(SQLRowCount(FHandle.Get(), &count)))
        return -1;
    return count;
}

bool TOdbcStatement::Fetch()
{
    const SQLRETURN result = SQLFetch(FHandle.Get());
    if (result == SQL_NO_DATA)
        return false;
    FHandle.Check(result);
    return true;
}

SQLULEN TOdbcStatement::UseRowArray(SQLULEN rows, SQLULEN *fetched, SQLUSMALLINT *status)
{
    const SQLHANDLE handle = FHandle.Get();
    // A driver may take a smaller size than asked (01S02); the size it reports back is the one it uses.
    if (!Succeeded(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE,
            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(rows)), SQL_IS_UINTEGER)))
        return 1;
    SQLULEN taken = 1;
    if (!Succeeded(SQLGetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, &taken, SQL_IS_UINTEGER, nullptr))
        || taken < 1 || taken > rows
        || !Succeeded(SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, fetched, SQL_IS_POINTER))
        || !Succeeded(SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, status, SQL_IS_POINTER))) {
        ResetFetch();
        return 1;
    }
    return taken;
}

void TOdbcStatement::ResetFetch()
{
    const SQLHANDLE handle = FHandle.Get();
    SQLFreeStmt(handle, SQL_UNBIND);
    SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER);
    SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, SQL_IS_POINTER);
    SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, nullptr, SQL_IS_POINTER);
}

void TOdbcStatement::Position(SQLULEN row)
{
    FHandle.Check(
        SQLSetPos(FHandle.Get(), static_cast<SQLSETPOSIROW>(row), SQL_POSITION, SQL_LOCK_NO_CHANGE));
}

void TOdbcStatement::Tables(std::u16string_view catalog, std::u16string_view schema,
    std::u16string_view table, std::u16string_view types)
{
    std::u16string c(catalog);
    std::u16string s(schema);
    std::u16string t(table);
    std::u16string y(types);
    FHandle.Check(SQLTablesW(FHandle.Get(), OptionalWide(c), SmallLength(c), OptionalWide(s), SmallLength(s),
        OptionalWide(t), SmallLength(t), OptionalWide(y), SmallLength(y)));
}

void TOdbcStatement::Statistics(std::u16string_view schema, std::u16string_view table)
{
    std::u16string s(schema);
    std::u16string t(table);
    FHandle.Check(SQLStatisticsW(FHandle.Get(), nullptr, 0, OptionalWide(s), SmallLength(s), Wide(t),
        SmallLength(t), SQL_INDEX_ALL, SQL_QUICK));
}

void TOdbcStatement::PrimaryKeys(std::u16string_view schema, std::u16string_view table)
{
    std::u16string s(schema);
    std::u16string t(table);
    FHandle.Check(
        SQLPrimaryKeysW(FHandle.Get(), nullptr, 0, OptionalWide(s), SmallLength(s), Wide(t), SmallLength(t)));
}

bool TOdbcStatement::GetText(int column, std::u16string &value)
{
    value.clear();
    std::u16string chunk(256, u'\0');
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(FHandle.Get(), static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR,
            chunk.data(), static_cast<SQLLEN>(chunk.size() * sizeof(char16_t)), &indicator);
        if (result == SQL_NO_DATA)
            return true;
        FHandle.Check(result);
        if (indicator == SQL_NULL_DATA)
            return false;
        const std::size_t room = chunk.size() - 1;
        const bool truncated
            = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) / sizeof(char16_t) > room;
        if (!truncated) {
            value.append(chunk.data(), static_cast<std::size_t>(indicator) / sizeof(char16_t));
            return true;
        }
        value.append(chunk.data(), room);
    }
}

std::int64_t TOdbcStatement::GetInteger(int column, std::int64_t fallback)
{
    SQLBIGINT number = 0;
    SQLLEN indicator = 0;
    FHandle.Check(SQLGetData(
        FHandle.Get(), static_cast<SQLUSMALLINT>(column), SQL_C_SBIGINT, &number, sizeof number, &indicator));
    return indicator == SQL_NULL_DATA ? fallback : number;
}

} // namespace lumora
