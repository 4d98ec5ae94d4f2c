// The system tray icon's mapping onto QSystemTrayIcon, and the recording stand-in the window tests use.
#include "platform/qt/TrayIcon.h"

#include "tests/support/RecordingTray.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

using namespace lumora;

class TTrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyDoubleClickOpens_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("doubleClicks");
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1;
        QTest::newRow("single click must not open") << QSystemTrayIcon::Trigger << 0;
        QTest::newRow("context menu request must not open") << QSystemTrayIcon::Context << 0;
        QTest::newRow("middle click must not open") << QSystemTrayIcon::MiddleClick << 0;
    }

    void onlyDoubleClickOpens()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, doubleClicks);
        TSystemTrayIcon tray;
        int opened = 0;
        int balloonClicks = 0;
        tray.OnDoubleClick = [&opened] {
            ++opened;
        };
        tray.OnBalloonClick = [&balloonClicks] {
            ++balloonClicks;
        };
        emit tray.Native().activated(reason);
        QCOMPARE(opened, doubleClicks);
        QCOMPARE(balloonClicks, 0);
    }

    void balloonClickAndUnboundCallbacks()
    {
        TSystemTrayIcon tray;
        // Nothing bound yet: the icon's signals must not call an empty function.
        emit tray.Native().activated(QSystemTrayIcon::DoubleClick);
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
        QVERIFY(!tray.Native().icon().isNull());
        QVERIFY(!tray.Native().icon().availableSizes().isEmpty());
        tray.SetHint(QStringLiteral(" Lumora: 3 dokument i kön "));
        QCOMPARE(tray.Native().toolTip(), QStringLiteral(" Lumora: 3 dokument i kön "));
        QMenu menu;
        tray.SetContextMenu(&menu);
        QCOMPARE(tray.Native().contextMenu(), &menu);
        // A balloon where the platform has no notification area is dropped, not an error.
        tray.ShowBalloon(QStringLiteral(" Nya dokument i kön."), QStringLiteral("HUVUDBOK,  antal sidor: 4"),
            TBalloonIcon::Info, 10000);
    }

    void recordingTrayRecordsAndFires()
    {
        test::TRecordingTray tray;
        ITrayIcon &icon = tray;
        icon.SetHint(QStringLiteral("a"));
        icon.SetHint(QStringLiteral("b"));
        icon.ShowBalloon(QStringLiteral("T"), QStringLiteral("X"), TBalloonIcon::Info, 10000);
        icon.SetVisible(true);
        QCOMPARE(tray.Hint(), QStringLiteral("b"));
        QCOMPARE(tray.Hints.size(), std::size_t {2});
        QVERIFY(
            (tray.Balloons == std::vector<test::TRecordedBalloon> {{"T", "X", TBalloonIcon::Info, 10000}}));
        QVERIFY(icon.IsVisible());
        int opened = 0;
        tray.DoubleClick();
        icon.OnDoubleClick = [&opened] {
            ++opened;
        };
        tray.DoubleClick();
        QCOMPARE(opened, 1);
    }
};

QTEST_MAIN(TTrayIconTest)
#include "trayicon_test.moc"
