// The large patch of the start-up benchmark through the real program on a JACK server: a thousand gains in
// series opened with -POWER play the tone through all of them at unity, and the start loses no log entry.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/system/gain_series.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr int kGains = 1000;

// The largest sample of a 16-bit WAV file, as jack_rec writes it, in dB full scale.
std::optional<double> PeakOfWave(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return std::nullopt;
  int peak = 0;
  for (size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + at, sizeof sample);
    peak = std::max(peak, std::abs(int{sample}));
  }
  if (peak == 0) return std::nullopt;
  return 20.0 * std::log10(peak / 32768.0);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(LargePatchOnJack, AThousandGainsInSeriesPlayTheToneAtUnityAndTheStartLosesNoLogEntry) {
  JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-large-" + std::to_string(getpid()));
  fs::create_directories(folder);
  EmptyUserFolder();
  WriteConfiguration(
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
  const fs::path document = folder / "gains.kdl";
  std::ofstream(document) << GainSeries(kGains);

  Program program(server, {"-POWER", document.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto logs = [] {
    std::string text;
    for (const char* log : {"error_log.xml", "dio_log.xml", "dsp_log.xml", "midi_log.xml"})
      text += ReadFile(DataFolder() / log);
    return text;
  };
  const auto diagnosis = [&] { return program.Output() + logs(); };

  // A second of both outputs at a time, recorded again until the tone comes.
  const fs::path taped = folder / "out.wav";
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] {
    return (tone = ToneOnJack(server, taped)).has_value() || program.Ended();
  })) << diagnosis();
  ASSERT_TRUE(tone) << diagnosis();
  EXPECT_NEAR(tone->first, kGainSeriesTone, 4.0);
  EXPECT_NEAR(tone->second, kGainSeriesTone, 4.0);
  const std::optional<double> peak = PeakOfWave(taped);
  ASSERT_TRUE(peak);
  EXPECT_NEAR(*peak, kGainSeriesToneLevel, 0.5);

  // Ended, the program has written every entry it queued.
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  const std::string logged = logs();
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("LOG QUEUE FULL")));
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("COULD NOT BE WRITTEN")));
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("type=\"ux-error\"")));
  // Each module's own line of the load is there, the tone's and every gain's.
  EXPECT_EQ(Count(logged, " HAS UID "), size_t{kGains} + 1);
  EXPECT_THAT(logged, testing::HasSubstr("[OK] Gain 1000 HAS UID 1010"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kd::test
