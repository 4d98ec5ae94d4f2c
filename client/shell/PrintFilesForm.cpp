// The print queue window: its components, the busy protocol, the refresh and the grid.
#include "client/model/LumoraObjects.h"
#include "client/settings/LumoraStore.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/RowTint.h"
#include "client/shell/ShellImages.h"
#include "client/shell/UpdateSwap.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "common/persistence/csPropertySaver.h"
#include "data/services/dbServices.h"
#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FlagScope.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/TrayIcon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace lumora {

namespace {

enum TGridColumnIndex { colJob, colDocument, colSort, colPage, colForm };

QDateTime ToQDateTime(TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// The index in ShellImage of an action's image, kept to draw it again when the palette changes.
constexpr const char *ImageIndexProperty = "lumoraImageIndex";

QAction *MakeAction(QObject *owner, const char *name, const QString &caption, const QString &hint, int image)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    if (image >= 0) {
        action->setProperty(ImageIndexProperty, image);
        action->setIcon(ShellImage(image));
    }
    return action;
}

// A drop-down list whose entry is chosen in its open list only. Closed, a combo steps to the next entry
// at every arrow key, typed letter and wheel notch, and each step would count as a choice (here a
// server query): those keys open the list instead and the wheel passes by, so that `activated` comes
// only from the user's final choice.
class TDropDownList : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!(event->modifiers() & Qt::AltModifier)) {
            switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                showPopup();
                return;
            default:
                if (event->key() != Qt::Key_Space && !event->text().isEmpty() && event->text()[0].isPrint()) {
                    showPopup();
                    view()->keyboardSearch(event->text());
                    return;
                }
            }
        }
        QComboBox::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

// The width of a grid that shows all its columns beside a vertical scroll bar.
int WidthShowingAllColumns(const TGridView &grid)
{
    const QTableView &table = *grid.Table();
    int width
        = 2 * table.frameWidth() + table.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &table);
    for (int column = 0; column < grid.ColumnCount(); ++column)
        width += grid.ColumnWidth(column);
    return width;
}

// The first day the date combo knows stands for "no date limit", shown by its special text.
const QDate NoDateLimit(1900, 1, 1);

// The administrator's date combo. A date typed or stepped to counts once the user ends the editing
// (Enter or leaving the field), a date picked in the calendar at once; the wheel passes by. Until a
// date is picked no limit is active, which the combo shows as a text instead of a date, so that today
// is a pick like any other.
class TDateCombo : public QDateEdit
{
public:
    explicit TDateCombo(QWidget *parent)
        : QDateEdit(parent)
    {
        setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        setCalendarPopup(true);
        setMinimumDate(NoDateLimit);
        setSpecialValueText(QStringLiteral("(ingen gräns)"));
        setDate(NoDateLimit);
        calendarWidget()->installEventFilter(this);
    }

    void stepBy(int steps) override
    {
        // From "no limit" the first step goes to today, not to the second day the combo knows.
        if (date() == NoDateLimit) {
            setDate(QDate::currentDate());
            return;
        }
        QDateEdit::stepBy(steps);
    }

protected:
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

    // Enter here ends the editing of the date; it is not the window's Enter that opens a document.
    void keyPressEvent(QKeyEvent *event) override
    {
        QDateEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            event->accept();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Without a limit the calendar would open on the combo's first day; today's month is where
        // a pick starts.
        if (watched == calendarWidget() && event->type() == QEvent::Show && date() == NoDateLimit) {
            const QDate today = QDate::currentDate();
            calendarWidget()->setCurrentPage(today.year(), today.month());
        }
        return QDateEdit::eventFilter(watched, event);
    }
};

} // namespace

bool ShowWindowAtStart(const std::vector<std::string> &arguments)
{
    return arguments.size() >= 2 && Trim(arguments[1]) == "1";
}

