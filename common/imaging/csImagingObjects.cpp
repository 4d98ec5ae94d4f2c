// TcsBitmap: the pixel block and its info block, pixel access, BMP reading and writing, copies.
#include "common/imaging/csImagingObjects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace lumora {

namespace {

// The file's headers are copied byte for byte into integer fields with memcpy, so their
// little-endian values read and write correctly only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the DIB layout is read in place");

// These texts either become FLoadError, when a load is told not to raise, or become the message of
// the EInvalidGraphic that is thrown.
constexpr const char *NotABitmapText = "Not a bitmap file";
constexpr const char *TruncatedText = "Bitmap data truncated";
constexpr const char *RunLengthText = "Run-length-compressed bitmaps are not supported";
constexpr const char *TooLargeText = "Bitmap too large";
constexpr const char *NoContainerText = "Compressed bitmap without a container header";

// These are the sizes of the BMP file header, the 12-byte core header (16-bit fields) and the
// 40-byte info header, which every bitmap held here is widened to.
constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t CoreHeaderSize = 12;
constexpr std::size_t InfoHeaderSize = 40;
// BITMAPV5HEADER, the largest header there is.
constexpr std::size_t MaxInfoHeaderSize = 124;
// Compared with bfType, which is the file's first two bytes read as a little-endian word: the
// first selects a plain file, the second a file whose DIB sits inside a TCompressorStream
// container.
constexpr std::uint16_t SignatureBM = 0x4D42;
constexpr std::uint16_t SignatureSP = 0x5053;
// What a compressed file can decode to at most: each full block of 32768 bytes takes at least 32 bytes
// of the file however it is coded (LZRW1/KH codes at most 4095 bytes in a 4-byte run item, deflate at most
// 258 bytes in 2 bits), and the last, partial block may be shorter.
constexpr std::int64_t MaxExpansion = 1024;
// This adds one whole block, so a file with N bytes left may decode to at most N * MaxExpansion +
// BlockSize bytes, even when its last block is short.
constexpr std::int64_t LastBlockAllowance = std::int64_t(TCompressorStream::BlockSize);

// Each field is packed by hand at its offset in 14 bytes, because the struct itself would carry
// padding after bfType and be larger than the file's header.
struct TBitmapFileHeader
{
    std::uint16_t bfType = 0;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;

    // ReadBuffer reads exactly 14 bytes; LoadFromStream turns an EStreamError raised here into the
    // not-a-bitmap result.
    void Read(TStream &stream)
    {
        std::uint8_t raw[FileHeaderSize];
        stream.ReadBuffer(raw, sizeof raw);
        std::memcpy(&bfType, raw, 2);
        std::memcpy(&bfSize, raw + 2, 4);
        std::memcpy(&bfReserved1, raw + 6, 2);
        std::memcpy(&bfReserved2, raw + 8, 2);
        std::memcpy(&bfOffBits, raw + 10, 4);
    }
    // Mirrors Read offset for offset, so a written header reads back unchanged.
    void Write(TStream &stream) const
    {
        std::uint8_t raw[FileHeaderSize];
        std::memcpy(raw, &bfType, 2);
        std::memcpy(raw + 2, &bfSize, 4);
        std::memcpy(raw + 6, &bfReserved1, 2);
        std::memcpy(raw + 8, &bfReserved2, 2);
        std::memcpy(raw + 10, &bfOffBits, 4);
        stream.WriteBuffer(raw, sizeof raw);
    }
};

// A read-only stream over bytes someone else holds.
class TByteViewStream : public TStream
{
public:
    // Keeps only a pointer: the caller must keep the bytes alive and unchanged as long as the
    // stream is read.
    TByteViewStream(const void *bytes, std::size_t size)
        : FBytes(static_cast<const std::uint8_t *>(bytes))
        , FSize(size)
    { }
    // Returns fewer bytes than asked near the end, and 0 at or past it, including after a seek
    // beyond the end.
    std::size_t Read(void *buffer, std::size_t count) override
    {
        if (FPosition >= FSize)
            return 0;
        const std::size_t moved = std::min(count, FSize - FPosition);
        std::memcpy(buffer, FBytes + FPosition, moved);
        FPosition += moved;
        return moved;
    }
    // Writing is refused by reporting 0 bytes moved.
    std::size_t Write(const void *, std::size_t) override { return 0; }
    // Positions past the end are accepted and only later read as empty; only a negative result
    // raises. For example, with 100 bytes, Seek(-10, soEnd) gives 90.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
            : origin == TSeekOrigin::soCurrent                       ? std::int64_t(FPosition)
                                                                     : std::int64_t(FSize);
        if (base + offset < 0)
            throw EStreamError("Stream seek error");
        FPosition = std::size_t(base + offset);
        return base + offset;
    }

private:
    const std::uint8_t *FBytes;
    std::size_t FSize;
    std::size_t FPosition = 0;
};

