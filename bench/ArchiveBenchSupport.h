// Pieces shared by the benchmarks that read documents: a document of generated pages stored in a fresh
// SQLite archive with the archive tool's own writer, and the ledger row most of them use.
#pragma once

#include "tools/archive/ArchiveSchema.h"
#include "tools/archive/ArchiveWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace lumora::bench {

// A ledger row of exactly `width` characters in Windows-1252: Swedish letters and numbers with separators,
// as the archive's reports hold them; the first line of a page is its heading.
inline std::string LedgerRow(int page, int line, int width)
{
    std::string row = line == 1
        ? "BRASTA AB          HUVUDBOK PER KONTO   Sida " + std::to_string(page)
        : "  4010  Kundfordringar \xe5\xe4\xf6  I  12.345,67 I  1.234,00-I  Malm\xf6, G\xf6teborg "
            + std::to_string(line) + " \x80";
    row.resize(static_cast<std::size_t>(width), ' ');
    row.back() = '|';
    return row;
}

// `pages` pages of `rowsPerPage` rows whose texts `text(page, line)` makes, a new page at each first line.
class TGeneratedRows final : public RowSource
{
public:
    TGeneratedRows(int pages, int rowsPerPage, std::function<std::string(int page, int line)> text)
        : FPages(pages)
        , FRowsPerPage(rowsPerPage)
        , FText(std::move(text))
    { }

    bool Next(SpoolRow &row) override
    {
        if (FPage > FPages)
            return false;
        row.Page = FPage;
        row.Line = FLine;
        row.Control = FLine == 1 ? '1' : ' ';
        row.Text = FText(FPage, FLine);
        if (++FLine > FRowsPerPage) {
            FLine = 1;
            ++FPage;
        }
        return true;
    }

private:
    int FPages;
    int FRowsPerPage;
    std::function<std::string(int, int)> FText;
    int FPage = 1;
    int FLine = 1;
};

// Creates the archive `db` holding the one document `info` with `rows`; returns its FID.
inline std::string StoreOneDocument(
    const std::filesystem::path &db, const DocumentInfo &info, RowSource &rows)
{
    CreateArchive(db.string());
    const auto archive = OpenArchive(db.string());
    ArchiveWriter writer(*archive);
    SqliteTransaction transaction(*archive);
    const StoredDocument stored = writer.Add(info, rows);
    transaction.Commit();
    return stored.Fid;
}

} // namespace lumora::bench
