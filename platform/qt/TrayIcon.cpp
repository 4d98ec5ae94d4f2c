// The notification-area icon on QSystemTrayIcon and Lumora's painted tray image.
#include "platform/qt/TrayIcon.h"

#include "platform/qt/DesktopNotification.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lumora {

namespace {

// Maps a balloon icon onto Qt's tray message icons; None leaves the switch and gives NoIcon, as
// would any value outside the enum.
QSystemTrayIcon::MessageIcon ToMessageIcon(TBalloonIcon icon)
{
    switch (icon) {
    case TBalloonIcon::Info:
        return QSystemTrayIcon::Information;
    case TBalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case TBalloonIcon::Error:
        return QSystemTrayIcon::Critical;
    case TBalloonIcon::None:
        break;
    }
    return QSystemTrayIcon::NoIcon;
}

// The freedesktop icon theme's name for a balloon's icon.
QString NotificationIconName(TBalloonIcon icon)
{
    switch (icon) {
    case TBalloonIcon::Info:
        return QStringLiteral("dialog-information");
    case TBalloonIcon::Warning:
        return QStringLiteral("dialog-warning");
    case TBalloonIcon::Error:
        return QStringLiteral("dialog-error");
    case TBalloonIcon::None:
        break;
    }
    // None yields an empty name, which ShowBalloon passes on to the desktop notifier as it stands.
    return {};
}

// A sheet of continuous paper with printed lines and a sprocket margin, drawn at one size.
QPixmap PaintPrintout(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is laid out on a 16-by-16 grid scaled to the pixmap: at size 32 one unit is 2
    // pixels, so the sheet spans x 4 to 28 and y 2 to 30.
    const qreal unit = size / 16.0;
    const QRectF sheet(2 * unit, 1 * unit, 12 * unit, 14 * unit);
    painter.setPen(QPen(QColor(0x30, 0x40, 0x60), unit * 0.75));
    painter.setBrush(QColor(0xF4, 0xF8, 0xEE));
    painter.drawRect(sheet);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9C, 0xC8, 0x9C));
    // Three shaded bands, each two units high, start 2, 6 and 10 units below the sheet's top.
    for (int band = 0; band < 3; ++band)
        painter.drawRect(
            QRectF(sheet.left() + unit, sheet.top() + (2 + 4 * band) * unit, 10 * unit, 2 * unit));
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), unit * 0.6));
    // Six lines two units apart from 2.5 units down, so the first, third and fifth fall inside the
    // bands; odd lines end a unit short of even ones, giving a ragged right edge.
    for (int line = 0; line < 6; ++line) {
        const qreal y = sheet.top() + (2.5 + 2 * line) * unit;
        painter.drawLine(
            QPointF(sheet.left() + 2 * unit, y), QPointF(sheet.right() - (line % 2 ? 3 : 2) * unit, y));
    }
    return pixmap;
}

} // namespace

QIcon LumoraTrayImage()
{
    QIcon icon;
    // One pixmap per common tray size, so QIcon can pick a drawn image instead of scaling one; at
    // size 22 a unit is 1.375 pixels.
    for (const int size : {16, 22, 32, 48, 64})
        icon.addPixmap(PaintPrintout(size));
    return icon;
}

TSystemTrayIcon::TSystemTrayIcon(QObject *parent)
    : QObject(parent)
    , FIcon(std::make_unique<QSystemTrayIcon>(LumoraTrayImage()))
{
    // Only Trigger and DoubleClick reach the callbacks; any other activation reason is ignored
    // here.
    connect(FIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && OnClick)
            OnClick();
        else if (reason == QSystemTrayIcon::DoubleClick && OnDoubleClick)
            OnDoubleClick();
    });
    connect(FIcon.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (OnBalloonClick)
            OnBalloonClick();
    });
}

TSystemTrayIcon::~TSystemTrayIcon() = default;

void TSystemTrayIcon::SetHint(const QString &text)
{
    FIcon->setToolTip(text);
}

void TSystemTrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonIcon icon, int msecs)
{
    // Both must hold: a notification area that cannot show messages also falls through to the
    // desktop notifier.
    if (IsAvailable() && QSystemTrayIcon::supportsMessages()) {
        FIcon->showMessage(title, text, ToMessageIcon(icon), msecs);
        return;
    }
    // Without a notification area the balloon would have nowhere to appear.
    if (!FNotifier) {
        FNotifier = std::make_unique<TDesktopNotifier>();
        // The notification's click goes to the same OnBalloonClick as a tray balloon's, so callers
        // need not know which path showed the alert.
        FNotifier->OnClick = [this] {
            if (OnBalloonClick)
                OnBalloonClick();
        };
    }
    FNotifier->Notify(title, text, NotificationIconName(icon), msecs);
}

void TSystemTrayIcon::SetContextMenu(QMenu *menu)
{
    FIcon->setContextMenu(menu);
}

void TSystemTrayIcon::SetVisible(bool visible)
{
    FIcon->setVisible(visible);
}

bool TSystemTrayIcon::IsVisible() const
{
    return FIcon->isVisible();
}

bool TSystemTrayIcon::IsAvailable() const
{
    // Asked anew on each call; nothing is cached here.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace lumora
