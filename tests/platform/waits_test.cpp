/*
 * Tests the gate that stays open and the event that resets itself, with real threads waiting on
 * them. Waits meant to succeed get the long patience, and those meant to fail get a few
 * milliseconds, so a passing run stays short.
 */
#include "platform/waits.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kd::platform {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a loaded machine when the wait is meant to succeed.
constexpr auto kPatience = 20s;

// Tests the condition before the deadline, so one that already holds succeeds at once; otherwise
// it polls each millisecond.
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
  // Some waiters may not be waiting yet; the gate stays open, so late ones pass too.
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
  // Gives a second waiter, if wrongly released, time to show up in the count.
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
    // A lost setting makes a wait run out and ends both loops, so the join returns and the counts
    // show the loss.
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

}  // namespace
}  // namespace kd::platform
