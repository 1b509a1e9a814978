// The external MIDI gear's panel: its name, spinners for the output device, channel and program, the
// presets box with the current preset's name, an ALL NOTES OFF key, the activity light and eight shortcut
// knobs. Each knob can be put on one of the module's own control ports through a picker limited to the
// module; a port sits on one shortcut at most. The choices live in the module's "Shortcut" ports, which the
// panel mirrors at every tick, so presets and files carry them. GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gui/panels/panel.h"

class TGUI_GClickBtnLCD;
class TGUI_GLabel;
class TGUI_GLed;
class TGUI_GPotLED;
class TGUI_PBox100;
class TGUI_SpinDigit;
class TModule_EXTMIDIGEAR;

class TModule_EXTMIDIGEAR_GUI final : public TMod_GUI {
 public:
  explicit TModule_EXTMIDIGEAR_GUI(TModule_EXTMIDIGEAR& module);
  ~TModule_EXTMIDIGEAR_GUI() override;

  static constexpr uint32_t kShortcuts = 8;
  // Places in the widget list ("idc").
  static constexpr size_t kDeviceSpinner = 0, kChannelSpinner = 1, kProgramSpinner = 2, kPresetsBox = 3;
  static constexpr size_t kFirstKnob = 4, kActivityLed = 12;

  // Opens the picker for shortcut i and posts the chosen port to its Shortcut port, unless another
  // shortcut (or this one) carries it already.
  void PickShortcutTarget(uint32_t shortcut);
  void MapShortcut(uint32_t shortcut, uint32_t port);
  void UnmapShortcut(uint32_t shortcut);
  // The control-port index shortcut i shows; ZN_NONE while unmapped.
  uint32_t ShortcutTarget(uint32_t shortcut) const { return targets_[shortcut]; }

  void RefreshTick(uint64_t now_ms) override;
  void PowerOn() override;
  void PowerOff() override;

  TGUI_GPotLED& Knob(uint32_t shortcut) const { return *knobs_[shortcut]; }
  TGUI_GLabel& ShortcutLabel(uint32_t shortcut) const { return *labels_[shortcut]; }
  TGUI_GClickBtnLCD& AssignButton(uint32_t shortcut) const { return *assign_[shortcut]; }
  TGUI_GClickBtnLCD& AllNotesOffButton() const { return *all_notes_off_; }
  TGUI_GLabel& PresetLabel() const { return *preset_label_; }
  TGUI_GLabel& TitleLabel() const { return *title_; }
  TGUI_GLed& ActivityLed() const { return *activity_; }

 private:
  // A key of the panel that is not in the widget list: locking the panel leaves it working.
  TGUI_GClickBtnLCD* AddFreeButton(std::string_view strip, QPoint at);

  TModule_EXTMIDIGEAR& gear_;
  TGUI_GLabel* title_ = nullptr;
  TGUI_GLabel* preset_label_ = nullptr;
  TGUI_GLabel* activity_label_ = nullptr;
  TGUI_GLed* activity_ = nullptr;
  std::array<TGUI_GLabel*, kShortcuts> labels_{};
  std::array<TGUI_GPotLED*, kShortcuts> knobs_{};
  std::array<uint32_t, kShortcuts> targets_{};
  std::array<TGUI_GClickBtnLCD*, kShortcuts> assign_{};
  TGUI_GClickBtnLCD* all_notes_off_ = nullptr;
  std::vector<std::unique_ptr<TGUI_GClickBtnLCD>> buttons_;
};
