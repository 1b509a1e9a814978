// Moving through the live-set during a show. The engine thread reports changes of the "Live-set Select"
// and "Live-set Validate" ports (Preselect, Select); the GUI thread shows the pre-selected name and
// switches to another live file (ShowEntry, Switch). A switch keeps the mode, performance mode and power
// of the live file it replaces and asks no question; whatever happens, it puts the settings it overrode
// back, enables the GUI again and clears the pending flag, so the show can go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class TZN_DocumentSet;

// What a switch asks of the main window. GUI thread, except the two Post calls (engine thread).
class LiveSetSwitchHost {
 public:
  virtual ~LiveSetSwitchHost() = default;
  virtual TZN_DocumentSet* LiveSet() = 0;
  // The modal or settings mode runs: no switch now.
  virtual bool SwitchBlocked() const = 0;
  virtual bool PatchMode() const = 0;
  virtual bool PerformanceMode() const = 0;
  virtual bool EngineRuns() const = 0;
  virtual void EnableGUI(bool enabled) = 0;
  virtual void CloseDocument() = 0;
  // 0 when the live file was loaded.
  virtual int LoadDocument(const std::string& path) = 0;
  virtual void ApplyLivesetMappings() = 0;
  // "Live-set Select" := entry, "Live-set Validate" := 0.
  virtual void SetSelectionPorts(uint32_t entry) = 0;
  virtual void ShowOnAllMonitors(const std::string& text) = 0;
  virtual void PostPreselect(uint32_t entry) = 0;
  virtual void PostSelect(uint32_t entry) = 0;
};

class LiveSetSwitcher {
 public:
  explicit LiveSetSwitcher(LiveSetSwitchHost& host) : host_(host) {}

  // GUI thread: what the engine thread may know of the live-set (none, or its selection mode).
  void PublishLiveSet(const TZN_DocumentSet* set);

  // Engine thread. A selection in direct-select mode switches; otherwise it pre-selects.
  void Preselect(uint32_t entry);
  void Select(uint32_t entry);

  // GUI thread.
  void ShowEntry(uint32_t entry);
  void Switch(uint32_t entry);

  // Set while a switch is on its way and while the live-set is being changed: selections are ignored.
  // The ports keep the value an ignored selection gave them, so that sending it again would be no change;
  // clearing the flag after one sets them back to the current entry.
  bool Pending() const { return pending_.load(std::memory_order_acquire); }
  void SetPending(bool pending);

  // The name shown for an entry: its file name, after "Missing: " when the file does not exist.
  static std::string EntryText(const std::string& path);

 private:
  static constexpr int32_t kNoLiveSet = -1;
  LiveSetSwitchHost& host_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> ignored_{false};  // a selection came while the flag was set
  std::atomic<int32_t> published_mode_{kNoLiveSet};
};
