// The real gateway server (odbcserver) started by a test on an ephemeral loopback port.
#pragma once

#include "platform/core/StrUtils.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lumora::test {

// The odbcserver.ini text that serves the SQLite file `archive` as data source LUMORA on loopback.
// `serverLines` go into [Server]; `tail` follows the LUMORA line (more data sources, then other sections).
inline std::string ArchiveServerConfig(
    const std::string &archive, const std::string &serverLines = {}, const std::string &tail = {})
{
    return "[Server]\r\nListen=127.0.0.1\r\n" + serverLines
        + "[DataSources]\r\nLUMORA=DRIVER={SQLite3};Database=" + archive + ";StepAPI=1;NoCreat=1;\r\n" + tail;
}

// odbcserver started on an ephemeral port; its first line on stderr names the address it listens on.
class TServerProcess
{
public:
    TServerProcess(const std::string &executable, const std::string &configFile,
        const std::vector<std::string> &extraArgs = {})
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Not the test's own output: a server orphaned by a crashed test would keep ctest's pipe open.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args {executable, "--config", configFile, "--port", "0"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&FPid, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        FErr = fds[0];
        if (spawned != 0) {
            ::close(FErr);
            throw std::runtime_error("cannot start " + executable);
        }
        const std::string first = ReadLine();
        const std::string prefix = "listening on ";
        const std::size_t colon = first.rfind(':');
        if (!first.starts_with(prefix) || colon == std::string::npos) {
            Stop();
            throw std::runtime_error("odbcserver did not start: " + first + FLog);
        }
        FAddress = first.substr(prefix.size(), colon - prefix.size());
        FPort = StrToInt(first.substr(colon + 1));
        // Keep reading its log, so that the server never blocks on a full pipe.
        FDrain = std::thread([this] {
            char chunk[4096];
            while (::read(FErr, chunk, sizeof chunk) > 0) { }
        });
    }

    ~TServerProcess() { Stop(); }
    TServerProcess(const TServerProcess &) = delete;
    TServerProcess &operator=(const TServerProcess &) = delete;

    const std::string &Address() const { return FAddress; }
    int Port() const { return FPort; }

private:
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (::read(FErr, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    void Stop()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
            FPid = 0;
        }
        if (FDrain.joinable())
            FDrain.join();
        if (FErr >= 0) {
            ::close(FErr);
            FErr = -1;
        }
    }

    pid_t FPid = 0;
    int FErr = -1;
    std::string FAddress;
    int FPort = 0;
    std::string FLog;
    std::thread FDrain;
};

} // namespace lumora::test
