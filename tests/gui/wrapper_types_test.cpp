// The wrapper types: sizes by the knob count, ids that are not positions, what a module may take and what
// it falls back to, the preview names, the panels built, and the blank wrappers' names and presets boxes.
#include <gmock/gmock.h>

#include <QApplication>

#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/widgets/preset_box.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

// A module of `controls` control ports, the last of which is its cut port when `cut` is set.
class WrappedModule : public TModule {
 public:
  WrappedModule(const kd::CoreCallback& host, uint32_t controls, bool own_gui, bool cut = false)
      : TModule(host) {
    identity.name = "Wrapped Module";
    identity.kind = MODULE_PROCESSOR;
    identity.hasOwnPanel = own_gui;
    identity.ownPanelWidth = 3;
    identity.ownPanelHeight = 4;
    identity.smallBitmap = "MOD_DUBDELAY_SMALL_BMP";
    AllocControlPorts(controls);
    if (cut && controls > 0) CreateCutPort(CPT_MUTE, controls - 1);
  }
};

struct Fixture : testing::Test {
  void SetUp() override { kd::test::TestApplication(); }
  kd::test::HostRig host;
};

using WrapperTypes = Fixture;

TEST_F(WrapperTypes, KnobRackSizeAndPreviewFollowTheKnobCount) {
  struct Case {
    uint32_t controls;
    bool cut;
    uint32_t columns, rows;
    const char* preview;
  } const cases[] = {
      {5, false, 2, 2, "WRAP_POTS_RED_HALF_SMALL_BMP"},  {6, true, 2, 2, "WRAP_POTS_RED_HALF_SMALL_BMP"},
      {6, false, 4, 2, "WRAP_POTS_RED_1U_SMALL_BMP"},    {13, false, 4, 2, "WRAP_POTS_RED_1U_SMALL_BMP"},
      {14, false, 4, 4, "WRAP_POTS_RED_2U_SMALL_BMP"},   {40, false, 4, 8, "WRAP_POTS_RED_4U_SMALL_BMP"},
      {78, false, 4, 12, "WRAP_POTS_RED_6U_SMALL_BMP"},  {79, false, 4, 14, "WRAP_POTS_RED_7U_SMALL_BMP"},
      {200, false, 4, 14, "WRAP_POTS_RED_7U_SMALL_BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    WrappedModule module(host.callback, c.controls, false, c.cut);
    SetModuleGUIWrapper(&module, 9);
    EXPECT_EQ(module.identity.panelWidth, c.columns);
    EXPECT_EQ(module.identity.panelHeight, c.rows);
    EXPECT_EQ(GetWrapperBitmapName(&module, false), c.preview);
  }
}

TEST_F(WrapperTypes, FixedSizesAndAnUnknownTypeLeavesTheSize) {
  const uint32_t sizes[][2] = {{3, 4}, {0, 0}, {0, 0}, {0, 0}, {2, 1}, {2, 2}, {4, 2},
                               {0, 0}, {0, 0}, {0, 0}, {2, 6}, {4, 6}, {2, 2}, {1, 1}};
  WrappedModule module(host.callback, 3, true);
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {
    if (sizes[type][0] == 0) continue;
    SetModuleGUIWrapper(&module, type);
    EXPECT_EQ(module.identity.panelWidth, sizes[type][0]) << type;
    EXPECT_EQ(module.identity.panelHeight, sizes[type][1]) << type;
  }
  SetModuleGUIWrapper(&module, ZN_NONE);
  EXPECT_EQ(module.guiWrapperType, ZN_NONE);
  EXPECT_EQ(module.identity.panelWidth, 1u);
  EXPECT_EQ(module.identity.panelHeight, 1u);
  SetModuleGUIWrapper(nullptr, 3);  // nothing happens
}

TEST_F(WrapperTypes, EmbeddedEditorCellsLeaveRoomForTheFrame) {
  EXPECT_EQ(EmbeddedEditorCells({390, 110}, 1), QSize(2, 4));
  EXPECT_EQ(EmbeddedEditorCells({390, 110}, 3), QSize(2, 4));
  EXPECT_EQ(EmbeddedEditorCells({391, 125}, 2), QSize(3, 5));
  EXPECT_EQ(EmbeddedEditorCells({100, 10}, 1), QSize(2, 2));
}

TEST_F(WrapperTypes, IdsAreNotPositions) {
  EXPECT_EQ(FindGUIWrapperById("13"), 6u);
  EXPECT_EQ(FindGUIWrapperById("4"), 7u);
  EXPECT_EQ(FindGUIWrapperById("8"), 4u);
  EXPECT_EQ(FindGUIWrapperById("12"), 11u);
  EXPECT_EQ(FindGUIWrapperById(""), ZN_NONE);
  EXPECT_EQ(FindGUIWrapperById("14"), ZN_NONE);
  EXPECT_EQ(FindGUIWrapperById(" 4"), ZN_NONE);
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type)
    EXPECT_EQ(FindGUIWrapperById(GUIWrapperId(type)), type);
}

