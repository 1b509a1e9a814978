/*
 * Checks threads, their scheduling, the floating-point mode and the clocks on the running kernel.
 * Steps that change the calling thread run on short-lived threads, and those that need lowered
 * limits run in a child process, so no test inherits another's settings. What the system grants
 * differs between machines, so the real-time tests first find out what is allowed and then expect
 * either the full grant or a clearly reported refusal.
 */
#include <gmock/gmock.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <thread>

#include "platform/clocks.h"
#include "platform/floating_point.h"
#include "platform/scheduling.h"
#include "platform/thread.h"
#include "support/platform/unprivileged_child.h"

namespace kd::platform {
namespace {

using namespace std::chrono_literals;

// Runs a step on a thread of its own, so that what it does to its thread's scheduling or floating-point mode
// stays there.
template <typename Step>
void OnOwnThread(Step step) {
  // The join keeps the steps in sequence and lets a step's checks finish before the test goes on.
  std::thread(step).join();
}

// An object whose own thread reads it. The thread is declared last, so it is built after the
// fields its body uses and destroyed before them. The -1 tells a body that never ran from one that
// read the 0 too early.
struct Owner {
  int ready = 0;
  int seen = -1;
  Thread thread{"kd-test-owner", [this](std::stop_token) { seen = ready; }};
};

TEST(Thread, RunsItsBodyOnlyOnceStartedAndIsJoined) {
  Owner owner;
  owner.ready = 42;  // the rest of the owner's construction
  owner.thread.Start();
  // A second start must do no harm to the join or to the result.
  owner.thread.Start();
  owner.thread.Join();
  EXPECT_EQ(owner.seen, 42);
}

TEST(Thread, ANeverStartedThreadEndsWithoutItsBody) {
  std::atomic<bool> ran{false};
  {
    Thread thread("kd-test-idle", [&](std::stop_token) { ran = true; });
    // The thread leaves scope unstarted: its destructor has to return without running the body,
    // which is why the flag is checked after the block.
    EXPECT_FALSE(thread.Started());
  }
  EXPECT_FALSE(ran);
}

TEST(Thread, KnowsItsIdAndNameAndSeesTheStopRequest) {
  ThreadId body_id;
  char name[16] = {};
  LatchingGate stopped;
  Thread thread("kd-test-a-long-thread-name", [&](std::stop_token stop) {
    body_id = CurrentThread();
    pthread_getname_np(pthread_self(), name, sizeof name);
    // If the stop was requested before this line, the callback runs at once in its constructor;
    // otherwise it runs from RequestStop. The gate latches, so the wait below ends in either
    // order.
    std::stop_callback wake(stop, [&] { stopped.Open(); });
    stopped.Wait();
  });
  thread.Start();
  thread.RequestStop();
  thread.Join();
  // The body's variables are read only after the join, which makes its writes visible here.
  EXPECT_EQ(body_id, thread.Id());
  EXPECT_NE(thread.Id(), CurrentThread());
  // Linux keeps 15 characters of a thread name and a terminating null, so the 26 given are cut.
  EXPECT_STREQ(name, "kd-test-a-long-");
}

TEST(Scheduling, WindowsBasePriorities) {
  struct Case {
    uint32_t priority_class;
    int thread_priority;
    int base;
  };
  // The base priorities Windows gives each class and level.
  const Case cases[] = {
      {kNormalPriorityClass, kThreadPriorityNormal, 8},
      {kNormalPriorityClass, kThreadPriorityIdle, 1},
      {kIdlePriorityClass, kThreadPriorityLowest, 2},
      {kBelowNormalPriorityClass, kThreadPriorityAboveNormal, 7},
      {kAboveNormalPriorityClass, kThreadPriorityHighest, 12},
      {kHighPriorityClass, kThreadPriorityBelowNormal, 12},
      {kHighPriorityClass, kThreadPriorityHighest, 15},
      {kHighPriorityClass, kThreadPriorityTimeCritical, 15},
      {kRealtimePriorityClass, kThreadPriorityIdle, 16},
      {kRealtimePriorityClass, kThreadPriorityNormal, 24},
      {kRealtimePriorityClass, kThreadPriorityTimeCritical, 31},
      {kNormalPriorityClass, 3, 10},  // between levels: the nearest towards normal
      {0x1234, kThreadPriorityNormal, 8},
  };
  // Between the extremes, the base is the class's own plus the level: high is 13, so below normal
  // gives 12 and highest 15. Idle and time critical go to the ends, 1 and 15, or 16 and 31 in the
  // real-time class. An unknown class counts as normal.
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsBasePriority(c.priority_class, c.thread_priority), c.base)
        << std::hex << c.priority_class << std::dec << " " << c.thread_priority;
  }
}

