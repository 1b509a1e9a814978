/*
 * Draws a row of digits with two arrow keys and turns presses and drags into a number held in
 * value_. A change by the user takes one path: the handler clamps value_ to the spinner's and the
 * port's bounds, PostValue sends it to the port, and ShowChange formats and repaints it. Changes
 * on the port's side come in through Refresh, which stands back during a drag. The picture has two
 * stages: glyphs_ holds what should show, rendered_ what paintEvent draws, and RenderDigits copies
 * the first to the second.
 */
#include "gui/widgets/spinner.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/types.h"
#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/travel.h"

using kd::widgets::RoundHalfUp;

namespace {

// The side-arrow box: a left cap with the down key, a tile a digit, a right cap with the up key.
constexpr int kSideCap = 18;
constexpr int kSideTile = 12;
constexpr int kSideHeight = 17;
// The stacked box: a tile a digit, then the column of the two keys; the up key is 11 pixels high.
constexpr int kStackTile = 15;
constexpr int kStackHeight = 21;
constexpr int kStackUpHeight = 11;

bool Modified(const MOUSE_INPUT& input) {
  return input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

}  // namespace

namespace kd::widgets {
const char* SpinColourWord(uint32_t colour) {
  return colour == SPIN_LBLUE ? "LBLUE" : colour == SPIN_RED ? "RED" : "GREEN";
}
}  // namespace kd::widgets

TGUI_SpinDigit::TGUI_SpinDigit(uint32_t colour, const kd::CoreCallback* host, uint32_t digits,
                               bool side_arrows)
    : TGUI_Compo(host), digits_(std::clamp<uint32_t>(digits, 2, kSpinMaxDigits)), side_arrows_(side_arrows) {
  const std::string word = kd::widgets::SpinColourWord(colour);
  const std::string size = side_arrows_ ? "_16" : "_20";
  face_ = side_arrows_ ? "PBOX_100L_BACK_BMP_" + word : "PBOX_100_BACK_BMP_" + word + "_5";
  glyph_strip_ = "DIGIFULLROW_505II_" + word + size;
  bold_strip_ = "DIGIFULLROW_505II_" + word + "_BOLD" + size;
  up_strip_ = side_arrows_ ? "BTNROW_D20_RARROW_16" : "BTNROW_D20_UP_11";
  down_strip_ = side_arrows_ ? "BTNROW_D20_LARROW_16" : "BTNROW_D20_DOWN_10";
  for (const std::string* name : {&face_, &glyph_strip_, &bold_strip_, &up_strip_, &down_strip_})
    kd::widgets::RequireArtwork(*name);
  // The size comes from the normal strip alone, and paintEvent uses it for the bold strip too, so
  // both strips need frames of the same size.
  const QSize glyph = kd::skin::FrameSize(glyph_strip_);
  glyph_width_ = glyph.width();
  glyph_height_ = glyph.height();
  maximum = static_cast<float>(std::pow(10.0, digits_) - 1.0);
  shift_drag_support_ = AskSetting(kd::CCB_GET_SHIFT_DRAG_SUPPORT, shift_drag_support_);
  const int d = static_cast<int>(digits_);
  if (side_arrows_)
    setFixedSize(kSideTile * d + 2 * kSideCap, kSideHeight);
  else
    setFixedSize(kStackTile * d + kStackTile, kStackHeight);
}

TGUI_SpinDigit::~TGUI_SpinDigit() = default;

QRect TGUI_SpinDigit::DigitsRect() const {
  const int width = glyph_width_ * static_cast<int>(digits_);
  return side_arrows_ ? QRect(kSideCap, 1, width, glyph_height_) : QRect(0, 1, width, glyph_height_);
}

// With three digits the side-arrow box is 72 pixels wide and its up key starts at x 55; in the
// stacked box both keys start at x 45, the down key taking the 10 pixels below the up key.
QRect TGUI_SpinDigit::ArrowRect(bool up) const {
  const int d = static_cast<int>(digits_);
  if (side_arrows_) return up ? QRect(kSideTile * d + 19, 1, 16, 16) : QRect(1, 1, 16, 16);
  return up ? QRect(kStackTile * d, 0, kStackTile, kStackUpHeight)
            : QRect(kStackTile * d, kStackUpHeight, kStackTile, kStackHeight - kStackUpHeight);
}

void TGUI_SpinDigit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const QPixmap face = kd::skin::Pixmap(face_, ratio);
  const int d = static_cast<int>(digits_);
  if (side_arrows_) {
    kd::skin::DrawPiece(painter, {0, 0}, face, QRect(0, 0, kSideCap, kSideHeight));
    // The same tile of the artwork is drawn for each digit, so one picture serves every digit
    // count.
    for (int i = 0; i < d; ++i)
      kd::skin::DrawPiece(painter, {kSideCap + kSideTile * i, 0}, face,
                          QRect(kSideCap, 0, kSideTile, kSideHeight));
    kd::skin::DrawPiece(painter, {kSideTile * d + kSideCap, 0}, face, QRect(42, 0, kSideCap, kSideHeight));
  } else {
    for (int i = 0; i < d; ++i)
      kd::skin::DrawPiece(painter, {kStackTile * i, 0}, face, QRect(0, 0, kStackTile, kStackHeight));
    kd::skin::DrawPiece(painter, {kStackTile * d, 0}, face, QRect(30, 0, kStackTile, kStackHeight));
  }
  for (bool up : {false, true}) {
    const QRect key = ArrowRect(up);
    const bool pressed = up ? up_pressed_ : down_pressed_;
    kd::skin::DrawFrame(painter, key.topLeft(), kd::skin::Pixmap(up ? up_strip_ : down_strip_, ratio),
                        key.size(), pressed ? 1 : 0);
  }
  // One strip is chosen for the whole row, so bold cannot differ from digit to digit. The glyph
  // code is used directly as the frame number in the strip.
  const QPixmap glyphs = kd::skin::Pixmap(rendered_bold_ ? bold_strip_ : glyph_strip_, ratio);
  const QRect digits = DigitsRect();
  for (uint32_t i = 0; i < digits_; ++i)
    kd::skin::DrawFrame(painter, digits.topLeft() + QPoint(glyph_width_ * static_cast<int>(i), 0), glyphs,
                        QSize(glyph_width_, glyph_height_), static_cast<int>(rendered_[i]));
}

