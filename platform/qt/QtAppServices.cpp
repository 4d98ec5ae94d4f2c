// The application services on Qt: events, override cursors, the error box and the program's end.
#include "platform/qt/QtAppServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace lumora {

void TQtAppServices::ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TQtAppServices::BeginWaitCursor(TWaitCursor kind)
{
    ++FWaitCursorDepth;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(kind == TWaitCursor::SQLWait ? Qt::BusyCursor : Qt::WaitCursor);
}

void TQtAppServices::EndWaitCursor()
{
    // An unmatched End must not take away an override cursor someone else set.
    if (FWaitCursorDepth == 0)
        return;
    --FWaitCursorDepth;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void TQtAppServices::ShowError(const std::string &message)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        IAppServices::ShowError(message);
        return;
    }
    // A dialog with a parent is centred over it; without one Qt centres it on the screen.
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
        QString::fromStdString(message), QMessageBox::Ok, FMainWindow.data());
    box.setDefaultButton(QMessageBox::Ok);
    // exec() runs its own event loop, so the box appears also before the application's loop runs.
    box.exec();
}

bool TQtAppServices::MainWindowVisible() const
{
    return FMainWindow && FMainWindow->isVisible();
}

void TQtAppServices::Terminate()
{
    FTerminating = true;
    // Queued, so that the caller's work unwinds first and the loop that is running then ends.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool TQtAppServices::Terminating() const
{
    return FTerminating || QCoreApplication::closingDown();
}

} // namespace lumora
