// What the real program saves for what a user makes new: a blank document with a master, and an External
// MIDI Gear that a live file names without its state.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;
using kd::test::WriteConfiguration;

fs::path Folder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / (name + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::remove(DataFolder() / "error_log.xml");
  return folder;
}

bool Logged(const std::string& text) {
  return ReadFile(DataFolder() / "error_log.xml").find(text) != std::string::npos;
}

std::string Diagnosis(Program& program) {
  return program.Output() + ReadFile(DataFolder() / "error_log.xml");
}

// Sends keys to the program's main window once it is shown and active.
bool KeysToMainWindow(const kd::test::XServer& server, Program& program, const std::string& keys) {
  return kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda"), {keys});
}

const TiXmlElement* Child(const TiXmlElement* element, const char* name) {
  return element ? element->FirstChildElement(name) : nullptr;
}

// Today's date, as a document records its creation.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// File > New, a master from the Patch menu, File > Save under a new name: the file holds the twelve-tone
// scale at 440 Hz, as a reloaded document does, the author that the settings name for new documents and
// the day it was made.
TEST(NewDocument, TheFirstSaveHoldsTheDefaultScaleAuthorAndDate) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = Folder("korvanda-new-document-");
  const fs::path saved = folder / "fresh.kdl";
  WriteConfiguration(
      "<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
      "<CORE-DefaultAuthorName string=\"Ana Lopes\"/>");

  const std::string day_before = Today();
  Program program(server, {}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  auto ended = [&] { return program.Ended(); };
  ASSERT_TRUE(WaitReady(program)) << Diagnosis(program);
  ASSERT_TRUE(WaitPatiently([&] {
    KeysToMainWindow(server, program, "ctrl+n");
    return Logged("[OK] CREATED BLANK DOCUMENT") || ended();
  })) << Diagnosis(program);
  // Patch > New module > KD master > its first entry, then File > Save: the first save asks for the name.
  // Keys that reach the window while it is still busy are lost: the steps go again until the saved file
  // holds the master.
  kd::test::WindowAnswerer windows(server, program.Pid());
  const std::string dialog = "^Save Korvanda document as\\.\\.\\.$";
  ASSERT_TRUE(WaitPatiently([&] {
    KeysToMainWindow(server, program, "Escape");
    KeysToMainWindow(server, program, "alt+p");
    server.Run({"xdotool", "key", "--clearmodifiers", "--delay", "400", "n", "m", "Return"});
    if (!fs::exists(saved)) {
      KeysToMainWindow(server, program, "ctrl+s");
      if (windows.WaitForWindow(dialog, [&] { return ended(); }).empty()) return ended();
      windows.Answer(dialog, saved.string(), "Return", ended);
      // The answer comes back before the file is written.
      WaitPatiently([&] { return fs::exists(saved) || ended(); });
    } else {
      const auto before = fs::last_write_time(saved);
      WaitPatiently([&] {
        KeysToMainWindow(server, program, "ctrl+s");
        return fs::last_write_time(saved) != before || ended();
      });
    }
    return ReadFile(saved).find("type=\"MASTER\"") != std::string::npos || ended();
  })) << Diagnosis(program);
  ASSERT_FALSE(ended()) << Diagnosis(program);
  const std::string day_after = Today();

  TiXmlDocument file;
  ASSERT_TRUE(WaitPatiently([&] { return file.LoadFile(saved.string().c_str()); }));
  const TiXmlElement* info = Child(file.RootElement(), "file-info");
  ASSERT_NE(Child(info, "author"), nullptr) << ReadFile(saved);
  EXPECT_STREQ(Child(info, "author")->Attribute("base64"), "QW5hIExvcGVz");  // "Ana Lopes"
  ASSERT_NE(Child(info, "creation"), nullptr) << ReadFile(saved);
  EXPECT_THAT(Child(info, "creation")->Attribute("date"), testing::AnyOf(day_before, day_after));
  const TiXmlElement* data = Child(file.RootElement(), "KD-data-section");
  const TiXmlElement* master = Child(Child(Child(file.RootElement(), "patch"), "module-list"), "module");
  ASSERT_NE(master, nullptr) << ReadFile(saved);
  EXPECT_STREQ(master->Attribute("type"), "MASTER");
  const TiXmlElement* scale = Child(data, "musical-scale");
  ASSERT_NE(scale, nullptr) << ReadFile(saved);
  for (const auto& [name, value] : {std::pair{"root", "3"}, std::pair{"a4", "440"}, std::pair{"notes", "12"},
                                    std::pair{"total", "128"}, std::pair{"root4", "60"}})
    EXPECT_STREQ(scale->Attribute(name), value) << name;
  EXPECT_STREQ(Child(scale, "musical-mode")->Attribute("mask"), "111111111111");
  std::vector<std::string> names;
  for (const TiXmlElement* note = Child(Child(scale, "notes"), "note"); note;
       note = note->NextSiblingElement("note"))
    names.emplace_back(note->Attribute("name"));
  ASSERT_EQ(names.size(), 128u);
  EXPECT_EQ(names[0], "C-1");
  EXPECT_EQ(names[69], "A4");
  EXPECT_EQ(names[127], "G9");

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << Diagnosis(program);
  fs::remove_all(folder);
}

