// How the program's threads are scheduled while audio runs: the engine and MIDI output threads get the
// configured priorities and the real-time scheduling of their profiles and, for the engine, the processors
// of the affinity model; the engine thread's timed waits are tightened. Each of them asks for its set-up
// itself when its run starts and gives it back when it ends (any thread; a sound server's callback thread
// asks in its first block, so asking and giving back neither lock nor allocate). On the GUI thread, when
// audio is switched on, the engine's processors are chosen and the GUI and disk threads, which live as long
// as the program, are given their configured priorities.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/request_types.h"
#include "base/requests.h"
#include "platform/scheduling.h"
#include "platform/thread.h"

class TWaveEngine;

// The engine thread's processors under an affinity model: 0 lets the system choose, 1 (balanced) keeps the
// first processor for the GUI, 2 (strict) gives the engine the last processor alone. One processor: all.
struct ThreadPlacement {
  uint32_t cpu_mask = 0xFFFFFFFF;
  uint32_t ideal_processor = 0;
};
ThreadPlacement PlacementForModel(uint32_t model, uint32_t processors);

class TZN_SystemTuning {
 public:
  // Serves the set-up requests; `engine` answers the current engine (null when there is none).
  void Serve(kd::MasterCallback& master, std::function<TWaveEngine*()> engine);
  // When audio is switched on: the engine's processors from "CPU-ThreadAffinityModel".
  static void PlaceEngine(TWaveEngine& engine);

  // Reads the profiles that "CORE-MMCSSProfile" and "MIDI-MMCSSProfile" name (unknown names are "Pro
  // Audio"). On the GUI thread, when the requests are served and whenever audio is switched on: a name is a
  // string, which the threads asking for their set-up do not read.
  void ReadProfiles();

  // The calling thread's set-up, as the configuration asks for it: the priority of its kind, and the
  // real-time scheduling of its profile when its switch is on (the engine's by its driver family, "MME-",
  // "DX-" or "ASIO-EnableMMCSS"; MIDI output's by "MIDI-EnableMMCSS" and "MIDI-BoostMMCSS"); the stronger of
  // the two wins. An ASIO driver's thread keeps its own priority unless "ASIO-OverrideDriverPriority" is
  // on, and a real-time level that its server gave it stands for the profile. 0, or 1 when the system
  // refused a part (reported in the log; the thread runs on as it can).
  int SetThreadPriorities(TunedThread kind, const TWaveEngine* engine);
  int RestoreThreadPriorities();
  // A thread that lives as long as the program (the GUI's, the disk's) is given its configured priority by
  // the GUI thread whenever audio is switched on: it has no run of its own to ask at, nor anything to give
  // back. 0, or 1 when the system refused (reported in the log).
  static int SetLongLivedThreadPriority(const kd::platform::ThreadId& thread, int thread_priority);
  int SetSchedGranularity();
  int RestoreSchedGranularity();

 private:
  // One thread's record: claimed by the thread for itself and only ever read or written by it, so the
  // table needs no lock. Threads that are tuned at once are few: the engine, the server's callback, MIDI
  // output, the disk, a calibration.
  struct Saved {
    std::atomic<pid_t> owner{0};  // the kernel's thread id; 0 for a free record
    kd::platform::Scheduling scheduling;
    uint64_t affinity = 0;
    std::chrono::nanoseconds slack{0};
    bool tuned = false;
    bool slack_set = false;
  };
  static constexpr size_t kRecords = 16;

  // The thread's record, if it has one; the one it takes, null when every record is taken.
  Saved* Find(const kd::platform::ThreadId& thread);
  Saved* Record(const kd::platform::ThreadId& thread);
  static void Forget(Saved& saved);

  std::array<Saved, kRecords> saved_;
  std::atomic<kd::platform::ThreadProfile> engine_profile_{kd::platform::ThreadProfile::ProAudio};
  std::atomic<kd::platform::ThreadProfile> midi_profile_{kd::platform::ThreadProfile::ProAudio};
  std::atomic<uint32_t> tasks_{0};  // the last task index given to a driver's thread that took its profile
};
