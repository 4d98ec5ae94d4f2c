// WCAG luminance and contrast, and the tint of the queue grid's even rows.
#include "common/controls/RowTint.h"

#include "client/shell/LumoraMain.h"

#include <QPalette>

#include <cmath>

namespace lumora {

namespace {

// One sRGB channel (0..1) to linear light.
double LinearChannel(double channel)
{
    // Values up to 0.04045 lie on the linear part of the sRGB curve; above it the 2.4 power
    // applies, so a mid-grey channel of 0.5 becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor FromColourRef(unsigned colourRef)
{
    // The colour reference holds red in the lowest byte, green in the next and blue in the third;
    // the top byte is ignored.
    return QColor(int(colourRef & 0xFF), int((colourRef >> 8) & 0xFF), int((colourRef >> 16) & 0xFF));
}

// The blue the dark tint leans towards, and how far.
const QColor DarkTintHue(90, 140, 230);
constexpr double DarkTintShare = 0.18;

} // namespace

double RelativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * LinearChannel(rgb.redF()) + 0.7152 * LinearChannel(rgb.greenF())
        + 0.0722 * LinearChannel(rgb.blueF());
}

double ContrastRatio(const QColor &first, const QColor &second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    // Adding 0.05 to both keeps black's zero luminance out of the divisor: black on white gives
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool IsDarkPalette(const QPalette &palette)
{
    return RelativeLuminance(palette.color(QPalette::Base))
        < RelativeLuminance(palette.color(QPalette::Text));
}

QColor EvenRowTint(const QPalette &palette)
{
    if (!IsDarkPalette(palette))
        return FromColourRef(EvenRowColour);
    const QColor base = palette.color(QPalette::Base).toRgb();
    const auto mix = [](int from, int to) {
        // Each channel moves 18 % of the way towards the hue: a base channel of 30 heading for 90
        // gives 30 + 60 × 0.18 = 40.8, rounded to 41.
        return int(std::lround(from + (to - from) * DarkTintShare));
    };
    return QColor(mix(base.red(), DarkTintHue.red()), mix(base.green(), DarkTintHue.green()),
        mix(base.blue(), DarkTintHue.blue()));
}

QColor ReadableTextOn(const QColor &background, const QColor &preferred)
{
    if (ContrastRatio(background, preferred) >= MinimumTextContrast)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On a tie black is chosen.
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

} // namespace lumora