// A thread the sound server already runs in real time (the engine's, on JACK) keeps it against a priority of
// the normal policy, and takes any real-time level it is given.
TEST(Scheduling, AServersRealTimeThreadIsNeverTakenOutOfRealTime) {
  const Scheduling server{SchedulingPolicy::Fifo, 70, 0};
  const Scheduling high = SchedulingFor(kHighPriorityClass, kThreadPriorityHighest);
  const Scheduling realtime = SchedulingFor(kRealtimePriorityClass, kThreadPriorityTimeCritical);
  // Without this, the next check would not show a normal request meeting a real-time thread.
  EXPECT_EQ(high.policy, SchedulingPolicy::Normal);
  EXPECT_EQ(SchedulingKeepingRealTime(server, high), server);
  EXPECT_EQ(SchedulingKeepingRealTime(server, realtime), realtime);
  EXPECT_EQ(SchedulingKeepingRealTime(Scheduling{}, high), high);
}

TEST(Scheduling, RealTimeOnlyFromTheRealTimeClassOrAProfile) {
  EXPECT_EQ(SchedulingFor(kHighPriorityClass, kThreadPriorityTimeCritical).policy, SchedulingPolicy::Normal);
  // The most urgent level outside the real-time class is expressed as a negative nice value
  // instead.
  EXPECT_LT(SchedulingFor(kHighPriorityClass, kThreadPriorityTimeCritical).nice, 0);
  EXPECT_EQ(SchedulingFor(kNormalPriorityClass, kThreadPriorityNormal), Scheduling{});
  EXPECT_GT(SchedulingFor(kNormalPriorityClass, kThreadPriorityIdle).nice, 0);

  const Scheduling low = SchedulingFor(kRealtimePriorityClass, kThreadPriorityIdle);
  const Scheduling high = SchedulingFor(kRealtimePriorityClass, kThreadPriorityTimeCritical);
  EXPECT_EQ(low.policy, SchedulingPolicy::Fifo);
  EXPECT_LT(low.realtime_priority, high.realtime_priority);
  EXPECT_LT(high.realtime_priority, 90);  // room above for the sound server's own threads

  for (std::string_view name : {"Pro Audio", "Capture", "Window Manager"}) {
    const auto profile = ThreadProfileFromName(name);
    ASSERT_TRUE(profile) << name;
    EXPECT_EQ(ThreadProfileName(*profile), name);
  }
  // Profile names are matched with their case.
  EXPECT_FALSE(ThreadProfileFromName("pro audio"));
  EXPECT_EQ(SchedulingForProfile(ThreadProfile::ProAudio).policy, SchedulingPolicy::Fifo);
  EXPECT_GT(SchedulingForProfile(ThreadProfile::ProAudio, true).realtime_priority,
            SchedulingForProfile(ThreadProfile::ProAudio).realtime_priority);
  EXPECT_EQ(SchedulingForProfile(ThreadProfile::Capture).policy, SchedulingPolicy::RoundRobin);
  EXPECT_EQ(SchedulingForProfile(ThreadProfile::WindowManager).policy, SchedulingPolicy::Normal);
}

TEST(Scheduling, AppliesANiceValueAndReportsARealTimeRefusalAsSuch) {
  OnOwnThread([] {
    // A nice value at or above the one the test was started under, which needs no privilege.
    const int nice = std::clamp(CurrentScheduling(CurrentThread()).nice + 5, 5, 19);
    const SchedulingReport gentle = ApplyScheduling(CurrentThread(), {SchedulingPolicy::Normal, 0, nice});
    EXPECT_TRUE(gentle.Complete());
    EXPECT_EQ(CurrentScheduling(CurrentThread()).nice, nice);
  });
  // Asked beforehand, so that each branch below can insist on one outcome: the full level, or a
  // refusal that leaves the thread in the normal policy.
  const bool granted = ProbeRealtimeScheduling();
  OnOwnThread([granted] {
    const SchedulingReport report =
        ApplyScheduling(CurrentThread(), SchedulingForProfile(ThreadProfile::ProAudio));
    if (granted) {
      EXPECT_EQ(report.applied.policy, SchedulingPolicy::Fifo);
      EXPECT_FALSE(report.refused);
      EXPECT_EQ(CurrentScheduling(CurrentThread()), report.applied);
    } else {
      EXPECT_TRUE(report.refused);
      EXPECT_EQ(CurrentScheduling(CurrentThread()).policy, SchedulingPolicy::Normal);
    }
  });
}

