// Action images from the program's own drawings in its resources, in the palette's colours; a desktop
// icon theme that has the whole set draws them instead.
#include "client/shell/ShellImages.h"

#include "common/controls/RowTint.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>
#include <initializer_list>
#include <utility>

namespace lumora {

namespace {

struct TShellImageName
{
    int Index;
    const char *File;
    const char *ThemeName; // the freedesktop icon name of the same meaning
};

constexpr std::array<TShellImageName, 9> ShellImageNames {{
    {0, "close", "window-close"},
    {1, "view", "document-print-preview"},
    {2, "refresh", "view-refresh"},
    {3, "delete", "edit-delete"},
    {4, "print", "document-print"},
    {5, "copy", "edit-copy"},
    {7, "save", "document-save"},
    {8, "sort-count", "view-sort-descending"},
    {9, "sort-user", "view-sort-ascending"},
}};

// The drawings' colours and what a dark palette draws instead: dark lines would vanish on a dark tool
// bar, and white sheets would glare there.
constexpr std::array<std::pair<const char *, const char *>, 5> DarkPaletteColours {{
    {"#34465e", "#dfe6ef"}, // lines
    {"#dce8f7", "#3c4d66"}, // light fills
    {"#ffffff", "#2c3645"}, // sheets of paper
    {"#2f6fb5", "#79b0ee"}, // blue marks
    {"#b03a2e", "#ee7b6f"}, // red marks
}};

QByteArray ShellImageDrawing(const char *file, const QPalette &palette)
{
    QFile resource(QStringLiteral(":/lumora/images/%1.svg").arg(QString::fromLatin1(file)));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    QByteArray drawing = resource.readAll();
    if (IsDarkPalette(palette))
        for (const auto &[light, dark] : DarkPaletteColours)
            drawing.replace(light, dark);
    return drawing;
}

// A theme that lacks one of them would mix its look with ours in one tool bar.
bool ThemeHasWholeSet()
{
    for (const TShellImageName &name : ShellImageNames)
        if (!QIcon::hasThemeIcon(QString::fromLatin1(name.ThemeName)))
            return false;
    return true;
}

// The picture rendered at each of `sizes`; empty when it could not be read.
QIcon RenderedIcon(QSvgRenderer &renderer, std::initializer_list<int> sizes)
{
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon ShellImage(int index)
{
    return ShellImage(index, QApplication::palette());
}

QIcon ShellImage(int index, const QPalette &palette)
{
    for (const TShellImageName &name : ShellImageNames) {
        if (name.Index != index)
            continue;
        if (ThemeHasWholeSet())
            return QIcon::fromTheme(QString::fromLatin1(name.ThemeName));
        QSvgRenderer renderer(ShellImageDrawing(name.File, palette));
        return RenderedIcon(renderer, {16, 22, 24, 32, 48});
    }
    return {};
}

QIcon LumoraApplicationIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/lumora/icons/lumora.svg"));
    return RenderedIcon(renderer, {16, 22, 24, 32, 48, 64, 128, 256});
}

} // namespace lumora
