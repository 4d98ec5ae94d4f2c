// Resampling of TcsBitmap: the fixed-point path for 24-bit pages and the filtered two-pass resampler.
#include "common/imaging/csImagingObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// floor(sum ÷ count) as (sum × reciprocal) >> 16: exact while sum × count < 2^16, that is for sums of
// bytes over 2 to 16 values. 0 where that does not hold.
std::uint16_t Reciprocal16(int count) noexcept
{
    return count >= 2 && count <= 16 ? std::uint16_t(65536 / count + 1) : 0;
}

#if defined(__x86_64__)
// Box sums of up to ten pixels in one or two 16-byte loads: a byte shuffle puts each channel's bytes of
// the box in one half of a register and a sum of absolute differences against zero adds them; a 16-bit
// multiply by the reciprocal then divides. Needs SSSE3 for the shuffle, asked of the processor at run time.
class TSimdBoxes
{
public:
    static constexpr int PixelsPerLoad = 5;
    static constexpr int MaxPixels = 2 * PixelsPerLoad;

    // What a box of one pixel count needs: per load the shuffles for blue and green and for red, and the
    // reciprocal of the count in every 16-bit lane.
    struct TBox
    {
        __m128i BlueGreen[2];
        __m128i Red[2];
        __m128i Reciprocal;
    };

    TSimdBoxes()
    {
        for (int count = 0; count <= MaxPixels; ++count) {
            for (int load = 0; load < 2; ++load) {
                alignas(16) std::uint8_t blueGreen[16], red[16];
                std::fill(std::begin(blueGreen), std::end(blueGreen), 0x80);
                std::fill(std::begin(red), std::end(red), 0x80);
                const int inLoad = std::clamp(count - load * PixelsPerLoad, 0, PixelsPerLoad);
                for (int k = 0; k < inLoad; ++k) {
                    blueGreen[k] = std::uint8_t(3 * k);
                    blueGreen[8 + k] = std::uint8_t(3 * k + 1);
                    red[k] = std::uint8_t(3 * k + 2);
                }
                FBoxes[count].BlueGreen[load] = _mm_load_si128(reinterpret_cast<const __m128i *>(blueGreen));
                FBoxes[count].Red[load] = _mm_load_si128(reinterpret_cast<const __m128i *>(red));
            }
            FBoxes[count].Reciprocal = _mm_set1_epi16(std::int16_t(Reciprocal16(count)));
        }
    }

    static bool Available() noexcept { return __builtin_cpu_supports("ssse3"); }

    const TBox *Box(int count) const noexcept { return &FBoxes[count]; }

    // The mean of the box at p as B, G, R and one byte more (the next pixel's, written again later).
    // 16 bytes per load at p must be readable.
    template<int Loads>
    __attribute__((target("ssse3"))) static void StoreMean(
        const TBox &box, const std::uint8_t *p, std::uint8_t *out) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i blueGreen = _mm_sad_epu8(_mm_shuffle_epi8(bytes, box.BlueGreen[0]), zero);
        __m128i red = _mm_sad_epu8(_mm_shuffle_epi8(bytes, box.Red[0]), zero);
        if (Loads == 2) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * PixelsPerLoad));
            blueGreen
                = _mm_add_epi16(blueGreen, _mm_sad_epu8(_mm_shuffle_epi8(bytes, box.BlueGreen[1]), zero));
            red = _mm_add_epi16(red, _mm_sad_epu8(_mm_shuffle_epi8(bytes, box.Red[1]), zero));
        }
        // Words 0, 4 and 2 hold the blue, green and red sums.
        const __m128i sums = _mm_or_si128(blueGreen, _mm_slli_si128(red, 4));
        const __m128i means = _mm_mulhi_epu16(sums, box.Reciprocal);
        const __m128i picked = _mm_shuffle_epi8(means,
            _mm_setr_epi8(
                0, 8, 4, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128));
        const std::int32_t pixel = _mm_cvtsi128_si32(picked);
        std::memcpy(out, &pixel, 4);
    }

private:
    TBox FBoxes[MaxPixels + 1];
};
#endif

