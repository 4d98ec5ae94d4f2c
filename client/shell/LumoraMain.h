// TPrintFilesForm: the print queue window, the program's main window. It lists one user's documents,
// polls the archive on a timer, lives in the notification area and takes hand-offs from later starts.
#pragma once

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/qt/FormBase.h"
#include "platform/qt/HandOffRecord.h"

#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace lumora {

class IPreviewDialogs;
class ITrayIcon;
class TGridView;
class TPrinter;
class TPrintFile;
class TPrintFiles;
class TcsPropertySaver;

// Timing of the queue window.
inline constexpr int NormalRefreshInterval = 300000;
inline constexpr int FastRefreshInterval = 5000;
inline constexpr int FastPollDuration = 60000;
inline constexpr int FirstRefreshDelay = 100;
inline constexpr int BalloonDisplayTime = 10000;
// Even grid rows that are not selected get this background on a light palette (RowTint.h).
inline constexpr unsigned EvenRowColour = 16774380; // RGB (236, 244, 255) as 0x00BBGGRR

// The window's start-up decision: shown at once exactly when the second argument, trimmed, is "1".
bool ShowWindowAtStart(const std::vector<std::string> &arguments);

class TPrintFilesForm : public TForm
{
    Q_OBJECT

public:
    // `arguments` is the command line without the program name: the user profile and the show flag.
    // The window owns `trayIcon`. Create it with CreateForm<TPrintFilesForm>.
    TPrintFilesForm(
        std::vector<std::string> arguments, std::unique_ptr<ITrayIcon> trayIcon, QWidget *parent = nullptr);
    ~TPrintFilesForm() override;

    // Shown modally by acAbout; not owned.
    void SetAboutDialog(QDialog *dialog) { FAboutDialog = dialog; }
    // Where the updater files are swapped at destruction; the current directory by default.
    void SetUpdateFolder(std::string folder) { FUpdateFolder = std::move(folder); }
    // The wait before the user list is tried a second time.
    void SetRetryDelay(std::chrono::milliseconds delay) { FRetryDelay = delay; }
    // The printer object the document commands print on and what answers their print and save
    // questions; the process's printer and Qt's dialogs until set.
    void SetDocumentOutput(TPrinter &printer, std::shared_ptr<IPreviewDialogs> dialogs);

    // A record of the single-instance channel: a hand-off (WMCopyData), a fast-poll request or the
    // activation token of the start that hands over.
    void HandleRecord(const THandOffRecord &record);
    // A later start hands over its profile bytes and its show flag (1 shows the window). While a
    // refresh or batch runs, the hand-off waits for its end.
    void WMCopyData(const std::string &profile, int wParam);
    // Poll every five seconds for a minute.
    void WMFastPoll();
    // The session ends: the window may close for real. Answers true.
    bool WMQueryEndSession();
    // Writes the stored window settings now, as the window's destruction would (the session manager
    // asks for this before a logout that may still be cancelled).
    void StoreWindowState();

    // Restores, shows and raises the window (tray double click, acShow, a hand-off with the flag).
    void ShowWindow();
    // One refresh now unless a refresh or batch runs (timer, acUpdate, F5).
    void RefreshQueue();
    // Deletes the documents of all selected rows without asking.
    void DeleteSelected();

    // The document commands: each works on the documents of the grid's rows.
    void ViewDocument();
    void PrintSelected();
    void SaveSelected();
    void CopyDocument();
    void ShowJobProperties();

    // State, for the tray, the start routine and tests.
    bool Busy() const { return FBusy; }
    bool AdminMode() const { return FAdminMode; }
    bool AlertsArmed() const { return FAlertsArmed; }
    bool ExitRequested() const { return FExitRequested; }
    int RefreshInterval() const { return FRefreshInterval; }
    const std::string &SelectedFID() const { return FSelectedFID; }
    // The activation token a later start sent, until a ShowWindow uses it.
    const std::string &ActivationToken() const { return FActivationToken; }
    TPrintFiles *Model() const { return FModel.get(); }
    TGridView &DocumentGrid() const { return *FDocumentGrid; }
    ITrayIcon &TrayIcon() const { return *FTrayIcon; }
    QString StatusText() const;
    // The document of a displayed grid row, nullptr when there is none.
    TPrintFile *RowDocument(int row) const;

public slots:
    void DoOnTimer();
    void DoOnAlertTimer();
    void DoOnUserComboChange();
    void DoOnDateComboChange();
    void DoOnDocumentGridDblClick();
    void DoOnDocumentGridSelectCell(int row);
    void DoOnTrayIconClick();
    void DoOnTrayIconDblClick();
    void DoOnTrayIconBalloonHintClick();
    // The tray icon's start-up event: whether the window shows at start (always where the desktop
    // has no notification area: there the icon would be no way to the window).
    void DoOnTrayIconStartup(bool &showMainWindow) const;
    // Key preview: F3 closes (hides), F5 refreshes, Delete deletes, Enter views; true when consumed.
    bool DoOnFormKeyDown(int key);

