// The start routine with real processes: a start without arguments, the hand-off of a second start to
// a running queue window, and a first instance that ends on a termination request.
#include "client/model/LumoraObjects.h"
#include "client/shell/LumoraMain.h"
#include "client/shell/StartRoutine.h"
#include "common/controls/GridView.h"
#include "data/services/dbServices.h"
#include "platform/core/SettingsStore.h"
#include "platform/qt/QtAppServices.h"
#include "platform/qt/SingleInstance.h"
#include "tests/client/shell/ShellTestSupport.h"
#include "tests/support/EnvironmentScope.h"
#include "tests/support/RecordingAppServices.h"
#include "tests/support/RecordingTray.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace lumora {

using test::TEnvironmentScope;
using test::TNewDocument;
using test::TRecordingAppServices;
using test::TRecordingTray;
using test::TShellEnvironment;

namespace {

// Upper bound for every wait in this file: the server, the child clients and the queue window's
// first listing all have to come up in that time.
constexpr int WaitMsecs = 30000;
// The statements since a mark are searched for this text to tell that a queue listing ran after
// the mark, so an earlier listing cannot satisfy a later check.
const std::string ListingMark = "order by FDATE desc, FTIME desc";

// The client as a separate process, headless, with this test's configuration and runtime folders.
void PrepareClient(QProcess &process, const QStringList &arguments, const QString &workingDirectory = {})
{
    // The child inherits the whole system environment, which is how the folders set up for this
    // test reach it; the offscreen platform lets it build windows with no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    // Callers that need another program path call setProgram after this, keeping the environment
    // and arguments set here.
    process.setProgram(QStringLiteral(LUMORA_EXECUTABLE));
    process.setArguments(arguments);
    // An empty folder leaves QProcess's default, the folder this test runs in.
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
}

} // namespace

// Each case that needs a running instance builds its own queue window and single-instance channel
// inside this process and lets a real client process hand off to it; the database server and its
// documents are shared by all cases.
class StartRoutineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void noArgumentsEndsAtOnceWithoutDisplay();
    void handOffToRunningWindow_data();
    void handOffToRunningWindow();
    void desktopStartHandsOverWithItsActivationToken_data();
    void desktopStartHandsOverWithItsActivationToken();
    void runningInstanceTakesHandOffAndEndsOnTermination();
    void startThroughLinkReachesRunningInstance_data();
    void startThroughLinkReachesRunningInstance();
    void handOffWaitsForWindowAndIsRefusedAtShutdown();
    void channelErrorReachesErrorDisplay_data();
    void channelErrorReachesErrorDisplay();

private:
    // Created once in initTestCase and kept for every case, so documents added by one case stay
    // visible to later ones.
    std::unique_ptr<TShellEnvironment> FEnv;
};

void StartRoutineTest::initTestCase()
{
    // ANNA gets two documents and BERTIL three below; the row counts 2 and 3 expected in
    // handOffToRunningWindow come from exactly these.
    FEnv = std::make_unique<TShellEnvironment>();
    FEnv->StartServer(ODBCSERVER_EXECUTABLE);
    FEnv->AddDocument({"ANNA", "ANNAS FAKTURA", 20240301, 100000});
    FEnv->AddDocument({"ANNA", "ANNAS LISTA", 20240302, 100000});
    for (int day = 1; day <= 3; ++day)
        FEnv->AddDocument({"BERTIL", "BERTILS " + IntToStr(day), 20240400 + day, 100000});
}

void StartRoutineTest::cleanup()
{
    // Runs after each test function, so no database manager state from one case's window carries
    // over into the next case.
    ShutDownDatabaseManager();
    ResetDatabaseManager();
}

