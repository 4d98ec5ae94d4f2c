// Image layout: the scale of each fit rule and the output rectangle with and without centring.
#include "common/imaging/ScreenScaler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumora;

namespace {

// A page rendered at 300 dots per inch (11811 per metre), the size the preview renders.
constexpr TImageInfo Page {2520, 3564, 11811};
// The vertical bar costs 17 pixels of width and the horizontal bar 15 pixels of height, as the
// cases below show: 700 − 17 = 683 and 990 − 15 = 975.
constexpr TScrollBarSizes Bars {15, 17};

// One layout case: the scaler's inputs, then the scale and output rectangle it must produce; Name
// labels any failure.
struct TLayout
{
    const char *Name;
    TFitMode Mode;
    bool Center;
    TImageInfo Image;
    int ClientWidth;
    int ClientHeight;
    int ScreenHeight;
    int CrtHeight;
    double Scale;
    TImageRect Output;
};

} // namespace

TEST(ScreenScalerTest, FitRulesGiveTheirScaleAndOutputRectangle)
{
    // In each case the output is 4 pixels narrower and 6 lower than the scaled image: at scale 1,
    // 2520 × 3564 ends at 2516, 3558. Centring splits the room left over: (700 − 243) / 2 = 228
    // across and (350 − 344) / 2 = 3 down. When centring, the bar the output will need comes off
    // first: (300 − 17 − 96) / 2 = 93, and (300 − 15 − 94) / 2 = 95. The 204-wide image gets 95
    // too, although its output is only 200 wide.
    const TLayout cases[] = {
        {"in window, centred: the height limits", fmInWindow, true, Page, 700, 350, 768, 240, 350.0 / 3564,
            {228, 3, 471, 347}},
        {"in window, not centred", fmInWindow, false, Page, 700, 350, 768, 240, 350.0 / 3564,
            {0, 0, 243, 344}},
        {"to width: the vertical bar takes its width off", fmToWidth, false, Page, 700, 350, 768, 240,
            683.0 / 2520, {0, 0, 679, 960}},
        {"to width without a bar", fmToWidth, false, Page, 700, 2000, 768, 240, 700.0 / 2520,
            {0, 0, 696, 984}},
        {"to height: the horizontal bar takes its height off", fmToHeight, false, Page, 200, 990, 768, 240,
            975.0 / 3564, {0, 0, 685, 969}},
        {"to height without a bar", fmToHeight, false, Page, 2000, 990, 768, 240, 990.0 / 3564,
            {0, 0, 696, 984}},
        {"normalized: physical size", fmNormalized, false, {2520, 3564, 12000}, 700, 350, 768, 240, 3.2 / 12,
            {0, 0, 668, 944}},
        {"normalized never enlarges", fmNormalized, false, {100, 100, 1000}, 700, 350, 768, 240, 1.0,
            {0, 0, 96, 94}},
        {"normalized without a resolution", fmNormalized, false, {100, 100, 0}, 700, 350, 768, 240, 1.0,
            {0, 0, 96, 94}},
        {"none is one to one", fmNone, false, Page, 700, 350, 768, 240, 1.0, {0, 0, 2516, 3558}},
        {"zoom is one to one", fmZoom, false, Page, 700, 350, 768, 240, 1.0, {0, 0, 2516, 3558}},
        {"centring a taller output leaves room for the vertical bar", fmNone, true, {100, 500, 0}, 300, 200,
            768, 240, 1.0, {93, 0, 189, 494}},
        {"centring a wider output leaves room for the horizontal bar", fmNone, true, {500, 100, 0}, 200, 300,
            768, 240, 1.0, {0, 95, 496, 189}},
        {"an output exactly as wide as the view also expects the horizontal bar", fmNone, true, {204, 100, 0},
            200, 300, 768, 240, 1.0, {0, 95, 200, 189}},
        {"a crt height that is not positive counts as 240 mm", fmNormalized, false, {2520, 3564, 12000}, 700,
            350, 768, 0, 3.2 / 12, {0, 0, 668, 944}},
    };
    for (const TLayout &c : cases) {
        TcsScreenScaler scaler(c.ScreenHeight, c.CrtHeight, Bars);
        scaler.SetFitMode(c.Mode);
        scaler.SetCenter(c.Center);
        scaler.SetImageInfo(&c.Image);
        scaler.SetClientSize(c.ClientWidth, c.ClientHeight);
        // For the normalized cases, 768 pixels over 240 mm give 3.2 pixels per mm and 12000 dots
        // per metre give 12 per mm, so the scale is 3.2 / 12. At 1000 per metre the scale would be
        // 3.2, and it is held at 1.
        EXPECT_NEAR(scaler.Scale(), c.Scale, 1e-12) << c.Name;
        EXPECT_EQ(scaler.OutputRect(), c.Output) << c.Name;
        EXPECT_EQ(scaler.ImageRect(), (TImageRect {0, 0, c.Image.Width, c.Image.Height})) << c.Name;
    }
}

// Here OnRedraw fires on the first client size, on a new fit mode and on centring, three times in
// all; repeating a size or a mode fires nothing.
TEST(ScreenScalerTest, LaysOutOnlyWhenSomethingChanged)
{
    TcsScreenScaler scaler(768, 240, Bars);
    int redraws = 0;
    TImageRect lastOutput;
    scaler.OnRedraw = [&](const TImageRect &, const TImageRect &output) {
        ++redraws;
        lastOutput = output;
    };
    scaler.SetImageInfo(&Page);
    EXPECT_EQ(redraws, 0) << "a new image is laid out by the viewer's explicit recalculation";
    scaler.SetClientSize(700, 350);
    scaler.SetClientSize(700, 350);
    EXPECT_EQ(redraws, 1) << "the same client size again changes nothing";
    scaler.SetFitMode(fmInWindow);
    scaler.SetFitMode(fmInWindow);
    scaler.SetCenter(true);
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(lastOutput, (TImageRect {228, 3, 471, 347}));

    // 768 pixels over 480 mm give 1.6 pixels per mm, readable at once even though no redraw
    // follows.
    scaler.SetCrtHeight(480);
    EXPECT_EQ(redraws, 3) << "the display's height only takes effect at the next layout";
    EXPECT_DOUBLE_EQ(scaler.ScreenPixelsPerMm(), 1.6);
}

// A null image leaves the scale at 1 with no image resolution. A page of 2^30 pixels a side at 1
// dot per metre must also end with a positive right edge.
TEST(ScreenScalerTest, AnEmptyOrAbsurdImageLeavesTheScaleAtOne)
{
    TcsScreenScaler scaler(768, 240, Bars);
    scaler.SetFitMode(fmInWindow);
    scaler.SetImageInfo(nullptr);
    scaler.SetClientSize(700, 350);
    EXPECT_EQ(scaler.Scale(), 1.0);
    EXPECT_EQ(scaler.ImagePixelsPerMm(), 0);

    const TImageInfo huge {1 << 30, 1 << 30, 1};
    scaler.SetFitMode(fmNone);
    scaler.SetCenter(true);
    scaler.SetImageInfo(&huge);
    scaler.Recalculate();
    EXPECT_EQ(scaler.Scale(), 1.0);
    EXPECT_GT(scaler.OutputRect().Right, 0) << "no overflow on a page no screen holds";
}
