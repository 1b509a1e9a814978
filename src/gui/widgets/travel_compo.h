// What the knob and the fader share: a travel over the bound port that follows the port while no drag holds
// it, the double click's jump between the user bounds, the value's hint while dragged, the pointer hidden
// during a drag and put back at its end, and the gesture's cancellation. GUI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <string>

#include "gui/widgets/pointer_warp.h"
#include "gui/widgets/travel.h"
#include "gui/widgets/value_hint.h"
#include "gui/widgets/widget.h"

class TGUI_TravelCompo : public TGUI_Compo {
 public:
  void SetDetent(float position, float tolerance, uint32_t hold_count);

  void BindPort(TMod_CPORT* port) override;
  void Refresh() override;
  void Mouse_Up(const MOUSE_INPUT& input) override;

  float Position() const { return travel_.Position(); }
  int EndStop() const { return travel_.End(); }
  bool Dragging() const { return dragging_; }
  QString HintShown() const { return hint_.Shown() ? hint_.Text() : QString(); }

 protected:
  TGUI_TravelCompo(const kd::CoreCallback* host, float initial, kd::widgets::PointerWarp::Axis axis);

  // Draws the travel's position, repainting what changed.
  virtual void ShowPosition() = 0;
  // Where the hint shows, in the widget's pixels.
  virtual QPoint HintPlace() const = 0;
  // Where the pointer comes back when a drag that hid it ends, in the widget's pixels.
  virtual QPoint PointerReturn() const = 0;

  // The start of every press: false when it starts no drag (a drag under way, not the left button, a locked
  // widget, or a double click, which jumps between the user bounds).
  bool PressStartsDrag(const MOUSE_INPUT& input);
  // The hint a drag opens with: the port's value, or the position without a port.
  void ShowPressHint();
  void ShowHint(const std::string& text);
  void HidePointer();
  // Clamps, posts and shows a new position; `old` is the one before the change.
  void ApplyPosition(float old, float proposed);
  void EndDrag();
  void CancelGesture() override;
  bool GestureActive() const override { return dragging_; }

  kd::widgets::Travel travel_;
  kd::widgets::PointerWarp warp_;
  kd::widgets::ValueHint hint_;
  bool dragging_ = false;
  bool pointer_hidden_ = false;
  bool double_click_support_ = true;
  bool shift_drag_support_ = true;
};
