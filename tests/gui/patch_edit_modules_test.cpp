// Modules: creation from the catalogue and from a copied module, deletion with its links as one step, the
// wrapper change, and what their undo puts back.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

using testing::ElementsAre;

// Creates, copies, deletes and rewraps modules in a patch that starts with only a master, then
// checks the document, the host's records and the history. The default wrapper is set to 0 before
// each test so that creation does not stop to ask for one. It is set again in TearDown because the
// setting is not part of the rig and the wrapper test changes it.
class PatchEditModules : public testing::Test {
 protected:
  void SetUp() override {
    Config().Set(config::GUI_DefaultWrapperInternal, 0u);
    ASSERT_NE(rig.CreateMaster(), nullptr);
  }
  void TearDown() override { Config().Set(config::GUI_DefaultWrapperInternal, 0u); }

  PatchEditRig rig;
};

TEST_F(PatchEditModules, ANewModuleGetsAFreshIdAUniqueNameABoxAndAnUndoStep) {
  TModule* first = rig.Create("AMPINVERT");
  TModule* second = rig.Create("AMPINVERT");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->identity.uniqueId, 10u);
  EXPECT_EQ(second->identity.uniqueId, 11u);
  // The second module of a class would get the same name, so a number is added to keep names
  // unique.
  EXPECT_EQ(second->identity.name, first->identity.name + " (2)");
  EXPECT_EQ(rig.host.boxes.at(first).x + 25, rig.host.boxes.at(second).x) << "boxes at the insert points";
  EXPECT_EQ(rig.undo_caption, "Undo create module");
  EXPECT_THAT(rig.host.new_panels, ElementsAre(first, second)) << "each shows its panel";
  EXPECT_EQ(rig.host.statuses.back(), "Ready");
  EXPECT_TRUE(rig.host.gui_enabled);

  // An id is never given twice in a document, even once its module is gone.
  rig.master(MCB_DELETE_MODULE, *second);
  TModule* third = rig.Create("AMPINVERT");
  ASSERT_NE(third, nullptr);
  // The deleted module can still come back through Undo with its id 11. Giving 11 to the third
  // module would then leave two modules with one id, so the next is 12.
  EXPECT_EQ(third->identity.uniqueId, 12u);
}

TEST_F(PatchEditModules, TheWrapperDialogAsksOnlyWithoutADefault) {
  ASSERT_NE(rig.Create("AMPINVERT"), nullptr);
  EXPECT_TRUE(rig.host.wrapper_questions.empty());
  // ZN_NONE means that no default is chosen, which is what brings up the question. The creation
  // before it, with default 0, must not have asked.
  Config().Set(config::GUI_DefaultWrapperInternal, ZN_NONE);
  rig.host.wrapper_answer = 1;
  TModule* asked = rig.Create("AMPINVERT");
  ASSERT_NE(asked, nullptr);
  EXPECT_THAT(rig.host.wrapper_questions, ElementsAre(CATALOGUE_INTERNAL));
}

TEST_F(PatchEditModules, AFailedCreationLeavesNothingBehindAndIsTold) {
  rig.host.refuse_boxes = true;
  // Counted after SetUp, so the comparison shows that the failed module was taken out again when
  // its box was refused.
  const size_t modules = rig.Document().modules.Count();
  EXPECT_EQ(rig.Create("AMPINVERT"), nullptr);
  EXPECT_EQ(rig.Document().modules.Count(), modules);
  ASSERT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_EQ(rig.host.message_boxes[0].Text, "Module creation failed.");
  EXPECT_EQ(rig.host.message_boxes[0].Caption, "Module creation error");
  EXPECT_EQ(rig.host.message_boxes[0].Flags, MBF_OK | MBF_ICON_ERROR);
  EXPECT_EQ(rig.host.statuses.back(), "Module creation failed");
  EXPECT_TRUE(rig.host.gui_enabled);
  EXPECT_EQ(rig.HistorySize(), 1u) << "only the master's creation";

  rig.host.refuse_boxes = false;
  // An entry that looks normal but names a class that cannot be created, so this failure comes
  // from the class and not from the box.
  PLUGLIST_ELEM unknown{CATALOGUE_INTERNAL, "", "Nothing", "NO-SUCH-CLASS", 0, 0};
  Config().Set(config::GUI_DisableLoadConfirmations, true);
  EXPECT_EQ(rig.operations.CreateModule(CATALOGUE_INTERNAL, unknown), nullptr);
  Config().Set(config::GUI_DisableLoadConfirmations, false);
  // Only the second failure shows up here, and only by its caption; the first went to a message
  // box because confirmations were still enabled.
  EXPECT_THAT(rig.host.monitor_texts, ElementsAre("Module creation error"));
}

