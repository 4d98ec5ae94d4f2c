// TcsBitmap and QImage: files one writes and the other reads, the platform-bitmap assignment, shared views.
#include "common/imaging/BitmapQt.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include <cstring>
#include <set>

namespace lumora {
namespace {

// Packs a QRgb the way PixelColor returns colours: red in the low byte, then green, then blue,
// with alpha dropped. For example qRgb(200, 10, 20) becomes 0x140AC8.
std::uint32_t ColourOf(QRgb rgb)
{
    return (std::uint32_t(qBlue(rgb)) << 16) | (std::uint32_t(qGreen(rgb)) << 8) | std::uint32_t(qRed(rgb));
}

// Every pixel of the bitmap against the image, the image's top row being the bitmap's last stored row.
::testing::AssertionResult SamePicture(const TcsBitmap &bitmap, const QImage &image)
{
    if (bitmap.Width() != image.width() || bitmap.Height() != image.height())
        return ::testing::AssertionFailure() << "size " << bitmap.Width() << " x " << bitmap.Height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t expected = ColourOf(image.pixel(x, y));
            // PixelColor takes the stored row first. Stored rows run bottom-up, so with height 5,
            // image row 0 is stored row 4.
            const std::uint32_t actual = bitmap.PixelColor(image.height() - 1 - y, x);
            if (actual != expected)
                return ::testing::AssertionFailure()
                    << "pixel " << x << ", " << y << ": " << std::hex << actual << " != " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// Writes the image as a BMP into memory. EXPECT_TRUE records a failed save but still returns
// whatever bytes there are.
std::string SavedByQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "BMP"));
    return bytes.toStdString();
}

// A picture whose every pixel differs, so that a flipped or shifted row shows.
QImage Gradient(int width, int height, QImage::Format format)
{
    // Built in RGB32 and then converted, so every format gets the same picture at its own
    // precision.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 37 % 256, y * 53 % 256, (x * y + 11) % 256));
    return image.convertToFormat(format);
}

QImage Indexed(int width, int height, int colours)
{
    // Pixel (x, y) uses index (x + 3y) modulo colours, so each row is shifted by 3. With 16
    // colours, row 1 starts at index 3.
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.push_back(qRgb(i * 7 % 256, 255 - i, i * 3 % 256));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x + 3 * y) % colours));
    return image;
}

QImage Mono(int width, int height, QImage::Format format)
{
    // Index 1 goes where x times (y + 1) is divisible by 3, so the whole first column takes the
    // second colour.
    QImage image(width, height, format);
    image.setColorTable({qRgb(10, 20, 30), qRgb(240, 230, 220)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x * y + x) % 3 == 0));
    return image;
}

TEST(BitmapFilesFromQt, LoadWithTheRightColoursAtEveryDepthQtWrites)
{
    struct TCase
    {
        const char *Name;
        QImage Image;
    };
    const TCase cases[] = {
        {"one bit", Mono(13, 5, QImage::Format_Mono)},
        {"sixteen colours", Indexed(7, 4, 16)},
        {"two hundred colours", Indexed(21, 11, 200)},
        {"RGB32", Gradient(9, 7, QImage::Format_RGB32)},
        {"RGB888, odd width", Gradient(5, 3, QImage::Format_RGB888)},
        {"RGB16", Gradient(6, 2, QImage::Format_RGB16)},
    };
    // Collects the bit counts that Qt chose, so the check after the loop can see which kinds of
    // file were covered.
    std::set<int> depths;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream(SavedByQt(c.Image));
        TcsBitmap bitmap;
        bitmap.LoadFromStream(stream);
        ASSERT_FALSE(bitmap.Empty()) << bitmap.LoadError();
        depths.insert(bitmap.InfoHeader()->biBitCount);
        EXPECT_TRUE(SamePicture(bitmap, c.Image.convertToFormat(QImage::Format_RGB32)));
    }
    // Only depths 1, 8 and 24 are required; the depth Qt picks for the other cases is left open.
    EXPECT_TRUE(depths.count(1) && depths.count(8) && depths.count(24)) << "Qt wrote too few kinds of file";
}

