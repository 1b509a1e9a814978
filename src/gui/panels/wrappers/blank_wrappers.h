// The blank wrappers, which stand in for any module's panel when space matters more than controls: the
// half-size one shows the module's name and its presets box, the mini one only the name (lit while the module
// is powered). A press on either still focuses the module and offers the panel popup. Both keep the name in
// step with renames. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/panels/panel.h"

class TGUI_PBox100;

class TModule_BLANK_WRAPPER_GUI final : public TMod_GUI {
 public:
  TModule_BLANK_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host);
  ~TModule_BLANK_WRAPPER_GUI() override;

  TGUI_PBox100& PresetsBox() const { return *presets_box_; }
  TGUI_GLabel& NameLabel() const { return *name_label_; }

 private:
  TGUI_PBox100* presets_box_;
  TGUI_GLabel* name_label_;
};

class TModule_BLANK_WRAPPER2_GUI final : public TMod_GUI {
 public:
  TModule_BLANK_WRAPPER2_GUI(TModule& module, const kd::CoreCallback& host);
  ~TModule_BLANK_WRAPPER2_GUI() override;

  void PowerOn() override;
  void PowerOff() override;

  TGUI_GLabel& NameLabel() const { return *name_label_; }

 private:
  TGUI_GLabel* name_label_;
};

namespace kd::panels {
// The wrapper panel of types 4 to 13 for a module; null for the types whose panel is not built here.
std::unique_ptr<TMod_GUI> MakeWrapperPanel(TModule& module, uint32_t type);
}  // namespace kd::panels