// A plug-in from the catalogue takes the configured presets mode; the dialog comes only for a plug-in with
// chunks, when the setting asks or Ctrl or Shift is held, and only once. A copy keeps its own mode unasked.
TEST_F(PatchEditModules, APlugInsPresetsModeIsAskedOnlyWhenItHasChunksToChooseFrom) {
  // Saved because the loop overwrites the setting for each case; it is put back at the end of the
  // test.
  const uint32_t saved = Config().Get(config::VST_DefPresetMode);
  // A configured 3 means ask, and the modifier asks whatever is configured. The recorder form has
  // both and still gets no question, as it has no chunks, and ends with parameters. For the chunks
  // form, 2 gives full chunks unasked, 3 with answer 1 gives partial chunks, and 0 with the
  // modifier and answer 2 gives full chunks.
  struct Case {
    const char* form;
    uint32_t id;
    uint32_t configured;
    bool modifier;
    uint32_t answer;
    int questions;
    uint32_t mode;
  };
  for (const Case& c : {Case{"recorder", 0x4B440001, 3, true, 2, 0, VST_PRESETS_PARAMETERS},
                        Case{"chunks", 0x4B440003, 2, false, 1, 0, VST_PRESETS_FULL_CHUNKS},
                        Case{"chunks", 0x4B440003, 3, false, 1, 1, VST_PRESETS_PARTIAL_CHUNKS},
                        Case{"chunks", 0x4B440003, 0, true, 2, 1, VST_PRESETS_FULL_CHUNKS}}) {
    SCOPED_TRACE(testing::Message() << c.form << " configured " << c.configured << " modifier "
                                    << c.modifier);
    // The chunks form occurs in three cases, so its entry is added to the catalogue only the first
    // time.
    if (!rig.zarnow.FindPluginByClass(CATALOGUE_PLUGIN, c.form, c.id))
      rig.zarnow.vst_effects.Add(
          {CATALOGUE_PLUGIN, TestPluginPath(c.form).string(), c.form, c.form, c.id, 0});
    const PLUGLIST_ELEM* entry = rig.zarnow.FindPluginByClass(CATALOGUE_PLUGIN, c.form, c.id);
    ASSERT_NE(entry, nullptr);
    Config().Set(config::VST_DefPresetMode, c.configured);
    rig.host.modifier = c.modifier;
    rig.host.presets_answer = c.answer;
    // Cleared for each case, so the expected number is the questions of this creation alone.
    rig.host.presets_questions = 0;
    // The cast gives null both for a failed creation and for a module that is not a plug-in, so
    // the check below covers both.
    auto* made =
        dynamic_cast<TModule_VST*>(rig.master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_PLUGIN}, *entry));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(rig.host.presets_questions, c.questions);
    EXPECT_EQ(made->presetsMode, c.mode);
    ASSERT_NE(made->presets, nullptr);
    // The id is written in decimal after the prefix: 0x4B440001 gives VST_PTYPE_1262747649.
    EXPECT_EQ(made->presets->typeId, "VST_PTYPE_" + std::to_string(c.id)) << "as a live file gives it";
  }
  rig.host.modifier = false;

  MODULE_DESCRIPTOR copy;
  copy.class_name = "chunks";
  // For a plug-in this field carries the id that the catalogue entry is found by, together with
  // the class name. The entry was added by the loop above.
  copy.extra = 0x4B440003;
  copy.module_name = "Pasted";
  copy.type = CATALOGUE_PLUGIN;
  copy.presets_mode = VST_PRESETS_FULL_CHUNKS;
  copy.wrapper_type = 0;
  // With 3 configured a plug-in from the catalogue would ask, so the missing question shows that
  // the mode in the descriptor wins.
  Config().Set(config::VST_DefPresetMode, 3);
  rig.host.presets_questions = 0;
  auto* pasted = dynamic_cast<TModule_VST*>(rig.master(MCB_CREATE_MODULE_FROM_DESCRIPTOR, copy));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(rig.host.presets_questions, 0);
  EXPECT_EQ(pasted->presetsMode, VST_PRESETS_FULL_CHUNKS);
  Config().Set(config::VST_DefPresetMode, saved);
}

