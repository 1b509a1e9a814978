/*
 * Draws two kinds of meter by laying part of a lit picture over an unlit one. A setter turns a
 * level into a count, clamps it and stores it atomically; Refresh compares it with the drawn count
 * and schedules a repaint of the affected area; paintEvent then works from the drawn count alone.
 * Power-off and blinking go through the same stored count, so they overwrite what the owner last
 * set.
 */
#include "gui/widgets/meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gui/skin/skin.h"
#include "gui/widgets/travel.h"

namespace kd::widgets {

// The first light is always on and the level is spread over the other count - 1. With 4 lights and
// level 0.5, 3 x 0.5 = 1.5 rounds to 2, plus 1 gives 3. A count of 0 has to leave early, because
// count - 1 would wrap.
uint32_t LitForLevel(uint32_t count, float level) {
  if (count == 0) return 0;
  // NaN is replaced first, as clamp would pass it through and its conversion to an integer is
  // undefined.
  const double clamped = std::isnan(level) ? 0.0 : std::clamp(static_cast<double>(level), 0.0, 1.0);
  const uint32_t lit = static_cast<uint32_t>(RoundHalfUp((count - 1) * clamped)) + 1;
  return std::min(lit, count);
}

void RequireArtwork(const std::string& name) {
  if (!skin::Exists(name)) throw std::runtime_error("no artwork " + name);
}

}  // namespace kd::widgets

namespace {

// Draws the lit picture inside `lit` over the unlit picture elsewhere.
void PaintBar(QWidget& widget, const std::string& lit_picture, const std::string& unlit_picture, QRect lit) {
  QPainter painter(&widget);
  const qreal ratio = widget.devicePixelRatioF();
  const QRect whole = widget.rect();
  const QPixmap unlit = kd::skin::Pixmap(unlit_picture, ratio);
  painter.drawPixmap(whole, unlit, QRect(QPoint(0, 0), unlit.size()));
  if (lit.isEmpty()) return;
  const QPixmap on = kd::skin::Pixmap(lit_picture, ratio);
  // The widget's rectangle is in logical pixels and the source in picture pixels: at ratio 2, a
  // lit part at y 40 and 60 high is read from y 80, 120 high.
  const QRectF source(lit.topLeft() * ratio, lit.size() * ratio);
  painter.drawPixmap(QRectF(lit), on, source);
}

}  // namespace

TGUI_GVumeter::TGUI_GVumeter(std::string_view base, const kd::CoreCallback* host, uint32_t leds,
                             bool vertical)
    : TGUI_Compo(host),
      lit_picture_(std::string(base) + "_ON"),
      unlit_picture_(std::string(base) + "_OFF"),
      leds_(std::max<uint32_t>(leds, 1)),
      vertical_(vertical) {
  kd::widgets::RequireArtwork(lit_picture_);
  kd::widgets::RequireArtwork(unlit_picture_);
  const QSize size = kd::skin::ResourceSize(unlit_picture_);
  cell_width_ = vertical ? size.width() : size.width() / static_cast<int>(leds_);
  cell_height_ = vertical ? size.height() / static_cast<int>(leds_) : size.height();
  setFixedSize(size);
}

void TGUI_GVumeter::SetLitCount(uint32_t count) {
  lit_.store(std::min(count, leds_), std::memory_order_relaxed);
}

// At -4 dB the steps at 0 and -3 fail and the one at -6 holds, giving 11 - 2 = 9. SetLitCount then
// cuts the result to the bar's length, so a bar of 8 LEDs is already full there.
void TGUI_GVumeter::SetLevelDb(float level_db) {
  uint32_t lit = 1;
  // 0 dB lights 11; every 3 dB below takes one away, down to 2 at -27 dB.
  for (uint32_t step = 0; step <= 9; ++step) {
    if (level_db >= -3.0f * static_cast<float>(step)) {
      lit = 11 - step;
      break;
    }
  }
  SetLitCount(lit);
}

void TGUI_GVumeter::SetLevelLinear(float level) { SetLitCount(kd::widgets::LitForLevel(leds_, level)); }