TEST(BitmapFilesForQt, QtReadsWhatWeWrite)
{
    struct TCase
    {
        const char *Name;
        TPixelFormat Format;
    };
    const TCase cases[] = {
        {"1-bit", TPixelFormat::pf1bit},
        {"4-bit", TPixelFormat::pf4bit},
        {"8-bit", TPixelFormat::pf8bit},
        {"5-5-5", TPixelFormat::pf15bit},
        {"5-6-5", TPixelFormat::pf16bit},
        {"24-bit", TPixelFormat::pf24bit},
        {"32-bit", TPixelFormat::pf32bit},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TcsBitmap bitmap(7, 3, c.Format);
        if (bitmap.InfoHeader()->biBitCount <= 8) {
            // For palette formats, every one of the biClrUsed table entries is given a distinct
            // colour before saving.
            for (std::uint32_t i = 0; i < bitmap.InfoHeader()->biClrUsed; ++i)
                bitmap.ColorTable()[i]
                    = {std::uint8_t(i * 16), std::uint8_t(255 - i), std::uint8_t(i * 5), 0};
        }
        // Every byte, row padding included, gets the pattern, so indices and channel values vary
        // across the whole block.
        for (std::size_t i = 0; i < bitmap.BitsSize(); ++i)
            bitmap.Bits()[i] = std::uint8_t(i * 29 + 3);
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        const QImage image = QImage::fromData(QByteArray::fromStdString(stream.Bytes()), "BMP");
        ASSERT_FALSE(image.isNull());
        // 5-bit and 6-bit channels may be widened by Qt in another way than by us; compare at their depth.
        const QImage reference = image.convertToFormat(QImage::Format_RGB32);
        // Two common ways of widening a 5-bit value, shifting alone or shifting and repeating the
        // high bits, differ by at most 7. For example 31 becomes 248 or 255, which the tolerance
        // of 8 covers.
        if (c.Format == TPixelFormat::pf15bit || c.Format == TPixelFormat::pf16bit) {
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x) {
                    // Height 3, so picture row y is stored row 2 - y.
                    const std::uint32_t ours = bitmap.PixelColor(2 - y, x);
                    const QRgb theirs = reference.pixel(x, y);
                    EXPECT_NEAR(int(ours & 0xFF), qRed(theirs), 8);
                    EXPECT_NEAR(int((ours >> 8) & 0xFF), qGreen(theirs), 8);
                    EXPECT_NEAR(int(ours >> 16), qBlue(theirs), 8);
                }
        } else {
            EXPECT_TRUE(SamePicture(bitmap, reference));
        }
    }
}

TEST(AssignGraphicFromQImage, TakesPixelsPaletteAndResolution)
{
    struct TCase
    {
        const char *Name;
        QImage Image;
        TPixelFormat Format;
    };
    const TCase cases[] = {
        {"RGB32 becomes 24-bit", Gradient(11, 6, QImage::Format_RGB32), TPixelFormat::pf24bit},
        {"BGR888 is taken row by row", Gradient(3, 4, QImage::Format_BGR888), TPixelFormat::pf24bit},
        {"ARGB32 premultiplied", Gradient(4, 4, QImage::Format_ARGB32_Premultiplied), TPixelFormat::pf24bit},
        {"indexed keeps its palette", Indexed(9, 5, 40), TPixelFormat::pf8bit},
        {"mono", Mono(17, 3, QImage::Format_Mono), TPixelFormat::pf1bit},
        {"mono, least significant bit first", Mono(17, 3, QImage::Format_MonoLSB), TPixelFormat::pf1bit},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QImage image = c.Image;
        image.setDotsPerMeterX(3937);
        image.setDotsPerMeterY(2000);
        TcsBitmap bitmap;
        int changes = 0;
        // One assignment must fire the change callback exactly once, not once per step of its
        // work.
        bitmap.OnChange = [&] {
            ++changes;
        };
        AssignGraphic(bitmap, image);
        ASSERT_FALSE(bitmap.Empty());
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        EXPECT_EQ(bitmap.InfoHeader()->biXPelsPerMeter, 3937);
        EXPECT_EQ(bitmap.InfoHeader()->biYPelsPerMeter, 2000);
        EXPECT_TRUE(SamePicture(bitmap, image.convertToFormat(QImage::Format_RGB32)));

        // The same image again, so only the resolution can differ from the first assignment.
        AssignGraphic(bitmap, image, 7);
        EXPECT_EQ(bitmap.InfoHeader()->biXPelsPerMeter, 12000) << "the mark sets 12 pixels per millimetre";
        EXPECT_EQ(bitmap.InfoHeader()->biYPelsPerMeter, 12000);
    }
    TcsBitmap bitmap(2, 2, TPixelFormat::pf24bit);
    // A null image must leave the existing 2 x 2 bitmap as it was.
    AssignGraphic(bitmap, QImage());
    EXPECT_FALSE(bitmap.Empty()) << "a null image changes nothing";
}