TEST_F(PatchEditModules, ACopiedModuleKeepsItsNameWrapperAndClockSource) {
  MODULE_DESCRIPTOR copy;
  copy.class_name = "AMPINVERT";
  copy.module_name = "Left flip";
  copy.type = CATALOGUE_INTERNAL;
  copy.wrapper_type = 5;
  copy.clock_source = 10;
  TModule* made = rig.master(MCB_CREATE_MODULE_FROM_DESCRIPTOR, copy);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->identity.name, "Left flip");
  EXPECT_EQ(made->guiWrapperType, 5u);
  EXPECT_EQ(made->followedClockId, 10u);
  // The same descriptor is used twice: the first copy can keep its name, while the second finds it
  // taken and gets the number.
  TModule* again = rig.master(MCB_CREATE_MODULE_FROM_DESCRIPTOR, copy);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->identity.name, "Left flip (2)");
  EXPECT_TRUE(rig.host.new_panels.empty()) << "a pasted module keeps to its box until dispatched";
}

TEST_F(PatchEditModules, DeletingTakesTheLinksAlongAsOneStepAndUndoPutsAllBack) {
  TModule* a = rig.Create("AMPINVERT");
  TModule* b = rig.Create("AMPINVERT");
  ASSERT_TRUE(a && b);
  ASSERT_NE(rig.Link(0, 0, *a, 0), nullptr);
  ASSERT_NE(rig.Link(*a, 0, *b, 0), nullptr);
  ASSERT_NE(rig.Link(*b, 0, 0, 0), nullptr);
  // Placed by hand so that there is a panel to lose and to restore. The fourth value is cell_y,
  // the 4 checked after Undo.
  rig.host.panels[b] = GUI_PLACE{1, 2, 3, 4};
  rig.host.document->focused = b;
  const PatchPicture before = rig.Picture();
  // Read before the deletion, since the module is looked up by id afterwards to show that it has
  // left the document.
  const uint32_t uid = b->identity.uniqueId;

  rig.master(MCB_DELETE_MODULE, *b);
  EXPECT_EQ(rig.undo_caption, "Undo delete module");
  EXPECT_EQ(rig.Document().modules.FindModuleByUID(uid), nullptr);
  // Of the three links, a to b and b to the master go with b; only the master's link into a is
  // left.
  EXPECT_EQ(rig.Document().links.Count(), 1u);
  EXPECT_EQ(rig.host.focus_releases, 1);
  EXPECT_FALSE(rig.host.panels.contains(b));
  EXPECT_EQ(rig.host.detached_boxes, 1) << "the box waits in the action";
  EXPECT_EQ(std::get<0>(rig.host.events.back()), MODULE_REMOVED);

  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Picture(), before);
  ASSERT_TRUE(rig.host.panels.contains(b));
  EXPECT_EQ(rig.host.panels[b].cell_y, 4u) << "the panel goes back where it sat";
  EXPECT_EQ(std::get<0>(rig.host.events.back()), MODULE_ADDED);
  ASSERT_EQ(rig.Redo(), 0);
  EXPECT_EQ(rig.Document().links.Count(), 1u);

  // Dropping the history destroys the deleted module once, with its box.
  const size_t destroying_before =
      std::count_if(rig.host.events.begin(), rig.host.events.end(),
                    [](const auto& e) { return std::get<0>(e) == MODULE_DESTROYING; });
  // Redo has taken b out of the patch again, so clearing the history drops the action that holds
  // it and destroys the module. The pointer b must not be used after this. The events pile up over
  // the whole test, hence the difference of two counts.
  rig.Document().history.Clear();
  const size_t destroying = std::count_if(rig.host.events.begin(), rig.host.events.end(),
                                          [](const auto& e) { return std::get<0>(e) == MODULE_DESTROYING; });
  EXPECT_EQ(destroying - destroying_before, 1u);
  EXPECT_EQ(rig.host.detached_boxes, 0);
}

