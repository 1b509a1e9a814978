// A core whose patch requests the patch operations serve, around a host that records what the patch bay,
// the panels, the user and the engine were asked, so that edits and their undo run without a window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/requests.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/patchbay/editing/patch_operations.h"

namespace kd::test {

class RecordingEditHost : public PatchOperationsHost {
 public:
  // A box taken out of the bay: counts itself, so that a test sees boxes outlive or die with their action.
  struct Box final : DetachedBox {
    Box(RecordingEditHost& host, PATCH_POINT at) : host(host), at(at) { ++host.detached_boxes; }
    ~Box() override { --host.detached_boxes; }
    RecordingEditHost& host;
    PATCH_POINT at;
  };

  std::unique_ptr<DetachedBox> DetachModuleBox(TModule& module) override;
  void AttachModuleBox(TModule& module, std::unique_ptr<DetachedBox> box) override;
  int CreateMasterBoxes(TMaster&) override;
  void DeleteMasterBoxes() override { master_boxes = false; }
  int AddLinkWire(PATCH_LINK& link) override;
  void RemoveLinkWire(const PATCH_LINK& link) override { wires.erase(&link); }
  void RefreshBoxCaption(TModule& module) override { captions.push_back(&module); }
  void SetModuleWrapper(TModule& module, uint32_t wrapper_type) override;
  void RedrawBay() override { ++redraws; }
  std::optional<GUI_PLACE> ReleasePanels(TModule& module) override;
  void RestorePanel(TModule& module, const GUI_PLACE& place) override { panels[&module] = place; }
  void ShowMasterPanels(TMaster&) override { ++master_panel_shows; }
  void ReleaseFocusedModule() override;
  void BroadcastModuleEvent(ModuleEvent event, TModule& module) override;
  bool EngineRunning() override { return running; }
  int PowerOff() override;

  bool AddModuleBox(TModule& module, PATCH_POINT at) override;
  PATCH_POINT NextInsertPoint() override;
  void FreezeBay(bool frozen) override { this->frozen = frozen; }
  void SetStatusText(std::string_view text) override { statuses.emplace_back(text); }
  void EnableGui(bool enabled) override { gui_enabled = enabled; }
  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override { message_boxes.push_back(box); }
  void ShowOnAllMonitors(std::string_view text) override { monitor_texts.emplace_back(text); }
  bool CreationModifierHeld() override { return modifier; }
  uint32_t AskWrapper(TModule& module, uint32_t type) override;
  uint32_t AskPresetsMode(TModule_VST&) override {
    ++presets_questions;
    return presets_answer;
  }
  void RestartEngine() override;
  void ShowNewPanel(TModule& module) override { new_panels.push_back(&module); }

  TZN_Document* document = nullptr;

  // The bay.
  std::map<const TModule*, PATCH_POINT> boxes;
  int detached_boxes = 0;
  std::set<const PATCH_LINK*> wires;
  bool master_boxes = false;
  bool refuse_boxes = false;  // the bay cannot make boxes
  bool frozen = false;
  int redraws = 0;
  int next_x = 100;
  std::vector<const TModule*> captions;
  // Panels on screens.
  std::map<const TModule*, GUI_PLACE> panels;
  int master_panel_shows = 0;
  std::vector<const TModule*> new_panels;  // the modules whose panels were asked for on creation
  // Listeners, as (event, unique id, name).
  std::vector<std::tuple<ModuleEvent, uint32_t, std::string>> events;
  std::function<void(ModuleEvent, TModule&)> on_event;  // passes them on, as the window does to the core
  int focus_releases = 0;
  // The user.
  std::vector<MESSAGE_BOX_PARAMS> message_boxes;
  std::vector<std::string> monitor_texts;
  std::vector<std::string> statuses;
  bool gui_enabled = true;
  bool modifier = false;
  uint32_t wrapper_answer = 0;
  std::vector<uint32_t> wrapper_questions;  // the kinds asked for
  uint32_t presets_answer = 0;
  int presets_questions = 0;
  // The engine.
  bool running = false;
  int restarts = 0;
  int power_offs = 0;
  int power_off_result = 0;
  std::function<void()> on_restart;   // what a restart does besides being counted
  std::function<int()> on_power_off;  // what a power-off does instead of clearing `running`
};

// A comparable picture of a document: what the patch holds and where the bay shows it.
struct PatchPicture {
  std::string master;
  std::vector<std::string> modules;  // "uid class name wrapper x,y", in list order
  std::multiset<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> links;
  uint32_t input_offset = 0;
  uint32_t output_offset = 0;
  friend bool operator==(const PatchPicture&, const PatchPicture&) = default;
};
void PrintTo(const PatchPicture& picture, std::ostream* out);

class PatchEditRig {
 public:
  PatchEditRig();
  ~PatchEditRig();

  TZN_Document& Document() { return *zarnow.Document(); }
  TMaster* CreateMaster(std::string_view class_name = "MASTMUSE");
  // A built-in module from the catalogue.
  TModule* Create(std::string_view class_id);
  // One end of a link: a module, or a unique id (0 the master).
  struct End {
    End(uint32_t uid) : uid(uid) {}                                // NOLINT: ends read as ids or modules
    End(const TModule& module) : uid(module.identity.uniqueId) {}  // NOLINT
    uint32_t uid;
  };
  PATCH_LINK* Link(End feeder, uint32_t output, End receiver, uint32_t input, bool quiet = true);
  PATCH_LINK* FindLink(End feeder, uint32_t output, End receiver, uint32_t input) const;
  int Undo();
  int Redo();
  size_t HistorySize() { return Document().history.Size(); }
  PatchPicture Picture();

  CoreCallback core;
  MasterCallback master{core};
  // Before the core: the history's actions reach the host when the core closes its document.
  RecordingEditHost host;
  PatchOperations operations{host};
  TZarnow zarnow{master, core};
  // The captions the Undo and Redo items would show.
  std::string undo_caption, redo_caption;
};

}  // namespace kd::test