// One colour channel of a bit-field pixel, scaled to 8 bits.
std::uint32_t MaskedChannel(std::uint32_t pixel, std::uint32_t mask) noexcept
{
    // An absent channel reads as 0.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    const int bits = std::bit_width(mask >> shift);
    // A channel of 8 bits or more keeps only its top 8 bits.
    if (bits >= 8)
        return value >> (bits - 8);
    const std::uint32_t maximum = (std::uint32_t(1) << bits) - 1;
    // Narrow channels are stretched to 0..255 with rounding: a 5-bit value of 16 gives (4080 + 15)
    // / 31 = 132.
    return (value * 255 + maximum / 2) / maximum;
}

// The inverse of MaskedChannel, but truncating. For example, 255 into a 5-bit mask becomes 31,
// while a 10-bit mask shifts it up by 2; the result is then moved to the mask's place and cut to
// it.
std::uint32_t MaskedValue(std::uint8_t channel, std::uint32_t mask) noexcept
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::bit_width(mask >> shift);
    const std::uint32_t value = bits >= 8 ? std::uint32_t(channel) << (bits - 8) : channel >> (8 - bits);
    return (value << shift) & mask;
}

// Red goes in the low byte and blue in bits 16 to 23; PixelColor, WritePixelColor and PixelValue's
// 24-bit case all use this layout.
constexpr std::uint32_t ColorOf(std::uint32_t blue, std::uint32_t green, std::uint32_t red) noexcept
{
    return (blue << 16) | (green << 8) | red;
}

// Reads exactly `count` bytes and counts them against the budget.
void ReadCounted(TStream &stream, void *buffer, std::size_t count, std::int64_t &budget)
{
    // The read comes first, so a read that fails leaves the budget as it was.
    stream.ReadBuffer(buffer, count);
    budget -= std::int64_t(count);
}

} // namespace

// Both 15- and 16-bit formats store two bytes per pixel. Any format not listed, pf24bit among
// them, gets 24 bits, which is how AssignGraphic turns a custom source into true colour.
int BitCountOf(TPixelFormat format) noexcept
{
    switch (format) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
        return 16;
    case TPixelFormat::pf32bit:
        return 32;
    default:
        return 24;
    }
}