    void acViewExecute();
    void acDeleteExecute();
    void acCloseExecute();
    void acPrintExecute();
    void acSaveExecute();
    void acCopyExecute();
    void acUpdateExecute();
    void acExitExecute();
    void acShowExecute();
    void acAboutExecute();
    void acPropertyExecute();
    void acSortExecute();

signals:
    // After every refresh run (whether or not the list changed).
    void QueueRefreshed();
    // After every rebuild of the grid.
    void GridRebuilt();

protected:
    void DoOnFormCreate() override;
    void DoOnFormDestroy() override;
    // DoOnFormCloseQuery: closing only hides the window unless the program is ending.
    void DoOnFormClose(TCloseAction &action) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The bars are not customisable: no menu to switch them off.
    QMenu *createPopupMenu() override { return nullptr; }

private:
    // Begins busy for its lifetime; the end (with the refresh interval applied first, where asked) runs
    // on every way out, so the refresh timer always comes back.
    class TBusyScope
    {
    public:
        explicit TBusyScope(TPrintFilesForm &form, bool applyRefreshInterval = false)
            : FForm(form)
            , FApplyInterval(applyRefreshInterval)
        {
            FForm.BeginBusy();
        }
        ~TBusyScope()
        {
            if (FApplyInterval)
                FForm.ApplyRefreshInterval();
            FForm.EndBusy();
        }
        TBusyScope(const TBusyScope &) = delete;
        TBusyScope &operator=(const TBusyScope &) = delete;

    private:
        TPrintFilesForm &FForm;
        bool FApplyInterval;
    };

    void CreateActions();
    void CreateBars();
    void CreateGrid();
    void CreateTray();
    // Draws the actions' images again in the colours of the window's palette.
    void UpdateActionImages();

    void BeginBusy();
    void EndBusy();
    void ApplyRefreshInterval();
    void UpdateCaptionAndActions();
    void RebuildGrid();
    void RefreshUserList();
    void FillUsers();
    // Select the user combo's entry, and set the date combo's date, that the model works with.
    void ShowUserChoice();
    void ShowDateChoice();
    void ShowNewDocumentAlert();
    // Hidden in the tray, or minimised where there is no tray: the user does not see new rows.
    bool OutOfSight() const;
    void ToggleUserOrder();
    // Runs a command; what it does not catch goes to the error display.
    template<class TCommand> void RunCommand(TCommand command);

    void RunPendingHandOffs();
    TPrinter &DocumentPrinter() const;
    IPreviewDialogs &DocumentDialogs();
    // The documents of the selected rows, in row order.
    std::vector<TPrintFile *> SelectedDocuments() const;
    QString ArchiveText(const std::string &bytes) const;
    std::string ArchiveBytes(const QString &text) const;

    std::vector<std::string> FArguments;
    std::unique_ptr<ITrayIcon> FTrayIcon;
    std::unique_ptr<TPrintFiles> FModel;
    QDialog *FAboutDialog = nullptr;
    std::string FUpdateFolder;
    std::chrono::milliseconds FRetryDelay {1000};
    TPrinter *FPrinter = nullptr;
    std::shared_ptr<IPreviewDialogs> FDialogs;
    int FCodePage = 1252;

    bool FBusy = false;
    bool FExitRequested = false;
    bool FAdminMode = false;
    bool FAlertsArmed = false;
    bool FUpdatingUsers = false;
    std::string FSelectedFID;
    int FRefreshInterval = NormalRefreshInterval;

    struct TPendingHandOff
    {
        std::string Profile;
        int WParam = 0;
    };
    std::deque<TPendingHandOff> FPendingHandOffs;
    // The activation token of the start that hands over next; used by the next ShowWindow.
    std::string FActivationToken;
    // Documents a batch deletion has freed while their rows are still in the grid.
    std::set<const TPrintFile *> FRemovedDocuments;

    // Components, named as the stored settings and the tests know them.
    TcsPropertySaver *FPropertySaver = nullptr;
    QTimer *FTimer = nullptr;
    QTimer *FAlertTimer = nullptr;
    TGridView *FDocumentGrid = nullptr;
    QToolBar *FToolBar = nullptr;
    QToolBar *FSelectBar = nullptr;
    QComboBox *FUserCombo = nullptr;
    QDateEdit *FDateCombo = nullptr;
    QLabel *FStatusPanel = nullptr;
    QMenu *FGridPopupMenu = nullptr;
    QMenu *FTrayPopupMenu = nullptr;

    QAction *acView = nullptr;
    QAction *acDelete = nullptr;
    QAction *acClose = nullptr;
    QAction *acPrint = nullptr;
    QAction *acSave = nullptr;
    QAction *acCopy = nullptr;
    QAction *acUpdate = nullptr;
    QAction *acExit = nullptr;
    QAction *acShow = nullptr;
    QAction *acAbout = nullptr;
    QAction *acProperty = nullptr;
    QAction *acSort = nullptr;
    QAction *acHideOnMinimize = nullptr;
    QAction *acAllertOnNew = nullptr;
    QAction *acStartOnLogin = nullptr;
};

template<class TCommand> void TPrintFilesForm::RunCommand(TCommand command)
{
    try {
        command();
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    }
}

} // namespace lumora
