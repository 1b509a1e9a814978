/*
 * Turns resource names into pictures drawn at run time. Describe looks a name up and gives its
 * size, frames and kind, or nothing for an unknown name. Pixmap then paints the artwork through
 * Render and keeps the result, while Plate paints afresh at each call and Region gives a window
 * shape. DrawFrame and DrawPiece copy parts of such pixmaps to a painter. The kept pixmaps and the
 * names already reported share one cache without a lock, so calls have to stay on one thread.
 */
#include "gui/skin/skin.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "gui/skin/drawing.h"

namespace kd::skin {
namespace {

struct Cache {
  std::unordered_map<std::string, QPixmap> pixmaps;
  std::unordered_set<std::string> reported;  // names already logged as missing
};

Cache& TheCache() {
  static Cache cache;
  // Pixmaps belong to the application: the cache empties when it goes, not at the program's end.
  static const bool watched = [] {
    // The connection is made during the first call only, so the application object has to exist by
    // then for the pixmaps to be dropped with it.
    if (QCoreApplication* application = QCoreApplication::instance()) {
      QObject::connect(application, &QObject::destroyed, [] { cache.pixmaps.clear(); });
    }
    return true;
  }();
  (void)watched;
  return cache;
}

// Ratios are kept to a hundredth: screens report values such as 1.25 or 1.5 exactly.
int RatioKey(qreal ratio) { return static_cast<int>(std::lround(std::max<qreal>(ratio, 0.25) * 100.0)); }

QColor AccentFor(const Art& art, QColor accent) {
  if (accent.isValid()) return accent;
  if (art.colour.isValid()) return art.colour;
  return Accent(art.family);
}

QPixmap Render(QSize size, qreal ratio, const std::function<void(QPainter&)>& paint) {
  // Sizes round up to whole device pixels, so that no edge is cut off: a width of 77 at ratio 1.25
  // needs 96.25 and gets 97. With the ratio set on the pixmap, `paint` works in logical pixels.
  const QSize device(static_cast<int>(std::ceil(size.width() * ratio)),
                     static_cast<int>(std::ceil(size.height() * ratio)));
  QPixmap pixmap(device.expandedTo(QSize(1, 1)));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint(painter);
  return pixmap;
}

void ReportMissing(std::string_view name) {
  auto [place, fresh] = TheCache().reported.emplace(name);
  if (fresh) TDELWIN::LogUXErrorF(LOG_GENERAL, "[GUI] SKIN RESOURCE MISSING: %s", place->c_str());
}

}  // namespace

bool Exists(std::string_view name) { return Describe(name).has_value(); }

QSize ResourceSize(std::string_view name) {
  const auto art = Describe(name);
  return art ? art->size : QSize();
}

int FrameCount(std::string_view name) {
  const auto art = Describe(name);
  return art ? art->frames : 1;
}

QSize FrameSize(std::string_view name) {
  const auto art = Describe(name);
  if (!art) return {};
  if (art->vertical && (art->kind == Kind::ScreenStrip))
    return {art->size.width(), art->size.height() / art->frames};
  return {art->size.width() / std::max(1, art->frames), art->size.height()};
}

QColor FamilyAccent(std::string_view name) { return Accent(FamilyOf(name)); }

QPixmap Pixmap(std::string_view name, qreal device_pixel_ratio, QColor accent) {
  // Look in the cache before reading the name: panels ask for their strips on every construction.
  std::string key(name);
  key += '@';
  key += std::to_string(RatioKey(device_pixel_ratio));
  if (accent.isValid()) {
    key += '#';
    key += std::to_string(accent.rgba());
  }
  Cache& cache = TheCache();
  if (auto found = cache.pixmaps.find(key); found != cache.pixmaps.end()) return found->second;
  const auto art = Describe(name);
  // A region name has a shape but no picture, so it counts as missing here. The failure isn't
  // cached: the next call looks the name up again, though the log has it once.
  if (!art || art->kind == Kind::Region) {
    ReportMissing(name);
    return {};
  }
  // Drawn at the rounded ratio that the key holds, so that 1.249 and 1.25 can share one picture.
  const qreal ratio = RatioKey(device_pixel_ratio) / 100.0;
  const QColor tint = AccentFor(*art, accent);
  QPixmap pixmap = Render(art->size, ratio, [&](QPainter& painter) { drawing::Draw(painter, *art, tint); });
  cache.pixmaps.emplace(std::move(key), pixmap);
  return pixmap;
}

QPixmap Plate(std::string_view name, QSize size, const PlateText& text, qreal device_pixel_ratio) {
  const auto art = Describe(name);
  if (!art) ReportMissing(name);
  const QColor accent = text.accent.isValid() ? text.accent : FamilyAccent(name);
  return Render(size, RatioKey(device_pixel_ratio) / 100.0,
                [&](QPainter& painter) { drawing::DrawPlate(painter, size, text, accent); });
}

QRegion Region(std::string_view name, QSize size) {
  const auto art = Describe(name);
  if (size.isEmpty()) size = art ? art->size : QSize();
  if (size.isEmpty()) return {};
  if (!art || art->kind != Kind::Region || name == "SIMPLE_FRAME") {
    if (!art) ReportMissing(name);
    return QRegion(0, 0, size.width(), size.height());
  }
  // The plate's outline, rasterised at whole pixels so that the mask matches what the plate paints.
  QImage mask(size, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    // Lives in its own block, so that painting has ended before the rows are read.
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(drawing::PlateOutline(size));
  }
  QRegion region;
  for (int y = 0; y < size.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    int start = -1;
    // Runs one x past the row, so that a run touching the right edge is closed too. In a row 4
    // wide with alphas 0, 200, 255, 255 the run starts at 1 and ends at x = 4, giving a rectangle
    // 3 wide.
    for (int x = 0; x <= size.width(); ++x) {
      const bool inside = x < size.width() && qAlpha(line[x]) >= 128;
      if (inside && start < 0) start = x;
      if (!inside && start >= 0) {
        region += QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  return region;
}

void DrawFrame(QPainter& painter, QPoint at, const QPixmap& strip, QSize frame, int index, bool vertical) {
  if (strip.isNull() || frame.isEmpty() || index < 0) return;
  const qreal ratio = strip.devicePixelRatio();
  const QPointF origin = vertical ? QPointF(0, index * frame.height()) : QPointF(index * frame.width(), 0);
  // The source is in device pixels, the target in logical ones: at ratio 1.5, frame 3 of a strip
  // with frames 20 wide starts at 60 * 1.5 = 90 and spans 30.
  const QRectF source(origin * ratio, QSizeF(frame) * ratio);
  painter.drawPixmap(QRectF(at, QSizeF(frame)), strip, source);
}

void DrawPiece(QPainter& painter, QPoint at, const QPixmap& pixmap, const QRect& source) {
  if (pixmap.isNull() || source.isEmpty()) return;
  const qreal ratio = pixmap.devicePixelRatio();
  const QRectF from(QPointF(source.topLeft()) * ratio, QSizeF(source.size()) * ratio);
  painter.drawPixmap(QRectF(at, QSizeF(source.size())), pixmap, from);
}

void ClearCache() {
  TheCache().pixmaps.clear();
  // Missing names are forgotten as well, so each is logged again when next asked for.
  TheCache().reported.clear();
}

}  // namespace kd::skin
