// The drag-digit display: a seven-segment number without keys, from 0 to its largest shown number, that the
// user turns by pressing on it and dragging up or down (the pointer hidden, wrapping at the screen's edges;
// Shift, Ctrl or Alt for the second sensitivity), and that a double click sends from one end of the range to
// the other. It shows real control ports. Its two sensitivities are its saved settings ("lms" and "sds"),
// which the sensitivity dialog edits. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/widgets/spinner_drag.h"
#include "gui/widgets/travel.h"
#include "gui/widgets/widget.h"

class TGUI_GDragDigit : public TGUI_Compo {
 public:
  static constexpr uint32_t kMaxPositions = 10;

  // A strip of `glyphs` equal glyphs; digit d shows glyph `zero_glyph` + d, `blank_glyph` is shown while off.
  // `point_gap` pixels between the integer and the fraction digits leave the decimal point of the panel's
  // print visible. Integer and fraction digits together are held to 10. Throws when the strip has no artwork.
  TGUI_GDragDigit(std::string_view strip, const kd::CoreCallback* host, uint32_t glyphs, uint32_t zero_glyph,
                  uint32_t initial_glyph, uint32_t integer_digits, uint32_t fraction_digits, int point_gap,
                  uint32_t blank_glyph);
  ~TGUI_GDragDigit() override;

  // The glyphs of the value, rounded to the last digit shown.
  void FormatValue();
  // Repaints when the glyphs changed.
  void RenderDigits();
  // A glyph on one position, or on all of them with ZN_NONE.
  void SetDigitGlyph(uint32_t glyph, uint32_t position);

  // Only real ports.
  void BindPort(TMod_CPORT* port) override;
  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;
  void Mouse_Up(const MOUSE_INPUT& input) override;

  // The sensitivity dialog, titled with the port's name: on OK the two sensitivities take its values. The
  // control popup's "Config" item opens it.
  bool HasConfigDialog() const override { return true; }
  void On_popup_CONFIG_Click() override;

  float Value() const { return value_; }
  float Maximum() const { return maximum_; }
  // For a display bound to no port, which shows what the panel sets and what the user drags.
  void SetMaximum(float maximum);
  void SetValue(float value);
  int EndState() const { return end_; }
  uint32_t Positions() const { return integer_digits_ + fraction_digits_; }
  uint32_t Glyph(uint32_t position) const { return glyphs_[position]; }
  bool Dragging() const { return drag_.Active(); }

  float lms = 1.0f;   // value per pixel of drag
  float sds = 10.0f;  // value per pixel with Shift, Ctrl or Alt

 protected:
  void paintEvent(QPaintEvent* event) override;
  void CancelGesture() override;
  bool GestureActive() const override { return drag_.Active(); }

 private:
  // Where position i is drawn.
  int GlyphX(uint32_t position) const;
  void ShowValue();

  std::string strip_;
  int glyph_width_, glyph_height_;
  uint32_t zero_glyph_, blank_glyph_;
  uint32_t integer_digits_, fraction_digits_;
  int point_gap_;
  std::array<uint32_t, kMaxPositions> glyphs_{};
  std::array<uint32_t, kMaxPositions> rendered_{};
  int end_ = kd::widgets::END_LOWER;
  kd::widgets::DigitDrag drag_;
  bool double_click_support_ = true;
  bool shift_drag_support_ = true;
  float value_ = 0.0f;
  float maximum_;
};
