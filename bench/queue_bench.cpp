// The print queue model against the archive: lists a queue of 50,000 documents (TPrintFiles::Reload) and
// loads 1,000 pages of 66 rows (TPrintFile::GetPage) through odbcserver, against sqlite3 -csv reading the
// same rows with the same statements in the same run; prints documents and pages per second and ratios.
#include "GatewayBenchSupport.h"
#include "client/model/LumoraObjects.h"
#include "data/services/dbServices.h"
#include "tools/archive/ArchiveSchema.h"
#include "tools/archive/ArchiveWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace lumora::bench;

namespace {

// Both the user whose queue is listed and the name of the table that holds the document rows.
constexpr const char *User = "BENCH";
// Large enough that the listing, not the start of the sqlite3 process, decides the ratio.
constexpr int Documents = 50'000;
constexpr int LargeDocuments = 10; // the ones whose pages are loaded
constexpr int PagesPerLargeDocument = 100;
constexpr int RowsPerPage = 66;
constexpr int ListingRuns = 5;
// 10 × 100 = 1,000 pages, each read by its own statement.
constexpr int PageCount = LargeDocuments * PagesPerLargeDocument;

// The rows of one synthetic ledger document: a page break on each page's first row, a ruler after the
// heading, then account lines with Swedish text in Windows-1252.
class LedgerRows final : public lumora::RowSource
{
public:
    explicit LedgerRows(int pages)
        : FPages(pages)
    { }

    // Yields RowsPerPage rows per page, pages numbered from 1, then false once FPage passes
    // FPages; LedgerRows(1) gives 66 rows.
    bool Next(lumora::SpoolRow &row) override
    {
        if (FPage > FPages)
            return false;
        row.Page = FPage;
        row.Line = FLine;
        // '1' on each page's first row, '0' on its third, a blank on the others.
        row.Control = FLine == 1 ? '1' : FLine == 3 ? '0' : ' ';
        if (FLine == 1)
            row.Text = "BRASTA AB                                   HUVUDBOK PER KONTO             Sida "
                + Number(FPage);
        else
            row.Text = "  4010  Kundfordringar \xe5\xe4\xf6          I    12.345,67 I     1.234,00-I   "
                       "Malm\xf6, G\xf6teborg "
                + Number(FLine);
        if (++FLine > RowsPerPage) {
            FLine = 1;
            ++FPage;
        }
        return true;
    }

private:
    static std::string Number(int value) { return std::to_string(value); }

