// Switching songs: direct and validated selection, one switch for a burst, a missing song announced while
// the current one plays on, the state carried over, and the settings put back on every way out.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/config.h"
#include "core/liveset/document_set.h"
#include "core/liveset/liveset_switch.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;
namespace cfg = kd::config;

// Records what the switcher asks of the main window; the load sees the settings as the loader would.
struct RecordingHost : LiveSetSwitchHost {
  TZN_DocumentSet* set = nullptr;
  bool blocked = false, waits = false, patch = true, perform = false, engine = false, gui = true;
  bool throw_on_load = false;
  bool reads = true;             // the live file reads as one
  bool checked_quietly = false;  // it was checked with load confirmations off
  int load_result = 0;
  std::vector<std::string> calls;
  std::vector<uint32_t> posted_selects, posted_preselects;
  struct LoadSettings {
    bool edit, perform, power, no_confirmations;
  } seen{};

  TZN_DocumentSet* LiveSet() override { return set; }
  bool SwitchBlocked() const override { return blocked; }
  bool SwitchWaits() const override { return waits; }
  void RetryKeptSwitch() override { calls.push_back("retry"); }
  bool PatchMode() const override { return patch; }
  bool PerformanceMode() const override { return perform; }
  bool EngineRuns() const override { return engine; }
  void EnableGUI(bool enabled) override {
    gui = enabled;
    calls.push_back(enabled ? "enable" : "disable");
  }
  void CloseDocument() override { calls.push_back("close"); }
  bool LiveFileReads(const std::string&) override {
    checked_quietly = kd::Config().Get(cfg::GUI_DisableLoadConfirmations);
    return reads;
  }
  int LoadDocument(const std::string& path) override {
    const TZN_ConfigObject& config = kd::Config();
    seen = {config.Get(cfg::GUI_AutoEditModeOnLoad), config.Get(cfg::CORE_AutoPerfModeOnLoad),
            config.Get(cfg::CORE_AutoPowerOnLoad), config.Get(cfg::GUI_DisableLoadConfirmations)};
    calls.push_back("load " + LiveSetFileName(path));
    if (throw_on_load) throw std::runtime_error("load");
    return load_result;
  }
  void ApplyLivesetMappings() override { calls.push_back("mappings"); }
  void SetSelectionPorts(uint32_t entry) override { calls.push_back("ports " + std::to_string(entry)); }
  void ShowOnAllMonitors(const std::string& text) override { calls.push_back("show " + text); }
  bool PostPreselect(uint32_t entry) override {
    if (queue_full) return false;
    posted_preselects.push_back(entry);
    return true;
  }
  bool PostSelect(uint32_t entry) override {
    if (queue_full) return false;
    posted_selects.push_back(entry);
    return true;
  }
  bool queue_full = false;
};

class LiveSetSwitch : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("liveset_switch_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    for (const char* name : {"one.kdl", "two.kdl", "three.kdl"}) {
      std::ofstream(folder_ / name) << "x";
      set.Add((folder_ / name).string());
    }
    set.selection = 0;
    host.set = &set;
    switcher.PublishLiveSet(&set);
    TZN_ConfigObject& config = kd::Config();
    saved_ = {config.Get(cfg::GUI_AutoEditModeOnLoad), config.Get(cfg::CORE_AutoPerfModeOnLoad),
              config.Get(cfg::CORE_AutoPowerOnLoad), config.Get(cfg::GUI_DisableLoadConfirmations),
              config.Get(cfg::MUD_ShowLivesetSelection)};
    config.Set(cfg::GUI_AutoEditModeOnLoad, true);
    config.Set(cfg::CORE_AutoPerfModeOnLoad, true);
    config.Set(cfg::CORE_AutoPowerOnLoad, false);
    config.Set(cfg::GUI_DisableLoadConfirmations, false);
    config.Set(cfg::MUD_ShowLivesetSelection, true);
  }
  void TearDown() override {
    TZN_ConfigObject& config = kd::Config();
    config.Set(cfg::GUI_AutoEditModeOnLoad, saved_[0]);
    config.Set(cfg::CORE_AutoPerfModeOnLoad, saved_[1]);
    config.Set(cfg::CORE_AutoPowerOnLoad, saved_[2]);
    config.Set(cfg::GUI_DisableLoadConfirmations, saved_[3]);
    config.Set(cfg::MUD_ShowLivesetSelection, saved_[4]);
    fs::remove_all(folder_);
  }
  void ExpectSettingsAsBefore() const {
    const TZN_ConfigObject& config = kd::Config();
    EXPECT_TRUE(config.Get(cfg::GUI_AutoEditModeOnLoad));
    EXPECT_TRUE(config.Get(cfg::CORE_AutoPerfModeOnLoad));
    EXPECT_FALSE(config.Get(cfg::CORE_AutoPowerOnLoad));
    EXPECT_FALSE(config.Get(cfg::GUI_DisableLoadConfirmations));
  }

  TZN_DocumentSet set;
  RecordingHost host;
  LiveSetSwitcher switcher{host};
  fs::path folder_;
  std::array<bool, 5> saved_{};
};

