// Plates, thumbnails, wallpapers, icons and the windows' pictures.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "gui/skin/drawing.h"
#include "gui/skin/fonts.h"
#include "midi/keyboard/key_layouts.h"

namespace kd::skin::drawing {

namespace {

// Paints the skin's panel plates, thumbnails, wallpapers, icons and window backgrounds with
// QPainter calls alone. Draw is the entry: it switches on the kind of the Art and hands it to one
// routine, which then reads the word, whole or by prefix, to choose the variant. Plates,
// thumbnails, engine pictures and the logo share DrawPlateBody, and most text goes through
// FitText. The helpers leave their pen, brush and font on the painter, so a routine has to set its
// own after calling one. Between calls nothing is kept except the constant monitor colours in
// DrawScreenStrip.
QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

// substr cuts at the end of the text, so a text shorter than the head compares unequal instead of
// failing. An empty head matches everything.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// The length is passed along because a string_view need not end in a zero byte. The bytes are
// decoded as UTF-8.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Shrinks the font one pixel at a time until the text fits the width of the box, and stops at 7
// pixels even if it is still too wide. Height is not measured, so the caller picks a starting size
// that suits the box. The pen must be set beforehand. The font is a copy, so the caller's own
// stays as it was, but the painter keeps the fitted one.
void FitText(QPainter& painter, const QRectF& box, const QString& text, QFont font, int flags) {
  // A font sized in points reports -1 here, so the loop would not run; callers pass fonts sized in
  // pixels.
  int pixels = font.pixelSize();
  while (pixels > 7 && QFontMetricsF(font).horizontalAdvance(text) > box.width()) font.setPixelSize(--pixels);
  painter.setFont(font);
  painter.drawText(box, flags | Qt::TextSingleLine, text);
}

// The base under every plate-like picture. It returns with no pen and the accent as brush, so
// whatever is drawn next must set both.
void DrawPlateBody(QPainter& painter, QSizeF size, QColor accent) {
  const QPainterPath outline = PlateOutline(size);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0.0, C(kPlateTop));
  fill.setColorAt(1.0, C(kPlateBottom));
  // The outline has rounded corners; this square fill first gives the pixels outside them a
  // defined colour.
  painter.fillRect(QRectF(QPointF(0, 0), size), C(kGround));
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  painter.setBrush(fill);
  painter.drawPath(outline);
  // The family's accent on the left edge.
  const double bar = size.width() >= 120 ? 3.0 : 2.0;
  // Without this the bar would get the plate's edge line around it, which is wide against a bar of
  // 2 or 3 pixels.
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawRoundedRect(QRectF(1.5, 3.0, bar, size.height() - 6.0), 1.0, 1.0);
}

// Draws in the units of a full-size panel and lets the painter's scale shrink the result, so the
// plate and its title keep their proportions. The scale stays on the painter after the return, so
// the caller must restore it before drawing anything else.
void DrawThumbnail(QPainter& painter, const Art& art, QColor accent) {
  // The module's plate scaled down to the patch bay's box: its title and a row of knobs in the family's
  // colour (the masters' alternate picture shows their meters instead).
  const QSizeF cells(art.size.width() / double(kThumbnailWidth),
                     art.size.height() / double(kThumbnailHeight));
  // The art's size in thumbnail boxes becomes the same number of grid cells: art two boxes wide
  // and one high is drawn as a panel of 2 * kGridWidth by kGridHeight.
  const QSizeF panel(cells.width() * kGridWidth, cells.height() * kGridHeight);
  painter.scale(art.size.width() / panel.width(), art.size.height() / panel.height());
  PlateText text;
  text.title = Text(art.word);
  DrawPlate(painter, panel, text, accent);
  // DrawPlate puts the title of a tall panel at the top left, down to y = 24, so the controls
  // start at 28. A one-row panel has its title at the lower right, and they can start at 6.
  const double band_top = panel.height() > kGridHeight ? 28 : 6;
  const double band = std::min(34.0, panel.height() - band_top - 4);
  if (art.alternate) {
    // A bar is drawn only if its right edge stays more than 10 units inside the panel. At a width
    // of 100 the right edges 30, 54 and 78 pass and 102 does not, which gives three bars.
    for (int i = 0; 18 + i * 24 + 12 < panel.width() - 10; ++i) {
      const QRectF bar(18 + i * 24, band_top, 12, panel.height() - band_top - 8);
      painter.fillRect(bar, C(kWell));
      // A fixed pattern that looks uneven: (i * 5) % 7 runs 0, 5, 3, 1, 6, 4, 2, so the lit parts
      // are 0.35, 0.75, 0.59, 0.43, 0.83, 0.67 and 0.51 of the height, then repeat. The bar can
      // never overflow.
      const double lit = (0.35 + 0.08 * ((i * 5) % 7)) * bar.height();
      painter.fillRect(QRectF(bar.left(), bar.bottom() - lit, bar.width(), lit),
                       Accent(ModuleFamily::Meters));
    }
    return;
  }
  // Draws the body, then a value ring 3 units outside it. The index i only varies how far the ring
  // is turned.
  const auto knob = [&](QPointF c, double radius, int i) {
    painter.setPen(QPen(C(kWell), 4));
    painter.setBrush(QColor(0x353b46));
    painter.drawEllipse(c, radius, radius);
    painter.setPen(QPen(accent, 4, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    const double r = radius + 3;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // negative values start at the lower left and run clockwise. Index 0 spans 60 degrees, 1 spans
    // 110, 3 spans 210, and 5 wraps round to 90. The span stays below the 280 degrees of a full
    // turn of the knob.
    painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -130 * 16, -(60 + (i * 50) % 220) * 16);
  };
  // The wrappers show what they hold: a rack full of knobs, a row of faders, or only the presets display.
  if (art.word == "Knob-Rack") {
    // The index runs on from row to row, so that the rows don't all show the same knob positions.
    int i = 0;
    for (double y = 30 + 17; y + 17 < panel.height(); y += 84)
      for (double x = 52 + 17; x + 17 < panel.width() - 8; x += 49) knob(QPointF(x, y), 14, i++);
    return;
  }
  if (StartsWith(art.word, "Fader-Box")) {
    // Each strip is 50 wide with a gap of 9, and one that would cross the right edge is left out.
    for (double x = 14; x + 50 < panel.width(); x += 59) {
      DrawWell(painter, QRectF(x, 33, 50, 22), 2.0);
      const QRectF travel(x + 10, 64, 30, panel.height() - 84);
      DrawFaderSlot(painter, travel);
      painter.setPen(QPen(C(kWell), 2));
      painter.setBrush(accent);
      // The cap is 24 wide in a travel of 30, so an offset of 3 centres it; it sits at the middle
      // of the travel.
      painter.drawRoundedRect(QRectF(travel.left() + 3, travel.center().y() - 6, 24, 12), 2, 2);
    }
    return;
  }
  // An empty word gives a plate without title or controls. A blank panel gets a well if it is
  // tall, and nothing more if it has one row.
  if (art.word.empty() || StartsWith(art.word, "Blank")) {
    if (panel.height() > kGridHeight) DrawWell(painter, QRectF(14, band_top, panel.width() - 28, band), 3.0);
    return;
  }
  // Leaves room for the ring that knob draws at radius + 3: a band of 34 gives a body of 14 and a
  // ring of 17, half the band.
  const double radius = band / 2 - 3;
  // One-row panels keep 110 units free for the title at the right, tall ones only 20 for the
  // margins. At a width of 300 that makes 190 / 48 = 3 knobs or 280 / 48 = 5. Even a narrow panel
  // gets one.
  const int knobs =
      std::max(1, static_cast<int>((panel.width() - (panel.height() > kGridHeight ? 20 : 110)) / 48));
  for (int i = 0; i < knobs; ++i) knob(QPointF(20 + radius + i * 48, band_top + band / 2), radius, i);
}

// The transfer curve of a shaper: input along x, output along y.
double Transfer(std::string_view title, double x) {
  // Titles are compared whole, so a renamed module silently falls through to the straight line at
  // the end. The input runs from -1 to 1, and results must stay in that range or the curve leaves
  // the display. This one goes flat once x passes 0.5 either way, as 0.5 * 1.6 = 0.8.
  if (title == "Hard Clip") return std::clamp(x * 1.6, -0.8, 0.8);
  if (title == "Soft Clip Mk1") return std::tanh(x * 2.2) * 0.9;
  // The two limits differ, so the curve flattens at about x = -0.37 below and x = 0.57 above.
  if (title == "Asymmetrical Clip") return std::clamp(x * 1.5, -0.55, 0.85);
  if (title == "Asymmetrical Gain") return x > 0 ? x * 0.95 : x * 0.45;
  if (title == "Asymmetrical Saturation") return x > 0 ? std::tanh(x * 2.5) * 0.9 : std::tanh(x * 1.0) * 0.7;
  // Steps of a quarter: x = 0.3 becomes 1.2, rounds to 1, and gives 0.25 * 0.9 = 0.225.
  if (title == "Bit Quantization") return std::round(x * 4.0) / 4.0 * 0.9;
  // The clamp matters at the upper end only: x = 1 would give 1.05, while x = -1 gives -0.55.
  if (title == "DC Offset") return std::clamp(x * 0.8 + 0.25, -1.0, 1.0);
  // Zero is its own case, so the jump passes through the centre of the display.
  if (title == "Infinite Limiter") return x > 0 ? 0.8 : x < 0 ? -0.8 : 0.0;
  if (title == "Spectrum Inverter") return -x * 0.9;
  // Large inputs come out small and small ones large: x = 1 gives 0, while x = 0.025 gives about
  // 0.88. Zero takes the negative branch and gives -0.9, so the curve jumps at the centre.
  if (title == "Amplitude Inverter") return (x > 0 ? 1.0 - x : -1.0 - x) * 0.9;
  return x * 0.9;
}

// Plots Transfer for the module named by the word, over a well with a cross through the origin.
// The axes are drawn first so that the curve lies on top.
void DrawModuleDisplay(QPainter& painter, const Art& art, QColor accent) {
  const QRectF box(QPointF(0, 0), QSizeF(art.size));
  DrawWell(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), 3.0);
  const QRectF inner = box.adjusted(5, 4, -5, -4);
  painter.setPen(QPen(QColor(0x262b34), 1.0));
  painter.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
  painter.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
  QPainterPath curve;
  // 81 points at a distance of 0.025. The even number of steps puts i = 40 exactly on x = 0, where
  // several of the curves change branch.
  for (int i = 0; i <= 80; ++i) {
    const double x = -1.0 + 2.0 * i / 80.0;
    const double y = Transfer(art.word, x);
    // y is subtracted because the painter's y axis points down. For art of 80 x 60 the inner box
    // is 70 x 52 around (40, 30), so x = 1 with y = 0.9 lands at (75, 6.6).
    const QPointF p(inner.center().x() + x * inner.width() / 2, inner.center().y() - y * inner.height() / 2);
    if (i == 0)
      curve.moveTo(p);
    else
      curve.lineTo(p);
  }
  painter.setPen(QPen(accent, 1.6));
  // drawPath fills even an open path with the current brush, which would colour the area between
  // the curve and its chord.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
}

// Fills the ground, then lays one pattern over it, chosen by the style's name. A style that no
// branch knows gets the dot grid.
void DrawWallpaper(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  const std::string& style = art.word;
  const bool light = StartsWith(style, "LIGHT");
  painter.fillRect(QRectF(QPointF(0, 0), size), light ? QColor(0x2a303a) : C(kGround));
  const QColor line = light ? QColor(0x343b47) : QColor(0x1c2028);
  painter.setPen(QPen(line, 1.0));
  painter.setBrush(Qt::NoBrush);
  const double w = size.width(), h = size.height();
  if (style == "CARBON" || StartsWith(style, "TEXTURE")) {
    for (double y = 0; y < h; y += 4)
      for (double x = 0; x < w; x += 4) {
        // Neighbouring cells of 4 x 4 swap their light and dark halves, which gives the woven
        // look. Cell (0, 0) is dark over light, and (1, 0) and (0, 1) are light over dark.
        const bool odd = static_cast<int>(x / 4 + y / 4) % 2;
        painter.fillRect(QRectF(x, y, 4, 2), odd ? QColor(0x1b1f26) : QColor(0x12151a));
        painter.fillRect(QRectF(x, y + 2, 4, 2), odd ? QColor(0x12151a) : QColor(0x1b1f26));
      }
  } else if (style == "HOLES") {
    painter.setBrush(QColor(0x0e1014));
    for (double y = 6; y < h; y += 12)
      for (double x = 6; x < w; x += 12) painter.drawEllipse(QPointF(x, y), 2.5, 2.5);
  } else if (style == "METRIC" || style == "MODULAR") {
    // The half pixel puts a pen of width 1 on the middle of a pixel column, so the line stays
    // sharp under antialiasing.
    for (double x = 0; x < w; x += style == "METRIC" ? 8 : 24)
      painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
    for (double y = 0; y < h; y += style == "METRIC" ? 8 : 24)
      painter.drawLine(QPointF(0, y + 0.5), QPointF(w, y + 0.5));
  } else if (StartsWith(style, "CIRCLES") || style == "GREEN_OOZE" || style == "BRAIN_FISH") {
    if (style == "GREEN_OOZE") painter.setPen(QPen(QColor(0x173a25), 1.5));
    // The radius grows to the full width, not half of it, so that the rings reach the corners: at
    // 400 x 300 a corner lies 250 from the centre.
    for (double r = 8; r < w; r += 10) painter.drawEllipse(QPointF(w / 2, h / 2), r, r);
  } else if (StartsWith(style, "ALT")) {
    // Starting at -h covers the upper left: a line goes from (d, h) up to (d + h, 0), so the first
    // one only touches the corner (0, 0) and the next ones fill the triangle beside it.
    for (double d = -h; d < w; d += 12) painter.drawLine(QPointF(d, h), QPointF(d + h, 0));
  } else {  // LIGHT and DARK: a fine dot grid
    for (double y = 4; y < h; y += 8)
      for (double x = 4; x < w; x += 8) painter.fillRect(QRectF(x, y, 1, 1), line.lighter(130));
  }
}

// A warning is a triangle and returns early; the other icons share a disc and differ in colour and
// sign. NamedColour must know the names used here, since its result is dereferenced at once.
void DrawMessageIcon(QPainter& painter, const Art& art) {
  const QRectF box(1, 1, art.size.width() - 2, art.size.height() - 2);
  const QPointF c = box.center();
  const double r = box.width() / 2;
  QColor colour;
  QString sign;
  if (art.word == "warning") {
    QPolygonF triangle;
    triangle << QPointF(c.x(), box.top() + 1) << QPointF(box.right(), box.bottom() - 1)
             << QPointF(box.left(), box.bottom() - 1);
    painter.setPen(QPen(QColor(0x8a6a10), 1.0));
    painter.setBrush(*NamedColour("YELLOW"));
    painter.drawPolygon(triangle);
    painter.setPen(C(kGround));
    painter.setFont(PixelFont(kSans, 20, true));
    // Moving only the top edge down by 8 lowers the centre by 4, towards the wide part of the
    // triangle.
    painter.drawText(box.adjusted(0, 8, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
    return;
  }
  if (art.word == "information") {
    colour = *NamedColour("LBLUE");
    sign = QStringLiteral("i");
  } else if (art.word == "question") {
    colour = Accent(ModuleFamily::Filters);
    sign = QStringLiteral("?");
  } else {
    // Any word not matched above ends here as the error icon. The empty sign is what selects the
    // cross further down.
    colour = *NamedColour("RED");
    sign = QString();
  }
  painter.setPen(QPen(colour.darker(160), 1.0));
  painter.setBrush(colour);
  painter.drawEllipse(c, r, r);
  if (sign.isEmpty()) {  // error: a cross
    painter.setPen(QPen(C(kGround), 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(c + QPointF(-r * 0.4, -r * 0.4), c + QPointF(r * 0.4, r * 0.4));
    painter.drawLine(c + QPointF(r * 0.4, -r * 0.4), c + QPointF(-r * 0.4, r * 0.4));
  } else {
    painter.setPen(C(kGround));
    painter.setFont(PixelFont(kSans, 21, true));
    painter.drawText(box, Qt::AlignCenter, sign);
  }
}

// The word holds a state and an optional suffix: "mapped:pressed" is the mapped key held down,
// "mapped" the same key at rest. An unknown state keeps the grey of an unmapped key.
void DrawKey(QPainter& painter, const Art& art) {
  // The keyboard mapper's keys: unmapped grey, mapped green, sub-map blue, learning amber; pressed darker.
  const bool pressed = art.word.find(":pressed") != std::string::npos;
  // Without a colon find returns npos, and substr then takes the whole word.
  const std::string state = art.word.substr(0, art.word.find(':'));
  QColor face = QColor(0x3a404b);
  if (state == "mapped") face = Accent(ModuleFamily::Meters).darker(170);
  if (state == "submap") face = Accent(ModuleFamily::Filters).darker(170);
  if (state == "learning") face = Accent(ModuleFamily::Mixing).darker(140);
  if (pressed) face = face.darker(140);
  const QRectF box = QRectF(QPointF(0, 0), QSizeF(art.size)).adjusted(1.5, 1.5, -1.5, -1.5);
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  // A factor of 100 leaves the colour as it is, so a pressed key is flat while a resting one is
  // lit from above.
  fill.setColorAt(0.0, face.lighter(pressed ? 100 : 125));
  fill.setColorAt(1.0, face);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(art.size)), C(kGround));
  painter.setPen(QPen(pressed ? C(kInk) : C(kPlateEdge), 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 4, 4);
}

void DrawKeyboardLayout(QPainter& painter, const Art& art) {
  // The picture under the mapper's keys: a slot where each key of the layout sits (the keys themselves are
  // drawn over it), rows offset as on a keyboard, the space bar in the fifth row.
  uint32_t type = 1;
  // Looks the layout up by the name of its picture. If none matches, type stays 1 and that layout
  // is drawn.
  for (uint32_t candidate = 0; candidate < kd::keys::kLayoutCount; ++candidate) {
    if (kd::keys::KeyboardLayoutOf(candidate)->picture == "KBDM_LAYOUT_" + art.word) type = candidate;
  }
  // The small picture stands alone (the keyboard configuration's preview): light key caps on a dark well,
  // so that the layout reads at a glance.
  const bool alone = art.size.height() < 201;
  // All coordinates below are for a picture 201 high. Art of 300 x 67 gives a scale of 1/3 and a
  // logical size of 900 x 201. The scale stays on the painter after the return.
  const double scale = art.size.height() / 201.0;
  painter.scale(scale, scale);
  const QSizeF size(art.size.width() / scale, 201);
  painter.fillRect(QRectF(QPointF(0, 0), size), alone ? C(kWell) : C(kPlateBottom));
  const auto key = [&](const QRectF& box) {
    if (!alone) return DrawWell(painter, box, 4.0);
    QLinearGradient face(box.topLeft(), box.bottomLeft());
    face.setColorAt(0.0, C(kInk));
    face.setColorAt(1.0, C(kDim));
    painter.setPen(QPen(C(kPlateEdge), 2.0));
    painter.setBrush(face);
    painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 5.0, 5.0);
  };
  constexpr double w = kd::keys::kKeyFaceSize;
  // The loop stops before the space row, whose one key is wider than a key face and is drawn
  // separately afterwards.
  for (uint32_t row = 0; row < kd::keys::kSpaceRow; ++row) {
    for (uint32_t column = 0; column < kd::keys::kColumns; ++column) {
      // Layouts differ in which keys they have; an absent one leaves bare background.
      if (!kd::keys::KeyPresent(type, {column, row})) continue;
      const kd::keys::PicturePoint at = kd::keys::KeyPictureOrigin({column, row});
      key(QRectF(at.x, at.y, w, w).adjusted(1, 1, -1, -1));
    }
  }
  const kd::keys::PicturePoint space =
      kd::keys::KeyPictureOrigin({kd::keys::kSpaceColumn, kd::keys::kSpaceRow});
  // The same margin of 1 on each side as the other keys get, hence the 2 taken off both width and
  // height.
  key(QRectF(space.x + 1, space.y + 1, kd::keys::kSpaceBarWidth - 2, w - 2));
}

void DrawEnginePicture(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  DrawPlateBody(painter, size, Accent(ModuleFamily::Masters));
  const bool none = art.word == "none";
  // The word is "none", or four characters, one separator and the family: "abcd-xyz" splits into
  // "abcd" and "xyz". A word other than "none" needs at least five characters, because substr(5)
  // throws on a shorter one.
  const std::string io = none ? "" : art.word.substr(0, 4);
  const std::string family = none ? "" : art.word.substr(5);
  painter.setPen(C(kInk));
  FitText(painter,
          none ? QRectF(8, 0, size.width() - 16, size.height()) : QRectF(8, 10, size.width() - 16, 30),
          none ? QStringLiteral("NO ENGINE") : Text(family), PixelFont(kSans, 22, true), Qt::AlignCenter);
  painter.setPen(C(kDim));
  FitText(painter, QRectF(8, 42, size.width() - 16, 16), Text(io), PixelFont(kSansCondensed, 13, true),
          Qt::AlignCenter);
  if (!none) {  // the variant's number as lit dots
    // Three dots, 16 apart around the centre, are always drawn, and the number says how many are
    // lit: 2 lights the first two and leaves the third dark.
    for (int i = 0; i < 3; ++i)
      DrawLamp(painter, QPointF(size.width() / 2 + (i - 1) * 16, 78), 4.0, Accent(ModuleFamily::Meters),
               i < art.number);
  }
}

void DrawScreenStrip(QPainter& painter, const Art& art) {
  // Nine cells, one per screen page; the lit strip colours its cells by the monitor.
  const QSizeF size = art.size;
  // Filled once, on the first call, and reused after that. The order matters, since the monitor's
  // number is the index plus one.
  static const QColor kMonitors[4] = {*NamedColour("LBLUE"), *NamedColour("GREEN"), *NamedColour("YELLOW"),
                                      *NamedColour("PINK")};
  const bool lit = art.word == "on";
  // The clamp keeps a number outside 1 to 4 from reading beyond the array: 0 takes the first
  // colour, 7 the last. An unlit strip ignores the number.
  const QColor colour = lit ? kMonitors[std::clamp(art.number, 1, 4) - 1] : C(kDim);
  // The size is held as QSizeF, so the division keeps its fraction and the cells fill the strip
  // without a remainder: 200 over 9 frames gives 22.2 each. The frame count must not be zero.
  const double cell = (art.vertical ? size.height() : size.width()) / art.frames;
  painter.fillRect(QRectF(QPointF(0, 0), size), C(kPlateBottom));
  for (int k = 0; k < art.frames; ++k) {
    const QRectF box =
        art.vertical ? QRectF(0, k * cell, size.width(), cell) : QRectF(k * cell, 0, cell, size.height());
    const QRectF face = box.adjusted(2, 2, -2, -2);
    painter.setPen(QPen(lit ? colour : C(kPlateEdge), 1.0));
    painter.setBrush(lit ? colour.darker(250) : C(kWell));
    painter.drawRoundedRect(face, 2, 2);
    painter.setPen(lit ? colour : C(kDim));
    // The digits follow the shorter side of the cell, so one rule serves both directions: a face
    // of 20 x 16 gives 8 pixels. Below that the floor of 7 keeps them legible.
    painter.setFont(PixelFont(
        kSansCondensed, std::max(7, static_cast<int>(std::min(face.width(), face.height()) * 0.55)), true));
    painter.drawText(face, Qt::AlignCenter, QString::number(k + 1));
  }
}

// Paints one piece of the rack's frame, named by the word. The flags below decide which outer
// edges get a line, so that the assembled pieces show one outline and no lines between them.
void DrawEditorFrame(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  const QRectF whole(QPointF(0, 0), size);
  const QColor rack = art.colour;
  const std::string& part = art.word;
  // Captions return before any background is painted, so they show only the text.
  if (part == "BYPASS" || part == "MUTE" || part == "HYBRID" || part == "SEQ") {
    // The cut key's caption, printed on the header.
    painter.setPen(C(kDim));
    FitText(painter, whole, Text(part), PixelFont(kSansCondensed, 11, true),
            Qt::AlignLeft | Qt::AlignVCenter);
    return;
  }
  // The rack's metal: a vertical shade over each 42-pixel band, flat on the side tiles so that they repeat.
  const bool side = part == "LS" || part == "RS";
  if (side) {
    painter.fillRect(whole, rack);
  } else {
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, rack.lighter(135));
    fill.setColorAt(1.0, rack);
    painter.fillRect(whole, fill);
  }
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  // A corner sets two of these flags, a middle or side piece one: "UL" is top and left, "UM" top
  // only, "LS" left only. The longer words set none and get no edge line.
  const bool top = part == "UL" || part == "UM" || part == "UR";
  const bool bottom = part == "LL" || part == "LM" || part == "LR";
  const bool left = part == "UL" || part == "LL" || part == "LS";
  const bool right = part == "UR" || part == "LR" || part == "RS";
  if (top) painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
  if (bottom) painter.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
  if (left) painter.drawLine(QPointF(0.5, 0), QPointF(0.5, size.height()));
  if (right) painter.drawLine(QPointF(size.width() - 0.5, 0), QPointF(size.width() - 0.5, size.height()));
  // Leaves the four corners "UL", "UR", "LL" and "LR". The size test comes first because it also
  // makes part[1] valid. The screw is an unlit lamp in grey, 9 pixels from the outer side.
  if (part.size() == 2 && !side && part[1] != 'M') {  // rack screws in the outer corners
    const double x = left ? 9.0 : size.width() - 9.0;
    DrawLamp(painter, QPointF(x, size.height() / 2), 3.5, QColor(0x8a93a3), false);
  }
  if (part == "LCD") DrawWell(painter, whole.adjusted(4, 8, -4, -8), 3.0);
  // The program and presets boxes sit 6 pixels in and 16 down: their wells hug them, two pixels around, so
  // that nothing of the well shows beside their arrows.
  if (part == "PGM") DrawWell(painter, QRectF(4, 14, 64, 25), 3.0);
  if (part == "OPT") DrawWell(painter, QRectF(4, 14, 49, 25), 3.0);
}

// Chooses by the word, mostly by a prefix that ends in a colon, and each branch returns. A word
// that matches none of them paints nothing.
void DrawPicture(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  const std::string& word = art.word;
  const QRectF whole(QPointF(0, 0), size);
  if (StartsWith(word, "kbd:")) return DrawVirtualKeyboard(painter, art);
  if (StartsWith(word, "caption:")) {
    painter.fillRect(whole, C(kGround));
    painter.setPen(C(kDim));
    FitText(painter, whole, Text(word.substr(8)), PixelFont(kSansCondensed, 11, true), Qt::AlignCenter);
    return;
  }
  if (word == "logo" || word == "splash" || StartsWith(word, "header:")) {
    DrawPlateBody(painter, size, Accent(ModuleFamily::Masters));
    // The program's mark: three knob arcs in the family colours, then the name.
    const double r = std::min(size.width(), size.height()) * (word == "splash" ? 0.2 : 0.26);
    // The logo has its mark in the middle, the other two at the left. Logo and splash set it above
    // half height to leave room for the name below. For a logo of 200 x 200, r is 52 and the
    // centre (100, 84), so the name's box starts at 84 + 52 + 8 = 144.
    const QPointF c(word == "logo" ? size.width() / 2 : r * 1.5 + 12, word == "logo" ? size.height() * 0.42
                                                                      : word == "splash"
                                                                          ? size.height() * 0.38
                                                                          : size.height() / 2);
    const ModuleFamily families[3] = {ModuleFamily::Drive, ModuleFamily::Effects, ModuleFamily::Filters};
    // Each arc is a quarter of r smaller and 60 degrees shorter than the one before: radii r, 0.75
    // r and 0.5 r with spans of 280, 220 and 160 degrees, all starting at the lower left.
    for (int i = 0; i < 3; ++i) {
      const double radius = r * (1.0 - i * 0.25);
      painter.setPen(QPen(Accent(families[i]), r * 0.12, Qt::SolidLine, Qt::RoundCap));
      painter.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), -130 * 16,
                      -(280 - i * 60) * 16);
    }
    painter.setPen(C(kInk));
    if (word == "logo" || word == "splash") {
      FitText(painter, QRectF(8, c.y() + r + 8, size.width() - 16, r * 0.7), QStringLiteral("KORVANDA"),
              PixelFont(kSans, static_cast<int>(r * 0.55), true), Qt::AlignCenter);
      if (word == "splash") {
        painter.setPen(C(kDim));
        // The name's box ends at 1.7 r + 8 below the centre, so starting at 1.8 r + 8 keeps this
        // line clear of it at every size.
        FitText(painter, QRectF(8, c.y() + r * 1.8 + 8, size.width() - 16, 18),
                QStringLiteral("modular audio environment for live performance"),
                PixelFont(kSansCondensed, 12), Qt::AlignCenter);
      }
    } else {
      // The text takes what the mark leaves, from 14 pixels beside the arcs to 6 pixels before the
      // right edge. The 7 skips "header:".
      FitText(painter, QRectF(c.x() + r + 14, 0, size.width() - c.x() - r - 20, size.height()),
              Text(word.substr(7)), PixelFont(kSans, 22, true), Qt::AlignLeft | Qt::AlignVCenter);
    }
    return;
  }
  if (word == "lock") {
    painter.fillRect(whole, Qt::black);
    const QPointF c = whole.center();
    painter.setPen(QPen(C(kInk), size.width() * 0.09, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The shackle is the upper half of an ellipse, whose ends lie at 0.39 of the height. On a
    // square picture the round caps carry them down into the body, which starts at 0.42 and is
    // drawn afterwards to cover them.
    painter.drawArc(
        QRectF(c.x() - size.width() * 0.2, size.height() * 0.14, size.width() * 0.4, size.height() * 0.5), 0,
        180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(C(kInk));
    painter.drawRoundedRect(
        QRectF(size.width() * 0.22, size.height() * 0.42, size.width() * 0.56, size.height() * 0.42), 4, 4);
    return;
  }
  if (StartsWith(word, "font:")) {
    // A glyph sheet: 16 x 16 cells of 16 pixels, character code c at column c % 16, row c / 16.
    painter.fillRect(whole, Qt::black);
    painter.setPen(Qt::white);
    // Sheet 1 is monospaced, sheet 2 bold condensed, and any other the plain condensed face.
    painter.setFont(PixelFont(word == "font:1" ? kMono : kSansCondensed, 13, word == "font:2"));
    for (int code = 32; code < 256; ++code) {
      if (code >= 127 && code < 160) continue;  // control codes have no glyph
      // Code 65 lands at column 1, row 4, so its cell starts at (16, 64). The integer division
      // gives the row; whoever reads the sheet must use the same arithmetic.
      const QRectF cell((code % 16) * 16.0, (code / 16) * 16.0, 16, 16);
      painter.drawText(cell, Qt::AlignCenter, QString(QChar::fromLatin1(static_cast<char>(code))));
    }
    return;
  }
  if (StartsWith(word, "atlas:")) {
    // The patch bay's object pieces: box, title bar, pins and lights on a transparent sheet.
    painter.fillRect(whole, Qt::transparent);
    const bool alt = word == "atlas:2";
    // The plate fills the rectangle from (0, 0) to (128, 64), ground included, so the lamps start
    // to the right of it and the title bar below.
    DrawPlateBody(painter, QSizeF(128, 64),
                  alt ? Accent(ModuleFamily::Filters) : Accent(ModuleFamily::Mixing));
    // The cast takes the families with the values 0 to 3, so reordering that enum changes the
    // colours here. Lit lamps are in the upper row, unlit ones below at the same x.
    for (int i = 0; i < 4; ++i) {
      DrawLamp(painter, QPointF(144 + i * 28, 16), 8, Accent(static_cast<ModuleFamily>(i)), true);
      DrawLamp(painter, QPointF(144 + i * 28, 48), 8, Accent(static_cast<ModuleFamily>(i)), false);
    }
    DrawWell(painter, QRectF(0, 72, 256, 24), 4);
    return;
  }
  if (StartsWith(word, "choice:")) return DrawChoicePicture(painter, art);
  if (StartsWith(word, "editor:")) return DrawEmbeddedEditorPicture(painter, art);
}

// The backgrounds of the windows that copy parts of their skin: each band stands alone, so that the window
// can stack them as it needs (flat colours, no gradient across bands).
// A bar's background that tiles without a seam: the plate's gradient with an edge along the top only. The
// "group" variant is a section of such a bar, closed by an edge at each end.
void DrawBarStrip(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0.0, C(kPlateTop));
  fill.setColorAt(1.0, C(kPlateBottom));
  painter.fillRect(QRectF(QPointF(0, 0), size), fill);
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
  if (art.word == "strip:group") {
    // The end lines stop 4 pixels short of the top and bottom.
    painter.drawLine(QPointF(0.5, 4), QPointF(0.5, size.height() - 4));
    painter.drawLine(QPointF(size.width() - 0.5, 4), QPointF(size.width() - 0.5, size.height() - 4));
  }
}

// Paints the back of one of the windows by its layout. The coordinates are fixed, so they have to
// be changed together with the window that copies the bands.
void DrawWindowBack(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  painter.fillRect(QRectF(QPointF(0, 0), size), C(kPlateBottom));
  // Skips "window:", which Draw has already checked. The view points into art.word and is valid
  // only as long as that is. Any layout other than the two named below gets the recorder's
  // picture.
  const std::string_view layout = std::string_view(art.word).substr(7);
  const QColor edge = C(kPlateEdge);
  if (layout == "monitor") {
    // Top band 0..8, eight level rows of 17 from 9, a separator 145..159, the controls 160..189.
    painter.fillRect(QRectF(0, 0, size.width(), 9), C(kPlateTop));
    // Each well is 13 high and centred in its row of 17. The first covers 11 to 24, the last
    // starts at 9 + 119 + 2 = 130, and the rows end at 145, where the separator begins.
    for (int k = 0; k < 8; ++k) DrawWell(painter, QRectF(4, 9 + 17 * k + 2, size.width() - 8, 13), 2.0);
    painter.fillRect(QRectF(0, 145, size.width(), 15), C(kPlateTop));
    painter.setPen(QPen(edge, 1.0));
    painter.drawLine(QPointF(4, 152.5), QPointF(size.width() - 4, 152.5));
    painter.fillRect(QRectF(0, 160, size.width(), 30), C(kPlateBottom));
  } else if (layout == "presets") {
    // The bank row (4..24) and the preset row (25..44) of ten lights, the name field below.
    DrawWell(painter, QRectF(3, 3, 252, 43), 3.0);
    painter.setPen(QPen(edge, 1.0));
    painter.drawLine(QPointF(4, 24.5), QPointF(254, 24.5));
    DrawWell(painter, QRectF(64, 52, 134, 20), 2.0);
  } else {
    // The recorder: the meters' area above, the compact bar (rows 81..110) below, which stands alone.
    DrawWell(painter, QRectF(4, 4, size.width() - 8, 73), 3.0);
    painter.fillRect(QRectF(0, 81, size.width(), 30), C(kPlateTop));
    painter.setPen(QPen(edge, 1.0));
    painter.drawLine(QPointF(0, 81.5), QPointF(size.width(), 81.5));
  }
  // The frame comes last, because the bands run the full width and would cover its sides.
  painter.setPen(QPen(edge, 1.0));
  // drawRect fills with the current brush, so any brush left by an earlier call would paint over
  // the whole picture.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
}

}  // namespace

QPainterPath PlateOutline(QSizeF size) {
  QPainterPath path;
  // Small plates get smaller corners: 100 x 18 gives 18 / 6 = 3, while anything at least 30 on
  // both sides gets the full 5.
  const double radius = std::min({5.0, size.width() / 6.0, size.height() / 6.0});
  path.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), radius, radius);
  return path;
}

