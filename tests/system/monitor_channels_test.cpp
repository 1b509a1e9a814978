// The dedicated monitor in the real program on a private jackd: the monitored tap plays on its own block of
// the program's outputs at the monitor's volume, both channels of it from the one-channel tap, while the song
// plays on its outputs as it is, moved past the monitor's block where the two would meet.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kTone = -24.0;  // both tones' level

struct DedicatedCase {
  const char* name;
  int base;                      // the monitor's first output channel
  std::vector<double> expected;  // the levels of the program's first four outputs
};

class MonitorChannelsOnJack : public ModuleShowHeardOnJack, public testing::WithParamInterface<DedicatedCase> {
 protected:
  MonitorChannelsOnJack() : ModuleShowHeardOnJack(4) {}
  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    if (HasFatalFailure()) return;
    // The dedicated monitor's two channels at -6 dB, added to the settings that the fixture wrote.
    std::string settings = ReadFile(ConfigurationFile());
    settings.insert(settings.rfind("</KD-config-document>"),
                    "<MON-MonitorMode uint=\"0\"/><MON-DedicatedChanCount uint=\"2\"/><MON-DedicatedBaseChan "
                    "uint=\"" + std::to_string(GetParam().base) + "\"/><MON-Volume real=\"-6\"/>");
    std::ofstream(ConfigurationFile()) << settings;
  }
};

// Two tones of 444 and 550 Hz on the song's two outputs, the monitor group holding the low tone's output,
// selected.
TEST_P(MonitorChannelsOnJack, TheTapPlaysOnTheMonitorsChannelsAndTheSongOnItsOwn) {
  const fs::path song = folder_ / "monitor.kdl";
  TwoTonesSong("Dedicated", 444.0, 550.0)
      .Section("<monitor-groups gid=\"1\"><monitor-group name=\"Low Tone\"><monitor-hook-slot uid=\"10\" "
               "mhs=\"0\"/></monitor-group></monitor-groups>")
      .Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  EXPECT_TRUE(Hears(GetParam().expected));
}

const DedicatedCase kCases[] = {
    // Past the song's outputs: the song stays on the first two.
    {"AfterTheSong", 2, {kTone, kTone, kTone - 6, kTone - 6}},
    // On the song's first two channels: the song moves up to the next two.
    {"BeforeTheSong", 0, {kTone - 6, kTone - 6, kTone, kTone}},
};
INSTANTIATE_TEST_SUITE_P(Each, MonitorChannelsOnJack, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DedicatedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kd::test