TEST_F(LiveSetSwitch, DirectSelectionSwitchesAtOnceAndABurstPostsOneSwitch) {
  switcher.Preselect(2);
  switcher.Preselect(1);
  switcher.Select(1);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u));
  EXPECT_TRUE(host.posted_preselects.empty());
  EXPECT_TRUE(switcher.Pending());

  host.patch = false;  // edit mode
  host.perform = true;
  host.engine = true;
  switcher.Switch(2);
  // The burst's ignored selections left the ports on entry 1: they are set back to the new song's.
  EXPECT_THAT(host.calls, testing::ElementsAre("disable", "close", "ports 2", "load three.kdl", "mappings",
                                               "enable", "show three.kdl", "ports 2"));
  // The new song starts as the old one played: edit mode, performance mode, power, no questions.
  EXPECT_TRUE(host.seen.edit);
  EXPECT_TRUE(host.seen.perform);
  EXPECT_TRUE(host.seen.power);
  EXPECT_TRUE(host.seen.no_confirmations);
  EXPECT_EQ(set.selection, 2u);
  EXPECT_FALSE(switcher.Pending());
  ExpectSettingsAsBefore();
}

// A selection or a pre-selection ignored while the flag is set (a switch ending, the manager saving) sets
// the ports back to the current entry once the flag is cleared, so that the same value sent again is a
// change; without one, the ports are left alone.
TEST_F(LiveSetSwitch, ASelectionIgnoredWhilePendingSetsThePortsBackOnceCleared) {
  for (const bool free_select : {false, true}) {
    SCOPED_TRACE(free_select);
    set.mode = free_select ? LSM_FREE_SELECT : LSM_DIRECT_SELECT;
    switcher.PublishLiveSet(&set);
    host.calls.clear();
    switcher.SetPending(true);
    switcher.SetPending(false);
    EXPECT_TRUE(host.calls.empty());

    switcher.SetPending(true);
    if (free_select) {
      switcher.Preselect(2);
    } else {
      switcher.Select(2);
    }
    EXPECT_TRUE(host.posted_selects.empty());
    EXPECT_TRUE(host.posted_preselects.empty());
    switcher.SetPending(true);
    EXPECT_TRUE(host.calls.empty());
    switcher.SetPending(false);
    EXPECT_THAT(host.calls, testing::ElementsAre("ports 0"));
    // Once only.
    switcher.SetPending(true);
    switcher.SetPending(false);
    EXPECT_THAT(host.calls, testing::ElementsAre("ports 0"));
  }
  // And the next selection of that entry switches.
  set.mode = LSM_DIRECT_SELECT;
  switcher.PublishLiveSet(&set);
  switcher.Preselect(2);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u));
}

// A switch whose message found the window's queue full is lost (the queue logs it), but it holds back no
// later selection.
// A selection whose message the full queue refused is not lost: it is posted again after every block until
// the queue has room, and a newer selection made meanwhile is the one that switches.
TEST_F(LiveSetSwitch, ASelectionWhoseMessageWasDroppedIsPostedAgainAfterTheNextBlock) {
  host.queue_full = true;
  switcher.Preselect(2);
  switcher.RetryDroppedPosts();
  EXPECT_TRUE(host.posted_selects.empty());
  host.queue_full = false;
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u));
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u));  // through: nothing owed any more
  switcher.Switch(2);
  EXPECT_FALSE(switcher.Pending());

  // Refused again, then overtaken by another selection: that one is posted, once.
  host.queue_full = true;
  switcher.Preselect(0);
  switcher.Preselect(1);
  host.queue_full = false;
  switcher.Preselect(0);
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u, 0u));
  switcher.Switch(0);

  // A live-set loaded meanwhile clears the flag, and the owed switch with it.
  host.queue_full = true;
  switcher.Preselect(1);
  switcher.SetPending(false);
  host.queue_full = false;
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u, 0u));
  switcher.Preselect(2);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(2u, 0u, 2u));
}

