// The execution-order dialog: its rings from a built patch, the weights the buttons change and the order
// they give, and the dialog without running audio.
#include <gmock/gmock.h>

#include <QTest>
#include <limits>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/dialogs/execution_order_dialog.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form_style.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace kd::test {
namespace {

using testing::ElementsAre;

// Lists the column 0 text of the direct children in display order. A null node gives an empty
// list, so an absent ring and a ring without modules look alike here.
std::vector<std::string> Texts(const QTreeWidgetItem* node) {
  std::vector<std::string> texts;
  if (node) {
    for (int i = 0; i < node->childCount(); ++i) texts.push_back(node->child(i)->text(0).toStdString());
  }
  return texts;
}

// Each test starts from a built patch of a noise source, two inverters and the master, with both
// execution weights equal. The tests change modules or list elements directly and then read the
// dialog's tree and buttons.
class ExecutionOrder : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    Config().Set(config::GUI_DefaultWrapperInternal, 0u);
    master = rig.CreateMaster();
    ASSERT_NE(master, nullptr);
    noise = rig.Create("WHITENOISE1");
    first = rig.Create("AMPINVERT");
    second = rig.Create("AMPINVERT");
    ASSERT_TRUE(noise && first && second);
    // Noise feeds both inverters, which feed the master's first two outputs.
    rig.Link(*noise, 0, *first, 0);
    rig.Link(*noise, 0, *second, 0);
    rig.Link(*first, 0, 0, 0);
    rig.Link(*second, 0, 0, 1);
    // The links must be in place before this call, because the rings the dialog lists come from
    // the patch as built here.
    ASSERT_EQ(master->PreConnect(), 0u);
    // The handler reads the flag at the time of each request, so a test can still clear it after
    // SetUp, as long as it does so before creating its dialog.
    running.Serve(CCB_IS_ENGINE_RUNNING, [this] { return engine_running; });
  }
  // The built patch goes before its modules do.
  void TearDown() override { master->Disconnect(); }

  // TearDown runs before the members are destroyed, so the rig still exists while the master
  // disconnects.
  PatchEditRig rig;
  TMaster* master = nullptr;
  TModule* noise = nullptr;
  TModule* first = nullptr;
  TModule* second = nullptr;
  CoreCallback running;
  // Members are initialised in declaration order, so this must stay below the callback it is built
  // from.
  MasterCallback requests{running};
  bool engine_running = true;
};

TEST_F(ExecutionOrder, RingsListTheirModulesHeaviestFirstAndTheButtonsChangeWeights) {
  TZNGUI_PatchOrderDlg dialog(*master, requests);
  EXPECT_EQ(dialog.windowTitle(), "Korvanda - Patch Execution Order");
  EXPECT_FALSE(dialog.btn_ENABLE_AUDIO->isEnabled());
  std::vector<std::string> rings;
  for (int i = 0; i < dialog.tree->topLevelItemCount(); ++i)
    rings.push_back(dialog.tree->topLevelItem(i)->text(0).toStdString());
  EXPECT_THAT(rings, ElementsAre("Ring Level 1 - Sequencer and synchro input", "Ring Level 2 - Master clock",
                                 "Ring Level 3 - Automation and RavoZevuziz", "Ring Level 4 - Master module",
                                 "Ring Level 5 - Generators and instruments",
                                 "Ring Level 6 - Patch processing level 1"));
  // RingNode takes the ring level, not the tree index: level 6 is top-level item 5. The titles
  // above already prove that ring 1 exists, so an empty list here means a ring without modules.
  EXPECT_TRUE(Texts(dialog.RingNode(1)).empty());
  EXPECT_THAT(Texts(dialog.RingNode(4)), ElementsAre(master->identity.name));
  EXPECT_THAT(Texts(dialog.RingNode(5)), ElementsAre(noise->identity.name));
  // Equal weights keep list order.
  EXPECT_THAT(Texts(dialog.RingNode(6)), ElementsAre(first->identity.name, second->identity.name));
  // The node pictures: 26 a ring, 8 the master under the clock's ring, 1 the master under its own, a
  // module its list element's type + 1.
  const auto picture = [](const QTreeWidgetItem* node) { return node->icon(0).cacheKey(); };
  using kd::picker::PictureIcon;
  // QIcon has no equality operator, so pictures are compared by cache key.
  for (int i = 0; i < dialog.tree->topLevelItemCount(); ++i)
    EXPECT_EQ(picture(dialog.tree->topLevelItem(i)), PictureIcon(26).cacheKey()) << i;
  // A ring without children would give a null child(0), so the picture is checked only when there
  // is a clock.
  if (master->clock) {
    EXPECT_EQ(picture(dialog.RingNode(2)->child(0)), PictureIcon(8).cacheKey());
  }
  EXPECT_EQ(picture(dialog.RingNode(4)->child(0)), PictureIcon(1).cacheKey());
  const QTreeWidgetItem* inverter = dialog.RingNode(6)->child(0);
  EXPECT_EQ(picture(inverter),
            PictureIcon(static_cast<int>(TZNGUI_PatchOrderDlg::ElementOf(inverter)->type) + 1).cacheKey());
  // Guards the comparisons above: if different pictures shared one key, they would pass whatever
  // was shown.
  EXPECT_NE(PictureIcon(26).cacheKey(), PictureIcon(25).cacheKey());

  // The second inverter, raised once, runs first; lowered again, it goes back behind the first.
  QTreeWidgetItem* ring = dialog.RingNode(6);
  // The buttons act on the current item, so the selection comes first; child 1 is the second
  // inverter while the weights are equal.
  dialog.tree->setCurrentItem(ring->child(1));
  EXPECT_TRUE(dialog.btn_INCREASE->isEnabled());
  EXPECT_FALSE(dialog.btn_DECREASE->isEnabled()) << "nothing below weight 0";
  QTest::mouseClick(dialog.btn_INCREASE, Qt::LeftButton);
  EXPECT_EQ(second->identity.executionWeight, 1u);
  EXPECT_TRUE(dialog.Modified());
  // The ring is looked up again after each click instead of through the earlier pointer, so the
  // check does not depend on the tree items surviving the reordering. The prefix shows a nonzero
  // weight only; at 0 the bare name returns.
  EXPECT_THAT(Texts(dialog.RingNode(6)), ElementsAre("(+1) " + second->identity.name, first->identity.name));
  EXPECT_EQ(TZNGUI_PatchOrderDlg::ElementOf(dialog.tree->currentItem())->module, second)
      << "the moved module stays selected";
  EXPECT_TRUE(dialog.btn_DECREASE->isEnabled());
  QTest::mouseClick(dialog.btn_DECREASE, Qt::LeftButton);
  EXPECT_EQ(second->identity.executionWeight, 0u);
  EXPECT_THAT(Texts(dialog.RingNode(6)), ElementsAre(first->identity.name, second->identity.name));
  EXPECT_FALSE(dialog.btn_DECREASE->isEnabled());

  // A ring node offers no weight; a weight at its maximum goes no higher.
  dialog.tree->setCurrentItem(dialog.RingNode(6));
  EXPECT_FALSE(dialog.btn_INCREASE->isEnabled());
  // The weight is unsigned, so one more step would wrap to 0 and send the heaviest module to the
  // back. It is set behind the dialog's back; moving the selection from the ring node to the
  // module then brings the button up to date.
  first->identity.executionWeight = std::numeric_limits<uint32_t>::max();
  dialog.tree->setCurrentItem(dialog.RingNode(6)->child(0));
  EXPECT_FALSE(dialog.btn_INCREASE->isEnabled());
  SaveToGallery(dialog, "execution_order_dialog");
}

