// TcsBitmap: layout of new bitmaps, BMP files of every kind in and out, hostile files, copies and resampling.
#include "common/imaging/csImagingObjects.h"

#include "tests/common/imaging/BmpBuilder.h"
#include "tests/support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace lumora {
namespace {

using test::Bytes;
using test::ErrorMessageOf;
using test::Quad;
using test::TBmpBuilder;

// Packs a colour as 0x00BBGGRR, the form PixelColor and PixelValue return for 24-bit pixels;
// Rgb(3, 2, 1), for example, is 0x010203.
constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (blue << 16) | (green << 8) | red;
}

// Loading failures that the loader reports go to LoadError rather than raising. An unknown
// compression container, however, raises out of this call, as a test below shows.
void LoadBytes(TcsBitmap &bitmap, const std::string &bytes)
{
    TMemoryStream stream(bytes);
    bitmap.LoadFromStream(stream);
}

// An empty bitmap writes nothing, so this then returns an empty string.
std::string SavedBytes(const TcsBitmap &bitmap)
{
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// A 24-bit bitmap whose stored row r holds the B values of rows[r]; green is B + 1 and red B + 2, so a
// result (e, e + 1, e + 2) shows that the channels were kept apart.
TcsBitmap *Grey24(const std::vector<std::vector<int>> &rows, TcsBitmap &bitmap)
{
    // The width comes from the first row, so every row must be as long as it. Values must stay at
    // or below 253 so that B + 2 does not wrap.
    bitmap.AllocateDIB(int(rows[0].size()), int(rows.size()), TPixelFormat::pf24bit);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // ScanLine(r) addresses stored row r, and storage is bottom-up, so row 0 of the vector
            // is the bottom row of the picture.
            std::uint8_t *p = bitmap.ScanLine(int(r)) + 3 * c;
            p[0] = std::uint8_t(rows[r][c]);
            p[1] = std::uint8_t(rows[r][c] + 1);
            p[2] = std::uint8_t(rows[r][c] + 2);
        }
    }
    return &bitmap;
}

// Returns the blue byte of each pixel by stored row. The caller must zero channelFault, because it
// is only incremented.
std::vector<std::vector<int>> BlueRows(const TcsBitmap &bitmap, int *channelFault)
{
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < bitmap.Height(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < bitmap.Width(); ++c) {
            const std::uint8_t *p = bitmap.ScanLine(r) + 3 * c;
            rows.back().push_back(p[0]);
            if (p[1] != p[0] + 1 || p[2] != p[0] + 2)
                ++*channelFault;
        }
    }
    return rows;
}

// --- New bitmaps ---