// A full count takes the whole widget, so pixels lost in the cell division are lit too. With
// height 100 and 11 LEDs a cell is 9 high: 4 LEDs light from y 64 down, and 11 light all 100 rows
// rather than 99.
QRect TGUI_GVumeter::LitRectFor(uint32_t count) const {
  const QRect whole = rect();
  if (vertical_) {
    const int top = count >= leds_ ? 0 : whole.height() - static_cast<int>(count) * cell_height_;
    return QRect(0, top, whole.width(), whole.height() - top);
  }
  const int right = count >= leds_ ? whole.width() : static_cast<int>(count) * cell_width_;
  return QRect(0, 0, right, whole.height());
}

void TGUI_GVumeter::Refresh() {
  const uint32_t count = LitCount();
  if (count == drawn_) return;
  // The span between the old and the new edge changes.
  update(LitRectFor(count).united(LitRectFor(drawn_)));
  // Changed only after the old rectangle was used above. update() merely schedules the painting,
  // so paintEvent already sees the new count.
  drawn_ = count;
}

void TGUI_GVumeter::paintEvent(QPaintEvent*) { PaintBar(*this, lit_picture_, unlit_picture_, LitRect()); }

void TGUI_GVumeter::PowerOn() {
  if (Visible()) Refresh();
  powered_ = true;
}

void TGUI_GVumeter::PowerOff() {
  // Discards the stored level: after PowerOn the bar stays dark until a setter is called again.
  SetLitCount(0);
  if (Visible()) Refresh();
  powered_ = false;
}

void TGUI_GVumeter::BlinkTick(uint64_t now_ms) {
  if (!ToggleBlinkPhase(now_ms)) return;
  SetLitCount(blink_phase_ ? 0 : leds_);
  Refresh();
}

TGUI_GSmeter::TGUI_GSmeter(std::string_view base, const kd::CoreCallback* host, uint32_t segments)
    : TGUI_Compo(host),
      lit_picture_(std::string(base) + "_ON"),
      unlit_picture_(std::string(base) + "_OFF"),
      segments_(std::max<uint32_t>(segments, 1)),
      centre_(segments_ / 2 + 1) {
  kd::widgets::RequireArtwork(lit_picture_);
  kd::widgets::RequireArtwork(unlit_picture_);
  const QSize size = kd::skin::ResourceSize(lit_picture_);
  segment_width_ = size.width() / static_cast<int>(segments_);
  segment_height_ = size.height();
  setFixedSize(size);
}

void TGUI_GSmeter::SetLitCount(uint32_t tip) {
  requested_.store(std::min(tip, segments_), std::memory_order_relaxed);
}

void TGUI_GSmeter::SetLevelLinear(float level) { SetLitCount(kd::widgets::LitForLevel(segments_, level)); }

// Segments count from 1 and the centre belongs to both sides. With centre 8 and segments 10 wide,
// tip 11 gives x 70, width 40 (segments 8 to 11), and tip 5 gives x 40, width 40 (segments 5 to
// 8). The null rectangle for tip 0 adds nothing to the union in Refresh.
QRect TGUI_GSmeter::LitRectFor(uint32_t tip) const {
  if (tip == 0) return {};
  const int n = static_cast<int>(tip), c = static_cast<int>(centre_);
  if (tip >= centre_)
    return QRect((c - 1) * segment_width_, 0, (n - c + 1) * segment_width_, segment_height_);
  return QRect((n - 1) * segment_width_, 0, (c - n + 1) * segment_width_, segment_height_);
}

void TGUI_GSmeter::Refresh() {
  const uint32_t tip = Requested();
  if (tip == drawn_) return;
  update(LitRectFor(tip).united(LitRectFor(drawn_)));
  drawn_ = tip;
}

void TGUI_GSmeter::paintEvent(QPaintEvent*) { PaintBar(*this, lit_picture_, unlit_picture_, LitRect()); }

void TGUI_GSmeter::PowerOn() {
  if (Visible()) Refresh();
  powered_ = true;
}

void TGUI_GSmeter::PowerOff() {
  SetLitCount(0);
  if (Visible()) Refresh();
  powered_ = false;
}

void TGUI_GSmeter::BlinkTick(uint64_t now_ms) {
  if (!ToggleBlinkPhase(now_ms)) return;
  // The tip goes to the last segment, so the lit phase shows the run from the centre to the right
  // end.
  SetLitCount(blink_phase_ ? 0 : segments_);
  Refresh();
}
