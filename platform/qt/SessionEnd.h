// Notices the end of the desktop session and a termination request (SIGTERM), so that the program
// can close for real instead of hiding to the tray.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QSessionManager;

namespace lumora {

// Calls its handler on the UI thread when the session manager asks the application to commit its
// data (the session is ending) or when the process receives SIGTERM. The signal handler only writes
// a byte into a pipe; the handler runs from the event loop. One watcher at a time per process; the
// previous SIGTERM disposition is restored when it is destroyed.
class TSessionEndWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TSessionEndWatcher(std::function<void()> onSessionEnd, QObject *parent = nullptr);
    ~TSessionEndWatcher() override;

private:
    void SignalArrived();
    void CommitDataRequested(QSessionManager &manager);

    std::function<void()> FOnSessionEnd;
    int FPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace lumora