TPrintFilesForm::TPrintFilesForm(
    std::vector<std::string> arguments, std::unique_ptr<ITrayIcon> trayIcon, QWidget *parent)
    : TForm(parent)
    , FArguments(std::move(arguments))
    , FTrayIcon(std::move(trayIcon))
{
    setObjectName(QStringLiteral("PrintFilesForm"));
    setWindowIcon(LumoraApplicationIcon());

    FPropertySaver = new TcsPropertySaver(this);
    FPropertySaver->setObjectName(QStringLiteral("PropertySaver"));
    UseLumoraStoreForWindow(*FPropertySaver, objectName());

    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("Timer"));
    FTimer->setInterval(FirstRefreshDelay);
    connect(FTimer, &QTimer::timeout, this, &TPrintFilesForm::DoOnTimer);
    FAlertTimer = new QTimer(this);
    FAlertTimer->setObjectName(QStringLiteral("AlertTimer"));
    FAlertTimer->setInterval(FastPollDuration);
    connect(FAlertTimer, &QTimer::timeout, this, &TPrintFilesForm::DoOnAlertTimer);

    CreateActions();
    CreateBars();
    CreateGrid();
    CreateTray();
}

TPrintFilesForm::~TPrintFilesForm()
{
    // Deleted without its destruction step: the model must still not call back into a window that
    // is half gone.
    if (FModel)
        FModel->OnListChanged = nullptr;
}

void TPrintFilesForm::CreateActions()
{
    acView = MakeAction(this, "acView", QStringLiteral("&Visa"), {}, 1);
    acDelete = MakeAction(this, "acDelete", QStringLiteral("&Ta bort"), QStringLiteral(" Ta bort "), 3);
    acClose = MakeAction(this, "acClose", QStringLiteral("&Stäng"), QStringLiteral(" Stäng "), 0);
    acPrint = MakeAction(this, "acPrint", QStringLiteral("Skriv &ut ..."), QStringLiteral(" Skriv ut "), 4);
    acSave = MakeAction(this, "acSave", QStringLiteral("&Spara ..."), QStringLiteral(" Spara till fil "), 7);
    acCopy
        = MakeAction(this, "acCopy", QStringLiteral("&Kopiera"), QStringLiteral(" Kopiera till urklipp "), 5);
    acUpdate = MakeAction(this, "acUpdate", QStringLiteral("&Uppdatera"), {}, 2);
    acExit = MakeAction(this, "acExit", QStringLiteral("&Avsluta"), QStringLiteral(" Avsluta "), -1);
    acShow = MakeAction(
        this, "acShow", QStringLiteral("&Öppna Lumora ..."), QStringLiteral(" Öppna Lumora "), -1);
    acAbout = MakeAction(this, "acAbout", QStringLiteral("&Om ..."), {}, -1);
    acProperty = MakeAction(this, "acProperty", QStringLiteral("&Egenskaper"), {}, -1);
    acSort = MakeAction(this, "acSort", QStringLiteral("&Sortera"), {}, 8);
    acSort->setData(0);

    connect(acView, &QAction::triggered, this, &TPrintFilesForm::acViewExecute);
    connect(acDelete, &QAction::triggered, this, &TPrintFilesForm::acDeleteExecute);
    connect(acClose, &QAction::triggered, this, &TPrintFilesForm::acCloseExecute);
    connect(acPrint, &QAction::triggered, this, &TPrintFilesForm::acPrintExecute);
    connect(acSave, &QAction::triggered, this, &TPrintFilesForm::acSaveExecute);
    connect(acCopy, &QAction::triggered, this, &TPrintFilesForm::acCopyExecute);
    connect(acUpdate, &QAction::triggered, this, &TPrintFilesForm::acUpdateExecute);
    connect(acExit, &QAction::triggered, this, &TPrintFilesForm::acExitExecute);
    connect(acShow, &QAction::triggered, this, &TPrintFilesForm::acShowExecute);
    connect(acAbout, &QAction::triggered, this, &TPrintFilesForm::acAboutExecute);
    connect(acProperty, &QAction::triggered, this, &TPrintFilesForm::acPropertyExecute);
    connect(acSort, &QAction::triggered, this, &TPrintFilesForm::acSortExecute);

    // The tray options have no handler: shown, but disabled, whatever their check mark says.
    acStartOnLogin = MakeAction(
        this, "acStartOnLogin", QStringLiteral("&Starta automatiskt när Windows startar"), {}, -1);
    acAllertOnNew = MakeAction(
        this, "acAllertOnNew", QStringLiteral("&Visa skrivbordsavisering för ny dokument"), {}, -1);
    acHideOnMinimize = MakeAction(this, "acHideOnMinimize", QStringLiteral("&Dölj vid minimering"), {}, -1);
    for (QAction *option : {acStartOnLogin, acAllertOnNew, acHideOnMinimize}) {
        option->setCheckable(true);
        option->setEnabled(false);
    }
    acAllertOnNew->setChecked(true);
    acHideOnMinimize->setChecked(true);
}

