/*
 * Sets up the scheduling of the thread that asks for it, and puts back what that thread had
 * before. Serve reads the profiles and then registers four requests, whose handlers work on the
 * calling thread. The first set-up call claims a record in the shared table by atomic exchange and
 * stores the earlier state there; the restore calls find the record by thread id, apply it and
 * free it once neither part is left. PlaceEngine only stores a processor mask in the engine, which
 * SetThreadPriorities reads later, so it has to run before the engine's thread asks.
 */
#include "core/system_tuning.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "engines/wave_engine.h"

namespace cfg = kd::config;
namespace pf = kd::platform;

// Below two processors there is nothing to divide, and above 32 the mask has no bits for them;
// these and unknown models give the default, which restricts nothing. With 8 processors, model 1
// gives mask 0xFE and model 2 gives 0x80, both with processor 7 as the ideal one.
ThreadPlacement PlacementForModel(uint32_t model, uint32_t processors) {
  if (processors < 2 || processors > 32 || model == 0 || model > 2) return {};
  const uint32_t last = processors - 1;
  // Shifting a 32-bit one by 32 is undefined, so the full mask is written out for that count.
  const uint32_t all = processors == 32 ? 0xFFFFFFFFu : (1u << processors) - 1;
  if (model == 1) return {all & ~1u, last};
  return {1u << last, last};
}

void TZN_SystemTuning::Serve(kd::MasterCallback& master, std::function<TWaveEngine*()> engine) {
  ReadProfiles();
  // The engine is looked up at each request, not here. The handlers hold this object's address,
  // which must stay valid while they are served.
  master.Serve(kd::MCB_SET_THREAD_PRIORITIES,
               [this, engine](TunedThread kind) { return SetThreadPriorities(kind, engine()); });
  master.Serve(kd::MCB_RESTORE_THREAD_PRIORITIES, [this](TunedThread) { return RestoreThreadPriorities(); });
  master.Serve(kd::MCB_SET_SCHED_GRANULARITY,
               [this](bool aggressive) { return aggressive ? SetSchedGranularity() : 0; });
  master.Serve(kd::MCB_RESTORE_SCHED_GRANULARITY, [this](bool) { return RestoreSchedGranularity(); });
}

void TZN_SystemTuning::PlaceEngine(TWaveEngine& engine) {
  const uint32_t processors = static_cast<uint32_t>(std::popcount(pf::ProcessAffinityMask()));
  const ThreadPlacement placement =
      PlacementForModel(kd::Config().Get(cfg::CPU_ThreadAffinityModel), processors);
  engine.SetThreadPlacement(placement.cpu_mask, placement.ideal_processor);
}

namespace {

// Whether the thread of this process has ended (its record is then free to take).
bool Ended(pid_t thread) {
  // Signal 0 delivers nothing and only tests for the thread. Only ESRCH counts as ended; another
  // error, such as a refused permission, leaves the record with its owner.
  return thread != 0 && syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH;
}

}  // namespace

TZN_SystemTuning::Saved* TZN_SystemTuning::Find(const pf::ThreadId& thread) {
  for (Saved& saved : saved_) {
    if (saved.owner.load(std::memory_order_acquire) == thread.tid) return &saved;
  }
  return nullptr;
}

TZN_SystemTuning::Saved* TZN_SystemTuning::Record(const pf::ThreadId& thread) {
  if (Saved* saved = Find(thread)) return saved;
  // A free record, else one whose thread ended without giving its set-up back (its server went away).
  for (const bool reclaim : {false, true}) {
    // Ended owners are looked for only in the second pass, so those system calls are made only
    // when no free record could be taken.
    for (Saved& saved : saved_) {
      pid_t owner = saved.owner.load(std::memory_order_acquire);
      if (owner != 0 && !(reclaim && Ended(owner))) continue;
      // The exchange succeeds only if the owner is still the one just read; when another thread
      // took the record first, the search moves on.
      if (!saved.owner.compare_exchange_strong(owner, thread.tid, std::memory_order_acq_rel)) continue;
      // A reclaimed record still holds the ended thread's values and flags, which must not be
      // restored to the new owner.
      saved.scheduling = {};
      saved.affinity = 0;
      saved.slack = {};
      saved.tuned = false;
      saved.slack_set = false;
      return &saved;
    }
  }
  TDELWIN::LogWarning("NO ROOM TO RECORD ANOTHER THREAD'S SCHEDULING");
  return nullptr;
}

