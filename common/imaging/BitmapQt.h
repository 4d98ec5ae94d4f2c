// TcsBitmap and QImage: the platform bitmap's way in, and views of the pixel block for Qt to read and paint.
#pragma once

#include "common/imaging/csImagingObjects.h"

#include <QImage>
#include <QTransform>

namespace lumora {

// The platform-bitmap branch of AssignGraphic: the image's pixels, colours and resolution become the
// bitmap's (1-bit and 8-bit indexed images keep their palette, everything else becomes 24-bit). A nonzero
// print-resolution mark sets 12000 pixels per metre on both axes. Raises the change event.
void AssignGraphic(TcsBitmap &bitmap, const QImage &image, int printResolutionMark = 0);

// A QImage over the bitmap's own pixel block, no copy: rows in storage order (bottom row first), so
// painting through PictureToStorage puts a picture the right way up. Null when Qt has no format for the
// pixels (4-bit and custom bit fields) or the bitmap is empty. Valid while the bitmap keeps its block.
QImage StorageImage(TcsBitmap &bitmap);

// Maps picture coordinates (y downwards from the top) onto StorageImage.
QTransform PictureToStorage(const TcsBitmap &bitmap);

// A top-down copy in the nearest Qt format (RGB32 where Qt has none of its own).
QImage ToQImage(const TcsBitmap &bitmap);

} // namespace lumora
