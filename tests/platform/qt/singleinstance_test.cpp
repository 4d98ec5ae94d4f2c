// The single-instance channel between two real processes: a helper that listens and logs, and this
// test as the second start.
#include "platform/qt/SingleInstance.h"

#include "RecordHeader.h"
#include "tests/support/EnvironmentScope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace lumora;
using lumora::test::TEnvironmentScope;

namespace {

// Generous: the helper may start slowly under the sanitizers.
constexpr int WaitMsecs = 30000;

// Reads the whole log and splits it on newlines, dropping empty parts, so the newline after the
// last record adds no empty line. A file that is missing or cannot be opened gives an empty list,
// which compares like a helper that has logged nothing yet.
QStringList Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A first instance in its own process, stopped when the test ends.
class THelper
{
public:
    // Starts the helper at the path given by LUMORA_CHANNEL_HELPER without waiting for it.
    // FirstLine is what tells the test that the helper has reached Listen.
    THelper(const QString &channel, const QString &output)
    {
        FProcess.start(QStringLiteral(LUMORA_CHANNEL_HELPER), {channel, output});
    }
    // Terminates the helper and waits for it, so the next test or data row never starts while the
    // previous helper still holds the channel name.
    ~THelper()
    {
        FProcess.terminate();
        FProcess.waitForFinished(WaitMsecs);
    }
    // The first line the helper prints: "listening", or "running" when another instance has the name.
    QString FirstLine()
    {
        // waitForReadyRead can return with only part of a line, so the loop keeps waiting until a
        // whole line is there. A timeout returns a marker text, so the QCOMPARE that follows fails
        // with a readable value instead of hanging.
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(WaitMsecs))
                return QStringLiteral("(no answer)");
        return QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    // Gives tests access to the helper's exit code and its standard error output.
    QProcess &Process() { return FProcess; }

private:
    QProcess FProcess;
};

// A socket file with nobody behind it, as a crashed instance leaves it.
bool MakeStaleSocketFile(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    qstrncpy(address.sun_path, bytes.constData(), sizeof address.sun_path);
    // Binding creates the socket file on disk. Closing the socket without listen or unlink leaves
    // a file that has no one accepting behind it, so a connect to it is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    // Reports success only if the bind worked and the file really appeared, so a failed setup
    // fails the test here and not later.
    return bound && QFile::exists(path);
}

QByteArray Bytes(const std::string &text)
{
    // Copies by explicit size, so the zero bytes inside an encoded record are kept. A constructor
    // taking only a char pointer would stop at the first zero.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A sender on a thread of its own: Send blocks until the channel in this thread answers or refuses;
// a channel that does neither lets it go well after the test's own waits gave up.
class TBackgroundSender
{
public:
    // FSender and both atomics are declared before FThread, so they are already built when the
    // thread starts in the member initializer. Because members are destroyed in reverse order, the
    // jthread is joined before any of them go away.
    TBackgroundSender(const QString &channel, THandOffRecord record)
        : FSender(channel)
        , FThread([this, record] {
            // Both limits passed here are longer than the test's own WaitMsecs waits. A false
            // result therefore comes from the channel refusing the record, not from the sender
            // giving up first.
            FAcknowledged = FSender.Send(record, {WaitMsecs, 2 * WaitMsecs});
            FDone = true;
        })
    { }
    bool Done() const { return FDone; }
    bool Acknowledged() const { return FAcknowledged; }

private:
    const TSingleInstanceChannel FSender;
    std::atomic<bool> FAcknowledged = false;
    std::atomic<bool> FDone = false;
    std::jthread FThread;
};

} // namespace

// Lets QTest data columns and QFETCH carry THandOffRecord values.
Q_DECLARE_METATYPE(THandOffRecord)

class TSingleInstanceTest : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every test function in this object. init clears the files in it
    // before each function and each data row.
    QTemporaryDir FDir;
    QString Channel() const { return FDir.filePath(QStringLiteral("channel")); }
    QString Output() const { return FDir.filePath(QStringLiteral("received.log")); }

private slots:
    void init()
    {
        // A helper ended by SIGTERM leaves its socket file behind.
        QFile::remove(Channel());
        QFile::remove(Output());
        QFile::remove(Output() + QStringLiteral(".release"));
    }

