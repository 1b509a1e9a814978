// The panels of the mixers, routers, switches, meters, generators and tools: their frames and widget lists
// (the saved "idc"), the ports the widgets follow, the readings they fetch from their modules at the refresh
// tick, the name labels that follow renames, and pictures of every panel, powered and not, for the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "framework/control_port.h"
#include "gui/panels/control/control_panels.h"
#include "gui/panels/panel_table.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "modules/control/generators/generators.h"
#include "modules/control/meters/beat_meters.h"
#include "modules/control/meters/level_meters.h"
#include "modules/control/mixers/cross_faders.h"
#include "modules/control/mixers/matrix_mixers.h"
#include "modules/control/mixers/vida_mixers.h"
#include "modules/control/routers/matrix_routers.h"
#include "modules/control/routers/switches.h"
#include "modules/control/tools/label_module.h"
#include "modules/control/tools/utility_tools.h"
#include "modules/missing/missing_module.h"
#include "modules/processing/stereo/stereo_modules.h"
#include "modules/processing/utilities/utilities.h"
#include "support/dsp/table_host.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::test::F;
using Maker = std::function<std::unique_ptr<TModule>(const kd::CoreCallback&)>;

// Builds each control module with its panel on a small host and checks the panel against tables of
// expected frames, widgets and ports. A maker from the case table creates the module only when a
// fixture asks for it, and the fixture then gets the panel from the module. Tests of live readings
// feed blocks through a rig, or set a port, and then call the refresh tick by hand, since widgets
// take up new values there. Widgets are addressed by their index in the panel's list, the saved
// "idc", so their order is checked as closely as their places.
template <typename Module>
Maker Make() {
  return [](const kd::CoreCallback& host) { return std::make_unique<Module>(host); };
}
// The count is copied into the maker, which runs later with the host of the fixture at hand. No
// module exists while the table of cases is being built.
template <typename Module>
Maker Make(uint32_t n) {
  return [n](const kd::CoreCallback& host) { return std::make_unique<Module>(host, n); };
}

// One row per panel variant, not per module class: the same class appears several times with
// different counts.
struct PanelCase {
  const char* name;
  Maker make;
  QSize size;
  // Counts the entries of the panel's widget list. The name label is not among them: vida_mute has
  // a label and yet lists one widget.
  size_t widgets;
  const char* background;
  // Rows that leave out the last member get the plain frame.
  const char* region = "SIMPLE_FRAME";
};

// Sizes are grid cells of 197 x 42 pixels.
constexpr QSize Cells(int w, int h) { return {197 * w, 42 * h}; }
// The small one-cell panels of several families share this region, so it is named once.
constexpr const char* kRound = "RGN_MOD_PHASE_INVERTER";

// The counts follow from the layouts. A mixer has 3 fixed widgets and 2 per channel, so 4 channels
// give 3 + 2 * 4 = 11. A square matrix adds one widget to its grid, 4 * 4 + 1 = 17, and a square
// router adds two, 4 * 4 + 2 = 18. The larger switches have a selector and one gain for each way,
// 1 + 8 = 9.
const PanelCase kPanels[] = {
    {"vida_mixer_4", Make<TModule_CAMOMIXER>(4), Cells(2, 1), 11, "MOD_CAMOMIXER_4_BACK_BMP",
     "RGN_MOD_CAMOMIXER_4"},
    {"vida_mixer_8", Make<TModule_CAMOMIXER>(8), Cells(3, 1), 19, "MOD_CAMOMIXER_8_BACK_BMP",
     "RGN_MOD_CAMOMIXER_8"},
    {"vida_mixer_16", Make<TModule_CAMOMIXER>(16), Cells(4, 1), 35, "MOD_CAMOMIXER_16_BACK_BMP",
     "RGN_MOD_CAMOMIXER_16"},
    {"vida_mixer_32", Make<TModule_CAMOMIXER>(32), Cells(4, 2), 67, "MOD_CAMOMIXER_32_BACK_BMP",
     "RGN_MOD_CAMOMIXER_32"},
    {"vida_gain", Make<TModule_CAMOGAIN>(), Cells(1, 1), 2, "MOD_CAMOGAIN_1_BACK_BMP", "RGN_MOD_CAMOGAIN_1"},
    {"vida_mute", Make<TModule_CAMOMUTE>(), Cells(1, 1), 1, "MOD_CAMOMUTE_1_BACK_BMP", "RGN_MOD_CAMOGAIN_1"},
    {"cross_fader", Make<TModule_CROSSFADER>(), Cells(1, 2), 1, "MOD_CROSS_FADER_BACK_BMP"},
    {"fader_cross", Make<TModule_FADERCROSS>(), Cells(1, 2), 1, "MOD_FADER_CROSS_BACK_BMP"},
    {"matrix_mixer_1x4", Make<TModule_MATRIX_1TON>(4), Cells(1, 2), 5, "MOD_MATRIX_1X4_BACK_BMP"},
    {"matrix_mixer_1x8", Make<TModule_MATRIX_1TON>(8), Cells(2, 2), 9, "MOD_MATRIX_1X8_BACK_BMP"},
    {"matrix_mixer_1x16", Make<TModule_MATRIX_1TON>(16), Cells(2, 2), 17, "MOD_MATRIX_1X16_BACK_BMP"},
    {"matrix_mixer_4x4", Make<TModule_MATRIX_NTON>(4), Cells(1, 5), 17, "MOD_MATRIX_4X4_BACK_BMP"},
    {"matrix_mixer_8x8", Make<TModule_MATRIX_NTON>(8), Cells(2, 9), 65, "MOD_MATRIX_8X8_BACK_BMP"},
    {"matrix_mixer_16x16", Make<TModule_MATRIX_NTON>(16), Cells(2, 9), 257, "MOD_MATRIX_16X16_BACK_BMP"},
    {"router_1x4", Make<TModule_ROUTER_1TON>(4), Cells(1, 2), 6, "MOD_ROUTER_1X4_BACK_BMP"},
    {"router_1x8", Make<TModule_ROUTER_1TON>(8), Cells(2, 2), 10, "MOD_ROUTER_1X8_BACK_BMP"},
    {"router_1x16", Make<TModule_ROUTER_1TON>(16), Cells(2, 2), 18, "MOD_ROUTER_1X16_BACK_BMP"},
    {"router_4x1", Make<TModule_ROUTER_NTO1>(4), Cells(1, 2), 6, "MOD_ROUTER_4X1_BACK_BMP"},
    {"router_8x1", Make<TModule_ROUTER_NTO1>(8), Cells(2, 2), 10, "MOD_ROUTER_8X1_BACK_BMP"},
    {"router_16x1", Make<TModule_ROUTER_NTO1>(16), Cells(2, 2), 18, "MOD_ROUTER_16X1_BACK_BMP"},
    {"router_4x4", Make<TModule_ROUTER_NTON>(4), Cells(1, 5), 18, "MOD_ROUTER_4X4_BACK_BMP"},
    {"router_8x8", Make<TModule_ROUTER_NTON>(8), Cells(2, 9), 66, "MOD_ROUTER_8X8_BACK_BMP"},
    {"router_16x16", Make<TModule_ROUTER_NTON>(16), Cells(2, 9), 258, "MOD_ROUTER_16X16_BACK_BMP"},
    {"switch_2_to_1", Make<TModule_SWITCH2>(2), Cells(1, 1), 1, "MOD_2WAY_SWITCH_BACK_BMP",
     "RGN_MOD_SWITCH2"},
    {"switch_4_to_1", Make<TModule_SWITCH2>(4), Cells(2, 1), 1, "MOD_4WAY_SWITCH_BACK_BMP",
     "RGN_MOD_SWITCH4"},
    {"switch_2_way", Make<TModule_SWITCH>(2), Cells(1, 1), 1, "MOD_2WAY_SWITCH_BACK_BMP", "RGN_MOD_SWITCH2"},
    {"switch_4_way", Make<TModule_SWITCH>(4), Cells(2, 1), 1, "MOD_4WAY_SWITCH_BACK_BMP", "RGN_MOD_SWITCH4"},
    {"switch_8_to_1", Make<TModule_SWITCH4>(8), Cells(4, 2), 9, "MOD_8TO1_SWITCH_BACK_BMP",
     "RGN_MOD_SWITCH8"},
    {"switch_16_to_1", Make<TModule_SWITCH4>(16), Cells(4, 2), 17, "MOD_16TO1_SWITCH_BACK_BMP",
     "RGN_MOD_SWITCH8"},
    {"switch_8_way", Make<TModule_SWITCH3>(8), Cells(4, 2), 9, "MOD_8WAY_SWITCH_BACK_BMP", "RGN_MOD_SWITCH8"},
    {"switch_16_way", Make<TModule_SWITCH3>(16), Cells(4, 2), 17, "MOD_16WAY_SWITCH_BACK_BMP",
     "RGN_MOD_SWITCH8"},
    {"peak_meter", Make<TModule_PEAKMETER>(), Cells(1, 1), 1, "MOD_PEAK_METER_BACK_BMP", kRound},
    {"rms_meter", Make<TModule_RMSMETER>(), Cells(1, 1), 1, "MOD_PEAK_METER_BACK_BMP", kRound},
    {"presence_meter", Make<TModule_PRESENCEMETER>(), Cells(1, 1), 16, "MOD_PRESENCE_METER_BACK_BMP", kRound},
    {"phase_meter", Make<TModule_PHASEMETER>(), Cells(1, 1), 1, "MOD_PHASE_METER_BACK_BMP", kRound},
    {"beat_meter", Make<TModule_BEATMETER>(), Cells(1, 2), 4, "MOD_BEAT_METER_BACK_BMP",
     "RGN_MOD_BEAT_METER"},
    {"bpm_meter", Make<TModule_BPMMETER>(), Cells(1, 2), 4, "MOD_BPM_METER_BACK_BMP", "RGN_MOD_BEAT_METER"},
    {"white_noise", Make<TModule_WHITEGEN>(), Cells(1, 1), 2, "MOD_WHITEGEN_BACK_BMP"},
    {"pink_noise", Make<TModule_PINKGEN>(), Cells(1, 1), 2, "MOD_PINKGEN_BACK_BMP"},
    {"brown_noise", Make<TModule_BROWNGEN>(), Cells(1, 1), 2, "MOD_BROWNGEN_BACK_BMP"},
    {"sine_mk1", Make<TModule_SINTESTGEN1>(), Cells(1, 1), 3, "MOD_SINTESTGEN1_BACK_BMP"},
    {"sine_mk2", Make<TModule_SINTESTGEN2>(), Cells(1, 1), 3, "MOD_SINTESTGEN2_BACK_BMP"},
    {"stress_tool", Make<TModule_STRESS_TOOL>(), Cells(1, 1), 3, "MOD_STRESS_TOOL_BACK_BMP"},
    {"pseudo_stereo", Make<TModule_PSEUDOSTEREO>(), Cells(1, 1), 1, "MOD_PSEUDO_STEREO_BACK_BMP", kRound},
    {"stereo_balance", Make<TModule_STEREOBALANCE>(), Cells(1, 1), 1, "MOD_STEREO_BALANCE_BACK_BMP", kRound},
    {"stereo_pan", Make<TModule_STEREOPAN>(), Cells(1, 1), 1, "MOD_STEREO_PAN_BACK_BMP", kRound},
    {"averager", Make<TModule_AVERAGER_NTO1>(), Cells(1, 1), 0, "MOD_AVERAGER_NTO1_BACK_BMP", kRound},
    {"phase_inverter", Make<TModule_PHASEINVERT>(), Cells(1, 1), 0, "MOD_PHASE_INVERTER_BACK_BMP", kRound},
    {"lr_to_ms", Make<TModule_CONVERT_LRMS>(), Cells(1, 1), 0, "MOD_CONVERT_LRMS_BACK_BMP", kRound},
    {"ms_to_lr", Make<TModule_CONVERT_MSLR>(), Cells(1, 1), 0, "MOD_CONVERT_MSLR_BACK_BMP", kRound},
    {"missing_module",
     [](const kd::CoreCallback& host) { return std::make_unique<TModule_MISSING>(host, 2, 2, 1, 0); },
     Cells(2, 2), 0, "MOD_MISSING_BACK2_BMP"},
};

