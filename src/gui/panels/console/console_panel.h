// The panel of the Z-Uvaver console: sixteen identical channel strips (gain, three equaliser knobs and the
// equaliser's key, PFL, mute, solo, pan, fader, a signal and a peak light, a name) and the master section
// (presets box, master fader, AFL key, two 26-LED meters, a name). The widgets are two tables of rows, a
// strip's and the master's; a widget's place in creation order is its "idc" in saved documents.
//
// The lights and meters show the console's readouts at the refresh tick. A click on a name, or on the plate
// beneath the names, asks the host's rename dialog for a new one (not in performance mode); the names are
// saved in the panel's state as Base64 and kept with the module, so that they outlive the panel. GUI
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gui/panels/panel.h"
#include "modules/control/console/console.h"

class TGUI_GVumeter;
class TGUI_GLed;

namespace kd::panels {
// The label that names a channel (tag 0..15) or the master section (ZN_NONE), and renames it when pressed.
class ChannelNameLabel;
}  // namespace kd::panels

class TModule_KONSOLE_GUI final : public TMod_GUI {
 public:
  // Throws when a widget's skin is missing.
  explicit TModule_KONSOLE_GUI(TModule_KONSOLE& module);
  ~TModule_KONSOLE_GUI() override;

  void RefreshTick(uint64_t now_ms) override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  // Asks for a new name of channel 0..15, or of the master section for ZN_NONE; nothing in performance
  // mode, for another number, or when the user cancels.
  void RenameChannel(uint32_t channel);
  // Presses on the plate at panel pixel `at`: the strip under the names renames.
  void bgnd_Mouse_Down(Qt::MouseButton button, QPoint at);
  // Presses on a name label, with any button: it renames.
  void lbl_Mouse_Down(const kd::panels::ChannelNameLabel& sender, Qt::MouseButton button);

  // The name label of channel 0..15, or of the master section at kd::console::kMasterLabel.
  TGUI_GLabel& NameLabel(uint32_t slot) const { return *labels_.at(slot); }

  static constexpr uint32_t kWidgetsPerStrip = 12;
  static constexpr uint32_t kFirstMasterIdc = 192;

 protected:
  void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildStrip(uint32_t channel);
  void BuildMaster();
  // Shows a name and keeps it with the module.
  void ShowName(uint32_t slot, const std::string& name);
  // Gives the module the names as they are shown.
  void KeepNames();

  TModule_KONSOLE& console_;
  std::array<TGUI_GLabel*, kd::console::kLabelSlots> labels_{};
  std::array<TGUI_GLed*, kd::console::kChannels> signal_{};
  std::array<TGUI_GLed*, kd::console::kChannels> peak_{};
  std::array<TGUI_GVumeter*, 2> meters_{};
};