    void recordsArriveExactly_data()
    {
        // The expected text follows the helper's Describe: the kind word, then wParam, then two
        // lowercase hex digits for each data byte. Empty data therefore leaves a trailing space.
        QTest::addColumn<THandOffRecord>("record");
        QTest::addColumn<QString>("logged");
        QTest::newRow("profile and show flag") << MakeHandOffRecord("DEMO", 1) << "handoff 1 44454d4f";
        QTest::newRow("lower-case admin kept as sent, not upper-cased")
            << MakeHandOffRecord("qsecofr", 0) << "handoff 0 717365636f6672";
        QTest::newRow("empty profile still handed over") << MakeHandOffRecord("", 0) << "handoff 0 ";
        // The std::string is built with an explicit length of 4, so the embedded zero byte stays
        // part of the profile.
        QTest::newRow("zero and high bytes not cut or converted") << MakeHandOffRecord(std::string("A\0\xE5"
                                                                                                   "B",
                                                                                           4),
            0) << "handoff 0 4100e542";
        QTest::newRow("negative wParam survives") << MakeHandOffRecord("X", -5) << "handoff -5 58";
        QTest::newRow("fast-poll record") << MakeFastPollRecord() << "fastpoll 0 ";
    }

    void recordsArriveExactly()
    {
        QFETCH(THandOffRecord, record);
        QFETCH(QString, logged);
        THelper helper(Channel(), Output());
        QCOMPARE(helper.FirstLine(), QStringLiteral("listening"));

        const TSingleInstanceChannel sender(Channel());
        // Send uses its default limits here. A true result means the helper acknowledged the
        // record, and it only does that after its handler has finished.
        QVERIFY(sender.Send(record));
        // Acknowledged means handled: the handler's last line is there when Send returns.
        QCOMPARE(Lines(Output()), QStringList({"received " + logged, "begin " + logged, "end " + logged}));
    }

    void secondInstanceFindsTheFirst()
    {
        THelper first(Channel(), Output());
        QCOMPARE(first.FirstLine(), QStringLiteral("listening"));

        // Listen has to fail while a live helper owns the name, and the failed channel must not
        // report that it is listening.
        TSingleInstanceChannel own(Channel());
        QVERIFY(!own.Listen());
        QVERIFY(!own.IsListening());

        // The second helper also fails Listen, prints "running" and exits with code 3. This checks
        // the failure path of a separate process.
        THelper second(Channel(), Output());
        QCOMPARE(second.FirstLine(), QStringLiteral("running"));
        QVERIFY(second.Process().waitForFinished(WaitMsecs));
        QCOMPARE(second.Process().exitCode(), 3);
        // The refused second start took nothing away from the first.
        QVERIFY(TSingleInstanceChannel(Channel()).Send(MakeFastPollRecord()));
    }

    void noInstanceMeansNotSent()
    {
        // With no listener at all, Send returns false instead of blocking or throwing.
        QVERIFY(!TSingleInstanceChannel(Channel()).Send(MakeHandOffRecord("DEMO", 1)));
    }

    void staleSocketFileIsReplaced()
    {
        QVERIFY(MakeStaleSocketFile(Channel()));
        // Connecting to the stale file is refused, so Send reports that nothing was sent.
        QVERIFY(!TSingleInstanceChannel(Channel()).Send(MakeFastPollRecord()));

        // The helper's Listen must succeed even though the stale file is still there, so the
        // channel has to replace that file.
        THelper helper(Channel(), Output());
        QCOMPARE(helper.FirstLine(), QStringLiteral("listening"));
        QVERIFY(TSingleInstanceChannel(Channel()).Send(MakeHandOffRecord("B", 0)));
        QCOMPARE(Lines(Output()).value(1), QStringLiteral("begin handoff 0 42"));
    }

