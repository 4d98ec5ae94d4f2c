// Thin RAII layer over the unixODBC API (wide-character calls): handles, connections, statements and
// the diagnostic text of a failed call.
#pragma once

#include "platform/core/Exceptions.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16 wide characters");

// A failed ODBC call; the message is the driver's diagnostic text in UTF-8.
class EOdbcError : public Exception
{
    using Exception::Exception;
};

// The diagnostic records of a handle as one text, in UTF-8.
std::string DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle);

// Owns one ODBC handle and frees it.
class TOdbcHandle
{
public:
    TOdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~TOdbcHandle();
    TOdbcHandle(const TOdbcHandle &) = delete;
    TOdbcHandle &operator=(const TOdbcHandle &) = delete;

    SQLHANDLE Get() const { return FHandle; }
    // Raises EOdbcError with the handle's diagnostics unless `result` is a success.
    void Check(SQLRETURN result) const;

private:
    SQLSMALLINT FType;
    SQLHANDLE FHandle = SQL_NULL_HANDLE;
};

class TOdbcEnvironment
{
public:
    TOdbcEnvironment();
    SQLHANDLE Handle() const { return FHandle.Get(); }
    // The names of the data sources the driver manager knows (odbc.ini), UTF-16.
    std::vector<std::u16string> DataSourceNames() const;

private:
    TOdbcHandle FHandle;
};

class TOdbcConnection
{
public:
    explicit TOdbcConnection(const TOdbcEnvironment &environment);
    // Rolls back a transaction still open and disconnects; never throws.
    ~TOdbcConnection();
    TOdbcConnection(const TOdbcConnection &) = delete;
    TOdbcConnection &operator=(const TOdbcConnection &) = delete;

    void DriverConnect(std::u16string_view connectionString);
    void Connect(std::u16string_view dataSource, std::u16string_view userId, std::u16string_view password);
    SQLHANDLE Handle() const { return FHandle.Get(); }

    // Autocommit off until EndTransaction, which commits or rolls back and turns autocommit on again.
    void StartTransaction();
    void EndTransaction(bool commit);
    bool InTransaction() const { return FInTransaction; }

    // What the connected driver can do, asked once when connecting rather than for every statement.
    SQLUINTEGER GetDataExtensions() const { return FGetDataExtensions; }
    bool NarrowTextIsStoredUtf8() const { return FNarrowTextIsStoredUtf8; }

private:
    void ReadDriverFacts();

    TOdbcHandle FHandle;
    bool FConnected = false;
    bool FInTransaction = false;
    SQLUINTEGER FGetDataExtensions = 0;
    bool FNarrowTextIsStoredUtf8 = false;
};

class TOdbcStatement
{
public:
    explicit TOdbcStatement(const TOdbcConnection &connection);
    TOdbcStatement(const TOdbcStatement &) = delete;
    TOdbcStatement &operator=(const TOdbcStatement &) = delete;

    SQLHANDLE Handle() const { return FHandle.Get(); }
    void Check(SQLRETURN result) const { FHandle.Check(result); }
    // What SQLGetData may do beyond reading unbound columns after the last bound one, in row-at-a-time
    // fetches (the driver's SQL_GETDATA_EXTENSIONS).
    bool GetDataOnBoundColumns() const { return (FGetDataExtensions & SQL_GD_BOUND) != 0; }
    bool GetDataAnyColumn() const { return (FGetDataExtensions & SQL_GD_ANY_COLUMN) != 0; }
    // Whether SQLGetData works on a row of a fetched rowset once SQLSetPos has made it current.
    bool GetDataInRowsets() const { return (FGetDataExtensions & SQL_GD_BLOCK) != 0; }
    // Whether the driver hands out SQL_C_CHAR text as the UTF-8 bytes the database stores, unconverted.
    bool NarrowTextIsStoredUtf8() const { return FNarrowTextIsStoredUtf8; }

    void ExecDirect(std::u16string_view statement);
    void Prepare(std::u16string_view statement);
    // Binds the values as text parameters 1..n (kept alive here) and runs the prepared statement.
    void Execute(std::vector<std::u16string> values);
    // Closes an open cursor; the prepared statement stays.
    void CloseCursor();
    int ResultColumnCount() const;
    // Rows the last statement changed; -1 when the driver cannot tell.
    std::int64_t RowCount() const;
    // Moves to the next row, or the next rowset once a row array is set; false when there is none.
    [[nodiscard]] bool Fetch();
    // Asks for rowsets of `rows` rows whose count and row states land in `fetched` and `status`;
    // returns the size the driver took, 1 when it refused (then nothing was changed).
    SQLULEN UseRowArray(SQLULEN rows, SQLULEN *fetched, SQLUSMALLINT *status);
    // Back to one row per fetch and no bound columns, so that the next result set starts clean.
    void ResetFetch();
    // Makes row `row` (from 1) of the current rowset the one SQLGetData reads.
    void Position(SQLULEN row);
    // The diagnostics the last call left on the statement, in UTF-8.
    std::string Diagnostics() const { return DiagnosticText(SQL_HANDLE_STMT, FHandle.Get()); }

    // Catalog result sets; an empty argument is passed as "no restriction".
    void Tables(std::u16string_view catalog, std::u16string_view schema, std::u16string_view table,
        std::u16string_view types);
    void Statistics(std::u16string_view schema, std::u16string_view table);
    void PrimaryKeys(std::u16string_view schema, std::u16string_view table);
    // A text column of the current row read whole; false for NULL.
    [[nodiscard]] bool GetText(int column, std::u16string &value);
    // An integer column of the current row; `fallback` for NULL.
    std::int64_t GetInteger(int column, std::int64_t fallback);

private:
    TOdbcHandle FHandle;
    SQLUINTEGER FGetDataExtensions = 0;
    bool FNarrowTextIsStoredUtf8 = false;
    std::vector<std::u16string> FParameters;
    std::vector<SQLLEN> FIndicators;
    // Per parameter of the prepared statement: whether an empty value stands for NULL.
    std::vector<bool> FEmptyMeansNull;
};

} // namespace lumora
