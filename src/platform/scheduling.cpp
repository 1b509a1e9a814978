/*
 * Turns stored priorities and profile names into a policy with a real-time level or a nice value,
 * and asks the kernel for them. Class and thread priority first become one base priority; a
 * profile takes its base from a table, and both then share the same mapping. ApplyScheduling
 * carries the result to a thread, steps down when refused, and reads back what the thread ended up
 * with. The GUI thread's id is the only state, and must be declared first for that thread to be
 * kept out of real time.
 */
#include "platform/scheduling.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <string>

namespace kd::platform {
namespace {

struct ClassBase {
  uint32_t priority_class;
  int base;
};
// Adding -2..2 keeps the first five classes within 2..15 and the last within 22..26, so no sum
// crosses between nice values and real-time levels.
constexpr std::array<ClassBase, 6> kClassBases{{
    {kIdlePriorityClass, 4},
    {kBelowNormalPriorityClass, 6},
    {kNormalPriorityClass, 8},
    {kAboveNormalPriorityClass, 10},
    {kHighPriorityClass, 13},
    {kRealtimePriorityClass, 24},
}};

// Nice values for the base priorities 1..15 (index 0 unused): base 8 is a normal thread.
constexpr std::array<int, 16> kNiceForBase{0, 19, 15, 12, 10, 7, 5, 2, 0, -2, -4, -6, -8, -10, -12, -15};

constexpr int kHighestNormalBase = 15;
constexpr int kLowestRealtimeBase = 16;
constexpr int kHighestRealtimeBase = 31;

struct ProfileRow {
  ThreadProfile profile;
  std::string_view name;
  int base;  // its place among the Windows base priorities; a boost adds two
};
constexpr std::array<ProfileRow, 3> kProfiles{{
    {ThreadProfile::ProAudio, "Pro Audio", 26},
    {ThreadProfile::Capture, "Capture", 20},
    {ThreadProfile::WindowManager, "Window Manager", 10},
}};

// Zero until DeclareGuiThread runs; until then IsGuiThread answers false for every thread.
std::atomic<pid_t> gui_thread{0};

int NativePolicy(SchedulingPolicy policy) {
  switch (policy) {
    case SchedulingPolicy::Fifo:
      return SCHED_FIFO;
    case SchedulingPolicy::RoundRobin:
      return SCHED_RR;
    case SchedulingPolicy::Normal:
      break;
  }
  return SCHED_OTHER;
}

// 0 or the errno of the refusal. Real-time threads are not handed on to programs the process starts.
int SetPolicy(pid_t tid, SchedulingPolicy policy, int level) {
  sched_param param{};
  param.sched_priority = policy == SchedulingPolicy::Normal ? 0 : level;
  const int flags = policy == SchedulingPolicy::Normal ? 0 : SCHED_RESET_ON_FORK;
  return sched_setscheduler(tid, NativePolicy(policy) | flags, &param) == 0 ? 0 : errno;
}

int CurrentNice(pid_t tid) {
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure, which then
  // reads as nice 0.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

// The lowest nice value the process may give itself without privilege.
int NiceFloor() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  // A limit of 30 gives a floor of -10; a limit of 0 gives 20, above every nice value, so nothing
  // can be raised. The cap at 40 stops at -20 and keeps an unlimited value from overflowing the
  // int.
  const auto allowed = std::min<rlim_t>(limit.rlim_cur, 40);
  return 20 - static_cast<int>(allowed);
}


uint64_t MaskOf(const cpu_set_t& set) {
  uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
  }
  return mask;
}

}  // namespace