    void senderWaitsForHandlerAndRecordsDoNotOverlap()
    {
        std::atomic<bool> firstDone = false;
        bool firstAcknowledged = false;
        // Locals are destroyed in reverse order, so the helper is terminated first, which ends a
        // blocked Send, and only then is this thread joined.
        std::optional<std::jthread> firstSender; // joined after the helper is gone, whatever fails
        THelper helper(Channel(), Output());
        QCOMPARE(helper.FirstLine(), QStringLiteral("listening"));

        const TSingleInstanceChannel sender(Channel());
        // firstAcknowledged is a plain bool because the main thread reads it only after join, and
        // join orders the write before that read.
        firstSender.emplace([&] {
            firstAcknowledged = sender.Send(MakeHandOffRecord("WAIT", 7));
            firstDone = true;
        });
        // Once "begin" with wParam 7 is logged, the helper's handler is sitting in its wait loop,
        // running events until the release file appears.
        QTRY_VERIFY_WITH_TIMEOUT(Lines(Output()).contains("begin handoff 7 57414954"), WaitMsecs);

        // A second record while the first handler waits with events processed.
        QLocalSocket second;
        // This uses a raw socket instead of Send, because Send would block this thread. The raw
        // socket also lets the test check that no acknowledgement byte has come back.
        second.connectToServer(Channel());
        QVERIFY(second.waitForConnected(WaitMsecs));
        second.write(Bytes(EncodeRecord(MakeHandOffRecord("NEXT", 0))));
        QVERIFY(second.waitForBytesWritten(WaitMsecs));
        // "received" shows the channel read the second record during the first handler's event
        // processing. The next two checks show it was neither handled nor acknowledged yet.
        QTRY_VERIFY_WITH_TIMEOUT(Lines(Output()).contains("received handoff 0 4e455854"), WaitMsecs);
        QVERIFY2(!firstDone, "the sender returned before its handler did");
        QVERIFY2(second.bytesAvailable() == 0, "the queued record was acknowledged before it was handled");

        // Creating the release file ends the helper's wait loop, so the first handler can finish.
        QFile release(Output() + QStringLiteral(".release"));
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        firstSender->join();
        QVERIFY(firstAcknowledged);
        QVERIFY(second.waitForReadyRead(WaitMsecs));
        QCOMPARE(second.read(1), QByteArray(1, RecordAck));
        // The second record was read while the first was running, but its "begin" comes only after
        // the first record's "end". Records are queued and never run nested.
        QCOMPARE(Lines(Output()),
            QStringList(
                {"received handoff 7 57414954", "begin handoff 7 57414954", "received handoff 0 4e455854",
                    "end handoff 7 57414954", "begin handoff 0 4e455854", "end handoff 0 4e455854"}));
    }

