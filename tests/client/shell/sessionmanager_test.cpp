// Lumora under a real X session manager: the XSMP protocol over ICE, its manager side played by this
// test with libSM, the program itself on a real X server (run through with_tray_host.sh). A
// checkpoint, or a logout that is then cancelled, only stores the window's state and the program goes
// on; it ends when the session manager tells it the session is over.
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/SingleInstance.h"
#include "tests/client/shell/ShellTestSupport.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace lumora {

namespace {

constexpr int WaitMsecs = 60000;
// Text of the statement the server logs when the queue listing is read; finding it in the log
// shows the program has loaded its queue.
const std::string ListingMark = "order by FDATE desc, FTIME desc";

// The manager side of XSMP for one client at a time, driven by this thread's event loop.
class TSessionManager
{
public:
    // Errors are swallowed rather than left to the libraries, the manager side is set up with
    // NewClient as the callback for each new client, and each listening socket gets a read
    // notifier that accepts connections from this thread's event loop.
    TSessionManager()
    {
        // The library's defaults end the process on a protocol error.
        IceSetIOErrorHandler([](IceConn) {});
        IceSetErrorHandler([](IceConn, Bool, int, unsigned long, int, int, IcePointer) {});
        SmsSetErrorHandler([](SmsConn, Bool, int, unsigned long, int, int, SmPointer) {});
        // Both set-up calls take this buffer and its size and write their error text into it on
        // failure.
        char error[256] = {};
        if (!SmsInitialize(
                "lumora-test", "1.0", &TSessionManager::NewClient, this, &LocalOnly, sizeof error, error))
            throw std::runtime_error(std::string("SmsInitialize: ") + error);
        if (!IceListenForConnections(&FListenCount, &FListenObjects, sizeof error, error))
            throw std::runtime_error(std::string("IceListenForConnections: ") + error);
        for (int i = 0; i < FListenCount; ++i) {
            IceListenObj listener = FListenObjects[i];
            IceSetHostBasedAuthProc(listener, &LocalOnly);
            char *id = IceGetListenConnectionString(listener);
            // Only local transports go into the SESSION_MANAGER value, joined by commas; LocalOnly
            // also refuses host-based authentication from anything else.
            if (std::string(id).starts_with("local/"))
                FNetworkIds += (FNetworkIds.empty() ? "" : ",") + std::string(id);
            // IceGetListenConnectionString returns a malloc'd string, so it is freed here after
            // the copy is taken.
            std::free(id);
            auto notifier = std::make_unique<QSocketNotifier>(
                IceGetListenConnectionNumber(listener), QSocketNotifier::Read);
            QObject::connect(
                notifier.get(), &QSocketNotifier::activated, [this, listener] { Accept(listener); });
            FListenNotifiers.push_back(std::move(notifier));
        }
    }
    // The client is dropped first, and the listen notifiers go before the listen objects are
    // freed, so no notifier is left on a closed socket.
    ~TSessionManager()
    {
        Drop();
        FListenNotifiers.clear();
        IceFreeListenObjs(FListenCount, FListenObjects);
    }
    TSessionManager(const TSessionManager &) = delete;
    TSessionManager &operator=(const TSessionManager &) = delete;

    // The value of SESSION_MANAGER for a client on this machine.
    const std::string &NetworkIds() const { return FNetworkIds; }

    // FRegistered is never reset, so this turns false again only through FSms, which Drop clears.
    bool Registered() const { return FSms != nullptr && FRegistered; }
    bool Connected() const { return FIce != nullptr; }
    int SavesDone() const { return FSavesDone; }
    bool LastSaveSucceeded() const { return FLastSaveSucceeded; }

    // Asks for a save of both kinds, with any interaction allowed and not fast; the answer arrives
    // through SaveYourselfDone and raises SavesDone.
    void SaveYourself(bool shutdown)
    {
        SmsSaveYourself(FSms, SmSaveBoth, shutdown, SmInteractStyleAny, False);
    }
    void ShutdownCancelled() { SmsShutdownCancelled(FSms); }
    void Die() { SmsDie(FSms); }

private:
    static Bool LocalOnly(char *hostName) { return std::string(hostName).starts_with("local/"); }

