// The end signal while a popup menu of the program is open: the real program on a song with a plug-in shown
// as a knob rack, a popup opened by a right-click, then SIGTERM. The program ends as from any other state:
// no question, the song on disk as it was, the configuration saved, exit 0.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

std::string Log() { return ReadFile(DataFolder() / "error_log.xml"); }
bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

class EndSignalPopups : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::remove_all(folder);
    kd::test::CopyTestPlugin("recorder", folder / "vst");
    std::ofstream(song) << kd::test::kToneThroughRecorderSong;
  }
  void TearDown() override { fs::remove_all(folder); }

  // A fresh configuration and log for each run.
  void Configure() {
    fs::remove(DataFolder() / "error_log.xml");
    kd::test::WritePluginConfiguration(folder / "vst",
                                       "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");
  }

  std::unique_ptr<Program> Start() {
    return std::make_unique<Program>(server, std::vector<std::string>{"-EDIT", song.string()},
                                     folder / "program.txt", kd::test::ProgramPath(),
                                     std::vector<std::string>{kd::test::PluginSearch(folder / "vst")});
  }

  std::string Diagnosis(Program& program) const { return program.Output() + Log(); }

  // Runs xdotool on the program's visible window of that title: activates it, then the rest.
  bool OnWindow(Program& program, const std::string& title, const std::vector<std::string>& rest) {
    return kd::test::OnWindow(server, program.Pid(), title, rest);
  }

  // The program on the song, powered as it loads; switched off at the power switch when asked.
  std::unique_ptr<Program> StartReady(bool powered) {
    std::unique_ptr<Program> program = Start();
    bool ready = program->Pid() > 0 && WaitLogged(*program, "MASTER POWERED") && WaitReady(*program);
    if (ready && !powered) {
      ready = OnWindow(*program, "^Screen Container$",
                       {"mousemove", "--window", "%1", "1238", "781", "click", "1"}) &&
              WaitLogged(*program, "STOPING WAVE ENGINE");
    }
    if (!ready) ADD_FAILURE() << Diagnosis(*program);
    return ready ? std::move(program) : nullptr;
  }

  // A right-click at a point of the screens, repeated until a new window of the program (the popup) shows.
  bool OpenPopup(Program& program, int x, int y) {
    const std::set<std::string> before = kd::test::VisibleWindows(server, program.Pid());
    return WaitPatiently([&] {
             const std::set<std::string> now = kd::test::VisibleWindows(server, program.Pid());
             for (const std::string& window : now)
               if (!before.count(window)) return true;
             OnWindow(program, "^Screen Container$",
                      {"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "3"});
             return program.Ended();
           }) &&
           !program.Ended();
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-end-popup-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
};

TEST_F(EndSignalPopups, TheEndSignalEndsTheProgramWhileAPopupMenuIsOpen) {
  struct Case {
    const char* name;
    int x, y;  // where the right-click lands on the screens
    bool powered;
  };
  // The rack's third knob, its "Tone", stands at (210, 42); the panel's left edge, away from its knobs, at
  // (75, 30).
  const Case cases[] = {{"a knob's port popup, the power off", 210, 42, false},
                        {"a knob's port popup, the power on", 210, 42, true},
                        {"the panel's popup, the power off", 75, 30, false},
                        {"the panel's popup, the power on", 75, 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure();
    const std::string content = ReadFile(song);
    std::unique_ptr<Program> program = StartReady(c.powered);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(OpenPopup(*program, c.x, c.y)) << Diagnosis(*program);
    if (const char* shots = getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(shots) + "/" + c.name + ".png"});

    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << Diagnosis(*program);
    EXPECT_EQ(ReadFile(song), content);
    EXPECT_TRUE(Logged("[LAUNCHER] [OK] CONFIGURATION SAVED")) << Diagnosis(*program);
    EXPECT_TRUE(Logged("[LAUNCHER] [OK] EXIT COMPLETE")) << Diagnosis(*program);
  }
}

}  // namespace
