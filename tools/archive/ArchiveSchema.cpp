// DDL of the archive and the checks that tell an archive from any other database.
#include "tools/archive/ArchiveSchema.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ProfileName.h"

#include <filesystem>
#include <vector>

namespace lumora {

namespace {

// The numeric columns are NUMERIC with precision and scale as on the iSeries, so an ODBC driver
// reports them as whole numbers; CPI and LPI stay text because the iSeries delivers them as text
// such as "15" or "12,5".
constexpr ColumnDef CatalogColumnList[] = {
    {"FDATE", "NUMERIC(8,0)"},
    {"FTIME", "NUMERIC(6,0)"},
    {"FHGHT", "NUMERIC(3,0)"},
    {"FWIDTH", "NUMERIC(3,0)"},
    {"FPAGES", "NUMERIC(5,0)"},
    {"FCPI", "VARCHAR(5)"},
    {"FLPI", "VARCHAR(5)"},
    {"FSTAT", "CHAR(1)"},
    {"FTYPE", "VARCHAR(10)"},
    {"FID", "VARCHAR(10)"},
    {"FFORM", "VARCHAR(10)"},
    {"FNAME", "VARCHAR(10)"},
    {"JOBNAM", "VARCHAR(28)"},
    {"FTXT", "VARCHAR(50)"},
    {"USER", "VARCHAR(10)"},
};

constexpr ColumnDef RowColumnList[] = {
    {"FID", "VARCHAR(10)"},
    {"FPAGE", "NUMERIC(5,0)"},
    {"FLINE", "NUMERIC(5,0)"},
    {"FCTL", "CHAR(1)"},
    {"FROW", "VARCHAR(378)"},
};

// The FID counter. Its name, like every index name here, is longer than any profile name, so no
// user's row table can take it.
constexpr std::string_view SequenceTable = "CATALOG_SEQUENCE";
constexpr ColumnDef SequenceColumnList[] = {{"NEXTFID", "INTEGER"}};
constexpr std::string_view RowIndexSuffix = "_ROWS_INDEX";
constexpr std::int64_t MaxFid = 9'999'999'999;

std::string ColumnList(std::span<const ColumnDef> columns, std::string_view primaryKey = {})
{
    std::string sql;
    for (const ColumnDef &column : columns) {
        if (!sql.empty())
            sql += ", ";
        sql += ColumnName(column.Name) + " " + std::string(column.Type) + " NOT NULL";
        if (column.Name == primaryKey)
            sql += " PRIMARY KEY";
    }
    return sql;
}

bool TableExists(ArchiveDatabase &db, std::string_view table)
{
    return !FindTable(db.TableNames(), table).empty();
}

// Empty when the table's columns are exactly `expected`, else what differs first.
std::string ColumnDifference(ArchiveDatabase &db, std::string_view table, std::span<const ColumnDef> expected)
{
    std::size_t i = 0;
    for (const TableColumn &column : db.Columns(table)) {
        if (i == expected.size())
            return "it has an extra column " + column.Name;
        if (!SameText(column.Name, expected[i].Name) || !SameText(column.Type, expected[i].Type))
            return "column " + IntToStr(static_cast<std::int64_t>(i + 1)) + " is " + column.Name + " "
                + column.Type + ", expected " + std::string(expected[i].Name) + " "
                + std::string(expected[i].Type);
        ++i;
    }
    if (i < expected.size())
        return "column " + std::string(expected[i].Name) + " is missing";
    return {};
}

void CheckTable(ArchiveDatabase &db, std::string_view table, std::span<const ColumnDef> expected)
{
    if (!TableExists(db, table))
        throw EDatabaseError(db.Name() + " is not a Lumora archive: it has no table " + std::string(table));
    const std::string difference = ColumnDifference(db, table, expected);
    if (!difference.empty())
        throw EDatabaseError(db.Name() + " is not a Lumora archive: table " + std::string(table)
            + " differs (" + difference + ")");
}

} // namespace

std::string ColumnName(std::string_view name)
{
    return name == "USER" ? QuoteIdentifier(name) : std::string(name);
}

std::span<const ColumnDef> CatalogColumns()
{
    return CatalogColumnList;
}

std::span<const ColumnDef> RowTableColumns()
{
    return RowColumnList;
}

void CheckArchive(ArchiveDatabase &db)
{
    CheckTable(db, CatalogTable, CatalogColumnList);
    CheckTable(db, SequenceTable, SequenceColumnList);
}

void CreateArchive(ArchiveDatabase &db)
{
    ArchiveTransaction transaction(db);
    if (!db.TableNames().empty()) {
        CheckArchive(db);
        return;
    }
    const std::string catalog(CatalogTable);
    const std::string sequence(SequenceTable);
    db.Execute("CREATE TABLE " + catalog + " (" + ColumnList(CatalogColumnList, "FID") + ")");
    // The administrator's list counts documents by user; the queue window lists one user's documents,
    // found by the upper-cased profile, newest first.
    db.Execute("CREATE INDEX CATALOG_USER_DATE ON " + catalog + " (\"USER\", FDATE, FTIME)");
    db.Execute("CREATE INDEX CATALOG_PROFILE_DATE ON " + catalog + " (upper(\"USER\"), FDATE, FTIME)");
    db.Execute("CREATE TABLE " + sequence + " (" + ColumnList(SequenceColumnList) + ")");
    db.Execute("INSERT INTO " + sequence + " VALUES (1)");
    transaction.Commit();
}

void CreateArchive(const std::string &path)
{
    SqliteDatabase db(path, SqliteDatabase::OpenMode::Create);
    CreateArchive(db);
}

std::unique_ptr<SqliteDatabase> OpenArchive(const std::string &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw EDatabaseError(path + " is not an archive file; make one with: lumora-archive create " + path);
    auto db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::OpenMode::ReadWrite);
    CheckArchive(*db);
    return db;
}

void EnsureRowTable(ArchiveDatabase &db, const std::string &tableName)
{
    if (TableExists(db, tableName)) {
        const std::string difference = ColumnDifference(db, tableName, RowColumnList);
        if (!difference.empty())
            throw EDatabaseError(db.Name() + ": table " + tableName + " is not a row table of the archive ("
                + difference + ")");
        return;
    }
    const std::string table = QuoteIdentifier(tableName);
    db.Execute("CREATE TABLE " + table + " (" + ColumnList(RowColumnList) + ")");
    // Pages are read as one FID and FPAGE ordered by FLINE; unique, because a line is stored once.
    db.Execute("CREATE UNIQUE INDEX " + QuoteIdentifier(tableName + std::string(RowIndexSuffix)) + " ON "
        + table + " (FID, FPAGE, FLINE)");
}

// Advanced before it is read: the update locks the counter's row, so two writers in server databases
// that let them run side by side never read the same value.
FidCounter::FidCounter(ArchiveDatabase &db)
    : FDb(db)
    , FAdvance(db.Prepare("UPDATE " + std::string(SequenceTable) + " SET NEXTFID = NEXTFID + 1"))
    , FRead(db.Prepare("SELECT NEXTFID - 1 FROM " + std::string(SequenceTable)))
{ }

std::string FidCounter::Take()
{
    FAdvance->Run();
    if (!FRead->Step())
        throw EDatabaseError(FDb.Name() + ": the FID counter is missing");
    const std::int64_t fid = FRead->ColumnInt(0);
    FRead->Reset();
    if (fid < 1 || fid > MaxFid)
        throw EDatabaseError(FDb.Name() + ": the FID counter is out of range");
    const std::string digits = IntToStr(fid);
    return std::string(10 - digits.size(), '0') + digits;
}

} // namespace lumora