    void recordBeforeHandlerIsHeldUntilHandlerIsSet()
    {
        // The program is still starting (a start-up error box is open): nothing may be dropped.
        TSingleInstanceChannel channel(Channel());
        // The channel listens in this process, but no handler is set yet.
        QVERIFY(channel.Listen());
        int received = 0;
        channel.OnReceived = [&received](const THandOffRecord &) {
            ++received;
        };
        QLocalSocket sender;
        sender.connectToServer(Channel());
        QVERIFY(sender.waitForConnected(WaitMsecs));
        sender.write(Bytes(EncodeRecord(MakeHandOffRecord("EARLY", 1))));
        QVERIFY(sender.waitForBytesWritten(WaitMsecs));
        // The QTRY macro runs the event loop, and that is what lets the channel accept and read
        // the record.
        QTRY_COMPARE_WITH_TIMEOUT(received, 1, WaitMsecs);
        // An answer would have been written while the record was read, before control came back here.
        QVERIFY2(!sender.waitForReadyRead(0) && sender.bytesAvailable() == 0,
            "a record nobody handled was acknowledged");

        std::vector<THandOffRecord> handled;
        // Setting the handler releases the held record. The checks below show that it runs later,
        // from the event loop.
        channel.SetHandler([&handled](const THandOffRecord &record) { handled.push_back(record); });
        QVERIFY2(handled.empty(), "held records run from the event loop, not inside SetHandler");
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), std::size_t {1}, WaitMsecs);
        QCOMPARE(handled.front(), MakeHandOffRecord("EARLY", 1));
        // The waits above ran the event loop, which may have read the answer already.
        QVERIFY(sender.bytesAvailable() > 0 || sender.waitForReadyRead(WaitMsecs));
        // The acknowledgement is a single RecordAck byte, and it comes only after the handler ran.
        QCOMPARE(sender.read(1), QByteArray(1, RecordAck));
    }

    void recordAtShutdownIsRefused_data()
    {
        // true means the record is read while no handler is set, and handling stops afterwards.
        // false means a handler is set and stopped before the record is sent.
        QTest::addColumn<bool>("arrivesBeforeStop");
        QTest::newRow("held when the handler stops") << true;
        QTest::newRow("arrives after the handler stopped") << false;
    }

    void recordAtShutdownIsRefused()
    {
        QFETCH(bool, arrivesBeforeStop);
        TSingleInstanceChannel channel(Channel());
        QVERIFY(channel.Listen());
        int received = 0;
        channel.OnReceived = [&received](const THandOffRecord &) {
            ++received;
        };
        int handled = 0;
        const auto handler = [&handled](const THandOffRecord &) {
            ++handled;
        };
        if (!arrivesBeforeStop) {
            channel.SetHandler(handler);
            channel.StopHandling();
        }
        // A background thread is needed because Send blocks until the channel answers or refuses.
        // Its destructor joins the thread when the function ends.
        TBackgroundSender sender(Channel(), MakeHandOffRecord("LATE", 1));
        // Either way the record reaches OnReceived, so the refusal below concerns handling, not
        // reading.
        QTRY_COMPARE_WITH_TIMEOUT(received, 1, WaitMsecs);
        if (arrivesBeforeStop)
            channel.StopHandling();
        QTRY_VERIFY_WITH_TIMEOUT(sender.Done(), WaitMsecs);
        // Done without an acknowledgement means Send returned false, so the sender knows its
        // record was not taken.
        QVERIFY2(!sender.Acknowledged(), "the sender was told its record was taken");
        QCOMPARE(handled, 0);
    }

    void privateFolderWithoutRuntimeDir_data()
    {
        // prepare is "none", "own MODE", "other MODE", "link" or "file". An empty error column
        // means the folder must be accepted.
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing: created private") << "none"
                                                  << "";
        QTest::newRow("own and 0700: used") << "own 0700"
                                            << "";
        QTest::newRow("open to others: refused")
            << "own 0755"
            << "has mode 0755 instead of 0700; remove it and start again.";
        // The folder is made with mode 1777, yet the expected message names 0777. The reported
        // mode shows only the permission bits, without the sticky bit.
        QTest::newRow("writable by all: refused")
            << "own 1777"
            << "has mode 0777 instead of 0700; remove it and start again.";
        QTest::newRow("another user's: refused") << "other 0700"
                                                 << "belongs to another user (uid ";
        QTest::newRow("a link to a private folder: refused") << "link"
                                                             << "is not a folder; remove it";
        QTest::newRow("a file: refused") << "file"
                                         << "is not a folder; remove it";
    }

    void privateFolderWithoutRuntimeDir()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, error);
        QTemporaryDir temp;
        // With XDG_RUNTIME_DIR cleared and TMPDIR pointed at the temporary folder, the channel
        // name has to fall back to a per-user folder under TMPDIR.
        const TEnvironmentScope noRuntimeDir("XDG_RUNTIME_DIR", {});
        const TEnvironmentScope tempDir("TMPDIR", temp.path().toLocal8Bit());
        const QString folder = temp.filePath(QStringLiteral("lumora-%1").arg(::getuid()));
        const QByteArray path = folder.toLocal8Bit();
        if (prepare.startsWith(QLatin1String("own")) || prepare.startsWith(QLatin1String("other"))) {
            QVERIFY(QDir().mkdir(folder));
            // The text after the space is read as octal, so "0755" becomes mode 0755.
            QCOMPARE(::chmod(path.constData(), prepare.section(' ', 1).toUInt(nullptr, 8)), 0);
        }
        if (prepare.startsWith(QLatin1String("other"))) {
            // Only root can change a folder's owner, so this row is skipped for other users.
            if (::getuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
        if (prepare == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(temp.filePath("elsewhere")));
            QCOMPARE(::chmod(QFile::encodeName(temp.filePath("elsewhere")).constData(), 0700), 0);
            // The link points at a folder we own with mode 0700, so only a check that does not
            // follow links can refuse it.
            QVERIFY(QFile::link(temp.filePath("elsewhere"), folder));
        }
        if (prepare == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        if (!error.isEmpty()) {
            try {
                SingleInstanceChannelName("Lumora");
                QFAIL("the folder was accepted");
            } catch (const EInOutError &refused) {
                // The message must start with "The private folder", then the exact path, then a
                // space, and must also contain the row's error text.
                QVERIFY2(QString::fromStdString(refused.Message())
                             .startsWith("The private folder " + folder + " "),
                    refused.what());
                QVERIFY2(QString::fromStdString(refused.Message()).contains(error), refused.what());
            }
            return;
        }
        const QString name = SingleInstanceChannelName("Lumora");
        // The channel sits in the private folder and is named as the program title, then
        // TPrintFilesForm, uid and session, as the session test below spells out.
        QVERIFY2(name.startsWith(folder + "/Lumora-TPrintFilesForm-"), qPrintable(name));
        struct stat status = {};
        // lstat does not follow links, so this checks the folder entry itself.
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        // The mask 07777 includes the setuid, setgid and sticky bits, so any of them set would
        // fail as well.
        QCOMPARE(status.st_mode & 07777, mode_t {0700});
        QCOMPARE(status.st_uid, ::getuid());
        // The socket lives there.
        TSingleInstanceChannel channel(name);
        QVERIFY(channel.Listen());
        QVERIFY(QFileInfo::exists(name));
    }

    void malformedRecordDropsOnlyItsConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("stranger's bytes")
            << QByteArray("GET / HTTP/1.0\r\n\r\n") << "Invalid record: bad magic.";
        QTest::newRow("unknown kind")
            << Bytes(test::RecordHeader(RecordMagic, 9, 0, 0)) << "Invalid record: unknown kind 9.";
        // The header announces a huge length but sends no data. The refusal must come from the
        // header alone, or the channel would wait forever for data that never comes.
        QTest::newRow("length over the cap refused before the data")
            << Bytes(test::RecordHeader(RecordMagic, 1, 0, 0x7FFFFFFF))
            << "Invalid record: data length 2147483647 exceeds 65536.";
        // Kind 2 with a length of 1 and one data byte. The channel must refuse it even though the
        // byte count matches the header.
        QTest::newRow("fast poll with data") << Bytes(test::RecordHeader(RecordMagic, 2, 0, 1) + "x")
                                             << "Invalid record: a fast-poll record carries no data.";
    }

    void malformedRecordDropsOnlyItsConnection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        THelper helper(Channel(), Output());
        QCOMPARE(helper.FirstLine(), QStringLiteral("listening"));

        // A good connection that stays open across the bad one.
        QLocalSocket bystander;
        bystander.connectToServer(Channel());
        QVERIFY(bystander.waitForConnected(WaitMsecs));

        QLocalSocket bad;
        bad.connectToServer(Channel());
        QVERIFY(bad.waitForConnected(WaitMsecs));
        bad.write(bytes);
        QVERIFY(bad.waitForBytesWritten(WaitMsecs));
        // The helper may have closed the connection before this line runs, so either state counts
        // as dropped.
        QVERIFY(bad.state() == QLocalSocket::UnconnectedState || bad.waitForDisconnected(WaitMsecs));
        QCOMPARE(bad.bytesAvailable(), 0);
        // Only the "bad" line may appear: the bystander has sent nothing yet, and a malformed
        // record never reaches OnReceived.
        QCOMPARE(Lines(Output()), QStringList({"bad " + error}));

        bystander.write(Bytes(EncodeRecord(MakeFastPollRecord())));
        QVERIFY(bystander.waitForReadyRead(WaitMsecs));
        QCOMPARE(bystander.read(1), QByteArray(1, RecordAck));
    }

    void failingHandlerIsReportedAndStillAcknowledged()
    {
        THelper helper(Channel(), Output());
        QCOMPARE(helper.FirstLine(), QStringLiteral("listening"));
        const TSingleInstanceChannel sender(Channel());
        // A handler that throws still gets its record acknowledged, so Send returns true.
        QVERIFY(sender.Send(MakeHandOffRecord("FAIL", 99)));
        // The channel keeps working after the failure, and the next record is handled normally.
        QVERIFY(sender.Send(MakeHandOffRecord("OK", 0)));
        QCOMPARE(Lines(Output()).last(), QStringLiteral("end handoff 0 4f4b"));
        // The helper's error display is the quiet default: the message on stderr.
        QByteArray errors;
        // readAllStandardError consumes what it returns, so the output is collected across retries
        // until the message is complete.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += helper.Process().readAllStandardError()).contains("Handler failed on purpose.\n"),
            WaitMsecs);
    }

    void channelNameSeparatesProgramsUsersAndSessions_data()
    {
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("expected");
        // WAYLAND_DISPLAY takes priority over DISPLAY and over the session id.
        QTest::newRow("Wayland display wins over XWayland's") << "wayland-1"
                                                              << ":0"
                                                              << "3"
                                                              << "wl-wayland-1";
        // The screen number ".0" is dropped, and the colon becomes an underscore.
        QTest::newRow("X display without screen number") << ""
                                                         << ":1.0"
                                                         << "3"
                                                         << "x-_1";
        // The host part is kept, so displays on different hosts get different names.
        QTest::newRow("remote X display kept apart") << ""
                                                     << "host:10"
                                                     << ""
                                                     << "x-host_10";
        QTest::newRow("text session") << ""
                                      << ""
                                      << "c2"
                                      << "s-c2";
        // With no display and no session id, the fixed name "console" is used.
        QTest::newRow("nothing at all") << ""
                                        << ""
                                        << ""
                                        << "console";
        // Slashes become underscores, so the value cannot reach another folder. The dots are kept.
        QTest::newRow("path characters made harmless") << "/run/w/../x"
                                                       << ""
                                                       << ""
                                                       << "wl-_run_w_.._x";
    }

    void channelNameSeparatesProgramsUsersAndSessions()
    {
        QFETCH(QString, wayland);
        QFETCH(QString, display);
        QFETCH(QString, session);
        QFETCH(QString, expected);
        // An empty column unsets the variable, so a value inherited from the test's environment
        // cannot leak into the row.
        const auto set = [](const char *name, const QString &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        };
        set("WAYLAND_DISPLAY", wayland);
        set("DISPLAY", display);
        set("XDG_SESSION_ID", session);
        set("XDG_RUNTIME_DIR", FDir.path());
        QCOMPARE(QString::fromStdString(DesktopSessionName()), expected);
        // With XDG_RUNTIME_DIR set, the socket goes directly into that folder with no per-user
        // subfolder.
        QCOMPARE(SingleInstanceChannelName("Lumora"),
            FDir.filePath("Lumora-TPrintFilesForm-" + QString::number(::getuid()) + "-" + expected));
        // Without XDG_RUNTIME_DIR, the same file name moves into the "lumora-" plus uid folder
        // under TMPDIR.
        qunsetenv("XDG_RUNTIME_DIR");
        const TEnvironmentScope tempDir("TMPDIR", FDir.path().toLocal8Bit());
        QCOMPARE(SingleInstanceChannelName("Lumora"),
            FDir.filePath("lumora-" + QString::number(::getuid()) + "/Lumora-TPrintFilesForm-"
                + QString::number(::getuid()) + "-" + expected));
    }

    void programTitleIsFileNameWithoutExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/Lumora"
                               << "Lumora";
        // A backslash path also gives the bare name, so backslashes count as separators here.
        QTest::newRow("extension dropped") << "C:\\Program\\Lumora.exe"
                                           << "Lumora";
        // Only the text after the last dot is removed.
        QTest::newRow("only the last extension") << "./lumora.test.bin"
                                                 << "lumora.test";
        QTest::newRow("dot in a folder is no extension") << "/opt/v1.2/Lumora"
                                                         << "Lumora";
        // A name that starts with a dot keeps its leading dot.
        QTest::newRow("hidden file keeps its name") << "/x/.lumora"
                                                    << ".lumora";
    }

    void programTitleIsFileNameWithoutExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(ProgramTitle(path.toStdString())), title);
    }
};

// The GUI-less main creates a QCoreApplication, which is all that local sockets, processes and the
// event loop need here.
QTEST_GUILESS_MAIN(TSingleInstanceTest)
#include "singleinstance_test.moc"
