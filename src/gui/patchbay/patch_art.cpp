/*
 * Paints the pieces of the patch bay and lays out its text with Qt drawing calls rather than
 * stored images. Theme supplies a palette, and DrawArt turns a piece, a rectangle and that palette
 * into fills, gradients and small shapes. Text widths come from fixed per-glyph advances:
 * MeasureText adds them up, and DrawText stretches a real face to the same total, so what is drawn
 * keeps to the measured layout. DrawText, DrawLogo and DrawLockMark restore the painter's state,
 * while DrawArt leaves its pen, brush and font changes behind.
 */
#include "gui/patchbay/patch_art.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <array>

#include "gui/skin/colours.h"
#include "gui/skin/drawing.h"
#include "gui/skin/fonts.h"

namespace kd::patchbay {

namespace {

// Glyph widths of the proportional font for the characters 32 to 127, added to its advance of 2.
constexpr std::array<uint8_t, 96> kProportionalWidths = {
    4,  2, 4, 9, 7, 10, 8, 3,  4, 4, 7, 8, 3, 7, 3, 5,   //
    8,  4, 7, 7, 8, 6,  8, 7,  8, 8, 2, 2, 8, 8, 8, 7,   //
    10, 7, 7, 7, 8, 5,  5, 7,  7, 1, 4, 7, 6, 8, 8, 8,   //
    7,  8, 7, 5, 7, 7,  8, 10, 7, 8, 6, 4, 5, 4, 8, 6,   //
    4,  6, 6, 5, 6, 5,  4, 5,  5, 2, 3, 6, 1, 9, 5, 6,   //
    5,  6, 4, 4, 4, 6,  5, 10, 6, 5, 6, 5, 3, 5, 8, 8};  //

// Metrics of one bay font. The glyphs cover the characters from first up to, but not including,
// first + count, and an advance is chosen by the glyph's index, not by its character code.
struct BAY_FONT {
  char32_t first;      // the first character that has a glyph
  uint32_t count;      // glyphs from there on
  float low_advance;   // of glyphs 0-63
  float high_advance;  // of glyphs 64 on
  float height;
  bool proportional;
};
// The position in this table is the font number that callers pass. FontOf picks its face by the
// same number and Advance adds the width table for number 1, so reordering the rows means changing
// both.
constexpr std::array<BAY_FONT, kBayFontCount> kFonts = {{
    {U' ', 64, 16, 0, 32, false},
    {U' ', 96, 2, 2, 16, true},
    {U'0', 10, 11, 0, 16, false},
    {U' ', 96, 11, 9, 16, false},
}};

// Characters the font has no glyph for are measured and written as this one.
constexpr char32_t kFallbackGlyph = U'?';

// Gives the width of one character in layout units. In font 1 an 'A' is glyph 33, so it takes 2 +
// 7 = 9, and an 'i' is glyph 73, so it takes 2 + 2 = 4. In font 3 'A' takes 11, but 'a' is glyph
// 65 and takes 9.
float Advance(const BAY_FONT& font, uint32_t font_index, char32_t c) {
  if (c < font.first || c >= font.first + font.count) {
    // The fallback itself can be outside the font: font 2 holds only the ten digits, so a letter
    // there is given the plain advance of 11. Font 0 ends at character 95, so its lower-case
    // letters are measured as '?'.
    if (kFallbackGlyph < font.first || kFallbackGlyph >= font.first + font.count) return font.low_advance;
    c = kFallbackGlyph;
  }
  const uint32_t glyph = c - font.first;
  float advance = glyph < 64 ? font.low_advance : font.high_advance;
  // The width table has 96 entries, the same as this font's glyph count, so the range check above
  // also keeps this index in bounds.
  if (font_index == 1) advance += kProportionalWidths[glyph];
  return advance;
}

// The face only gives the letters their shape. Its own widths need not agree with the advance
// table, because DrawText scales them to fit.
QFont FontOf(uint32_t font) {
  switch (font) {
    case 0:
      return skin::PixelFont(skin::kSans, 22, true);
    case 1:
      return skin::PixelFont(skin::kSansCondensed, 12);
    case 2:
      return skin::PixelFont(skin::kMono, 12, true);
    default:
      return skin::PixelFont(skin::kMono, 11);
  }
}

const std::array<QRgb, 8> kSpriteColours = {0xffff8a4c, 0xff4cc9f0, 0xff4ade80, 0xffe6c65c,
                                            0xffb794ff, 0xffff7ab6, 0xff5eead4, 0xffdfe3ea};

}  // namespace

// Both palettes are built once, on first use, and live until the program ends, so the returned
// reference can be kept. The colours are matched to the fields of BayTheme by position: a field
// added or moved there needs the same change in both lists.
const BayTheme& Theme(bool alternative) {
  static const BayTheme stage{
      QColor(skin::kGround),      QColor(skin::kPlateTop),  QColor(skin::kPlateBottom),
      QColor(skin::kPlateEdge),   QColor(0x3b, 0x42, 0x4f), QColor(skin::kWell),
      QColor(skin::kInk),         QColor(skin::kDim),       QColor(0xc8, 0xcf, 0xda),
      QColor(60, 70, 92, 200),    QColor(60, 70, 92, 80),   QColor(255, 255, 255, 10),
      QColor(120, 140, 190, 170), QColor(34, 39, 48),       QColor(128, 138, 170),
      QColor(37, 42, 51, 215),    QColor(0xff, 0xc8, 0x3c), QColor(0x4a, 0xde, 0x80),
      QColor(0xff, 0xff, 0xff)};
  static const BayTheme light{
      QColor(0xc2, 0xc2, 0xc2),   QColor(0xf0, 0xf1, 0xf3),  QColor(0xd6, 0xd9, 0xde),
      QColor(0x7d, 0x84, 0x90),   QColor(0xe2, 0xe5, 0xea),  QColor(0x2a, 0x2e, 0x36),
      QColor(0x15, 0x18, 0x1e),   QColor(0x4b, 0x52, 0x5e),  QColor(0, 0, 0),
      QColor(230, 230, 255, 153), QColor(230, 230, 255, 51), QColor(230, 230, 230, 26),
      QColor(230, 230, 255, 153), QColor(230, 230, 255),     QColor(128, 128, 153),
      QColor(255, 255, 255, 178), QColor(0xff, 0xb0, 0x20),  QColor(0x1f, 0xb8, 0x55),
      QColor(0x20, 0x30, 0x60)};
  return alternative ? light : stage;
}

// Any number is accepted, as it wraps round the eight colours: sprite 9 gets the same colour as
// sprite 1.
QColor SpriteColour(uint32_t sprite) { return QColor(kSpriteColours[sprite % kSpriteColours.size()]); }

// Draws one piece inside rect; sprite matters only to the slot sprites and digit only to
// MasterDigit. The painter is not saved, so a caller that needs its pen, brush or font afterwards
// must set them again.
void DrawArt(QPainter& painter, const BayTheme& theme, ArtPiece piece, const QRectF& rect, uint32_t sprite,
             uint32_t digit) {
  // Shapes below that set no pen of their own rely on this to be filled without an outline.
  painter.setPen(Qt::NoPen);
  switch (piece) {
    case ArtPiece::None:
      return;
    case ArtPiece::HeaderLeft:
    case ArtPiece::HeaderTile:
    case ArtPiece::RightCapTop: {
      QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
      shade.setColorAt(0, theme.header);
      shade.setColorAt(1, theme.plate_top);
      painter.fillRect(rect, shade);
      return;
    }
    case ArtPiece::BottomLeft:
    case ArtPiece::BottomTile:
    case ArtPiece::RightCapBottom:
      painter.fillRect(rect, theme.plate_bottom);
      return;
    case ArtPiece::LeftSideTop:
    case ArtPiece::LeftSideTile:
    case ArtPiece::LeftSideBottom:
    case ArtPiece::RightSideTop:
    case ArtPiece::RightSideTile:
    case ArtPiece::RightSideBottom: {
      QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
      shade.setColorAt(0, theme.plate_top);
      shade.setColorAt(1, theme.plate_bottom);
      painter.fillRect(rect, shade);
      return;
    }
    case ArtPiece::BodyFill:
      painter.fillRect(rect, theme.well);
      return;
    case ArtPiece::LampOff:
    case ArtPiece::LampOn:
      // Half the shorter side is passed as the size, so a 12 by 8 rectangle gives 4 and the lamp
      // is sized by its height.
      skin::drawing::DrawLamp(painter, rect.center(), std::min(rect.width(), rect.height()) * 0.5,
                              theme.lamp_on, piece == ArtPiece::LampOn);
      return;
    case ArtPiece::MasterLeftCapTop:
    case ArtPiece::MasterLeftCapBottom:
    case ArtPiece::MasterRightCapTop:
    case ArtPiece::MasterRightCapBottom: {
      const QColor accent = skin::Accent(skin::ModuleFamily::Masters);
      painter.fillRect(rect, skin::Mix(theme.plate_top, accent, 0.35));
      return;
    }
    case ArtPiece::MasterChannelCell:
      painter.setBrush(theme.well);
      painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      return;
    case ArtPiece::MasterDigit: {
      painter.setPen(QColor(0x4c, 0xc9, 0xf0));
      painter.setFont(skin::PixelFont(skin::kMono, 10, true));
      // Only the last decimal digit is shown, so 12 is drawn as 2; a longer number needs one call
      // for each digit.
      painter.drawText(rect, Qt::AlignCenter, QString::number(digit % 10));
      return;
    }
    case ArtPiece::InputPinLeftEnd:
    case ArtPiece::InputPinRightEnd:
    case ArtPiece::OutputPinLeftEnd:
    case ArtPiece::OutputPinGap:
      painter.fillRect(rect, theme.well);
      return;
    case ArtPiece::SlotSprite:
    case ArtPiece::SlotSpriteHighlighted: {
      const QColor colour = SpriteColour(sprite);
      const bool lit = piece == ArtPiece::SlotSpriteHighlighted;
      // The rounded plate is inset and does not reach the edges, so the well colour goes down
      // first to cover whatever was there.
      painter.fillRect(rect, theme.well);
      painter.setBrush(lit ? theme.slot_highlight : colour.darker(130));
      painter.drawRoundedRect(rect.adjusted(1.5, 2, -1.5, -2), 1.5, 1.5);
      if (lit) {
        // The highlight stays visible as a frame round this smaller plate, 2 units wide at the
        // sides and 1.5 at the top and bottom.
        painter.setBrush(colour);
        painter.drawRoundedRect(rect.adjusted(3.5, 3.5, -3.5, -3.5), 1, 1);
      }
      return;
    }
    case ArtPiece::SlotLinkedMark:
      painter.setBrush(theme.ink);
      // No background is painted here, so the dot has to be drawn after the slot it marks, or the
      // slot's fill would cover it.
      painter.drawEllipse(QRectF(rect.center().x() - 1.5, rect.center().y() - 1.5, 3, 3));
      return;
    case ArtPiece::InputPlugOff:
    case ArtPiece::InputPlugLit:
    case ArtPiece::OutputPlugOff:
    case ArtPiece::OutputPlugLit: {
      const bool lit = piece == ArtPiece::InputPlugLit || piece == ArtPiece::OutputPlugLit;
      painter.fillRect(rect, theme.well);
      // The radius follows the shorter side: a 16 by 16 rectangle gives 5.44, which leaves a
      // margin of well colour round the plug.
      const double r = std::min(rect.width(), rect.height()) * 0.34;
      painter.setBrush(lit ? theme.plug_lit : theme.plate_bottom);
      painter.setPen(QPen(lit ? theme.plug_lit.lighter(130) : theme.edge, 1));
      painter.drawEllipse(rect.center(), r, r);
      return;
    }
    case ArtPiece::AddButton:
    case ArtPiece::AddButtonPressed:
    case ArtPiece::RemoveButton:
    case ArtPiece::RemoveButtonPressed: {
      const bool pressed = piece == ArtPiece::AddButtonPressed || piece == ArtPiece::RemoveButtonPressed;
      const bool add = piece == ArtPiece::AddButton || piece == ArtPiece::AddButtonPressed;
      painter.setBrush(pressed ? theme.ink : theme.plate_top);
      painter.setPen(QPen(theme.edge, 1));
      // The half-unit inset keeps the one-unit outline inside rect, since a pen paints equally to
      // both sides of its path.
      painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      painter.setPen(QPen(pressed ? theme.well : theme.ink, 1.4));
      const QPointF c = rect.center();
      painter.drawLine(QPointF(c.x() - 2.5, c.y()), QPointF(c.x() + 2.5, c.y()));
      // Both buttons share the horizontal stroke; the vertical one turns the minus into a plus.
      if (add) painter.drawLine(QPointF(c.x(), c.y() - 2.5), QPointF(c.x(), c.y() + 2.5));
      return;
    }
  }
}

// Returns the width as x and the row height as y. Empty text has width 0 but keeps its font's
// height, and an unknown font number gives 0 by 16 without touching the table.
QPointF MeasureText(std::string_view text, uint32_t font) {
  if (font >= kBayFontCount) return {0, 16};
  const BAY_FONT& f = kFonts[font];
  float width = 0;
  // The text is decoded to whole code points first, so a character of several UTF-8 bytes counts
  // once.
  for (const char32_t c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
    width += Advance(f, font, c);
  }
  return {width, f.height};
}

// The anchor is the lower left corner of the text's row, not its baseline. Only the width is
// stretched; the height stays that of the face.
void DrawText(QPainter& painter, QPointF lower_left, std::string_view text, uint32_t font, QColor colour) {
  if (font >= kBayFontCount || text.empty()) return;
  const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFont face = FontOf(font);
  const QFontMetricsF metrics(face);
  const double natural = metrics.horizontalAdvance(shown);
  const double wanted = MeasureText(text, font).x();
  // A zero natural width would be divided by below, and a zero wanted width would flatten the text
  // to nothing.
  if (natural <= 0 || wanted <= 0) return;
  painter.save();
  painter.setFont(face);
  painter.setPen(colour);
  // The origin is moved before scaling so that the stretch starts at the anchor and leaves the
  // left edge in place.
  painter.translate(lower_left);
  // The text fills the width the bay's layout gave it, whatever the face's own metrics.
  painter.scale(wanted / natural, 1.0);
  // Centres the face's height in the row. With a row of 16, a face 14 high and a descent of 3, the
  // baseline lies 3 + 1 = 4 above the anchor.
  painter.drawText(QPointF(0, -metrics.descent() - (kFonts[font].height - metrics.height()) / 2), shown);
  painter.restore();
}

// The ring is sized from the width alone and centred in rect, while the caption sits in a strip
// along the bottom edge, so rect needs enough height to keep them apart.
void DrawLogo(QPainter& painter, const QRectF& rect, const BayTheme& theme) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = rect.center();
  const double r = rect.width() * 0.30;
  painter.setPen(QPen(theme.edge, 6));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(c, r, r);
  // Three patch cords joining jacks on the ring.
  const std::array<QColor, 3> cords = {SpriteColour(0), SpriteColour(1), SpriteColour(2)};
  for (int i = 0; i < 3; ++i) {
    // The jacks lie at 90, 210 and 330 degrees, the first at the top. Each cord runs to the next
    // jack, the last from 330 to 450, which is the top again. The sine is subtracted below because
    // y grows downwards.
    const double a = (i * 120.0 + 90.0) * M_PI / 180.0;
    const double b = (i * 120.0 + 210.0) * M_PI / 180.0;
    const QPointF p(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
    const QPointF q(c.x() + r * std::cos(b), c.y() - r * std::sin(b));
    QPainterPath cord(p);
    // The ring's centre is the control point, so each cord bows inwards instead of running
    // straight between its jacks.
    cord.quadTo(c, q);
    painter.setPen(QPen(cords[i], 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(cord);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.ink);
    painter.drawEllipse(p, 7, 7);
  }
  painter.setPen(theme.dim);
  painter.setFont(skin::PixelFont(skin::kSans, 30, true));
  painter.drawText(QRectF(rect.left(), rect.bottom() - 44, rect.width(), 40), Qt::AlignCenter, "KORVANDA");
  painter.restore();
}

// All proportions come from rect. For 100 by 100 the body starts at y 45 and is 60 wide, and the
// shackle's box spans y 12 to 62.
void DrawLockMark(QPainter& painter, const QRectF& rect, const BayTheme& theme) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body(rect.left() + rect.width() * 0.2, rect.top() + rect.height() * 0.45, rect.width() * 0.6,
                    rect.height() * 0.45);
  painter.setPen(QPen(theme.dim, rect.width() * 0.09));
  painter.setBrush(Qt::NoBrush);
  const QRectF shackle(rect.left() + rect.width() * 0.32, rect.top() + rect.height() * 0.12,
                       rect.width() * 0.36, rect.height() * 0.5);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
  // the upper half of the ellipse.
  painter.drawArc(shackle, 0, 180 * 16);
  // The legs carry the arc down from the middle of its box to the body, from y 37 to 45 in a 100
  // by 100 rect. The body is painted afterwards and covers their lower ends.
  painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
  painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.dim);
  painter.drawRoundedRect(body, 4, 4);
  // The keyhole is painted in the ground colour, so it looks like an opening only where that
  // colour lies behind the mark.
  painter.setBrush(theme.ground);
  painter.drawEllipse(QPointF(body.center().x(), body.center().y() - 2), rect.width() * 0.05,
                      rect.width() * 0.05);
  painter.restore();
}

}  // namespace kd::patchbay
