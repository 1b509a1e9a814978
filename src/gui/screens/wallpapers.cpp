/*
 * Paints the tiled backgrounds from a table of designs, each naming a pattern, two colours and a
 * tile size. WallpaperPixmap is the way in for a built-in type: it looks in a cache keyed by type
 * and pixel ratio, and on a miss has Draw fill a pixmap with the ground colour and call the one
 * painter for the pattern. The painters work in logical pixels, and many place shapes so that
 * neighbouring tiles join. LoadConfiguredWallpaper chooses between a built-in type and the user's
 * image file, and writes the setting back to a built-in type when the file can't be used.
 */
#include "gui/screens/wallpapers.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "base/config.h"
#include "base/types.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"

namespace cfg = kd::config;

namespace kd::screens {
namespace {

// Draw picks the painter by this value. A new pattern needs a case there too, or its tile stays
// plain ground.
enum class Pattern { Logo, Carbon, Holes, Metric, BrainFish, Circles, Rings, Ooze, Modular, Grain, Brushed };

// One wallpaper: its list name, its resource name, what is drawn and in which colours, and the tile size.
struct WallpaperDesign {
  const char* name;
  const char* resource;
  Pattern pattern;
  // The ground fills the whole tile before the pattern is painted, so a painter may leave gaps.
  // Mix ignores the alpha of both colours.
  QRgb ground;
  QRgb ink;
  // Logical pixels. Most measures scale with the size, but some are fixed, such as Metric's centre
  // cross, Modular's rails and the fish, so a new size means checking the painter as well.
  int width;
  int height;
  int variant = 0;  // the logo's arrangement, the texture's seed
};

// Grounds stay close to the program's dark ground so that panels keep their contrast on every wallpaper.
constexpr std::array<WallpaperDesign, kWallpaperTypeCount> kDesigns{{
    {"(none)", "BMP_SCR_WALLPAPER_LIGHT_SMALL", Pattern::Logo, 0xff2b313b, 0xff5d6778, 300, 150, 1},
    {"Logo (light)", "BMP_SCR_WALLPAPER_LIGHT", Pattern::Logo, 0xff2b313b, 0xff3c4452, 520, 260, 0},
    {"Logo small (light)", "BMP_SCR_WALLPAPER_LIGHT_SMALL", Pattern::Logo, 0xff2b313b, 0xff5d6778, 300, 150,
     1},
    {"Logo (dark)", "BMP_SCR_WALLPAPER_DARK", Pattern::Logo, 0xff15181e, 0xff232831, 520, 260, 0},
    {"Logo small (dark)", "BMP_SCR_WALLPAPER_DARK_SMALL", Pattern::Logo, 0xff15181e, 0xff2a303a, 300, 150, 1},
    {"Carbon fiber", "BMP_SCR_WALLPAPER_CARBON", Pattern::Carbon, 0xff121418, 0xff2a2e35, 24, 24},
    {"Metal works", "BMP_SCR_WALLPAPER_HOLES", Pattern::Holes, 0xff3a4049, 0xff0d0f13, 36, 36},
    {"Metric space", "BMP_SCR_WALLPAPER_METRIC", Pattern::Metric, 0xff161a21, 0xff2c3440, 200, 200},
    {"Logo (alt 1)", "BMP_SCR_WALLPAPER_ALT_1", Pattern::Logo, 0xff1b2230, 0xff2b3a55, 520, 260, 2},
    {"Logo (alt 2)", "BMP_SCR_WALLPAPER_ALT_2", Pattern::Logo, 0xff22191b, 0xff46292e, 520, 260, 2},
    {"Logo (alt 3)", "BMP_SCR_WALLPAPER_ALT_3", Pattern::Logo, 0xff18221c, 0xff28422f, 520, 260, 2},
    {"Logo (alt 4)", "BMP_SCR_WALLPAPER_ALT_4", Pattern::Logo, 0xff241f16, 0xff4a3d22, 420, 420, 3},
    {"Logo (alt 5)", "BMP_SCR_WALLPAPER_ALT_5", Pattern::Logo, 0xff1d1a26, 0xff3b3252, 420, 420, 3},
    {"Logo (alt 6)", "BMP_SCR_WALLPAPER_ALT_6", Pattern::Logo, 0xff172325, 0xff23474c, 420, 420, 3},
    {"Logo (alt 7)", "BMP_SCR_WALLPAPER_ALT_7", Pattern::Logo, 0xff101114, 0xff3a3f49, 640, 200, 4},
    {"Logo (alt 8)", "BMP_SCR_WALLPAPER_ALT_8", Pattern::Logo, 0xff2a2f38, 0xff1a1e25, 640, 200, 4},
    {"Logo (alt 9)", "BMP_SCR_WALLPAPER_ALT_9", Pattern::Logo, 0xff1e1612, 0xff5a3a24, 640, 200, 4},
    {"Brain Fish", "BMP_SCR_WALLPAPER_BRAIN_FISH", Pattern::BrainFish, 0xff151b22, 0xff2d4254, 240, 160},
    {"Circles", "BMP_SCR_WALLPAPER_CIRCLES", Pattern::Circles, 0xff17191f, 0xff2c313b, 160, 160},
    {"Circles 2", "BMP_SCR_WALLPAPER_CIRCLES_2", Pattern::Rings, 0xff14161b, 0xff353b47, 120, 120},
    {"Green Ooze", "BMP_SCR_WALLPAPER_GREEN_OOZE", Pattern::Ooze, 0xff0f1a12, 0xff23502a, 256, 256},
    {"Modular", "BMP_SCR_WALLPAPER_MODULAR", Pattern::Modular, 0xff1a1d23, 0xff3a414d, 197, 168},
    {"Texture", "BMP_SCR_WALLPAPER_TEXTURE", Pattern::Grain, 0xff1e2128, 0xff2a2e37, 128, 128, 7},
    {"Texture 2", "BMP_SCR_WALLPAPER_TEXTURE_2", Pattern::Brushed, 0xff23262d, 0xff30343d, 256, 64, 11},
}};

// A small generator of its own, so that a texture is the same on every run and every machine.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    // Unsigned arithmetic wraps at 32 bits, which serves as the modulus.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped; 24 bits
    // remain.
    return state >> 8;
  }
  // Both ends can occur: 0 gives 0.0 and 0xffff gives 1.0.
  double Unit() { return static_cast<double>(Next() & 0xffff) / 65535.0; }
};

