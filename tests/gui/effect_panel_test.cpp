// The effect panels: their widget lists (the saved "idc"), the ports each widget follows, the skins the
// variants choose, the picture the LCD panels show only while powered, the name labels that follow renames,
// and pictures of every panel, powered and not, for the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "framework/control_port.h"
#include "gui/panels/effects/effect_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::test::F;

// The kind selects the widget class and the checks for a row. An LcdKey has to pass every check of
// a Key and also be a TGUI_GClickBtnLCD. A Led is the one kind whose options differ from the rest.
enum class K { Knob, Key, Fader, LcdKey, Led };
struct Expected {
  K kind;
  QPoint at;
  // A null name stands for "Order " followed by the row's idc, while an empty one means that no
  // port may be bound to the widget.
  const char* port;
  float initial;  // knobs
  // Compared with the members of the same names on knobs and faders; the other kinds leave them 0.
  float lms, lds;
};

// The defaults describe the common small panel, so a row can stop after its widget list. A
// background left empty skips the background check in the widget list test.
struct PanelCase {
  const char* name;
  std::function<std::unique_ptr<TModule>(const kd::CoreCallback&)> make;
  std::vector<Expected> widgets;
  QSize size = {197, 42};
  const char* background = "";
  const char* region = "SIMPLE_FRAME";
};

// Fits modules that are built from the host callback alone. The two delay rows use lambdas
// instead, because TModule_DELAY takes a second argument.
template <typename Module>
std::unique_ptr<TModule> Make(const kd::CoreCallback& host) {
  return std::make_unique<Module>(host);
}

// Defined before the tables that copy it, since objects in one file are initialised in the order
// of their definitions.
const Expected kBypass{K::Key, {173, 4}, "Bypass", 0, 0, 0};

