// Reads a 1,000,000-row, 5-column table through TcsQuery (every field of every row by name) and through
// `lumora-cli sql`, against `sqlite3 -csv` on the same file in the same run; prints rows per second, the
// ratios, and the peak memory growth of the query with the cache on disk.
#include "GatewayBenchSupport.h"
#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace lumora::bench;

namespace {

// One timed pass through TcsQuery: wall seconds from Open to end of data, rows counted, and a
// running sum that uses every field of every row.
struct TQueryRun
{
    double Seconds = 0;
    long Rows = 0;
    // The FPAGE and FLINE values are added themselves, not a length, so this is a sum rather than
    // a byte count.
    std::size_t Bytes = 0; // text bytes seen, so the loop cannot be optimised away
};

// Points a TcsDatabase at the gateway on loopback and the given port, with data source BENCH and
// RowsPerGet rows per fetch. The query finds that database through its name, which differs by
// cache mode.
TQueryRun ReadThroughQuery(int port, bool cacheToDisk)
{
    lumora::TcsDatabase database;
    database.LoginPrompt = false;
    database.ReadOnly = true;
    database.SetRemoteGateway("127.0.0.1");
    database.SetRemoteDatasource("BENCH");
    database.SocketDriver().Port = port;
    database.SocketDriver().SetRowsPerFetch(RowsPerGet);
    database.SetDataBaseName(cacheToDisk ? "BENCH_DISK" : "BENCH_MEMORY");
    lumora::TcsQuery query;
    query.SetDataBaseName(database.DataBaseName());
    query.SetSQL(BenchQuery);
    query.ExecuteOptions.eoCacheToDisk = cacheToDisk;
    TQueryRun run;
    // Only Open and the row loop are timed; setting up the objects above is not.
    const auto start = std::chrono::steady_clock::now();
    query.Open();
    for (; !query.Eof(); query.Next()) {
        run.Bytes += query.FieldByName("FID").AsString().size();
        run.Bytes += static_cast<std::size_t>(query.FieldByName("FPAGE").AsInteger());
        run.Bytes += static_cast<std::size_t>(query.FieldByName("FLINE").AsInteger());
        run.Bytes += query.FieldByName("FCTL").AsString().size();
        run.Bytes += query.FieldByName("FROW").AsString().size();
        ++run.Rows;
    }
    run.Seconds = Seconds(start);
    return run;
}

} // namespace

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        const fs::path db = dir / "bench.db";
        std::printf("building a %d-row table ...\n", RowCount);
        MakeTable(db);
        const fs::path ini = WriteServerIni(dir, db);
        const std::string query = BenchQuery;

        // The reference figure is taken before the server starts, and it includes starting the
        // sqlite3 process. The query goes inside single quotes, so it must not contain one.
        const double sqlite = TimeCommand("sqlite3 -csv " + db.string() + " '" + query + "' > /dev/null");
        TQueryRun memory;
        TQueryRun disk;
        double cli = 0;
        double raw = 0;
        long rssBefore = 0;
        long peakAfter = 0;
        bool peakReset = false;
        {
            // The server lives only for this block; its destructor sends SIGTERM and waits for it
            // before the report is printed.
            Server server(LUMORA_ODBCSERVER, ini);
            {
                // The inner block closes the raw connection before the TcsQuery runs connect.
                RawClient reader(server.Port());
                reader.OpenBench();
                // The clock starts after OpenBench, so opening the data source is not counted.
                const auto start = std::chrono::steady_clock::now();
                if (reader.ReadAll(query, RowsPerGet) != RowCount)
                    throw std::runtime_error("the raw reader missed rows");
                raw = Seconds(start);
            }
            memory = ReadThroughQuery(server.Port(), false);
            // Memory is measured after the in-memory run. The peak is reset so that VmHWM reflects
            // only the disk run. Growth is VmHWM after the run minus VmRSS before it. If the reset
            // fails, the peak may still be that of the table build, and the report flags it.
            rssBefore = StatusKiB("self", "VmRSS:");
            peakReset = ResetPeakRss();
            disk = ReadThroughQuery(server.Port(), true);
            peakAfter = StatusKiB("self", "VmHWM:");
            // Like sqlite3, this timing includes process startup, and the server is still running
            // while it is taken.
            cli = TimeCommand(std::string(LUMORA_CLI) + " sql --port " + std::to_string(server.Port())
                + " --dsn BENCH --rows " + std::to_string(RowsPerGet) + " '" + query + "' > /dev/null");
        }
        if (memory.Rows != RowCount || disk.Rows != RowCount)
            throw std::runtime_error("TcsQuery delivered " + std::to_string(memory.Rows) + " / "
                + std::to_string(disk.Rows) + " rows");
        // For example, 1,000,000 rows in 0.5 s gives 2,000,000 rows/s.
        const auto rate = [](double s) {
            return RowCount / s;
        };
        std::printf("sqlite3 -csv:                 %10.0f rows/s  (%.2f s)\n", rate(sqlite), sqlite);
        std::printf("gateway alone (raw reader):   %10.0f rows/s  (%.2f s)  ratio to sqlite3 %.2f\n",
            rate(raw), raw, raw / sqlite);
        std::printf(
            "TcsQuery, cache in memory:    %10.0f rows/s  (%.2f s)  ratio to sqlite3 %.2f (goal <= 2)\n",
            rate(memory.Seconds), memory.Seconds, memory.Seconds / sqlite);
        std::printf(
            "TcsQuery, eoCacheToDisk:      %10.0f rows/s  (%.2f s)  ratio to sqlite3 %.2f (goal <= 2)\n",
            rate(disk.Seconds), disk.Seconds, disk.Seconds / sqlite);
        std::printf("TcsQuery (disk) / gateway alone: %.2f\n", disk.Seconds / raw);
        std::printf("lumora-cli sql > /dev/null:   %10.0f rows/s  (%.2f s)  ratio to sqlite3 %.2f\n",
            rate(cli), cli, cli / sqlite);
        std::printf("eoCacheToDisk peak RSS growth: %ld KiB (goal: about one block)%s\n",
            peakAfter - rssBefore, peakReset ? "" : "  [peak not reset]");
        // The directory is removed only on success; after an exception it is left behind.
        fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dataset_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
