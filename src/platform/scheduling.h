// How threads are scheduled: the priorities and profiles that the configuration stores as Windows numbers
// and names, mapped to Linux policies, real-time levels and nice values, and the processors a thread may run
// on. Any thread may ask for its own or another thread's scheduling. A refusal by the system (no
// RLIMIT_RTPRIO, no RLIMIT_NICE) is reported, never treated as a failure, and the GUI thread is never made
// real-time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/thread.h"

namespace kd::platform {

// Windows priority classes, as "CORE-ProcessPriority" stores them.
inline constexpr uint32_t kIdlePriorityClass = 0x40;
inline constexpr uint32_t kBelowNormalPriorityClass = 0x4000;
inline constexpr uint32_t kNormalPriorityClass = 0x20;
inline constexpr uint32_t kAboveNormalPriorityClass = 0x8000;
inline constexpr uint32_t kHighPriorityClass = 0x80;
inline constexpr uint32_t kRealtimePriorityClass = 0x100;

// Windows thread priorities, as the "CORE-...threadPriority" keys store them.
inline constexpr int kThreadPriorityIdle = -15;
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

enum class SchedulingPolicy : uint8_t {
  Normal,      // SCHED_OTHER with a nice value
  RoundRobin,  // SCHED_RR: real-time, sharing time with its equals
  Fifo,        // SCHED_FIFO: real-time, runs until it waits
};

struct Scheduling {
  SchedulingPolicy policy = SchedulingPolicy::Normal;
  int realtime_priority = 0;  // 1..99 for the real-time policies
  int nice = 0;               // -20..19 for the normal policy

  friend bool operator==(const Scheduling&, const Scheduling&) = default;
};

// The Windows base priority (1..31) of a thread priority within a priority class. Unknown classes count as
// normal; thread priorities between the named levels count as the nearest level towards normal.
int WindowsBasePriority(uint32_t priority_class, int thread_priority) noexcept;

// Base priorities 16..31 (the real-time class) become SCHED_FIFO levels 40..85; the others nice values,
// base 8 being nice 0.
Scheduling SchedulingForBasePriority(int base) noexcept;
Scheduling SchedulingFor(uint32_t priority_class, int thread_priority) noexcept;
// What a thread that runs under `current` is given when its configuration asks for `wanted`: a thread that a
// sound server already runs in real time (the engine's thread is the server's callback thread on JACK) is
// never taken out of it by a priority that maps to the normal policy; it keeps its own.
Scheduling SchedulingKeepingRealTime(const Scheduling& current, const Scheduling& wanted) noexcept;

// The scheduling under which a thread runs first: real time before the normal policy, then the higher
// real-time level or the lower nice value; `a` when they are even.
Scheduling StrongerScheduling(const Scheduling& a, const Scheduling& b) noexcept;

// The multimedia task profiles that threads join.
enum class ThreadProfile : uint8_t {
  ProAudio,       // "Pro Audio": engine and MIDI threads
  Capture,        // "Capture": the disk thread
  WindowManager,  // "Window Manager": the GUI thread, never real-time
};

std::optional<ThreadProfile> ThreadProfileFromName(std::string_view name) noexcept;
std::string_view ThreadProfileName(ThreadProfile profile) noexcept;
// A boost raises a thread within its profile, as "MIDI-BoostMMCSS" asks.
Scheduling SchedulingForProfile(ThreadProfile profile, bool boost = false) noexcept;

// What applying a scheduling achieved.
struct SchedulingReport {
  Scheduling applied;        // what the thread has now
  bool refused = false;      // the system refused the real-time level or the nice value asked for
  bool limited = false;      // the system's limit gave a lower level than asked
  bool kept_normal = false;  // real-time was asked for the GUI thread
  bool Complete() const noexcept { return !refused && !limited && !kept_normal; }
};

// Called once on the GUI thread, before anything schedules threads.
void DeclareGuiThread() noexcept;
bool IsGuiThread(const ThreadId& thread) noexcept;

// A refused real-time level is tried again at the level RLIMIT_RTPRIO allows; when none is allowed the
// thread keeps the normal policy at the highest nice value it may have.
SchedulingReport ApplyScheduling(const ThreadId& thread, const Scheduling& scheduling) noexcept;
Scheduling CurrentScheduling(const ThreadId& thread) noexcept;

// Whether a thread of this process may be made real-time: tried on the calling thread and taken back.
bool ProbeRealtimeScheduling() noexcept;
// The highest real-time level allowed without privilege (RLIMIT_RTPRIO); 0 when none.
int RealtimePriorityLimit() noexcept;
// Whether the process may raise its threads' priorities beyond its limits (lower nice values, real time).
bool HasSysNice();

// Processor masks: bit n is processor n, the first 64 processors only.
uint64_t ProcessAffinityMask() noexcept;
// False, and nothing changed, when the system refuses or the mask names no processor that exists.
bool SetThreadAffinity(const ThreadId& thread, uint64_t mask) noexcept;
uint64_t ThreadAffinity(const ThreadId& thread) noexcept;

// How late the calling thread's timed sleeps may wake (its timer slack), which the scheduler-granularity
// requests tighten and restore. Set returns the previous slack.
std::chrono::nanoseconds TimerSlack() noexcept;
std::chrono::nanoseconds SetTimerSlack(std::chrono::nanoseconds slack) noexcept;
inline constexpr std::chrono::nanoseconds kFineTimerSlack{1000};

}  // namespace kd::platform
