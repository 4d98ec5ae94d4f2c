// The channel that lets a second start of Lumora (or lumora-cli) reach the running instance of the
// same user and desktop session.
#pragma once

#include "platform/qt/HandOffRecord.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QLocalSocket;

namespace lumora {

// The class name of the queue window; part of the channel name, as the running instance is found by it.
inline constexpr const char *QueueWindowClassName = "TPrintFilesForm";

// The program's title: the executable's file name without directory and extension.
std::string ProgramTitle(const std::string &executablePath);

// The title of this very program, taken from its executable file with every link resolved, so that
// a start through a link, or under a name in other letters, finds the same channel.
std::string OwnProgramTitle();

// The private folder that holds the channel's socket and lock when there is no $XDG_RUNTIME_DIR:
// "lumora-<uid>" in the temporary folder, created with mode 0700. Since anyone may create that name
// first, it is used only when it is a real folder owned by this user and closed to everyone else;
// otherwise EInOutError names the folder and what is wrong with it.
std::string PrivateChannelFolder();

// The desktop session this process belongs to: the Wayland display, else the X display, else the
// login session, else "console". Reduced to characters that are safe in a file name.
std::string DesktopSessionName();

// The channel's local-socket name: title, window class, user id and desktop session, as a full
// path inside $XDG_RUNTIME_DIR when that is set, else inside PrivateChannelFolder() (which may raise).
QString SingleInstanceChannelName(const std::string &programTitle);

struct TSendTimeouts
{
    // Time allowed to reach the running instance.
    int ConnectMsecs = 3000;
    // Time allowed for the acknowledgement; -1 waits as long as the handler runs, as a sent
    // window message does.
    int AckMsecs = -1;
};

// One end of the single-instance channel. The first instance Listen()s and receives records; a later
// one Send()s. The handler runs on the UI thread, one record at a time: a record that arrives while
// the handler runs (it may process events while it waits) is queued and handled after it returns.
// The sender's acknowledgement is written only after its record's handler returned, so the sender
// stays blocked in Send() for the whole hand-off. An exception from the handler goes to the
// application's error display and the record is still acknowledged.
//
// Records that arrive before SetHandler (while the program is still starting) are held, their
// senders still waiting, and handled once the handler is set. After StopHandling (the program is
// ending) held and later records are refused: their connections are closed unanswered, so Send()
// tells their senders that nothing was taken over.
class TSingleInstanceChannel : public QObject
{
    Q_OBJECT

public:
    using THandler = std::function<void(const THandOffRecord &)>;

    explicit TSingleInstanceChannel(QString name, QObject *parent = nullptr);
    ~TSingleInstanceChannel() override;

    const QString &Name() const { return FName; }
    // Starts handling records; those held until now run from the event loop.
    void SetHandler(THandler handler);
    // From now on records are refused, the held ones too.
    void StopHandling();

    // Starts listening. False when a running instance answers on the name; a socket file nobody
    // answers on is left over from a crash and is replaced. Raises EInOutError when the socket
    // cannot be created.
    [[nodiscard]] bool Listen();
    bool IsListening() const;

    // Sends one record to the running instance: true when it acknowledged the record, false when
    // no instance listens (or it closed the connection without acknowledging).
    [[nodiscard]] bool Send(const THandOffRecord &record, const TSendTimeouts &timeouts = {}) const;

    // Called for each complete record as it arrives, before it waits for its turn in the handler.
    std::function<void(const THandOffRecord &)> OnReceived;
    // Called with the error text when a connection sent a malformed record and was dropped.
    std::function<void(const std::string &)> OnBadRecord;

private:
    struct TQueued
    {
        QPointer<QLocalSocket> Socket;
        THandOffRecord Record;
    };

    void AcceptConnections();
    void ReadFrom(QLocalSocket *socket);
    void Dispatch();
    void Forget(QLocalSocket *socket);

    enum class TState { Holding, Handling, Refusing };

    QString FName;
    THandler FHandler;
    TState FState = TState::Holding;
    std::unique_ptr<QLocalServer> FServer;
    std::map<QLocalSocket *, THandOffRecordReader> FReaders;
    std::deque<TQueued> FQueue;
    bool FDispatching = false;
};

} // namespace lumora