// The right to raise priorities, as the calling thread really has it: a root process may run without it.
// Asked of the kernel directly, with no file read and no allocation, since a refused priority is retried
// from inside an audio callback.
bool HasSysNice() {
  // Pid 0 means the calling thread. Version 3 of the interface fills two 32-bit elements, so the
  // array must have that size.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}

int WindowsBasePriority(uint32_t priority_class, int thread_priority) noexcept {
  int class_base = 8;
  for (const ClassBase& row : kClassBases) {
    if (row.priority_class == priority_class) class_base = row.base;
  }
  const bool realtime = class_base >= kLowestRealtimeBase;
  // The two extremes ignore the class's own base: time critical gives 15 even in the idle class.
  // Values between are clamped to -2..2, so 7 in the normal class gives 8 + 2 = 10.
  if (thread_priority <= kThreadPriorityIdle) return realtime ? kLowestRealtimeBase : 1;
  if (thread_priority >= kThreadPriorityTimeCritical)
    return realtime ? kHighestRealtimeBase : kHighestNormalBase;
  return class_base + std::clamp(thread_priority, kThreadPriorityLowest, kThreadPriorityHighest);
}

Scheduling SchedulingForBasePriority(int base) noexcept {
  // The clamp keeps the table index off the unused entry 0. Base 26 gives level 40 + 3 * 10 = 70.
  base = std::clamp(base, 1, kHighestRealtimeBase);
  if (base >= kLowestRealtimeBase) return {SchedulingPolicy::Fifo, 40 + 3 * (base - kLowestRealtimeBase), 0};
  return {SchedulingPolicy::Normal, 0, kNiceForBase[static_cast<size_t>(base)]};
}

Scheduling SchedulingFor(uint32_t priority_class, int thread_priority) noexcept {
  return SchedulingForBasePriority(WindowsBasePriority(priority_class, thread_priority));
}

Scheduling SchedulingKeepingRealTime(const Scheduling& current, const Scheduling& wanted) noexcept {
  const bool realtime_now = current.policy != SchedulingPolicy::Normal;
  return realtime_now && wanted.policy == SchedulingPolicy::Normal ? current : wanted;
}

Scheduling StrongerScheduling(const Scheduling& a, const Scheduling& b) noexcept {
  const bool a_realtime = a.policy != SchedulingPolicy::Normal;
  const bool b_realtime = b.policy != SchedulingPolicy::Normal;
  // Nice values count only when neither side is real-time. Fifo and RoundRobin at one level are
  // even, and the strict comparisons below then leave the choice with a.
  if (a_realtime != b_realtime) return a_realtime ? a : b;
  if (a_realtime) return b.realtime_priority > a.realtime_priority ? b : a;
  return b.nice < a.nice ? b : a;
}

std::optional<ThreadProfile> ThreadProfileFromName(std::string_view name) noexcept {
  for (const ProfileRow& row : kProfiles) {
    if (row.name == name) return row.profile;
  }
  return std::nullopt;
}

std::string_view ThreadProfileName(ThreadProfile profile) noexcept {
  for (const ProfileRow& row : kProfiles) {
    if (row.profile == profile) return row.name;
  }
  return {};
}

Scheduling SchedulingForProfile(ThreadProfile profile, bool boost) noexcept {
  for (const ProfileRow& row : kProfiles) {
    if (row.profile != profile) continue;
    // Pro Audio gets level 70, or 76 with the boost. Window Manager gets bases 10 and 12, nice -4
    // and -8, both below the real-time range.
    const int base = row.base + (boost ? 2 : 0);
    Scheduling scheduling = SchedulingForBasePriority(base);
    // The disk thread may run long: it shares its level rather than hold the processor.
    if (profile == ThreadProfile::Capture) scheduling.policy = SchedulingPolicy::RoundRobin;
    return scheduling;
  }
  return {};
}

void DeclareGuiThread() noexcept { gui_thread.store(CurrentThread().tid); }

bool IsGuiThread(const ThreadId& thread) noexcept {
  return thread.tid != 0 && thread.tid == gui_thread.load();
}

int RealtimePriorityLimit() noexcept {
  if (HasSysNice()) return sched_get_priority_max(SCHED_FIFO);
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, sched_get_priority_max(SCHED_FIFO)));
}

