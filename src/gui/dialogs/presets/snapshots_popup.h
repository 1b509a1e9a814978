// The snapshots popup: the bank panel over the meta sequencer's scene snapshots, recalled through the
// global "Scene Snapshots" port. It binds to the document's snapshots when it is first shown and lets go
// of them when the document closes; a module that is destroyed leaves the copied snapshots. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gui/dialogs/presets/bank_popup.h"
#include "midi/meta_sequencer.h"

class TZNGUI_SnapshotPopup final : public kd::presets::TZNGUI_RecordsPopup<SCENE_SNAPSHOT> {
 public:
  TZNGUI_SnapshotPopup(TZN_MetaSequencer& meta, const kd::CoreCallback& core,
                       const kd::MasterCallback& master);
  ~TZNGUI_SnapshotPopup() override;

  // Binds the popup to the document's snapshots, unless it is bound already.
  void RefreshBankState();
  // The document closed.
  void ReleaseDocument();
  bool IsBound() const { return bound_; }
  // Frees the presets that a module leaves in the copied snapshots.
  void DropModulePresets(TModule& module);

 protected:
  bool Bound() const override { return bound_; }
  TMod_CPORT* Port() const override { return &meta_.SceneSnapshotsPort(); }
  bool Held(uint32_t n) const override { return meta_.SlotRecord(n) != nullptr; }
  bool Shown(uint32_t n) const override { return meta_.Snapshot(n) != nullptr; }
  std::string DisplayName(uint32_t n) const override;
  std::optional<std::string> RecordName(uint32_t n) const override;
  void Rename(uint32_t n, const std::string& name) override;
  bool Ready() const override;
  void ClickRecall(uint32_t n, bool changed) override;
  bool DeleteRecord(uint32_t n) override;
  bool StoreRecord(uint32_t n, const std::optional<std::string>& kept_name) override;
  bool Duplicate(uint32_t n, kd::presets::ClipEntry entry) override;
  bool Place(kd::presets::ClipEntry entry, uint32_t n, bool move) override;
  void FreeRecord(kd::presets::ClipEntry entry, std::unique_ptr<SCENE_SNAPSHOT> record) override;
  bool ClipboardFits() const override { return true; }
  uint32_t Step(bool next) override;

 private:
  TZN_MetaSequencer& meta_;
  bool bound_ = false;
};
