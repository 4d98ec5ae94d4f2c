// Desktop notifications over the session bus (the freedesktop Notifications service), the way an
// alert reaches the user on a desktop without a notification area.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lumora {

inline constexpr const char *NotificationsService = "org.freedesktop.Notifications";
inline constexpr const char *NotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char *NotificationsInterface = "org.freedesktop.Notifications";
// The action a notification server invokes when the notification itself is clicked.
inline constexpr const char *NotificationDefaultAction = "default";

// Sends notifications without waiting for the service: the user-interface thread never blocks on
// it, and a notification nobody shows is simply lost, as a balloon would be. The service is first
// asked what it can do; notifications wait for that answer, so that their text is sent as it reads.
class TDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit TDesktopNotifier(QObject *parent = nullptr);
    ~TDesktopNotifier() override;

    // `iconName` is a name of the freedesktop icon theme ("dialog-information"); `msecs` how long it
    // stays. A click on this notification, the latest one, calls OnClick.
    void Notify(const QString &title, const QString &text, const QString &iconName, int msecs);

    std::function<void()> OnClick;

private slots:
    void ActionInvoked(uint id, const QString &actionKey);

private:
    struct TNotification
    {
        QString Title;
        QString Text;
        QString IconName;
        int Msecs = 0;
    };

    void CapabilitiesKnown(bool bodyMarkup);
    void Send(const TNotification &notification);

    // The id the service gave the latest notification; none until it answered.
    std::optional<uint> FLatestId;
    // Whether the service reads the body as markup; unknown until it answered.
    std::optional<bool> FBodyMarkup;
    std::vector<TNotification> FWaiting;
    bool FConnected = false;
};

} // namespace lumora
