// The effect panels with a picture of their effect: their widget lists (the saved "idc"), the ports each
// widget follows, the picture shown only while powered, the panels the modules get from the table, and
// pictures of every panel, powered and not, for the gallery.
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
#include "gui/widgets/knob.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::test::F;

enum class K { Knob, Key };
// Rows are filled by position, so the order of the fields matters. A row's index in its list is
// the widget's idc. Key rows put 0 in the last three fields, which the checks read for knobs only.
struct Expected {
  K kind;
  QPoint at;
  const char* port;
  float initial;  // knobs
  float lms, lds;
};

struct LcdCase {
  const char* name;
  std::function<std::unique_ptr<TModule>(const kd::CoreCallback&)> make;
  const char* title;
  std::vector<Expected> widgets;
};

// Gives each module class a factory with one signature, so that the table can hold them all in the
// same std::function field. The new module comes back as a pointer to its TModule base.
template <typename Module>
std::unique_ptr<TModule> Make(const kd::CoreCallback& host) {
  return std::make_unique<Module>(host);
}

// Must stay above the table. Objects in one file are initialised in the order they are defined,
// and the rows below copy this one.
const Expected kBypass{K::Key, {173, 4}, "Bypass", 0, 0, 0};

// Two tests lean on the order here. The refresh test picks DC offset by index 4, so a row put in
// ahead of it changes the module under test. The list check expects the bypass key as the last
// widget of each row.
const LcdCase kLcdPanels[] = {
    {"asymmetrical_gain",
     Make<TModule_ASYMGAIN>,
     "Asymmetrical Gain",
     {{K::Knob, {9, 8}, "Gain 1", 1.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Gain 2", 1.0f, 0.004f, 0.0002f},
      kBypass}},
    {"asymmetrical_clip",
     Make<TModule_ASYMCLIP>,
     "Asymmetrical Clip",
     {{K::Knob, {9, 8}, "Clip 1", 1.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Clip 2", 1.0f, 0.004f, 0.0002f},
      kBypass}},
    {"asymmetrical_saturation",
     Make<TModule_ASYMSAT>,
     "Asymmetrical Saturation",
     {{K::Knob, {9, 8}, "Sat 1", 0.0f, 0.004f, 0.0002f},
      {K::Knob, {50, 8}, "Sat 2", 0.0f, 0.004f, 0.0002f},
      kBypass}},
    {"bit_quantization",
     Make<TModule_BITQUANTIZE>,
     "Bit Quantization",
     {{K::Knob, {9, 8}, "Quantization", 1.0f, 0.004f, 0.0002f}, kBypass}},
    {"dc_offset",
     Make<TModule_DCOFFSET>,
     "DC Offset",
     {{K::Knob, {9, 8}, "Offset", 0.5f, 0.005f, 0.00005f}, kBypass}},
    {"hard_clip",
     Make<TModule_HARDCLIP>,
     "Hard Clip",
     {{K::Knob, {9, 8}, "Clip", 1.0f, 0.004f, 0.0002f}, {K::Key, {52, 4}, "Auto-Gain", 0, 0, 0}, kBypass}},
    {"infinite_limiter",
     Make<TModule_INFLIMITER>,
     "Infinite Limiter",
     {{K::Knob, {9, 8}, "Amplitude", 0.49f, 0.004f, 0.0002f}, kBypass}},
    {"soft_clip_mk1",
     Make<TModule_SOFTCLIP1>,
     "Soft Clip Mk1",
     {{K::Knob, {9, 8}, "Clip", 0.0f, 0.004f, 0.0002f}, {K::Key, {52, 4}, "Auto-Gain", 0, 0, 0}, kBypass}},
};

// Builds one module with its panel. The members are initialised in the order they are declared:
// the application first, then the host, then the module, which needs host.callback. They are
// destroyed in reverse, so the module goes while its host still exists.
struct Fixture {
  explicit Fixture(const LcdCase& c) : module(c.make(host.callback)) {
    // The makers go in before GetGUI asks for the panel. This runs again for each fixture, so
    // installing them has to be repeatable.
    InstallPanelMakers();
    panel = dynamic_cast<kd::panels::EffectPanel*>(module->GetGUI());
    // The cast gives null both when there is no panel and when it is of another class. Throwing
    // here fails the test before any check can use the null pointer.
    if (!panel) throw std::logic_error("no effect panel");
  }
  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  std::unique_ptr<TModule> module;
  kd::panels::EffectPanel* panel = nullptr;
};

// Renders at the widget's own size, so a pixel in the image has the same coordinates as in the
// widget. The widget need not be on screen.
QImage Shot(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  widget.render(&image);
  return image;
}

TEST(LcdEffectPanels, WidgetListsArePlacedTunedAndBoundAsTheirRows) {
  for (const LcdCase& c : kLcdPanels) {
    Fixture f(c);
    EXPECT_EQ(f.panel->size(), QSize(197, 42)) << c.name;
    EXPECT_EQ(f.panel->RegionName(), "SIMPLE_FRAME") << c.name;
    // An ASSERT, not an EXPECT: the loop indexes both lists with the same idc, and a shorter
    // widget list would be read past its end.
    ASSERT_EQ(f.panel->Widgets().size(), c.widgets.size()) << c.name;
    for (size_t idc = 0; idc < c.widgets.size(); ++idc) {
      const Expected& e = c.widgets[idc];
      TGUI_Compo& widget = *f.panel->Widgets()[idc];
      const std::string where = std::string(c.name) + " idc " + std::to_string(idc);
      EXPECT_EQ(widget.pos(), e.at) << where;
      EXPECT_TRUE(f.panel->rect().contains(widget.geometry())) << where;
      ASSERT_NE(f.panel->BoundPort(idc), nullptr) << where;
      EXPECT_EQ(f.panel->BoundPort(idc)->name, e.port) << where;
      if (e.kind == K::Knob) {
        auto* knob = dynamic_cast<TGUI_GPot*>(&widget);
        ASSERT_NE(knob, nullptr) << where;
        // Shows that the panel takes over the starting position while it is built, not at its
        // first refresh.
        EXPECT_FLOAT_EQ(knob->Position(), e.initial) << where;  // before any refresh tick
        EXPECT_FLOAT_EQ(knob->lms, e.lms) << where;
        EXPECT_FLOAT_EQ(knob->lds, e.lds) << where;
      } else {
        auto* key = dynamic_cast<TGUI_GClickBtnLED*>(&widget);
        ASSERT_NE(key, nullptr) << where;
        EXPECT_TRUE(key->toggle) << where;
      }
    }
    // Compares the port itself, not its name: the last key has to drive the very port the module
    // uses as cutPort.
    EXPECT_EQ(f.panel->BoundPort(c.widgets.size() - 1), f.module->cutPort) << c.name;
  }
}

TEST(LcdEffectPanels, KnobsFollowTheirPortsAtTheRefreshTick) {
  Fixture f(kLcdPanels[4]);  // DC offset: -1 to 1 across the knob's travel
  auto& knob = dynamic_cast<TGUI_GPot&>(*f.panel->Widgets()[0]);
  // The module's flag and the panel's power state are set separately here, before the first tick.
  f.module->powered = true;
  f.panel->PowerOn();
  // The expected position is (offset + 1) / 2, so -1 gives 0, 1 gives 1 and 0 gives 0.5. Ending on
  // 0 also makes the knob travel back down. Only the first element names std::pair, which is
  // enough to deduce the type of the list.
  for (const auto& [offset, position] : {std::pair{-1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.5f}}) {
    f.panel->BoundPort(0)->SetValue(F(offset));
    f.panel->RefreshTick(100);
    EXPECT_FLOAT_EQ(knob.Position(), position) << offset;
  }
}

TEST(LcdEffectPanels, ThePictureShowsOnlyWhilePowered) {
  for (const LcdCase& c : kLcdPanels) {
    Fixture f(c);
    const QRect lcd(kd::panels::kLcdAt, kd::skin::ResourceSize(f.panel->Layout().lcd));
    const QImage dark = Shot(*f.panel);
    f.panel->PowerOn();
    const QImage lit = Shot(*f.panel);
    f.panel->PowerOff();
    const QImage dark_again = Shot(*f.panel);
    // Only the picture's rectangle is compared, so anything else that changes with power cannot
    // make this pass or fail.
    EXPECT_NE(dark.copy(lcd), lit.copy(lcd)) << c.name;
    // Powering off has to bring back the same pixels as before the first power on.
    EXPECT_EQ(dark.copy(lcd), dark_again.copy(lcd)) << c.name;
  }
}

TEST(LcdEffectPanels, GalleryPicturesPoweredAndNot) {
  for (const LcdCase& c : kLcdPanels) {
    Fixture f(c);
    // Saves two pictures for each panel, such as "effect_hard_clip" and
    // "effect_hard_clip_powered". Nothing is compared here; a person looks at them.
    kd::test::SaveToGallery(*f.panel, std::string("effect_") + c.name);
    f.panel->PowerOn();
    kd::test::SaveToGallery(*f.panel, std::string("effect_") + c.name + "_powered");
  }
}

}  // namespace
