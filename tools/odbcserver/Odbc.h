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

private:
    TOdbcHandle FHandle;
    bool FConnected = false;
    bool FInTransaction = false;
};

class TOdbcStatement
{
public:
    explicit TOdbcStatement(const TOdbcConnection &connection);
    TOdbcStatement(const TOdbcStatement &) = delete;
    TOdbcStatement &operator=(const TOdbcStatement &) = delete;

    SQLHANDLE Handle() const { return FHandle.Get(); }
    void Check(SQLRETURN result) const { FHandle.Check(result); }
    // Whether SQLGetData may read a bound column again (the driver's SQL_GD_BOUND).
    bool GetDataOnBoundColumns() const { return FGetDataOnBound; }

    void ExecDirect(std::u16string_view statement);
    void Prepare(std::u16string_view statement);
    // Binds the values as text parameters 1..n (kept alive here) and runs the prepared statement.
    void Execute(std::vector<std::u16string> values);
    // Closes an open cursor; the prepared statement stays.
    void CloseCursor();
    int ResultColumnCount() const;
    // Rows the last statement changed; -1 when the driver cannot tell.
    std::int64_t RowCount() const;
    // Moves to the next row; false when there is none.
    [[nodiscard]] bool Fetch();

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
    bool FGetDataOnBound = false;
    std::vector<std::u16string> FParameters;
    std::vector<SQLLEN> FIndicators;
    // Per parameter of the prepared statement: whether an empty value stands for NULL.
    std::vector<bool> FEmptyMeansNull;
};

} // namespace lumora