// Without privilege, RLIMIT_RTPRIO decides: none refuses real time, a low limit lowers the level to it.
TEST(Scheduling, UnprivilegedThreadsGetWhatRlimitRtprioAllows) {
  for (const rlim_t allowed : {rlim_t{0}, rlim_t{10}}) {
    // Its failure status, 2, differs from the body's 3 to 5, so a limit that could not be set is
    // told apart from a wrong result.
    const auto set_limit = [allowed] {
      const rlimit limit{allowed, allowed};
      return setrlimit(RLIMIT_RTPRIO, &limit) == 0 ? 0 : 2;
    };
    const int status = testing::RunInUnprivilegedChild(
        [allowed] {
          if (RealtimePriorityLimit() != static_cast<int>(allowed)) return 3;
          const SchedulingReport report =
              ApplyScheduling(CurrentThread(), SchedulingForProfile(ThreadProfile::ProAudio));
          const Scheduling now = CurrentScheduling(CurrentThread());
          if (allowed == 0) return report.refused && now.policy == SchedulingPolicy::Normal ? 0 : 4;
          // Putting the thread's own nice value into the expected one leaves it out of the
          // comparison: only the policy and the level of 10 count.
          return report.limited && now == Scheduling{SchedulingPolicy::Fifo, 10, now.nice} ? 0 : 5;
        },
        set_limit);
    if (status == 2) continue;  // this system does not let the limit be raised
    EXPECT_EQ(status, 0) << "RLIMIT_RTPRIO " << allowed;
  }
}

TEST(Scheduling, TheGuiThreadIsNeverMadeRealTime) {
  OnOwnThread([] {
    DeclareGuiThread();
    EXPECT_TRUE(IsGuiThread(CurrentThread()));
    const SchedulingReport report =
        ApplyScheduling(CurrentThread(), SchedulingForProfile(ThreadProfile::ProAudio));
    // This flag marks a real-time request that was set aside for the GUI thread, even where the
    // system would have granted it.
    EXPECT_TRUE(report.kept_normal);
    EXPECT_EQ(CurrentScheduling(CurrentThread()).policy, SchedulingPolicy::Normal);
  });
}

TEST(Scheduling, AffinityTakesOnlyProcessorsThatExist) {
  const uint64_t process = ProcessAffinityMask();
  ASSERT_NE(process, 0u);
  OnOwnThread([process] {
    // Isolates the lowest set bit: for 1100 in binary, the negated value ends in 0100, and the two
    // share only 0100.
    const uint64_t lowest = process & (~process + 1);
    EXPECT_TRUE(SetThreadAffinity(CurrentThread(), lowest));
    EXPECT_EQ(ThreadAffinity(CurrentThread()), lowest);
    EXPECT_FALSE(SetThreadAffinity(CurrentThread(), 0));
    // Asks for processor 63 only when the process does not have it; where it does, the request
    // would be valid.
    if (~process >> 63) {
      EXPECT_FALSE(SetThreadAffinity(CurrentThread(), uint64_t{1} << 63));
    }
    // The refused requests must have left the earlier mask in place.
    EXPECT_EQ(ThreadAffinity(CurrentThread()), lowest);
  });
}

TEST(Scheduling, TimerSlackIsSetAndGivenBack) {
  OnOwnThread([] {
    const auto before = TimerSlack();
    // Setting returns the value it replaces, which a caller needs to put the old slack back.
    EXPECT_EQ(SetTimerSlack(kFineTimerSlack), before);
    EXPECT_EQ(TimerSlack(), kFineTimerSlack);
  });
}

TEST(FloatingPoint, FlushToZeroAndMaskedExceptionsOnTheCallingThread) {
  OnOwnThread([] {
    // Volatile makes the divisions happen at run time, under the current mode, instead of being
    // folded by the compiler. FLT_MIN is the smallest normal float, so half of it is denormal:
    // nonzero by default, zero when flushed.
    volatile float smallest = FLT_MIN;
    EXPECT_NE(smallest / 2.0f, 0.0f);
    const FloatingPointMode saved = SaveFloatingPointMode();
    ASSERT_TRUE(EnableFlushToZero());
    EXPECT_EQ(smallest / 2.0f, 0.0f);

    // Unmasked on purpose: if the next call failed to mask it again, the division by zero below
    // would raise SIGFPE.
    feenableexcept(FE_DIVBYZERO);
    MaskFPUExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));

    RestoreFloatingPointMode(saved);
    EXPECT_FALSE(FlushToZeroEnabled());
    EXPECT_NE(smallest / 2.0f, 0.0f);
  });
}

TEST(Clocks, TickAndCounterReadTheSameMonotonicClock) {
  for (int i = 0; i < 100; ++i) {
    const uint64_t before = TickMilliseconds();
    const uint64_t counter = CounterTicks();
    const uint64_t after = TickMilliseconds();
    // Converts counter ticks to whole milliseconds: at a frequency of 10,000,000, a reading of
    // 25,000 becomes 2. Equality is allowed because all three readings may fall within one
    // millisecond.
    EXPECT_LE(before, counter / (kCounterFrequency / 1000));
    EXPECT_LE(counter / (kCounterFrequency / 1000), after);
  }
  const uint64_t first = ReadTSCSerialized();
  SpinPause();
  EXPECT_GT(ReadTSC(), first);
}

}  // namespace
}  // namespace kd::platform