// Blends linearly per channel, 0 giving a and 1 giving b. t isn't clamped: DrawGrain passes up to
// 1.4 to go past the ink, so the colours there must leave headroom in each channel.
QColor Mix(QRgb a, QRgb b, double t) {
  const QColor x(a), y(b);
  return QColor::fromRgbF(static_cast<float>(x.redF() + (y.redF() - x.redF()) * t),
                          static_cast<float>(x.greenF() + (y.greenF() - x.greenF()) * t),
                          static_cast<float>(x.blueF() + (y.blueF() - x.blueF()) * t));
}

// The emblem: a ring cut by three vertical bars, the profile of a fader bank.
void DrawEmblem(QPainter& p, QPointF centre, qreal radius, const QColor& ink) {
  // All measures are fractions of the radius, so the emblem keeps its proportions. In the large
  // logo, 260 high, the radius is 57.2 and the pen about 9.2 wide.
  QPen pen(ink, radius * 0.16);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius, radius);
  const qreal bar = radius * 0.42;
  // Knob offsets from the centre, in radii. y grows downwards, so 0.35 puts the left knob low and
  // -0.25 the middle one high.
  const std::array<qreal, 3> lifts{0.35, -0.25, 0.1};
  for (int i = 0; i < 3; ++i) {
    const qreal x = centre.x() + (i - 1) * bar;
    p.drawLine(QPointF(x, centre.y() - radius * 0.55), QPointF(x, centre.y() + radius * 0.55));
    // The pen stays on, so each knob is outlined as well as filled and grows by half a pen width
    // on every side.
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(x - radius * 0.16, centre.y() + lifts[i] * radius - radius * 0.09, radius * 0.32,
                             radius * 0.18),
                      radius * 0.05, radius * 0.05);
    p.setBrush(Qt::NoBrush);
  }
}

// Leaves its font and pen set on the painter, so a caller that draws lines afterwards has to set
// its own pen.
void DrawWordmark(QPainter& p, const QRectF& box, const QColor& ink, int pixels, Qt::Alignment align) {
  QFont font = kd::skin::PixelFont(kd::skin::kSans, pixels, true);
  // 100 is normal spacing, so letters stand 18 percent wider than the font's own advance; boxes
  // must allow for that.
  font.setLetterSpacing(QFont::PercentageSpacing, 118);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(box, static_cast<int>(align), QStringLiteral("KORVANDA"));
}

