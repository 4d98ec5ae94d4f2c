// The archive's tables in a database: creating them, checking a database holds them, and row tables.
#pragma once

#include "tools/archive/ArchiveDatabase.h"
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

// A column's name as statements write it. Names are written as the client writes them: the row tables
// (named after a profile) and USER (a reserved word) quoted, everything else bare, so a server database
// that folds bare names to its own case finds every table and column the client asks for.
std::string ColumnName(std::string_view name);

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

// Makes the archive's tables in an empty database. An archive already there is left as it is; any
// other database raises EDatabaseError.
void CreateArchive(ArchiveDatabase &db);
// The same in a new or empty SQLite file.
void CreateArchive(const std::string &path);

// Raises EDatabaseError unless the database holds an archive.
void CheckArchive(ArchiveDatabase &db);

// Opens an existing archive file for writing; raises EDatabaseError when the file is missing or is not
// an archive.
std::unique_ptr<SqliteDatabase> OpenArchive(const std::string &path);

// Creates the row table (and its index) on first use; raises when a table of that name has other
// columns. `tableName` must come from RowTableName.
void EnsureRowTable(ArchiveDatabase &db, const std::string &tableName);

// Hands out FIDs (ten digits) from a counter kept in the archive itself, so they stay unique across
// runs and deletions; use inside the transaction that stores the document.
class FidCounter
{
public:
    explicit FidCounter(ArchiveDatabase &db);
    std::string Take();

private:
    ArchiveDatabase &FDb;
    std::unique_ptr<ArchiveStatement> FAdvance;
    std::unique_ptr<ArchiveStatement> FRead;
};

} // namespace lumora
