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

    std::function<void()> OnDoubleClick;
    std::function<void()> OnBalloonClick;
};

// The icon Lumora shows in the notification area: a small painted print-out.
QIcon LumoraTrayImage();

// ITrayIcon on QSystemTrayIcon.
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

    QSystemTrayIcon &Native() { return *FIcon; }

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
};

} // namespace lumora
