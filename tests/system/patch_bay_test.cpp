// The patch bay of the real program, driven with the mouse and the keys as a user drives it while preparing a
// show: wires drawn and unplugged, boxes moved, deleted, cut, copied, pasted, swapped and renamed, modules
// added from the menus and the modules tree, the view options; what the saved song then holds after each
// edit, its Undo and its Redo, and on a JACK server what the playing song sounds like.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sound/jack_clients.h"
#include "platform/sound/server_callback.h"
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

// A place of the bay relative to its middle, in pixels at the full zoom the song opens with.
struct Spot {
  int x, y;
  Spot Above(int d) const { return {x, y - d}; }
  Spot Below(int d) const { return {x, y + d}; }
};
// The slots of the chain's boxes and of the master's: First's input and output, Second's, the master's second
// device input (an output slot of the top box) and its two device outputs (the bottom box's input slots).
constexpr Spot kFirstIn{-188, -41}, kFirstOut{-188, 10}, kSecondIn{112, -41}, kSecondOut{112, 10};
constexpr Spot kMasterIn1{-85, -288}, kMasterIn2{-65, -288}, kMasterOut1{-85, 287}, kMasterOut2{-65, 287};
// The "+" of the master's outputs box, left of its channel cells: the same place for every master.
constexpr Spot kMasterOutputsAdd{-100, 348}, kMasterInputsAdd{-100, -327};

