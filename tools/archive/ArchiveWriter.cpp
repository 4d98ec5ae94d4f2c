// Row and catalog inserts with bound values; the row text is turned from Windows-1252 into UTF-8 here,
// and the database stores it as characters (the SQLite file as UTF-8, a server database in its own
// encoding), which is how the gateway reads it back.
#include "tools/archive/ArchiveWriter.h"

#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ProfileName.h"

#include <algorithm>

namespace lumora {

namespace {

// Placeholders follow the CatalogColumns order, so Add must bind FDATE to FPAGES as integers 1 to
// 5 and FCPI to USER as text 6 to 15. ColumnName quotes USER.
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
        columns += ColumnName(column.Name);
        values += "?";
    }
    return "INSERT INTO " + std::string(CatalogTable) + " (" + columns + ") VALUES (" + values + ")";
}

} // namespace

ArchiveWriter::ArchiveWriter(ArchiveDatabase &db)
    : FDb(db)
    , FFids(db)
    , FCatalogInsert(db.Prepare(CatalogInsertSql()))
{ }

// Each row table gets one prepared insert per writer. EnsureRowTable therefore runs only the first
// time a table name is used.
ArchiveStatement &ArchiveWriter::RowInsert(const std::string &tableName)
{
    auto found = FRowInserts.find(tableName);
    if (found != FRowInserts.end())
        return *found->second;
    EnsureRowTable(FDb, tableName);
    auto insert = FDb.Prepare("INSERT INTO " + QuoteIdentifier(tableName)
        + " (FID, FPAGE, FLINE, FCTL, FROW) VALUES (?, ?, ?, ?, ?)");
    return *FRowInserts.emplace(tableName, std::move(insert)).first->second;
}

StoredDocument ArchiveWriter::Add(const DocumentInfo &info, RowSource &rows)
{
    const std::string user = RowTableName(info.User);
    ArchiveStatement &insert = RowInsert(user);
    StoredDocument stored;
    // The FID is taken before any row is read, since every row binds it.
    stored.Fid = FFids.Take();

    SpoolRow row;
    while (rows.Next(row)) {
        // All five values are bound again for every row before it is handed to AddToBatch.
        insert.Bind(1, stored.Fid);
        insert.Bind(2, std::int64_t {row.Page});
        insert.Bind(3, std::int64_t {row.Line});
        // The carriage-control byte is converted like the text, so a Windows-1252 byte above 0x7f
        // becomes its UTF-8 character.
        insert.Bind(4, CodePageToUtf8(std::string_view(&row.Control, 1)));
        insert.Bind(5, CodePageToUtf8(row.Text));
        insert.AddToBatch();
        stored.Pages = std::max(stored.Pages, row.Page);
        ++stored.Rows;
    }

    // Any error from the held row inserts surfaces here, before the catalog row is written.
    insert.RunBatch();

    // Without a job name, the last four FID digits are used: "0000001234" gives "QPADEV1234".
    const std::string jobName = info.JobName.empty() ? "QPADEV" + stored.Fid.substr(6) : info.JobName;
    // The order matches catalog columns 6 to 15: FCPI, FLPI, FSTAT, FTYPE, FID, FFORM, FNAME,
    // JOBNAM, FTXT, USER.
    const std::string_view values[] = {info.Cpi, info.Lpi, info.Status, info.FileType, stored.Fid,
        info.FormType, info.SpoolName, jobName, info.JobText, user};
    FCatalogInsert->Bind(1, std::int64_t {info.Date});
    FCatalogInsert->Bind(2, std::int64_t {info.Time});
    FCatalogInsert->Bind(3, std::int64_t {info.Lines});
    FCatalogInsert->Bind(4, std::int64_t {info.Width});
    FCatalogInsert->Bind(5, std::int64_t {stored.Pages});
    int index = 6;
    for (std::string_view value : values)
        FCatalogInsert->Bind(index++, value);
    FCatalogInsert->Run();
    return stored;
}

} // namespace lumora