// Works from back to front: plate, fader slots, wells, title, captions. The texts must come last,
// or a well lying under one would hide it.
void DrawPlate(QPainter& painter, QSizeF size, const PlateText& text, QColor accent) {
  DrawPlateBody(painter, size, accent);
  for (const Slot& slot : text.slots) DrawFaderSlot(painter, slot.box);
  for (const QRect& well : text.wells) DrawWell(painter, well, 3.0);
  if (!text.title.isEmpty()) {
    painter.setPen(accent);
    // Upper case comes before any measuring, since capitals are wider and the fit would otherwise
    // be wrong.
    const QString title = text.title.toUpper();
    // Tall panels print the title at the top left; one-row panels at the lower right, beside the controls, on
    // two lines when one would reach far into them.
    const bool low = text.title_at_right || size.height() <= kGridHeight;
    const int pixels = size.height() <= kGridHeight ? 11 : 14;
    const QFont font = PixelFont(kSans, pixels, true);
    // The last space is where a title may be split: "SOFT CLIP MK1" becomes "SOFT CLIP" over
    // "MK1". It is -1 for a single word, which then stays on one line.
    const int space = title.lastIndexOf(QLatin1Char(' '));
    if (!text.title_box.isEmpty()) {
      // Wrapped over as many lines as the box holds, smaller only when it must be.
      QFont fitted = font;
      const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
      // This size is the font's and hides the plate's size within the loop. The first size that
      // fits both ways ends it. If none does, the font stays at 8 pixels and the text is drawn
      // anyway.
      for (int size = pixels; size > 7; --size) {
        fitted.setPixelSize(size);
        const QRectF needed = QFontMetricsF(fitted).boundingRect(QRectF(text.title_box), flags, title);
        if (needed.width() <= text.title_box.width() && needed.height() <= text.title_box.height()) break;
      }
      painter.setFont(fitted);
      painter.drawText(text.title_box, flags, title);
    } else if (low && space > 0 && QFontMetricsF(font).horizontalAdvance(title) > size.width() * 0.4 &&
               size.height() >= 34) {
      // The box of the second line; the first uses the same box moved up by its height. On a plate
      // 40 high with 11-pixel text the lines start at 26 and 14, which is why lower plates keep
      // one line.
      const QRectF lower(8, size.height() - pixels - 3, size.width() - 14, pixels + 1);
      FitText(painter, lower.translated(0, -(pixels + 1)), title.left(space), font,
              Qt::AlignRight | Qt::AlignVCenter);
      FitText(painter, lower, title.mid(space + 1), font, Qt::AlignRight | Qt::AlignVCenter);
    } else {
      const QRectF box = low ? QRectF(8, size.height() - pixels - 6, size.width() - 14, pixels + 3)
                             : QRectF(10, 4, size.width() - 18, pixels + 6);
      FitText(painter, box, title, font, (low ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
  }
  for (const Caption& caption : text.captions) {
    painter.setPen(caption.bright ? C(kInk) : C(kDim));
    // The height of the box sets the starting size, held between 8 and 12: a height of 10 gives 9,
    // a height of 20 gives 12. FitText may then shrink it further for the width.
    FitText(painter, caption.box, caption.text,
            PixelFont(kSansCondensed, std::min(12, std::max(8, caption.box.height() - 1))), Qt::AlignCenter);
  }
}

// The accent reaches only the routines that take one; the others choose their colours themselves.
void Draw(QPainter& painter, const Art& art, QColor accent) {
  switch (art.kind) {
    case Kind::Plate: {
      // For plates the word is normally the title, but these two prefixes select a background
      // without any title.
      if (art.word.starts_with("window:")) {
        DrawWindowBack(painter, art);
        break;
      }
      if (art.word.starts_with("strip:")) {
        DrawBarStrip(painter, art);
        break;
      }
      PlateText text;
      text.title = QString::fromStdString(art.word);
      DrawPlate(painter, art.size, text, accent);
      break;
    }
    case Kind::Thumbnail:
      DrawThumbnail(painter, art, accent);
      break;
    case Kind::ModuleDisplay:
      DrawModuleDisplay(painter, art, accent);
      break;
    case Kind::Wallpaper:
      DrawWallpaper(painter, art);
      break;
    case Kind::MessageIcon:
      DrawMessageIcon(painter, art);
      break;
    case Kind::Key:
      DrawKey(painter, art);
      break;
    case Kind::KeyboardLayout:
      DrawKeyboardLayout(painter, art);
      break;
    case Kind::EnginePicture:
      DrawEnginePicture(painter, art);
      break;
    case Kind::ScreenStrip:
      DrawScreenStrip(painter, art);
      break;
    case Kind::EditorFrame:
      DrawEditorFrame(painter, art);
      break;
    case Kind::Picture:
      DrawPicture(painter, art);
      break;
    // Nothing is painted for a region. The case has to stay, because the default would pass it on
    // to DrawControl.
    case Kind::Region:
      break;
    // Every kind not listed above goes to DrawControl, so a new kind ends up there unless it gets
    // a case of its own.
    default:
      DrawControl(painter, art, accent);
      break;
  }
}

}  // namespace kd::skin::drawing
