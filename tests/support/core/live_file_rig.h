// A core with a live-file window around it: the master and link requests served as the main window serves
// them, and a host that records every report, box, place and focus, so that tests can load and save live
// files without a display.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/requests.h"
#include "core/livefile/live_file_host.h"
#include "core/livefile/live_file_reader.h"
#include "core/zarnow.h"
#include "framework/module.h"

namespace kd::test {

// A module whose state cannot be written: a save that meets it fails.
class TestUnsavable : public TModule {
 public:
  explicit TestUnsavable(const CoreCallback& host);
  std::unique_ptr<TiXmlElement> SaveXMLState() override;
};

class LiveFileRig : public LiveFileHost {
 public:
  LiveFileRig();
  ~LiveFileRig() override;

  LIVEFILE_LOAD_RESULT Load(const std::filesystem::path& path);
  int Save(const std::filesystem::path& path);
  TZN_Document* Document() const { return zarnow.Document(); }
  // Adds a module as the patch editor does.
  TModule& AddModule(std::unique_ptr<TModule> module, std::string_view class_name,
                     uint32_t type = MODLIST_INTERNAL, uint32_t class_id = 0);

  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override;
  void ShowMessageOnAllMonitors(std::string_view text) override { monitor_texts.emplace_back(text); }
  void SetStatusText(std::string_view text) override { statuses.emplace_back(text); }
  void SetProgress(uint32_t position) override { progress.push_back(position); }
  void FreezePatchBay(bool frozen) override { this->frozen = frozen; }
  PATCH_POINT NextCascadePosition() override;
  bool AddPatchObject(TModule& module, PATCH_POINT at) override;
  std::optional<PATCH_POINT> PatchObjectPosition(const TModule& module) const override;
  void ChooseWrapper(TModule& module, std::string_view stored_id) override;
  std::optional<MONITOR_GRID> MonitorInUse(uint32_t monitor) const override;
  void CreateScreen(uint32_t monitor, uint32_t screen) override;
  void SwitchToScreen(uint32_t monitor, uint32_t screen) override;
  void PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) override;
  void ShowMasterPanels() override { ++default_master_placements; }
  std::optional<std::vector<MONITOR_LAYOUT>> PanelLayout() const override;
  void FocusModule(TModule* module) override;
  int PreConnectDocument() override { return 0; }
  void DisconnectDocument() override {}
  void CloseDocument() override;

  CoreCallback core;
  MasterCallback master{core};
  TZarnow zarnow{master, core};

  // What the window was told.
  std::vector<MESSAGE_BOX_PARAMS> boxes;
  std::vector<std::string> monitor_texts;
  std::vector<std::string> statuses;
  std::vector<uint32_t> progress;
  bool frozen = false;
  int default_master_placements = 0;
  bool tick_dont_tell_me_again = false;  // how the user answers boxes with the check box

  // The monitors in use, with their size in grid cells; and whether the window keeps the panels' places.
  std::vector<MONITOR_GRID> monitors{{24, 16}};
  bool keeps_places = true;
  std::vector<MONITOR_LAYOUT> layout;  // as the loader left the screens and panels

 private:
  std::map<const TModule*, PATCH_POINT> boxes_;
  int32_t cascade_ = 0;
};

// A test with its own folder for files and logs, and a rig.
class LiveFileTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Path(std::string_view name) const { return folder_ / name; }
  // Writes a text as a file of the test's folder.
  std::filesystem::path Write(std::string_view name, std::string_view text) const;
  // The general log's entries so far, with their prefixes.
  static std::vector<std::string> LogTexts();
  static bool Logged(std::string_view text);

  std::unique_ptr<LiveFileRig> rig;

 private:
  std::filesystem::path folder_;
};

// The text of a file.
std::string ReadText(const std::filesystem::path& path);
// Writes a second of a 16-bit mono sine at 44100 Hz as a WAVE file.
void WriteSampleFile(const std::filesystem::path& path);
// A file of the fixtures in tests/support/core/livefiles/.
std::filesystem::path LiveFileFixture(std::string_view name);

}  // namespace kd::test
