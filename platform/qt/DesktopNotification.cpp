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
        if (!reply.isError())
            FBodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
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

QString TDesktopNotifier::BodyText(const QString &text) const
{
    // The text comes from archive rows: where the service reads markup, a "<" or "&" in it must stay
    // a character and not become a link or an image.
    return FBodyMarkup.value_or(true) ? text.toHtmlEscaped() : text;
}

void TDesktopNotifier::Notify(const QString &title, const QString &text, const QString &iconName, int msecs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = NotificationsCall("Notify");
    // Application, replaced id (none), icon, summary, body, actions (key and label pairs), hints, time.
    call << QStringLiteral("Lumora") << 0u << iconName << title << BodyText(text)
         << QStringList {QLatin1String(NotificationDefaultAction), QStringLiteral("Öppna")} << QVariantMap()
         << msecs;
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