    // libSM calls this when a client opens the session protocol. Each new client replaces FSms, so
    // only one is followed at a time. Requests are answered at once: interaction and phase 2 are
    // granted straight away, set and deleted properties are only freed, and a property query gets
    // an empty list. Returning 1 accepts the client.
    static Status NewClient(
        SmsConn sms, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        auto *self = static_cast<TSessionManager *>(data);
        self->FSms = sms;
        *callbacks = {};
        callbacks->register_client = {&RegisterClient, data};
        callbacks->interact_request = {[](SmsConn conn, SmPointer, int) { SmsInteract(conn); }, data};
        callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
        callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
        callbacks->save_yourself_phase2_request
            = {[](SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }, data};
        callbacks->save_yourself_done = {&SaveYourselfDone, data};
        callbacks->close_connection = {&CloseConnection, data};
        callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp **properties) {
                                         for (int i = 0; i < count; ++i)
                                             SmFreeProperty(properties[i]);
                                         std::free(properties);
                                     },
            data};
        callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char **names) {
                                            for (int i = 0; i < count; ++i)
                                                std::free(names[i]);
                                            std::free(names);
                                        },
            data};
        callbacks->get_properties
            = {[](SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }, data};
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
        return 1;
    }

    // Any previous client id is ignored and freed, and a fresh one is generated for every
    // registration.
    static Status RegisterClient(SmsConn sms, SmPointer data, char *previousId)
    {
        std::free(previousId);
        char *id = SmsGenerateClientID(sms);
        const Status replied = SmsRegisterClientReply(sms, id);
        std::free(id);
        static_cast<TSessionManager *>(data)->FRegistered = true;
        // The protocol asks this of the manager for every newly registered client.
        SmsSaveYourself(sms, SmSaveLocal, False, SmInteractStyleNone, False);
        return replied;
    }

    static void SaveYourselfDone(SmsConn, SmPointer data, Bool success)
    {
        auto *self = static_cast<TSessionManager *>(data);
        ++self->FSavesDone;
        self->FLastSaveSucceeded = success;
    }

    // Only sets a flag: Process drops the connection after IceProcessMessages has returned, not
    // from inside the library's callback.
    static void CloseConnection(SmsConn, SmPointer data, int count, char **reasons)
    {
        SmFreeReasons(count, reasons);
        static_cast<TSessionManager *>(data)->FClosing = true;
    }

    // A failed accept is ignored. A successful one replaces any earlier client, and its socket
    // then drives Process.
    void Accept(IceListenObj listener)
    {
        IceAcceptStatus status = IceAcceptSuccess;
        IceConn connection = IceAcceptConnection(listener, &status);
        if (connection == nullptr || status != IceAcceptSuccess)
            return;
        Drop();
        FIce = connection;
        FConnectionNotifier
            = std::make_unique<QSocketNotifier>(IceConnectionNumber(connection), QSocketNotifier::Read);
        QObject::connect(FConnectionNotifier.get(), &QSocketNotifier::activated, [this] { Process(); });
    }

    // Reads whatever the client sent, which may fire the callbacks above. A failed read, a close
    // request or a rejected connection all end in Drop.
    void Process()
    {
        if (FIce == nullptr)
            return;
        const IceProcessMessagesStatus status = IceProcessMessages(FIce, nullptr, nullptr);
        if (status != IceProcessMessagesSuccess || FClosing
            || IceConnectionStatus(FIce) == IceConnectRejected)
            Drop();
    }

    // Each step checks for null, so this also runs when nothing is connected. Shutdown negotiation
    // is turned off so that IceCloseConnection closes the connection without asking the client
    // first.
    void Drop()
    {
        FConnectionNotifier.reset();
        if (FSms != nullptr)
            SmsCleanUp(FSms);
        FSms = nullptr;
        if (FIce != nullptr) {
            IceSetShutdownNegotiation(FIce, False);
            IceCloseConnection(FIce);
        }
        FIce = nullptr;
        FClosing = false;
    }

    int FListenCount = 0;
    IceListenObj *FListenObjects = nullptr;
    std::vector<std::unique_ptr<QSocketNotifier>> FListenNotifiers;
    std::string FNetworkIds;
    IceConn FIce = nullptr;
    SmsConn FSms = nullptr;
    std::unique_ptr<QSocketNotifier> FConnectionNotifier;
    bool FRegistered = false;
    bool FClosing = false;
    // Counts every SaveYourselfDone, including the one that follows registration.
    int FSavesDone = 0;
    bool FLastSaveSucceeded = false;
};

} // namespace

class SessionManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void endsOnlyWhenTheSessionEnds();
};

