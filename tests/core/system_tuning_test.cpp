#include "core/system_tuning.h"

#include <gmock/gmock.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "engines/engine_catalogue.h"

namespace {

namespace cfg = kd::config;
namespace pf = kd::platform;

TEST(SystemTuning, AffinityModelsPlaceTheEngineThread) {
  struct Case {
    uint32_t model, processors, mask, ideal;
  };
  const Case cases[] = {
      {0, 8, 0xFFFFFFFFu, 0},  // the system chooses
      {1, 8, 0xFEu, 7},        // balanced: all but the first, the GUI's
      {2, 8, 0x80u, 7},        // strict: the last alone
      {2, 1, 0xFFFFFFFFu, 0},  // one processor: nothing to choose
      {1, 2, 0x2u, 1},        {1, 32, 0xFFFFFFFEu, 31},
      {3, 8, 0xFFFFFFFFu, 0},  // an unknown model lets the system choose
  };
  for (const Case& c : cases) {
    const ThreadPlacement placement = PlacementForModel(c.model, c.processors);
    EXPECT_EQ(placement.cpu_mask, c.mask) << c.model << " " << c.processors;
    EXPECT_EQ(placement.ideal_processor, c.ideal) << c.model << " " << c.processors;
  }
}

// The tuning served on a callback of its own, with a priority that any thread may take whatever niceness the
// test was started under: the idle one, the nicest there is.
class SystemTuningRequests : public testing::Test {
 protected:
  SystemTuningRequests() {
    kd::Config().Set(cfg::CORE_ProcessPriority, pf::kNormalPriorityClass);
    kd::Config().Set(cfg::CORE_DSPthreadPriority, pf::kThreadPriorityIdle);
    tuning.Serve(master, [] { return nullptr; });
  }
  ~SystemTuningRequests() override { kd::Config().ResetToDefaults(); }

  const pf::Scheduling wanted = pf::SchedulingFor(pf::kNormalPriorityClass, pf::kThreadPriorityIdle);
  kd::CoreCallback core;
  kd::MasterCallback master{core};
  TZN_SystemTuning tuning;
};

TEST_F(SystemTuningRequests, AThreadTakesItsSetUpAndGivesItBack) {
  // An engine thread of its own, so that the test's thread keeps its scheduling.
  std::thread engine([&] {
    const pf::ThreadId self = pf::CurrentThread();
    const pf::Scheduling before = pf::CurrentScheduling(self);
    const auto slack_before = pf::TimerSlack();
    EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 0);
    EXPECT_EQ(pf::CurrentScheduling(self), wanted);
    EXPECT_EQ(master(kd::MCB_SET_SCHED_GRANULARITY, true), 0);
    EXPECT_EQ(pf::TimerSlack(), pf::kFineTimerSlack);
    // A second request keeps the first record, so that the restore goes back to the start.
    master(kd::MCB_SET_SCHED_GRANULARITY, true);
    EXPECT_EQ(master(kd::MCB_RESTORE_SCHED_GRANULARITY, true), 0);
    EXPECT_EQ(pf::TimerSlack(), slack_before);
    EXPECT_EQ(master(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine), 0);
    // Lowering the nice value again needs the privilege to do so.
    if (pf::HasSysNice()) {
      EXPECT_EQ(pf::CurrentScheduling(self), before);
    }
    // Giving back what was never taken changes nothing.
    EXPECT_EQ(master(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine), 0);
  });
  engine.join();
}

// The records are a fixed table: threads that end without giving their set-up back (their server went away)
// leave theirs to later threads, and threads tuned side by side each keep their own.
TEST_F(SystemTuningRequests, RecordsOfEndedThreadsServeLaterOnesAndThreadsSideBySideKeepTheirOwn) {
  for (int i = 0; i < 40; ++i) {
    std::thread([&] {
      EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 0) << i;
    }).join();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 0);
      EXPECT_EQ(pf::CurrentScheduling(pf::CurrentThread()), wanted);
      EXPECT_EQ(master(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine), 0);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// An ASIO engine's blocks run on its driver's thread, at the priority that the sound server gave it: the
// configured priority replaces it only when the configuration says to override the driver's own.
TEST_F(SystemTuningRequests, AnAsioDriversThreadTakesThePriorityOnlyWhenTheDriversIsOverridden) {
  const WaveEnginePtr asio = FindEngineEntry("Zeruz Azur ERAD")->make(master);
  kd::MasterCallback driver_master{core};
  TZN_SystemTuning driver_tuning;
  driver_tuning.Serve(driver_master, [&] { return asio.get(); });
  kd::Config().Set(cfg::ASIO_EnableMMCSS, false);
  // The idle priority, the nicest there is: one that differs from the server's whatever niceness the test
  // was started under, and that a thread may take without privilege.
  kd::Config().Set(cfg::CORE_DSPthreadPriority, pf::kThreadPriorityIdle);
  const pf::Scheduling wanted = pf::SchedulingFor(pf::kNormalPriorityClass, pf::kThreadPriorityIdle);
  for (const bool override_driver : {false, true}) {
    kd::Config().Set(cfg::ASIO_OverrideDriverPriority, override_driver);
    std::thread driver([&] {
      const pf::ThreadId self = pf::CurrentThread();
      const pf::Scheduling before = pf::CurrentScheduling(self);
      ASSERT_NE(before, wanted);
      EXPECT_EQ(driver_master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 0);
      EXPECT_EQ(pf::CurrentScheduling(self), override_driver ? wanted : before) << override_driver;
      EXPECT_EQ(driver_master(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine), 0);
    });
    driver.join();
  }
}

