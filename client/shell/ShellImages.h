// The images of the queue window's actions, by their index in the window's image list.
#pragma once

#include <QIcon>

namespace lumora {

// 0 close, 1 view, 2 refresh, 3 delete, 4 print, 5 copy, 7 save, 8 sort by count, 9 sort by user; an
// index without an image gives an empty icon.
QIcon ShellImage(int index);

} // namespace lumora
