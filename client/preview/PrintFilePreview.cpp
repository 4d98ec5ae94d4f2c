// The preview window's page tab: its bars and actions, the page picture, printing and saving.
#include "client/preview/PrintFilePreview.h"

#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "client/preview/PreviewDialogs.h"
#include "client/preview/PreviewOutput.h"
#include "client/preview/TableTab.h"
#include "client/settings/JobProfile.h"
#include "client/settings/LumoraStore.h"
#include "client/settings/UserParameters.h"
#include "common/controls/ProgressForm.h"
#include "common/imaging/csImagingFramework.h"
#include "common/imaging/csImagingObjects.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FlagScope.h"
#include "platform/print/Printer.h"
#include "platform/print/PrinterFonts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace lumora {

namespace {

// How long the window's size or place must stay still before a move or resize counts as ended. The
// window system does not tell a client when the user lets go of the frame.
constexpr int MoveSizeSettleMsecs = 250;

// From this many pages on a search that leaves the page shown says so in the progress dialog, where
// Esc stops it; shorter documents are searched before the dialog could be read.
constexpr int SearchProgressPages = 10;

// Each action is parented to `owner`, so Qt deletes it with the window. An empty hint leaves both
// the tooltip and the status tip unset, as it does for acZoomOut.
QAction *MakeAction(QObject *owner, const char *name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    return action;
}

// The pictures the platform's style has none of: a magnifier with a plus or a minus, and a printer.
enum class TGlyph { gZoomIn, gZoomOut, gPrint };

// The pictures are painted at 16 by 16 pixels, the icon size CreateBars gives each bar. The print
// glyph returns early. The zoom glyphs share a lens, a handle and a minus bar, and the plus adds
// only the upright stroke.
QIcon GlyphIcon(TGlyph glyph)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    if (glyph == TGlyph::gPrint) {
        painter.setBrush(QColor(230, 230, 230));
        painter.drawRect(QRectF(1.5, 6.5, 13, 6));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(4.5, 1.5, 7, 5));
        painter.drawRect(QRectF(4.5, 10.5, 7, 4));
        return QIcon(pixmap);
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    // The handle is drawn with a thicker pen, then the pen goes back to 1.5 for the sign inside
    // the lens.
    painter.setPen(QPen(QColor(40, 40, 40), 2.5));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    painter.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (glyph == TGlyph::gZoomIn)
        painter.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    return QIcon(pixmap);
}

} // namespace

// A null `dialogs` is replaced by the Qt dialogs, and every print and save dialog is reached only
// through FDialogs. The order of the steps below matters. CreateActions makes FTableTab and the
// actions. CreateBars puts icons on those actions and fills ToolbarEx from FTableTab. CreateViews
// adds FTableTab as a tab and puts the search actions into the find bar.
TPrintFilePreviewForm::TPrintFilePreviewForm(
    TPrinter &printer, std::shared_ptr<IPreviewDialogs> dialogs, QWidget *parent)
    : TForm(parent)
    , FPrinter(printer)
    , FDialogs(dialogs ? std::move(dialogs) : std::make_shared<TQtPreviewDialogs>())
{
    setObjectName(QStringLiteral("PrintFilePreviewForm"));
    setWindowTitle(QStringLiteral("Förhandsgranska:"));
    // Only the system menu: no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    FPropertySaver = new TcsPropertySaver(this);
    FPropertySaver->setObjectName(QStringLiteral("PropertySaver"));
    // The store is keyed by objectName(), so the name set above must come first.
    UseLumoraStoreForWindow(*FPropertySaver, objectName());

    // Each spontaneous move or resize restarts this single-shot timer in event(). EndMoveSize
    // therefore runs only after 250 ms without another one.
    FMoveSizeTimer = new QTimer(this);
    FMoveSizeTimer->setSingleShot(true);
    FMoveSizeTimer->setInterval(MoveSizeSettleMsecs);
    connect(FMoveSizeTimer, &QTimer::timeout, this, &TPrintFilePreviewForm::EndMoveSize);

    CreateActions();
    CreateBars();
    CreateViews();
    // Key preview: the window sees the keys of all its controls first.
    qApp->installEventFilter(this);
}

// Delegates with the printer Printer() returns. The remaining arguments take their declared
// defaults.
TPrintFilePreviewForm::TPrintFilePreviewForm()
    : TPrintFilePreviewForm(Printer())
{ }

// The child widgets, actions, timer and saver are all QObject children of the window, so Qt
// deletes them with it.
TPrintFilePreviewForm::~TPrintFilePreviewForm() = default;

