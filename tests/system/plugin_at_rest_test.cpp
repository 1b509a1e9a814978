// What a user sets of a plug-in while the power is off reaches the plug-in: the real program on a song whose
// plug-in module is not powered, a knob of its panel turned, Ctrl+S, the power switched on, and the file
// read again.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

bool Logged(const std::string& text) {
  return ReadFile(DataFolder() / "error_log.xml").find(text) != std::string::npos;
}

// How many times the log holds the text.
int Count(const std::string& text) {
  const std::string log = ReadFile(DataFolder() / "error_log.xml");
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class PluginAtRest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::remove_all(folder);
    kd::test::CopyTestPlugin("recorder", folder / "vst");
    std::ofstream(song) << kd::test::kToneThroughRecorderSong;
    fs::remove(DataFolder() / "error_log.xml");
    kd::test::WritePluginConfiguration(
        folder / "vst",
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::unique_ptr<Program> Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.push_back(song.string());
    return std::make_unique<Program>(server, all, folder / "program.txt", kd::test::ProgramPath(),
                                     std::vector<std::string>{kd::test::PluginSearch(folder / "vst")});
  }

  std::string Diagnosis(Program& program) const {
    return program.Output() + ReadFile(DataFolder() / "error_log.xml");
  }

  // Runs xdotool on the program's visible window of that title: activates it, then the rest.
  bool OnWindow(Program& program, const std::string& title, const std::vector<std::string>& rest) {
    return kd::test::OnWindow(server, program.Pid(), title, rest);
  }

  // Ctrl+S on the screens until the file is written again.
  bool Save(Program& program) {
    const auto before = fs::last_write_time(song);
    return WaitPatiently([&] {
             kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Screen Container$"),
                                {"ctrl+s"});
             return fs::last_write_time(song) != before || program.Ended();
           }) &&
           !program.Ended();
  }

  // One click on the power switch at the bottom right: it turns the power over.
  bool Power(Program& program) {
    return OnWindow(program, "^Screen Container$",
                    {"mousemove", "--window", "%1", "1238", "781", "click", "1"});
  }

  // The program on the song, which powers on as it loads, then switched off.
  std::unique_ptr<Program> StartPoweredOff() {
    std::unique_ptr<Program> program = Start({"-EDIT"});
    const bool off =
        program->Pid() > 0 && WaitPatiently([&] { return Logged("MASTER POWERED") || program->Ended(); }) &&
        Power(*program) && WaitPatiently([&] { return Logged("STOPING WAVE ENGINE") || program->Ended(); }) &&
        !program->Ended();
    if (!off) ADD_FAILURE() << Diagnosis(*program);
    return off ? std::move(program) : nullptr;
  }

  // The rack's third knob, its "Tone", at (210, 42), dragged up until the panel shows it turned: a drag
  // that a loaded machine lost is made again, as a user would.
  bool TurnTone(Program& program) {
    const std::string window = kd::test::VisibleWindow(server, program.Pid(), "^Screen Container$");
    const auto knob = [&] { return kd::test::WindowPixels(server, window, 190, 22, 40, 40); };
    const std::string before = knob();
    return !window.empty() && !before.empty() &&
           kd::test::DragKnobUntil(server, program.Pid(), "^Screen Container$", 210, 42, {30, 10}, [&] {
             const std::string now = knob();
             return !now.empty() && now != before;
           });
  }

  // Switched on again, until the tone is heard through the plug-in: it has played many blocks, each
  // reading some of it back.
  bool PowerOnAndPlay(Program& program) {
    if (!Power(program) ||
        !WaitPatiently([&] { return Count("[OK] MASTER POWERED") == 2 || program.Ended(); }) ||
        program.Ended())
      return false;
    kd::test::Tape tape(server, folder / "powered.raw");
    return WaitPatiently([&] { return tape.Tone().has_value() || program.Ended(); }) && !program.Ended();
  }

  void Shot(const char* name) {
    if (const char* dir = getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(dir) + "/" + name + ".png"});
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-at-rest-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
};

// The n-th cell of the plug-in module's saved state, in display units; empty when missing.
std::string SavedCell(const fs::path& song, int n) {
  TiXmlDocument file;
  if (!file.LoadFile(song.string().c_str())) return {};
  const TiXmlElement* data =
      file.RootElement() ? file.RootElement()->FirstChildElement("KD-data-section") : nullptr;
  const TiXmlElement* configs = data ? data->FirstChildElement("module-configs") : nullptr;
  for (const TiXmlElement* config = configs ? configs->FirstChildElement("module-config") : nullptr; config;
       config = config->NextSiblingElement("module-config")) {
    if (!config->Attribute("uid") || std::string(config->Attribute("uid")) != "11") continue;
    const TiXmlElement* state = config->FirstChildElement("module-state");
    const TiXmlElement* full = state ? state->FirstChildElement("full-state") : nullptr;
    const TiXmlElement* cell = full ? full->FirstChildElement("pdata") : nullptr;
    for (int i = 0; cell && i < n; ++i) cell = cell->NextSiblingElement("pdata");
    return cell && cell->Attribute("value") ? cell->Attribute("value") : "";
  }
  return {};
}

// The plug-in's "Tone" knob turned on its panel with the power off is saved; switched on, the plug-in plays
// with it, and saved again the file still holds it.
TEST_F(PluginAtRest, AKnobTurnedWithThePowerOffReachesThePlugInAtPowerOn) {
  std::unique_ptr<Program> program = StartPoweredOff();
  ASSERT_NE(program, nullptr);
  // Turned until the saved file holds another value than the 50 % it starts at.
  std::string turned;
  ASSERT_TRUE(WaitPatiently([&] {
    if (!TurnTone(*program) || !Save(*program)) return program->Ended();
    turned = SavedCell(song, 2);
    return !turned.empty() && turned != "50";
  })) << Diagnosis(*program);
  ASSERT_FALSE(program->Ended()) << Diagnosis(*program);
  Shot("turned");
  ASSERT_TRUE(PowerOnAndPlay(*program)) << Diagnosis(*program);
  ASSERT_TRUE(Save(*program)) << Diagnosis(*program);
  EXPECT_EQ(SavedCell(song, 2), turned);
  Shot("powered");
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis(*program);
}

// Not saved before the power comes on: the first blocks read the plug-in back, and find the knob's value
// in it.
TEST_F(PluginAtRest, AKnobTurnedWithThePowerOffIsNotReadBackOverAtPowerOn) {
  std::unique_ptr<Program> program = StartPoweredOff();
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(TurnTone(*program));
  ASSERT_TRUE(PowerOnAndPlay(*program)) << Diagnosis(*program);
  ASSERT_TRUE(Save(*program)) << Diagnosis(*program);
  const std::string saved = SavedCell(song, 2);
  EXPECT_FALSE(saved.empty());
  EXPECT_NE(saved, "50");
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis(*program);
}

}  // namespace
