// The editor panel of a plug-in module: the plug-in's own editor inside a skinned frame. Frames 1 (black)
// and 2 (blue) have a header row with the cut button, level meters, the module's name, the preset and
// program display, the program spinner, the presets box, the store button, two event lights and the options
// button; frame 3 is a thin border with the name and the options button only. The editor sits in a native
// child window placed over the editor area, opened each time the screen places the panel. GUI thread only.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/vst/editor_window.h"
#include "modules/vst/vst_module.h"

class TModule_VST;
class TGUI_GClickBtn;
class TGUI_GClickBtnLED;
class TGUI_GLabel;
class TGUI_GLabelLED;
class TGUI_GLed;
class TGUI_GVumeter;
class TGUI_PBox100;
class TGUI_SpinDigit;

class TModule_VST_WGUI final : public TMod_GUI, public VstEditorPanel {
 public:
  // `type` 1, 2 or 3.
  TModule_VST_WGUI(TModule_VST& module, uint32_t type);
  ~TModule_VST_WGUI() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;
  void LoadRegion() override;
  void ApplyRegion() override;
  void RevealForClosing() override;
  // The panel leaves its screen: the plug-in's editor closes until the panel is placed again.
  void CloseEditor();

  // The handlers of the header.
  void btn_OPTIONSMouseUp();
  void btn_STOREMouseUp(bool overwrite);
  void lbl_PRESETMouseDown();
  void lbl_PROGRAMMouseDown();

  QRect EditorArea() const { return {editor_left_, editor_top_, editor_width_, editor_height_}; }
  TGUI_GLabel* NameLabel() const { return name_label_; }
  TGUI_GLabelLED* PresetLabel() const { return preset_label_; }
  TGUI_GVumeter* InputMeter() const { return input_meter_; }
  TGUI_GVumeter* OutputMeter() const { return output_meter_; }
  TGUI_GLed* SentLed() const { return sent_led_; }
  TGUI_GLed* ReceivedLed() const { return received_led_; }
  const std::string& ShownPresetText() const { return shown_preset_; }
  const std::string& ShownProgramText() const { return shown_program_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) override;

 private:
  void BuildFullHeader();
  void BuildThinHeader();
  // The key that opens the panel's popup under itself when released.
  void AddOptionsButton(std::string_view strip, QPoint at, uint32_t options);
  void PaintFrame(QPainter& painter) const;
  std::string PresetText() const;
  std::string ProgramText() const;

  TModule_VST& vst_;
  uint32_t type_;
  int editor_width_, editor_height_;
  int editor_left_ = 0, editor_top_ = 0;
  int frame_left_ = 0, frame_top_ = 0, frame_width_ = 0;
  bool plain_corners_ = true;
  bool wide_horizontal_ = false, wide_vertical_ = false;
  int display_left_ = -1;
  std::string shown_preset_, shown_program_;
  QPixmap frame_;  // drawn on first paint

  TGUI_GClickBtnLED* cut_button_ = nullptr;
  TGUI_GVumeter* input_meter_ = nullptr;
  TGUI_GVumeter* output_meter_ = nullptr;
  TGUI_GLabel* name_label_ = nullptr;
  TGUI_GLabelLED* preset_label_ = nullptr;
  TGUI_GLabelLED* program_label_ = nullptr;
  TGUI_SpinDigit* program_spinner_ = nullptr;
  TGUI_PBox100* presets_box_ = nullptr;
  TGUI_GClickBtn* store_button_ = nullptr;
  TGUI_GClickBtn* options_button_ = nullptr;
  TGUI_GLed* sent_led_ = nullptr;
  TGUI_GLed* received_led_ = nullptr;
  QWidget* editor_holder_ = nullptr;  // a child of the panel
  std::unique_ptr<TModule_VST_WGUI_PANEL2> editor_window_;
  std::unique_ptr<VstOpenEditor> editor_;
};