// A thread with nothing left to give back leaves its record: engine threads come and go.
void TZN_SystemTuning::Forget(Saved& saved) {
  // Priorities and timer slack are given back by separate calls in either order, and the later one
  // frees the record.
  if (!saved.tuned && !saved.slack_set) saved.owner.store(0, std::memory_order_release);
}

void TZN_SystemTuning::ReadProfiles() {
  const TZN_ConfigObject& config = kd::Config();
  const auto read = [&](const kd::config::Key<kd::config::Kind::String>& key) {
    return pf::ThreadProfileFromName(config.Get(key)).value_or(pf::ThreadProfile::ProAudio);
  };
  engine_profile_.store(read(cfg::CORE_MMCSSProfile), std::memory_order_relaxed);
  midi_profile_.store(read(cfg::MIDI_MMCSSProfile), std::memory_order_relaxed);
}

namespace {

// What a thread of a kind asks for: the configured priority and, when its switch is on, a profile.
struct ThreadSetUp {
  int thread_priority = 0;
  std::optional<pf::ThreadProfile> profile;
  bool boost = false;
};

}  // namespace

int TZN_SystemTuning::SetThreadPriorities(TunedThread kind, const TWaveEngine* engine) {
  const TZN_ConfigObject& config = kd::Config();
  const pf::ThreadId thread = pf::CurrentThread();
  const uint32_t family = engine ? engine->DriverFamily() : UINT32_MAX;
  ThreadSetUp setup{config.Get(cfg::CORE_DSPthreadPriority)};
  const pf::ThreadProfile engine_profile = engine_profile_.load(std::memory_order_relaxed);
  switch (kind) {
    case TunedThread::MidiOutput:
      setup.thread_priority = config.Get(cfg::CORE_MIDIthreadPriority);
      if (config.Get(cfg::MIDI_EnableMMCSS)) setup.profile = midi_profile_.load(std::memory_order_relaxed);
      setup.boost = config.Get(cfg::MIDI_BoostMMCSS);
      break;
    case TunedThread::DiskIo:
      setup.thread_priority = config.Get(cfg::CORE_DIOthreadPriority);
      setup.profile = pf::ThreadProfile::Capture;
      break;
    case TunedThread::Engine:
    case TunedThread::Sequencer:
      if ((family == DRIVER_MME && config.Get(cfg::MME_EnableMMCSS)) ||
          (family == DRIVER_DX && config.Get(cfg::DX_EnableMMCSS)) ||
          (family == DRIVER_ASIO && config.Get(cfg::ASIO_EnableMMCSS))) {
        setup.profile = engine_profile;
      }
      break;
  }

  // The record comes before any change: without one the earlier state could not be given back, so
  // the thread is left as it is.
  Saved* const record = Record(thread);
  if (!record) return 1;
  Saved& saved = *record;
  const pf::Scheduling current = pf::CurrentScheduling(thread);
  // A repeated request must not save the already tuned state as the one to return to.
  if (!saved.tuned) {
    saved.scheduling = current;
    saved.affinity = pf::ThreadAffinity(thread);
    saved.tuned = true;
  }

  // An ASIO engine's blocks run on the driver's thread, at the priority its server chose: that thread takes
  // the configured one only when "ASIO-OverrideDriverPriority" says so, and a real-time level of the
  // server's already is what its profile stands for.
  const bool driver_thread = kind == TunedThread::Engine && family == DRIVER_ASIO;
  const bool override_driver = driver_thread && config.Get(cfg::ASIO_OverrideDriverPriority);
  const bool realtime_now = current.policy != pf::SchedulingPolicy::Normal;
  pf::Scheduling configured = current;
  if (!driver_thread || override_driver) {
    configured = pf::SchedulingKeepingRealTime(
        current, pf::SchedulingFor(config.Get(cfg::CORE_ProcessPriority), setup.thread_priority));
  }
  // A driver's thread that is already real-time and not overridden skips its profile, so the
  // target equals the current scheduling and nothing is applied. One still at normal policy gets
  // the stronger of its current scheduling and the profile's.
  const bool join = setup.profile && !(driver_thread && !override_driver && realtime_now);
  const pf::Scheduling target =
      join ? pf::StrongerScheduling(configured, pf::SchedulingForProfile(*setup.profile, setup.boost))
           : configured;

  int result = 0;
  pf::SchedulingReport report;
  if (target != current) report = pf::ApplyScheduling(thread, target);
  // A profile's real-time level that the system refuses leaves the thread at its configured priority; one
  // that its limit lowers still runs it in real time.
  const std::string_view profile = setup.profile ? pf::ThreadProfileName(*setup.profile) : std::string_view{};
  // If the profile added nothing to the configured scheduling, a refusal is left to the general
  // check further down.
  const bool profile_asked = target != configured;
  if (profile_asked && report.refused) {
    TDELWIN::LogWarningF(LOG_GENERAL,
                         "REAL-TIME SCHEDULING REFUSED: THE THREAD RUNS WITHOUT ITS \"%.*s\" PROFILE",
                         static_cast<int>(profile.size()), profile.data());
    result = 1;
    report = pf::ApplyScheduling(thread, configured);
  } else if (profile_asked && report.limited) {
    TDELWIN::LogWarningF(LOG_GENERAL,
                         "THE THREAD'S \"%.*s\" PROFILE RUNS AT REAL-TIME LEVEL %d, THE SYSTEM'S LIMIT",
                         static_cast<int>(profile.size()), profile.data(), report.applied.realtime_priority);
    result = 1;
    // The limit is already logged, so its report is cleared before the check below.
    report = {};
  }
  if (!report.Complete()) {
    TDELWIN::LogWarning(driver_thread ? "COULD NOT SET ASIO DRIVER THREAD PRIORITY"
                                      : "COULD NOT GIVE THE THREAD ITS CONFIGURED PRIORITY");
    result = 1;
  }
  // The scheduling is read back, so a real-time level that the server set counts as well.
  // fetch_add returns the old count, hence the added one: the first thread logs 1.
  if (driver_thread && setup.profile &&
      pf::CurrentScheduling(thread).policy != pf::SchedulingPolicy::Normal) {
    TDELWIN::LogInfoF(LOG_GENERAL, "[OK] ASIO MMCSS PROFILE SET - %u",
                      tasks_.fetch_add(1, std::memory_order_relaxed) + 1);
  }
  // The engine's thread runs on the processors its placement names, where they exist.
  if (kind == TunedThread::Engine && engine && engine->CpuMask() != 0xFFFFFFFFu) {
    // Only processors open to the process remain: 0xFE with a process mask of 0x0F leaves 0x0E. An
    // empty result would leave the thread nowhere to run, so it is reported, not applied.
    const uint64_t mask = engine->CpuMask() & pf::ProcessAffinityMask();
    if (mask == 0 || !pf::SetThreadAffinity(thread, mask)) {
      TDELWIN::LogWarning("COULD NOT SET THE ENGINE THREAD'S PROCESSORS");
      result = 1;
    }
  }
  return result;
}

