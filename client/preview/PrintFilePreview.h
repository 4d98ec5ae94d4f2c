// TPrintFilePreviewForm: one document page by page as an A4 sheet, from which the user prints, saves,
// copies or deletes it. The opener hands the document over, shows the window modally and reads
// DeleteRequested afterwards; the window itself never changes the archive.
#pragma once

#include "client/model/PageSearch.h"
#include "client/preview/PageImage.h"
#include "platform/qt/FormBase.h"

#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QEventLoop;
class QFrame;
class QLabel;
class QTabWidget;
class QTimer;
class QToolBar;

namespace lumora {

class IPreviewDialogs;
class TPrinter;
class TPrintFile;
class TPrintPage;
class TTableTab;
class TUserParameters;
class TcsImageContainer;
class TcsImageTransformer;
class TcsImageViewer;
class TcsPropertySaver;

// The window's size as created, placed in the bottom right corner of the screen.
inline constexpr int PreviewFormWidth = 770;
inline constexpr int PreviewFormHeight = 600;

class TPrintFilePreviewForm : public TForm
{
    Q_OBJECT

public:
    // Prints on `printer` and asks through `dialogs` (Qt's dialogs when null). Create the window with
    // CreateForm<TPrintFilePreviewForm>.
    explicit TPrintFilePreviewForm(
        TPrinter &printer, std::shared_ptr<IPreviewDialogs> dialogs = nullptr, QWidget *parent = nullptr);
    TPrintFilePreviewForm();
    ~TPrintFilePreviewForm() override;

    // The document to show (not owned; null for none). Page 1 becomes current when there is one.
    void SetDocument(TPrintFile *document);
    TPrintFile *Document() const { return FDocument; }
    TPrintPage *CurrentPage() const { return FCurrentPage; }
    // Set by "delete" and by "print and delete" once printed: the opener deletes the document.
    bool DeleteRequested() const { return FDeleteRequested; }
    // Shows the window modal to the application and returns when it is closed.
    void ShowModal();

    void UpdateActions();
    void ShowCurrentPage();
    // Prints through the print dialog; false when nothing was printed (no document or font, cancelled).
    bool PrintWithDialog();
    void SaveDocument();
    // A move or resize of the window by the user begins and ends: the page is refitted once, at the end.
    void BeginMoveSize();
    void EndMoveSize();

    TcsImageViewer &Viewer() const { return *imPreview; }
    TTableTab &TableTab() const { return *FTableTab; }
    TcsImageContainer &Container() const { return *imContainer; }
    TUserParameters &UserParameters() const { return *FUserParameters; }
    TcsPropertySaver &PropertySaver() const { return *FPropertySaver; }
    // How the current page was laid out when it was last drawn.
    const TPageLayout &LastLayout() const { return FLastLayout; }
    // The search's marks on the page shown, and the hit the search stands on (none before a search
    // found one).
    const std::vector<TSearchHit> &MarkedHits() const { return FMarkedHits; }
    const std::optional<TSearchHit> &CurrentHit() const { return FCurrentHit; }

protected:
    void DoOnFormCreate() override;
    void DoOnFormShow() override;
    void DoOnFormClose(TCloseAction &action) override;
    void DoOnFormDestroy() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void BeginMoveSize(QSize sizeBefore);
    void CreateActions();
    void CreateBars();
    void CreateViews();
    void FillFontCombo();
    void ResolvePrinterName();
    void GoToPage(int index);
    QWidget *CreateFindBar(QWidget *parent);
    void ShowFindBar();
    void CloseFindBar();
    TSearchOptions FindBarOptions(bool forward) const;
    // Searches the find bar's text from the page shown in the given direction.
    void Search(bool forward);
    // Brings the current hit into view when the page is larger than the window.
    void ScrollToHit();
    void SetStatusText(const QString &text);
    // Down (negative) is the next page, up the previous one.
    void TurnPage(int wheelDelta);
    std::string SelectedFontName() const;
    QString ArchiveText(const std::string &bytes) const;
    // Runs an action's work; an error reaches the error display once everything is restored.
    template<class TWork> void RunAction(TWork work);

    void DoOnFormKeyDown(QKeyEvent &event);
    void DoOnTabControlChange(int index);
    void DoOnPagesComboChange(int index);
    void DoOnFontNameChange(int index);
    void acCloseExecute();
    void acFirstExecute();
    void acPreviousExecute();
    void acNextExecute();
    void acLastExecute();
    void acZoomInExecute();
    void acZoomOutExecute();
    void acPrintExecute();
    void acPrintDeleteExecute();
    void acDeleteExecute();
    void acCopyExecute();
    void acSaveExecute();
    void acSearchExecute();
    void acSearchNextExecute();
    void acSearchPreviousExecute();

    TPrinter &FPrinter;
    std::shared_ptr<IPreviewDialogs> FDialogs;
    TPrintFile *FDocument = nullptr;
    TPrintPage *FCurrentPage = nullptr;
    bool FBusy = false;
    bool FDeleteRequested = false;
    bool FMoveSizing = false;
    QSize FRememberedSize;
    TPageLayout FLastLayout;
    // What the page shown is marked for: the last search's options while the find bar is open.
    std::optional<TSearchOptions> FMarkedSearch;
    std::optional<TSearchHit> FCurrentHit;
    std::vector<TSearchHit> FMarkedHits;
    bool FSearching = false;
    bool FSearchCancelled = false;
    TUserParameters *FUserParameters = nullptr;
    QEventLoop *FModalLoop = nullptr;

    TcsPropertySaver *FPropertySaver = nullptr;
    QTimer *FMoveSizeTimer = nullptr;
    QToolBar *Toolbar = nullptr;
    QToolBar *ToolbarEx = nullptr;
    QFrame *pnlBorder = nullptr;
    QTabWidget *TabControl = nullptr;
    TTableTab *FTableTab = nullptr;
    TcsImageViewer *imPreview = nullptr;
    TcsImageContainer *imContainer = nullptr;
    TcsImageTransformer *imTransformer = nullptr;
    QComboBox *cbPages = nullptr;
    QComboBox *cbFontName = nullptr;
    QLabel *FStatusPanel = nullptr;
    QWidget *pnlPage = nullptr;
    QToolBar *FindBar = nullptr;
    QLineEdit *edtFindText = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QCheckBox *chkMatchCase = nullptr;

    QAction *acClose = nullptr;
    QAction *acFirst = nullptr;
    QAction *acPrevious = nullptr;
    QAction *acNext = nullptr;
    QAction *acLast = nullptr;
    QAction *acZoomIn = nullptr;
    QAction *acZoomOut = nullptr;
    QAction *acPrint = nullptr;
    QAction *acPrintDelete = nullptr;
    QAction *acDelete = nullptr;
    QAction *acCopy = nullptr;
    QAction *acSave = nullptr;
    QAction *acSearch = nullptr;
    QAction *acSearchNext = nullptr;
    QAction *acSearchPrevious = nullptr;
    QAction *acHelp = nullptr;
};

} // namespace lumora
