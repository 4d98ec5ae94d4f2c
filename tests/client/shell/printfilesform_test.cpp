// The print queue window against the real odbcserver on a SQLite archive: start as a user and as the
// administrator, the administrator's combos, the grid and its look at the desktop's font, keeping the
// selection, batch deletion, alerts through a recording tray, fast polling, closing to the tray, the
// stored geometry and the destruction steps.
#include "client/model/LumoraObjects.h"
#include "client/shell/AboutDialog.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/RowTint.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "data/services/dbServices.h"
#include "platform/core/Format.h"
#include "platform/core/SettingsStore.h"
#include "platform/qt/QtAppServices.h"
#include "tests/client/shell/ShellTestSupport.h"
#include "tests/support/RecordingTray.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <functional>
#include <set>
#include <tuple>

namespace lumora {

using test::TNewDocument;
using test::TRecordingTray;
using test::TShellEnvironment;

namespace {

// An upper bound for the QTRY waits. They poll and return as soon as the condition holds, so a
// fast run does not wait this long.
constexpr int WaitMsecs = 30000;

// The first refresh runs 100 ms after the window's creation.
#define WAIT_FIRST_REFRESH(window) QTRY_VERIFY_WITH_TIMEOUT((window).Refreshes->count() >= 1, WaitMsecs)

// The listing statement of a queue, as the server's log shows it.
const std::string ListingMark = "order by FDATE desc, FTIME desc";
// Marks the administrator's user-list statement. Its absence from a normal user's start proves
// that statement was never sent.
const std::string UserListMark = "count(*) \"COUNT\" from CATALOG";

// A queue window with a recording tray, created as the start routine creates it.
struct TQueueWindow
{
    // Tray points at the tray object that was moved into the form. It stays valid only while Form
    // lives.
    TFormPtr<TPrintFilesForm> Form;
    TRecordingTray *Tray = nullptr;
    // The spies are held by unique_ptr because QSignalSpy cannot be moved, and OpenQueue returns
    // the struct by value.
    std::unique_ptr<QSignalSpy> Refreshes;
    std::unique_ptr<QSignalSpy> Rebuilds;

