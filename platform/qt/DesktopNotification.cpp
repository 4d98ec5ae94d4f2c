// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include "platform/qt/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace lumora {

namespace {

QDBusMessage NotificationsCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(NotificationsService),
        QLatin1String(NotificationsPath), QLatin1String(NotificationsInterface), QLatin1String(method));
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    FConnected = bus.connect(QLatin1String(NotificationsService), QLatin1String(NotificationsPath),
        QLatin1String(NotificationsInterface), QStringLiteral("ActionInvoked"), this,
        SLOT(ActionInvoked(uint, QString)));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(NotificationsCall("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QStringList> reply = *call;
        // A service that does not answer is taken to read markup: the safe guess for archive text.
        CapabilitiesKnown(reply.isError() || reply.value().contains(QStringLiteral("body-markup")));
        call->deleteLater();
    });
}

TDesktopNotifier::~TDesktopNotifier()
{
    if (FConnected)
        QDBusConnection::sessionBus().disconnect(QLatin1String(NotificationsService),
            QLatin1String(NotificationsPath), QLatin1String(NotificationsInterface),
            QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
}

void TDesktopNotifier::CapabilitiesKnown(bool bodyMarkup)
{
    FBodyMarkup = bodyMarkup;
    const std::vector<TNotification> waiting = std::move(FWaiting);
    FWaiting.clear();
    for (const TNotification &notification : waiting)
        Send(notification);
}

void TDesktopNotifier::Notify(const QString &title, const QString &text, const QString &iconName, int msecs)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    if (FBodyMarkup)
        Send({title, text, iconName, msecs});
    else
        FWaiting.push_back({title, text, iconName, msecs});
}

void TDesktopNotifier::Send(const TNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The text comes from archive rows: where the service reads markup, a "<" or "&" in it must stay
    // a character and not become a link or an image.
    const QString body = *FBodyMarkup ? notification.Text.toHtmlEscaped() : notification.Text;
    QDBusMessage call = NotificationsCall("Notify");
    // Application, replaced id (none), icon, summary, body, actions (key and label pairs), hints, time.
    call << QStringLiteral("Lumora") << 0u << notification.IconName << notification.Title << body
         << QStringList {QLatin1String(NotificationDefaultAction), QStringLiteral("Öppna")} << QVariantMap()
         << notification.Msecs;
    FLatestId.reset();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        const QDBusPendingReply<uint> reply = *pending;
        if (!reply.isError())
            FLatestId = reply.value();
        pending->deleteLater();
    });
}

void TDesktopNotifier::ActionInvoked(uint id, const QString &actionKey)
{
    // The service tells every client of every click; only a click on our latest notification counts.
    if (FLatestId == id && actionKey == QLatin1String(NotificationDefaultAction) && OnClick)
        OnClick();
}

} // namespace lumora