// Only depths up to 8 bits have a table, with 2^bits entries; deeper pixels hold their colours
// themselves.
int ColorTableLength(int bitCount) noexcept
{
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Each row is rounded up to whole 32-bit words: for example, a width of 5 at 24 bits is 120 bits,
// rounded to 128 bits, which is 16 bytes.
std::int64_t RowStrideOf(std::int64_t width, int bitCount) noexcept
{
    return ((width * bitCount + 31) & ~std::int64_t(31)) / 8;
}

// A zero width or height leaves the bitmap empty, because AllocateDIB returns early.
TcsBitmap::TcsBitmap(int width, int height, TPixelFormat format, const TcsBitmap *templateBitmap)
{
    AllocateDIB(width, height, format, templateBitmap);
}

TcsBitmap::~TcsBitmap() = default;

// Returns to the empty state; FCompression, the level used when saving, is not touched and
// survives.
void TcsBitmap::Clear() noexcept
{
    FBits.reset();
    FBitsSize = 0;
    FInfoBlock.reset();
    FInfoBlockSize = 0;
    FColorTableOffset = 0;
    FWidth = FHeight = FRowStride = 0;
    FCurrentRow = 0;
    FRow = nullptr;
    FLoadedCompression = TCompressionLevel::cmNone;
}

// Takes ownership of the block. The cached width, height and stride follow only when
// RefreshDescription runs afterwards.
void TcsBitmap::AdoptInfoBlock(
    std::unique_ptr<std::uint8_t[]> block, std::size_t size, std::size_t colorTableOffset)
{
    FInfoBlock = std::move(block);
    FInfoBlockSize = size;
    FColorTableOffset = colorTableOffset;
}

// If the allocation throws, new fails before reset, so the old bits stay in place.
void TcsBitmap::AllocateBits(std::size_t size, std::uint8_t fill)
{
    FBits.reset(new std::uint8_t[size]);
    std::memset(FBits.get(), fill, size);
    FBitsSize = size;
}

// Requires an info block. The height is taken as an absolute value because a top-down header
// stores it negative; the row cursor returns to stored row 0.
void TcsBitmap::RefreshDescription() noexcept
{
    const TBitmapInfoHeader *header = InfoHeader();
    FWidth = header->biWidth;
    FHeight = std::abs(header->biHeight);
    FRowStride = int(RowStrideOf(FWidth, header->biBitCount));
    FCurrentRow = 0;
    FRow = FBits.get();
}

// A zero width or height returns without changing anything, so the old image stays; negative sizes
// raise.
void TcsBitmap::AllocateDIB(int width, int height, TPixelFormat format, const TcsBitmap *templateBitmap)
{
    if (width == 0 || height == 0)
        return;
    if (width < 0 || height < 0)
        throw EInvalidGraphic(InvalidDIBFormatText);
    // The product is taken in 64 bits, so huge sizes cannot wrap round before the check.
    if (std::uint64_t(width) * std::uint64_t(height) > MaxBitmapPixels)
        throw EInvalidGraphic(TooLargeText);
    const int bitCount = BitCountOf(format);
    const std::int64_t stride = RowStrideOf(width, bitCount);
    const int colors = ColorTableLength(bitCount);
    // 5-6-5 pixels need their masks to stay 5-6-5; every other format is plain RGB.
    const bool bitFields = format == TPixelFormat::pf16bit;
    // For 5-6-5 pixels the colour table, empty as it is, starts after the 12 bytes of masks.
    const std::size_t colorTableOffset = InfoHeaderSize + (bitFields ? 12 : 0);

    const std::size_t blockSize = InfoHeaderSize + InfoBlockReserve;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]());
    TBitmapInfoHeader header {};
    std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    // A template gives its whole header, including the resolution, its masks only when both
    // bitmaps are 5-6-5, and as many table entries as both have. An 8-bit bitmap made from a 4-bit
    // one copies 16 entries and leaves the rest black.
    const bool fromTemplate = templateBitmap && templateBitmap->InfoHeader();
    if (fromTemplate) {
        std::memcpy(&header, templateBitmap->InfoHeader(), InfoHeaderSize);
        if (bitFields && templateBitmap->PixelFormat() == TPixelFormat::pf16bit)
            templateBitmap->ColorMasks(masks);
        const std::size_t have = (templateBitmap->FInfoBlockSize - templateBitmap->FColorTableOffset) / 4;
        const std::size_t copied = std::min<std::size_t>(colors, have) * sizeof(TRGBQuad);
        std::memcpy(block.get() + colorTableOffset, templateBitmap->ColorTable(), copied);
    }
    // Only the layout fields are overwritten, so resolution and the other template fields survive.
    header.biSize = InfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = std::uint16_t(bitCount);
    header.biCompression = bitFields ? BI_BITFIELDS : BI_RGB;
    header.biSizeImage = std::uint32_t(stride * height);
    header.biClrUsed = std::uint32_t(colors);
    std::memcpy(block.get(), &header, InfoHeaderSize);
    if (bitFields)
        std::memcpy(block.get() + InfoHeaderSize, masks, sizeof masks);
    // A 1-bit bitmap without a template gets black for 0 and white for 1, matching the 0xFF fill
    // below.
    if (bitCount == 1 && !fromTemplate) {
        const TRGBQuad blackAndWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        std::memcpy(block.get() + colorTableOffset, blackAndWhite, sizeof blackAndWhite);
    }

    // Bits of the same size are kept and only whitened: a fresh block of tens of megabytes costs a page
    // fault every 4 KiB, which is most of the time of drawing a page again.
    const std::size_t bitsSize = std::size_t(stride * height);
    // The old bits must be taken out before Clear frees them.
    std::unique_ptr<std::uint8_t[]> kept = FBitsSize == bitsSize ? std::move(FBits) : nullptr;
    Clear();
    AdoptInfoBlock(std::move(block), blockSize, colorTableOffset);
    if (kept) {
        FBits = std::move(kept);
        FBitsSize = bitsSize;
        std::memset(FBits.get(), 0xFF, bitsSize);
    } else {
        try {
            AllocateBits(bitsSize, 0xFF);
        } catch (...) {
            Clear();
            throw;
        }
    }
    RefreshDescription();
}

// Empty gives pfDevice. 16-bit BI_RGB is 5-5-5; bit fields with a 0x07E0 green mask count as
// 5-6-5; 32-bit with masks and any other layout are pfCustom.
TPixelFormat TcsBitmap::PixelFormat() const noexcept
{
    const TBitmapInfoHeader *header = InfoHeader();
    if (!header || Empty())
        return TPixelFormat::pfDevice;
    switch (header->biBitCount) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    case 16: {
        if (header->biCompression == BI_RGB)
            return TPixelFormat::pf15bit;
        std::uint32_t masks[3];
        ColorMasks(masks);
        return header->biCompression == BI_BITFIELDS && masks[1] == 0x07E0 ? TPixelFormat::pf16bit
                                                                           : TPixelFormat::pfCustom;
    }
    case 24:
        return TPixelFormat::pf24bit;
    case 32:
        return header->biCompression == BI_RGB ? TPixelFormat::pf32bit : TPixelFormat::pfCustom;
    default:
        return TPixelFormat::pfCustom;
    }
}

