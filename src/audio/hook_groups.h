// Tap-point groups and their hooks, as the audio monitor and the recorder both use them: named groups of
// module hook slots stored in the live file, two alternating single-source groups, the selection port that
// picks what is hooked, and the hook list that follows the selection on the audio thread.
//
// GUI thread: loading, saving, single-source choices, module events, group replacement. Audio thread:
// FollowSelection and the hook routines. The two meet through the selection port, the release request and
// the current group.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/audio_token.h"
#include "base/module_events.h"
#include "base/requests.h"
#include "framework/module.h"

class TiXmlElement;
class TMod_CPORT;
class TMod_APORT;

namespace kd::audio {

// The selection values of a single source; they alternate so that every new choice is a change.
inline constexpr uint32_t kSingleSourceA = 0xDEADFACE;
inline constexpr uint32_t kSingleSourceB = 0xDEADFACF;
inline constexpr uint32_t kMaxGroupNumber = 127;

using HookFunction = int (*)(void* data, const AUDIO_TOKEN& token);

// What the monitor and the recorder need of the running patch's master.
class HookHost {
 public:
  virtual ~HookHost() = default;
  // Places routine(data) behind the inputs (slot kind 0) or the outputs of the slot's module; the hook's
  // order key in the execution list, or nothing when the module has no step there.
  virtual std::optional<uint32_t> AddHook(const MONITOR_HOOK_SLOT& slot, HookFunction routine,
                                          void* data) = 0;
  virtual void RemoveHook(const MONITOR_HOOK_SLOT& slot, HookFunction routine, void* data) = 0;
  // The audio ports that a slot of that module and kind taps (a master's own engine-side lists).
  virtual const std::vector<std::unique_ptr<TMod_APORT>>& SlotPorts(const MONITOR_HOOK_SLOT& slot) = 0;
};

struct HOOK_GROUP {
  std::string name;
  std::vector<MONITOR_HOOK_SLOT*> slots;  // an entry is null once its module left for good
};
using MONITOR_GROUP = HOOK_GROUP;
using RECORD_GROUP = HOOK_GROUP;
using HookGroupList = std::vector<std::unique_ptr<HOOK_GROUP>>;

struct HOOK_LINK_ENTRY {
  MONITOR_HOOK_SLOT* slot = nullptr;
  uint32_t order = 0;    // the master's position of the hook
  uint32_t highest = 0;  // highest used channel plus one
  uint32_t used = 0;     // channels with a buffer
  void* owner = nullptr;
};

// The element names of a group section in the live file.
struct GROUP_XML_NAMES {
  const char* section;
  const char* group;
  const char* slot;
  const char* slot_attribute;
};
inline constexpr GROUP_XML_NAMES kMonitorGroupsXml{"monitor-groups", "monitor-group", "monitor-hook-slot",
                                                   "mhs"};
inline constexpr GROUP_XML_NAMES kRecordGroupsXml{"record-groups", "record-group", "record-hook-slot", "rhs"};

// Rebuilds a slot's buffer table from its module's ports (a slot with buffers of its own keeps them) and
// counts the entry's used channels.
void RefreshSlotBuffers(HookHost& host, MONITOR_HOOK_SLOT& slot, HOOK_LINK_ENTRY& entry);

class HookSources {
 public:
  static constexpr uint32_t kMaxHooks = 256;

  // `routine` is what every hook entry runs, with the entry as data; `attached` is told of every entry
  // that joined the hook list, for the owner's channel counts, and `cleared` of every attach about to
  // begin and every detach done, when those counts start again from nothing.
  HookSources(const CoreCallback& core, TMod_CPORT& selection, const GROUP_XML_NAMES& names,
              HookFunction routine, void* owner, std::function<void(HOOK_LINK_ENTRY&)> attached,
              std::function<void()> cleared = {});
  ~HookSources();
  HookSources(const HookSources&) = delete;
  HookSources& operator=(const HookSources&) = delete;

  // GUI thread, with the engine stopped: the patch whose hooks are placed.
  void SetHost(HookHost* host) { host_ = host; }
  // The routine of the hooks placed from now on; changed while nothing is hooked.
  void SetRoutine(HookFunction routine) { routine_ = routine; }

  // GUI thread.
  void SelectSingleSource(MONITOR_HOOK_SLOT* slot);
  void ClearGroups();
  // Nothing current, selection 0, single sources emptied, no group.
  void Reset();
  void OnModuleEvent(ModuleEvent event, TModule& module);
  // The single-source groups take a renamed module's new name; no other group is touched.
  void OnModuleRenamed(TModule& module);
  int LoadXMLState(const TiXmlElement* section);
  std::unique_ptr<TiXmlElement> SaveXMLState() const;
  // Hands the edited list over while audio may run: the audio thread lets go of the current group first.
  // `wait` sleeps one 100 ms step and says whether the engine still runs.
  void ReplaceGroups(HookGroupList groups, const std::function<bool()>& engine_running,
                     const std::function<void()>& wait_step);
  bool IsInCurrentGroup(const MONITOR_HOOK_SLOT* slot) const;
  const HookGroupList& Groups() const { return groups_; }
  HOOK_GROUP* Current() const { return current_.load(std::memory_order_acquire); }
  // GUI thread, engine stopped: makes a group current without hooking it (loading).
  void SetCurrent(HOOK_GROUP* group) { current_.store(group, std::memory_order_release); }
  const HOOK_GROUP& SingleSource(uint32_t index) const { return single_[index & 1]; }
  uint32_t SingleSourceIndex() const { return single_index_; }
  bool ReleaseRequested() const { return release_.load(std::memory_order_acquire); }

  // Audio thread (or GUI thread with the engine stopped).
  // Follows the release request and the selection port's delivered value; true when the selection changed.
  bool FollowSelection();
  void Attach(HOOK_GROUP& group);
  void Detach();
  uint32_t HookCount() const { return hook_count_; }
  HOOK_LINK_ENTRY& Hook(uint32_t i) const { return *order_[i]; }

 private:
  void PostSelection(uint32_t value);

  const CoreCallback& core_;
  TMod_CPORT& selection_;
  const GROUP_XML_NAMES& names_;
  HookFunction routine_;
  void* owner_;
  std::function<void(HOOK_LINK_ENTRY&)> attached_;
  std::function<void()> cleared_;
  HookHost* host_ = nullptr;
  HookGroupList groups_;
  HookGroupList retired_;  // a replaced list that the audio thread had not let go of in time
  std::array<HOOK_GROUP, 2> single_;
  uint32_t single_index_ = 0;
  std::atomic<HOOK_GROUP*> current_{nullptr};
  std::atomic<bool> release_{false};
  std::unique_ptr<HOOK_LINK_ENTRY[]> pool_;
  std::array<HOOK_LINK_ENTRY*, kMaxHooks> order_{};
  uint32_t hook_count_ = 0;
};

}  // namespace kd::audio
