// The archive's text on the system clipboard.
#include "platform/qt/Clipboard.h"

#include "platform/core/CodePage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace lumora {

void SetClipboardText(std::string_view bytes, int codePage)
{
    const std::string utf8 = CodePageToUtf8(bytes, codePage);
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace lumora
