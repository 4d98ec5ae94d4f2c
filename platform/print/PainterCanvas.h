// A page canvas over a QPainter: the printer job's pages and the preview's pictures draw through it.
#pragma once

#include "platform/print/OutputCanvas.h"

#include <QFont>

#include <functional>
#include <string>
#include <string_view>

class QPainter;

namespace lumora {

// Black text without a background on whatever the painter paints on, `width` × `height` pixels at `dpi`.
// Faces are looked up through ResolvePrinterFont, text converted from the archive's `codePage`. `newPage`
// starts the next page; without one the surface has a single page.
class TPainterCanvas final : public TOutputCanvas
{
public:
    TPainterCanvas(QPainter &painter, int width, int height, int dpi, int codePage,
        std::function<void()> newPage = nullptr);

    void SetFontName(const std::string &name) override;
    void SetFontHeight(int height) override;
    int FontHeight() const override;
    int TextWidth(std::string_view text) override;
    void DrawText(int x, int y, std::string_view text) override;
    void NewPage() override;
    int PageWidth() const override { return FWidth; }
    int PageHeight() const override { return FHeight; }
    int Dpi() const override { return FDpi; }
    // Off draws glyphs without smoothing their edges, for pictures that are shown reduced.
    void SetAntialiased(bool on);

private:
    QString Text(std::string_view bytes) const;

    QPainter &FPainter;
    QFont FFont;
    int FWidth;
    int FHeight;
    int FDpi;
    int FCodePage;
    std::function<void()> FNewPage;
};

} // namespace lumora