void DrawLogo(QPainter& p, const WallpaperDesign& d) {
  const QColor ink(d.ink);
  const qreal w = d.width, h = d.height;
  switch (d.variant) {
    case 0:  // large: emblem and name side by side
      DrawEmblem(p, {w * 0.26, h * 0.5}, h * 0.22, ink);
      // With only a vertical flag the text starts at the left of its box, 0.39 of the width, clear
      // of the emblem, which ends near 0.39 as well. The size is cut to whole pixels: 260 * 0.15
      // gives 39.
      DrawWordmark(p, QRectF(w * 0.39, 0, w * 0.6, h), ink, static_cast<int>(h * 0.15), Qt::AlignVCenter);
      break;
    case 1:  // small: name over a thin rule with the emblem
      DrawEmblem(p, {w * 0.18, h * 0.48}, h * 0.2, ink);
      DrawWordmark(p, QRectF(w * 0.32, 0, w * 0.66, h * 0.55), ink, static_cast<int>(h * 0.16),
                   Qt::AlignLeft | Qt::AlignBottom);
      // Replaces the wide round pen the emblem used and the plain one the name left behind.
      p.setPen(QPen(ink, 2));
      p.drawLine(QPointF(w * 0.33, h * 0.62), QPointF(w * 0.9, h * 0.62));
      break;
    case 2:  // the emblem alone, large, with a faint halo
    {
      QRadialGradient halo(QPointF(w / 2, h / 2), h * 0.55);
      // The halo fades to the ground at 0.55 of the height, 143 pixels on a 520 x 260 tile. Beyond
      // that the gradient keeps its last colour, so the outer 117 pixels left and right are plain
      // ground.
      halo.setColorAt(0, Mix(d.ground, d.ink, 0.35));
      halo.setColorAt(1, QColor(d.ground));
      p.fillRect(QRectF(0, 0, w, h), halo);
      DrawEmblem(p, {w / 2, h / 2}, h * 0.3, ink);
      break;
    }
    case 3:  // diagonal: the name rotated across the tile, drawn over the edges so that tiles join
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          // Translation and rotation add up on the painter, so each of the nine copies must start
          // from the saved state.
          p.save();
          // Copies sit on the centres of this tile and its eight neighbours. The part of a name
          // cut off at one edge is thus supplied by a copy entering at the opposite edge.
          p.translate(w / 2 + dx * w, h / 2 + dy * h);
          p.rotate(-30);
          DrawWordmark(p, QRectF(-w * 0.6, -h * 0.12, w * 1.2, h * 0.24), ink, static_cast<int>(h * 0.11),
                       Qt::AlignCenter);
          p.restore();
        }
      }
      DrawEmblem(p, {w * 0.14, h * 0.14}, h * 0.07, ink);
      break;
    default:  // a band: the name between two rules
      p.setPen(QPen(ink, 3));
      // Both rules run the full width at the same heights, 56 and 144 of 200, so they continue
      // from tile to tile.
      p.drawLine(QPointF(0, h * 0.28), QPointF(w, h * 0.28));
      p.drawLine(QPointF(0, h * 0.72), QPointF(w, h * 0.72));
      DrawWordmark(p, QRectF(0, 0, w, h), ink, static_cast<int>(h * 0.2), Qt::AlignCenter);
      break;
  }
}

void DrawCarbon(QPainter& p, const WallpaperDesign& d) {
  // A 2 x 2 twill: each weave cell a shaded strip, alternately across and along.
  const int cell = d.width / 2;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const QRectF r(i * cell, j * cell, cell, cell);
      // Like a chessboard: cells (0,0) and (1,1) are shaded top to bottom, the other two left to
      // right. The ink in the middle of the gradient makes each strip look rounded.
      const bool across = (i + j) % 2 == 0;
      QLinearGradient shade(r.topLeft(), across ? r.bottomLeft() : r.topRight());
      shade.setColorAt(0, Mix(d.ground, d.ink, 0.2));
      shade.setColorAt(0.5, QColor(d.ink));
      shade.setColorAt(1, QColor(d.ground));
      // Half a pixel less on each side leaves a one-pixel line of ground between neighbouring
      // cells.
      p.fillRect(r.adjusted(0.5, 0.5, -0.5, -0.5), shade);
    }
  }
}