void TPrintFilesForm::CreateBars()
{
    QMenuBar *menuBar = this->menuBar();
    menuBar->setObjectName(QStringLiteral("MenuBar"));
    QMenu *fileMenu = menuBar->addMenu(QStringLiteral("&Arkiv"));
    fileMenu->setObjectName(QStringLiteral("miFile"));
    fileMenu->addActions({acSave, acPrint, acProperty});
    fileMenu->addSeparator();
    fileMenu->addAction(acExit);
    QMenu *editMenu = menuBar->addMenu(QStringLiteral("&Redigera"));
    editMenu->setObjectName(QStringLiteral("miEdit"));
    editMenu->addActions({acCopy, acDelete});
    QMenu *viewMenu = menuBar->addMenu(QStringLiteral("&Visa"));
    viewMenu->setObjectName(QStringLiteral("miView"));
    viewMenu->addAction(acView);
    viewMenu->addSeparator();
    viewMenu->addAction(acUpdate);
    QMenu *helpMenu = menuBar->addMenu(QStringLiteral("&Hjälp"));
    helpMenu->setObjectName(QStringLiteral("miHelp"));
    helpMenu->addAction(acAbout);

    FToolBar = new QToolBar(QStringLiteral("ToolBar"), this);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FToolBar->setIconSize(QSize(16, 16));
    FToolBar->addAction(acClose);
    FToolBar->addSeparator();
    FToolBar->addAction(acUpdate);
    FToolBar->addSeparator();
    FToolBar->addActions({acView, acPrint, acSave});
    FToolBar->addSeparator();
    FToolBar->addActions({acCopy, acDelete});
    if (auto *closeButton = qobject_cast<QToolButton *>(FToolBar->widgetForAction(acClose)))
        closeButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, FToolBar);

    addToolBarBreak(Qt::TopToolBarArea);
    FSelectBar = new QToolBar(QStringLiteral("SelectBar"), this);
    FSelectBar->setObjectName(QStringLiteral("SelectBar"));
    FSelectBar->setMovable(false);
    FSelectBar->setFloatable(false);
    FSelectBar->setIconSize(QSize(16, 16));
    const TDesignScale design(font());
    // The labels' texts have no blanks of their own; the margins keep them off their neighbours.
    const int labelMargin = design.X(4);
    auto *userLabel = new QLabel(QStringLiteral("Välj utskriftskö för"), FSelectBar);
    userLabel->setObjectName(QStringLiteral("lbSelectUser"));
    userLabel->setContentsMargins(labelMargin, 0, labelMargin, 0);
    FSelectBar->addWidget(userLabel);
    FUserCombo = new TDropDownList(FSelectBar);
    FUserCombo->setObjectName(QStringLiteral("cbUser"));
    FUserCombo->setFixedWidth(design.X(120));
    FUserCombo->setAccessibleName(QStringLiteral("&Användare"));
    FUserCombo->setToolTip(QStringLiteral(" Användare som har utskrifter i kön ..."));
    FUserCombo->setStatusTip(FUserCombo->toolTip());
    FSelectBar->addWidget(FUserCombo);
    FSelectBar->addAction(acSort);
    FSelectBar->addSeparator();
    auto *dateLabel = new QLabel(QStringLiteral("Visa utskrifter före"), FSelectBar);
    dateLabel->setObjectName(QStringLiteral("lbSelectDate"));
    dateLabel->setContentsMargins(labelMargin, 0, labelMargin, 0);
    FSelectBar->addWidget(dateLabel);
    FDateCombo = new TDateCombo(FSelectBar);
    FDateCombo->setObjectName(QStringLiteral("cbDate"));
    // 78 pixels as designed, widened to what the date and its drop-down button need to be readable.
    FDateCombo->setMinimumWidth(design.X(78));
    FDateCombo->setAccessibleName(QStringLiteral("&Senare än"));
    FDateCombo->setToolTip(QStringLiteral(" Utskrifter äldre än vald datum ..."));
    FDateCombo->setStatusTip(FDateCombo->toolTip());
    FSelectBar->addWidget(FDateCombo);
    addToolBar(Qt::TopToolBarArea, FSelectBar);
    FSelectBar->setVisible(false);

    // Each choice is a server query: the combos act on the user's final choice, not on every step.
    connect(FUserCombo, &QComboBox::activated, this, &TPrintFilesForm::DoOnUserComboChange);
    connect(FDateCombo, &QDateEdit::editingFinished, this, &TPrintFilesForm::DoOnDateComboChange);
    // Queued: the calendar's own handler puts the picked date into the combo first.
    for (auto signal : {&QCalendarWidget::clicked, &QCalendarWidget::activated})
        connect(FDateCombo->calendarWidget(), signal, this, &TPrintFilesForm::DoOnDateComboChange,
            Qt::QueuedConnection);

    FStatusPanel = new QLabel(this);
    FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(FStatusPanel, 1);
}

