// The patch bay's artwork: the pieces of boxes, pins and master boxes drawn into their quads, the bay's two
// themes (the stage theme and the light alternative), the four fonts with their advance tables, the logo and
// the lock mark. Everything is drawn by code and sharp at any zoom. GUI thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <string>
#include <string_view>

class QPainter;

// The pieces the objects are made of.
enum class ArtPiece : uint8_t {
  None,
  HeaderLeft,
  HeaderTile,
  BottomLeft,
  BottomTile,
  LeftSideTop,
  LeftSideTile,
  LeftSideBottom,
  RightCapTop,
  RightCapBottom,
  RightSideTop,
  RightSideTile,
  RightSideBottom,
  BodyFill,
  LampOff,
  LampOn,
  MasterLeftCapTop,
  MasterLeftCapBottom,
  MasterRightCapTop,
  MasterRightCapBottom,
  MasterChannelCell,
  MasterDigit,
  InputPinLeftEnd,  // also the input pin's gap piece
  InputPinRightEnd,
  OutputPinLeftEnd,
  OutputPinGap,  // also the output pin's right end
  SlotSprite,
  SlotSpriteHighlighted,
  SlotLinkedMark,
  InputPlugOff,
  InputPlugLit,
  OutputPlugOff,
  OutputPlugLit,
  AddButton,
  AddButtonPressed,
  RemoveButton,
  RemoveButtonPressed,
};

// An axis-aligned quad in world or box-local units (y upwards) with the piece drawn into it.
struct ART_QUAD {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  ArtPiece piece = ArtPiece::None;
  float Width() const { return right - left; }
  float Height() const { return top - bottom; }
  bool Contains(QPointF p) const {
    return p.x() >= left && p.x() <= right && p.y() >= bottom && p.y() <= top;
  }
};

// Makes a quad from its top-left and bottom-right corners.
inline ART_QUAD Quad(float x0, float y0, float x1, float y1, ArtPiece piece = ArtPiece::None) {
  return ART_QUAD{x0 < x1 ? x0 : x1, y0 > y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 > y1 ? y1 : y0, piece};
}

namespace kd::patchbay {

// The colours of one theme of the bay.
struct BayTheme {
  QColor ground;
  QColor plate_top;
  QColor plate_bottom;
  QColor edge;
  QColor header;
  QColor well;
  QColor ink;
  QColor dim;
  QColor link;
  QColor zone_strong;
  QColor zone_faint;
  QColor zone_fill;
  QColor handle;
  QColor grid;
  QColor feedback;  // selection frames, link preview, rubber band, magnetic proposals
  QColor name_plate;
  QColor lamp_on;
  QColor plug_lit;
  QColor slot_highlight;
};
const BayTheme& Theme(bool alternative);

// Draws a piece into a rectangle given in painter units (y downwards). `sprite` picks one of the eight slot
// colours, `digit` the digit 0-9 of a master channel.
void DrawArt(QPainter& painter, const BayTheme& theme, ArtPiece piece, const QRectF& rect,
             uint32_t sprite = 0, uint32_t digit = 0);
// The colour of one of the eight slot sprites.
QColor SpriteColour(uint32_t sprite);

// The four fonts: 0 large capitals (zone labels), 1 proportional (module names), 2 digits, 3 fixed.
inline constexpr uint32_t kBayFontCount = 4;
// Width and height of a UTF-8 text in a font. A character the font has no glyph for is measured as the
// font's fallback glyph; a font outside 0-3 measures every character as 0 with height 16.
QPointF MeasureText(std::string_view text, uint32_t font);
// Writes a text with its lower-left corner at (x, y) in painter units (y downwards), spread over exactly
// the width `MeasureText` gives it.
void DrawText(QPainter& painter, QPointF lower_left, std::string_view text, uint32_t font, QColor colour);

// The logo (256 x 256) and the lock mark (64 x 64), drawn into their rectangles.
void DrawLogo(QPainter& painter, const QRectF& rect, const BayTheme& theme);
void DrawLockMark(QPainter& painter, const QRectF& rect, const BayTheme& theme);

}  // namespace kd::patchbay
