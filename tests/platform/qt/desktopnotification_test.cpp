// Alerts without a notification area: the tray icon's balloon goes out as a desktop notification over
// a real private session bus (dbus-daemon), to a notification service this test plays, which records
// what it is sent and reports clicks the way a desktop's service does.
#include "platform/qt/DesktopNotification.h"
#include "platform/qt/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace lumora;

namespace {

constexpr int WaitMsecs = 30000;

struct TNotification
{
    QString Application;
    uint ReplacesId = 0;
    QString Icon;
    QString Title;
    QString Body;
    QStringList Actions;
    int Msecs = 0;
};

// The desktop's notification service on the bus as org.freedesktop.Notifications defines it:
// Notify answers with a new id; a click is told to everyone by ActionInvoked.
class TNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit TNotificationService(QStringList capabilities)
        : FCapabilities(std::move(capabilities))
    { }

    std::vector<TNotification> Received;

public slots:
    QStringList GetCapabilities() { return FCapabilities; }
    uint Notify(const QString &application, uint replacesId, const QString &icon, const QString &title,
        const QString &body, const QStringList &actions, const QVariantMap &, int msecs)
    {
        Received.push_back({application, replacesId, icon, title, body, actions, msecs});
        return FNextId++;
    }
    void CloseNotification(uint) { }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("lumora-test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recording");
    }

private:
    QStringList FCapabilities;
    uint FNextId = 41;
};

// The service on a connection of its own, registered under the well-known name while it lives.
class TServiceOnBus
{
public:
    explicit TServiceOnBus(QStringList capabilities)
        : FService(std::move(capabilities))
        , FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service")))
    {
        FBus.registerObject(QLatin1String(NotificationsPath), &FService, QDBusConnection::ExportAllSlots);
        FRegistered = FBus.registerService(QLatin1String(NotificationsService));
    }
    ~TServiceOnBus()
    {
        FBus.unregisterService(QLatin1String(NotificationsService));
        FBus.unregisterObject(QLatin1String(NotificationsPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }
    bool Registered() const { return FRegistered; }
    TNotificationService &Service() { return FService; }

    // What a click on the notification (or one of another program's) makes the service send.
    void Click(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(NotificationsPath),
            QLatin1String(NotificationsInterface), QStringLiteral("ActionInvoked"));
        signal << id << action;
        FBus.send(signal);
    }

private:
    TNotificationService FService;
    QDBusConnection FBus;
    bool FRegistered = false;
};

} // namespace

class TDesktopNotificationTest : public QObject
{
    Q_OBJECT

private slots:
    void balloonWithoutTrayBecomesDesktopNotification_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("service reads markup: archive text stays text")
            << QStringList {"actions", "body", "body-markup"} << "R&amp;D &lt;LISTA&gt;,  antal sidor: 3";
        QTest::newRow("plain-text service: text as it is")
            << QStringList {"actions", "body"} << "R&D <LISTA>,  antal sidor: 3";
    }

    void balloonWithoutTrayBecomesDesktopNotification()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        TServiceOnBus bus(capabilities);
        QVERIFY(bus.Registered());

        TSystemTrayIcon tray;
        QVERIFY2(!tray.IsAvailable(), "the offscreen desktop has no notification area");
        int balloonClicks = 0;
        tray.OnBalloonClick = [&balloonClicks] {
            ++balloonClicks;
        };
        // The first alert waits for the service to say whether it reads markup.
        for (const std::size_t count : {1, 2}) {
            tray.ShowBalloon(QStringLiteral(" Nya dokument i kön."),
                QStringLiteral("R&D <LISTA>,  antal sidor: 3"), TBalloonIcon::Info, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(bus.Service().Received.size(), count, WaitMsecs);
            QCOMPARE(bus.Service().Received.back().Body, body);
        }

        const TNotification &sent = bus.Service().Received.back();
        QCOMPARE(sent.Application, QStringLiteral("Lumora"));
        QCOMPARE(sent.ReplacesId, 0u);
        QCOMPARE(sent.Icon, QStringLiteral("dialog-information"));
        QCOMPARE(sent.Title, QStringLiteral(" Nya dokument i kön."));
        QCOMPARE(sent.Body, body);
        QCOMPARE(sent.Msecs, 10000);
        QVERIFY2(sent.Actions.size() == 2 && sent.Actions.front() == QLatin1String("default"),
            "a click on the notification itself must be reported");

        // The first notification (41) is old news, another program's (7) is none of ours, and a
        // button that is not the notification itself opens nothing.
        bus.Click(41, QStringLiteral("default"));
        bus.Click(7, QStringLiteral("default"));
        bus.Click(42, QStringLiteral("other"));
        bus.Click(42, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(balloonClicks, 1, WaitMsecs);
        // The clicks arrive in order, so the one counted was the last one sent.
        bus.Click(42, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(balloonClicks, 2, WaitMsecs);
    }
};

// The test runs on a private session bus of its own, so that nothing reaches the desktop of whoever
// runs it: it starts itself again under dbus-run-session.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("LUMORA_PRIVATE_BUS")) {
        ::setenv("LUMORA_PRIVATE_BUS", "1", 1);
        std::vector<char *> command {const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
        command.insert(command.end(), argv, argv + argc);
        command.push_back(nullptr);
        ::execvp(command[0], command.data());
        std::perror("desktopnotification_test: dbus-run-session");
        return 1;
    }
    QApplication application(argc, argv);
    TDesktopNotificationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktopnotification_test.moc"
