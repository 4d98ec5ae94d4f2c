// Thin RAII wrappers over libsqlite3: a connection, a prepared statement and a transaction guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lumora {

class SqliteStatement;

class SqliteDatabase
{
public:
    enum class OpenMode {
        ReadOnly,
        ReadWrite, // the file must exist
        Create,
    };

    // Raises EDatabaseError "<path>: <reason>" when the file cannot be opened.
    SqliteDatabase(std::string path, OpenMode mode);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Runs statements that return no rows (several may be separated by ";").
    void Execute(const std::string &sql);
    const std::string &Path() const { return FPath; }
    sqlite3 *Handle() const { return FHandle; }
    // Raises EDatabaseError with the connection's last message, prefixed by the file name.
    [[noreturn]] void Fail() const;

private:
    sqlite3 *FHandle = nullptr;
    std::string FPath;
};

class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&) = delete;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Parameters count from 1; the text is copied, so it need not outlive the call.
    void Bind(int index, std::string_view text);
    void Bind(int index, std::int64_t value);
    // True while a result row is ready.
    [[nodiscard]] bool Step();
    // Steps a statement without result rows to its end and makes it ready for the next bindings.
    void Run();
    void Reset();

    std::string ColumnText(int column) const;
    std::int64_t ColumnInt(int column) const;
    bool ColumnIsNull(int column) const;

private:
    SqliteDatabase *FDb;
    sqlite3_stmt *FStatement = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed, so an error anywhere
// between leaves the archive as it was.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void Commit();

private:
    SqliteDatabase &FDb;
    bool FOpen = true;
};

} // namespace lumora
