// The even-row tint of the grids and a text colour that stays readable on it, on light and dark palettes.
#pragma once

#include <QColor>

class QPalette;

namespace lumora {

// Text below this contrast against its background is hard to read (WCAG AA for normal text).
inline constexpr double MinimumTextContrast = 4.5;

// WCAG relative luminance, 0 for black to 1 for white.
double RelativeLuminance(const QColor &colour);
// WCAG contrast ratio of two colours, 1 (equal) to 21 (black on white).
double ContrastRatio(const QColor &first, const QColor &second);

// A dark palette draws light text on a dark base.
bool IsDarkPalette(const QPalette &palette);
// RGB (236, 244, 255) on a light palette. On a dark one that pale blue would glare and hide the light
// text, so the tint is the palette's base drawn a little towards blue.
QColor EvenRowTint(const QPalette &palette);
// `preferred` where it reads on `background`, else black or white, whichever reads better.
QColor ReadableTextOn(const QColor &background, const QColor &preferred);

} // namespace lumora
