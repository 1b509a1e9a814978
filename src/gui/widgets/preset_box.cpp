/*
 * Selects a module's preset by keys or dragging, and a port's position by clicking a zone. The
 * preset box holds its number as a float: the integer part is what it shows, and the fraction
 * gathers small drag movements until they amount to a step. Steps ask the presets port for a
 * stored neighbour and take the number it returns, while Refresh follows the port whenever no drag
 * is active. The selector moves its lit zone at once on a click and posts the value, then follows
 * the port in Refresh.
 */
#include "gui/widgets/preset_box.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/core_requests.h"
#include "base/log.h"
#include "framework/presets_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/meter.h"

namespace {

constexpr float kNoneShown = 127.0f;
constexpr uint32_t kLastPreset = 99;
constexpr float kPresetsPerPixel = 0.01f;
// Just below the next number, so that a small upward drag after a step down moves on at once.
constexpr float kBelowNext = 0.9999f;
constexpr uint32_t kMarkBlinkPeriodMs = 500;
constexpr int kPopupOffset = 15;

// The large box's keys: x < 16 is the left key, x >= 43 the right one; the small box's column starts at 30,
// its up key 11 pixels high.
constexpr int kLargeLeftKeyEnd = 16;
constexpr int kLargeRightKey = 43;
constexpr int kSmallKeyColumn = 30;
constexpr int kSmallUpKeyHeight = 11;

}  // namespace

TGUI_PBox100::TGUI_PBox100(uint32_t colour, const kd::CoreCallback* host, bool large)
    : TGUI_SpinDigit(colour, host, 2, large) {
  value_ = kNoneShown;
}

uint32_t TGUI_PBox100::Number() const {
  // Truncates rather than rounds, because StepDown leaves values such as 12.9999 that must still
  // read as 12.
  return static_cast<uint32_t>(static_cast<int>(std::trunc(value_))) & 0x7F;
}

TMod_PRESETS* TGUI_PBox100::Presets() const {
  TMod_CPORT* port = BoundPort();
  return port && port->type == CPT_PRESETS ? dynamic_cast<TMod_PRESETS*>(port) : nullptr;
}

void TGUI_PBox100::BindPort(TMod_CPORT* port) {
  // Cleared before any check, so a bind that fails leaves no module for the presets popup.
  preset_module_ = nullptr;
  if (!port) {
    TGUI_Compo::BindPort(nullptr);
    return DeleteRefreshTimer();
  }
  if (port->type != CPT_PRESETS || !dynamic_cast<TMod_PRESETS*>(port)) {
    TDELWIN::LogUXError("THIS PORT TYPE IS NOT SUPPORTED BY THIS GUI COMPONENT");
    return;
  }
  TGUI_Compo::BindPort(port);
  // A host that does not serve this request leaves the module null; a right press then opens no
  // popup.
  if (Host() && Host()->Served(kd::CCB_FIND_MODULE_BY_PORT))
    preset_module_ = (*Host())(kd::CCB_FIND_MODULE_BY_PORT, *port);
  CreateRefreshTimer();
}

void TGUI_PBox100::FormatValue() {
  uint32_t first, second;
  const uint32_t number = Number();
  if (no_presets_) {
    first = GLYPH_N, second = GLYPH_O;
  } else if (number <= kLastPreset) {
    // Tens pick the letter and units the digit: 37 shows "D7". This relies on the letter and digit
    // glyphs being numbered consecutively.
    first = GLYPH_A + number / 10, second = GLYPH_ZERO + number % 10;
  } else if (number == kNoPreset) {
    first = second = GLYPH_MINUS;
  } else {
    first = GLYPH_TOP_LEFT, second = GLYPH_BOTTOM_RIGHT;
  }
  SetDigitGlyph(first, 0, false);
  SetDigitGlyph(second, 1, false);
}