// A module as the saved song places it: uid, name, x, y.
using Placed = std::tuple<int, std::string, int, int>;
std::vector<Placed> SavedModules(const std::string& song) {
  static const std::regex module(
      R"re(<module uid="(\d+)"[^>]* uname="([^"]*)"[^>]* x="(-?\d+)" y="(-?\d+)")re");
  std::vector<Placed> modules;
  for (std::sregex_iterator at(song.begin(), song.end(), module), end; at != end; ++at) {
    modules.emplace_back(std::stoi((*at)[1]), (*at)[2], std::stoi((*at)[3]), std::stoi((*at)[4]));
  }
  return modules;
}

// The uids and names of the saved song's modules.
std::vector<std::pair<int, std::string>> SavedNames(const std::string& song) {
  std::vector<std::pair<int, std::string>> modules;
  for (const auto& [uid, name, x, y] : SavedModules(song)) modules.emplace_back(uid, name);
  return modules;
}

// The boxes' pictures.
constexpr Spot kFirstBox{-142, -4}, kSecondBox{158, -4};
// The height in the window of the third row of the modules tree: a search's one leaf, under its branch and
// folder.
constexpr int kLeafRow = 80;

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
  std::string Start(const kd::test::SongBuilder& song = Chain(),
                    const std::vector<std::string>& options = {}) {
    song.Write(Song());
    fs::remove(DataFolder() / "error_log.xml");
    std::vector<std::string> arguments = options;
    arguments.push_back(Song().string());
    program_ = std::make_unique<Program>(server_, arguments, folder_ / "program.txt");
    windows_ = std::make_unique<kd::test::WindowAnswerer>(server_, program_->Pid());
    if (!kd::test::WaitReady(*program_)) return {};
    return windows_->WaitForWindow("^Korvanda - .* - chain\\.kdl$", [&] { return program_->Ended(); });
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

  // A place of the bay, from its middle in the window's client pixels.
  std::pair<int, int> At(const std::string& main, Spot spot) const {
    const auto [width, height] = kd::test::WindowSize(server_, main);
    return {(300 + width - 16) / 2 + spot.x, (19 + height - 42) / 2 + spot.y};
  }
  // A press at one place, a drag through ten steps, and a release at another, as a hand draws a wire; with a
  // key, held from just after the press until after the release.
  void Drag(const std::string& main, Spot from, Spot to, const char* key = nullptr) const {
    const auto [x0, y0] = At(main, from);
    const auto [x1, y1] = At(main, to);
    std::vector<std::string> moves{"mousemove",        "--window",  main, std::to_string(x0),
                                   std::to_string(y0), "mousedown", "1"};
    if (key) moves.insert(moves.end(), {"keydown", key});
    for (int step = 1; step <= 10; ++step) {
      for (const std::string& word :
           {std::string("mousemove"), std::string("--window"), main,
            std::to_string(x0 + (x1 - x0) * step / 10), std::to_string(y0 + (y1 - y0) * step / 10)})
        moves.push_back(word);
    }
    moves.insert(moves.end(), {"mouseup", "1"});
    if (key) moves.insert(moves.end(), {"keyup", key});
    Xdotool(moves);
  }
  // The song saved with Ctrl+S, and the links it then holds.
  // The file is emptied first, so that a save of what it held already shows too: the program writes it whole
  // and puts it in place at once.
  std::vector<Link> Saved(const std::string& main) {
    std::ofstream(Song(), std::ios::trunc).close();
    kd::test::SendKeys(server_, main, {"ctrl+s"});
    EXPECT_TRUE(WaitPatiently([&] { return !ReadFile(Song()).empty() || program_->Ended(); }));
    return SavedLinks(ReadFile(Song()));
  }

  void Shot(const std::string& name) const {
    if (const char* shots = std::getenv("KORVANDA_SHOTS"))
      server_.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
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

// A wire drawn from a slot to a free slot of another box, released 10 to 40 pixels short of it (above an
// input slot, below an output slot), is linked; a loop is refused with its message; a Ctrl click unplugs a
// slot. Undo takes each back and Redo makes it again, in what the saved song links.
TEST_F(PatchBay, WiresDrawnAndUnpluggedWithTheMouseAreSavedUndoneAndRedone) {
  const std::vector<Link> chain{{10, 0, 0, 0}, {11, 0, 10, 0}, {0, 0, 11, 0}};
  struct Case {
    const char* name;
    Spot from, to;  // to: where the pointer is let go; from == to: a Ctrl click
    std::vector<Link> links;
    bool loop = false;
    const char* key = nullptr;  // held once the slot is pressed
  };
  const auto with = [&](std::vector<Link> links, std::vector<Link> more, std::vector<Link> less) {
    links.insert(links.end(), more.begin(), more.end());
    std::erase_if(links, [&](const Link& l) { return std::ranges::find(less, l) != less.end(); });
    return links;
  };
  const Case cases[] = {
      {"output to the master's second output", kSecondOut, kMasterOut2.Above(25),
       with(chain, {{0, 1, 11, 0}}, {})},
      {"input from the master's second input", kFirstIn, kMasterIn2.Below(25),
       with(chain, {{10, 0, 0, 1}}, {})},
      {"output to an input below it, from farther", kFirstOut, kSecondIn.Above(38),
       chain},  // exists already: refused quietly, nothing to undo
      {"a loop", kSecondOut, kFirstIn.Above(20), chain, true},
      // The master's two inputs into First's one: the first is there already. (Held at the press, Shift would
      // unplug the slot.)
      {"both master inputs with Shift", kMasterIn1, kFirstIn.Above(25), with(chain, {{10, 0, 0, 1}}, {}),
       false, "shift"},
      {"Ctrl click on an input", kSecondIn, kSecondIn, with(chain, {}, {{11, 0, 10, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = Start();
    ASSERT_FALSE(main.empty()) << Diagnosis();
    if (c.from.x == c.to.x && c.from.y == c.to.y) {
      const auto [x, y] = At(main, c.from);
      Xdotool({"keydown", "ctrl"});
      Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
      Xdotool({"keyup", "ctrl"});
    } else {
      Drag(main, c.from, c.to, c.key);
    }
    if (c.loop) {
      EXPECT_TRUE(windows_->Answer("^Feedback loops not allowed$", "Return", [&] {
        return program_->Ended();
      })) << Diagnosis();
    }
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(c.links));
    if (c.links != chain) {
      kd::test::SendKeys(server_, main, {"ctrl+z"});
      EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(chain)) << "undone";
      kd::test::SendKeys(server_, main, {"ctrl+alt+z"});
      EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(c.links)) << "redone";
    }
    Stop();
  }
}

// Boxes moved, deleted, copied and pasted with the mouse and the Edit menu's keys, in what the saved song
// holds; Undo brings back what was there and Redo does it again.
TEST_F(PatchBay, BoxesMovedDeletedAndPastedAreSavedUndoneAndRedone) {
  const std::vector<Link> chain{{10, 0, 0, 0}, {11, 0, 10, 0}, {0, 0, 11, 0}};
  const std::vector<Placed> boxes{{10, "First", 0, 0}, {11, "Second", 300, 0}};
  struct Case {
    const char* name;
    std::function<void(const std::string& main)> edit;
    std::vector<Placed> modules;
    std::vector<Link> links;
  };
  const auto click = [&](const std::string& main, Spot spot) {
    const auto [x, y] = At(main, spot);
    Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
  };
  // First clicked, then the keys.
  const auto on_first = [&](std::vector<std::string> keys) {
    return [&, keys](const std::string& main) {
      click(main, kFirstBox);
      kd::test::SendKeys(server_, main, keys);
    };
  };
  // First, then Second with Ctrl held.
  const auto both = [&](const std::string& main) {
    click(main, kFirstBox);
    Xdotool({"keydown", "ctrl"});
    click(main, kSecondBox);
    Xdotool({"keyup", "ctrl"});
  };
  // A box's popup, and the entry of that key.
  const auto popup = [&](const std::string& main, Spot box, const std::string& key) {
    const auto [x, y] = At(main, box);
    const std::string menu = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "3"});
        },
        [&] { return program_->Ended(); });
    ASSERT_FALSE(menu.empty()) << Diagnosis();
    Xdotool({"key", key});
    EXPECT_TRUE(WaitPatiently([&] { return !windows_->Shown(menu); }));
  };
  const Case cases[] = {
      {"Second moved 50 right and 40 down",
       [&](const std::string& main) {
         const auto [x, y] = At(main, kSecondBox);
         Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "mousedown", "1",
                  "mousemove_relative", "--", "50", "40", "mouseup", "1"});
       },
       {{10, "First", 0, 0}, {11, "Second", 350, -40}},
       chain},
      {"First deleted", on_first({"Delete"}), {{11, "Second", 300, 0}}, {{0, 0, 11, 0}}},
      {"First cut", on_first({"ctrl+x"}), {{11, "Second", 300, 0}}, {{0, 0, 11, 0}}},
      {"both caught in a rubber band and deleted",
       [&](const std::string& main) {
         Drag(main, {-252, -78}, {258, 82});
         kd::test::SendKeys(server_, main, {"Delete"});
       },
       {},
       {}},
      {"both deleted with Ctrl+A", on_first({"ctrl+a", "Delete"}), {}, {}},
      {"First copied and pasted",
       on_first({"ctrl+c", "ctrl+v"}),
       {{10, "First", 0, 0}, {11, "Second", 300, 0}, {12, "First (2)", 50, 50}},
       chain},
      // The link between the two would join Second to itself, and goes.
      {"both swapped from the box popup",
       [&](const std::string& main) {
         both(main);
         popup(main, kSecondBox, "s");
       },
       {{10, "First", 300, 0}, {11, "Second", 0, 0}},
       {{11, 0, 0, 0}, {0, 0, 10, 0}}},
      {"both renamed from the box popup",
       [&](const std::string& main) {
         both(main);
         popup(main, kSecondBox, "n");
         EXPECT_TRUE(windows_->Answer("^Enter new module name\\.\\.\\.$", "Gain", "Return",
                                      [&] { return program_->Ended(); }));
       },
       {{10, "Gain", 0, 0}, {11, "Gain (2)", 300, 0}},
       chain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = Start();
    ASSERT_FALSE(main.empty()) << Diagnosis();
    c.edit(main);
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(c.links));
    EXPECT_THAT(SavedModules(ReadFile(Song())), testing::UnorderedElementsAreArray(c.modules));
    kd::test::SendKeys(server_, main, {"ctrl+z"});
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(chain)) << "undone";
    EXPECT_THAT(SavedModules(ReadFile(Song())), testing::UnorderedElementsAreArray(boxes)) << "undone";
    kd::test::SendKeys(server_, main, {"ctrl+alt+z"});
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(c.links)) << "redone";
    EXPECT_THAT(SavedModules(ReadFile(Song())), testing::UnorderedElementsAreArray(c.modules)) << "redone";
    Stop();
  }
}

