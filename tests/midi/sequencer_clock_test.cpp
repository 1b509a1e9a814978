#include "midi/event_sequencer_clock.h"

#include <gmock/gmock.h>

#include "base/config.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {
namespace {

TEST(SequencerClock, AReferenceTheMachineLacksFallsBack) {
  struct Case {
    uint32_t configured;
    bool tsc, counter;
    uint32_t expected;
  };
  const Case cases[] = {
      {seq::REF_TSC, false, true, seq::REF_PERFORMANCE_COUNTER},
      {seq::REF_PERFORMANCE_COUNTER, true, false, seq::REF_TSC},
      {seq::REF_PERFORMANCE_COUNTER, false, false, seq::REF_TICK_COUNTER},
      {seq::REF_TSC, false, false, seq::REF_TICK_COUNTER},
      {seq::REF_TSC, true, false, seq::REF_TSC},
      {seq::REF_BLOCK_START, false, false, seq::REF_BLOCK_START},
  };
  SequencerRig rig;
  ConfigRunTimeValues& run = Config().RunTime();
  const bool tsc = run.tsc_present.load(), counter = run.perf_counter_present.load();
  const uint32_t saved = Config().Get(config::SYNC_IntClkReference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    run.tsc_present.store(c.tsc);
    run.perf_counter_present.store(c.counter);
    Config().Set(config::SYNC_IntClkReference, c.configured);
    rig.sequencer->CheckClockReference(true);
    EXPECT_EQ(Config().Get(config::SYNC_IntClkReference), c.expected);
  }
  run.tsc_present.store(tsc);
  run.perf_counter_present.store(counter);
  Config().Set(config::SYNC_IntClkReference, saved);
}

// Runs the tick counter's re-synchronisation on a tick that runs `speed` times as fast as the stream.
std::vector<double> TickRates(double speed, int blocks) {
  config::ScopedRunOverride reference(Config(), config::SYNC_IntClkReference,
                                      uint32_t{seq::REF_TICK_COUNTER});
  SequencerRig rig(480, 2, 0);  // 10 ms blocks at 48 kHz
  seq::SequencerClock& clock = rig.sequencer->Clock();
  int64_t tick = 1'000'000;
  clock.SetReaderForTest(seq::CLOCK_TICK, [&] { return tick; });
  rig.sequencer->BindClockReference({});
  rig.sequencer->Connect(rig.token);
  rig.sequencer->TakeTimeStamps();
  rig.sequencer->RebaseTimeStamps();
  const double start_rate = clock.Frequency(seq::CLOCK_TICK);
  std::vector<double> rates;
  for (int block = 1; block <= blocks; ++block) {
    rig.token.sample_position += rig.token.frame_size;
    tick = 1'000'000 + static_cast<int64_t>(block * 10 * speed);
    rig.sequencer->NextBlock(rig.token, true);
    rates.push_back(clock.Frequency(seq::CLOCK_TICK) / start_rate);
  }
  return rates;
}

TEST(SequencerClock, TheTickRateFollowsFromTheNinthBlockWithinTenPercent) {
  const std::vector<double> rates = TickRates(1.05, 12);
  for (int block = 0; block < 8; ++block) EXPECT_EQ(rates[block], 1.0) << "block " << block + 1;
  // From the ninth block on the rate moves two thirds of the way to each block's estimate, after the fourth
  // to sixth blocks have aligned the stamp (worked out apart from the code, step by step).
  const double expected[] = {1.0166666666666666, 1.027777777777778, 1.0292592592592593, 1.0339955106621774};
  for (int block = 8; block < 12; ++block)
    EXPECT_NEAR(rates[block], expected[block - 8], 1e-12) << "block " << block + 1;

  // Beyond 10 % the ninth block moves the stamp instead.
  EXPECT_EQ(TickRates(1.5, 9).back(), 1.0);
}

}  // namespace
}  // namespace kd::test