TEST(StorageImage, SharesThePixelBlockAndPaintsTheRightWayUp)
{
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(int(format));
        TcsBitmap page(40, 30, format);
        QImage view = StorageImage(page);
        ASSERT_FALSE(view.isNull());
        EXPECT_EQ(view.constBits(), page.Bits()) << "no copy";
        {
            QPainter painter(&view);
            // The transform maps picture coordinates onto stored rows, so picture row 0 lands in
            // the last stored row.
            painter.setTransform(PictureToStorage(page));
            painter.fillRect(QRect(0, 0, 40, 2), QColor(200, 10, 20)); // the top two rows of the picture
            painter.fillRect(QRect(39, 29, 1, 1), QColor(1, 2, 3)); // the bottom-right pixel
        }
        EXPECT_EQ(view.constBits(), page.Bits()) << "painting did not detach";
        // QColor(200, 10, 20) packs as blue 0x14, green 0x0A, red 0xC8, which is 0x140AC8.
        EXPECT_EQ(page.PixelColor(29, 0), 0x140AC8u) << "top of the picture is the last stored row";
        EXPECT_EQ(page.PixelColor(28, 39), 0x140AC8u);
        // Stored row 27 is picture row 2, below the painted band; the test requires it to be white
        // in a newly made bitmap.
        EXPECT_EQ(page.PixelColor(27, 0), 0xFFFFFFu & 0xFFFFFF);
        // The bottom-right picture pixel is stored row 0, column 39; colour (1, 2, 3) packs to
        // 0x030201.
        EXPECT_EQ(page.PixelColor(0, 39), 0x030201u);
        EXPECT_TRUE(SamePicture(page, ToQImage(page)));
    }
    TcsBitmap palette(5, 5, TPixelFormat::pf8bit);
    // Entry {1, 2, 3, 0} reads back as qRgb(3, 2, 1), so the table's first byte is blue, as in
    // Quad.
    palette.ColorTable()[255] = {1, 2, 3, 0};
    const QImage indexed = StorageImage(palette);
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.constBits(), palette.Bits());
    EXPECT_EQ(indexed.color(255), qRgb(3, 2, 1));
    TcsBitmap nibbles(5, 5, TPixelFormat::pf4bit);
    EXPECT_TRUE(StorageImage(nibbles).isNull()) << "Qt has no 4-bit format";
    // A default-constructed bitmap has no pixels, so no view can be made.
    EXPECT_TRUE(StorageImage(*std::make_unique<TcsBitmap>()).isNull());
}

TEST(ToQImage, ComesOutTopDownForEveryFormat)
{
    for (const TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
             TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(int(format));
        // Small enough that padded rows occur at the lower depths.
        TcsBitmap bitmap(6, 4, format);
        if (bitmap.InfoHeader()->biBitCount <= 8) {
            for (std::uint32_t i = 0; i < bitmap.InfoHeader()->biClrUsed; ++i)
                bitmap.ColorTable()[i]
                    = {std::uint8_t(i * 16), std::uint8_t(255 - i), std::uint8_t(i * 5), 0};
        }
        for (std::size_t i = 0; i < bitmap.BitsSize(); ++i)
            bitmap.Bits()[i] = std::uint8_t(i * 41 + 1);
        const QImage image = ToQImage(bitmap);
        ASSERT_FALSE(image.isNull());
        if (format == TPixelFormat::pf15bit || format == TPixelFormat::pf16bit)
            continue; // widened to 8 bits by Qt's own rule
        EXPECT_TRUE(SamePicture(bitmap, image.convertToFormat(QImage::Format_RGB32)));
    }
    // A bitmap without pixels converts to a null image.
    EXPECT_TRUE(ToQImage(TcsBitmap()).isNull());
}

} // namespace
} // namespace lumora