// Points into the info block behind the header and masks; it is not checked against biClrUsed.
TRGBQuad *TcsBitmap::ColorTable() noexcept
{
    return FInfoBlock ? reinterpret_cast<TRGBQuad *>(FInfoBlock.get() + FColorTableOffset) : nullptr;
}

const TRGBQuad *TcsBitmap::ColorTable() const noexcept
{
    return FInfoBlock ? reinterpret_cast<const TRGBQuad *>(FInfoBlock.get() + FColorTableOffset) : nullptr;
}

// All three stay 0 unless the header says BI_BITFIELDS.
void TcsBitmap::ColorMasks(std::uint32_t masks[3]) const noexcept
{
    masks[0] = masks[1] = masks[2] = 0;
    const TBitmapInfoHeader *header = InfoHeader();
    if (!header || header->biCompression != BI_BITFIELDS)
        return;
    // Directly behind a 40-byte header, or the same place inside the larger headers.
    std::memcpy(masks, FInfoBlock.get() + InfoHeaderSize, 12);
}

// Out-of-range rows are clamped: with a height of 10, row 15 selects 9. With no bits, FRow becomes
// null, and PixelValue then returns 0.
void TcsBitmap::SelectRow(int row) noexcept
{
    FCurrentRow = std::clamp(row, 0, std::max(FHeight - 1, 0));
    FRow = FBits ? ScanLine(FCurrentRow) : nullptr;
}

// Returns the stored value, not a colour: a palette index, the raw 16- or 32-bit word, or 24-bit
// bytes packed by ColorOf.
std::uint32_t TcsBitmap::PixelValue(int column) const noexcept
{
    if (!FRow || column < 0 || column >= FWidth)
        return 0;
    switch (InfoHeader()->biBitCount) {
    case 1:
        // The leftmost pixel is the most significant bit: column 10 reads byte 1, bit 5.
        return (FRow[column >> 3] >> (7 - (column & 7))) & 1;
    case 4:
        return (column & 1) ? FRow[column >> 1] & 0x0F : FRow[column >> 1] >> 4;
    case 8:
        return FRow[column];
    case 16: {
        std::uint16_t value;
        std::memcpy(&value, FRow + 2 * column, 2);
        return value;
    }
    case 24: {
        const std::uint8_t *p = FRow + 3 * column;
        return ColorOf(p[0], p[1], p[2]);
    }
    case 32: {
        std::uint32_t value;
        std::memcpy(&value, FRow + 4 * column, 4);
        return value;
    }
    default:
        return 0;
    }
}