// What a thread runs under, read back from the kernel.
struct Observed {
  int policy = SCHED_OTHER;
  int level = 0;  // the real-time level, for the real-time policies
  int nice = 0;   // for the normal policy
  friend bool operator==(const Observed&, const Observed&) = default;
};
std::ostream& operator<<(std::ostream& out, const Observed& o) {
  return out << "policy " << o.policy << " level " << o.level << " nice " << o.nice;
}

Observed Observe() {
  Observed observed;
  sched_param param{};
  observed.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  EXPECT_EQ(sched_getparam(0, &param), 0);
  if (observed.policy == SCHED_OTHER) {
    errno = 0;
    observed.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  } else {
    observed.level = param.sched_priority;
  }
  return observed;
}

constexpr Observed Fifo(int level) { return {SCHED_FIFO, level, 0}; }
constexpr Observed RoundRobin(int level) { return {SCHED_RR, level, 0}; }
constexpr Observed Nice(int nice) { return {SCHED_OTHER, 0, nice}; }

// The lines of the general log, as they are written.
struct LogRecorder final : LogListener {
  void OnLogEntry(LogType, std::string_view text) noexcept override {
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  }
  bool Saw(std::string_view text) {
    TDELWIN::Flush();
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Threads of every kind, set up under the configuration's profiles. The suite keeps the right to real-time
// scheduling (its tests take turns with the sound server's); a case that needs a refusal takes that right
// from its own thread.
class SystemTuningRealTime : public testing::Test {
 protected:
  SystemTuningRealTime() {
    TDELWIN::StartLogs(std::filesystem::path(std::getenv("HOME")) / "tuning-logs");
    TDELWIN::SetListener(&log);
    tuning.Serve(master, [this] { return engine.get(); });
  }
  ~SystemTuningRealTime() override {
    TDELWIN::SetListener(nullptr);
    TDELWIN::StopLogs();
    kd::Config().ResetToDefaults();
  }

  // What the available rights let a thread reach.
  static int RealtimeLimit() {
    int limit = 0;
    std::thread([&] { limit = pf::RealtimePriorityLimit(); }).join();
    return limit;
  }

  kd::CoreCallback core;
  kd::MasterCallback master{core};
  TZN_SystemTuning tuning;
  WaveEnginePtr engine;
  LogRecorder log;
};

constexpr const char* kMme = "Rudid-odavuv Ovirid OVI";
constexpr const char* kDirectSound = "Rireza VA";
constexpr const char* kAsio = "Zeruz Azur ERAD";

// With the default priorities (high class; engine "highest", MIDI "time critical": nice -15 both), a thread
// that joins "Pro Audio" (Windows base 26) runs at SCHED_FIFO 70, "Capture" (base 20) at SCHED_RR 52, a
// boosted "Pro Audio" (base 28) at SCHED_FIFO 76; the real-time class at "time critical" (base 31) is 85.
TEST_F(SystemTuningRealTime, EachThreadKindEndsWithThePolicyOfItsKeysAndGetsItsOwnBack) {
  if (const int limit = RealtimeLimit(); limit < 85) {
    GTEST_SKIP() << "the machine grants real-time scheduling only up to level " << limit;
  }
  using Configure = std::function<void(TZN_ConfigObject&)>;
  struct Case {
    const char* what;
    TunedThread kind;
    const char* engine;  // null: no engine
    Configure configure;
    int server_level;  // the driver thread's real-time level before the request; 0 for a normal thread
    std::optional<Observed> expected;  // none: the thread keeps what it had
  };
  const Configure defaults = [](TZN_ConfigObject&) {};
  const Case cases[] = {
      {"MME engine, profile on by default", TunedThread::Engine, kMme, defaults, 0, Fifo(70)},
      {"MME engine, MME-EnableMMCSS off", TunedThread::Engine, kMme,
       [](TZN_ConfigObject& c) { c.Set(cfg::MME_EnableMMCSS, false); }, 0, Nice(-15)},
      {"DirectSound engine, its own key on", TunedThread::Engine, kDirectSound,
       [](TZN_ConfigObject& c) { c.Set(cfg::MME_EnableMMCSS, false); }, 0, Fifo(70)},
      {"DirectSound engine, DX-EnableMMCSS off", TunedThread::Engine, kDirectSound,
       [](TZN_ConfigObject& c) { c.Set(cfg::DX_EnableMMCSS, false); }, 0, Nice(-15)},
      {"CORE-MMCSSProfile Capture", TunedThread::Engine, kMme,
       [](TZN_ConfigObject& c) { c.Set(cfg::CORE_MMCSSProfile, std::string("Capture")); }, 0, RoundRobin(52)},
      {"an unknown profile is Pro Audio", TunedThread::Engine, kMme,
       [](TZN_ConfigObject& c) { c.Set(cfg::CORE_MMCSSProfile, std::string("Games")); }, 0, Fifo(70)},
      {"the real-time class above the profile", TunedThread::Engine, kMme,
       [](TZN_ConfigObject& c) {
         c.Set(cfg::CORE_ProcessPriority, pf::kRealtimePriorityClass);
         c.Set(cfg::CORE_DSPthreadPriority, pf::kThreadPriorityTimeCritical);
       },
       0, Fifo(85)},
      {"no engine, no profile", TunedThread::Engine, nullptr, defaults, 0, Nice(-15)},
      {"MIDI output, profile on by default", TunedThread::MidiOutput, nullptr, defaults, 0, Fifo(70)},
      {"MIDI output boosted", TunedThread::MidiOutput, nullptr,
       [](TZN_ConfigObject& c) { c.Set(cfg::MIDI_BoostMMCSS, true); }, 0, Fifo(76)},
      {"MIDI output, MIDI-EnableMMCSS off", TunedThread::MidiOutput, nullptr,
       [](TZN_ConfigObject& c) { c.Set(cfg::MIDI_EnableMMCSS, false); }, 0, Nice(-15)},
      {"MIDI output, MIDI-MMCSSProfile Capture", TunedThread::MidiOutput, nullptr,
       [](TZN_ConfigObject& c) { c.Set(cfg::MIDI_MMCSSProfile, std::string("Capture")); }, 0, RoundRobin(52)},
      {"MIDI output ignores the engine's profile", TunedThread::MidiOutput, kMme,
       [](TZN_ConfigObject& c) { c.Set(cfg::CORE_MMCSSProfile, std::string("Capture")); }, 0, Fifo(70)},
      {"ASIO driver thread without real time joins", TunedThread::Engine, kAsio, defaults, 0, Fifo(70)},
      {"ASIO driver thread, ASIO-EnableMMCSS off", TunedThread::Engine, kAsio,
       [](TZN_ConfigObject& c) { c.Set(cfg::ASIO_EnableMMCSS, false); }, 0, std::nullopt},
      {"ASIO driver thread keeps its server's level", TunedThread::Engine, kAsio, defaults, 10, Fifo(10)},
      {"ASIO driver thread overridden", TunedThread::Engine, kAsio,
       [](TZN_ConfigObject& c) { c.Set(cfg::ASIO_OverrideDriverPriority, true); }, 10, Fifo(70)},
      {"ASIO driver thread overridden, no profile", TunedThread::Engine, kAsio,
       [](TZN_ConfigObject& c) {
         c.Set(cfg::ASIO_OverrideDriverPriority, true);
         c.Set(cfg::ASIO_EnableMMCSS, false);
       },
       10, Fifo(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kd::Config().ResetToDefaults();
    c.configure(kd::Config());
    tuning.ReadProfiles();  // as switching audio on does
    engine = c.engine ? FindEngineEntry(c.engine)->make(master) : nullptr;
    std::thread([&] {
      if (c.server_level != 0) {
        sched_param param{};
        param.sched_priority = c.server_level;
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param), 0);
      }
      const Observed before = Observe();
      EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, c.kind), 0);
      EXPECT_EQ(Observe(), c.expected.value_or(before));
      EXPECT_EQ(master(kd::MCB_RESTORE_THREAD_PRIORITIES, c.kind), 0);
      EXPECT_EQ(Observe(), before);
    }).join();
  }
  // A driver's thread that runs in real time with its profile on says so, with its task's index.
  EXPECT_TRUE(log.Saw("[OK] ASIO MMCSS PROFILE SET - 1"));
}

// Refused real time (no RLIMIT_RTPRIO, no right to raise priorities): the thread runs at its configured
// priority, and the log says which profile it went without.
TEST_F(SystemTuningRealTime, ARefusedProfileLeavesTheThreadAtItsConfiguredPriority) {
  kd::Config().Set(cfg::CORE_ProcessPriority, pf::kNormalPriorityClass);
  // Base 1: nice 19, which a thread may take whatever niceness the test was started under.
  kd::Config().Set(cfg::CORE_DSPthreadPriority, pf::kThreadPriorityIdle);
  engine = FindEngineEntry(kMme)->make(master);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
  const rlimit none{0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
  std::thread([&] {
    // Capabilities belong to each thread: this one alone gives up the right to real time.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_FALSE(pf::ProbeRealtimeScheduling());

    EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 1);
    EXPECT_EQ(Observe(), Nice(19));
    EXPECT_EQ(master(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine), 0);
  }).join();
  setrlimit(RLIMIT_RTPRIO, &saved);
  EXPECT_TRUE(
      log.Saw("[WARNING] REAL-TIME SCHEDULING REFUSED: THE THREAD RUNS WITHOUT ITS \"Pro Audio\" PROFILE"));
}

}  // namespace