void TPrintFilesForm::CreateGrid()
{
    FDocumentGrid = new TGridView(this);
    FDocumentGrid->setObjectName(QStringLiteral("DocumentGrid"));
    const TDesignScale design(FDocumentGrid->font());
    FDocumentGrid->AddColumn({QStringLiteral("Utskriftsjobb"), design.X(283), TGridAlignment::taLeft});
    FDocumentGrid->AddColumn({QStringLiteral("Dokument"), design.X(94), TGridAlignment::taLeft});
    FDocumentGrid->AddColumn(
        {QStringLiteral("Skapad"), design.X(137), TGridAlignment::taLeft, TGridColumnKind::ckDateTime});
    FDocumentGrid->AddColumn(
        {QStringLiteral("Sidor"), design.X(64), TGridAlignment::taRight, TGridColumnKind::ckNumber});
    FDocumentGrid->AddColumn({QStringLiteral("Blankett"), design.X(82), TGridAlignment::taLeft});
    FDocumentGrid->SetHeaderHeight(design.Y(18));
    FDocumentGrid->SetRowHeight(design.Y(16));
    setCentralWidget(FDocumentGrid);

    FGridPopupMenu = new QMenu(this);
    FGridPopupMenu->setObjectName(QStringLiteral("GridPopupMenu"));
    FGridPopupMenu->addActions({acView, acPrint, acCopy});
    FGridPopupMenu->addSeparator();
    FGridPopupMenu->addActions({acDelete, acSave});
    FGridPopupMenu->addSeparator();
    FGridPopupMenu->addAction(acProperty);
    FDocumentGrid->SetPopupMenu(FGridPopupMenu);

    FDocumentGrid->OnCellFormatting = [this](int row, int, QFont &font) {
        // Documents not yet viewed stand out in bold.
        if (const TPrintFile *document = RowDocument(row))
            font.setBold(Trim(document->Status()).empty());
    };
    // Even unselected rows are tinted, and their text is coloured to read on the tint in any palette.
    const auto tinted = [](int row, bool selected) {
        return row % 2 == 0 && !selected;
    };
    FDocumentGrid->OnCellColoring = [this, tinted](int row, int, bool selected, QColor &background) {
        if (tinted(row, selected))
            background = EvenRowTint(FDocumentGrid->Table()->palette());
    };
    FDocumentGrid->OnCellTextColoring = [this, tinted](int row, int, bool selected, QColor &text) {
        if (tinted(row, selected)) {
            const QPalette &palette = FDocumentGrid->Table()->palette();
            text = ReadableTextOn(EvenRowTint(palette), palette.color(QPalette::Text));
        }
    };
    FDocumentGrid->OnSelectCell = [this](int row) {
        DoOnDocumentGridSelectCell(row);
    };
    FDocumentGrid->OnDoubleClick = [this](int) {
        DoOnDocumentGridDblClick();
    };

    // Key preview: the window sees the grid's keys first.
    FDocumentGrid->Table()->installEventFilter(this);
}

void TPrintFilesForm::UpdateActionImages()
{
    for (QAction *action : findChildren<QAction *>())
        if (const QVariant image = action->property(ImageIndexProperty); image.isValid())
            action->setIcon(ShellImage(image.toInt(), palette()));
}

