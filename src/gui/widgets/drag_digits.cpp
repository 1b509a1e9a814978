/*
 * Shows a number in strip glyphs and lets the mouse drag it up or down. `value_` is formatted into
 * `glyphs_`, and RenderDigits compares these with `rendered_`, the glyphs that paintEvent draws,
 * to repaint only the cells that differ. Values come from the port through Refresh, from SetValue
 * or from the mouse, and only the mouse handlers post back to the port. While a drag is active
 * Refresh stands aside. `end_` records whether the value rests at a limit, which decides where a
 * double click jumps.
 */
#include "gui/widgets/drag_digits.h"

#include <tinyxml.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/types.h"
#include "framework/control_port.h"
#include "gui/dialogs/drag_sensitivity_dialog.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

using kd::widgets::END_BETWEEN;
using kd::widgets::END_LOWER;
using kd::widgets::END_UPPER;

// Integer digits get their positions first; the fraction takes what is left of `kMaxPositions`,
// and without a fraction the point's gap is dropped.
TGUI_GDragDigit::TGUI_GDragDigit(std::string_view strip, const kd::CoreCallback* host, uint32_t glyphs,
                                 uint32_t zero_glyph, uint32_t initial_glyph, uint32_t integer_digits,
                                 uint32_t fraction_digits, int point_gap, uint32_t blank_glyph)
    : TGUI_Compo(host),
      strip_(strip),
      zero_glyph_(zero_glyph),
      blank_glyph_(blank_glyph),
      integer_digits_(std::min(integer_digits, kMaxPositions)),
      fraction_digits_(std::min(fraction_digits, kMaxPositions - integer_digits_)),
      point_gap_(fraction_digits_ ? point_gap : 0) {
  kd::widgets::RequireArtwork(strip_);
  const QSize size = kd::skin::ResourceSize(strip_);
  glyph_width_ = glyphs ? size.width() / static_cast<int>(glyphs) : size.width();
  glyph_height_ = size.height();
  // The largest number the digits can show: three integer digits and one fraction digit give 1000
  // - 0.1 = 999.9, three without a fraction 999.
  maximum_ =
      static_cast<float>(std::pow(10.0, integer_digits_) -
                         (fraction_digits_ ? std::pow(10.0, -static_cast<double>(fraction_digits_)) : 1.0));
  double_click_support_ = AskSetting(kd::CCB_GET_DOUBLE_CLICK_SUPPORT, double_click_support_);
  shift_drag_support_ = AskSetting(kd::CCB_GET_SHIFT_DRAG_SUPPORT, shift_drag_support_);
  glyphs_.fill(initial_glyph);
  rendered_ = glyphs_;
  setFixedSize(static_cast<int>(Positions()) * glyph_width_ + point_gap_, glyph_height_);
}

TGUI_GDragDigit::~TGUI_GDragDigit() = default;

int TGUI_GDragDigit::GlyphX(uint32_t position) const {
  const int x = static_cast<int>(position) * glyph_width_;
  return position < integer_digits_ ? x : x + point_gap_;
}

void TGUI_GDragDigit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap strip = kd::skin::Pixmap(strip_, devicePixelRatioF());
  for (uint32_t i = 0; i < Positions(); ++i)
    kd::skin::DrawFrame(painter, {GlyphX(i), 0}, strip, QSize(glyph_width_, glyph_height_),
                        static_cast<int>(rendered_[i]));
}

// Works on a whole number, scaled so that the last fraction digit becomes the units. With three
// integer digits and one for the fraction, 12.34 becomes floor(123.4 + 0.5) = 123, and peeling
// digits off from the right leaves 0, 1, 2 and 3 in the four positions. Glyphs 0 to 9 have to
// follow one another in the strip from `zero_glyph_` on.
void TGUI_GDragDigit::FormatValue() {
  const double scale = std::pow(10.0, fraction_digits_);
  const double largest = std::pow(10.0, Positions()) - 1.0;
  double number = std::floor(static_cast<double>(value_) * scale + 0.5);
  // Comes before the clamp, which would let a NaN through to the cast.
  if (!std::isfinite(number)) number = 0.0;
  number = std::clamp(number, 0.0, largest);
  for (uint32_t i = Positions(); i-- > 0;) {
    glyphs_[i] = zero_glyph_ + static_cast<uint32_t>(std::fmod(number, 10.0));
    number = std::floor(number / 10.0);
  }
}