// A module found in the modules tree by a search and double-clicked joins the patch; the Delete key pressed
// in the search field edits the text and leaves the selected box alone. Undo and Redo take it out and back.
TEST_F(PatchBay, AModuleFoundInTheTreeBySearchJoinsThePatchAndDeleteThereEditsTheText) {
  const std::string main = Start();
  ASSERT_FALSE(main.empty()) << Diagnosis();
  const auto [x, y] = At(main, kFirstBox);
  Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
  Xdotool({"mousemove", "--window", main, "140", "32", "click", "1"});
  Xdotool({"type", "--delay", "50", "asymm"});
  kd::test::SendKeys(server_, main, {"Home", "Delete"});
  Shot("bay-search");
  const auto names = [&] { return SavedNames(ReadFile(Song())); };
  Saved(main);
  EXPECT_THAT(names(),
              testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second")));
  Xdotool({"mousemove", "--window", main, "120", std::to_string(kLeafRow), "click", "--repeat", "2", "1"});
  Saved(main);
  EXPECT_THAT(names(), testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second"),
                                                     testing::Pair(12, "Asymmetrical Gain")));
  kd::test::SendKeys(server_, main, {"ctrl+z"});
  Saved(main);
  EXPECT_THAT(names(),
              testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second")));
  kd::test::SendKeys(server_, main, {"ctrl+alt+z"});
  Saved(main);
  EXPECT_THAT(names(), testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second"),
                                                     testing::Pair(12, "Asymmetrical Gain")));
}