// The row counts in storage order, bottom row first. An index past biClrUsed reads as 0.
std::uint32_t TcsBitmap::PixelColor(int row, int column) const noexcept
{
    if (!FBits || row < 0 || row >= FHeight || column < 0 || column >= FWidth)
        return 0;
    const TBitmapInfoHeader *header = InfoHeader();
    const std::uint8_t *line = ScanLine(row);
    const int bitCount = header->biBitCount;
    if (bitCount <= 8) {
        std::uint32_t index = 0;
        if (bitCount == 1)
            index = (line[column >> 3] >> (7 - (column & 7))) & 1;
        else if (bitCount == 4)
            index = (column & 1) ? line[column >> 1] & 0x0F : line[column >> 1] >> 4;
        else if (bitCount == 8)
            index = line[column];
        if (index >= header->biClrUsed)
            return 0;
        const TRGBQuad entry = ColorTable()[index];
        return ColorOf(entry.rgbBlue, entry.rgbGreen, entry.rgbRed);
    }
    if (bitCount == 24) {
        const std::uint8_t *p = line + 3 * column;
        return ColorOf(p[0], p[1], p[2]);
    }
    std::uint32_t masks[3];
    ColorMasks(masks);
    std::uint32_t pixel = 0;
    if (bitCount == 16) {
        std::uint16_t value;
        std::memcpy(&value, line + 2 * column, 2);
        pixel = value;
        // 16-bit pixels without masks are 5-5-5, and 32-bit pixels without masks are 8-8-8 in the
        // low three bytes.
        if (header->biCompression == BI_RGB) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
    } else if (bitCount == 32) {
        std::memcpy(&pixel, line + 4 * column, 4);
        if (header->biCompression == BI_RGB) {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
    } else {
        return 0;
    }
    // Masks come in red, green, blue order, so index 2 feeds ColorOf's blue.
    return ColorOf(
        MaskedChannel(pixel, masks[2]), MaskedChannel(pixel, masks[1]), MaskedChannel(pixel, masks[0]));
}

// Nothing is checked here: callers pass a row and column inside an allocated bitmap, as CopyFrom
// does.
void TcsBitmap::WritePixelColor(int row, int column, std::uint32_t color) noexcept
{
    const std::uint8_t blue = std::uint8_t(color >> 16);
    const std::uint8_t green = std::uint8_t(color >> 8);
    const std::uint8_t red = std::uint8_t(color);
    const TBitmapInfoHeader *header = InfoHeader();
    std::uint8_t *line = ScanLine(row);
    const int bitCount = header->biBitCount;
    if (bitCount == 24) {
        std::uint8_t *p = line + 3 * column;
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    } else if (bitCount == 16 || bitCount == 32) {
        std::uint32_t masks[3];
        ColorMasks(masks);
        if (header->biCompression == BI_RGB) {
            masks[0] = bitCount == 16 ? 0x7C00 : 0xFF0000;
            masks[1] = bitCount == 16 ? 0x03E0 : 0x00FF00;
            masks[2] = bitCount == 16 ? 0x001F : 0x0000FF;
        }
        const std::uint32_t pixel
            = MaskedValue(red, masks[0]) | MaskedValue(green, masks[1]) | MaskedValue(blue, masks[2]);
        std::memcpy(line + column * (bitCount / 8), &pixel, std::size_t(bitCount / 8));
    } else if (bitCount <= 8) {
        // The nearest colour of the table, as a display driver maps onto a palette.
        const TRGBQuad *table = ColorTable();
        std::uint32_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        // The strict comparison keeps the lowest index among equally near entries.
        for (std::uint32_t i = 0; i < header->biClrUsed; ++i) {
            const int db = table[i].rgbBlue - blue, dg = table[i].rgbGreen - green,
                      dr = table[i].rgbRed - red;
            const int distance = db * db + dg * dg + dr * dr;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        if (bitCount == 8) {
            line[column] = std::uint8_t(best);
        } else if (bitCount == 4) {
            std::uint8_t &byte = line[column >> 1];
            // An even column is the high nibble, the same as PixelValue reads.
            byte = (column & 1) ? std::uint8_t((byte & 0xF0) | best)
                                : std::uint8_t((byte & 0x0F) | (best << 4));
        } else if (bitCount == 1) {
            // Any index other than 0 sets the bit.
            const std::uint8_t bit = std::uint8_t(0x80 >> (column & 7));
            line[column >> 3]
                = best ? std::uint8_t(line[column >> 3] | bit) : std::uint8_t(line[column >> 3] & ~bit);
        }
    }
}

// Tables of two colours or fewer give no palette; entries are reordered to red, green, blue with
// zero flags.
std::unique_ptr<TLogPalette> TcsBitmap::CreatePaletteHandle() const
{
    const TBitmapInfoHeader *header = InfoHeader();
    if (!header || header->biClrUsed <= 2)
        return nullptr;
    auto palette = std::make_unique<TLogPalette>();
    const TRGBQuad *table = ColorTable();
    for (std::uint32_t i = 0; i < header->biClrUsed; ++i)
        palette->palPalEntry.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    return palette;
}

void TcsBitmap::AssignGraphic(const TcsBitmap *source, int printResolutionMark)
{
    static_cast<void>(printResolutionMark);
    // A null source or the bitmap itself leaves everything unchanged.
    if (!source || source == this)
        return;
    if (source->Empty()) {
        Clear();
        return;
    }
    const TPixelFormat format = source->PixelFormat();
    AllocateDIB(source->Width(), source->Height(), format, source);
    // Same depth and a known format allow a raw copy of the bits; anything else, such as a 32-bit
    // bitfield source that AllocateDIB made 24-bit, goes colour by colour.
    if (InfoHeader()->biBitCount == source->InfoHeader()->biBitCount && format != TPixelFormat::pfCustom)
        std::memcpy(FBits.get(), source->Bits(), std::min(FBitsSize, source->BitsSize()));
    else
        CopyFrom(*source);
}

// Either side empty does nothing. Both are bottom-up, so aligning the top means aligning the last
// stored rows.
void TcsBitmap::CopyFrom(const TcsBitmap &source)
{
    if (Empty() || source.Empty())
        return;
    // Drawn at the top left of the picture: in bottom-up storage the source's rows land at the end.
    const int rowOffset = FHeight - source.Height();
    const int columns = std::min(FWidth, source.Width());
    for (int sourceRow = std::max(0, -rowOffset); sourceRow < source.Height(); ++sourceRow) {
        const int row = sourceRow + rowOffset;
        if (row >= FHeight)
            break;
        for (int x = 0; x < columns; ++x)
            WritePixelColor(row, x, source.PixelColor(sourceRow, x));
    }
}

// --- Reading ---

void TcsBitmap::ReadDIB(
    TStream &stream, std::int64_t budget, std::int64_t available, std::int64_t pixelOffset, bool raise)
{
    // Budget is the size the file claims for the DIB, available what the stream really holds, and
    // pixelOffset the pixels' start relative to the DIB or -1 for directly behind the table. Raise
    // chooses throwing over FLoadError.
    Clear();
    FLoadError.clear();
    try {
        // It starts as the full budget; after the table it becomes the count of bytes read so far.
        std::int64_t consumed = budget;
        std::uint32_t headerSize = 0;
        ReadCounted(stream, &headerSize, 4, budget);
        // A 12-byte core header is widened into a 40-byte info block; other sizes between 40 and
        // 124 are kept whole.
        const bool core = headerSize == CoreHeaderSize;
        if (!core && (headerSize < InfoHeaderSize || headerSize > MaxInfoHeaderSize))
            throw EInvalidGraphic(InvalidDIBFormatText);
        const std::size_t blockHeaderSize = core ? InfoHeaderSize : headerSize;
        const std::size_t blockSize = blockHeaderSize + InfoBlockReserve;
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]());
        TBitmapInfoHeader header {};
        if (core) {
            std::uint16_t fields[4];
            ReadCounted(stream, fields, sizeof fields, budget);
            header.biSize = InfoHeaderSize;
            // Core fields are unsigned 16-bit, so a core bitmap is never top-down.
            header.biWidth = fields[0];
            header.biHeight = fields[1];
            header.biPlanes = fields[2];
            header.biBitCount = fields[3];
        } else {
            // The size field was read on its own, so the rest of the header lands behind the
            // block's first 4 bytes.
            ReadCounted(stream, block.get() + 4, headerSize - 4, budget);
            std::memcpy(&header, block.get(), InfoHeaderSize);
            header.biSize = headerSize;
        }
        if (header.biPlanes != 1)
            throw EInvalidGraphic(InvalidDIBFormatText);

        const int bitCount = header.biBitCount;
        const bool rle = header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
        const bool bitFields = header.biCompression == BI_BITFIELDS;
        const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16
            || bitCount == 24 || bitCount == 32;
        // The most negative height is refused because its absolute value would not fit in 32 bits.
        if (!knownDepth || header.biWidth <= 0 || header.biHeight == 0
            || header.biHeight == std::numeric_limits<std::int32_t>::min()
            || !(header.biCompression == BI_RGB || rle || (bitFields && (bitCount == 16 || bitCount == 32))))
            throw EInvalidGraphic(InvalidDIBFormatText);

        std::size_t colorTableOffset = blockHeaderSize;
        // Only a 40-byte header has its masks outside it; larger headers hold them at the same
        // offset inside, where ColorMasks looks.
        if (headerSize == InfoHeaderSize && bitFields) {
            ReadCounted(stream, block.get() + InfoHeaderSize, 12, budget);
            colorTableOffset += 12;
        }
        // 0 means the full table for the depth; for depths above 8 it stays 0.
        if (header.biClrUsed == 0)
            header.biClrUsed = std::uint32_t(ColorTableLength(bitCount));
        if (header.biClrUsed > 256)
            throw EInvalidGraphic(InvalidDIBFormatText);
        // Core tables have 3-byte entries, widened in place below to the 4-byte layout used
        // everywhere else.
        const std::size_t entrySize = core ? 3 : 4;
        ReadCounted(stream, block.get() + colorTableOffset, header.biClrUsed * entrySize, budget);
        if (core) {
            // Widened from the back so that no entry is overwritten before it is moved.
            for (std::size_t i = header.biClrUsed; i-- > 0;) {
                std::uint8_t *entry = block.get() + colorTableOffset;
                std::memmove(entry + 4 * i, entry + 3 * i, 3);
                entry[4 * i + 3] = 0;
            }
        }
        consumed -= budget;

        // The absolute value is taken in 64 bits.
        const std::uint64_t height = std::uint64_t(std::abs(std::int64_t(header.biHeight)));
        if (std::uint64_t(header.biWidth) * height > MaxBitmapPixels)
            throw EInvalidGraphic(TooLargeText);
        const std::int64_t pixelBytes = RowStrideOf(header.biWidth, bitCount) * std::int64_t(height);
        // The section holds what the size says; a larger claim in the header cannot make the read overrun it.
        if (header.biSizeImage == 0 || header.biSizeImage > pixelBytes)
            header.biSizeImage = std::uint32_t(pixelBytes);
        // Run-length data is refused only here, after the header and table are read.
        if (rle)
            throw EInvalidGraphic(RunLengthText);

        // Pixels that start further on than the colour table ends: skip the gap, unless the offset is one
        // the file cannot hold together with its pixels.
        std::int64_t left = available - consumed;
        if (pixelOffset > consumed && pixelOffset - consumed <= left - pixelBytes) {
            stream.Seek(pixelOffset - consumed, TSeekOrigin::soCurrent);
            budget -= pixelOffset - consumed;
            left -= pixelOffset - consumed;
        }
        // A negative budget means the header and table outran the file's own size field; too
        // little left means the stream cannot hold the pixels.
        if (budget < 0 || left < pixelBytes)
            throw EInvalidGraphic(TruncatedText);
        // At most biSizeImage bytes are read, which is no more than pixelBytes. A smaller file
        // size reads fewer, and AllocateBits zeroed the rest.
        budget = std::min<std::int64_t>(budget, header.biSizeImage);

        // From here on the header describes the block as held, so that what is written reads back.
        header.biSizeImage = std::uint32_t(pixelBytes);
        std::memcpy(block.get(), &header, InfoHeaderSize);
        AdoptInfoBlock(std::move(block), blockSize, colorTableOffset);
        AllocateBits(std::size_t(pixelBytes), 0);
        stream.ReadBuffer(FBits.get(), std::size_t(budget));
        RefreshDescription();
        // A negative height marks top-down rows; FHeight is already positive, so the rows are
        // swapped pairwise.
        if (header.biHeight < 0) {
            // Held bottom-up like every other bitmap of ours, so that rows mean the same everywhere.
            const std::size_t rowBytes = std::size_t(FRowStride);
            std::vector<std::uint8_t> spare(rowBytes);
            for (int top = 0, bottom = FHeight - 1; top < bottom; ++top, --bottom) {
                std::memcpy(spare.data(), ScanLine(top), rowBytes);
                std::memcpy(ScanLine(top), ScanLine(bottom), rowBytes);
                std::memcpy(ScanLine(bottom), spare.data(), rowBytes);
            }
            InfoHeader()->biHeight = -header.biHeight;
        }
    } catch (const std::bad_alloc &) {
        Clear();
        FLoadError = TooLargeText;
        if (raise)
            throw EInvalidGraphic(TooLargeText);
    } catch (const Exception &error) {
        Clear();
        FLoadError = error.Message();
        if (raise)
            throw EInvalidGraphic(error.Message());
    }
}

