// Reads a 1,000,000-row, 5-column table through odbcserver with a minimal protocol reader and through the
// database's own command-line client, in one run: from SQLite against `sqlite3 -csv` (and unixODBC's
// `isql`), and from PostgreSQL over psqlODBC against `psql --csv`. Prints rows per second, wall and CPU
// ratios, and the server's peak resident memory.
#include "GatewayBenchSupport.h"
#include "tests/support/PostgresCluster.h"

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

namespace {

struct TGatewayRun
{
    double Seconds = 0;
    double CpuSeconds = 0;
    long PeakKiB = 0;
};

// Reads the bench query through an odbcserver serving data source BENCH as `ini` configures it.
TGatewayRun ReadThroughServer(const fs::path &ini)
{
    Server server(LUMORA_ODBCSERVER, ini);
    RawClient client(server.Port());
    client.OpenBench();
    TGatewayRun run;
    const double cpuBefore = server.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const long rows = client.ReadAll(BenchQuery, RowsPerGet);
    run.Seconds = Seconds(start);
    run.CpuSeconds = server.CpuSeconds() - cpuBefore;
    run.PeakKiB = server.PeakRssKiB();
    if (rows != RowCount)
        throw std::runtime_error("the gateway delivered " + std::to_string(rows) + " rows");
    return run;
}

struct TCommandRun
{
    double Seconds = 0;
    double CpuSeconds = 0;
};

TCommandRun RunCommand(const std::string &command)
{
    const double cpuBefore = ChildrenCpuSeconds();
    TCommandRun run;
    run.Seconds = TimeCommand(command);
    run.CpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    return run;
}

void PrintComparison(const char *peer, const TGatewayRun &gateway, const TCommandRun &command)
{
    std::printf("odbcserver (get %d): %10.0f rows/s  (%.2f s, CPU %.2f s)\n", RowsPerGet,
        RowCount / gateway.Seconds, gateway.Seconds, gateway.CpuSeconds);
    std::printf("%-20s %10.0f rows/s  (%.2f s, CPU %.2f s)\n", (std::string(peer) + ":").c_str(),
        RowCount / command.Seconds, command.Seconds, command.CpuSeconds);
    std::printf("gateway time / %s time: %.2f  (goal <= 1.5); CPU ratio %.2f\n", peer,
        gateway.Seconds / command.Seconds, gateway.CpuSeconds / command.CpuSeconds);
    std::printf("odbcserver peak RSS: %ld KiB\n", gateway.PeakKiB);
}

void BenchSqlite(const fs::path &dir)
{
    const fs::path db = dir / "bench.db";
    std::printf("SQLite: building a %d-row table ...\n", RowCount);
    MakeTable(db);
    const std::string query = BenchQuery;
    const TGatewayRun gateway = ReadThroughServer(WriteServerIni(dir, db));
    const TCommandRun csv = RunCommand("sqlite3 -csv '" + db.string() + "' '" + query + "' > /dev/null");
    const fs::path isqlIn = dir / "query.sql";
    std::ofstream(isqlIn) << query << "\n";
    const TCommandRun isql = RunCommand("isql -b -d, -k 'DRIVER={SQLite3};Database=" + db.string()
        + ";StepAPI=1;NoCreat=1;' < '" + isqlIn.string() + "' > /dev/null");
    PrintComparison("sqlite3 -csv", gateway, csv);
    std::printf("isql:                %10.0f rows/s  (%.2f s)\n", RowCount / isql.Seconds, isql.Seconds);
    std::printf("gateway time / isql time: %.2f  (goal <= 1.0)\n", gateway.Seconds / isql.Seconds);
}

void BenchPostgres(const fs::path &dir)
{
    lumora::test::TPostgresCluster cluster;
    cluster.CreateDatabase("bench");
    std::printf("PostgreSQL: building a %d-row table ...\n", RowCount);
    cluster.Psql("bench", PostgresTableSql());
    const std::string connection = cluster.ConnectionString("bench");
    const TGatewayRun gateway = ReadThroughServer(WriteServerIniFor(dir, connection));
    // The psql program itself, not the wrapper script that picks a version, so that its start is not
    // what is measured.
    const TCommandRun csv = RunCommand((lumora::test::TPostgresCluster::BinDir() / "psql").string()
        + " -X -h '" + cluster.SocketDir() + "' -U " + lumora::test::TPostgresCluster::UserName
        + " -d bench --csv -c '" + BenchQuery + "' > /dev/null");
    PrintComparison("psql --csv", gateway, csv);
}

} // namespace

int main()
{
    try {
        const fs::path dir = MakeBenchDir();
        BenchSqlite(dir);
        BenchPostgres(dir);
        fs::remove_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "odbcserver_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
