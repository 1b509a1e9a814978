// What the panels of the remote controls and the automation LFO share: one assignable column that picks a
// target port through the host's picker, writes its word into the module's Target port, and mirrors that
// port: on every tick it resolves a word that differs from the one shown, binds the column's control to
// the target port and shows the target's names; it lets go of a target whose module is about to be
// destroyed and shows a renamed one again. The Target port is the only stored state. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/module_events.h"

class TGUI_Compo;
class TGUI_GLabel;
class TMod_CPORT;
class TMod_GUI;
class TModule;

namespace kd::panels {

// How a column names its target.
enum class TargetTexts : uint8_t {
  ModuleAndPort,  // "name(17)\r\nport(17)", hint "name : port"
  PortOnly,       // "port(10)", hint "port"
  PortAndModule,  // "(port - name)(26)", hint "port - name"
  ModuleOnly,     // "name(43)", hint "name"; the Target port holds a bare module id
};

// What a column's second line shows, at every tick.
enum class ValueLine : uint8_t {
  None,
  PortValue,   // the target port's value as its text (a plug-in's own text for its parameters)
  PresetName,  // the name of the target module's current preset, "-" for none
};

struct TARGET_STYLE {
  uint32_t mask;  // the picker's selectable and listed kinds
  TargetTexts texts;
  std::string_view none;  // what an unassigned column shows
  bool resetOnDestroy;    // the Target port goes back to none when the target's module is destroyed
  bool followRenames;
  ValueLine value = ValueLine::None;
  int valueLength = 0;         // characters of the value the second line shows
  std::string_view noneValue;  // the second line of an unassigned column
};

// The styles of the panels.
extern const TARGET_STYLE kKnobTargets;     // knobs and switches
extern const TARGET_STYLE kLfoTargets;      // the LFO, which lets go of a destroyed target
extern const TARGET_STYLE kFaderTargets;    // faders
extern const TARGET_STYLE kPadTargets;      // the XY pads' axes
extern const TARGET_STYLE kDisplayTargets;  // the display
extern const TARGET_STYLE kPresetsTargets;  // the presets remote

// The texts of a resolved target.
struct TARGET_TEXTS {
  std::string caption;
  std::string hint;
};
TARGET_TEXTS TargetTextsOf(TargetTexts texts, const TModule* module, const TMod_CPORT& port);

class RemoteTarget {
 public:
  // Binds (or with null unbinds) the column's control to the target port.
  using Binder = std::function<void(TMod_CPORT* port)>;
  // Repeats the names' hint on another widget of the column (the LCD under them).
  using Hinter = std::function<void(std::string_view hint)>;

  // `label` shows the caption and the hint, `value_label` (may be null) the second line.
  RemoteTarget(TMod_GUI& panel, TMod_CPORT& target_port, const TARGET_STYLE& style, Binder bind,
               TGUI_GLabel& label, TGUI_GLabel* value_label = nullptr, Hinter hint = {});

  // The picker, then the chosen port's word posted to the Target port. `before_post` sees the word first.
  void Assign(const std::function<void(uint32_t word)>& before_post = {});
  // The tick: a Target word that differs from the shown one is shown, and the second line follows the
  // target.
  void Follow();
  // Resolves and shows a word; one that resolves to nothing changes nothing.
  void Show(uint32_t word);
  void Clear();
  void OnModuleEvent(ModuleEvent event, TModule& module);
  // The second line's text for the port shown now.
  std::string ValueText() const;

  TModule* TargetModule() const { return target_module_; }
  // The port shown, or null.
  TMod_CPORT* ShownPort() const { return shown_port_; }
  uint32_t ShownWord() const { return shown_; }
  TMod_CPORT& TargetPort() const { return target_port_; }

 private:
  TMod_GUI& panel_;
  TMod_CPORT& target_port_;
  const TARGET_STYLE& style_;
  void SetHint(std::string_view hint);

  Binder bind_;
  Hinter hint_;
  TGUI_GLabel& label_;
  TGUI_GLabel* value_label_;
  TModule* target_module_ = nullptr;
  TMod_CPORT* shown_port_ = nullptr;
  uint32_t shown_ = 0xFFFFFFFF;
};

}  // namespace kd::panels
