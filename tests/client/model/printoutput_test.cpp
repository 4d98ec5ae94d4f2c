// The page layouts drawn on a canvas that records every text with its font, and whose text width is an
// exact formula, so that each position and height can be checked to the pixel.
#include "client/model/LumoraObjects.h"
#include "client/model/PrintOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace lumora {
namespace {

struct TDrawn
{
    std::string Font;
    int Height;
    int X;
    int Y;
    std::string Text;
    bool operator==(const TDrawn &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TDrawn &d)
{
    return out << d.Font << '@' << d.Height << " (" << d.X << ',' << d.Y << ") \"" << d.Text << '"';
}

// Every character is as wide as height × Tenths[font] / 10 (integer division over the whole string).
class TRecordingCanvas : public TOutputCanvas
{
public:
    TRecordingCanvas(int width, int height, int dpi)
        : FWidth(width)
        , FHeight(height)
        , FDpi(dpi)
    { }
    void SetFontName(const std::string &name) override { FFont = name; }
    void SetFontHeight(int height) override { FFontHeight = height; }
    int FontHeight() const override { return FFontHeight; }
    int TextWidth(std::string_view text) override
    {
        const long long width = static_cast<long long>(text.size()) * FFontHeight * Tenths.at(FFont) / 10;
        return static_cast<int>(std::min<long long>(width, INT_MAX));
    }
    void DrawText(int x, int y, std::string_view text) override
    {
        Drawn.push_back({FFont, FFontHeight, x, y, std::string(text)});
    }
    void NewPage() override { ++Pages; }
    int PageWidth() const override { return FWidth; }
    int PageHeight() const override { return FHeight; }
    int Dpi() const override { return FDpi; }

