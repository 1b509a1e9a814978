// The popup wrapper: a small panel with the module's name, a presets box, an EDIT button that opens the
// module's own panel in a window of its own, and 0, 4 or 8 assignable knobs, each with an ASSIGN button that
// opens the module's port picker. The window is modal: while it is up the program's other windows take no
// mouse or keys, and the sound goes on. Once opened it is reused: closing it only hides it. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gui/panels/vst/editor_window.h"
#include "gui/panels/wrappers/control_map.h"

class TGUI_GClickBtnLCD;
class TGUI_GPotLED;
class TGUI_PBox100;

class TModule_POPUP_WRAPPER_GUI final : public TMappedWrapper_GUI {
 public:
  static constexpr uint32_t kMaxKnobs = 8;

  // `type` 4 (compact), 5 (x4) or 6 (x8).
  TModule_POPUP_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host, uint32_t type);
  ~TModule_POPUP_WRAPPER_GUI() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  void MapControl(uint32_t slot, uint32_t port) override;
  // Shows the module's own panel in the popup window, building both the first time.
  void OpenPopup();
  void ClosePopup();

  uint32_t KnobCount() const { return count_; }
  TGUI_GPotLED& Knob(uint32_t slot) const { return *knobs_.at(slot); }
  TGUI_GLabel& KnobLabel(uint32_t slot) const { return *knob_labels_.at(slot); }
  TGUI_GClickBtnLCD& PopupButton() const { return *popup_button_; }
  TGUI_GClickBtnLCD& AssignButton(uint32_t slot) const { return *assign_buttons_.at(slot); }
  TGUI_GLabel& NameLabel() const { return *name_label_; }
  // Null but on the x4 wrapper.
  TGUI_GLabel* PresetName() const { return preset_name_; }
  QWidget* PopupWindow() const { return window_.get(); }
  TMod_GUI* HostedPanel() const { return hosted_.get(); }

 private:
  void ShowPresetName();

  uint32_t count_;
  TGUI_GLabel* name_label_;
  TGUI_PBox100* presets_box_;
  TGUI_GClickBtnLCD* popup_button_;
  std::array<TGUI_GLabel*, kMaxKnobs> knob_labels_{};
  std::array<TGUI_GPotLED*, kMaxKnobs> knobs_{};
  std::array<TGUI_GClickBtnLCD*, kMaxKnobs> assign_buttons_{};
  std::array<TGUI_GLabel*, 4> captions_{};  // x4: preset caption, preset name, assign caption, GUI caption
  TGUI_GLabel* preset_name_ = nullptr;
  std::unique_ptr<TModule_VST_WGUI_PANEL2> window_;
  std::unique_ptr<TMod_GUI> hosted_;
  std::unique_ptr<VstOpenEditor> editor_;  // a plug-in's own editor, in place of a hosted panel
};