// The picture test runs over this table alone, so a panel listed here must have an LCD picture of
// 57 by 34 pixels at (94, 4). Panels without one belong in kOtherPanels.
const PanelCase kLcdPanels[] = {
    {"spectrum_inverter",
     Make<TModule_SPECINVERT>,
     {{K::Knob, {9, 8}, "Wet/dry mix", 0.5f, 0.005f, 0.00005f}, {K::Key, {173, 4}, "Bypass", 0, 0, 0}}},
    {"amplitude_inverter",
     Make<TModule_AMPINVERT>,
     {{K::Knob, {9, 8}, "Amplitude", 0.49f, 0.004f, 0.0002f}, {K::Key, {173, 4}, "Bypass", 0, 0, 0}}},
    {"asymmetrical_gain",
     Make<TModule_ASYMGAIN>,
     {{K::Knob, {9, 8}, "Gain 1", 1.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Gain 2", 1.0f, 0.004f, 0.0002f},
      kBypass}},
    {"asymmetrical_clip",
     Make<TModule_ASYMCLIP>,
     {{K::Knob, {9, 8}, "Clip 1", 1.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Clip 2", 1.0f, 0.004f, 0.0002f},
      kBypass}},
    {"asymmetrical_saturation",
     Make<TModule_ASYMSAT>,
     {{K::Knob, {9, 8}, "Sat 1", 0.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Sat 2", 0.0f, 0.004f, 0.0002f},
      kBypass}},
    {"bit_quantization",
     Make<TModule_BITQUANTIZE>,
     {{K::Knob, {9, 8}, "Quantization", 1.0f, 0.004f, 0.0002f}, kBypass}},
    {"dc_offset", Make<TModule_DCOFFSET>, {{K::Knob, {9, 8}, "Offset", 0.5f, 0.005f, 0.00005f}, kBypass}},
    {"hard_clip",
     Make<TModule_HARDCLIP>,
     {{K::Knob, {9, 8}, "Clip", 1.0f, 0.004f, 0.0002f}, {K::Key, {52, 4}, "Auto-Gain", 0, 0, 0}, kBypass}},
    {"infinite_limiter",
     Make<TModule_INFLIMITER>,
     {{K::Knob, {9, 8}, "Amplitude", 0.49f, 0.004f, 0.0002f}, kBypass}},
    {"soft_clip_mk1",
     Make<TModule_SOFTCLIP1>,
     {{K::Knob, {9, 8}, "Clip", 0.0f, 0.004f, 0.0002f}, {K::Key, {52, 4}, "Auto-Gain", 0, 0, 0}, kBypass}},
};

// Holds the same expectations as kBypass. The widget list test compares place, port and class, not
// the colour of the key.
const Expected kRedBypass{K::Key, {173, 4}, "Bypass", 0, 0, 0};
// About 0.0041667, which is not the 0.004 used in other rows. EXPECT_FLOAT_EQ allows only a few
// units in the last place, so a rounded literal would fail.
constexpr float kOneIn240 = 1.0f / 240.0f;

// Shared by the seven tall panels that differ only in module and background. The bypass pad is the
// last row, idc 5, and the pad colour test reads the layout at that same index.
std::vector<Expected> OverdriveWidgets() {
  return {{K::Knob, {10, 7}, "Amp", 0.5f, kOneIn240, 0.0001f},
          {K::Knob, {58, 7}, "Drive", 0.5f, 0.002f, 0.0002f},
          {K::Knob, {106, 7}, "Tone", 0.74f, 0.002f, 0.0002f},
          {K::Knob, {160, 63}, "Low-Pass", 1.0f, 0.002f, 0.0002f},
          {K::Knob, {160, 112}, "Hi-Pass", 0.0f, 0.002f, 0.0002f},
          {K::Key, {31, 52}, "Bypass", 0, 0, 0}};
}
// One list serves both the 10 and the 60 delay, so the two rows differ in the plate and not in the
// controls.
std::vector<Expected> DelayWidgets() {
  return {{K::Knob, {23, 12}, "Wet/Dry", 0.5f, 0.005f, 0.00005f},
          {K::Knob, {104, 12}, "Delay time", 0.51f, 0.0005f, 0.00001f},
          {K::Knob, {153, 12}, "Feedback", 0.0f, 0.002f, 0.0001f}};
}
// The order of the pushes sets the idcs: Amp 0, Tone 1, the five parameters 2 to 6, and Bypass 7.
// The frame test relies on this when it reads idc 6 as a parameter knob that starts at 0.
std::vector<Expected> VuvazeWidgets() {
  std::vector<Expected> widgets{{K::Knob, {9, 8}, "Amp", 0.5f, 0.005f, 0.00005f},
                                {K::Knob, {50, 8}, "Tone", 0.74f, 0.005f, 0.00005f}};
  const int lefts[] = {105, 146, 187, 228, 269};
  const char* ports[] = {"Param 1", "Param 2", "Param 3", "Param 4", "Param 5"};
  // The parameter knobs stand 41 pixels apart, as Amp and Tone do at 9 and 50, but after a wider
  // gap: the first is at 105.
  for (int i = 0; i < 5; ++i) widgets.push_back({K::Knob, {lefts[i], 8}, ports[i], 0.0f, 0.005f, 0.00005f});
  widgets.push_back({K::Key, {370, 4}, "Bypass", 0, 0, 0});
  return widgets;
}

const QSize kTall{197, 168};

// Gives eleven widgets: Pre-Gain at idc 0, the order knobs at 1 to 8, Post-Gain at 9 and Bypass at
// 10. The order knobs must directly follow the one knob before them, because their port names are
// made from the idc.
std::vector<Expected> RadiDoriduWidgets() {
  std::vector<Expected> widgets{{K::Knob, {9, 8}, "Pre-Gain", 23.0f / 27.0f, 0.005f, 0.00005f}};
  for (int i = 0; i < 8; ++i) {
    // For i = 0 this is idc 1 at x = 56, expected on port "Order 1" and starting at 1.0. For i = 7
    // it is idc 8 at x = 56 + 217 = 273, on "Order 8" and starting at 0.5.
    widgets.push_back({K::Knob, {56 + 31 * i, 8}, nullptr, i == 0 ? 1.0f : 0.5f, 0.005f, 0.00005f});
  }
  widgets.push_back({K::Knob, {314, 8}, "Post-Gain", 1.0f, 0.005f, 0.00005f});
  widgets.push_back({K::Key, {370, 4}, "Bypass", 0, 0, 0});
  return widgets;
}
// The two modulators differ only in the port of their first knob, which the caller names. The
// lights have to stay at idc 2 and 3, where the carrier test looks for them.
std::vector<Expected> ModulatorWidgets(const char* first) {
  return {{K::Knob, {109, 10}, first, 0.0f, 0.005f, 0.00005f},
          {K::Knob, {154, 10}, "Carrier frequency", 0.0f, 0.001f, 0.00001f},
          {K::Led, {13, 23}, "", 0, 0, 0},
          {K::Led, {35, 23}, "", 0, 0, 0}};
}

// Each row names its background, and rows whose region is not the default name that too. The DC
// blocker has an empty widget list: its size, region and background are still checked, and the
// loops over widgets simply do nothing.
const PanelCase kOtherPanels[] = {
    {"overdrive_mk2", Make<TModule_OVERDRIVE2>, OverdriveWidgets(), kTall, "MOD_OVERDRIVE2_BACK_BMP"},
    {"rivizidavu", Make<TModule_OVERDRIVE3>, OverdriveWidgets(), kTall, "MOD_OVERDRIVE3_BACK_BMP"},
    {"zizoruru_mk1", Make<TModule_ZIZORURU1>, OverdriveWidgets(), kTall, "MOD_ZIZORURU1_BACK_BMP"},
    {"zizoruru_mk2", Make<TModule_ZIZORURU2>, OverdriveWidgets(), kTall, "MOD_ZIZORURU2_BACK_BMP"},
    {"davov_izev_mk1", Make<TModule_BLACKFUZZ1>, OverdriveWidgets(), kTall, "MOD_BLACKFUZZ1_BACK_BMP"},
    {"davov_izev_mk2", Make<TModule_BLACKFUZZ2>, OverdriveWidgets(), kTall, "MOD_BLACKFUZZ2_BACK_BMP"},
    {"rova_zidu", Make<TModule_PINKFUZZ1>, OverdriveWidgets(), kTall, "MOD_PINKFUZZ1_BACK_BMP"},
    {"durovuvaze", Make<TModule_DUROVUVAZE1>, VuvazeWidgets(), {394, 42}, "MOD_DUROVUVAZE1_BACK_BMP"},
    {"soft_clip_mk2",
     Make<TModule_SOFTCLIP2>,
     {{K::Fader, {20, 9}, "Softness", 0.5f, 0.005f, 0.0005f}, kRedBypass},
     {197, 42},
     "MOD_SOFTCLIP2_BACK_BMP"},
    {"3_band_crossover",
     Make<TModule_CROSSOVER_3LR3>,
     {{K::Knob, {56, 15}, "F-1", 0.733049810f, 0.002f, 0.00001f},
      {K::Knob, {118, 15}, "F-2", 0.576252818f, 0.002f, 0.00001f}},
     {197, 42},
     "MOD_CROSSOVER3LR3_BACK_BMP",
     "RGN_MOD_CROSSOVER_2LR3"},
    {"2_band_crossover",
     Make<TModule_CROSSOVER_2LR3>,
     {{K::Knob, {86, 15}, "Frequency", 0.158796996f, 0.002f, 0.00001f}},
     {197, 42},
     "MOD_CROSSOVER2LR3_BACK_BMP",
     "RGN_MOD_CROSSOVER_2LR3"},
    {"rc_lowpass_24",
     Make<TModule_RCLOWPASS24>,
     {{K::Knob, {25, 16}, "Frequency", 1.0f, 0.001f, 0.00001f},
      {K::Knob, {74, 16}, "Gain", 0.5f, kOneIn240, 0.0001f}},
     {197, 42},
     "MOD_RC_LOWPASS24_BACK_BMP"},
    {"rc_hipass_12",
     Make<TModule_RCHIPASS12>,
     {{K::Knob, {105, 16}, "Frequency", 0.0f, 0.001f, 0.00001f},
      {K::Knob, {154, 16}, "Gain", 0.5f, kOneIn240, 0.0001f}},
     {197, 42},
     "MOD_RC_HIPASS12_BACK_BMP"},
    {"delay",
     [](const kd::CoreCallback& host) { return std::make_unique<TModule_DELAY>(host, 10); },
     DelayWidgets(),
     {197, 42},
     "MOD_DELAY_BACK_BMP"},
    {"long_delay",
     [](const kd::CoreCallback& host) { return std::make_unique<TModule_DELAY>(host, 60); },
     DelayWidgets(),
     {197, 42},
     "MOD_LONGDELAY_BACK_BMP"},
    {"ping_pong_delay",
     Make<TModule_PINGPONGDELAY>,
     {{K::Knob, {23, 12}, "Wet/Dry", 0.5f, 0.005f, 0.00005f},
      {K::Key, {62, 14}, "Linked", 0, 0, 0},
      {K::Knob, {104, 12}, "Left time", 0.51f, 0.00025f, 0.00001f},
      {K::Knob, {153, 12}, "Right time", 0.51f, 0.00025f, 0.00001f},
      {K::Knob, {222, 12}, "Hi-Pass", 0.0f, 0.002f, 0.0001f},
      {K::Knob, {265, 12}, "Low-Pass", 1.0f, 0.002f, 0.0001f},
      {K::Knob, {308, 12}, "Feedback", 0.0f, 0.002f, 0.0001f},
      {K::Knob, {351, 12}, "Bounce", 0.0f, 0.002f, 0.0001f}},
     {394, 42},
     "MOD_PINGPONGDELAY_BACK_BMP"},
    {"overdrive_mk1",
     Make<TModule_OVERDRIVE1>,
     {{K::Knob, {10, 7}, "Amp", 0.5f, kOneIn240, 0.0001f},
      {K::Knob, {58, 7}, "Drive", 0.5f, 0.002f, 0.0002f},
      {K::Knob, {106, 7}, "Tone", 0.74f, 0.002f, 0.0002f},
      kRedBypass},
     {197, 42},
     "MOD_OVERDRIVE1_BACK_BMP"},
    {"ruvorazar_orovavedir",
     Make<TModule_SASQUATCH>,
     {{K::Knob, {10, 7}, "Amp", 0.5f, kOneIn240, 0.0001f},
      {K::Knob, {55, 7}, "S", 0.5f, 0.002f, 0.0002f},
      {K::Knob, {100, 7}, "Q", 0.5f, 0.002f, 0.0002f},
      {K::Knob, {145, 7}, "Tone", 0.74f, 0.002f, 0.0002f},
      {K::Knob, {160, 63}, "Low-Pass", 1.0f, 0.002f, 0.0002f},
      {K::Knob, {160, 112}, "Hi-Pass", 0.0f, 0.002f, 0.0002f},
      {K::Key, {31, 52}, "Bypass", 0, 0, 0}},
     kTall,
     "MOD_SASQUATCH_BACK_BMP"},
    {"full_wave_rectifier",
     Make<TModule_FULLRECTIFIER>,
     {{K::LcdKey, {82, 6}, "Polarity", 0, 0, 0}, kRedBypass},
     {197, 42},
     "MOD_FULLRECTIFIER_BACK_BMP"},
    {"half_wave_rectifier",
     Make<TModule_HALFRECTIFIER>,
     {{K::LcdKey, {82, 6}, "Polarity", 0, 0, 0}, kRedBypass},
     {197, 42},
     "MOD_HALFRECTIFIER_BACK_BMP"},
    {"radidoridu", Make<TModule_RADIDORIDU1>, RadiDoriduWidgets(), {394, 42}, "MOD_RADIDORIDU1_BACK_BMP"},
    {"radidoridu_mk2", Make<TModule_RADIDORIDU2>, RadiDoriduWidgets(), {394, 42}, "MOD_RADIDORIDU2_BACK_BMP"},
    {"3_band_equalizer",
     Make<TModule_EQUALIZER3>,
     {{K::Knob, {25, 16}, "Low band", 0.5f, 0.005f, 0.00005f},
      {K::Knob, {74, 16}, "Mid band", 0.5f, 0.005f, 0.00005f},
      {K::Knob, {123, 16}, "High band", 0.5f, 0.005f, 0.00005f}},
     {197, 42},
     "MOD_EQUALIZER3_BACK_BMP"},
    {"4_band_crossover",
     Make<TModule_CROSSOVER_4LR3>,
     {{K::Knob, {35, 15}, "F-1", 0.9267681f, 0.002f, 0.00001f},
      {K::Knob, {88, 15}, "F-2", 0.8664611f, 0.002f, 0.00001f},
      {K::Knob, {142, 15}, "F-3", 0.8664611f, 0.002f, 0.00001f}},
     {197, 42},
     "MOD_CROSSOVER4LR3_BACK_BMP",
     "RGN_MOD_CROSSOVER_2LR3"},
    {"dc_blocker",
     Make<TModule_DCBLOCKER>,
     {},
     {197, 42},
     "MOD_DCBLOCKER_BACK_BMP",
     "RGN_MOD_PHASE_INVERTER"},
    {"amplitude_modulator",
     Make<TModule_AMPMODULATOR>,
     ModulatorWidgets("Depth"),
     {197, 42},
     "MOD_AMPMODULATOR_BACK_BMP"},
    {"ring_modulator",
     Make<TModule_RINGMODULATOR>,
     ModulatorWidgets("Leakage"),
     {197, 42},
     "MOD_RINGMODULATOR_BACK_BMP"},
    {"dub_delay",
     Make<TModule_DUBDELAY>,
     {{K::Knob, {23, 12}, "Wet/Dry", 0.5f, 0.005f, 0.00005f},
      {K::Knob, {104, 12}, "Delay time", 0.51f, 0.00025f, 0.00001f},
      {K::Knob, {153, 12}, "Feedback", 0.0f, 0.002f, 0.0001f},
      {K::Knob, {222, 12}, "Hi-Pass", 0.0f, 0.002f, 0.0001f},
      {K::Knob, {271, 12}, "Low-Pass", 1.0f, 0.002f, 0.0001f},
      {K::Knob, {351, 12}, "Saturation", 0.0f, 0.002f, 0.0001f}},
     {394, 42},
     "MOD_DUBDELAY_BACK_BMP"},
};

std::vector<const PanelCase*> AllPanels() {
  std::vector<const PanelCase*> all;
  // The loop variable has to be a reference. A copy would die at the end of each pass and leave
  // its address dangling in the list. The tables themselves last for the whole run, so these
  // pointers stay good after the return.
  for (const PanelCase& c : kLcdPanels) all.push_back(&c);
  for (const PanelCase& c : kOtherPanels) all.push_back(&c);
  return all;
}

// Finds a row by name, so tests do not depend on the order of the tables. The reference leads into
// a table, not into the temporary list of pointers, and so outlives this call.
const PanelCase& Case(std::string_view name) {
  for (const PanelCase* c : AllPanels()) {
    if (c->name == name) return *c;
  }
  // A misspelt name ends the test with an exception instead of quietly testing another panel.
  throw std::logic_error("no such panel case");
}

// Each fixture has its own host and module, so two can live side by side, as the rename test
// needs. Members are initialised in the order declared: the host has to exist before the module is
// made from its callback, and it is destroyed after the module.
struct Fixture {
  explicit Fixture(const PanelCase& c) : module(c.make(host.callback)) {
    // Must come before GetGUI, which is where the panel is asked for.
    InstallPanelMakers();
    panel = dynamic_cast<kd::panels::EffectPanel*>(module->GetGUI());
    // A null here means either no panel or one of another class; both stop the test before the
    // pointer is used.
    if (!panel) throw std::logic_error("no effect panel");
  }
  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  std::unique_ptr<TModule> module;
  kd::panels::EffectPanel* panel = nullptr;
};

// The image has the widget's size, so rectangles taken from widget geometry can be used on it
// unchanged.
QImage Shot(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  widget.render(&image);
  return image;
}

TEST(EffectPanels, WidgetListsArePlacedTunedAndBoundAsTheirRows) {
  for (const PanelCase* each : AllPanels()) {
    const PanelCase& c = *each;
    Fixture f(c);
    EXPECT_EQ(f.panel->size(), c.size) << c.name;
    EXPECT_EQ(f.panel->RegionName(), c.region) << c.name;
    if (*c.background) {
      EXPECT_EQ(f.panel->BackgroundName(), c.background) << c.name;
    }
    // Ends the test on a mismatch, because the loop below uses one idc for both lists.
    ASSERT_EQ(f.panel->Widgets().size(), c.widgets.size()) << c.name;
    for (size_t idc = 0; idc < c.widgets.size(); ++idc) {
      const Expected& e = c.widgets[idc];
      TGUI_Compo& widget = *f.panel->Widgets()[idc];
      const std::string where = std::string(c.name) + " idc " + std::to_string(idc);
      EXPECT_EQ(widget.pos(), e.at) << where;
      EXPECT_TRUE(f.panel->rect().contains(widget.geometry())) << where;
      // Without a name: the order knobs, "Order 1" at idc 1 and so on.
      const std::string port = e.port ? e.port : "Order " + std::to_string(idc);
      // Lights show a state and follow no port, so for them a bound port would be the error. All
      // other rows must have a port before its name can be read.
      if (port.empty()) {
        EXPECT_EQ(f.panel->BoundPort(idc), nullptr) << where;
      } else {
        ASSERT_NE(f.panel->BoundPort(idc), nullptr) << where;
        EXPECT_EQ(f.panel->BoundPort(idc)->name, port) << where;
      }
      if (port == "Bypass") {
        // Equal names would not prove that the key acts on the module's own cut port, so the
        // pointers are compared.
        EXPECT_EQ(f.panel->BoundPort(idc), f.module->cutPort) << where;
      }
      // Lights are left out because their case below expects a different value. The comparison is
      // for equality, so any further option bit on a control fails too.
      if (e.kind != K::Led) {
        EXPECT_EQ(widget.Options(), uint32_t{CO_CONTROL_POPUP}) << where;
      }
      switch (e.kind) {
        case K::Knob: {
          auto* knob = dynamic_cast<TGUI_GPot*>(&widget);
          ASSERT_NE(knob, nullptr) << where;
          EXPECT_FLOAT_EQ(knob->Position(), e.initial) << where;  // before any refresh tick
          EXPECT_FLOAT_EQ(knob->lms, e.lms) << where;
          EXPECT_FLOAT_EQ(knob->lds, e.lds) << where;
          break;
        }
        case K::Fader: {
          auto* fader = dynamic_cast<TGUI_GFader*>(&widget);
          ASSERT_NE(fader, nullptr) << where;
          // Tells the fader's direction apart, which the position and the drag values below would
          // not reveal.
          EXPECT_TRUE(fader->Horizontal()) << where;
          EXPECT_FLOAT_EQ(fader->Position(), e.initial) << where;
          EXPECT_FLOAT_EQ(fader->lms, e.lms) << where;
          EXPECT_FLOAT_EQ(fader->lds, e.lds) << where;
          break;
        }
        case K::Key:
        case K::LcdKey: {
          auto* key = dynamic_cast<TGUI_GClickBtnLED*>(&widget);
          ASSERT_NE(key, nullptr) << where;
          // Checks both ways: an LcdKey has to be of the LCD class, and a plain Key must not be.
          // The cast above accepts both.
          EXPECT_EQ(dynamic_cast<TGUI_GClickBtnLCD*>(&widget) != nullptr, e.kind == K::LcdKey) << where;
          EXPECT_TRUE(key->toggle) << where;
          break;
        }
        case K::Led:
          EXPECT_NE(dynamic_cast<TGUI_GLed*>(&widget), nullptr) << where;
          EXPECT_EQ(widget.Options(), uint32_t{CO_ALWAYS_REFRESH}) << where;  // no popup
          break;
      }
    }
  }
}

TEST(EffectPanels, KnobsStartOnTheFrameOfTheirInitialPosition) {
  // first + (last - first) * initial, halves up: the strips' travels are 8..64, 10..61 and 8..63.
  const struct {
    const char* name;
    size_t idc;
    // With the travel 8..64, 0.49 gives 8 + 56 * 0.49 = 35.44, so frame 35. With 10..61, a gain of
    // 0.5 gives 10 + 51 * 0.5 = 35.5, which goes up to 36. With 8..63, 0.51 gives 8 + 55 * 0.51 =
    // 36.05, so frame 36.
    int frame;
  } cases[] = {{"hard_clip", 0, 64},
               {"asymmetrical_saturation", 1, 8},
               {"dc_offset", 0, 36},
               {"infinite_limiter", 0, 35},
               {"overdrive_mk2", 2, 49},
               {"durovuvaze", 6, 8},
               {"3_band_crossover", 0, 47},
               {"3_band_crossover", 1, 39},
               {"2_band_crossover", 0, 18},
               {"rc_lowpass_24", 0, 61},
               {"rc_lowpass_24", 1, 36},
               {"rc_hipass_12", 0, 10},
               {"delay", 0, 36},
               {"delay", 1, 36},
               {"ping_pong_delay", 5, 63}};
  for (const auto& c : cases) {
    Fixture f(Case(c.name));
    // The cast to a reference throws if the idc is not a knob, so a changed widget order cannot
    // pass unnoticed.
    EXPECT_EQ(dynamic_cast<TGUI_GPot&>(*f.panel->Widgets()[c.idc]).Frame(), c.frame)
        << c.name << " " << c.idc;
  }
}

TEST(EffectPanels, SoftClipFaderSpansItsAreaAndStartsMidTravel) {
  // The area (20, 9) to (163, 40), right and bottom edges outside; the cap starts at 8 + 0.5 * (116 - 8),
  // one pixel down.
  Fixture f(Case("soft_clip_mk2"));
  auto& fader = dynamic_cast<TGUI_GFader&>(*f.panel->Widgets()[0]);
  // The size follows from the area: 163 - 20 = 143 wide and 40 - 9 = 31 high.
  EXPECT_EQ(fader.geometry(), QRect(QPoint(20, 9), QSize(143, 31)));
  // The cap's rectangle is measured from the fader's own corner, not the panel's: 8 + 54 = 62
  // across.
  EXPECT_EQ(fader.CapRect().topLeft(), QPoint(62, 1));
}

TEST(EffectPanels, OverdriveVariantsChooseThePadColour) {
  // No fixture is built in this test, so the application is created directly.
  kd::test::TestApplication();
  const std::pair<uint32_t, const char*> pads[] = {
      {1, "BTNROW_BIGPAD_ORANGE_99"}, {2, "BTNROW_BIGPAD_RED_99"},    {3, "BTNROW_BIGPAD_LBLUE_99"},
      {4, "BTNROW_BIGPAD_LBLUE_99"},  {5, "BTNROW_BIGPAD_ORANGE_99"}, {6, "BTNROW_BIGPAD_ORANGE_99"},
      {7, "BTNROW_BIGPAD_PINK_99"}};
  for (const auto& [variant, pad] : pads)
    EXPECT_EQ(kd::panels::OverdriveLayout(variant).rows.at(5).strip, pad) << variant;
  // The valid variants are 1 to 7; the values just outside both ends have to be refused.
  EXPECT_THROW(kd::panels::OverdriveLayout(0), std::invalid_argument);
  EXPECT_THROW(kd::panels::OverdriveLayout(8), std::invalid_argument);
}

TEST(EffectPanels, DelaysAboveTenSecondsGetTheLongDelayPlate) {
  // The limit itself still counts as short: exactly 10 gives variant 1, and only more than 10
  // gives variant 2.
  EXPECT_EQ(kd::panels::DelayVariant(10.0f), 1u);
  EXPECT_EQ(kd::panels::DelayVariant(10.5f), 2u);
  EXPECT_THROW(kd::panels::DelayLayout(3), std::invalid_argument);
}

// The label must react only when both the event and the module match. Each wrong combination is
// tried first, with the new name already stored in the module, so a label that reads the name too
// eagerly is caught.
TEST(EffectPanels, NameLabelsFollowRenamesOfTheirOwnModuleOnly) {
  for (const char* name : {"rc_lowpass_24", "rc_hipass_12", "3_band_equalizer"}) {
    const PanelCase& c = Case(name);
    Fixture f(c);
    // A second module of the same class, so that only its identity, not its type, sets it apart
    // from the label's own.
    Fixture other(c);
    TGUI_GLabel* label = f.panel->NameLabel();
    ASSERT_NE(label, nullptr) << c.name;
    EXPECT_EQ(label->ShownCaption(), f.module->identity.name) << c.name;
    EXPECT_TRUE(label->Lit()) << c.name;  // shown whether powered or not
    // Legible on the dark plate: light ink, far from the plate's own lightness.
    const QColor plate = QColor::fromRgba(kd::skin::kPlateTop);
    // Lightness runs from 0 to 255. The difference is signed, so dark ink on a light plate would
    // fail as well.
    EXPECT_GT(label->palette().color(QPalette::WindowText).lightness() - plate.lightness(), 120) << c.name;
    const std::string shown = label->ShownCaption();
    f.module->identity.name = "Warm lows for the choir";
    // The name has changed by now, but the label may not pick it up from an event of another kind.
    f.host.module_events.Notify(kd::MODULE_DESTROYING, *f.module);
    EXPECT_EQ(label->ShownCaption(), shown) << c.name;  // event 2 is no rename
    other.module->identity.name = "Another";
    // Sent through the host that f's panel belongs to, but about the other module: the right event
    // for the wrong module.
    f.host.module_events.Notify(kd::MODULE_RENAMED, *other.module);
    EXPECT_EQ(label->ShownCaption(), shown) << c.name;
    f.host.module_events.Notify(kd::MODULE_RENAMED, *f.module);
    // The new name has 23 characters, more than the 14 that the two filter labels allow, so the
    // expected text goes through the label's own shortening.
    EXPECT_EQ(label->ShownCaption(), label->Shortened("Warm lows for the choir")) << c.name;
  }
  Fixture lcd(Case("hard_clip"));
  // Panels with a picture carry no name label, so callers of NameLabel have to expect null.
  EXPECT_EQ(lcd.panel->NameLabel(), nullptr);
  for (const auto& [name, at] :
       {std::pair{"rc_lowpass_24", QPoint(18, 2)}, {"rc_hipass_12", QPoint(96, 2)}}) {
    Fixture f(Case(name));
    EXPECT_EQ(f.panel->NameLabel()->pos(), at) << name;
    EXPECT_EQ(f.panel->NameLabel()->MaxLength(), 14) << name;
    EXPECT_TRUE(f.panel->NameLabel()->font().bold()) << name;
  }
}

TEST(LcdEffectPanels, KnobsFollowTheirPortsAtTheRefreshTick) {
  Fixture f(Case("dc_offset"));  // -1 to 1 across the knob's travel
  auto& knob = dynamic_cast<TGUI_GPot&>(*f.panel->Widgets()[0]);
  // The module's flag and the panel's power state are separate, and both are set before the ticks.
  f.module->powered = true;
  f.panel->PowerOn();
  // The ends of the range come first and the middle last, so the knob has to move up and then back
  // down: (0 + 1) / 2 = 0.5.
  for (const auto& [offset, position] : {std::pair{-1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.5f}}) {
    f.panel->BoundPort(0)->SetValue(F(offset));
    f.panel->RefreshTick(100);
    EXPECT_FLOAT_EQ(knob.Position(), position) << offset;
  }
}

TEST(LcdEffectPanels, EachShowsItsOwnPlateAndPicture) {
  const std::pair<const char*, const char*> skins[] = {{"asymmetrical_gain", "ASYMGAIN"},
                                                       {"asymmetrical_clip", "ASYMCLIP"},
                                                       {"asymmetrical_saturation", "ASYMSAT"},
                                                       {"bit_quantization", "BITQUANTIZE"},
                                                       {"dc_offset", "DCOFFSET"},
                                                       {"hard_clip", "HARDCLIP"},
                                                       {"infinite_limiter", "INFLIMITER"},
                                                       {"soft_clip_mk1", "SOFTCLIP1"}};
  for (const auto& [name, skin] : skins) {
    Fixture f(Case(name));
    // One skin word builds both resource names: HARDCLIP gives MOD_HARDCLIP_BACK_BMP for the plate
    // and LCD_MOD_HARDCLIP_BMP for the picture.
    EXPECT_EQ(f.panel->BackgroundName(), std::string("MOD_") + skin + "_BACK_BMP") << name;
    EXPECT_EQ(f.panel->Layout().lcd, std::string("LCD_MOD_") + skin + "_BMP") << name;
    EXPECT_EQ(f.panel->NameLabel(), nullptr) << name;
  }
}

TEST(LcdEffectPanels, ThePictureShowsOnlyWhilePowered) {
  for (const PanelCase& c : kLcdPanels) {
    Fixture f(c);
    const QRect lcd(QPoint(94, 4), QSize(57, 34));
    // Ties the fixed rectangle to the real picture, so the comparisons below cover exactly the
    // picture's area.
    EXPECT_EQ(kd::skin::ResourceSize(f.panel->Layout().lcd), lcd.size()) << c.name;
    const QImage dark = Shot(*f.panel);
    f.panel->PowerOn();
    const QImage lit = Shot(*f.panel);
    // The third shot proves that powering off removes the picture, not merely that powering on
    // draws it.
    f.panel->PowerOff();
    const QImage dark_again = Shot(*f.panel);
    EXPECT_NE(dark.copy(lcd), lit.copy(lcd)) << c.name;
    EXPECT_EQ(dark.copy(lcd), dark_again.copy(lcd)) << c.name;
  }
}

TEST(EffectPanels, CarrierLightsShowTheCarrierOfTheLastConnectAtPowerOn) {
  kd::test::TestApplication();
  kd::test::HostRig host;
  // Declared outside the loop and before the panels, which refer to it: each panel is destroyed at
  // the end of its pass, while the module lives on.
  TModule_RINGMODULATOR ring(host.callback);
  for (const bool internal : {false, true}) {
    // Builds the panel directly, to pass in its own answer to whether the carrier is internal.
    // This tests both answers without connecting anything. The lambda captures the flag by value.
    TModule_X_MODULATOR_GUI panel(ring, 2, [internal] { return internal; });
    auto& inner = dynamic_cast<TGUI_GLed&>(*panel.Widgets()[2]);
    auto& outer = dynamic_cast<TGUI_GLed&>(*panel.Widgets()[3]);
    panel.PowerOn();
    // The lights are read after a tick that follows the power on.
    panel.RefreshTick(100);
    // Exactly one light may be lit: the inner for an internal carrier, the outer for an external
    // one.
    EXPECT_EQ(inner.DrawnLit(), internal);
    EXPECT_EQ(outer.DrawnLit(), !internal);
    panel.PowerOff();
    // Both lights must go out at power off itself, without waiting for another tick.
    EXPECT_FALSE(inner.DrawnLit());
    EXPECT_FALSE(outer.DrawnLit());
  }
  // A module that never connected uses its internal carrier.
  Fixture f(Case("amplitude_modulator"));
  f.panel->PowerOn();
  f.panel->RefreshTick(100);
  EXPECT_TRUE(dynamic_cast<TGUI_GLed&>(*f.panel->Widgets()[2]).DrawnLit());
  EXPECT_EQ(f.panel->Layout().rows[2].strip, "LEDSTRIP_V18Y_MICRO_4");
  // The variant picks the strip of the lights: the amplitude modulator's layout uses the 18Y
  // strip, variant 2 the 18G one.
  EXPECT_EQ(kd::panels::ModulatorLayout(2).rows[2].strip, "LEDSTRIP_V18G_MICRO_4");
}

// A key fills its whole rectangle: no caption of the plate may lie under it, where the key would hide the
// letters' tops. With every key hidden, the plate within a key's rectangle holds no caption ink.
TEST(EffectPanels, NoCaptionIsDrawnUnderAKey) {
  for (const PanelCase* each : AllPanels()) {
    const PanelCase& c = *each;
    Fixture f(c);
    std::vector<QRect> keys;
    for (size_t idc = 0; idc < c.widgets.size(); ++idc) {
      if (c.widgets[idc].kind != K::Key && c.widgets[idc].kind != K::LcdKey) continue;
      TGUI_Compo& key = *f.panel->Widgets()[idc];
      // The rectangle is noted and then the key is hidden, because a visible key would be drawn
      // over the very pixels to be examined.
      keys.push_back(key.geometry());
      key.hide();
    }
    // Taken once, after all keys are hidden, so that one picture serves every rectangle.
    const QImage plate = Shot(*f.panel);
    for (const QRect& key : keys) {
      int ink = 0;
      // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
      // both loops. Each pixel lighter than 110 adds one to the count.
      for (int y = key.top(); y <= key.bottom(); ++y)
        for (int x = key.left(); x <= key.right(); ++x) ink += QColor(plate.pixel(x, y)).lightness() > 110;
      EXPECT_EQ(ink, 0) << c.name << " key at " << key.x() << "," << key.y();
    }
  }
}

// The ink that one of the plate's texts adds: the pixels that differ from the plate printed without it.
std::vector<QPoint> InkOf(const kd::panels::EffectPanel& panel, kd::skin::PlateText without) {
  const QSize size = panel.size();
  // Both plates are made with the same background and size, so only the texts can differ.
  // Converting both to RGB32 lets the pixels be compared as plain numbers.
  const QImage all = kd::skin::Plate(panel.BackgroundName(), size, panel.PrintedTexts())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
  const QImage less =
      kd::skin::Plate(panel.BackgroundName(), size, without).toImage().convertToFormat(QImage::Format_RGB32);
  std::vector<QPoint> ink;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      if (all.pixel(x, y) != less.pixel(x, y)) ink.push_back({x, y});
  return ink;
}

// The title is read apart from the captions and the controls: none of its letters lies under a control or
// comes within two pixels of a caption's, where the two would run together at an arm's length.
TEST(EffectPanels, TheTitleTouchesNoCaptionAndNoControl) {
  for (const PanelCase* each : AllPanels()) {
    const PanelCase& c = *each;
    Fixture f(c);
    // A copy, so that clearing a part leaves the panel's own texts as they are.
    kd::skin::PlateText untitled = f.panel->PrintedTexts();
    untitled.title.clear();
    kd::skin::PlateText uncaptioned = f.panel->PrintedTexts();
    uncaptioned.captions.clear();
    const std::vector<QPoint> title = InkOf(*f.panel, untitled);
    // A one-bit mask of the caption pixels. It has to be cleared first, because a new QImage holds
    // undefined pixels. With it, looking up a neighbour needs no search through the list of
    // points.
    QImage captions(f.panel->size(), QImage::Format_Mono);
    captions.fill(0);
    for (const QPoint& p : InkOf(*f.panel, uncaptioned)) captions.setPixel(p, 1);
    int touching = 0, covered = 0;
    for (const QPoint& p : title) {
      // Looks at the 5 by 5 square around each title pixel, diagonals included. A caption pixel
      // two columns away counts as touching, one three columns away does not.
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const QPoint q = p + QPoint(dx, dy);
          // The bounds test comes first, since a title pixel near the edge has neighbours outside
          // the image, where pixelIndex may not be asked.
          if (captions.rect().contains(q) && captions.pixelIndex(q) == 1) {
            ++touching;
            // Ends both loops at once, since 3 is already past their limit of 2. Each title pixel
            // is therefore counted at most once.
            dx = dy = 3;
          }
        }
      for (const auto& widget : f.panel->Widgets())
        if (widget->geometry().contains(p)) {
          ++covered;
          // Stops at the first widget that covers the pixel, so overlapping widgets do not count
          // it twice.
          break;
        }
    }
    EXPECT_EQ(touching, 0) << c.name;
    EXPECT_EQ(covered, 0) << c.name;
  }
}

TEST(EffectPanels, GalleryPicturesPoweredAndNot) {
  for (const PanelCase* each : AllPanels()) {
    const PanelCase& c = *each;
    Fixture f(c);
    // The first picture is taken before PowerOn, as a new panel starts unpowered. The suffix keeps
    // the second from having the same name.
    kd::test::SaveToGallery(*f.panel, std::string("effect_") + c.name);
    f.panel->PowerOn();
    kd::test::SaveToGallery(*f.panel, std::string("effect_") + c.name + "_powered");
  }
}

}  // namespace