// The horizontal pass of Stretch24, one row at a time, from per-column tables made once per call. The
// output row has room for one byte more than its pixels.
class THorizontalPass
{
public:
    THorizontalPass(int sourceWidth, int destWidth, double sx)
        : FEnlarge(sx > 1)
    {
        const int dw = destWidth;
        FColumns.resize(std::size_t(dw));
        int widest = 0;
        for (int x = 0; x < dw; ++x) {
            TColumn &column = FColumns[std::size_t(x)];
            const double position = x / sx;
            column.First = int(position);
            if (FEnlarge) {
                column.Fraction = int((position - column.First) * 131072);
                column.Next = std::min(column.First + 1, sourceWidth - 1);
            } else {
                const int ex = std::min(int(std::min(x + 1, dw - 1) / sx + 1e-10), sourceWidth - 1);
                column.Count = std::max(ex, column.First) - column.First + 1;
                column.Mean = TMean(std::uint32_t(column.Count));
                column.Reciprocal = Reciprocal16(column.Count);
                widest = std::max(widest, column.Count);
            }
        }
#if defined(__x86_64__)
        // Up to two loads of five pixels per box; boxes whose loads would leave the row take the plain path.
        FLoads = FEnlarge || !TSimdBoxes::Available() ? 0 : widest <= 5 ? 1 : widest <= 10 ? 2 : 0;
        for (TColumn &column : FColumns) {
            const int lastByte = 3 * column.First + 15 * (FLoads - 1) + 16;
            if (FLoads > 0 && column.Reciprocal != 0 && lastByte <= 3 * sourceWidth)
                column.Box = FBoxes.Box(column.Count);
        }
#endif
    }

    void Row(const std::uint8_t *in, std::uint8_t *out) const
    {
        if (FEnlarge) {
            for (const TColumn &column : FColumns) {
                const std::uint8_t *a = in + 3 * column.First;
                const std::uint8_t *b = in + 3 * column.Next;
                out[0] = Blend(a[0], b[0], column.Fraction);
                out[1] = Blend(a[1], b[1], column.Fraction);
                out[2] = Blend(a[2], b[2], column.Fraction);
                out += 3;
            }
            return;
        }
#if defined(__x86_64__)
        if (FLoads == 1)
            return ReduceVector<1>(in, out);
        if (FLoads == 2)
            return ReduceVector<2>(in, out);
#endif
        for (const TColumn &column : FColumns) {
            ReduceOne(column, in, out);
            out += 3;
        }
    }

private:
    struct TColumn
    {
        int First = 0;
        int Next = 0;
        int Fraction = 0;
        int Count = 1;
#if defined(__x86_64__)
        const TSimdBoxes::TBox *Box = nullptr; // set where the vector path may take the column
#endif
        std::uint16_t Reciprocal = 0;
        TMean Mean {1};
    };

    static void ReduceOne(const TColumn &column, const std::uint8_t *in, std::uint8_t *out) noexcept
    {
        const std::uint8_t *p = in + 3 * column.First;
        std::uint32_t blue = 0, green = 0, red = 0;
        for (const std::uint8_t *end = p + 3 * column.Count; p != end; p += 3) {
            blue += p[0];
            green += p[1];
            red += p[2];
        }
        out[0] = column.Mean(blue);
        out[1] = column.Mean(green);
        out[2] = column.Mean(red);
    }

#if defined(__x86_64__)
    template<int Loads>
    __attribute__((target("ssse3"))) void ReduceVector(const std::uint8_t *in, std::uint8_t *out) const
    {
        for (const TColumn &column : FColumns) {
            if (column.Box)
                TSimdBoxes::StoreMean<Loads>(*column.Box, in + 3 * column.First, out);
            else
                ReduceOne(column, in, out);
            out += 3;
        }
    }

    TSimdBoxes FBoxes;
    int FLoads = 0;
#endif
    bool FEnlarge;
    std::vector<TColumn> FColumns;
};

// Rows of the horizontal pass, made when first asked for. The vertical pass asks in ascending order and
// never needs more than the last two again, so the intermediate image never exists as a whole: the page
// is read once and every intermediate row is made once, in cache.
class TIntermediateRows
{
public:
    TIntermediateRows(const TcsBitmap &source, const THorizontalPass &pass, std::size_t rowBytes)
        : FSource(source)
        , FPass(pass)
    {
        // One byte of slack: the vector path writes four bytes per pixel.
        for (TSlot &slot : FSlots)
            slot.Bytes.resize(rowBytes + 1);
        // What a white row becomes, made once: most rows of a text page are white, and copying the made
        // row gives exactly the bytes the pass would.
        FSourceRowBytes = std::size_t(source.Width()) * 3;
        const std::vector<std::uint8_t> white(std::size_t(source.RowStride()), 0xFF);
        FWhiteRow.resize(rowBytes + 1);
        FPass.Row(white.data(), FWhiteRow.data());
    }

