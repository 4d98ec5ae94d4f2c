// The archive in a SQLite file, through libsqlite3: a connection and its prepared statements.
#pragma once

#include "tools/archive/ArchiveDatabase.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lumora {

class SqliteStatement;

class SqliteDatabase final : public ArchiveDatabase
{
public:
    enum class OpenMode {
        ReadOnly,
        ReadWrite, // the file must exist
        Create,
    };

    // Raises EDatabaseError "<path>: <reason>" when the file cannot be opened.
    SqliteDatabase(std::string path, OpenMode mode);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const std::string &Name() const override { return FPath; }
    // Runs statements that return no rows (several may be separated by ";").
    void Execute(const std::string &sql) override;
    std::unique_ptr<ArchiveStatement> Prepare(std::string_view sql) override;
    std::vector<std::string> TableNames() override;
    std::vector<TableColumn> Columns(std::string_view table) override;

    const std::string &Path() const { return FPath; }
    sqlite3 *Handle() const { return FHandle; }
    // Raises EDatabaseError with the connection's last message, prefixed by the file name.
    [[noreturn]] void Fail() const;

protected:
    // BEGIN IMMEDIATE: the write lock is taken at once, so a second writer waits here, not halfway.
    void Begin() override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    sqlite3 *FHandle = nullptr;
    std::string FPath;
};

class SqliteStatement final : public ArchiveStatement
{
public:
    SqliteStatement(SqliteDatabase &db, std::string_view sql);
    ~SqliteStatement() override;
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&) = delete;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // The text is copied, so it need not outlive the call.
    void Bind(int index, std::string_view text) override;
    void Bind(int index, std::int64_t value) override;
    [[nodiscard]] bool Step() override;
    void Run() override;
    void Reset() override;
    // An embedded database gains nothing from holding runs back.
    void AddToBatch() override { Run(); }
    void RunBatch() override { }

    int ColumnCount() const override;
    std::string ColumnText(int column) const override;
    std::int64_t ColumnInt(int column) const override;
    bool ColumnIsNull(int column) const override;

private:
    SqliteDatabase *FDb;
    sqlite3_stmt *FStatement = nullptr;
};

// The name the benchmarks bracket their inserts with; the guard serves every archive database.
using SqliteTransaction = ArchiveTransaction;

} // namespace lumora
