#include "demo/palette_colours.h"

#include <algorithm>
#include <cmath>

namespace qordemo {

namespace {

double LinearChannel(double Value) {
  return Value <= 0.04045 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& Colour) {
  const QColor Rgb = Colour.toRgb();
  return 0.2126 * LinearChannel(Rgb.redF()) + 0.7152 * LinearChannel(Rgb.greenF()) +
         0.0722 * LinearChannel(Rgb.blueF());
}

double ContrastRatio(const QColor& One, const QColor& Other) {
  const double A = RelativeLuminance(One);
  const double B = RelativeLuminance(Other);
  return (std::max(A, B) + 0.05) / (std::min(A, B) + 0.05);
}

QColor Blend(const QColor& From, const QColor& To, double Share) {
  const double Keep = 1 - Share;
  const QColor A = From.toRgb();
  const QColor B = To.toRgb();
  return QColor::fromRgbF(static_cast<float>(A.redF() * Keep + B.redF() * Share),
                          static_cast<float>(A.greenF() * Keep + B.greenF() * Share),
                          static_cast<float>(A.blueF() * Keep + B.blueF() * Share),
                          static_cast<float>(A.alphaF() * Keep + B.alphaF() * Share));
}

QColor ReadableTint(const QColor& Base, const QColor& Hue, double Share, const QColor& Text,
                    double MinContrast) {
  // The strongest share that still passes: contrast is checked from the
  // full share down, as the tint is computed only when the palette changes.
  constexpr int Steps = 20;
  for (int Step = Steps; Step > 0; --Step) {
    const QColor Tint = Blend(Base, Hue, Share * Step / Steps);
    if (ContrastRatio(Tint, Text) >= MinContrast) return Tint;
  }
  return Base;
}

QColor ContrastingShade(const QColor& Hue, const QColor& Against, double MinContrast) {
  // Away from the background: lighter on a dark one, darker on a light one.
  // At a luminance of 0.18 black and white contrast equally.
  const bool Lighter = RelativeLuminance(Against) < 0.18;
  const QColor Hsl = Hue.toHsl();
  float H = 0, S = 0, L = 0, A = 0;
  Hsl.getHslF(&H, &S, &L, &A);
  constexpr float Step = 0.02F;
  QColor Shade = Hue;
  while (ContrastRatio(Shade, Against) < MinContrast) {
    L = std::clamp(L + (Lighter ? Step : -Step), 0.0F, 1.0F);
    Shade = QColor::fromHslF(H, S, L, A).toRgb();
    if (L <= 0 || L >= 1) break;
  }
  return Shade;
}

}  // namespace qordemo