    int FPages;
    int FPage = 1;
    int FLine = 1;
};

// The archive with one user's queue, built with the archive tool's own writer; returns the FIDs of the
// large documents.
std::vector<std::string> BuildArchive(const fs::path &db)
{
    lumora::CreateArchive(db.string());
    const auto archive = lumora::OpenArchive(db.string());
    lumora::ArchiveWriter writer(*archive);
    // All 50,000 Add calls run inside this one transaction, written by the Commit after the loop.
    lumora::SqliteTransaction transaction(*archive);
    std::vector<std::string> large;
    for (int i = 0; i < Documents; ++i) {
        lumora::DocumentInfo info;
        info.User = User;
        info.JobText = "Huvudbok " + std::to_string(i);
        info.SpoolName = "QPRINT";
        info.FormType = "*STD";
        // Month offset times 100 plus day offset; i = 13 gives 20240101 + 100 + 13 = 20240214. The
        // offsets stay within 0–11 and 0–27, so months run 01–12 and days 01–28.
        info.Date = 20240101 + (i % 12) * 100 + i % 28;
        // Hours, minutes and seconds from i; i = 75 gives 3 × 10000 + 15 × 100 + 15 = 31515.
        info.Time = (i % 24) * 10000 + (i % 60) * 100 + i % 60;
        // The first LargeDocuments documents get 100 pages each, all others one page.
        LedgerRows rows(i < LargeDocuments ? PagesPerLargeDocument : 1);
        const lumora::StoredDocument stored = writer.Add(info, rows);
        if (i < LargeDocuments)
            large.push_back(stored.Fid);
    }
    transaction.Commit();
    return large;
}

// One sqlite3 process running `statements`, its CSV thrown away.
double TimeSqlite(const fs::path &dir, const fs::path &db, const std::string &statements)
{
    // The statements go into a file fed on stdin, so one sqlite3 process runs them all and its
    // start is paid once.
    const fs::path script = dir / "statements.sql";
    std::ofstream(script) << statements;
    return TimeCommand("sqlite3 -csv " + db.string() + " < " + script.string() + " > /dev/null");
}

std::string ListingStatement()
{
    // The same text is used by the sqlite3 script and, without its ";\n", by the raw reader.
    return std::string("select * from CATALOG where upper(\"USER\") = '") + User
        + "' order by FDATE desc, FTIME desc;\n";
}

std::string PageStatements(const std::vector<std::string> &fids)
{
    std::string statements;
    for (const std::string &fid : fids) {
        // Pages are numbered from 1 here; 10 FIDs × 100 pages give 1,000 statements.
        for (int page = 1; page <= PagesPerLargeDocument; ++page)
            statements += std::string("select FPAGE, FLINE, FCTL, FROW from ") + User + " where FID = '" + fid
                + "' and FPAGE = " + std::to_string(page) + " order by FLINE;\n";
    }
    return statements;
}

struct TRawRun
{
    double ListingSeconds = 0;
    double PageSeconds = 0;
};

// The same statements and exchanges through the least a client must do, so that the model's own share
// shows.
TRawRun RunRaw(int port, const std::vector<std::string> &fids)
{
    constexpr int RowsPerGet = 200; // what the dataset library asks for
    RawClient reader(port);
    // The reply must be 200 or the run stops before anything is timed.
    reader.Send("open LUMORA  ");
    if (reader.ReadReply() != 200)
        throw std::runtime_error("open LUMORA failed");
    std::string listing = ListingStatement();
    listing.pop_back(); // the line end
    listing.pop_back(); // the ";"
    // One untimed listing before the clock starts.
    reader.ReadAllAndClear(listing, RowsPerGet);
    TRawRun run;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ListingRuns; ++i) {
        // Every timed run must return all 50,000 documents.
        if (reader.ReadAllAndClear(listing, RowsPerGet) != Documents)
            throw std::runtime_error("the raw listing missed documents");
    }
    run.ListingSeconds = Seconds(start);
    const auto pages = std::chrono::steady_clock::now();
    for (const std::string &fid : fids) {
        for (int page = 1; page <= PagesPerLargeDocument; ++page) {
            const std::string statement = std::string("select FPAGE, FLINE, FCTL, FROW from ") + User
                + " where FID = '" + fid + "' and FPAGE = " + std::to_string(page) + " order by FLINE";
            // Every page statement must return exactly RowsPerPage rows.
            if (reader.ReadAllAndClear(statement, RowsPerGet) != RowsPerPage)
                throw std::runtime_error("the raw reader missed rows");
        }
    }
    run.PageSeconds = Seconds(pages);
    return run;
}

struct TModelRun
{
    double ListingSeconds = 0;
    double PageSeconds = 0;
};

