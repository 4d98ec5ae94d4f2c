// Reducing a page rendered at 300 dpi (2520 x 3564, 24-bit, text-like) to 700 x 990 for the preview:
// Stretch24 and ResampleTo (Lanczos3) against QImage::scaled with smooth transformation in the same run,
// once on the same 24-bit data and once on the page already in Qt's fastest format, RGB32 (the
// conversion not counted). Prints the best of several runs and the ratios.
#include "common/imaging/BitmapQt.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

using namespace lumora;

namespace {

constexpr int PageWidth = 2520;
constexpr int PageHeight = 3564;
constexpr int ViewWidth = 700;
constexpr int ViewHeight = 990;
constexpr int Runs = 15;
constexpr int LanczosRuns = 3;

// Lines of glyph-sized cells with dark strokes on white, as a printed report looks.
void DrawTextLikePage(TcsBitmap &page)
{
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return random >> 16;
    };
    const auto ink = [&page](int x, int y, int w, int h) {
        for (int row = y; row < y + h; ++row) {
            std::uint8_t *p = page.ScanLine(PageHeight - 1 - row) + 3 * x;
            std::fill(p, p + 3 * w, std::uint8_t(24));
        }
    };
    for (int line = 150; line + 40 < PageHeight - 150; line += 54) {
        for (int cell = 120; cell + 25 < PageWidth - 120; cell += 25) {
            if (next() % 7 == 0)
                continue; // a blank between words
            const int strokes = 2 + int(next() % 3);
            for (int s = 0; s < strokes; ++s) {
                if (next() % 2)
                    ink(cell + int(next() % 18), line, 3, 36); // an upright
                else
                    ink(cell, line + int(next() % 33), 20, 3); // a bar
            }
        }
    }
}

double Seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    TcsBitmap page(PageWidth, PageHeight, TPixelFormat::pf24bit);
    DrawTextLikePage(page);
    const QImage page24 = StorageImage(page); // the same bytes, no copy
    const QImage page32 = page24.convertToFormat(QImage::Format_RGB32);
    TcsBitmap view(ViewWidth, ViewHeight, TPixelFormat::pf24bit);
    std::uint64_t keep = 0;

    // The contenders take turns, so that a busy moment of the machine falls on all of them alike.
    double stretch = 1e9, lanczos = 1e9, qt24 = 1e9, qt32 = 1e9;
    for (int run = 0; run < Runs; ++run) {
        stretch = std::min(stretch, Seconds([&] { page.Stretch24(view); }));
        qt24 = std::min(qt24, Seconds([&] {
            keep += page24.scaled(ViewWidth, ViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .sizeInBytes();
        }));
        qt32 = std::min(qt32, Seconds([&] {
            keep += page32.scaled(ViewWidth, ViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .sizeInBytes();
        }));
        if (run < LanczosRuns)
            lanczos = std::min(lanczos,
                Seconds([&] { page.ResampleTo(view, FindResampleFilter("Lanczos3")->Filter, 3.0); }));
    }
    std::printf("page %d x %d, 24-bit, reduced to %d x %d; best of %d runs (Lanczos3 %d); Qt spreads its "
                "smooth scaling over its thread pool, ours runs on one thread\n",
        PageWidth, PageHeight, ViewWidth, ViewHeight, Runs, LanczosRuns);
    std::printf("  QImage::scaled smooth, 24-bit:   %8.1f ms\n", qt24 * 1e3);
    std::printf("  QImage::scaled smooth, RGB32:    %8.1f ms\n", qt32 * 1e3);
    std::printf("  Stretch24:                       %8.1f ms  %5.2fx faster than Qt on 24-bit (goal >= 3)\n",
        stretch * 1e3, qt24 / stretch);
    std::printf("                                               %5.2fx of Qt's time on RGB32 (goal <= 1)\n",
        stretch / qt32);
    std::printf("  ResampleTo Lanczos3:             %8.1f ms  %5.2fx of Qt's time on 24-bit\n", lanczos * 1e3,
        lanczos / qt24);
    return keep == 0;
}
