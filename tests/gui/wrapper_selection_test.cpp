// The wrapper selection dialog: the types a module may take, the selection it opens with, the height that
// follows the previewed type, the default-for-the-kind box and its keys.
#include <gmock/gmock.h>

#include "base/config.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/dialogs/wrapper_selection_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

namespace cfg = kd::config;

// Gives the dialog an identity to read and as many control ports as the test asks for. With no
// panel of its own and no ports, the two blank types are offered; with its own panel and 4 ports
// there are 11. The number of ports also sets the height of a knob rack, so the tests of the tall
// dialog ask for 60.
class SelectedModule : public TModule {
 public:
  SelectedModule(const kd::CoreCallback& host, uint32_t controls) : TModule(host) {
    identity.name = "Chorus";
    identity.kind = MODULE_PROCESSOR;
    identity.hasOwnPanel = true;
    identity.smallBitmap = "MOD_DUBDELAY_SMALL_BMP";
    AllocControlPorts(controls);
  }
};

// The default wrappers live in the program-wide configuration, so both are saved before a test and
// put back after it. gtest runs TearDown after a failed assertion too, so a failing test does not
// pass its values on to the next.
struct WrapperSelection : testing::Test {
  void SetUp() override {
    // The style comes before a dialog is built, since the heights and cut texts measured below
    // depend on it.
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    saved_internal = kd::Config().Get(cfg::GUI_DefaultWrapperInternal);
    saved_vst = kd::Config().Get(cfg::GUI_DefaultWrapperVST);
  }
  void TearDown() override {
    kd::Config().Set(cfg::GUI_DefaultWrapperInternal, saved_internal);
    kd::Config().Set(cfg::GUI_DefaultWrapperVST, saved_vst);
  }
  std::vector<std::string> Items(const TZNGUI_GUIwrapperSelectionDlg& dialog) {
    std::vector<std::string> items;
    for (int i = 0; i < dialog.combo_TYPE->count(); ++i)
      items.push_back(dialog.combo_TYPE->itemText(i).toStdString());
    return items;
  }
  kd::test::HostRig host;
  uint32_t saved_internal = 0;
  uint32_t saved_vst = 0;
};

TEST_F(WrapperSelection, ListsTheAllowedTypesAndOpensOnTheModulesOwn) {
  SelectedModule bare(host.callback, 0);
  bare.identity.hasOwnPanel = false;
  TZNGUI_GUIwrapperSelectionDlg few(bare, 2);
  EXPECT_THAT(Items(few), testing::ElementsAre("Blank wrapper", "Blank wrapper (mini)"));
  // The selected wrapper is a type number, not a place in the list: the item at place 0 is type 12
  // here.
  EXPECT_EQ(few.GetSelectedWrapper(), 12u);  // no type: the first item

  SelectedModule module(host.callback, 4);
  SetModuleGUIWrapper(&module, 8);
  TZNGUI_GUIwrapperSelectionDlg dialog(module, 2);
  EXPECT_EQ(Items(dialog).size(), 11u);
  EXPECT_EQ(dialog.combo_TYPE->currentText(), "Green Knob-Rack wrapper");
  EXPECT_EQ(dialog.GetSelectedWrapper(), 8u);
  EXPECT_EQ(dialog.memo_DESC->toPlainText().toStdString(), GUIWrapperTypes()[8].description);
  EXPECT_EQ(module.guiWrapperType, 8u);
}

TEST_F(WrapperSelection, GrowsForTypesTallerThanSixRows) {
  SelectedModule module(host.callback, 60);  // a knob rack of 10 rows
  SetModuleGUIWrapper(&module, 12);
  // Noted before the dialog opens, to compare after the previews have tried other types with their
  // own sizes.
  const uint32_t width = module.identity.panelWidth, height = module.identity.panelHeight;
  TZNGUI_GUIwrapperSelectionDlg dialog(module, 2);
  EXPECT_EQ(dialog.height(), 288);
  dialog.combo_TYPE->setCurrentText("Red Knob-Rack wrapper");
  EXPECT_EQ(dialog.height(), 388);
  EXPECT_EQ(dialog.bvl_PREVIEW->height(), 202);
  // deviceIndependentSize() divides by the pixel ratio, so this holds on scaled screens too. The
  // picture, 200 high, leaves 2 pixels of the 202 high frame.
  EXPECT_EQ(dialog.Preview().deviceIndependentSize().toSize(), QSize(248, 200));
  dialog.combo_TYPE->setCurrentText("Fader-Box wrapper x12");  // 6 rows
  EXPECT_EQ(dialog.height(), 288);
  // Previewing never leaves the module with another type or size.
  EXPECT_EQ(module.guiWrapperType, 12u);
  EXPECT_EQ(module.identity.panelWidth, width);
  EXPECT_EQ(module.identity.panelHeight, height);
}

