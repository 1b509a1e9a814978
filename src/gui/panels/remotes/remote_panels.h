// The panels of the remote-control surfaces and of the automation LFO: the surface's own controls laid out
// as every control panel is, plus one assignable column a Target port (what assigns it: a key, its LCD or a
// zone of the plate; the target's names; the value of the target; the control that the column binds to its
// target). One implementation over a table of layouts. GUI thread only.
#pragma once

#include <QRect>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/panels/control/control_panel.h"
#include "gui/panels/remotes/remote_target.h"

class TModule_RBCLFO;
class TGUI_GLabel;

namespace kd::panels {

// Controls that the control rows do not make: the faders' vertical travel, the XY pad, the LOAD keys
// that show only while their module is on, and a presets box that follows them in the widget list.
struct REMOTE_EXTRA {
  enum Kind : uint8_t { VerticalFader, XYPad, LcdKey, PresetsBox };
  Kind kind;
  QRect area;                    // its rectangle on the panel (a key: its place)
  int lower = 0, upper = 0;      // faders: the cap's travel
  int fixed = 0;                 // faders: the cap's coordinate across
  int marginX = 0, marginY = 0;  // the pad's cursor margins
  uint32_t colour = 0;           // the presets box's digits
};

// A column: what assigns it, where its names and value stand, what it binds.
struct REMOTE_COLUMN {
  uint32_t targetPort;
  std::optional<size_t> control;    // the widget bound to the target (rows first, then the extras)
  bool yAxis = false;               // the pad's vertical axis
  std::optional<size_t> assignKey;  // the row whose release assigns
  std::optional<QRect> assignZone;  // a plate zone whose left press assigns
  std::optional<QPoint> lcd;        // the LCD under the names; its release assigns without a key
  std::string_view lcdStrip = "LCD_DUAL_27";
  QPoint label;
  uint32_t labelColour;  // 0x00BBGGRR
  double labelPoints = 7;
  std::optional<QPoint> valueLabel;
  double valuePoints = 7;
  int labelMinimumHeight = 0;
};

struct REMOTE_PANEL_LAYOUT {
  CONTROL_PANEL_LAYOUT panel;
  const TARGET_STYLE* style;
  std::vector<REMOTE_EXTRA> extras;
  std::vector<REMOTE_COLUMN> columns;
};

class RemotePanel : public ControlPanel {
 public:
  RemotePanel(TModule& module, REMOTE_PANEL_LAYOUT layout);
  ~RemotePanel() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  size_t ColumnCount() const { return targets_.size(); }
  RemoteTarget& Column(size_t n) const { return *targets_.at(n); }
  TGUI_GLabel& ColumnLabel(size_t n) const { return *labels_.at(n); }
  TGUI_GLabel* ValueLabel(size_t n) const { return value_labels_.at(n); }
  // What a click assigns the column through: its key, its LCD, or null for a zone of the plate.
  TGUI_Compo* AssignTrigger(size_t n) const { return triggers_.at(n); }
  void AssignColumn(size_t n);

 protected:
  void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) override;
  // Runs before a chosen word is posted to a column's Target port.
  virtual void BeforeAssign(uint32_t) {}

 private:
  std::vector<REMOTE_COLUMN> layout_columns_;
  std::vector<TGUI_GLabel*> labels_, value_labels_;
  std::vector<TGUI_Compo*> triggers_;
  std::vector<std::unique_ptr<RemoteTarget>> targets_;
  std::optional<ModuleEventSubscription> events_;
};

// The LFO's panel: the remote column without a bound control, its own knobs, selector, mode key, presets
// box, and the rate and over-range lights fed from the module's readouts.
class TModule_RBCLFO_GUI final : public RemotePanel {
 public:
  explicit TModule_RBCLFO_GUI(TModule_RBCLFO& module);

  static constexpr size_t kRateLight = 3, kOverLight = 4, kAssignKey = 8;

 protected:
  void FetchReadings() override;
  void BeforeAssign(uint32_t word) override;

 private:
  TModule_RBCLFO& lfo_;
};

}  // namespace kd::panels