    // Lets a test call the form's own methods as window->Method().
    TPrintFilesForm *operator->() const { return Form.get(); }
    TGridView &Grid() const { return Form->DocumentGrid(); }
    // Finds an action by object name and returns null if the form has none by that name.
    QAction *Action(const char *name) const { return Form->findChild<QAction *>(QString::fromLatin1(name)); }
};

// The spies are attached right after creation, before the event loop runs again. The first
// refresh, 100 ms later, is therefore counted. The update folder is set in the same interval.
TQueueWindow OpenQueue(const std::vector<std::string> &arguments, const std::string &updateFolder)
{
    TQueueWindow window;
    auto tray = std::make_unique<TRecordingTray>();
    window.Tray = tray.get();
    window.Form = CreateForm<TPrintFilesForm>(arguments, std::move(tray));
    window.Form->SetUpdateFolder(updateFolder);
    window.Refreshes = std::make_unique<QSignalSpy>(window.Form.get(), &TPrintFilesForm::QueueRefreshed);
    window.Rebuilds = std::make_unique<QSignalSpy>(window.Form.get(), &TPrintFilesForm::GridRebuilt);
    return window;
}

// Gives the cell texts of one column from top to bottom, in the grid's current order.
QStringList RowTexts(const TGridView &grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid.RowCount(); ++row)
        texts << grid.CellText(row, column);
    return texts;
}

// Application services that record the error box instead of showing it.
class TRecordingServices : public TQtAppServices
{
public:
    // Records the message first, then runs the hook, so the hook sees the error already counted.
    void ShowError(const std::string &message) override
    {
        Errors.push_back(message);
        if (OnError)
            OnError();
    }
    std::vector<std::string> Errors;
    // Runs as each error is shown, to see what had happened by then.
    std::function<void()> OnError;
};

// A user's choice of a combo's entry: the list opened, the entry gone to and Enter pressed in it.
void ChooseEntry(QComboBox &combo, const QString &text)
{
    // findText gives -1 for an unknown text. The index is then invalid, and Enter commits nothing
    // new.
    combo.showPopup();
    combo.view()->setCurrentIndex(combo.model()->index(combo.findText(text), 0));
    QTest::keyClick(combo.view(), Qt::Key_Return);
}

// Sends a single notch (angleDelta 120) at the widget's centre, synchronously, without going
// through the window system.
void TurnWheel(QWidget &widget)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

// The application's font for the scope's lifetime; widgets made meanwhile take it.
class TAppFontScope
{
public:
    // The former font is saved before the change so the destructor can restore it. Only the point
    // size differs from the desktop's font.
    explicit TAppFontScope(int pointSize)
        : FFormer(QApplication::font())
    {
        QFont font = FFormer;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~TAppFontScope() { QApplication::setFont(FFormer); }
    TAppFontScope(const TAppFontScope &) = delete;
    TAppFontScope &operator=(const TAppFontScope &) = delete;

private:
    QFont FFormer;
};

// The application's palette for the scope's lifetime; widgets made meanwhile take it.
class TAppPaletteScope
{
public:
    // Saves the former palette and installs the new one until the scope ends.
    explicit TAppPaletteScope(const QPalette &palette)
        : FFormer(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~TAppPaletteScope() { QApplication::setPalette(FFormer); }
    TAppPaletteScope(const TAppPaletteScope &) = delete;
    TAppPaletteScope &operator=(const TAppPaletteScope &) = delete;

private:
    QPalette FFormer;
};

// A desktop palette from its window, base and text colours, as light and dark themes set them.
QPalette DesktopPalette(const QColor &window, const QColor &base, const QColor &text)
{
    // Button and window share the window colour; light, dark and mid are derived from it. Text and
    // window text share the text colour. The highlight is fixed, so selected rows look the same in
    // every palette.
    QPalette palette(
        text, window, window.lighter(130), window.darker(130), window.darker(110), text, text, base, window);
    palette.setColor(QPalette::AlternateBase, base);
    palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    return palette;
}

// Screenshots go where LUMORA_SCREENSHOT_DIR says, else into the working directory.
QString ScreenshotDir()
{
    // The folder is created if it is missing, so a screenshot can always be saved.
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// All slots share one archive, and documents accumulate across them. Each test therefore works in
// queues of its own user names, and counts stay independent.
class PrintFilesFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startAsNormalUser();
    void startAsAdministrator();
    void administratorCombosActOnFinalChoiceOnly();
    void userChoiceDuringBatchDoesNothing();
    void emptyQueue();
    void refreshWithoutModelDoesNothing_data();
    void refreshWithoutModelDoesNothing();
    void columnsFitTheirTextsAtLargeDesktopFont();
    void tintedRowsReadInEveryPalette_data();
    void tintedRowsReadInEveryPalette();
    void selectedDocumentStaysCurrent();
    void deletingSelectedDocumentsIsOneBatch();
    void handOffDuringBatchRunsAfterIt();
    void newDocumentAlerts_data();
    void newDocumentAlerts();
    void documentSwappedBetweenPollsShowsAndAlerts();
    void fastPollingIntervals();
    void closingHidesExitAndSessionEndClose();
    void geometryIsStoredAtDestruction();
    void failingSettingsStoreKeepsDestroySteps_data();
    void failingSettingsStoreKeepsDestroySteps();
    void aboutDialogShowsVersionOverMainWindow();
    // Stops the server, so it runs last.
    void pollingErrorsShowOnlyWhileVisible();

private:
    // The folder handed to every window through SetUpdateFolder.
    std::string UpdateFolder() const { return FEnv->Folder() + "/update"; }

    std::unique_ptr<TShellEnvironment> FEnv;
};

// Builds the scratch world once, creates the update folder, then starts odbcserver on it. Every
// slot's window reaches that server through the configuration the environment wrote.
void PrintFilesFormTest::initTestCase()
{
    FEnv = std::make_unique<TShellEnvironment>();
    std::filesystem::create_directories(UpdateFolder());
    FEnv->StartServer(ODBCSERVER_EXECUTABLE);
}

// After each slot the database manager is shut down and reset. This also restores it after
// refreshWithoutModelDoesNothing shut it down on purpose.
void PrintFilesFormTest::cleanup()
{
    ShutDownDatabaseManager();
    ResetDatabaseManager();
}

void PrintFilesFormTest::startAsNormalUser()
{
    // The mark is taken after the documents are added, so the log read later holds only what the
    // window itself sent.
    const std::string oldest = FEnv->AddDocument({"ANNA", "LÖNEBESKED", 20240110, 80000, true, "LON01"});
    FEnv->AddDocument({"ANNA", "FAKTURA MARS", 20240320, 93000, false, "FAKT01  "});
    FEnv->AddDocument({"ANNA", "KUNDLISTA", 20240215, 101500, false, "STD", "QSYSPRT", "kundlista.spl"});
    const std::size_t mark = FEnv->StatementMark();

    // The profile is given in lower case; the title below shows it uppercased.
    TQueueWindow window = OpenQueue({"anna"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);

    QCOMPARE(window->windowTitle(), QStringLiteral(" Utskriftskö för ANNA"));
    QVERIFY(!window->AdminMode());
    QVERIFY2(
        window.Form->findChild<QToolBar *>("SelectBar")->isHidden(), "the selection bar is for QSECOFR only");
    QCOMPARE(window->StatusText(), QStringLiteral(" 3 dokument i kön"));
    QCOMPARE(window.Tray->Hint(), QStringLiteral(" Lumora: 3 dokument i kön "));
    QVERIFY2(window.Tray->Visible, "the tray icon shows from the start");
    // No 1 follows the profile, so the window starts hidden and only the tray shows.
    QVERIFY2(!window->isVisible(), "without the flag 1 the window starts hidden");

    // Newest first, with the cell texts of each column.
    const TGridView &grid = window.Grid();
    QCOMPARE(grid.RowCount(), 3);
    // Newest first by date: 2024-03-20, 2024-02-15, 2024-01-10. Printer and form cells carry one
    // leading blank, and the form "FAKT01  " loses its trailing blanks.
    QCOMPARE(RowTexts(grid, 0), QStringList({"FAKTURA MARS", "KUNDLISTA", "LÖNEBESKED"}));
    QCOMPARE(RowTexts(grid, 1), QStringList({" QPRINT", " QSYSPRT", " QPRINT"}));
    QCOMPARE(RowTexts(grid, 4), QStringList({" FAKT01", " STD", " LON01"}));
    QCOMPARE(grid.SortedColumn(), 2);
    QVERIFY(grid.SortedDescending());
    // Row 2 is the oldest document, stored as 20240110 and 080000, and shown as that date at
    // 08:00:00 in the program's own date-time format.
    QCOMPARE(grid.CellText(2, 2),
        QString::fromStdString(DateTimeToStr(EncodeDate(2024, 1, 10) + EncodeTime(8, 0, 0, 0))));
    const TPrintFile *newest = window->RowDocument(0);
    QVERIFY(newest != nullptr);
    // The page count carries a trailing blank and is aligned right, so numbers line up at their
    // last digit.
    QCOMPARE(grid.CellText(0, 3), QStringLiteral("%1 ").arg(newest->PageCount()));
    QCOMPARE(grid.Column(3).Alignment, TGridAlignment::taRight);
    QCOMPARE(window->RowDocument(2)->FID(), oldest);

    // Rows carry their documents; unviewed ones are bold, even rows tinted unless selected.
    const TGridModel &model = *grid.Model();
    QVERIFY2(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold(), "not viewed: bold");
    QVERIFY2(!model.data(model.index(2, 0), Qt::FontRole).value<QFont>().bold(), "viewed: normal");
    // With row 1 current, row 2 is an even row that is not selected and shows the fixed light
    // tint. Row 1, an odd row, has no background at all.
    window.Grid().SetCurrentRow(1);
    QCOMPARE(
        model.data(model.index(2, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(236, 244, 255));
    QVERIFY2(!model.data(model.index(1, 1), Qt::BackgroundRole).isValid(), "odd rows keep the column colour");
    QCOMPARE(window->SelectedFID(), window->RowDocument(1)->FID());

    // With a current row, all five document commands are enabled; emptyQueue checks the opposite
    // case.
    for (const char *name : {"acView", "acDelete", "acPrint", "acSave", "acCopy"})
        QVERIFY2(window.Action(name)->isEnabled(), name);

    const std::string statements = FEnv->StatementsSince(mark);
    QVERIFY2(statements.find(ListingMark) != std::string::npos, statements.c_str());
    QVERIFY2(statements.find(UserListMark) == std::string::npos,
        "a normal user's start never asks for the user list");
}

void PrintFilesFormTest::startAsAdministrator()
{
    // BODIL gets three documents and the administrator's own queue none, so the administrator
    // starts at 0 and BODIL appears with 003.
    FEnv->AddDocument({"BODIL", "JAN", 20230110, 80000});
    FEnv->AddDocument({"BODIL", "FEB", 20230215, 80000});
    FEnv->AddDocument({"BODIL", "MAR", 20230320, 80000});
    const std::size_t mark = FEnv->StatementMark();

    // The first argument is the profile and the 1 shows the window; the QSECOFR profile gives
    // admin mode.
    TQueueWindow window = OpenQueue({"qsecofr", "1"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);

    QVERIFY(window->AdminMode());
    QVERIFY2(
        !window.Form->findChild<QToolBar *>("SelectBar")->isHidden(), "QSECOFR in any case sees the bar");
    QCOMPARE(
        window.Form->findChild<QLabel *>("lbSelectUser")->text(), QStringLiteral("Välj utskriftskö för"));
    QCOMPARE(
        window.Form->findChild<QLabel *>("lbSelectDate")->text(), QStringLiteral("Visa utskrifter före"));
    QComboBox *users = window.Form->findChild<QComboBox *>("cbUser");
    QVERIFY(users != nullptr);
    // An entry is the queue's count, zero-padded to three digits, then " - " and the user. The
    // empty administrator queue shows as 000.
    QCOMPARE(users->currentText(), QStringLiteral("000 - QSECOFR"));
    QVERIFY2(users->findText("003 - BODIL") >= 0, "entries are the count, \" - \" and the user");
    QCOMPARE(window->StatusText(), QStringLiteral(" 0 dokument i kön"));
    // By default the list is grouped by user and ordered by count, largest first.
    QVERIFY(FEnv->StatementsSince(mark).find(UserListMark + " group by \"USER\" order by \"COUNT\" desc")
        != std::string::npos);

    // The sort button orders the list by user and shows the other image.
    const std::size_t sortMark = FEnv->StatementMark();
    // Triggering acSort switches its data to 1, orders the list by user, and leaves the window no
    // longer busy.
    window.Action("acSort")->trigger();
    QCOMPARE(window.Action("acSort")->data().toInt(), 1);
    QVERIFY(FEnv->StatementsSince(sortMark).find("group by \"USER\" order by \"USER\"") != std::string::npos);
    QVERIFY(!window->Busy());

    // Picking a user switches the queue to that user.
    ChooseEntry(*users, "003 - BODIL");
    QCOMPARE(window->windowTitle(), QStringLiteral(" Utskriftskö för BODIL"));
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"MAR", "FEB", "JAN"}));
    QCOMPARE(users->currentText(), QStringLiteral("003 - BODIL"));

    // The date filter keeps the documents up to and including the chosen day.
    auto *dates = window.Form->findChild<QDateEdit *>("cbDate");
    // The filter includes the chosen day: 2023-02-15 keeps FEB itself and drops MAR from
    // 2023-03-20.
    dates->setDate(QDate(2023, 2, 15));
    QTest::keyClick(dates, Qt::Key_Return);
    QCOMPARE(window->Model()->DateFilter(), std::string("FDATE<=20230215"));
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"FEB", "JAN"}));
}

void PrintFilesFormTest::administratorCombosActOnFinalChoiceOnly()
{
    // Dated today, so a date limit set to today still keeps this document.
    FEnv->AddDocument({"RUT", "RUTS NYA", QDate::currentDate().toString("yyyyMMdd").toInt(), 80000});
    FEnv->AddDocument({"RUT", "RUTS GAMLA", 20230301, 80000});
    FEnv->AddDocument({"SVEN", "SVENS", 20230301, 80000});
    TQueueWindow window = OpenQueue({"QSECOFR", "1"}, UpdateFolder());
    // Shown, so that the combo's popup and the calendar can open.
    window->ShowWindow();
    WAIT_FIRST_REFRESH(window);
    auto *users = window.Form->findChild<QComboBox *>("cbUser");
    auto *dates = window.Form->findChild<QDateEdit *>("cbDate");
    const QString chosen = users->currentText();
    const std::size_t mark = FEnv->StatementMark();
    // Counts the listing statements sent since the mark. Each committed choice should add exactly
    // one.
    const auto listings = [&] {
        return test::TShellEnvironment::Occurrences(FEnv->StatementsSince(mark), ListingMark);
    };

    // Stepping through the entries is no choice: the list opens instead, the wheel passes by.
    const std::vector<std::pair<const char *, std::function<void()>>> browsing {
        {"wheel",
            [&] {
                TurnWheel(*users);
            }},
        {"arrow down",
            [&] {
                QTest::keyClick(users, Qt::Key_Down);
            }},
        {"arrow up",
            [&] {
                QTest::keyClick(users, Qt::Key_Up);
            }},
        {"end",
            [&] {
                QTest::keyClick(users, Qt::Key_End);
            }},
        {"typed letter",
            [&] {
                QTest::keyClick(users, Qt::Key_S);
            }},
    };
    // After each way of browsing, a further Down in the open list must still leave the shown entry
    // unchanged and send no listing. The popup is closed again before the next way is tried.
    for (const auto &[name, browse] : browsing) {
        browse();
        QTest::keyClick(users->view(), Qt::Key_Down);
        QVERIFY2(users->currentText() == chosen, name);
        users->hidePopup();
        QVERIFY2(listings() == 0, name);
    }
    // Picking RUT sends one listing. Picking the same entry again sends none.
    ChooseEntry(*users, "002 - RUT");
    QCOMPARE(window->Model()->User(), std::string("RUT"));
    QCOMPARE(listings(), 1);
    ChooseEntry(*users, "002 - RUT");
    QVERIFY2(listings() == 1, "choosing the entry already shown is no change");

    // No date limit until one is picked; steps and the wheel are no choice until the editing ends.
    QCOMPARE(dates->text(), QStringLiteral("(ingen gräns)"));
    QCOMPARE(window->Model()->DateFilter(), std::string());
    // The click lands 4 pixels inside the right edge, on the drop-down button, which opens the
    // calendar.
    QTest::mouseClick(dates, Qt::LeftButton, {}, QPoint(dates->width() - 4, dates->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(dates->calendarWidget()->isVisible(), WaitMsecs);
    QVERIFY2(dates->calendarWidget()->yearShown() == QDate::currentDate().year()
            && dates->calendarWidget()->monthShown() == QDate::currentDate().month(),
        "without a limit the calendar opens on today's month");
    // Escape closes the calendar without a pick, so the placeholder text stays.
    QTest::keyClick(dates->calendarWidget()->findChild<QAbstractItemView *>(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!dates->calendarWidget()->isVisible(), WaitMsecs);
    QCOMPARE(dates->text(), QStringLiteral("(ingen gräns)"));
    // From no limit, the first Up lands on today. The steps after it still commit nothing, so the
    // listing count stays 1 and the filter stays empty.
    TurnWheel(*dates);
    QTest::keyClick(dates, Qt::Key_Up);
    QCOMPARE(dates->date(), QDate::currentDate());
    QTest::keyClick(dates, Qt::Key_Down);
    QTest::keyClick(dates, Qt::Key_Up);
    QVERIFY2(listings() == 1 && window->Model()->DateFilter().empty(), "stepping is no choice");
    // Return commits the date shown, today. Both RUT documents, dated today and 2023-03-01, pass
    // the filter.
    QTest::keyClick(dates, Qt::Key_Return);
    QVERIFY2(listings() == 2, "today is a pick like any other");
    QCOMPARE(window->Model()->DateFilter(),
        TPrintFiles::DateFilterFor(EncodeDate(
            QDate::currentDate().year(), QDate::currentDate().month(), QDate::currentDate().day())));
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"RUTS NYA", "RUTS GAMLA"}));

    // A day picked in the calendar counts once it is picked, not while the calendar is browsed.
    QCalendarWidget *calendar = dates->calendarWidget();
    auto *days = calendar->findChild<QAbstractItemView *>();
    QVERIFY(days != nullptr);
    // Down and Up in the day view move away from 15 March and back. Only Return picks it.
    calendar->setSelectedDate(QDate(2023, 3, 15));
    QTest::keyClick(days, Qt::Key_Down);
    QTest::keyClick(days, Qt::Key_Up);
    QCOMPARE(listings(), 2);
    QTest::keyClick(days, Qt::Key_Return);
    // Waited for, because the pick reaches the filter once the calendar popup has handled the key.
    QTRY_COMPARE_WITH_TIMEOUT(window->Model()->DateFilter(), std::string("FDATE<=20230315"), WaitMsecs);
    QCOMPARE(listings(), 3);
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"RUTS GAMLA"}));
}

