// TcsBitmap: a device-independent bitmap in one pixel block, its BMP reader and writer, and resampling.
#pragma once

#include "common/imaging/CompressorStream.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Measures.h"
#include "platform/core/Streams.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// A bitmap that cannot be built from what it was given.
class EInvalidGraphic : public Exception
{
    using Exception::Exception;
};

inline constexpr const char *InvalidDIBFormatText = "Invalid DIB format !";

// In this order; the ordinals are those of the platform's pixel formats.
enum class TPixelFormat : std::uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_RLE8 = 1;
inline constexpr std::uint32_t BI_RLE4 = 2;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// The BITMAPINFOHEADER as it lies in files and in the info block (little-endian, no padding).
struct TBitmapInfoHeader
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRGBQuad
{
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(TRGBQuad) == 4);

struct TPaletteEntry
{
    std::uint8_t peRed;
    std::uint8_t peGreen;
    std::uint8_t peBlue;
    std::uint8_t peFlags;
};

// What CreatePaletteHandle hands out: a LOGPALETTE, owned by the caller.
struct TLogPalette
{
    std::uint16_t palVersion = 0x300;
    std::vector<TPaletteEntry> palPalEntry;
};

// Room behind the header: three colour masks and 256 colour-table entries.
inline constexpr std::size_t InfoBlockReserve = 12 + 256 * sizeof(TRGBQuad);
// The largest image any file may describe; bigger claims are refused before anything is allocated.
inline constexpr std::uint64_t MaxBitmapPixels = std::uint64_t(1) << 28;

// Bits per pixel that a pixel format is allocated with.
int BitCountOf(TPixelFormat format) noexcept;
// Entries of the colour table for a bit count: 2, 16, 256 or none.
int ColorTableLength(int bitCount) noexcept;
// Bytes per stored row: rows are padded to 32 bits.
std::int64_t RowStrideOf(std::int64_t width, int bitCount) noexcept;

class TcsBitmap
{
public:
    TcsBitmap() = default;
    // CreateSized.
    TcsBitmap(int width, int height, TPixelFormat format, const TcsBitmap *templateBitmap = nullptr);
    ~TcsBitmap();
    TcsBitmap(const TcsBitmap &) = delete;
    TcsBitmap &operator=(const TcsBitmap &) = delete;

    // Replaces the pixels with a new white (0xFF-filled) bottom-up block. Width or height 0 leaves the
    // bitmap as it was. A template lends its colour table, masks and resolution. No change event.
    void AllocateDIB(int width, int height, TPixelFormat format, const TcsBitmap *templateBitmap = nullptr);
    void Clear() noexcept;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    bool Empty() const noexcept { return !FBits; }
    // The size changes only through AllocateDIB; these exist for the graphic interface and do nothing.
    void SetWidth(int) noexcept { }
    void SetHeight(int) noexcept { }
    TPixelFormat PixelFormat() const noexcept;

    // The pixel block ("section"): null while empty.
    const void *Handle() const noexcept { return FBits.get(); }
    std::uint8_t *Bits() noexcept { return FBits.get(); }
    const std::uint8_t *Bits() const noexcept { return FBits.get(); }
    std::size_t BitsSize() const noexcept { return FBitsSize; }
    int RowStride() const noexcept { return FRowStride; }
    // Storage order: row 0 is the bottom row of the picture.
    std::uint8_t *ScanLine(int row) noexcept { return FBits.get() + std::ptrdiff_t(row) * FRowStride; }
    const std::uint8_t *ScanLine(int row) const noexcept
    {
        return FBits.get() + std::ptrdiff_t(row) * FRowStride;
    }

    // The info block: the header, masks and colour table; null while empty.
    TBitmapInfoHeader *InfoHeader() noexcept
    {
        return reinterpret_cast<TBitmapInfoHeader *>(FInfoBlock.get());
    }
    const TBitmapInfoHeader *InfoHeader() const noexcept
    {
        return reinterpret_cast<const TBitmapInfoHeader *>(FInfoBlock.get());
    }
    const std::uint8_t *InfoBlock() const noexcept { return FInfoBlock.get(); }
    std::size_t InfoBlockSize() const noexcept { return FInfoBlockSize; }
    TRGBQuad *ColorTable() noexcept;
    const TRGBQuad *ColorTable() const noexcept;
    // The red, green and blue masks of a bit-field image (directly behind a 40-byte header, or inside a
    // larger one); zeros otherwise.
    void ColorMasks(std::uint32_t masks[3]) const noexcept;

