// The real odbcserver executable: command line, the port announcement, the statement log, a reload of
// its configuration on SIGHUP and a clean stop on SIGTERM that rolls back what a client left open.
#include "TestServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The environment of this process, handed unchanged to the spawned server.
extern char **environ;

namespace lumora {
namespace {

// A child process with its stderr on a pipe.
class TServerProcess
{
public:
    // Spawns the server with its stderr on the write end of a pipe. The parent closes its own copy
    // of that end, so reads see end of file once the child has closed stderr. O_CLOEXEC keeps both
    // original pipe descriptors out of the child, while the dup2 copy on STDERR_FILENO stays open
    // there.
    explicit TServerProcess(const std::vector<std::string> &arguments)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        std::vector<std::string> all {ODBCSERVER_EXE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        // argv points into `all`, which lives until posix_spawn returns; data() gives the
        // non-const pointers that the argv array holds.
        for (std::string &argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&FPid, ODBCSERVER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The write end is closed whatever the spawn result.
        close(pipeFds[1]);
        FStderr = pipeFds[0];
        if (spawned != 0)
            throw std::runtime_error("spawn failed");
    }
    // A test that ends early, through a failed ASSERT or an exception, still kills and reaps the
    // child; after Wait the pid is -1 and this step is skipped.
    ~TServerProcess()
    {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        close(FStderr);
    }
    TServerProcess(const TServerProcess &) = delete;
    TServerProcess &operator=(const TServerProcess &) = delete;

    // One line of stderr; empty at its end.
    std::string ReadLine()
    {
        std::string line;
        char c = 0;
        // Reads one byte at a time so nothing past the newline is taken from the pipe, which
        // leaves all later output for ReadRest. End of file or an error also ends the line.
        while (read(FStderr, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    std::string ReadRest()
    {
        std::string text;
        char chunk[4096];
        ssize_t got = 0;
        // Returns only when every writer has closed the pipe, normally when the server exits, so
        // it belongs after a stop signal or after arguments that make the server quit.
        while ((got = read(FStderr, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
    void Signal(int signal) { kill(FPid, signal); }
    // The exit code; -1 when the process ended by a signal.
    int Wait()
    {
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
        // A normal exit gives its status; a death by signal gives -1, which matches none of the
        // expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t FPid = -1;
    int FStderr = -1;
};

class ExecutableTest : public ::testing::Test
{
protected:
    // Each test gets a fresh SQLite archive whose DOCS table holds one row, and a configuration
    // that names it as data source LUMORA on port 8888; the tests pass --port 0 and read the real
    // port from stderr.
    void SetUp() override
    {
        FDatabase = FDir.Path() + "/archive.db";
        test::TSqliteFile db(FDatabase);
        db.Exec("create table DOCS (ID integer, NAME varchar(20))");
        db.Exec("insert into DOCS values (1, 'first')");
        FConfig = FDir.Path() + "/odbcserver.ini";
        std::ofstream(FConfig) << "[Server]\nPort=8888\nStripIsolationClause=1\n[DataSources]\nLUMORA="
                               << test::SqliteConnection(FDatabase) << "\n";
        FStatementLog = FDir.Path() + "/statements.log";
    }

    static int PortOf(const std::string &listening)
    {
        const std::regex pattern("listening on 127\\.0\\.0\\.1:([0-9]+)");
        std::smatch match;
        if (!std::regex_match(listening, match, pattern))
            return -1;
        return std::stoi(match[1]);
    }

    test::TTempDir FDir;
    std::string FDatabase;
    std::string FConfig;
    std::string FStatementLog;
};

TEST_F(ExecutableTest, StopsCleanlyOnSigtermAndRollsBackAnOpenTransaction)
{
    TServerProcess server({"--config", FConfig, "--port", "0", "--log-statements", FStatementLog});
    const int port = PortOf(server.ReadLine());
    ASSERT_GT(port, 0) << "the first stderr line names the ephemeral port";
    ASSERT_NE(port, 8888) << "--port overrides the configuration file";

    test::TWireClient client(port);
    EXPECT_EQ(client.ReadLine(), "200 ODBCSERVER 1.8");
    const std::vector<std::pair<std::string, std::string>> script = {
        {"open LUMORA ANNA topsecret", "200 OK"},
        {"tran start", "200 OK"},
        {"execsql2 insert into DOCS values (2, 'uncommitted') with NC", "200 1"},
    };
    for (const auto &[command, reply] : script) {
        client.Send(command);
        EXPECT_EQ(client.ReadLine(), reply) << command;
    }

    // SIGTERM arrives while the transaction is still open; the checks below need the client
    // connection closed, a rollback in the log, exit code 0 and DOCS holding only the row from
    // SetUp.
    server.Signal(SIGTERM);
    EXPECT_TRUE(client.ClosedByServer()) << "connections are closed on stop";
    const std::string log = server.ReadRest();
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(log.find("transaction rolled back"), std::string::npos) << log;
    EXPECT_EQ(log.find("topsecret"), std::string::npos) << "the password never reaches the log";

    test::TSqliteFile db(FDatabase);
    EXPECT_EQ(db.Query("select ID from DOCS"), (std::vector<std::vector<std::string>> {{"1"}}));

    std::ifstream statements(FStatementLog);
    std::string line;
    ASSERT_TRUE(std::getline(statements, line));
    EXPECT_TRUE(std::regex_match(line,
        std::regex(
            "127\\.0\\.0\\.1:[0-9]+ [0-9]+ ms insert into DOCS values \\(2, 'uncommitted'\\) with NC")))
        << "the statement as received, with the client address and milliseconds: " << line;
    EXPECT_FALSE(std::getline(statements, line)) << "one line per statement";
}

// Two sessions at once: the first opens a result, the second then runs a whole query, and only
// after that does the first fetch its row, so an open result has to outlive the other session's
// work.
TEST_F(ExecutableTest, ServesSeveralClientsAndStopsOnSigint)
{
    TServerProcess server({"--config", FConfig, "--port", "0", "--listen", "127.0.0.1"});
    const int port = PortOf(server.ReadLine());
    ASSERT_GT(port, 0);
    test::TWireClient first(port);
    test::TWireClient second(port);
    for (test::TWireClient *client : {&first, &second}) {
        EXPECT_EQ(client->ReadLine(), "200 ODBCSERVER 1.8");
        client->Send("open LUMORA");
        EXPECT_EQ(client->ReadLine(), "200 OK");
    }
    first.Send("sql select ID, NAME from DOCS");
    ASSERT_EQ(first.ReadReply().Code, "200");
    EXPECT_EQ(second.Query("select NAME from DOCS"), (std::vector<test::TRow> {{"first"}}));
    EXPECT_EQ(first.Get(10), (std::vector<test::TRow> {{"1", "first"}}));

    // ReadRest drains stderr until the server closes it, and only then does Wait reap the process.
    server.Signal(SIGINT);
    (void)server.ReadRest();
    EXPECT_EQ(server.Wait(), 0);
}

// Rounds per client; the row count checked at the end of the many-thread test depends on it.
constexpr int ManyThreadRounds = 10;

// One client of the many-thread test: reads the whole of MANY and inserts a row, round after round;
// `good` counts the rounds whose answers were all right.
void ReadAndWrite(int port, int client, int &good)
{
    test::TWireClient wire(port);
    // A bad greeting or a failed open returns at once, leaving this client's count at 0.
    if (wire.ReadLine() != "200 ODBCSERVER 1.8")
        return;
    wire.Send("open LUMORA");
    if (wire.ReadLine() != "200 OK")
        return;
    for (int round = 0; round < ManyThreadRounds; ++round) {
        // Blocks of 7 + client rows differ from client to client, so each one's blocks end at
        // other rows: for client 0, 3000 rows take 429 blocks of 7, the last holding 4, and then a
        // 522 reply ends Query.
        const std::vector<test::TRow> rows = wire.Query("select I, T from MANY order by I", 7 + client);
        bool whole = rows.size() == 3000;
        // Row i must be (i+1, "rad i+1"), the pair the recursive insert made, in that order.
        for (std::size_t i = 0; whole && i < rows.size(); ++i)
            whole = rows[i] == test::TRow {std::to_string(i + 1), "rad " + std::to_string(i + 1)};
        // The IDs 100 * client + round are distinct for 8 clients and 10 rounds: client 3 in round
        // 4 inserts 304.
        wire.Send("execsql2 insert into DOCS values (" + std::to_string(100 * client + round) + ", 'x')");
        // Because && short-circuits, the insert reply is read only in a round whose rows were all
        // right.
        if (whole && wire.ReadLine() == "200 1")
            ++good;
    }
}

TEST_F(ExecutableTest, ClientsReadAndWriteTheArchiveFromManyThreadsAtOnce)
{
    // The executable runs the SQLite library without its per-connection locks, which is safe only while
    // every connection stays with its own session thread; sessions that read and write side by side
    // must each get exactly their own answers.
    test::TSqliteFile db(FDatabase);
    db.Exec("create table MANY (I integer, T varchar(20))");
    // A recursive common table expression writes rows 1 to 3000, with texts "rad 1" to "rad 3000",
    // before the server starts.
    db.Exec("with recursive C(X) as (select 1 union all select X + 1 from C where X < 3000)"
            " insert into MANY select X, 'rad ' || X from C");
    TServerProcess server({"--config", FConfig, "--port", "0", "--listen", "127.0.0.1"});
    const int port = PortOf(server.ReadLine());
    ASSERT_GT(port, 0);
    constexpr int Clients = 8;
    std::vector<int> good(Clients, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Clients; ++t) {
        // Each thread writes only its own element of `good`, and the vector is never resized, so
        // the threads share no counter.
        threads.emplace_back([port, t, &good] {
            try {
                ReadAndWrite(port, t, good[static_cast<std::size_t>(t)]);
            } catch (const std::exception &) {
                // The rounds this client did not finish are missing from its count.
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const int count : good)
        EXPECT_EQ(count, ManyThreadRounds);
    // 8 clients times 10 inserts, plus the one row from SetUp, gives 81 rows: every insert arrived
    // exactly once.
    EXPECT_EQ(db.Query("select count(*) from DOCS"), (std::vector<std::vector<std::string>> {{"81"}}));
    server.Signal(SIGINT);
    (void)server.ReadRest();
    EXPECT_EQ(server.Wait(), 0);
}

// The log line that tells how the last reload went; empty when the log ends first.
std::string ReloadOutcome(TServerProcess &server)
{
    // Skips stderr lines until one contains "reload" and returns the text after its first blank.
    // An empty line stops the search, and ReadLine also returns one at end of file.
    for (std::string line = server.ReadLine(); !line.empty(); line = server.ReadLine())
        if (line.find("reload") != std::string::npos)
            return line.substr(line.find(' ') + 1); // without the time stamp
    return {};
}

// After each rewrite of the configuration, SIGHUP is sent, then the logged outcome is checked,
// along with whether a fresh connection can open SECOND; a connection opened before the reloads
// must keep working throughout.
TEST_F(ExecutableTest, ReadsItsConfigurationAgainOnSighup)
{
    const std::string second = FDir.Path() + "/second.db";
    test::TSqliteFile(second).Exec("create table DOCS (ID integer)");
    const std::string withSecond = "[Server]\nPort=8888\n[DataSources]\nLUMORA="
        + test::SqliteConnection(FDatabase) + "\nSECOND=" + test::SqliteConnection(second) + "\n";
    TServerProcess server({"--config", FConfig, "--port", "0"});
    const int port = PortOf(server.ReadLine());
    ASSERT_GT(port, 0);
    // Each check uses a new connection, closed when the lambda returns; only a reply starting with
    // "200 " counts as opened.
    const auto opens = [port](const std::string &dataSource) {
        test::TWireClient client(port);
        EXPECT_EQ(client.ReadLine(), "200 ODBCSERVER 1.8");
        client.Send("open " + dataSource);
        return client.ReadLine().starts_with("200 ");
    };
    test::TWireClient open(port);
    EXPECT_EQ(open.ReadLine(), "200 ODBCSERVER 1.8");
    open.Send("open LUMORA");
    EXPECT_EQ(open.ReadLine(), "200 OK");
    EXPECT_FALSE(opens("SECOND")) << "not configured yet";

    // Each step rewrites the file and signals; the port on the command line outlives every reload.
    const struct
    {
        const char *name;
        std::string file;
        std::string logged;
        bool secondOpens;
    } steps[] = {
        {"a data source added", withSecond, "configuration reloaded from " + FConfig, true},
        {"a bad file keeps the running configuration",
            "[Server]\nAllowFrom=everyone\n" + withSecond.substr(withSecond.find("Port")),
            "reload failed, the configuration stays as it was: Invalid AllowFrom entry: everyone", true},
        {"the data source taken away",
            "[Server]\n[DataSources]\nLUMORA=" + test::SqliteConnection(FDatabase) + "\n",
            "configuration reloaded from " + FConfig, false},
    };
    // The file is truncated and rewritten before each signal, and ReloadOutcome blocks until the
    // server logs the result, so the open check that follows sees the new state. The bad step
    // keeps the Port and both data sources of withSecond, so only AllowFrom is wrong and SECOND
    // stays reachable.
    for (const auto &step : steps) {
        std::ofstream(FConfig, std::ios::trunc) << step.file;
        server.Signal(SIGHUP);
        EXPECT_EQ(ReloadOutcome(server), step.logged) << step.name;
        EXPECT_EQ(opens("SECOND"), step.secondOpens) << step.name;
    }
    EXPECT_EQ(open.Query("select ID from DOCS"), (std::vector<test::TRow> {{"1"}}))
        << "an open connection lives on through the reloads";

    server.Signal(SIGTERM);
    (void)server.ReadRest();
    EXPECT_EQ(server.Wait(), 0);
}

// Each case makes the server quit at once: exit code 2 for command-line errors and 1 for
// configuration errors, with the message on stderr after the program name. ReadRest returns once
// the process has closed stderr.
TEST_F(ExecutableTest, RefusesABadCommandLineOrConfiguration)
{
    // A file whose only entry is an AllowFrom value that is no address.
    std::ofstream(FDir.Path() + "/bad.ini") << "[Server]\nAllowFrom=everyone\n";
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--bogus"}, 2, "odbcserver: Unknown option: --bogus"},
        {{"--port", "99999"}, 2, "odbcserver: Invalid port: 99999"},
        {{"--config", FDir.Path() + "/missing.ini"}, 1,
            "odbcserver: Configuration file not found: " + FDir.Path() + "/missing.ini"},
        {{"--config", FDir.Path() + "/bad.ini"}, 1, "odbcserver: Invalid AllowFrom entry: everyone"},
    };
    for (const auto &c : cases) {
        TServerProcess server(c.arguments);
        const std::string output = server.ReadRest();
        EXPECT_EQ(server.Wait(), c.exitCode) << c.message;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

} // namespace
} // namespace lumora
