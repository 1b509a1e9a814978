/*
 * Exercises TZarnow through a fixture that wires it to its two callback objects, which the tests
 * also use to answer and send requests. Most tests make a document, lend it a master that lives on
 * the test's stack, and then drive the patch steps in order: matching engine, PreConnect, Connect,
 * Disconnect. The document outlives such a master, so its pointer has to be cleared before the
 * test body ends. Others look at the catalogues, the status dumps, module ids and the settings
 * served through the core callback.
 */
#include "core/zarnow.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "support/base/log_reader.h"
#include "support/engines/silent_devices.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace {

// Members are built in declaration order, so both callbacks exist before zarnow takes them and are
// destroyed after it.
struct Core : testing::Test {
  Core() : master(core), zarnow(master, core) {
    // This handler does the actual removal: whoever sends the request relies on the link being
    // gone from the document's list afterwards. The counter lets a test tell removal by request
    // from removal by other means.
    master.Serve(kd::MCB_DELETE_LINK, [this](PATCH_LINK& link) {
      ++links_deleted;
      zarnow.Document()->links.RemoveLink(&link);
    });
    master.Serve(kd::MCB_UPDATE_UNDO_REDO, [](TZN_UserAction*, TZN_UserAction*) {});
  }
  kd::CoreCallback core;
  kd::MasterCallback master;
  TZarnow zarnow;
  int links_deleted = 0;
};

TEST_F(Core, TheCataloguesHoldTheMastersInOrderWithTheSpacer) {
  ASSERT_EQ(zarnow.masters.Count(), 11u);
  EXPECT_EQ(zarnow.masters.At(0).cname, "MASTMUSE");
  EXPECT_EQ(zarnow.masters.At(5).pname, "-");
  // Comparing addresses shows that the lookup returns the catalogue's own entry, not a copy.
  EXPECT_EQ(zarnow.FindPluginByClass(CATALOGUE_MASTER, "octoclkfree", 0), &zarnow.masters.At(8));
  // The class exists among the masters, but the catalogue number confines the search, so asking
  // for it under another number finds nothing.
  EXPECT_EQ(zarnow.FindPluginByClass(2, "MASTMUSE", 0), nullptr);
}

// The short dump stops after the engine's figures; the full one goes on with the other objects' dumps.
TEST_F(Core, TheFullStatusDumpAddsTheExtendedInformation) {
  // The process id keeps test processes that run at the same time out of each other's logs.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("core-dump-" + std::to_string(::getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  const auto dumped = [this](bool brief) {
    zarnow.StatusDump(brief);
    std::vector<std::string> texts;
    if (const auto contents = kd::test::ReadLog(LOG_GENERAL))
      for (const auto& item : contents->items) texts.push_back(item.text);
    return texts;
  };
  // Nothing here clears the log between the dumps, so the brief one comes first: an extended
  // heading already logged would spoil the check for its absence.
  const std::vector<std::string> brief = dumped(true);
  EXPECT_THAT(brief, testing::Contains("[CORE - STATUS DUMP]"));
  EXPECT_THAT(brief, testing::Contains("WAVE ENGINE : NONE"));
  EXPECT_THAT(brief, testing::Not(testing::Contains("[EXTENDED INFORMATION]")));
  const std::vector<std::string> full = dumped(false);
  const auto extended = std::find(full.begin(), full.end(), "[EXTENDED INFORMATION]");
  ASSERT_NE(extended, full.end());
  // The search starts at the heading, so a conversion unit dump logged before it would not count.
  EXPECT_NE(std::find(extended, full.end(), "[AUDIO CONVERSION UNIT - STATUS DUMP]"), full.end());
  // Logging stops before its folder is removed from under it.
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder);
}