void DrawHoles(QPainter& p, const WallpaperDesign& d) {
  QLinearGradient plate(0, 0, d.width, d.height);
  plate.setColorAt(0, Mix(d.ground, 0xffffffff, 0.06));
  plate.setColorAt(1, QColor(d.ground));
  p.fillRect(QRectF(0, 0, d.width, d.height), plate);
  const QPointF centre(d.width / 2.0, d.height / 2.0);
  const qreal r = d.width * 0.24;
  p.setPen(Qt::NoPen);
  // The lip must be painted before the hole, which has the same radius and covers all but a thin
  // crescent at the lower right.
  p.setBrush(Mix(d.ground, 0xffffffff, 0.18));  // the lit lower lip of the hole
  p.drawEllipse(centre + QPointF(0.8, 1.2), r, r);
  p.setBrush(QColor(d.ink));
  p.drawEllipse(centre, r, r);
}

void DrawMetric(QPainter& p, const WallpaperDesign& d) {
  const QColor minor = Mix(d.ground, d.ink, 0.45), major(d.ink);
  // Ten lines each way, 20 pixels apart on the 200 tile. Only the first is major and it lies on
  // the left and top edges; the next tile supplies the line that closes the square.
  for (int i = 0; i < 10; ++i) {
    p.setPen(QPen(i == 0 ? major : minor, i == 0 ? 1.5 : 1.0));
    // The half pixel centres a one-pixel line on a pixel row at ratio 1, which keeps it sharp. The
    // value serves for x and y alike, so the tile must be square.
    const qreal at = i * d.width / 10.0 + 0.5;
    p.drawLine(QPointF(at, 0), QPointF(at, d.height));
    p.drawLine(QPointF(0, at), QPointF(d.width, at));
  }
  p.setPen(QPen(Mix(d.ink, 0xffffffff, 0.15), 1.0));
  // Two half arms meet at 100.5, where the sixth lines of the grid cross (5 * 20 + 0.5). The cross
  // is tied to the 200-pixel tile.
  for (int k = -1; k <= 1; k += 2) p.drawLine(QPointF(100.5 + 4 * k, 100.5), QPointF(100.5, 100.5));
  p.drawLine(QPointF(100.5, 96.5), QPointF(100.5, 104.5));
}

void DrawBrainFish(QPainter& p, const WallpaperDesign& d) {
  // Two offset rows of fish whose bodies are folded like a brain's.
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(d.ink);
  // Draws one fish facing left, with its nose at -size and its tail tips at 1.25 * size from the
  // given point. The tail goes on after the body and overlaps its rear end slightly.
  auto fish = [&](QPointF at, qreal size) {
    QPainterPath body;
    body.moveTo(at + QPointF(-size, 0));
    body.cubicTo(at + QPointF(-size * 0.4, -size * 0.7), at + QPointF(size * 0.5, -size * 0.6),
                 at + QPointF(size * 0.8, 0));
    body.cubicTo(at + QPointF(size * 0.5, size * 0.6), at + QPointF(-size * 0.4, size * 0.7),
                 at + QPointF(-size, 0));
    QPainterPath tail;
    tail.moveTo(at + QPointF(size * 0.75, 0));
    tail.lineTo(at + QPointF(size * 1.25, -size * 0.4));
    tail.lineTo(at + QPointF(size * 1.25, size * 0.4));
    tail.closeSubpath();
    p.setPen(QPen(ink, 2.0));
    p.setBrush(Mix(d.ground, d.ink, 0.3));
    p.drawPath(body);
    p.drawPath(tail);
    // The folds are open curves, and drawPath would fill them with the body's brush if it were
    // still set.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.4));
    for (int f = 0; f < 3; ++f) {  // the folds
      QPainterPath fold;
      // Folds start at -0.45, -0.07 and 0.31 of the size from the centre; opposite control points
      // bend each into an S.
      const qreal x = at.x() - size * 0.45 + f * size * 0.38;
      fold.moveTo(x, at.y() - size * 0.35);
      fold.cubicTo(x + size * 0.2, at.y() - size * 0.1, x - size * 0.2, at.y() + size * 0.1, x,
                   at.y() + size * 0.35);
      p.drawPath(fold);
    }
    p.setBrush(ink);
    p.drawEllipse(at + QPointF(-size * 0.7, -size * 0.08), size * 0.06, size * 0.06);
  };
  fish({d.width * 0.3, d.height * 0.27}, 34);
  fish({d.width * 0.8, d.height * 0.77}, 34);
  fish({d.width * -0.2, d.height * 0.77}, 34);
}

