// lumora-shots: opens the print queue window for a profile offscreen against the configured server,
// waits for its first listing and saves a picture of it (and optionally of the about dialog over it).
#include "client/shell/AboutDialog.h"
#include "client/shell/LumoraMain.h"
#include "data/services/dbServices.h"
#include "platform/qt/LocaleQt.h"
#include "platform/qt/QtAppServices.h"
#include "platform/qt/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <iostream>

namespace lumora {
namespace {

constexpr int ListingTimeLimitMsecs = 60000;

// Errors go to stderr: a message box would wait for a click nobody gives.
class TShotServices : public TQtAppServices
{
public:
    void ShowError(const std::string &message) override
    {
        std::cerr << "lumora-shots: " << message << '\n';
        Failed = true;
    }
    bool Failed = false;
};

// No notification area offscreen; the window only needs somewhere to put its hint.
class TSilentTray : public ITrayIcon
{
public:
    void SetHint(const QString &) override { }
    void ShowBalloon(const QString &, const QString &, TBalloonIcon, int) override { }
    void SetContextMenu(QMenu *) override { }
    void SetVisible(bool visible) override { FVisible = visible; }
    bool IsVisible() const override { return FVisible; }
    // The pictures show the window as a desktop with a notification area has it.
    bool IsAvailable() const override { return true; }

private:
    bool FVisible = false;
};

bool SavePicture(QWidget &widget, const QString &fileName)
{
    if (widget.grab().save(fileName, "PNG"))
        return true;
    std::cerr << "lumora-shots: cannot write " << fileName.toStdString() << '\n';
    return false;
}

int Run(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: lumora-shots PROFILE OUT.png [ABOUT.png]\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LoadLocaleSettingsFromSystem();
    const QString queuePicture = QString::fromLocal8Bit(argv[2]);
    const QString aboutPicture = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();

    TShotServices services;
    const TAppServicesInstaller installer(services);
    int exitCode = 1;
    {
        auto window = CreateForm<TPrintFilesForm>(
            std::vector<std::string> {argv[1], "1"}, std::make_unique<TSilentTray>());
        // A picture run must not swap the updater files of whatever folder it was started in.
        window->SetUpdateFolder(QDir::tempPath().toStdString() + "/lumora-shots-no-updates");
        services.SetMainWindow(window.get());
        auto about = CreateForm<TAboutDialog>();
        window->ShowWindow();

        QObject::connect(window.get(), &TPrintFilesForm::QueueRefreshed, &app, [&] {
            if (services.Failed) {
                QApplication::exit(1);
                return;
            }
            bool saved = SavePicture(*window, queuePicture);
            if (saved && !aboutPicture.isEmpty()) {
                about->show();
                saved = SavePicture(*about, aboutPicture);
                about->hide();
            }
            QApplication::exit(saved ? 0 : 1);
        });
        QTimer::singleShot(ListingTimeLimitMsecs, &app, [] {
            std::cerr << "lumora-shots: no listing within " << ListingTimeLimitMsecs / 1000 << " s\n";
            QApplication::exit(1);
        });
        if (!services.Failed)
            exitCode = QApplication::exec();
        services.SetMainWindow(nullptr);
    }
    ShutDownDatabaseManager();
    return exitCode;
}

} // namespace
} // namespace lumora

int main(int argc, char **argv)
{
    try {
        return lumora::Run(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "lumora-shots: " << error.what() << '\n';
        return 1;
    }
}
