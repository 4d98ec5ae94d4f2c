// The system tray icon's mapping onto QSystemTrayIcon, and the recording stand-in the window tests use.
#include "platform/qt/TrayIcon.h"

#include "tests/support/RecordingTray.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

using namespace lumora;

// A Qt Test class: each private slot runs as one test, and a slot ending in _data supplies the
// table of rows that the slot of the same name runs once per row.
class TTrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Balloons here have no notification area and would go to the desktop's notification
        // service; this test reaches none (the real service is tested in desktopnotification_test).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
    }

    void clicksOnTheIcon_data()
    {
        // Each row pairs one activation reason with how often OnClick and OnDoubleClick must then
        // run.
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("doubleClicks");
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 0 << 1;
        // Trigger counts as one click on its own, so a single click still opens something when the
        // host never reports a double click.
        QTest::newRow("single click, all a StatusNotifierItem host reports")
            << QSystemTrayIcon::Trigger << 1 << 0;
        // Context and MiddleClick reach neither callback, so both counts stay at 0.
        QTest::newRow("context menu request opens nothing") << QSystemTrayIcon::Context << 0 << 0;
        QTest::newRow("middle click opens nothing") << QSystemTrayIcon::MiddleClick << 0 << 0;
    }

    void clicksOnTheIcon()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, clicks);
        QFETCH(int, doubleClicks);
        TSystemTrayIcon tray;
        int clicked = 0;
        int doubleClicked = 0;
        int balloonClicks = 0;
        tray.OnClick = [&clicked] {
            ++clicked;
        };
        tray.OnDoubleClick = [&doubleClicked] {
            ++doubleClicked;
        };
        tray.OnBalloonClick = [&balloonClicks] {
            ++balloonClicks;
        };
        // Emitting the native icon's activated signal directly plays the part of the platform
        // reporting a click, so the test exercises TSystemTrayIcon's own signal connections
        // without a real tray.
        emit tray.Native().activated(reason);
        QCOMPARE(clicked, clicks);
        QCOMPARE(doubleClicked, doubleClicks);
        // In every row, activation never reaches the balloon callback.
        QCOMPARE(balloonClicks, 0);
    }

    void balloonClickAndUnboundCallbacks()
    {
        TSystemTrayIcon tray;
        // Nothing bound yet: the icon's signals must not call an empty function.
        emit tray.Native().activated(QSystemTrayIcon::Trigger);
        emit tray.Native().activated(QSystemTrayIcon::DoubleClick);
        // These three emits must return quietly; had any of them been held back until a callback
        // was bound, the count below would be 2, not 1.
        emit tray.Native().messageClicked();
        int balloonClicks = 0;
        tray.OnBalloonClick = [&balloonClicks] {
            ++balloonClicks;
        };
        emit tray.Native().messageClicked();
        QCOMPARE(balloonClicks, 1);
    }

    void settingsReachTheSystemIcon()
    {
        TSystemTrayIcon tray;
        // The constructor gives the native icon an image with at least one size, even before any
        // setting is made.
        QVERIFY(!tray.Native().icon().isNull());
        QVERIFY(!tray.Native().icon().availableSizes().isEmpty());
        // The hint has surrounding spaces and non-ASCII letters and is compared exactly, so it
        // must reach the tooltip untrimmed and unconverted.
        tray.SetHint(QStringLiteral(" Lumora: 3 dokument i kön "));
        QCOMPARE(tray.Native().toolTip(), QStringLiteral(" Lumora: 3 dokument i kön "));
        QMenu menu;
        tray.SetContextMenu(&menu);
        // The menu is passed on by pointer and stays owned by this test.
        QCOMPARE(tray.Native().contextMenu(), &menu);
        // No notification area and no notification service: the balloon is dropped, not an error.
        QVERIFY(!tray.IsAvailable());
        // Returning without throwing is the whole check here.
        tray.ShowBalloon(QStringLiteral(" Nya dokument i kön."), QStringLiteral("HUVUDBOK,  antal sidor: 4"),
            TBalloonIcon::Info, 10000);
    }

    void recordingTrayRecordsAndFires()
    {
        test::TRecordingTray tray;
        // Every call goes through the ITrayIcon reference, the same interface the window code
        // uses.
        ITrayIcon &icon = tray;
        icon.SetHint(QStringLiteral("a"));
        icon.SetHint(QStringLiteral("b"));
        icon.ShowBalloon(QStringLiteral("T"), QStringLiteral("X"), TBalloonIcon::Info, 10000);
        icon.SetVisible(true);
        QVERIFY(icon.IsAvailable());
        // Available is a plain public field, and IsAvailable reads it back as it stands.
        tray.Available = false;
        QVERIFY(!icon.IsAvailable());
        QCOMPARE(tray.Hint(), QStringLiteral("b"));
        // Hint() gives only the latest text, while Hints keeps every call in order.
        QCOMPARE(tray.Hints.size(), std::size_t {2});
        QVERIFY(
            (tray.Balloons == std::vector<test::TRecordedBalloon> {{"T", "X", TBalloonIcon::Info, 10000}}));
        QVERIFY(icon.IsVisible());
        int opened = 0;
        // Firing before any callback is bound must do nothing, so opened is still 0 here.
        tray.Click();
        tray.DoubleClick();
        icon.OnClick = [&opened] {
            opened += 10;
        };
        icon.OnDoubleClick = [&opened] {
            ++opened;
        };
        tray.Click();
        tray.DoubleClick();
        // 11 is 10 from the one bound click plus 1 from the one bound double click, so each fires
        // only its own callback, once.
        QCOMPARE(opened, 11);
    }
};

// QTEST_MAIN supplies main(); the moc include that follows is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TTrayIconTest)
#include "trayicon_test.moc"