void TPrintFilesForm::DoOnFormCreate()
{
    UpdateCaptionAndActions();
    FExitRequested = false;
    FUpdatingUsers = false;
    FBusy = false;
    FAlertsArmed = false;
    FSelectedFID.clear();

    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1024, 768);
    // The laid-out width is narrower than the laid-out columns; the window opens wide enough to show
    // them all, as far as the screen allows.
    const TDesignScale design(font());
    const int openingWidth = std::max(design.X(600), WidthShowingAllColumns(*FDocumentGrid));
    resize(std::min(openingWidth, screen.width()), std::min(design.Y(230), screen.height()));
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
    FDocumentGrid->SetCurrentRow(-1);

    try {
        FCodePage = dbManager().ArchiveCodePage();
    } catch (const Exception &error) {
        // A wrong setting is told once; the archive's usual code page keeps the window usable.
        AppServices().ShowError(error.Message());
        FCodePage = DefaultCodePage;
    }
    FModel = std::make_unique<TPrintFiles>();
    FModel->OnListChanged = [this](TPrintFiles &) {
        RebuildGrid();
    };
    const std::string profile = FArguments.empty() ? std::string() : FArguments[0];
    FModel->SetUser(profile);
    FAdminMode = SameText(profile, "QSECOFR");

    FRefreshInterval = NormalRefreshInterval;
    FAlertTimer->setInterval(FastPollDuration);
    EndBusy();
}

void TPrintFilesForm::DoOnFormDestroy()
{
    BeginBusy();
    if (FModel) {
        FModel->OnListChanged = nullptr;
        FModel.reset();
    }
    InstallPendingUpdate(FUpdateFolder.empty() ? std::filesystem::current_path().string() : FUpdateFolder);
}

void TPrintFilesForm::BeginBusy()
{
    FTimer->stop();
    FBusy = true;
}

void TPrintFilesForm::ApplyRefreshInterval()
{
    FTimer->setInterval(FRefreshInterval);
}

void TPrintFilesForm::EndBusy()
{
    FBusy = false;
    FTimer->start();
    if (!FPendingHandOffs.empty())
        QTimer::singleShot(0, this, [this] { RunPendingHandOffs(); });
}

QString TPrintFilesForm::ArchiveText(const std::string &bytes) const
{
    return QString::fromStdString(CodePageToUtf8(bytes, FCodePage));
}

std::string TPrintFilesForm::ArchiveBytes(const QString &text) const
{
    return Utf8ToCodePage(text.toStdString(), FCodePage);
}

QString TPrintFilesForm::StatusText() const
{
    return FStatusPanel->text();
}

TPrintFile *TPrintFilesForm::RowDocument(int row) const
{
    TPrintFile *document = FDocumentGrid->RowObjectAs<TPrintFile>(row);
    return FRemovedDocuments.contains(document) ? nullptr : document;
}

void TPrintFilesForm::UpdateCaptionAndActions()
{
    if (!FModel)
        setWindowTitle(QStringLiteral(" Utskriftskö"));
    else
        setWindowTitle(QStringLiteral(" Utskriftskö för ") + ArchiveText(UpperCase(FModel->User())));
    const bool haveDocuments = FModel && FModel->Count() > 0;
    for (QAction *action : {acView, acDelete, acPrint, acSave, acCopy})
        action->setEnabled(haveDocuments);
    FSelectBar->setVisible(FAdminMode);
}

void TPrintFilesForm::DoOnTimer()
{
    RefreshQueue();
}

void TPrintFilesForm::RefreshQueue()
{
    // Without a model (its creation failed at start) there is no queue to refresh.
    if (FBusy || !FModel)
        return;
    RunCommand([this] {
        {
            const TBusyScope busy(*this, true);
            RefreshUserList();
            FModel->Refresh();
        }
        emit QueueRefreshed();
    });
}

void TPrintFilesForm::RefreshUserList()
{
    try {
        FillUsers();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        std::this_thread::sleep_for(FRetryDelay);
        try {
            dbManager().GetDatabase(TDatabaseKind::dbIBM).Open();
            FillUsers();
        } catch (const std::exception &) {
            // A hidden client polling in the background never shows an error box.
            if (AppServices().MainWindowVisible())
                throw;
        }
    }
}

