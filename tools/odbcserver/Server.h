// The listener: accepts clients, checks their address and the connection limit, and runs one session
// thread per client.
#pragma once

#include "tools/odbcserver/AddressFilter.h"
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/ServerLog.h"
#include "tools/odbcserver/WireText.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumora {

class TServer
{
public:
    // `statementLog` may be null. Nothing is bound until Start.
    TServer(TServerConfig config, TServerLog &log, TStatementLog *statementLog);
    // Stops and joins every session.
    ~TServer();
    TServer(const TServer &) = delete;
    TServer &operator=(const TServer &) = delete;

    // Binds and listens on the configured address and port (0: an ephemeral port). Raises EInOutError.
    void Start();
    // "ADDRESS:PORT" of the listening socket ("[ADDRESS]:PORT" for IPv6).
    std::string ListeningAddress() const;
    int Port() const { return FPort; }

    // Accepts clients until Stop; then shuts every connection down, waits for the sessions to end (they
    // roll back open transactions and free their ODBC handles) and returns.
    void Run();
    // May be called from any thread, any number of times.
    void Stop();
    // Takes `config` for the connections accepted from now on; open connections keep the settings they
    // started with, and the listening address and port stay until the next start. May be called from any
    // thread. A bad AllowFrom or code page raises EConvertError and changes nothing.
    void Reload(TServerConfig config);

private:
    struct TSlot
    {
        int Socket = -1;
        std::thread Thread;
        std::atomic<bool> Done {false};
    };

    // What one configuration makes of the server; a connection holds the one it started with.
    struct TSettings
    {
        explicit TSettings(TServerConfig config);
        TServerConfig Config;
        TWireCodePage CodePage;
        TAddressFilter Filter;
    };

    std::shared_ptr<const TSettings> CurrentSettings() const;
    void Accept();
    void ReapFinished();
    void StopSessions();

    mutable std::mutex FSettingsLock;
    std::shared_ptr<const TSettings> FSettings;
    TServerLog &FLog;
    TStatementLog *FStatementLog;
    int FListener = -1;
    int FWakeRead = -1;
    int FWakeWrite = -1;
    int FPort = 0;
    std::string FAddress;
    std::atomic<bool> FStopping {false};
    std::mutex FSlotsLock;
    std::list<TSlot> FSlots;
};

} // namespace lumora
