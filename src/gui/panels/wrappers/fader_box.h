// The fader box: a wrapper of 6 or 12 vertical faders, each of which the user maps to one control port of
// the module (a press on the LCD strip above a fader opens the module's port picker), with the mapped port's
// name above and its value below, plus a presets box. A module with no more ports than faders is mapped port
// i to fader i at once. The mapping is saved with the panel as "mapping" elements. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gui/panels/wrappers/control_map.h"

class TGUI_GFader;
class TGUI_PBox100;

class TModule_FADERS_WRAPPER_GUI final : public TMappedWrapper_GUI {
 public:
  static constexpr uint32_t kMaxFaders = 16;

  // `type` 10 gives 6 faders, anything else 12.
  TModule_FADERS_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host, uint32_t type);
  ~TModule_FADERS_WRAPPER_GUI() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  // Binds fader `slot` to control port `port`; out-of-range indexes are ignored.
  void MapControl(uint32_t slot, uint32_t port) override;

  uint32_t FaderCount() const { return count_; }
  TGUI_GFader& Fader(uint32_t slot) const { return *faders_.at(slot); }
  TGUI_GLabel& AssignLabel(uint32_t slot) const { return *assign_labels_.at(slot); }
  TGUI_GLabel& ValueLabel(uint32_t slot) const { return *value_labels_.at(slot); }
  TGUI_GLabel& NameLabel() const { return *name_label_; }

 protected:
  void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) override;

 private:
  void ShowValue(uint32_t slot);

  uint32_t count_;
  int start_;
  TGUI_GLabel* name_label_;
  TGUI_PBox100* presets_box_;
  std::array<TGUI_GLabel*, kMaxFaders> assign_labels_{};
  std::array<TGUI_GLabel*, kMaxFaders> value_labels_{};
  std::array<TGUI_GFader*, kMaxFaders> faders_{};
};