// With validation, a refused pre-selection (the latest of them) is posted again so that its name is shown,
// and a refused switch is owed as in direct selection; a pre-selection while it is owed is ignored, as while
// any switch is on its way.
TEST_F(LiveSetSwitch, APreselectionOrValidationWhoseMessageWasDroppedIsPostedAgain) {
  set.mode = LSM_FREE_SELECT;
  switcher.PublishLiveSet(&set);
  host.queue_full = true;
  switcher.Preselect(2);
  switcher.Preselect(1);
  switcher.RetryDroppedPosts();
  host.queue_full = false;
  switcher.RetryDroppedPosts();
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_preselects, testing::ElementsAre(1u));

  host.queue_full = true;
  switcher.Select(1);
  switcher.Preselect(2);
  host.queue_full = false;
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_preselects, testing::ElementsAre(1u));
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(1u));

  // A name still owed when another live-set comes is not shown.
  switcher.SetPending(false);
  host.queue_full = true;
  switcher.Preselect(2);
  switcher.PublishLiveSet(&set);
  host.queue_full = false;
  switcher.RetryDroppedPosts();
  EXPECT_THAT(host.posted_preselects, testing::ElementsAre(1u));
}

TEST_F(LiveSetSwitch, FreeSelectionOnlyShowsTheNameUntilValidated) {
  set.mode = LSM_FREE_SELECT;
  switcher.PublishLiveSet(&set);
  switcher.Preselect(1);
  EXPECT_THAT(host.posted_preselects, testing::ElementsAre(1u));
  EXPECT_TRUE(host.posted_selects.empty());
  switcher.ShowEntry(1);
  EXPECT_THAT(host.calls, testing::ElementsAre("show two.kdl"));

  // Nothing is shown while a modal interaction runs, nor when the setting is off.
  host.calls.clear();
  host.blocked = true;
  switcher.ShowEntry(1);
  switcher.ShowEntry(3);
  host.blocked = false;
  kd::Config().Set(cfg::MUD_ShowLivesetSelection, false);
  switcher.ShowEntry(1);
  EXPECT_TRUE(host.calls.empty());
  // A pre-selection past the end, with the setting on or off, sets the ports back to the last song.
  switcher.ShowEntry(3);
  kd::Config().Set(cfg::MUD_ShowLivesetSelection, true);
  switcher.ShowEntry(9);
  EXPECT_THAT(host.calls, testing::ElementsAre("ports 2", "ports 2"));

  switcher.Select(1);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(1u));
  // Without a live-set nothing is posted.
  switcher.SetPending(false);
  switcher.PublishLiveSet(nullptr);
  switcher.Preselect(2);
  EXPECT_EQ(host.posted_preselects.size(), 1u);
}

TEST_F(LiveSetSwitch, ASwitchThatCannotRunOnlyResetsThePorts) {
  struct Case {
    const char* what;
    uint32_t entry;
    bool blocked;
    uint32_t ports;  // what the ports are set to
  };
  // Past the end the ports go back to the song that plays, not to a value no song has; so they do when the
  // settings dialog refuses the switch, and the same selection sent again after it is a change.
  for (const Case& c : {Case{"current entry", 0, false, 0}, Case{"past the end", 7, false, 0},
                        Case{"settings dialog open", 1, true, 0}}) {
    SCOPED_TRACE(c.what);
    host.calls.clear();
    host.blocked = c.blocked;
    switcher.SetPending(true);
    switcher.Switch(c.entry);
    EXPECT_THAT(host.calls, testing::ElementsAre("ports " + std::to_string(c.ports)));
    EXPECT_FALSE(switcher.Pending());
    EXPECT_EQ(set.selection, 0u);
  }
}

// A panel's dialog or a menu still runs: the switch is kept with the flag set, the selections that come
// meanwhile are ignored, and it is carried out once the run has ended, a dialog of the modal mode opened
// after it included; clearing the flag (a live-set loaded) drops it.
TEST_F(LiveSetSwitch, ASwitchWaitsForARunningDialogOrMenu) {
  host.waits = true;
  switcher.Select(1);
  switcher.Switch(1);
  EXPECT_THAT(host.calls, testing::ElementsAre("retry"));
  EXPECT_TRUE(switcher.Pending());
  switcher.Select(2);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(1u));
  EXPECT_FALSE(switcher.SwitchKept());
  host.waits = false;
  host.blocked = true;
  EXPECT_FALSE(switcher.SwitchKept());
  EXPECT_EQ(set.selection, 0u);
  host.blocked = false;
  host.calls.clear();
  EXPECT_TRUE(switcher.SwitchKept());
  // The ignored selection of entry 2 set the ports: back to the new song's.
  EXPECT_THAT(host.calls, testing::ElementsAre("disable", "close", "ports 1", "load two.kdl", "mappings",
                                               "enable", "show two.kdl", "ports 1"));
  EXPECT_EQ(set.selection, 1u);
  EXPECT_FALSE(switcher.Pending());
  EXPECT_TRUE(switcher.SwitchKept());

  host.calls.clear();
  host.waits = true;
  switcher.Select(2);
  switcher.Switch(2);
  switcher.SetPending(false);
  host.waits = false;
  EXPECT_TRUE(switcher.SwitchKept());
  EXPECT_THAT(host.calls, testing::ElementsAre("retry"));
  EXPECT_EQ(set.selection, 1u);
}

