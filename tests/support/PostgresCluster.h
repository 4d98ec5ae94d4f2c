// A private PostgreSQL cluster for tests and benchmarks: initdb in a temporary folder, the server listening
// only on a Unix socket in that folder (no TCP port), stopped and removed again at the end. The machine's own
// PostgreSQL is never touched. PostgreSQL refuses to run as root, so under root the cluster runs as the
// unprivileged user `nobody`.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lumora::test {

class TPostgresCluster
{
public:
    // The superuser of the cluster; clients connect as this user without a password through the socket,
    // which only the owner of the private folder (and root) can reach.
    static constexpr const char *UserName = "lumora";

    TPostgresCluster()
    {
        const std::filesystem::path bin = BinDir();
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-pg-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder for the PostgreSQL cluster");
        FDir = pattern;
        try {
            if (::geteuid() == 0)
                GiveFolderToServerUser();
            RunAsServerUser({(bin / "initdb").string(), "-D", DataDir(), "-U", UserName, "--auth=trust",
                "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"});
            std::ofstream(std::filesystem::path(DataDir()) / "postgresql.conf", std::ios::app)
                << "\nlisten_addresses = ''\n"
                << "unix_socket_directories = '" << FDir.string() << "'\n"
                << "unix_socket_permissions = 0700\n"
                // A throw-away cluster: nothing needs to survive a crash.
                << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                // The load test holds a few hundred sessions at once.
                << "max_connections = 400\n";
            RunAsServerUser({(bin / "pg_ctl").string(), "start", "-w", "-t", "60", "-D", DataDir(), "-l",
                (FDir / "server.log").string()});
            FStarted = true;
        } catch (...) {
            Remove();
            throw;
        }
    }

    ~TPostgresCluster()
    {
        if (FStarted) {
            try {
                RunAsServerUser(
                    {(BinDir() / "pg_ctl").string(), "stop", "-w", "-m", "fast", "-D", DataDir()});
            } catch (...) {
                // Removing the folder below takes the socket away; a stray server then ends by itself.
            }
        }
        Remove();
    }
    TPostgresCluster(const TPostgresCluster &) = delete;
    TPostgresCluster &operator=(const TPostgresCluster &) = delete;

    // The folder holding the server's socket: what libpq and psqlODBC take as host name.
    std::string SocketDir() const { return FDir.string(); }

    // Creates an empty database; the name is the caller's own constant, letters, digits and "_".
    void CreateDatabase(const std::string &name) const
    {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '_';
            }))
            throw std::invalid_argument("database name " + name);
        Psql("postgres", "create database " + name);
    }

    // Runs SQL through psql and returns what it printed (unaligned, no headers, one row per line).
    std::string Psql(const std::string &database, const std::string &sql) const
    {
        return Run({(BinDir() / "psql").string(), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
            SocketDir(), "-U", UserName, "-d", database, "-c", sql});
    }

    // An ODBC connection string for psqlODBC on `database`, ending in ";". psqlODBC reads a whole result
    // into the server's memory unless told to fetch through a cursor (310 MB for a million rows);
    // a thousand rows a round trip is as fast as reading everything at once, its default of 100 a third
    // slower.
    std::string ConnectionString(const std::string &database) const
    {
        return "DRIVER={PostgreSQL Unicode};Servername=" + SocketDir() + ";Database=" + database
            + ";Username=" + UserName + ";UseDeclareFetch=1;Fetch=1000;";
    }

    // The server's own log, for a test that wants to show why something failed.
    std::string ServerLog() const
    {
        std::ifstream in(FDir / "server.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The folder of the newest installed PostgreSQL's programs.
    static std::filesystem::path BinDir()
    {
        std::filesystem::path best;
        int bestVersion = -1;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            const std::string name = entry.path().filename().string();
            char *end = nullptr;
            const long version = std::strtol(name.c_str(), &end, 10);
            if (end == name.c_str() || *end != '\0')
                continue;
            if (std::filesystem::exists(entry.path() / "bin" / "initdb") && version > bestVersion) {
                bestVersion = static_cast<int>(version);
                best = entry.path() / "bin";
            }
        }
        if (best.empty())
            throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)");
        return best;
    }

private:
    std::string DataDir() const { return (FDir / "data").string(); }

    static const passwd &ServerUser()
    {
        const passwd *user = ::getpwnam("nobody");
        if (user == nullptr)
            throw std::runtime_error("no user 'nobody' to run PostgreSQL as");
        return *user;
    }

    void GiveFolderToServerUser() const
    {
        const passwd &user = ServerUser();
        if (::chown(FDir.c_str(), user.pw_uid, user.pw_gid) != 0)
            throw std::runtime_error("cannot hand " + FDir.string() + " to nobody");
    }

    std::string RunAsServerUser(std::vector<std::string> args) const
    {
        if (::geteuid() == 0)
            args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
        return Run(args);
    }

    // Runs a program with its output in a file of the cluster folder; a failure carries that output.
    std::string Run(std::vector<std::string> args) const
    {
        const std::string output = (FDir / "command.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Started from the cluster folder: `nobody` may not be allowed into the caller's working folder.
        posix_spawn_file_actions_addchdir_np(&actions, FDir.c_str());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + args[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        std::ifstream in(output, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(args[0] + " failed: " + text.str());
        return text.str();
    }

    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    std::filesystem::path FDir;
    bool FStarted = false;
};

} // namespace lumora::test
