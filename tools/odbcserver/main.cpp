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

    // SIGINT and SIGTERM are taken by one thread with sigwait, so that stopping runs as ordinary code
    // and not inside a signal handler; every thread started later inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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

        std::thread stopper([&server, &stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.Stop();
        });
        server.Run();
        stopper.join();
    } catch (const Exception &error) {
        log.Write(std::string("odbcserver: ") + error.Message());
        return 1;
    }
    return 0;
}