TEST_F(WrapperSelection, DefaultBoxActsOnTheKeyOfTheModulesKind) {
  SelectedModule module(host.callback, 4);
  SetModuleGUIWrapper(&module, 9);
  // Both keys start at the module's own type, so the box opens checked and a write to the wrong
  // key would show.
  kd::Config().Set(cfg::GUI_DefaultWrapperInternal, 9);
  kd::Config().Set(cfg::GUI_DefaultWrapperVST, 9);
  {
    TZNGUI_GUIwrapperSelectionDlg dialog(module, 2);
    EXPECT_EQ(dialog.cb_USE_DEFAULT->text(), "Use this value for all future internal modules");
    EXPECT_TRUE(dialog.cb_USE_DEFAULT->isChecked());
    dialog.combo_TYPE->setCurrentText("Blank wrapper");
    EXPECT_FALSE(dialog.cb_USE_DEFAULT->isChecked());
    dialog.CommitDefault();  // cleared for another type: the default stays
    EXPECT_EQ(kd::Config().Get(cfg::GUI_DefaultWrapperInternal), 9u);
    // Back on type 9, the default, and then cleared by hand: here the commit writes ZN_NONE, where
    // for the blank type it left the 9 alone.
    dialog.combo_TYPE->setCurrentText("Red Knob-Rack wrapper");
    dialog.cb_USE_DEFAULT->setChecked(false);
    dialog.CommitDefault();  // cleared for the default type: no default
    EXPECT_EQ(kd::Config().Get(cfg::GUI_DefaultWrapperInternal), ZN_NONE);
  }
  TZNGUI_GUIwrapperSelectionDlg plugin(module, kCatalogueKindPlugin);
  EXPECT_EQ(plugin.cb_USE_DEFAULT->text(), "Use this value for all future VST modules");
  plugin.combo_TYPE->setCurrentText("Blank wrapper (mini)");
  plugin.cb_USE_DEFAULT->setChecked(true);
  plugin.CommitDefault();
  EXPECT_EQ(kd::Config().Get(cfg::GUI_DefaultWrapperVST), 13u);
  // Still ZN_NONE from the first dialog: the plugin kind wrote 13 to its own key and left this
  // one.
  EXPECT_EQ(kd::Config().Get(cfg::GUI_DefaultWrapperInternal), ZN_NONE);
}

TEST_F(WrapperSelection, ReturnConfirmsAndEscapeCancels) {
  SelectedModule module(host.callback, 4);
  TZNGUI_GUIwrapperSelectionDlg dialog(module, 2);
  EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Return); }}), kd::forms::kModalOk);
  EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Escape); }}), kd::forms::kModalCancel);
  // With Cancel disabled Escape must do nothing: the dialog has to be still open for the second
  // step, and Return then gives kModalOk. Had Escape closed it, the result would be kModalCancel.
  dialog.btn_CANCEL->setEnabled(false);
  EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Escape); },
                                        [] { kd::test::TypeKey(Qt::Key_Return); }}),
            kd::forms::kModalOk);
}

TEST_F(WrapperSelection, EveryTextIsWholeAtBothHeightsForBothKinds) {
  SelectedModule module(host.callback, 60);
  for (uint32_t kind : {2u, static_cast<uint32_t>(kCatalogueKindPlugin)}) {
    TZNGUI_GUIwrapperSelectionDlg dialog(module, kind);
    EXPECT_THAT(kd::test::CutTexts(dialog), testing::IsEmpty()) << "kind " << kind;
    dialog.combo_TYPE->setCurrentText("Red Knob-Rack wrapper");
    // An ASSERT, because in a dialog that had not grown the next check would just repeat the one
    // above at the lower height.
    ASSERT_EQ(dialog.height(), 388);
    EXPECT_THAT(kd::test::CutTexts(dialog), testing::IsEmpty()) << "kind " << kind << ", tall";
  }
}

TEST_F(WrapperSelection, GalleryWrapperSelection) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  SelectedModule module(host.callback, 60);
  SetModuleGUIWrapper(&module, 12);
  TZNGUI_GUIwrapperSelectionDlg dialog(module, 2);
  // Type 12 opens at the lower height, so the two pictures show the dialog short and tall.
  kd::test::SaveToGallery(dialog, "wrapper_selection");
  dialog.combo_TYPE->setCurrentText("Red Knob-Rack wrapper");
  kd::test::SaveToGallery(dialog, "wrapper_selection_tall");
}

}  // namespace
