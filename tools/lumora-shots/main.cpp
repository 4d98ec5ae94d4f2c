// lumora-shots: opens the print queue window for a profile offscreen against the configured server,
// waits for its first listing and saves a picture of it (and optionally of the about dialog over it);
// or opens the preview of one of the profile's documents and saves pictures of its page, zoomed in,
// and of a search's hit.
#include "client/model/LumoraObjects.h"
#include "client/preview/PrintFilePreview.h"
#include "client/shell/AboutDialog.h"
#include "client/shell/LumoraMain.h"
#include "data/services/dbServices.h"
#include "platform/core/CodePage.h"
#include "platform/qt/LocaleQt.h"
#include "platform/qt/QtAppServices.h"
#include "platform/qt/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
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

// Lets the window lay out and draw what the last step changed.
void Settle()
{
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
}

// The preview of the profile's document whose job text is `job`: the page as it opens, zoomed in, and
// the first hit of `text` on the zoomed page.
bool SavePreviewPictures(const std::string &profile, const QString &job, const QString &text,
    const QString &pagePicture, const QString &zoomedPicture, const QString &searchPicture)
{
    TPrintFiles model;
    model.SetUser(profile);
    TPrintFile *document = nullptr;
    for (int index = 0; index < model.Count() && !document; ++index) {
        TPrintFile *candidate = model.Items(index);
        if (QString::fromStdString(CodePageToUtf8(candidate->JobText(), model.CodePage())).trimmed() == job)
            document = candidate;
    }
    if (!document) {
        std::cerr << "lumora-shots: " << profile << " has no document \"" << job.toStdString() << "\"\n";
        return false;
    }
    auto preview = CreateForm<TPrintFilePreviewForm>();
    const auto action = [&](const char *name) {
        return preview->findChild<QAction *>(QString::fromLatin1(name));
    };
    preview->SetDocument(document);
    preview->show();
    Settle();
    if (!SavePicture(*preview, pagePicture))
        return false;
    action("acZoomIn")->trigger();
    Settle();
    if (!SavePicture(*preview, zoomedPicture))
        return false;
    action("acSearch")->trigger();
    preview->findChild<QLineEdit *>(QStringLiteral("edtFindText"))->setText(text);
    action("acSearchNext")->trigger();
    Settle();
    if (!preview->CurrentHit()) {
        std::cerr << "lumora-shots: \"" << text.toStdString() << "\" is not in \"" << job.toStdString()
                  << "\"\n";
        return false;
    }
    const bool saved = SavePicture(*preview, searchPicture);
    preview->close();
    return saved;
}

int Run(int argc, char **argv)
{
    const bool previewMode = argc > 1 && std::string_view(argv[1]) == "--preview";
    if (previewMode ? argc != 8 : argc != 3 && argc != 4) {
        std::cerr << "usage: lumora-shots PROFILE OUT.png [ABOUT.png]\n"
                     "       lumora-shots --preview PROFILE JOB TEXT PAGE.png ZOOMED.png SEARCH.png\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LoadLocaleSettingsFromSystem();
    if (previewMode) {
        TShotServices services;
        const TAppServicesInstaller installer(services);
        const auto arg = [argv](int index) {
            return QString::fromLocal8Bit(argv[index]);
        };
        const bool saved = SavePreviewPictures(argv[2], arg(3), arg(4), arg(5), arg(6), arg(7));
        ShutDownDatabaseManager();
        return saved && !services.Failed ? 0 : 1;
    }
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
