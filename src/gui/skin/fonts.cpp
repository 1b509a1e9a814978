/*
 * Builds a font sized in pixels: the height's sign is dropped, and a height of 0 becomes 1 pixel.
 */
#include "gui/skin/fonts.h"

#include <algorithm>
#include <cstdlib>

namespace kd::skin {

QFont PixelFont(const char* family, int pixels, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(std::max(1, std::abs(pixels)));
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace kd::skin