void TGUI_GDragDigit::RenderDigits() {
  if (rendered_ == glyphs_) return;
  for (uint32_t i = 0; i < Positions(); ++i)
    if (rendered_[i] != glyphs_[i]) update(QRect(GlyphX(i), 0, glyph_width_, glyph_height_));
  rendered_ = glyphs_;
}

void TGUI_GDragDigit::ShowValue() {
  FormatValue();
  RenderDigits();
}

void TGUI_GDragDigit::SetMaximum(float maximum) {
  maximum_ = std::max(0.0f, maximum);
  if (value_ > maximum_) SetValue(maximum_);
}

void TGUI_GDragDigit::SetValue(float value) {
  value_ = std::clamp(value, 0.0f, maximum_);
  end_ = value_ <= 0.0f ? END_LOWER : value_ >= maximum_ ? END_UPPER : END_BETWEEN;
  if (powered_) ShowValue();  // an unpowered display stays blank until power-on shows the value
}

void TGUI_GDragDigit::SetDigitGlyph(uint32_t glyph, uint32_t position) {
  if (position == ZN_NONE)
    std::fill_n(glyphs_.begin(), Positions(), glyph);
  else if (position < Positions())
    glyphs_[position] = glyph;
  else
    return;
  RenderDigits();
}

void TGUI_GDragDigit::BindPort(TMod_CPORT* port) {
  // A null port passes through; a port of another type is refused, and the earlier binding stays.
  if (port && !port->IsReal()) {
    TDELWIN::LogUXError("THIS PORT TYPE IS NOT SUPPORTED BY THIS GUI COMPONENT");
    return;
  }
  BindRefreshedPort(port);
}

void TGUI_GDragDigit::PowerOn() {
  if (powered_) return;
  powered_ = true;
  if (Label()) Label()->Light();
  // The value may have been set while the power was off, so the digits are formatted anew.
  ShowValue();
}

void TGUI_GDragDigit::PowerOff() {
  if (!powered_) return;
  SetDigitGlyph(blank_glyph_, ZN_NONE);
  powered_ = false;
  if (Label()) Label()->Unlight();
}

void TGUI_GDragDigit::Refresh() {
  if (drag_.Active() || !powered_) return;
  const TMod_CPORT* port = BoundPort();
  if (!port) return ShowValue();
  const float value = kd::widgets::CurveOf(*port).AsFloat();
  if (value == value_) return;
  value_ = value;
  end_ = value_ <= 0.0f ? END_LOWER : value_ >= maximum_ ? END_UPPER : END_BETWEEN;
  ShowValue();
}

void TGUI_GDragDigit::BlinkTick(uint64_t now_ms) {
  // The lit phase calls ShowValue and not Refresh, which returns on an unchanged port value and
  // would leave the digits blank.
  if (!ToggleBlinkPhase(now_ms)) return;
  if (blink_phase_)
    SetDigitGlyph(blank_glyph_, ZN_NONE);
  else if (powered_)
    ShowValue();
}

void TGUI_GDragDigit::Mouse_Down(const MOUSE_INPUT& input) {
  if (drag_.Active()) return;
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked() || !powered_) return;
  if (HasRefreshTimer()) SuspendRefresh();
  TMod_CPORT* port = BoundPort();

  if (input.double_click && double_click_support_) {
    // From the lower end it jumps to the upper; from the upper end or between, to the lower. A
    // port's user bounds take the place of 0 and `maximum_`.
    const bool to_upper = end_ == END_LOWER;
    end_ = to_upper ? END_UPPER : END_LOWER;
    if (port) {
      value_ = (to_upper ? port->UserUpper() : port->UserLower()).AsFloat();
      port->Post(kPostNow, kd::ControlValue::FromFloat(value_));
    } else {
      value_ = to_upper ? maximum_ : 0.0f;
    }
    return ShowValue();
  }

  drag_.Start(*this, input);
  Ask(kd::CCB_HIDE_HINTS);
}

