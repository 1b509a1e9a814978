// The panels of the remote-control surfaces and of the automation LFO: the surface's own controls laid out
// as every control panel is, plus one assignable column a Target port (an assign key, the target's names on
// an LCD, and the control that the column binds to its target). One implementation over a table of
// layouts. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/panels/control/control_panel.h"
#include "gui/panels/remotes/remote_target.h"

class TModule_RBCLFO;
class TRemoteSurfaceModule;
class TGUI_GLabel;

namespace kd::panels {

// One column: where its widgets stand, by their places in the layout's rows.
struct REMOTE_COLUMN {
  uint32_t targetPort;
  std::optional<size_t> control;  // the row of the control bound to the target; none on the LFO
  size_t assign;                  // the row of the assign key
  std::optional<QPoint> lcd;      // the LCD under the names
  QPoint label;
  uint32_t labelColour;  // 0x00BBGGRR
};

struct REMOTE_PANEL_LAYOUT {
  CONTROL_PANEL_LAYOUT panel;
  const TARGET_STYLE* style;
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
  TGUI_Compo& AssignKey(size_t n) const { return *Widgets().at(layout_columns_.at(n).assign); }

 protected:
  // Runs before a chosen word is posted to a column's Target port.
  virtual void BeforeAssign(uint32_t) {}

 private:
  std::vector<REMOTE_COLUMN> layout_columns_;
  std::vector<TGUI_GLabel*> labels_;
  std::vector<std::unique_ptr<RemoteTarget>> targets_;
  std::optional<ModuleEventSubscription> events_;
};

// The LFO's panel: the remote column without a bound control, its own knobs, selector, mode key, presets
// box, and the rate and over-range lights fed from the module's readouts.
class TModule_RBCLFO_GUI final : public RemotePanel {
 public:
  explicit TModule_RBCLFO_GUI(TModule_RBCLFO& module);

  static constexpr size_t kRateLight = 3, kOverLight = 4;

 protected:
  void FetchReadings() override;
  void BeforeAssign(uint32_t word) override;

 private:
  TModule_RBCLFO& lfo_;
};

}  // namespace kd::panels
