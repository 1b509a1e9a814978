// The main window's side of the patch bay: what the bay's gestures ask of the document, handed to the
// window's requests, and the window's messages held while the bay animates. GUI thread only.
#pragma once

#include <QObject>
#include <memory>

#include "gui/patchbay/patch_bay_host.h"

class TZNGUI_MainMenu;

class MainPatchBayHost : public PatchBayHost {
 public:
  // Also previews the window's keys: in patch mode the bay sees them wherever the focus is.
  explicit MainPatchBayHost(TZNGUI_MainMenu& window);
  ~MainPatchBayHost() override;

  void CreateLinks(std::span<const PATCH_LINK> links, bool quiet) override;
  void BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) override;
  void DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) override;
  void ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) override;
  void CopySelection() override;
  void CutSelection() override;
  void PasteClipboard() override;
  void DeleteSelection() override;
  bool ClipboardEmpty() const override;
  void ShowPopup(const PATCH_POPUP_REQUEST& request) override;
  void HoldMessages(bool held) override;

 private:
  TZNGUI_MainMenu& window_;
  std::unique_ptr<QObject> key_preview_;
};
