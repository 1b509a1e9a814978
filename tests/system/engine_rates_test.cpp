// The JACK server's rate and period as the playing patch meets them: a server at another rate than the last
// one, a period changed while the demo plays. The tone stays at its pitch, taped at the server's own rate.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

std::string Logs() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
}

class EngineRatesOnJack : public ::testing::Test {
 protected:
  // Starts the server at the rate and period, and the program playing the demo on it.
  void Play(int rate, int period) {
    jack.SetFormat(rate, period);
    ASSERT_TRUE(jack.Start());
    ASSERT_TRUE(server.Running());
    fs::remove_all(folder);
    fs::create_directories(folder);
    demo = folder / "demo.kdl";
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    kd::test::WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
    program.emplace(server, std::vector<std::string>{"-POWER", demo.string()}, folder / "program.txt");
    ASSERT_GT(program->Pid(), 0);
  }
  void TearDown() override {
    if (program && !program->Ended()) {
      kill(program->Pid(), SIGTERM);
      program->Wait();
    }
    fs::remove_all(folder);
  }
  bool Ended() { return program->Ended(); }
  std::string Diagnosis() { return program->Output() + Logs(); }
  // The tone on the program's first two outputs, taped at the server's rate.
  std::optional<std::pair<double, double>> Tone(int rate) {
    const fs::path taped = folder / "taped.wav";
    fs::remove(taped);
    kd::test::RecordOnJack(server, taped, {1, 2});
    return kd::test::ToneOfWave(taped, rate);
  }
  bool Sounds(int rate) {
    last = Tone(rate);
    return last && std::abs(last->first - 444.0) < 4.0 && std::abs(last->second - 444.0) < 4.0;
  }
  std::string Heard() {
    if (!last) return "nothing heard";
    return "heard " + std::to_string(last->first) + " Hz and " + std::to_string(last->second) + " Hz";
  }
  std::string MainWindow() {
    std::string id;
    WaitPatiently([&] {
      id = kd::test::VisibleWindow(server, program->Pid(), "^Korvanda - Test tone - demo\\.kdl$");
      return !id.empty() || Ended();
    });
    return id;
  }

  kd::test::JackServerRig jack;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-rates-" + std::to_string(getpid()));
  fs::path demo;
  std::optional<kd::test::Program> program;
  std::optional<std::pair<double, double>> last;
};

TEST_F(EngineRatesOnJack, ATonePlaysAtItsPitchOnAServerAt96000Hz) {
  Play(96000, 256);
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(96000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

TEST_F(EngineRatesOnJack, AServerBackAtAnotherRateGetsTheToneAtItsPitchAtThePowerKey) {
  Play(48000, 128);
  ASSERT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
  const std::string main = MainWindow();
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
  ASSERT_TRUE(WaitPatiently([&] { return !Sounds(48000) || Ended(); }) && !Ended()) << Diagnosis();
  jack.Kill();
  jack.SetFormat(44100, 256);
  ASSERT_TRUE(jack.Start());
  ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(44100) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

TEST_F(EngineRatesOnJack, APeriodChangedWhileTheTonePlaysKeepsItPlaying) {
  Play(48000, 128);
  ASSERT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
  ASSERT_EQ(server.Run({"jack_bufsize", "512"}), 0);
  ASSERT_TRUE(WaitPatiently([&] { return Logs().find("RESET REQUEST RECEIVED") != std::string::npos || Ended(); }))
      << Diagnosis();
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

}  // namespace