void DrawCircles(QPainter& p, const WallpaperDesign& d) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(d.width / 2.0, d.height / 2.0);
  // From the largest to the smallest, because each disc is filled and would hide smaller ones
  // painted before it. Odd discs are tinted and even ones plain ground. The largest radius, 6 *
  // 160 / 13 or about 74, stays inside the tile.
  for (int i = 6; i >= 1; --i) {
    p.setPen(QPen(QColor(d.ink), 1.5));
    p.setBrush(Mix(d.ground, d.ink, (i % 2) * 0.25));
    p.drawEllipse(centre, i * d.width / 13.0, i * d.width / 13.0);
  }
}

void DrawRings(QPainter& p, const WallpaperDesign& d) {
  // Rings on the tile's corners and centre, so that neighbouring tiles interlace.
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  // On the 120 tile the radius is 50.4. The centre lies about 85 from a corner, less than two
  // radii, so the middle ring crosses all four corner rings.
  const qreal r = d.width * 0.42;
  for (const QPointF c : {QPointF(0, 0), QPointF(d.width, 0), QPointF(0, d.height),
                          QPointF(d.width, d.height), QPointF(d.width / 2.0, d.height / 2.0)}) {
    p.setPen(QPen(QColor(d.ink), 3));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(Mix(d.ground, d.ink, 0.5), 1));
    p.drawEllipse(c, r - 6, r - 6);
  }
}

void DrawOoze(QPainter& p, const WallpaperDesign& d) {
  p.setRenderHint(QPainter::Antialiasing);
  // A fixed seed, since this design uses no variant.
  Lcg random{41};
  for (int i = 0; i < 14; ++i) {
    const QPointF c(random.Unit() * d.width, random.Unit() * d.height);
    // Radii run from 12 to 46, far below the tile size, so copies one tile away are enough to
    // cover every edge.
    const qreal r = 12 + random.Unit() * 34;
    for (int dx = -1; dx <= 1; ++dx) {  // drawn across the edges so that the tile repeats seamlessly
      for (int dy = -1; dy <= 1; ++dy) {
        const QPointF at = c + QPointF(dx * d.width, dy * d.height);
        // The highlight sits up and left of the blob's middle, so the lower right rim lies past
        // the gradient's end and melts into the ground.
        QRadialGradient blob(at - QPointF(r * 0.3, r * 0.3), r);
        blob.setColorAt(0, Mix(d.ink, 0xff8fc46a, 0.25));
        blob.setColorAt(0.7, QColor(d.ink));
        blob.setColorAt(1, QColor(d.ground));
        p.setPen(Qt::NoPen);
        p.setBrush(blob);
        p.drawEllipse(at, r, r);
      }
    }
  }
}

void DrawModular(QPainter& p, const WallpaperDesign& d) {
  // An empty rack: a rail with screw holes at the top and bottom of each cell-wide bay.
  p.setRenderHint(QPainter::Antialiasing);
  const QColor rail(d.ink);
  // Rails are 14 high, at 0 and 154 on the 168 tile. Where tiles stack, a bottom rail meets the
  // next top rail.
  for (qreal y : {0.0, d.height - 14.0}) {
    QLinearGradient shine(0, y, 0, y + 14);
    shine.setColorAt(0, Mix(d.ink, 0xffffffff, 0.12));
    shine.setColorAt(1, rail);
    p.fillRect(QRectF(0, y, d.width, 14), shine);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(d.ground));
    for (qreal x : {18.0, d.width - 18.0}) p.drawEllipse(QPointF(x, y + 7), 3.2, 3.2);
  }
  p.setPen(QPen(Mix(d.ground, d.ink, 0.4), 1));
  // Only the left edge gets a divider; the next tile's divider closes the bay on the right.
  p.drawLine(QPointF(0.5, 14), QPointF(0.5, d.height - 14));
}

void DrawGrain(QPainter& p, const WallpaperDesign& d) {
  Lcg random{static_cast<uint32_t>(d.variant)};
  // 128 * 128 / 3 gives 5461 specks. Places may repeat, a later speck covering an earlier one, so
  // somewhat less than a third of the tile is touched.
  for (int i = 0; i < d.width * d.height / 3; ++i) {
    const int x = static_cast<int>(random.Next() % static_cast<uint32_t>(d.width));
    const int y = static_cast<int>(random.Next() % static_cast<uint32_t>(d.height));
    // A factor up to 1.4 makes some specks brighter than the ink: red goes from 30 towards 42 and
    // may reach about 47.
    p.fillRect(QRect(x, y, 1, 1), Mix(d.ground, d.ink, random.Unit() * 1.4));
  }
}

