// Reads a 1,000,000-row, 5-column result from odbcserver twice in one run: with a minimal protocol reader
// and through TODBCClient row by row; prints rows per second, the ratio, and how far the client's peak
// resident memory grew while it read (one block's worth, not the whole result).
#include "GatewayBenchSupport.h"

#include "data/gateway/ODBCClient.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace lumora::bench;

namespace {

// One client read: wall seconds from ExecQuery to the last row, the rows it delivered, and the
// summed size of every value.
struct TClientRun
{
    double Seconds = 0;
    long Rows = 0;
    std::size_t Bytes = 0; // value bytes seen, so the row loop cannot be optimised away
};

TClientRun ReadThroughClient(int port, const std::string &query)
{
    TClientRun run;
    lumora::TODBCClient client("127.0.0.1", 5000, port);
    // Fetches the same number of rows per exchange as the raw reader's ReadAll below, so both
    // readers make the same exchanges with the server.
    client.SetRowsPerFetch(RowsPerGet);
    client.OpenDatabase("BENCH", "", "");
    // The clock starts after OpenDatabase, so connecting and opening the data source are not
    // timed, as with the raw reader's OpenBench.
    const auto start = std::chrono::steady_clock::now();
    client.ExecQuery(query);
    // Eof is checked before each row is read, so an empty result counts zero rows; RowValues is
    // read before NextRow moves on.
    while (!client.Eof()) {
        for (const std::string &value : client.RowValues())
            run.Bytes += value.size();
        ++run.Rows;
        client.NextRow();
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
        const std::string query = BenchQuery;
        const fs::path ini = WriteServerIni(dir, db);

        double raw = 0;
        long rawRows = 0;
        std::size_t blockBytes = 0;
        TClientRun client;
        long rssBefore = 0;
        long peakAfter = 0;
        // Set only if ResetPeakRss succeeded; otherwise VmHWM still holds the table build's peak,
        // and the printed growth says so.
        bool peakReset = false;
        {
            // Both readers talk to this one server; the block ends it before the row counts are
            // checked.
            Server server(LUMORA_ODBCSERVER, ini);
            {
                // Its own block, so the raw reader's connection and buffers are gone before the
                // client's memory baseline is taken.
                RawClient reader(server.Port());
                reader.OpenBench();
                const auto start = std::chrono::steady_clock::now();
                rawRows = reader.ReadAll(query, RowsPerGet);
                raw = Seconds(start);
                blockBytes = reader.LargestBlock();
            }
            // Growth is printed as VmHWM after the client read minus this VmRSS before it.
            rssBefore = StatusKiB("self", "VmRSS:");
            peakReset = ResetPeakRss();
            client = ReadThroughClient(server.Port(), query);
            peakAfter = StatusKiB("self", "VmHWM:");
        }
        // A short read fails the run here instead of printing a rate for rows never delivered.
        if (rawRows != RowCount)
            throw std::runtime_error("the raw reader got " + std::to_string(rawRows) + " rows");
        if (client.Rows != RowCount)
            throw std::runtime_error("TODBCClient delivered " + std::to_string(client.Rows) + " rows");

        // Divides RowCount, not the counted rows; the checks above make them equal. For example,
        // 1,000,000 rows in 2.0 s gives 500,000 rows/s.
        auto rate = [](double s) {
            return RowCount / s;
        };
        std::printf("raw reader (get %d):  %10.0f rows/s  (%.2f s)\n", RowsPerGet, rate(raw), raw);
        std::printf("TODBCClient (%d/fetch): %10.0f rows/s  (%.2f s, %zu value bytes)\n", RowsPerGet,
            rate(client.Seconds), client.Seconds, client.Bytes);
        // Above 1 means the client is slower: 2.6 s against 2.0 s prints 1.30.
        std::printf("client time / raw time: %.2f  (goal <= 1.3)\n", client.Seconds / raw);
        std::printf("client peak RSS growth: %ld KiB  (goal: about one block, largest block %zu KiB)%s\n",
            peakAfter - rssBefore, blockBytes / 1024,
            peakReset ? "" : "  [peak not reset: includes the table build]");
        // Only reached on success, so a failed run leaves the directory behind.
        fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "odbcclient_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