// The core as the panels' modules need it: the conversion unit's gain tables, port registration and the
// module-event listeners.
struct Host {
  // The listener handlers capture this, so a Host must stay at its address for as long as its
  // callback is in use.
  Host() {
    callback.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { module_events.Add(l); });
    callback.Serve(kd::CCB_REMOVE_MODULE_LISTENER,
                   [this](MODULE_EVENT_LISTENER& l) { module_events.Remove(l); });
    // Port registration has to be served because the modules ask for it, but these tests keep no
    // record of the ports.
    callback.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    callback.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
  }
  // Must be declared before callback, which is a reference into it and is bound in declaration
  // order.
  kd::test::TableHost tables;
  kd::CoreCallback& callback = tables.callback;
  // Listeners added through the callback end up here, so a test can send a module event straight
  // to this host's panels.
  kd::ModuleEventListeners module_events;
};

// Posts reach the port's value at once, as the next block would take them.
void TakePostsAtOnce(TMod_CPORT& port) {
  // Replaces the port's post hook. The position goes through the port's own curve before it is
  // stored, and the requested time is ignored, so a test can read the new value right after a
  // mouse event.
  port.postValue = [](TMod_CPORT& target, PostTime, kd::ControlValue position) {
    target.curveToValue(target, position);
    target.SetValue(position);
  };
}

// Members are built from top to bottom and destroyed in reverse: the application must exist before
// any widget, and the module needs its host for as long as it lives. The panel pointer comes from
// the module and is not deleted here.
struct Fixture {
  explicit Fixture(const Maker& make) : module(make(host.callback)) {
    // The makers must be installed before GetGUI is called, because the module gets its panel
    // through them.
    InstallPanelMakers();
    panel = dynamic_cast<TMod_GUI*>(module->GetGUI());
    // An ASSERT cannot be used in a constructor, so a missing panel ends the test with an
    // exception instead of a null dereference further on.
    if (!panel) throw std::logic_error("no panel");
  }
  // The cast is to a reference, so a panel of another class throws std::bad_cast and the test
  // fails at this point.
  template <typename Panel>
  Panel& As() const {
    return dynamic_cast<Panel&>(*panel);
  }
  kd::panels::ControlPanel& Control() const { return As<kd::panels::ControlPanel>(); }
  // Sets the module's flag before the panel is told, so the panel finds a powered module when it
  // switches on.
  void PowerOn() {
    module->powered = true;
    panel->PowerOn();
  }

  // Stands first so that the application is up before the module and its panel are made.
  QApplication& application = kd::test::TestApplication();
  Host host;
  std::unique_ptr<TModule> module;
  TMod_GUI* panel = nullptr;
};

// Returns a reference into the static table, which stays valid for the whole run. A misspelt name
// throws, so it cannot pass as an empty case.
const PanelCase& Case(std::string_view name) {
  for (const PanelCase& c : kPanels) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no such panel case");
}

