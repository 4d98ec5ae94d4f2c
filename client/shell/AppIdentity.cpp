// The program's names and icon as the desktop sees them.
#include "client/shell/AppIdentity.h"

#include "client/shell/AboutDialog.h"
#include "client/shell/ShellImages.h"

#include <QGuiApplication>

namespace lumora {

void ApplyLumoraIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("BRASTA"));
    // The error boxes take their title from it. No display name is set: Qt would append it to every
    // window's caption, and the captions are the program's own texts.
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationVersion(LumoraVersion());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(LumoraDesktopFileName));
    QGuiApplication::setWindowIcon(LumoraApplicationIcon());
}

} // namespace lumora