void SessionManagerTest::endsOnlyWhenTheSessionEnds()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run through with_tray_host.sh)");
    test::TShellEnvironment env;
    env.StartServer(ODBCSERVER_EXECUTABLE);
    env.AddDocument({"ANNA", "ANNAS FAKTURA", 20240301, 100000});
    const std::string work = env.Folder() + "/work";
    std::filesystem::create_directories(work);
    // The working directory holds an old and a new copy of the updater. After a normal exit,
    // Renovo.exe must hold the new text and Renovo.new must be gone. While the program runs,
    // Renovo.new still being there is taken to mean the window has not been destroyed.
    std::ofstream(work + "/Renovo.exe") << "old updater";
    std::ofstream(work + "/Renovo.new") << "new updater";
    // Start-up writes this settings file; the test removes it later.
    const std::string settings = TSettingsStore::DefaultFileName();

    TSessionManager manager;
    QVERIFY(!manager.NetworkIds().empty());
    QProcess lumora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SESSION_MANAGER", QString::fromStdString(manager.NetworkIds()));
    // Without the platform override inherited from the test's environment, the child opens its
    // window on the real X server named by DISPLAY.
    environment.remove("QT_QPA_PLATFORM");
    lumora.setProcessEnvironment(environment);
    lumora.setWorkingDirectory(QString::fromStdString(work));
    lumora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lumora.start(QStringLiteral(LUMORA_EXECUTABLE), {"ANNA"});
    QVERIFY(lumora.waitForStarted(WaitMsecs));
    // Passing these three waits in order means the program has registered, answered the save that
    // registration asks for, and read its queue listing.
    QTRY_VERIFY_WITH_TIMEOUT(manager.Registered(), WaitMsecs);
    QTRY_COMPARE_WITH_TIMEOUT(manager.SavesDone(), 1, WaitMsecs);
    QTRY_VERIFY_WITH_TIMEOUT(env.StatementsSince(0).find(ListingMark) != std::string::npos, WaitMsecs);
    // What start-up wrote goes, so that what is there next was stored on the session manager's request.
    std::filesystem::remove(settings);

    // A logout begins: the window's state is stored at once, and the program waits for the verdict.
    manager.SaveYourself(true);
    // The second save answers the logout request; its success is checked next.
    QTRY_COMPARE_WITH_TIMEOUT(manager.SavesDone(), 2, WaitMsecs);
    QVERIFY(manager.LastSaveSucceeded());
    {
        TSettingsStore store;
        QVERIFY2(store.OpenKeyReadOnly("Software\\BRASTA\\GUI\\Lumora\\PrintFilesForm"),
            "the logout's request stored the window's geometry");
        // The window opens at least as wide as its columns need, never narrower than 600.
        QVERIFY(StrToIntDef(store.ReadString("Width"), 0) >= 600);
    }
    // Another program cancels the logout; a checkpoint follows. Its answer shows the program is
    // still there: an ended one answers nothing.
    manager.ShutdownCancelled();
    manager.SaveYourself(false);
    // Waits either for the third save or for the connection to be lost, so a program that ended is
    // caught at once instead of after the whole timeout.
    QTRY_VERIFY_WITH_TIMEOUT(manager.SavesDone() == 3 || !manager.Connected(), WaitMsecs);
    QVERIFY2(manager.SavesDone() == 3, "the program ended at a logout that was then cancelled");
    QCOMPARE(lumora.state(), QProcess::Running);
    QVERIFY2(std::filesystem::exists(work + "/Renovo.new"), "the window was destroyed");
    // A record sent over the single-instance channel must be taken by the running instance, which
    // shows it still serves requests.
    const TSingleInstanceChannel channel(SingleInstanceChannelName("lumora"));
    QVERIFY2(channel.Send(MakeFastPollRecord()), "the running instance still takes records");

    // The logout goes through this time: the session manager says the session ends.
    manager.SaveYourself(true);
    QTRY_COMPARE_WITH_TIMEOUT(manager.SavesDone(), 4, WaitMsecs);
    // Die is sent only after the fourth save has been answered, and the program must then exit on
    // its own with code 0.
    manager.Die();
    QVERIFY(lumora.waitForFinished(WaitMsecs));
    QCOMPARE(lumora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumora.exitCode(), 0);
    QCOMPARE(test::ReadWholeFile(work + "/Renovo.exe"), std::string("new updater"));
    QVERIFY(!std::filesystem::exists(work + "/Renovo.new"));
}

} // namespace lumora

// The test process needs no GUI, but its event loop still runs the socket notifiers and the QTRY
// waits.
QTEST_GUILESS_MAIN(lumora::SessionManagerTest)
#include "sessionmanager_test.moc"
