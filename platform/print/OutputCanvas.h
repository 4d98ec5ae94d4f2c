// The surface a page layout draws on: a printer page or any other page of fixed resolution.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Text is drawn without a background, so over-printed rows show through each other as they did on
// paper. Text is given in the archive's code page; units are the canvas's pixels, with the origin at
// the top left corner of the printable area.
class TOutputCanvas
{
public:
    virtual ~TOutputCanvas() = default;
    virtual void SetFontName(const std::string &name) = 0;
    virtual void SetFontHeight(int height) = 0;
    virtual int FontHeight() const = 0;
    // Width of `text` in the current font.
    virtual int TextWidth(std::string_view text) = 0;
    // `y` is the top of the text's line.
    virtual void DrawText(int x, int y, std::string_view text) = 0;
    virtual void NewPage() = 0;
    // The printable area.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    // Vertical resolution in dots per inch.
    virtual int Dpi() const = 0;
};

} // namespace lumora
