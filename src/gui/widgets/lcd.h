// An LCD screen's face, lit while its module is on. Its text is a companion label placed over it, which
// shows what was queued on it at each refresh tick, and presses on the text act as presses on the screen.
// GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "gui/widgets/widget.h"

class TGUI_GLCD : public TGUI_Compo {
 public:
  // Pictures base + "_ON" and base + "_OFF". Throws when they have no artwork.
  TGUI_GLCD(std::string_view base, const kd::CoreCallback* host);

  void PowerOn() override;
  void PowerOff() override;
  void BlinkTick(uint64_t now_ms) override;
  void Refresh() override;
  void LinkLabel(TGUI_GLabel* label) override;

  bool FaceLit() const { return face_lit_; }
  // The screen's own hint, for the parts of it that its label leaves uncovered.
  using TGUI_Compo::SetHint;
  using TGUI_Compo::SetHintShown;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowFace(bool lit);

  std::string lit_picture_, unlit_picture_;
  bool face_lit_ = false;
};
