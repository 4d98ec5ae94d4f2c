// The table of a column report: a 2,000-page ledger in a SQLite archive served by odbcserver, analysed
// and written as CSV with sums by the lumora-cli executable, against sqlite3 -csv reading the same
// rows and the spool export fetching the same pages, in the same run; and 100,000 rows written to an
// .xlsx by the export's writer against openpyxl writing the same cells. Prints the times and the ratios.
#include "ArchiveBenchSupport.h"
#include "GatewayBenchSupport.h"
#include "client/model/XlsxExport.h"
#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace lumora::bench;

namespace {

constexpr const char *User = "BENCH";
constexpr int Pages = 2000;
constexpr int RowsPerPage = 66;
// Title, blank, heading and ruler above the data; underline and total below.
constexpr int HeadRows = 4;
constexpr int DataRowsPerPage = RowsPerPage - HeadRows - 2;
// Each command runs once to warm the caches, then this often; the fastest run counts.
constexpr int Runs = 3;

std::string Field(std::string text, std::size_t width, bool right)
{
    if (text.size() < width)
        text.insert(right ? 0 : text.size(), width - text.size(), ' ');
    return text;
}

// 12.345,67 with a trailing minus for negative amounts, as the iSeries prints them.
std::string Amount(long cents)
{
    const long whole = std::labs(cents) / 100;
    std::string digits = std::to_string(whole);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ".");
    char decimals[4];
    std::snprintf(decimals, sizeof decimals, ",%02ld", std::labs(cents) % 100);
    return digits + decimals + (cents < 0 ? "-" : " ");
}

// Konto 1-6, Benämning 8-27, Datum 29-36, Belopp 38-51, Saldo 53-67 (Windows-1252 text).
std::string ReportRow(int page, int line)
{
    switch (line) {
    case 1:
        return "BRASTA AB          HUVUDBOK PER KONTO                 Sida " + std::to_string(page);
    case 2:
        return "";
    case 3:
        return "Konto  Ben\xe4mning            Datum           Belopp          Saldo";
    case 4:
        return "------I--------------------I--------I--------------I--------------";
    case RowsPerPage - 1:
        return std::string(37, ' ') + "-------------- --------------";
    case RowsPerPage:
        return "Summa konto" + std::string(26, ' ') + Field(Amount(page * 1000L), 14, true);
    default: {
        const long cents = ((page * 7919L + line * 104729L) % 4000000L) - 1000000L;
        return Field(std::to_string(1000 + page % 9000), 6, false) + " "
            + Field("Kundfordringar \xe5\xe4\xf6", 20, false) + " " + "2405"
            + Field(std::to_string(10 + line % 18), 2, true) + "   " + Field(Amount(cents), 14, true) + " "
            + Field(Amount(cents * 3), 14, true);
    }
    }
}

std::string BuildArchive(const fs::path &db)
{
    lumora::DocumentInfo info;
    info.User = User;
    info.JobText = "Huvudbok";
    info.SpoolName = "QPRINT";
    info.FormType = "*STD";
    info.Date = 20240517;
    info.Time = 134510;
    TGeneratedRows rows(Pages, RowsPerPage, ReportRow);
    return StoreOneDocument(db, info, rows);
}

// The fastest of Runs runs of `command` after a warm one.
double Fastest(const std::string &command)
{
    double best = 1e30;
    for (int run = 0; run <= Runs; ++run) {
        const double seconds = TimeCommand(command);
        if (run > 0)
            best = std::min(best, seconds);
    }
    return best;
}

