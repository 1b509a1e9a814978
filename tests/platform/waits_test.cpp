#include "platform/waits.h"

#include <gmock/gmock.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kd::platform {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a loaded machine when the wait is meant to succeed.
constexpr auto kPatience = 20s;

template <typename Condition>
bool Eventually(Condition condition) {
  const Deadline until = MonotonicClock::now() + kPatience;
  while (!condition()) {
    if (MonotonicClock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(LatchingGate, StaysOpenForEveryWaiterUntilClosed) {
  LatchingGate gate;
  EXPECT_FALSE(gate.WaitFor(10ms));
  EXPECT_FALSE(gate.WaitUntil(MonotonicClock::now() - 1s));

  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (gate.WaitFor(kPatience)) ++passed;
    });
  }
  gate.Open();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(passed, 4);
  EXPECT_TRUE(gate.WaitFor(0ns));
  EXPECT_TRUE(gate.WaitUntil(MonotonicClock::now() - 1s));

  gate.Close();
  EXPECT_FALSE(gate.IsOpen());
  EXPECT_FALSE(gate.WaitFor(5ms));
}

TEST(AutoResetEvent, OneSettingReleasesOneWaiterAndSettingsDoNotAddUp) {
  AutoResetEvent event;
  event.Set();
  event.Set();
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());

  std::atomic<int> released{0};
  std::thread first([&] { released += event.WaitFor(kPatience); });
  std::thread second([&] { released += event.WaitFor(kPatience); });
  event.Set();
  ASSERT_TRUE(Eventually([&] { return released == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(released, 1);
  event.Set();
  first.join();
  second.join();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(event.WaitFor(5ms));
}

TEST(AutoResetEvent, TwoThreadsHandTheTurnBackAndForthWithoutLosingOne) {
  AutoResetEvent ping, pong;
  constexpr int kTurns = 20000;
  std::atomic<int> answered{0};
  std::thread partner([&] {
    for (int i = 0; i < kTurns && ping.WaitFor(kPatience); ++i) {
      ++answered;
      pong.Set();
    }
  });
  int turns = 0;
  for (; turns < kTurns; ++turns) {
    ping.Set();
    if (!pong.WaitFor(kPatience)) break;
  }
  partner.join();
  EXPECT_EQ(turns, kTurns);
  EXPECT_EQ(answered, kTurns);
}

TEST(AutoResetEvent, ResetTakesBackAPendingSetting) {
  AutoResetEvent event(true);
  event.Reset();
  EXPECT_FALSE(event.WaitFor(5ms));
}

TEST(BoundedSemaphore, RefusesToCountPastItsMaximum) {
  BoundedSemaphore semaphore(1, 3);
  EXPECT_TRUE(semaphore.Release(2));
  EXPECT_FALSE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release(uint32_t{0xFFFFFFFF}));
  EXPECT_EQ(semaphore.Count(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.AcquireFor(0ns));
  EXPECT_FALSE(semaphore.TryAcquire());
  EXPECT_FALSE(semaphore.AcquireFor(5ms));
  EXPECT_EQ(BoundedSemaphore(9, 4).Count(), 4u);
}

TEST(BoundedSemaphore, EveryReleaseIsTakenOnceAcrossThreads) {
  BoundedSemaphore semaphore(0, 2);
  constexpr int kItems = 2000;
  std::thread producer([&] {
    for (int sent = 0; sent < kItems;) {
      if (semaphore.Release()) ++sent;
    }
  });
  int taken = 0;
  while (taken < kItems && semaphore.AcquireFor(kPatience)) ++taken;
  producer.join();
  EXPECT_EQ(taken, kItems);
  EXPECT_EQ(semaphore.Count(), 0u);
}

TEST(WaitableTimer, OneShotIsDueFromItsDeadlineUntilArmedAgain) {
  WaitableTimer timer;
  EXPECT_FALSE(timer.WaitFor(5ms));  // never armed

  const Deadline due = MonotonicClock::now() + 20ms;
  timer.ArmAt(due);
  ASSERT_TRUE(timer.WaitFor(kPatience));
  EXPECT_GE(MonotonicClock::now(), due);
  EXPECT_TRUE(timer.WaitFor(0ns));  // stays due

  timer.ArmAfter(1h);
  EXPECT_FALSE(timer.WaitFor(5ms));
  timer.ArmAt(MonotonicClock::now() - 1s);
  EXPECT_TRUE(timer.WaitFor(kPatience));
  timer.Cancel();
  EXPECT_FALSE(timer.WaitFor(5ms));
}

TEST(WaitableTimer, PeriodicTakesOnePeriodAWaitAndCountsWhatWasMissed) {
  WaitableTimer timer;
  const Deadline start = MonotonicClock::now();
  timer.ArmAt(start + 5ms, 5ms);
  for (int period = 1; period <= 3; ++period) {
    ASSERT_TRUE(timer.WaitFor(kPatience));
    EXPECT_GE(MonotonicClock::now(), start + period * 5ms);
  }

  timer.ArmAt(MonotonicClock::now() + 1ms, 1ms);
  const Deadline later = MonotonicClock::now() + 30ms;
  std::this_thread::sleep_until(later);
  ASSERT_TRUE(timer.WaitFor(kPatience));
  EXPECT_GE(timer.MissedPeriods(), 28u);
}

TEST(WaitableTimer, ArmingFromAnotherThreadWakesTheWaiter) {
  WaitableTimer timer;
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = timer.WaitFor(kPatience); });
  std::this_thread::sleep_for(5ms);
  timer.ArmAfter(1ms);
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(WakeUp, SignalsMakeTheDescriptorReadableUntilDrained) {
  WakeUp wake;
  EXPECT_FALSE(wake.Drain());
  wake.Signal();
  wake.Signal();
  pollfd watched{wake.Descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&watched, 1, 0), 1);
  EXPECT_TRUE(wake.Drain());
  EXPECT_FALSE(wake.Drain());
  EXPECT_EQ(poll(&watched, 1, 0), 0);

  std::thread signaller([&] { wake.Signal(); });
  EXPECT_TRUE(wake.WaitFor(kPatience));
  signaller.join();
  EXPECT_TRUE(wake.Drain());
  wake.Signal();  // a signal after the drain is not lost
  EXPECT_TRUE(wake.WaitFor(kPatience));
}

TEST(WakeUp, AConsumerThatDrainsBeforeEmptyingItsQueueMissesNothing) {
  WakeUp wake;
  constexpr int kItems = 200000;
  std::atomic<int> queued{0};
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      queued.fetch_add(1);
      wake.Signal();
    }
  });
  int taken = 0;
  while (taken < kItems && wake.WaitFor(kPatience)) {
    wake.Drain();
    taken = queued.load();
  }
  producer.join();
  EXPECT_EQ(taken, kItems) << "a wake-up was lost";
}

}  // namespace
}  // namespace kd::platform