// A glyph code beyond the strip or a position beyond the last digit leaves everything as it was,
// the bold flag included.
void TGUI_SpinDigit::SetDigitGlyph(uint32_t glyph, uint32_t position, bool bold) {
  if (glyph >= kSpinGlyphCount) return;
  if (position == ZN_NONE)
    std::fill_n(glyphs_.begin(), digits_, glyph);
  else if (position < digits_)
    glyphs_[position] = glyph;
  else
    return;
  bold_ = bold;
  RenderDigits();
}

void TGUI_SpinDigit::FormatValue() {
  // Rounded, with leading zeros; the display holds 0 to 10^digits - 1.
  double number = std::floor(static_cast<double>(value_) + 0.5);
  // Eight digits give a maximum of 99999999, which the float member rounds to 100000000. This
  // clamp in double brings it back; without it the leading 1 would be lost and the display would
  // show zeros.
  number = std::clamp(number, 0.0, std::pow(10.0, digits_) - 1.0);
  // A NaN gets through the clamp, because its comparisons are all false, and must be replaced
  // before the cast to an integer.
  if (!std::isfinite(number)) number = 0.0;
  // Fills from the last digit to the first: 43 on three digits gives the glyphs 4, 5 and 1 from
  // right to left, shown as 043.
  for (uint32_t i = digits_; i-- > 0;) {
    glyphs_[i] = GLYPH_ZERO + static_cast<uint32_t>(std::fmod(number, 10.0));
    number = std::floor(number / 10.0);
  }
}

