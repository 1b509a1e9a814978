// The patch bay of the real program, driven with the mouse as a user drives it: the box popup's Disconnect
// chosen with and without Ctrl or Shift held, what the saved song then links.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;
using Link = std::tuple<int, int, int, int>;  // src_uid, spin, dest_uid, dpin

// The master's first input through First (10) and Second (11) to its first output. The two boxes are alike
// and level, 300 units apart: the bay centres them, First 150 pixels left of its middle.
kd::test::SongBuilder Chain() {
  return kd::test::SongBuilder("Chain")
      .Inputs("1")
      .Outputs("1")
      .Module(10, kd::test::kGainModule, "First", 0, 0)
      .Module(11, kd::test::kGainModule, "Second", 300, 0)
      .Link(10, 0, 0, 0)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0);
}

std::vector<Link> SavedLinks(const std::string& song) {
  static const std::regex link(
      R"re(<patch-link src_uid="(\d+)" spin="(\d+)" dest_uid="(\d+)" dpin="(\d+)")re");
  std::vector<Link> links;
  for (std::sregex_iterator at(song.begin(), song.end(), link), end; at != end; ++at) {
    links.emplace_back(std::stoi((*at)[1]), std::stoi((*at)[2]), std::stoi((*at)[3]), std::stoi((*at)[4]));
  }
  return links;
}

class PatchBay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-bay-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    kd::test::EmptyUserFolder();
    kd::test::WriteConfiguration(
        "<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(folder_);
  }

  fs::path Song() const { return folder_ / "chain.kdl"; }
  std::string Diagnosis() const { return program_->Output() + ReadFile(DataFolder() / "error_log.xml"); }

  // The program on a fresh copy of the song; the id of its main window, empty when it never came.
  std::string Start() {
    Chain().Write(Song());
    fs::remove(DataFolder() / "error_log.xml");
    program_ = std::make_unique<Program>(server_, std::vector<std::string>{Song().string()},
                                         folder_ / "program.txt");
    windows_ = std::make_unique<kd::test::WindowAnswerer>(server_, program_->Pid());
    if (!WaitPatiently([&] {
          return ReadFile(DataFolder() / "error_log.xml").find("[GUI] READY") != std::string::npos ||
                 program_->Ended();
        }))
      return {};
    return windows_->WaitForWindow("^Korvanda - Chain - chain\\.kdl$", [&] { return program_->Ended(); });
  }
  void Stop() {
    if (!program_) return;
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
    program_.reset();
  }

  std::string Xdotool(const std::vector<std::string>& arguments) const {
    return kd::test::Xdotool(server_, arguments);
  }

  kd::test::XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  std::unique_ptr<kd::test::WindowAnswerer> windows_;
  fs::path folder_;
  std::unique_ptr<Program> program_;
};

// From the links (10,0,0,0), (11,0,10,0), (0,0,11,0): Disconnect on First bridges it out, so that the
// master's input feeds Second; with Ctrl or Shift held as it is chosen, First is only unplugged.
TEST_F(PatchBay, TheBoxPopupsDisconnectBridgesOutOrWithCtrlOrShiftOnlyUnplugs) {
  struct Case {
    const char* key;  // held while Disconnect is clicked; empty: none
    std::vector<Link> links;
  };
  const Case cases[] = {
      {"", {{11, 0, 0, 0}, {0, 0, 11, 0}}}, {"ctrl", {{0, 0, 11, 0}}}, {"shift", {{0, 0, 11, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.key ? c.key : "no key");
    const std::string main = Start();
    ASSERT_FALSE(main.empty()) << Diagnosis();
    const auto [width, height] = kd::test::WindowSize(server_, main);
    // The bay fills the window right of the 300-pixel modules tree, between the menu bar and the scroll
    // bar; a box's picture sits 16 pixels above the middle of the zone around it, its name below.
    const int bay_middle_x = (300 + width - 16) / 2;
    const int bay_middle_y = (19 + height - 42) / 2;
    const std::string popup = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] { kd::test::ClickIn(server_, main, bay_middle_x - 150 + 8, bay_middle_y - 4, 3); },
        [&] { return program_->Ended(); });
    ASSERT_FALSE(popup.empty()) << Diagnosis();
    // Disconnect is the entry above the last separator and Delete, the last.
    const auto [popup_width, popup_height] = kd::test::WindowSize(server_, popup);
    ASSERT_GT(popup_height, 100) << "not the box popup";
    if (*c.key) Xdotool({"keydown", c.key});
    Xdotool({"mousemove", "--window", popup, "40", std::to_string(popup_height - 35), "click", "1"});
    // The key is let go once the popup has closed, as a hand lets it go after the click.
    EXPECT_TRUE(WaitPatiently([&] { return !windows_->Shown(popup); }));
    if (*c.key) Xdotool({"keyup", c.key});

    const std::string before = ReadFile(Song());
    kd::test::SendKeys(server_, main, {"ctrl+s"});
    ASSERT_TRUE(WaitPatiently([&] { return ReadFile(Song()) != before || program_->Ended(); }));
    EXPECT_THAT(SavedLinks(ReadFile(Song())), testing::UnorderedElementsAreArray(c.links));
    Stop();
  }
}

}  // namespace
