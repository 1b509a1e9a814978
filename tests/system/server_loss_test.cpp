// What the user meets when the JACK server stops serving the real program in the middle of a show: the
// engine's failure on screen, power switched off, and the sound back at the next power-on, from the same
// server.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The server stops serving (frozen, or killed and started again): the box names the lost server and says
// that power on restarts the engine, and the power key brings the sound back.
void LoseTheServer(bool killed) {
  kd::test::JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-loss-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo = folder / "demo.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo, fs::copy_options::overwrite_existing);
  fs::remove(DataFolder() / "error_log.xml");
  fs::remove(DataFolder() / "dsp_log.xml");
  kd::test::WriteConfiguration(
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
  kd::test::Program program(server, {"-POWER", demo.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto logs = [&] {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  };
  const auto diagnosis = [&] { return program.Output() + logs(); };
  const fs::path taped = folder / "taped.wav";
  const auto sounding = [&] {
    fs::remove(taped);
    server.Run({"jack_rec", "-f", taped.string(), "-d", "1", "-b", "16", "Korvanda:out_1", "Korvanda:out_2"},
               {}, std::chrono::seconds(20));
    const auto tone = kd::test::ToneOfWave(taped, 48000.0);
    return tone && std::abs(tone->first - 444.0) < 4.0;
  };
  ASSERT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  if (killed) {
    jack.Kill();
    ASSERT_TRUE(WaitPatiently([&] {
      return logs().find("CALLBACK NOT CALLED ANYMORE, DRIVER PROBABLY DEAD") != std::string::npos || ended();
    }));
    ASSERT_TRUE(jack.Start());
  } else {
    // The server freezes until the engine has given up waiting for its blocks.
    ASSERT_EQ(kill(jack.Pid(), SIGSTOP), 0);
    const bool gave_up = WaitPatiently([&] {
      return logs().find("CALLBACK NOT CALLED ANYMORE, DRIVER PROBABLY DEAD") != std::string::npos || ended();
    });
    ASSERT_EQ(kill(jack.Pid(), SIGCONT), 0);
    ASSERT_TRUE(gave_up && !ended()) << diagnosis();
  }
  kd::test::WindowAnswerer windows(server, program.Pid());
  // Not the box of a fault of the program's ("Bad news..."): the engine's error, which names the server.
  const std::string box = windows.WaitForWindow("^Wave Engine Error$", ended);
  ASSERT_FALSE(box.empty()) << diagnosis();
  ASSERT_TRUE(windows.Answer("^Wave Engine Error$", "Return", ended)) << diagnosis();
  // Power is off: the program is silent (its ports stay, with what peers connected to them).
  ASSERT_TRUE(WaitPatiently([&] { return !sounding() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  // The power key in the main window makes a new engine on the server.
  std::string id;
  ASSERT_TRUE(WaitPatiently([&] {
    const std::string found =
        server.Output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.Pid()), "--name",
                       "^Korvanda - Test tone - demo\\.kdl$"});
    id = found.substr(0, found.find('\n'));
    return !id.empty() || ended();
  }));
  ASSERT_FALSE(id.empty()) << diagnosis();
  ASSERT_EQ(server.Run({"xdotool", "windowactivate", "--sync", id}), 0);
  ASSERT_EQ(server.Run({"xdotool", "key", "--clearmodifiers", "F12"}), 0);
  EXPECT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  EXPECT_FALSE(ended()) << diagnosis();

  kill(program.Pid(), SIGTERM);
  program.Wait();
  fs::remove_all(folder);
}

TEST(ServerLossOnJack, AServerThatStopsServingIsToldAndThePowerKeyBringsTheSoundBack) {
  LoseTheServer(false);
}

TEST(ServerLossOnJack, AKilledServerIsToldAndThePowerKeyRestartsTheEngineOnTheNewOne) { LoseTheServer(true); }

}  // namespace
