// A document page drawn as an A4 picture: the bitmap's size at a resolution and the screen layout of
// the page's rows on any canvas.
#pragma once

#include "platform/print/OutputCanvas.h"

#include <QRect>

#include <string>
#include <vector>

class QPainter;

namespace lumora {

class TcsBitmap;
class TPrintFile;
class TPrintPage;
struct TSearchHit;

// The resolution the preview draws its pages at, in dots per inch.
inline constexpr int PreviewResolution = 300;

// Sizes the bitmap as a 24-bit A4 sheet at `resolution` dots per inch: portrait for a portrait document
// (or none), landscape otherwise. The pixels per millimetre are rounded to a whole number first, so
// 300 dots per inch give 12 and a portrait sheet of 2520 × 3564 pixels.
void SizePageBitmap(TcsBitmap &bitmap, const TPrintFile *document, int resolution);

// What DrawPage settled on, in canvas pixels.
struct TPageLayout
{
    int Margin = 0;
    int FontHeight = 0;
    int LinePitch = 0;
    // The advance of one character at the font height settled on (fractional: a cell of a long line
    // is its width divided by its characters).
    double CellWidth = 0;
};

// Draws the page's rows inside a five millimetre margin of the canvas: the font shrinks from one line
// per line-pitch until PageWidth letters "W" fit the width, the pitch until PageHeight lines fit the
// height (taking the font down with it). An empty `fontName` keeps the canvas's face.
TPageLayout DrawPage(
    TOutputCanvas &canvas, const TPrintPage &page, int resolution, const std::string &fontName);

// Renders the page into `bitmap` (sized by SizePageBitmap) at `resolution`: white sheet, black text.
TPageLayout RenderPageBitmap(
    TcsBitmap &bitmap, const TPrintPage &page, int resolution, const std::string &fontName);

// The character cells a search hit covers on a page drawn with `layout`, in canvas pixels: from the
// top of its line down the font height, across its columns.
QRect HitCells(const TPageLayout &layout, const TSearchHit &hit);

// Marks the hits on a page rendered into `bitmap`: translucent boxes over their cells, through which
// the text stays black; `current` (when among them) in a stronger colour.
void MarkSearchHits(TcsBitmap &bitmap, const TPageLayout &layout, const std::vector<TSearchHit> &hits,
    const TSearchHit *current);

} // namespace lumora