TEST_F(WrapperTypes, AllowedTypesAndFallbacks) {
  WrappedModule bare(host.callback, 0, false);
  WrappedModule controls(host.callback, 4, false);
  WrappedModule own(host.callback, 4, true);
  WrappedModule own_bare(host.callback, 0, true);
  // Types 0 to 13, for each module: no plug-in module exists, so 1 to 3 are never allowed.
  const char* allowed[] = {"00000000000011", "00000001111111", "10001111111111", "10001000000011"};
  const WrappedModule* modules[] = {&bare, &controls, &own, &own_bare};
  for (int m = 0; m < 4; ++m) {
    for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type)
      EXPECT_EQ(IsGUIWrapperAllowed(*modules[m], type), allowed[m][type] == '1') << m << " " << type;
    EXPECT_FALSE(IsGUIWrapperAllowed(*modules[m], 14));
  }

  ChooseGUIWrapper(bare, 7, 9);
  EXPECT_EQ(bare.guiWrapperType, 13u);
  EXPECT_EQ(bare.identity.panelWidth, 1u);
  ChooseGUIWrapper(controls, 0, 9);
  EXPECT_EQ(controls.guiWrapperType, 9u);
  ChooseGUIWrapper(controls, FindGUIWrapperById("7"), 9);
  EXPECT_EQ(controls.guiWrapperType, 10u);

  WrappedModule missing(host.callback, 4, false);
  missing.identity.kind = MODULE_MISSING;
  ChooseGUIWrapper(missing, 12, 9);
  EXPECT_EQ(missing.guiWrapperType, 12u);
  EXPECT_EQ(missing.identity.panelWidth, 3u);
  EXPECT_EQ(missing.identity.panelHeight, 4u);
  EXPECT_EQ(GetWrapperBitmapName(&missing, false), "MOD_DUBDELAY_SMALL_BMP");
}

TEST_F(WrapperTypes, PreviewNames) {
  WrappedModule module(host.callback, 4, true);
  EXPECT_EQ(GetWrapperBitmapName(nullptr, false), "UNSPECIFIED");
  EXPECT_EQ(GetWrapperBitmapName(&module, false), "MOD_DUBDELAY_SMALL_BMP");  // no type yet
  const std::pair<uint32_t, const char*> names[] = {
      {4, "WRAP_POPUP_COMPACT_SMALL_BMP"},  {6, "WRAP_POPUP_X8_SMALL_BMP"},
      {7, "WRAP_POTS_BLUE_HALF_SMALL_BMP"}, {8, "WRAP_POTS_GREEN_HALF_SMALL_BMP"},
      {11, "WRAP_FADERS_12_SMALL_BMP"},     {13, "WRAP_BLANK_MINI_SMALL_BMP"},
  };
  for (const auto& [type, name] : names) {
    SetModuleGUIWrapper(&module, type);
    EXPECT_EQ(GetWrapperBitmapName(&module, false), name);
  }
  module.identity.smallBitmap.clear();
  SetModuleGUIWrapper(&module, 0);
  EXPECT_EQ(GetWrapperBitmapName(&module, false), "DISPATCH_MBACK_NOPIX");
}