// A module chosen from the Patch menu's new-module menus by the keyboard joins the patch, and Undo takes it
// out.
TEST_F(PatchBay, AModuleFromTheNewModuleMenusJoinsThePatch) {
  const std::string main = Start();
  ASSERT_FALSE(main.empty()) << Diagnosis();
  // Patch, New module, KD processor, its third folder (overdrives), that folder's first module.
  const std::vector<std::vector<std::string>> steps{{"alt+p"}, {"n"}, {"p"}, {"Down", "Down", "Right"}};
  for (const auto& keys : steps) {
    const std::string menu = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          std::vector<std::string> arguments{"key"};
          arguments.insert(arguments.end(), keys.begin(), keys.end());
          Xdotool(arguments);
        },
        [&] { return program_->Ended(); });
    ASSERT_FALSE(menu.empty()) << keys.front() << "\n" << Diagnosis();
  }
  Shot("bay-new-module-menu");
  Xdotool({"key", "Return"});
  const auto names = [&] { return SavedNames(ReadFile(Song())); };
  ASSERT_TRUE(WaitPatiently([&] {
    Saved(main);
    return names().size() == 3 || program_->Ended();
  })) << Diagnosis();
  EXPECT_THAT(names(), testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second"),
                                                     testing::Pair(12, "Amplitude Inverter")));
  Shot("bay-new-module");
  kd::test::SendKeys(server_, main, {"ctrl+z"});
  Saved(main);
  EXPECT_THAT(names(),
              testing::UnorderedElementsAre(testing::Pair(10, "First"), testing::Pair(11, "Second")));
}

// The Patch menu's view options, each chosen by its letter: the bay is drawn without what was switched off,
// and the choice is in the configuration the program leaves. An option the configuration holds off starts
// unchecked and is switched on; the latencies can be chosen only with delay compensation on.
TEST_F(PatchBay, ThePatchMenusViewOptionsSwitchAndAreKept) {
  struct Case {
    const char* letter;
    const char* key;
    const char* configured;  // the key's value in the configuration the program starts with; empty: none
    const char* left;        // what the program leaves, after the letter
    const char* more = "";   // more configuration
    bool disabled = false;   // the item can't be chosen
  };
  const Case cases[] = {
      {"g", "GUI-PatcherShowGrid", "", "0"},
      {"g", "GUI-PatcherShowGrid", "0", "1"},
      {"o", "GUI-PatcherShowModuleNames", "", "0"},
      {"z", "GUI-PatcherShowZones", "", "0"},
      {"t", "GUI-PatcherShowModulesTree", "", "0"},
      {"t", "GUI-PatcherShowModulesTree", "0", "1"},
      {"s", "GUI-PatcherAutoShrink", "", "0"},
      {"a", "GUI-PatcherAnimations", "", "0"},
      {"i", "GUI-PatcherInvertedMouseZoom", "", "1"},
      {"c", "GUI-PatcherMouseCentricZoom", "", "0"},
      {"m", "GUI-PatcherMagneticLinking", "", "0"},
      {"m", "GUI-PatcherMagneticLinking", "0", "1"},
      {"l", "GUI-PatcherShowLatencies", "", "0", "<CORE-PatchDelayCompensation bool=\"1\"/>"},
      {"l", "GUI-PatcherShowLatencies", "", "1", "<CORE-PatchDelayCompensation bool=\"0\"/>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + (*c.configured ? c.configured : "the default"));
    std::string configuration =
        "<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>" + std::string(c.more);
    if (*c.configured) configuration += "<" + std::string(c.key) + " bool=\"" + c.configured + "\"/>";
    kd::test::WriteConfiguration(configuration);
    const std::string main = Start();
    ASSERT_FALSE(main.empty()) << Diagnosis();
    const std::string menu = kd::test::NewWindowAfter(
        server_, program_->Pid(), [&] { kd::test::SendKeys(server_, main, {"alt+p"}); },
        [&] { return program_->Ended(); });
    ASSERT_FALSE(menu.empty()) << Diagnosis();
    Shot(std::string("bay-menu-") + c.letter + c.configured + c.left);
    Xdotool({"key", c.letter});
    // A disabled item's letter leaves the menu open: Escape closes it.
    if (c.disabled) Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitPatiently([&] { return !windows_->Shown(menu); }));
    Shot(std::string("bay-") + c.letter + c.configured + c.left);
    Stop();
    EXPECT_THAT(ReadFile(kd::test::ConfigurationFile()),
                testing::HasSubstr("<" + std::string(c.key) + " bool=\"" + c.left + "\""));
  }
}