void StartRoutineTest::noArgumentsEndsAtOnceWithoutDisplay()
{
    // With the X11 platform and no display, creating the application object would abort the process;
    // ending with 0 shows that nothing of the user interface was started.
    QProcess process;
    // The platform is set by hand instead of through PrepareClient, because the offscreen platform
    // would let the application object be created and the check would prove nothing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(LUMORA_EXECUTABLE));
    process.start();
    QVERIFY(process.waitForFinished(WaitMsecs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // The channel's endpoint lives in the runtime folder, so an empty folder shows the start
    // returned before any channel was opened.
    QVERIFY2(
        QDir(QString::fromStdString(FEnv->RuntimeDir())).isEmpty(), "no single-instance channel was opened");
}

void StartRoutineTest::handOffToRunningWindow_data()
{
    // The second argument acts as a show flag: only "1" shows the window, while "2" and "x" count
    // as not showing. A visible window is never hidden by a hand-off. A profile that differs from
    // the current one only in letter case refreshes without rebuilding the grid, and an empty
    // profile lists nothing.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("startVisible");
    QTest::addColumn<bool>("expectVisible");
    QTest::addColumn<QString>("expectUser");
    QTest::addColumn<bool>("expectRebuild");
    QTest::addColumn<int>("expectRows");

    QTest::newRow("B and 1: shows itself and lists B")
        << QStringList {"BERTIL", "1"} << false << true << "BERTIL" << true << 3;
    QTest::newRow("B alone: switches but stays hidden, no alert for B's first listing")
        << QStringList {"BERTIL"} << false << false << "BERTIL" << true << 3;
    QTest::newRow("B and x: x counts as 0, a visible window stays visible")
        << QStringList {"BERTIL", "x"} << true << true << "BERTIL" << true << 3;
    QTest::newRow("B and 2: only 1 shows the window")
        << QStringList {"bertil", "2"} << false << false << "BERTIL" << true << 3;
    QTest::newRow("same profile in other letters: refresh without rebuild")
        << QStringList {"anna"} << false << false << "ANNA" << false << 2;
    QTest::newRow("empty profile: no queue, nothing listed")
        << QStringList {""} << false << false << "" << true << 0;
}

void StartRoutineTest::handOffToRunningWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, startVisible);
    QFETCH(bool, expectVisible);
    QFETCH(QString, expectUser);
    QFETCH(bool, expectRebuild);
    QFETCH(int, expectRows);

    // This process is the running instance: its queue window for ANNA listens on the channel the
    // client's second start looks for.
    auto tray = std::make_unique<TRecordingTray>();
    TRecordingTray &recorded = *tray;
    // The tray is moved into the window, so the reference taken just before stays usable only as
    // long as the window lives.
    auto window = CreateForm<TPrintFilesForm>(std::vector<std::string> {"ANNA"}, std::move(tray));
    window->SetUpdateFolder(FEnv->Folder());
    QSignalSpy refreshes(window.get(), &TPrintFilesForm::QueueRefreshed);
    QSignalSpy rebuilds(window.get(), &TPrintFilesForm::GridRebuilt);
    // The name must be the one the client derives for itself from its program path; with any other
    // name the second start would find no listener and stay running as a first instance.
    TSingleInstanceChannel channel(SingleInstanceChannelName(ProgramTitle(LUMORA_EXECUTABLE)));
    QVERIFY(channel.Listen());
    // The channel is declared after the window, so it is destroyed first and the handler can never
    // run against a destroyed window.
    channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });
    if (startVisible)
        window->ShowWindow();
    // The first listing must be over before the baselines are taken, or it could be counted as the
    // hand-off's refresh.
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 1, WaitMsecs);
    QVERIFY(window->AlertsArmed());
    QCOMPARE(window->DocumentGrid().RowCount(), 2);
    const int refreshesBefore = refreshes.count();
    const int rebuildsBefore = rebuilds.count();

    QProcess second;
    PrepareClient(second, arguments);
    second.start();
    // This polls while running the event loop, which is needed because this process must answer
    // the channel while the child waits; waitForFinished would block the loop, and the hand-off
    // would then only end by timeout.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, WaitMsecs);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(window->isVisible(), expectVisible);
    QCOMPARE(QString::fromStdString(window->Model()->User()), expectUser);
    QCOMPARE(window->windowTitle(), QStringLiteral(" Utskriftskö för ") + expectUser);
    // Exactly one more refresh: the hand-off lists the queue once and does not trigger a second
    // listing.
    QVERIFY2(refreshes.count() == refreshesBefore + 1, "the hand-off refreshes at once");
    QCOMPARE(rebuilds.count() > rebuildsBefore, expectRebuild);
    QCOMPARE(window->DocumentGrid().RowCount(), expectRows);
    QVERIFY2(recorded.Balloons.empty(), "the first listing of another queue raises no alert");
    // Rows 1 to 5 list documents and arm the alerts; the empty profile lists none and leaves them
    // unarmed.
    QVERIFY2(window->AlertsArmed() == (expectRows > 0), "only a listing with documents arms the alerts");
    QVERIFY(!window->Busy());
    QVERIFY(!window->AdminMode());
}