// Runs over the whole table without power or a refresh, so it checks the panels just as they are
// built.
TEST(ControlPanels, EveryModuleGetsItsFrameAndWidgetList) {
  for (const PanelCase& c : kPanels) {
    Fixture f(c.make);
    EXPECT_EQ(f.panel->size(), c.size) << c.name;
    EXPECT_EQ(f.panel->BackgroundName(), c.background) << c.name;
    EXPECT_EQ(f.panel->RegionName(), c.region) << c.name;
    // Stops the test on a wrong count, because the loop below indexes the list up to the expected
    // number.
    ASSERT_EQ(f.panel->Widgets().size(), c.widgets) << c.name;
    // Both rectangles are in the panel's own coordinates, so a widget that sticks out by a single
    // pixel fails.
    for (size_t idc = 0; idc < c.widgets; ++idc)
      EXPECT_TRUE(f.panel->rect().contains(f.panel->Widgets()[idc]->geometry())) << c.name << " idc " << idc;
  }
}

// One widget of a panel as its row gives it: place, port ("" for none, "cut" for the mute port), initial
// position, drag sensitivities and options; faders also their area's size and the cap's first place.
struct Row {
  // The kind picks the widget class to expect and the extra checks for it. Toggle and Momentary
  // share one class and differ only in its toggle flag.
  enum Kind { Knob, Toggle, Momentary, Fader, Led, Digits, Meter, Segments, Selector } kind;
  QPoint at;
  const char* port;
  // Most controls open their own popup. Lights and meters override this, as their readings have to
  // be refreshed each time.
  uint32_t options = CO_CONTROL_POPUP;
  float initial = 0, lms = 0, lds = 0;
  QSize size = {};
  QPoint cap = {};
  // Holds a different number for each kind: digit positions, lights of a bar or positions of a
  // selector. Other kinds leave it at 0 and it is not compared.
  uint32_t count = 0;  // digits, lights or positions
};
// The rows stand in idc order and must cover the whole widget list, as the test compares the two
// sizes first.
struct RowsCase {
  const char* name;
  std::vector<Row> rows;
};

// The faders all start in the middle and share their sensitivities, so a caller gives only the
// place, the port, the area and the cap.
Row FaderRow(QPoint at, const char* port, QSize size, QPoint cap) {
  return {.kind = Row::Fader,
          .at = at,
          .port = port,
          .initial = 0.5f,
          .lms = 0.005f,
          .lds = 0.0005f,
          .size = size,
          .cap = cap};
}
// The tempo detectors' knobs, idc 1 to 3.
std::vector<Row> DetectorKnobs(Row display) {
  // The display takes idc 0 and is the one row in which the two detectors differ. The knobs stand
  // 44 pixels apart: 45, 89 and 133.
  return {
      display,
      {.kind = Row::Knob, .at = {45, 52}, .port = "Hi-Pass", .initial = 0, .lms = 0.002f, .lds = 0.0002f},
      {.kind = Row::Knob, .at = {89, 52}, .port = "Low-Pass", .initial = 1, .lms = 0.002f, .lds = 0.0002f},
      {.kind = Row::Knob,
       .at = {133, 52},
       .port = "Sensitivity",
       .initial = 0.5f,
       .lms = 0.002f,
       .lds = 0.0002f}};
}

// The sine generators' rows; the frequency knob starts where its variant says.
std::vector<Row> SineRows(float frequency) {
  // Amplitude is idc 0, frequency idc 1 and the mute key idc 2. The frequency knob has the finer
  // lds, 0.00001 against 0.00005.
  return {{.kind = Row::Knob,
           .at = {109, 10},
           .port = "Amplitude",
           .initial = 0.68f,
           .lms = 0.005f,
           .lds = 0.00005f},
          {.kind = Row::Knob,
           .at = {154, 10},
           .port = "Frequency",
           .initial = frequency,
           .lms = 0.005f,
           .lds = 0.00001f},
          {.kind = Row::Toggle, .at = {9, 15}, .port = "cut"}};
}
// The presence meter's signal lights, then its clip lights, 14 pixels apart.
std::vector<Row> PresenceRows() {
  std::vector<Row> rows;
  // The outer loop runs over the two lines of lights, so signal lights get idc 0 to 7 and clip
  // lights 8 to 15. The last light of a line stands at x = 53 + 14 * 7 = 151.
  for (int top : {16, 27}) {
    for (int i = 0; i < 8; ++i)
      rows.push_back({.kind = Row::Led, .at = {53 + 14 * i, top}, .port = "", .options = CO_ALWAYS_REFRESH});
  }
  return rows;
}

// The noise generators' level knob.
Row NoiseLevel(QPoint at) {
  // The white and brown generators use this row at different places, and the position and
  // sensitivities stay the same.
  return {.kind = Row::Knob, .at = at, .port = "Amplitude", .initial = 0.68f, .lms = 0.005f, .lds = 0.00005f};
}