long CountLines(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    long lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

constexpr int XlsxRows = 100'000;

// The export's writer on XlsxRows rows of the ledger's columns: the fastest of Runs runs after a warm one.
double WriteLumoraXlsx(const fs::path &file)
{
    lumora::FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    lumora::FormatSettings.DateSeparator = "-";
    const std::vector<lumora::TXlsxColumn> columns = {
        {"Konto", lumora::ckText, "", 9},
        {"Ben\xc3\xa4mning", lumora::ckText, "", 23},
        {"Datum", lumora::ckDate, "yyyy-mm-dd", 13},
        {"Belopp", lumora::ckNumber, ",###########0.00", 17},
        {"Saldo", lumora::ckNumber, ",############0.00", 18},
    };
    std::vector<lumora::TDateTime> days;
    for (int day = 1; day <= 28; ++day)
        days.push_back(lumora::EncodeDate(2024, 5, day));
    double best = 1e30;
    for (int run = 0; run <= Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        lumora::WriteXlsx(
            file.string(), columns, XlsxRows, [&days](int r, std::vector<lumora::TXlsxCell> &cells) {
                const double amount = static_cast<double>((r * 7919L) % 4000000L - 1000000L) / 100.0;
                cells[0] = {lumora::TXlsxCellKind::xcText, std::to_string(1000 + r % 9000), 0};
                cells[1] = {lumora::TXlsxCellKind::xcText, "Kundfordringar \xc3\xa5\xc3\xa4\xc3\xb6", 0};
                cells[2] = {lumora::TXlsxCellKind::xcDate, {}, days[static_cast<std::size_t>(r % 28)]};
                cells[3] = {lumora::TXlsxCellKind::xcNumber, {}, amount};
                cells[4] = {lumora::TXlsxCellKind::xcNumber, {}, amount * 3};
            });
        if (run > 0)
            best = std::min(best, Seconds(start));
    }
    return best;
}

// openpyxl writing the same cells; the script times its own writing, without the interpreter's start.
double WriteOpenpyxlXlsx(const fs::path &file)
{
    double best = 1e30;
    for (int run = 0; run <= Runs; ++run) {
        const std::string command
            = std::string(XLSX_OPENPYXL) + " " + file.string() + " " + std::to_string(XlsxRows);
        FILE *pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("cannot run " + command);
        double seconds = 0;
        const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
        if (::pclose(pipe) != 0 || !read)
            throw std::runtime_error(command + " failed (is python3-openpyxl installed?)");
        if (run > 0)
            best = std::min(best, seconds);
    }
    return best;
}

} // namespace

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        const fs::path db = dir / "archive.db";
        std::printf("building a column report of %d pages of %d rows ...\n", Pages, RowsPerPage);
        const std::string fid = BuildArchive(db);

        const fs::path serverIni = dir / "odbcserver.ini";
        std::ofstream(serverIni) << "[Server]\nListen=127.0.0.1\nStripIsolationClause=1\n[DataSources]\n"
                                    "LUMORA=DRIVER={SQLite3};Database="
                                 << db.string() << ";StepAPI=1;NoCreat=1;\n";
        Server server(LUMORA_ODBCSERVER, serverIni);
        const fs::path config = dir / "lumora.ini";
        std::ofstream(config) << "[Lumora]\nODBCServer=127.0.0.1:" << server.Port() << "\n";

        const fs::path tableCsv = dir / "table.csv";
        const std::string cli = "LUMORA_CONFIG=" + config.string() + " LC_ALL=sv_SE.UTF-8 " + LUMORA_CLI;
        const double table = Fastest(cli + " table " + User + " " + fid + " --sums > " + tableCsv.string());
        // The same pages read through the gateway and written as they are: what the table costs beyond
        // fetching the rows.
        const double spool = Fastest(
            cli + " export " + User + " " + fid + " --format spool -o " + (dir / "rows.spl").string());
        const double sqlite
            = Fastest("sqlite3 -csv " + db.string() + " \"select FPAGE, FLINE, FCTL, FROW from " + User
                + " where FID = '" + fid + "' order by FPAGE, FLINE\" > " + (dir / "rows.csv").string());

        // Names, the data rows (the underline and its total are no data), the sums.
        const long expected = 1L + static_cast<long>(Pages) * DataRowsPerPage + 1;
        if (CountLines(tableCsv) != expected)
            throw std::runtime_error("the table held " + std::to_string(CountLines(tableCsv)) + " lines, not "
                + std::to_string(expected));

        std::printf("one document, %d pages, %d rows, %d data rows:\n", Pages, Pages * RowsPerPage,
            Pages * DataRowsPerPage);
        std::printf("  lumora-cli table --sums (analysis + CSV)  %8.3f s\n", table);
        std::printf("  lumora-cli export --format spool          %8.3f s\n", spool);
        std::printf("  sqlite3 -csv (the rows)                   %8.3f s\n", sqlite);
        std::printf(
            "  table: %.2fx the time of sqlite3 -csv (goal <= 2), %.2fx the time of the spool export\n",
            table / sqlite, table / spool);
        std::printf("  odbcserver peak %.1f MiB\n", server.PeakRssKiB() / 1024.0);

        const double lumoraXlsx = WriteLumoraXlsx(dir / "lumora.xlsx");
        const double openpyxlXlsx = WriteOpenpyxlXlsx(dir / "openpyxl.xlsx");
        std::printf("%d rows of 5 typed cells to .xlsx:\n", XlsxRows);
        std::printf("  lumora (libxlsxwriter)                    %8.3f s  %6.1f MiB\n", lumoraXlsx,
            static_cast<double>(fs::file_size(dir / "lumora.xlsx")) / (1024.0 * 1024.0));
        std::printf("  openpyxl (write-only)                     %8.3f s  %6.1f MiB\n", openpyxlXlsx,
            static_cast<double>(fs::file_size(dir / "openpyxl.xlsx")) / (1024.0 * 1024.0));
        std::printf("  xlsx: %.1fx faster than openpyxl (goal >= 10)\n", openpyxlXlsx / lumoraXlsx);
        if (!std::getenv("LUMORA_BENCH_KEEP"))
            fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "table_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
