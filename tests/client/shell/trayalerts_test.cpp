// The queue window in the notification area and on a desktop without one, through a recording tray,
// against the real odbcserver on a SQLite archive: how it starts, closes and minimises, how the
// icon's clicks open it and how a new document is announced.
#include "client/model/LumoraObjects.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/GridView.h"
#include "data/services/dbServices.h"
#include "tests/client/shell/ShellTestSupport.h"
#include "tests/support/RecordingTray.h"

#include <QSignalSpy>
#include <QTest>

namespace lumora {

using test::TRecordingTray;
using test::TShellEnvironment;

namespace {

// Upper bound for waiting on the server's first listing and on the window being hidden to the
// tray.
constexpr int WaitMsecs = 30000;

} // namespace

class TrayAlertsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowStaysReachable_data();
    void windowStaysReachable();
    void clicksOnTheIconOpenTheWindow_data();
    void clicksOnTheIconOpenTheWindow();

private:
    std::unique_ptr<TShellEnvironment> FEnv;
};

void TrayAlertsTest::initTestCase()
{
    FEnv = std::make_unique<TShellEnvironment>();
    // Each window's update folder is set to this folder below, so it must exist before any window
    // is created.
    std::filesystem::create_directories(FEnv->Folder() + "/update");
    FEnv->StartServer(ODBCSERVER_EXECUTABLE);
}

void TrayAlertsTest::cleanup()
{
    ShutDownDatabaseManager();
    ResetDatabaseManager();
}

void TrayAlertsTest::windowStaysReachable_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("trayAvailable");
    // Each row uses its own profile because the server and its documents persist across rows; a
    // shared profile would change the other row's row counts.
    QTest::newRow("with a tray: hidden at start, closing hides, alert while hidden") << "OLLE" << true;
    QTest::newRow("no tray: shown at start, closing minimises, alert while minimised") << "PER" << false;
}

void TrayAlertsTest::windowStaysReachable()
{
    QFETCH(QString, user);
    QFETCH(bool, trayAvailable);
    const std::string profile = user.toStdString();
    // One old document makes the first listing non-empty, which is what arms the alerts checked
    // below.
    FEnv->AddDocument({profile, "GAMMAL", 20240301, 80000});

    auto tray = std::make_unique<TRecordingTray>();
    tray->Available = trayAvailable;
    TRecordingTray &recorded = *tray;
    auto window = CreateForm<TPrintFilesForm>(std::vector<std::string> {profile}, std::move(tray));
    window->SetUpdateFolder(FEnv->Folder() + "/update");
    QSignalSpy refreshes(window.get(), &TPrintFilesForm::QueueRefreshed);

    // Started without the show flag, as the suite starts it.
    bool showAtStart = false;
    // Reports through its argument whether the window must show itself; only without a tray does
    // it ask to be shown.
    window->DoOnTrayIconStartup(showAtStart);
    QCOMPARE(showAtStart, !trayAvailable);
    if (showAtStart)
        window->ShowWindow();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 1, WaitMsecs);
    QVERIFY(window->AlertsArmed());

    window->ShowWindow();
    window->close();
    QVERIFY2(!window->ExitRequested(), "closing does not end the program");
    // Closing only hides the window with a tray and minimises it without one; in both cases the
    // program keeps running.
    QCOMPARE(window->isVisible(), !trayAvailable);
    QCOMPARE(window->isMinimized(), !trayAvailable);
    // Whatever minimising sets off runs from the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(window->isVisible(), !trayAvailable);

    window->ShowWindow();
    QVERIFY(window->isVisible() && !window->isMinimized());
    window->showMinimized();
    if (trayAvailable)
        QTRY_VERIFY2_WITH_TIMEOUT(!window->isVisible(), "minimising hides the window to the tray", WaitMsecs);
    else {
        QCoreApplication::processEvents();
        QVERIFY2(window->isVisible() && window->isMinimized(), "without a tray a minimised window stays");
    }

    FEnv->AddDocument({profile, "NY", 20240302, 90000});
    // The refresh is called directly, so the balloon is checked right after it without waiting for
    // any poll.
    window->RefreshQueue();
    QCOMPARE(window->DocumentGrid().RowCount(), 2);
    QCOMPARE(recorded.Balloons.size(), std::size_t {1});
    QCOMPARE(recorded.Balloons.back().Title, QStringLiteral(" Nya dokument i kön."));
    // The balloon text starts with the new document's name followed by its page count.
    QVERIFY(recorded.Balloons.back().Text.startsWith(QStringLiteral("NY,  antal sidor: ")));

    // In sight, the new rows are announced by the list alone.
    window->ShowWindow();
    FEnv->AddDocument({profile, "NYARE", 20240303, 90000});
    window->RefreshQueue();
    QCOMPARE(window->DocumentGrid().RowCount(), 3);
    // The count is still one: the visible window raised no second balloon.
    QCOMPARE(recorded.Balloons.size(), std::size_t {1});
}

void TrayAlertsTest::clicksOnTheIconOpenTheWindow_data()
{
    QTest::addColumn<bool>("single");
    // Each row opens the window twice, once from a hidden start and once after minimising has
    // hidden it to the tray.
    QTest::newRow("single click, all a StatusNotifierItem host reports") << true;
    QTest::newRow("double click") << false;
}

void TrayAlertsTest::clicksOnTheIconOpenTheWindow()
{
    QFETCH(bool, single);
    auto tray = std::make_unique<TRecordingTray>();
    TRecordingTray &recorded = *tray;
    auto window = CreateForm<TPrintFilesForm>(std::vector<std::string> {"QVIST"}, std::move(tray));
    window->SetUpdateFolder(FEnv->Folder() + "/update");
    for (const bool minimised : {false, true}) {
        if (minimised) {
            window->ShowWindow();
            window->showMinimized();
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), WaitMsecs);
        }
        QVERIFY(!window->isVisible());
        if (single)
            recorded.Click();
        else
            recorded.DoubleClick();
        QVERIFY2(window->isVisible() && !window->isMinimized(), "the icon brings the window back");
        // Closing hides the window again, so the next round begins from a window that is out of
        // sight.
        window->close();
    }
}

} // namespace lumora

QTEST_MAIN(lumora::TrayAlertsTest)
#include "trayalerts_test.moc"