TEST(ControlPanels, WidgetsSitAndTuneAsTheirRows) {
  // Caps start at lower + 0.5 * (upper - lower), truncated, at the fixed coordinate.
  const Row cross = FaderRow({7, 18}, "Position", {182, 48}, {83, 7});
  // A meter opens the control popup as other controls do, and is also refreshed at every tick.
  constexpr uint32_t kMeterOptions = CO_CONTROL_POPUP | CO_ALWAYS_REFRESH;
  // The peak and RMS panels carry the same bar, so one row serves both.
  const Row level_bar = {
      .kind = Row::Meter, .at = {36, 24}, .port = "", .options = kMeterOptions, .count = 14};
  // Each case lists its panel's whole widget list, in idc order.
  const RowsCase cases[] = {
      {"vida_mute", {{.kind = Row::Toggle, .at = {19, 4}, .port = "cut"}}},
      {"brown_noise", {NoiseLevel({19, 13}), {.kind = Row::Toggle, .at = {172, 14}, .port = "cut"}}},
      {"white_noise", {NoiseLevel({13, 9}), {.kind = Row::Toggle, .at = {168, 6}, .port = "cut"}}},
      {"sine_mk1", SineRows(0.0199546f)},
      {"sine_mk2", SineRows(0.0723323f)},
      {"peak_meter", {level_bar}},
      {"rms_meter", {level_bar}},
      {"phase_meter", {{.kind = Row::Segments, .at = {41, 24}, .port = "", .options = kMeterOptions}}},
      {"presence_meter", PresenceRows()},
      {"cross_fader", {cross}},
      {"fader_cross", {cross}},
      {"pseudo_stereo", {FaderRow({33, 15}, "Position", {130, 25}, {62, 1})}},
      {"stereo_balance", {FaderRow({33, 15}, "Balance", {130, 25}, {62, 1})}},
      {"stereo_pan", {FaderRow({33, 15}, "Pan", {130, 25}, {62, 1})}},
      {"vida_gain",
       {{.kind = Row::Knob,
         .at = {32, 13},
         .port = "Volume",
         .initial = 0.612903178f,
         .lms = 0.005f,
         .lds = 0.00005f},
        {.kind = Row::Led, .at = {62, 4}, .port = "", .options = CO_ALWAYS_REFRESH}}},
      {"pink_noise",
       {{.kind = Row::Knob,
         .at = {19, 13},
         .port = "Amplitude",
         .initial = 0.68f,
         .lms = 0.005f,
         .lds = 0.00005f},
        {.kind = Row::Toggle, .at = {172, 14}, .port = "cut"}}},
      {"stress_tool",
       {{.kind = Row::Toggle, .at = {116, 15}, .port = "Constant Mode"},
        {.kind = Row::Momentary, .at = {149, 15}, .port = "Burst Mode"},
        {.kind = Row::Digits, .at = {25, 12}, .port = "Stress Amount", .lds = 0.01f, .count = 3}}},
      {"switch_2_way", {{.kind = Row::Selector, .at = {11, 14}, .port = "Position", .count = 2}}},
      {"switch_4_to_1", {{.kind = Row::Selector, .at = {11, 14}, .port = "Position", .count = 4}}},
      {"bpm_meter",
       DetectorKnobs({.kind = Row::Led, .at = {147, 23}, .port = "", .options = CO_ALWAYS_REFRESH})},
      {"beat_meter", DetectorKnobs({.kind = Row::Meter,
                                    .at = {41, 24},
                                    .port = "",
                                    .options = CO_CONTROL_POPUP | CO_ALWAYS_REFRESH,
                                    .count = 13})},
  };
  for (const RowsCase& c : cases) {
    // The panel is neither powered nor refreshed, so the positions read below are the initial ones
    // and not yet those of the ports.
    Fixture f(Case(c.name).make);
    auto& panel = f.Control();
    // The rows and the widgets are indexed together below, so their counts must agree first.
    ASSERT_EQ(panel.Widgets().size(), c.rows.size()) << c.name;
    for (size_t idc = 0; idc < c.rows.size(); ++idc) {
      const Row& e = c.rows[idc];
      TGUI_Compo& widget = *panel.Widgets()[idc];
      const std::string where = std::string(c.name) + " idc " + std::to_string(idc);
      EXPECT_EQ(widget.pos(), e.at) << where;
      EXPECT_EQ(widget.Options(), e.options) << where;
      const std::string port = e.port;
      // An empty name means that no port may be bound: such a widget shows a reading that the
      // panel fetches, or a state of its own.
      if (port.empty()) {
        EXPECT_EQ(panel.BoundPort(idc), nullptr) << where;
      } else if (port == "cut") {
        // "cut" is a mark of this table and not a port name. The port is compared by identity with
        // the one the module mutes through.
        EXPECT_EQ(panel.BoundPort(idc), f.module->cutPort) << where;
      } else {
        // Guards the next line, which reads the name through the pointer.
        ASSERT_NE(panel.BoundPort(idc), nullptr) << where;
        EXPECT_EQ(panel.BoundPort(idc)->name, port) << where;
      }
      switch (e.kind) {
        case Row::Knob: {
          // A widget of the wrong class makes the reference cast throw, so the kind is checked
          // along with the values.
          auto& knob = dynamic_cast<TGUI_GPot&>(widget);
          EXPECT_FLOAT_EQ(knob.Position(), e.initial) << where;
          EXPECT_FLOAT_EQ(knob.lms, e.lms) << where;
          EXPECT_FLOAT_EQ(knob.lds, e.lds) << where;
          break;
        }
        case Row::Toggle:
        case Row::Momentary:
          // One class serves both kinds of key, and only the flag tells a key that latches from
          // one that acts while held.
          EXPECT_EQ(dynamic_cast<TGUI_GClickBtnLED&>(widget).toggle, e.kind == Row::Toggle) << where;
          break;
        case Row::Fader: {
          auto& fader = dynamic_cast<TGUI_GFader&>(widget);
          EXPECT_TRUE(fader.Horizontal()) << where;
          EXPECT_EQ(fader.size(), e.size) << where;
          // The cap's place is checked as well as the position, since it depends on the area and
          // on rounding down.
          EXPECT_EQ(fader.CapRect().topLeft(), e.cap) << where;
          EXPECT_FLOAT_EQ(fader.Position(), e.initial) << where;
          EXPECT_FLOAT_EQ(fader.lms, e.lms) << where;
          EXPECT_FLOAT_EQ(fader.lds, e.lds) << where;
          break;
        }
        case Row::Led:
          EXPECT_NE(dynamic_cast<TGUI_GLed*>(&widget), nullptr) << where;
          break;
        case Row::Digits: {
          auto& digits = dynamic_cast<TGUI_GDragDigit&>(widget);
          EXPECT_EQ(digits.Positions(), e.count) << where;
          // The digits keep their sensitivity in sds, and the row carries the expected value in
          // its lds field.
          EXPECT_FLOAT_EQ(digits.sds, e.lds) << where;
          break;
        }
        case Row::Meter:
          EXPECT_EQ(dynamic_cast<TGUI_GVumeter&>(widget).LedCount(), e.count) << where;
          break;
        case Row::Segments:
          // Only the class is left to check here, as place, options and port were compared above.
          EXPECT_NE(dynamic_cast<TGUI_GSmeter*>(&widget), nullptr) << where;
          break;
        case Row::Selector:
          EXPECT_EQ(dynamic_cast<TGUI_GSelector&>(widget).Count(), e.count) << where;
          break;
      }
    }
  }
}

// With the first frame at 8 and the last at 63, as the two bpm_meter rows show for positions 0 and
// 1, a position of 0.5 gives 8 + 55 * 0.5 = 35.5, which rounds up to the 36 of the beat meter.
TEST(ControlPanels, KnobsStartOnTheFrameOfTheirInitialPosition) {
  // first + (last - first) * initial, halves up.
  const struct {
    const char* name;
    size_t idc;
    int frame;
  } cases[] = {{"vida_gain", 0, 42},       {"pink_noise", 0, 45}, {"switch_8_way", 1, 64},
               {"switch_16_to_1", 16, 64}, {"bpm_meter", 1, 8},   {"bpm_meter", 2, 63},
               {"beat_meter", 3, 36}};
  for (const auto& c : cases) {
    Fixture f(Case(c.name).make);
    // Without a refresh the frame comes from the initial position alone, and the port's value
    // plays no part.
    EXPECT_EQ(f.Control().At<TGUI_GPot>(c.idc).Frame(), c.frame) << c.name << " " << c.idc;
  }
}

TEST(ControlPanels, NameLabelsSitAndShortenAsTheirPanelsSay) {
  // The maximum length goes with the room on the panel: the two-cell switch_4_way allows 42
  // characters, where the one-cell panels allow 18 to 23.
  const struct {
    const char* name;
    QPoint at;
    int max_length;
    bool bold;
  } cases[] = {{"switch_2_way", {15, 3}, 22, true},   {"switch_4_way", {15, 3}, 42, true},
               {"cross_fader", {12, 7}, 22, true},    {"pseudo_stereo", {35, 4}, 22, true},
               {"stereo_balance", {35, 4}, 22, true}, {"stereo_pan", {35, 4}, 22, true},
               {"vida_gain", {74, 4}, 18, false},     {"bpm_meter", {35, 4}, 23, true},
               {"beat_meter", {35, 4}, 23, true},     {"vida_mute", {70, 4}, 18, false},
               {"phase_meter", {35, 4}, 23, true},    {"peak_meter", {35, 4}, 22, true},
               {"rms_meter", {35, 4}, 22, true}};
  for (const auto& c : cases) {
    Fixture f(Case(c.name).make);
    TGUI_GLabel* label = f.Control().NameLabel();
    // The label is not in the widget list and can be null, so this must hold before it is read.
    ASSERT_NE(label, nullptr) << c.name;
    EXPECT_EQ(label->pos(), c.at) << c.name;
    EXPECT_EQ(label->MaxLength(), c.max_length) << c.name;
    EXPECT_EQ(label->font().bold(), c.bold) << c.name;
    // The fixture was not powered, so the label is lit with the power off too.
    EXPECT_TRUE(label->Lit()) << c.name;
  }
  // The larger switches have no name label. The temporary fixture lives to the end of this
  // statement, so the pointer is compared before the panel is gone.
  EXPECT_EQ(Fixture(Case("switch_8_way").make).Control().NameLabel(), nullptr);
}

