// The database an archive lives in, whatever holds it: statements, prepared statements with bound
// values, transactions and the catalogue questions the archive's checks ask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One prepared statement. Parameters are written "?" and count from 1; columns count from 0. Text goes
// in and comes out as UTF-8.
class ArchiveStatement
{
public:
    virtual ~ArchiveStatement() = default;

    virtual void Bind(int index, std::string_view text) = 0;
    virtual void Bind(int index, std::int64_t value) = 0;
    // Runs the statement on its first call after the bindings; true while a result row is ready.
    [[nodiscard]] virtual bool Step() = 0;
    // Runs a statement without result rows and makes it ready for the next bindings.
    virtual void Run() = 0;
    // Ends a result early and makes the statement ready to run again.
    virtual void Reset() = 0;
    // Runs a statement without result rows with the bound values like Run, but may hold the runs back
    // until RunBatch, so that a server database gets many of them in one exchange.
    virtual void AddToBatch() = 0;
    // Runs what AddToBatch held back; an error of any of those runs is raised here.
    virtual void RunBatch() = 0;

    virtual int ColumnCount() const = 0;
    virtual std::string ColumnText(int column) const = 0;
    virtual std::int64_t ColumnInt(int column) const = 0;
    virtual bool ColumnIsNull(int column) const = 0;
};

// A column as the archive declares it: the name, and the type in upper case as written in its DDL
// ("NUMERIC(8,0)", "VARCHAR(10)").
struct TableColumn
{
    std::string Name;
    std::string Type;

    bool operator==(const TableColumn &) const = default;
};

class ArchiveDatabase
{
public:
    virtual ~ArchiveDatabase() = default;

    // What messages call the database: the file, or the ODBC connection without its password.
    virtual const std::string &Name() const = 0;
    // Runs one statement that returns no rows.
    virtual void Execute(const std::string &sql) = 0;
    [[nodiscard]] virtual std::unique_ptr<ArchiveStatement> Prepare(std::string_view sql) = 0;

    // The names of the database's own tables (no system tables, no views), as the database spells them.
    virtual std::vector<std::string> TableNames() = 0;
    // The columns of a table in their order; empty when there is no such table. The name is found as
    // FindTable finds it, so "CATALOG" names the table a server database keeps as "catalog".
    virtual std::vector<TableColumn> Columns(std::string_view table) = 0;

    // Rows of `sql` by its first column, as UTF-8 text; NULL reads as empty.
    std::vector<std::string> Column(std::string_view sql);

protected:
    friend class ArchiveTransaction;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Never throws: it runs while an error is on its way out.
    virtual void Rollback() noexcept = 0;
};

// Starts a transaction; rolls it back on destruction unless committed, so an error anywhere between
// leaves the archive as it was.
class ArchiveTransaction
{
public:
    explicit ArchiveTransaction(ArchiveDatabase &db);
    ~ArchiveTransaction();
    ArchiveTransaction(const ArchiveTransaction &) = delete;
    ArchiveTransaction &operator=(const ArchiveTransaction &) = delete;
    void Commit();

private:
    ArchiveDatabase &FDb;
    bool FOpen = true;
};

// The table in `names` that `table` names: an exact match first, else one that differs only in case.
// Empty when there is none.
std::string FindTable(const std::vector<std::string> &names, std::string_view table);

} // namespace lumora
