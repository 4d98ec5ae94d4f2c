// A tray icon that records what the window asks of it and fires its callbacks on cue.
#pragma once

#include "platform/qt/TrayIcon.h"

#include <QMenu>
#include <QPointer>
#include <QString>

#include <vector>

namespace lumora::test {

struct TRecordedBalloon
{
    QString Title;
    QString Text;
    TBalloonIcon Icon = TBalloonIcon::None;
    int Msecs = 0;

    friend bool operator==(const TRecordedBalloon &, const TRecordedBalloon &) = default;
};

class TRecordingTray : public ITrayIcon
{
public:
    void SetHint(const QString &text) override { Hints.push_back(text); }
    void ShowBalloon(const QString &title, const QString &text, TBalloonIcon icon, int msecs) override
    {
        Balloons.push_back({title, text, icon, msecs});
    }
    void SetContextMenu(QMenu *menu) override { Menu = menu; }
    void SetVisible(bool visible) override { Visible = visible; }
    bool IsVisible() const override { return Visible; }
    bool IsAvailable() const override { return Available; }

    // The hint last set, empty when none was.
    QString Hint() const { return Hints.empty() ? QString() : Hints.back(); }

    // What a user's click, double click or balloon click would do; nothing while no callback is bound.
    void Click()
    {
        if (OnClick)
            OnClick();
    }
    void DoubleClick()
    {
        if (OnDoubleClick)
            OnDoubleClick();
    }
    void ClickBalloon()
    {
        if (OnBalloonClick)
            OnBalloonClick();
    }

    std::vector<QString> Hints;
    std::vector<TRecordedBalloon> Balloons;
    QPointer<QMenu> Menu;
    bool Visible = false;
    // False plays a desktop without a notification area.
    bool Available = true;
};

} // namespace lumora::test