TEST(VidaMixerPanel, ChannelsSitInColumnsAndBindTheirGains) {
  Fixture four(Case("vida_mixer_4").make);
  auto& panel = four.As<TModule_CAMOMIXER_GUI>();
  const int lefts[] = {55, 113, 171, 229};
  for (uint32_t j = 0; j < 4; ++j) {
    const size_t knob = panel.KnobIdc(j);
    // Idc 0 to 2 hold the preset box, the master knob and the master light, then knob and light
    // alternate. Channel 3, j = 2, therefore has its knob at 3 + 2 * 2 = 7.
    EXPECT_EQ(knob, 3 + 2 * j);
    EXPECT_EQ(panel.Widgets()[knob]->pos(), QPoint(lefts[j], 13)) << j;
    EXPECT_EQ(panel.BoundPort(knob)->name, "Chan " + std::to_string(j + 1) + " Gain") << j;
    EXPECT_FLOAT_EQ(panel.At<TGUI_GPot>(knob).Position(), 23.0f / 27.0f);
    // The light has no port. It shows a reading that the panel fetches from the module at the
    // tick.
    EXPECT_EQ(panel.BoundPort(panel.LedIdc(j)), nullptr);
    EXPECT_EQ(panel.Widgets()[panel.LedIdc(j)]->Options(), uint32_t{CO_ALWAYS_REFRESH});
  }
  EXPECT_EQ(panel.Widgets()[TModule_CAMOMIXER_GUI::kMasterKnob]->pos(), QPoint(340, 13));
  EXPECT_EQ(panel.BoundPort(TModule_CAMOMIXER_GUI::kMasterKnob)->name, "Master Volume");
  EXPECT_FLOAT_EQ(panel.At<TGUI_GPot>(TModule_CAMOMIXER_GUI::kMasterKnob).Position(), 22.0f / 27.0f);
  // The preset box is bound to the module's presets object and not to an entry of its control
  // ports.
  EXPECT_EQ(panel.BoundPort(0), four.module->presets.get());
  EXPECT_EQ(panel.Widgets()[TModule_CAMOMIXER_GUI::kMasterLed]->HintText(), "Over (Master)");

  Fixture thirty_two(Case("vida_mixer_32").make);
  auto& large = thirty_two.As<TModule_CAMOMIXER_GUI>();
  // Channel 17 is the first knob of the second row, under channel 1.
  EXPECT_EQ(large.KnobIdc(0), 3u);
  // With two rows the idc runs down each column: both knobs first, 3 and 4, then both lights, 5
  // and 6. Saved idc values depend on this order, so it must not be changed to run along the rows.
  EXPECT_EQ(large.KnobIdc(16), 4u);
  EXPECT_EQ(large.LedIdc(0), 5u);
  EXPECT_EQ(large.LedIdc(16), 6u);
  // The second row stands one grid cell lower, 13 + 42 = 55, at the same x as channel 1.
  EXPECT_EQ(large.Widgets()[large.KnobIdc(16)]->pos(), QPoint(32, 55));
  EXPECT_EQ(large.Widgets()[large.KnobIdc(0)]->pos(), QPoint(32, 13));
  EXPECT_EQ(large.BoundPort(large.KnobIdc(16))->name, "Chan 17 Gain");
  EXPECT_EQ(large.BoundPort(large.KnobIdc(31))->name, "Chan 32 Gain");
  EXPECT_EQ(large.Widgets()[large.LedIdc(0)]->HintText(), "Over (chan 1)");
  // The two rows word their hints differently, and the test holds each to its own text.
  EXPECT_EQ(large.Widgets()[large.LedIdc(16)]->HintText(), "Clip Chan 17");
}

TEST(VidaMixerPanel, OverLightsShowTheLastBlockAtTheRefreshTick) {
  Fixture f(Case("vida_mixer_4").make);
  auto& panel = f.As<TModule_CAMOMIXER_GUI>();
  // The rig runs the module in blocks of 32 samples at 48 kHz, one block per Step.
  kd::test::BlockRig rig(*f.module, 48000, 32);
  f.PowerOn();
  auto& second = panel.At<TGUI_GLed>(panel.LedIdc(1));
  auto& master = panel.At<TGUI_GLed>(TModule_CAMOMIXER_GUI::kMasterLed);
  // Channel 2 at 0 dB over full scale; the master at its -3 dB default stays below it.
  std::fill(rig.Input(8).begin(), rig.Input(8).end(), 1.2f);
  // At 0 dB the channel passes 1.2 unchanged, which is over 1. The master's -3 dB is a factor of
  // about 0.71, so it reaches only about 0.85 and its light stays dark.
  ASSERT_EQ(rig.Step(), 0);
  EXPECT_FALSE(second.DrawnLit());  // nothing is drawn before the tick
  f.panel->RefreshTick(100);
  EXPECT_TRUE(second.DrawnLit());
  EXPECT_FALSE(master.DrawnLit());
  kd::test::SaveToGallery(*f.panel, "control_vida_mixer_4_over");
  // A light on channel 1 would mean that the readings had been shifted or shared between channels.
  EXPECT_FALSE(panel.At<TGUI_GLed>(panel.LedIdc(0)).DrawnLit());
  std::fill(rig.Input(8).begin(), rig.Input(8).end(), 0.0f);
  ASSERT_EQ(rig.Step(), 0);
  // One quiet block and a tick put the light out, so it follows the last block and does not latch.
  f.panel->RefreshTick(200);
  EXPECT_FALSE(second.DrawnLit());
}

TEST(ControlPanels, MuteKeysBindTheCutPort) {
  Fixture mute(Case("vida_mute").make);
  EXPECT_EQ(mute.Control().BoundPort(0), mute.module->cutPort);
  // The mute port is also one of the module's ordinary control ports, so saved values and the key
  // reach the same object.
  EXPECT_EQ(mute.module->cutPort, mute.module->controlPorts[0].get());
  EXPECT_TRUE(mute.Control().At<TGUI_GClickBtnLED>(0).toggle);
  // The mute key is the last widget of each generator: idc 1 after a single level knob, idc 2
  // after the sine generators' two knobs.
  for (const auto& [name, idc] :
       {std::pair{"white_noise", 1}, {"pink_noise", 1}, {"brown_noise", 1}, {"sine_mk1", 2}}) {
    Fixture f(Case(name).make);
    // Without this check two null pointers would compare equal on the next line.
    ASSERT_NE(f.module->cutPort, nullptr) << name;
    EXPECT_EQ(f.Control().BoundPort(idc), f.module->cutPort) << name;
    EXPECT_EQ(f.Control().BoundPort(0)->name, "Amplitude") << name;
  }
}

// Asks the layout functions directly, since no module is built with these counts and so no fixture
// could reach them.
TEST(ControlPanels, SizesNoModuleBuildsFallBackAsTheirFamiliesSay) {
  // A mixer of another count: the 32-channel frame, one row of at most 16 channels.
  const kd::panels::CONTROL_PANEL_LAYOUT five = kd::panels::VidaMixerLayout(5);
  EXPECT_EQ(five.background, "MOD_CAMOMIXER_32_BACK_BMP");
  // Checks both numbers at once as tens and units: 4 cells wide and 2 high give 4 * 10 + 2 = 42.
  EXPECT_EQ(five.width * 10 + five.height, 42u);
  EXPECT_EQ(five.rows.size(), 3u + 2 * 5);
  // 40 channels are held to 16, so the list has 3 + 2 * 16 = 35 rows, as on the 16-channel panel.
  EXPECT_EQ(kd::panels::VidaMixerLayout(40).rows.size(), 3u + 2 * 16);
  // Grids are held to 4..16; a size between the three that modules build has no artwork and the defaults.
  EXPECT_EQ(kd::panels::GridSize(2), 4u);
  // Sizes beyond either end are pulled to the nearest limit, so 2 becomes 4 and 20 becomes 16.
  EXPECT_EQ(kd::panels::GridSize(20), 16u);
  const kd::panels::CONTROL_PANEL_LAYOUT six = kd::panels::RouterLayout(6, true, false);
  EXPECT_TRUE(six.background.empty());
  // A size inside the limits is kept as it is: 6 * 6 keys and the two displays give 38 rows,
  // although no background exists for it.
  EXPECT_EQ(six.rows.size(), 6u * 6 + 2);
  // The unlisted size starts its grid at (35, 36), where the 8 x 8 and 16 x 16 routers also start.
  EXPECT_EQ(six.rows[0].at, QPoint(35, 36));
  EXPECT_TRUE(kd::panels::MatrixLayout(12, false).background.empty());
  EXPECT_TRUE(kd::panels::SineGeneratorLayout(3).background.empty());
  // An unknown variant gets the background of the ms_to_lr converter and not an empty one.
  EXPECT_EQ(kd::panels::ConverterLayout(7).background, "MOD_CONVERT_MSLR_BACK_BMP");
}