void PrintFilesFormTest::userChoiceDuringBatchDoesNothing()
{
    // TORA gets three documents dated 2024-08-01 to 08-03, and ULF two. ULF's must survive the
    // batch.
    for (int day = 1; day <= 3; ++day)
        FEnv->AddDocument({"TORA", "TORAS " + IntToStr(day), 20240800 + day, 120000});
    FEnv->AddDocument({"ULF", "ULFS 1", 20240801, 120000});
    FEnv->AddDocument({"ULF", "ULFS 2", 20240802, 120000});
    TQueueWindow window = OpenQueue({"QSECOFR", "1"}, UpdateFolder());
    window->ShowWindow();
    WAIT_FIRST_REFRESH(window);
    auto *users = window.Form->findChild<QComboBox *>("cbUser");
    auto *dates = window.Form->findChild<QDateEdit *>("cbDate");
    ChooseEntry(*users, "003 - TORA");
    TGridView &grid = window.Grid();
    QCOMPARE(grid.RowCount(), 3);
    // Rows 0 to 2 are selected, which is the whole TORA queue.
    grid.SetCurrentRow(0);
    for (int row : {1, 2})
        grid.Table()->selectionModel()->select(
            grid.Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The administrator picks another user and a date while the batch lets events in.
    bool chose = false;
    // A zero-interval timer fires whenever the batch lets events run. CurrentProgressForm is
    // non-null only during the batch, and `chose` limits the choice to one time.
    QTimer chooser;
    chooser.setInterval(0);
    connect(&chooser, &QTimer::timeout, this, [&] {
        if (chose || CurrentProgressForm() == nullptr)
            return;
        chose = true;
        ChooseEntry(*users, "002 - ULF");
        dates->setDate(QDate(2024, 8, 1));
        QTest::keyClick(dates, Qt::Key_Return);
    });
    chooser.start();
    // Returns only when the batch is over, so the checks below see its result.
    window->DeleteSelected();
    chooser.stop();

    QVERIFY(chose);
    // Only TORA's documents are gone. The user and the date picked during the batch left neither
    // the model nor the combos changed.
    QCOMPARE(FEnv->CatalogCount("TORA"), 0);
    QCOMPARE(FEnv->CatalogCount("ULF"), 2);
    QCOMPARE(window->Model()->User(), std::string("TORA"));
    QVERIFY2(window->Model()->DateFilter().empty(), "the date picked meanwhile does nothing");
    QVERIFY2(users->currentText() == "003 - TORA", "the combo shows the queue the window works with");
    QCOMPARE(dates->text(), QStringLiteral("(ingen gräns)"));
    QVERIFY(!window->Busy());
}

void PrintFilesFormTest::emptyQueue()
{
    // TOM has no documents in the archive.
    TQueueWindow window = OpenQueue({"TOM"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);

    QCOMPARE(window->StatusText(), QStringLiteral(" 0 dokument i kön"));
    QCOMPARE(window.Grid().RowCount(), 0);
    QCOMPARE(window.Grid().CurrentRow(), -1);
    for (const char *name : {"acView", "acDelete", "acPrint", "acSave", "acCopy"})
        QVERIFY2(!window.Action(name)->isEnabled(), name);
    for (const char *name : {"acUpdate", "acClose", "acExit", "acShow", "acAbout"})
        QVERIFY2(window.Action(name)->isEnabled(), name);
    // An empty first listing does not arm the alerts, so the first document that arrives later
    // gives no balloon (see the empty-start row of newDocumentAlerts).
    QVERIFY2(!window->AlertsArmed(), "an empty listing does not arm the alerts");
}

void PrintFilesFormTest::refreshWithoutModelDoesNothing_data()
{
    QTest::addColumn<QString>("how");
    // Three ways to ask for a refresh: the F5 key, the toolbar action, and a hand-off record like
    // a second start sends.
    QTest::newRow("F5") << "F5";
    QTest::newRow("acUpdate") << "acUpdate";
    QTest::newRow("hand-off") << "hand-off";
}

void PrintFilesFormTest::refreshWithoutModelDoesNothing()
{
    QFETCH(QString, how);
    TRecordingServices services;
    const TAppServicesInstaller installer(services);
    // The model cannot be created while the database manager is shutting down.
    ShutDownDatabaseManager();
    // With the manager shut down, the window opens without a model and shows that failure through
    // the recording services.
    TQueueWindow window = OpenQueue({"VIGGO", "1"}, UpdateFolder());
    QVERIFY(window->Model() == nullptr);
    QVERIFY2(!services.Errors.empty(), "the failed creation is shown");

    if (how == "F5")
        QTest::keyClick(window.Grid().Table(), Qt::Key_F5);
    else if (how == "acUpdate")
        window.Action("acUpdate")->trigger();
    else
        window->HandleRecord(MakeHandOffRecord("VIGGO", 1));

    // With no model, no user name is added to the title, and no refresh is ever signalled.
    QCOMPARE(window->windowTitle(), QStringLiteral(" Utskriftskö"));
    QVERIFY(!window->Busy());
    QCOMPARE(window.Refreshes->count(), 0);
}

void PrintFilesFormTest::columnsFitTheirTextsAtLargeDesktopFont()
{
    FEnv->AddDocument({"WILMA", "WILMAS", 20241231, 235959});
    // With no stored geometry, the window sizes itself for the font.
    std::filesystem::remove(TSettingsStore::DefaultFileName());
    // Set before the window is made, so the window takes the 20-point font.
    const TAppFontScope largeFont(20);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        TQueueWindow window = OpenQueue({"WILMA"}, UpdateFolder());
        window->ShowWindow();
        WAIT_FIRST_REFRESH(window);
        TGridView &grid = window.Grid();
        QCOMPARE(grid.RowCount(), 1);
        QStyle *style = grid.Table()->style();

        // Each header's text, and the bold date-time of a document not yet viewed, fit their column.
        const QHeaderView *header = grid.Table()->horizontalHeader();
        const QFontMetrics headerMetrics(header->font());
        // The header margin applies on both sides of the text.
        const int headerMargins = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < grid.ColumnCount(); ++column) {
            const QString text = grid.Column(column).Header;
            QVERIFY2(grid.ColumnWidth(column) >= headerMetrics.horizontalAdvance(text) + headerMargins,
                qPrintable(text));
        }
        QVERIFY2(header->height() >= headerMetrics.height(), "the header is as high as its text");
        const TGridModel &model = *grid.Model();
        const QFont bold = model.data(model.index(0, 2), Qt::FontRole).value<QFont>();
        QVERIFY(bold.bold());
        const QFontMetrics cellMetrics(bold);
        // The focus frame's horizontal margin plus one on each side is the text margin that Qt's
        // item delegate leaves in a cell.
        const int cellMargins
            = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid.Table()) + 1);
        QVERIFY2(grid.ColumnWidth(2) >= cellMetrics.horizontalAdvance(grid.CellText(0, 2)) + cellMargins,
            qPrintable(grid.CellText(0, 2)));
        QVERIFY2(grid.RowHeight() >= cellMetrics.height(), "a row is as high as its bold text");

        // The window opens larger than laid out for the smaller font, and centred.
        QVERIFY(window->width() > 600 && window->height() > 230);
        // Centred on the primary screen. For example, a 1920 × 1080 screen and an 800 × 300 window
        // give (560, 390).
        QCOMPARE(window->pos(),
            QPoint((screen.width() - window->width()) / 2, (screen.height() - window->height()) / 2));
        // The window stores these values when it is destroyed at the end of the block.
        window->SetLeft(40);
        window->SetTop(30);
        window->SetWidth(500);
        window->SetHeight(300);
    }
    TQueueWindow again = OpenQueue({"WILMA"}, UpdateFolder());
    // The reopened window takes the stored geometry, not a size scaled for the large font.
    QVERIFY2(QRect(again->Left(), again->Top(), again->Width(), again->Height()) == QRect(40, 30, 500, 300),
        "the stored geometry wins over the scaled one");
}