TEST_F(WrapperTypes, ThumbnailTakesTheTallBackgroundPastSixRows) {
  WrappedModule module(host.callback, 30, false);
  QPixmap target;
  SetModuleGUIWrapper(&module, 9);  // 4 x 6
  PaintWrapperThumbnail(module, target, false);
  EXPECT_EQ(target.deviceIndependentSize().toSize(), QSize(248, 100));
  WrappedModule big(host.callback, 50, false);
  SetModuleGUIWrapper(&big, 9);  // 4 x 8
  PaintWrapperThumbnail(big, target, false);
  EXPECT_EQ(target.deviceIndependentSize().toSize(), QSize(248, 200));
}

TEST_F(WrapperTypes, BlankWrappersBuildForAnyControlCount) {
  for (uint32_t controls : {0u, 1u, 200u}) {
    for (uint32_t type : {12u, 13u}) {
      SCOPED_TRACE(testing::Message() << controls << " controls, type " << type);
      WrappedModule module(host.callback, controls, false);
      ChooseGUIWrapper(module, type, type);
      TMod_GUI* panel = CreateWrapperGUI(&module);
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(module.panel.get(), panel);
      EXPECT_FALSE(panel->isVisible());
      EXPECT_EQ(panel->size(), QSize(197 * module.identity.panelWidth, 42 * module.identity.panelHeight));
      EXPECT_EQ(CreateWrapperGUI(&module), panel);  // the one it has
    }
  }
  WrappedModule none(host.callback, 1, false);
  EXPECT_EQ(CreateWrapperGUI(&none), nullptr);  // no type chosen
  EXPECT_EQ(CreateWrapperGUI(nullptr), nullptr);
}

TEST_F(WrapperTypes, BlankWrapperNameFollowsRenamesAndShowsNoPresets) {
  WrappedModule module(host.callback, 2, false);
  TModule_BLANK_WRAPPER_GUI panel(module, host.callback);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Wrapped Module");
  EXPECT_TRUE(panel.PresetsBox().NoPresets());
  ASSERT_EQ(panel.Widgets().size(), 1u);
  module.identity.name = "Renamed";
  WrappedModule other(host.callback, 2, false);
  panel.OnModuleEvent(MODULE_EVENT_RENAMED, &other);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Wrapped Module");
  panel.OnModuleEvent(MODULE_EVENT_RENAMED, &module);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Renamed");
}

TEST_F(WrapperTypes, MiniWrapperShowsItsNameOnlyWhilePowered) {
  WrappedModule module(host.callback, 2, false);
  module.identity.name = std::string(10, 'a') + std::string(20, 'z');
  TModule_BLANK_WRAPPER2_GUI panel(module, host.callback);
  const auto shown = [&] { return panel.NameLabel().text().toStdString(); };
  EXPECT_TRUE(panel.Widgets().empty());
  EXPECT_EQ(shown(), "");
  panel.PowerOn();
  EXPECT_EQ(shown(), "..." + std::string(20, 'z'));  // shortened to its tail
  panel.PowerOff();
  EXPECT_EQ(shown(), "");
  module.identity.name = "Renamed";
  panel.OnModuleEvent(MODULE_EVENT_RENAMED, &module);
  EXPECT_EQ(shown(), "");
  panel.PowerOn();
  EXPECT_EQ(shown(), "Renamed");
}

TEST_F(WrapperTypes, GalleryWrappers) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  WrappedModule module(host.callback, 4, false);
  module.identity.name = "Tape Echo";
  for (bool powered : {false, true}) {
    TModule_BLANK_WRAPPER_GUI half(module, host.callback);
    TModule_BLANK_WRAPPER2_GUI mini(module, host.callback);
    if (powered) {
      half.PowerOn();
      mini.PowerOn();
    }
    const char* suffix = powered ? "_on" : "_off";
    kd::test::SaveToGallery(half, std::string("wrapper_blank") + suffix);
    kd::test::SaveToGallery(mini, std::string("wrapper_blank_mini") + suffix);
  }
}

}  // namespace
