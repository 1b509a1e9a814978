// The linear fader: a cap that slides along the groove the panel prints, vertical by default or horizontal
// (pan and balance). It takes every kind of port, shows the value in a floating hint and its companion label
// while dragged, sticks for a while at the port's detent, jumps between its user bounds on a double click,
// and drags in one of two modes from the settings: direct click (the cap jumps under the pointer) or
// realistic cap (the cap moves by the drag). Its two sensitivities are saved with the panel. GUI thread only.
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/widgets/travel_compo.h"

enum FaderMouseMode : uint32_t {
  FMM_DIRECT_CLICK = 0,
  FMM_REALISTIC_CAP = 1,
};

class TGUI_GFader : public TGUI_TravelCompo {
 public:
  // `area` is the fader's rectangle on the panel. The cap's coordinate runs from `travel_lower` (position 0)
  // to `travel_upper` (1): for a vertical fader the distance from the bottom edge to the cap's top edge, for
  // a horizontal one the cap's left edge. `fixed` is its coordinate across the travel. Throws when the cap
  // has no artwork.
  TGUI_GFader(std::string_view cap, const kd::CoreCallback* host, QRect area, float initial, int travel_lower,
              int travel_upper, int fixed);
  ~TGUI_GFader() override;

  // Turns the fader on its side; called right after construction.
  void SetHorizontal();

  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;

  bool Horizontal() const { return horizontal_; }
  bool DirectClick() const { return direct_click_; }
  // Where the cap is drawn, in the fader's pixels.
  QRect CapRect() const;

  float lms = 0.01f;   // position per pixel of drag
  float lds = 0.001f;  // position per move with a fine-step modifier

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Moves the cap to the position's coordinate, repainting where it was and where it is.
  void ShowPosition() override;
  QPoint HintPlace() const override { return QPoint(width() + 6, 0); }
  // The pointer comes back on the cap, where it held it.
  QPoint PointerReturn() const override;

 private:
  int TravelSpan() const { return travel_upper_ - travel_lower_; }

  std::string cap_;
  QSize cap_size_;
  int cap_x_, cap_y_;
  int travel_lower_, travel_upper_;
  uint32_t mouse_mode_ = FMM_REALISTIC_CAP;
  QPoint reference_;
  QPoint grab_;
  bool direct_click_ = false;
  bool horizontal_ = false;
};
