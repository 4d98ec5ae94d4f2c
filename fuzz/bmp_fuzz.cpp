// Arbitrary bytes as a BMP file (plain or compressed) and as a packed DIB: a load either leaves the bitmap
// empty or gives one whose block holds every row, whose pixels all read, and which writes a file, plain or
// compressed, that reads back the same.
#include "common/imaging/csImagingObjects.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

void CheckLoaded(const TcsBitmap &bitmap)
{
    const TBitmapInfoHeader *header = bitmap.InfoHeader();
    Check(header != nullptr);
    Check(bitmap.Width() > 0 && bitmap.Height() > 0);
    Check(bitmap.BitsSize() == std::size_t(bitmap.RowStride()) * std::size_t(bitmap.Height()));
    Check(header->biSizeImage <= bitmap.BitsSize());
    Check(header->biClrUsed <= 256);
    std::uint32_t mix = 0;
    for (int row = 0; row < bitmap.Height(); ++row)
        for (int x = 0; x < bitmap.Width(); ++x)
            mix ^= bitmap.PixelColor(row, x);
    static_cast<void>(mix);

    TMemoryStream saved;
    bitmap.SaveToStream(saved);
    saved.SetPosition(0);
    TcsBitmap again;
    again.LoadFromStream(saved);
    Check(!again.Empty());
    Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height());
    Check(again.InfoHeader()->biBitCount == header->biBitCount);
    Check(std::memcmp(again.Bits(), bitmap.Bits(), header->biSizeImage) == 0);

    // The compressed variant of the same DIB reads back to the same pixels.
    TcsBitmap copy;
    copy.AssignGraphic(&bitmap);
    copy.SetCompression(TCompressionLevel::cmMix);
    TMemoryStream packed;
    copy.SaveToStream(packed);
    packed.SetPosition(0);
    TcsBitmap unpacked;
    unpacked.LoadFromStream(packed);
    Check(unpacked.BitsSize() == copy.BitsSize());
    Check(std::memcmp(unpacked.Bits(), copy.Bits(), copy.BitsSize()) == 0);

    TcsBitmap small(3, 2, TPixelFormat::pf24bit);
    bitmap.StretchTo(small);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream stream(std::string(reinterpret_cast<const char *>(data), size));
    TcsBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const ECompressorException &) {
        // A compressed file whose container names no known method: refused before anything is read.
        Check(bitmap.Empty());
        return 0;
    }
    if (!bitmap.Empty())
        CheckLoaded(bitmap);

    TcsBitmap packed;
    try {
        packed.LoadFromDIBBlock(data, size, 300);
        CheckLoaded(packed);
    } catch (const EInvalidGraphic &) {
        Check(packed.Empty());
    }
    return 0;
}