TEST(AllocateDIB, LaysOutBottomUpRowsAlignedTo32BitsAndStartsWhite)
{
    struct TCase
    {
        TPixelFormat Format;
        int Width;
        int BitCount;
        int Stride;
        std::uint32_t Colors;
    };
    // Each stride is the row's bits rounded up to a whole number of 4-byte words: 33 one-bit
    // pixels are 5 bytes and become 8, and 5 pixels at 24 bits are 15 bytes and become 16. The
    // device and custom formats are laid out as 24-bit.
    const TCase cases[] = {
        {TPixelFormat::pf1bit, 33, 1, 8, 2},
        {TPixelFormat::pf4bit, 9, 4, 8, 16},
        {TPixelFormat::pf8bit, 5, 8, 8, 256},
        {TPixelFormat::pf15bit, 3, 16, 8, 0},
        {TPixelFormat::pf16bit, 2, 16, 4, 0},
        {TPixelFormat::pf24bit, 5, 24, 16, 0},
        {TPixelFormat::pf32bit, 3, 32, 12, 0},
        {TPixelFormat::pfDevice, 5, 24, 16, 0},
        {TPixelFormat::pfCustom, 1, 24, 4, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Format));
        const TcsBitmap bitmap(c.Width, 3, c.Format);
        const TBitmapInfoHeader *header = bitmap.InfoHeader();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biSize, 40u);
        EXPECT_EQ(header->biHeight, 3) << "bottom-up";
        EXPECT_EQ(header->biPlanes, 1);
        EXPECT_EQ(header->biBitCount, c.BitCount);
        EXPECT_EQ(bitmap.RowStride(), c.Stride);
        EXPECT_EQ(header->biSizeImage, std::uint32_t(c.Stride * 3));
        EXPECT_EQ(header->biClrUsed, c.Colors);
        EXPECT_EQ(bitmap.ScanLine(2) - bitmap.ScanLine(0), 2 * c.Stride);
        EXPECT_EQ(bitmap.BitsSize(), std::size_t(c.Stride * 3));
        // 1076 is a 40-byte header, 12 bytes of colour masks and a 256-entry table of 4 bytes
        // each. Every format reserves the same block, whatever its depth.
        EXPECT_EQ(bitmap.InfoBlockSize(), 1076u);
        EXPECT_EQ(bitmap.Width(), c.Width);
        EXPECT_EQ(bitmap.Height(), 3);
        // New pixels are 0xFF, which is white in true colour and index 1, white in the default
        // two-entry table, in a one-bit bitmap.
        for (std::size_t i = 0; i < bitmap.BitsSize(); ++i)
            ASSERT_EQ(bitmap.Bits()[i], 0xFF) << "every byte of a new bitmap is 0xFF";
    }
    // A one-bit bitmap gets the table black then white, so its all-ones bits read as white.
    const TcsBitmap mono(8, 1, TPixelFormat::pf1bit);
    EXPECT_EQ(mono.PixelColor(0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(std::memcmp(mono.ColorTable(), Quad(0, 0, 0).data(), 4), 0) << "entry 0 is black";
    EXPECT_EQ(std::memcmp(mono.ColorTable() + 1, Quad(255, 255, 255).data(), 4), 0) << "entry 1 is white";
}

TEST(AllocateDIB, ASecondPictureOfTheSameByteSizeStartsWhiteWithItsOwnLayout)
{
    // 8 × 3 at 24 bits and 6 × 3 at 32 bits both hold 72 bytes: the memory is reused, nothing else.
    TcsBitmap bitmap(8, 3, TPixelFormat::pf24bit);
    std::fill_n(bitmap.Bits(), bitmap.BitsSize(), std::uint8_t(0x42));
    // After reuse, the bytes are reset to 0xFF and the row stride follows the 32-bit layout: 6 × 4
    // = 24.
    bitmap.AllocateDIB(6, 3, TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.RowStride(), 24);
    ASSERT_EQ(bitmap.BitsSize(), 72u);
    EXPECT_TRUE(std::all_of(bitmap.Bits(), bitmap.Bits() + 72, [](std::uint8_t b) { return b == 0xFF; }));
    // Row 0 is the first stored row, at the start of the pixel block, because storage is
    // bottom-up.
    EXPECT_EQ(bitmap.ScanLine(0), bitmap.Bits()) << "row pointers follow the new layout";
}

TEST(AllocateDIB, ZeroSizeLeavesTheBitmapAsItWasAndClearEmptiesIt)
{
    TcsBitmap bitmap(4, 2, TPixelFormat::pf24bit);
    const std::uint8_t *bits = bitmap.Bits();
    // A zero width or height is ignored: the pointer, the width and the format all stay as they
    // were.
    bitmap.AllocateDIB(0, 7, TPixelFormat::pf8bit);
    bitmap.AllocateDIB(7, 0, TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Bits(), bits);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    bitmap.Clear();
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Handle(), nullptr);
    EXPECT_EQ(bitmap.InfoHeader(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // 2^29 pixels take only 64 MB at one bit each, yet they are refused, while 16384 × 16384 at 24
    // bits (2^28 pixels, 768 MB) is inside the ceiling in a test below. The ceiling therefore
    // counts pixels, not bytes.
    EXPECT_EQ(
        ErrorMessageOf<EInvalidGraphic>([&] { bitmap.AllocateDIB(1 << 15, 1 << 14, TPixelFormat::pf1bit); }),
        "Bitmap too large")
        << "the ceiling holds for our own allocations too";
}

TEST(PixelFormat, FollowsBitCountCompressionAndGreenMask)
{
    struct TCase
    {
        const char *Fault;
        std::uint16_t BitCount;
        std::uint32_t Compression;
        std::uint32_t GreenMask;
        TPixelFormat Format;
    };
    // Each row pairs a header's bit count, compression and green mask with the pixel format the
    // loader must report for it.
    const TCase cases[] = {
        {"16-bit RGB is 5-5-5", 16, BI_RGB, 0, TPixelFormat::pf15bit},
        {"16-bit fields with green 0x07E0 are 5-6-5", 16, BI_BITFIELDS, 0x07E0, TPixelFormat::pf16bit},
        {"other 16-bit fields are custom", 16, BI_BITFIELDS, 0x03E0, TPixelFormat::pfCustom},
        {"32-bit RGB", 32, BI_RGB, 0, TPixelFormat::pf32bit},
        {"32-bit fields are custom", 32, BI_BITFIELDS, 0xFF00, TPixelFormat::pfCustom},
        {"24-bit", 24, BI_RGB, 0, TPixelFormat::pf24bit},
        {"4-bit", 4, BI_RGB, 0, TPixelFormat::pf4bit},
    };
    for (const TCase &c : cases) {
        TBmpBuilder file;
        file.Width = 1;
        file.BitCount = c.BitCount;
        file.Compression = c.Compression;
        if (c.Compression == BI_BITFIELDS) {
            // The three masks are stored red, green, blue, so only the green one is set and the
            // red and blue stay zero.
            file.Masks = std::string(4, '\0');
            test::Put32(file.Masks, c.GreenMask);
            file.Masks += std::string(4, '\0');
        }
        // A 4-bit file needs its 16-entry table of 4 bytes each.
        if (c.BitCount == 4)
            file.Colors = std::string(64, '\0');
        // Four bytes make one padded row for a one-pixel image at any of these depths.
        file.Pixels = std::string(4, '\0');
        TcsBitmap bitmap;
        LoadBytes(bitmap, file.File());
        ASSERT_FALSE(bitmap.Empty()) << c.Fault << ": " << bitmap.LoadError();
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Fault;
    }
    // An empty bitmap reports the device format.
    EXPECT_EQ(TcsBitmap().PixelFormat(), TPixelFormat::pfDevice) << "an empty bitmap";
}

TEST(PixelValue, ReadsIndicesMostSignificantFirstAndClampsTheRow)
{
    TcsBitmap mono(10, 2, TPixelFormat::pf1bit);
    // In a two-row bitmap, stored row 1 is the last one. SelectRow(99) is clamped to it, so the
    // indices read here come from that row.
    mono.ScanLine(1)[0] = 0b10100000;
    mono.ScanLine(1)[1] = 0b01000000;
    mono.SelectRow(99);
    // MSB first: 1010 0000 gives columns 0 to 7, and the first two bits of 0100 0000 give columns
    // 8 and 9, so column 9 is 1.
    const std::uint32_t expected[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(mono.PixelValue(x), expected[x]) << "column " << x << " of the clamped top row";
    // A negative row is clamped to row 0, which still holds the 0xFF fill, so bit 0 reads 1.
    mono.SelectRow(-3);
    EXPECT_EQ(mono.PixelValue(0), 1u) << "row 0 is still white";

    TcsBitmap nibbles(3, 1, TPixelFormat::pf4bit);
    // 0x5A, 0xC0 yields the indices 5, A, C in column order.
    nibbles.ScanLine(0)[0] = 0x5A;
    nibbles.ScanLine(0)[1] = 0xC0;
    nibbles.SelectRow(0);
    EXPECT_EQ(nibbles.PixelValue(0), 0x5u) << "high nibble first";
    EXPECT_EQ(nibbles.PixelValue(1), 0xAu);
    EXPECT_EQ(nibbles.PixelValue(2), 0xCu);

    TcsBitmap colour(2, 1, TPixelFormat::pf24bit);
    std::memcpy(colour.ScanLine(0) + 3, "\x11\x22\x33", 3);
    colour.SelectRow(0);
    EXPECT_EQ(colour.PixelValue(1), 0x00112233u) << "0x00BBGGRR from bytes B, G, R";

    TcsBitmap empty;
    // With no pixels, any row and column read 0.
    empty.SelectRow(5);
    EXPECT_EQ(empty.PixelValue(0), 0u);
}

// --- Reading files ---

struct TLoadCase
{
    const char *Name;
    std::string File;
    int Width;
    int Height;
    TPixelFormat Format;
    // Rows are stored rows, counted bottom-up.
    std::vector<std::tuple<int, int, std::uint32_t>> Pixels; // stored row, column, colour
};

// Builds one file per depth and header variant together with the colours it must read as. The
// loading, writing and copying tests all iterate over this list.
std::vector<TLoadCase> EveryKindOfFile()
{
    std::vector<TLoadCase> cases;
    TBmpBuilder file;

    // Resetting the builder before each case keeps settings such as masks or height from leaking
    // into the next file.
    file = {};
    file.Width = 10;
    file.Height = 2;
    file.BitCount = 1;
    file.Colors = Quad(200, 0, 0) + Quad(0, 0, 150);
    // Row 0 is 1000 0000 0100 0000: columns 0 and 9 use entry 1 and the others entry 0. Row 1 is
    // all zeros, so every pixel there uses entry 0. The row's 2 bytes are padded to 4.
    file.Pixels = Bytes({0b10000000, 0b01000000, 0, 0, 0b00000000, 0b00000000, 0, 0});
    cases.push_back({"1-bit", file.File(), 10, 2, TPixelFormat::pf1bit,
        {{0, 0, Rgb(0, 0, 150)}, {0, 1, Rgb(200, 0, 0)}, {0, 9, Rgb(0, 0, 150)}, {1, 9, Rgb(200, 0, 0)}}});

    file = {};
    file.Width = 3;
    file.Height = 1;
    file.BitCount = 4;
    file.Colors = std::string(16 * 4, '\0');
    file.Colors.replace(4 * 2, 4, Quad(1, 2, 3));
    file.Colors.replace(4 * 15, 4, Quad(250, 251, 252));
    // 0x2F gives entries 2 and 15, and the third pixel's 0 gives entry 0, which is all zero and
    // reads as colour 0.
    file.Pixels = Bytes({0x2F, 0x00, 0, 0});
    cases.push_back({"4-bit", file.File(), 3, 1, TPixelFormat::pf4bit,
        {{0, 0, Rgb(1, 2, 3)}, {0, 1, Rgb(250, 251, 252)}, {0, 2, 0}}});

    file = {};
    file.Width = 3;
    file.Height = 2;
    file.BitCount = 8;
    file.Colors = Quad(10, 20, 30) + Quad(40, 50, 60) + Quad(70, 80, 90);
    // Only three table entries are declared. Each 3-byte row carries one padding byte.
    file.Pixels = Bytes({2, 1, 0, 0, 0, 0, 2, 0});
    cases.push_back({"8-bit with three colours", file.File(), 3, 2, TPixelFormat::pf8bit,
        {{0, 0, Rgb(70, 80, 90)}, {0, 1, Rgb(40, 50, 60)}, {1, 2, Rgb(70, 80, 90)}}});

    file = {};
    file.Width = 2;
    file.BitCount = 16;
    // Stored little-endian, 0x7C00 holds all five red bits and reads as red 255; 0x001F holds the
    // five blue bits.
    file.Pixels = Bytes({0x00, 0x7C, 0x1F, 0x00}); // 5-5-5: full red, full blue
    cases.push_back({"16-bit 5-5-5", file.File(), 2, 1, TPixelFormat::pf15bit,
        {{0, 0, Rgb(255, 0, 0)}, {0, 1, Rgb(0, 0, 255)}}});

    // The width of 2 is carried over from the previous case; only the compression, masks and
    // pixels change.
    file.Compression = BI_BITFIELDS;
    file.Masks = Bytes({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    // With 5-6-5 masks, 0x07E0 is full green. 0x0010 holds 16 of 31 blue steps, which must come
    // out as 132.
    file.Pixels = Bytes({0xE0, 0x07, 0x10, 0x00}); // 5-6-5: full green, half blue
    cases.push_back({"16-bit 5-6-5 bit fields", file.File(), 2, 1, TPixelFormat::pf16bit,
        {{0, 0, Rgb(0, 255, 0)}, {0, 1, Rgb(0, 0, 132)}}});

    file = {};
    file.Width = 2;
    file.Height = 2;
    file.BitCount = 24;
    // Two 3-byte pixels plus 2 padding bytes per row.
    file.Pixels = Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
    cases.push_back({"24-bit with row padding", file.File(), 2, 2, TPixelFormat::pf24bit,
        {{0, 0, Rgb(3, 2, 1)}, {0, 1, Rgb(6, 5, 4)}, {1, 0, Rgb(9, 8, 7)}, {1, 1, Rgb(12, 11, 10)}}});

    // A negative height marks a top-down file. It is held bottom-up, so the file's first row lands
    // in stored row 1.
    file.Height = -2;
    cases.push_back({"24-bit top-down is held bottom-up", file.File(), 2, 2, TPixelFormat::pf24bit,
        {{1, 0, Rgb(3, 2, 1)}, {0, 0, Rgb(9, 8, 7)}}});

    file = {};
    file.BitCount = 32;
    // The 32-bit bytes B, G, R and an unused fourth byte read as Rgb(0x30, 0x20, 0x10).
    file.Pixels = Bytes({0x10, 0x20, 0x30, 0});
    cases.push_back({"32-bit", file.File(), 1, 1, TPixelFormat::pf32bit, {{0, 0, Rgb(0x30, 0x20, 0x10)}}});

    file.Compression = BI_BITFIELDS;
    // With red in the low byte, the same bytes read the other way round: Rgb(0x10, 0x20, 0x30).
    file.Masks = Bytes({0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}); // red in the low byte
    cases.push_back({"32-bit bit fields, red low", file.File(), 1, 1, TPixelFormat::pfCustom,
        {{0, 0, Rgb(0x10, 0x20, 0x30)}}});

    // The same bit-field pixels must read the same through a 108-byte header.
    file.HeaderSize = 108;
    cases.push_back({"32-bit bit fields in a V4 header", file.File(), 1, 1, TPixelFormat::pfCustom,
        {{0, 0, Rgb(0x10, 0x20, 0x30)}}});

    file = {};
    file.Core = true;
    file.Width = 2;
    file.BitCount = 8;
    // B, G, R of two entries; a core header has no count, so the table is full.
    file.Colors = Bytes({30, 20, 10, 60, 50, 40}) + std::string(3 * 254, '\0');
    file.Pixels = Bytes({1, 0, 0, 0});
    cases.push_back({"OS/2 core header with 3-byte colours", file.File(), 2, 1, TPixelFormat::pf8bit,
        {{0, 0, Rgb(40, 50, 60)}, {0, 1, Rgb(10, 20, 30)}}});

    file = {};
    file.Width = 1;
    file.BitCount = 24;
    // With no colour count at 24 bits, these four bytes are a gap between the header and the
    // pixels. Only the file header's pixel offset steps over them.
    file.Colors = "gap!";
    file.ClrUsed = 0;
    file.Pixels = Bytes({9, 8, 7, 0});
    cases.push_back({"pixels where the file header says, past a gap", file.File(), 1, 1,
        TPixelFormat::pf24bit, {{0, 0, Rgb(7, 8, 9)}}});
    return cases;
}

// Every case must load, raise exactly one change event, report its size and format, end up stored
// bottom-up (positive biHeight, even for the top-down file) and give the listed colours.
TEST(LoadFromStream, ReadsEveryDepthAndHeaderWithTheRightColours)
{
    for (const TLoadCase &c : EveryKindOfFile()) {
        SCOPED_TRACE(c.Name);
        TcsBitmap bitmap;
        int changes = 0;
        bitmap.OnChange = [&] {
            ++changes;
        };
        LoadBytes(bitmap, c.File);
        ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
        EXPECT_EQ(bitmap.LoadError(), "");
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(bitmap.Width(), c.Width);
        EXPECT_EQ(bitmap.Height(), c.Height);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        EXPECT_GT(bitmap.InfoHeader()->biHeight, 0);
        for (const auto &[row, column, colour] : c.Pixels)
            EXPECT_EQ(bitmap.PixelColor(row, column), colour) << "row " << row << " column " << column;
    }
}

TEST(LoadFromStream, KeepsResolutionAndFillsInDefaults)
{
    TBmpBuilder file;
    file.Width = 2;
    file.BitCount = 8;
    file.Colors = std::string(256 * 4, '\x07');
    // Zero counts and sizes in the file must be replaced by derived values, not copied.
    file.ClrUsed = 0;
    file.SizeImage = 0;
    file.PixelsPerMetre = 11811;
    file.Pixels = Bytes({0, 1, 0, 0});
    TcsBitmap bitmap;
    LoadBytes(bitmap, file.File());
    ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
    EXPECT_EQ(bitmap.InfoHeader()->biXPelsPerMeter, 11811);
    EXPECT_EQ(bitmap.InfoHeader()->biYPelsPerMeter, 11811);
    EXPECT_EQ(bitmap.InfoHeader()->biClrUsed, 256u) << "no count means a full table";
    // Two 8-bit pixels pad to one 4-byte row, and one row gives 4.
    EXPECT_EQ(bitmap.InfoHeader()->biSizeImage, 4u) << "no size means height times stride";
}

TEST(LoadFromStream, HostileOrUnsupportedFilesLeaveTheBitmapEmpty)
{
    TBmpBuilder good;
    good.Width = 2;
    good.Height = 2;
    // Two 24-bit pixels pad to 8 bytes a row, so two rows take 16 bytes.
    good.Pixels = std::string(16, '\x33');

    struct TCase
    {
        const char *Name;
        std::string File;
        const char *Reason;
    };
    std::vector<TCase> cases;
    const std::string whole = good.File();
    // A missing last pixel byte is reported as truncated data, while a cut inside the headers is a
    // read error.
    cases.push_back({"pixels cut short", whole.substr(0, whole.size() - 1), "Bitmap data truncated"});
    cases.push_back({"header cut short", whole.substr(0, 30), "Stream read error"});
    cases.push_back({"file header only", whole.substr(0, 14), "Stream read error"});
    cases.push_back({"nothing", "", "Not a bitmap file"});
    // The signature and the first four bytes of the size field are overwritten, so only the
    // signature check is in play.
    cases.push_back({"unknown signature", "GIF89a" + whole.substr(6), "Not a bitmap file"});

    TBmpBuilder file = good;
    // Run-length data is refused for both depths, with its own message.
    file.Compression = BI_RLE8;
    file.BitCount = 8;
    file.Colors = Quad(1, 2, 3);
    file.Pixels = Bytes({2, 0, 0, 1});
    cases.push_back({"run-length 8-bit", file.File(), "Run-length-compressed bitmaps are not supported"});
    file.Compression = BI_RLE4;
    file.BitCount = 4;
    cases.push_back({"run-length 4-bit", file.File(), "Run-length-compressed bitmaps are not supported"});

    file = good;
    file.Planes = 2;
    cases.push_back({"two planes", file.File(), "Invalid DIB format !"});
    file = good;
    file.BitCount = 7;
    cases.push_back({"seven bits", file.File(), "Invalid DIB format !"});
    file = good;
    file.Compression = BI_BITFIELDS;
    file.Masks = std::string(12, '\xFF');
    cases.push_back({"bit fields on 24 bits", file.File(), "Invalid DIB format !"});
    file = good;
    file.Compression = 4;
    cases.push_back({"JPEG inside", file.File(), "Invalid DIB format !"});
    file = good;
    file.Width = 0;
    cases.push_back({"no width", file.File(), "Invalid DIB format !"});
    file = good;
    file.Width = -2;
    cases.push_back({"negative width", file.File(), "Invalid DIB format !"});
    file = good;
    file.Height = 0;
    cases.push_back({"no height", file.File(), "Invalid DIB format !"});
    file = good;
    file.HeaderSize = 20;
    cases.push_back({"header of 20 bytes", file.File(), "Invalid DIB format !"});
    std::string hugeHeader = whole;
    hugeHeader.replace(14, 4, Bytes({0xF0, 0xFF, 0xFF, 0x7F}));
    // The header size field alone claims about 2 GB; it is refused as a format error before
    // anything is allocated.
    cases.push_back({"header of 2 GB", hugeHeader, "Invalid DIB format !"});
    file = good;
    file.BitCount = 8;
    // 100000 colours exceed the 256 an 8-bit table can hold.
    file.ClrUsed = 100000;
    cases.push_back({"100000 colours", file.File(), "Invalid DIB format !"});

    file = good;
    file.Width = 65535;
    file.Height = 65535;
    cases.push_back({"over the pixel ceiling", file.File(), "Bitmap too large"});
    // 16000 × 16000 is under the ceiling, but the file holds only 16 pixel bytes, so the failure
    // comes from the size check instead.
    file.Width = 16000;
    file.Height = 16000;
    cases.push_back({"under the ceiling, more than the file holds", file.File(), "Bitmap data truncated"});
    file = good;
    // The most negative 32-bit height cannot be turned into a positive one, so it is refused
    // rather than flipped.
    file.Height = std::numeric_limits<std::int32_t>::min();
    cases.push_back({"the one height without an absolute value", file.File(), "Invalid DIB format !"});
    file = good;
    // A declared file size smaller than the headers leaves no pixel budget, which reports as
    // truncation.
    file.FileSize = 20;
    cases.push_back({"file size smaller than the header", file.File(), "Bitmap data truncated"});

    TBmpBuilder core;
    core.Core = true;
    core.Width = 4;
    core.BitCount = 8;
    core.Colors = std::string(3 * 256, '\0');
    core.Pixels = "abcd";
    const std::string coreFile = core.File();
    // The cut falls 100 bytes into the 768-byte three-byte colour table of the core header.
    cases.push_back({"OS/2 colour table cut short", coreFile.substr(0, 14 + 12 + 100), "Stream read error"});

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each hostile file is loaded over a bitmap that already has pixels, so an empty result
        // proves the old content was freed, not just left unused.
        TcsBitmap bitmap(3, 3, TPixelFormat::pf8bit);
        int changes = 0;
        bitmap.OnChange = [&] {
            ++changes;
        };
        LoadBytes(bitmap, c.File);
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.InfoHeader(), nullptr) << "the info block is freed too";
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.LoadError(), c.Reason);
        EXPECT_EQ(changes, 1) << "loading raises the change event also when it fails";
    }
}

TEST(LoadFromStream, ClaimsLargerThanTheImageNeverWritePastTheBlock)
{
    // A size field and a file size far beyond the pixels: the block holds height x stride and no more.
    TBmpBuilder file;
    file.Width = 2;
    file.Height = 1;
    // The row's 8 bytes are followed by 4096 more that the image does not need.
    file.Pixels = Bytes({1, 2, 3, 4, 5, 6, 0, 0}) + std::string(4096, '\x77');
    file.SizeImage = 0xFFFFFFF0;
    file.FileSize = 0xFFFFFFFF;
    TcsBitmap bitmap;
    LoadBytes(bitmap, file.File());
    ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
    // The block holds height × stride = 1 × 8 bytes, whatever the size fields claim.
    EXPECT_EQ(bitmap.BitsSize(), 8u);
    EXPECT_EQ(bitmap.InfoHeader()->biSizeImage, 8u) << "what the block holds, not what the file claims";
    EXPECT_EQ(bitmap.PixelColor(0, 1), Rgb(6, 5, 4));
}

TEST(LoadFromStream, ASizeShortOfThePixelsReadsOnlyWhatItAllows)
{
    TBmpBuilder byFileSize;
    byFileSize.Width = 2;
    byFileSize.Height = 1;
    byFileSize.Pixels = Bytes({1, 2, 3, 4, 5, 6, 0, 0});
    // A file size of 14 + 40 + 3 bytes allows only the first 3 pixel bytes. The second case sets
    // the same budget through the image size field.
    byFileSize.FileSize = 14 + 40 + 3;
    TBmpBuilder byImageSize = byFileSize;
    // With the file size unset, the builder writes its own correct value, so only the image size
    // limits the read.
    byImageSize.FileSize.reset();
    byImageSize.SizeImage = 3;
    for (const TBmpBuilder &file : {byFileSize, byImageSize}) {
        TcsBitmap bitmap;
        LoadBytes(bitmap, file.File());
        ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
        // The first pixel's bytes 1, 2, 3 read as Rgb(3, 2, 1). Bytes past the budget are zero,
        // not the 0xFF of a new bitmap.
        EXPECT_EQ(bitmap.PixelColor(0, 0), Rgb(3, 2, 1));
        EXPECT_EQ(bitmap.PixelColor(0, 1), 0u) << "bytes beyond the budget stay zero";
        EXPECT_EQ(bitmap.InfoHeader()->biSizeImage, 8u) << "the header describes the block as held";
        TcsBitmap again;
        // The saved file must be valid enough to load again.
        LoadBytes(again, SavedBytes(bitmap));
        EXPECT_FALSE(again.Empty()) << "what is written reads back: " << again.LoadError();
    }
}

// --- The compressed "SP" variant ---

struct TLevelCase
{
    TCompressionLevel Level;
    const char *Signature;
};
// Each compression level and the four-byte signature it writes into the container header.
constexpr TLevelCase CompressedLevels[] = {
    {TCompressionLevel::cmLZRW1KH, "CMPF"},
    {TCompressionLevel::cmZLIBfast, "CMPH"},
    {TCompressionLevel::cmZLIBmax, "CMMH"},
    {TCompressionLevel::cmMix, "CXIM"},
};

// Reads four bytes at the offset in host byte order, which on a little-endian machine matches the
// file's little-endian fields. memcpy also avoids a misaligned read.
std::uint32_t Field32(const std::string &bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The level is set on a copy, so the caller's bitmap keeps its own compression setting.
std::string SavedAs(const TcsBitmap &bitmap, TCompressionLevel level)
{
    TcsBitmap copy;
    copy.AssignGraphic(&bitmap);
    copy.SetCompression(level);
    return SavedBytes(copy);
}

// Pixels more than one container block long, with uniform stretches LZRW1/KH shrinks far (so that cmMix
// keeps some blocks) and noise it cannot (so that it hands others to zlib).
TcsBitmap &Patterned(TcsBitmap &bitmap, int width, int height, TPixelFormat format)
{
    bitmap.AllocateDIB(width, height, format);
    std::uint32_t random = 99;
    for (std::size_t i = 0; i < bitmap.BitsSize(); ++i) {
        random = random * 1103515245u + 12345u;
        if ((i / 40000) % 2 == 1)
            bitmap.Bits()[i] = std::uint8_t(random >> 16);
        else
            bitmap.Bits()[i] = std::uint8_t(i / 1000);
    }
    // Palette formats get a table of distinct entries, so the round trip also checks that colours
    // survive.
    if (bitmap.InfoHeader()->biClrUsed != 0) {
        for (std::uint32_t c = 0; c < bitmap.InfoHeader()->biClrUsed; ++c)
            bitmap.ColorTable()[c] = {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c * 7), 0};
    }
    // Unequal resolutions show that the round trip keeps the two axes apart.
    bitmap.InfoHeader()->biXPelsPerMeter = 12000;
    bitmap.InfoHeader()->biYPelsPerMeter = 11811;
    return bitmap;
}

TEST(SaveToStream, CompressedLevelsWriteTheSPHeaderAndTheSameDIBThroughTheirContainer)
{
    TcsBitmap picture;
    Patterned(picture, 300, 100, TPixelFormat::pf24bit);
    // The plain file is the reference: a compressed file must decompress to the bytes behind its
    // 14-byte header.
    const std::string plain = SavedBytes(picture);
    for (const TLevelCase &c : CompressedLevels) {
        SCOPED_TRACE(c.Signature);
        const std::string saved = SavedAs(picture, c.Level);
        ASSERT_GT(saved.size(), 34u);
        EXPECT_EQ(saved.substr(0, 2), "SP");
        EXPECT_EQ(Field32(saved, 2), 0u) << "bfSize";
        // Pixels in an SP file start right after the file header and the 20-byte container header:
        // 14 + 20 = 34.
        EXPECT_EQ(Field32(saved, 10), 34u) << "bfOffBits";
        EXPECT_EQ(Field32(saved, 14), 20u) << "container header size";
        EXPECT_EQ(saved.substr(18, 4), c.Signature) << "at offset 4 of the container header";
        // At offset 22, the container records the uncompressed size of everything after the BMP
        // file header.
        EXPECT_EQ(Field32(saved, 22), plain.size() - 14) << "sized to header, colours and image";
        EXPECT_EQ(Field32(saved, 26), 256u);
        // At offset 30, after writing, the field holds the container header plus the compressed
        // blocks, which is everything after the file header.
        EXPECT_EQ(Field32(saved, 30), saved.size() - 14) << "patched to header plus blocks";

        // The container is reopened at offset 14 and decompressed by hand, to check the bytes
        // separately from the loader.
        TMemoryStream file(saved);
        file.SetPosition(14);
        TCompressorStream container(file);
        container.SetActive(true);
        ASSERT_EQ(container.Size(), std::int64_t(plain.size() - 14));
        std::string dib(plain.size() - 14, '\0');
        container.ReadBuffer(dib.data(), dib.size());
        EXPECT_TRUE(dib == plain.substr(14)) << "the bytes behind the BMP file header, unchanged";
    }
}

TEST(LoadFromStream, CompressedFilesOfEveryLevelAndDepthRoundTripByteExact)
{
    struct TDepth
    {
        TPixelFormat Format;
        int Width;
    };
    // Each at least two container blocks of pixels.
    const TDepth depths[] = {
        {TPixelFormat::pf1bit, 2000},
        {TPixelFormat::pf4bit, 700},
        {TPixelFormat::pf8bit, 333},
        {TPixelFormat::pf16bit, 170},
        {TPixelFormat::pf24bit, 111},
        {TPixelFormat::pf32bit, 90},
    };
    for (const TDepth &depth : depths) {
        TcsBitmap picture;
        Patterned(picture, depth.Width, 250, depth.Format);
        const std::string plain = SavedBytes(picture);
        for (const TLevelCase &c : CompressedLevels) {
            SCOPED_TRACE(std::to_string(BitCountOf(depth.Format)) + " bits, " + c.Signature);
            // Each load goes into a bitmap that already holds something, so the loader must
            // replace it completely.
            TcsBitmap loaded(3, 3, TPixelFormat::pf8bit);
            int changes = 0;
            loaded.OnChange = [&] {
                ++changes;
            };
            LoadBytes(loaded, SavedAs(picture, c.Level));
            ASSERT_FALSE(loaded.Empty()) << loaded.LoadError();
            EXPECT_EQ(loaded.LoadError(), "");
            EXPECT_EQ(changes, 1);
            // The level the file was written with is recorded, while the level for saving stays
            // cmNone, so saving the loaded bitmap writes a plain BMP.
            EXPECT_EQ(loaded.LoadedCompression(), c.Level);
            EXPECT_EQ(loaded.Compression(), TCompressionLevel::cmNone)
                << "how to save stays the caller's choice";
            EXPECT_EQ(loaded.PixelFormat(), picture.PixelFormat());
            ASSERT_EQ(loaded.BitsSize(), picture.BitsSize());
            EXPECT_EQ(std::memcmp(loaded.Bits(), picture.Bits(), picture.BitsSize()), 0);
            // The plain re-save must equal the original plain file, so headers, masks and table
            // all came through the container unchanged.
            EXPECT_TRUE(SavedBytes(loaded) == plain) << "header, masks, colours and pixels byte for byte";
        }
    }
    TcsBitmap plain;
    LoadBytes(plain, SavedBytes(TcsBitmap(2, 2, TPixelFormat::pf24bit)));
    EXPECT_EQ(plain.LoadedCompression(), TCompressionLevel::cmNone);
}

TEST(LoadFromStream, ABlankPageCompressedAsFarAsItGoesStillLoads)
{
    // The most compressible page there is: the budget a small file allows must still cover it.
    const TcsBitmap page(1500, 2000, TPixelFormat::pf24bit);
    for (const TLevelCase &c : CompressedLevels) {
        SCOPED_TRACE(c.Signature);
        const std::string saved = SavedAs(page, c.Level);
        // 1500 × 2000 × 3 is 9 000 000 pixel bytes, so the file must come out under 60 000 bytes.
        EXPECT_LT(saved.size(), page.BitsSize() / 150) << "so the case is the extreme one";
        TcsBitmap loaded;
        LoadBytes(loaded, saved);
        ASSERT_FALSE(loaded.Empty()) << loaded.LoadError();
        EXPECT_EQ(std::memcmp(loaded.Bits(), page.Bits(), page.BitsSize()), 0);
    }
}

TEST(LoadFromStream, AnUnknownContainerSignatureRaisesAndLeavesTheBitmapAlone)
{
    std::string file = SavedAs(TcsBitmap(4, 4, TPixelFormat::pf24bit), TCompressionLevel::cmLZRW1KH);
    // The signature at offset 18 of the file becomes one that matches no level.
    file.replace(18, 4, "CMPX");
    TcsBitmap bitmap(3, 3, TPixelFormat::pf8bit);
    int changes = 0;
    bitmap.OnChange = [&] {
        ++changes;
    };
    // This failure raises instead of going to LoadError. It happens before the bitmap is touched,
    // so the bitmap keeps its 3 × 3 content and no change event fires.
    EXPECT_EQ(ErrorMessageOf<ECompressorException>([&] { LoadBytes(bitmap, file); }),
        "Read error, compression header corrupt");
    EXPECT_EQ(bitmap.Width(), 3) << "nothing was read yet";
    EXPECT_EQ(changes, 0);
}

// A container of `data` at `level` whose header then announces `announced` bytes.
std::string SPFile(const std::string &data, TCompressionLevel level, std::uint32_t announced)
{
    TMemoryStream file;
    // The same 14-byte file header the writer produces: the SP signature, zero size and pixel
    // offset 34.
    file.WriteBuffer("SP\0\0\0\0\0\0\0\0\x22\0\0\0", 14);
    TCompressorStream container(file);
    container.SetLevel(level);
    container.SetActive(true);
    // The size is declared before writing, and the header then gets its announced field
    // overwritten at offset 22 with any value the test wants.
    container.SetSize(std::int64_t(data.size()));
    container.WriteBuffer(data.data(), data.size());
    std::string bytes = file.TakeBytes();
    bytes.replace(22, 4, std::string(reinterpret_cast<const char *>(&announced), 4));
    return bytes;
}

TEST(LoadFromStream, BrokenOrHostileCompressedFilesLeaveTheBitmapEmpty)
{
    TcsBitmap picture;
    Patterned(picture, 200, 200, TPixelFormat::pf24bit);
    const std::string good = SavedAs(picture, TCompressionLevel::cmLZRW1KH);
    // The DIB behind the file header, used to build containers whose announced size is one short
    // of it.
    const std::string dib = SavedBytes(picture).substr(14);

    // One full block holding a DIB header of 16384 x 16384 pixels, 24-bit (768 MB, just inside the
    // ceiling), and nothing of its pixels.
    TBmpBuilder huge;
    huge.Width = 16384;
    huge.Height = 16384;
    huge.SizeImage = 0;
    // The 40-byte DIB header is padded with zeros to exactly one container block and carries no
    // pixel data.
    const std::string hugeBlock = huge.Dib() + std::string(TCompressorStream::BlockSize - 40, '\0');
    TBmpBuilder over = huge;
    // One more column takes 16384 × 16384 over the pixel ceiling.
    over.Width = 16385;
    const std::string overBlock = over.Dib() + std::string(TCompressorStream::BlockSize - 40, '\0');
    TBmpBuilder rle;
    rle.BitCount = 8;
    rle.Compression = BI_RLE8;
    rle.Colors = Quad(1, 2, 3);
    rle.Pixels = Bytes({1, 0, 0, 1});

    struct TCase
    {
        const char *Name;
        std::string File;
        const char *Reason;
    };
    std::string wrongSize = good;
    // The container header must say it is 20 bytes long; 21 is rejected as if the header were
    // missing.
    wrongSize[14] = 21;
    std::string corrupt = good;
    corrupt[36] = char(0x33); // the flag of the first block, behind its length
    // A container header cut inside its 20 bytes, a file ending after it (34 bytes), a last block
    // one byte short and a corrupt block flag each fail in the container. The others decompress
    // and then fail in the bitmap checks: no DIB at all, run-length pixels, a size one byte short
    // of the pixels, 4 GB announced with no pixel data behind it, and one column over the ceiling.
    const TCase cases[] = {
        {"container header cut short", good.substr(0, 30), "Compressed bitmap without a container header"},
        {"container header of another size", wrongSize, "Compressed bitmap without a container header"},
        {"no blocks", good.substr(0, 34), "Read error, reading block size"},
        {"last block cut short", good.substr(0, good.size() - 1), "Read error, reading data block"},
        {"a block flag that is no flag", corrupt, "Read error, unknown LZRW1/KH block flag"},
        {"nothing announced", SPFile("", TCompressionLevel::cmZLIBmax, 0), "Stream read error"},
        {"run-length pixels inside",
            SPFile(rle.Dib(), TCompressionLevel::cmMix, std::uint32_t(rle.Dib().size())),
            "Run-length-compressed bitmaps are not supported"},
        {"fewer bytes announced than the pixels need",
            SPFile(dib, TCompressionLevel::cmZLIBfast, std::uint32_t(dib.size() - 1)),
            "Bitmap data truncated"},
        {"4 GB announced for 768 MB of pixels in a few bytes",
            SPFile(hugeBlock, TCompressionLevel::cmLZRW1KH, 0xFFFFFFFF), "Bitmap data truncated"},
        {"over the pixel ceiling", SPFile(overBlock, TCompressionLevel::cmLZRW1KH, 0xFFFFFFFF),
            "Bitmap too large"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TcsBitmap bitmap(3, 3, TPixelFormat::pf8bit);
        int changes = 0;
        bitmap.OnChange = [&] {
            ++changes;
        };
        LoadBytes(bitmap, c.File);
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.InfoHeader(), nullptr);
        EXPECT_EQ(bitmap.LoadError(), c.Reason);
        // A failed load resets the recorded compression to cmNone.
        EXPECT_EQ(bitmap.LoadedCompression(), TCompressionLevel::cmNone);
        EXPECT_EQ(changes, 1);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Covers the GCC macro; the __has_feature branch covers Clang.
#define LUMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_ADDRESS_SANITIZER 1
#endif
#endif

TEST(LoadFromStream, AHostileCompressedSizeIsRefusedWithinABoundedMemoryBudget)
{
#ifdef LUMORA_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any budget allows";
#else
    // A 16384 × 16384 DIB header in one block announces 4 GB. In a child process, the
    // address-space limit is set to the current size read from /proc/self/statm plus 64 MB, so
    // allocating the 768 MB pixel block up front cannot succeed. The child must still finish with
    // an empty bitmap, exit 0, and print exactly "Bitmap data truncated".
    TBmpBuilder huge;
    huge.Width = 16384;
    huge.Height = 16384;
    huge.SizeImage = 0;
    const std::string file = SPFile(huge.Dib() + std::string(TCompressorStream::BlockSize - 40, '\0'),
        TCompressionLevel::cmZLIBmax, 0xFFFFFFFF);
    // In a child whose address space may grow by 64 MB: a 768 MB pixel block cannot be had there.
    EXPECT_EXIT(
        {
            rlimit limit {};
            std::ifstream status("/proc/self/statm");
            long pages = 0;
            status >> pages;
            limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
            setrlimit(RLIMIT_AS, &limit);
            TcsBitmap bitmap;
            LoadBytes(bitmap, file);
            std::fprintf(stderr, "%s\n", bitmap.LoadError().c_str());
            std::exit(bitmap.Empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^Bitmap data truncated\n$");
#endif
}

TEST(LoadFromFile, MissingFileRaisesAndAFileLoads)
{
    TcsBitmap bitmap;
    // A missing file raises EInOutError instead of setting LoadError as a stream failure does.
    EXPECT_THROW(bitmap.LoadFromFile("/nonexistent/picture.bmp"), EInOutError);
    const std::string path = ::testing::TempDir() + "/imaging-loadfromfile.bmp";
    TcsBitmap picture(3, 2, TPixelFormat::pf24bit);
    // The first byte of stored row 1 is the blue of its first pixel, so it reads back as Rgb(255,
    // 255, 9) among the white fill.
    picture.ScanLine(1)[0] = 9;
    picture.SaveToFile(path);
    bitmap.LoadFromFile(path);
    ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
    EXPECT_EQ(bitmap.PixelColor(1, 0), Rgb(255, 255, 9));
    std::remove(path.c_str());
}

// --- Writing files ---

TEST(SaveToStream, WritesTheSameBytesACarefulWriterWrites)
{
    for (const TLoadCase &c : EveryKindOfFile()) {
        const std::string name = c.Name;
        // Top-down, core, V4 and gap files are read into the ordinary bottom-up form with a
        // 40-byte header, so their saved bytes cannot match the input.
        if (name.find("OS/2") != std::string::npos || name.find("V4") != std::string::npos
            || name.find("top-down") != std::string::npos || name.find("gap") != std::string::npos)
            continue; // these are read in a form the writer does not produce
        SCOPED_TRACE(c.Name);
        TcsBitmap bitmap;
        LoadBytes(bitmap, c.File);
        ASSERT_FALSE(bitmap.Empty());
        EXPECT_EQ(SavedBytes(bitmap), c.File);
    }
}

TEST(SaveToStream, OtherHeadersComeOutAsPlainBMPsThatReadBackTheSame)
{
    for (const TLoadCase &c : EveryKindOfFile()) {
        SCOPED_TRACE(c.Name);
        TcsBitmap bitmap;
        LoadBytes(bitmap, c.File);
        const std::string saved = SavedBytes(bitmap);
        ASSERT_EQ(saved.substr(0, 2), "BM");
        std::uint32_t fileSize = 0, offBits = 0, headerSize = 0;
        std::memcpy(&fileSize, saved.data() + 2, 4);
        std::memcpy(&offBits, saved.data() + 10, 4);
        std::memcpy(&headerSize, saved.data() + 14, 4);
        // The size field equals the file's length, and the pixels sit at its end, right behind the
        // headers and the table.
        EXPECT_EQ(fileSize, saved.size());
        EXPECT_EQ(headerSize, 40u);
        EXPECT_EQ(offBits, saved.size() - bitmap.InfoHeader()->biSizeImage);
        TcsBitmap again;
        LoadBytes(again, saved);
        ASSERT_FALSE(again.Empty()) << again.LoadError();
        EXPECT_EQ(again.PixelFormat(), bitmap.PixelFormat());
        for (const auto &[row, column, colour] : c.Pixels)
            EXPECT_EQ(again.PixelColor(row, column), colour);
        // Saving a reloaded plain file must reproduce it byte for byte.
        EXPECT_EQ(SavedBytes(again), saved) << "a second round trip changes nothing";
    }
}

TEST(SaveToStream, BitFieldsWithoutMasksGetTheDefaultOnes)
{
    TBmpBuilder file;
    file.BitCount = 32;
    file.Compression = BI_BITFIELDS;
    file.Masks = std::string(12, '\0');
    file.Pixels = "abcd";
    TcsBitmap bitmap;
    LoadBytes(bitmap, file.File());
    const std::string saved = SavedBytes(bitmap);
    // Offset 54 comes right after the 14- and 40-byte headers, where the three masks go. All-zero
    // masks are replaced by the default ones on saving.
    EXPECT_EQ(saved.substr(54, 12), Bytes({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}));
    TcsBitmap empty;
    // An empty bitmap writes no bytes at all, not even a header.
    EXPECT_EQ(SavedBytes(empty), "") << "an empty bitmap writes nothing";
}

// --- Packed DIBs, copies, palettes ---

TEST(LoadFromDIBBlock, ReadsAPackedDIBAndSetsTheResolutionFromDotsPerInch)
{
    TBmpBuilder file;
    file.Width = 3;
    file.Height = 1;
    file.BitCount = 8;
    file.Colors = Quad(1, 2, 3) + Quad(4, 5, 6);
    file.Pixels = Bytes({1, 0, 1, 0});
    // A packed DIB is the header, the table and the pixels without the 14-byte file header.
    const std::string dib = file.Dib();
    struct TCase
    {
        int Dpi;
        std::int32_t PixelsPerMetre;
    };
    // Each case pairs a dots-per-inch argument with the pixels per metre the loader must write; 0
    // dpi leaves the resolution at 0.
    for (const TCase c : {TCase {300, 12000}, TCase {200, 8000}, TCase {96, 4000}, TCase {0, 0}}) {
        TcsBitmap bitmap;
        int changes = 0;
        bitmap.OnChange = [&] {
            ++changes;
        };
        bitmap.LoadFromDIBBlock(dib.data(), dib.size(), c.Dpi);
        ASSERT_FALSE(bitmap.Empty());
        EXPECT_EQ(bitmap.InfoHeader()->biXPelsPerMeter, c.PixelsPerMetre) << c.Dpi << " dpi";
        EXPECT_EQ(bitmap.InfoHeader()->biYPelsPerMeter, c.PixelsPerMetre) << c.Dpi << " dpi";
        EXPECT_EQ(bitmap.PixelColor(0, 2), Rgb(4, 5, 6));
        EXPECT_EQ(changes, 1);
    }
    TBmpBuilder bad = file;
    bad.Planes = 3;
    const std::string badDib = bad.Dib();
    TcsBitmap bitmap;
    // Unlike LoadFromStream, a bad packed DIB raises EInvalidGraphic and leaves the bitmap empty.
    EXPECT_EQ(
        ErrorMessageOf<EInvalidGraphic>([&] { bitmap.LoadFromDIBBlock(badDib.data(), badDib.size(), 300); }),
        "Invalid DIB format !");
    EXPECT_TRUE(bitmap.Empty());
    // One byte short of the pixels is reported as truncated.
    EXPECT_EQ(
        ErrorMessageOf<EInvalidGraphic>([&] { bitmap.LoadFromDIBBlock(dib.data(), dib.size() - 1, 300); }),
        "Bitmap data truncated");
}

TEST(CopyFrom, DrawsAPaletteImageAtTheTopLeftOfA24BitOne)
{
    TcsBitmap palette(2, 2, TPixelFormat::pf8bit);
    // Table entries are B, G, R, so {10, 20, 30} reads as Rgb(30, 20, 10).
    palette.ColorTable()[0] = {10, 20, 30, 0};
    palette.ColorTable()[1] = {40, 50, 60, 0};
    const std::uint8_t indices[2][2] = {{0, 1}, {1, 1}};
    for (int r = 0; r < 2; ++r)
        std::memcpy(palette.ScanLine(r), indices[r], 2);

    TcsBitmap same(2, 2, TPixelFormat::pf24bit);
    // The destination keeps its own size and format; the indices are turned into true colour
    // through the table.
    same.CopyFrom(palette);
    EXPECT_EQ(same.PixelColor(0, 0), Rgb(30, 20, 10));
    EXPECT_EQ(same.PixelColor(0, 1), Rgb(60, 50, 40));
    EXPECT_EQ(same.PixelColor(1, 0), Rgb(60, 50, 40));

    // Three rows by three: the picture's top is the last stored row, so the source fills stored rows 1
    // and 2, columns 0 and 1; the rest stays white.
    TcsBitmap larger(3, 3, TPixelFormat::pf24bit);
    larger.CopyFrom(palette);
    EXPECT_EQ(larger.PixelColor(1, 0), Rgb(30, 20, 10));
    EXPECT_EQ(larger.PixelColor(2, 1), Rgb(60, 50, 40));
    EXPECT_EQ(larger.PixelColor(0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(larger.PixelColor(1, 2), Rgb(255, 255, 255));

    // One row: only the source's top row (stored row 1) fits.
    TcsBitmap smaller(1, 1, TPixelFormat::pf24bit);
    smaller.CopyFrom(palette);
    EXPECT_EQ(smaller.PixelColor(0, 0), Rgb(60, 50, 40));

    // CopyFrom draws into the destination's existing pixels and allocates none, so an empty
    // destination stays empty.
    TcsBitmap empty;
    empty.CopyFrom(palette);
    EXPECT_TRUE(empty.Empty()) << "only a bitmap with pixels is drawn into";
}

TEST(AssignGraphic, CopiesPixelsColoursMasksAndResolution)
{
    for (const TLoadCase &c : EveryKindOfFile()) {
        SCOPED_TRACE(c.Name);
        TcsBitmap source;
        LoadBytes(source, c.File);
        ASSERT_FALSE(source.Empty());
        source.InfoHeader()->biXPelsPerMeter = 4321;
        TcsBitmap copy(1, 1, TPixelFormat::pf1bit);
        // The copy gets its own pixel memory. It also takes the size, colours and resolution, so a
        // changed resolution on the source must show up in the copy.
        copy.AssignGraphic(&source);
        ASSERT_FALSE(copy.Empty());
        EXPECT_NE(copy.Bits(), source.Bits());
        EXPECT_EQ(copy.Width(), source.Width());
        EXPECT_EQ(copy.Height(), source.Height());
        EXPECT_EQ(copy.InfoHeader()->biXPelsPerMeter, 4321);
        const TPixelFormat expected
            = source.PixelFormat() == TPixelFormat::pfCustom ? TPixelFormat::pf24bit : source.PixelFormat();
        EXPECT_EQ(copy.PixelFormat(), expected);
        for (int r = 0; r < source.Height(); ++r)
            for (int x = 0; x < source.Width(); ++x)
                EXPECT_EQ(copy.PixelColor(r, x), source.PixelColor(r, x)) << r << ", " << x;
    }
    TcsBitmap target(2, 2, TPixelFormat::pf24bit);
    // A null source leaves the target untouched, while an empty source empties it.
    target.AssignGraphic(nullptr);
    EXPECT_FALSE(target.Empty()) << "no source, no change";
    const TcsBitmap empty;
    target.AssignGraphic(&empty);
    EXPECT_TRUE(target.Empty());
}

TEST(CreatePaletteHandle, OnlyForMoreThanTwoColoursWithRedAndBlueSwapped)
{
    const TcsBitmap mono(4, 4, TPixelFormat::pf1bit);
    // Two-colour and true-colour bitmaps get no palette handle.
    EXPECT_EQ(mono.CreatePaletteHandle(), nullptr);
    EXPECT_EQ(TcsBitmap(4, 4, TPixelFormat::pf24bit).CreatePaletteHandle(), nullptr);
    TcsBitmap sixteen(4, 4, TPixelFormat::pf4bit);
    sixteen.ColorTable()[3] = {1, 2, 3, 4};
    const auto palette = sixteen.CreatePaletteHandle();
    ASSERT_NE(palette, nullptr);
    // The palette handle has version 0x300. Its entries swap the table's B, G, R order, so entry
    // {1, 2, 3} gives red 3, green 2, blue 1 and flags 0.
    EXPECT_EQ(palette->palVersion, 0x300);
    ASSERT_EQ(palette->palPalEntry.size(), 16u);
    EXPECT_EQ(palette->palPalEntry[3].peRed, 3);
    EXPECT_EQ(palette->palPalEntry[3].peGreen, 2);
    EXPECT_EQ(palette->palPalEntry[3].peBlue, 1);
    EXPECT_EQ(palette->palPalEntry[3].peFlags, 0);
}

// --- Resampling ---

TEST(Stretch24, FixedPointCasesComeOutExact)
{
    struct TCase
    {
        const char *Name;
        std::vector<std::vector<int>> Source;
        int Width;
        int Height;
        std::vector<std::vector<int>> Expected;
    };
    // Worked cases, with results in blue values of stored rows. For the height-only case, pairs
    // are first averaged across, (0 + 30) / 2 = 15. Stored rows 0 to 2 are then averaged down, so
    // (15 + 115 + 15) / 3 = 48. In the reduction by 3, columns 0 to 3 average to (3 + 6 + 9 + 0) /
    // 4 = 4, and for one output row min(y + 1, dh − 1) is 0, so only stored row 0 counts.
    const TCase cases[] = {
        {"1 x 1 takes stored row 0, column 0", {{17, 90, 200}, {5, 6, 7}}, 1, 1, {{17}}},
        {"height only: pixel and right-hand neighbour, then boxes of rows",
            {{0, 30, 61}, {100, 131, 200}, {10, 20, 40}, {7, 8, 9}}, 3, 2, {{48, 80, 100}, {15, 30, 40}}},
        {"exactly 2x: source pixels at even places, midpoints at odd ones, the last repeated",
            {{0, 100, 200}, {50, 51, 253}}, 6, 4,
            {{0, 50, 100, 150, 200, 200}, {25, 50, 75, 151, 226, 226}, {50, 50, 51, 152, 253, 253},
                {50, 50, 51, 152, 253, 253}}},
        {"reduction by 3 on both axes", {{3, 6, 9, 0, 0, 3}, {0, 0, 0, 3, 3, 3}, {6, 6, 6, 6, 6, 6}}, 2, 1,
            {{4, 0}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TcsBitmap source;
        Grey24(c.Source, source);
        TcsBitmap dest(c.Width, c.Height, TPixelFormat::pf24bit);
        source.Stretch24(dest);
        int channelFaults = 0;
        EXPECT_EQ(BlueRows(dest, &channelFaults), c.Expected);
        // No pixel may have had its green or red drift away from its blue, which would show the
        // channels mixing.
        EXPECT_EQ(channelFaults, 0);
    }
}

// The arithmetic of Stretch24 written out pixel by pixel, as the oracle for the table-driven and
// vectorised passes of the real one.
std::vector<std::uint8_t> PlainStretch24(const TcsBitmap &source, int dw, int dh)
{
    // The horizontal pass works on each source row to fill a dw × sh buffer. The vertical pass
    // then reduces or enlarges that buffer to dh rows.
    const int sw = source.Width(), sh = source.Height();
    const double sx = double(dw) / sw, sy = double(dh) / sh;
    std::vector<std::uint8_t> between(std::size_t(dw) * sh * 3), result(std::size_t(dw) * dh * 3);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < dw; ++x) {
            // ix is the first source column and fx its fraction in units of 1/131072. ex, the
            // source column where the next output pixel starts, closes a box that includes that
            // pixel. The epsilon keeps a quotient such as 24.9999 from falling to 24.
            const int ix = int(x / sx);
            const int fx = int((x / sx - ix) * 131072);
            const int ex = int(std::min(x + 1, dw - 1) / sx + 1e-10);
            for (int c = 0; c < 3; ++c) {
                const auto s = [&](int col) {
                    return int(source.ScanLine(y)[3 * col + c]);
                };
                int value = 0;
                // An enlargement interpolates between a pixel and its right-hand neighbour,
                // repeating the last column. A reduction takes the truncated mean of the box.
                if (sx > 1) {
                    const int a = s(ix), b = s(std::min(ix + 1, sw - 1));
                    // For a falling edge, the product goes through uint32 and comes out exactly
                    // 32768 too large, a multiple of 256, so % 256 restores it. For a = 100, b = 0
                    // at half way, 100 + 32718 = 32818 becomes 50.
                    value = (a + int(std::uint32_t((b - a) * fx) >> 17)) % 256;
                } else {
                    int sum = 0;
                    for (int i = ix; i <= ex; ++i)
                        sum += s(i);
                    value = sum / (ex - ix + 1);
                }
                between[(std::size_t(y) * dw + x) * 3 + c] = std::uint8_t(value);
            }
        }
    }
    for (int y = 0; y < dh; ++y) {
        const int iy = int(y / sy);
        for (std::size_t i = 0; i < std::size_t(dw) * 3; ++i) {
            const auto t = [&](int row) {
                return int(between[std::size_t(row) * dw * 3 + i]);
            };
            int value = 0;
            if (sy > 1) {
                const int fy = int((y / sy - iy) * 131072);
                // Past the last source row, the row itself is used again.
                const int a = t(iy), b = t(iy + 1 >= sh ? iy : iy + 1);
                value = (a + int(std::uint32_t((b - a) * fy) >> 17)) % 256;
            } else {
                // Rows take no epsilon, which matches the real pass as the 50 → 14 case checks.
                const int ey = int(std::min(y + 1, dh - 1) / sy);
                int sum = 0;
                for (int row = iy; row <= ey; ++row)
                    sum += t(row);
                value = sum / (ey - iy + 1);
            }
            result[std::size_t(y) * dw * 3 + i] = std::uint8_t(value);
        }
    }
    return result;
}

TEST(Stretch24, AgreesWithThePlainArithmeticAtEveryScale)
{
    struct TCase
    {
        int SourceWidth, SourceHeight, Width, Height;
        // White with sparse dark bytes, as a page of text is, instead of noise: rows that are white but
        // for their first or last byte must not pass for white ones.
        bool TextPage = false;
    };
    const TCase cases[] = {
        {252, 356, 70, 99}, // the page's own ratio, boxes of four and five pixels
        {300, 40, 97, 13}, // boxes of three and four
        {300, 50, 41, 7}, // boxes of eight and nine: two loads per box
        {300, 40, 29, 3}, // boxes of eleven and twelve: past the vector path
        {64, 64, 30, 33}, // just under one half
        {200, 9, 199, 9}, // barely smaller: boxes of two, many of one pixel and its neighbour
        {13, 11, 40, 30}, // enlargement on both axes
        {90, 7, 31, 20}, // smaller across, larger down
        {7, 90, 20, 31}, // larger across, smaller down
        {100, 100, 100, 37}, // height only
        {50, 50, 14, 14}, // 7 / (14 / 50) falls just short of 25: the column needs the epsilon, rows not
        {5, 5, 1, 1},
        // Big enough to be made in two bands on two cores: the seam must not show.
        {1260, 1782, 700, 990},
        {300, 301, 800, 701},
        {252, 356, 70, 99, true},
        {13, 11, 40, 30, true},
        {1260, 1782, 700, 990, true},
    };
    // A fixed seed makes the noise, and so any failure, the same on every run.
    std::uint32_t random = 2024;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.SourceWidth) + " x " + std::to_string(c.SourceHeight) + " to "
            + std::to_string(c.Width) + " x " + std::to_string(c.Height));
        TcsBitmap source(c.SourceWidth, c.SourceHeight, TPixelFormat::pf24bit);
        const int rowBytes = c.SourceWidth * 3;
        // Row 1 of every three has a dark first byte and row 2 a dark last byte; every seventh row
        // gets another dark byte at a moving position.
        for (int y = 0; y < c.SourceHeight && c.TextPage; ++y) {
            if (y % 3 == 1)
                source.ScanLine(y)[0] = 0x20;
            else if (y % 3 == 2)
                source.ScanLine(y)[rowBytes - 1] = 0x10;
            if (y % 7 == 0)
                source.ScanLine(y)[(y * 13) % rowBytes] = 0;
        }
        for (std::size_t i = 0; i < source.BitsSize() && !c.TextPage; ++i) {
            random = random * 1664525u + 1013904223u;
            source.Bits()[i] = std::uint8_t(random >> 24);
        }
        TcsBitmap dest(c.Width, c.Height, TPixelFormat::pf24bit);
        source.Stretch24(dest);
        const std::vector<std::uint8_t> expected = PlainStretch24(source, c.Width, c.Height);
        int mismatches = 0;
        // Counts whole rows that differ, not bytes, so the failure message stays short.
        for (int y = 0; y < c.Height; ++y)
            mismatches += std::memcmp(dest.ScanLine(y), expected.data() + std::size_t(y) * c.Width * 3,
                              std::size_t(c.Width) * 3)
                != 0;
        EXPECT_EQ(mismatches, 0) << "rows that differ";
    }
}

TEST(Stretch24, ScaleOneCopiesAndOtherFormatsAreRefused)
{
    TcsBitmap source;
    Grey24({{1, 2, 3}, {4, 5, 6}}, source);
    source.InfoHeader()->biXPelsPerMeter = 12000;
    TcsBitmap dest(3, 2, TPixelFormat::pf24bit);
    // At equal size the whole bitmap is copied, resolution included, not resampled.
    source.Stretch24(dest);
    ASSERT_EQ(dest.BitsSize(), source.BitsSize());
    EXPECT_EQ(std::memcmp(dest.Bits(), source.Bits(), dest.BitsSize()), 0);
    EXPECT_EQ(dest.InfoHeader()->biXPelsPerMeter, 12000) << "a copy of the whole bitmap";

    TcsBitmap palette(3, 2, TPixelFormat::pf8bit);
    // A palette source is refused with EInvalidGraphic.
    EXPECT_EQ(
        ErrorMessageOf<EInvalidGraphic>([&] { palette.Stretch24(dest); }), "Stretch24 needs 24-bit bitmaps");
}

TEST(ResampleFilters, KernelsHaveTheirShapes)
{
    struct TCase
    {
        const char *Name;
        double Support;
        std::vector<std::pair<double, double>> Points;
    };
    // The box includes +0.5 but not −0.5. Every kernel is zero at its support's edge, and Mitchell
    // is slightly negative at 1.5.
    const TCase cases[] = {
        {"Box", 0.5, {{0, 1}, {0.5, 1}, {-0.5, 0}, {0.6, 0}}},
        {"Triangle", 1.0, {{0, 1}, {0.25, 0.75}, {-0.5, 0.5}, {1, 0}}},
        {"Hermite", 1.0, {{0, 1}, {0.5, 0.5}, {-0.25, 0.84375}, {1, 0}}},
        {"Bell", 1.5, {{0, 0.75}, {0.25, 0.6875}, {1, 0.125}, {-1.5, 0}}},
        {"B-Spline", 2.0, {{0, 2.0 / 3}, {1, 1.0 / 6}, {-1.5, 0.125 / 6}, {2, 0}}},
        {"Lanczos3", 3.0, {{0, 1}, {1, 0}, {0.5, 0.6079271}, {-2.5, 0.0243171}, {3, 0}}},
        {"Mitchell", 2.0, {{0, 16.0 / 18}, {1, 1.0 / 18}, {-1.5, -0.0347222}, {2, 0}}},
    };
    for (const TCase &c : cases) {
        const TResampleFilter *filter = FindResampleFilter(c.Name);
        ASSERT_NE(filter, nullptr) << c.Name;
        EXPECT_EQ(filter->Support, c.Support) << c.Name;
        for (const auto &[x, y] : c.Points)
            EXPECT_NEAR(filter->Filter(x), y, 1e-6) << c.Name << " at " << x;
    }
    // An unknown name gives no filter.
    EXPECT_EQ(FindResampleFilter("Gauss"), nullptr);
}

TEST(ResampleTo, EveryFilterKeepsAConstantImageAndTheSize)
{
    TcsBitmap source(14, 10, TPixelFormat::pf24bit);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 14; ++x)
            std::memcpy(source.ScanLine(r) + 3 * x, "\x0A\x80\xFA", 3);
    // Every entry of the filter table is tried, whatever its name.
    for (const TResampleFilter &filter : ResampleFilters) {
        // The weights are scaled to add up to one, so no reduction or enlargement darkens a flat area,
        // also not at steps that are no whole number (14 to 5, 10 to 3).
        for (const auto &[w, h] : {std::pair {7, 5}, std::pair {5, 3}, std::pair {23, 17}, std::pair {1, 1},
                 std::pair {2, 2}, std::pair {14, 10}}) {
            SCOPED_TRACE(std::string(filter.Name) + " to " + std::to_string(w) + " x " + std::to_string(h));
            TcsBitmap dest(w, h, TPixelFormat::pf24bit);
            source.ResampleTo(dest, filter.Filter, filter.Support);
            ASSERT_EQ(dest.Width(), w);
            ASSERT_EQ(dest.Height(), h);
            for (int r = 0; r < h; ++r) {
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t *p = dest.ScanLine(r) + 3 * x;
                    EXPECT_NEAR(p[0], 0x0A, 1);
                    EXPECT_NEAR(p[1], 0x80, 1);
                    EXPECT_NEAR(p[2], 0xFA, 1);
                }
            }
        }
    }
}

TEST(ResampleTo, WeightsMirrorAtTheEdgesAndSumsRoundHalfToEven)
{
    // Box halving: destination 0 draws on source 0 and the mirrored source 1, destination 1 on 1 and 2;
    // 30.5 rounds down to the even 30.
    TcsBitmap row;
    Grey24({{10, 20, 41, 80}}, row);
    TcsBitmap half(2, 1, TPixelFormat::pf24bit);
    // Source blues 10, 20, 41, 80 halve to (10 + 20) / 2 = 15 and (20 + 41) / 2 = 30.5, which
    // rounds to 30.
    row.ResampleTo(half, FindResampleFilter("Box")->Filter, 0.5);
    int channelFaults = 0;
    EXPECT_EQ(BlueRows(half, &channelFaults), (std::vector<std::vector<int>> {{15, 30}}));
    EXPECT_EQ(half.ScanLine(0)[4], 32) << "green 31.5 rounds up to the even 32";

    // Triangle doubling: 15.5 rounds up to the even 16; past the right edge the mirror repeats the last.
    TcsBitmap pair;
    Grey24({{10, 21}}, pair);
    TcsBitmap doubled(4, 1, TPixelFormat::pf24bit);
    pair.ResampleTo(doubled, FindResampleFilter("Triangle")->Filter, 1.0);
    EXPECT_EQ(BlueRows(doubled, &channelFaults), (std::vector<std::vector<int>> {{10, 16, 21, 21}}));
    EXPECT_EQ(doubled.ScanLine(0)[4], 16) << "green 16.5 rounds down to the even 16";

    // B-Spline doubling reaches two pixels past the right edge: for the last destination pixel (centre 3.5)
    // source 5 mirrors to 2 and source 4 to 3, so 200 x (1/48 + 1/48) = 8.3 comes back; reflecting about
    // the edge itself would give half of it.
    TcsBitmap spike;
    Grey24({{0, 0, 200, 0}}, spike);
    TcsBitmap spikeDoubled(8, 1, TPixelFormat::pf24bit);
    spike.ResampleTo(spikeDoubled, FindResampleFilter("B-Spline")->Filter, 2.0);
    // The blue byte of output pixel 7.
    EXPECT_EQ(spikeDoubled.ScanLine(0)[7 * 3], 8);

    TcsBitmap notTrueColour(2, 2, TPixelFormat::pf8bit);
    // Only a 24-bit destination is accepted; an 8-bit one raises EInvalidGraphic.
    EXPECT_EQ(ErrorMessageOf<EInvalidGraphic>(
                  [&] { pair.ResampleTo(notTrueColour, FindResampleFilter("Box")->Filter, 0.5); }),
        "Resampling needs a 24-bit destination");
}

TEST(StretchTo, PaletteImagesGoThroughTheFilterWithTheirTableColours)
{
    TcsBitmap palette(2, 1, TPixelFormat::pf8bit);
    // Table entries are B, G, R: entry 0 is red 200 and entry 1 is blue 100.
    palette.ColorTable()[0] = {0, 0, 200, 0};
    palette.ColorTable()[1] = {100, 0, 0, 0};
    palette.ScanLine(0)[0] = 0;
    palette.ScanLine(0)[1] = 1;
    TcsBitmap dest(2, 1, TPixelFormat::pf24bit);
    palette.StretchTo(dest);
    EXPECT_EQ(dest.PixelColor(0, 0), Rgb(200, 0, 0));
    EXPECT_EQ(dest.PixelColor(0, 1), Rgb(0, 0, 100));

    // A 32-bit source is read through its own layout; Lanczos3 at scale 1 keeps whole pixels as they are.
    TcsBitmap wide(3, 1, TPixelFormat::pf32bit);
    std::memcpy(wide.ScanLine(0), "\x00\x00\xF0\x00\x00\x00\x00\x00\x0F\x00\x00\x00", 12);
    // Two rows from one: the width stays 3 while the height doubles, so the filter runs down the
    // image while the columns keep their pixels.
    TcsBitmap three(3, 2, TPixelFormat::pf24bit);
    wide.StretchTo(three);
    EXPECT_EQ(three.PixelColor(0, 0), Rgb(0xF0, 0, 0));
    EXPECT_EQ(three.PixelColor(1, 1), Rgb(0, 0, 0));
    EXPECT_EQ(three.PixelColor(1, 2), Rgb(0, 0, 0x0F));
}

} // namespace
} // namespace lumora