void TPrintFilesForm::FillUsers()
{
    if (!FAdminMode || !FModel)
        return;
    const TFlagScope updating(FUpdatingUsers);
    TStringList users;
    FModel->FillUserList(users, acSort->data().toInt() == 1);
    std::string allItems;
    for (int i = 0; i < users.Count(); ++i)
        allItems += users[i] + "\r\n";
    if (allItems.find("QSECOFR") == std::string::npos)
        users.Add("000 - QSECOFR");

    FUserCombo->clear();
    for (int i = 0; i < users.Count(); ++i)
        FUserCombo->addItem(ArchiveText(users[i]));
    ShowUserChoice();
}

void TPrintFilesForm::ShowUserChoice()
{
    const TFlagScope updating(FUpdatingUsers);
    int selected = -1;
    for (int i = 0; i < FUserCombo->count() && selected < 0 && FModel; ++i) {
        if (ArchiveBytes(FUserCombo->itemText(i)).find(FModel->User()) != std::string::npos)
            selected = i;
    }
    FUserCombo->setCurrentIndex(selected);
}

void TPrintFilesForm::ShowDateChoice()
{
    // The model holds no filter or "FDATE<=" and the day's eight digits.
    const std::string filter = FModel ? FModel->DateFilter() : std::string();
    const QDate day = filter.size() < 8
        ? QDate()
        : QDate::fromString(
            QString::fromStdString(filter.substr(filter.size() - 8)), QStringLiteral("yyyyMMdd"));
    FDateCombo->setDate(day.isValid() ? day : NoDateLimit);
}

void TPrintFilesForm::RebuildGrid()
{
    // A failing rebuild must not break the refresh that raised it; the next one starts from scratch.
    try {
        UpdateCaptionAndActions();
        const int oldCurrent = FDocumentGrid->CurrentRow();
        int count = 0;
        {
            const TGridUpdate update(*FDocumentGrid);
            FDocumentGrid->Clear();
            FRemovedDocuments.clear();
            count = FModel ? FModel->Count() : 0;
            for (int i = 0; i < count; ++i) {
                TPrintFile *document = FModel->Items(i);
                const TDateTime created = document->Created();
                FDocumentGrid->AddRow(
                    {
                        {ArchiveText(document->JobText()), {}},
                        {ArchiveText(" " + document->SpoolFileName()), {}},
                        {QString::fromStdString(DateTimeToStr(created)), ToQDateTime(created)},
                        {QStringLiteral("%1 ").arg(document->PageCount()),
                            QVariant(double(document->PageCount()))},
                        {ArchiveText(" " + Trim(document->FormType())), {}},
                    },
                    document);
            }
            if (count > 0)
                FDocumentGrid->SetSorted(colSort, true);
        }

        FStatusPanel->setText(QStringLiteral(" %1 dokument i kön").arg(count));
        FTrayIcon->SetHint(QStringLiteral(" Lumora: %1 dokument i kön ").arg(count));
        if (count == 0) {
            FDocumentGrid->SetCurrentRow(-1);
            emit GridRebuilt();
            return;
        }

        int current = -1;
        const int modelIndex = FModel->IndexOfFID(FSelectedFID);
        if (modelIndex >= 0)
            current = FDocumentGrid->IndexOfObject(FModel->Items(modelIndex));
        if (current < 0)
            current = oldCurrent;
        if (current > FDocumentGrid->RowCount() - 1)
            current = FDocumentGrid->RowCount() - 1;
        if (current < 0)
            current = 0;
        FDocumentGrid->SetCurrentRow(current);

        FModel->SetForceReload(false);
        // A document is new when its FID was not listed before, even if as many left meanwhile.
        if (OutOfSight() && FModel->ArrivedCount() > 0 && FAlertsArmed)
            ShowNewDocumentAlert();
        FAlertsArmed = true;
        emit GridRebuilt();
    } catch (...) { }
}

void TPrintFilesForm::DoOnDocumentGridSelectCell(int row)
{
    if (const TPrintFile *document = RowDocument(row))
        FSelectedFID = document->FID();
}

void TPrintFilesForm::DoOnDocumentGridDblClick()
{
    ViewDocument();
}

