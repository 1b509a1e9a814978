// The recorder's and the monitor's single sources, a module's one tap each, kept with the song in the real
// program: a song that names them, opened with the audio off and saved, still names them; opened again with
// the audio on, the recorder's window shows its source and a take holds that tap's tone alone.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The selection value of a single source, as the song holds it.
constexpr char kSingle[] = "3735943886";

// The two tones; the recorder's single source is the low tone's output (uid 10, its first slot), the
// monitor's the high tone's (uid 11).
std::string Song() {
  return TwoTonesSong("Sources", 444.0, 550.0)
      .Section(std::string("<record-groups gid=\"") + kSingle + "\" uid=\"10\" rhs=\"0\"/>")
      .Section(std::string("<monitor-groups gid=\"") + kSingle + "\" uid=\"11\" mhs=\"0\"/>")
      // Q toggles the recorder's "Record Enable" (global port 20).
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"14\" value=\"0\" uid=\"none\" cpid=\"20\" />"))
      .Text();
}

// The opening tag of a section of a saved song.
std::string Tag(const std::string& song, const std::string& name) {
  std::smatch found;
  return std::regex_search(song, found, std::regex("<" + name + "[^>]*>")) ? found.str() : std::string();
}

testing::Matcher<std::string> SingleSource(const char* uid, const char* slot) {
  return testing::AllOf(testing::ContainsRegex("gid=\"373594388[67]\""),
                        testing::HasSubstr(std::string("uid=\"") + uid + "\""),
                        testing::HasSubstr(std::string(slot) + "=\"0\""));
}

class SingleSourcesOnPulse : public ModuleShowOnPulse {};

TEST_F(SingleSourcesOnPulse, ASongOpenedWithTheAudioOffKeepsItsSingleSourcesWhenSaved) {
  const fs::path song = folder_ / "sources.kdl";
  std::ofstream(song) << Song();
  // Opened as from the desktop with the audio left off.
  std::string settings = ReadFile(ConfigurationFile());
  settings.insert(settings.rfind("</KD-config-document>"), "<CORE-AutoPowerOnLoad bool=\"0\"/>");
  std::ofstream(ConfigurationFile()) << settings;
  program_.emplace(server_, std::vector<std::string>{"-EDIT", song.string()}, folder_ / "program.txt");
  ASSERT_TRUE(WaitReady(*program_, [&] { return !VisibleWindow(server_, program_->Pid(), "^Screens \\[").empty(); }))
      << Log();
  ASSERT_TRUE(SaveLogged(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(Tag(saved, "record-groups"), SingleSource("10", "rhs")) << saved;
  EXPECT_THAT(Tag(saved, "monitor-groups"), SingleSource("11", "mhs")) << saved;
  Stop();

  // Opened again with the audio on, from the saved song: the recorder's window names the source, and a take
  // holds the low tone alone.
  std::string shown = settings;
  shown.insert(shown.rfind("</KD-config-document>"),
               "<REC-OutputBitdepth bitdepth=\"INT16\"/><GUI-FloatingWindows><GUI-FloatingWindow fwid=\"6\" "
               "xpos=\"40\" ypos=\"520\" visible=\"1\"/></GUI-FloatingWindows>");
  std::ofstream(ConfigurationFile()) << shown;
  fs::remove_all(RecordingsFolder());
  fs::create_directories(RecordingsFolder());
  CalibrateLetterKeys();
  ASSERT_NO_FATAL_FAILURE(Start(song));
  ASSERT_TRUE(WaitReady(*program_, [&] {
    return !VisibleWindow(server_, program_->Pid(), "^Screens \\[").empty() &&
           !VisibleWindow(server_, program_->Pid(), "^Audio Recorder : .+ - Low$").empty();
  })) << Log();
  const auto takes = [] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(RecordingsFolder())) found.push_back(entry.path());
    return found;
  };
  const auto press = [&] { SendKeys(server_, VisibleWindow(server_, program_->Pid(), "^Screens \\["), {"q"}); };
  press();
  ASSERT_TRUE(WaitPatiently([&] { return (takes().size() == 1 && fs::file_size(takes()[0]) > 100'000) || Ended(); }))
      << Log();
  press();
  const fs::path take = takes()[0];
  // Finished: the header names the file's length.
  ASSERT_TRUE(WaitPatiently([&] {
    const std::string bytes = ReadFile(take);
    return (bytes.size() > 8 && (uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16 |
                                 uint32_t(uint8_t(bytes[7])) << 24) == bytes.size() - 8) ||
           Ended();
  })) << Log();
  EXPECT_EQ(server_.Output({"soxi", "-c", take.string()}), "1\n");
  const std::string stat = server_.Output({"sh", "-c", "sox '" + take.string() + "' -n stat 2>&1"});
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 444.0, 6.0) << stat;
  Stop();
}

}  // namespace
}  // namespace kd::test
