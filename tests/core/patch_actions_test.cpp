// The undo actions of the patch on their own: renames and their merges, and who destroys a module that an
// action holds.
#include "core/patch_actions.h"

#include <gmock/gmock.h>

#include "core/document.h"
#include "framework/module.h"
#include "support/framework/test_gain.h"

namespace kd::test {
namespace {

using testing::ElementsAre;

// Records the listeners' events; the bay and the panels are not looked at here.
class EventHost : public PatchActionHost {
 public:
  // An empty box stands in for the bay's, so the actions have an object to hold; AttachModuleBox
  // takes it over and drops it.
  std::unique_ptr<DetachedBox> DetachModuleBox(TModule&) override { return std::make_unique<DetachedBox>(); }
  void AttachModuleBox(TModule&, std::unique_ptr<DetachedBox>) override {}
  int CreateMasterBoxes(TMaster&) override { return 0; }
  void DeleteMasterBoxes() override {}
  int AddLinkWire(const PATCH_LINK&) override { return 0; }
  void RemoveLinkWire(const PATCH_LINK&) override {}
  // Keeps the name as it is at the time of the call, which shows whether the name was set before
  // the caption was refreshed.
  void RefreshBoxCaption(TModule& module) override { captions.push_back(module.identity.name); }
  void SetModuleWrapper(TModule& module, uint32_t type) override { module.guiWrapperType = type; }
  void RedrawBay() override {}
  std::optional<GUI_PLACE> ReleasePanels(TModule&) override { return std::nullopt; }
  void RestorePanel(TModule&, const GUI_PLACE&) override {}
  void ShowMasterPanels(TMaster&) override {}
  void ReleaseFocusedModule() override {}
  // Only the kind of event is kept, in order of arrival, not the module it concerned.
  void BroadcastModuleEvent(ModuleEvent event, TModule&) override { events.push_back(event); }
  bool EngineRunning() override { return false; }
  int PowerOff() override { return 0; }

  std::vector<ModuleEvent> events;
  std::vector<std::string> captions;
};

class PatchActionsTest : public testing::Test {
 protected:
  // Adopt makes the document the owner, and AddModule enters the module in the list that is
  // searched by id. Both are needed, and the identity is filled in before the list sees the
  // module. No undo step is recorded.
  TModule& AddModule(uint32_t uid, std::string name) {
    TModule* module = document.Adopt(std::make_unique<TestGain>(core, 2));
    module->identity.uniqueId = uid;
    module->identity.name = std::move(name);
    document.modules.AddModule(module, MODLIST_INTERNAL, "GAIN", 0);
    return *module;
  }
  void Rename(TModule& module, std::string name) {
    std::string old = module.identity.name;
    // The name is changed here and the action pushed afterwards: pushing records a change already
    // made. The old name has to be copied first, as the action needs it for undo.
    module.identity.name = name;
    document.PushUserAction(actions.RenameModule(module, std::move(old), std::move(name)));
  }
  void RenameGroup(std::vector<std::pair<TModule*, std::string>> renames) {
    // The renames pushed between begin and end count as one step in the history.
    document.BeginActionGroup(actions.Group(PA_RENAME_MODULES));
    for (auto& [module, name] : renames) Rename(*module, name);
    document.EndActionGroup();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& element : document.modules) names.push_back(element->module->identity.name);
    return names;
  }