void PrintFilesFormTest::tintedRowsReadInEveryPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("dark");
    // Rows with text colours the tint cannot carry catch a tint that keeps the palette's text blindly.
    QTest::newRow("light") << DesktopPalette(QColor(239, 240, 241), Qt::white, QColor(35, 38, 41)) << false;
    QTest::newRow("light-pale-text") << DesktopPalette(QColor(239, 240, 241), Qt::white,
        QColor(150, 150, 150)) << false;
    QTest::newRow("dark") << DesktopPalette(QColor(49, 54, 59), QColor(35, 38, 41), QColor(239, 240, 241))
                          << true;
    QTest::newRow("dark-dim-text") << DesktopPalette(QColor(40, 40, 40), QColor(20, 20, 20),
        QColor(95, 95, 95)) << true;
}

void PrintFilesFormTest::tintedRowsReadInEveryPalette()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, dark);
    // A static initialiser runs only once, so TINA's four documents are added for the first data
    // row only and are not doubled by each later row.
    static const bool filled = [this] {
        FEnv->AddDocument({"TINA", "RESKONTRA", 20240301, 80000, false});
        FEnv->AddDocument({"TINA", "KUNDLISTA", 20240302, 80000, true, "STD", "QSYSPRT", "kundlista.spl"});
        FEnv->AddDocument({"TINA", "FAKTURA", 20240303, 80000, false});
        FEnv->AddDocument({"TINA", "HUVUDBOK", 20240304, 80000, true, "STD", "QPRINT", "huvudbok.spl"});
        return true;
    }();
    QVERIFY(filled);
    // Installed before the window is made, so the grid takes this palette.
    const TAppPaletteScope scope(palette);
    TQueueWindow window = OpenQueue({"TINA"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);
    QCOMPARE(window.Grid().RowCount(), 4);
    QCOMPARE(IsDarkPalette(window.Grid().Table()->palette()), dark);

    window.Grid().SetCurrentRow(3); // the even rows unselected
    const TGridModel &model = *window.Grid().Model();
    const QColor base = palette.color(QPalette::Base);
    // Checks every cell of the even rows 0 and 2. Their tint and text colour must reach
    // MinimumTextContrast.
    for (const int row : {0, 2}) {
        for (int column = 0; column < window.Grid().ColumnCount(); ++column) {
            const QModelIndex cell = model.index(row, column);
            const QColor tint = model.data(cell, Qt::BackgroundRole).value<QBrush>().color();
            const QVariant textRole = model.data(cell, Qt::ForegroundRole);
            QVERIFY2(textRole.isValid(), "a tinted cell sets its text colour");
            const double contrast = ContrastRatio(tint, textRole.value<QBrush>().color());
            QVERIFY2(contrast >= MinimumTextContrast,
                qPrintable(QStringLiteral("row %1 column %2: %3:1").arg(row).arg(column).arg(contrast)));
            if (dark) {
                QVERIFY2(tint != base, "the tint still marks the row");
                // In a dark palette, the tint must differ from the base and stay below a relative
                // luminance of 0.1. In a light palette, the tint is the fixed light blue.
                QVERIFY2(RelativeLuminance(tint) < 0.1, "a dark palette keeps dark rows");
            } else {
                QCOMPARE(tint, QColor(236, 244, 255));
            }
        }
    }
    // The odd row 1 has no foreground role, so it keeps the palette's own text colour.
    QVERIFY2(
        !model.data(model.index(1, 0), Qt::ForegroundRole).isValid(), "odd rows keep the palette's text");

    window->ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.Form.get()));
    // Named after the data row, for example queue-dark.png, so each palette leaves its own
    // picture.
    const QString shot
        = ScreenshotDir() + QStringLiteral("/queue-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(window->grab().save(shot));
    window->hide();
}

