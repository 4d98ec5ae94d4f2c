// The archive database on libsqlite3; every failure becomes EDatabaseError.
#include "tools/archive/SqliteDatabase.h"

#include "platform/core/Exceptions.h"

#include <sqlite3.h>

#include <utility>

namespace lumora {

namespace {

// Another process (the gateway, a second add) may hold the write lock for a moment.
constexpr int BusyTimeoutMs = 5000;

// Maps the open mode to libsqlite3 flags. Create leaves the switch and gets READWRITE | CREATE, so
// a missing file is made. ReadWrite alone fails on a missing file, and ReadOnly never writes.
int OpenFlags(SqliteDatabase::OpenMode mode)
{
    switch (mode) {
    case SqliteDatabase::OpenMode::ReadOnly:
        return SQLITE_OPEN_READONLY;
    case SqliteDatabase::OpenMode::ReadWrite:
        return SQLITE_OPEN_READWRITE;
    case SqliteDatabase::OpenMode::Create:
        break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

} // namespace

SqliteDatabase::SqliteDatabase(std::string path, OpenMode mode)
    : FPath(std::move(path))
{
    // NOMUTEX puts the connection in multi-thread mode, so one connection and its statements must
    // not be used by two threads at once.
    const int rc = sqlite3_open_v2(FPath.c_str(), &FHandle, OpenFlags(mode) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle exists even on failure and carries the message; it must still be closed.
        std::string message = FHandle ? sqlite3_errmsg(FHandle) : sqlite3_errstr(rc);
        sqlite3_close(FHandle);
        FHandle = nullptr;
        throw EDatabaseError(FPath + ": " + message);
    }
    // With extended result codes on, errors carry the detailed code, such as a busy variant
    // instead of plain SQLITE_BUSY.
    sqlite3_extended_result_codes(FHandle, 1);
    // When another connection holds the lock, SQLite retries for up to BusyTimeoutMs (5 s) before
    // it reports busy.
    sqlite3_busy_timeout(FHandle, BusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase()
{
    // A null handle is a no-op here. The statements hold a raw pointer to this object, so each
    // must be destroyed before the database.
    sqlite3_close(FHandle);
}

void SqliteDatabase::Execute(const std::string &sql)
{
    if (sqlite3_exec(FHandle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

std::unique_ptr<ArchiveStatement> SqliteDatabase::Prepare(std::string_view sql)
{
    return std::make_unique<SqliteStatement>(*this, sql);
}

std::vector<std::string> SqliteDatabase::TableNames()
{
    // The underscore is escaped because "_" is a LIKE wildcard. Unescaped, 'sqlite_%' would also
    // drop a user table named "sqlites". Escaped, only names starting with "sqlite_" are left out.
    SqliteStatement query(*this,
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
        " ORDER BY name");
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.ColumnText(0));
    return names;
}

std::vector<TableColumn> SqliteDatabase::Columns(std::string_view table)
{
    // The declared types exactly as the DDL wrote them; table names compare without case in SQLite.
    SqliteStatement query(*this, "SELECT name, upper(type) FROM pragma_table_info(?) ORDER BY cid");
    // The table name is bound, not spliced into the SQL. A table that does not exist yields no
    // rows, so the result is an empty vector.
    query.Bind(1, table);
    std::vector<TableColumn> columns;
    while (query.Step())
        columns.push_back({query.ColumnText(0), query.ColumnText(1)});
    return columns;
}

void SqliteDatabase::Fail() const
{
    throw EDatabaseError(FPath + ": " + sqlite3_errmsg(FHandle));
}

SqliteStatement::SqliteStatement(SqliteDatabase &db, std::string_view sql)
    : FDb(&db)
{
    // The length is passed, so the view need not end in NUL. Only the first statement in `sql` is
    // compiled, and any text after it is ignored.
    if (sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &FStatement, nullptr)
        != SQLITE_OK)
        db.Fail();
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(FStatement);
}

// The moved-from object keeps a null statement, which its destructor's finalize ignores.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : FDb(other.FDb)
    , FStatement(std::exchange(other.FStatement, nullptr))
{ }

void SqliteStatement::Bind(int index, std::string_view text)
{
    // Parameter indexes start at 1.
    if (sqlite3_bind_text(FStatement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        FDb->Fail();
}

void SqliteStatement::Bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(FStatement, index, value) != SQLITE_OK)
        FDb->Fail();
}

bool SqliteStatement::Step()
{
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Read the message before the reset, which would replace it.
    const std::string message = sqlite3_errmsg(FDb->Handle());
    // The reset clears the error state, so the same statement can be stepped again after the
    // exception.
    sqlite3_reset(FStatement);
    throw EDatabaseError(FDb->Path() + ": " + message);
}

void SqliteStatement::Run()
{
    // Rows are drained and thrown away; the reset and cleared bindings leave the statement ready
    // for the next run.
    while (Step()) { }
    Reset();
}

void SqliteStatement::Reset()
{
    sqlite3_reset(FStatement);
    // Every parameter is set back to NULL, so a caller who rebinds only some of them stores NULL
    // in the rest.
    sqlite3_clear_bindings(FStatement);
}

int SqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStatement);
}

std::string SqliteStatement::ColumnText(int column) const
{
    // A NULL column returns "", just as an empty text does; use ColumnIsNull to tell them apart.
    // The length comes from column_bytes, read after the text, so embedded NULs are kept.
    const auto *text = sqlite3_column_text(FStatement, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char *>(text),
        static_cast<std::size_t>(sqlite3_column_bytes(FStatement, column)));
}

std::int64_t SqliteStatement::ColumnInt(int column) const
{
    // A NULL column reads as 0.
    return sqlite3_column_int64(FStatement, column);
}

bool SqliteStatement::ColumnIsNull(int column) const
{
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

void SqliteDatabase::Begin()
{
    Execute("BEGIN IMMEDIATE");
}

void SqliteDatabase::Commit()
{
    Execute("COMMIT");
}

void SqliteDatabase::Rollback() noexcept
{
    // The result is ignored so this can stay noexcept during unwinding, even when no transaction
    // is open.
    sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace lumora
