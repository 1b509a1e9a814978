// A plug-in whose processing never returns, in the real program beside a plain gain, on PulseAudio and on
// JACK: the plug-in is broken off and named, the gain plays on, and the program still ends cleanly when
// told, with the box up, and also when nothing can break the plug-in off.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The tone into the hanging plug-in and on to the first output, and through a gain into the second.
kd::test::SongBuilder Song() {
  return kd::test::SongBuilder("Hung")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 120, 60)
      .Module(11, kd::test::kHangerPlugin, "Hanger", 320, 60)
      .Module(12, kd::test::kGainModule, "Gain", 320, 200)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(12, 0, 10, 0)
      .Link(0, 1, 12, 0);
}

const std::string kPulse = "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>";
const std::string kJack = "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>";

class PluginHang : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    kd::test::CopyTestPlugin("hanger", folder / "vst");
    Song().Write(song);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    Configure(kPulse);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The engine's entries: the first devices the server lists.
  void Configure(const std::string& engine) { kd::test::WritePluginConfiguration(folder / "vst", engine); }

  // The program with the song powered on; the plug-in hangs once it has played for two seconds.
  std::unique_ptr<kd::test::Program> Start(std::vector<std::string> environment) {
    environment.push_back("KD_TEST_PLUGIN_HANG_AFTER_MS=2000");
    environment.push_back(kd::test::PluginSearch(folder / "vst"));
    return std::make_unique<kd::test::Program>(server, std::vector<std::string>{"-POWER", song.string()},
                                               folder / "program.txt", kd::test::ProgramPath(), environment);
  }

  // The hang beside the gain on one of the sound servers, then the end signal with the box up.
  void HangThenEnd(bool jack) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds a signal back until its thread calls into the sanitizer's runtime, which
    // the plug-in's bare loop never does: nothing breaks the loop off in such a build.
    GTEST_SKIP() << "the watch's signal waits for the sanitizer's runtime";
#endif
    kd::test::JackServerRig jack_server;
    if (jack) {
      ASSERT_TRUE(jack_server.Start());
      Configure(kJack);
    }
    const std::unique_ptr<kd::test::Program> program = Start({});
    ASSERT_GT(program->Pid(), 0);
    const auto ended = [&] { return program->Ended(); };
    const auto diagnosis = [&] { return program->Output() + Logs(); };

    kd::test::WindowAnswerer windows(server, program->Pid());
    ASSERT_FALSE(windows.WaitForWindow("^Audio Processing Error$", ended).empty()) << diagnosis();
    // The module is named as the patch names it.
    EXPECT_TRUE(Logged("VST PLUGIN Hanger HUNG IN PROCESS")) << diagnosis();
    EXPECT_TRUE(Logged("MODULE PROCESS ERROR (Hanger)"));

    // The rest of the patch plays on while the box is up.
    std::optional<std::pair<double, double>> tone;
    if (jack) {
      const fs::path taped = folder / "jack.wav";
      ASSERT_TRUE(WaitPatiently([&] {
        return (tone = kd::test::ToneOnJack(server, taped)).has_value() || ended();
      })) << diagnosis();
    } else {
      kd::test::Tape tape(server, folder / "after.raw");
      ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || ended(); })) << diagnosis();
    }
    ASSERT_TRUE(tone) << diagnosis();
    EXPECT_NEAR(tone->second, 444.0, 4.0);

    // Told to end with the box up, it ends whole and saves its configuration.
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << diagnosis();
    EXPECT_TRUE(Logged("[LAUNCHER] [OK] CONFIGURATION SAVED")) << diagnosis();
    EXPECT_TRUE(Logged("[LAUNCHER] [OK] EXIT COMPLETE"));
  }

  static std::string Logs() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  }
  static bool Logged(const std::string& text) { return Logs().find(text) != std::string::npos; }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-hang-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
};

TEST_F(PluginHang, AHungPlugInIsNamedTheGainPlaysOnAndTheEndSignalStillEndsTheProgram) { HangThenEnd(false); }

// The same with the blocks run in the JACK server's callback.
class PluginHangOnJack : public PluginHang {};

TEST_F(PluginHangOnJack, AHungPlugInIsNamedTheGainPlaysOnAndTheEndSignalStillEndsTheProgram) {
  HangThenEnd(true);
}

// A plug-in that blocks every signal before it loops cannot be broken off: the program still ends when
// told, its configuration saved, the song left as it was.
TEST_F(PluginHang, APlugInThatNothingBreaksOffStillLetsTheProgramEnd) {
  const std::string content = ReadFile(song);
  const std::unique_ptr<kd::test::Program> program = Start({"KD_TEST_PLUGIN_HANG_MASKED=1"});
  ASSERT_GT(program->Pid(), 0);
  const auto ended = [&] { return program->Ended(); };
  const auto diagnosis = [&] { return program->Output() + Logs(); };
  ASSERT_TRUE(WaitPatiently([&] { return Logged("A VST PLUGIN CALL HUNG: BREAKING IT OFF") || ended(); }))
      << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << diagnosis();
  EXPECT_TRUE(Logged("THE AUDIO THREAD DOES NOT STOP: THE PROGRAM ENDS WITHOUT CLOSING THE DOCUMENT"))
      << diagnosis();
  EXPECT_TRUE(Logged("[GUI] [OK] CONFIGURATION SAVED"));
  EXPECT_EQ(ReadFile(song), content);
}

}  // namespace
