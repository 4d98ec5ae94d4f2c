// The application services of the Qt user interface: pending events, the wait cursor, the error
// box, the main window's visibility and the end of the program.
#pragma once

#include "platform/core/AppServices.h"

#include <QPointer>
#include <QWidget>

namespace lumora {

class TQtAppServices : public IAppServices
{
public:
    TQtAppServices() = default;

    // The window errors are centred over and whose visibility MainWindowVisible reports; not owned.
    void SetMainWindow(QWidget *window) { FMainWindow = window; }
    QWidget *MainWindow() const { return FMainWindow; }

    void ProcessMessages() override;
    // HourGlass shows Qt::WaitCursor, SQLWait Qt::BusyCursor; each Begin stacks one override cursor.
    void BeginWaitCursor(TWaitCursor kind) override;
    void EndWaitCursor() override;
    // A critical message box with one OK button, modal; centred over the main window, or on the
    // screen while there is none. Without a widget application the text goes to stderr.
    void ShowError(const std::string &message) override;
    bool MainWindowVisible() const override;
    // Queues QCoreApplication::exit(0); Terminating() is true from then on.
    void Terminate() override;
    bool Terminating() const override;

    int WaitCursorDepth() const { return FWaitCursorDepth; }

private:
    QPointer<QWidget> FMainWindow;
    int FWaitCursorDepth = 0;
    bool FTerminating = false;
};

// Installs the services for its lifetime and the quiet default again after.
class TAppServicesInstaller
{
public:
    explicit TAppServicesInstaller(IAppServices &services) { SetAppServices(&services); }
    ~TAppServicesInstaller() { SetAppServices(nullptr); }
    TAppServicesInstaller(const TAppServicesInstaller &) = delete;
    TAppServicesInstaller &operator=(const TAppServicesInstaller &) = delete;
};

} // namespace lumora
