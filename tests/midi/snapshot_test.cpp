// Scene snapshots and module presets, taken on the engine thread, and their file section.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <thread>

#include "meta_rig.h"
#include "midi/lazy_request.h"

namespace {

using kd::test::F;
using kd::test::MetaRig;
using kd::test::U;
using testing::ElementsAre;

std::unique_ptr<TiXmlElement> Parse(const char* text) {
  TiXmlDocument document;
  document.Parse(text);
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(document.RootElement()->Clone()));
}

class SnapshotTest : public testing::Test {
 protected:
  SnapshotTest() { rig.meta->Connect(rig.Token()); }

  // Stores the knobs' levels as a scene while the engine runs.
  void Store(uint32_t slot, std::vector<float> levels, const char* name = "scene") {
    for (size_t i = 0; i < levels.size(); ++i) rig.Module(i).Set(levels[i]);
    ASSERT_EQ(rig.meta->StoreSnapshot(slot, name), 0);
  }

  // Blocks cross the stream position 2^32 early on.
  MetaRig rig{(StreamPosition{1} << 32) - 100};
};

TEST_F(SnapshotTest, AStoredSceneIsTakenOnTheEngineThreadAndRecalledAtItsFrame) {
  rig.StartEngine();
  Store(3, {0.1f, 0.2f, 0.3f, 0.4f}, "verse");
  rig.StopEngine();

  const SCENE_SNAPSHOT* scene = rig.meta->Snapshot(3);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->sid, 3u);
  EXPECT_EQ(scene->name, "verse");
  ASSERT_EQ(scene->entries.size(), 4u);
  EXPECT_EQ(scene->entries[0].uid, 0u);
  EXPECT_EQ(scene->entries[1].uid, 10u);
  // The module without presets has its entry, with no preset in it.
  EXPECT_EQ(scene->entries[2].uid, 11u);
  EXPECT_EQ(scene->entries[2].preset, nullptr);
  EXPECT_EQ(rig.meta->SceneSnapshotsPort().Value(), U(3));
  for (size_t i : {0, 1, 3}) {
    ASSERT_EQ(rig.Module(i).storedOn.size(), 2u);  // the initial state, then the scene
    EXPECT_EQ(rig.Module(i).storedOn.back(), rig.engineId);
  }

  // Two recalls in one block: the last one counts, at its frame. A module out of the patch keeps its state.
  rig.Module(3).powered = false;
  rig.PostAt(rig.meta->SceneSnapshotsPort(), 4, U(1));
  rig.PostAt(rig.meta->SceneSnapshotsPort(), 20, U(3));
  const StreamPosition start = rig.Token().sample_position;
  rig.Block();
  ASSERT_EQ(rig.Module(1).posts.size(), 1u);
  EXPECT_EQ(rig.Module(1).posts[0].time, PostTime(start + 20));
  EXPECT_EQ(rig.Module(1).posts[0].value, 0.2f);
  EXPECT_EQ(rig.Module(0).posts.size(), 1u);
  EXPECT_TRUE(rig.Module(3).posts.empty());
}

TEST_F(SnapshotTest, WithoutARunningEngineNothingIsStored) {
  EXPECT_EQ(rig.meta->StoreSnapshot(5, "never"), 1);
  EXPECT_EQ(rig.meta->Snapshot(5), nullptr);
  rig.StartEngine();
  EXPECT_EQ(rig.meta->StoreSnapshot(127, "none"), 1);

  // A store that fails keeps the scene that was there.
  Store(5, {0.3f}, "kept");
  rig.StopEngine();
  EXPECT_EQ(rig.meta->StoreSnapshot(5, "lost"), 1);
  ASSERT_NE(rig.meta->Snapshot(5), nullptr);
  EXPECT_EQ(rig.meta->Snapshot(5)->name, "kept");
}

