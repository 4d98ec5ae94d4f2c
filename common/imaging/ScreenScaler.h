// The layout of an image in a scrolling view: the scale a fit rule gives and where the scaled image sits.
#pragma once

#include <functional>

namespace lumora {

struct TImageRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const noexcept { return Right - Left; }
    int Height() const noexcept { return Bottom - Top; }
    bool operator==(const TImageRect &) const = default;
};

enum TFitMode { fmNone, fmZoom, fmNormalized, fmInWindow, fmToHeight, fmToWidth };

// What the layout needs of an image: its size in pixels and its horizontal resolution.
struct TImageInfo
{
    int Width = 0;
    int Height = 0;
    int XPelsPerMeter = 0;
};

// Scroll bars the view shows when the image is larger than it; their thickness is taken from the
// desktop when the view is made.
struct TScrollBarSizes
{
    int HorizontalHeight = 0;
    int VerticalWidth = 0;
};

class TcsScreenScaler
{
public:
    using TRedrawEvent = std::function<void(const TImageRect &image, const TImageRect &output)>;

    // `screenHeight` in pixels and `crtHeight` in millimetres describe the display; a height that is not
    // positive counts as 240 mm, a common monitor.
    TcsScreenScaler(int screenHeight, int crtHeight, TScrollBarSizes scrollBars);

    bool Center() const noexcept { return FCenter; }
    void SetCenter(bool value);
    TFitMode FitMode() const noexcept { return FFitMode; }
    void SetFitMode(TFitMode value);
    int CrtHeight() const noexcept { return FCrtHeight; }
    // Recomputes the screen's pixels per millimetre only; the next layout uses it.
    void SetCrtHeight(int millimetres);

    double Scale() const noexcept { return FScale; }
    double ScreenPixelsPerMm() const noexcept { return FScreenPixelsPerMm; }
    double ImagePixelsPerMm() const noexcept { return FImagePixelsPerMm; }
    const TImageRect &ImageRect() const noexcept { return FImageRect; }
    const TImageRect &OutputRect() const noexcept { return FOutputRect; }

    // The image to lay out; none (an empty image) has no size and no resolution.
    void SetImageInfo(const TImageInfo *info);
    // Lays out again when the size differs from the one held.
    void SetClientSize(int width, int height);
    void Recalculate();

    // Called after every layout with the image's and the output's rectangles.
    TRedrawEvent OnRedraw;

private:
    double FitScale() const;

    int FScreenHeight;
    int FCrtHeight = 0;
    TScrollBarSizes FScrollBars;
    bool FCenter = false;
    TFitMode FFitMode = fmNormalized;
    double FScale = 1.0;
    double FScreenPixelsPerMm = 0;
    // Until an image says otherwise: 200 dots per inch.
    double FImagePixelsPerMm = 200 / 25.39;
    TImageRect FImageRect;
    int FClientWidth = 0;
    int FClientHeight = 0;
    TImageRect FOutputRect;
};

} // namespace lumora