void StartRoutineTest::desktopStartHandsOverWithItsActivationToken_data()
{
    // The desktop start is expected to open the queue of the logged-in user, upper-cased, so the
    // expected profile is read from the account database.
    const passwd *entry = ::getpwuid(::getuid());
    QVERIFY(entry != nullptr);
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expectUser");
    QTest::addColumn<bool>("expectVisible");
    QTest::addColumn<QString>("expectPendingToken");

    QTest::newRow("desktop entry: the login's queue, shown, the token used")
        << QStringList {"--desktop"} << "desktop-token_1" << QString::fromLatin1(entry->pw_name).toUpper()
        << true << QString();
    // A hand-off that does not show the window keeps the token pending for a later show; a shown
    // window uses the token up, so nothing stays pending.
    QTest::newRow("hidden hand-off: the token waits for the window to show")
        << QStringList {"BERTIL"} << "desktop-token_2"
        << "BERTIL" << false << "desktop-token_2";
    QTest::newRow("no token: shown all the same")
        << QStringList {"BERTIL", "1"} << QString() << "BERTIL" << true << QString();
    QTest::newRow("a token that is not one: refused, the hand-off still runs")
        << QStringList {"BERTIL"} << "two words"
        << "BERTIL" << false << QString();
}

void StartRoutineTest::desktopStartHandsOverWithItsActivationToken()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, token);
    QFETCH(QString, expectUser);
    QFETCH(bool, expectVisible);
    QFETCH(QString, expectPendingToken);

    auto window
        = CreateForm<TPrintFilesForm>(std::vector<std::string> {"ANNA"}, std::make_unique<TRecordingTray>());
    window->SetUpdateFolder(FEnv->Folder());
    QSignalSpy refreshes(window.get(), &TPrintFilesForm::QueueRefreshed);
    TSingleInstanceChannel channel(SingleInstanceChannelName(ProgramTitle(LUMORA_EXECUTABLE)));
    QVERIFY(channel.Listen());
    channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 1, WaitMsecs);

    QProcess second;
    PrepareClient(second, arguments);
    QProcessEnvironment environment = second.processEnvironment();
    // Any token inherited from the test's own environment is removed first, so the no-token row
    // really runs without one.
    environment.remove("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        environment.insert("XDG_ACTIVATION_TOKEN", token);
    second.setProcessEnvironment(environment);
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, WaitMsecs);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(QString::fromStdString(window->Model()->User()), expectUser);
    QCOMPARE(window->isVisible(), expectVisible);
    // An empty pending token means the token was used or refused; the rows tell these two cases
    // apart by expectVisible.
    QCOMPARE(QString::fromStdString(window->ActivationToken()), expectPendingToken);
}

