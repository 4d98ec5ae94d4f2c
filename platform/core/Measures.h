// Units of length shared by the layouts, the printer offsets and the bitmaps.
#pragma once

namespace lumora {

// Millimetres per inch in every conversion between millimetres and dots: the printer profiles' offsets
// and the bitmaps' resolutions were measured with it, so it is not the exact 25.4.
inline constexpr double MillimetresPerInch = 25.39;

} // namespace lumora