// The search starts from n, not from value_, because a drag has already altered value_ by the time
// it calls this.
void TGUI_PBox100::StepUp(int n) {
  TMod_PRESETS* presets = Presets();
  if (no_presets_ || !presets) return;
  const float old = value_;
  value_ = static_cast<float>(presets->SelectNextPreset(static_cast<uint32_t>(n), true));
  if (value_ == old) return;
  FormatValue();
  RenderDigits();
}

void TGUI_PBox100::StepDown(int n) {
  TMod_PRESETS* presets = Presets();
  if (no_presets_ || !presets) return;
  const float old = value_;
  // If 12 is returned, value_ becomes 12.9999. One pixel upward then makes 13.0099, which
  // Mouse_Move sees as a step up from 12.
  value_ = static_cast<float>(presets->SelectPreviousPreset(static_cast<uint32_t>(n), true)) + kBelowNext;
  if (value_ == old) return;
  FormatValue();
  RenderDigits();
}

void TGUI_PBox100::PowerOn() {
  if (powered_) return;
  powered_ = true;
  FormatValue();
  RenderDigits();
}

void TGUI_PBox100::Refresh() {
  TMod_PRESETS* presets = Presets();
  // Skipped during a drag, since reading the port would drop the gathered fraction.
  if (drag_.Active() || no_presets_ || !powered_ || !presets) return;
  const float old = value_;
  value_ = static_cast<float>(presets->Value().AsUInt());
  // Looked up after value_ was updated, so the mark belongs to the preset now selected.
  const PRESET_SLOT* slot = presets->Slot(Number());
  const bool marked = slot && (slot->kind.load(std::memory_order_relaxed) & PRESET_MARKED);
  if (marked && !Blinking()) {
    StartBlink(kMarkBlinkPeriodMs);
  } else if (!marked && Blinking()) {
    // Redrawn here because the number may be unchanged, in which case the check below returns
    // without drawing.
    StopBlink();
    FormatValue();
    RenderDigits();
  }
  if (value_ == old) return;
  FormatValue();
  RenderDigits();
}

void TGUI_PBox100::Mouse_Down(const MOUSE_INPUT& input) {
  if (drag_.Active()) return;
  // Focus only: the box offers the presets popup instead of the control popup.
  if (OwnerModule()) Ask(kd::CCB_FOCUS_MODULE, *OwnerModule(), OwnerPanel());
  // Placed after the focus request, so a locked box still takes the focus but offers no popup,
  // keys or drag.
  if (Locked()) return;
  if (input.button == Qt::RightButton) {
    if (preset_module_ && !no_presets_)
      Ask(kd::CCB_SHOW_PRESETS, *preset_module_,
          SCREEN_POINT{input.global.x() + kPopupOffset, input.global.y() + kPopupOffset});
    return;
  }
  if (input.button != Qt::LeftButton) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const QPoint at = input.at;
  if (SideArrows() && at.x() < kLargeLeftKeyEnd)
    PressArrow(false);
  else if (SideArrows() && at.x() >= kLargeRightKey)
    PressArrow(true);
  else if (!SideArrows() && at.x() >= kSmallKeyColumn)
    PressArrow(at.y() < kSmallUpKeyHeight);
  else if (powered_ && drag_enabled)
    StartDrag(input);
}

void TGUI_PBox100::Mouse_Move(const MOUSE_INPUT& input) {
  if (!drag_.Active() || no_presets_) return;
  const std::optional<QPoint> at = drag_.Move(*this, input);
  if (!at) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const int old = static_cast<int>(std::trunc(value_));
  // Screen y grows downwards, so moving up adds. From 5.0, three moves of 40 pixels up give 5.4,
  // 5.8 and 6.2, and just the third one steps.
  value_ += static_cast<float>(drag_.reference.y() - at->y()) * kPresetsPerPixel;
  float lower = 0.0f, upper = static_cast<float>(kLastPreset);
  // The value stays within the user bounds too: beyond them a drag back would first recall the preset shown.
  if (const TMod_CPORT* port = BoundPort()) {
    // The lower bound is settled first and then limits the upper one, as std::clamp needs its
    // bounds in order even if the port's are reversed.
    lower = std::clamp(static_cast<float>(port->UserLower().AsUInt()), lower, upper);
    upper = std::clamp(static_cast<float>(port->UserUpper().AsUInt()), lower, upper);
  }
  value_ = std::clamp(value_, lower, upper);
  const int target = static_cast<int>(std::trunc(value_));
  // One step a move, whatever the distance.
  if (target > old)
    StepUp(old);
  else if (target < old)
    StepDown(old);
  // Moved on even when no step was taken, since the distance is already counted in value_.
  drag_.reference = *at;
}

