// The Qt application services: nested wait cursors, the error box, visibility and the program's end.
#include "platform/qt/QtAppServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace lumora;

namespace {

// Shape of the application's override cursor, or nullopt when none is set, so tests can also check
// that every override was removed.
std::optional<Qt::CursorShape> OverrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// What the error box looked like when it was up, read before it is closed with OK.
struct TSeenBox
{
    bool Seen = false;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int ButtonCount = 0;
    // True only when Ok is the box's sole standard button.
    bool OnlyOk = false;
    // Compared with the main window, or with null when none was set.
    QWidget *Parent = nullptr;
};

// Queues a zero-delay timer that fires only once an event loop runs, here the message box's own
// modal loop; it records the box, then clicks OK so the box returns. seen is captured by reference
// and must outlive the box.
void CloseNextBoxWithOk(TSeenBox &seen)
{
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no modal box, seen.Seen stays false and the test fails on it.
        if (!box)
            return;
        seen.Seen = true;
        seen.Text = box->text();
        seen.Icon = box->icon();
        seen.ButtonCount = static_cast<int>(box->buttons().size());
        seen.OnlyOk = box->standardButtons() == QMessageBox::Ok;
        seen.Parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

class TQtAppServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void waitCursorsNest()
    {
        TQtAppServices services;
        services.BeginWaitCursor(TWaitCursor::HourGlass);
        // HourGlass shows as Qt::WaitCursor; SQLWait as Qt::BusyCursor.
        QCOMPARE(OverrideShape(), Qt::WaitCursor);
        services.BeginWaitCursor(TWaitCursor::SQLWait);
        QCOMPARE(OverrideShape(), Qt::BusyCursor);
        QCOMPARE(services.WaitCursorDepth(), 2);
        services.EndWaitCursor();
        // Ending the inner wait brings back the outer shape, not the default cursor.
        QCOMPARE(OverrideShape(), Qt::WaitCursor);
        services.EndWaitCursor();
        QCOMPARE(OverrideShape(), std::nullopt);
    }

    void unmatchedEndLeavesOthersCursorAlone()
    {
        TQtAppServices services;
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        // At depth 0 the end call is ignored, so the cross cursor set outside the services stays.
        services.EndWaitCursor();
        QCOMPARE(OverrideShape(), Qt::CrossCursor);
        QCOMPARE(services.WaitCursorDepth(), 0);
        // Removes the test's own override so later tests start without one.
        QGuiApplication::restoreOverrideCursor();
    }

    void guardRestoresCursorWhenWorkFails()
    {
        TQtAppServices services;
        // Installs these services for the scope, so the guards, which take no services argument,
        // act on this instance.
        TAppServicesInstaller installed(services);
        try {
            TWaitCursorGuard outer;
            TWaitCursorGuard inner(TWaitCursor::SQLWait);
            // Unwinding destroys inner and then outer, each ending its own wait, so depth returns
            // to 0.
            throw std::runtime_error("server gone");
        } catch (const std::runtime_error &) { }
        QCOMPARE(OverrideShape(), std::nullopt);
        QCOMPARE(services.WaitCursorDepth(), 0);
    }

    void errorBoxIsCriticalWithOneOkOverMainWindow_data()
    {
        QTest::addColumn<bool>("withMainWindow");
        QTest::newRow("over the main window") << true;
        QTest::newRow("on the screen while there is no main window") << false;
    }

    void errorBoxIsCriticalWithOneOkOverMainWindow()
    {
        QFETCH(bool, withMainWindow);
        TQtAppServices services;
        QWidget window;
        if (withMainWindow) {
            services.SetMainWindow(&window);
            window.show();
        }
        TSeenBox seen;
        CloseNextBoxWithOk(seen);
        // No event loop runs here: the box must show and wait by itself.
        services.ShowError("Databasserver ODB, 8888 svarar inte ...");
        QVERIFY2(seen.Seen, "no modal message box appeared");
        QCOMPARE(seen.Text, QStringLiteral("Databasserver ODB, 8888 svarar inte ..."));
        QCOMPARE(seen.Icon, QMessageBox::Critical);
        QCOMPARE(seen.ButtonCount, 1);
        QVERIFY(seen.OnlyOk);
        // Without a main window the box has no parent and appears on the screen alone.
        QCOMPARE(seen.Parent, withMainWindow ? &window : nullptr);
    }

    void mainWindowVisibility()
    {
        TQtAppServices services;
        // With no main window set, visibility is false.
        QVERIFY(!services.MainWindowVisible());
        auto window = std::make_unique<QWidget>();
        services.SetMainWindow(window.get());
        QVERIFY(!services.MainWindowVisible());
        window->show();
        QVERIFY(services.MainWindowVisible());
        window->hide();
        QVERIFY(!services.MainWindowVisible());
        window->show();
        // The window is destroyed while shown; the services must then report no window rather than
        // reach the freed one.
        window.reset();
        QVERIFY2(!services.MainWindowVisible(), "a destroyed main window must not be reached");
        QCOMPARE(services.MainWindow(), nullptr);
    }

    void processMessagesRunsPendingWork()
    {
        TQtAppServices services;
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        services.ProcessMessages();
        QVERIFY(ran);
    }

    void terminateEndsTheLoopAfterTheCallerReturns()
    {
        TQtAppServices services;
        QVERIFY(!services.Terminating());
        bool laterWorkRan = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                services.Terminate();
                // The request takes effect once control is back in the loop; the caller runs on.
                QVERIFY(services.Terminating());
                laterWorkRan = true;
            },
            Qt::QueuedConnection);
        // The queued lambda runs inside exec; exec returns 0 only after that lambda has finished.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(laterWorkRan);
        QVERIFY2(services.Terminating(), "Terminating must stay true once asked");
    }
};

QTEST_MAIN(TQtAppServicesTest)
#include "qtappservices_test.moc"
