// The rotary knob: one frame of a film strip of 72 frames, 5 degrees apart, for the position of its control
// port. It turns in one of three mouse modes from the settings (angular absolute, angular relative, linear
// with the pointer hidden and wrapping at the screen's edges), shows the value in a hint while turned, jumps
// between its user bounds on a double click and sticks for a while at the port's detent. The LED variant's
// ring is dark while its module is off. GUI thread only.
#pragma once

#include <QColor>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/widgets/travel_compo.h"

enum KnobMouseMode : uint32_t {
  KMM_ANGULAR_ABSOLUTE = 0,
  KMM_ANGULAR_RELATIVE = 1,
  KMM_LINEAR = 2,
};

class TGUI_GPot : public TGUI_TravelCompo {
 public:
  // Frames `min_frame` and `max_frame` of the strip show positions 0 and 1. Throws when the strip has no
  // artwork.
  TGUI_GPot(std::string_view strip, const kd::CoreCallback* host, float initial, int min_frame,
            int max_frame);
  ~TGUI_GPot() override;

  // The module family's colour on the knob's arc; invalid: the strip's own.
  void SetAccent(QColor accent);
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;

  int Frame() const { return frame_; }
  uint32_t MouseMode() const { return mouse_mode_; }

  float lms = 0.01f;  // position per pixel of vertical travel, linear mode
  float lds = 0.03f;  // position per move with a fine-step modifier, linear mode

 protected:
  // Recomputes the frame for the position; repaints when it changed.
  void ShowPosition() override;
  QPoint HintPlace() const override { return QPoint(width() + 10, half_size_ / 2); }
  // The linear mode puts the pointer back where it pressed.
  QPoint PointerReturn() const override { return press_; }
  void SetPosition(float position) { travel_.MoveTo(position, nullptr); }
  void paintEvent(QPaintEvent* event) override;

 private:
  // The pointer's angle around the centre, degrees: 0 at the bottom, growing clockwise through the left.
  double PointerAngle(QPoint at) const;

  std::string strip_;
  QColor accent_;
  double last_angle_ = 180.0;
  int frame_ = 0;
  int frame_size_;
  int half_size_;
  int min_frame_, max_frame_;
  uint32_t mouse_mode_ = KMM_LINEAR;
  bool angular_ = false;
  bool relative_ = false;
  QPoint anchor_;
  QPoint press_;
};

// The knob with a ring of lights: blank while its module is off, and blinking between blank and lit.
class TGUI_GPotLED : public TGUI_GPot {
 public:
  using TGUI_GPot::TGUI_GPot;
  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;
  // While off, a press only focuses and opens popups.
  void Mouse_Down(const MOUSE_INPUT& input) override;
};
