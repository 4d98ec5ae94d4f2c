// The session-end watcher with a real SIGTERM sent to this process.
#include "platform/qt/SessionEnd.h"

#include "platform/core/Exceptions.h"

#include <QGuiApplication>
#include <QTest>

#include <csignal>
#include <typeinfo>

using namespace lumora;

namespace {

volatile sig_atomic_t gPreviousHandlerCalls = 0;

extern "C" void CountTerm(int)
{
    gPreviousHandlerCalls = gPreviousHandlerCalls + 1;
}

} // namespace

class TSessionEndTest : public QObject
{
    Q_OBJECT

private slots:
    void sigtermCallsHandlerFromEventLoop()
    {
        int calls = 0;
        TSessionEndWatcher watcher([&calls] { ++calls; });
        QCOMPARE(::raise(SIGTERM), 0);
        // The signal handler only wrote to the pipe; the handler waits for the event loop.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        ::kill(::getpid(), SIGTERM);
        QTRY_COMPARE(calls, 2);
    }

    void quitRequestEndsButCommitRequestDoesNot()
    {
        // Qt turns the session manager's last word ("die") into a quit request to the application.
        int ends = 0;
        int commits = 0;
        TSessionEndWatcher watcher([&ends] { ++ends; }, [&commits] { ++commits; });
        QEvent elsewhere(QEvent::Quit);
        QObject bystander;
        QCoreApplication::sendEvent(&bystander, &elsewhere);
        QCOMPARE(ends, 0);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QCOMPARE(ends, 1);
        QCOMPARE(commits, 0);
    }

    void previousDispositionReturnsWithWatcher()
    {
        struct sigaction counting = {};
        counting.sa_handler = CountTerm;
        sigemptyset(&counting.sa_mask);
        struct sigaction original = {};
        QCOMPARE(::sigaction(SIGTERM, &counting, &original), 0);

        int calls = 0;
        {
            TSessionEndWatcher watcher([&calls] { ++calls; });
            ::raise(SIGTERM);
            QTRY_COMPARE(calls, 1);
            QCOMPARE(int(gPreviousHandlerCalls), 0);
        }
        ::raise(SIGTERM);
        QCOMPARE(int(gPreviousHandlerCalls), 1);
        QCOMPARE(calls, 1);
        ::sigaction(SIGTERM, &original, nullptr);
    }

    void oneWatcherAtATime()
    {
        int calls = 0;
        TSessionEndWatcher first([&calls] { ++calls; });
        try {
            TSessionEndWatcher second([] {});
            QFAIL("a second watcher was accepted");
        } catch (const Exception &error) {
            QCOMPARE(typeid(error), typeid(Exception));
            QCOMPARE(error.Message(), std::string("A session-end watcher exists already."));
        }
        // The refused second one must not have taken over or undone the first one's signal pipe.
        ::raise(SIGTERM);
        QTRY_COMPARE(calls, 1);
    }
};

QTEST_MAIN(TSessionEndTest)
#include "sessionend_test.moc"