void StartRoutineTest::runningInstanceTakesHandOffAndEndsOnTermination()
{
    // The work folder becomes the first instance's working folder. The old and new updater files
    // there are swapped only when the program really ends, which the checks after terminate
    // confirm.
    const std::string work = FEnv->Folder() + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/Renovo.exe") << "old updater";
    std::ofstream(work + "/Renovo.new") << "new updater";
    // Deleting the stored settings first means the geometry found at the end can only have been
    // written by this run.
    std::filesystem::remove(TSettingsStore::DefaultFileName());

    std::size_t mark = FEnv->StatementMark();
    QProcess first;
    PrepareClient(first, {"ANNA"}, QString::fromStdString(work));
    first.start();
    QVERIFY(first.waitForStarted(WaitMsecs));
    // The second start is made only after the first instance has got as far as its own listing.
    QTRY_VERIFY_WITH_TIMEOUT(FEnv->StatementsSince(mark).find(ListingMark) != std::string::npos, WaitMsecs);

    mark = FEnv->StatementMark();
    QProcess second;
    PrepareClient(second, {"BERTIL", "1"});
    second.start();
    // Blocking here is fine because the instance that takes the hand-off is another process, not
    // this one.
    QVERIFY(second.waitForFinished(WaitMsecs));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(first.state() == QProcess::Running, "the first instance keeps running");
    // The second start returns only after the running instance has listed the new queue.
    const std::string handedOver = FEnv->StatementsSince(mark);
    QVERIFY2(
        handedOver.find(ListingMark) != std::string::npos && handedOver.find("BERTIL") != std::string::npos,
        handedOver.c_str());

    TSingleInstanceChannel probe(SingleInstanceChannelName(ProgramTitle(LUMORA_EXECUTABLE)));
    // Sent straight from this process, to show the running instance's channel still answers after
    // a hand-off.
    QVERIFY2(probe.Send(MakeFastPollRecord()), "the running instance takes fast-poll requests");

    // On Unix this asks the process to end with SIGTERM; a normal exit with code 0 shows the
    // request goes through the program's regular end, which performs the swap and the settings
    // save checked below.
    first.terminate();
    QVERIFY(first.waitForFinished(WaitMsecs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);

    QCOMPARE(test::ReadWholeFile(work + "/Renovo.exe"), std::string("new updater"));
    QVERIFY(!std::filesystem::exists(work + "/Renovo.new"));
    QVERIFY(!std::filesystem::exists(work + "/Renovo.old"));
    TSettingsStore store;
    QVERIFY2(store.OpenKeyReadOnly("Software\\BRASTA\\GUI\\Lumora\\PrintFilesForm"),
        "ending for real stores the window's geometry");
    // The laid-out 600 x 230, or more for a desktop font larger than the one it was laid out for.
    QVERIFY(StrToInt(store.ReadString("Width")) >= 600);
    QVERIFY(StrToInt(store.ReadString("Height")) >= 230);
}

void StartRoutineTest::startThroughLinkReachesRunningInstance_data()
{
    // One link name differs from the program only in letter case and the other is a different
    // name; both must end up on the running instance's channel.
    QTest::addColumn<QString>("linkName");
    QTest::newRow("link in other letters") << "LUMORA";
    QTest::newRow("link by another name") << "start-lumora";
}

void StartRoutineTest::startThroughLinkReachesRunningInstance()
{
    QFETCH(QString, linkName);
    auto window
        = CreateForm<TPrintFilesForm>(std::vector<std::string> {"ANNA"}, std::make_unique<TRecordingTray>());
    window->SetUpdateFolder(FEnv->Folder());
    TSingleInstanceChannel channel(SingleInstanceChannelName(ProgramTitle(LUMORA_EXECUTABLE)));
    QVERIFY(channel.Listen());
    channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });

    // Each row gets its own folder, so the second row's link cannot meet the first row's.
    const QString links = QString::fromStdString(FEnv->Folder()) + "/links-" + linkName;
    QVERIFY(QDir().mkpath(links));
    const QString link = links + "/" + linkName;
    QVERIFY(QFile::link(QStringLiteral(LUMORA_EXECUTABLE), link));
    QProcess second;
    PrepareClient(second, {"BERTIL"});
    // Only the program is replaced; the environment and arguments from PrepareClient stay.
    second.setProgram(link);
    second.start();
    // Under its own title the second start would run as a first instance of its own and not end.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, WaitMsecs);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(window->Model()->User(), std::string("BERTIL"));
}

