// The presets popup: the bank panel over one module's presets port. The main window points it at the
// focused module and shows it as a floating window; a module panel opens it pinned at the mouse for its
// own module, until the first recall, store, step, "Cancel" or close. Its clipboard outlives module changes
// and pastes into any module whose presets have the same type and layout. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/request_types.h"
#include "framework/presets_port.h"
#include "gui/dialogs/presets/bank_popup.h"

class TModule;

class TZNGUI_PresetsPopup final : public kd::presets::TZNGUI_RecordsPopup<PRESET_SLOT> {
 public:
  TZNGUI_PresetsPopup(const kd::CoreCallback& core, const kd::MasterCallback& master);
  ~TZNGUI_PresetsPopup() override;

  // Shows a port's presets; with a point, and while hidden, the popup opens pinned there.
  void SelectModule(TMod_PRESETS* port, std::optional<SCREEN_POINT> at = std::nullopt);
  void ReleaseModule();
  void OnModuleEvent(kd::ModuleEvent event, TModule& module);

  TMod_PRESETS* Presets() const { return port_; }
  TModule* Module() const { return module_; }
  bool Pinned() const { return pinned_; }

 protected:
  bool Bound() const override { return port_ != nullptr; }
  TMod_CPORT* Port() const override;
  bool Held(uint32_t n) const override;
  bool Shown(uint32_t n) const override;
  std::string DisplayName(uint32_t n) const override;
  std::optional<std::string> RecordName(uint32_t n) const override;
  void Rename(uint32_t n, const std::string& name) override;
  bool Ready() const override;
  void ClickRecall(uint32_t n, bool changed) override;
  bool DeleteRecord(uint32_t n) override;
  bool StoreRecord(uint32_t n, const std::optional<std::string>& kept_name) override;
  bool Duplicate(uint32_t n, kd::presets::ClipEntry entry) override;
  bool Place(kd::presets::ClipEntry entry, uint32_t n, bool move) override;
  void FreeRecord(kd::presets::ClipEntry entry, std::unique_ptr<PRESET_SLOT> record) override;
  bool ClipboardFits() const override;
  uint32_t Step(bool next) override;
  void AfterCommand() override;
  void Cancel(bool from_window) override;

 private:
  PRESET_SLOT* Record(uint32_t n) const;
  void SetCaption(const std::string& text);

  TMod_PRESETS* port_ = nullptr;
  TModule* module_ = nullptr;
  bool pinned_ = false;
  // The clipboard: what made it, so that it is pasted only where the records fit.
  std::string clip_type_;
  std::string clip_layout_;
  std::string clip_full_layout_;
  TModule* clip_module_ = nullptr;
};
