// A song whose plug-in has gone from its folder, in the real program: the song opens with a stand-in that
// keeps the plug-in's entry, its state, its part of the song's scene, its place in a presets link and the
// controller that picks its presets, the user is told which module is missing, a save keeps them all, and
// once the plug-in is back in its folder the song plays through it again as it did before.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The tone into the plug-in and from it to both outputs; a scene holds both modules, and so does a presets
// link; a controller picks the plug-in's presets.
kd::test::SongBuilder Song() {
  return kd::test::SongBuilder("Missing")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 120, 60)
      .Module(11, kd::test::kChunksPlugin, "Keeper", 320, 60)
      .Link(11, 0, 10, 0)
      .Link(11, 1, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 1)
      .Section(
          "<scene-snapshots asid=\"127\"><scene-snapshot name=\"Verse\" sid=\"0\" count=\"2\">"
          "<preset uid=\"10\"><pdata value=\"-12\" /><pdata value=\"550\" /><pdata value=\"0\" /></preset>"
          "<preset uid=\"11\"><pdata value=\"2\" /><pdata value=\"0.25\" /><pdata value=\"0.75\" />"
          "<pdata value=\"0.125\" /><pdata value=\"0\" /></preset></scene-snapshot></scene-snapshots>")
      .Section(
          "<presets-links><presets-link name=\"Both\"><link-member uid=\"10\" /><link-member uid=\"11\" />"
          "</presets-link></presets-links>")
      .Section(
          "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"11\" chan=\"0\" type=\"0\" source=\"1\" "
          "index=\"20\" /></MIDI-mappings>");
}

class MissingPlugin : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder / "away");
    kd::test::CopyTestPlugin("chunks", folder / "vst");
    Song().Write(song);
    kd::test::EmptyUserFolder();
    kd::test::WritePluginConfiguration(folder / "vst",
                                       "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::unique_ptr<kd::test::Program> Start(const std::string& name) {
    return std::make_unique<kd::test::Program>(
        server, std::vector<std::string>{"-POWER", song.string()}, folder / (name + ".txt"),
        kd::test::ProgramPath(), std::vector<std::string>{kd::test::PluginSearch(folder / "vst")});
  }

  // Saves with the keyboard shortcut from the main window and waits until the file has changed.
  bool Save(const kd::test::Program& program) {
    const auto before = fs::last_write_time(song);
    const std::string before_text = ReadFile(song);
    return WaitPatiently([&] {
      kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "Korvanda"), {"ctrl+s"});
      return fs::last_write_time(song) != before || ReadFile(song) != before_text;
    });
  }

  // The tone heard at the sink while the program plays.
  std::optional<std::pair<double, double>> Heard(kd::test::Program& program, const std::string& name) {
    kd::test::Tape tape(server, folder / (name + ".raw"));
    std::optional<std::pair<double, double>> tone;
    WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program.Ended(); });
    return tone;
  }

  // The module's entry and its state as a saved song holds them.
  static std::string Entry(const std::string& saved) {
    std::smatch found;
    return std::regex_search(saved, found, std::regex("<module uid=\"11\"[^>]*/>")) ? found.str() : "";
  }
  static std::string State(const std::string& saved) {
    std::smatch found;
    return std::regex_search(saved, found, std::regex("<module-config uid=\"11\"[^]*?</module-config>"))
               ? found.str()
               : "";
  }
  static std::string Scene(const std::string& saved) {
    std::smatch found;
    return std::regex_search(saved, found, std::regex("<scene-snapshots[^]*?</scene-snapshots>"))
               ? found.str()
               : "";
  }
  static std::string Mappings(const std::string& saved) {
    std::smatch found;
    return std::regex_search(saved, found, std::regex("<MIDI-mappings[^]*?</MIDI-mappings>")) ? found.str()
                                                                                              : "";
  }
  static std::string Links(const std::string& saved) {
    std::smatch found;
    return std::regex_search(saved, found, std::regex("<presets-links[^]*?</presets-links>")) ? found.str()
                                                                                              : "";
  }

  static std::string Logs() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-missing-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
  const fs::path plugin = folder / "vst" / "chunks.so";
};

