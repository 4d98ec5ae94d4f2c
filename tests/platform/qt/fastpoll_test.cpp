// lumora-cli fastpoll against a running first instance in another process.
#include "tools/lumora-cli/FastPollCommand.h"

#include "platform/qt/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

using namespace lumora;

namespace {

// Upper bound for the helper to announce itself and to exit, used for both waits.
constexpr int WaitMsecs = 30000;

// What one in-process run of the command left behind: its return code and everything it wrote to
// each stream.
struct TRun
{
    int ExitCode;
    std::string Out;
    std::string Err;
};

// Runs the command in this process with string streams in place of the console, so each test can
// compare exact output; args are the words after the command name, empty meaning no options.
TRun FastPoll(const std::vector<std::string> &args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunFastPoll(args, out, err);
    return {code, out.str(), err.str()};
}

} // namespace

class TFastPollTest : public QObject
{
    Q_OBJECT

private:
    // Temporary folder shared with the helper: it serves as the runtime folder and holds the log,
    // and is removed when the test object is destroyed.
    QTemporaryDir FDir;
    QProcess FInstance;
    // Log the helper writes what it receives into; runningInstanceIsAskedToPollFast reads it back.
    QString Output() const { return FDir.filePath(QStringLiteral("received.log")); }

private slots:
    void initTestCase()
    {
        // The instance and this test meet in a runtime folder of their own, in one X session.
        qputenv("XDG_RUNTIME_DIR", FDir.path().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":42");
        // Started only after the environment is set, since the child takes the environment this
        // process has when it starts; its arguments are the title it answers to, lower-case
        // lumora, and the log path.
        FInstance.start(QStringLiteral(LUMORA_CHANNEL_HELPER), {QStringLiteral("title:lumora"), Output()});
        QVERIFY(FInstance.waitForReadyRead(WaitMsecs));
        // The helper prints listening once it can accept requests, so no test below races its
        // start-up.
        QCOMPARE(FInstance.readLine().trimmed(), QByteArray("listening"));
    }

    void cleanupTestCase()
    {
        FInstance.terminate();
        FInstance.waitForFinished(WaitMsecs);
    }

    void runningInstanceIsAskedToPollFast()
    {
        // No options means the default title, which the helper's title must match for the request
        // to arrive.
        const TRun run = FastPoll({});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Err, std::string());
        QCOMPARE(run.Out, std::string());
        QFile log(Output());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The request counts as delivered only when the helper's own log line shows it.
        QVERIFY(log.readAll().contains("end fastpoll 0 \n"));
    }

    void noInstanceIsReported_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("program");
        // Each row changes one thing from the running instance: the display, or the title given
        // with --program; an empty program adds no option.
        QTest::newRow("another desktop session of the same user") << ":43"
                                                                  << "";
        QTest::newRow("another program title") << ":42"
                                               << "Vindra";
        // Differs from the helper's lumora only in letter case, so finding no instance shows
        // titles are compared case-sensitively.
        QTest::newRow("title compared with its letter case") << ":42"
                                                             << "Lumora";
    }

    void noInstanceIsReported()
    {
        QFETCH(QString, display);
        QFETCH(QString, program);
        qputenv("DISPLAY", display.toLocal8Bit());
        std::vector<std::string> args;
        if (!program.isEmpty())
            args = {"--program", program.toStdString()};
        const TRun run = FastPoll(args);
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // later tests on the wrong display.
        qputenv("DISPLAY", ":42");
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Err, std::string("Ingen Lumora körs i den här sessionen.\n"));
    }

    void wrongArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList {"--fast"} << "Unknown option --fast";
        QTest::newRow("title missing") << QStringList {"--program"} << "--program needs a title";
        // An empty title after --program gets the same refusal as a missing one.
        QTest::newRow("empty title") << QStringList {"--program", ""} << "--program needs a title";
    }

    void wrongArgumentsAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        std::vector<std::string> arguments;
        for (const QString &arg : args)
            arguments.push_back(arg.toStdString());
        const TRun run = FastPoll(arguments);
        QCOMPARE(run.ExitCode, 1);
        // Each refusal is the row's message, a newline, then the usage line, all on the error
        // stream.
        QCOMPARE(QString::fromStdString(run.Err), error + "\nusage: lumora-cli fastpoll [--program TITLE]\n");
    }
};

QTEST_GUILESS_MAIN(TFastPollTest)
#include "fastpoll_test.moc"
