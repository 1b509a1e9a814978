// Pictures of a patch of twenty built-in modules around a real master, in both themes and both layouts, for
// a person to look at; the test itself checks that every module got its box and every link its line.
#include <gmock/gmock.h>

#include <QApplication>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "modules/module_catalogue.h"
#include "support/core/live_file_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/patchbay_rig.h"

namespace {

namespace cfg = kd::config;
using kd::test::ScopedSetting;

struct PatchBayGallery : testing::Test {
  void SetUp() override {
    kd::test::TestApplication();
    rig.zarnow.NewDocument();
    ASSERT_NE(rig.master(kd::MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
    // Twenty processors of the catalogue with an input and an output each, in menu order.
    for (const MODULE_CLASS& row : ModuleCatalogue()) {
      if (modules.size() == 20) break;
      if (row.category == kHiddenCategory || row.menu != ModuleMenu::Processors || !row.make) continue;
      std::unique_ptr<TModule> made = row.make(rig.core, row.variant);
      if (!made || made->audioInputs.empty() || made->audioOutputs.empty()) continue;
      modules.push_back(&rig.AddModule(std::move(made), row.class_id));
    }
    ASSERT_EQ(modules.size(), 20u);
  }

  // The patch in a bay of the given size: four rows of five, each row fed by the one above.
  std::unique_ptr<PatchBayFrame> Show(QSize size) {
    auto frame = std::make_unique<PatchBayFrame>(nullptr, rig.master);
    TZNGUI_PatchBayGL& bay = frame->Bay();
    frame->resize(size);
    frame->show();
    QApplication::processEvents();
    TZN_Document& document = *rig.Document();
    bay.CreateMasterObjects(document.master);
    for (size_t i = 0; i < modules.size(); ++i) {
      const int column = static_cast<int>(i % 5);
      const int row = static_cast<int>(i / 5);
      bay.AddPatchObject(modules[i], -620 + column * 260 + (row % 2) * 40, 330 - row * 190);
    }
    const auto link = [&](uint32_t receiver, uint32_t input, uint32_t feeder, uint32_t output) {
      rig.master(kd::MCB_CREATE_LINK,
                 std::make_unique<PATCH_LINK>(PATCH_LINK{receiver, feeder, input, output, 0}), true);
    };
    for (size_t i = 0; i < modules.size(); ++i) {
      const uint32_t uid = modules[i]->identity.uniqueId;
      if (i < 5) link(uid, 0, 0, static_cast<uint32_t>(i % 2));
      if (i >= 5) link(uid, 0, modules[i - 5]->identity.uniqueId, 0);
      if (i >= 15) link(0, static_cast<uint32_t>(i % 2), uid, 0);
    }
    for (const auto& made : document.links) bay.AddPatchLink(made.get());
    bay.SetShowLogo(false);
    bay.UpdateModuleZone(true);
    // One box selected and one link drawn highlighted, as the user sees them while editing.
    bay.FocusModule(modules[7], true);
    bay.CentreViewOn(0, 0);
    bay.SetZoom(size.width() > size.height() ? 0.62f : 0.5f);
    return frame;
  }

  kd::test::LiveFileRig rig;
  std::vector<TModule*> modules;
};

TEST_F(PatchBayGallery, TwentyModulesInBothThemesAndLayouts) {
  for (const bool alternative : {false, true}) {
    for (const bool horizontal : {false, true}) {
      ScopedSetting theme(cfg::GUI_PatcherAlternativeTheme, alternative);
      ScopedSetting layout(cfg::GUI_PatcherHorizontal, horizontal);
      std::unique_ptr<PatchBayFrame> frame = Show(QSize(1400, 900));
      TZNGUI_PatchBayGL& bay = frame->Bay();
      EXPECT_EQ(bay.PatchObjects().size(), 20u);
      EXPECT_EQ(bay.PatchLinks().size(), rig.Document()->links.Count());
      ASSERT_NE(bay.MasterInputsObject(), nullptr);
      std::string name = "patchbay_twenty_";
      name += alternative ? "light" : "stage";
      if (horizontal) name += "_horizontal";
      kd::test::SaveToGallery(*frame, name);
      if (!horizontal) {
        // A closer look at the boxes, the selection and the names at full size.
        bay.SetZoom(1.0f);
        bay.FocusModule(modules[2], false);
        kd::test::SaveToGallery(bay.RenderFrame().copy(QRect(300, 250, 800, 400)), name + "_detail");
      }
      frame->hide();
    }
  }
}

TEST_F(PatchBayGallery, TheBoxesUnlitAndUnderTheAlarmLight) {
  std::unique_ptr<PatchBayFrame> frame = Show(QSize(1400, 900));
  TZNGUI_PatchBayGL& bay = frame->Bay();
  {
    ScopedSetting unlit(cfg::GUI_PatcherLighting, false);
    kd::test::SaveToGallery(*frame, "patchbay_twenty_stage_unlit");
  }
  bay.SetLightColours(true);
  EXPECT_TRUE(bay.AlarmLighting());
  kd::test::SaveToGallery(*frame, "patchbay_twenty_stage_alarm");
  bay.SetLightColours(false);
}

}  // namespace