TEST_F(MissingPlugin, OpensWithAStandInKeepsItsStateThroughASaveAndPlaysAgainWhenItIsBack) {
  // Present: the tone passes through the plug-in, and the save writes its entry, its chunk, the scene, the
  // link and the controller.
  std::string entry, state, scene, links, mappings;
  {
    const std::unique_ptr<kd::test::Program> program = Start("present");
    ASSERT_GT(program->Pid(), 0);
    const std::optional<std::pair<double, double>> tone = Heard(*program, "present");
    ASSERT_TRUE(tone) << program->Output() << Logs();
    EXPECT_NEAR(tone->first, 444.0, 4.0);
    EXPECT_NEAR(tone->second, 444.0, 4.0);
    ASSERT_TRUE(Save(*program)) << Logs();
    const std::string saved = ReadFile(song);
    entry = Entry(saved);
    state = State(saved);
    scene = Scene(saved);
    links = Links(saved);
    mappings = Mappings(saved);
    EXPECT_THAT(entry, testing::HasSubstr("type=\"VST\" cname=\"CHUNKS\""));
    EXPECT_THAT(state, testing::HasSubstr("uid=\"11\""));
    EXPECT_THAT(scene, testing::HasSubstr("count=\"2\""));
    EXPECT_THAT(scene, testing::HasSubstr("<preset uid=\"11\""));
    EXPECT_THAT(links, testing::HasSubstr("<link-member uid=\"11\" />"));
    EXPECT_THAT(mappings, testing::HasSubstr("<MIDI-mapping uid=\"11\""));
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }
  ASSERT_FALSE(entry.empty());
  ASSERT_FALSE(state.empty());
  // The song as saved after the first program's gain had been turned to 0.25, 0.75 and 0.125: the bank's
  // chunk is a 'B' and the four programs' three floats.
  const std::string unchanged = "QgAAAD8AAAA/AAAAPwAAAD8AAAA/AAAAPwAAAD8AAAA/AAAAPwAAAD8AAAA/AAAAPw==";
  const std::string turned = "QgAAgD4AAEA/AAAAPgAAAD8AAAA/AAAAPwAAAD8AAAA/AAAAPwAAAD8AAAA/AAAAPw==";
  ASSERT_NE(state.find(unchanged), std::string::npos) << state;
  {
    std::string saved = ReadFile(song);
    saved.replace(saved.find(unchanged), unchanged.size(), turned);
    std::ofstream(song) << saved;
    state = State(saved);
  }

  // Gone: the user is told which module is missing; saved again, the entry, the state, the scene, the link
  // and the controller are as they were.
  fs::rename(plugin, folder / "away" / "chunks.so");
  {
    const std::unique_ptr<kd::test::Program> program = Start("gone");
    ASSERT_GT(program->Pid(), 0);
    const auto ended = [&] { return program->Ended(); };
    kd::test::WindowAnswerer windows(server, program->Pid());
    const std::string box = windows.WaitForWindow("^Missing module\\(s\\)$", ended);
    ASSERT_FALSE(box.empty()) << program->Output() << Logs();
    ASSERT_TRUE(windows.Answer("^Missing module\\(s\\)$", "Return", ended));
    ASSERT_TRUE(Save(*program)) << Logs();
    const std::string saved = ReadFile(song);
    EXPECT_EQ(Entry(saved), entry);
    EXPECT_EQ(State(saved), state);
    EXPECT_EQ(Scene(saved), scene);
    EXPECT_EQ(Links(saved), links);
    EXPECT_EQ(Mappings(saved), mappings);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }

  // Back: no question, the tone passes through it again, and the plug-in gives back the chunk it was given.
  fs::rename(folder / "away" / "chunks.so", plugin);
  {
    const std::unique_ptr<kd::test::Program> program = Start("back");
    ASSERT_GT(program->Pid(), 0);
    const std::optional<std::pair<double, double>> tone = Heard(*program, "back");
    ASSERT_TRUE(tone) << program->Output() << Logs();
    EXPECT_NEAR(tone->first, 444.0, 4.0);
    EXPECT_NEAR(tone->second, 444.0, 4.0);
    EXPECT_EQ(kd::test::WindowAnswerer(server, program->Pid())
                  .WaitForWindow("^Missing module\\(s\\)$", [] { return true; }),
              "");
    ASSERT_TRUE(Save(*program)) << Logs();
    EXPECT_EQ(State(ReadFile(song)), state);
    EXPECT_EQ(Scene(ReadFile(song)), scene);
    EXPECT_EQ(Links(ReadFile(song)), links);
    EXPECT_EQ(Mappings(ReadFile(song)), mappings);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }
}

}  // namespace