// Changed is raised on every outcome, failure included, so viewers see the emptied bitmap as well.
void TcsBitmap::LoadFromStream(TStream &stream)
{
    TBitmapFileHeader fileHeader;
    try {
        fileHeader.Read(stream);
    } catch (const EStreamError &) {
        Clear();
        FLoadError = NotABitmapText;
        Changed();
        return;
    }
    if (fileHeader.bfType == SignatureBM) {
        // The file size less its header is the DIB budget, and bfOffBits is made relative to the
        // DIB: 54 becomes 40, which means no gap behind a 40-byte header with no table.
        ReadDIB(stream, std::int64_t(fileHeader.bfSize) - std::int64_t(FileHeaderSize),
            stream.Size() - stream.Position(),
            std::int64_t(fileHeader.bfOffBits) - std::int64_t(FileHeaderSize), false);
    } else if (fileHeader.bfType == SignatureSP) {
        ReadCompressedDIB(stream);
    } else {
        Clear();
        FLoadError = NotABitmapText;
    }
    Changed();
}

// It raises no Changed of its own; LoadFromStream does that after it.
void TcsBitmap::ReadCompressedDIB(TStream &stream)
{
    const std::int64_t fileLeft = stream.Size() - stream.Position();
    TCompressorStream compressor(stream);
    compressor.SetActive(true);
    // The size query taken apart: its first step reads and checks the container header (an unknown
    // signature raises, before anything of the bitmap changes), its second yields the uncompressed length.
    // Its last step would seek back to where a missing header left the file, which an active container
    // refuses; a missing header is told apart here instead.
    if (compressor.Seek(0, TSeekOrigin::soCurrent) != 0) {
        Clear();
        FLoadError = NoContainerText;
        return;
    }
    // Seeking to the end of the active container yields the uncompressed length its header
    // announces.
    const std::int64_t size = compressor.Seek(0, TSeekOrigin::soEnd);
    // The header may announce up to 4 GB; the budget is what the rest of the file can decode to.
    const std::int64_t budget = std::min(size, fileLeft * MaxExpansion + LastBlockAllowance);
    // There is no pixel offset: the pixels follow the colour table directly inside the container.
    ReadDIB(compressor, budget, budget, -1, false);
    // ReadDIB's Clear reset the level, so it is recorded only for a successful load.
    if (!Empty())
        FLoadedCompression = compressor.Level();
}

