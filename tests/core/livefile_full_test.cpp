// The fullest live file there is: every module of the catalogue, chained to the master, with every section of
// the file filled. It loads without a missing module, plays, and saves back to the text it was loaded from.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "core/document.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "modules/masters/master.h"
#include "modules/module_catalogue.h"
#include "support/core/live_file_rig.h"
#include "support/engines/silent_devices.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

class FullLiveFile : public LiveFileTest {
 protected:
  // Starts from the fixture whose sections are all filled (file information, timecode, screens, snapshots,
  // MIDI and keyboard mappings, focus), adds one module of each class, chains every audio path into the
  // master and saves the result as the file under test.
  std::filesystem::path Generate(size_t& added) {
    EXPECT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
    TZN_Document& document = *rig->Document();
    const TModule* feeder = nullptr;
    added = 0;
    for (const MODULE_CLASS& row : ModuleCatalogue()) {
      if (row.class_id == "MISSING") continue;  // the stand-in for what a file names and nobody builds
      std::unique_ptr<TModule> module = row.make(rig->core, row.variant);
      if (!module) {
        ADD_FAILURE() << row.class_id << " is not built";
        continue;
      }
      TModule& placed = rig->AddModule(std::move(module), row.class_id);
      ++added;
      if (!placed.audioInputs.empty() && feeder) {
        document.links.CreateLink(placed.identity.uniqueId, 0, feeder->identity.uniqueId, 0);
      }
      if (!placed.audioOutputs.empty()) feeder = &placed;
    }
    if (feeder) document.links.CreateLink(0, 0, feeder->identity.uniqueId, 0);
    // A new module may hold a default outside the range a file's value is held to (the dub delay's
    // high-pass of 0.0001 Hz against its 1 Hz floor): one load and save bring the file to what it keeps.
    const std::filesystem::path built = Path("built.kdl");
    const std::filesystem::path path = Path("every_module.kdl");
    EXPECT_EQ(rig->Save(built), 0);
    EXPECT_TRUE(rig->Load(built).Loaded());
    EXPECT_EQ(rig->Save(path), 0);
    return path;
  }

  // Powers the document on the silent devices and waits for blocks to go through.
  void Play() {
    SilentDevices devices;
    TZarnow& core = rig->zarnow;
    ASSERT_NE(rig->Document()->master, nullptr);
    ASSERT_EQ(core.PreConnect(), CORE_OK);
    ASSERT_EQ(core.Connect(), CORE_OK);
    ASSERT_EQ(rig->Document()->master->PowerOn(), 0);
    ASSERT_EQ(core.Engine()->Start(), WE_OK);
    // Each block moves the stream on by its frames: enough blocks for 4096 frames went through.
    const uint64_t start = core.Engine()->BlocksDone();
    const uint64_t blocks = 4096 / std::max(core.Engine()->GetOutputBufferSize(false), 1u) + 1;
    EXPECT_TRUE(
        WaitFor([&] { return core.Engine()->IsRunning() && core.Engine()->BlocksDone() > start + blocks; }));
    core.StopEngine();
    rig->Document()->master->PowerOff();
    core.Disconnect();
  }
};

TEST_F(FullLiveFile, EveryModuleAndSectionLoadsPlaysAndSavesTheSame) {
  size_t added = 0;
  const std::filesystem::path generated = Generate(added);
  const std::string text = ReadText(generated);
  for (const char* section : {"<file-info>", "<patch-links>", "<timecode", "<monitors", "<scene-snapshots",
                              "<MIDI-mappings", "<keyboard-mappings", "<control-focus", "<module-configs"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }

  const LIVEFILE_LOAD_RESULT loaded = rig->Load(generated);
  ASSERT_TRUE(loaded.Loaded());
  EXPECT_THAT(loaded.missing_modules, testing::IsEmpty());
  EXPECT_THAT(loaded.version_mismatches, testing::IsEmpty());
  // The fixture's own three modules and the master, besides the catalogue's.
  EXPECT_EQ(rig->Document()->modules.Count(), added + 4);

  Play();

  const std::filesystem::path saved = Path("saved_again.kdl");
  ASSERT_EQ(rig->Save(saved), 0);
  EXPECT_EQ(ReadText(saved), text);
}

}  // namespace
}  // namespace kd::test