// FTableTab is made here, before any bar, because CreateBars hands it the close and search actions
// for its own bar.
void TPrintFilePreviewForm::CreateActions()
{
    acClose = MakeAction(this, "acClose", QStringLiteral("  &Stäng  "), QStringLiteral(" Stäng "));
    acFirst = MakeAction(this, "acFirst", QStringLiteral("&Första sida"), QStringLiteral(" Försat sida "));
    acPrevious
        = MakeAction(this, "acPrevious", QStringLiteral("&Förra sida"), QStringLiteral(" Förra sida "));
    acNext = MakeAction(this, "acNext", QStringLiteral("&Nästa sida"), QStringLiteral(" Nästa sida "));
    acLast = MakeAction(this, "acLast", QStringLiteral("&Sista sida"), QStringLiteral(" Sista sida "));
    acZoomIn = MakeAction(this, "acZoomIn", QStringLiteral("&Förstora"), QStringLiteral(" Föstora"));
    acZoomOut = MakeAction(this, "acZoomOut", QStringLiteral("För&minska"), {});
    acPrint = MakeAction(this, "acPrint", QStringLiteral("&Skriv ut"), QStringLiteral(" Skriv ut "));
    acPrintDelete = MakeAction(this, "acPrintDelete", QStringLiteral("&Utskrift med borttag"),
        QStringLiteral(" Utskrift med borttag"));
    acDelete = MakeAction(this, "acDelete", QStringLiteral("&Ta bort"), QStringLiteral(" Ta bort utskrift "));
    acCopy = MakeAction(this, "acCopy", QStringLiteral("&Kopiera"), QStringLiteral(" Kopiera till urklipp "));
    acSave = MakeAction(this, "acSave", QStringLiteral("&Spara"), QStringLiteral(" Spara till fil "));
    acSearch = MakeAction(this, "acSearch", QStringLiteral("S&ök ..."), QStringLiteral(" Sök "));
    acSearchNext
        = MakeAction(this, "acSearchNext", QStringLiteral("Sök &nästa"), QStringLiteral(" Sök nästa "));
    acSearchPrevious = MakeAction(
        this, "acSearchPrevious", QStringLiteral("Sök &föregående "), QStringLiteral(" Sök föregående "));
    acHelp = MakeAction(this, "acHelp", QStringLiteral("&Hjälp ..."), QStringLiteral(" Hjälp "));
    acHelp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F1));
    acHelp->setVisible(false);
    addAction(acHelp);
    FTableTab = new TTableTab(this);

    // Every handler runs inside RunAction, so an exception never leaves a Qt slot. An EAbort is
    // dropped silently, and any other std::exception is shown as an error. The member-function
    // pointer lets one lambda serve all fifteen actions.
    const auto connectAction = [this](QAction *action, void (TPrintFilePreviewForm::*handler)()) {
        connect(action, &QAction::triggered, this,
            [this, handler] { RunAction([this, handler] { (this->*handler)(); }); });
    };
    connectAction(acClose, &TPrintFilePreviewForm::acCloseExecute);
    connectAction(acFirst, &TPrintFilePreviewForm::acFirstExecute);
    connectAction(acPrevious, &TPrintFilePreviewForm::acPreviousExecute);
    connectAction(acNext, &TPrintFilePreviewForm::acNextExecute);
    connectAction(acLast, &TPrintFilePreviewForm::acLastExecute);
    connectAction(acZoomIn, &TPrintFilePreviewForm::acZoomInExecute);
    connectAction(acZoomOut, &TPrintFilePreviewForm::acZoomOutExecute);
    connectAction(acPrint, &TPrintFilePreviewForm::acPrintExecute);
    connectAction(acPrintDelete, &TPrintFilePreviewForm::acPrintDeleteExecute);
    connectAction(acDelete, &TPrintFilePreviewForm::acDeleteExecute);
    connectAction(acCopy, &TPrintFilePreviewForm::acCopyExecute);
    connectAction(acSave, &TPrintFilePreviewForm::acSaveExecute);
    connectAction(acSearch, &TPrintFilePreviewForm::acSearchExecute);
    connectAction(acSearchNext, &TPrintFilePreviewForm::acSearchNextExecute);
    connectAction(acSearchPrevious, &TPrintFilePreviewForm::acSearchPreviousExecute);
}