    std::map<std::string, int> Tenths {{"Courier New", 6}, {OCRFontName, 6}};
    std::vector<TDrawn> Drawn;
    int Pages = 0;

private:
    int FWidth;
    int FHeight;
    int FDpi;
    std::string FFont = "Courier New";
    int FFontHeight = 0;
};

TCatalogRecord Catalog(int lines, int width, const char *cpi, const char *lpi)
{
    TCatalogRecord record;
    record.FDATE = "20240115";
    record.FTIME = "93015";
    record.FHGHT = std::to_string(lines);
    record.FWIDTH = std::to_string(width);
    record.FPAGES = "1";
    record.FCPI = cpi;
    record.FLPI = lpi;
    record.FID = "F1";
    record.FTXT = "Faktura";
    return record;
}

// A4 portrait at 600 dpi less the printer's margins.
constexpr int A4Width = 4760;
constexpr int A4Height = 6800;

TEST(FitFontToPitchTest, StepsToThePitchAndReportsWhereItStopped)
{
    struct Case
    {
        const char *Name;
        int Start;
        int Pitch;
        int Height;
        int StoppedAt;
    } const cases[] = {
        // "W" is height × 6 / 10 wide.
        {"exactly at the pitch keeps the start height", 100, 60, 100, 100},
        {"narrower steps up to the pitch, one less", 50, 60, 99, 100},
        {"narrower steps up past the pitch, one less", 50, 61, 101, 102},
        {"wider steps down to the pitch, one less", 120, 60, 100, 101},
        {"wider steps down below the pitch, one less", 120, 59, 98, 99},
    };
    for (const Case &c : cases) {
        TRecordingCanvas canvas(A4Width, A4Height, 600);
        const TFontFit fit = FitFontToPitch(canvas, c.Start, c.Pitch);
        EXPECT_EQ(fit.Height, c.Height) << c.Name;
        EXPECT_EQ(fit.StoppedAt, c.StoppedAt) << c.Name;
        EXPECT_EQ(canvas.FontHeight(), c.Height) << c.Name << ": the canvas is left at the result";
    }
}

TEST(RenderPagePlainTest, ScalesFontAndLinesIntoThePrintableArea)
{
    struct Case
    {
        const char *Name;
        int Lines;
        int Width;
        int FontHeight;
        int LineHeight;
    } const cases[] = {
        // 132 × h × 6 / 10 fits 4760 up to h = 60 (4752; 61 gives 4831).
        {"132 characters on portrait A4 shrink the font", 66, 132, 60, 100},
        // 72 lines of 100 pixels exceed 6800: 94 × 72 = 6768 fits, and the font follows the line.
        {"72 lines at 6 lpi shrink line and font", 72, 78, 94, 94},
        {"a page that fits keeps 6 lpi", 66, 78, 100, 100},
    };
    for (const Case &c : cases) {
        TPrintFile file(nullptr, Catalog(c.Lines, c.Width, "10", "6"));
        const TPrintPage page(file, 1, {{"1", "1", "1", "  first"}, {"1", "2", "0", "third"}});
        TRecordingCanvas canvas(A4Width, A4Height, 600);
        RenderPagePlain(canvas, page);
        const std::vector<TDrawn> expected = {
            {"Courier New", c.FontHeight, 0, 0, "  first"},
            {"Courier New", c.FontHeight, 0, 2 * c.LineHeight, "third"},
        };
        EXPECT_EQ(canvas.Drawn, expected) << c.Name;
    }
}

TEST(RenderPageProfiledTest, PlacesRowsAtThePitchWithTheOffsets)
{
    TPrintFile file(nullptr, Catalog(66, 132, "10", "6"));
    const TPrintPage page(file, 1, {{"1", "1", "1", "Rubrik"}, {"1", "2", "0", "        indrag"}});
    TRecordingCanvas canvas(A4Width, A4Height, 600);
    // 600 / 25.39 = 23.6 gives 24 pixels per millimetre; 10 cpi a pitch of 60; 6 lpi lines of 100.
    RenderPageProfiled(canvas, page, 10, 5, "", "Courier New");
    const std::vector<TDrawn> expected = {
        {"Courier New", 100, 240, 120, "Rubrik"},
        {"Courier New", 100, 8 * 60 + 240, 2 * 100 + 120, "indrag"},
    };
    EXPECT_EQ(canvas.Drawn, expected);
}

TEST(RenderPageProfiledTest, OcrFontOnTheLastRowOnlyFittedFromWhereTheFirstFitStopped)
{
    // 12 cpi at 600 dpi: pitch 50. The text face steps down from 100 and stops at 84 ("W" 50 wide),
    // drawing at 83; the OCR face starts at 84, exactly at the pitch, and keeps it.
    TPrintFile file(nullptr, Catalog(66, 132, "12", "6"));
    const TPrintPage page(file, 1, {{"1", "1", "1", "a"}, {"1", "2", " ", "b"}, {"1", "3", " ", "1234>"}});
    TRecordingCanvas canvas(A4Width, A4Height, 600);
    RenderPageProfiled(canvas, page, 0, 0, OCRFontName, "Courier New");
    RenderPageProfiled(canvas, page, 0, 0, OCRFontName, "Courier New");
    const std::vector<TDrawn> onePage = {
        {"Courier New", 83, 0, 0, "a"},
        {"Courier New", 83, 0, 100, "b"},
        {OCRFontName, 84, 0, 200, "1234>"},
    };
    std::vector<TDrawn> expected = onePage;
    expected.insert(expected.end(), onePage.begin(), onePage.end());
    EXPECT_EQ(canvas.Drawn, expected);

    canvas.Drawn.clear();
    RenderPageProfiled(canvas, page, 0, 0, "  ", "Courier New");
    for (const TDrawn &drawn : canvas.Drawn)
        EXPECT_EQ(drawn.Font, "Courier New") << "a blank OCR font name means no OCR line";
}

// Catalog values and offsets no sound archive or profile holds still give a page laid out with
// defined sizes: steps of one pixel to ten inches, pages as large as the catalog can describe, offsets
// of at most a metre.
TEST(RenderPageTest, DamagedCatalogValuesAndOffsetsAreBounded)
{
    struct Case
    {
        const char *Name;
        const char *Cpi;
        const char *Lpi;
        int Size;
        double Offset;
        int PlainHeight, PlainY2;
        int ProfiledHeight, ProfiledX1, ProfiledY1, ProfiledY2;
    } const cases[] = {
        // Steps of 6000 pixels: the plain layout shrinks into the page, the profiled one grows "W" to
        // 6000 pixels.
        {"zero pitch and line spacing", "0", "0", 66, 0, 103, 309, 9999, 12000, 0, 18000},
        {"negative pitch and line spacing", "-10", "-6", 66, 0, 103, 309, 9999, 12000, 0, 18000},
        {"absurdly fine pitch and line spacing", "1000000", "1000000", 66, 0, 1, 3, 1, 2, 0, 3},
        // Laid out as 999 × 999: 999 "W" fit at 7, 999 lines at 6 pixels.
        {"page far larger than the catalog holds", "10", "6", 2000000000, 0, 6, 18, 100, 120, 0, 300},
        {"offsets beyond any page", "10", "6", 66, 1e300, 100, 300, 100, 24120, -24000, -23700},
    };
    for (const Case &c : cases) {
        TPrintFile file(nullptr, Catalog(c.Size, c.Size, c.Cpi, c.Lpi));
        const TPrintPage page(file, 1, {{"1", "1", "1", "  a"}, {"1", "2", "-", "b"}});
        TRecordingCanvas plain(A4Width, A4Height, 600);
        RenderPagePlain(plain, page);
        TRecordingCanvas profiled(A4Width, A4Height, 600);
        RenderPageProfiled(profiled, page, c.Offset, -c.Offset, "", "Courier New");
        ASSERT_EQ(plain.Drawn.size(), 2u) << c.Name;
        ASSERT_EQ(profiled.Drawn.size(), 2u) << c.Name;
        EXPECT_EQ(plain.Drawn[0].Height, c.PlainHeight) << c.Name;
        EXPECT_EQ(plain.Drawn[1].Y, c.PlainY2) << c.Name;
        EXPECT_EQ(profiled.Drawn[0].Height, c.ProfiledHeight) << c.Name;
        EXPECT_EQ(profiled.Drawn[0].X, c.ProfiledX1) << c.Name;
        EXPECT_EQ(profiled.Drawn[0].Y, c.ProfiledY1) << c.Name;
        EXPECT_EQ(profiled.Drawn[1].Y, c.ProfiledY2) << c.Name;
    }
}

} // namespace
} // namespace lumora
