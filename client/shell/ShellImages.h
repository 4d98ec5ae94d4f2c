// The program's own pictures: the images of the queue window's actions and the application icon.
#pragma once

#include <QIcon>

class QPalette;

namespace lumora {

// 0 close, 1 view, 2 refresh, 3 delete, 4 print, 5 copy, 7 save, 8 sort by count, 9 sort by user; an
// index without an image gives an empty icon. Drawn in colours that read on `palette`, light or dark
// (the application's by default); the desktop's icon theme draws them where it has all of them, so that
// one tool bar never mixes two looks.
QIcon ShellImage(int index);
QIcon ShellImage(int index, const QPalette &palette);

// Lumora's mark, on every window and in the desktop's task switcher.
QIcon LumoraApplicationIcon();

} // namespace lumora
