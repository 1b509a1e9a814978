// What a user sets on a panel is what the real program saves and shows again after a restart: the master's
// tempo raised with its panel's plus key and the demo tone's knob turned, Ctrl+S, the program ended and
// started again on the file.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;
using kd::test::WriteConfiguration;

std::string Diagnosis(Program& program) {
  return program.Output() + ReadFile(DataFolder() / "error_log.xml");
}

bool Logged(const std::string& text) {
  return ReadFile(DataFolder() / "error_log.xml").find(text) != std::string::npos;
}

// Runs xdotool on the program's visible window of that title: activates it, then the rest.
bool OnWindow(const kd::test::XServer& server, Program& program, const std::string& title,
              const std::vector<std::string>& rest) {
  return kd::test::OnWindow(server, program.Pid(), title, rest);
}

// An attribute of a module's saved state: the first child of that name in its "module-config" (a path of
// names below it) and the attribute there; empty when any is missing.
std::string SavedState(const fs::path& song, const std::string& uid, std::initializer_list<const char*> path,
                       const char* attribute) {
  TiXmlDocument file;
  if (!file.LoadFile(song.string().c_str())) return {};
  const TiXmlElement* data =
      file.RootElement() ? file.RootElement()->FirstChildElement("KD-data-section") : nullptr;
  const TiXmlElement* configs = data ? data->FirstChildElement("module-configs") : nullptr;
  for (const TiXmlElement* config = configs ? configs->FirstChildElement("module-config") : nullptr; config;
       config = config->NextSiblingElement("module-config")) {
    if (!config->Attribute("uid") || config->Attribute("uid") != uid) continue;
    const TiXmlElement* element = config;
    for (const char* name : path) element = element ? element->FirstChildElement(name) : nullptr;
    return element && element->Attribute(attribute) ? element->Attribute(attribute) : "";
  }
  return {};
}

// The master's tempo; the demo tone's first knob, its level.
std::string SavedTempo(const fs::path& song) { return SavedState(song, "0", {"clock-state"}, "tempo"); }
std::string SavedLevel(const fs::path& song) {
  return SavedState(song, "10", {"module-state", "full-state", "pdata"}, "value");
}

// Starts the program powered and in edit mode, the screens shown, on the song, and waits for its master to
// play.
std::unique_ptr<Program> Play(const kd::test::XServer& server, const fs::path& song, const fs::path& output) {
  fs::remove(DataFolder() / "error_log.xml");
  auto program =
      std::make_unique<Program>(server, std::vector<std::string>{"-POWER", "-EDIT", song.string()}, output);
  if (program->Pid() <= 0) return nullptr;
  if (!WaitPatiently([&] { return Logged("MASTER POWERED") || program->Ended(); }) || program->Ended())
    return nullptr;
  return program;
}

// Ctrl+S on the screens until the file is written again.
bool Save(const kd::test::XServer& server, Program& program, const fs::path& song) {
  const auto before = fs::last_write_time(song);
  return WaitPatiently([&] {
           OnWindow(server, program, "^Screen Container$", {"key", "--clearmodifiers", "ctrl+s"});
           return fs::last_write_time(song) != before || program.Ended();
         }) &&
         !program.Ended();
}

TEST(SavedSettings, ATempoAndAKnobSetOnTheirPanelsComeBackAfterARestart) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-saved-settings-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path song = folder / "song.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song);
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  ASSERT_EQ(SavedTempo(song), "");  // the demo names no tempo: the clock's 120

  std::string tempo, level;
  {
    std::unique_ptr<Program> program = Play(server, song, folder / "first.txt");
    ASSERT_NE(program, nullptr) << ReadFile(folder / "first.txt") << ReadFile(DataFolder() / "error_log.xml");
    // The master's panel sits at the top left of the first screen, its tempo's plus key at (476, 60). A
    // panel takes no click before it is powered, a little after the master: the key is pressed once and
    // the document saved until the file holds another tempo. Each press adds one beat a minute.
    ASSERT_TRUE(WaitPatiently([&] {
      OnWindow(server, *program, "^Screen Container$",
               {"mousemove", "--window", "%1", "476", "60", "click", "1"});
      return Save(server, *program, song) && SavedTempo(song) != "120";
    })) << Diagnosis(*program);
    if (const char* shot = getenv("KORVANDA_SHOT")) server.Run({"import", "-window", "root", shot});
    tempo = SavedTempo(song);
    ASSERT_TRUE(!tempo.empty() && std::all_of(tempo.begin(), tempo.end(), [](char c) {
      return std::isdigit(c);
    })) << tempo;
    EXPECT_GT(std::stoi(tempo), 120);
    // The tone's first knob, at (113, 294), dragged up. A drag whose moves a loaded machine delivered before
    // the press is lost, as a user's would be: it is dragged again until the file holds another level.
    const std::string before = SavedLevel(song);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(
        kd::test::DragKnobUntil(server, program->Pid(), "^Screen Container$", 113, 294, {280, 260},
                                [&] { return Save(server, *program, song) && SavedLevel(song) != before; }))
        << Diagnosis(*program);
    level = SavedLevel(song);
    EXPECT_NE(level, before);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << Diagnosis(*program);
  }
  // Started again on the file, the program plays at that tempo: saved again, the file still holds it.
  {
    std::unique_ptr<Program> program = Play(server, song, folder / "second.txt");
    ASSERT_NE(program, nullptr) << ReadFile(folder / "second.txt")
                                << ReadFile(DataFolder() / "error_log.xml");
    ASSERT_TRUE(Save(server, *program, song)) << Diagnosis(*program);
    EXPECT_EQ(SavedTempo(song), tempo);
    EXPECT_EQ(SavedLevel(song), level);
    if (const char* shot = getenv("KORVANDA_SHOT_AGAIN")) server.Run({"import", "-window", "root", shot});
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << Diagnosis(*program);
  }
  fs::remove_all(folder);
}

}  // namespace
