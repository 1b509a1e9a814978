#include "core/system_tuning.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/config.h"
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

// The tuning served on a callback of its own, with priorities that any thread may take and give back.
class SystemTuningRequests : public testing::Test {
 protected:
  SystemTuningRequests() {
    kd::Config().Set(cfg::CORE_ProcessPriority, pf::kNormalPriorityClass);
    kd::Config().Set(cfg::CORE_DSPthreadPriority, pf::kThreadPriorityLowest);
    tuning.Serve(master, [] { return nullptr; });
  }
  ~SystemTuningRequests() override { kd::Config().ResetToDefaults(); }

  const pf::Scheduling wanted = pf::SchedulingFor(pf::kNormalPriorityClass, pf::kThreadPriorityLowest);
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
    std::thread([&] { EXPECT_EQ(master(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine), 0) << i; }).join();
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

}  // namespace
