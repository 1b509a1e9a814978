// The panels of the mixers, routers, switches, meters, generators and tools. Every one of them is one
// implementation over a table of widget rows (knobs, keys, lights, faders, selectors, digit displays, meters
// and the presets box at fixed places), each bound to the port its row names, with the captions the plate
// prints beside them. Grids and rows of channels are computed from the module's size; a row's place in its
// table is the widget's "idc" in saved documents.
//
// What a module measures (levels, overloads, beats, tempo) stays in the module: a panel fetches the readings
// at its refresh tick and hands them to its lights and meters, so it may be destroyed at any moment. Panels
// with a name label follow renames of their module. Built on the GUI thread by the module's panel request;
// GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/panels/panel.h"
#include "gui/skin/skin.h"

class TMod_CPORT;

namespace kd::panels {

enum class ControlWidget : uint8_t {
  Knob,
  LedKnob,       // a knob with a ring of lights, blank while its module is off
  Toggle,        // a lit key that alternates between on and off at each press
  Momentary,     // a lit key that is on only while it is held
  Led,           // a light the panel drives from a reading; bound to no port
  Fader,         // horizontal
  Selector,      // a row of zones of which one is lit
  DropDown,      // an LCD showing one of `count` pictures, which lists them all when pressed
  DragDigits,    // a seven-segment number turned by dragging
  PresetsBox,    // the module's current preset, with its arrows
  LedBar,        // a bar of lights of which the first n are lit, driven by the panel
  SegmentMeter,  // a row whose lit run grows from its centre, driven by the panel
};

// The port a widget is bound to.
struct PortRef {
  enum Kind : uint8_t { None, Index, Name, Cut, Presets };
  Kind kind = None;
  uint32_t index = 0;
  std::string_view name = {};
};
constexpr PortRef NoPort() { return {}; }
constexpr PortRef PortAt(uint32_t index) { return {PortRef::Index, index}; }
constexpr PortRef PortNamed(std::string_view name) { return {PortRef::Name, 0, name}; }
constexpr PortRef CutPort() { return {PortRef::Cut}; }
constexpr PortRef PresetsPort() { return {PortRef::Presets}; }

struct CONTROL_WIDGET_ROW {
  ControlWidget kind;
  PortRef port;
  QPoint at;
  std::string_view strip = {};
  // Knobs: the frames of positions 0 and 1, the position shown until the first refresh, the drag
  // sensitivities. Faders use `initial`, `lms` and `lds` too; drag digits take `sds` as their second one.
  int first_frame = 8, last_frame = 63;
  float initial = 0.0f;
  float lms = 0.005f, lds = 0.00005f;
  float sds = 0.0f;
  uint32_t options = CO_CONTROL_POPUP;
  // Faders: their rectangle, the cap's travel and its coordinate across it. Selectors: their rectangle.
  QRect area = {};
  int travel_lower = 0, travel_upper = 0, fixed = 0;
  // Selectors: positions and zone width. Drop-downs: pictures. Meters: lights. Drag digits: integer digits.
  // Presets box: colour.
  uint32_t count = 0;
  int zone_width = 0;
  bool large = false;             // presets box: the side-arrow box
  std::string_view hint = {};     // lights and keys: the hint they show
  std::string_view caption = {};  // what the plate prints under it; empty: none
  QRect caption_box = {};         // empty: under the control
};

// A label with the module's name, following renames.
struct NAME_LABEL {
  QPoint at;
  int max_length = 22;
  uint32_t colour = kNameInk;  // 0x00BBGGRR
  bool bold = true;
};

struct CONTROL_PANEL_LAYOUT {
  std::string_view background;  // empty: no artwork (a size that no module builds)
  std::string_view region = "SIMPLE_FRAME";
  uint32_t width = 1, height = 1;
  std::vector<CONTROL_WIDGET_ROW> rows;
  std::optional<NAME_LABEL> name_label;
  std::string_view title = {};          // empty: the module's name as the plate has it
  bool print_title = true;              // false where the name label stands in the title's place
  QRect title_box = {};                 // empty: the plate's own place
  std::vector<skin::Caption> captions;  // printed besides the rows' own (grid numbers, units)
};

// The one implementation of every panel of this family.
class ControlPanel : public TMod_GUI {
 public:
  // Throws when a widget's skin is missing or the module lacks a port that a row names.
  ControlPanel(TModule& module, CONTROL_PANEL_LAYOUT layout);

  // Fetches the module's readings, then refreshes the widgets.
  void RefreshTick(uint64_t now_ms) override;

  const CONTROL_PANEL_LAYOUT& Layout() const { return layout_; }
  // The port bound to the widget at `idc`; null for lights and meters.
  TMod_CPORT* BoundPort(size_t idc) const { return ports_.at(idc); }
  // The label with the module's name; null on panels without one.
  TGUI_GLabel* NameLabel() const { return name_label_; }

  // The widget at `idc` as its class.
  template <typename Widget>
  Widget& At(size_t idc) const {
    return static_cast<Widget&>(*Widgets().at(idc));
  }

 protected:
  // Hands the module's latest readings to the panel's lights and meters; nothing in the base.
  virtual void FetchReadings() {}

 private:
  CONTROL_PANEL_LAYOUT layout_;
  std::vector<TMod_CPORT*> ports_;
  TGUI_GLabel* name_label_ = nullptr;
};

// The layouts that depend on a module's size or shape.
CONTROL_PANEL_LAYOUT VidaMixerLayout(uint32_t channels);
CONTROL_PANEL_LAYOUT RouterLayout(uint32_t n, bool n_to_n, bool n_to_one);
CONTROL_PANEL_LAYOUT MatrixLayout(uint32_t n, bool n_to_n);
CONTROL_PANEL_LAYOUT LargeSwitchLayout(uint32_t ways, bool to_one);
CONTROL_PANEL_LAYOUT SmallSwitchLayout(uint32_t ways);
CONTROL_PANEL_LAYOUT SineGeneratorLayout(uint32_t variant);
CONTROL_PANEL_LAYOUT CrossFaderLayout(bool fader_cross);
CONTROL_PANEL_LAYOUT ConverterLayout(uint32_t variant);

// The grid's n: the module's count held to 4..16.
constexpr uint32_t GridSize(uint32_t n) { return n < 4 ? 4 : n > 16 ? 16 : n; }

}  // namespace kd::panels