// Second, fed by nothing, dragged under First in one move, its input 25 units below First's output: with
// magnetic linking on, the link between them is drawn while the button is held and made at the release; Undo
// takes the link back and then the move. With magnetic linking off the box only moves.
TEST_F(PatchBay, ABoxDroppedUnderAnotherIsLinkedToItOnlyWithMagneticLinking) {
  const auto song = kd::test::SongBuilder("Chain")
                        .Inputs("1")
                        .Outputs("1")
                        .Module(10, kd::test::kGainModule, "First", 0, 0)
                        .Module(11, kd::test::kGainModule, "Second", 300, 0)
                        .Link(10, 0, 0, 0)
                        .Link(0, 0, 11, 0);
  const std::vector<Link> apart{{10, 0, 0, 0}, {0, 0, 11, 0}};
  const std::vector<Placed> moved{{10, "First", 0, 0}, {11, "Second", 0, -76}};
  for (const bool magnetic : {true, false}) {
    SCOPED_TRACE(magnetic ? "magnetic" : "not magnetic");
    kd::test::WriteConfiguration(std::string("<CORE-AutoPowerOnLoad bool=\"0\"/>"
                                             "<GUI-DisableSaveConfirmations bool=\"1\"/>"
                                             "<GUI-PatcherMagneticLinking bool=\"") +
                                 (magnetic ? "1" : "0") + "\"/>");
    const std::string main = Start(song);
    ASSERT_FALSE(main.empty()) << Diagnosis();
    // Second's input slot lies 51 pixels above its output slot: 76 pixels down puts it 25 below First's.
    const auto [x, y] = At(main, kSecondBox);
    const auto second = [&] { return kd::test::WindowPixels(server_, main, x - 20, y - 20, 40, 40); };
    const std::string before = second();
    Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "mousedown", "1",
             "mousemove_relative", "--", "-300", "76"});
    // Held, once the box has left its place.
    EXPECT_TRUE(WaitPatiently([&] { return second() != before || program_->Ended(); }));
    Shot(std::string("bay-magnetic-held-") + (magnetic ? "on" : "off"));
    Xdotool({"mouseup", "1"});
    std::vector<Link> links = apart;
    if (magnetic) links.emplace_back(11, 0, 10, 0);
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(links));
    EXPECT_THAT(SavedModules(ReadFile(Song())), testing::UnorderedElementsAreArray(moved));
    Shot(std::string("bay-magnetic-dropped-") + (magnetic ? "on" : "off"));
    if (magnetic) {
      kd::test::SendKeys(server_, main, {"ctrl+z"});
      EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(apart)) << "link undone";
      EXPECT_THAT(SavedModules(ReadFile(Song())), testing::UnorderedElementsAreArray(moved)) << "link undone";
    }
    kd::test::SendKeys(server_, main, {"ctrl+z"});
    EXPECT_THAT(Saved(main), testing::UnorderedElementsAreArray(apart)) << "move undone";
    EXPECT_THAT(SavedModules(ReadFile(Song())),
                testing::UnorderedElementsAre(Placed{10, "First", 0, 0}, Placed{11, "Second", 300, 0}))
        << "move undone";
    Stop();
  }
}

// The same bay on a JACK server, the song playing: the tone through Second, which goes nowhere yet.
class PatchBayOnJack : public PatchBay {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack_.Start());
    PatchBay::SetUp();
    kd::test::WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
  }
  // The tone through Second to the master's first output; with `both`, straight to its second output too.
  static kd::test::SongBuilder ToneSong(bool both) {
    kd::test::SongBuilder song = kd::test::SongBuilder("Tone")
                                     .Outputs("11")
                                     .Module(10, kd::test::kToneModule, "First", 0, 0)
                                     .Module(11, kd::test::kGainModule, "Second", 300, 0)
                                     .Link(11, 0, 10, 0)
                                     .Link(0, 0, 11, 0);
    if (both) song.Link(0, 1, 10, 0);
    return song;
  }
  // Tapes a second at a time until the tone is heard on the left output or not, and on the right one: the
  // program's first two JACK outputs, or the two from `first` on.
  bool Hearing(bool left, bool right, int first = 1) {
    const auto at = [](double frequency, bool tone) {
      return tone ? std::abs(frequency - 444.0) < 4.0 : frequency < 1.0;
    };
    return WaitPatiently([&] {
             const auto tone = kd::test::ToneOnJack(server_, folder_ / "taped.wav", first);
             if (!left && !right) return !tone || program_->Ended();
             return (tone && at(tone->first, left) && at(tone->second, right)) || program_->Ended();
           }) &&
           !program_->Ended();
  }

  // The engine restarts the program's log tells of so far.
  size_t Restarts() const {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    size_t count = 0;
    for (size_t at = log.find("-TRACEZZ-"); at != std::string::npos; at = log.find("-TRACEZZ-", at + 1))
      ++count;
    return count;
  }
  // The program, powered, on the song as it was last saved; the id of its main window.
  std::string Reopen() {
    program_ = std::make_unique<Program>(server_, std::vector<std::string>{"-POWER", Song().string()},
                                         folder_ / "program.txt");
    windows_ = std::make_unique<kd::test::WindowAnswerer>(server_, program_->Pid());
    return windows_->WaitForWindow("^Korvanda - .* - chain\\.kdl$", [&] { return program_->Ended(); });
  }

  kd::test::JackServerRig jack_;
};

