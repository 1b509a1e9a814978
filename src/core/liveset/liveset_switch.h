// Moving through the live-set during a show. The engine thread reports changes of the "Live-set Select"
// and "Live-set Validate" ports (Preselect, Select); the GUI thread shows the pre-selected name and
// switches to another live file (ShowEntry, Switch). A switch keeps the mode, performance mode and power
// of the live file it replaces and asks no question; whatever happens, it puts the settings it overrode
// back, enables the GUI again and clears the pending flag, so the show can go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class TZN_DocumentSet;

// What a switch asks of the main window. GUI thread, except the two Post calls (engine thread).
class LiveSetSwitchHost {
 public:
  virtual ~LiveSetSwitchHost() = default;
  virtual TZN_DocumentSet* LiveSet() = 0;
  // The modal or settings mode runs: the switch is not carried out.
  virtual bool SwitchBlocked() const = 0;
  // A dialog's or a menu's run is still on the stack (a panel or module may wait on it), or a busy step
  // runs: the switch is kept until it has ended.
  virtual bool SwitchWaits() const = 0;
  // Calls LiveSetSwitcher::SwitchKept from the message loop, again and again until it returns true.
  virtual void RetryKeptSwitch() = 0;
  virtual bool PatchMode() const = 0;
  virtual bool PerformanceMode() const = 0;
  virtual bool EngineRuns() const = 0;
  virtual void EnableGUI(bool enabled) = 0;
  virtual void CloseDocument() = 0;
  // Whether the live file reads as one, before the current one is closed for it; when it does not, the
  // failure has been told as a load tells it.
  virtual bool LiveFileReads(const std::string& path) = 0;
  // 0 when the live file was loaded.
  virtual int LoadDocument(const std::string& path) = 0;
  virtual void ApplyLivesetMappings() = 0;
  // "Live-set Select" := entry, "Live-set Validate" := 0.
  virtual void SetSelectionPorts(uint32_t entry) = 0;
  virtual void ShowOnAllMonitors(const std::string& text) = 0;
  // False when the message could not be posted (the window's queue is full).
  virtual bool PostPreselect(uint32_t entry) = 0;
  virtual bool PostSelect(uint32_t entry) = 0;
};

class LiveSetSwitcher {
 public:
  explicit LiveSetSwitcher(LiveSetSwitchHost& host) : host_(host) {}

  // GUI thread: what the engine thread may know of the live-set (none, or its selection mode).
  void PublishLiveSet(const TZN_DocumentSet* set);

  // Engine thread. A selection in direct-select mode switches; otherwise it pre-selects.
  void Preselect(uint32_t entry);
  void Select(uint32_t entry);
  // Engine thread, after every block: a pre-selection or a switch whose message the window's full queue
  // refused is posted again, until one gets through.
  void RetryDroppedPosts();

  // GUI thread.
  void ShowEntry(uint32_t entry);
  void Switch(uint32_t entry);
  // Carries out the switch kept while a dialog or a menu ran, once none runs. False while one still runs;
  // true once nothing is kept (also when clearing the flag dropped it).
  bool SwitchKept();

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
  // The entry of a switch whose message was refused, with the flag set; a newer selection replaces it.
  static constexpr int64_t kNothingOwed = -1;
  std::atomic<int64_t> owed_{kNothingOwed};
  std::atomic<int64_t> owed_preselect_{kNothingOwed};  // the latest pre-selection refused
  std::optional<uint32_t> kept_;  // GUI thread: the entry of a switch that waits, with the flag set
};
