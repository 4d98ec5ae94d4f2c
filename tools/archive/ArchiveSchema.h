// The archive's tables in a SQLite file: creating them, checking a file holds them, and row tables.
#pragma once

#include "tools/archive/SqliteDatabase.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumora {

struct ColumnDef
{
    std::string_view Name;
    std::string_view Type;
};

// The catalog, one row per print file, in the column order the client's listing reads.
inline constexpr std::string_view CatalogTable = "CATALOG";
std::span<const ColumnDef> CatalogColumns();
// One row per printed line of a user's print files; the table is named after the user profile.
std::span<const ColumnDef> RowTableColumns();

// Widest value of the text columns, in characters.
inline constexpr std::size_t MaxJobTextLength = 50;
inline constexpr std::size_t MaxJobNameLength = 28;
inline constexpr std::size_t MaxObjectNameLength = 10; // spool file name, form type, file type
inline constexpr std::size_t MaxRowTextLength = 378; // the widest line an iSeries printer file allows

// Makes the archive's tables in a new or empty database file. An archive already there is left as it
// is; any other database raises EDatabaseError.
void CreateArchive(const std::string &path);

// Opens an existing archive for writing; raises EDatabaseError when the file is missing or is not an
// archive.
std::unique_ptr<SqliteDatabase> OpenArchive(const std::string &path);

// Creates the row table (and its index) on first use; raises when a table of that name has other
// columns. `tableName` must come from RowTableName.
void EnsureRowTable(SqliteDatabase &db, const std::string &tableName);

// Hands out FIDs (ten digits) from a counter kept in the archive itself, so they stay unique across
// runs and deletions; use inside the transaction that stores the document.
class FidCounter
{
public:
    explicit FidCounter(SqliteDatabase &db);
    std::string Take();

private:
    SqliteDatabase &FDb;
    SqliteStatement FRead;
    SqliteStatement FAdvance;
};

} // namespace lumora