TEST_F(PatchEditModules, DeletionsInADeferringGroupRestartOnceAtItsEnd) {
  TModule* a = rig.Create("AMPINVERT");
  TModule* b = rig.Create("AMPINVERT");
  ASSERT_TRUE(a && b);
  ASSERT_NE(rig.Link(*a, 0, *b, 0), nullptr);
  ASSERT_NE(rig.Link(*b, 0, 0, 0), nullptr);
  // Set only after the modules and links are made, so that building the patch adds no restarts to
  // the count.
  rig.host.running = true;
  rig.master(MCB_BEGIN_ACTION_GROUP, rig.operations.Actions().Group(PA_DELETE_MODULES), true);
  // This deletion also removes the link from a to b, and the next one the link from b to the
  // master; all of it waits for the end of the group.
  rig.master(MCB_DELETE_MODULE, *a);
  rig.master(MCB_DELETE_MODULE, *b);
  EXPECT_EQ(rig.host.restarts, 0);
  rig.master(MCB_END_ACTION_GROUP, true);
  EXPECT_EQ(rig.host.restarts, 1);
  EXPECT_EQ(rig.undo_caption, "Undo delete modules");

  // A single deletion restarts once itself, however many links it takes.
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.host.restarts, 2) << "one restart for the whole undo";
  // Undo has brought both links of b back, so this deletion removes two links and a module for a
  // single restart.
  rig.master(MCB_DELETE_MODULE, *b);
  EXPECT_EQ(rig.host.restarts, 3);
}

TEST_F(PatchEditModules, ARunningPatchRestartsOnlyForModulesThatPlayOnTheirOwn) {
  rig.host.running = true;
  TModule* processor = rig.Create("AMPINVERT");
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(rig.host.restarts, 0) << "unlinked, it changes nothing that plays";
  TModule* label = rig.Create("LABELX1");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(rig.host.restarts, 0) << "outside the execution chain it joins at once";
  EXPECT_TRUE(label->connected);
  EXPECT_TRUE(label->powered);
  // Unlike the unlinked AMPINVERT, this module is run without any link, so the engine has to
  // restart to take it in.
  TModule* stress = rig.Create("STRESSTOOL");
  ASSERT_NE(stress, nullptr);
  EXPECT_EQ(rig.host.restarts, 1);

  // The processor is still unlinked, so taking it out costs no restart. Removing the stress module
  // brings the count to 2.
  rig.master(MCB_DELETE_MODULE, *processor);
  EXPECT_EQ(rig.host.restarts, 1);
  rig.master(MCB_DELETE_MODULE, *stress);
  EXPECT_EQ(rig.host.restarts, 2);
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.host.restarts, 3) << "it comes back into the chain";
  // This puts the processor back, which again changes nothing that plays, so the count stays at 3.
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.host.restarts, 3);
}

TEST_F(PatchEditModules, AWrapperChangeAndItsReturnCancelOut) {
  TModule* a = rig.Create("AMPINVERT");
  ASSERT_NE(a, nullptr);
  // The baseline for merging: one entry more after two changes, none more once the wrapper is back
  // at its first type.
  const size_t history = rig.HistorySize();
  const uint32_t first = a->guiWrapperType;
  rig.master(MCB_CHANGE_GUI_WRAPPER, *a, 4u);
  EXPECT_EQ(a->guiWrapperType, 4u);
  EXPECT_EQ(rig.undo_caption, "Undo change GUI wrapper");
  rig.master(MCB_CHANGE_GUI_WRAPPER, *a, 5u);
  EXPECT_EQ(rig.HistorySize(), history + 1) << "the second change joins the first";
  // The two changes have merged into one from the first type to 5, so Undo skips 4 and Redo goes
  // straight to 5.
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(a->guiWrapperType, first);
  ASSERT_EQ(rig.Redo(), 0);
  EXPECT_EQ(a->guiWrapperType, 5u);
  rig.master(MCB_CHANGE_GUI_WRAPPER, *a, first);
  EXPECT_EQ(rig.HistorySize(), history) << "back to the first type: both steps leave";

  // The panel on a screen goes with the old wrapper; Undo makes it again where it sat, Redo takes it off.
  rig.host.panels[a] = GUI_PLACE{0, 3, 2, 1};
  // The panel was placed at screen 3, cell 2, 1, the last three values given. The change removes
  // it and must remember that place, because Undo has only the action to restore it from.
  rig.master(MCB_CHANGE_GUI_WRAPPER, *a, 4u);
  EXPECT_FALSE(rig.host.panels.contains(a));
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(a->guiWrapperType, first);
  ASSERT_TRUE(rig.host.panels.contains(a));
  EXPECT_EQ(rig.host.panels[a].screen, 3u);
  EXPECT_EQ(rig.host.panels[a].cell_x, 2u);
  ASSERT_EQ(rig.Redo(), 0);
  EXPECT_EQ(a->guiWrapperType, 4u);
  EXPECT_FALSE(rig.host.panels.contains(a));
}

}  // namespace
}  // namespace kd::test
