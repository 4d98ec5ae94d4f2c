// Stores documents in an archive: the rows in the user's row table, then one catalog row.
#pragma once

#include "tools/archive/ArchiveDatabase.h"
#include "tools/archive/ArchiveSchema.h"
#include "tools/archive/SpoolReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace lumora {

// The catalog columns of one document. Texts are UTF-8; the caller keeps them within the column
// widths of the archive.
struct DocumentInfo
{
    std::string User; // user profile; upper-cased and checked by the writer
    std::string JobText; // FTXT
    std::string JobName; // JOBNAM; empty gives "QPADEV" and the last four digits of the FID
    std::string SpoolName; // FNAME
    std::string FormType; // FFORM
    std::string FileType = "SPLF";
    std::string Status = " "; // "V" once viewed
    int Lines = 66; // FHGHT
    int Width = 132; // FWIDTH
    std::string Cpi = "10";
    std::string Lpi = "6";
    int Date = 0; // yyyymmdd
    int Time = 0; // hhmmss
};

struct StoredDocument
{
    std::string Fid;
    int Pages = 0;
    std::int64_t Rows = 0;
};

// Keeps its prepared statements for the life of the writer, so storing many documents in one
// transaction costs one statement step per row.
class ArchiveWriter
{
public:
    explicit ArchiveWriter(ArchiveDatabase &db);

    // Stores the rows of `rows` and the catalog row; run it inside the caller's transaction.
    StoredDocument Add(const DocumentInfo &info, RowSource &rows);

private:
    ArchiveStatement &RowInsert(const std::string &tableName);

    ArchiveDatabase &FDb;
    FidCounter FFids;
    std::unique_ptr<ArchiveStatement> FCatalogInsert;
    std::map<std::string, std::unique_ptr<ArchiveStatement>> FRowInserts;
};

} // namespace lumora