TEST_F(SnapshotTest, ADeletionWhileTheEngineRunsIsCarriedOutAtTheNextBlock) {
  rig.StartEngine();
  Store(7, {0.5f});
  Store(8, {0.6f});
  const int released = rig.Module(0).released;
  rig.meta->RequestSnapshotDeletion(7);
  EXPECT_EQ(rig.meta->Snapshot(7), nullptr);  // hidden at once
  // The engine thread is given the slot number and takes the record out; the GUI thread frees it.
  while (rig.Module(0).released == released) {
    rig.meta->FreeRetiredSnapshots();
    std::this_thread::yield();
  }
  rig.StopEngine();
  EXPECT_EQ(rig.Module(0).released, released + 1);
  EXPECT_EQ(rig.Module(0).releasedBy, std::this_thread::get_id());
  EXPECT_NE(rig.meta->Snapshot(8), nullptr);
  EXPECT_TRUE(rig.Module(0).posts.empty());  // a deletion recalls nothing

  rig.meta->DeleteAllSnapshots();
  EXPECT_EQ(rig.meta->Snapshot(8), nullptr);
  EXPECT_EQ(rig.meta->SceneSnapshotsPort().Value(), U(kNoSnapshot));
}

TEST_F(SnapshotTest, NextAndPreviousWalkTheFirstHundredSlots) {
  rig.StartEngine();
  for (uint32_t slot : {2u, 40u, 100u}) Store(slot, {});
  rig.StopEngine();
  struct Case {
    uint32_t from;
    uint32_t next, previous;
  };
  for (const Case& c : {Case{0, 2, 0}, Case{2, 40, 2}, Case{39, 40, 2}, Case{40, 40, 2}, Case{98, 98, 40},
                        Case{99, 99, 40}, Case{100, 100, 100}, Case{127, 127, 127}}) {
    EXPECT_EQ(rig.meta->SelectNextSnapshot(c.from), c.next) << c.from;
    EXPECT_EQ(rig.meta->SelectPreviousSnapshot(c.from), c.previous) << c.from;
  }
}

TEST_F(SnapshotTest, ADuplicateCopiesThePresetsOfTheModulesThere) {
  rig.StartEngine();
  Store(1, {0.7f, 0.8f, 0.0f, 0.9f}, "chorus");
  rig.StopEngine();
  auto copy = rig.meta->DuplicateSnapshot(rig.meta->Snapshot(1));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->sid, ZN_NONE);
  EXPECT_EQ(copy->name, "chorus");
  ASSERT_EQ(copy->entries.size(), 4u);
  EXPECT_NE(copy->entries[1].preset, nullptr);
  EXPECT_NE(copy->entries[1].preset.get(), rig.meta->Snapshot(1)->entries[1].preset.get());
  EXPECT_EQ(copy->entries[2].uid, 11u);
  EXPECT_EQ(copy->entries[2].preset, nullptr);
  EXPECT_EQ(rig.meta->PlaceSnapshot(1, copy), 1);  // taken
  ASSERT_EQ(rig.meta->PlaceSnapshot(2, copy), 0);
  EXPECT_EQ(rig.meta->Snapshot(2)->sid, 2u);
  EXPECT_EQ(rig.meta->DuplicateSnapshot(nullptr), nullptr);
}

TEST_F(SnapshotTest, ADestroyedModuleLeavesEveryScene) {
  rig.StartEngine();
  Store(1, {0.1f, 0.2f});
  Store(2, {0.3f, 0.4f});
  rig.StopEngine();
  const int released = rig.Module(1).released;
  rig.meta->OnModuleEvent(kd::MODULE_REMOVED, rig.Module(1));  // kept for undo: it keeps its scenes
  EXPECT_EQ(rig.meta->Snapshot(1)->entries[1].uid, 10u);
  rig.meta->OnModuleEvent(kd::MODULE_DESTROYING, rig.Module(1));
  EXPECT_EQ(rig.meta->Snapshot(1)->entries[1].uid, ZN_NONE);
  EXPECT_EQ(rig.meta->Snapshot(2)->entries[1].preset, nullptr);
  EXPECT_EQ(rig.Module(1).released, released + 2);
  rig.meta->OnModuleEvent(kd::MODULE_REMOVED, rig.Module(0));  // the master is never kept
  EXPECT_EQ(rig.meta->Snapshot(1)->entries[0].preset, nullptr);
}

