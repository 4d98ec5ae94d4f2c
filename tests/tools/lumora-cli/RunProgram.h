// Runs a program as a child process with its output in files, for the end-to-end tests of lumora-cli.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace lumora::test {

struct TRun
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadWholeFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `args` (the program first, found on PATH when it has no slash) with stdout and stderr going to
// files in `folder`, waits for it and reads them. `env` holds "NAME=value" entries that replace inherited
// ones of the same name; LUMORA_PWD is never inherited.
inline TRun RunProgram(
    const std::string &folder, std::vector<std::string> args, const std::vector<std::string> &env = {})
{
    const std::string outFile = folder + "/out.txt";
    const std::string errFile = folder + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto replaced = [&env](std::string_view entry) {
        if (entry.starts_with("LUMORA_PWD="))
            return true;
        for (const std::string &own : env) {
            const std::string_view name = std::string_view(own).substr(0, own.find('=') + 1);
            if (entry.starts_with(name))
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        if (!replaced(*e))
            environment.emplace_back(*e);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    TRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.Out = ReadWholeFile(outFile);
    run.Err = ReadWholeFile(errFile);
    return run;
}

} // namespace lumora::test
