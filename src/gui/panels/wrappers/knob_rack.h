// The knob rack: a wrapper that gives every control port of a module but its cut port one knob, in port
// order, with the port's name above and its current value below, plus a presets box. The layout follows the
// module's ports; the rack grows with their number from a half rack of 5 knobs to 7 rows of 13. Blue, green
// and red racks differ only in colour. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/panels/panel.h"

class TGUI_GPot;
class TGUI_PBox100;

class TModule_POTS_WRAPPER_GUI final : public TMod_GUI {
 public:
  // `type` is 7 (blue), 8 (green) or 9 (red).
  TModule_POTS_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host, uint32_t type);
  ~TModule_POTS_WRAPPER_GUI() override;

  // The size class of a knob count.
  static uint32_t GetWidthUnits(uint32_t knobs);
  static uint32_t GetHeightUnits(uint32_t knobs);
  static uint32_t GetCapacity(uint32_t knobs);

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  uint32_t Capacity() const { return static_cast<uint32_t>(slots_.size()); }
  TGUI_GPot& Knob(uint32_t slot) const { return *slots_.at(slot).knob; }
  // Null for a slot without a port.
  TGUI_GLabel* NameLabel(uint32_t slot) const { return slots_.at(slot).name; }
  TGUI_GLabel* ValueLabel(uint32_t slot) const { return slots_.at(slot).value; }
  // The control-port index of a slot; ZN_NONE for a slot without a port.
  uint32_t SlotPort(uint32_t slot) const { return slots_.at(slot).port; }
  TGUI_GLabel& TitleLabel() const { return *title_; }
  TGUI_PBox100& PresetsBox() const { return *presets_box_; }

 private:
  struct Slot {
    uint32_t port;
    TGUI_GPot* knob;
    TGUI_GLabel* name;
    TGUI_GLabel* value;
  };
  void ShowValue(const Slot& slot);

  TGUI_GLabel* title_;
  TGUI_PBox100* presets_box_;
  std::vector<Slot> slots_;
};

// The position 0..1 of a port's current value over its range, through its curve; 0 for an empty range.
float KnobPositionOf(const TMod_CPORT& port);
