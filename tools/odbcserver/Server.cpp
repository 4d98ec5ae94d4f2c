// The listener: accepts clients and runs one session thread per client.
#include "tools/odbcserver/Server.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "tools/odbcserver/Session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumora {

namespace {

// An address of any family other than IPv4 or IPv6 yields an empty host and port 0.
std::string AddressText(const sockaddr_storage &address, bool withPort)
{
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    bool v6 = false;
    if (address.ss_family == AF_INET) {
        sockaddr_in v4 {};
        std::memcpy(&v4, &address, sizeof v4);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6address {};
        std::memcpy(&v6address, &address, sizeof v6address);
        inet_ntop(AF_INET6, &v6address.sin6_addr, host, sizeof host);
        port = ntohs(v6address.sin6_port);
        v6 = true;
    }
    if (!withPort)
        return host;
    // IPv6 hosts are bracketed so that the colon before the port stays unambiguous, for example
    // `[::1]:5000`.
    return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + IntToStr(port);
}

std::string ErrnoText(int error)
{
    char buffer[256] = {};
    // The text is built from the pointer strerror_r returns in its GNU form, which need not point
    // into `buffer`.
    return strerror_r(error, buffer, sizeof buffer);
}

void CloseDescriptor(int &fd)
{
    if (fd >= 0)
        close(fd);
    // Setting -1 makes a second call harmless, so the destructor can close descriptors whether or
    // not Start opened them.
    fd = -1;
}

} // namespace

// The code page and the address filter are built once per configuration, so every session sharing
// this snapshot shares them.
TServer::TSettings::TSettings(TServerConfig config)
    : Config(std::move(config))
    , CodePage(Config.CodePage)
    , Filter(Config.AllowFrom)
{ }

TServer::TServer(TServerConfig config, TServerLog &log, TStatementLog *statementLog)
    : FSettings(std::make_shared<const TSettings>(std::move(config)))
    , FLog(log)
    , FStatementLog(statementLog)
{ }

std::shared_ptr<const TServer::TSettings> TServer::CurrentSettings() const
{
    // Copies the pointer under the lock. A caller keeps a complete snapshot even if Reload swaps
    // in a new one meanwhile.
    const std::lock_guard guard(FSettingsLock);
    return FSettings;
}

void TServer::Reload(TServerConfig config)
{
    // The new settings are built outside the lock, so a bad configuration throws before anything
    // is replaced. Sessions already running keep the snapshot they started with.
    auto settings = std::make_shared<const TSettings>(std::move(config));
    const std::lock_guard guard(FSettingsLock);
    if (settings->Config.Port != FSettings->Config.Port
        || settings->Config.Listen != FSettings->Config.Listen)
        FLog.Write("Port and Listen keep their values until the next start");
    FSettings = std::move(settings);
}

// Stop wakes Run first, StopSessions then joins every session thread, and only after that are the
// descriptors closed.
TServer::~TServer()
{
    Stop();
    StopSessions();
    CloseDescriptor(FListener);
    CloseDescriptor(FWakeRead);
    CloseDescriptor(FWakeWrite);
}

void TServer::Start()
{
    int wake[2] = {-1, -1};
    // The pipe is non-blocking, so Stop's one-byte write can never block even if earlier bytes are
    // still unread.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EInOutError("Cannot create the wake-up pipe: " + ErrnoText(errno), errno);
    FWakeRead = wake[0];
    FWakeWrite = wake[1];

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const TServerConfig &config = CurrentSettings()->Config;
    const std::string service = IntToStr(config.Port);
    // An empty Listen passes no host, which with AI_PASSIVE gives the wildcard addresses.
    // AI_NUMERICSERV keeps the port from being looked up as a service name.
    const int lookup = getaddrinfo(
        config.Listen.empty() ? nullptr : config.Listen.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0)
        throw EInOutError("Cannot resolve listen address " + config.Listen + ": " + gai_strerror(lookup));
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(found, freeaddrinfo);
    int lastError = 0;
    // Each resolved address is tried in order until one both binds and listens. The error of the
    // last failure is the one reported.
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        // SO_REUSEADDR lets a restart bind the port while old connections on it are still closing.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
            FListener = fd;
            break;
        }
        lastError = errno;
        close(fd);
    }
    if (FListener < 0)
        throw EInOutError(
            "Cannot listen on " + config.Listen + ":" + service + ": " + ErrnoText(lastError), lastError);
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    // The address is read back from the socket, so a configured port of 0 reports the port the
    // system actually chose.
    getsockname(FListener, reinterpret_cast<sockaddr *>(&bound), &length);
    FAddress = AddressText(bound, true);
    FPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

