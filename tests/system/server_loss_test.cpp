// What the user meets when the JACK server stops serving the real program in the middle of a show: the
// engine's failure on screen, power switched off, and the sound back at the next power-on, from the same
// server. And when the server goes while power is off: the next power-on or song plays on the server that
// runs then, or says that there is none.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// "Rescan devices" on the settings' audio devices sheet, in the dialog's client area.
constexpr int kRescanX = 488;
constexpr int kRescanY = 76;

// The program's configuration for the JACK server and its two logs, empty.
void Configure(const std::string& extra = {}) {
  fs::remove(DataFolder() / "error_log.xml");
  fs::remove(DataFolder() / "dsp_log.xml");
  kd::test::WriteConfiguration(
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>" +
      extra);
}

std::string Logs() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
}

// The demo's tone on both of the program's outputs, taped into the file.
bool Sounding(const kd::test::XServer& server, const fs::path& taped) {
  fs::remove(taped);
  const auto tone = kd::test::ToneOnJack(server, taped);
  return tone && std::abs(tone->first - 444.0) < 4.0 && std::abs(tone->second - 444.0) < 4.0;
}

// The main window's id, found by its caption.
std::string MainWindow(const kd::test::XServer& server, pid_t pid, const std::function<bool()>& ended) {
  std::string id;
  WaitPatiently([&] {
    id = kd::test::VisibleWindow(server, pid, "^Korvanda - Test tone - demo\\.kdl$");
    return !id.empty() || ended();
  });
  return id;
}

// How the server stops serving.
enum class Loss {
  kFrozen,            // it freezes until the engine has given up waiting for its blocks, then goes on
  kKilled,            // it is killed and started again
  kFrozenThenGoesOn,  // it stays frozen past a power-on, then goes on where it stopped
  kFrozenThenKilled,  // it stays frozen past a power-on, then is killed and another is started
  kFrozenAtTheEnd,    // it stays frozen while the program is told to end
};