TEST_F(SnapshotTest, TheFileSectionReadsBackWhatItWrote) {
  rig.StartEngine();
  Store(4, {0.25f, 0.5f, 0.0f, 0.75f}, "bridge");
  rig.StopEngine();
  TiXmlElement document("KD-document");
  const TiXmlElement& section = rig.meta->SaveSceneSnapshotsXML(document);
  EXPECT_STREQ(section.Value(), "scene-snapshots");
  EXPECT_STREQ(section.Attribute("asid"), "4");

  MetaRig other;
  ASSERT_EQ(other.meta->LoadSceneSnapshotsXML(section), 0u);
  const SCENE_SNAPSHOT* scene = other.meta->Snapshot(4);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->name, "bridge");
  ASSERT_EQ(scene->entries.size(), 3u);  // the module without presets has nothing to read
  EXPECT_EQ(other.meta->SceneSnapshotsPort().Value(), U(4));
  const StreamPosition start = other.Token().sample_position;
  other.PostAt(other.meta->SceneSnapshotsPort(), 0, U(4));
  other.Block();
  for (auto [module, level] : {std::pair{0, 0.25f}, {1, 0.5f}, {3, 0.75f}}) {
    ASSERT_EQ(other.Module(module).posts.size(), 1u) << module;
    EXPECT_EQ(other.Module(module).posts[0].value, level);
    EXPECT_EQ(other.Module(module).posts[0].time, PostTime(start));
  }
}

// A file's scene names a module that reads no presets, as the stand-in for a missing one: its part of the
// scene is written back as the file had it, through a duplicate and a store over the scene too, and leaves
// with the module.
TEST_F(SnapshotTest, AModuleThatReadsNoPresetsKeepsItsPartOfAFilesScene) {
  const auto section = Parse(R"(<scene-snapshots asid="127">
      <scene-snapshot name="verse" sid="5" count="2">
        <preset uid="11" name="old"><pdata value="0.3"/><pdata value="7"/></preset>
        <preset uid="10"><pdata value="0.2"/></preset></scene-snapshot>
    </scene-snapshots>)");
  ASSERT_EQ(rig.meta->LoadSceneSnapshotsXML(*section), 0u);
  // The module's part of a scene as the file section saved now holds it; empty when it holds none.
  const auto kept = [&](const SCENE_SNAPSHOT* scene) {
    TiXmlElement document("KD-document");
    const TiXmlElement& saved = rig.meta->SaveSceneSnapshotsXML(document);
    for (const TiXmlElement* snapshot = saved.FirstChildElement(); scene && snapshot;
         snapshot = snapshot->NextSiblingElement()) {
      if (std::string(snapshot->Attribute("sid")) != std::to_string(scene->sid)) continue;
      for (const TiXmlElement* preset = snapshot->FirstChildElement(); preset;
           preset = preset->NextSiblingElement()) {
        if (std::string(preset->Attribute("uid")) != "11") continue;
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        preset->Accept(&printer);
        return printer.Str();
      }
    }
    return std::string();
  };
  const std::string file = R"(<preset uid="11" name="old"><pdata value="0.3" /><pdata value="7" /></preset>)";
  EXPECT_EQ(kept(rig.meta->Snapshot(5)), file);

  auto copy = rig.meta->DuplicateSnapshot(rig.meta->Snapshot(5));
  ASSERT_EQ(rig.meta->PlaceSnapshot(6, copy), 0);
  EXPECT_EQ(kept(rig.meta->Snapshot(6)), file);

  rig.StartEngine();
  Store(5, {0.1f, 0.4f, 0.0f, 0.6f}, "verse again");
  rig.StopEngine();
  EXPECT_EQ(rig.meta->Snapshot(5)->name, "verse again");
  EXPECT_EQ(kept(rig.meta->Snapshot(5)), file);

  rig.meta->OnModuleEvent(kd::MODULE_DESTROYING, rig.Module(2));
  EXPECT_EQ(kept(rig.meta->Snapshot(5)), "");
  EXPECT_EQ(kept(rig.meta->Snapshot(6)), "");
}