void StartRoutineTest::handOffWaitsForWindowAndIsRefusedAtShutdown()
{
    // The running instance is still starting (a start-up error box is open): its channel listens,
    // but there is no window to take a hand-off yet.
    TSingleInstanceChannel channel(SingleInstanceChannelName(ProgramTitle(LUMORA_EXECUTABLE)));
    QVERIFY(channel.Listen());
    int received = 0;
    // OnReceived counts arrivals without taking the record over; until SetHandler is called there
    // is nothing to deliver the record to, so the second start keeps waiting.
    channel.OnReceived = [&received](const THandOffRecord &) {
        ++received;
    };
    QProcess second;
    PrepareClient(second, {"BERTIL", "1"});
    second.start();
    QTRY_COMPARE_WITH_TIMEOUT(received, 1, WaitMsecs);

    auto window
        = CreateForm<TPrintFilesForm>(std::vector<std::string> {"ANNA"}, std::make_unique<TRecordingTray>());
    window->SetUpdateFolder(FEnv->Folder());
    // Still running at this point means the second start waits for an answer instead of giving up
    // once its record arrives.
    QVERIFY2(second.state() != QProcess::NotRunning, "the second start ended before anything took it over");
    // Installing the handler delivers the held record, and only then does the second start end.
    channel.SetHandler([&window](const THandOffRecord &record) { window->HandleRecord(record); });
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, WaitMsecs);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(window->Model()->User(), std::string("BERTIL"));
    QVERIFY2(window->isVisible(), "the held hand-off kept its show flag");

    // The program is ending: a start now must hear that nothing took it over.
    channel.StopHandling();
    QProcess third;
    PrepareClient(third, {"ANNA"});
    third.start();
    QTRY_VERIFY_WITH_TIMEOUT(third.state() == QProcess::NotRunning, WaitMsecs);
    QCOMPARE(third.exitStatus(), QProcess::NormalExit);
    QCOMPARE(third.exitCode(), 1);
    const QByteArray errors = third.readAllStandardError();
    QVERIFY2(errors.contains(
                 "lumora: the running instance did not take over ANNA (it may be ending); start again.\n"),
        errors.constData());
    QCOMPARE(window->Model()->User(), std::string("BERTIL"));
}

void StartRoutineTest::channelErrorReachesErrorDisplay_data()
{
    QTest::addColumn<bool>("withRuntimeDir");
    QTest::addColumn<QString>("expected");
    // In the first row the runtime folder variable is left empty, so the private folder under
    // TMPDIR is used, and its 0777 mode must be refused. In the second row the runtime folder
    // points at a folder that does not exist, so listening fails.
    QTest::newRow("private folder open to others") << false << "has mode 0777 instead of 0700";
    QTest::newRow("runtime folder gone") << true << "Cannot listen on ";
}

void StartRoutineTest::channelErrorReachesErrorDisplay()
{
    QFETCH(bool, withRuntimeDir);
    QFETCH(QString, expected);
    // Each row uses its own temporary folder, so the mode set in one row cannot leak into the
    // other.
    const std::string temp = FEnv->Folder() + "/tmp-" + (withRuntimeDir ? "gone" : "open");
    const std::string privateFolder = temp + "/lumora-" + IntToStr(::getuid());
    std::filesystem::create_directories(privateFolder);
    // perms::all gives mode 0777, the value the first row's expected message names.
    std::filesystem::permissions(privateFolder, std::filesystem::perms::all);
    // The scopes restore both variables when this function returns, so later cases see the
    // original environment.
    const TEnvironmentScope tempDir("TMPDIR", QByteArray::fromStdString(temp));
    const TEnvironmentScope runtimeDir(
        "XDG_RUNTIME_DIR", withRuntimeDir ? QByteArray::fromStdString(temp + "/gone") : QByteArray());

    TRecordingAppServices services;
    // While the installer lives, errors go to the recording services instead of the real display,
    // so they can be counted.
    const TAppServicesInstaller installer(services);
    const std::unique_ptr<TSingleInstanceChannel> channel = OpenSingleInstanceChannel("lumora");
    QVERIFY(!channel);
    // Exactly one error is reported, and the failed open returns a null channel instead of
    // throwing.
    QCOMPARE(services.Errors.size(), std::size_t {1});
    QVERIFY2(
        QString::fromStdString(services.Errors.front()).contains(expected), services.Errors.front().c_str());
}

} // namespace lumora

QTEST_MAIN(lumora::StartRoutineTest)
#include "startroutine_test.moc"