TEST(VidaGainPanel, OverLightFollowsTheBlocksAndOpensOnlyThePanelPopup) {
  Fixture f(Case("vida_gain").make);
  auto& panel = f.Control();
  kd::test::BlockRig rig(*f.module, 48000, 32);
  f.PowerOn();
  auto& over = panel.At<TGUI_GLed>(1);
  EXPECT_EQ(over.HintText(), "Over");
  EXPECT_EQ(panel.BoundPort(0)->name, "Volume");
  EXPECT_FLOAT_EQ(panel.At<TGUI_GPot>(0).Position(), 0.612903178f);
  // A single negative sample of the block is enough, which shows that the light goes by magnitude
  // and looks at more than the block's ends.
  rig.Input(3)[7] = -1.5f;
  ASSERT_EQ(rig.Step(), 0);
  panel.RefreshTick(100);
  EXPECT_TRUE(over.DrawnLit());
  // Back inside full scale, so the next block and tick must clear the light.
  rig.Input(3)[7] = 0.25f;
  ASSERT_EQ(rig.Step(), 0);
  panel.RefreshTick(200);
  EXPECT_FALSE(over.DrawnLit());

  int panel_popups = 0, control_popups = 0;
  // Both popup requests are counted, so the test sees which one the press leads to and also that
  // the other stays quiet.
  f.host.callback.Serve(kd::CCB_SHOW_MODULE_POPUP, [&](TMod_GUI&, SCREEN_POINT) { ++panel_popups; });
  f.host.callback.Serve(kd::CCB_SHOW_CONTROL_POPUP, [&](TGUI_Compo&, SCREEN_POINT) { ++control_popups; });
  // The light's options lack CO_CONTROL_POPUP, so a right press on it opens the popup of the whole
  // panel.
  QTest::mousePress(&over, Qt::RightButton, {}, {4, 4});
  EXPECT_EQ(panel_popups, 1);
  EXPECT_EQ(control_popups, 0);
}

// A key's idc equals the index of its control port, counted row by row, and the two displays
// follow the grid.
TEST(RouterPanels, GridsBindTheirRoutesInRowOrder) {
  Fixture eight(Case("router_8x8").make);
  auto& router = eight.As<TModule_ROUTER_GUI>();
  // Row 2, column 5 of an 8-wide grid is idc 2 * 8 + 5 = 21.
  EXPECT_EQ(&router.GridButton(2, 5), router.Widgets()[21].get());
  EXPECT_EQ(router.BoundPort(21), eight.module->controlPorts[21].get());
  // The grid takes idc 0 to 63, so the transition time comes at 64 and the preset box at 65.
  EXPECT_EQ(&router.TransitionTimeDisplay(), router.Widgets()[64].get());
  EXPECT_EQ(router.BoundPort(64)->name, "Transition Time");
  EXPECT_FLOAT_EQ(router.TransitionTimeDisplay().sds, 0.01f);
  EXPECT_EQ(&router.PresetsBox(), router.Widgets()[65].get());
  EXPECT_EQ(router.BoundPort(65), eight.module->presets.get());
  EXPECT_TRUE(router.GridButton(2, 5).toggle);
  EXPECT_EQ(router.GridButton(2, 5).Options(), uint32_t{CO_CONTROL_POPUP});
  // Columns are 42 pixels apart and rows 41, which puts this key at (245, 118).
  EXPECT_EQ(router.GridButton(2, 5).pos(), QPoint(35 + 5 * 42, 36 + 2 * 41));
  EXPECT_EQ(router.TransitionTimeDisplay().Positions(), 3u);
  EXPECT_EQ(router.TransitionTimeDisplay().Options(), uint32_t{CO_CONTROL_POPUP});
  EXPECT_EQ(router.TransitionTimeDisplay().pos(), QPoint(226, 8));
  // The preset box has no option bits, so unlike the keys it opens no control popup.
  EXPECT_EQ(router.PresetsBox().Options(), 0u);
  EXPECT_EQ(router.PresetsBox().pos(), QPoint(307, 7));

  // The 16 x 16 grid takes the small keys at 21 x 20; its displays keep the 8-channel places.
  Fixture sixteen(Case("router_16x16").make);
  auto& large = sixteen.As<TModule_ROUTER_GUI>();
  EXPECT_EQ(large.GridButton(0, 0).pos(), QPoint(35, 36));
  // The last key stands at (35 + 315, 36 + 300) = (350, 336).
  EXPECT_EQ(large.GridButton(15, 15).pos(), QPoint(35 + 15 * 21, 36 + 15 * 20));
  EXPECT_EQ(large.GridButton(0, 0).size(), QSize(20, 20));
  EXPECT_EQ(large.TransitionTimeDisplay().pos(), QPoint(226, 8));
  EXPECT_EQ(large.PresetsBox().pos(), QPoint(307, 7));
  // The displays follow the 16 * 16 = 256 keys here as well.
  EXPECT_EQ(large.BoundPort(256)->name, "Transition Time");

  // One row: button c drives control port c, the path from input c + 1 or to output c + 1.
  for (const char* name : {"router_4x1", "router_1x4"}) {
    Fixture row(Case(name).make);
    auto& panel = row.As<TModule_ROUTER_GUI>();
    // Both directions, four to one and one to four, are laid out as a single row.
    EXPECT_EQ(panel.Rows(), 1u) << name;
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(panel.GridButton(0, c).pos(), QPoint(14 + 42 * static_cast<int>(c), 35)) << name;
      EXPECT_EQ(panel.BoundPort(c), row.module->controlPorts[c].get()) << name;
    }
    EXPECT_EQ(panel.BoundPort(4)->name, "Transition Time") << name;
  }
}

TEST(RouterPanels, KeysAndGridFollowTheRoutesAtTheRefreshTick) {
  Fixture f(Case("router_4x4").make);
  auto& router = f.As<TModule_ROUTER_GUI>();
  // The panel is powered before the first tick, so the keys take their faces from the ports.
  f.PowerOn();
  router.RefreshTick(100);
  EXPECT_EQ(router.GridButton(1, 1).Face(), 1);  // the diagonal is open by default
  EXPECT_EQ(router.GridButton(1, 2).Face(), 0);
  // Port 1 * 4 + 2 = 6 belongs to row 1, column 2. The value is set directly on the port, and the
  // tick that follows brings it to the key.
  router.BoundPort(1 * 4 + 2)->SetValue(kd::test::U(1));
  router.RefreshTick(200);
  EXPECT_EQ(router.GridButton(1, 2).Face(), 1);
}

