// The updater's main window: the run's state, its progress and the hand-over to the error window.
#pragma once

#include "updater/StartOptions.h"
#include "updater/UpdateLog.h"
#include "updater/Updater.h"

#include <QEventLoop>
#include <QWidget>

#include <exception>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;
class TErrorForm;

class TMain : public QWidget
{
    Q_OBJECT

public:
    // FormCreate: the error window, BaseURL and the command line come from `start`.
    explicit TMain(renovo::TRenovoStart start);
    ~TMain() override;

    // Start-up from the setup check on: returns the exit code.
    int Execute();

    QLabel *Statuslabel;
    QLabel *PercentLabel;
    QProgressBar *ProgressBar;
    QTimer *Timer1;
    TErrorForm *ErrorForm;

private:
    void Timer1Timer();
    void RunUpdate();
    void HTTPWork(int64_t received, int64_t total);
    void AddErrorLine(const QString &line);
    void LogDenied();

    renovo::TRenovoStart FStart;
    renovo::TUpdateLog FLog;
    std::unique_ptr<renovo::TUpdater> FUpdater;
    QEventLoop FLoop;
    std::exception_ptr FRunFailure;
};
