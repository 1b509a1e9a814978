// The patch bay's edit commands: what its gestures and its selection's commands turn into when they change
// the document (links drawn, boxes moved, channel windows shifted, pin slots unplugged; copy, cut, paste,
// delete, swap and disconnect), each recorded as one undo step with at most one engine restart. The bay's own
// undo kinds (moves, channel windows, and the groups of its batch edits) are defined here. Every change of
// the patch goes through the master callback, whose handlers change the document and then the bay's drawing.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/requests.h"
#include "core/user_action.h"
#include "gui/patchbay/editing/patch_operations.h"
#include "gui/patchbay/patch_bay_host.h"

class TZNGUI_PatchBayGL;

// The bay's undo kinds, after the document's own.
enum BayActionKind : int {
  BA_CHANGE_INPUT_RANGE = 1000,
  BA_CHANGE_OUTPUT_RANGE = 1001,
  BA_MOVE_MODULE = 1002,
  BA_MOVE_MODULES = 1003,  // a group of moves, one a box
  BA_CUT_MODULE = 1004,
  BA_CUT_MODULES = 1005,
  BA_PASTE_MODULE = 1006,
  BA_PASTE_MODULES = 1007,
  BA_DISCONNECT_MODULE = 1008,
  BA_DISCONNECT_MODULES = 1009,
  BA_SWAP_MODULES = 1010,
};
inline constexpr int kFirstBayAction = BA_CHANGE_INPUT_RANGE;
inline constexpr size_t kBayActionKinds = 11;

struct BoxMoveData {
  int32_t new_x = 0;
  int32_t new_y = 0;
  int32_t old_x = 0;
  int32_t old_y = 0;
  TZNGUI_PatchObjectGL* box = nullptr;
};

struct RangeChangeData {
  uint32_t new_first = 0;
  uint32_t old_first = 0;
};

class PatchBayEditor {
 public:
  // `actions` gives the document's group kinds (deletions and creations of links and modules).
  PatchBayEditor(TZNGUI_PatchBayGL& bay, const kd::MasterCallback& master, PatchActions& actions);

  const USER_ACTION_DESCRIPTOR& Descriptor(BayActionKind kind) const {
    return descriptors_[static_cast<size_t>(kind - kFirstBayAction)];
  }

  // Gestures.
  void CreateLinks(std::span<const PATCH_LINK> links, bool quiet);
  void BoxesMoved(std::span<const PATCH_BOX_MOVE> moves);
  void DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot);
  void ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first);

  // The selection's commands.
  void CopySelection();
  void CutSelection();
  void PasteClipboard();
  void DeleteSelection();
  bool ClipboardEmpty() const { return clipboard_.empty(); }
  void ClearClipboard() { clipboard_.clear(); }
  const std::vector<MODULE_DESCRIPTOR>& Clipboard() const { return clipboard_; }
  // Exactly two boxes exchange their places and their links.
  void SwapSelection();
  // Takes the selected modules out of their chains, joining what fed each input to what listened to the
  // output of the same number; with `unplug_only` the links just go.
  void DisconnectSelection(bool unplug_only);

 private:
  void Install();
  void Begin(BayActionKind kind, bool defer_restarts);
  void BeginDocumentGroup(PatchActionKind kind, bool defer_restarts);
  void End(bool restart);
  void RecordMove(TZNGUI_PatchObjectGL& box, int32_t old_x, int32_t old_y, int32_t new_x, int32_t new_y);
  // Moves a box by a distance and records the move.
  void MoveBox(TZNGUI_PatchObjectGL& box, int32_t dx, int32_t dy);
  void DisconnectModule(TModule& module, bool unplug_only);
  void DeleteLinksWhere(const std::function<bool(const PATCH_LINK&)>& doomed);
  // The bay frozen for a batch edit, and painted again afterwards.
  class Batch;

  TZNGUI_PatchBayGL& bay_;
  const kd::MasterCallback& master_;
  PatchActions& actions_;
  std::array<USER_ACTION_DESCRIPTOR, kBayActionKinds> descriptors_;
  std::vector<MODULE_DESCRIPTOR> clipboard_;
};
