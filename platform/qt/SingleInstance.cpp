// The single-instance channel on a local socket: finding a running instance, handing records to it
// and acknowledging them once they were handled.
#include "platform/qt/SingleInstance.h"

#include "platform/core/AppServices.h"
#include "platform/core/FlagScope.h"
#include "platform/core/StrUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// How long Listen waits for an instance that is starting at the same moment.
constexpr int StartLockMsecs = 10000;
// How long Listen waits for a running instance to answer the probe.
constexpr int ProbeMsecs = 2000;

std::string SafeForFileName(std::string_view text)
{
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe;
}

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The lock that makes the probe and the start of listening one step for two instances starting at
// once; beside the socket, or in the temporary folder when the socket has a plain name.
QString StartLockPath(const QString &channelName)
{
    if (channelName.contains(QLatin1Char('/')))
        return channelName + QStringLiteral(".lock");
    return QDir::temp().filePath(channelName + QStringLiteral(".lock"));
}

// "0755": a mode as chmod takes it.
std::string ModeText(mode_t mode)
{
    std::string text = "0";
    for (int shift = 6; shift >= 0; shift -= 3)
        text += static_cast<char>('0' + ((mode >> shift) & 7));
    return text;
}

} // namespace

std::string ProgramTitle(const std::string &executablePath)
{
    const std::size_t slash = executablePath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string OwnProgramTitle()
{
    // The kernel's link to the running file is already free of links; a start by another name
    // changes only argv[0].
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || path.empty()) {
        const QString application = QCoreApplication::applicationFilePath();
        path = std::filesystem::weakly_canonical(application.toStdString(), error).string();
        if (error)
            path = application.toStdString();
    }
    // A file replaced while it runs (an update) is reported with this suffix.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.erase(path.size() - deleted.size());
    return ProgramTitle(path);
}

std::string PrivateChannelFolder()
{
    const std::string folder
        = QDir(QDir::tempPath()).filePath(QStringLiteral("lumora-%1").arg(::getuid())).toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EInOutError("Cannot create the private folder " + folder + ".", errno);
    // lstat: a link planted under the name is refused, not followed.
    struct stat status = {};
    if (::lstat(folder.c_str(), &status) != 0)
        throw EInOutError("Cannot examine the private folder " + folder + ".", errno);
    if (!S_ISDIR(status.st_mode))
        throw EInOutError("The private folder " + folder + " is not a folder; remove it and start again.");
    if (status.st_uid != ::getuid())
        throw EInOutError("The private folder " + folder + " belongs to another user (uid "
            + IntToStr(status.st_uid) + "); remove it and start again.");
    if ((status.st_mode & 0077) != 0 || (status.st_mode & 0700) != 0700)
        throw EInOutError("The private folder " + folder + " has mode " + ModeText(status.st_mode)
            + " instead of 0700; remove it and start again.");
    return folder;
}

std::string DesktopSessionName()
{
    // A Wayland display name is unique within the user's runtime folder and an X display on the
    // machine, so either one tells the desktop sessions of one user apart.
    if (const std::string wayland = Environment("WAYLAND_DISPLAY"); !wayland.empty())
        return "wl-" + SafeForFileName(wayland);
    if (std::string display = Environment("DISPLAY"); !display.empty()) {
        // host:display.screen — every screen of one display belongs to the same session.
        const std::size_t colon = display.rfind(':');
        const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos)
            display.erase(dot);
        return "x-" + SafeForFileName(display);
    }
    if (const std::string session = Environment("XDG_SESSION_ID"); !session.empty())
        return "s-" + SafeForFileName(session);
    return "console";
}

QString SingleInstanceChannelName(const std::string &programTitle)
{
    const std::string name = SafeForFileName(programTitle) + "-" + QueueWindowClassName + "-"
        + IntToStr(::getuid()) + "-" + DesktopSessionName();
    std::string folder = Environment("XDG_RUNTIME_DIR");
    // The shared temporary folder would let another local user take the name first.
    if (folder.empty())
        folder = PrivateChannelFolder();
    return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
}

TSingleInstanceChannel::TSingleInstanceChannel(QString name, QObject *parent)
    : QObject(parent)
    , FName(std::move(name))
{ }

