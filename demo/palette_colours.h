// Colours derived from a widget's palette, so a window reads as well under
// a dark palette as under a light one. Contrast is measured as the WCAG
// contrast ratio of relative luminances: 1 (none) to 21 (black on white);
// 4.5 keeps text readable, 3 keeps a shape distinguishable.
#pragma once

#include <QColor>

namespace qordemo {

// 0 for black to 1 for white, as the eye weighs the sRGB channels.
double RelativeLuminance(const QColor& Colour);
double ContrastRatio(const QColor& One, const QColor& Other);

// From moved Share (0..1) of the way to To, channel by channel.
QColor Blend(const QColor& From, const QColor& To, double Share);

// Base tinted towards Hue by at most Share, and by less where Text on it
// would fall below MinContrast. Base itself when even that is too little.
QColor ReadableTint(const QColor& Base, const QColor& Hue, double Share, const QColor& Text,
                    double MinContrast);

// Hue made lighter or darker, away from Against, until the two differ by
// MinContrast (or the shade reaches white or black).
QColor ContrastingShade(const QColor& Hue, const QColor& Against, double MinContrast);

}  // namespace qordemo
