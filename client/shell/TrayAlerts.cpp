// The queue window in the notification area: tray menu, new-document alerts, fast polling, closing to
// the tray and ending, and the hand-off from a later start.
#include "client/model/LumoraObjects.h"
#include "client/shell/LumoraMain.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/AppServices.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/TrayIcon.h"

#include <QAction>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace lumora {

void TPrintFilesForm::CreateTray()
{
    FTrayPopupMenu = new QMenu(this);
    FTrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    FTrayPopupMenu->addActions({acStartOnLogin, acAllertOnNew});
    FTrayPopupMenu->addSeparator();
    FTrayPopupMenu->addActions({acHideOnMinimize, acShow});
    FTrayPopupMenu->addSeparator();
    FTrayPopupMenu->addAction(acExit);
    FTrayPopupMenu->setDefaultAction(acShow);

    FTrayIcon->SetContextMenu(FTrayPopupMenu);
    FTrayIcon->OnClick = [this] {
        DoOnTrayIconClick();
    };
    FTrayIcon->OnDoubleClick = [this] {
        DoOnTrayIconDblClick();
    };
    FTrayIcon->OnBalloonClick = [this] {
        DoOnTrayIconBalloonHintClick();
    };
    FTrayIcon->SetVisible(true);
}

void TPrintFilesForm::DoOnTrayIconStartup(bool &showMainWindow) const
{
    showMainWindow = ShowWindowAtStart(FArguments) || !FTrayIcon->IsAvailable();
}

void TPrintFilesForm::DoOnTrayIconClick()
{
    ShowWindow();
}

void TPrintFilesForm::DoOnTrayIconDblClick()
{
    ShowWindow();
}

void TPrintFilesForm::DoOnTrayIconBalloonHintClick()
{
    ViewDocument();
}

void TPrintFilesForm::acShowExecute()
{
    ShowWindow();
}

void TPrintFilesForm::ShowWindow()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    // Wayland lets only the compositor raise a window, and it does so for the activation token the
    // desktop gave the start that handed over (or this one, while Qt has not used it yet); Qt hands the
    // token on from this variable. Without a token the compositor decides alone (it may flag the window
    // instead), so nothing is asked of it.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (!FActivationToken.empty())
            qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(FActivationToken));
        else if (!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
            return;
    }
    FActivationToken.clear();
    activateWindow();
}

bool TPrintFilesForm::OutOfSight() const
{
    return !isVisible() || isMinimized();
}

void TPrintFilesForm::ShowNewDocumentAlert()
{
    QString text;
    if (FModel && FModel->Count() > 0) {
        const TPrintFile *newest = FModel->Items(0);
        text = ArchiveText(newest->JobText()) + QStringLiteral(",  antal sidor: %1").arg(newest->PageCount());
    }
    FTrayIcon->ShowBalloon(
        QStringLiteral(" Nya dokument i kön."), text, TBalloonIcon::Info, BalloonDisplayTime);
}

void TPrintFilesForm::WMFastPoll()
{
    FTimer->setInterval(FastRefreshInterval);
    FRefreshInterval = FastRefreshInterval;
    // A second request within the minute does not lengthen it.
    if (!FAlertTimer->isActive())
        FAlertTimer->start(FastPollDuration);
}

void TPrintFilesForm::DoOnAlertTimer()
{
    FAlertTimer->stop();
    // The refresh timer keeps its fast interval until the next refresh applies this one.
    FRefreshInterval = NormalRefreshInterval;
}

void TPrintFilesForm::DoOnFormClose(TCloseAction &action)
{
    if (!FExitRequested) {
        action = TCloseAction::caNone;
        // Without a notification area a hidden window could never be brought back.
        if (FTrayIcon->IsAvailable())
            hide();
        else
            setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    action = TCloseAction::caHide;
    AppServices().Terminate();
}

void TPrintFilesForm::changeEvent(QEvent *event)
{
    TForm::changeEvent(event);
    // A desktop switching between light and dark themes changes the palette while the program runs.
    if (event->type() == QEvent::PaletteChange)
        UpdateActionImages();
    // Minimising hides the window to the tray, where there is one; hiding inside the state change
    // would confuse the window system, so it waits for the event loop.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && FTrayIcon->IsAvailable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TPrintFilesForm::acExitExecute()
{
    FExitRequested = true;
    close();
}

bool TPrintFilesForm::WMQueryEndSession()
{
    FExitRequested = true;
    return true;
}

void TPrintFilesForm::StoreWindowState()
{
    RunCommand([this] { FPropertySaver->Store(); });
}

void TPrintFilesForm::RunPendingHandOffs()
{
    while (!FBusy && !FPendingHandOffs.empty()) {
        const TPendingHandOff next = FPendingHandOffs.front();
        FPendingHandOffs.pop_front();
        RunCommand([&] { WMCopyData(next.Profile, next.WParam); });
    }
}

void TPrintFilesForm::HandleRecord(const THandOffRecord &record)
{
    switch (record.Kind) {
    case TRecordKind::HandOff:
        WMCopyData(record.Data, record.WParam);
        break;
    case TRecordKind::FastPoll:
        WMFastPoll();
        break;
    case TRecordKind::Activation:
        FActivationToken = record.Data;
        break;
    }
}

void TPrintFilesForm::WMCopyData(const std::string &profile, int wParam)
{
    // With one thread, a hand-off can only arrive while a refresh or batch runs when that work lets
    // events in further down this very stack; waiting here for it to end would wait for ever. So the
    // hand-off is kept and runs as soon as the work has ended.
    if (FBusy) {
        FPendingHandOffs.push_back({profile, wParam});
        return;
    }
    {
        const TBusyScope busy(*this, true);
        if (wParam == 1)
            ShowWindow();
        if (FModel) {
            // A different queue starts unarmed, so its first listing raises no alert.
            if (!SameText(profile, FModel->User()))
                FAlertsArmed = false;
            FModel->SetUser(profile);
        }
        FAdminMode = SameText(profile, "QSECOFR");
        UpdateCaptionAndActions();
        // Without a user the model lists nothing and raises no change; the grid must still empty.
        if (FModel && FModel->User().empty())
            RebuildGrid();
    }
    RefreshQueue();
}

} // namespace lumora
