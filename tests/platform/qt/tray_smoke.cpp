// Smoke test under a real X server with a notification-area host: the tray icon is embedded and a
// balloon can be shown without error. Run through with_tray_host.sh.
#include "platform/qt/TrayIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

// Runs the event loop until `done` holds or `msecs` have passed.
template<typename Predicate> bool WaitFor(Predicate done, int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > msecs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// Generous: the machine may be busy with a build beside the tests; each wait ends when its condition holds.
constexpr int WaitMsecs = 120000;

int Fail(const char *message)
{
    std::fprintf(stderr, "tray smoke test: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return Fail("needs the xcb platform (run through with_tray_host.sh)");
    if (!WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, WaitMsecs))
        return Fail("no notification-area host appeared");

    lumora::TSystemTrayIcon tray;
    tray.SetHint(QStringLiteral(" Lumora: 2 dokument i kön "));
    tray.SetVisible(true);
    if (!tray.IsVisible())
        return Fail("the icon did not become visible");
    if (!WaitFor([&] { return !tray.Native().geometry().isEmpty(); }, WaitMsecs))
        return Fail("the host never embedded the icon");

    tray.ShowBalloon(QStringLiteral(" Nya dokument i kön."), QStringLiteral("FAKTURA,  antal sidor: 3"),
        lumora::TBalloonIcon::Info, 10000);
    // Without a desktop notification service Qt draws the balloon itself as a top-level widget.
    // Mapped: the X server shows it, so the screenshot below has it.
    const auto balloonShown = [] {
        for (const QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->testAttribute(Qt::WA_Mapped)
                && qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0)
                return true;
        }
        return false;
    };
    if (!WaitFor(balloonShown, WaitMsecs))
        return Fail("no balloon appeared");

    if (argc > 1) {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        for (const QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                std::printf("balloon %s at %d,%d %dx%d\n", widget->metaObject()->className(), widget->x(),
                    widget->y(), widget->width(), widget->height());
        }
        if (!screen.save(QString::fromLocal8Bit(argv[1])))
            return Fail("could not save the screenshot");
    }
    std::printf("tray icon embedded at %d,%d %dx%d; balloon shown\n", tray.Native().geometry().x(),
        tray.Native().geometry().y(), tray.Native().geometry().width(), tray.Native().geometry().height());
    return 0;
}