// Comparing with what was last drawn lets callers format and render freely; an unchanged number
// costs no repaint.
void TGUI_SpinDigit::RenderDigits() {
  if (rendered_ == glyphs_ && rendered_bold_ == bold_) return;
  rendered_ = glyphs_;
  rendered_bold_ = bold_;
  update(DigitsRect());
}

void TGUI_SpinDigit::PowerOn() {
  if (powered_) return;
  powered_ = true;
  FormatValue();
  RenderDigits();
}

// The digits are blanked but value_ is kept, so PowerOn can show the number again at once.
void TGUI_SpinDigit::PowerOff() {
  SetDigitGlyph(GLYPH_BLANK, ZN_NONE, false);
  powered_ = false;
}

void TGUI_SpinDigit::Refresh() {
  TMod_CPORT* port = BoundPort();
  if (drag_.Active() || !powered_ || !port) return;
  const kd::ControlValue word = kd::widgets::CurveOf(*port);
  const float value = port->IsReal() ? word.AsFloat() : static_cast<float>(word.AsUInt());
  // value_ may already equal the port's value while the digits are blank, and then nothing is
  // formatted here. BlinkTick therefore formats again after calling this.
  if (value == value_) return;
  value_ = value;
  FormatValue();
  RenderDigits();
}

void TGUI_SpinDigit::BlinkTick(uint64_t now_ms) {
  if (!ToggleBlinkPhase(now_ms)) return;
  if (blink_phase_) return SetDigitGlyph(GLYPH_BLANK, ZN_NONE, false);
  // Dark digits stay dark while the module is off.
  if (!powered_) return;
  Refresh();
  FormatValue();
  RenderDigits();
}

// A signed port is logged and refused before anything changes, so a port bound earlier stays
// bound.
void TGUI_SpinDigit::BindPort(TMod_CPORT* port) {
  if (port && port->IsSigned()) {
    TDELWIN::LogUXError("THIS PORT TYPE IS NOT SUPPORTED BY THIS GUI COMPONENT");
    return;
  }
  BindRefreshedPort(port);
}

void TGUI_SpinDigit::PostValue(float old) {
  TMod_CPORT* port = BoundPort();
  if (!port) return;
  if (port->IsReal()) {
    if (value_ != old) port->Post(kPostNow, kd::ControlValue::FromFloat(value_));
  } else {
    // For a whole-number port the fraction stays in value_ and the port hears of whole steps only:
    // 12.3 to 12.4 posts nothing, 12.4 to 12.6 posts 13.
    const int n = RoundHalfUp(value_);
    if (n != RoundHalfUp(old)) port->Post(kPostNow, kd::ControlValue::FromUInt(static_cast<uint32_t>(n)));
  }
}

// The fraction may change without a repaint or an event. Refresh does not come through here, so a
// change arriving from the port does not call on_change.
void TGUI_SpinDigit::ShowChange(float old) {
  if (RoundHalfUp(value_) == RoundHalfUp(old)) return;
  FormatValue();
  RenderDigits();
  if (on_change) on_change(*this);
}

namespace {

// The port's user bounds as numbers of the spinner.
float UserLowerOf(const TMod_CPORT& port) {
  return port.IsReal() ? port.UserLower().AsFloat() : static_cast<float>(port.UserLower().AsUInt());
}
float UserUpperOf(const TMod_CPORT& port) {
  return port.IsReal() ? port.UserUpper().AsFloat() : static_cast<float>(port.UserUpper().AsUInt());
}

}  // namespace

// The new number is counted from n and not from value_, which drops the fraction; value_ is read
// only to tell whether something changed.
void TGUI_SpinDigit::StepUp(int n) {
  const float old = value_;
  value_ = std::min(static_cast<float>(n) + 1.0f, maximum);
  if (const TMod_CPORT* port = BoundPort()) value_ = std::min(value_, UserUpperOf(*port));
  PostValue(old);
  ShowChange(old);
}

void TGUI_SpinDigit::StepDown(int n) {
  const float old = value_;
  value_ = std::max(static_cast<float>(n) - 1.0f, minimum);
  if (const TMod_CPORT* port = BoundPort()) value_ = std::max(value_, UserLowerOf(*port));
  PostValue(old);
  ShowChange(old);
}

