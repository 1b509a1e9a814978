// The one-shot sampler's panel: presets box, the eject key that loads a sample, Play, Stop and Loop keys,
// Volume, Pitch and Start Offset knobs, and the status line with the module's caption (shown only while the
// module is powered). Play and Stop are both bound to "Play Status": Play sends 1 and Stop 0, and each is lit
// while the port holds its value. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"

class TModule_OSMTS1;
class TGUI_GClickBtn;
class TGUI_GClickBtnLED;
class TGUI_GPot;
class TGUI_PBox100;

class TModule_OSMTS1_GUI final : public TMod_GUI {
 public:
  explicit TModule_OSMTS1_GUI(TModule_OSMTS1& module);
  ~TModule_OSMTS1_GUI() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  TGUI_GClickBtn& EjectKey() const { return *eject_; }
  TGUI_GClickBtnLED& PlayKey() const { return *play_; }
  TGUI_GClickBtnLED& StopKey() const { return *stop_; }
  TGUI_GLabel& StatusLine() const { return *status_; }
  TGUI_GPot& VolumeKnob() const { return *volume_; }

 private:
  TModule_OSMTS1& sampler_;
  std::unique_ptr<TGUI_GClickBtn> eject_;  // not among the widgets: it only forwards its click
  TGUI_GClickBtnLED* play_ = nullptr;
  TGUI_GClickBtnLED* stop_ = nullptr;
  TGUI_GPot* volume_ = nullptr;
  TGUI_GLabel* status_ = nullptr;
  std::string caption_;  // the last one queued
};