std::string TServer::ListeningAddress() const
{
    return FAddress;
}

void TServer::Run()
{
    while (!FStopping) {
        pollfd waiters[2] = {{FListener, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
        // The call waits with no timeout on both the listener and the wake pipe. A signal
        // interruption simply repeats the wait.
        if (poll(waiters, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            FLog.Write("poll failed: " + ErrnoText(errno));
            break;
        }
        // A wake byte or the stop flag ends the loop before any pending client is accepted.
        if (FStopping || (waiters[1].revents & POLLIN) != 0)
            break;
        if ((waiters[0].revents & POLLIN) != 0)
            Accept();
    }
    FLog.Write("stopping");
    StopSessions();
    FLog.Write("stopped");
}

void TServer::Stop()
{
    // The flag is set before the byte is written, so Run sees it whichever way poll returns.
    FStopping = true;
    if (FWakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(FWakeWrite, &byte, 1);
    }
}

void TServer::Accept()
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    const int fd = accept4(FListener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        // Transient failures, such as a client that aborted before being accepted, are not logged.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
            FLog.Write("accept failed: " + ErrnoText(errno));
        return;
    }
    const std::string client = AddressText(peer, true);
    std::shared_ptr<const TSettings> settings = CurrentSettings();
    // The filter is checked before a slot is taken, so a refused address never counts against
    // MaxConnections.
    if (!settings->Filter.Allows(reinterpret_cast<const sockaddr *>(&peer))) {
        FLog.Write(client + " refused: address not allowed");
        close(fd);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    const std::lock_guard guard(FSlotsLock);
    // Finished sessions are joined and closed here, under the slot lock, so their slots free up
    // before the connection limit is checked.
    ReapFinished();
    if (FSlots.size() >= static_cast<std::size_t>(settings->Config.MaxConnections)) {
        // A client over the limit gets this one line before its socket is closed. MSG_NOSIGNAL
        // keeps a peer that is already gone from raising SIGPIPE.
        static constexpr std::string_view Full = "300 Too many connections\r\n";
        [[maybe_unused]] const ssize_t sent = send(fd, Full.data(), Full.size(), MSG_NOSIGNAL);
        FLog.Write(client + " refused: too many connections");
        close(fd);
        return;
    }
    FLog.Write(client + " connected");
    TSlot &slot = FSlots.emplace_back();
    slot.Socket = fd;
    // The thread holds its own copy of the settings snapshot, so a Reload during the session does
    // not change its limits or code page.
    slot.Thread = std::thread([this, &slot, client, settings = std::move(settings)] {
        try {
            const TServerConfig &config = settings->Config;
            TConnectionStream stream(
                slot.Socket, static_cast<std::size_t>(config.MaxLineLength), config.IdleTimeoutSeconds);
            const TSessionContext context {config, settings->CodePage, FLog, FStatementLog};
            TSession session(stream, context, client);
            session.Run();
        } catch (const std::exception &error) {
            FLog.Write(client + " session failed: " + error.what());
        }
        // Wakes a blocked client at once; the descriptor itself is closed when the slot is reaped.
        shutdown(slot.Socket, SHUT_RDWR);
        slot.Done = true;
    });
}

// Joins every finished session and closes its socket. The caller must hold FSlotsLock.
void TServer::ReapFinished()
{
    for (auto it = FSlots.begin(); it != FSlots.end();) {
        if (it->Done) {
            it->Thread.join();
            close(it->Socket);
            it = FSlots.erase(it);
        } else {
            ++it;
        }
    }
}

void TServer::StopSessions()
{
    const std::lock_guard guard(FSlotsLock);
    // Every socket is shut down before any join, so all blocked sessions wake together rather than
    // one after another.
    for (TSlot &slot : FSlots)
        shutdown(slot.Socket, SHUT_RDWR);
    for (TSlot &slot : FSlots) {
        // The joinable check lets this run a second time, from the destructor after Run, without
        // failing on threads already joined.
        if (slot.Thread.joinable())
            slot.Thread.join();
        close(slot.Socket);
    }
    FSlots.clear();
}

} // namespace lumora