void PrintFilesFormTest::selectedDocumentStaysCurrent()
{
    std::vector<std::string> fids; // oldest first
    // Dated 2024-01-01 to 01-04. The grid therefore lists DOK 4, 3, 2, 1, and fids[i] is DOK i+1.
    for (int day = 1; day <= 4; ++day)
        fids.push_back(FEnv->AddDocument({"ERIK", "DOK " + IntToStr(day), 20240100 + day, 120000}));
    TQueueWindow window = OpenQueue({"ERIK"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);
    TGridView &grid = window.Grid();
    const auto currentFid = [&] {
        return window->RowDocument(grid.CurrentRow())->FID();
    };

    grid.SetCurrentRow(1); // DOK 3
    // DOK 5 comes in at the top, so DOK 3 moves from row 1 to row 2 and stays current.
    fids.push_back(FEnv->AddDocument({"ERIK", "DOK 5", 20240105, 120000}));
    window->RefreshQueue();
    QCOMPARE(grid.RowCount(), 5);
    QCOMPARE(currentFid(), fids[2]);
    QCOMPARE(grid.CurrentRow(), 2);

    // After DOK 3 is removed, the rows are DOK 5, 4, 2, 1. Row 2 stays current and now holds DOK
    // 2, which is fids[1].
    FEnv->RemoveFromCatalog(fids[2]);
    window->RefreshQueue();
    QCOMPARE(grid.RowCount(), 4);
    QCOMPARE(grid.CurrentRow(), 2);
    QVERIFY2(currentFid() == fids[1], "a vanished document leaves the row at its old position current");

    grid.SetCurrentRow(3); // DOK 1
    // After DOK 1 and DOK 2 are removed, two rows remain. The old position 3 lies past the end, so
    // the last row, 1, becomes current.
    FEnv->RemoveFromCatalog(fids[0]);
    FEnv->RemoveFromCatalog(fids[1]);
    window->RefreshQueue();
    QCOMPARE(grid.RowCount(), 2);
    QVERIFY2(grid.CurrentRow() == 1, "a position beyond the end becomes the last row");
}

void PrintFilesFormTest::deletingSelectedDocumentsIsOneBatch()
{
    std::vector<std::string> fids;
    for (int day = 1; day <= 4; ++day)
        fids.push_back(FEnv->AddDocument({"FRIDA", "DOK " + IntToStr(day), 20240200 + day, 120000}));
    TQueueWindow window = OpenQueue({"FRIDA"}, UpdateFolder());
    window->ShowWindow();
    WAIT_FIRST_REFRESH(window);
    TGridView &grid = window.Grid();
    QCOMPARE(grid.RowCount(), 4);

    // F5 outside a batch refreshes at once.
    std::size_t mark = FEnv->StatementMark();
    // F5 outside a batch sends exactly one listing, which shows what pressing it during the batch
    // would look like.
    QTest::keyClick(grid.Table(), Qt::Key_F5);
    QCOMPARE(test::TShellEnvironment::Occurrences(FEnv->StatementsSince(mark), ListingMark), 1);

    // The selection covers rows 0 to 2, which are DOK 4, 3 and 2. Only DOK 1, fids[0], should
    // remain afterwards.
    grid.SetCurrentRow(0);
    QItemSelectionModel *selection = grid.Table()->selectionModel();
    for (int row : {1, 2})
        selection->select(
            grid.Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(grid.SelectedRows(), std::vector<int>({0, 1, 2}));

    // Watch the progress dialog whenever the batch lets events run, and press F5 during it.
    std::set<std::tuple<int, int, int>> seen;
    QString caption;
    bool pressedF5 = false;
    bool busyDuringBatch = false;
    QTimer observer;
    observer.setInterval(0);
    // Records each (minimum, maximum, position) triple the progress dialog shows. Presses F5 once
    // while the batch runs, and notes whether the window reported busy.
    connect(&observer, &QTimer::timeout, this, [&] {
        const TLumoraProgressForm *progress = CurrentProgressForm();
        if (progress == nullptr)
            return;
        seen.insert({progress->Minimum(), progress->Maximum(), progress->Position()});
        // Rows of documents already deleted are still there until the rebuild; painting them is safe.
        grid.Table()->viewport()->repaint();
        caption = progress->windowTitle();
        busyDuringBatch = busyDuringBatch || window->Busy();
        if (!pressedF5) {
            pressedF5 = true;
            QTest::keyClick(grid.Table(), Qt::Key_F5);
        }
    });
    observer.start();
    // Taken just before the batch, so the differences below count only what the batch did.
    const int hintsBefore = int(window.Tray->Hints.size());
    const int rebuildsBefore = window.Rebuilds->count();
    mark = FEnv->StatementMark();

    // Delete starts the batch on the selected rows. The key press returns only when the batch has
    // ended.
    QTest::keyClick(grid.Table(), Qt::Key_Delete);
    observer.stop();

    QCOMPARE(grid.RowCount(), 1);
    QCOMPARE(window->RowDocument(0)->FID(), fids[0]);
    QCOMPARE(FEnv->CatalogCount("FRIDA"), 1);
    // Three deletions end in a single rebuild and a single new tray hint.
    QCOMPARE(window.Rebuilds->count() - rebuildsBefore, 1);
    QCOMPARE(int(window.Tray->Hints.size()) - hintsBefore, 1);
    QCOMPARE(window->StatusText(), QStringLiteral(" 1 dokument i kön"));

    QVERIFY(pressedF5 && busyDuringBatch);
    QCOMPARE(caption, QStringLiteral("  Borttag ..."));
    // Each of the positions 1 to 3 of the range 0 to 3 was shown at some point.
    for (int position = 1; position <= 3; ++position)
        QVERIFY2(seen.count({0, 3, position}) == 1,
            qPrintable(QStringLiteral("position %1 of 0..3").arg(position)));
    QVERIFY2(CurrentProgressForm() == nullptr, "the progress dialog is gone after the batch");
    QVERIFY(!window->Busy());
    QVERIFY2(test::TShellEnvironment::Occurrences(FEnv->StatementsSince(mark), ListingMark) == 0,
        "F5 during the batch does nothing");
}

void PrintFilesFormTest::handOffDuringBatchRunsAfterIt()
{
    // PER's three documents are deleted in the batch. OLGA's two are what the hand-off should show
    // afterwards.
    for (int day = 1; day <= 3; ++day)
        FEnv->AddDocument({"PER", "PERS " + IntToStr(day), 20240500 + day, 120000});
    FEnv->AddDocument({"OLGA", "OLGAS 1", 20240601, 120000});
    FEnv->AddDocument({"OLGA", "OLGAS 2", 20240602, 120000});
    TQueueWindow window = OpenQueue({"PER"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);
    TGridView &grid = window.Grid();
    grid.SetCurrentRow(0);
    for (int row : {1, 2})
        grid.Table()->selectionModel()->select(
            grid.Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The record arrives while the batch lets events in, as a second start's record would.
    bool delivered = false;
    std::string userRightAfter;
    QTimer sender;
    sender.setInterval(0);
    connect(&sender, &QTimer::timeout, this, [&] {
        if (delivered || CurrentProgressForm() == nullptr)
            return;
        delivered = true;
        // The hand-off is delivered in the middle of the batch. Its 1 asks for the window to be
        // shown.
        window->HandleRecord(MakeHandOffRecord("OLGA", 1));
        userRightAfter = window->Model()->User();
    });
    sender.start();
    window->DeleteSelected();
    sender.stop();

    QVERIFY(delivered);
    // The model was still PER's right after the record arrived. The switch to OLGA comes only once
    // the batch has ended, hence the waits.
    QVERIFY2(userRightAfter == "PER", "the hand-off does not cut into the batch");
    QCOMPARE(FEnv->CatalogCount("PER"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window->Model()->User() == "OLGA", WaitMsecs);
    QTRY_COMPARE_WITH_TIMEOUT(RowTexts(grid, 0), QStringList({"OLGAS 2", "OLGAS 1"}), WaitMsecs);
    // The hand-off's 1 showed the window, which was opened hidden.
    QVERIFY(window->isVisible());
    QVERIFY(!window->Busy());
}

void PrintFilesFormTest::newDocumentAlerts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("initialDocuments");
    QTest::addColumn<bool>("visible");
    // Documents added before each refresh, and the balloons expected after it.
    QTest::addColumn<QList<int>>("added");
    QTest::addColumn<QList<int>>("balloons");

    // Hidden with two new documents gives one balloon. Visible gives none. A queue that starts
    // empty is silent on its first arrival. A poll with nothing new neither rebuilds nor alerts.
    QTest::newRow("hidden: two new documents give one balloon")
        << "GUDRUN" << 1 << false << QList<int> {2} << QList<int> {1};
    QTest::newRow("visible: only the list changes")
        << "HUGO" << 1 << true << QList<int> {2} << QList<int> {0};
    QTest::newRow("empty start: the first document is silent, the second alerts")
        << "IDA" << 0 << false << QList<int> {1, 1} << QList<int> {0, 1};
    QTest::newRow("unchanged count: no rebuild, no balloon")
        << "JAN" << 2 << false << QList<int> {0} << QList<int> {0};
}

void PrintFilesFormTest::newDocumentAlerts()
{
    QFETCH(QString, user);
    QFETCH(int, initialDocuments);
    QFETCH(bool, visible);
    QFETCH(QList<int>, added);
    QFETCH(QList<int>, balloons);
    const std::string profile = user.toStdString();

    // Each document gets the next time, 80000, 80001 and so on, so the order of documents on the
    // same day is fixed.
    int time = 80000;
    for (int i = 0; i < initialDocuments; ++i)
        FEnv->AddDocument({profile, "GAMMAL " + IntToStr(i), 20240301, time++});
    TQueueWindow window = OpenQueue({profile}, UpdateFolder());
    if (visible)
        window->ShowWindow();
    WAIT_FIRST_REFRESH(window);
    QVERIFY2(window.Tray->Balloons.empty(), "the first listing never alerts");

    std::string newestFid;
    for (int step = 0; step < added.size(); ++step) {
        for (int i = 0; i < added[step]; ++i)
            newestFid
                = FEnv->AddDocument({profile, "NY " + IntToStr(step) + "-" + IntToStr(i), 20240302, time++});
        // Compares the total after each step. With {1, 1}, the totals are 0 and then 1.
        window->RefreshQueue();
        QCOMPARE(int(window.Tray->Balloons.size()), balloons[step]);
    }
    if (!window.Tray->Balloons.empty()) {
        // The last document added. For added {2}, that is step 0, i = 1, the job "NY 0-1". The
        // balloon names it with its page count, uses the info icon and stays for 10000 ms.
        const std::string job = "NY " + IntToStr(int(added.size()) - 1) + "-" + IntToStr(added.back() - 1);
        const test::TRecordedBalloon expected {QStringLiteral(" Nya dokument i kön."),
            QString::fromStdString(job) + QStringLiteral(",  antal sidor: %1").arg(FEnv->Pages(newestFid)),
            TBalloonIcon::Info, 10000};
        QCOMPARE(window.Tray->Balloons.back(), expected);
    }
}

// Between two polls another client deleted one document and a new one arrived: the count is the same,
// yet the grid must show the new document and the hidden window must announce it.
void PrintFilesFormTest::documentSwappedBetweenPollsShowsAndAlerts()
{
    // GAMMAL 2 is one second later than GAMMAL 1, so it is listed first.
    const std::string gone = FEnv->AddDocument({"KARL", "GAMMAL 1", 20240301, 80000});
    FEnv->AddDocument({"KARL", "GAMMAL 2", 20240301, 80001});
    TQueueWindow window = OpenQueue({"KARL"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"GAMMAL 2", "GAMMAL 1"}));

    // One document leaves and one arrives, so the count stays at 2.
    FEnv->RemoveFromCatalog(gone);
    const std::string arrived = FEnv->AddDocument({"KARL", "NY", 20240302, 90000});
    window->RefreshQueue();
    QCOMPARE(RowTexts(window.Grid(), 0), QStringList({"NY", "GAMMAL 2"}));
    QCOMPARE(int(window.Tray->Balloons.size()), 1);
    QCOMPARE(
        window.Tray->Balloons.back().Text, QStringLiteral("NY,  antal sidor: %1").arg(FEnv->Pages(arrived)));

    // A refresh with nothing changed neither rebuilds the grid nor adds a balloon.
    const int rebuilds = int(window.Rebuilds->count());
    window->RefreshQueue();
    QCOMPARE(int(window.Rebuilds->count()), rebuilds);
    QCOMPARE(int(window.Tray->Balloons.size()), 1);
}

void PrintFilesFormTest::fastPollingIntervals()
{
    TQueueWindow window = OpenQueue({"KARL"}, UpdateFolder());
    WAIT_FIRST_REFRESH(window);
    auto *timer = window.Form->findChild<QTimer *>("Timer");
    auto *alertTimer = window.Form->findChild<QTimer *>("AlertTimer");
    QVERIFY(timer && alertTimer);
    // Normal polling runs every 300000 ms, five minutes. The alert timer is idle.
    QCOMPARE(timer->interval(), 300000);
    QVERIFY2(timer->isActive(), "the refresh timer runs while not busy");
    QVERIFY(!alertTimer->isActive());

    // A fast-poll request sets the refresh to 5000 ms and starts the one-minute alert timer.
    window->HandleRecord(MakeFastPollRecord());
    QCOMPARE(timer->interval(), 5000);
    QCOMPARE(window->RefreshInterval(), 5000);
    QVERIFY(alertTimer->isActive());
    QCOMPARE(alertTimer->interval(), 60000);

    // Once part of the minute has gone, a second request leaves the rest as it is; a restart would
    // set it back to the whole minute. A timer this long runs to the second, so more than a second
    // must have gone for the two to differ.
    const int remainingAtStart = alertTimer->remainingTime();
    // The wait ends once more than 2.5 s of the minute has gone.
    QTRY_VERIFY_WITH_TIMEOUT(alertTimer->remainingTime() < remainingAtStart - 2500, WaitMsecs);
    const int remainingBefore = alertTimer->remainingTime();
    // The second request, made directly.
    window->WMFastPoll();
    QVERIFY2(alertTimer->remainingTime() <= remainingBefore, "a second request does not lengthen the minute");

    window->RefreshQueue();
    QVERIFY2(timer->interval() == 5000, "every refresh while fast polling keeps five seconds");

    // When the minute ends, the alert timer stops and the interval to use goes back to 300000 ms.
    // The running timer keeps 5000 ms until the next refresh applies the new interval.
    window->DoOnAlertTimer();
    QVERIFY(!alertTimer->isActive());
    QCOMPARE(window->RefreshInterval(), 300000);
    QVERIFY2(timer->interval() == 5000, "the fast interval holds until the next refresh");
    window->RefreshQueue();
    QCOMPARE(timer->interval(), 300000);
}

void PrintFilesFormTest::closingHidesExitAndSessionEndClose()
{
    // Real services, so that Terminating shows whether the program was told to end.
    TQtAppServices services;
    const TAppServicesInstaller installer(services);
    TQueueWindow window = OpenQueue({"LISA", "1"}, UpdateFolder());
    services.SetMainWindow(window.Form.get());
    window->ShowWindow();
    WAIT_FIRST_REFRESH(window);
    QVERIFY(window->isVisible());

    // F3 only hides the window; neither an exit nor the end of the program is requested.
    QTest::keyClick(window.Grid().Table(), Qt::Key_F3);
    QVERIFY2(!window->isVisible(), "F3 hides the window");
    QVERIFY(!window->ExitRequested());
    QVERIFY2(!services.Terminating(), "hiding does not end the program");

    window.Tray->DoubleClick();
    QVERIFY2(window->isVisible(), "a double click on the tray icon shows the window");
    // Closing the window also only hides it to the tray, and acShowExecute brings it back.
    window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(!services.Terminating());
    window->acShowExecute();
    QVERIFY(window->isVisible());
    // Minimising hides the window through the event loop, hence the wait. A later double click
    // restores it unminimised.
    window->showMinimized();
    QTRY_VERIFY2_WITH_TIMEOUT(!window->isVisible(), "minimising hides the window to the tray", WaitMsecs);
    window.Tray->DoubleClick();
    QVERIFY2(window->isVisible() && !window->isMinimized(), "showing restores a minimised window");

    // The tray's menu is the form's own menu, and its default action is the show command.
    QCOMPARE(window.Tray->Menu, window.Form->findChild<QMenu *>("TrayPopupMenu"));
    QStringList entries;
    for (QAction *action : window.Tray->Menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries,
        QStringList({"&Starta automatiskt när Windows startar", "&Visa skrivbordsavisering för ny dokument",
            "-", "&Dölj vid minimering", "&Öppna Lumora ...", "-", "&Avsluta"}));
    QCOMPARE(window.Tray->Menu->defaultAction(), window.Action("acShow"));
    // Starting at login cannot be chosen, and alerts for new documents are fixed on.
    QVERIFY(!window.Action("acStartOnLogin")->isEnabled());
    QVERIFY(window.Action("acAllertOnNew")->isChecked() && !window.Action("acAllertOnNew")->isEnabled());

    // Only the exit command sets ExitRequested and ends the program.
    window.Action("acExit")->trigger();
    QVERIFY(window->ExitRequested());
    QVERIFY(!window->isVisible());
    QVERIFY2(services.Terminating(), "the exit command ends the program");

    // A second window, opened hidden. It agrees to the end of the session and marks itself to
    // exit.
    TQueueWindow second = OpenQueue({"LISA"}, UpdateFolder());
    QVERIFY(second->WMQueryEndSession());
    QVERIFY(second->ExitRequested());
}

void PrintFilesFormTest::geometryIsStoredAtDestruction()
{
    // With no stored geometry, the first window uses its laid-out or scaled size, centred.
    std::filesystem::remove(TSettingsStore::DefaultFileName());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        TQueueWindow window = OpenQueue({"MAJA"}, UpdateFolder());
        // The laid-out 600 x 230, or more for a desktop font larger than the one it was laid out for,
        // and wide enough for all columns where the screen allows.
        QVERIFY(window->width() >= 600 && window->height() >= 230);
        const TGridView &grid = window.Grid();
        // The sum of all column widths. The window must be at least that wide, unless the screen
        // is narrower.
        int columns = 0;
        for (int column = 0; column < grid.ColumnCount(); ++column)
            columns += grid.ColumnWidth(column);
        QVERIFY2(window->width() >= std::min(columns, screen.width()), "all columns show");
        QCOMPARE(window->pos(),
            QPoint((screen.width() - window->width()) / 2, (screen.height() - window->height()) / 2));
        // These values are stored when the block ends and destroys the window.
        window->SetLeft(40);
        window->SetTop(30);
        window->SetWidth(500);
        window->SetHeight(300);
    }
    // The geometry is stored as strings under the form's key in the settings store.
    TSettingsStore store;
    QVERIFY(store.OpenKeyReadOnly("Software\\BRASTA\\GUI\\Lumora\\PrintFilesForm"));
    QCOMPARE(store.ReadString("Left"), std::string("40"));
    QCOMPARE(store.ReadString("Top"), std::string("30"));
    QCOMPARE(store.ReadString("Width"), std::string("500"));
    QCOMPARE(store.ReadString("Height"), std::string("300"));

    TQueueWindow again = OpenQueue({"MAJA"}, UpdateFolder());
    QCOMPARE(QRect(again->Left(), again->Top(), again->Width(), again->Height()), QRect(40, 30, 500, 300));
}

void PrintFilesFormTest::failingSettingsStoreKeepsDestroySteps_data()
{
    QTest::addColumn<bool>("settingsFileIsFolder");
    // One row leaves a settings file that is not a settings file. The other puts a folder where
    // the file should be.
    QTest::newRow("damaged settings file") << false;
    QTest::newRow("settings file is a folder") << true;
}

void PrintFilesFormTest::failingSettingsStoreKeepsDestroySteps()
{
    QFETCH(bool, settingsFileIsFolder);
    // Renovo.new is expected to replace Renovo.exe during the destroy steps, so the folder starts
    // with both.
    const std::string folder = FEnv->Folder() + "/update-on-exit";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Renovo.exe") << "old updater";
    std::ofstream(folder + "/Renovo.new") << "new updater";
    const std::string settings = TSettingsStore::DefaultFileName();
    // Removed so the start reads no settings and shows no error.
    std::filesystem::remove_all(settings);

    TRecordingServices services;
    const TAppServicesInstaller installer(services);
    TQueueWindow window = OpenQueue({"XENIA"}, folder);
    WAIT_FIRST_REFRESH(window);
    QVERIFY(window->Model() != nullptr);
    QVERIFY(services.Errors.empty());

    // The settings go bad while the program runs; storing them at the end fails.
    std::filesystem::remove_all(settings);
    if (settingsFileIsFolder)
        std::filesystem::create_directories(settings);
    else
        std::ofstream(settings) << "not a settings file\n";
    bool modelGoneAtError = false;
    std::string updaterAtError;
    // Takes a snapshot at the moment of the error, to prove that the model was released and the
    // updater swapped before the error was shown.
    services.OnError = [&] {
        modelGoneAtError = window->Model() == nullptr;
        updaterAtError = test::ReadWholeFile(folder + "/Renovo.exe");
    };
    // DoDestroy is called directly, so its steps run and can be checked while the form object
    // still exists.
    window.Form->DoDestroy();
    // The bad settings are removed right after DoDestroy, so the slots that follow start without
    // them.
    std::filesystem::remove_all(settings);

    QVERIFY2(window->Model() == nullptr, "the model is released");
    QCOMPARE(test::ReadWholeFile(folder + "/Renovo.exe"), std::string("new updater"));
    QVERIFY(!std::filesystem::exists(folder + "/Renovo.new"));
    // Exactly one error is shown, and it names the settings file's path.
    QCOMPARE(int(services.Errors.size()), 1);
    QVERIFY2(services.Errors.front().find(settings) != std::string::npos, services.Errors.front().c_str());
    QVERIFY2(modelGoneAtError && updaterAtError == "new updater", "the error is shown after the steps ran");
}

void PrintFilesFormTest::aboutDialogShowsVersionOverMainWindow()
{
    // Made with no services installed and no main window set.
    auto about = CreateForm<TAboutDialog>();
    QCOMPARE(about->windowTitle(), QStringLiteral("Om Lumora"));
    about->show();
    QVERIFY2(about->VersionLabel().text().isEmpty(), "without a main window the label stays as it is");
    about->hide();

    TQtAppServices services;
    const TAppServicesInstaller installer(services);
    TQueueWindow window = OpenQueue({"NILS"}, UpdateFolder());
    // With a main window set, showing the dialog fills in the version.
    services.SetMainWindow(window.Form.get());
    about->show();
    QCOMPARE(about->VersionLabel().text(), QStringLiteral("Version ") + LumoraVersion());
    QVERIFY(!LumoraVersion().isEmpty());
    // Centred up to the rounding of odd sizes.
    QVERIFY((about->frameGeometry().center() - window->frameGeometry().center()).manhattanLength() <= 2);
    about->hide();
}

void PrintFilesFormTest::pollingErrorsShowOnlyWhileVisible()
{
    FEnv->AddDocument({"OSKAR", "OSKARS", 20240701, 120000});
    TRecordingServices services;
    const TAppServicesInstaller installer(services);
    // Two windows on the same queue: one stays hidden, the other is shown later.
    TQueueWindow hidden = OpenQueue({"OSKAR"}, UpdateFolder());
    TQueueWindow visible = OpenQueue({"OSKAR"}, UpdateFolder());
    WAIT_FIRST_REFRESH(hidden);
    WAIT_FIRST_REFRESH(visible);
    QCOMPARE(visible.Grid().RowCount(), 1);
    QVERIFY(services.Errors.empty());
    // With no retry delay, a refresh against the stopped server fails at once.
    hidden->Model()->RetryDelay = std::chrono::milliseconds(0);
    visible->Model()->RetryDelay = std::chrono::milliseconds(0);

    // The server is stopped, so every refresh from here on fails. This is why the slot runs last.
    FEnv->StopServer();
    // The hidden window is the main window, yet its failed refresh shows nothing. It also ends the
    // busy state and keeps the five-minute interval.
    services.SetMainWindow(hidden.Form.get());
    hidden->RefreshQueue();
    QVERIFY2(services.Errors.empty(), "a hidden client polling in the background shows no error");
    QVERIFY2(!hidden->Busy(), "the busy state ends also on error");
    QCOMPARE(hidden.Form->findChild<QTimer *>("Timer")->interval(), 300000);

    services.SetMainWindow(visible.Form.get());
    visible->ShowWindow();
    // Shown, the window reports the lost connection exactly once and keeps its timer running for
    // the next poll.
    visible->RefreshQueue();
    QVERIFY2(services.Errors.size() == 1, "a visible window shows the error once");
    QCOMPARE(services.Errors.front(), std::string("Connection to ODBCServer lost"));
    QVERIFY(!visible->Busy());
    QVERIFY2(visible.Form->findChild<QTimer *>("Timer")->isActive(), "polling goes on after an error");
}

} // namespace lumora

QTEST_MAIN(lumora::PrintFilesFormTest)
#include "printfilesform_test.moc"
