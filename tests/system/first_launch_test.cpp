// The first launch from an empty home, with only pulseaudio, with only jackd and with no sound server: the
// automatic configuration chooses devices on which the demo plays, and the wizard's steps and its exit
// question are answered as a user would, each dialog once it is up.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

enum class Sound { PULSE, JACK, NONE };

// What the user does in the wizard.
enum class Walk {
  LEAVE_AT_ONCE,    // Escape at step 1, "Yes" to leaving
  LEAVE_ON_SECOND,  // cancels the settings of step 1, says "No" to leaving, then leaves at step 1
  ALL_STEPS,        // Ok through the four steps
};

void FirstLaunch(Sound sound, Walk walk) {
  std::unique_ptr<kd::test::PulseServerRig> pulse;
  std::unique_ptr<kd::test::JackServerRig> jack;
  if (sound == Sound::PULSE) {
    pulse = std::make_unique<kd::test::PulseServerRig>();
    ASSERT_TRUE(pulse->Start());
  } else if (sound == Sound::JACK) {
    jack = std::make_unique<kd::test::JackServerRig>();
    ASSERT_TRUE(jack->Start());
  }
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-first-" + std::to_string(getpid()));
  fs::create_directories(folder / "vst");
  const fs::path demo = folder / "demo.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo, fs::copy_options::overwrite_existing);
  kd::test::EmptyUserFolder();
  const fs::path log = DataFolder() / "error_log.xml";
  auto logged = [&](const char* text) { return ReadFile(log).find(text) != std::string::npos; };

  std::unique_ptr<kd::test::Tape> tape =
      sound == Sound::PULSE ? std::make_unique<kd::test::Tape>(server, folder / "tape.raw") : nullptr;
  // The plug-in folder found first is an empty one, so that the first scan is short.
  kd::test::Program program(server, {"-POWER", demo.string()}, folder / "program.txt",
                            kd::test::ProgramPath(), {"VST_PATH=" + (folder / "vst").string()});
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + ReadFile(log); };
  kd::test::WindowAnswerer windows(server);

  // The window manager shows the form's own title, with nothing added.
  const std::string welcome = windows.WaitForWindow("^Korvanda - First Launch$", ended);
  ASSERT_FALSE(welcome.empty()) << diagnosis();
  EXPECT_EQ(server.Output({"xprop", "-id", welcome, "_NET_WM_NAME"}),
            "_NET_WM_NAME(UTF8_STRING) = \"Korvanda - First Launch\"\n");
  // "GO" takes the wizard, then medium performance (both the forms' defaults).
  ASSERT_TRUE(windows.Answer("^Korvanda - First Launch$", "Return", ended)) << diagnosis();
  ASSERT_TRUE(windows.Answer("^Korvanda - First Launch$", "Return", ended)) << diagnosis();
  // The wizard starts from the automatic configuration.
  ASSERT_TRUE(WaitPatiently([&] { return logged("STARTING WIZARD CONFIGURATION") || ended(); }))
      << diagnosis();
  EXPECT_TRUE(logged("AUTOCONF COMPLETE"));

  // Each window of the walk, by its title, and the keys that answer it.
  struct Step {
    const char* title;
    const char* keys;
  };
  std::vector<Step> steps;
  switch (walk) {
    case Walk::LEAVE_AT_ONCE:
      steps = {{"^Step 1: audio devices$", "Escape"}, {"^Confirmation$", "Return"}};
      break;
    case Walk::LEAVE_ON_SECOND:
      // "No" to leaving starts the step again.
      steps = {{"^Step 1: audio devices$", "Return"},
               {"^Korvanda - Configuration$", "Escape"},
               {"^Confirmation$", "n"},
               {"^Step 1: audio devices$", "Escape"},
               {"^Confirmation$", "y"}};
      break;
    case Walk::ALL_STEPS:
      // Step 4 is offered because the JACK device has more than two outputs; "Yes" opens the monitoring
      // sheet.
      steps = {{"^Step 1: audio devices$", "Return"},    {"^Korvanda - Configuration$", "Return"},
               {"^Step 2: MIDI devices$", "Return"},     {"^Korvanda - Configuration$", "Return"},
               {"^Step 3: VST path$", "Return"},         {"^Step 4: audio monitoring$", "Return"},
               {"^Korvanda - Configuration$", "Return"}, {"^Configuration complete!$", "Return"}};
      break;
  }
  for (const Step& step : steps)
    ASSERT_TRUE(windows.Answer(step.title, step.keys, ended)) << step.title << diagnosis();
  const fs::path config = kd::test::ConfigurationFile();
  ASSERT_TRUE(WaitPatiently([&] { return fs::exists(config) || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  EXPECT_EQ(logged("WIZARD CONF COMPLETE"), walk == Walk::ALL_STEPS);
  // The plug-ins are scanned in their new folder once the window is up, through the window's progress bar.
  ASSERT_TRUE(WaitPatiently([&] { return logged("VST SCAN:") || ended(); })) << diagnosis();
  const std::string started = ReadFile(log);
  ASSERT_NE(started.find("[CORE] SCANNING VST MODULES..."), std::string::npos) << diagnosis();
  EXPECT_LT(started.find("MAIN WINDOW DISPLAYED"), started.find("[CORE] SCANNING VST MODULES..."));

  const std::string family = sound == Sound::JACK ? "2" : sound == Sound::PULSE ? "1" : "0";
  const std::string configured = ReadFile(config);
  EXPECT_NE(configured.find("<CORE-PrefDriverType uint=\"" + family + "\""), std::string::npos) << configured;
  EXPECT_NE(configured.find("<VST-FXpath string=\"" + (folder / "vst").string() + "\""), std::string::npos);
  if (walk == Walk::ALL_STEPS) {
    EXPECT_THAT(ReadFile(config), testing::HasSubstr("<MON-MonitorMode uint=\"0\""));
  }
  // The clock reference is the time-stamp counter where the processor's flags call it invariant and it could
  // be measured, else the performance counter.
  const std::string cpuinfo = ReadFile("/proc/cpuinfo");
  const bool invariant =
      cpuinfo.find(" constant_tsc") != std::string::npos && cpuinfo.find(" nonstop_tsc") != std::string::npos;
  const std::string reference = invariant && logged("TSC RUNNING AT") ? "3" : "2";
  const std::string saved = ReadFile(config);
  const size_t entry = saved.find("<SYNC-IntClkReference ");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_EQ(saved.substr(entry, saved.find('>', entry) - entry),
            "<SYNC-IntClkReference uint=\"" + reference + "\" /");

  if (sound == Sound::PULSE) {
    std::optional<std::pair<double, double>> tone;
    ASSERT_TRUE(WaitPatiently([&] { return (tone = tape->Tone()).has_value() || ended(); })) << diagnosis();
    ASSERT_TRUE(tone) << diagnosis();
    EXPECT_NEAR(tone->first, 444.0, 4.0);
  } else if (sound == Sound::JACK) {
    const fs::path taped = folder / "jack.wav";
    std::optional<std::pair<double, double>> tone;
    // A second of recording at a time, tried again until the tone comes.
    ASSERT_TRUE(WaitPatiently([&] {
      return (tone = kd::test::ToneOnJack(server, taped)).has_value() || ended();
    })) << diagnosis();
    ASSERT_TRUE(tone) << diagnosis();
    EXPECT_NEAR(tone->first, 444.0, 4.0);
  } else {
    EXPECT_TRUE(WaitPatiently([&] {
      return ReadFile(DataFolder() / "dsp_log.xml").find("ENGINE STARTED") != std::string::npos;
    })) << diagnosis();
  }

  // Asked to end from outside with the demo open, the program ends without asking: the demo stays as it was.
  const std::string shown = ReadFile(demo);
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  EXPECT_EQ(ReadFile(demo), shown);
  fs::remove_all(folder);
}

TEST(FirstLaunch, WithPulseAudioTheAutomaticChoicePlaysAndTheWizardIsLeftAtOnce) {
  FirstLaunch(Sound::PULSE, Walk::LEAVE_AT_ONCE);
}

TEST(FirstLaunch, WithNoServerTheEngineRunsAndNoToLeavingRestartsTheStep) {
  FirstLaunch(Sound::NONE, Walk::LEAVE_ON_SECOND);
}

TEST(FirstLaunchOnJack, WithJackdTheWizardRunsItsFourSteps) { FirstLaunch(Sound::JACK, Walk::ALL_STEPS); }

}  // namespace