int TZN_SystemTuning::SetLongLivedThreadPriority(const pf::ThreadId& thread, int thread_priority) {
  const pf::Scheduling current = pf::CurrentScheduling(thread);
  const pf::Scheduling wanted = pf::SchedulingKeepingRealTime(
      current, pf::SchedulingFor(kd::Config().Get(cfg::CORE_ProcessPriority), thread_priority));
  if (wanted == current) return 0;
  if (!pf::ApplyScheduling(thread, wanted).Complete()) {
    TDELWIN::LogWarning("COULD NOT GIVE THE THREAD ITS CONFIGURED PRIORITY");
    return 1;
  }
  return 0;
}

int TZN_SystemTuning::RestoreThreadPriorities() {
  const pf::ThreadId thread = pf::CurrentThread();
  Saved* const record = Find(thread);
  if (!record) return 0;
  Saved& saved = *record;
  if (saved.tuned) {
    saved.tuned = false;
    pf::ApplyScheduling(thread, saved.scheduling);
    if (saved.affinity != 0 && pf::ThreadAffinity(thread) != saved.affinity) {
      pf::SetThreadAffinity(thread, saved.affinity);
    }
  }
  Forget(saved);
  return 0;
}

int TZN_SystemTuning::SetSchedGranularity() {
  const pf::ThreadId thread = pf::CurrentThread();
  Saved* const record = Record(thread);
  if (!record) return 1;
  Saved& saved = *record;
  // A second call would otherwise save the fine slack as the value to return to.
  if (saved.slack_set) return 0;
  saved.slack = pf::SetTimerSlack(pf::kFineTimerSlack);
  saved.slack_set = true;
  return 0;
}

int TZN_SystemTuning::RestoreSchedGranularity() {
  const pf::ThreadId thread = pf::CurrentThread();
  Saved* const record = Find(thread);
  if (!record) return 0;
  Saved& saved = *record;
  if (saved.slack_set) {
    pf::SetTimerSlack(saved.slack);
    saved.slack_set = false;
  }
  Forget(saved);
  return 0;
}
