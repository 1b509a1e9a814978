// The virtual keyboard's pictures: the two side plates, the octave tiles unlit and lit, the lit sharps and
// the mask that lets a lit white key through around the sharps. The window combines the mask and the lit
// keys with raster operations, so these pictures are drawn without antialiasing on whole pixels.
#include "gui/skin/drawing.h"
#include "gui/skin/fonts.h"
#include "gui/skin/keyboard_geometry.h"

namespace kd::skin::drawing {

namespace {

namespace kb = kd::skin::keyboard;

QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

// Tile A and the alternate tile B.
struct KeyColours {
  QColor white, white_shade, sharp, lit, lit_sharp;
};
KeyColours Colours(bool alternate) {
  const QColor accent = Accent(ModuleFamily::Remote);
  const QColor other = Accent(ModuleFamily::Sources);
  if (!alternate) return {QColor(0xd6dae1), QColor(0xaab1bd), QColor(0x1d2128), accent.lighter(125), accent};
  return {QColor(0xc4cedc), QColor(0x9aa6b8), QColor(0x2b3444), other.lighter(125), other};
}

void Caption(QPainter& painter, const QRect& box, const char* text) {
  painter.setPen(C(kDim));
  painter.setFont(PixelFont(kSansCondensed, 9, true));
  painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromUtf8(text));
}

// A side plate: the plate's gradient with its edge on the outer side, the accent on the left plate.
void DrawSide(QPainter& painter, QSize size, bool left) {
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0.0, C(kPlateTop));
  fill.setColorAt(1.0, C(kPlateBottom));
  painter.fillRect(QRect(QPoint(0, 0), size), fill);
  painter.setPen(C(kPlateEdge));
  painter.drawLine(0, 0, size.width() - 1, 0);
  painter.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
  const int edge = left ? 0 : size.width() - 1;
  painter.drawLine(edge, 0, edge, size.height() - 1);
  if (left) {
    painter.fillRect(QRect(2, 3, 2, size.height() - 6), Accent(ModuleFamily::Remote));
    // The octave-range spin, the base-octave spin and the note name, top to bottom.
    Caption(painter, QRect(6, 1, size.width() - 8, 13), "OCTAVES");
    Caption(painter, QRect(6, 40, size.width() - 8, 13), "BASE OCTAVE");
    Caption(painter, QRect(6, 79, size.width() - 8, 13), "NOTE");
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawWell(painter, QRectF(10.5, 92.5, 60, 21), 3.0);
  } else {
    // The power light sits at (9, 11); its caption runs down the plate.
    painter.save();
    painter.translate(size.width() / 2.0, 30);
    painter.rotate(90);
    Caption(painter, QRect(0, -7, 80, 14), "AUDIO");
    painter.restore();
  }
}

enum class TilePart { Off, On, Mask };

void DrawTile(QPainter& painter, int left, bool alternate, TilePart part) {
  const KeyColours colours = Colours(alternate);
  const int bottom = kb::kHeight;
  if (part == TilePart::Off) {
    painter.fillRect(QRect(left, 0, kb::kOctaveWidth, kb::kSharpTop), C(kWell));
  }
  for (int i = 0; i < 7; ++i) {
    const QRect key(left + i * kb::kWhiteWidth, kb::kSharpTop, kb::kWhiteWidth - 1, bottom - kb::kSharpTop);
    switch (part) {
      case TilePart::Off:
        painter.fillRect(QRect(key.right() + 1, kb::kSharpTop, 1, key.height()), C(kWell));
        painter.fillRect(key, colours.white);
        painter.fillRect(QRect(key.left(), key.bottom() - 5, key.width(), 6), colours.white_shade);
        break;
      case TilePart::On:
        painter.fillRect(key, colours.lit);
        painter.fillRect(QRect(key.left(), key.bottom() - 5, key.width(), 6), colours.lit.darker(130));
        break;
      case TilePart::Mask:
        painter.fillRect(key, Qt::white);
        break;
    }
  }
  // The sharps: drawn over the white keys, cut out of the lit keys and of the mask.
  for (int j = 0; j < 5; ++j) {
    const QRect sharp(left + kb::SharpOffset(j, alternate), kb::kSharpTop, kb::kSharpWidth,
                      kb::kSharpBottom - kb::kSharpTop);
    if (part != TilePart::Off) {
      painter.fillRect(sharp, Qt::black);
      continue;
    }
    painter.fillRect(sharp, colours.sharp);
    painter.fillRect(QRect(sharp.left() + 2, sharp.bottom() - 6, sharp.width() - 4, 5),
                     colours.sharp.lighter(160));
  }
}

void DrawLitSharps(QPainter& painter) {
  for (int set = 0; set < 2; ++set) {
    const KeyColours colours = Colours(set == 1);
    for (int j = 0; j < 5; ++j) {
      const QRect sharp(set * kb::kSharpSetWidth + j * kb::kSharpWidth, 0, kb::kSharpWidth,
                        kb::kSharpBottom - kb::kSharpTop);
      painter.fillRect(sharp, colours.lit_sharp);
      painter.fillRect(QRect(sharp.left() + 2, sharp.bottom() - 6, sharp.width() - 4, 5),
                       colours.lit_sharp.lighter(140));
    }
  }
}

}  // namespace

void DrawVirtualKeyboard(QPainter& painter, const Art& art) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  const std::string& part = art.word;
  if (part == "kbd:left" || part == "kbd:right") return DrawSide(painter, art.size, part == "kbd:left");
  if (part == "kbd:sharps") return DrawLitSharps(painter);
  const TilePart tile = part == "kbd:on" ? TilePart::On : part == "kbd:mask" ? TilePart::Mask : TilePart::Off;
  painter.fillRect(QRect(QPoint(0, 0), art.size), tile == TilePart::Off ? C(kWell) : QColor(Qt::black));
  DrawTile(painter, 0, false, tile);
  DrawTile(painter, kb::kOctaveWidth, true, tile);
}

}  // namespace kd::skin::drawing