SchedulingReport ApplyScheduling(const ThreadId& thread, const Scheduling& scheduling) noexcept {
  SchedulingReport report;
  Scheduling wanted = scheduling;
  const Scheduling best_normal = SchedulingForBasePriority(kHighestNormalBase);

  if (wanted.policy != SchedulingPolicy::Normal && IsGuiThread(thread)) {
    wanted = best_normal;
    report.kept_normal = true;
  }

  if (wanted.policy != SchedulingPolicy::Normal) {
    const int level = std::clamp(wanted.realtime_priority, 1, 99);
    int refusal = SetPolicy(thread.tid, wanted.policy, level);
    // Only a lack of permission is retried, and only below the refused level: asking for 70 under
    // a limit of 50 ends at 50 with limited set. A limit of 0 falls through to the normal policy.
    if (refusal == EPERM) {
      const int limit = RealtimePriorityLimit();
      if (limit >= 1 && limit < level && SetPolicy(thread.tid, wanted.policy, limit) == 0) {
        report.limited = true;
        refusal = 0;
      }
    }
    if (refusal == 0) {
      report.applied = CurrentScheduling(thread);
      return report;
    }
    report.refused = true;
    wanted = best_normal;
  }

  // Leaving the real-time policies is always allowed; a lower nice value may not be.
  SetPolicy(thread.tid, SchedulingPolicy::Normal, 0);
  const int nice = std::clamp(wanted.nice, -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread.tid), nice) != 0) {
    const int floor = NiceFloor();
    const int now = CurrentNice(thread.tid);
    // The floor helps only between the wish and the present value: wanting -15 at nice 0 with a
    // floor of -10 gives -10. A floor at or above the present value would gain nothing, so the
    // thread keeps its nice value and the report says refused.
    if (floor > nice && floor < now && setpriority(PRIO_PROCESS, static_cast<id_t>(thread.tid), floor) == 0) {
      report.limited = true;
    } else {
      report.refused = true;
    }
  }
  report.applied = CurrentScheduling(thread);
  return report;
}

Scheduling CurrentScheduling(const ThreadId& thread) noexcept {
  Scheduling scheduling;
  const int policy = sched_getscheduler(thread.tid);
  sched_param param{};
  if (policy >= 0 && sched_getparam(thread.tid, &param) == 0) {
    // The kernel returns the reset-on-fork flag as part of the policy. Left in, it would match no
    // case, and the threads SetPolicy made real-time would read as normal.
    switch (policy & ~SCHED_RESET_ON_FORK) {
      case SCHED_FIFO:
        scheduling.policy = SchedulingPolicy::Fifo;
        scheduling.realtime_priority = param.sched_priority;
        break;
      case SCHED_RR:
        scheduling.policy = SchedulingPolicy::RoundRobin;
        scheduling.realtime_priority = param.sched_priority;
        break;
      default:
        break;
    }
  }
  scheduling.nice = CurrentNice(thread.tid);
  return scheduling;
}

bool ProbeRealtimeScheduling() noexcept {
  const int policy = sched_getscheduler(0);
  sched_param saved{};
  if (policy < 0 || sched_getparam(0, &saved) != 0) return false;
  sched_param lowest{};
  // The lowest level asks for the least permission, so a limit of 1 is enough for a yes.
  lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &lowest) != 0) return false;
  sched_setscheduler(0, policy, &saved);
  return true;
}

// The process id names the main thread, so its mask is the one read. A failure answers processor 0
// alone rather than an empty mask.
uint64_t ProcessAffinityMask() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(getpid(), sizeof set, &set) != 0) return 1;
  return MaskOf(set);
}

bool SetThreadAffinity(const ThreadId& thread, uint64_t mask) noexcept {
  if (mask == 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1) CPU_SET(cpu, &set);
  }
  return sched_setaffinity(thread.tid, sizeof set, &set) == 0;
}

uint64_t ThreadAffinity(const ThreadId& thread) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(thread.tid, sizeof set, &set) != 0) return 0;
  return MaskOf(set);
}

std::chrono::nanoseconds TimerSlack() noexcept {
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return std::chrono::nanoseconds(slack < 0 ? 0 : slack);
}

std::chrono::nanoseconds SetTimerSlack(std::chrono::nanoseconds slack) noexcept {
  const std::chrono::nanoseconds previous = TimerSlack();
  // Zero would tell the kernel to restore the thread's default slack, so the smallest value sent
  // is 1 ns.
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(std::max<int64_t>(slack.count(), 1)), 0, 0, 0);
  return previous;
}

}  // namespace kd::platform
