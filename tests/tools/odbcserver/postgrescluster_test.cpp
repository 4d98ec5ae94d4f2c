// The private PostgreSQL cluster the backend tests run on: reachable only through its own socket folder,
// never as root, and gone without a trace when the fixture ends.
#include "tests/support/PostgresCluster.h"
#include "tests/support/TestBackends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumora::test {
namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The server has removed its pid file when pg_ctl returns, but may take a moment to leave (and to be
// reaped by whoever inherited it).
bool Gone(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state;
        if (!(stat >> pidText >> name >> state) || state == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(PostgresCluster, ListensOnlyOnItsOwnSocketAndStopsWithoutTrace)
{
    std::string folder;
    pid_t serverPid = 0;
    {
        TPostgresCluster cluster;
        folder = cluster.SocketDir();
        EXPECT_EQ(Trimmed(cluster.Psql("postgres", "show listen_addresses")), "");
        EXPECT_EQ(Trimmed(cluster.Psql("postgres", "show unix_socket_directories")), folder);
        EXPECT_TRUE(std::filesystem::exists(folder + "/.s.PGSQL.5432"));

        struct stat info
        { };
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket folder must be private";
        if (::geteuid() == 0) {
            EXPECT_NE(info.st_uid, 0u) << "PostgreSQL must not run as root";
        }

        cluster.CreateDatabase("archive_one");
        cluster.Psql("archive_one", "create table T (A integer); insert into T values (7)");
        EXPECT_EQ(Trimmed(cluster.Psql("archive_one", "select A from T")), "7");
        std::ifstream pidFile(folder + "/data/postmaster.pid");
        std::string firstLine;
        std::getline(pidFile, firstLine);
        serverPid = std::stoi(firstLine);
        EXPECT_EQ(::kill(serverPid, 0), 0);
        EXPECT_THROW(cluster.CreateDatabase("x; drop database postgres"), std::invalid_argument);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(Gone(serverPid)) << "a server process outlived the fixture";
}

TEST(PostgresCluster, TwoClustersRunSideBySide)
{
    TPostgresCluster first;
    TPostgresCluster second;
    EXPECT_NE(first.SocketDir(), second.SocketDir());
    first.CreateDatabase("only_here");
    EXPECT_EQ(
        Trimmed(first.Psql("postgres", "select count(*) from pg_database where datname = 'only_here'")), "1");
    EXPECT_EQ(
        Trimmed(second.Psql("postgres", "select count(*) from pg_database where datname = 'only_here'")),
        "0");
}

// The backend table every data-path suite runs on: each backend takes statements and gives text back
// unchanged, and each database starts empty.
class BackendDatabaseTest : public ::testing::TestWithParam<TBackend>
{ };

TEST_P(BackendDatabaseTest, RunsStatementsAndReadsTextBackUnchanged)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "lumora-backend-XXXXXX").string();
    std::string pattern = folder;
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    {
        TBackendDatabase first(GetParam(), pattern);
        first.Execute("create table T (A integer, B varchar(20))");
        first.Execute("insert into T values (1, 'Malmö')");
        first.Execute("insert into T values (2, null)");
        EXPECT_EQ(first.Column("select B from T order by A"), (std::vector<std::string> {"Malmö", "<null>"}));
        EXPECT_THROW(first.Execute("insert into NOWHERE values (1)"), EOdbcError);
        if (GetParam() == TBackend::PostgreSQL) {
            TBackendDatabase second(GetParam(), pattern);
            EXPECT_THROW(second.Column("select B from T"), EOdbcError) << "databases must not share tables";
        }
    }
    std::filesystem::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendDatabaseTest, ::testing::ValuesIn(AllBackends), BackendParamName);

} // namespace
} // namespace lumora::test
