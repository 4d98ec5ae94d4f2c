// The start routine: single-instance test, hand-off or the queue window's run.
#include "client/shell/StartRoutine.h"

#include "client/shell/AboutDialog.h"
#include "client/shell/AppIdentity.h"
#include "client/shell/LumoraMain.h"
#include "data/services/dbServices.h"
#include "data/services/dbServicesLoggDialog.h"
#include "platform/core/IniFile.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/LocaleQt.h"
#include "platform/qt/QtAppServices.h"
#include "platform/qt/SessionEnd.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TrayIcon.h"

#include <QApplication>

#include <iostream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

// The first instance: the queue window (the main window) and the about dialog, until the window
// closes for real.
int RunFirstInstance(QApplication &app, TQtAppServices &services, TSingleInstanceChannel &channel,
    const std::vector<std::string> &arguments)
{
    if (dbManager().DebugSQL())
        InstallSqlLog();

    int exitCode = 0;
    {
        auto window = CreateForm<TPrintFilesForm>(arguments, std::make_unique<TSystemTrayIcon>());
        services.SetMainWindow(window.get());
        auto about = CreateAboutDialog(*window);
        channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });
        // A logout asks first and may still be cancelled; only its real end closes the window.
        const TSessionEndWatcher sessionEnd(
            [&window] {
                if (window && window->WMQueryEndSession())
                    window->close();
            },
            [&window] {
                if (window)
                    window->StoreWindowState();
            });

        bool showWindow = false;
        window->DoOnTrayIconStartup(showWindow);
        if (showWindow)
            window->ShowWindow();
        exitCode = app.exec();

        // A later start must not believe it was taken over by a window that is going away.
        channel.StopHandling();
        services.SetMainWindow(nullptr);
        // The window owns the dialog as its child, so the dialog goes first.
        about.reset();
        // The window's destruction stores its geometry and swaps the updater files.
        window.reset();
    }
    DestroySqlLog();
    ShutDownDatabaseManager();
    return exitCode;
}

// The login name of the process's user; empty when the system knows none.
std::string LoginName()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return {};
}

} // namespace

TFormPtr<TAboutDialog> CreateAboutDialog(TPrintFilesForm &window)
{
    auto about = CreateForm<TAboutDialog>(&window);
    window.SetAboutDialog(about.get());
    return about;
}

std::vector<std::string> DesktopStartArguments(const std::vector<std::string> &arguments)
{
    if (arguments.empty() || arguments[0] != DesktopSwitch)
        return arguments;
    std::string profile;
    if (const TIniFile *config = dbManager().ConfigFile())
        profile = Trim(config->ReadString("Lumora", "Profile", ""));
    if (profile.empty())
        profile = UpperCase(LoginName());
    return {profile, "1"};
}

std::unique_ptr<TSingleInstanceChannel> OpenSingleInstanceChannel(const std::string &programTitle)
{
    try {
        auto channel = std::make_unique<TSingleInstanceChannel>(SingleInstanceChannelName(programTitle));
        // Whether it listens or a running instance answered, IsListening tells the caller.
        static_cast<void>(channel->Listen());
        return channel;
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
        return nullptr;
    }
}

int RunLumora(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    QApplication app(argc, argv);
    ApplyLumoraIdentity();
    // The window hides to the tray; only the exit command or the session's end stop the program.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadLocaleSettingsFromSystem();

    TQtAppServices services;
    const TAppServicesInstaller installer(services);
    const std::vector<std::string> arguments = DesktopStartArguments({argv + 1, argv + argc});

    const std::unique_ptr<TSingleInstanceChannel> channel = OpenSingleInstanceChannel(OwnProgramTitle());
    if (!channel)
        return 1;
    if (channel->IsListening())
        return RunFirstInstance(app, services, *channel, arguments);
    // The desktop's activation token lets the running instance raise its window on Wayland. Without it
    // the hand-off still works, so a token the instance refuses changes nothing.
    if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        static_cast<void>(channel->Send(MakeActivationRecord(token.toStdString())));
    if (channel->Send(MakeHandOffRecord(arguments[0], HandOffWParam(arguments))))
        return 0;
    // The running instance is ending (or went away meanwhile): the caller must know nothing switched.
    std::cerr << "lumora: the running instance did not take over " << arguments[0]
              << " (it may be ending); start again.\n";
    return 1;
}

} // namespace lumora