TSingleInstanceChannel::~TSingleInstanceChannel()
{
    // The connections would report their disconnection while this object is half destroyed.
    for (auto &[socket, reader] : FReaders) {
        socket->disconnect(this);
        delete socket;
    }
    FReaders.clear();
    if (FServer)
        FServer->close();
}

void TSingleInstanceChannel::SetHandler(THandler handler)
{
    FHandler = std::move(handler);
    FState = TState::Handling;
    // Not from here: the caller is still setting things up; the event loop runs the held records.
    QMetaObject::invokeMethod(this, &TSingleInstanceChannel::Dispatch, Qt::QueuedConnection);
}

void TSingleInstanceChannel::StopHandling()
{
    FHandler = nullptr;
    FState = TState::Refusing;
    Dispatch();
}

bool TSingleInstanceChannel::Listen()
{
    QLockFile startLock(StartLockPath(FName));
    // Without the lock two starting instances could both find nobody and take the name in turn;
    // when it cannot be had the probe below still decides, only without that guarantee.
    static_cast<void>(startLock.tryLock(StartLockMsecs));

    QLocalSocket probe;
    probe.connectToServer(FName);
    if (probe.waitForConnected(ProbeMsecs)) {
        probe.abort();
        return false;
    }
    // Nobody answers: a socket file left behind by a crashed instance is in the way, or none exists.
    if (probe.error() == QLocalSocket::SocketTimeoutError)
        return false;
    QLocalServer::removeServer(FName);

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FName))
        throw EInOutError(
            "Cannot listen on " + FName.toStdString() + ": " + server->errorString().toStdString());
    connect(server.get(), &QLocalServer::newConnection, this, &TSingleInstanceChannel::AcceptConnections);
    FServer = std::move(server);
    return true;
}

bool TSingleInstanceChannel::IsListening() const
{
    return FServer && FServer->isListening();
}

bool TSingleInstanceChannel::Send(const THandOffRecord &record, const TSendTimeouts &timeouts) const
{
    const std::string bytes = EncodeRecord(record);
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(timeouts.ConnectMsecs))
        return false;
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeouts.ConnectMsecs))
            return false;
    // The instance answers only after its handler returned, however long that takes.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeouts.AckMsecs))
            return false;
    char ack = 0;
    return socket.getChar(&ack) && ack == RecordAck;
}

void TSingleInstanceChannel::AcceptConnections()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
        FReaders.emplace(socket, THandOffRecordReader());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Forget(socket); });
        // Bytes may have arrived together with the connection.
        if (socket->bytesAvailable() > 0)
            ReadFrom(socket);
    }
}

void TSingleInstanceChannel::ReadFrom(QLocalSocket *socket)
{
    const auto found = FReaders.find(socket);
    if (found == FReaders.end())
        return;
    const QByteArray bytes = socket->readAll();
    found->second.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    try {
        while (std::optional<THandOffRecord> record = found->second.Next()) {
            if (OnReceived)
                OnReceived(*record);
            FQueue.push_back({socket, std::move(*record)});
        }
    } catch (const EHandOffRecordError &error) {
        if (OnBadRecord)
            OnBadRecord(error.Message());
        // Only this connection is dropped; records it sent before stay queued but get no answer.
        Forget(socket);
    }
    Dispatch();
}

void TSingleInstanceChannel::Dispatch()
{
    // A handler that processes events can let the next record in; it waits in the queue until the
    // running handler returned, so handlers never overlap.
    if (FDispatching)
        return;
    TFlagScope dispatching(FDispatching);
    while (FState != TState::Holding && !FQueue.empty()) {
        TQueued next = std::move(FQueue.front());
        FQueue.pop_front();
        if (FState == TState::Refusing) {
            // Closed unanswered: the sender learns that its record was not taken.
            if (next.Socket)
                Forget(next.Socket);
            continue;
        }
        try {
            if (FHandler)
                FHandler(next.Record);
        } catch (const EAbort &) {
        } catch (const std::exception &error) {
            AppServices().ShowError(error.what());
        }
        if (next.Socket && next.Socket->state() == QLocalSocket::ConnectedState) {
            next.Socket->putChar(RecordAck);
            next.Socket->flush();
        }
    }
}

void TSingleInstanceChannel::Forget(QLocalSocket *socket)
{
    if (FReaders.erase(socket) == 0)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace lumora
