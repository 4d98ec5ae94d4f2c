// The fixed-pitch fonts a printer can print with.
#pragma once

#include <string>
#include <vector>

namespace lumora {

struct TFontFace
{
    std::string Name; // UTF-8
    bool TrueType = false; // an outline font that scales smoothly to every size
};

// CUPS printers have no fonts of their own: pages are drawn by the font system of the desktop, so the
// printer's fixed-pitch faces are the desktop's, in the order the font system lists them. Needs a
// running QGuiApplication.
std::vector<TFontFace> FixedPitchFontFaces();

} // namespace lumora
