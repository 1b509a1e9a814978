// What the real program saves for a song it opened and was not asked to change: the same elements and
// values, but for what a save always writes anew (the version, the date, the sizes of the monitors in use).
// Once saved straight after the load, once after the power went on and off.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

std::string Log() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
}
bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

// The file as lines, one per element in document order: its path from the root and its attributes. What a
// save writes anew is left out: the version, the date, the sizes of the monitors in use, and what a module's
// entry takes from the module itself (its port counts and version).
void Flatten(const TiXmlElement* element, const std::string& parent, std::vector<std::string>& lines) {
  const std::string path = parent + "/" + element->Value();
  static const std::set<std::string> kFromTheModule = {"iports", "oports",     "cports",
                                                       "nports", "version_hi", "version_lo"};
  std::string line = path;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    const std::string name = a->Name();
    if (path.find('/', 1) == std::string::npos && name == "version") continue;
    if (path.ends_with("/creation") && name == "date") continue;
    if (path.ends_with("/monitors/monitor") && (name == "width" || name == "height")) continue;
    if (path.ends_with("/module-list/module") && kFromTheModule.count(name)) continue;
    std::string value = a->Value();
    // A module that is not there comes back under its class name in upper case.
    if (path.ends_with("/module-list/module") && name == "cname")
      for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line += " " + name + "=\"" + value + "\"";
  }
  lines.push_back(line);
  for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    Flatten(child, path, lines);
}

const TiXmlElement* ModuleList(const TiXmlDocument& document) {
  const TiXmlElement* patch =
      document.RootElement() ? document.RootElement()->FirstChildElement("patch") : nullptr;
  return patch ? patch->FirstChildElement("module-list") : nullptr;
}

// What the opened file holds and the saved one lacks: a value lost or changed by the load and the save. A
// module entry without a wrapper comes back with the one the load chose for it.
std::string Lost(const std::string& opened_text, const std::string& saved_text,
                 const std::vector<std::string>& rewritten) {
  TiXmlDocument opened, saved;
  opened.Parse(opened_text.c_str());
  saved.Parse(saved_text.c_str());
  if (!opened.RootElement() || !saved.RootElement()) return "unreadable:\n" + saved_text;
  const TiXmlElement* saved_modules = ModuleList(saved);
  if (const TiXmlElement* modules = ModuleList(opened)) {
    for (TiXmlElement* module = const_cast<TiXmlElement*>(modules->FirstChildElement()); module;
         module = module->NextSiblingElement()) {
      if (!module->Attribute("wrapper") || std::string(module->Attribute("wrapper")) != "") continue;
      module->RemoveAttribute("wrapper");
      for (TiXmlElement* other =
               const_cast<TiXmlElement*>(saved_modules ? saved_modules->FirstChildElement() : nullptr);
           other; other = other->NextSiblingElement())
        if (other->Attribute("uid") && module->Attribute("uid") &&
            std::string(other->Attribute("uid")) == module->Attribute("uid"))
          other->RemoveAttribute("wrapper");
    }
  }
  std::vector<std::string> before, after;
  Flatten(opened.RootElement(), "", before);
  Flatten(saved.RootElement(), "", after);
  std::string out;
  for (const std::string& line : before) {
    if (std::find(after.begin(), after.end(), line) != after.end()) continue;
    if (std::any_of(rewritten.begin(), rewritten.end(),
                    [&](const std::string& part) { return line.find(part) != std::string::npos; }))
      continue;
    out += line + "\n";
  }
  return out;
}

fs::path SourceFolder() { return fs::path(__FILE__).parent_path().parent_path(); }

struct Song {
  const char* name;
  fs::path file;
  // The entries of the file that a load reads as something else, and a save therefore writes anew.
  std::vector<std::string> rewritten;
};

