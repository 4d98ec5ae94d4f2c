// Action images from the style's standard pixmaps, with themed icons where the style has none.
#include "client/shell/ShellImages.h"

#include <QApplication>
#include <QStyle>

namespace lumora {

QIcon ShellImage(int index)
{
    QStyle *style = QApplication::style();
    if (style == nullptr)
        return {};
    switch (index) {
    case 0:
        return style->standardIcon(QStyle::SP_DialogCloseButton);
    case 1:
        return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case 2:
        return style->standardIcon(QStyle::SP_BrowserReload);
    case 3:
        return style->standardIcon(QStyle::SP_TrashIcon);
    case 4:
        return QIcon::fromTheme(QStringLiteral("document-print"), style->standardIcon(QStyle::SP_FileIcon));
    case 5:
        return QIcon::fromTheme(QStringLiteral("edit-copy"), style->standardIcon(QStyle::SP_FileLinkIcon));
    case 7:
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 8:
        return style->standardIcon(QStyle::SP_ArrowDown);
    case 9:
        return style->standardIcon(QStyle::SP_ArrowUp);
    default:
        return {};
    }
}

} // namespace lumora