    // SelectRow clamps to the picture (0 when empty); PixelValue reads the selected row: the colour-table
    // index for palette formats (most significant bits first), 0x00BBGGRR for 24-bit.
    void SelectRow(int row) noexcept;
    std::uint32_t PixelValue(int column) const noexcept;
    // The colour of any pixel in any format as 0x00BBGGRR (palette looked up, bit fields scaled to 8 bits).
    std::uint32_t PixelColor(int row, int column) const noexcept;

    // Null for images with two colours or fewer.
    std::unique_ptr<TLogPalette> CreatePaletteHandle() const;

    // A copy of another TcsBitmap (null: nothing). The mark is the platform-bitmap path's print
    // resolution mark and means nothing here.
    void AssignGraphic(const TcsBitmap *source, int printResolutionMark = 0);

    // Never raises for what the stream holds, but for a compressed file whose container names an unknown
    // method (ECompressorException, the bitmap unchanged): an unreadable, truncated, run-length-compressed
    // or unknown image leaves the bitmap empty, and LoadError says why. Raises the change event.
    void LoadFromStream(TStream &stream);
    void SaveToStream(TStream &stream) const;
    // Raises EInOutError when the file cannot be opened, else as LoadFromStream.
    void LoadFromFile(const std::string &fileName);
    void SaveToFile(const std::string &fileName) const;
    // Why the last load left the bitmap empty; empty text when it loaded.
    const std::string &LoadError() const noexcept { return FLoadError; }

    // A packed DIB (header, masks, colours, pixels) in memory; raises EInvalidGraphic when it is not one.
    void LoadFromDIBBlock(const void *block, std::size_t size, int dotsPerInch);
    // Draws the source into this bitmap at the top left, unscaled and clipped, converting the pixel format.
    void CopyFrom(const TcsBitmap &source);

    // Into a destination already allocated at the wanted size: 24-bit sources through Stretch24, others
    // through ResampleTo with Lanczos3.
    void StretchTo(TcsBitmap &dest) const;
    // Fixed-point bilinear enlargement / box reduction; both bitmaps 24-bit.
    void Stretch24(TcsBitmap &dest) const;
    // Two-pass filtered resampling; any source, 24-bit destination.
    void ResampleTo(TcsBitmap &dest, double (*filter)(double), double support) const;

    // How SaveToStream writes: cmNone a BMP file, any other level the compressed "SP" variant.
    TCompressionLevel Compression() const noexcept { return FCompression; }
    void SetCompression(TCompressionLevel level) noexcept { FCompression = level; }
    // The container the pixels were loaded from (cmNone: a plain BMP, or not loaded from a file).
    TCompressionLevel LoadedCompression() const noexcept { return FLoadedCompression; }

    std::function<void()> OnChange;
    void Changed() const
    {
        if (OnChange)
            OnChange();
    }

private:
    void AdoptInfoBlock(
        std::unique_ptr<std::uint8_t[]> block, std::size_t size, std::size_t colorTableOffset);
    void AllocateBits(std::size_t size, std::uint8_t fill);
    void RefreshDescription() noexcept;
    // `available` is what the stream can still deliver, `pixelOffset` where the pixels start (-1: behind
    // the colour table); both counted from the stream's position.
    void ReadDIB(
        TStream &stream, std::int64_t budget, std::int64_t available, std::int64_t pixelOffset, bool raise);
    void ReadCompressedDIB(TStream &stream);
    void WriteDIB(TStream &stream, const void *header, const void *masks, std::uint32_t maskBytes,
        std::uint32_t colorBytes, std::uint32_t imageBytes) const;
    void WritePixelColor(int row, int column, std::uint32_t color) noexcept;

    std::unique_ptr<std::uint8_t[]> FInfoBlock;
    std::size_t FInfoBlockSize = 0;
    std::size_t FColorTableOffset = 0;
    std::unique_ptr<std::uint8_t[]> FBits;
    std::size_t FBitsSize = 0;
    int FWidth = 0;
    int FHeight = 0;
    int FRowStride = 0;
    int FCurrentRow = 0;
    const std::uint8_t *FRow = nullptr;
    TCompressionLevel FCompression = TCompressionLevel::cmNone;
    TCompressionLevel FLoadedCompression = TCompressionLevel::cmNone;
    std::string FLoadError;
};

// The filter kernels; support in source pixels.
struct TResampleFilter
{
    const char *Name;
    double (*Filter)(double);
    double Support;
};
// Box, Triangle, Hermite, Bell, B-Spline, Lanczos3, Mitchell.
extern const TResampleFilter ResampleFilters[7];
// The filter of that name, or null.
const TResampleFilter *FindResampleFilter(const std::string &name) noexcept;

} // namespace lumora