void DrawBrushed(QPainter& p, const WallpaperDesign& d) {
  Lcg random{static_cast<uint32_t>(d.variant)};
  // One random shade per row, drawn across the full width, so the streaks continue into the tiles
  // at either side.
  for (int y = 0; y < d.height; ++y) {
    p.setPen(QPen(Mix(d.ground, d.ink, random.Unit()), 1));
    p.drawLine(QPointF(0, y + 0.5), QPointF(d.width, y + 0.5));
  }
}

QPixmap Draw(const WallpaperDesign& d, qreal ratio) {
  // Rounded up so that a fractional ratio doesn't cut the tile short: 197 * 1.25 is 246.25 and
  // becomes 247 device pixels.
  QPixmap picture(
      QSize(static_cast<int>(std::ceil(d.width * ratio)), static_cast<int>(std::ceil(d.height * ratio))));
  // Has to precede the painter: with the ratio set, painting uses logical coordinates and the
  // painters needn't know the ratio.
  picture.setDevicePixelRatio(ratio);
  picture.fill(QColor(d.ground));
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (d.pattern) {
    case Pattern::Logo:
      DrawLogo(p, d);
      break;
    case Pattern::Carbon:
      DrawCarbon(p, d);
      break;
    case Pattern::Holes:
      DrawHoles(p, d);
      break;
    case Pattern::Metric:
      DrawMetric(p, d);
      break;
    case Pattern::BrainFish:
      DrawBrainFish(p, d);
      break;
    case Pattern::Circles:
      DrawCircles(p, d);
      break;
    case Pattern::Rings:
      DrawRings(p, d);
      break;
    case Pattern::Ooze:
      DrawOoze(p, d);
      break;
    case Pattern::Modular:
      DrawModular(p, d);
      break;
    case Pattern::Grain:
      DrawGrain(p, d);
      break;
    case Pattern::Brushed:
      DrawBrushed(p, d);
      break;
  }
  return picture;
}

// An unknown type falls back to the small light logo, so the table is never read past its end.
const WallpaperDesign& DesignOf(uint32_t type) {
  return kDesigns[type < kWallpaperTypeCount ? type : kWallpaperSmallLight];
}

}  // namespace

// Unlike the resource and the picture, the name has no fallback: an unknown type gives an empty
// string.
std::string WallpaperName(uint32_t type) {
  if (type == ZN_NONE) return "Custom...";
  return type < kWallpaperTypeCount ? kDesigns[type].name : "";
}

std::string WallpaperResource(uint32_t type) { return DesignOf(type).resource; }

QPixmap WallpaperPixmap(uint32_t type, qreal device_pixel_ratio) {
  static std::map<std::pair<uint32_t, qreal>, QPixmap> drawn;
  // Unknown types are mapped before the lookup, so they share the fallback's cache entry instead
  // of adding their own.
  const uint32_t known = type < kWallpaperTypeCount ? type : kWallpaperSmallLight;
  // A missing key inserts a null pixmap, which the next line takes as the sign to draw. Entries
  // stay until the program ends, one per type and ratio. The map has no lock, and pixmaps belong
  // on the GUI thread anyway.
  QPixmap& picture = drawn[{known, device_pixel_ratio}];
  if (picture.isNull()) picture = Draw(kDesigns[known], device_pixel_ratio);
  return picture;
}

// A custom file is read again on each call and doesn't enter the cache; callers that need it often
// should keep the result.
QPixmap LoadConfiguredWallpaper(qreal device_pixel_ratio) {
  const uint32_t type = kd::Config().Get(cfg::GUI_ScreenWallPaperType);
  if (type != ZN_NONE) return WallpaperPixmap(type, device_pixel_ratio);
  const QString path = QString::fromStdString(kd::Config().Get(cfg::GUI_ScreenWallpaperFilename));
  QImageReader reader(path);
  // Applies the orientation stored in the file, as cameras write it; by default the reader ignores
  // it.
  reader.setAutoTransform(true);
  const QImage image = path.isEmpty() ? QImage() : reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) {
    // Changes the stored type, so the next call goes straight to the built-in tile without trying
    // the file. The filename setting is left as it was.
    kd::Config().Set(cfg::GUI_ScreenWallPaperType, kWallpaperSmallLight);
    return WallpaperPixmap(kWallpaperSmallLight, device_pixel_ratio);
  }
  return QPixmap::fromImage(image);  // a file's pixels are logical pixels
}

}  // namespace kd::screens
