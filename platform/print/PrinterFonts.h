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

// The archive names its print faces after the fonts of the machines that wrote it ("Courier New",
// "OCRBIV"); a desktop without them would silently draw with some fallback of other metrics and the
// columns would no longer line up. Maps such a name to the installed face that replaces it (Courier
// New's metrics, the OCR-B face), registers that replacement with the font system so that every later
// font of that name draws with it, and returns the family really used. A font that is installed under
// its own name, or a name without a known replacement, is returned unchanged. Needs a running
// QGuiApplication.
std::string ResolvePrinterFont(const std::string &name);

} // namespace lumora
