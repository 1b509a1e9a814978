// A long run of random edits of every undoable kind while the engine plays the patch: undoing everything
// gives the patch it started from, and redoing everything the one it ended with.
#include <gmock/gmock.h>

#include <random>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "engines/device/device_detection.h"
#include "engines/device/device_engine_row.h"
#include "framework/module.h"
#include "gui/patch_edit_audio.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"

namespace kd::test {
namespace {

using Audio = PatchEditAudio;

// Edits at random, never taking out the backbone (a source and its link to the master), so that the patch
// keeps playing; a new master gets the backbone's link again.
class RandomEdits {
 public:
  RandomEdits(PatchEditRig& rig, uint32_t seed, TModule& backbone)
      : rig_(rig), random_(seed), backbone_(backbone) {}

  // One edit of the given kind; false when the patch offers nothing to do it on.
  bool Edit(int kind) {
    TZN_Document& document = rig_.Document();
    PatchOperations& operations = rig_.operations;
    switch (kind) {
      case PA_CREATE_MASTER:
        if (document.master || !rig_.master(MCB_CREATE_MASTER, Pick(kMasters), false)) return false;
        rig_.Link(backbone_, 0, 0, 0);
        return true;
      case PA_DELETE_MASTER:
        if (!document.master || !Chance(4)) return false;  // rarer: a patch without a master plays nothing
        rig_.master(MCB_DELETE_MASTER);
        return true;
      case PA_SWAP_MASTER:
        if (!document.master) return false;
        return rig_.master(MCB_CREATE_MASTER, Pick(kMasters), false) != nullptr;
      case PA_CREATE_MODULE:
        return rig_.Create(Pick(kModules)) != nullptr;
      case PA_DELETE_MODULE:
        if (TModule* module = AnyModule(true)) {
          rig_.master(MCB_DELETE_MODULE, *module);
          return true;
        }
        return false;
      case PA_DELETE_MODULES: {
        rig_.master(MCB_BEGIN_ACTION_GROUP, operations.Actions().Group(PA_DELETE_MODULES), true);
        for (int i = 0; i < 2; ++i) {
          if (TModule* module = AnyModule(true)) rig_.master(MCB_DELETE_MODULE, *module);
        }
        rig_.master(MCB_END_ACTION_GROUP, true);
        return true;
      }
      case PA_RENAME_MODULE:
        if (TModule* module = AnyModule()) {
          Rename(*module);
          return true;
        }
        return false;
      case PA_RENAME_MODULES: {
        document.BeginActionGroup(operations.Actions().Group(PA_RENAME_MODULES));
        for (int i = 0; i < 3; ++i) {
          if (TModule* module = AnyModule()) Rename(*module);
        }
        document.EndActionGroup();
        return true;
      }
      case PA_CREATE_LINK:
        return AnyLink() != nullptr;
      case PA_CREATE_LINKS:
        rig_.master(MCB_BEGIN_ACTION_GROUP, operations.Actions().Group(PA_CREATE_LINKS), true);
        for (int i = 0; i < 4; ++i) AnyLink();
        rig_.master(MCB_END_ACTION_GROUP, true);
        return true;
      case PA_DELETE_LINK:
        if (PATCH_LINK* link = AnyDeletableLink()) {
          rig_.master(MCB_DELETE_LINK, *link);
          return true;
        }
        return false;
      case PA_DELETE_LINKS:
        rig_.master(MCB_BEGIN_ACTION_GROUP, operations.Actions().Group(PA_DELETE_LINKS), true);
        for (int i = 0; i < 3; ++i) {
          if (PATCH_LINK* link = AnyDeletableLink()) rig_.master(MCB_DELETE_LINK, *link);
        }
        rig_.master(MCB_END_ACTION_GROUP, true);
        return true;
      case PA_CHANGE_WRAPPER:
        if (TModule* module = AnyModule()) {
          rig_.master(MCB_CHANGE_GUI_WRAPPER, *module, Chance(2) ? 4u : 5u);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  int AnyKind() { return static_cast<int>(Below(kPatchActionKinds)); }

 private:
  // Stereo masters: the silent device has two channels.
  static constexpr const char* kMasters[] = {"MASTMUSE", "STCLKFREE"};
  static constexpr const char* kModules[] = {"AMPINVERT", "ASYMGAIN", "WHITENOISE1", "SINTESTGEN1"};

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool Chance(size_t n) { return Below(n) == 0; }
  template <size_t N>
  const char* Pick(const char* const (&names)[N]) {
    return names[Below(N)];
  }

  TModule* AnyModule(bool to_delete = false) {
    std::vector<TModule*> modules;
    for (const auto& element : rig_.Document().modules) {
      if (element->module->identity.uniqueId == 0 || (to_delete && element->module == &backbone_)) continue;
      modules.push_back(element->module);
    }
    return modules.empty() ? nullptr : modules[Below(modules.size())];
  }
  PATCH_LINK* AnyDeletableLink() {
    std::vector<PATCH_LINK*> links;
    for (const auto& link : rig_.Document().links) {
      if (link->srcUid == 0 && link->destUid == backbone_.identity.uniqueId) continue;
      links.push_back(link.get());
    }
    return links.empty() ? nullptr : links[Below(links.size())];
  }
  // Any module, or the master.
  TModule* AnyEnd() {
    TModule* module = AnyModule();
    return module && !Chance(4) ? module : rig_.Document().master;
  }
  PATCH_LINK* AnyLink() {
    TModule* feeder = AnyEnd();
    TModule* receiver = AnyEnd();
    if (!feeder || !receiver || feeder->audioOutputs.empty() || receiver->audioInputs.empty()) return nullptr;
    return rig_.Link(*feeder, static_cast<uint32_t>(Below(feeder->audioOutputs.size())), *receiver,
                     static_cast<uint32_t>(Below(receiver->audioInputs.size())));
  }
  void Rename(TModule& module) {
    std::string name = "M" + std::to_string(Below(6));
    std::string old = module.identity.name;
    module.identity.name = name;
    rig_.Document().PushUserAction(rig_.operations.Actions().RenameModule(module, std::move(old), name));
  }

  PatchEditRig& rig_;
  std::mt19937 random_;
  TModule& backbone_;
};

TEST(PatchEditRandomRun, UndoingEverythingGivesTheStartAndRedoingEverythingTheEnd) {
  const uint32_t history_size = Config().Get(config::CORE_EditorUndoHistorySize);
  Config().Set(config::CORE_EditorUndoHistorySize, 100000u);
  {
    PatchEditRig rig;
    Audio audio(rig);
    ASSERT_NE(rig.CreateMaster("MASTMUSE"), nullptr);
    TModule* noise = rig.Create("WHITENOISE1");
    TModule* flip = rig.Create("AMPINVERT");
    ASSERT_TRUE(noise && flip);
    ASSERT_NE(rig.Link(*noise, 0, 0, 0), nullptr);
    ASSERT_NE(rig.Link(*noise, 0, *flip, 0), nullptr);
    ASSERT_NE(rig.Link(*flip, 0, 0, 1), nullptr);
    rig.Document().history.Clear();
    ASSERT_TRUE(audio.Start());
    const PatchPicture start = rig.Picture();

    RandomEdits edits(rig, 20261228, *noise);
    std::vector<int> kinds_done(kPatchActionKinds, 0);
    int steps_played = 0;
    const int steps = 160;
    for (int step = 0; step < steps; ++step) {
      const int kind = edits.AnyKind();
      if (edits.Edit(kind)) ++kinds_done[static_cast<size_t>(kind)];
      ASSERT_FALSE(rig.Document().history.GroupOpen()) << "step " << step;
      // A patch that lost its master or every path to it stops; the user switches it on again.
      if (!rig.host.running) audio.Start();
      if (rig.host.running) {
        // Every tenth step waits for blocks to flow; the others only ask that the engine is sound.
        ASSERT_TRUE(step % 10 == 0 ? audio.Playing() : audio.Sound()) << "step " << step << " kind " << kind;
        ++steps_played;
      }
    }
    for (size_t kind = 0; kind < kPatchActionKinds; ++kind) EXPECT_GT(kinds_done[kind], 0) << "kind " << kind;
    EXPECT_GT(steps_played, steps * 3 / 4);
    // A patch without a master plays nothing: end with one, as a user would, before the way back.
    if (!rig.Document().master) {
      ASSERT_TRUE(edits.Edit(PA_CREATE_MASTER));
    }
    if (!rig.host.running) {
      ASSERT_TRUE(audio.Start());
    }
    const PatchPicture end = rig.Picture();
    ASSERT_GT(rig.HistorySize(), static_cast<size_t>(steps / 4));

    // A step on a master powers the engine off first; the user switches it on again.
    size_t undone = 0;
    while (TZN_UserAction* action = rig.Document().history.UndoAction()) {
      ASSERT_EQ(rig.operations.UndoCommand(action), 0) << "undo " << undone << ": " << action->Caption();
      ++undone;
      if (!rig.host.running) audio.Start();
    }
    EXPECT_EQ(rig.Picture(), start);
    EXPECT_TRUE(audio.Playing());
    while (TZN_UserAction* action = rig.Document().history.RedoAction()) {
      ASSERT_EQ(rig.operations.RedoCommand(action), 0) << action->Caption();
      if (!rig.host.running) audio.Start();
    }
    EXPECT_EQ(rig.Picture(), end);
    EXPECT_TRUE(audio.Playing());
  }
  Config().Set(config::CORE_EditorUndoHistorySize, history_size);
}

}  // namespace
}  // namespace kd::test