TEST_F(SnapshotTest, DamagedFileSnapshotsCountAsFailures) {
  const auto section = Parse(R"(<scene-snapshots asid="127">
      <scene-snapshot name="two of three" sid="1" count="2">
        <preset uid="0"><pdata value="0.1"/></preset><preset uid="10"><pdata value="0.2"/></preset>
        <preset uid="12"><pdata value="0.3"/></preset></scene-snapshot>
      <scene-snapshot name="empty" sid="2" count="0"/>
      <scene-snapshot name="out of range" sid="127" count="1"><preset uid="0"/></scene-snapshot>
      <scene-snapshot name="huge" sid="3" count="4294967295"><preset uid="10"><pdata value="0.5"/></preset>
        <preset uid="77"/></scene-snapshot>
    </scene-snapshots>)");
  EXPECT_EQ(rig.meta->LoadSceneSnapshotsXML(*section), 2u);
  ASSERT_NE(rig.meta->Snapshot(1), nullptr);
  EXPECT_EQ(rig.meta->Snapshot(1)->entries.size(), 2u);
  EXPECT_EQ(rig.meta->Snapshot(2), nullptr);
  // Entries for the presets present, whatever the count says; a module not in the document has none.
  ASSERT_NE(rig.meta->Snapshot(3), nullptr);
  EXPECT_EQ(rig.meta->Snapshot(3)->entries.size(), 1u);
}

TEST_F(SnapshotTest, AModulePresetIsStoredOnTheEngineThread) {
  rig.StartEngine();
  rig.Module(1).Set(0.625f);
  ASSERT_EQ(rig.meta->StoreModulePreset(rig.Module(1), 9), 0);
  const PRESET_SLOT* preset = rig.Module(1).presets->Slot(9);
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->cells[0], F(0.625f));
  EXPECT_EQ(rig.Module(1).presets->Value(), U(9));
  EXPECT_EQ(rig.Module(1).storedOn.back(), rig.engineId);
  EXPECT_EQ(rig.meta->StoreModulePreset(rig.Module(1), 128), 1);
  EXPECT_EQ(rig.meta->StoreModulePreset(rig.Module(2), 0), 1);  // no presets

  // The initial state comes back through events.
  rig.meta->ResetToInitialState(rig.Module(1));
  rig.StopEngine();
  ASSERT_FALSE(rig.Module(1).posts.empty());
  EXPECT_EQ(rig.Module(1).posts.back().value, 0.0f);
  EXPECT_EQ(rig.Module(1).presets->Value(), U(kNoPreset));
  EXPECT_EQ(rig.meta->StoreModulePreset(rig.Module(1), 10), 1);  // no engine
}

// A scene or a preset stored between two blocks holds what stood when the command was given: a program
// change that came in meanwhile for the next block, whose recall that block carries out, is not in it.
TEST_F(SnapshotTest, AStoreHoldsWhatStoodBeforeTheNextBlocksRecall) {
  struct Case {
    const char* name;
    std::function<int()> store;
    std::function<const PRESET_SLOT*()> stored;
  };
  const Case cases[] = {
      {"scene", [&] { return rig.meta->StoreSnapshot(4, "scene"); },
       [&] {
         const SCENE_SNAPSHOT* scene = rig.meta->Snapshot(4);
         return scene ? scene->entries[1].preset.get() : nullptr;
       }},
      {"preset", [&] { return rig.meta->StoreModulePreset(rig.Module(1), 9); },
       [&] { return rig.Module(1).presets->Slot(9); }},
  };
  for (const Case& c : cases) {
    rig.Module(1).Set(0.25f);
    std::atomic<bool> handed{false};
    rig.waiting = [&] { handed = true; };
    rig.pumping = true;
    std::thread gui([&] { EXPECT_EQ(c.store(), 0) << c.name; });
    while (!handed) std::this_thread::yield();
    rig.Block([&] { rig.Module(1).Set(0.75f); });
    gui.join();
    rig.pumping = false;
    rig.waiting = nullptr;
    const PRESET_SLOT* stored = c.stored();
    ASSERT_NE(stored, nullptr) << c.name;
    EXPECT_EQ(stored->cells[0], F(0.25f)) << c.name;
  }
}

