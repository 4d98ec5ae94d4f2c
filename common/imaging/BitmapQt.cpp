// TcsBitmap and QImage conversions.
#include "common/imaging/BitmapQt.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

// 12 pixels per millimetre: 300 dpi rounded under the 25.39 rule.
constexpr std::int32_t PrintPixelsPerMetre = 12000;

// Formats without a Qt layout matching the DIB bytes map to Format_Invalid; StorageImage then
// returns a null image and ToQImage falls back to reading pixel by pixel.
QImage::Format QtFormatOf(TPixelFormat format) noexcept
{
    switch (format) {
    case TPixelFormat::pf1bit:
        return QImage::Format_Mono;
    case TPixelFormat::pf8bit:
        return QImage::Format_Indexed8;
    case TPixelFormat::pf15bit:
        return QImage::Format_RGB555;
    case TPixelFormat::pf16bit:
        return QImage::Format_RGB16;
    case TPixelFormat::pf24bit:
        // A 24-bit DIB pixel stores blue, green, red in byte order, which is the BGR888 layout.
        return QImage::Format_BGR888;
    case TPixelFormat::pf32bit:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

QList<QRgb> QtColorTable(const TcsBitmap &bitmap)
{
    QList<QRgb> colors;
    const TRGBQuad *table = bitmap.ColorTable();
    for (std::uint32_t i = 0; i < bitmap.InfoHeader()->biClrUsed; ++i)
        colors.push_back(qRgb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
    return colors;
}

// The image in a format whose rows can be copied into a DIB as they are, and the DIB format that takes it.
std::pair<QImage, TPixelFormat> DIBCompatible(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
        return {image, TPixelFormat::pf1bit};
    case QImage::Format_MonoLSB:
        // A 1-bit DIB puts the leftmost pixel in the most significant bit, as Format_Mono does;
        // MonoLSB has the opposite bit order.
        return {image.convertToFormat(QImage::Format_Mono), TPixelFormat::pf1bit};
    case QImage::Format_Indexed8:
        return {image, TPixelFormat::pf8bit};
    case QImage::Format_BGR888:
        return {image, TPixelFormat::pf24bit};
    default:
        // Every other format, alpha formats included, is converted to 24-bit, which drops the
        // alpha channel.
        return {image.convertToFormat(QImage::Format_BGR888), TPixelFormat::pf24bit};
    }
}

} // namespace

void AssignGraphic(TcsBitmap &bitmap, const QImage &image, int printResolutionMark)
{
    if (image.isNull())
        return;
    const auto [source, format] = DIBCompatible(image);
    bitmap.AllocateDIB(source.width(), source.height(), format);
    TBitmapInfoHeader *header = bitmap.InfoHeader();
    if (format != TPixelFormat::pf24bit) {
        const QList<QRgb> colors = source.colorTable();
        // No more entries are copied than the table for this bit count holds, so a longer Qt
        // colour table is cut off.
        const std::size_t count
            = std::min<std::size_t>(colors.size(), std::size_t(ColorTableLength(header->biBitCount)));
        TRGBQuad *table = bitmap.ColorTable();
        for (std::size_t i = 0; i < count; ++i)
            table[i] = {std::uint8_t(qBlue(colors[i])), std::uint8_t(qGreen(colors[i])),
                std::uint8_t(qRed(colors[i])), 0};
        // With an empty Qt colour table biClrUsed keeps the value AllocateDIB gave it.
        if (count > 0)
            header->biClrUsed = std::uint32_t(count);
    }
    // Copies the shorter of the two row lengths, as DIB and QImage rows may be padded differently;
    // picture row y goes to stored row height - 1 - y, so the top row ends up last.
    const std::size_t rowBytes = std::size_t(RowStrideOf(source.width(), header->biBitCount));
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(bitmap.ScanLine(source.height() - 1 - y), source.constScanLine(y),
            std::min<std::size_t>(rowBytes, std::size_t(source.bytesPerLine())));
    header->biXPelsPerMeter = printResolutionMark ? PrintPixelsPerMetre : source.dotsPerMeterX();
    header->biYPelsPerMeter = printResolutionMark ? PrintPixelsPerMetre : source.dotsPerMeterY();
    bitmap.Changed();
}

QImage StorageImage(TcsBitmap &bitmap)
{
    const QImage::Format format = QtFormatOf(bitmap.PixelFormat());
    if (bitmap.Empty() || format == QImage::Format_Invalid)
        return {};
    // The image wraps the bitmap's bytes without owning them.
    QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowStride(), format);
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8)
        image.setColorTable(QtColorTable(bitmap));
    return image;
}

QTransform PictureToStorage(const TcsBitmap &bitmap)
{
    // Maps (x, y) to (x, height - y): with height 100, picture y 0 lands on storage y 100 and
    // picture y 99 on storage y 1.
    return QTransform(1, 0, 0, -1, 0, bitmap.Height());
}

QImage ToQImage(const TcsBitmap &bitmap)
{
    if (bitmap.Empty())
        return {};
    const QImage::Format format = QtFormatOf(bitmap.PixelFormat());
    if (format != QImage::Format_Invalid) {
        QImage view(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowStride(), format);
        if (format == QImage::Format_Mono || format == QImage::Format_Indexed8)
            view.setColorTable(QtColorTable(bitmap));
        // Flipping the view vertically yields a separate top-down image, so the result no longer
        // depends on the bitmap's pixel block.
        return view.mirrored(false, true);
    }
    // Formats Qt cannot view are read through PixelColor one pixel at a time, stored rows flipped
    // to top-down.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(bitmap.Height() - 1 - y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t color = bitmap.PixelColor(y, x);
            // PixelColor packs red in the low byte, green in the next and blue above them.
            out[x] = qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int(color >> 16));
        }
    }
    return image;
}

} // namespace lumora
