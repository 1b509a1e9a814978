// The digit spinner: a seven-segment number of 2 to 20 digits in a box with two arrow keys. An arrow steps
// the number by one; a press on the digits and a vertical drag (the pointer hidden, wrapping at the screen's
// edges) turns it. Bound to a control port it shows and sets the port's control position; unbound it is a
// free number field whose owner listens to its change event. The preset box derives from it. GUI thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/widgets/spinner_drag.h"
#include "gui/widgets/widget.h"

// Colours of the spinner's digits and box.
enum SpinColour : uint32_t {
  SPIN_GREEN = 0,
  SPIN_LBLUE = 1,
  SPIN_RED = 2,
};

// Glyphs of the seven-segment strips.
enum SpinGlyph : uint32_t {
  GLYPH_BLANK = 0,
  GLYPH_ZERO = 1,  // digit d is GLYPH_ZERO + d
  GLYPH_A = 11,    // the bank letters A, b, C, d, E, F, G, H, I, J follow
  GLYPH_MINUS = 21,
  GLYPH_N = 22,
  GLYPH_O = 23,
  GLYPH_TOP_LEFT = 24,
  GLYPH_BOTTOM_RIGHT = 25,
  GLYPH_REVERSED_C = 26,
};
inline constexpr uint32_t kSpinGlyphCount = 27;
inline constexpr uint32_t kSpinMaxDigits = 20;

class TGUI_SpinDigit : public TGUI_Compo {
 public:
  // Side arrows: a left (down) and a right (up) key beside 16-pixel digits; otherwise an up key over a down
  // key right of 20-pixel digits. The digit count is held within 2..20. Throws when the artwork is missing.
  TGUI_SpinDigit(uint32_t colour, const kd::CoreCallback* host, uint32_t digits, bool side_arrows);
  ~TGUI_SpinDigit() override;

  // Puts a glyph (0..26) on one digit, or on all of them with ZN_NONE, from the normal or the bold strip.
  virtual void SetDigitGlyph(uint32_t glyph, uint32_t position, bool bold);
  // The glyphs of the value.
  virtual void FormatValue();
  // Repaints the digits when their glyphs changed.
  virtual void RenderDigits();
  // One step up or down from the number n.
  virtual void StepUp(int n);
  virtual void StepDown(int n);

  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;
  // Any port but a signed one.
  void BindPort(TMod_CPORT* port) override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;
  void Mouse_Up(const MOUSE_INPUT& input) override;

  // Called whenever the user changed the shown number.
  std::function<void(TGUI_SpinDigit& sender)> on_change;
  // Set by the owner after construction.
  float minimum = 0.0f;
  float maximum;               // 10^digits - 1
  float modifier_step = 0.3f;  // per move while Shift, Ctrl or Alt is held
  float drag_scale = 0.1f;     // per pixel of vertical drag
  bool drag_enabled = true;

  float Value() const { return value_; }
  void SetValue(float value) { value_ = value; }
  uint32_t Digits() const { return digits_; }
  uint32_t Glyph(uint32_t position) const { return glyphs_[position]; }
  bool Bold() const { return bold_; }
  bool Dragging() const { return drag_.Active(); }
  bool SideArrows() const { return side_arrows_; }
  bool UpPressed() const { return up_pressed_; }
  bool DownPressed() const { return down_pressed_; }
  // Where the digits are drawn, in the widget's pixels.
  QRect DigitsRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void CancelGesture() override;
  bool GestureActive() const override { return drag_.Active() || up_pressed_ || down_pressed_; }

  // Shows an arrow key held down and steps when powered.
  void PressArrow(bool up);
  // Starts a drag with the pointer hidden at the press point.
  void StartDrag(const MOUSE_INPUT& input);
  // Posts the value to the port when it changed from `old`: the float for a real port, the rounded number
  // for the others.
  void PostValue(float old);
  // Redraws and calls the change event when the rounded number changed from `old`'s.
  void ShowChange(float old);

  float value_ = 0.0f;
  kd::widgets::DigitDrag drag_;

 private:
  QRect ArrowRect(bool up) const;

  uint32_t digits_;
  bool side_arrows_;
  std::string face_, glyph_strip_, bold_strip_, up_strip_, down_strip_;
  int glyph_width_, glyph_height_;
  std::array<uint32_t, kSpinMaxDigits> glyphs_{};
  std::array<uint32_t, kSpinMaxDigits> rendered_{};
  bool bold_ = false;
  bool rendered_bold_ = false;
  bool up_pressed_ = false;
  bool down_pressed_ = false;
  bool shift_drag_support_ = true;
};

namespace kd::widgets {
// The colour word of the skin's names: "GREEN", "LBLUE" or "RED" (any other code is green).
const char* SpinColourWord(uint32_t colour);
}  // namespace kd::widgets