    const std::uint8_t *Row(int row)
    {
        for (TSlot &slot : FSlots) {
            if (slot.Row == row)
                return slot.Bytes.data();
        }
        TSlot &slot = FSlots[FNext];
        FNext ^= 1;
        const std::uint8_t *in = FSource.ScanLine(row);
        if (IsWhite(in, FSourceRowBytes))
            std::copy(FWhiteRow.begin(), FWhiteRow.end(), slot.Bytes.begin());
        else
            FPass.Row(in, slot.Bytes.data());
        slot.Row = row;
        return slot.Bytes.data();
    }

private:
    struct TSlot
    {
        int Row = -1;
        std::vector<std::uint8_t> Bytes;
    };
    const TcsBitmap &FSource;
    static bool IsWhite(const std::uint8_t *bytes, std::size_t count) noexcept
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (word != ~std::uint64_t(0))
                return false;
        }
        for (; i < count; ++i) {
            if (bytes[i] != 0xFF)
                return false;
        }
        return true;
    }

    const THorizontalPass &FPass;
    std::size_t FSourceRowBytes = 0;
    std::vector<std::uint8_t> FWhiteRow;
    TSlot FSlots[2];
    std::size_t FNext = 0;
};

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
            Normalise(FStart.back());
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

    // The kernels' weights add up to one only at whole-number steps; elsewhere an image would come out
    // darker (or lighter) than it is. Scaled to add up to one, a flat area keeps its colour.
    void Normalise(std::size_t first)
    {
        double sum = 0;
        for (std::size_t k = first; k < FList.size(); ++k)
            sum += FList[k].Weight;
        if (sum == 0 || !std::isfinite(sum))
            return;
        for (std::size_t k = first; k < FList.size(); ++k)
            FList[k].Weight = float(FList[k].Weight / sum);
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
    const int sh = Height(), dh = dest.Height();
    const double sx = double(dest.Width()) / Width();
    const double sy = double(dh) / sh;
    if (sx == 1.0 && sy == 1.0) {
        dest.AssignGraphic(this);
        return;
    }
    const THorizontalPass pass(Width(), dest.Width(), sx);
    const std::size_t rowBytes = std::size_t(dest.Width()) * 3;
    // Each band of destination rows makes its own intermediate rows and sums, so bands are independent
    // and give the same bytes whichever thread runs them.
    struct TBand
    {
        TBand(const TcsBitmap &source, const THorizontalPass &pass, std::size_t rowBytes)
            : Rows(source, pass, rowBytes)
            , Sums(rowBytes)
            , Sums16(rowBytes)
        { }
        TIntermediateRows Rows;
        std::vector<std::uint32_t> Sums;
        std::vector<std::uint16_t> Sums16;
    };
    const auto stretchBand = [&](TBand &band, int firstRow, int endRow) {
        TIntermediateRows &rows = band.Rows;
        std::vector<std::uint32_t> &sums = band.Sums;
        std::vector<std::uint16_t> &sums16 = band.Sums16;
        for (int y = firstRow; y < endRow; ++y) {
            const double position = y / sy;
            const int iy = int(position);
            std::uint8_t *out = dest.ScanLine(y);
            if (sy > 1) {
                const int fraction = int((position - iy) * 131072);
                const std::uint8_t *a = rows.Row(iy);
                const std::uint8_t *b = rows.Row(iy + 1 >= sh ? iy : iy + 1);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    out[i] = Blend(a[i], b[i], fraction);
                continue;
            }
            const int ey = std::max(std::min(int(std::min(y + 1, dh - 1) / sy), sh - 1), iy);
            if (ey == iy) {
                std::copy_n(rows.Row(iy), rowBytes, out);
                continue;
            }
            const int count = ey - iy + 1;
            if (const std::uint16_t reciprocal = Reciprocal16(count)) {
                // Short boxes, the usual case: 16-bit sums and a 16-bit multiply, which the vectoriser takes.
                const std::uint8_t *first = rows.Row(iy);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums16[i] = first[i];
                for (int row = iy + 1; row <= ey; ++row) {
                    const std::uint8_t *in = rows.Row(row);
                    for (std::size_t i = 0; i < rowBytes; ++i)
                        sums16[i] = std::uint16_t(sums16[i] + in[i]);
                }
                for (std::size_t i = 0; i < rowBytes; ++i)
                    out[i] = std::uint8_t((std::uint32_t(sums16[i]) * reciprocal) >> 16);
                continue;
            }
            std::fill(sums.begin(), sums.end(), 0u);
            for (int row = iy; row <= ey; ++row) {
                const std::uint8_t *in = rows.Row(row);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums[i] += in[i];
            }
            const TMean mean {std::uint32_t(count)};
            for (std::size_t i = 0; i < rowBytes; ++i)
                out[i] = mean(sums[i]);
        }
    };
    // A page is reduced on every layout change of the preview; on a machine with a second core the lower
    // half of the picture is made there at the same time. Small pictures are not worth a thread.
    constexpr std::size_t ParallelBytes = std::size_t(1) << 20;
    TBand first(*this, pass, rowBytes);
    if (dh < 2 || rowBytes * std::size_t(dh) < ParallelBytes || std::thread::hardware_concurrency() < 2) {
        stretchBand(first, 0, dh);
        return;
    }
    TBand second(*this, pass, rowBytes);
    const int middle = dh / 2;
    {
        // Joined when the scope ends, also when this thread's band fails.
        const std::jthread other([&] { stretchBand(second, middle, dh); });
        stretchBand(first, 0, middle);
    }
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