// The key is shown pressed even without power, but the number then stays as it is. The value is
// truncated first, so 4.7 steps up to 5 or down to 3.
void TGUI_SpinDigit::PressArrow(bool up) {
  (up ? up_pressed_ : down_pressed_) = true;
  update(ArrowRect(up));
  if (!powered_) return;
  const int n = static_cast<int>(std::trunc(value_));
  if (up)
    StepUp(n);
  else
    StepDown(n);
}

void TGUI_SpinDigit::StartDrag(const MOUSE_INPUT& input) {
  drag_.Start(*this, input);
  Ask(kd::CCB_HIDE_HINTS);
}

void TGUI_SpinDigit::Mouse_Down(const MOUSE_INPUT& input) {
  // A press of another button during a drag must not restart it or step the number.
  if (drag_.Active()) return;
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked()) return;
  // Pauses the periodic refresh, so that it does not overwrite the number the user is setting.
  if (HasRefreshTimer()) SuspendRefresh();
  const int d = static_cast<int>(digits_);
  const QPoint at = input.at;
  // The down key is tested first. In the stacked box the next test looks at x alone, so the upper
  // key is what remains of that column: with three digits, x 50 and y 15 is down, x 50 and y 5 is
  // up.
  if (side_arrows_ ? at.x() < kSideCap : at.x() >= kStackTile * d && at.y() >= kStackUpHeight)
    PressArrow(false);
  else if (side_arrows_ ? at.x() > kSideTile * d + kSideCap : at.x() >= kStackTile * d)
    PressArrow(true);
  else if (powered_ && drag_enabled)
    StartDrag(input);
}

void TGUI_SpinDigit::Mouse_Move(const MOUSE_INPUT& input) {
  if (!drag_.Active()) return;
  const std::optional<QPoint> moved = drag_.Move(*this, input);
  if (!moved) return;
  const QPoint at = *moved;
  QPoint& reference = drag_.reference;
  if (HasRefreshTimer()) SuspendRefresh();
  const float old = value_;
  // With a modifier held, only the direction of the move counts, one modifier_step a move however
  // far it went. Otherwise distance counts: 25 pixels upward at the default scale add 2.5.
  if (shift_drag_support_ && Modified(input)) {
    if (at.y() < reference.y()) value_ += modifier_step;
    if (at.y() > reference.y()) value_ -= modifier_step;
  } else {
    value_ += static_cast<float>(reference.y() - at.y()) * drag_scale;
  }
  // The spinner's own bounds come first and the port's user bounds second, so the port has the
  // last word.
  value_ = std::min(std::max(value_, minimum), maximum);
  if (const TMod_CPORT* port = BoundPort())
    value_ = std::min(std::max(value_, UserLowerOf(*port)), UserUpperOf(*port));
  PostValue(old);
  ShowChange(old);
  // Each move is measured from the one before. Slow drags still add up, because value_ keeps its
  // fraction between moves.
  reference = at;
}

void TGUI_SpinDigit::Mouse_Up(const MOUSE_INPUT& input) {
  if (input.button != Qt::LeftButton) return;
  if (drag_.Active()) {
    // The hints hidden by StartDrag are asked for again here and in CancelGesture, the two places
    // where a drag ends.
    drag_.End(*this, true);
    Ask(kd::CCB_SHOW_HINTS);
    return;
  }
  for (bool up : {false, true}) {
    bool& pressed = up ? up_pressed_ : down_pressed_;
    if (!pressed) continue;
    pressed = false;
    update(ArrowRect(up));
  }
}

void TGUI_SpinDigit::CancelGesture() {
  if (drag_.Active()) {
    drag_.End(*this, false);
    Ask(kd::CCB_SHOW_HINTS);
  }
  // The update only schedules a repaint, so the keys are drawn after the flags are cleared on the
  // next line.
  if (up_pressed_ || down_pressed_) update();
  up_pressed_ = down_pressed_ = false;
}
