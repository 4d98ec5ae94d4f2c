// Many clients at once on one odbcserver over PostgreSQL: 200 clients, each listing its queue every 100 ms
// for 60 s (`load_bench SECONDS` for a shorter run). Prints the requests served, the errors (goal 0), the
// latency percentiles against one client alone in the same run, and the server's peak memory; then fills
// the server to its limit of 300 connections and checks that the 301st is answered with 300.
#include "GatewayBenchSupport.h"

#include "data/gateway/ODBCClient.h"
#include "tests/support/PostgresCluster.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace lumora::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 200;
constexpr int DocumentsPerUser = 20;
constexpr int MaxConnections = 300;
constexpr auto Interval = std::chrono::milliseconds(100);

// The users lumora-archive generate makes after its three named ones.
std::string UserName(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "USER%03d", index + 4);
    return name;
}

// The statement the queue window sends for a user's listing.
std::string ListingStatement(const std::string &user)
{
    return "select * from CATALOG where upper(\"USER\") = '" + user + "' order by FDATE desc, FTIME desc";
}

// One listing through the real client: the statement, every row, and the statement given back.
long ListQueue(lumora::TODBCClient &client, const std::string &statement)
{
    client.ExecQuery(statement);
    long rows = 0;
    for (; !client.Eof(); client.NextRow())
        ++rows;
    client.ClearStatement();
    return rows;
}

std::unique_ptr<lumora::TODBCClient> OpenClient(int port)
{
    auto client = std::make_unique<lumora::TODBCClient>("127.0.0.1", 30000, port);
    client->OpenDatabase("LUMORA", "", "");
    return client;
}

struct TClientResult
{
    std::vector<double> LatencyMs;
    long Errors = 0;
    std::string FirstError;
};

double Percentile(std::vector<double> &values, double fraction)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// The latency of one client listing alone, the reference the loaded figures are read against.
double AloneMedianMs(int port)
{
    auto client = OpenClient(port);
    std::vector<double> latency;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        if (ListQueue(*client, ListingStatement(UserName(i % Clients))) != DocumentsPerUser)
            throw std::runtime_error("a queue did not hold its documents");
        latency.push_back(Seconds(start) * 1000);
    }
    return Percentile(latency, 0.5);
}

// Opens connections until the server's limit and returns the greeting of the one after it.
std::string GreetingBeyondTheLimit(int port, int alreadyOpen)
{
    std::vector<std::unique_ptr<RawClient>> extra;
    for (int i = alreadyOpen; i < MaxConnections; ++i)
        extra.push_back(std::make_unique<RawClient>(port));
    return RawClient(port).Greeting();
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
        const fs::path dir = MakeBenchDir();
        std::printf("starting a private PostgreSQL cluster ...\n");
        lumora::test::TPostgresCluster cluster;
        cluster.CreateDatabase("loadbench");
        const std::string connection = cluster.ConnectionString("loadbench");
        std::printf("generating %d users with %d documents each ...\n", Clients + 3, DocumentsPerUser);
        const std::string archive = std::string(LUMORA_ARCHIVE) + " ";
        TimeCommand(archive + "create --odbc '" + connection + "' > /dev/null");
        TimeCommand(archive + "generate --odbc '" + connection + "' --users " + std::to_string(Clients + 3)
            + " --docs " + std::to_string(DocumentsPerUser) + " --pages 1 > /dev/null");

        const fs::path ini = dir / "odbcserver.ini";
        std::ofstream(ini) << "[Server]\nListen=127.0.0.1\nMaxConnections=" << MaxConnections
                           << "\nStripIsolationClause=1\n[DataSources]\nLUMORA=" << connection << "\n";
        Server server(LUMORA_ODBCSERVER, ini);
        const double aloneMs = AloneMedianMs(server.Port());

        std::printf("%d clients, each listing its queue every %lld ms for %d s ...\n", Clients,
            static_cast<long long>(Interval.count()), seconds);
        std::vector<TClientResult> results(Clients);
        std::barrier started(Clients + 1);
        std::barrier finished(Clients + 1);
        std::atomic<bool> stopping {false};
        std::vector<std::thread> threads;
        for (int c = 0; c < Clients; ++c) {
            threads.emplace_back([&, c] {
                TClientResult &result = results[static_cast<std::size_t>(c)];
                const std::string statement = ListingStatement(UserName(c));
                std::unique_ptr<lumora::TODBCClient> client;
                try {
                    client = OpenClient(server.Port());
                } catch (const std::exception &error) {
                    ++result.Errors;
                    result.FirstError = error.what();
                }
                started.arrive_and_wait();
                auto next = Clock::now();
                while (!stopping.load()) {
                    const auto start = Clock::now();
                    try {
                        if (!client)
                            client = OpenClient(server.Port());
                        if (ListQueue(*client, statement) != DocumentsPerUser)
                            throw std::runtime_error("the queue of " + UserName(c) + " lost documents");
                        result.LatencyMs.push_back(Seconds(start) * 1000);
                    } catch (const std::exception &error) {
                        if (result.FirstError.empty())
                            result.FirstError = error.what();
                        ++result.Errors;
                        client.reset();
                    }
                    next = std::max(next + Interval, Clock::now());
                    std::this_thread::sleep_until(next);
                }
                // Stay connected until the limit of the server has been tried.
                finished.arrive_and_wait();
            });
        }
        started.arrive_and_wait();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stopping = true;
        const double elapsed = Seconds(start);

        // Every client thread is between two listings or done; all 200 connections are still open.
        std::string beyond;
        try {
            beyond = GreetingBeyondTheLimit(server.Port(), Clients);
        } catch (const std::exception &error) {
            beyond = std::string("error: ") + error.what();
        }
        finished.arrive_and_wait();
        for (std::thread &thread : threads)
            thread.join();

        std::vector<double> latency;
        long errors = 0;
        std::string firstError;
        for (TClientResult &result : results) {
            latency.insert(latency.end(), result.LatencyMs.begin(), result.LatencyMs.end());
            errors += result.Errors;
            if (firstError.empty())
                firstError = result.FirstError;
        }
        const double p50 = Percentile(latency, 0.5);
        const double p99 = Percentile(latency, 0.99);
        std::printf("requests served: %zu (%.0f per second)\n", latency.size(),
            static_cast<double>(latency.size()) / elapsed);
        std::printf(
            "errors: %ld (goal 0)%s%s\n", errors, firstError.empty() ? "" : ", first: ", firstError.c_str());
        std::printf("latency: p50 %.2f ms, p99 %.2f ms; one client alone p50 %.2f ms\n", p50, p99, aloneMs);
        std::printf(
            "  ratio p50 loaded / alone %.2f, p99 loaded / alone %.2f\n", p50 / aloneMs, p99 / aloneMs);
        std::printf("odbcserver peak RSS: %ld KiB\n", server.PeakRssKiB());
        std::printf("connection %d: %s (goal: answered with 300)\n", MaxConnections + 1, beyond.c_str());
        fs::remove_all(dir);
        return errors == 0 && beyond.starts_with("300") ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "load_bench: %s\n", error.what());
        return 1;
    }
}
