// Row and catalog inserts with bound values; the row text is turned from Windows-1252 into UTF-8,
// which is how the SQLite ODBC driver hands text to the gateway.
#include "tools/archive/ArchiveWriter.h"

#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ProfileName.h"

#include <algorithm>

namespace lumora {

namespace {

std::string CatalogInsertSql()
{
    std::string columns;
    std::string values;
    int index = 0;
    for (const ColumnDef &column : CatalogColumns()) {
        if (index++ > 0) {
            columns += ", ";
            values += ", ";
        }
        columns += QuoteIdentifier(column.Name);
        values += "?" + IntToStr(index);
    }
    return "INSERT INTO " + QuoteIdentifier(CatalogTable) + " (" + columns + ") VALUES (" + values + ")";
}

} // namespace

ArchiveWriter::ArchiveWriter(SqliteDatabase &db)
    : FDb(db)
    , FFids(db)
    , FCatalogInsert(db, CatalogInsertSql())
{ }

SqliteStatement &ArchiveWriter::RowInsert(const std::string &tableName)
{
    auto found = FRowInserts.find(tableName);
    if (found != FRowInserts.end())
        return found->second;
    EnsureRowTable(FDb, tableName);
    SqliteStatement insert(FDb,
        "INSERT INTO " + QuoteIdentifier(tableName)
            + " (\"FID\", \"FPAGE\", \"FLINE\", \"FCTL\", \"FROW\") VALUES (?1, ?2, ?3, ?4, ?5)");
    return FRowInserts.emplace(tableName, std::move(insert)).first->second;
}

StoredDocument ArchiveWriter::Add(const DocumentInfo &info, RowSource &rows)
{
    const std::string user = RowTableName(info.User);
    SqliteStatement &insert = RowInsert(user);
    StoredDocument stored;
    stored.Fid = FFids.Take();

    SpoolRow row;
    while (rows.Next(row)) {
        insert.Bind(1, stored.Fid);
        insert.Bind(2, std::int64_t {row.Page});
        insert.Bind(3, std::int64_t {row.Line});
        insert.Bind(4, CodePageToUtf8(std::string_view(&row.Control, 1)));
        insert.Bind(5, CodePageToUtf8(row.Text));
        insert.Run();
        stored.Pages = std::max(stored.Pages, row.Page);
        ++stored.Rows;
    }

    const std::string jobName = info.JobName.empty() ? "QPADEV" + stored.Fid.substr(6) : info.JobName;
    const std::string_view values[] = {info.Cpi, info.Lpi, info.Status, info.FileType, stored.Fid,
        info.FormType, info.SpoolName, jobName, info.JobText, user};
    FCatalogInsert.Bind(1, std::int64_t {info.Date});
    FCatalogInsert.Bind(2, std::int64_t {info.Time});
    FCatalogInsert.Bind(3, std::int64_t {info.Lines});
    FCatalogInsert.Bind(4, std::int64_t {info.Width});
    FCatalogInsert.Bind(5, std::int64_t {stored.Pages});
    int index = 6;
    for (std::string_view value : values)
        FCatalogInsert.Bind(index++, value);
    FCatalogInsert.Run();
    return stored;
}

} // namespace lumora
