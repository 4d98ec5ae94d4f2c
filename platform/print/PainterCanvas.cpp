// The page canvas over a QPainter.
#include "platform/print/PainterCanvas.h"

#include "platform/core/CodePage.h"
#include "platform/print/PrinterFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace lumora {

TPainterCanvas::TPainterCanvas(
    QPainter &painter, int width, int height, int dpi, int codePage, std::function<void()> newPage)
    : FPainter(painter)
    , FWidth(width)
    , FHeight(height)
    , FDpi(dpi)
    , FCodePage(codePage)
    , FNewPage(std::move(newPage))
{
    // A transparent background lets over-printed rows show through. A pixel size is set so that
    // FontHeight returns pixels from the start.
    FPainter.setBackgroundMode(Qt::TransparentMode);
    FPainter.setPen(Qt::black);
    FFont.setPixelSize(1);
    FPainter.setFont(FFont);
}

void TPainterCanvas::SetFontName(const std::string &name)
{
    // QPainter keeps its own copy of the font, so every change to FFont is applied to the painter
    // again; otherwise drawing would go on in the old font.
    FFont.setFamily(QString::fromStdString(ResolvePrinterFont(name)));
    FPainter.setFont(FFont);
}

void TPainterCanvas::SetFontHeight(int height)
{
    // A pixel size must be positive, so zero or less becomes 1.
    FFont.setPixelSize(std::max(height, 1));
    FPainter.setFont(FFont);
}

void TPainterCanvas::SetAntialiased(bool on)
{
    FFont.setStyleStrategy(on ? QFont::PreferDefault : QFont::NoAntialias);
    FPainter.setFont(FFont);
}

int TPainterCanvas::FontHeight() const
{
    return FFont.pixelSize();
}

int TPainterCanvas::TextWidth(std::string_view text)
{
    // Measures the converted characters, not the archive's bytes.
    return FPainter.fontMetrics().horizontalAdvance(Text(text));
}

void TPainterCanvas::DrawText(int x, int y, std::string_view text)
{
    // The layouts give the top of the line; the painter places text by its baseline.
    FPainter.drawText(QPoint(x, y + FPainter.fontMetrics().ascent()), Text(text));
}

void TPainterCanvas::NewPage()
{
    // Without a callback the surface stays on one page; the print job's callback raises EPrinter
    // when the writer cannot start a page.
    if (FNewPage)
        FNewPage();
}

QString TPainterCanvas::Text(std::string_view bytes) const
{
    // The bytes are read in the archive's code page through UTF-8 into a QString.
    return QString::fromStdString(CodePageToUtf8(bytes, FCodePage));
}

} // namespace lumora
