// The start routine: single-instance test, hand-off or the queue window's run.
#include "client/shell/StartRoutine.h"

#include "client/shell/AboutDialog.h"
#include "client/shell/LumoraMain.h"
#include "data/services/dbServices.h"
#include "data/services/dbServicesLoggDialog.h"
#include "platform/qt/LocaleQt.h"
#include "platform/qt/QtAppServices.h"
#include "platform/qt/SessionEnd.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TrayIcon.h"

#include <QApplication>

#include <string>
#include <vector>

namespace lumora {

namespace {

// The first instance: the queue window (the main window) and the about dialog, until the window
// closes for real.
int RunFirstInstance(
    QApplication &app, TSingleInstanceChannel &channel, const std::vector<std::string> &arguments)
{
    TQtAppServices services;
    const TAppServicesInstaller installer(services);
    if (dbManager().DebugSQL())
        InstallSqlLog();

    int exitCode = 0;
    {
        auto window = CreateForm<TPrintFilesForm>(arguments, std::make_unique<TSystemTrayIcon>());
        services.SetMainWindow(window.get());
        auto about = CreateForm<TAboutDialog>();
        window->SetAboutDialog(about.get());
        channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });
        const TSessionEndWatcher sessionEnd([&window] {
            if (window->WMQueryEndSession())
                window->close();
        });

        bool showWindow = false;
        window->DoOnTrayIconStartup(showWindow);
        if (showWindow)
            window->ShowWindow();
        exitCode = app.exec();

        channel.SetHandler({});
        services.SetMainWindow(nullptr);
        // The window's destruction stores its geometry and swaps the updater files.
        window.reset();
    }
    DestroySqlLog();
    ShutDownDatabaseManager();
    return exitCode;
}

} // namespace

int RunLumora(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    QApplication app(argc, argv);
    // The window hides to the tray; only the exit command or the session's end stop the program.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadLocaleSettingsFromSystem();

    TSingleInstanceChannel channel(SingleInstanceChannelName(ProgramTitle(argv[0])));
    if (!channel.Listen()) {
        // A running instance takes over; when it cannot be reached nothing is sent.
        (void)channel.Send(MakeHandOffRecord(arguments[0], HandOffWParam(arguments)));
        return 0;
    }
    return RunFirstInstance(app, channel, arguments);
}

} // namespace lumora
