#include "core/system_tuning.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "engines/wave_engine.h"

namespace cfg = kd::config;
namespace pf = kd::platform;

ThreadPlacement PlacementForModel(uint32_t model, uint32_t processors) {
  if (processors < 2 || processors > 32 || model == 0 || model > 2) return {};
  const uint32_t last = processors - 1;
  const uint32_t all = processors == 32 ? 0xFFFFFFFFu : (1u << processors) - 1;
  if (model == 1) return {all & ~1u, last};
  return {1u << last, last};
}

void TZN_SystemTuning::Serve(kd::MasterCallback& master, std::function<TWaveEngine*()> engine) {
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
    for (Saved& saved : saved_) {
      pid_t owner = saved.owner.load(std::memory_order_acquire);
      if (owner != 0 && !(reclaim && Ended(owner))) continue;
      if (!saved.owner.compare_exchange_strong(owner, thread.tid, std::memory_order_acq_rel)) continue;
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
  if (!saved.tuned && !saved.slack_set) saved.owner.store(0, std::memory_order_release);
}

int TZN_SystemTuning::SetThreadPriorities(TunedThread kind, const TWaveEngine* engine) {
  const TZN_ConfigObject& config = kd::Config();
  const pf::ThreadId thread = pf::CurrentThread();
  int thread_priority = config.Get(cfg::CORE_DSPthreadPriority);
  if (kind == TunedThread::MidiOutput) thread_priority = config.Get(cfg::CORE_MIDIthreadPriority);
  if (kind == TunedThread::DiskIo) thread_priority = config.Get(cfg::CORE_DIOthreadPriority);
  const pf::Scheduling wanted = pf::SchedulingFor(config.Get(cfg::CORE_ProcessPriority), thread_priority);
  Saved* const record = Record(thread);
  if (!record) return 1;
  Saved& saved = *record;
  if (!saved.tuned) {
    saved.scheduling = pf::CurrentScheduling(thread);
    saved.affinity = pf::ThreadAffinity(thread);
    saved.tuned = true;
  }
  int result = 0;
  // An ASIO engine's blocks run on the driver's thread, at the priority its server chose: that thread takes
  // the configured one only when "ASIO-OverrideDriverPriority" says so.
  const bool driver_thread = kind == TunedThread::Engine && engine && engine->DriverFamily() == DRIVER_ASIO;
  if (!driver_thread || config.Get(cfg::ASIO_OverrideDriverPriority)) {
    const pf::SchedulingReport report =
        pf::ApplyScheduling(thread, pf::SchedulingKeepingRealTime(pf::CurrentScheduling(thread), wanted));
    if (!report.Complete()) {
      TDELWIN::LogWarning(driver_thread ? "COULD NOT SET ASIO DRIVER THREAD PRIORITY"
                                        : "COULD NOT GIVE THE THREAD ITS CONFIGURED PRIORITY");
      result = 1;
    }
  }
  // The engine's thread runs on the processors its placement names, where they exist.
  if (kind == TunedThread::Engine && engine && engine->CpuMask() != 0xFFFFFFFFu) {
    const uint64_t mask = engine->CpuMask() & pf::ProcessAffinityMask();
    if (mask == 0 || !pf::SetThreadAffinity(thread, mask)) {
      TDELWIN::LogWarning("COULD NOT SET THE ENGINE THREAD'S PROCESSORS");
      result = 1;
    }
  }
  return result;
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
