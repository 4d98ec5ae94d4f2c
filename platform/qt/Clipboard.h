// The system clipboard for the archive's text.
#pragma once

#include <string_view>

namespace lumora {

// Puts `bytes`, text in the archive's code page, on the clipboard as Unicode: converted here, once,
// as text leaves the program. An unsupported code page raises EConvertError. Needs a QGuiApplication.
void SetClipboardText(std::string_view bytes, int codePage);

} // namespace lumora
