// The preset box: a two-character display with arrow keys that shows and selects the current preset of a
// module's presets port: a bank letter and a digit ("A0" to "J9"), "--" for none, "no" for a module without
// presets. The arrows and a vertical drag (one preset per 100 pixels, one step per move at most) recall the
// next or previous stored preset; a right press opens the module's presets popup; a marked preset blinks.
//
// The position selector: a row of equal zones of which one is lit, setting an integer control port to the
// zone clicked (the switch panels). The panel's background shows through its unlit zones.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/widgets/spinner.h"
#include "gui/widgets/widget.h"

class TMod_PRESETS;

class TGUI_PBox100 : public TGUI_SpinDigit {
 public:
  // `large`: the side-arrow box (left and right keys); otherwise the stacked one (up and down keys).
  TGUI_PBox100(uint32_t colour, const kd::CoreCallback* host, bool large);

  // For a module without a presets port: the box shows "no" and takes no steps.
  void SetNoPresets(bool no_presets) { no_presets_ = no_presets; }
  // Only a module's presets port; the box then knows the module that owns it.
  void BindPort(TMod_CPORT* port) override;
  void FormatValue() override;
  // Recall the next or previous stored preset after or before the number n.
  void StepUp(int n) override;
  void StepDown(int n) override;
  void PowerOn() override;
  void Refresh() override;

  void Mouse_Down(const MOUSE_INPUT& input) override;
  void Mouse_Move(const MOUSE_INPUT& input) override;

  bool NoPresets() const { return no_presets_; }
  TModule* PresetModule() const { return preset_module_; }
  // The preset number shown: the integer part of the value in 7 bits.
  uint32_t Number() const;

 private:
  TMod_PRESETS* Presets() const;

  TModule* preset_module_ = nullptr;
  bool no_presets_ = false;
};

class TGUI_GSelector : public TGUI_Compo {
 public:
  // `lit_strip` holds the lit look of every position side by side; `placement` is the selector's rectangle
  // on the panel. Zone i starts at i x (zone width + gap). Throws when the strip has no artwork.
  TGUI_GSelector(std::string_view lit_strip, const kd::CoreCallback* host, QRect placement, uint32_t count,
                 uint32_t initial, int zone_width, int gap);

  // Any integer port: the position is its control position minus its lower bound.
  void BindPort(TMod_CPORT* port) override;
  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void Mouse_Down(const MOUSE_INPUT& input) override;

  uint32_t Position() const { return position_; }
  uint32_t Count() const { return count_; }
  QRect Zone(uint32_t zone) const { return zones_[zone]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void MoveTo(uint32_t position);

  std::string strip_;
  uint32_t position_;
  uint32_t count_;
  int zone_width_;
  std::vector<QRect> zones_;
};
