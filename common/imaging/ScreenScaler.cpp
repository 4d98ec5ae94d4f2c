// Image layout: fit rules, the output rectangle and centring.
#include "common/imaging/ScreenScaler.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

constexpr int DefaultCrtHeight = 240;

// Halves go to the even neighbour. Sizes stop at a billion pixels, far beyond any screen, so that the
// arithmetic on them cannot overflow.
int RoundToInt(double value)
{
    constexpr double Limit = 1 << 30;
    return static_cast<int>(std::clamp(std::nearbyint(value), -Limit, Limit));
}

} // namespace

TcsScreenScaler::TcsScreenScaler(int screenHeight, int crtHeight, TScrollBarSizes scrollBars)
    : FScreenHeight(screenHeight)
    , FScrollBars(scrollBars)
{
    SetCrtHeight(crtHeight);
}

void TcsScreenScaler::SetCenter(bool value)
{
    if (FCenter == value)
        return;
    FCenter = value;
    Recalculate();
}

void TcsScreenScaler::SetFitMode(TFitMode value)
{
    if (FFitMode == value)
        return;
    FFitMode = value;
    Recalculate();
}

void TcsScreenScaler::SetCrtHeight(int millimetres)
{
    FCrtHeight = millimetres > 0 ? millimetres : DefaultCrtHeight;
    FScreenPixelsPerMm = static_cast<double>(FScreenHeight) / FCrtHeight;
}

void TcsScreenScaler::SetImageInfo(const TImageInfo *info)
{
    if (info) {
        FImageRect = {0, 0, info->Width, info->Height};
        FImagePixelsPerMm = info->XPelsPerMeter / 1000.0;
    } else {
        FImageRect = {};
        FImagePixelsPerMm = 0;
    }
}

void TcsScreenScaler::SetClientSize(int width, int height)
{
    if (width == FClientWidth && height == FClientHeight)
        return;
    FClientWidth = width;
    FClientHeight = height;
    Recalculate();
}

double TcsScreenScaler::FitScale() const
{
    const double w = FImageRect.Width();
    const double h = FImageRect.Height();
    const double cw = FClientWidth;
    const double ch = FClientHeight;
    switch (FFitMode) {
    case fmNone:
    case fmZoom:
        return 1.0;
    case fmNormalized:
        // The page at its physical size, but never enlarged beyond its own pixels.
        return FImagePixelsPerMm != 0 ? std::min(FScreenPixelsPerMm / FImagePixelsPerMm, 1.0) : 1.0;
    case fmInWindow:
        return w != 0 && h != 0 ? std::min(cw / w, ch / h) : 1.0;
    case fmToHeight: {
        if (h == 0)
            return 1.0;
        const double scale = ch / h;
        // A horizontal scroll bar will show and take its height off the view.
        return cw < RoundToInt(w * scale) ? (ch - FScrollBars.HorizontalHeight) / h : scale;
    }
    case fmToWidth: {
        if (w == 0)
            return 1.0;
        const double scale = cw / w;
        return ch < RoundToInt(h * scale) ? (cw - FScrollBars.VerticalWidth) / w : scale;
    }
    }
    return 1.0;
}

void TcsScreenScaler::Recalculate()
{
    FOutputRect = FImageRect;
    const double scale = FitScale();
    FScale = std::isfinite(scale) ? scale : 1.0;

    // The frame and the drop shadow are drawn inside the output, so it is a little smaller than the image.
    const int outputWidth = RoundToInt(FImageRect.Width() * FScale) - 4;
    const int outputHeight = RoundToInt(FImageRect.Height() * FScale) - 6;
    FOutputRect = {0, 0, outputWidth, outputHeight};
    if (FCenter) {
        const int verticalBar = outputHeight > FClientHeight ? FScrollBars.VerticalWidth : 0;
        const int horizontalBar = outputWidth >= FClientWidth ? FScrollBars.HorizontalHeight : 0;
        const int left = FClientWidth > outputWidth ? (FClientWidth - outputWidth - verticalBar) / 2 : 0;
        const int top = FClientHeight > outputHeight ? (FClientHeight - outputHeight - horizontalBar) / 2 : 0;
        FOutputRect = {left, top, outputWidth + left, outputHeight + top};
    }
    if (OnRedraw)
        OnRedraw(FImageRect, FOutputRect);
}

} // namespace lumora