class SaveFidelity : public testing::TestWithParam<Song> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::remove_all(folder);
    fs::create_directories(folder);
    kd::test::EmptyUserFolder();
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
    song = folder / GetParam().file.filename();
    fs::copy_file(GetParam().file, song);
  }
  void TearDown() override {
    if (program && !program->Ended()) {
      kill(program->Pid(), SIGTERM);
      program->Wait();
    }
    fs::remove_all(folder);
  }

  std::string Diagnosis() const { return (program ? program->Output() : std::string()) + Log(); }
  bool Ended() const { return !program || program->Ended(); }

  void Start(bool power) {
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    std::vector<std::string> arguments{"-EDIT"};
    if (power) arguments.push_back("-POWER");
    arguments.push_back(song.string());
    program = std::make_unique<Program>(server, arguments, folder / "program.txt");
    ASSERT_GT(program->Pid(), 0);
    const bool ready = WaitReady(*program);
    if (!ready) Shot(std::string(GetParam().name) + ", never ready");
    ASSERT_TRUE(ready) << Diagnosis();
  }

  void Shot(const std::string& name) const {
    if (const char* shots = getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }

  // Whether the screen's square of 24 pixels at that place is lit green, as the power switch is while the
  // power is on: more than 20 of its pixels bright green.
  bool Green(int x, int y) const {
    std::istringstream pixels(
        server.Output({"import", "-window", "root", "-crop",
                       "24x24+" + std::to_string(x) + "+" + std::to_string(y), "txt:-"}));
    int lit = 0;
    for (std::string line; std::getline(pixels, line);) {
      int red = 0, green = 0, blue = 0;
      const size_t at = line.find('(');
      if (at != std::string::npos && std::sscanf(line.c_str() + at, "(%d,%d,%d", &red, &green, &blue) == 3 &&
          green > 150 && green > red + 60 && green > blue + 40)
        ++lit;
    }
    return lit > 20;
  }

  // Ctrl+S to the main window, which edit mode shows as the menu strip under the pointer at the top edge,
  // until the file has been written again.
  void Save() {
    const auto before = fs::last_write_time(song);
    ASSERT_TRUE(WaitPatiently([&] {
      server.Run({"xdotool", "mousemove", "--sync", "640", "1", "sleep", "0.3", "mousemove", "640", "3"});
      kd::test::SendKeys(server, kd::test::VisibleWindow(server, program->Pid(), "^Korvanda - "), {"ctrl+s"});
      return (fs::last_write_time(song) != before && Logged("[OK] SAVED DOCUMENT")) || Ended();
    })) << Diagnosis();
    ASSERT_FALSE(Ended()) << Diagnosis();
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-fidelity-" + std::to_string(getpid()));
  fs::path song;
  std::unique_ptr<Program> program;
};

TEST_P(SaveFidelity, ASaveStraightAfterTheLoadKeepsEveryValue) {
  const std::string opened = ReadFile(song);
  Start(false);
  if (HasFatalFailure()) return;
  Save();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Lost(opened, ReadFile(song), GetParam().rewritten), "") << ReadFile(song);
  // The monitor's size is the one in use at the save: 800 pixels hold 19 rows of 42, whatever the file said.
  TiXmlDocument saved;
  saved.Parse(ReadFile(song).c_str());
  const TiXmlElement* data =
      saved.RootElement() ? saved.RootElement()->FirstChildElement("KD-data-section") : nullptr;
  const TiXmlElement* monitors = data ? data->FirstChildElement("monitors") : nullptr;
  const TiXmlElement* monitor = monitors ? monitors->FirstChildElement("monitor") : nullptr;
  ASSERT_NE(monitor, nullptr) << ReadFile(song);
  EXPECT_STREQ(monitor->Attribute("height"), "19");
}

TEST_P(SaveFidelity, ThePowerOnAndOffChangesNothingSaved) {
  const std::string opened = ReadFile(song);
  Start(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitPatiently([&] { return Logged("MASTER POWERED") || Ended(); })) << Diagnosis();
  EXPECT_TRUE(WaitPatiently([&] { return Green(1226, 769) || Ended(); })) << Diagnosis();
  Shot(std::string(GetParam().name) + ", powered");
  // The power switch at the bottom right of the first screen.
  ASSERT_TRUE(WaitPatiently([&] {
    kd::test::OnWindow(server, program->Pid(), "^Screen Container$",
                       {"mousemove", "--window", "%1", "1238", "781", "click", "1"});
    return WaitPatiently([&] { return Logged("STOPING WAVE ENGINE") || Ended(); });
  })) << Diagnosis();
  // Once the power is off, the switch no longer shows green.
  EXPECT_TRUE(WaitPatiently([&] { return !Green(1226, 769) || Ended(); })) << Diagnosis();
  Shot(std::string(GetParam().name) + ", power off");
  Save();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Lost(opened, ReadFile(song), GetParam().rewritten), "") << ReadFile(song);
}

// A file without a document clock gets the master's; a second module of the same name is renamed "Pan (2)";
// a timecode format beyond the 14 known takes the configured default; the monitors' count is that of the
// monitors in use; a panel of no module, or on a screen past the eighth, is not placed.
INSTANTIATE_TEST_SUITE_P(
    Songs, SaveFidelity,
    testing::Values(Song{"demo", SourceFolder().parent_path() / "examples" / "demo.kdl", {}},
                    Song{"current",
                         SourceFolder() / "support/core/livefiles/current.kdl",
                         {"clock-links masterclk=\"none\"",
                          "uid=\"12\" type=\"INTERNAL\" cname=\"STPAN\" uname=\"Pan\""}},
                    Song{"missing",
                         SourceFolder() / "support/core/livefiles/missing.kdl",
                         {"clock-links masterclk=\"none\"", "timecode format=\"20\"", "monitors count=\"2\"",
                          "module-gui uid=\"99\"", "screen=\"9\""}}),
    [](const testing::TestParamInfo<Song>& info) { return std::string(info.param.name); });

}  // namespace
