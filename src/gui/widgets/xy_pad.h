// The XY pad: a rectangle of a remote panel in which the user drags a small cursor with the left button.
// Its horizontal place drives the X port, its vertical place the Y port (the top edge is the Y port's lower
// bound); either may be left unbound. While dragged the pointer is hidden and held inside the pad, within
// the ports' user bounds, and a hint beside the pad shows both values; otherwise the cursor follows the two
// ports at every refresh. Only the cursor is drawn: the panel shows through the rest. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <string>
#include <string_view>

#include "gui/widgets/value_hint.h"
#include "gui/widgets/widget.h"

class TGUI_GXYPad : public TGUI_Compo {
 public:
  // `placement` is the pad's rectangle on the panel; the cursor's centre keeps `margin_x` and `margin_y`
  // from its edges. Throws when the cursor has no artwork.
  TGUI_GXYPad(std::string_view cursor, const kd::CoreCallback* host, QRect placement, int margin_x,
              int margin_y);
  ~TGUI_GXYPad() override;

  // The X axis (the base's port) and the Y axis; null unbinds either.
  void BindPort(TMod_CPORT* port) override;
  void BindPortY(TMod_CPORT* port);
  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;
  void Mouse_Up(const MOUSE_INPUT& input) override;

  TMod_CPORT* PortY() const { return port_y_; }
  QPoint Cursor() const { return cursor_; }
  QRect CursorRect() const;
  bool Dragging() const { return dragging_; }
  int TravelWidth() const { return travel_width_; }
  int TravelHeight() const { return travel_height_; }
  QString HintShown() const { return hint_.Shown() ? hint_.Text() : QString(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void CancelGesture() override;
  bool GestureActive() const override { return dragging_; }

 private:
  // The control hint: both ports' names, or "not assigned".
  void UpdateHint();
  void UpdateRefreshTimer();
  void MoveCursor(QPoint to);
  // The point held within the travel area and the ports' user bounds.
  QPoint Clamped(QPoint at) const;
  // Posts the cursor's place to the bound ports and shows their values in the hint.
  void ApplyPosition();
  void EndDrag();

  std::string cursor_strip_;
  TMod_CPORT* port_y_ = nullptr;
  int half_size_;
  QPoint cursor_;
  int margin_x_, margin_y_;
  int travel_width_, travel_height_;
  QPoint last_mouse_;
  bool dragging_ = false;
  bool pointer_hidden_ = false;
  kd::widgets::ValueHint hint_{300};
};