// A live file names an External MIDI Gear without its state; played and saved, the gear keeps the first
// device and channel: its full state stores both as shown, 1, like its first program.
TEST(NewDocument, AGearWithoutItsStateStaysOnTheFirstDeviceAndChannel) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = Folder("korvanda-gear-");
  const fs::path song = folder / "gear.kdl";
  std::string text = ReadFile(kd::test::ExamplesFolder() / "demo.kdl");
  const std::string tone = "<module uid=\"10\"";
  text.insert(
      text.find(tone),
      "<module uid=\"11\" type=\"INTERNAL\" cname=\"EXTMIDIGEAR\" uname=\"Gear\" cuid=\"0\" iports=\"0\" "
      "oports=\"0\" cports=\"175\" nports=\"1\" wrapper=\"0\" version_hi=\"1\" version_lo=\"1\" "
      "exec_weight=\"0\" pmode=\"0\" x=\"300\" y=\"60\" />\n            ");
  std::ofstream(song) << text;
  // The silent clock-paced device plays the song; quitting asks nothing.
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");

  Program program(server, {"-POWER", song.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  auto ended = [&] { return program.Ended(); };
  ASSERT_TRUE(WaitReady(program)) << Diagnosis(program);
  ASSERT_TRUE(WaitLogged(program, "MASTER POWERED")) << Diagnosis(program);
  const auto before = fs::last_write_time(song);
  ASSERT_TRUE(WaitPatiently([&] {
    KeysToMainWindow(server, program, "ctrl+s");
    return fs::last_write_time(song) != before || ended();
  })) << Diagnosis(program);

  TiXmlDocument file;
  ASSERT_TRUE(WaitPatiently([&] { return file.LoadFile(song.string().c_str()); }));
  const TiXmlElement* config = Child(Child(file.RootElement(), "KD-data-section"), "module-configs");
  for (config = Child(config, "module-config"); config;
       config = config->NextSiblingElement("module-config")) {
    if (config->Attribute("uid") && std::string(config->Attribute("uid")) == "11") break;
  }
  ASSERT_NE(config, nullptr) << ReadFile(song);
  std::vector<std::string> values;
  for (const TiXmlElement* cell = Child(Child(Child(config, "module-state"), "full-state"), "pdata"); cell;
       cell = cell->NextSiblingElement("pdata"))
    values.emplace_back(cell->Attribute("value") ? cell->Attribute("value") : "");
  ASSERT_EQ(values.size(), 175u);
  EXPECT_EQ(values[0], "1") << "Program";
  EXPECT_EQ(values[9], "1") << "Device";
  EXPECT_EQ(values[10], "1") << "Channel";

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << Diagnosis(program);
  fs::remove_all(folder);
}

}  // namespace
