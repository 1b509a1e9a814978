// Closing a document: the whole tear-down in its fixed order, the window's steps asked of the window, the
// core's done here. Every step that fails is counted and the close goes on; an exception ends only its
// stage. The document is gone afterwards in every case. Closing never asks to save. GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

class TZarnow;

// What the window does while its document closes.
class DocumentCloseHost {
 public:
  virtual ~DocumentCloseHost() = default;
  virtual void SetProgress(uint32_t position) = 0;  // 0 to 100
  virtual void HideProgress() = 0;
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void EnableGui(bool enabled) = 0;
  virtual void ReleaseFocusedModule() = 0;
  // Forced power off; non-zero on failure.
  virtual int PowerOff() = 0;
  // The panels leave the screens, the floating windows let go of the document's modules, and the patch bay
  // is emptied (with its closing animation when it plays them).
  virtual void WithdrawPanels() = 0;
  virtual void DetachFloatingWindows() = 0;
  virtual void ClearPatchBay() = 0;
  virtual void ProcessPendingMessages() = 0;
  // The document-dependent menu items hidden, the patch-bay menu editable again, edit and undo items reset.
  virtual void ResetMenus() = 0;
};

class TZN_DocumentCloser {
 public:
  TZN_DocumentCloser(TZarnow& core, DocumentCloseHost& host) : core_(core), host_(host) {}

  // Closes the core's current document; nothing without one. The number of steps that failed.
  uint32_t Close();

 private:
  void Count(int result) {
    if (result != 0) ++errors_;
  }
  void UnloadAllModules(uint32_t base);
  // The recorder finishes its takes (asking to wait longer when it takes long), then the disk thread drops
  // its jobs and is given a while to go idle, the window's messages handled meanwhile.
  void WaitForRecorderAndDisk();
  static constexpr uint64_t kDiskIdleWaitMs = 30000;

  TZarnow& core_;
  DocumentCloseHost& host_;
  uint32_t errors_ = 0;
};