// The server stops serving: the box names the lost server and says that power on restarts the engine, and
// the power key brings the sound back. A server that stays frozen leaves the window answering, a power-on
// on it failing as on a server that does not call; the program ends when told, whether the server is back
// or not.
void LoseTheServer(Loss loss) {
  kd::test::JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-loss-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo = folder / "demo.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo, fs::copy_options::overwrite_existing);
  Configure();
  kd::test::Program program(server, {"-POWER", demo.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + Logs(); };
  const auto sounding = [&] { return Sounding(server, folder / "taped.wav"); };
  ASSERT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  if (loss != Loss::kFrozen && loss != Loss::kKilled) {
    const std::string main = MainWindow(server, program.Pid(), ended);
    ASSERT_FALSE(main.empty()) << diagnosis();

    ASSERT_EQ(kill(jack.Pid(), SIGSTOP), 0);
    kd::test::WindowAnswerer windows(server, program.Pid());
    const std::string box = windows.WaitForWindow("^Wave Engine Error$", ended);
    ASSERT_FALSE(box.empty()) << diagnosis();
    ASSERT_TRUE(windows.Answer("^Wave Engine Error$", "Return", ended)) << diagnosis();
    // Power on with the server still frozen: no block comes, and the window says so.
    ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
    const bool told = windows.Answer("^Wave Engine Error$", "Return", ended);
    if (loss == Loss::kFrozenAtTheEnd) {
      kill(program.Pid(), SIGTERM);
      const std::optional<int> code = program.Wait();
      kill(jack.Pid(), SIGCONT);
      EXPECT_TRUE(told) << diagnosis();
      EXPECT_EQ(code, 0) << diagnosis();
      fs::remove_all(folder);
      return;
    }
    if (loss == Loss::kFrozenThenGoesOn) {
      ASSERT_EQ(kill(jack.Pid(), SIGCONT), 0);
    } else {
      jack.Kill();
    }
    ASSERT_TRUE(told && !ended()) << diagnosis();
    if (loss == Loss::kFrozenThenKilled) {
      ASSERT_TRUE(jack.Start());
    }

    ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
    EXPECT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
    EXPECT_FALSE(ended()) << diagnosis();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << diagnosis();
    fs::remove_all(folder);
    return;
  }
  if (loss == Loss::kKilled) {
    jack.Kill();
    ASSERT_TRUE(WaitPatiently([&] {
      return Logs().find("CALLBACK NOT CALLED ANYMORE, DRIVER PROBABLY DEAD") != std::string::npos || ended();
    }));
    ASSERT_TRUE(jack.Start());
  } else {
    // The server freezes until the engine has given up waiting for its blocks.
    ASSERT_EQ(kill(jack.Pid(), SIGSTOP), 0);
    const bool gave_up = WaitPatiently([&] {
      return Logs().find("CALLBACK NOT CALLED ANYMORE, DRIVER PROBABLY DEAD") != std::string::npos || ended();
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
  const std::string id = MainWindow(server, program.Pid(), ended);
  ASSERT_FALSE(id.empty()) << diagnosis();
  ASSERT_TRUE(kd::test::SendKeys(server, id, {"F12"}));
  EXPECT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  EXPECT_FALSE(ended()) << diagnosis();

  kill(program.Pid(), SIGTERM);
  program.Wait();
  fs::remove_all(folder);
}

TEST(ServerLossOnJack, AServerThatStopsServingIsToldAndThePowerKeyBringsTheSoundBack) {
  LoseTheServer(Loss::kFrozen);
}

TEST(ServerLossOnJack, AKilledServerIsToldAndThePowerKeyRestartsTheEngineOnTheNewOne) {
  LoseTheServer(Loss::kKilled);
}

TEST(ServerLossOnJack, AServerThatStaysFrozenLeavesTheWindowAnsweringAndPlaysOnOnceItGoesOn) {
  LoseTheServer(Loss::kFrozenThenGoesOn);
}

TEST(ServerLossOnJack, AServerThatStaysFrozenLetsTheProgramEndWhenTold) {
  LoseTheServer(Loss::kFrozenAtTheEnd);
}

TEST(ServerLossOnJack, AServerThatStaysFrozenUntilItIsKilledLeavesTheWindowAnsweringAndTheNextOnePlays) {
  LoseTheServer(Loss::kFrozenThenKilled);
}

// The demo playing through the device engines on a private sound server, taped from its sink.
class ServerLossOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder);
    const fs::path demo = folder / "demo.kdl";
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo, fs::copy_options::overwrite_existing);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
    tape.emplace(server, folder / "tape.raw");
    program.emplace(server, std::vector<std::string>{"-POWER", demo.string()}, folder / "program.txt");
    ASSERT_GT(program->Pid(), 0);
    ASSERT_TRUE(WaitPatiently([&] { return tape->Tone().has_value() || ended(); })) << diagnosis();
    ASSERT_FALSE(ended()) << diagnosis();
    main = MainWindow(server, program->Pid(), [this] { return ended(); });
    ASSERT_FALSE(main.empty()) << diagnosis();
  }
  void TearDown() override { fs::remove_all(folder); }

  bool ended() { return program->Ended(); }
  std::string diagnosis() { return program->Output() + Logs(); }
  // The power key in the main window brings the tone back, and the program then ends when told.
  void PlaysAgainAtThePowerKey() {
    tape.emplace(server, folder / "again.raw");
    ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
    EXPECT_TRUE(WaitPatiently([&] { return tape->Tone().has_value() || ended(); })) << diagnosis();
    EXPECT_FALSE(ended()) << diagnosis();
    tape.reset();
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << diagnosis();
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-pulse-" + std::to_string(getpid()));
  std::optional<kd::test::Tape> tape;
  std::optional<kd::test::Program> program;
  std::string main;
};

// A sound server of the device engines that freezes while the demo plays: the window keeps answering while
// the server is stopped, and once it goes on the program ends when told.
TEST_F(ServerLossOnPulse, AFrozenPulseServerLeavesTheWindowAnswering) {
  const auto ended = [&] { return ServerLossOnPulse::ended(); };
  ASSERT_EQ(kill(sound.Pid(), SIGSTOP), 0);
  const auto stopped = [&] {
    const std::string stat = ReadFile("/proc/" + std::to_string(sound.Pid()) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && stat.compare(end, 3, ") T") == 0;
  };
  ASSERT_TRUE(WaitPatiently(stopped));
  // The engine gives the stopped server up, and says so; then the settings open and close while the server
  // is still stopped.
  kd::test::WindowAnswerer windows(server, program->Pid());
  const bool told = windows.Answer("^Wave Engine Error$", "Return", ended);
  if (!told) kill(sound.Pid(), SIGCONT);
  ASSERT_TRUE(told) << diagnosis();
  kd::test::SendKeys(server, main, {"alt+c", "Return"});
  const bool answered = windows.Answer("^Korvanda - Configuration$", "Escape", ended);
  kill(sound.Pid(), SIGCONT);
  EXPECT_TRUE(answered) << diagnosis();
  tape.reset();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << diagnosis();
}

// The sound server of the device engines stops while the demo plays and stays stopped: the box tells of a
// server that does not answer, not of a fault of the program's, and so does a power-on while it is still
// stopped; once the server goes on, the power key brings the sound back.
TEST_F(ServerLossOnPulse, AStoppedPulseServerIsToldAndThePowerKeyPlaysOnceItGoesOn) {
  const auto ended = [&] { return ServerLossOnPulse::ended(); };
  tape.reset();
  ASSERT_EQ(kill(sound.Pid(), SIGSTOP), 0);
  struct GoOn {
    pid_t pid;
    ~GoOn() { kill(pid, SIGCONT); }
  } go_on{sound.Pid()};
  kd::test::WindowAnswerer windows(server, program->Pid());
  const std::string boxes = "^(Wave Engine Error|Bad news\\.\\.\\.)$";
  const auto told = [&] {
    const std::string box = windows.WaitForWindow(boxes, ended);
    if (box.empty()) return std::string();
    const std::string title = server.Output({"xdotool", "getwindowname", box});
    windows.Answer(boxes, "Return", ended);
    return title.substr(0, title.find('\n'));
  };
  EXPECT_EQ(told(), "Wave Engine Error") << diagnosis();
  // The log is written behind the box's back: the line comes when the writer gets to it.
  EXPECT_TRUE(WaitPatiently([&] {
    return Logs().find("THE SOUND SERVER DOES NOT ANSWER") != std::string::npos || ended();
  })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  // Power on with the server still stopped: the stream is not answered, and the box says so.
  ASSERT_TRUE(kd::test::SendKeys(server, main, {"F12"}));
  EXPECT_EQ(told(), "Wave Engine Error") << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  ASSERT_EQ(kill(sound.Pid(), SIGCONT), 0);
  PlaysAgainAtThePowerKey();
}

// The sound server of the device engines is killed while the demo plays: the box tells of a lost server,
// not of a fault of the program's, and once a server runs again the power key brings the sound back.
TEST_F(ServerLossOnPulse, AKilledPulseServerIsToldAndThePowerKeyPlaysOnTheNewOne) {
  const auto ended = [&] { return ServerLossOnPulse::ended(); };
  tape.reset();
  sound.Kill();
  kd::test::WindowAnswerer windows(server, program->Pid());
  const std::string boxes = "^(Wave Engine Error|Bad news\\.\\.\\.)$";
  const std::string box = windows.WaitForWindow(boxes, ended);
  ASSERT_FALSE(box.empty()) << diagnosis();
  const std::string title = server.Output({"xdotool", "getwindowname", box});
  EXPECT_EQ(title.substr(0, title.find('\n')), "Wave Engine Error") << diagnosis();
  ASSERT_TRUE(windows.Answer(boxes, "Return", ended)) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  ASSERT_TRUE(sound.Start());
  PlaysAgainAtThePowerKey();
}

// What follows a server killed while power is off.
enum class Then {
  kPowerKey,    // the server is started again, then the power key
  kSongSwitch,  // the server is started again, the live-set manager switches to the next song, the power key
  kDeviceScan,  // the server is started again, the settings scan the devices, the power key
  kNoServer,    // the power key with no server, then the server and the power key
};

// The ports of the program's client on the server, as another client lists them.
std::vector<std::string> ProgramPorts(const kd::test::XServer& server) {
  std::istringstream listed(server.Output({"jack_lsp"}));
  std::vector<std::string> ports;
  for (std::string line; std::getline(listed, line);) {
    if (line.starts_with("Korvanda")) ports.push_back(line);
  }
  return ports;
}

void KillTheServerWhilePowerIsOff(Then then) {
  kd::test::JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-restart-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string files;
  for (const char* song : {"one.kdl", "two.kdl"}) {
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", folder / song);
    std::string encoded;
    ASSERT_EQ(Base64EncodeText((folder / song).string(), encoded), 0);
    files += "<live-file base64=\"" + encoded + "\"/>";
  }
  const fs::path set = folder / "show.kds";
  std::ofstream(set) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
                     << files << "</live-files><mappings mode=\"0\"><MIDI-mappings/><keyboard-mappings/>"
                     << "</mappings></KDS-document>";
  // The settings open at their audio devices sheet.
  Configure("<GUI-PrevConfigTab uint=\"1\"/>");
  kd::test::Program program(server, {"-POWER", set.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + Logs(); };
  const auto sounding = [&] { return Sounding(server, folder / "taped.wav"); };
  kd::test::WindowAnswerer windows(server, program.Pid());
  // The main window, whose caption names the song.
  const auto main_window = [&](const std::string& song) {
    std::string id;
    WaitPatiently([&] {
      const std::string found = server.Output(
          {"sh", "-c",
           "xdotool search --all --onlyvisible --pid " + std::to_string(program.Pid()) +
               " --name . 2>/dev/null | while read w; do xdotool getwindowname $w | grep -qF ' - " + song +
               "' && echo $w; done"});
      id = found.substr(0, found.find('\n'));
      return !id.empty() || ended();
    });
    return id;
  };
  const auto keys = [&](const std::string& window, const std::vector<std::string>& pressed) {
    return kd::test::SendKeys(server, window, pressed);
  };
  // A click at a place of a window's client area.
  const auto click = [&](const std::string& window, int x, int y) {
    return server.Run({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x),
                       std::to_string(y), "click", "1"}) == 0;
  };
  std::string main = main_window("one.kdl");
  ASSERT_FALSE(main.empty()) << diagnosis();
  ASSERT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();

  ASSERT_TRUE(keys(main, {"F12"}));
  ASSERT_TRUE(WaitPatiently([&] { return !sounding() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  jack.Kill();
  if (then == Then::kNoServer) {
    // The power key finds no server: the box of a lost server, and power stays off.
    ASSERT_TRUE(keys(main, {"F12"}));
    ASSERT_TRUE(windows.Answer("^Wave Engine Error$", "Return", ended)) << diagnosis();
    ASSERT_FALSE(ended()) << diagnosis();
  }
  ASSERT_TRUE(jack.Start());
  if (then == Then::kSongSwitch) {
    ASSERT_TRUE(keys(main, {"ctrl+l"}));
    const std::string manager = windows.WaitForWindow("^Live-set Manager - show\\.kds$", ended);
    ASSERT_FALSE(manager.empty()) << diagnosis();
    // The first row, then the last: the second song; "Switch to" loads it and the manager comes back.
    ASSERT_TRUE(click(manager, 100, 182));
    ASSERT_TRUE(keys(manager, {"End"}));
    ASSERT_TRUE(click(manager, 231, 159));
    main = main_window("two.kdl");
    ASSERT_FALSE(main.empty()) << diagnosis();
    const std::string again = windows.WaitForWindow("^Live-set Manager - show\\.kds$", ended);
    ASSERT_FALSE(again.empty()) << diagnosis();
    ASSERT_TRUE(keys(again, {"Escape"}));
  } else if (then == Then::kDeviceScan) {
    // Config > KD..., at the audio devices sheet: "Rescan devices", then Cancel.
    ASSERT_TRUE(keys(main, {"alt+c", "Return"}));
    const std::string settings = windows.WaitForWindow("^Korvanda - Configuration$", ended);
    ASSERT_FALSE(settings.empty()) << diagnosis();
    const auto scans = [&] {
      const std::string log = ReadFile(DataFolder() / "error_log.xml");
      size_t count = 0;
      for (size_t at = log.find("[GUI] MANUAL ASIO DEVICES SCAN"); at != std::string::npos;
           at = log.find("[GUI] MANUAL ASIO DEVICES SCAN", at + 1))
        ++count;
      return count;
    };
    ASSERT_TRUE(click(settings, kRescanX, kRescanY));
    ASSERT_TRUE(WaitPatiently([&] { return scans() > 0 || ended(); }) && !ended()) << diagnosis();
    ASSERT_TRUE(keys(settings, {"Escape"}));
  }
  ASSERT_TRUE(keys(main, {"F12"}));
  EXPECT_TRUE(WaitPatiently([&] { return sounding() || ended(); })) << diagnosis();
  EXPECT_FALSE(ended()) << diagnosis();
  // One client of the program on the new server, its two outputs once each.
  const std::vector<std::string> ports = ProgramPorts(server);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "Korvanda:out_1"), 1) << server.Output({"jack_lsp"});
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "Korvanda:out_2"), 1) << server.Output({"jack_lsp"});
  EXPECT_TRUE(std::all_of(ports.begin(), ports.end(), [](const std::string& port) {
    return port.starts_with("Korvanda:");
  })) << server.Output({"jack_lsp"});

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  fs::remove_all(folder);
}

TEST(ServerLossOnJack, AServerKilledWithPowerOffAndStartedAgainPlaysAtThePowerKey) {
  KillTheServerWhilePowerIsOff(Then::kPowerKey);
}

TEST(ServerLossOnJack, AServerKilledWithPowerOffAndStartedAgainPlaysTheNextSong) {
  KillTheServerWhilePowerIsOff(Then::kSongSwitch);
}

TEST(ServerLossOnJack, ADeviceScanAfterTheServerWasKilledWithPowerOffLeavesThePowerKeyPlaying) {
  KillTheServerWhilePowerIsOff(Then::kDeviceScan);
}

TEST(ServerLossOnJack, APowerKeyWithTheServerKilledSaysSoAndTheNextOnePlays) {
  KillTheServerWhilePowerIsOff(Then::kNoServer);
}

}  // namespace
