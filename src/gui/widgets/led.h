// A two-state lamp on a panel, drawn from a strip of two frames (unlit, lit). Its owner sets the state it
// wants, from any thread (one flag); the panel's refresh tick draws it when it differs from what is shown.
// Everything else runs on the GUI thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "gui/widgets/widget.h"

class TGUI_GLed : public TGUI_Compo {
 public:
  // Throws when the strip has no artwork.
  TGUI_GLed(std::string_view strip, const kd::CoreCallback* host);

  void SetRequestedLit(bool lit) { requested_.store(lit, std::memory_order_relaxed); }
  bool RequestedLit() const { return requested_.load(std::memory_order_relaxed); }
  bool DrawnLit() const { return drawn_; }

  void Refresh() override;
  void PowerOn() override;
  void PowerOff() override;
  void BlinkTick(uint64_t now_ms) override;
  // Focus, and the panel's popup on a right press; an LED offers no control popup and is never locked.
  void Mouse_Down(const MOUSE_INPUT& input) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Draw(bool lit);

  std::string strip_;
  QSize frame_;
  bool drawn_ = false;
  std::atomic<bool> requested_{false};
};
