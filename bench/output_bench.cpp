// Exporting a document: a 500-page document of 66 rows of 132 characters in a SQLite archive served by
// odbcserver, exported by the lumora-cli executable to PDF against the same text through enscript and
// ps2pdf, and to spool and text files against sqlite3 -csv reading the document's rows, all in the same
// run; prints the times, the ratios and each command's peak memory.
#include "ArchiveBenchSupport.h"
#include "GatewayBenchSupport.h"
#include "client/model/LumoraObjects.h"
#include "data/services/dbServices.h"

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumora::bench;

namespace {

constexpr const char *User = "BENCH";
constexpr int Pages = 500;
constexpr int RowsPerPage = 66;
constexpr int RowWidth = 132;
// Each command runs once to warm the caches, then this often; the fastest run counts.
constexpr int Runs = 3;

std::string BuildArchive(const fs::path &db)
{
    lumora::DocumentInfo info;
    info.User = User;
    info.JobText = "Huvudbok";
    info.SpoolName = "QPRINT";
    info.FormType = "*STD";
    info.Date = 20240517;
    info.Time = 134510;
    TGeneratedRows rows(
        Pages, RowsPerPage, [](int page, int line) { return LedgerRow(page, line, RowWidth); });
    return StoreOneDocument(db, info, rows);
}

// The report as plain text, a form feed between pages: what enscript lays out.
void WritePlainText(const fs::path &file)
{
    std::ofstream out(file, std::ios::binary);
    for (int page = 1; page <= Pages; ++page) {
        if (page > 1)
            out << '\f';
        for (int line = 1; line <= RowsPerPage; ++line)
            out << LedgerRow(page, line, RowWidth) << '\n';
    }
}

struct TMeasure
{
    double Seconds = 0;
    long PeakKiB = 0;
};

// Runs `command` with sh; the fastest of Runs runs after a warm one, and the largest peak resident
// size any run of it (or of a child it waited for) reached.
TMeasure Measure(const std::string &command)
{
    TMeasure best {1e30, 0};
    for (int run = 0; run <= Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage {};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0)
            throw std::runtime_error("failed: " + command);
        const double seconds = Seconds(start);
        if (run > 0)
            best.Seconds = std::min(best.Seconds, seconds);
        best.PeakKiB = std::max(best.PeakKiB, usage.ru_maxrss);
    }
    return best;
}

// Every page of the document read through the model: one statement per page as the preview reads
// them, or in ranges as the outputs do. The fastest of Runs runs, each on a freshly listed document.
double WalkPages(bool inRanges)
{
    lumora::TPrintFiles model;
    model.SetUser(User);
    double best = 1e30;
    for (int run = 0; run <= Runs; ++run) {
        model.SetForceReload(true);
        model.Reload();
        lumora::TPrintFile &document = *model.Items(0);
        long rows = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < document.PageCount(); ++i)
            rows += (inRanges ? document.GetPageAhead(i, document.PageCount() - 1) : document.GetPage(i))
                        .RowCount();
        if (run > 0)
            best = std::min(best, Seconds(start));
        if (rows != static_cast<long>(Pages) * RowsPerPage)
            throw std::runtime_error("the pages held " + std::to_string(rows) + " rows");
    }
    return best;
}

bool Installed(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

void PrintLine(const char *what, const TMeasure &measure)
{
    std::printf("  %-34s %8.3f s  peak %7.1f MiB\n", what, measure.Seconds, measure.PeakKiB / 1024.0);
}

} // namespace

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        const fs::path db = dir / "archive.db";
        std::printf("building a document of %d pages of %d rows of %d characters ...\n", Pages, RowsPerPage,
            RowWidth);
        const std::string fid = BuildArchive(db);
        const fs::path text = dir / "report.txt";
        WritePlainText(text);

        const fs::path serverIni = dir / "odbcserver.ini";
        std::ofstream(serverIni) << "[Server]\nListen=127.0.0.1\nStripIsolationClause=1\n[DataSources]\n"
                                    "LUMORA=DRIVER={SQLite3};Database="
                                 << db.string() << ";StepAPI=1;NoCreat=1;\n";
        Server server(LUMORA_ODBCSERVER, serverIni);
        const fs::path config = dir / "lumora.ini";
        std::ofstream(config) << "[Lumora]\nODBCServer=127.0.0.1:" << server.Port() << "\n";
        const std::string cli = "LUMORA_CONFIG=" + config.string() + " LC_ALL=sv_SE.UTF-8 " + LUMORA_CLI
            + " export " + User + " " + fid + " --format ";
        const std::string out = " -o " + (dir / "out").string();

        const TMeasure pdf = Measure(cli + "pdf" + out + ".pdf");
        const TMeasure spool = Measure(cli + "spool" + out + ".spl");
        const TMeasure plain = Measure(cli + "text" + out + ".txt");
        const TMeasure sqlite
            = Measure("sqlite3 -csv " + db.string() + " \"select FPAGE, FLINE, FCTL, FROW from " + User
                + " where FID = '" + fid + "' order by FPAGE, FLINE\" > " + (dir / "rows.csv").string());

        std::printf("one document, %d pages, %d rows:\n", Pages, Pages * RowsPerPage);
        PrintLine("lumora-cli export --format pdf", pdf);
        PrintLine("lumora-cli export --format spool", spool);
        PrintLine("lumora-cli export --format text", plain);
        PrintLine("sqlite3 -csv (the rows)", sqlite);
        if (Installed("enscript") && Installed("ps2pdf")) {
            const TMeasure peer = Measure("enscript -q -B -f Courier7 -L" + std::to_string(RowsPerPage)
                + " -X 88591 -o " + (dir / "peer.ps").string() + " " + text.string() + " && ps2pdf "
                + (dir / "peer.ps").string() + " " + (dir / "peer.pdf").string());
            PrintLine("enscript + ps2pdf (the same text)", peer);
            std::printf("  PDF: lumora-cli is %.1fx as fast as enscript + ps2pdf (goal >= 20)\n",
                peer.Seconds / pdf.Seconds);
        } else {
            std::printf("  PDF: enscript or ps2pdf is missing; ./lumora.sh bench installs them\n");
        }
        std::printf(
            "  spool: %.2fx the time of sqlite3 -csv (goal <= 1.5)\n", spool.Seconds / sqlite.Seconds);
        std::printf(
            "  text:  %.2fx the time of sqlite3 -csv (goal <= 1.5)\n", plain.Seconds / sqlite.Seconds);
        std::printf("  odbcserver peak %.1f MiB\n", server.PeakRssKiB() / 1024.0);

        ::setenv("LUMORA_CONFIG", config.c_str(), 1);
        const double onePerPage = WalkPages(false);
        const double inRanges = WalkPages(true);
        lumora::ShutDownDatabaseManager();
        std::printf("reading the %d pages through the model:\n", Pages);
        std::printf("  one statement per page (GetPage)     %8.3f s\n", onePerPage);
        std::printf("  %d pages per statement (GetPageAhead) %8.3f s  %.2fx as fast\n", lumora::PageRangeSize,
            inRanges, onePerPage / inRanges);
        if (!std::getenv("LUMORA_BENCH_KEEP"))
            fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "output_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