void TcsBitmap::LoadFromFile(const std::string &fileName)
{
    TFileStream stream(fileName, TFileStream::TMode::fmOpenRead);
    LoadFromStream(stream);
}

// Raise is true, so a bad block throws and the header exists below. The size serves both as budget
// and as available bytes.
void TcsBitmap::LoadFromDIBBlock(const void *block, std::size_t size, int dotsPerInch)
{
    TByteViewStream stream(block, size);
    ReadDIB(stream, std::int64_t(size), std::int64_t(size), -1, true);
    // Dots per inch are rounded to whole pixels per millimetre before scaling to metres, so the
    // stored value is always a multiple of 1000.
    const std::int32_t pixelsPerMetre = std::int32_t(std::nearbyint(dotsPerInch / MillimetresPerInch)) * 1000;
    InfoHeader()->biXPelsPerMeter = pixelsPerMetre;
    InfoHeader()->biYPelsPerMeter = pixelsPerMetre;
    Changed();
}

// --- Writing ---

void TcsBitmap::SaveToStream(TStream &stream) const
{
    // An empty bitmap writes nothing at all.
    const TBitmapInfoHeader *source = InfoHeader();
    if (!source || Empty())
        return;
    TBitmapInfoHeader header = *source;
    // A 40-byte header is always written, so anything in a larger header behind its first 40 bytes
    // is dropped.
    header.biSize = InfoHeaderSize;
    // Compression values 1 to 3 on deep pixels take the 12 mask bytes kept behind the 40-byte
    // header.
    const bool hasMasks = header.biBitCount > 8 && header.biCompression >= 1 && header.biCompression <= 3;
    const std::uint32_t maskBytes = hasMasks ? 12 : 0;
    std::uint32_t masks[3] = {};
    if (hasMasks) {
        std::memcpy(masks, FInfoBlock.get() + InfoHeaderSize, sizeof masks);
        // All-zero bit-field masks are written as 5-6-5 or 8-8-8 defaults, so the file's pixels
        // still decode.
        if (header.biCompression == BI_BITFIELDS && masks[0] == 0 && masks[1] == 0 && masks[2] == 0) {
            if (header.biBitCount == 16) {
                masks[0] = 0xF800;
                masks[1] = 0x07E0;
                masks[2] = 0x001F;
            } else if (header.biBitCount == 32) {
                masks[0] = 0xFF0000;
                masks[1] = 0x00FF00;
                masks[2] = 0x0000FF;
            }
        }
    }
    std::uint32_t colors = header.biClrUsed;
    // A count of 0 on a palette depth means the full table of 2^bits entries.
    if (header.biBitCount <= 8 && colors == 0)
        colors = std::uint32_t(1) << header.biBitCount;
    // At most 256 entries are written, the same limit ReadDIB applies.
    const std::uint32_t colorBytes = std::min<std::uint32_t>(colors, 256) * 4;
    // It is capped by the bits actually held.
    const std::uint32_t imageBytes = std::min<std::uint32_t>(header.biSizeImage, std::uint32_t(FBitsSize));

    const std::uint32_t dibBytes = InfoHeaderSize + maskBytes + colorBytes + imageBytes;
    TBitmapFileHeader fileHeader;
    // The compressed path leaves bfSize at 0.
    if (FCompression != TCompressionLevel::cmNone) {
        // The file header stays uncompressed; the offset points behind the container header, and the
        // file size is left to the container, which knows it only at the end.
        fileHeader.bfType = SignatureSP;
        fileHeader.bfOffBits = std::uint32_t(FileHeaderSize + TCompressorHeader::Size);
        fileHeader.Write(stream);
        TCompressorStream compressor(stream);
        compressor.SetLevel(FCompression);
        compressor.SetActive(true);
        // Announces the uncompressed length that ReadCompressedDIB later reads back through its
        // end seek.
        compressor.SetSize(dibBytes);
        WriteDIB(compressor, &header, masks, maskBytes, colorBytes, imageBytes);
        return;
    }
    fileHeader.bfType = SignatureBM;
    // The pixels start behind the file header, the info header, the masks and the table.
    fileHeader.bfOffBits = std::uint32_t(FileHeaderSize) + dibBytes - imageBytes;
    fileHeader.bfSize = std::uint32_t(FileHeaderSize) + dibBytes;
    fileHeader.Write(stream);
    WriteDIB(stream, &header, masks, maskBytes, colorBytes, imageBytes);
}

// Header, masks, table and pixels are written in the order ReadDIB expects for a 40-byte header;
// absent masks or an absent table are zero-length writes.
void TcsBitmap::WriteDIB(TStream &stream, const void *header, const void *masks, std::uint32_t maskBytes,
    std::uint32_t colorBytes, std::uint32_t imageBytes) const
{
    stream.WriteBuffer(header, InfoHeaderSize);
    stream.WriteBuffer(masks, maskBytes);
    stream.WriteBuffer(ColorTable(), colorBytes);
    stream.WriteBuffer(FBits.get(), imageBytes);
}

// fmCreate opens the file for writing the new bitmap.
void TcsBitmap::SaveToFile(const std::string &fileName) const
{
    TFileStream stream(fileName, TFileStream::TMode::fmCreate);
    SaveToStream(stream);
}

} // namespace lumora
