// The notification-area icon behind a small interface, so that the queue window can be tested
// with a recording stand-in.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lumora {

class TDesktopNotifier;

enum class TBalloonIcon { None, Info, Warning, Error };

class ITrayIcon
{
public:
    virtual ~ITrayIcon() = default;

    virtual void SetHint(const QString &text) = 0;
    // A balloon may not be shown at all where the platform has none; it is not retried.
    virtual void ShowBalloon(const QString &title, const QString &text, TBalloonIcon icon, int msecs) = 0;
    // The menu is not owned.
    virtual void SetContextMenu(QMenu *menu) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Whether the desktop has a notification area to show the icon in. Without one the icon is no
    // way back to a hidden window, and balloons go out as desktop notifications.
    virtual bool IsAvailable() const = 0;

    // A single click: hosts that speak StatusNotifierItem (KDE Plasma, GNOME's AppIndicator
    // extension) report a click on the icon only as this.
    std::function<void()> OnClick;
    std::function<void()> OnDoubleClick;
    // A click on the balloon, or on the desktop notification that stands in for it.
    std::function<void()> OnBalloonClick;
};

// The icon Lumora shows in the notification area: a small painted print-out.
QIcon LumoraTrayImage();

// ITrayIcon on QSystemTrayIcon; without a notification area, balloons become desktop notifications.
class TSystemTrayIcon : public QObject, public ITrayIcon
{
    Q_OBJECT

public:
    explicit TSystemTrayIcon(QObject *parent = nullptr);
    ~TSystemTrayIcon() override;

    void SetHint(const QString &text) override;
    void ShowBalloon(const QString &title, const QString &text, TBalloonIcon icon, int msecs) override;
    void SetContextMenu(QMenu *menu) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override;
    bool IsAvailable() const override;

    QSystemTrayIcon &Native() { return *FIcon; }

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
    // Made on the first alert that needs it: a desktop with a notification area never uses the bus.
    std::unique_ptr<TDesktopNotifier> FNotifier;
};

} // namespace lumora