// Edits made while the song plays are heard at once, and so are their Undo and Redo: a wire drawn from Second
// to the master's second output, its first output unplugged with a Ctrl click and Second deleted while the
// tone also goes straight to the second output.
TEST_F(PatchBayOnJack, EditsWhileTheSongPlaysAreHeardAndSoAreTheirUndoAndRedo) {
  struct Heard {
    bool left, right;
  };
  struct Case {
    const char* name;
    bool both;  // the song with the tone on both outputs
    std::function<void(const std::string& main)> edit;
    Heard before, done;
  };
  const Case cases[] = {
      {"a wire to the second output",
       false,
       [&](const std::string& main) { Drag(main, kSecondOut, kMasterOut2.Above(25)); },
       {true, false},
       {true, true}},
      {"the first output unplugged",
       true,
       [&](const std::string& main) {
         const auto [x, y] = At(main, kMasterOut1);
         Xdotool({"keydown", "ctrl"});
         Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
         Xdotool({"keyup", "ctrl"});
       },
       {true, true},
       {false, true}},
      {"Second deleted",
       true,
       [&](const std::string& main) {
         const auto [x, y] = At(main, kSecondBox);
         Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
         kd::test::SendKeys(server_, main, {"Delete"});
       },
       {true, true},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = Start(ToneSong(c.both), {"-POWER"});
    ASSERT_FALSE(main.empty()) << Diagnosis();
    ASSERT_TRUE(Hearing(c.before.left, c.before.right)) << Diagnosis();
    c.edit(main);
    EXPECT_TRUE(Hearing(c.done.left, c.done.right)) << "done\n" << Diagnosis();
    kd::test::SendKeys(server_, main, {"ctrl+z"});
    EXPECT_TRUE(Hearing(c.before.left, c.before.right)) << "undone\n" << Diagnosis();
    kd::test::SendKeys(server_, main, {"ctrl+alt+z"});
    EXPECT_TRUE(Hearing(c.done.left, c.done.right)) << "redone\n" << Diagnosis();
    Stop();
  }
}

// A master's outputs moved on with the "+" of its outputs box while the tone plays into some of them: the
// tone is then heard that many JACK outputs further on, after one engine restart a move; the song saved holds
// the new first channel and plays there again when opened; one Undo moves them all the way back.
TEST_F(PatchBayOnJack, TheMastersOutputsMovedOnAreHeardThereSavedAndLoaded) {
  struct Heard {
    int first;  // the first of the two JACK outputs taped
    bool left, right;
  };
  struct Case {
    const char* name;
    const char* master;
    const char* outputs;
    std::vector<int> fed;  // the master's inputs that the tone feeds
    int clicks;
    std::vector<Heard> before, after;
  };
  const Case cases[] = {
      {"the stereo master",
       "MASTMUSE",
       "11",
       {0, 1},
       1,
       {{1, true, true}},
       {{1, false, true}, {2, true, true}}},
      {"the stereo master, two clicks",
       "MASTMUSE",
       "11",
       {0, 1},
       2,
       {{1, true, true}},
       {{1, false, false}, {3, true, true}}},
      {"the dual-stereo master",
       "QUADMUSE",
       "1111",
       {0, 3},
       1,
       {{1, true, false}, {3, false, true}},
       {{1, false, true}, {4, false, true}}},
  };
  const auto hearing = [&](const std::vector<Heard>& heard) {
    return std::all_of(heard.begin(), heard.end(),
                       [&](const Heard& h) { return Hearing(h.left, h.right, h.first); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kd::test::SongBuilder song = kd::test::SongBuilder("Tone").Master(c.master).Outputs(c.outputs).Module(
        10, kd::test::kToneModule, "First", 0, 0);
    for (int input : c.fed) song.Link(0, input, 10, 0);
    std::string main = Start(song, {"-POWER"});
    ASSERT_FALSE(main.empty()) << Diagnosis();
    ASSERT_TRUE(hearing(c.before)) << Diagnosis();
    Shot(std::string("bay-") + c.master);
    const size_t before = Restarts();
    const auto [x, y] = At(main, kMasterOutputsAdd);
    Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "--repeat",
             std::to_string(c.clicks), "--delay", "150", "1"});
    EXPECT_TRUE(hearing(c.after)) << "moved\n" << Diagnosis();
    Shot(std::string("bay-moved-") + c.master + "-" + std::to_string(c.clicks));
    EXPECT_EQ(Restarts(), before + c.clicks);
    Saved(main);
    EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("out_offset=\"" + std::to_string(c.clicks) + "\""));
    kd::test::SendKeys(server_, main, {"ctrl+z"});
    EXPECT_TRUE(hearing(c.before)) << "undone\n" << Diagnosis();
    Stop();

    // The saved song, opened again.
    main = Reopen();
    ASSERT_FALSE(main.empty()) << Diagnosis();
    EXPECT_TRUE(hearing(c.after)) << "loaded\n" << Diagnosis();
    Stop();
  }
}