// MIDI output modules are shown as the ring after the highest and keep their place there when weighed;
// connectors are listed but cannot be weighed.
TEST_F(ExecutionOrder, TheMidiOutputRingFollowsTheHighestAndConnectorsKeepTheirWeight) {
  // The ring level is changed before the dialog is created, so the tree is filled with the second
  // inverter already in the late ring.
  for (const auto& element : *master->PatchModules()) {
    if (element->module == second) element->ringLevel = kLateRing;
  }
  first->identity.kind = MODULE_CONNECTOR;
  // With weight 2 an ordinary module could go both up and down, so the two disabled buttons below
  // can only come from the connector kind.
  first->identity.executionWeight = 2;
  TZNGUI_PatchOrderDlg dialog(*master, requests);
  const int rings = dialog.tree->topLevelItemCount();
  ASSERT_GE(rings, 1);
  // The title counts on from the highest ring, while RingNode still finds this ring by kLateRing.
  EXPECT_EQ(dialog.tree->topLevelItem(rings - 1)->text(0).toStdString(),
            "Ring Level " + std::to_string(master->MaxRing() + 1) + " - MIDI output");
  EXPECT_THAT(Texts(dialog.RingNode(6)), ElementsAre("(+2) " + first->identity.name));

  dialog.tree->setCurrentItem(dialog.RingNode(6)->child(0));
  EXPECT_FALSE(dialog.btn_INCREASE->isEnabled());
  EXPECT_FALSE(dialog.btn_DECREASE->isEnabled());

  QTreeWidgetItem* midi = dialog.RingNode(kLateRing);
  ASSERT_NE(midi, nullptr);
  dialog.tree->setCurrentItem(midi->child(0));
  QTest::mouseClick(dialog.btn_INCREASE, Qt::LeftButton);
  EXPECT_EQ(second->identity.executionWeight, 1u);
  // The weight went from 0 to 1 and the module is still found under the late ring, so weighing
  // changed its text but not its ring.
  EXPECT_THAT(Texts(dialog.RingNode(kLateRing)), ElementsAre("(+1) " + second->identity.name));
  EXPECT_TRUE(dialog.Modified());
}

TEST_F(ExecutionOrder, WithoutAudioOnlyEnableAudioIsOffered) {
  // The patch is still built as in the other tests, so the single line in the tree results from
  // the engine's answer and not from an empty patch.
  engine_running = false;
  TZNGUI_PatchOrderDlg dialog(*master, requests);
  ASSERT_EQ(dialog.tree->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.tree->topLevelItem(0)->text(0), "You must enable audio first.");
  EXPECT_TRUE(dialog.btn_ENABLE_AUDIO->isEnabled());
  EXPECT_FALSE(dialog.btn_INCREASE->isEnabled());
  EXPECT_FALSE(dialog.btn_DECREASE->isEnabled());
}

}  // namespace
}  // namespace kd::test
