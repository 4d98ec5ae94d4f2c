// Notices the end of the desktop session and a termination request (SIGTERM), so that the program
// can close for real instead of hiding to the tray.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QSessionManager;

namespace lumora {

// Calls onSessionEnd on the UI thread when the session really ends: the process receives SIGTERM,
// or the application is told to quit (what Qt makes of the session manager's final "die"). The
// session manager's commit request comes also for checkpoints and for a logout that another program
// may still cancel, so it only calls onCommitData: save now, the session may go on. The signal
// handler only writes a byte into a pipe; the handler runs from the event loop. One watcher at a
// time per process; the previous SIGTERM disposition is restored when it is destroyed.
class TSessionEndWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TSessionEndWatcher(std::function<void()> onSessionEnd, std::function<void()> onCommitData = {},
        QObject *parent = nullptr);
    ~TSessionEndWatcher() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SignalArrived();
    void CommitDataRequested(QSessionManager &manager);

    std::function<void()> FOnSessionEnd;
    std::function<void()> FOnCommitData;
    int FPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace lumora
