// The live-file reader on its own: a whole document loaded from text through the core's factories, with
// its modules, links, presets, screens and sections, but no engine. A document that loads is saved again,
// so that what the reader kept must also be whole enough to write.
#include <map>
#include <memory>
#include <string>

#include "core/livefile/live_file_reader.h"
#include "core/livefile/live_file_writer.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "fuzz_input.h"
#include "base/master_requests.h"
#include "modules/masters/master.h"

namespace {

// The main window without a window: every request is answered as a quiet user would.
class QuietWindow : public LiveFileHost {
 public:
  QuietWindow() {
    master.Serve(kd::MCB_UPDATE_UNDO_REDO, [](TZN_UserAction*, TZN_UserAction*) {});
    master.Serve(kd::MCB_CREATE_MASTER, [this](std::string_view class_name, bool) -> TMaster* {
      TZN_Document* document = zarnow.Document();
      if (!document) return nullptr;
      std::unique_ptr<TMaster> made = zarnow.CreateMasterModule(class_name);
      if (!made) return nullptr;
      auto* created = static_cast<TMaster*>(document->Adopt(std::move(made)));
      document->modules.AddModule(created, MODLIST_MASTER, class_name, 0);
      document->master = created;
      return created;
    });
    master.Serve(kd::MCB_CREATE_LINK, [this](std::unique_ptr<PATCH_LINK> link, bool) -> PATCH_LINK* {
      TZN_Document* document = zarnow.Document();
      return document ? document->AddCheckedLink(std::move(link)) : nullptr;
    });
  }
  ~QuietWindow() override { CloseDocument(); }

  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override { box.Answer = MBA_OK; }
  void ShowMessageOnAllMonitors(std::string_view) override {}
  void SetStatusText(std::string_view) override {}
  void SetProgress(uint32_t) override {}
  void FreezePatchBay(bool) override {}
  PATCH_POINT NextCascadePosition() override { return {}; }
  bool AddPatchObject(TModule& module, PATCH_POINT at) override {
    boxes_[&module] = at;
    return true;
  }
  std::optional<PATCH_POINT> PatchObjectPosition(const TModule& module) const override {
    const auto found = boxes_.find(&module);
    if (found == boxes_.end()) return std::nullopt;
    return found->second;
  }
  void ChooseWrapper(TModule&, std::string_view) override {}
  std::optional<MONITOR_GRID> MonitorInUse(uint32_t monitor) const override {
    if (monitor > 1) return std::nullopt;
    return MONITOR_GRID{24, 16};
  }
  void CreateScreen(uint32_t, uint32_t) override {}
  void SwitchToScreen(uint32_t, uint32_t) override {}
  void PlacePanel(TModule&, bool, const GUI_PLACE&) override {}
  void ShowMasterPanels() override {}
  std::optional<std::vector<MONITOR_LAYOUT>> PanelLayout() const override { return std::nullopt; }
  void FocusModule(TModule* module) override {
    if (TZN_Document* document = zarnow.Document()) document->focused = module;
  }
  int PreConnectDocument() override { return 0; }
  void DisconnectDocument() override {}
  void CloseDocument() override {
    boxes_.clear();
    zarnow.CloseDocument();
  }

  kd::CoreCallback core;
  kd::MasterCallback master{core};
  TZarnow zarnow{master, core};

 private:
  std::map<const TModule*, PATCH_POINT> boxes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One core for the whole run, as the program keeps one; each input replaces the document before it.
  static QuietWindow window;
  window.CloseDocument();
  const std::string path = WriteScratchFile(data, size, ".kdl");
  if (TZN_LiveFileReader(window.zarnow, window.master, window).Load(path, false).Loaded())
    (void)TZN_LiveFileWriter(window.zarnow, window).Save(path + ".saved.kdl");
  return 0;
}