void TGUI_GDragDigit::Mouse_Move(const MOUSE_INPUT& input) {
  if (!drag_.Active() || input.at == drag_.reference) return;
  const std::optional<QPoint> moved = drag_.Move(*this, input);
  if (!moved) return;
  const QPoint at = *moved;
  if (HasRefreshTimer()) SuspendRefresh();
  const float old = value_;

  const bool modified = input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const float sensitivity = shift_drag_support_ && modified ? sds : lms;
  // y grows downwards, so dragging up raises the value: going from y 200 to 190 at a sensitivity
  // of 0.5 adds 5.
  value_ += static_cast<float>(drag_.reference.y() - at.y()) * sensitivity;
  if (value_ <= 0.0f) {
    value_ = 0.0f;
    end_ = END_LOWER;
  } else if (value_ >= maximum_) {
    value_ = maximum_;
    end_ = END_UPPER;
  } else {
    end_ = END_BETWEEN;
  }
  TMod_CPORT* port = BoundPort();
  // The port's bounds can be narrower than the digits' range, so they are applied second and
  // correct `end_` too.
  if (port) {
    if (value_ < port->UserLower().AsFloat()) {
      value_ = port->UserLower().AsFloat();
      end_ = END_LOWER;
    } else if (value_ > port->UserUpper().AsFloat()) {
      value_ = port->UserUpper().AsFloat();
      end_ = END_UPPER;
    }
  }
  if (value_ != old) {
    if (port) port->Post(kPostNow, kd::ControlValue::FromFloat(value_));
    ShowValue();
  }
  // The next move counts from this point, also past a limit, so dragging back from there takes
  // effect at once.
  drag_.reference = at;
}

void TGUI_GDragDigit::Mouse_Up(const MOUSE_INPUT& input) {
  if (input.button != Qt::LeftButton || !drag_.Active()) return;
  drag_.End(*this, true);
  Ask(kd::CCB_SHOW_HINTS);
}

void TGUI_GDragDigit::CancelGesture() {
  if (!drag_.Active()) return;
  drag_.End(*this, false);
  // The press hid the hints, so both ways out of a drag have to bring them back.
  Ask(kd::CCB_SHOW_HINTS);
}

int TGUI_GDragDigit::LoadXMLState(const TiXmlElement& element) {
  return LoadConfigChunk(element, {{"lms", &lms, 1.0f}, {"sds", &sds, 10.0f}}, "GUI GPOT LOAD XML STATE");
}

std::unique_ptr<TiXmlElement> TGUI_GDragDigit::SaveXMLState() {
  // The same names and numbers as in LoadXMLState; the two lists have to change together.
  return SaveConfigChunk({{"lms", &lms, 1.0f}, {"sds", &sds, 10.0f}}, "MOD GUI SAVE XML STATE");
}

void TGUI_GDragDigit::On_popup_CONFIG_Click() {
  // An exception must not travel on into Qt's event handling, so it ends in the log. The
  // sensitivities change only when the dialog is closed with OK.
  try {
    const TMod_CPORT* port = BoundPort();
    TGUI_GDragDigit_DLG dialog(port ? port->name : std::string());
    dialog.Fill(lms, sds);
    if (kd::forms::RunCinematic(dialog, kd::forms::ApplicationModalMode()) != kd::forms::kModalOk) return;
    lms = static_cast<float>(dialog.ed_DRAG_S->Value());
    sds = static_cast<float>(dialog.ed_SDRAG_S->Value());
  } catch (const std::exception& error) {
    kd::LogFailure("GUI GDRAGDIGIT CONFIG", error);
  }
}
