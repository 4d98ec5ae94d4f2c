// The preview's picture of a page: the A4 bitmap and the rows laid out on it.
#include "client/preview/PageImage.h"

#include "client/model/LumoraObjects.h"
#include "client/model/PageSearch.h"
#include "common/imaging/BitmapQt.h"
#include "common/imaging/csImagingObjects.h"
#include "platform/print/PainterCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

int RoundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}

// The bitmap's resolution mark: 12 pixels per millimetre, what the page was drawn at.
constexpr std::int32_t PrintPixelsPerMetre = 12000;

} // namespace

void SizePageBitmap(TcsBitmap &bitmap, const TPrintFile *document, int resolution)
{
    const int perMillimetre = RoundToInt(resolution / MillimetresPerInch);
    const bool portrait = !document || document->IsPortrait();
    const int shortSide = 210 * perMillimetre;
    const int longSide = 297 * perMillimetre;
    bitmap.AllocateDIB(
        portrait ? shortSide : longSide, portrait ? longSide : shortSide, TPixelFormat::pf24bit);
    if (TBitmapInfoHeader *header = bitmap.InfoHeader()) {
        header->biXPelsPerMeter = PrintPixelsPerMetre;
        header->biYPelsPerMeter = PrintPixelsPerMetre;
    }
}

TPageLayout DrawPage(
    TOutputCanvas &canvas, const TPrintPage &page, int resolution, const std::string &fontName)
{
    const TPrintFile &document = page.Document();
    if (!fontName.empty())
        canvas.SetFontName(fontName);
    TPageLayout layout;
    layout.Margin = RoundToInt(resolution * 5 / MillimetresPerInch);
    const int usableWidth = canvas.PageWidth() - 2 * layout.Margin;
    const int usableHeight = canvas.PageHeight() - 2 * layout.Margin;

    // A font of one pixel is as small as a face gets; below it the loop would never end.
    int fontHeight = RoundToInt(resolution / document.LinesPerInch());
    canvas.SetFontHeight(fontHeight);
    const std::string widest(static_cast<std::size_t>(std::max(document.PageWidth(), 0)), 'W');
    while (fontHeight > 1 && canvas.TextWidth(widest) > usableWidth)
        canvas.SetFontHeight(--fontHeight);

    int pitch = RoundToInt(resolution / document.LinesPerInch());
    while (pitch > 1 && static_cast<long long>(pitch) * document.PageHeight() > usableHeight) {
        --pitch;
        if (pitch < fontHeight) {
            fontHeight = pitch;
            canvas.SetFontHeight(fontHeight);
        }
    }
    layout.FontHeight = fontHeight;
    layout.LinePitch = pitch;
    // Measured over a whole line of cells, so the marks of a search stay on their letters to its end.
    const std::string cells(std::max<std::size_t>(widest.size(), 100), 'W');
    layout.CellWidth = static_cast<double>(canvas.TextWidth(cells)) / static_cast<double>(cells.size());

    for (int index = 0; index < page.RowCount(); ++index) {
        const TPrintRow &row = page.Rows(index);
        canvas.DrawText(layout.Margin, layout.Margin + pitch * (row.LinePosition() - 1), row.Text());
    }
    return layout;
}

TPageLayout RenderPageBitmap(
    TcsBitmap &bitmap, const TPrintPage &page, int resolution, const std::string &fontName)
{
    QImage picture = StorageImage(bitmap);
    if (picture.isNull())
        return {};
    QPainter painter(&picture);
    painter.setTransform(PictureToStorage(bitmap));
    TPainterCanvas canvas(painter, bitmap.Width(), bitmap.Height(), resolution, page.Document().CodePage());
    // The page is shown reduced several times over, which smooths the edges of its letters anyway;
    // unsmoothed glyphs take a third of the time on 24-bit pixels.
    canvas.SetAntialiased(false);
    return DrawPage(canvas, page, resolution, fontName);
}

QRect HitCells(const TPageLayout &layout, const TSearchHit &hit)
{
    const int left = layout.Margin + RoundToInt((hit.Column - 1) * layout.CellWidth);
    const int right = layout.Margin + RoundToInt((hit.Column - 1 + hit.Length) * layout.CellWidth);
    const int top = layout.Margin + layout.LinePitch * (hit.Line - 1);
    return {left, top, right - left, layout.FontHeight};
}

void MarkSearchHits(TcsBitmap &bitmap, const TPageLayout &layout, const std::vector<TSearchHit> &hits,
    const TSearchHit *current)
{
    QImage picture = StorageImage(bitmap);
    if (picture.isNull() || hits.empty())
        return;
    QPainter painter(&picture);
    painter.setTransform(PictureToStorage(bitmap));
    // Multiplied in, as a highlighter pen lays its colour over paper and print alike.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setPen(Qt::NoPen);
    for (const TSearchHit &hit : hits)
        painter.fillRect(
            HitCells(layout, hit), current && hit == *current ? QColor(255, 150, 40) : QColor(255, 236, 100));
}

} // namespace lumora
