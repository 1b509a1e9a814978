// The program's fonts: the DejaVu family, sized in pixels so that a panel's fixed geometry holds on every
// screen. Sizes stated in points mean points at 96 dpi (8 pt is 11 pixels), as the panels were laid out.
// GUI thread only.
#pragma once

#include <QFont>

namespace kd::skin {

inline constexpr const char* kSans = "DejaVu Sans";
inline constexpr const char* kSansCondensed = "DejaVu Sans Condensed";
inline constexpr const char* kMono = "DejaVu Sans Mono";

// Pixels of a size in points at 96 dpi, rounded to the nearest pixel.
constexpr int PointsToPixels(double points) { return static_cast<int>(points * 96.0 / 72.0 + 0.5); }

// A font of the family at a height in pixels. A negative height (a stored font height) means the same.
QFont PixelFont(const char* family, int pixels, bool bold = false);

// The same, sized in points at 96 dpi.
inline QFont PointFont(const char* family, double points, bool bold = false) {
  return PixelFont(family, PointsToPixels(points), bold);
}

}  // namespace kd::skin
