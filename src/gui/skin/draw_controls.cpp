// The controls' strips: knobs, rings, keys, lights, meters, digits, fader caps and small displays.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "gui/skin/drawing.h"
#include "gui/skin/fonts.h"

namespace kd::skin::drawing {
namespace {

// The angles in this file are in degrees, while the standard sine and cosine take radians.
constexpr double kDegree = std::numbers::pi / 180.0;

// Takes the alpha from the top byte, which the palette constants set to ff. The bare six-digit
// colours below go through QColor's own constructor instead, which ignores that byte and gives an
// opaque colour; passed through here they would be fully transparent.
QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

// A text shorter than the head is no special case: substr stops at the end of the text, and the
// comparison then fails.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A knob's angle (0 at the bottom, growing clockwise through the left) as a direction on screen.
QPointF Direction(double degrees) { return {-std::sin(degrees * kDegree), std::cos(degrees * kDegree)}; }
// The same angle in QPainter's arc convention (counter-clockwise from three o'clock), in degrees.
double ArcAngle(double degrees) { return -90.0 - degrees; }

// Strokes a part of a circle between two knob angles. The radius is that of the middle of the
// stroke, so half the width lies outside it, and callers have to leave room for that.
void Arc(QPainter& painter, QPointF centre, double radius, double from, double to, QColor colour,
         double width) {
  // An empty or reversed range draws nothing. Knob frames 0 to 8 depend on this: their pointer is
  // at or before the sweep's start, and a negative length would run the arc backwards from there.
  if (to <= from) return;
  QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // QPainter counts in sixteenths of a degree and takes a positive span as counter-clockwise,
  // hence the minus sign for a clockwise arc. The full sweep from 40 to 320 starts at -130
  // degrees, or -2080, and spans -4480.
  painter.drawArc(box, static_cast<int>(std::lround(ArcAngle(from) * 16)),
                  -static_cast<int>(std::lround((to - from) * 16)));
}

// Knob frames: frame k points at 5k degrees. The arc lights from the sweep's start to the pointer.
constexpr double kSweepStart = 40.0;  // frame 8, where most knobs rest at their lowest value
constexpr double kSweepEnd = 320.0;   // frame 64

// Draws from the back to the front: the dark groove, the lit arc over it, the cap, then the
// pointer. The proportions come from the width alone, so the box must be square.
void DrawKnobFrame(QPainter& painter, QRectF box, double angle, QColor accent, std::string_view style) {
  const double size = box.width();
  const QPointF centre = box.center();
  const double arc_width = std::max(2.0, size / 11.0);
  // Half the stroke and another half pixel are taken off so that the ring stays inside its frame.
  // In a 44 pixel frame the stroke is 4 wide and its middle runs at 19.5, so its outer edge lies
  // at 21.5 of the 22 available.
  const double ring = size / 2.0 - arc_width / 2.0 - 0.5;
  Arc(painter, centre, ring, kSweepStart, kSweepEnd, C(kWell), arc_width);
  // The lit arc may run 15 degrees past the groove, to 335, which is frame 67. The pointer has no
  // such limit and follows the angle of its frame.
  Arc(painter, centre, ring, kSweepStart, std::min(angle, kSweepEnd + 15.0), accent, arc_width);

  // The body: lighter caps for the bright styles, dark ones otherwise.
  const bool bright = style == "S7" || style == "S2" || style == "PR" || style == "104";
  // Leaves a gap between ring and cap that grows with the knob but does not fall below one pixel,
  // so the two stay apart on small knobs.
  const double body = ring - arc_width / 2.0 - std::max(1.0, size / 24.0);
  // The gradient's centre sits up and to the left of the cap's, which makes the light seem to fall
  // from there. The other round caps and the lamps shift theirs the same way.
  QRadialGradient shade(centre + QPointF(-body * 0.35, -body * 0.45), body * 1.6);
  shade.setColorAt(0.0, bright ? QColor(0x6b7484) : QColor(0x4b5362));
  shade.setColorAt(1.0, bright ? QColor(0x2e333d) : QColor(0x1f232a));
  painter.setPen(QPen(QColor(0x0e1014), std::max(1.0, size / 30.0)));
  painter.setBrush(shade);
  painter.drawEllipse(centre, body, body);

  const QPointF dir = Direction(angle);
  painter.setPen(QPen(C(kInk), std::max(1.6, size / 13.0), Qt::SolidLine, Qt::RoundCap));
  // The pointer stops at 85 percent of the cap's radius because its round end adds half the pen's
  // width beyond that point.
  painter.drawLine(centre + dir * (body * 0.2), centre + dir * (body * 0.85));
}

// Draws 25 lamps from 15 to 345 degrees, 13.75 degrees apart, around a cap with a pointer. A lamp
// lights once the knob's angle has reached it.
void DrawLedRingFrame(QPainter& painter, QRectF box, double angle, QColor colour) {
  const double size = box.width();
  const QPointF centre = box.center();
  constexpr int kDots = 25;
  constexpr double kFirst = 15.0, kLast = 345.0;
  const double radius = size / 2.0 - size / 10.0;
  const double dot = std::max(1.2, size / 22.0);
  for (int i = 0; i < kDots; ++i) {
    const double at = kFirst + (kLast - kFirst) * i / (kDots - 1);
    // The first condition leaves the ring dark while the knob is at its lowest: frame 3, at 15
    // degrees, lights nothing, and frame 4, at 20, lights the first lamp. The small tolerance
    // keeps a lamp that lies exactly at the angle from being lost to rounding. At 180 degrees 13
    // lamps are lit, the last of them at the top.
    const bool lit = angle > kFirst + 2.5 && at <= angle + 0.01;
    DrawLamp(painter, centre + Direction(at) * radius, dot, colour, lit);
  }
  // A lit lamp's glow reaches 2.2 lamp radii from its centre. Ending the cap 2.6 radii inside the
  // circle of lamps keeps it clear of the glow, although it is painted later.
  const double cap = radius - dot * 2.6;
  QRadialGradient shade(centre + QPointF(-cap * 0.3, -cap * 0.4), cap * 1.5);
  shade.setColorAt(0.0, QColor(0x474f5d));
  shade.setColorAt(1.0, QColor(0x1d2128));
  painter.setPen(QPen(QColor(0x0e1014), 1.0));
  painter.setBrush(shade);
  painter.drawEllipse(centre, cap, cap);
  painter.setPen(QPen(C(kInk), std::max(1.4, size / 16.0), Qt::SolidLine, Qt::RoundCap));
  // The pointer is held within the lamps' range, so in frame 0 it points at the first lamp and not
  // straight down.
  const QPointF dir = Direction(std::clamp(angle, kFirst, kLast));
  painter.drawLine(centre + dir * (cap * 0.3), centre + dir * (cap * 0.85));
}

// A key's body: dark and raised when unlit, filled with its light when lit; frame 2 is the lit key held down.
void DrawKeyBody(QPainter& painter, QRectF box, QColor light, int frame) {
  // A fifth of the shorter side, up to 4 pixels, so that small keys are not rounded into blobs. A
  // key 10 pixels high gets a radius of 2.
  const double radius = std::min(4.0, std::min(box.width(), box.height()) / 5.0);
  // The half pixel puts the one pixel outline on whole pixels and keeps it inside the frame.
  const QRectF body = box.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  if (frame == 0) {
    fill.setColorAt(0.0, QColor(0x444b58));
    fill.setColorAt(1.0, QColor(0x2c313a));
  } else {
    // Any frame other than 0 and 2 gets the plain lit look. In frame 0 the light colour is not
    // used at all, which is why callers can pass any colour for a key that stays dark.
    const QColor top = frame == 2 ? light.darker(125) : light.lighter(108);
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, top.darker(118));
  }
  painter.setPen(QPen(frame == 0 ? C(kPlateEdge) : light.darker(150), 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(body, radius, radius);
  if (frame == 0) {  // a thin highlight on the top edge reads as "raised"
    painter.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    painter.drawLine(body.topLeft() + QPointF(radius, 1), body.topRight() + QPointF(-radius, 1));
  }
}

void DrawText(QPainter& painter, const QRectF& box, const QString& text, QColor colour, bool bold = true,
              double fill = 0.62) {
  // The starting size is a share of the height, and at least 6 pixels: a box 20 high with the
  // default share starts at 12.
  int pixels = std::max(6, static_cast<int>(box.height() * fill));
  QFont font = PixelFont(kSansCondensed, pixels, bold);
  // Shrink until it fits the width with a small margin.
  while (pixels > 6) {
    // The font has to take the new size before the text is measured, since the widths come from
    // the font as it stands.
    font.setPixelSize(pixels);
    if (QFontMetricsF(font).horizontalAdvance(text) <= box.width() - 2) break;
    --pixels;
  }
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Rectified waveform of the rectifier's key: polarity 0 folds upward, 1 downward.
void DrawRectifierFace(QPainter& painter, QRectF box, bool full, int frame, QColor colour) {
  DrawWell(painter, box, 3.0);
  const QRectF inner = box.adjusted(4, 4, -4, -4);
  const double mid = inner.center().y();
  const double amplitude = inner.height() / 2.0;
  // Screen y grows downwards, so -1 sends the humps up in frame 0, and 1 sends them down in the
  // other frame.
  const double sign = frame == 0 ? -1.0 : 1.0;
  QPainterPath wave;
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0;
    // Runs through two whole periods. The next line folds the negative halves over for the full
    // wave, giving four humps, or flattens them to zero for the half wave, giving two.
    double y = std::sin(t * 4.0 * std::numbers::pi);
    y = full ? std::abs(y) : std::max(0.0, y);
    // After rectifying, y lies between 0 and 1. Taking off 0.5 centres the wave on the middle
    // line, and the factor 1.6 lets it use 80 percent of the height on either side.
    const QPointF point(inner.left() + t * inner.width(), mid + sign * (y - 0.5) * amplitude * 1.6);
    if (i == 0)
      wave.moveTo(point);
    else
      wave.lineTo(point);
  }
  painter.setPen(QPen(C(kDim).darker(160), 1.0, Qt::DotLine));
  painter.drawLine(QPointF(inner.left(), mid), QPointF(inner.right(), mid));
  painter.setPen(QPen(colour, 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(wave);
}

// The word in the Art picks the look. The special faces return early, and whatever passes them
// becomes an ordinary key with an icon or a text. Frame 0 is the unlit state throughout; most
// special faces treat any other frame simply as lit, while the ordinary key also tells frame 2
// apart.
void DrawButtonFrame(QPainter& painter, QRectF box, const Art& art, int frame) {
  const std::string& icon = art.word;
  const QColor light = art.colour;
  if (icon == "LIGHT" || icon == "LED" || StartsWith(icon, "led:")) {
    // A key with a lamp (and a label beside it for the lettered ones).
    DrawKeyBody(painter, box, QColor(0x3a404b), 0);
    const bool labelled = StartsWith(icon, "led:");
    // The prefix takes four characters, so a size above five means a label of two letters or more.
    // Such a label goes under the lamp; a single letter goes beside it.
    const bool word = labelled && icon.size() > 5;  // "BAR", "BEAT", "SUB": the lamp above its word
    const double radius = word ? box.height() * 0.14
                               : std::min(box.height(), labelled ? box.width() * 0.4 : box.width()) * 0.22;
    const QPointF centre = word       ? QPointF(box.center().x(), box.top() + radius + 2.5)
                           : labelled ? QPointF(box.left() + box.height() * 0.45, box.center().y())
                                      : box.center();
    DrawLamp(painter, centre, std::max(2.0, radius), light, frame != 0);
    if (labelled) {
      const QRectF label = word ? QRectF(box.left() + 1, centre.y() + radius + 0.5, box.width() - 2,
                                         box.bottom() - centre.y() - radius - 1.5)
                                : QRectF(centre.x() + radius + 1, box.top(),
                                         box.right() - centre.x() - radius - 2, box.height());
      // Skips the prefix and writes the rest. The label brightens together with the lamp, while
      // the key under both keeps its dark look in either state.
      DrawText(painter, label, QString::fromStdString(icon.substr(4)), frame != 0 ? C(kInk) : C(kDim), true,
               word ? 0.95 : 0.5);
    }
    return;
  }
  if (icon == "PAD") {
    DrawKeyBody(painter, box.adjusted(2, 2, -2, -2), QColor(0x3a404b), 0);
    const QRectF face = box.adjusted(10, 10, -10, -10);
    QRadialGradient glow(face.center(), face.width() * 0.7);
    // Both states come from the same colour, so the unlit pad still shows a dark trace of the
    // light it will have.
    glow.setColorAt(0.0, frame != 0 ? light.lighter(115) : light.darker(420));
    glow.setColorAt(1.0, frame != 0 ? light.darker(130) : light.darker(600));
    painter.setPen(QPen(frame != 0 ? light : C(kPlateEdge), 1.5));
    painter.setBrush(glow);
    painter.drawRoundedRect(face, 8, 8);
    return;
  }
  if (icon == "SQUARE") {
    const QRectF face = box.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(frame != 0 ? light : C(kPlateEdge), 1.0));
    painter.setBrush(frame != 0 ? light.darker(115) : C(kWell));
    painter.drawRoundedRect(face, 2.5, 2.5);
    return;
  }
  if (icon == "SELECTOR") {
    DrawWell(painter, box.adjusted(1, 3, -1, -3), box.height() / 3.0);
    const double knob = box.height() - 6;
    // The lever rests 3 pixels from the left end in frame 0 and 3 pixels from the right end
    // otherwise. In a box 20 high it is 14 high and 16.8 wide.
    const QRectF lever(frame == 0 ? box.left() + 3 : box.right() - 3 - knob * 1.2, box.top() + 3, knob * 1.2,
                       knob);
    // Later frames are passed on as 1, so the lever does not take the darker look of a key held
    // down.
    DrawKeyBody(painter, lever, light, frame == 0 ? 0 : 1);
    return;
  }
  if (icon == "FULLWAVE" || icon == "HALFWAVE") {
    DrawRectifierFace(painter, box, icon == "FULLWAVE", frame, light);
    return;
  }
  if (StartsWith(icon, "lcd:")) {
    DrawWell(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), 2.0);
    // The unlit text is drawn in a much darker shade instead of being left out, as on a display
    // whose segments show faintly when off.
    DrawText(painter, box, QString::fromStdString(icon.substr(4)), frame != 0 ? light : light.darker(330),
             true, 0.7);
    return;
  }
  // Power keys narrower than 40 pixels skip this branch and end up as ordinary keys with the power
  // icon.
  if (icon == "POWER" && box.width() >= 40) {
    // The master's power key: a round button with the power sign, lit green (look of the stereo master).
    const QPointF centre = box.center();
    const double radius = box.width() / 2.0 - 1.5;
    QRadialGradient shade(centre + QPointF(-radius * 0.3, -radius * 0.4), radius * 1.6);
    shade.setColorAt(0.0, QColor(0x4b5362));
    shade.setColorAt(1.0, QColor(0x22262e));
    painter.setPen(QPen(QColor(0x0e1014), 1.5));
    painter.setBrush(shade);
    painter.drawEllipse(centre, radius, radius);
    const QRectF sign(centre.x() - radius * 0.5, centre.y() - radius * 0.5, radius, radius);
    DrawIcon(painter, sign, "POWER", frame != 0 ? light : C(kDim));
    return;
  }
  DrawKeyBody(painter, box, light, frame);
  // A lit key is filled with a bright colour, so its icon turns dark; on the unlit, dark key it is
  // light.
  const QColor ink = frame == 0 ? C(kInk) : C(kGround);
  const double inset = std::max(2.0, std::min(box.width(), box.height()) * 0.22);
  QRectF face = box.adjusted(inset, inset, -inset, -inset);
  if (StartsWith(icon, "text:")) {
    // The text gets nearly the whole key and not the inset face, because letters need the width
    // more than icons do.
    DrawText(painter, box.adjusted(1, 0, -1, 0), QString::fromStdString(icon.substr(5)), ink, true, 0.62);
    return;
  }
  // A 40 by 20 key has an inset of 4.4 and a face of 31.2 by 11.2; that becomes an 11.2 square in
  // the middle, so the icon is not stretched.
  if (face.width() > face.height() * 1.3) {  // wide keys keep a square icon in the middle
    face = QRectF(face.center().x() - face.height() / 2, face.top(), face.height(), face.height());
  }
  DrawIcon(painter, face, icon, ink);
}

// Seven segments: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
enum : uint8_t { A = 1, B = 2, SC = 4, D = 8, E = 16, SF = 32, G = 64 };
// The position in this table is the frame number in a digit strip, so the order is fixed: 0 is
// blank, digit d is at d + 1, and the letters and signs follow. DrawControl indexes it without a
// bounds check, so a strip may have at most 27 frames.
constexpr std::array<uint8_t, 27> kGlyphs{
    0,                            // unlit
    A | B | SC | D | E | SF,      // 0
    B | SC,                       // 1
    A | B | G | E | D,            // 2
    A | B | G | SC | D,           // 3
    SF | G | B | SC,              // 4
    A | SF | G | SC | D,          // 5
    A | SF | G | E | D | SC,      // 6
    A | B | SC,                   // 7
    A | B | SC | D | E | SF | G,  // 8
    A | B | SC | D | SF | G,      // 9
    A | B | SC | E | SF | G,      // A
    SC | D | E | SF | G,          // b
    A | D | E | SF,               // C
    B | SC | D | E | G,           // d
    A | D | E | SF | G,           // E
    A | E | SF | G,               // F
    A | SC | D | E | SF,          // G
    B | SC | E | SF | G,          // H
    E | SF,                       // I
    B | SC | D | E,               // J
    G,                            // -
    SC | E | G,                   // n
    SC | D | E | G,               // o
    A | SF,                       // top-left corner
    SC | D,                       // bottom-right corner
    A | B | SC | D,               // reversed C
};

// The segments are a mask of the bits above. The unlit ones are drawn as well, in a tenth of the
// colour, so the blank glyph shows a faint eight.
void DrawGlyph(QPainter& painter, QRectF cell, uint8_t segments, QColor colour, bool bold) {
  painter.fillRect(cell, C(kWell));
  const double w = cell.width(), h = cell.height();
  // In a cell 10 wide the normal stroke is 1.5, held up by the minimum, and the bold one is 2.
  const double thick = std::max(1.5, (bold ? 0.2 : 0.14) * w);
  const double left = cell.left() + w * 0.2, right = cell.right() - w * 0.16;
  const double top = cell.top() + h * 0.1, bottom = cell.bottom() - h * 0.1, middle = (top + bottom) / 2.0;
  const double slant = w * 0.06;  // a slight italic, as segment displays have
  // Slants the digit by moving a point to the right above the middle and to the left below it. The
  // top segment lies 0.4 of the height above the middle, so it moves by 0.8 of the slant.
  auto at = [&](double x, double y) { return QPointF(x + slant * (middle - y) / (h / 2.0), y); };
  const double gap = thick * 0.35;
  auto segment = [&](QPointF p, QPointF q, bool on) {
    painter.setPen(QPen(on ? colour : Mix(C(kWell), colour, 0.1), thick, Qt::SolidLine, Qt::RoundCap));
    // Makes the direction one pixel long; the two ends must differ, or this would divide by zero.
    const QPointF d = (q - p) / std::hypot(q.x() - p.x(), q.y() - p.y());
    // Both ends are pulled in by the gap and half the stroke. The round caps give the half stroke
    // back, which leaves just the gap before the corner where segments meet.
    painter.drawLine(p + d * (gap + thick / 2), q - d * (gap + thick / 2));
  };
  segment(at(left, top), at(right, top), segments & A);
  segment(at(right, top), at(right, middle), segments & B);
  segment(at(right, middle), at(right, bottom), segments & SC);
  segment(at(left, bottom), at(right, bottom), segments & D);
  segment(at(left, middle), at(left, bottom), segments & E);
  segment(at(left, top), at(left, middle), segments & SF);
  segment(at(left, middle), at(right, middle), segments & G);
}

void DrawMeter(QPainter& painter, const Art& art) {
  // At least one light, because the count is a divisor below.
  const int cells = std::max(1, art.lights);
  const QSizeF size = art.size;
  const double length = art.vertical ? size.height() : size.width();
  // Whole pixels keep the lights equal and sharp: 100 pixels for 12 lights give 8 each, and the
  // last one runs from 88 to 100.
  const double pitch = std::floor(length / cells);
  for (int i = 0; i < cells; ++i) {
    // Green, then yellow for the last fifth but two, red for the top two lights.
    const double place = (i + 1.0) / cells;
    // A colour of the strip's own replaces the scale. Otherwise 12 lights come out as 8 green, 2
    // yellow and 2 red: the eighth is at 0.67, the ninth at 0.75 and the eleventh at 0.92.
    QColor colour = art.colour.isValid() ? art.colour
                    : place > 0.86       ? *NamedColour("RED")
                    : place > 0.7        ? *NamedColour("YELLOW")
                                         : *NamedColour("GREEN");
    // The whole bar is drawn either lit or unlit. Both pictures share one layout, so a piece of
    // the lit one fits exactly over the dark one.
    if (!art.lit) colour = Mix(C(kWell), colour, 0.22);
    // The last light takes the remainder pixels, so that a full bar fills the bitmap.
    const double start = i * pitch, end = i == cells - 1 ? length : (i + 1) * pitch;
    // Vertical bars count from the bottom, so the first light is the lowest and the red ones are
    // on top.
    QRectF cell = art.vertical ? QRectF(0, size.height() - end, size.width(), end - start)
                               : QRectF(start, 0, end - start, size.height());
    painter.fillRect(cell, C(kWell));
    cell = cell.adjusted(art.vertical ? 0.5 : 0.5, art.vertical ? 0.5 : 0.5, art.vertical ? -0.5 : -1.0,
                         art.vertical ? -1.0 : -0.5);
    painter.fillRect(cell, colour);
  }
}

void DrawFaderCap(QPainter& painter, const Art& art) {
  const QRectF box(QPointF(0, 0), QSizeF(art.size));
  const QRectF body = box.adjusted(0.5, 0.5, -0.5, -0.5);
  // The shading runs across the cap, at right angles to the direction of its travel.
  QLinearGradient fill(body.topLeft(), art.vertical ? body.topRight() : body.bottomLeft());
  fill.setColorAt(0.0, QColor(0xc9ced6));
  fill.setColorAt(0.5, QColor(0xa6adb9));
  fill.setColorAt(1.0, QColor(0x7d8594));
  painter.setPen(QPen(QColor(0x1a1d23), 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(body, 2.5, 2.5);
  // Grip lines and the index line in the middle, as on the fader box of the look.
  const QColor mark = art.colour.isValid() ? art.colour : QColor(0xc9a94a);
  painter.setPen(QPen(QColor(0x5d6471), 1.0));
  const QPointF c = body.center();
  if (art.vertical) {
    // Two thin grip lines sit at 30 percent of the height above and below the centre. The coloured
    // index line between them is drawn thicker, at least 2 pixels, and marks the cap's middle.
    for (double dy : {-0.3, 0.3}) {
      const double y = c.y() + dy * body.height();
      painter.drawLine(QPointF(body.left() + 3, y), QPointF(body.right() - 3, y));
    }
    painter.setPen(QPen(mark, std::max(2.0, body.height() / 14.0)));
    painter.drawLine(QPointF(body.left() + 2, c.y()), QPointF(body.right() - 2, c.y()));
  } else {
    for (double dx : {-0.3, 0.3}) {
      const double x = c.x() + dx * body.width();
      painter.drawLine(QPointF(x, body.top() + 2), QPointF(x, body.bottom() - 2));
    }
    painter.setPen(QPen(mark, std::max(2.0, body.width() / 14.0)));
    painter.drawLine(QPointF(c.x(), body.top() + 2), QPointF(c.x(), body.bottom() - 2));
  }
}

void DrawLcdFace(QPainter& painter, const Art& art) {
  const QRectF box(QPointF(0, 0), QSizeF(art.size));
  if (art.word.starts_with("backlit:")) {
    // A backlit screen: the texts on it are printed dark, so the lit face is light.
    const bool amber = art.word == "backlit:amber";
    // The glass has rounded corners and stands in from the edge, so the whole box is painted
    // first; otherwise the bitmap's corners would be left unpainted.
    painter.fillRect(box, C(kWell));
    const QRectF glass = box.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient light(glass.topLeft(), glass.bottomLeft());
    // Unlit glass looks the same for both kinds. When lit, the word backlit:amber gives amber, and
    // any other word with this prefix gives green.
    light.setColorAt(0.0, !art.lit ? QColor(0x1f1c16) : amber ? QColor(0xeccb86) : QColor(0xb4e6d2));
    light.setColorAt(1.0, !art.lit ? QColor(0x15130f) : amber ? QColor(0xd2aa5c) : QColor(0x8fd0b8));
    painter.setPen(QPen(C(kPlateEdge), 1.0));
    painter.setBrush(light);
    painter.drawRoundedRect(glass, 2, 2);
    return;
  }
  painter.fillRect(box, C(kWell));
  painter.setPen(QPen(art.lit ? Mix(C(kPlateEdge), art.colour, 0.35) : C(kPlateEdge), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  if (art.lit) {  // a faint glow of the lit screen
    QLinearGradient glow(box.topLeft(), box.bottomLeft());
    // An alpha of 26 fading to 8, out of 255, tints the dark well without lifting it much, so
    // bright text on it stays readable.
    glow.setColorAt(0.0, QColor(art.colour.red(), art.colour.green(), art.colour.blue(), 26));
    glow.setColorAt(1.0, QColor(art.colour.red(), art.colour.green(), art.colour.blue(), 8));
    painter.fillRect(box.adjusted(1.5, 1.5, -1.5, -1.5), glow);
  }
}

// The preset box's face. The digit area is cut into tiles that the box repeats once a digit, so it is drawn
// flat, with its edges only along the top and bottom.
void DrawPresetFace(QPainter& painter, const Art& art) {
  const QRectF box(QPointF(0, 0), QSizeF(art.size));
  // The positions below are fixed pixels and do not scale with the Art's size; only the height of
  // the digit area follows it. They have to agree with the places where the box cuts its tiles and
  // arrows.
  painter.fillRect(box, C(kPlateBottom));
  const QColor arrow = Mix(C(kDim), art.colour, 0.4);
  // Paints one flat stretch with a dark line on top and a faint light one at the bottom. It has no
  // side edges, since those would show up between repeated digits.
  auto digits = [&](double left, double right) {
    painter.fillRect(QRectF(left, 0, right - left, box.height()), C(kWell));
    painter.setPen(QPen(QColor(0x07090c), 1.0));
    painter.drawLine(QPointF(left, 0.5), QPointF(right, 0.5));
    painter.setPen(QPen(QColor(255, 255, 255, 14), 1.0));
    painter.drawLine(QPointF(left, box.height() - 0.5), QPointF(right, box.height() - 0.5));
  };
  if (art.word == "large") {
    // Left arrow x 1..17, digit tiles 18..42, right arrow 43..59.
    digits(18, 42);
    DrawKeyBody(painter, QRectF(1, 1, 16, 16), arrow, 0);
    DrawKeyBody(painter, QRectF(43, 1, 16, 16), arrow, 0);
    DrawIcon(painter, QRectF(5, 5, 8, 8), "LEFT", C(kInk));
    DrawIcon(painter, QRectF(47, 5, 8, 8), "RIGHT", C(kInk));
  } else {
    // Digit tiles x 0..30, up arrow 30..45 x 0..11, down arrow 30..45 x 11..21.
    digits(0, 30);
    DrawKeyBody(painter, QRectF(30, 0, 15, 11), arrow, 0);
    DrawKeyBody(painter, QRectF(30, 11, 15, 10), arrow, 0);
    DrawIcon(painter, QRectF(34, 2.5, 7, 6), "UP", C(kInk));
    DrawIcon(painter, QRectF(34, 13, 7, 6), "DOWN", C(kInk));
  }
}

void DrawWaveforms(QPainter& painter, const Art& art) {
  // Sine, triangle, square, rising saw and falling saw: the automation LFO's waveforms in its port's order.
  const double w = art.size.width() / static_cast<double>(art.frames), h = art.size.height();
  for (int k = 0; k < art.frames; ++k) {
    const QRectF cell(k * w, 0, w, h);
    DrawWell(painter, cell.adjusted(0.5, 0.5, -0.5, -0.5), 2.0);
    const QRectF inner = cell.adjusted(3, 3, -3, -3);
    QPainterPath path;
    for (int i = 0; i <= 40; ++i) {
      const double t = i / 40.0;
      double y = 0;
      // The frame number picks the curve, and y runs from -1 to 1. The last case also takes any
      // frame past the fourth.
      switch (k) {
        case 0:
          y = std::sin(t * 2 * std::numbers::pi);
          break;
        case 1:
          // Three straight pieces that meet: up to 1 at a quarter, down to -1 at three quarters,
          // and back to 0 at the end.
          y = t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4;
          break;
        case 2:
          y = t < 0.5 ? 1 : -1;
          break;
        case 3:
          y = -1 + 2 * t;
          break;
        default:
          y = 1 - 2 * t;
          break;
      }
      const QPointF p(inner.left() + t * inner.width(), inner.center().y() - y * inner.height() / 2);
      if (i == 0) {
        path.moveTo(p);
      } else if (k == 2) {  // the square goes straight up and down
        // First goes sideways at the old height, then straight to the new one. Joining the points
        // directly would slant the edge where y falls from 1 to -1 at the middle.
        path.lineTo(QPointF(p.x(), path.currentPosition().y()));
        path.lineTo(p);
      } else {
        path.lineTo(p);
      }
    }
    painter.setPen(QPen(Accent(ModuleFamily::Remote), 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

void DrawSelector(QPainter& painter, const Art& art) {
  // The lit image of every position of a switch: a lit bar with the position's number.
  const double w = art.size.width() / static_cast<double>(art.frames), h = art.size.height();
  const QColor light = Accent(ModuleFamily::Mixing);
  for (int k = 0; k < art.frames; ++k) {
    const QRectF cell(k * w, 0, w, h);
    // Frame 1 is the plain lit look, so every cell shows its position as the active one. The
    // numbers start at 1 although the frames start at 0.
    DrawKeyBody(painter, cell.adjusted(1, 1, -1, -1), light, 1);
    DrawText(painter, cell, QString::number(k + 1), C(kGround), true, 0.6);
  }
}

}  // namespace

// Like the other helpers here, this leaves its own pen and brush set on the painter, so a caller
// must choose its own again before drawing more.
void DrawWell(QPainter& painter, const QRectF& box, qreal radius) {
  painter.setPen(QPen(QColor(0x07090c), 1.0));
  painter.setBrush(C(kWell));
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(QPen(QColor(255, 255, 255, 14), 1.0));
  // The faint light line runs along the bottom edge, where a raised key has it on top; that makes
  // the box look sunken. It stops short of the rounded corners.
  painter.drawLine(box.bottomLeft() + QPointF(radius, 0), box.bottomRight() - QPointF(radius, 0));
}

// When lit, the glow spreads to 2.2 times the given radius. Callers must leave that much room, or
// clip as the lamp strip does.
void DrawLamp(QPainter& painter, QPointF centre, qreal radius, QColor colour, bool lit) {
  if (lit) {
    QRadialGradient glow(centre, radius * 2.2);
    glow.setColorAt(0.0, QColor(colour.red(), colour.green(), colour.blue(), 110));
    glow.setColorAt(1.0, QColor(colour.red(), colour.green(), colour.blue(), 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius * 2.2, radius * 2.2);
  }
  QRadialGradient body(centre - QPointF(radius * 0.3, radius * 0.35), radius * 1.3);
  // The unlit body keeps 28 percent of its colour at the bright spot and 14 at the rim, so a dark
  // lamp still shows which colour it will light in.
  body.setColorAt(0.0, lit ? colour.lighter(150) : Mix(QColor(0x101318), colour, 0.28));
  body.setColorAt(1.0, lit ? colour : Mix(QColor(0x0b0d10), colour, 0.14));
  painter.setPen(QPen(QColor(0x090b0e), std::max(0.8, radius / 4.0)));
  painter.setBrush(body);
  painter.drawEllipse(centre, radius, radius);
}

void DrawFaderSlot(QPainter& painter, const QRectF& travel) {
  // The longer side gives the direction, and a square counts as vertical.
  const bool vertical = travel.height() >= travel.width();
  const QPointF c = travel.center();
  const QRectF slot = vertical ? QRectF(c.x() - 2.5, travel.top(), 5, travel.height())
                               : QRectF(travel.left(), c.y() - 2.5, travel.width(), 5);
  // Scale marks on both sides, then the slot itself.
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  constexpr int kMarks = 9;
  for (int i = 0; i < kMarks; ++i) {
    const double t = i / (kMarks - 1.0);
    if (vertical) {
      // The nine marks keep 3 pixels away from both ends: on a travel of 100 they run from 3 to 97
      // in steps of 11.75.
      const double y = travel.top() + 3 + t * (travel.height() - 6);
      painter.drawLine(QPointF(c.x() - 9, y), QPointF(c.x() - 5, y));
      painter.drawLine(QPointF(c.x() + 5, y), QPointF(c.x() + 9, y));
    } else {
      const double x = travel.left() + 3 + t * (travel.width() - 6);
      painter.drawLine(QPointF(x, c.y() - 8), QPointF(x, c.y() - 5));
      painter.drawLine(QPointF(x, c.y() + 5), QPointF(x, c.y() + 8));
    }
  }
  DrawWell(painter, slot, 2.0);
}

// Draws one sign in a single colour, scaled to the box. Solid signs use the brush without an
// outline, as set here; the group that starts with POWER switches to an outline. A word that
// matches none of them is written out as text.
void DrawIcon(QPainter& painter, const QRectF& box, std::string_view icon, QColor colour) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  const double x = box.left(), y = box.top(), w = box.width(), h = box.height();
  // Spans the full height of the box between two x positions, with x0 the smaller one. The flag
  // says which way the tip points.
  auto triangle = [&](double x0, double x1, bool right) {
    QPolygonF shape;
    if (right) {
      shape << QPointF(x0, y) << QPointF(x1, y + h / 2) << QPointF(x0, y + h);
    } else {
      shape << QPointF(x1, y) << QPointF(x0, y + h / 2) << QPointF(x1, y + h);
    }
    painter.drawPolygon(shape);
  };
  const double bar = std::max(1.5, w * 0.16);
  if (icon == "PLAY") {
    triangle(x + w * 0.12, x + w * 0.95, true);
  } else if (icon == "STOP") {
    painter.drawRect(QRectF(x + w * 0.12, y + h * 0.12, w * 0.76, h * 0.76));
  } else if (icon == "PAUSE") {
    painter.drawRect(QRectF(x + w * 0.15, y, w * 0.25, h));
    painter.drawRect(QRectF(x + w * 0.6, y, w * 0.25, h));
  } else if (icon == "REWIND") {
    triangle(x, x + w / 2, false);
    triangle(x + w / 2, x + w, false);
  } else if (icon == "FFORWARD") {
    triangle(x, x + w / 2, true);
    triangle(x + w / 2, x + w, true);
  } else if (icon == "START") {
    painter.drawRect(QRectF(x, y, bar, h));
    // The two arrows overlap by 6 percent of the width, so that they still have a useful size
    // beside the bar.
    triangle(x + bar, x + w * 0.58, false);
    triangle(x + w * 0.52, x + w, false);
  } else if (icon == "END") {
    triangle(x, x + w * 0.48, true);
    triangle(x + w * 0.42, x + w - bar, true);
    painter.drawRect(QRectF(x + w - bar, y, bar, h));
  } else if (icon == "LEFT" || icon == "NUDGE_LEFT") {
    triangle(x + w * 0.2, x + w * 0.8, false);
    if (icon == "NUDGE_LEFT") painter.drawRect(QRectF(x + w * 0.82, y + h * 0.2, bar * 0.8, h * 0.6));
  } else if (icon == "RIGHT" || icon == "NUDGE_RIGHT") {
    triangle(x + w * 0.2, x + w * 0.8, true);
    if (icon == "NUDGE_RIGHT")
      painter.drawRect(QRectF(x + w * 0.18 - bar * 0.8, y + h * 0.2, bar * 0.8, h * 0.6));
  } else if (icon == "UP" || icon == "DOWN") {
    QPolygonF shape;
    if (icon == "UP") {
      shape << QPointF(x, y + h) << QPointF(x + w / 2, y) << QPointF(x + w, y + h);
    } else {
      shape << QPointF(x, y) << QPointF(x + w / 2, y + h) << QPointF(x + w, y);
    }
    painter.drawPolygon(shape);
  } else if (icon == "PLUS" || icon == "MINUS") {
    const double t = std::max(1.5, std::min(w, h) * 0.2);
    // The bar shared by both signs; a plus then adds the upright one in the same thickness.
    painter.drawRect(QRectF(x, y + h / 2 - t / 2, w, t));
    if (icon == "PLUS") painter.drawRect(QRectF(x + w / 2 - t / 2, y, t, h));
  } else if (icon == "REC") {
    painter.drawEllipse(box.center(), w * 0.42, h * 0.42);
  } else if (icon == "EJECT") {
    QPolygonF shape;
    shape << QPointF(x, y + h * 0.62) << QPointF(x + w / 2, y) << QPointF(x + w, y + h * 0.62);
    painter.drawPolygon(shape);
    painter.drawRect(QRectF(x, y + h * 0.78, w, h * 0.22));
  } else if (icon == "POWER" || icon == "LOOP" || icon == "CUT" || icon == "PIN" || icon == "SNAPSHOT" ||
             icon == "METRONOME") {
    const double pen = std::max(1.4, w * 0.13);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    // The radius of 42 percent leaves 8 percent of the box on either side for the thickness of the
    // pen.
    const QRectF ring(c.x() - w * 0.42, c.y() - h * 0.42, w * 0.84, h * 0.84);
    if (icon == "POWER") {
      // Starts 35 degrees left of the top and runs 290 degrees counter-clockwise, which leaves a
      // gap of 70 degrees for the upright stroke.
      painter.drawArc(ring, (90 + 35) * 16, (360 - 70) * 16);
      painter.drawLine(QPointF(c.x(), y), QPointF(c.x(), c.y()));
    } else if (icon == "LOOP") {
      painter.drawArc(ring, 110 * 16, 300 * 16);
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      // The arrowhead sits where the arc starts, at 110 degrees. The sine is negated because the
      // arc's angles count upwards while screen y grows downwards.
      const QPointF tip = c + QPointF(std::cos(110 * kDegree), -std::sin(110 * kDegree)) * (w * 0.42);
      QPolygonF head;
      head << tip + QPointF(-w * 0.22, -h * 0.12) << tip + QPointF(w * 0.12, -h * 0.22)
           << tip + QPointF(0, h * 0.18);
      painter.drawPolygon(head);
    } else if (icon == "CUT") {  // scissors
      painter.drawEllipse(QPointF(x + w * 0.25, y + h * 0.78), w * 0.16, h * 0.16);
      painter.drawEllipse(QPointF(x + w * 0.75, y + h * 0.78), w * 0.16, h * 0.16);
      // Each blade leads from one ring to the opposite upper corner, so that the two cross.
      painter.drawLine(QPointF(x + w * 0.33, y + h * 0.64), QPointF(x + w * 0.78, y));
      painter.drawLine(QPointF(x + w * 0.67, y + h * 0.64), QPointF(x + w * 0.22, y));
    } else if (icon == "PIN") {
      painter.drawLine(QPointF(c.x(), y + h * 0.55), QPointF(c.x(), y + h));
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      painter.drawEllipse(QPointF(c.x(), y + h * 0.3), w * 0.3, h * 0.28);
    } else if (icon == "SNAPSHOT") {  // a camera
      painter.drawRoundedRect(QRectF(x, y + h * 0.25, w, h * 0.7), 1.5, 1.5);
      painter.drawEllipse(QPointF(c.x(), y + h * 0.6), w * 0.2, h * 0.2);
      painter.drawLine(QPointF(x + w * 0.3, y + h * 0.12), QPointF(x + w * 0.7, y + h * 0.12));
    } else {  // a metronome
      QPolygonF body;
      body << QPointF(x + w * 0.3, y) << QPointF(x + w * 0.7, y) << QPointF(x + w, y + h)
           << QPointF(x, y + h);
      painter.drawPolygon(body);
      painter.drawLine(QPointF(c.x(), y + h * 0.85), QPointF(x + w * 0.85, y + h * 0.1));
    }
  } else {
    // Any other word is written out.
    painter.setPen(colour);
    painter.setFont(PixelFont(kSansCondensed, std::max(6, static_cast<int>(h * 0.9)), true));
    // The length is passed along because a string_view need not end in a zero.
    painter.drawText(box, Qt::AlignCenter, QString::fromLatin1(icon.data(), static_cast<int>(icon.size())));
  }
}

// Picks the drawing by kind and cuts strips into frames from left to right. The accent matters to
// the knob strips alone; the other kinds use the Art's colour or fixed ones. A kind that is not
// listed leaves the painter untouched.
void DrawControl(QPainter& painter, const Art& art, QColor accent) {
  const QSizeF whole = art.size;
  switch (art.kind) {
    case Kind::KnobStrip:
    case Kind::LedRingStrip: {
      // Knob frames are squares as high as the strip, so the strip must be its height times the
      // frame count wide. The other strips divide their width by the number of frames, which
      // therefore must not be zero.
      const double side = whole.height();
      for (int k = 0; k < art.frames; ++k) {
        const QRectF box(k * side, 0, side, side);
        if (art.kind == Kind::KnobStrip) {
          // Knobs without a valid accent get an arc in the ink colour.
          DrawKnobFrame(painter, box, 5.0 * k, accent.isValid() ? accent : C(kInk), art.word);
        } else {
          DrawLedRingFrame(painter, box, 5.0 * k, art.colour);
        }
      }
      break;
    }
    case Kind::ButtonStrip: {
      const double w = whole.width() / art.frames;
      for (int k = 0; k < art.frames; ++k)
        DrawButtonFrame(painter, QRectF(k * w, 0, w, whole.height()), art, k);
      break;
    }
    case Kind::LedStrip: {
      const double w = whole.width() / 2.0;
      for (int k = 0; k < 2; ++k) {
        // The lit lamp's glow reaches past its cell: kept out of the dark frame beside it.
        painter.save();
        painter.setClipRect(QRectF(k * w, 0, w, whole.height()));
        const QPointF centre(k * w + w / 2.0, whole.height() / 2.0);
        // The lamp keeps an eighth of the height free at the edge, but at least one pixel: a strip
        // 12 high gives a radius of 4.5. Its glow would reach 9.9, well beyond the cell's height.
        DrawLamp(painter, centre, std::max(1.5, whole.height() / 2.0 - std::max(1.0, whole.height() / 8.0)),
                 art.colour, k == 1);
        painter.restore();
      }
      break;
    }
    case Kind::MeterBar:
      DrawMeter(painter, art);
      break;
    case Kind::DigitStrip: {
      const double w = whole.width() / art.frames;
      for (int k = 0; k < art.frames; ++k) {
        // In a strip of 12 frames the last one is a minus sign. The table has the letter A at
        // index 11, so this one case is taken out; longer strips follow the table.
        const uint8_t segments =
            art.frames == 12 && k == 11 ? static_cast<uint8_t>(G) : kGlyphs[static_cast<size_t>(k)];
        DrawGlyph(painter, QRectF(k * w, 0, w, whole.height()), segments, art.colour, art.bold);
      }
      break;
    }
    case Kind::FaderCap:
      DrawFaderCap(painter, art);
      break;
    case Kind::LcdFace:
      DrawLcdFace(painter, art);
      break;
    case Kind::PresetFace:
      DrawPresetFace(painter, art);
      break;
    case Kind::WaveformStrip:
      DrawWaveforms(painter, art);
      break;
    case Kind::SelectorStrip:
      DrawSelector(painter, art);
      break;
    case Kind::XYCursor: {
      const QPointF c(whole.width() / 2.0, whole.height() / 2.0);
      // Stands 3 pixels in from the sides. A lit lamp's glow is wider than that on larger cursors,
      // and the edge of the bitmap then cuts it off.
      DrawLamp(painter, c, whole.width() / 2.0 - 3.0, *NamedColour("RED"), true);
      break;
    }
    default:
      break;
  }
}

}  // namespace kd::skin::drawing