// An eight-channel master whose outputs are moved one channel on while the tone plays into its last one: the
// window then reaches a ninth output that the eight-channel server does not have, so the restart cannot
// bring the sound back. The user is told so once, offered the audio device settings, and the power is shown
// off: once the move is undone, the power key brings the tone back at the first press. The song saved with
// the window moved on says so again when it is opened powered.
TEST_F(PatchBayOnJack, TheMastersOutputsMovedPastTheServersLastChannelSayWhyTheSoundStopped) {
  const auto song = kd::test::SongBuilder("Tone")
                        .Master("OCTOMUSE")
                        .Outputs("11111111")
                        .Module(10, kd::test::kToneModule, "First", 0, 0)
                        .Link(0, 7, 10, 0);
  const std::string main = Start(song, {"-POWER"});
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(Hearing(false, true, 7)) << Diagnosis();
  const auto [x, y] = At(main, kMasterOutputsAdd);
  Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
  const auto ended = [&] { return program_->Ended(); };
  ASSERT_FALSE(windows_->WaitForWindow("^Audio Channel Mappings$", ended).empty()) << Diagnosis();
  Shot("bay-moved-past-the-server-told");
  ASSERT_TRUE(windows_->Answer("^Audio Channel Mappings$", "Return", ended)) << Diagnosis();
  ASSERT_TRUE(windows_->Answer("^Korvanda - Configuration$", "Escape", ended)) << Diagnosis();
  Shot("bay-moved-past-the-server");
  const std::string log = ReadFile(DataFolder() / "error_log.xml");
  EXPECT_THAT(log, testing::HasSubstr("[CORE] INCORRECT AUDIO CHANNEL MAPPING(S)"));
  const std::string told = "[ERROR] INCORRECT AUDIO DEVICE MAPPINGS";
  EXPECT_EQ(log.find(told), log.rfind(told)) << "told more than once\n" << log;
  Saved(main);
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("out_offset=\"1\""));

  kd::test::SendKeys(server_, main, {"ctrl+z"});
  kd::test::SendKeys(server_, main, {"F12"});
  EXPECT_TRUE(Hearing(false, true, 7)) << "powered again\n" << Diagnosis();
  Stop();

  // The song as saved with the window moved on, opened powered as a live-set switch opens it, says so too.
  ASSERT_FALSE(Reopen().empty()) << Diagnosis();
  EXPECT_TRUE(windows_->Answer("^Audio Channel Mappings$", "Return", ended)) << "loaded\n" << Diagnosis();
  EXPECT_TRUE(windows_->Answer("^Korvanda - Configuration$", "Escape", ended)) << "loaded\n" << Diagnosis();
}

// Another program on the server that plays the test tone (444 Hz at -12 dB) into one of the program's inputs.
class ToneSource {
 public:
  ToneSource() {
    jack_status_t status{};
    client_ = jack_client_open("source", JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &ToneSource::Process, this);
    if (!port_ || jack_activate(client_) != 0) {
      kd::sound::CloseClient(client_);
      client_ = nullptr;
    }
  }
  ~ToneSource() {
    if (client_) kd::sound::CloseClient(client_);
  }
  ToneSource(const ToneSource&) = delete;
  ToneSource& operator=(const ToneSource&) = delete;

  // Joins the tone to a port of the program ("in_2"); true once joined.
  bool Feed(const std::string& input) {
    const std::string port = "Korvanda:" + input;
    if (!client_ || !jack_port_by_name(client_, port.c_str())) return false;
    if (!jack_port_connected_to(port_, port.c_str()))
      jack_connect(client_, jack_port_name(port_), port.c_str());
    return jack_port_connected_to(port_, port.c_str());
  }

