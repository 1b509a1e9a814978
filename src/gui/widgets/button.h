// The click buttons of panels and bars: toggles, momentary keys, triggers, latches, drawn from a strip of
// faces (unlit, lit, then further states shown on request). The LED variant is dark and deaf while its
// module is off, the LCD variant invisible; the auto-repeat variant steps its port while it is held, faster
// and faster. GUI thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/widgets/widget.h"

class TGUI_GClickBtn : public TGUI_Compo {
 public:
  // A strip of `frames` faces side by side. With `refresh_timer` the port's refresh pauses after a press.
  // Throws when the strip has no artwork.
  TGUI_GClickBtn(std::string_view strip, const kd::CoreCallback* host, bool refresh_timer, int frames);
  ~TGUI_GClickBtn() override;

  // A trigger's hint names the value it sends; any other button takes the port's user bounds as its on and
  // off values.
  void BindPort(TMod_CPORT* port) override;
  void Refresh() override;
  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Up(const MOUSE_INPUT& input) override;

  // Shows a face of the strip whatever the port holds (multi-state keys), or returns to normal drawing.
  void SetForcedFrame(bool force, int frame);
  // The unlit face, whatever `inverted` says; the shown value becomes the off value.
  void DrawUnlit();

  // The button's mode, set by the panel after construction.
  bool trigger = false;   // a press sends the on value, a release nothing; lit while the port holds it
  bool toggle = false;    // each press flips between on and off
  bool inverted = false;  // lit and unlit faces swapped
  bool latch = false;     // a press while on is ignored, and the release does nothing
  bool detached = false;  // never sends; draws from its shown value only
  kd::ControlValue on_value = kd::ControlValue::FromUInt(1);
  kd::ControlValue off_value = kd::ControlValue::FromUInt(0);

  kd::ControlValue Shown() const { return shown_; }
  int Face() const { return face_; }
  bool Pressed() const { return pressed_; }
  bool Forced() const { return forced_; }

 protected:
  void DrawLit() { DrawFace(inverted ? 0 : 1); }
  void DrawDark() { DrawFace(inverted ? 1 : 0); }
  void DrawFace(int frame);
  // Sends to the port unless the button is detached or unbound.
  void Send(kd::ControlValue value);
  void paintEvent(QPaintEvent* event) override;
  void CancelGesture() override;
  bool GestureActive() const override { return pressed_; }

  kd::ControlValue shown_ = kd::ControlValue::FromUInt(0);

 private:
  void Release();

  std::string strip_;
  QSize frame_;
  int frames_;
  int face_ = 0;
  bool pressed_ = false;
  bool forced_ = false;
  bool hint_was_shown_ = false;
};

// Dark while its module is off, when a press only focuses and opens popups; blinks between dark and lit.
class TGUI_GClickBtnLED : public TGUI_GClickBtn {
 public:
  using TGUI_GClickBtn::TGUI_GClickBtn;
  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;
  void Mouse_Down(const MOUSE_INPUT& input) override;
};

// Shown only while its module is on.
class TGUI_GClickBtnLCD : public TGUI_GClickBtnLED {
 public:
  TGUI_GClickBtnLCD(std::string_view strip, const kd::CoreCallback* host, bool refresh_timer, int frames);
  void PowerOn() override;
  void PowerOff() override;
};

// A plus or minus key: steps its port by `step` at the press and again while held, first after
// `first_delay_ms`, then every `repeat_interval_ms` shortened by `acceleration_ms` at each repeat down to
// `minimum_interval_ms`. A key whose repeat interval equals its first delay repeats at that fixed pace.
class TGUI_GClickBtnRetrig : public TGUI_GClickBtn {
 public:
  TGUI_GClickBtnRetrig(std::string_view strip, const kd::CoreCallback* host, int frames,
                       uint32_t first_delay_ms, uint32_t repeat_interval_ms, uint32_t minimum_interval_ms,
                       uint32_t acceleration_ms);

  void BindPort(TMod_CPORT* port) override;
  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Up(const MOUSE_INPUT& input) override;
  void On_RetriggerEnableTimer_Tick();

  kd::ControlValue step = kd::ControlValue::FromInt(1);  // a float for real ports
  bool restore_on_release = false;

  bool Repeating() const { return timer_.isActive(); }
  int RepeatInterval() const { return timer_.interval(); }

 protected:
  void CancelGesture() override;

 private:
  // current + step, within the port's user bounds.
  kd::ControlValue Stepped(const TMod_CPORT& port, kd::ControlValue current) const;

  QTimer timer_;
  uint32_t first_delay_;
  uint32_t repeat_interval_;
  uint32_t minimum_interval_;
  uint32_t acceleration_;
  kd::ControlValue current_;
  kd::ControlValue press_value_;
};
