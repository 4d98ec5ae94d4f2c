// odbcserver: the gateway server that runs the client's statements through ODBC.
#include "platform/core/Exceptions.h"
#include "tools/odbcserver/Server.h"
#include "tools/odbcserver/ServerOptions.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace lumora;

namespace {

// Without --config the server reads odbcserver.ini from the working directory when there is one.
constexpr const char *DefaultConfigFile = "odbcserver.ini";

bool FileExists(const std::string &name)
{
    return std::ifstream(name).good();
}

// SIGHUP: the configuration file again, with the command line's overrides, for the connections that
// start from now on. A file that cannot be read leaves the running configuration as it is.
void ReloadConfiguration(
    TServer &server, const std::string &configFile, const TServerOptions &options, TServerLog &log)
{
    if (configFile.empty()) {
        log.Write("reload: the server was started without a configuration file");
        return;
    }
    try {
        TServerConfig config = LoadServerConfig(configFile);
        if (options.Port)
            config.Port = *options.Port;
        if (options.Listen)
            config.Listen = *options.Listen;
        server.Reload(std::move(config));
        log.Write("configuration reloaded from " + configFile);
    } catch (const Exception &error) {
        log.Write("reload failed, the configuration stays as it was: " + error.Message());
    }
}

} // namespace

int main(int argc, char **argv)
{
    TServerOptions options;
    try {
        options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception &error) {
        std::cerr << "odbcserver: " << error.Message() << "\n" << ServerUsage << "\n";
        return 2;
    }
    if (options.Help) {
        std::cout << ServerUsage << "\n";
        return 0;
    }

    // SIGINT and SIGTERM (stop) and SIGHUP (read the configuration again) are taken by one thread with
    // sigwait, so that they run as ordinary code and not inside a signal handler; every thread started
    // later inherits the blocked mask.
    sigset_t controlSignals;
    sigemptyset(&controlSignals);
    sigaddset(&controlSignals, SIGINT);
    sigaddset(&controlSignals, SIGTERM);
    sigaddset(&controlSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &controlSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    TServerLog log(std::cerr);
    try {
        std::string configFile = options.ConfigFile;
        if (configFile.empty() && FileExists(DefaultConfigFile))
            configFile = DefaultConfigFile;
        if (!configFile.empty() && !FileExists(configFile))
            throw EInOutError("Configuration file not found: " + configFile);
        TServerConfig config = configFile.empty() ? TServerConfig() : LoadServerConfig(configFile);
        if (options.Port)
            config.Port = *options.Port;
        if (options.Listen)
            config.Listen = *options.Listen;
        std::unique_ptr<TStatementLog> statementLog;
        if (!options.StatementLogFile.empty())
            statementLog = std::make_unique<TStatementLog>(options.StatementLogFile);

        TServer server(std::move(config), log, statementLog.get());
        server.Start();
        // The first line on stderr, unstamped, so that a script can read the port it got.
        std::cerr << "listening on " << server.ListeningAddress() << std::endl;

        std::thread controller([&] {
            int signal = 0;
            while (sigwait(&controlSignals, &signal) == 0 && signal == SIGHUP)
                ReloadConfiguration(server, configFile, options, log);
            server.Stop();
        });
        server.Run();
        controller.join();
    } catch (const Exception &error) {
        log.Write(std::string("odbcserver: ") + error.Message());
        return 1;
    }
    return 0;
}