 private:
  // Run whole: the client library cancels the process thread where it stands when the client closes.
  static int Process(jack_nframes_t frames, void* self) {
    kd::sound::ServerCallback([&] {
      auto* source = static_cast<ToneSource*>(self);
      auto* out = static_cast<float*>(jack_port_get_buffer(source->port_, frames));
      const double step = 2.0 * M_PI * 444.0 / jack_get_sample_rate(source->client_);
      for (jack_nframes_t f = 0; f < frames; ++f)
        out[f] = static_cast<float>(0.25 * std::sin(step * source->frame_++));
    });
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  uint64_t frame_ = 0;
};

// The master's inputs moved one engine channel on with the "+" of its inputs box, the program's second JACK
// input fed with the tone and each of the master's outputs wired straight to the master's input of the same
// number: the tone, heard on the second output before, comes from the first after one engine restart; the
// song saved holds the new first channel and is heard so again when opened.
TEST_F(PatchBayOnJack, TheMastersInputsMovedOnTakeTheNextChannelSavedAndLoaded) {
  ToneSource source;
  const auto song =
      kd::test::SongBuilder("Through").Inputs("11").Outputs("11").Link(0, 0, 0, 0).Link(0, 1, 0, 1);
  std::string main = Start(song, {"-POWER"});
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] { return source.Feed("in_2") || program_->Ended(); })) << Diagnosis();
  ASSERT_TRUE(Hearing(false, true)) << Diagnosis();
  Shot("bay-inputs");
  const size_t before = Restarts();
  const auto [x, y] = At(main, kMasterInputsAdd);
  Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_TRUE(Hearing(true, false)) << "moved\n" << Diagnosis();
  Shot("bay-inputs-moved");
  EXPECT_EQ(Restarts(), before + 1);
  Saved(main);
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("in_offset=\"1\""));
  kd::test::SendKeys(server_, main, {"ctrl+z"});
  EXPECT_TRUE(Hearing(false, true)) << "undone\n" << Diagnosis();
  Stop();

  main = Reopen();
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] { return source.Feed("in_2") || program_->Ended(); })) << Diagnosis();
  EXPECT_TRUE(Hearing(true, false)) << "loaded\n" << Diagnosis();
  Stop();
}

// The same bay on a PulseAudio server whose sink "c" has two channels, the song playing through it.
class PatchBayOnPulse : public PatchBay {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    PatchBay::SetUp();
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<GUI-DisableLoadConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
  }
  // Tapes the sink until the tone is heard on its left channel or not, and on its right one.
  bool Hearing(bool left, bool right) {
    const auto at = [](double frequency, bool tone) {
      return tone ? std::abs(frequency - 444.0) < 4.0 : frequency < 1.0;
    };
    return WaitPatiently([&] {
             const kd::test::Tape tape(server_, folder_ / "taped.raw");
             if (!WaitPatiently([&] { return tape.Seconds() >= 1.5 || program_->Ended(); })) return false;
             const auto tone = tape.Tone();
             if (!left && !right) return !tone || program_->Ended();
             return (tone && at(tone->first, left) && at(tone->second, right)) || program_->Ended();
           }) &&
           !program_->Ended();
  }

  kd::test::PulseServerRig sound_;
};

// A stereo master whose outputs are moved one channel on: its second output then needs a third channel that
// the stereo sink does not have. The user is told so, offered the audio device settings, and the power is
// shown off, so that the power key brings the tone back at the first press once the move is undone.
TEST_F(PatchBayOnPulse, TheMastersOutputsMovedPastTheSinksLastChannelSayWhyTheSoundStopped) {
  const auto song = kd::test::SongBuilder("Tone")
                        .Outputs("11")
                        .Module(10, kd::test::kToneModule, "First", 0, 0)
                        .Link(0, 1, 10, 0);
  const std::string main = Start(song, {"-POWER"});
  ASSERT_FALSE(main.empty()) << Diagnosis();
  ASSERT_TRUE(Hearing(false, true)) << Diagnosis();
  const auto [x, y] = At(main, kMasterOutputsAdd);
  Xdotool({"mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"});
  const auto ended = [&] { return program_->Ended(); };
  ASSERT_TRUE(windows_->Answer("^Audio Channel Mappings$", "Return", ended)) << Diagnosis();
  ASSERT_TRUE(windows_->Answer("^Korvanda - Configuration$", "Escape", ended)) << Diagnosis();
  Shot("bay-moved-past-the-sink");
  EXPECT_THAT(ReadFile(DataFolder() / "error_log.xml"),
              testing::HasSubstr("[ERROR] INCORRECT AUDIO DEVICE MAPPINGS"));
  kd::test::SendKeys(server_, main, {"ctrl+z"});
  kd::test::SendKeys(server_, main, {"F12"});
  EXPECT_TRUE(Hearing(false, true)) << "powered again\n" << Diagnosis();
}

}  // namespace