TEST(LazyRequest, ARequestOutlivesAWaitThatTimedOut) {
  std::atomic<bool> running{true};
  LazyRequestSlot slot([&] { return running.load(); });
  kd::platform::LatchingGate release;
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    while (!stop.load()) slot.RunPending();
  });

  std::weak_ptr<LAZY_REQUEST> watched;
  for (;;) {
    auto request = LAZY_REQUEST::Make(
        [&] {
          release.Wait();
          return 7;
        },
        1);
    watched = request;
    slot.Enqueue(*request);
    EXPECT_EQ(request->status.load(), LAZY_ABANDONED);
    if (request->taken.load()) break;  // else the engine did not take it in time: it never runs it
    EXPECT_FALSE(request->finished.load());
  }
  // The caller let go; the engine still runs the request, which is alive until it has finished.
  EXPECT_FALSE(watched.expired());
  auto refused = LAZY_REQUEST::Make([] { return 0; }, 1000);
  slot.Enqueue(*refused);
  EXPECT_EQ(refused->status.load(), LAZY_COLLISION);

  release.Open();
  auto next = LAZY_REQUEST::Make([] { return 3; }, 60000);
  auto finished = [&] {
    const std::shared_ptr<LAZY_REQUEST> held = watched.lock();
    return !held || held->finished.load();
  };
  while (!finished()) std::this_thread::yield();
  slot.Enqueue(*next);
  EXPECT_EQ(next->status.load(), LAZY_DONE);
  EXPECT_EQ(next->result.load(), 3);
  EXPECT_TRUE(watched.expired());

  running = false;
  auto stopped = LAZY_REQUEST::Make([] { return 0; }, 60000);
  slot.Enqueue(*stopped);
  EXPECT_EQ(stopped->status.load(), LAZY_ABANDONED);
  EXPECT_FALSE(stopped->taken.load());
  stop = true;
  engine.join();
}

// The GUI thread looks at its request in steps, refreshing the displays before each look.
TEST(LazyRequest, AnEngineThatStopsWhileTheRequestWaitsEndsTheWaitAtTheNextLook) {
  std::atomic<bool> running{true};
  int ticks = 0;
  LazyRequestSlot slot([&] { return running.load(); },
                       [&] {
                         if (++ticks == 2)
                           running = false;  // the engine stops between the second and the third look
                       });
  bool ran = false;
  auto request = LAZY_REQUEST::Make(
      [&] {
        ran = true;
        return 0;
      },
      600000);
  slot.Enqueue(*request);
  EXPECT_EQ(request->status.load(), LAZY_ABANDONED);
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(request->taken.load());
  // Taken back: a block after the engine restarts finds the slot empty.
  running = true;
  slot.RunPending();
  EXPECT_FALSE(ran);
}

TEST(LazyRequest, ATimeOutOfZeroStillGivesTheEngineOneLook) {
  LazyRequestSlot* served = nullptr;
  LazyRequestSlot slot([] { return true; }, [&] { served->RunPending(); });  // a block during the look
  served = &slot;
  auto request = LAZY_REQUEST::Make([] { return 5; }, 0);
  slot.Enqueue(*request);
  EXPECT_EQ(request->status.load(), LAZY_DONE);
  EXPECT_EQ(request->result.load(), 5);
}

}  // namespace