TEST_F(LiveSetSwitch, AMissingSongIsAnnouncedAndTheCurrentOnePlaysOn) {
  fs::remove(set.live_files[1]);
  switcher.SetPending(true);
  switcher.Switch(1);
  EXPECT_THAT(host.calls, testing::ElementsAre("ports 1", "show Missing: two.kdl"));
  EXPECT_EQ(set.selection, 0u);
  EXPECT_FALSE(switcher.Pending());
  EXPECT_EQ(LiveSetSwitcher::EntryText(set.live_files[1]), "Missing: two.kdl");
}

// A song that does not read as a live file is told as its load would be, without a question, and the
// current one plays on: closed for nothing, it would leave no song to hear the next selection. The notice
// that tells it names the song, and stays: the name alone would read as a switch.
TEST_F(LiveSetSwitch, ASongThatDoesNotReadLeavesTheCurrentOnePlaying) {
  host.reads = false;
  switcher.SetPending(true);
  switcher.Switch(1);
  EXPECT_THAT(host.calls, testing::ElementsAre("disable", "ports 1", "enable"));
  EXPECT_TRUE(host.checked_quietly);
  EXPECT_EQ(set.selection, 0u);
  EXPECT_FALSE(switcher.Pending());
}

// The switch's settings hold for its load only: what the user saved, and a value given on the command line,
// are what they were before it.
TEST_F(LiveSetSwitch, TheSwitchLeavesTheSavedSettingsAndTheCommandLinesValues) {
  TZN_ConfigObject& config = kd::Config();
  config.SetRunOverride(cfg::CORE_AutoPowerOnLoad, true);  // power on load, from the command line
  host.engine = false;
  switcher.Switch(1);
  EXPECT_FALSE(host.seen.power);
  EXPECT_TRUE(host.seen.no_confirmations);
  EXPECT_EQ(config.RunOverride(cfg::CORE_AutoPowerOnLoad), true);
  EXPECT_TRUE(config.Get(cfg::CORE_AutoPowerOnLoad));
  EXPECT_FALSE(config.GetSaved(cfg::CORE_AutoPowerOnLoad));
  EXPECT_FALSE(config.GetSaved(cfg::GUI_DisableLoadConfirmations));
  EXPECT_TRUE(config.GetSaved(cfg::GUI_AutoEditModeOnLoad));
  config.ClearRunOverride(cfg::CORE_AutoPowerOnLoad.id);
}

TEST_F(LiveSetSwitch, AFailingLoadRestoresEverything) {
  host.throw_on_load = true;
  switcher.Select(1);
  EXPECT_THROW(switcher.Switch(1), std::runtime_error);
  EXPECT_TRUE(host.gui);
  EXPECT_FALSE(switcher.Pending());
  ExpectSettingsAsBefore();
  // The show goes on: the next selection is carried out.
  host.throw_on_load = false;
  switcher.Select(2);
  EXPECT_THAT(host.posted_selects, testing::ElementsAre(1u, 2u));
}

// Closing the song took the live-set's own mappings with it: they come back even when the new song cannot
// be read, so the next selection by MIDI or key still reaches the live-set.
TEST_F(LiveSetSwitch, AnUnreadableSongStillGetsTheLiveSetsMappingsBack) {
  host.load_result = 1;
  switcher.Select(1);
  switcher.Switch(1);
  EXPECT_THAT(host.calls, testing::ElementsAre("disable", "close", "ports 1", "load two.kdl", "mappings",
                                               "enable", "show two.kdl"));
  EXPECT_EQ(set.selection, 1u);
  EXPECT_FALSE(switcher.Pending());
  ExpectSettingsAsBefore();
}

}  // namespace
}  // namespace kd::test
