// The engine's rate and period as the playing patch meets them: a JACK server at another rate than the last
// one, its period changed while the demo plays (with the settings open or not), a buffer size of the
// engine's own that the server does not run, and a rate chosen in a device engine's own dialog on
// PulseAudio. The tone stays at its pitch, taped at the server's own rate.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "support/platform/server_rigs.h"
#include "support/system/module_show.h"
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
  void Play(int rate, int period, const std::string& settings = {}) {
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
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>" +
        settings);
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
  ASSERT_TRUE(WaitPatiently([&] {
    return Logs().find("RESET REQUEST RECEIVED") != std::string::npos || Ended();
  })) << Diagnosis();
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

// The same while the settings dialog is open: the engine is set up again once it closes, though nothing was
// changed in it.
TEST_F(EngineRatesOnJack, APeriodChangedWhileTheSettingsAreOpenKeepsTheTonePlayingOnceTheyClose) {
  Play(48000, 128);
  ASSERT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
  const std::string main = MainWindow();
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(kd::test::SendKeys(server, main, {"alt+c", "Return"}));
  kd::test::WindowAnswerer windows(server, program->Pid());
  const std::string settings = windows.WaitForWindow("^Korvanda - Configuration$", [&] { return Ended(); });
  ASSERT_FALSE(settings.empty()) << Diagnosis();
  ASSERT_EQ(server.Run({"jack_bufsize", "512"}), 0);
  ASSERT_TRUE(WaitPatiently([&] {
    return Logs().find("RESET REQUEST RECEIVED") != std::string::npos || Ended();
  })) << Diagnosis();
  ASSERT_TRUE(kd::test::SendKeys(server, settings, {"Escape"}));
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

// The engine's own buffer size, set to one the server does not run: the user is told, and the server's
// period is used.
TEST_F(EngineRatesOnJack, ACustomBufferSizeTheServerDoesNotRunIsToldAndItsPeriodUsed) {
  Play(48000, 128,
       "<ASIO-TLconfOverride bool=\"1\"/><ASIO-TLbsize uint=\"256\"/><ASIO-TLsrate srate=\"48000\"/>");
  kd::test::WindowAnswerer windows(server, program->Pid());
  EXPECT_TRUE(windows.Answer("^Custom buffer size unsupported$", "Return", [&] { return Ended(); }))
      << Diagnosis();
  EXPECT_TRUE(WaitPatiently([&] { return Sounds(48000) || Ended(); }) && !Ended()) << Heard() << Diagnosis();
}

}  // namespace

namespace kd::test {
namespace {

// Places in the settings window: the "Wave Engines" sheet's tab and the Configure button of the stereo
// output class's row.
constexpr int kWaveEnginesTab[] = {55, 18};
constexpr int kConfigureOutputs[] = {483, 123};

class EngineRatesOnPulse : public ModuleShowOnPulse {
 protected:
  // The tone on the sink, taped at the tape's own rate whatever the engine's.
  bool Sounds() {
    last_ = ToneOf(TapeSink(2 * 44100), 44100.0);
    return last_ && std::abs(last_->first - 444.0) < 4.0 && std::abs(last_->second - 444.0) < 4.0;
  }
  std::string Heard() {
    if (!last_) return "nothing heard\n";
    return "heard " + std::to_string(last_->first) + " Hz and " + std::to_string(last_->second) + " Hz\n";
  }
  std::optional<std::pair<double, double>> last_;
};

// The engine's own dialog, reached from the settings while the demo plays, sets another rate: once the
// settings are applied the engine runs at it, and the tone keeps its pitch.
TEST_F(EngineRatesOnPulse, ARateChosenInTheEnginesDialogWhileTheTonePlaysKeepsItsPitch) {
  Prepare("<SMME-woDeviceID id=\"0\"/><MME-LWPsrate srate=\"44100\"/>");
  const fs::path demo = folder_ / "demo.kdl";
  fs::copy_file(ExamplesFolder() / "demo.kdl", demo);
  Start(demo);
  ASSERT_TRUE(WaitPatiently([&] { return Sounds() || Ended(); }) && !Ended()) << Heard() << Log();
  const std::string settings = SettingsOnSheet(kWaveEnginesTab[0], kWaveEnginesTab[1]);
  ASSERT_FALSE(settings.empty()) << Log();
  ClickIn(server_, settings, kConfigureOutputs[0], kConfigureOutputs[1]);
  const std::string engine = AwaitWindow("^Korvanda - Wave Engine Configuration$");
  ASSERT_FALSE(engine.empty()) << Log();
  Shot("engine dialog at 44100");
  ASSERT_TRUE(SendKeys(server_, engine, {"Tab", "Tab", "Tab", "Down"}));
  Shot("engine dialog at 48000");
  ASSERT_TRUE(SendKeys(server_, engine, {"Return"}));
  ASSERT_TRUE(Gone(engine)) << Log();
  ASSERT_TRUE(SendKeys(server_, settings, {"Return"}));
  ASSERT_TRUE(Gone(settings)) << Log();
  EXPECT_TRUE(WaitPatiently([&] {
    return ReadFile(GeneralLog()).find("[ENGINE] TOKEN SRATE: 48000 Hz") != std::string::npos || Ended();
  })) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Sounds() || Ended(); }) && !Ended()) << Heard() << Log();
}

}  // namespace
}  // namespace kd::test