  // Declared first and so destroyed last, after the document and the modules that were built with
  // it.
  CoreCallback core;
  TZN_Document document;
  EventHost host;
  PatchActions actions{[this] { return &document; }, host};
};

TEST_F(PatchActionsTest, RenamesOfOneModuleFoldIntoOneStepAndCancelWhenTheNameComesBack) {
  TModule& module = AddModule(10, "A");
  Rename(module, "B");
  Rename(module, "C");
  // A to B and B to C fold into A to C, so undo goes straight to A and redo straight to C.
  EXPECT_EQ(document.history.Size(), 1u);
  ASSERT_EQ(document.Undo(document.history.UndoAction()), 0);
  EXPECT_EQ(module.identity.name, "A");
  // The fixture's own renames send no event; the single one comes from the undo.
  EXPECT_THAT(host.events, ElementsAre(MODULE_RENAMED));
  EXPECT_THAT(host.captions, ElementsAre("A"));
  ASSERT_EQ(document.Redo(document.history.RedoAction()), 0);
  EXPECT_EQ(module.identity.name, "C");

  Rename(module, "A");
  // Folding C to A into the step A to C gives A to A, which changes nothing, so the step
  // disappears.
  EXPECT_EQ(document.history.Size(), 0u);

  TModule& other = AddModule(11, "X");
  Rename(module, "B");
  Rename(other, "Y");
  EXPECT_EQ(document.history.Size(), 2u) << "renames of two modules stay apart";
}

TEST_F(PatchActionsTest, AGroupRenameCancelsOnlyWhenEveryModuleGotItsNameBack) {
  TModule& x = AddModule(10, "A");
  TModule& y = AddModule(11, "C");
  RenameGroup({{&x, "B"}, {&y, "D"}});
  RenameGroup({{&x, "A"}, {&y, "E"}});
  // The folded pairs are A to A for x and C to E for y. Since y still differs, the whole step
  // stays, and undo must bring back both first names.
  ASSERT_EQ(document.history.Size(), 1u) << "absorbed, though x is back";
  EXPECT_THAT(Names(), ElementsAre("A", "E"));
  ASSERT_EQ(document.Undo(document.history.UndoAction()), 0);
  EXPECT_THAT(Names(), ElementsAre("A", "C"));
  ASSERT_EQ(document.Redo(document.history.RedoAction()), 0);
  EXPECT_THAT(Names(), ElementsAre("A", "E"));

  RenameGroup({{&x, "A"}, {&y, "C"}});
  // Now the pairs are A to A and C to C, so nothing is left to undo.
  EXPECT_EQ(document.history.Size(), 0u);
  EXPECT_THAT(Names(), ElementsAre("A", "C"));

  RenameGroup({{&x, "B"}, {&y, "D"}});
  // The same two modules in the other order: pairs are matched by position, so the groups stay two
  // steps.
  RenameGroup({{&y, "E"}, {&x, "F"}});
  EXPECT_EQ(document.history.Size(), 2u) << "pairs on other modules do not merge";
}

TEST_F(PatchActionsTest, AModuleOutOfTheDocumentIsDestroyedOnceByTheActionThatHoldsIt) {
  TModule& module = AddModule(10, "A");
  document.PushUserAction(actions.CreateModule(module, MODLIST_INTERNAL, "GAIN", 0));
  // The history owns this action; the pointer serves through undo and redo but must not be used
  // after Clear.
  TZN_UserAction* creation = document.history.UndoAction();
  ASSERT_EQ(document.Undo(creation), 0);
  // Undo takes the module out of both the document's ownership and its list, yet the action keeps
  // it alive for a redo.
  EXPECT_FALSE(document.Owns(&module));
  EXPECT_EQ(document.modules.FindModuleByUID(10), nullptr);
  ASSERT_EQ(document.Redo(creation), 0);
  EXPECT_TRUE(document.Owns(&module));
  ASSERT_EQ(document.Undo(creation), 0);
  // The creation is undone at this point, so the action is the module's only holder and destroys
  // it. The reference to the module is dead from here on.
  document.history.Clear();
  EXPECT_THAT(host.events, ElementsAre(MODULE_REMOVED, MODULE_ADDED, MODULE_REMOVED, MODULE_DESTROYING));

  // A created module that stays in the document is the document's.
  TModule& kept = AddModule(11, "K");
  document.PushUserAction(actions.CreateModule(kept, MODLIST_INTERNAL, "GAIN", 0));
  // This creation was not undone, so dropping its action must leave the module alone: the count of
  // events stays at four.
  document.history.Clear();
  EXPECT_TRUE(document.Owns(&kept));
  EXPECT_EQ(host.events.back(), MODULE_DESTROYING) << "nothing more was destroyed";
  EXPECT_EQ(host.events.size(), 4u);
}

TEST_F(PatchActionsTest, ADeletedPlaceholderComesBackWithItsKindClassAndId) {
  TModule& module = AddModule(10, "Missing");
  module.identity.kind = MODULE_MISSING;
  // The fixture listed the module as an internal GAIN. Only the list entry is replaced; the
  // document goes on owning the module.
  document.modules.RemoveModule(10);
  document.modules.AddModule(&module, MODLIST_PLUGIN, "GoneSynth", 0x4B445831);
  auto action = actions.DeleteModule(module, MODLIST_PLUGIN, "GoneSynth", 0x4B445831);
  // Making the action removes nothing, so the module is detached separately. This has to come
  // before the push, which gives the action away.
  ASSERT_EQ(actions.DetachModule(PatchActions::ModuleData(*action)), 0);
  document.PushUserAction(std::move(action));
  ASSERT_EQ(document.Undo(document.history.UndoAction()), 0);
  // The old list entry is gone, so type, class name and class id can only come from what the
  // action kept.
  const MODLIST_ELEM* entry = document.modules.FindElemByUID(10);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type, MODLIST_PLUGIN);
  EXPECT_EQ(entry->className, "GoneSynth");
  EXPECT_EQ(entry->classId, 0x4B445831u);
}

}  // namespace
}  // namespace kd::test