// Minimum widths go through design.X, which is built from the window's font.
void TPrintFilePreviewForm::CreateBars()
{
    const TDesignScale design(font());
    const auto makeBar = [this](const char *name) {
        auto *bar = new QToolBar(QString::fromLatin1(name), this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    // Standard pictures come from the current style, so they follow the platform's look.
    const auto setIcon = [this](QAction *action, QStyle::StandardPixmap pixmap) {
        action->setIcon(style()->standardIcon(pixmap));
    };
    setIcon(acFirst, QStyle::SP_MediaSkipBackward);
    setIcon(acPrevious, QStyle::SP_MediaSeekBackward);
    setIcon(acNext, QStyle::SP_MediaSeekForward);
    setIcon(acLast, QStyle::SP_MediaSkipForward);
    acZoomIn->setIcon(GlyphIcon(TGlyph::gZoomIn));
    acZoomOut->setIcon(GlyphIcon(TGlyph::gZoomOut));
    acPrint->setIcon(GlyphIcon(TGlyph::gPrint));
    setIcon(acPrintDelete, QStyle::SP_DialogDiscardButton);
    setIcon(acDelete, QStyle::SP_TrashIcon);
    setIcon(acSave, QStyle::SP_DialogSaveButton);
    setIcon(acCopy, QStyle::SP_FileDialogContentsView);
    setIcon(acSearch, QStyle::SP_FileDialogDetailedView);
    setIcon(acSearchPrevious, QStyle::SP_ArrowUp);
    setIcon(acSearchNext, QStyle::SP_ArrowDown);

    // The page combo sits between the back and forward buttons. The font combo sits between
    // printing and searching.
    Toolbar = makeBar("Toolbar");
    Toolbar->addAction(acClose);
    Toolbar->addSeparator();
    Toolbar->addActions({acFirst, acPrevious});
    cbPages = new QComboBox(Toolbar);
    cbPages->setObjectName(QStringLiteral("cbPages"));
    cbPages->setAccessibleName(QStringLiteral("Sida"));
    cbPages->setToolTip(QStringLiteral("Välj sida"));
    cbPages->setStatusTip(cbPages->toolTip());
    cbPages->setMinimumWidth(design.X(110));
    // AdjustToContents widens the combo to its longest " Sida n av m" entry.
    cbPages->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Toolbar->addWidget(cbPages);
    Toolbar->addActions({acNext, acLast});
    Toolbar->addSeparator();
    Toolbar->addActions({acZoomIn, acZoomOut});
    Toolbar->addSeparator();
    Toolbar->addActions({acPrint, acPrintDelete, acDelete});
    Toolbar->addSeparator();
    cbFontName = new QComboBox(Toolbar);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontName->setAccessibleName(QStringLiteral("Font"));
    cbFontName->setToolTip(QStringLiteral("Välj teckensnitt"));
    cbFontName->setStatusTip(cbFontName->toolTip());
    cbFontName->setMaxVisibleItems(12);
    cbFontName->setMinimumWidth(design.X(120));
    Toolbar->addWidget(cbFontName);
    Toolbar->addSeparator();
    Toolbar->addActions({acSearch, acSearchPrevious, acSearchNext});
    Toolbar->addSeparator();
    Toolbar->addActions({acSave, acCopy});
    // Actions without a picture of their own show their caption.
    for (QAction *action : Toolbar->actions())
        if (action->icon().isNull())
            if (auto *button = qobject_cast<QToolButton *>(Toolbar->widgetForAction(action)))
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // ToolbarEx holds the same QAction objects for closing and searching. Enabling them in
    // UpdateActions therefore also applies to the table tab's bar. The bar stays hidden until the
    // table tab is chosen.
    ToolbarEx = makeBar("ToolbarEx");
    FTableTab->FillToolBar(*ToolbarEx, acClose, {acSearch, acSearchPrevious, acSearchNext});
    ToolbarEx->setVisible(false);

    // activated fires only on the user's choice, never on setCurrentIndex. cbFontName instead uses
    // currentIndexChanged, which programmatic changes also fire, so FillFontCombo blocks its
    // signals while it refills.
    connect(cbPages, &QComboBox::activated, this,
        [this](int index) { RunAction([this, index] { DoOnPagesComboChange(index); }); });
    connect(cbFontName, &QComboBox::currentIndexChanged, this,
        [this](int index) { RunAction([this, index] { DoOnFontNameChange(index); }); });

    // The stretch of 1 lets the panel fill the status bar. SetStatusText writes only here.
    FStatusPanel = new QLabel(this);
    FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(FStatusPanel, 1);
}

// The page is a bitmap held by imContainer. The viewer shows that container, the transformer is
// bound to it, and ShowCurrentPage draws straight into its bitmap.
void TPrintFilePreviewForm::CreateViews()
{
    pnlBorder = new QFrame(this);
    pnlBorder->setObjectName(QStringLiteral("pnlBorder"));
    auto *borderLayout = new QVBoxLayout(pnlBorder);
    borderLayout->setContentsMargins(2, 2, 2, 2);
    TabControl = new QTabWidget(pnlBorder);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    borderLayout->addWidget(TabControl);
    setCentralWidget(pnlBorder);

    imContainer = new TcsImageContainer(this);
    imContainer->setObjectName(QStringLiteral("imContainer"));
    imContainer->SetCompression(TCompressionLevel::cmNone);
    // The page tab: the page, and below it the find bar while a search is open.
    pnlPage = new QWidget(TabControl);
    pnlPage->setObjectName(QStringLiteral("pnlPage"));
    auto *pageLayout = new QVBoxLayout(pnlPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    imPreview = new TcsImageViewer(pnlPage);
    imPreview->setObjectName(QStringLiteral("imPreview"));
    imPreview->SetCenter(true);
    imPreview->SetFitMode(fmInWindow);
    imPreview->SetCrtHeight(240);
    // A single plain line: the layout leaves 3 pixels around the page, a sunken frame takes 2 per side.
    imPreview->SetInnerBorder(QFrame::Box);
    imPreview->Scroller()->setFrameShadow(QFrame::Plain);
    imPreview->SetInnerColor(Qt::gray);
    imPreview->setFrameShape(QFrame::NoFrame);
    imPreview->SetContainer(imContainer);
    imTransformer = new TcsImageTransformer(this);
    imTransformer->setObjectName(QStringLiteral("imTransformer"));
    imTransformer->SetContainer(imContainer);
    pageLayout->addWidget(imPreview, 1);
    pageLayout->addWidget(CreateFindBar(pnlPage));
    // The page tab is index 0 and the table tab is index 1. DoOnTabControlChange and ShowFindBar
    // rely on these indices.
    TabControl->addTab(pnlPage, QStringLiteral("Förhandsgranska"));

    TabControl->addTab(FTableTab, QStringLiteral("Tabellformat"));
    // The connection is made after both tabs exist. Adding the first tab to an empty QTabWidget
    // emits currentChanged(0), and that would otherwise run before the bars are set up.
    connect(TabControl, &QTabWidget::currentChanged, this, &TPrintFilePreviewForm::DoOnTabControlChange);
}

// Enter and Shift+Enter in the edit are handled by eventFilter, not by returnPressed. The bar's
// close button calls CloseFindBar directly, outside RunAction.
QWidget *TPrintFilePreviewForm::CreateFindBar(QWidget *parent)
{
    FindBar = new QToolBar(QStringLiteral("Sök"), parent);
    FindBar->setObjectName(QStringLiteral("FindBar"));
    FindBar->setIconSize(QSize(16, 16));
    FindBar->addWidget(new QLabel(QStringLiteral(" Sök: "), FindBar));
    edtFindText = new QLineEdit(FindBar);
    edtFindText->setObjectName(QStringLiteral("edtFindText"));
    edtFindText->setPlaceholderText(QStringLiteral("Text att söka efter"));
    edtFindText->setToolTip(QStringLiteral("Enter söker nästa, Skift+Enter föregående, Esc stänger"));
    edtFindText->setMinimumWidth(TDesignScale(font()).X(180));
    FindBar->addWidget(edtFindText);
    FindBar->addActions({acSearchPrevious, acSearchNext});
    chkWholeWord = new QCheckBox(QStringLiteral("Helt ord"), FindBar);
    chkWholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    FindBar->addWidget(chkWholeWord);
    chkMatchCase = new QCheckBox(QStringLiteral("Matcha gemener/versaler"), FindBar);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    FindBar->addWidget(chkMatchCase);
    auto *spacer = new QWidget(FindBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FindBar->addWidget(spacer);
    QAction *closeBar = FindBar->addAction(style()->standardIcon(QStyle::SP_TitleBarCloseButton),
        QStringLiteral("Stäng sökningen"), this, &TPrintFilePreviewForm::CloseFindBar);
    closeBar->setObjectName(QStringLiteral("acCloseFindBar"));
    closeBar->setToolTip(QStringLiteral("Stäng sökningen (Esc)"));
    FindBar->setVisible(false);
    return FindBar;
}

// The same index test shows one bar and hides the other. The table tab is refreshed every time it
// is chosen.
void TPrintFilePreviewForm::DoOnTabControlChange(int index)
{
    // Each tab brings its own bar.
    Toolbar->setVisible(index == 0);
    ToolbarEx->setVisible(index == 1);
    if (index == 1)
        FTableTab->ShowTableTab();
}

// Only std::exception and its subclasses are caught; anything else goes on to the caller. EAbort
// is matched first, so it never reaches the error dialog.
template<class TWork> void TPrintFilePreviewForm::RunAction(TWork work)
{
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    }
}

// Archive strings are bytes in the document's code page, converted to UTF-8 and then to QString.
// Without a document, DefaultCodePage is used.
QString TPrintFilePreviewForm::ArchiveText(const std::string &bytes) const
{
    return QString::fromStdString(CodePageToUtf8(bytes, FDocument ? FDocument->CodePage() : DefaultCodePage));
}

// User parameters are loaded under "UserProperties", the same key DoOnFormDestroy stores them
// under. The window is placed so that its size ends at the screen's width and height. For a
// 1920×1080 screen and an 800×600 form, the top-left corner goes to (1120, 480).
void TPrintFilePreviewForm::DoOnFormCreate()
{
    FUserParameters = new TUserParameters(FPrinter, FixedPitchFontFaces, this);
    FUserParameters->setObjectName(QStringLiteral("UserParameters"));
    FPropertySaver->LoadObject(*FUserParameters, "UserProperties");
    FTableTab->LoadFilterLines();
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
    resize(PreviewFormWidth, PreviewFormHeight);
    move(screen.width() - PreviewFormWidth, screen.height() - PreviewFormHeight);
    TabControl->setCurrentIndex(0);
    Toolbar->setVisible(true);
    ToolbarEx->setVisible(false);
}

// The font combo is filled before the first render, because ShowCurrentPage reads
// SelectedFontName.
void TPrintFilePreviewForm::DoOnFormShow()
{
    FillFontCombo();
    ShowCurrentPage();
}

// The document, page and hits are dropped, so nothing in the window keeps pointing into a document
// after closing. Quitting the loop lets ShowModal return.
void TPrintFilePreviewForm::DoOnFormClose(TCloseAction &)
{
    FDocument = nullptr;
    FCurrentPage = nullptr;
    FCurrentHit.reset();
    FMarkedHits.clear();
    FTableTab->SetDocument(nullptr);
    if (FModalLoop)
        FModalLoop->quit();
}

void TPrintFilePreviewForm::DoOnFormDestroy()
{
    FPropertySaver->StoreObject(*FUserParameters, "UserProperties");
}

// Signals are blocked while the combo refills, so no page change runs half-way through. The combo
// always has at least one entry. For a null or empty document that entry is " Sida 0 av 0".
// Otherwise entry i is page i+1: a 3-page document gets " Sida 1 av 3" to " Sida 3 av 3", and the
// first page becomes current.
void TPrintFilePreviewForm::SetDocument(TPrintFile *document)
{
    FDocument = document;
    FCurrentPage = nullptr;
    FCurrentHit.reset();
    FTableTab->SetDocument(document);
    const QSignalBlocker quiet(cbPages);
    cbPages->clear();
    if (!FDocument) {
        cbPages->addItem(QStringLiteral(" Sida 0 av 0"));
        return;
    }
    if (FDocument->PageCount() == 0)
        cbPages->addItem(QStringLiteral(" Sida 0 av 0"));
    else
        FCurrentPage = &FDocument->GetPage(0);
    const QString total = QString::number(FDocument->PageCount());
    for (int page = 1; page <= FDocument->PageCount(); ++page)
        cbPages->addItem(QStringLiteral(" Sida %1 av %2").arg(page).arg(total));
}

// FModalLoop points at a stack object only while exec runs, and DoOnFormClose quits it. When
// show() does not leave the window visible, the loop is skipped, since no close would ever end it.
void TPrintFilePreviewForm::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    show();
    if (isVisible())
        loop.exec();
    FModalLoop = nullptr;
}

// For an empty or missing document, every page and search action is off, and the combo shows its
// single " Sida 0 av 0" entry. Otherwise the page number decides navigation. With 5 pages, page 1
// turns off First and Previous, page 5 turns off Next and Last, and a single page turns off all
// four. A document with pages but no current page changes nothing here.
void TPrintFilePreviewForm::UpdateActions()
{
    setWindowTitle(
        QStringLiteral(" Förhandsgranska: ") + (FDocument ? ArchiveText(FDocument->JobText()) : QString()));
    const QSignalBlocker quiet(cbPages);
    if (!FDocument || FDocument->PageCount() == 0) {
        for (QAction *action : {acPrint, acPrintDelete, acDelete, acSearch, acSearchNext, acSearchPrevious,
                 acCopy, acFirst, acPrevious, acNext, acLast})
            action->setEnabled(false);
        cbPages->setCurrentIndex(0);
        cbPages->setEnabled(false);
    } else if (FCurrentPage) {
        for (QAction *action :
            {acPrint, acPrintDelete, acDelete, acCopy, acSearch, acSearchNext, acSearchPrevious})
            action->setEnabled(true);
        const int page = FCurrentPage->PageNumber();
        const bool several = FDocument->PageCount() >= 2;
        acFirst->setEnabled(several && page != 1);
        acPrevious->setEnabled(several && page != 1);
        acNext->setEnabled(several && page != FDocument->PageCount());
        acLast->setEnabled(several && page != FDocument->PageCount());
        cbPages->setEnabled(cbPages->count() > 1);
        // Page numbers start at 1 and combo indices at 0.
        cbPages->setCurrentIndex(page - 1);
    }
    // Pending events are processed here, so the enabled states and title paint before a long
    // render. Events handled here can start another action, which is why ShowCurrentPage sets
    // FBusy first.
    AppServices().ProcessMessages();
}

// An empty name is returned when the combo is empty or has nothing chosen, and the renderer then
// gets an empty font name.
std::string TPrintFilePreviewForm::SelectedFontName() const
{
    return cbFontName->count() > 0 && cbFontName->currentIndex() >= 0
        ? cbFontName->currentText().toStdString()
        : std::string();
}

// FBusy stops re-entry while UpdateActions processes events mid-render. The bitmap is sized for
// the document even without a current page. The returned layout is kept in FLastLayout, because
// ScrollToHit maps a hit to pixels through it.
void TPrintFilePreviewForm::ShowCurrentPage()
{
    if (!FDocument || FBusy)
        return;
    const TWaitCursorGuard cursor;
    const TFlagScope busy(FBusy);
    UpdateActions();
    // Drawn straight into the shown bitmap, whose memory a page of the same size reuses.
    TcsBitmap &bitmap = imContainer->Bitmap();
    SizePageBitmap(bitmap, FDocument, PreviewResolution);
    FLastLayout = {};
    FMarkedHits.clear();
    if (FCurrentPage) {
        FLastLayout = RenderPageBitmap(bitmap, *FCurrentPage, PreviewResolution, SelectedFontName());
        // Marked on the sheet itself, so every zoom and fit keeps the marks on their letters.
        if (FMarkedSearch) {
            FMarkedHits = FindOnPage(*FCurrentPage, *FMarkedSearch);
            MarkSearchHits(bitmap, FLastLayout, FMarkedHits, FCurrentHit ? &*FCurrentHit : nullptr);
        }
    }
    // Changed is called after all drawing, including the marks.
    bitmap.Changed();
}

// `index` is zero-based. The cursor guard here covers only fetching the page, since
// ShowCurrentPage takes its own guard.
void TPrintFilePreviewForm::GoToPage(int index)
{
    if (FBusy || !FDocument)
        return;
    {
        const TWaitCursorGuard cursor;
        FCurrentPage = &FDocument->GetPage(index);
    }
    ShowCurrentPage();
}

// Without the blocker, setting the index would run DoOnFontNameChange, which writes the font back
// and renders the page again.
void TPrintFilePreviewForm::FillFontCombo()
{
    const QSignalBlocker quiet(cbFontName);
    const int index = FUserParameters->FillFontNames(*cbFontName);
    cbFontName->setCurrentIndex(index);
}

// The profile is looked up by job text, spool file name and form type. With no profile, the user's
// saved printer name is used. A name no printer matches leaves the current printer as it was.
void TPrintFilePreviewForm::ResolvePrinterName()
{
    TJobProfile profile;
    profile.SetSaver(FPropertySaver);
    profile.OpenProfile(ArchiveText(FDocument->JobText()), ArchiveText(FDocument->SpoolFileName()),
        ArchiveText(FDocument->FormType()));
    const QString name = profile.IsEmpty() ? FUserParameters->PrinterName() : profile.DefaultPrinterName();
    if (const int index = FindPrinterIgnoringCase(FPrinter, name); index >= 0)
        FPrinter.SetPrinterIndex(index);
}

// Returns true only after printing. It returns false with no document, with no font chosen, or
// when the dialog is cancelled. The dialog opens on the whole document in the document's
// orientation.
bool TPrintFilePreviewForm::PrintWithDialog()
{
    if (!FDocument || cbFontName->currentIndex() < 0)
        return false;
    TPrintFile &document = *FDocument;
    // Whatever happens from here on, the printer chosen before is current again afterwards, and the
    // progress dialog and the progress event are gone (declared first, so undone last).
    const TCurrentPrinterGuard keepPrinter(FPrinter);
    const TProgressGuard progress;
    const TProgressBinding binding(document);
    ResolvePrinterName();

    TPrintChoice choice = TPrintChoice::WholeDocument(document.PageCount(), document.IsPortrait());
    if (!FDialogs->ExecPrintDialog(this, FPrinter, choice))
        return false;

    ShowProgress(this, QStringLiteral(" Utskrift pågår ..."), choice.FromPage, choice.ToPage);
    // The combo is refilled after the dialog, where the printer may have changed.
    FillFontCombo();
    TJobProfile profile;
    profile.SetSaver(FPropertySaver);
    profile.OpenProfile(ArchiveText(document.JobText()), ArchiveText(document.SpoolFileName()),
        ArchiveText(document.FormType()));
    PrintChosenPages(document, choice.FromPage, choice.ToPage, profile,
        FUserParameters->GetPrintFontName().toStdString(), FPrinter);
    // A printer chosen for a job without a profile becomes the user's default for the next such
    // job.
    if (profile.IsEmpty())
        FUserParameters->SetPrinterName(FUserParameters->CurrentPrinterName());
    return true;
}

// The dialog proposes a name built from the document and PDF as the format. The progress binding
// and guard exist only once the user has confirmed.
void TPrintFilePreviewForm::SaveDocument()
{
    if (!FDocument)
        return;
    TPrintFile &document = *FDocument;
    TSaveChoice choice;
    choice.FileName = ArchiveText(ProposedFileName(document));
    choice.Format = sfPdf;
    if (!FDialogs->ExecSaveDialog(this, choice))
        return;
    const TProgressBinding binding(document);
    const TProgressGuard progress(
        this, QStringLiteral("Lagrar: ") + QFileInfo(choice.FileName).fileName(), 1, document.PageCount());
    // encodeName gives the name in the local file system's encoding.
    SaveDocumentFile(document, QFile::encodeName(choice.FileName).toStdString(), choice.Format);
}

void TPrintFilePreviewForm::BeginMoveSize()
{
    BeginMoveSize(size());
}

// A second call while already moving keeps the first size. Dragging 800×600 through 820×610 to
// 900×650 leaves FRememberedSize at 800×600 for the comparison in EndMoveSize.
void TPrintFilePreviewForm::BeginMoveSize(QSize sizeBefore)
{
    if (FMoveSizing)
        return;
    FMoveSizing = true;
    imPreview->SetEnabled(false);
    FRememberedSize = sizeBefore;
}

// The timer is stopped in case it still runs. A pure move leaves the size as it was, so the viewer
// is re-enabled without a new layout.
void TPrintFilePreviewForm::EndMoveSize()
{
    if (!FMoveSizing)
        return;
    FMoveSizing = false;
    FMoveSizeTimer->stop();
    imPreview->SetEnabled(true);
    if (isVisible() && size() != FRememberedSize)
        imPreview->UpdateLayout();
}

bool TPrintFilePreviewForm::event(QEvent *event)
{
    // The window system's moves and resizes are the user's (the program's own are not spontaneous).
    // Seen here before the window lays out its children, so the viewer is off before it is resized.
    if (isVisible() && event->spontaneous()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // A Resize brings the size before this step, while a Move has not changed the size.
        BeginMoveSize(
            event->type() == QEvent::Resize ? static_cast<QResizeEvent *>(event)->oldSize() : size());
        FMoveSizeTimer->start();
    }
    return TForm::event(event);
}

// The filter is installed on the whole application, so each check below limits itself to this
// window's objects.
bool TPrintFilePreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    // Esc stops a search, wherever it is pressed (the progress dialog is a window of its own).
    if (FSearching && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // FindNext's progress callback returns !FSearchCancelled, so the search stops at its next
        // call. Consuming the key keeps Esc from also closing the progress dialog or the find bar.
        FSearchCancelled = true;
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == edtFindText) {
        const auto &key = static_cast<QKeyEvent &>(*event);
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            (key.modifiers() & Qt::ShiftModifier ? acSearchPrevious : acSearchNext)->trigger();
            return true;
        }
    }
    // Keys typed in other windows, such as the progress dialog, are not passed on. DoOnFormKeyDown
    // first ignores the event, so only the keys it accepts are consumed.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        auto &key = static_cast<QKeyEvent &>(*event);
        DoOnFormKeyDown(key);
        if (key.isAccepted())
            return true;
    }
    // A turn over the page that the page cannot use, being fitted or already scrolled to that end,
    // turns the page. Decided here because Qt hands a turn nobody used to the parents only when it
    // comes from the window system.
    if (event->type() == QEvent::Wheel && watched == imPreview->Scroller()->viewport()) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        const QScrollBar *bar = imPreview->Scroller()->verticalScrollBar();
        // When the page fits, the bar's range is 0 to 0, so its value equals both ends and any
        // turn changes the page.
        if ((delta < 0 && bar->value() >= bar->maximum()) || (delta > 0 && bar->value() <= bar->minimum())) {
            TurnPage(delta);
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

// Ctrl+F must be pressed without other modifiers. Ctrl+G allows Shift, which searches backwards.
// After these checks any modifier leaves the key to the control.
void TPrintFilePreviewForm::DoOnFormKeyDown(QKeyEvent &event)
{
    event.ignore();
    // The search's keys: F3, the usual key for it, closes this window.
    if (event.modifiers() == Qt::ControlModifier && event.key() == Qt::Key_F) {
        event.accept();
        acSearch->trigger();
        return;
    }
    if ((event.modifiers() & ~Qt::ShiftModifier) == Qt::ControlModifier && event.key() == Qt::Key_G) {
        event.accept();
        (event.modifiers() & Qt::ShiftModifier ? acSearchPrevious : acSearchNext)->trigger();
        return;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        return;
    switch (event.key()) {
    case Qt::Key_Escape:
        // Esc is accepted only while the find bar is open, so otherwise it still reaches the
        // control that has the focus.
        if (FindBar->isVisible()) {
            event.accept();
            CloseFindBar();
        }
        break;
    case Qt::Key_F3:
        event.accept();
        close();
        break;
    // The action handlers check the page bounds themselves, so the last page ignores Page Down.
    case Qt::Key_PageDown:
        event.accept();
        acNext->trigger();
        break;
    case Qt::Key_PageUp:
        event.accept();
        acPrevious->trigger();
        break;
    default:
        break;
    }
}

// Wheel turns that no control used reach the window here.
void TPrintFilePreviewForm::wheelEvent(QWheelEvent *event)
{
    // A turn no control has used.
    TurnPage(event->angleDelta().y());
    event->accept();
}

// A negative delta is a turn towards the user, which goes forward. A zero delta, as from a
// horizontal-only wheel, does nothing.
void TPrintFilePreviewForm::TurnPage(int wheelDelta)
{
    if (wheelDelta < 0)
        acNext->trigger();
    else if (wheelDelta > 0)
        acPrevious->trigger();
}

// For an empty document the " Sida 0 av 0" entry has index 0, and 0 < 0 fails, so it is ignored.
void TPrintFilePreviewForm::DoOnPagesComboChange(int index)
{
    if (FDocument && index >= 0 && index < FDocument->PageCount())
        GoToPage(index);
}

// The chosen font is stored in the user parameters, and the page is drawn again with it.
void TPrintFilePreviewForm::DoOnFontNameChange(int)
{
    FUserParameters->SetFontName(cbFontName->currentText());
    ShowCurrentPage();
}

void TPrintFilePreviewForm::acCloseExecute()
{
    close();
}

void TPrintFilePreviewForm::acFirstExecute()
{
    if (FDocument && FDocument->PageCount() > 0)
        GoToPage(0);
}

// GoToPage takes an index, which is PageNumber − 1. The previous page is therefore PageNumber − 2:
// from page 3 it is index 1, page 2.
void TPrintFilePreviewForm::acPreviousExecute()
{
    if (FCurrentPage && FCurrentPage->PageNumber() >= 2)
        GoToPage(FCurrentPage->PageNumber() - 2);
}

// The next page's index equals the current page number: from page 3 it is index 3, page 4.
// FDocument needs no check, because a current page exists only while a document is set.
void TPrintFilePreviewForm::acNextExecute()
{
    if (FCurrentPage && FCurrentPage->PageNumber() < FDocument->PageCount())
        GoToPage(FCurrentPage->PageNumber());
}

void TPrintFilePreviewForm::acLastExecute()
{
    if (FDocument && FDocument->PageCount() > 0)
        GoToPage(FDocument->PageCount() - 1);
}

// Landscape pages use the normalized mode, and portrait pages are fitted to the width. Zooming out
// returns to fitting the whole page in the window.
void TPrintFilePreviewForm::acZoomInExecute()
{
    imPreview->SetFitMode(FDocument && !FDocument->IsPortrait() ? fmNormalized : fmToWidth);
}

void TPrintFilePreviewForm::acZoomOutExecute()
{
    imPreview->SetFitMode(fmInWindow);
}

void TPrintFilePreviewForm::acPrintExecute()
{
    PrintWithDialog();
}

void TPrintFilePreviewForm::acPrintDeleteExecute()
{
    // The delete request is set only after a print that returned true. A cancelled dialog keeps
    // the window open and the document as it was.
    bool printed = false;
    try {
        printed = PrintWithDialog();
    } catch (const std::exception &) {
        // The document may be half printed: it stays in the archive, and the window closes unasked.
        close();
        return;
    }
    if (printed) {
        FDeleteRequested = true;
        close();
    }
}

// Deletion is requested without asking, and the window closes.
void TPrintFilePreviewForm::acDeleteExecute()
{
    FDeleteRequested = true;
    close();
}

void TPrintFilePreviewForm::acCopyExecute()
{
    if (FDocument && FCurrentPage)
        CopyPageToClipboard(*FCurrentPage);
}

void TPrintFilePreviewForm::acSaveExecute()
{
    SaveDocument();
}

void TPrintFilePreviewForm::acSearchExecute()
{
    ShowFindBar();
}

void TPrintFilePreviewForm::acSearchNextExecute()
{
    Search(true);
}

void TPrintFilePreviewForm::acSearchPreviousExecute()
{
    Search(false);
}

// The find bar lives on the page tab, so that tab is shown first. Selecting the old text lets new
// typing replace it.
void TPrintFilePreviewForm::ShowFindBar()
{
    if (!FDocument || FDocument->PageCount() == 0)
        return;
    TabControl->setCurrentIndex(0);
    FindBar->setVisible(true);
    edtFindText->setFocus();
    edtFindText->selectAll();
}

// The page is drawn again only when marks were shown, to remove them.
void TPrintFilePreviewForm::CloseFindBar()
{
    FindBar->setVisible(false);
    imPreview->setFocus();
    FCurrentHit.reset();
    SetStatusText({});
    if (FMarkedSearch) {
        FMarkedSearch.reset();
        ShowCurrentPage();
    }
}

// Fields are, in order, the text, whole word, match case and direction.
TSearchOptions TPrintFilePreviewForm::FindBarOptions(bool forward) const
{
    return {edtFindText->text().toStdString(), chkWholeWord->isChecked(), chkMatchCase->isChecked(), forward};
}

// Without a hit or with an empty bitmap nothing scrolls, which also avoids dividing by zero. Take
// a bar from 0 to 1200 with a page step of 800, so the span is 2000. On a 1000-pixel bitmap, a hit
// at x 500 gives 500·2000/1000 − 400 = 600, which centres it. QScrollBar clamps values out of
// range. The long long keeps position·span from overflowing.
void TPrintFilePreviewForm::ScrollToHit()
{
    const TcsBitmap &bitmap = imContainer->Bitmap();
    if (!FCurrentHit || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return;
    // The scroll range spans the sheet as the viewer scales it: a place on the sheet is the same share
    // of the range as of the bitmap.
    const QPoint centre = HitCells(FLastLayout, *FCurrentHit).center();
    const auto centreOn = [](QScrollBar *bar, int position, int extent) {
        const long long span = bar->maximum() - bar->minimum() + bar->pageStep();
        bar->setValue(bar->minimum() + static_cast<int>(position * span / extent) - bar->pageStep() / 2);
    };
    centreOn(imPreview->Scroller()->horizontalScrollBar(), centre.x(), bitmap.Width());
    centreOn(imPreview->Scroller()->verticalScrollBar(), centre.y(), bitmap.Height());
}

void TPrintFilePreviewForm::SetStatusText(const QString &text)
{
    FStatusPanel->setText(text);
}

// FSearching and FBusy stop a search from starting inside another search or a render. An empty
// text opens the find bar instead of searching.
void TPrintFilePreviewForm::Search(bool forward)
{
    if (!FDocument || FDocument->PageCount() == 0 || FBusy || FSearching)
        return;
    const TSearchOptions options = FindBarOptions(forward);
    if (options.Text.empty()) {
        ShowFindBar();
        return;
    }
    FindBar->setVisible(true);
    // A changed text or option is a new search: it starts from the top (or end) of the page shown.
    if (FMarkedSearch
        && (FMarkedSearch->Text != options.Text || FMarkedSearch->WholeWord != options.WholeWord
            || FMarkedSearch->MatchCase != options.MatchCase))
        FCurrentHit.reset();
    const int pageCount = FDocument->PageCount();
    // The search starts at the page shown, from the current hit if there is one.
    TSearchStart start {FCurrentPage ? FCurrentPage->PageNumber() : 1, FCurrentHit};
    TSearchResult result;
    {
        const TWaitCursorGuard cursor;
        const TFlagScope searching(FSearching);
        const TFlagScope busy(FBusy);
        FSearchCancelled = false;
        const TProgressGuard progress;
        bool progressShown = false;
        // The callback is run by FindNext and returns false once Esc has been pressed. The dialog
        // appears only from 10 pages on, with its range set from 1 to pageCount − 1.
        result = FindNext(*FDocument, options, start, [&] {
            if (!progressShown && pageCount >= SearchProgressPages) {
                ShowProgress(this, QStringLiteral(" Sökning pågår ..."), 1, pageCount - 1);
                progressShown = true;
            }
            if (progressShown)
                StepProgress();
            return !FSearchCancelled;
        });
    }
    const QString text = edtFindText->text();
    switch (result.Outcome) {
    // The options are kept as the marked search, so each later render marks every hit on the page
    // shown. The current hit is drawn as the current one.
    case TSearchOutcome::soFound:
        FMarkedSearch = options;
        FCurrentHit = result.Hit;
        SetStatusText(QStringLiteral("\"%1\" på sida %2, rad %3")
                          .arg(text)
                          .arg(result.Hit.PageNumber)
                          .arg(result.Hit.Line));
        if (!FCurrentPage || FCurrentPage->PageNumber() != result.Hit.PageNumber)
            GoToPage(result.Hit.PageNumber - 1);
        else
            ShowCurrentPage();
        ScrollToHit();
        break;
    // A search with no match also clears the marks left by an earlier search.
    case TSearchOutcome::soNotFound:
        FMarkedSearch.reset();
        FCurrentHit.reset();
        SetStatusText(QStringLiteral("Texten \"%1\" hittades inte").arg(text));
        ShowCurrentPage();
        break;
    // A cancelled search leaves the page, marks and current hit as they were.
    case TSearchOutcome::soCancelled:
        SetStatusText(QStringLiteral("Sökningen avbröts"));
        break;
    }
}

} // namespace lumora