TGUI_GSelector::TGUI_GSelector(std::string_view lit_strip, const kd::CoreCallback* host, QRect placement,
                               uint32_t count, uint32_t initial, int zone_width, int gap)
    : TGUI_Compo(host),
      strip_(lit_strip),
      position_(count ? std::min(initial, count - 1) : 0),
      count_(count),
      zone_width_(zone_width) {
  kd::widgets::RequireArtwork(strip_);
  for (uint32_t i = 0; i < count_; ++i)
    zones_.emplace_back(static_cast<int>(i) * (zone_width + gap), 0, zone_width, placement.height());
  setFixedSize(placement.size());
  move(placement.topLeft());
}

void TGUI_GSelector::BindPort(TMod_CPORT* port) { BindRefreshedPort(port); }

void TGUI_GSelector::paintEvent(QPaintEvent*) {
  if (!powered_ || position_ >= count_) return;
  QPainter painter(this);
  const QRect zone = zones_[position_];
  kd::skin::DrawPiece(painter, zone.topLeft(), kd::skin::Pixmap(strip_, devicePixelRatioF()),
                      QRect(static_cast<int>(position_) * zone_width_, 0, zone_width_, zone.height()));
}

// Repaints both the zone left and the zone entered. A position outside the row is accepted and
// lights nothing.
void TGUI_GSelector::MoveTo(uint32_t position) {
  if (position == position_) return;
  if (position_ < count_) update(zones_[position_]);
  position_ = position;
  if (position_ < count_) update(zones_[position_]);
}

void TGUI_GSelector::PowerOn() {
  powered_ = true;
  if (position_ < count_) update(zones_[position_]);
}

void TGUI_GSelector::PowerOff() {
  powered_ = false;
  if (position_ < count_) update(zones_[position_]);
}

void TGUI_GSelector::Refresh() {
  const TMod_CPORT* port = BoundPort();
  if (!port) return;
  // Runs while the power is off too; paintEvent draws nothing then, and PowerOn reveals the
  // current position.
  MoveTo(kd::widgets::CurveOf(*port).AsUInt() - port->lower.AsUInt());
}

void TGUI_GSelector::Mouse_Down(const MOUSE_INPUT& input) {
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked() || !powered_) return;
  if (HasRefreshTimer()) SuspendRefresh();
  // Both edges belong to a zone; at an edge two zones share, the left one wins.
  const auto hit = std::find_if(zones_.begin(), zones_.end(), [x = input.at.x()](const QRect& zone) {
    return zone.left() <= x && x <= zone.left() + zone.width();
  });
  // A press in a gap changes nothing.
  if (hit == zones_.end()) return;
  uint32_t zone = static_cast<uint32_t>(hit - zones_.begin());
  if (TMod_CPORT* port = BoundPort()) {
    const uint32_t lower = port->lower.AsUInt();
    // With lower bound 1 and user bounds 1 to 3, a click on zone 3 asks for 4, posts 3 and lights
    // zone 2. The max keeps the clamp valid if the user's upper bound is under the lower one.
    const uint32_t value = std::clamp(zone + lower, port->UserLower().AsUInt(),
                                      std::max(port->UserLower().AsUInt(), port->UserUpper().AsUInt()));
    port->Post(kPostNow, kd::ControlValue::FromUInt(value));
    zone = value - lower;
  }
  MoveTo(zone);
}
