// A private CUPS daemon for tests: its own configuration, spool and socket in a temporary folder, and
// CUPS_SERVER pointed at it for this process, so that the machine's own CUPS is never touched.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// This is the POSIX list of the process environment. Spawn passes it on, so lpadmin, started after
// Start has set CUPS_SERVER, sees this daemon.
extern char **environ;

namespace lumora::test {

// Owns a cupsd child process and its temporary folder for the life of the object, and the
// destructor stops the daemon and deletes the folder. Copying is deleted because two copies would
// signal the same process and remove the same folder twice.
class TCupsDaemon
{
public:
    TCupsDaemon()
    {
        // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder, so
        // pattern holds the final path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-cups-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FDir = pattern;
        // A constructor that throws never runs the destructor. The catch therefore calls Stop
        // itself, which ends a daemon already spawned and removes the folder before rethrowing.
        try {
            Start();
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~TCupsDaemon() { Stop(); }
    TCupsDaemon(const TCupsDaemon &) = delete;
    TCupsDaemon &operator=(const TCupsDaemon &) = delete;

    // cupsd.conf listens on this path, and clients reach it through lpadmin's -h or CUPS_SERVER.
    std::string Socket() const { return (FDir / "cups.sock").string(); }
    std::string Dir() const { return FDir.string(); }

    // Runs lpadmin against this daemon; a failure raises with lpadmin's exit status.
    void Admin(const std::vector<std::string> &args) const
    {
        // -h sends the command to this daemon's socket rather than to the machine's own server.
        std::vector<std::string> all {"lpadmin", "-h", Socket()};
        all.insert(all.end(), args.begin(), args.end());
        const int status = Run(all);
        // Run reports -1 when lpadmin did not exit normally, for example when a signal killed it.
        if (status != 0)
            throw std::runtime_error(
                "lpadmin failed with status " + std::to_string(status) + ": " + ErrorLog());
    }

    std::string ErrorLog() const
    {
        // If the log does not exist yet, the stream fails and the result is an empty string.
        std::ifstream in(FDir / "log" / "error_log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void Start()
    {
        // cups-files.conf below points the spool, cache, state and log settings into these
        // folders, which must exist before cupsd starts.
        for (const char *sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd", "ssl"})
            std::filesystem::create_directories(FDir / sub);
        // The daemon runs its filters as "lp"; the spool must be reachable for it.
        std::filesystem::permissions(FDir,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_exec
                | std::filesystem::perms::others_exec);
        const std::string dir = FDir.string();
        // The daemon listens only on the private socket, with every location allowed and no
        // authentication, so lpadmin and jobs from this user need no credentials.
        std::ofstream(FDir / "cupsd.conf") << "Listen " << Socket() << "\n"
                                           << "LogLevel warn\n"
                                              "Browsing No\n"
                                              "DefaultAuthType None\n"
                                              "WebInterface No\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                              "  </Limit>\n</Policy>\n";
        std::ofstream(FDir / "cups-files.conf") << "ServerRoot " << dir << "\n"
                                                << "RequestRoot " << dir << "/spool\n"
                                                << "TempDir " << dir << "/spool/tmp\n"
                                                << "CacheDir " << dir << "/cache\n"
                                                << "StateDir " << dir << "/state\n"
                                                << "AccessLog " << dir << "/log/access_log\n"
                                                << "ErrorLog " << dir << "/log/error_log\n"
                                                << "PageLog " << dir << "/log/page_log\n"
                                                << "FileDevice Yes\n";
        // -f keeps cupsd in the foreground, so the spawned pid is the daemon itself, which
        // WaitUntilListening polls and Stop signals.
        const std::vector<std::string> args {"/usr/sbin/cupsd", "-f", "-c", (FDir / "cupsd.conf").string(),
            "-s", (FDir / "cups-files.conf").string()};
        FPid = Spawn(args);
        // The environment is changed only once the daemon answers, so a failed start leaves the
        // process's CUPS variables untouched.
        WaitUntilListening();
        // The client side of CUPS reads its server, its client.conf and the user's saved options from
        // these; all of them point into the private folder now.
        ::setenv("CUPS_SERVER", Socket().c_str(), 1);
        ::setenv("CUPS_SERVERROOT", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
    }

    // Polls for the socket, bounded: the daemon either accepts, or exits and its log says why.
    void WaitUntilListening()
    {
        // 600 attempts, 50 ms apart, bound the wait to about 30 seconds.
        for (int attempt = 0; attempt < 600; ++attempt) {
            int status = 0;
            // With WNOHANG, waitpid returns at once and yields the pid only if the daemon has
            // already exited, in which case it is also reaped.
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                // Clearing the pid keeps Stop from signalling or waiting for a process that is
                // already reaped.
                FPid = 0;
                throw std::runtime_error("cupsd exited at start: " + ErrorLog());
            }
            if (CanConnect())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("cupsd did not listen on " + Socket() + ": " + ErrorLog());
    }

    bool CanConnect() const
    {
        // Each attempt uses a fresh socket, because a socket whose connect has failed is closed
        // rather than reused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = Socket();
        // At most one byte less than sun_path is copied, so the zero-initialised array keeps its
        // terminating null.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool connected
            = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    static pid_t Spawn(const std::vector<std::string> &args)
    {
        // posix_spawnp takes non-const char pointers, so the strings are copied into a local
        // vector whose buffers live until the call returns.
        std::vector<std::string> copy = args;
        std::vector<char *> argv;
        for (std::string &arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output from the child goes to /dev/null and stays out of the test output, and failures
        // are reported from the daemon's error log instead.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawnp searches PATH when argv[0] has no slash, as with lpadmin, and returns an
        // error number rather than setting errno.
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + args[0] + ": error " + std::to_string(spawned));
        return pid;
    }

    static int Run(const std::vector<std::string> &args)
    {
        const pid_t pid = Spawn(args);
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Stop()
    {
        // A pid of 0 means no daemon is running, as after a failed start, so only the folder is
        // removed.
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) { }
            FPid = 0;
        }
        // The error_code overload keeps remove_all from throwing, which matters because Stop runs
        // in the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    std::filesystem::path FDir;
    pid_t FPid = 0;
};

} // namespace lumora::test