// With no folder list of the desktop's, the documents folder is Documents in the home.
TEST_F(Core, TakesGoToTheRecordingsFolderOfTheUsersDocuments) {
  // The closing empty element gives the path a trailing separator. Path equality compares element
  // by element, so a folder returned without the separator would not match.
  const std::filesystem::path expected =
      std::filesystem::path(std::getenv("HOME")) / "Documents" / "Korvanda" / "recordings" / "";
  EXPECT_EQ(zarnow.Recorder().RecordingsFolder(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(Core, UnknownClassesBuildNothing) {
  EXPECT_EQ(zarnow.CreateMasterModule("NOSUCHMASTER"), nullptr);
  EXPECT_EQ(zarnow.CreateMasterModule("_SPACER_"), nullptr);
  EXPECT_EQ(zarnow.CreateInternalModule("NOSUCHMODULE"), nullptr);
  EXPECT_EQ(zarnow.CreateModule(2, "ANYTHING", 0), nullptr);
}

// Walks the same three calls through two states, no document and then a document without a master.
// Performance mode is content with the document alone, whereas the other two report a different
// code for each thing that is absent.
TEST_F(Core, ThePatchStepsNeedADocumentAndAMaster) {
  EXPECT_EQ(zarnow.PreConnect(), CORE_NO_DOCUMENT);
  EXPECT_EQ(zarnow.CreateMatchingWaveEngine(), 1);
  EXPECT_EQ(zarnow.EnterPerformanceMode(), 2);
  zarnow.NewDocument();
  EXPECT_EQ(zarnow.PreConnect(), CORE_NO_MASTER);
  EXPECT_EQ(zarnow.CreateMatchingWaveEngine(), 4);
  EXPECT_EQ(zarnow.EnterPerformanceMode(), 0);
  EXPECT_TRUE(zarnow.InPerformanceMode());
  EXPECT_EQ(zarnow.ExitPerformanceMode(false), 0);
}

// A master that cannot take its patch apart.
class StuckMaster : public kd::test::RigMaster {
 public:
  using RigMaster::RigMaster;
  // Nonzero means failure, which Disconnect of the core turns into CORE_PATCH_ERROR unless told to
  // ignore errors.
  int Disconnect() override { return 1; }
};

TEST_F(Core, DisconnectingReportsAPatchThatCouldNotBeTakenApartUnlessErrorsAreIgnored) {
  EXPECT_EQ(zarnow.Disconnect(), CORE_OK);  // no document
  TZN_Document& document = zarnow.NewDocument();
  EXPECT_EQ(zarnow.Disconnect(), CORE_OK);  // no master, no engine
  StuckMaster master_module({master, core}, 2, 2);
  document.master = &master_module;
  EXPECT_EQ(zarnow.Disconnect(), CORE_PATCH_ERROR);
  EXPECT_EQ(zarnow.Disconnect(true), 1);
  // The document belongs to the fixture and would otherwise keep a pointer to a master that dies
  // with this scope.
  document.master = nullptr;
}

TEST_F(Core, TheLatenciesAreToldOnlyByAnOpenedEngine) {
  kd::test::SilentDevices devices;
  TZN_Document& document = zarnow.NewDocument();
  kd::test::RigMaster master_module({master, core}, 2, 2);
  master_module.SetPatchLists(&document.modules, &document.links);
  // Module id 0 at both ends stands for the master itself, so this patch needs no other module.
  document.links.CreateLink(0, 0, 0, 0);
  document.master = &master_module;
  zarnow.CreateMatchingWaveEngine();
  ASSERT_NE(zarnow.Engine(), nullptr);
  ASSERT_FALSE(zarnow.Engine()->IsOpened());
  // An engine that exists but is not open answers with an empty optional, not with zero, so
  // callers can tell an unknown latency from none.
  EXPECT_EQ(core(kd::CCB_GET_INPUT_LATENCY), std::nullopt);
  EXPECT_EQ(core(kd::CCB_GET_OUTPUT_LATENCY), std::nullopt);
  ASSERT_EQ(zarnow.PreConnect(), CORE_OK);
  ASSERT_TRUE(zarnow.Engine()->IsOpened());
  EXPECT_NE(core(kd::CCB_GET_INPUT_LATENCY), std::nullopt);
  EXPECT_NE(core(kd::CCB_GET_OUTPUT_LATENCY), std::nullopt);
  // Taking the patch apart comes before the pointer is cleared, while master and devices still
  // exist.
  zarnow.Disconnect(true);
  document.master = nullptr;
}

// The engine gets the channels that the master's links use, on its own copy: the document's grid keeps what
// its file says, and a channel the file marks stays used.
TEST_F(Core, TheEngineGetsTheChannelsTheLinksUseOnItsOwnCopy) {
  kd::test::SilentDevices devices;
  TZN_Document& document = zarnow.NewDocument();
  kd::test::RigMaster master_module({master, core}, 2, 2);
  master_module.SetPatchLists(&document.modules, &document.links);
  document.links.CreateLink(0, 0, 0, 1);  // the master's second input straight to its first output
  document.master = &master_module;
  document.grid.output_offset = 1;
  document.grid.output_flags[0] = kGridUsed;
  // Copied before the engine's grid is asked for, so that a change made to the document's grid on
  // the way would show below.
  const CONNECTION_GRID file = document.grid;

  const CONNECTION_GRID engine_grid = zarnow.EngineGrid();
  // The link uses output 0, which the offset of 1 moves to channel 1, and the file marks channel
  // 0, so outputs 0 and 1 are used. Input 1 has no offset and nothing else is marked, so it is the
  // one used input.
  for (int c = 0; c < kGridChannels; ++c) {
    EXPECT_EQ(engine_grid.output_flags[c], c <= 1 ? kGridUsed : kGridFree) << c;
    EXPECT_EQ(engine_grid.input_flags[c], c == 1 ? kGridUsed : kGridFree) << c;
  }
  ASSERT_EQ(zarnow.PreConnect(), CORE_OK);
  ASSERT_NE(zarnow.Engine()->Grid(), nullptr);
  EXPECT_EQ(zarnow.Engine()->Grid()->output_flags, engine_grid.output_flags);
  EXPECT_EQ(zarnow.Engine()->Grid()->input_flags, engine_grid.input_flags);
  EXPECT_EQ(document.grid.output_flags, file.output_flags);
  EXPECT_EQ(document.grid.input_flags, file.input_flags);
  zarnow.Disconnect(true);
  document.master = nullptr;
}

// A master whose patch cannot be connected.
class UnconnectableMaster : public kd::test::RigMaster {
 public:
  using RigMaster::RigMaster;
  int Connect(const AUDIO_TOKEN&) override { return 1; }
};

TEST_F(Core, APatchThatCannotBeConnectedIsAPatchError) {
  kd::test::SilentDevices devices;
  TZN_Document& document = zarnow.NewDocument();
  UnconnectableMaster master_module({master, core}, 2, 2);
  master_module.SetPatchLists(&document.modules, &document.links);
  document.links.CreateLink(0, 0, 0, 0);  // the input straight to the output
  document.master = &master_module;
  // The failure must surface in Connect: preparing the same patch still succeeds.
  ASSERT_EQ(zarnow.PreConnect(), CORE_OK);
  EXPECT_EQ(zarnow.Connect(), CORE_PATCH_ERROR);
  zarnow.Disconnect(true);
  document.master = nullptr;
}

// Two of the three links touch the detached module and go through the delete request, leaving 3 -
// 2 = 1, the link between the other module and the master. Ownership stays with the document, so
// the module pointer remains valid after detaching.
TEST_F(Core, DetachingAModuleTakesItsLinksAndItsEntryButLeavesTheModule) {
  TZN_Document& document = zarnow.NewDocument();
  TModule* kept = document.Adopt(std::make_unique<kd::test::TestScale>(core, 0.5f));
  kept->identity.uniqueId = document.NextModuleUid();
  document.modules.AddModule(kept, MODLIST_INTERNAL, "SCALE", 0);
  TModule* other = document.Adopt(std::make_unique<kd::test::TestScale>(core, 2.0f));
  other->identity.uniqueId = document.NextModuleUid();
  document.modules.AddModule(other, MODLIST_INTERNAL, "SCALE", 0);
  document.links.CreateLink(kept->identity.uniqueId, 0, other->identity.uniqueId, 0);
  document.links.CreateLink(other->identity.uniqueId, 0, kept->identity.uniqueId, 0);
  document.links.CreateLink(other->identity.uniqueId, 0, 0, 0);

  zarnow.DetachModule(*kept);
  EXPECT_EQ(links_deleted, 2);
  EXPECT_EQ(document.links.Count(), 1u);
  EXPECT_FALSE(document.modules.Contains(kept));
  EXPECT_TRUE(document.Owns(kept));
}

// Ids start at 10, clear of the 0 that links use for the master. Noting an id from elsewhere moves
// the counter past it, so after 40 comes 41, not 12.
TEST_F(Core, ModuleIdsAreNeverReused) {
  TZN_Document& document = zarnow.NewDocument();
  EXPECT_EQ(document.NextModuleUid(), 10u);
  EXPECT_EQ(document.NextModuleUid(), 11u);
  document.NoteModuleUid(40);
  EXPECT_EQ(document.NextModuleUid(), 41u);
}

TEST_F(Core, ServesTheBuffersOfUnboundEnginePorts) {
  float* silent = core(kd::CCB_GET_NIRVANA_BUFFER_1);
  float* scratch = core(kd::CCB_GET_NIRVANA_BUFFER_2);
  ASSERT_NE(silent, nullptr);
  ASSERT_NE(scratch, nullptr);
  // The buffers must be distinct, or whatever is written to the scratch one would be heard from
  // the silent one.
  EXPECT_NE(silent, scratch);
  EXPECT_EQ(silent[0], 0.0f);
  EXPECT_FALSE(core(kd::CCB_IS_ENGINE_RUNNING));
}

TEST_F(Core, ServesTheMouseSettingsAsConfigured) {
  namespace cfg = kd::config;
  // The configuration is shared by the whole process, so the old values are kept and put back at
  // the end. The checks between are non-fatal EXPECTs, so a failure does not skip the restoring.
  const uint32_t knobs = kd::Config().Get(cfg::GUI_KnobsMouseMode);
  const uint32_t faders = kd::Config().Get(cfg::GUI_FadersMouseMode);
  const bool double_click = kd::Config().Get(cfg::GUI_DoubleClickSupport);
  const bool shift_drag = kd::Config().Get(cfg::GUI_ShiftDragSupport);
  // Each pair gets two different values, so that a request answered from its neighbour's setting
  // fails.
  kd::Config().Set(cfg::GUI_KnobsMouseMode, 1u);
  kd::Config().Set(cfg::GUI_FadersMouseMode, 0u);
  kd::Config().Set(cfg::GUI_DoubleClickSupport, false);
  kd::Config().Set(cfg::GUI_ShiftDragSupport, true);
  EXPECT_EQ(core(kd::CCB_GET_KNOBS_MOUSE_MODE), 1u);
  EXPECT_EQ(core(kd::CCB_GET_FADERS_MOUSE_MODE), 0u);
  EXPECT_FALSE(core(kd::CCB_GET_DOUBLE_CLICK_SUPPORT));
  EXPECT_TRUE(core(kd::CCB_GET_SHIFT_DRAG_SUPPORT));
  kd::Config().Set(cfg::GUI_ShiftDragSupport, false);
  // The same request now answers differently, which shows that the setting is read at each request
  // and not remembered.
  EXPECT_FALSE(core(kd::CCB_GET_SHIFT_DRAG_SUPPORT));
  kd::Config().Set(cfg::GUI_KnobsMouseMode, knobs);
  kd::Config().Set(cfg::GUI_FadersMouseMode, faders);
  kd::Config().Set(cfg::GUI_DoubleClickSupport, double_click);
  kd::Config().Set(cfg::GUI_ShiftDragSupport, shift_drag);
}

}  // namespace