TModelRun RunModel(const std::vector<std::string> &fids)
{
    TModelRun run;
    lumora::TPrintFiles model;
    model.SetUser(User);
    model.Reload(); // connects and warms the server's statement path before the clock starts
    const auto listing = std::chrono::steady_clock::now();
    for (int i = 0; i < ListingRuns; ++i) {
        // Set before each timed Reload, so each of the ListingRuns runs reloads.
        model.SetForceReload(true);
        model.Reload();
        if (model.Count() != Documents)
            throw std::runtime_error("the listing held " + std::to_string(model.Count()) + " documents");
    }
    run.ListingSeconds = Seconds(listing);

    long rows = 0;
    const auto pages = std::chrono::steady_clock::now();
    for (const std::string &fid : fids) {
        // The document is found by FID in the listing; its pages are indexed from 0, unlike the
        // 1-based FPAGE in the raw statements.
        lumora::TPrintFile &document = *model.Items(model.IndexOfFID(fid));
        for (int page = 0; page < document.PageCount(); ++page)
            rows += document.GetPage(page).RowCount();
    }
    run.PageSeconds = Seconds(pages);
    // Expects 1,000 pages × 66 rows = 66,000 rows.
    if (rows != static_cast<long>(PageCount) * RowsPerPage)
        throw std::runtime_error("the pages held " + std::to_string(rows) + " rows");
    return run;
}

} // namespace

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        const fs::path db = dir / "archive.db";
        std::printf("building an archive of %d documents (%d with %d pages of %d rows) ...\n", Documents,
            LargeDocuments, PagesPerLargeDocument, RowsPerPage);
        const std::vector<std::string> fids = BuildArchive(db);

        std::string listing;
        // ListingRuns copies of the statement in one script, matching the timed loops of the raw
        // reader and the model.
        for (int i = 0; i < ListingRuns; ++i)
            listing += ListingStatement();
        TimeSqlite(dir, db, listing); // warms the page cache for both readers
        const double sqliteListing = TimeSqlite(dir, db, listing);
        const double sqlitePages = TimeSqlite(dir, db, PageStatements(fids));

        const fs::path serverIni = dir / "odbcserver.ini";
        std::ofstream(serverIni)
            << "[Server]\nListen=127.0.0.1\n[DataSources]\nLUMORA=DRIVER={SQLite3};Database=" << db.string()
            << ";StepAPI=1;NoCreat=1;\n";
        TModelRun model;
        TRawRun raw;
        {
            // The raw reader and the model use this one server; its block ends after both have
            // run.
            Server server(LUMORA_ODBCSERVER, serverIni);
            const fs::path config = dir / "lumora.ini";
            std::ofstream(config) << "[Lumora]\nODBCServer=127.0.0.1:" << server.Port() << "\n";
            ::setenv("LUMORA_CONFIG", config.c_str(), 1);
            // The raw reader runs first, then the model, against the same archive.
            raw = RunRaw(server.Port(), fids);
            model = RunModel(fids);
            // Called while the server is still running, before its block ends.
            lumora::ShutDownDatabaseManager();
        }

        // 50,000 × 5 = 250,000 documents listed; read in 0.5 s that prints 500,000 documents/s.
        const double documents = static_cast<double>(Documents) * ListingRuns;
        std::printf("queue listing, %d documents x %d:\n", Documents, ListingRuns);
        std::printf("  sqlite3 -csv:            %10.0f documents/s  (%.3f s)\n", documents / sqliteListing,
            sqliteListing);
        std::printf("  gateway alone (raw):     %10.0f documents/s  (%.3f s)  ratio to sqlite3 %.2f\n",
            documents / raw.ListingSeconds, raw.ListingSeconds, raw.ListingSeconds / sqliteListing);
        std::printf(
            "  TPrintFiles::Reload:     %10.0f documents/s  (%.3f s)  ratio to sqlite3 %.2f (goal <= 2)\n",
            documents / model.ListingSeconds, model.ListingSeconds, model.ListingSeconds / sqliteListing);
        std::printf("pages, %d of %d rows, one statement each:\n", PageCount, RowsPerPage);
        std::printf(
            "  sqlite3 -csv:            %10.0f pages/s  (%.3f s)\n", PageCount / sqlitePages, sqlitePages);
        std::printf("  gateway alone (raw):     %10.0f pages/s  (%.3f s)  ratio to sqlite3 %.2f\n",
            PageCount / raw.PageSeconds, raw.PageSeconds, raw.PageSeconds / sqlitePages);
        std::printf(
            "  TPrintFile::GetPage:     %10.0f pages/s  (%.3f s)  ratio to sqlite3 %.2f (goal <= 2)\n",
            PageCount / model.PageSeconds, model.PageSeconds, model.PageSeconds / sqlitePages);
        fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "queue_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
