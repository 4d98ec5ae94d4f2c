// Reads a 1,000,000-row, 5-column SQLite table three ways in one run: through odbcserver with a minimal
// protocol reader, with `sqlite3 -csv`, and with unixODBC's `isql`; prints rows per second and ratios,
// and the server's peak resident memory.
#include "GatewayBenchSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace lumora::bench;

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        const fs::path db = dir / "bench.db";
        std::printf("building a %d-row table ...\n", RowCount);
        MakeTable(db);
        const std::string query = BenchQuery;
        const fs::path ini = WriteServerIni(dir, db);

        double gateway = 0;
        double gatewayCpu = 0;
        long rows = 0;
        long peak = 0;
        {
            Server server(LUMORA_ODBCSERVER, ini);
            RawClient client(server.Port());
            client.OpenBench();
            const double cpuBefore = server.CpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            rows = client.ReadAll(query, RowsPerGet);
            gateway = Seconds(start);
            gatewayCpu = server.CpuSeconds() - cpuBefore;
            peak = server.PeakRssKiB();
        }
        if (rows != RowCount)
            throw std::runtime_error("the gateway delivered " + std::to_string(rows) + " rows");

        const double csvCpuBefore = ChildrenCpuSeconds();
        const double csv = TimeCommand("sqlite3 -csv '" + db.string() + "' '" + query + "' > /dev/null");
        const double csvCpu = ChildrenCpuSeconds() - csvCpuBefore;
        const fs::path isqlIn = dir / "query.sql";
        std::ofstream(isqlIn) << query << "\n";
        const double isql = TimeCommand("isql -b -d, -k 'DRIVER={SQLite3};Database=" + db.string()
            + ";StepAPI=1;NoCreat=1;' < '" + isqlIn.string() + "' > /dev/null");

        auto rate = [](double s) {
            return RowCount / s;
        };
        std::printf("odbcserver (get %d): %10.0f rows/s  (%.2f s)\n", RowsPerGet, rate(gateway), gateway);
        std::printf("sqlite3 -csv:        %10.0f rows/s  (%.2f s)\n", rate(csv), csv);
        std::printf("isql:                %10.0f rows/s  (%.2f s)\n", rate(isql), isql);
        std::printf("gateway time / isql time:         %.2f  (goal <= 1.0)\n", gateway / isql);
        std::printf("gateway time / sqlite3 -csv time: %.2f  (goal <= 1.5)\n", gateway / csv);
        std::printf("CPU seconds: odbcserver %.2f, sqlite3 -csv %.2f, ratio %.2f\n", gatewayCpu, csvCpu,
            gatewayCpu / csvCpu);
        std::printf("odbcserver peak RSS: %ld KiB\n", peak);
        fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "odbcserver_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
