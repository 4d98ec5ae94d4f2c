// The session-end watcher: the session manager's commit request and SIGTERM through a self-pipe.
#include "platform/qt/SessionEnd.h"

#include "platform/core/Exceptions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

// The signal handler may touch nothing but these.
volatile sig_atomic_t gSignalPipe = -1;
struct sigaction gPreviousTermAction;
bool gWatching = false;

extern "C" void WriteTermToPipe(int)
{
    const int saved = errno;
    const char byte = 'T';
    // Non-blocking: when the pipe is full a byte is there already and the handler will run anyway.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe, &byte, 1);
    errno = saved;
}

} // namespace

TSessionEndWatcher::TSessionEndWatcher(
    std::function<void()> onSessionEnd, std::function<void()> onCommitData, QObject *parent)
    : QObject(parent)
    , FOnSessionEnd(std::move(onSessionEnd))
    , FOnCommitData(std::move(onCommitData))
{
    if (gWatching)
        throw Exception("A session-end watcher exists already.");
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EInOutError("Cannot create the signal pipe.", errno);
    gSignalPipe = FPipe[1];
    FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSessionEndWatcher::SignalArrived);

    struct sigaction action = {};
    action.sa_handler = WriteTermToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gPreviousTermAction);
    gWatching = true;

    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        // Direct: the session manager's answer goes out as soon as the signal returns.
        connect(application, &QGuiApplication::commitDataRequest, this,
            &TSessionEndWatcher::CommitDataRequested, Qt::DirectConnection);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

TSessionEndWatcher::~TSessionEndWatcher()
{
    ::sigaction(SIGTERM, &gPreviousTermAction, nullptr);
    gSignalPipe = -1;
    gWatching = false;
    FNotifier.reset();
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TSessionEndWatcher::SignalArrived()
{
    char bytes[64];
    while (::read(FPipe[0], bytes, sizeof bytes) > 0) { }
    if (FOnSessionEnd)
        FOnSessionEnd();
}

void TSessionEndWatcher::CommitDataRequested(QSessionManager &)
{
    if (FOnCommitData)
        FOnCommitData();
}

bool TSessionEndWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // The quit request goes on afterwards: by then the windows agree to close.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && FOnSessionEnd)
        FOnSessionEnd();
    return QObject::eventFilter(watched, event);
}

} // namespace lumora
