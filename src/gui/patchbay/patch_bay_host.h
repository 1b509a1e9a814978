// What the patch bay asks of its owner when a gesture ends in an edit of the document, when the selection's
// edit commands run and when a popup menu is due. The main window implements it and hands the edits to the
// patch editor, which records them for undo; the bay itself changes only its drawing. GUI thread only.
#pragma once

#include <QPoint>
#include <cstdint>
#include <span>

#include "framework/patch_list.h"

class TModule;
class TZNGUI_PatchObjectGL;
class TZNGUI_PatchPinGL;
class TZNGUI_PatchLinkGL;

// One box moved by a drag: where it was and where it is now (world units).
struct PATCH_BOX_MOVE {
  TZNGUI_PatchObjectGL* box;
  int32_t old_x;
  int32_t old_y;
  int32_t new_x;
  int32_t new_y;
};

// The popup menus the bay opens.
enum class PatchPopup : uint32_t {
  Background,  // the empty bay: Paste enabled when the clipboard holds something
  Module,      // a module box: Swap enabled when two boxes are selected
  Link,
  Master,
};

struct PATCH_POPUP_REQUEST {
  PatchPopup which;
  QPoint global;               // where the menu opens
  TModule* module = nullptr;   // the box's module (Module)
  PATCH_LINK* link = nullptr;  // the link's record (Link)
  bool paste_enabled = false;  // Background
  bool swap_enabled = false;   // Module
};

class PatchBayHost {
 public:
  virtual ~PatchBayHost() = default;

  // Links drawn by the user, each with its receiving input in the source fields and its sending output in
  // the destination fields. More than one: one undo group that restarts a running engine once. `quiet`
  // leaves out the feedback-loop message (links proposed by a dropped box).
  virtual void CreateLinks(std::span<const PATCH_LINK> links, bool quiet) = 0;
  // The selected boxes were moved by one step of a drag; the bay has moved them already.
  virtual void BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) = 0;
  // Ctrl- or Shift-click on a pin slot: the links at that slot go.
  virtual void DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) = 0;
  // A master channel button moved the window of engine channels that a master box covers (side 0 the
  // inputs, 1 the outputs); the new window is in force already.
  virtual void ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) = 0;

  // The edit commands that the selection offers.
  virtual void CopySelection() = 0;
  virtual void CutSelection() = 0;
  virtual void PasteClipboard() = 0;
  virtual void DeleteSelection() = 0;
  virtual bool ClipboardEmpty() const = 0;

  virtual void ShowPopup(const PATCH_POPUP_REQUEST& request) = 0;
  // While a view animation runs: posted messages of the live-set and the modules wait until it ends.
  virtual void HoldMessages(bool held) = 0;
};
