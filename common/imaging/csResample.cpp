// Resampling of TcsBitmap: the fixed-point path for 24-bit pages and the filtered two-pass resampler.
#include "common/imaging/csImagingObjects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumora {

namespace {

constexpr const char *Needs24BitText = "Resampling needs a 24-bit destination";
constexpr const char *Stretch24NeedsText = "Stretch24 needs 24-bit bitmaps";

// --- Kernels (t = |x|) ---

double BoxFilter(double x)
{
    return x > -0.5 && x <= 0.5 ? 1.0 : 0.0;
}

double TriangleFilter(double x)
{
    const double t = std::abs(x);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double HermiteFilter(double x)
{
    const double t = std::abs(x);
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double BellFilter(double x)
{
    const double t = std::abs(x);
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5)
        return 0.5 * (t - 1.5) * (t - 1.5);
    return 0.0;
}

double BSplineFilter(double x)
{
    const double t = std::abs(x);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0)
        return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
    return 0.0;
}

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double Lanczos3Filter(double x)
{
    const double t = std::abs(x);
    return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

double MitchellFilter(double x)
{
    const double t = std::abs(x);
    if (t < 1.0)
        return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
    if (t < 2.0)
        return (-7.0 / 3.0 * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

// --- Fixed-point path ---

// Truncating division by a small count through a multiplication; exact while sum × count < 2^32, which
// holds for sums of bytes over fewer than 4104 pixels. Longer boxes divide.
class TMean
{
public:
    explicit TMean(std::uint32_t count)
        : FCount(count)
        , FReciprocal(count < 4104 ? (std::uint64_t(1) << 32) / count + 1 : 0)
    { }
    std::uint8_t operator()(std::uint32_t sum) const noexcept
    {
        return std::uint8_t(FReciprocal ? (sum * FReciprocal) >> 32 : sum / FCount);
    }

private:
    std::uint32_t FCount;
    std::uint64_t FReciprocal;
};

// a + (b − a) × fraction ÷ 2^17, rounded down; always between a and b.
inline std::uint8_t Blend(int a, int b, int fraction) noexcept
{
    return std::uint8_t(a + (((b - a) * fraction) >> 17));
}

struct TSpan
{
    int First;
    int Last; // the last source pixel of a box (reduction), or the fraction (enlargement)
};

void HorizontalPass(const TcsBitmap &source, TcsBitmap &between, double sx)
{
    const int sw = source.Width(), dw = between.Width();
    std::vector<TSpan> spans(std::size_t(dw), TSpan {});
    std::vector<TMean> means;
    for (int x = 0; x < dw; ++x) {
        const double position = x / sx;
        const int ix = int(position);
        if (sx > 1) {
            spans[std::size_t(x)] = {ix, int((position - ix) * 131072)};
        } else {
            const int ex = std::min(int(std::min(x + 1, dw - 1) / sx + 1e-10), sw - 1);
            spans[std::size_t(x)] = {ix, std::max(ex, ix)};
            means.emplace_back(std::uint32_t(std::max(ex, ix) - ix + 1));
        }
    }
    for (int y = 0; y < source.Height(); ++y) {
        const std::uint8_t *in = source.ScanLine(y);
        std::uint8_t *out = between.ScanLine(y);
        if (sx > 1) {
            for (int x = 0; x < dw; ++x, out += 3) {
                const TSpan span = spans[std::size_t(x)];
                const std::uint8_t *a = in + 3 * span.First;
                const std::uint8_t *b = in + 3 * std::min(span.First + 1, sw - 1);
                out[0] = Blend(a[0], b[0], span.Last);
                out[1] = Blend(a[1], b[1], span.Last);
                out[2] = Blend(a[2], b[2], span.Last);
            }
        } else {
            for (int x = 0; x < dw; ++x, out += 3) {
                const TSpan span = spans[std::size_t(x)];
                const std::uint8_t *p = in + 3 * span.First;
                const std::uint8_t *end = in + 3 * span.Last + 3;
                std::uint32_t blue = 0, green = 0, red = 0;
                for (; p != end; p += 3) {
                    blue += p[0];
                    green += p[1];
                    red += p[2];
                }
                const TMean &mean = means[std::size_t(x)];
                out[0] = mean(blue);
                out[1] = mean(green);
                out[2] = mean(red);
            }
        }
    }
}

void VerticalPass(const TcsBitmap &between, TcsBitmap &dest, double sy)
{
    const int sh = between.Height(), dh = dest.Height();
    const std::size_t rowBytes = std::size_t(dest.Width()) * 3;
    std::vector<std::uint32_t> sums(rowBytes);
    for (int y = 0; y < dh; ++y) {
        const double position = y / sy;
        const int iy = int(position);
        std::uint8_t *out = dest.ScanLine(y);
        if (sy > 1) {
            const int fraction = int((position - iy) * 131072);
            const std::uint8_t *a = between.ScanLine(iy);
            const std::uint8_t *b = between.ScanLine(iy + 1 >= sh ? iy : iy + 1);
            for (std::size_t i = 0; i < rowBytes; ++i)
                out[i] = Blend(a[i], b[i], fraction);
        } else {
            const int ey = std::max(std::min(int(std::min(y + 1, dh - 1) / sy), sh - 1), iy);
            std::fill(sums.begin(), sums.end(), 0u);
            for (int row = iy; row <= ey; ++row) {
                const std::uint8_t *in = between.ScanLine(row);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums[i] += in[i];
            }
            const TMean mean(std::uint32_t(ey - iy + 1));
            for (std::size_t i = 0; i < rowBytes; ++i)
                out[i] = mean(sums[i]);
        }
    }
}

// --- Filtered path ---

struct TContributor
{
    int Pixel;
    float Weight;
};

// Per destination pixel, the source pixels it draws from and their weights; edges mirrored.
class TContributors
{
public:
    TContributors(int destSize, int sourceSize, double (*filter)(double), double support)
    {
        const double scale = double(destSize) / sourceSize;
        FStart.reserve(std::size_t(destSize) + 1);
        for (int i = 0; i < destSize; ++i) {
            FStart.push_back(FList.size());
            const double center = i / scale;
            if (scale < 1) {
                const double width = support / scale;
                const double fscale = 1.0 / scale;
                for (int j = int(std::floor(center - width)); j <= int(std::ceil(center + width)); ++j)
                    Add(j, sourceSize, filter((center - j) / fscale) / fscale);
            } else {
                for (int j = int(std::floor(center - support)); j <= int(std::ceil(center + support)); ++j)
                    Add(j, sourceSize, filter(center - j));
            }
        }
        FStart.push_back(FList.size());
    }
    const TContributor *Begin(int i) const noexcept { return FList.data() + FStart[std::size_t(i)]; }
    const TContributor *End(int i) const noexcept { return FList.data() + FStart[std::size_t(i) + 1]; }

private:
    void Add(int j, int size, double weight)
    {
        if (weight == 0.0)
            return;
        int n = j < 0 ? -j : j >= size ? 2 * size - j - 1 : j;
        // A source narrower than the filter mirrors past its other edge; hold it inside.
        n = std::clamp(n, 0, size - 1);
        FList.push_back({n, float(weight)});
    }

    std::vector<TContributor> FList;
    std::vector<std::size_t> FStart;
};

inline std::uint8_t ClampToByte(float sum) noexcept
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return std::uint8_t(std::nearbyint(sum));
}

// One source row as B, G, R bytes, whatever the pixel format.
void ReadRowBGR(const TcsBitmap &source, int row, std::vector<std::uint8_t> &out)
{
    const int width = source.Width();
    if (source.PixelFormat() == TPixelFormat::pf24bit) {
        std::copy_n(source.ScanLine(row), std::size_t(width) * 3, out.begin());
        return;
    }
    for (int x = 0; x < width; ++x) {
        const std::uint32_t color = source.PixelColor(row, x);
        out[std::size_t(x) * 3] = std::uint8_t(color >> 16);
        out[std::size_t(x) * 3 + 1] = std::uint8_t(color >> 8);
        out[std::size_t(x) * 3 + 2] = std::uint8_t(color);
    }
}

} // namespace

const TResampleFilter ResampleFilters[7] = {
    {"Box", BoxFilter, 0.5},
    {"Triangle", TriangleFilter, 1.0},
    {"Hermite", HermiteFilter, 1.0},
    {"Bell", BellFilter, 1.5},
    {"B-Spline", BSplineFilter, 2.0},
    {"Lanczos3", Lanczos3Filter, 3.0},
    {"Mitchell", MitchellFilter, 2.0},
};

const TResampleFilter *FindResampleFilter(const std::string &name) noexcept
{
    for (const TResampleFilter &filter : ResampleFilters) {
        if (name == filter.Name)
            return &filter;
    }
    return nullptr;
}

void TcsBitmap::StretchTo(TcsBitmap &dest) const
{
    if (PixelFormat() == TPixelFormat::pf24bit)
        Stretch24(dest);
    else
        ResampleTo(dest, Lanczos3Filter, 3.0);
}

void TcsBitmap::Stretch24(TcsBitmap &dest) const
{
    if (Empty() || dest.Empty())
        return;
    if (PixelFormat() != TPixelFormat::pf24bit || dest.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphic(Stretch24NeedsText);
    const double sx = double(dest.Width()) / Width();
    const double sy = double(dest.Height()) / Height();
    if (sx == 1.0 && sy == 1.0) {
        dest.AssignGraphic(this);
        return;
    }
    TcsBitmap between(dest.Width(), Height(), TPixelFormat::pf24bit);
    HorizontalPass(*this, between, sx);
    VerticalPass(between, dest, sy);
}

void TcsBitmap::ResampleTo(TcsBitmap &dest, double (*filter)(double), double support) const
{
    if (Empty() || dest.Empty())
        return;
    if (dest.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphic(Needs24BitText);
    const int sw = Width(), sh = Height(), dw = dest.Width(), dh = dest.Height();
    TcsBitmap between(dw, sh, TPixelFormat::pf24bit);

    const TContributors columns(dw, sw, filter, support);
    std::vector<std::uint8_t> row(std::size_t(sw) * 3);
    for (int y = 0; y < sh; ++y) {
        ReadRowBGR(*this, y, row);
        std::uint8_t *out = between.ScanLine(y);
        for (int x = 0; x < dw; ++x, out += 3) {
            float blue = 0, green = 0, red = 0;
            for (const TContributor *c = columns.Begin(x); c != columns.End(x); ++c) {
                const std::uint8_t *p = row.data() + std::size_t(c->Pixel) * 3;
                blue += p[0] * c->Weight;
                green += p[1] * c->Weight;
                red += p[2] * c->Weight;
            }
            out[0] = ClampToByte(blue);
            out[1] = ClampToByte(green);
            out[2] = ClampToByte(red);
        }
    }

    const TContributors rows(dh, sh, filter, support);
    const std::size_t rowBytes = std::size_t(dw) * 3;
    std::vector<float> sums(rowBytes);
    for (int y = 0; y < dh; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (const TContributor *c = rows.Begin(y); c != rows.End(y); ++c) {
            const std::uint8_t *in = between.ScanLine(c->Pixel);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sums[i] += in[i] * c->Weight;
        }
        std::uint8_t *out = dest.ScanLine(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = ClampToByte(sums[i]);
    }
}

} // namespace lumora