void TPrintFilesForm::DeleteSelected()
{
    if (FBusy)
        return;
    RunCommand([this] {
        if (!FModel || !FModel->IsReady() || FDocumentGrid->CurrentRow() < 0)
            return;
        const TBusyScope busy(*this);
        std::vector<TPrintFile *> documents;
        for (int row : FDocumentGrid->SelectedRows()) {
            if (TPrintFile *document = RowDocument(row))
                documents.push_back(document);
        }
        // One rebuild after the batch, when notifications come back on (also after an error).
        struct TNotifyScope
        {
            TPrintFiles &Model;
            explicit TNotifyScope(TPrintFiles &model)
                : Model(model)
            {
                Model.SetNotify(false);
            }
            ~TNotifyScope() { Model.SetNotify(true); }
        } notify(*FModel);
        const TProgressGuard progress(this, QStringLiteral("Borttag ..."), 0, int(documents.size()));
        for (TPrintFile *document : documents) {
            StepProgress();
            FModel->Delete(document);
            // Freed by the model; its row stays until the rebuild and may be painted meanwhile.
            FRemovedDocuments.insert(document);
        }
    });
}

void TPrintFilesForm::DoOnUserComboChange()
{
    if (FUpdatingUsers || !FModel)
        return;
    // A batch that lets events in still works on the queue it started with: a choice made meanwhile
    // is undone on screen and does nothing.
    if (!FBusy)
        AppServices().ProcessMessages();
    if (FBusy) {
        ShowUserChoice();
        return;
    }
    const std::string entry = ArchiveBytes(FUserCombo->currentText());
    if (entry.empty())
        return;
    const std::string user = entry.size() > 6 ? entry.substr(6) : std::string();
    if (SameText(user, FModel->User()))
        return;
    FModel->SetUser(user);
    RefreshQueue();
}

void TPrintFilesForm::DoOnDateComboChange()
{
    if (!FModel)
        return;
    if (!FBusy)
        AppServices().ProcessMessages();
    if (FBusy) {
        ShowDateChoice();
        return;
    }
    const QDate day = FDateCombo->date();
    // Leaving the field without a new date is no choice.
    bool changed = false;
    RunCommand([&] {
        const std::string filter = day == NoDateLimit
            ? std::string()
            : TPrintFiles::DateFilterFor(EncodeDate(day.year(), day.month(), day.day()));
        changed = filter != FModel->DateFilter();
        if (changed)
            FModel->SetDateFilter(filter);
    });
    if (changed)
        RefreshQueue();
}

void TPrintFilesForm::ToggleUserOrder()
{
    const int tag = acSort->data().toInt() == 1 ? 0 : 1;
    acSort->setData(tag);
    acSort->setProperty(ImageIndexProperty, 8 + tag);
    acSort->setIcon(ShellImage(8 + tag));
}

void TPrintFilesForm::acSortExecute()
{
    // The user list comes from the server, so it waits for no refresh or batch.
    if (FBusy)
        return;
    ToggleUserOrder();
    RunCommand([this] {
        const TBusyScope busy(*this);
        RefreshUserList();
    });
}

bool TPrintFilesForm::DoOnFormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_F3:
        close();
        return false;
    case Qt::Key_F5:
        RefreshQueue();
        return true;
    case Qt::Key_Delete:
        DeleteSelected();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ViewDocument();
        return true;
    default:
        return false;
    }
}

void TPrintFilesForm::keyPressEvent(QKeyEvent *event)
{
    if (DoOnFormKeyDown(event->key()))
        event->accept();
    else
        TForm::keyPressEvent(event);
}

bool TPrintFilesForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == FDocumentGrid->Table())
        return DoOnFormKeyDown(static_cast<QKeyEvent *>(event)->key());
    return TForm::eventFilter(watched, event);
}

void TPrintFilesForm::acViewExecute()
{
    ViewDocument();
}

void TPrintFilesForm::acDeleteExecute()
{
    DeleteSelected();
}

void TPrintFilesForm::acCloseExecute()
{
    close();
}

void TPrintFilesForm::acPrintExecute()
{
    PrintSelected();
}

void TPrintFilesForm::acSaveExecute()
{
    SaveSelected();
}

void TPrintFilesForm::acCopyExecute()
{
    CopyDocument();
}

void TPrintFilesForm::acUpdateExecute()
{
    RefreshQueue();
}

void TPrintFilesForm::acAboutExecute()
{
    if (FAboutDialog)
        FAboutDialog->exec();
}

void TPrintFilesForm::acPropertyExecute()
{
    ShowJobProperties();
}

} // namespace lumora