TEST(MatrixPanels, KnobGridsAndTheirPitch) {
  Fixture sixteen(Case("matrix_mixer_16x16").make);
  auto& square = sixteen.As<TModule_MATRIX_GUI>();
  EXPECT_EQ(square.GridKnob(0, 0).pos(), QPoint(37, 37));
  // Knobs stand 20 pixels apart both ways, so row 3, column 5 is at (137, 97).
  EXPECT_EQ(square.GridKnob(3, 5).pos(), QPoint(37 + 5 * 20, 37 + 3 * 20));
  // Row 3, column 5 of a 16-wide grid is port 3 * 16 + 5 = 53. The identity check would catch a
  // grid that swaps rows and columns.
  EXPECT_EQ(square.BoundPort(3 * 16 + 5), sixteen.module->controlPorts[3 * 16 + 5].get());
  EXPECT_EQ(&square.PresetsBox(), square.Widgets()[256].get());
  // A knob off the diagonal starts fully down, which is the first frame of its strip.
  EXPECT_FLOAT_EQ(square.GridKnob(0, 1).Position(), 0.0f);
  EXPECT_EQ(square.GridKnob(0, 1).Frame(), 4);  // frames 4..65
  EXPECT_FLOAT_EQ(square.GridKnob(0, 1).lms, 0.005f);
  EXPECT_FLOAT_EQ(square.GridKnob(0, 1).lds, 0.00005f);
  EXPECT_EQ(square.GridKnob(0, 1).Options(), uint32_t{CO_CONTROL_POPUP});
  EXPECT_EQ(square.PresetsBox().Options(), 0u);
  EXPECT_EQ(square.PresetsBox().pos(), QPoint(307, 7));
  Fixture four(Case("matrix_mixer_4x4").make);
  auto& small = four.As<TModule_MATRIX_GUI>();
  // The small grid has steps of 41 across and 40 down, which gives (99, 158) for row 3, column 2.
  EXPECT_EQ(small.GridKnob(3, 2).pos(), QPoint(17 + 2 * 41, 38 + 3 * 40));
  EXPECT_EQ(small.PresetsBox().pos(), QPoint(123, 6));

  Fixture row(Case("matrix_mixer_1x16").make);
  auto& one = row.As<TModule_MATRIX_GUI>();
  // Compares two neighbours, so the step is checked apart from where the row begins.
  EXPECT_EQ(one.GridKnob(0, 2).pos() - one.GridKnob(0, 1).pos(), QPoint(21, 0));
  EXPECT_EQ(one.BoundPort(15), row.module->controlPorts[15].get());
}

TEST(SwitchPanels, SelectorAndPathGains) {
  const struct {
    const char* name;
    // The gain knobs stand at first + step * i. For eight ways the last is at 56 + 93 * 7 = 707.
    int first, step;
    uint32_t ways;
  } cases[] = {{"switch_8_way", 56, 93, 8}, {"switch_8_to_1", 56, 93, 8}, {"switch_16_to_1", 37, 46, 16}};
  for (const auto& c : cases) {
    Fixture f(Case(c.name).make);
    auto& panel = f.Control();
    EXPECT_EQ(panel.BoundPort(0)->name, "Position") << c.name;
    EXPECT_EQ(panel.At<TGUI_GSelector>(0).Count(), c.ways) << c.name;
    for (uint32_t i = 0; i < c.ways; ++i) {
      // The selector takes idc 0, so the gain of way i is found one place further on.
      EXPECT_EQ(panel.Widgets()[1 + i]->pos(), QPoint(c.first + c.step * static_cast<int>(i), 45)) << c.name;
      EXPECT_EQ(panel.BoundPort(1 + i)->name, "Gain " + std::to_string(i + 1)) << c.name;
    }
  }
  // The last of sixteen gains: 37 + 46 * 15 = 727, the same pitch as on the 16 to 1 switch.
  EXPECT_EQ(Fixture(Case("switch_16_way").make).panel->Widgets()[16]->pos(), QPoint(727, 45));
  Fixture small(Case("switch_4_to_1").make);
  EXPECT_EQ(small.Control().NameLabel()->MaxLength(), 42);
  EXPECT_EQ(small.Control().BoundPort(0)->name, "Position");
}

TEST(SwitchPanels, EachLitPositionFillsItsOwnZone) {
  // The lit images lie side by side, one zone wide each: a wider one would be cut at the zone's edge.
  const struct {
    const char* name;
    const char* strip;
    // The strip must be exactly the zones' total width: two zones of 88 need 176 pixels, sixteen
    // of 46 need 736.
    int zone;
  } cases[] = {{"switch_2_to_1", "BTN_SWITCH2_ON_BMP", 88},
               {"switch_4_way", "BTN_SWITCH4_ON_BMP", 93},
               {"switch_8_to_1", "BTN_SWITCH8_ON_BMP", 93},
               {"switch_16_way", "BTN_SWITCH16_ON_BMP", 46}};
  for (const auto& c : cases) {
    Fixture f(Case(c.name).make);
    const auto& selector = f.Control().At<TGUI_GSelector>(0);
    EXPECT_EQ(selector.Zone(0).width(), c.zone) << c.name;
    // The pixmap is loaded while the fixture is alive, because a QPixmap needs a running
    // application.
    EXPECT_EQ(kd::skin::Pixmap(c.strip).width(), c.zone * static_cast<int>(selector.Count())) << c.name;
  }
}

TEST(MeterPanels, ReadingsReachTheirMetersAtTheRefreshTick) {
  // Channel 3 peaks at exactly full scale; channel 1 is digital silence; channel 2 carries a quiet signal.
  Fixture presence(Case("presence_meter").make);
  kd::test::BlockRig rig(*presence.module, 48000, 32);
  presence.PowerOn();
  rig.Input(1)[3] = 0.001f;
  // Exactly 1.0 already counts as clipping here, so the limit itself belongs to the clip range.
  rig.Input(2)[9] = 1.0f;
  ASSERT_EQ(rig.Step(), 0);
  auto& panel = presence.Control();
  panel.RefreshTick(100);
  // Reads what the light has drawn, not what it was last told, so the tick has to have reached it.
  const auto lit = [&panel](size_t idc) { return panel.At<TGUI_GLed>(idc).DrawnLit(); };
  EXPECT_FALSE(lit(0));
  EXPECT_TRUE(lit(1));
  EXPECT_TRUE(lit(2));
  // Clip lights start at idc 8, so channel 2 has its signal light at 1 and its clip light at 8 +
  // 1.
  EXPECT_FALSE(lit(8 + 1));
  EXPECT_TRUE(lit(8 + 2));
  kd::test::SaveToGallery(*presence.panel, "control_presence_meter_lit");

  // The peak and RMS meters show one panel; only the reading differs.
  for (const char* name : {"peak_meter", "rms_meter"}) {
    Fixture meter(Case(name).make);
    kd::test::BlockRig block(*meter.module, 48000, 64);
    meter.PowerOn();
    std::fill(block.Input(0).begin(), block.Input(0).end(), 1.0f);
    // 400 blocks of 64 samples are 25600 samples, about 0.53 seconds at 48 kHz.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(block.Step(), 0);  // half a second: the RMS smoother settles
    meter.panel->RefreshTick(100);
    auto& bar = meter.Control().At<TGUI_GVumeter>(0);
    EXPECT_EQ(bar.LedCount(), 14u) << name;
    EXPECT_GT(bar.DrawnCount(), 1u) << name;
    // The drawn number of lights has caught up with the wanted one, so no step of the bar is left
    // for a later tick.
    EXPECT_EQ(bar.DrawnCount(), bar.LitCount()) << name;
  }

  // Opposite channels: the correlation's run goes to the left end.
  Fixture phase(Case("phase_meter").make);
  kd::test::BlockRig pair(*phase.module, 48000, 256);
  phase.PowerOn();
  for (size_t i = 0; i < pair.Input(0).size(); ++i) {
    pair.Input(0)[i] = (i % 2 ? 0.5f : -0.5f);
    // Each sample is the exact negative of the other channel's, the extreme case of opposite
    // phase.
    pair.Input(1)[i] = -pair.Input(0)[i];
  }
  // 400 blocks of 256 samples give the reading just over two seconds to settle.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(pair.Step(), 0);
  phase.panel->RefreshTick(100);
  auto& segments = phase.Control().At<TGUI_GSmeter>(0);
  EXPECT_LT(segments.Drawn(), segments.CentreSegment());
}

