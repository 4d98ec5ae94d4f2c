// lumora-cli bitmap: what a bitmap file holds, a bitmap converted between BMP and the compressed variant,
// and a bitmap scaled into a 24-bit BMP file.
#pragma once

#include "common/imaging/csImagingObjects.h"

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

inline constexpr const char *BitmapUsage
    = "usage: lumora-cli bitmap info FILE\n"
      "       lumora-cli bitmap convert IN OUT [--compression none|lzrw1kh|zlibfast|zlibmax|mix]\n"
      "       lumora-cli bitmap scale IN OUT WIDTH HEIGHT "
      "[--filter fast|box|triangle|hermite|bell|bspline|lanczos3|mitchell]";

// device, 1bit, 4bit, 8bit, 15bit, 16bit, 24bit, 32bit or custom.
const char *PixelFormatName(TPixelFormat format) noexcept;

// none (a plain BMP), CMPF, CMPH, CMMH or CXIM: the container a bitmap was loaded from.
const char *ContainerName(TCompressionLevel level) noexcept;

// "width=W height=H bits=B format=F xppm=X yppm=Y container=C" for a loaded bitmap.
std::string BitmapInfoLine(const TcsBitmap &bitmap);

// args are the arguments after "bitmap". A file that does not load raises its reason; wrong arguments
// raise the usage.
void RunBitmap(const std::vector<std::string> &args, std::ostream &out);

} // namespace lumora