TEST(BpmMeterPanel, TempoTextIsZeroPaddedWithTwoDecimals) {
  // The program's fixed-point text: halves away from zero, and seven significant digits at most.
  const std::pair<float, const char*> cases[] = {
      {0.0f, "000.00 BPM"},   {5.0f, "005.00 BPM"},    {95.5f, "095.50 BPM"},
      {120.0f, "120.00 BPM"}, {999.99f, "999.99 BPM"}, {42.125f, "042.13 BPM"},
      {0.375f, "000.38 BPM"}, {0.125f, "000.13 BPM"},  {123456.789f, "123456.80 BPM"}};
  // 42.125 and 0.125 are exact ties as floats. Rounding halves to even would give 042.12 and
  // 000.12, so these two pin the rule down. The last case has seven digits, 123456.8, and is then
  // filled up to two decimals. Three digits before the point are a minimum and do not cut a longer
  // number.
  for (const auto& [bpm, text] : cases) EXPECT_EQ(kd::panels::TempoText(bpm), text) << bpm;
}

TEST(BpmMeterPanel, TempoShowsOnlyWhilePowered) {
  Fixture f(Case("bpm_meter").make);
  auto& panel = f.As<TModule_BPMMETER_GUI>();
  // Until the first refresh from their ports.
  const float starts[] = {0.0f, 1.0f, 0.5f};
  // The knobs take idc 1 to 3, after the light at 0, so the index here is k + 1.
  const char* ports[] = {"Hi-Pass", "Low-Pass", "Sensitivity"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(panel.At<TGUI_GPot>(1 + k).Position(), starts[k]);
    EXPECT_EQ(panel.BoundPort(1 + k)->name, ports[k]);
  }
  EXPECT_EQ(panel.TempoLabel().pos(), QPoint(38, 18));
  // A point is 1/72 inch, so 12 * 96 / 72 = 16 pixels.
  EXPECT_EQ(panel.TempoLabel().font().pixelSize(), 16);  // 12 points at 96 dots an inch
  panel.RefreshTick(100);
  // A tick without power must leave the text empty and not write a zero tempo.
  EXPECT_EQ(panel.TempoLabel().text(), "");
  f.PowerOn();
  panel.RefreshTick(200);
  // No block has run, so the module has found no tempo yet and the panel shows zero in its full
  // form.
  EXPECT_EQ(panel.TempoLabel().text(), "000.00 BPM");
  panel.PowerOff();
  // The text goes as soon as the power does, with no tick in between.
  EXPECT_EQ(panel.TempoLabel().text(), "");
}

TEST(ControlPanels, NameLabelsFollowRenamesOfTheirOwnModule) {
  for (const char* name : {"vida_mute", "vida_gain", "phase_meter", "peak_meter", "rms_meter", "bpm_meter",
                           "beat_meter", "switch_2_way", "cross_fader", "stereo_pan", "pseudo_stereo"}) {
    Fixture f(Case(name).make);
    // A second module of the same kind, on a host of its own, so only its identity tells it from
    // the first.
    Fixture other(Case(name).make);
    TGUI_GLabel* label = f.Control().NameLabel();
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->ShownCaption(), f.module->identity.name) << name;
    other.module->identity.name = "Another";
    // The event goes through the first panel's host but names the other module. A label that took
    // every rename would now show the wrong name.
    f.host.module_events.Notify(kd::MODULE_RENAMED, *other.module);
    EXPECT_EQ(label->ShownCaption(), f.module->identity.name) << name;
    // This name has 33 characters, while the labels tested here allow at most 23.
    f.module->identity.name = "Drums bus, left side of the stage";
    f.host.module_events.Notify(kd::MODULE_RENAMED, *f.module);
    // The expected text comes from the label's own shortening, so the next check is needed to show
    // that something was really cut.
    EXPECT_EQ(label->ShownCaption(), label->Shortened("Drums bus, left side of the stage")) << name;
    EXPECT_NE(label->ShownCaption(), "Drums bus, left side of the stage")
        << name;  // every maximum is shorter
  }
  EXPECT_EQ(Fixture(Case("router_4x4").make).Control().NameLabel(), nullptr);
}

TEST(StressToolPanel, BurstIsMomentaryConstantToggles) {
  Fixture f(Case("stress_tool").make);
  auto& panel = f.Control();
  f.PowerOn();
  panel.RefreshTick(100);
  TMod_CPORT& constant = *panel.BoundPort(0);
  TMod_CPORT& burst = *panel.BoundPort(1);
  EXPECT_EQ(constant.name, "Constant Mode");
  EXPECT_EQ(burst.name, "Burst Mode");
  // No block runs in this test, so without this hook a posted value would not reach the port
  // before it is read.
  TakePostsAtOnce(constant);
  TakePostsAtOnce(burst);
  auto& burst_key = panel.At<TGUI_GClickBtnLED>(1);
  QTest::mousePress(&burst_key, Qt::LeftButton, {}, {5, 5});
  // Checked between press and release: the port is on only while the key is held down.
  EXPECT_TRUE(burst.Value().IsOn());
  QTest::mouseRelease(&burst_key, Qt::LeftButton, {}, {5, 5});
  EXPECT_FALSE(burst.Value().IsOn());
  auto& constant_key = panel.At<TGUI_GClickBtnLED>(0);
  QTest::mouseClick(&constant_key, Qt::LeftButton, {}, {5, 5});
  // The constant key changes on a whole click and stays on until the next one.
  EXPECT_TRUE(constant.Value().IsOn());
  QTest::mouseClick(&constant_key, Qt::LeftButton, {}, {5, 5});
  EXPECT_FALSE(constant.Value().IsOn());
}

TEST(StressToolPanel, TheAmountShowsWhatTheModuleStalls) {
  Fixture f(Case("stress_tool").make);
  auto& panel = f.Control();
  // Set on the port before power and tick, so the display must pick it up by itself.
  panel.BoundPort(2)->SetValue(F(50.0f));
  f.PowerOn();
  panel.RefreshTick(100);
  auto& digits = panel.At<TGUI_GDragDigit>(2);
  EXPECT_EQ(panel.BoundPort(2)->name, "Stress Amount");
  EXPECT_FLOAT_EQ(digits.Value(), 50.0f);
  // Glyph 1 is the digit 0.
  EXPECT_EQ(digits.Glyph(0), 1u);
  // Glyphs stand one above their digit. 50 is shown as 050, which gives the glyphs 1, 6 and 1.
  EXPECT_EQ(digits.Glyph(1), 6u);
  EXPECT_EQ(digits.Glyph(2), 1u);
}

TEST(ControlPanels, GalleryPicturesPoweredAndNot) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  for (const PanelCase& c : kPanels) {
    Fixture f(c.make);
    // The tick without power brings the widgets into their dark state before the first picture.
    f.panel->RefreshTick(100);
    kd::test::SaveToGallery(*f.panel, std::string("control_") + c.name);
    f.PowerOn();
    // Power alone does not show the ports' values, so a second tick comes before the powered
    // picture.
    f.panel->RefreshTick(200);
    kd::test::SaveToGallery(*f.panel, std::string("control_") + c.name + "_powered");
  }
}

}  // namespace
