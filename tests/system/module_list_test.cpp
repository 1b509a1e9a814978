// The modules tree and its search, the new-module menus of the Patch menu and of the bay's popup, and the
// plug-ins that a scan lists there, driven in the real program on PulseAudio as a musician adds modules to a
// song: the module picked is the one named, its box lands where it was asked for, it is heard once it is
// wired, and it comes back when the song is saved and opened again.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// A module as the saved song holds it: uid, class, name, x, y.
using Saved = std::tuple<int, std::string, std::string, int, int>;
std::vector<Saved> SavedModules(const std::string& song) {
  static const std::regex module(
      R"re(<module uid="(\d+)"[^>]* cname="([^"]*)"[^>]* uname="([^"]*)"[^>]* x="(-?\d+)" y="(-?\d+)")re");
  std::vector<Saved> modules;
  for (std::sregex_iterator at(song.begin(), song.end(), module), end; at != end; ++at)
    modules.emplace_back(std::stoi((*at)[1]), (*at)[2], (*at)[3], std::stoi((*at)[4]), std::stoi((*at)[5]));
  return modules;
}

class ModuleListOnPulse : public kd::test::ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "list.kdl";
  }

  // The program on the song in patch mode, the bay and the tree beside it, once it takes keys; the main
  // window, empty when it never came.
  std::string Open() { return Open(song_); }
  std::string Open(const fs::path& song) {
    fs::remove(DataFolder() / "error_log.xml");
    program_.emplace(server_, std::vector<std::string>{"-POWER", song.string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    windows_.emplace(server_, program_->Pid());
    if (!WaitReady(*program_)) return {};
    return windows_->WaitForWindow(
        "^Korvanda - .* - " + std::regex_replace(song.filename().string(), std::regex(R"(\.)"), R"(\.)") +
            "$",
        [&] { return Ended(); });
  }

  void Xdotool(const std::vector<std::string>& arguments) const { kd::test::Xdotool(server_, arguments); }
  void Click(const std::string& window, int x, int y, int times = 1) const {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat",
             std::to_string(times), "--delay", "80", "1"});
  }

  std::vector<Saved> SavedNow() {
    EXPECT_TRUE(Save(song_)) << Log();
    return SavedModules(ReadFile(song_));
  }

  // Waits until the saved song holds that many modules besides the master; what it then holds.
  std::vector<Saved> SavedWhenItHolds(size_t modules) {
    std::vector<Saved> saved;
    WaitPatiently([&] {
      saved = SavedNow();
      return saved.size() == modules || Ended();
    });
    return saved;
  }

  // Waits for the window of that title, or for the one the program shows instead when what was asked for
  // failed (plain titles); its id when it is the one wanted. Otherwise empty at once, with a failure that
  // names what came: a window that can no longer come is not waited for.
  std::string Awaited(const std::string& title, const std::string& instead) {
    const std::string shown =
        windows_->WaitForWindow("^(" + title + "|" + instead + ")$", [&] { return Ended(); });
    if (shown.empty()) {
      ADD_FAILURE() << "no \"" << title << "\" window came\n" << Log();
      return {};
    }
    const std::string name = kd::test::Xdotool(server_, {"getwindowname", shown});
    if (name == title + "\n") return shown;
    ADD_FAILURE() << "the program showed \"" << instead << "\" where \"" << title << "\" was awaited\n"
                  << Log();
    return {};
  }
  // The same, then answered with the keys and gone.
  bool Answered(const std::string& title, const std::string& keys, const std::string& instead) {
    return !Awaited(title, instead).empty() &&
           windows_->Answer("^" + title + "$", keys, [&] { return Ended(); });
  }

  fs::path song_;
  std::optional<kd::test::WindowAnswerer> windows_;
};

// The windows by which the program asks, and those by which it tells that a module could not be made.
constexpr char kWrapperQuestion[] = "GUI Wrapper Selection";
constexpr char kModuleFailure[] = "Module creation error";

// The master's two outputs: the song's tone on the left, the right left free for a module added.
kd::test::SongBuilder ToneOnTheLeft() {
  return kd::test::SongBuilder("List")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 0, 0)
      .Link(0, 0, 10, 0);
}

// Places on the screen: the search field; the third row of the tree, a search's one leaf under its branch
// and folder; the tree's first rows, lit when the tree shows anything; the master's right output, at the
// foot of the bay.
constexpr int kSearchX = 140, kSearchY = 51, kLeafX = 120, kLeafY = 102;
constexpr int kTreeTop = 66, kTreeHeight = 120;
constexpr int kRightOutputX = 716, kRightOutputY = 681;
// Where the bay draws the song's modules: between the master's inputs and outputs.
constexpr int kBayLeft = 310, kBayTop = 130, kBayWidth = 940, kBayHeight = 530;

struct Pixel {
  int x = -1, y = -1;
};

// The pixels of the bay's middle, from the screen.
class BayPicture {
 public:
  // Taken once the bay has come to rest: the same twice running (the view glides when it follows the boxes).
  explicit BayPicture(const kd::test::XServer& server) {
    WaitPatiently([&] {
      std::string now = kd::test::WindowPixels(server, "root", kBayLeft, kBayTop, kBayWidth, kBayHeight);
      const bool rest = !now.empty() && now == pixels_;
      pixels_ = std::move(now);
      return rest;
    });
  }
  // Near the colour: a box's picture is scaled, and its colours move a little.
  bool Is(int x, int y, int r, int g, int b) const {
    const size_t at = (static_cast<size_t>(y - kBayTop) * kBayWidth + (x - kBayLeft)) * 3;
    const auto near = [&](size_t c, int value) {
      return std::abs(static_cast<unsigned char>(pixels_[at + c]) - value) <= 6;
    };
    return at + 2 < pixels_.size() && near(0, r) && near(1, g) && near(2, b);
  }
  // The top-left corner of what is drawn in that colour.
  Pixel Corner(int r, int g, int b) const {
    Pixel corner;
    for (int y = kBayTop; y < kBayTop + kBayHeight; ++y) {
      for (int x = kBayLeft; x < kBayLeft + kBayWidth; ++x) {
        if (!Is(x, y, r, g, b)) continue;
        if (corner.x < 0 || x < corner.x) corner.x = x;
        if (corner.y < 0) corner.y = y;
      }
    }
    return corner;
  }
  // The leftmost and the rightmost pixel of that colour.
  Pixel Rightmost(int r, int g, int b) const {
    for (int x = kBayLeft + kBayWidth - 1; x >= kBayLeft; --x) {
      for (int y = kBayTop; y < kBayTop + kBayHeight; ++y) {
        if (Is(x, y, r, g, b)) return {x, y};
      }
    }
    return {};
  }
  Pixel Leftmost(int r, int g, int b) const {
    for (int x = kBayLeft; x < kBayLeft + kBayWidth; ++x) {
      for (int y = kBayTop; y < kBayTop + kBayHeight; ++y) {
        if (Is(x, y, r, g, b)) return {x, y};
      }
    }
    return {};
  }

 private:
  std::string pixels_;
};

// The link of the added tone to the master's right output.
constexpr char kNewToneOnTheRight[] = R"(src_uid="0" spin="1" dest_uid="11" dpin="0")";
// A box's edge, and a left output port.
constexpr int kEdge[] = {0x45, 0x4d, 0x5b};
constexpr int kOrange[] = {196, 106, 58};

class TreeOnPulse : public ModuleListOnPulse {
 protected:
  // The search field clicked, emptied and given the text, typed as a hand types it.
  void Search(const std::string& main, const std::string& text) {
    Click(main, kSearchX, kSearchY - kTitle);
    Xdotool({"key", "ctrl+a", "BackSpace"});
    if (!text.empty()) Xdotool({"type", "--delay", "60", text});
  }
  bool TreeShowsSomething() const { return kd::test::LitPixels(server_, 0, kTreeTop, 290, kTreeHeight) > 0; }
  // A press on a place of the screen, a move through the bay and a release at another, paced as a hand.
  void DragOnScreen(Pixel from, Pixel to) const {
    std::vector<std::string> moves;
    const auto move = [&](int x, int y, const char* then) {
      for (std::string word :
           {std::string("mousemove"), std::to_string(x), std::to_string(y), std::string(then)})
        if (!word.empty()) moves.push_back(word);
      if (*then) moves.emplace_back("1");
      moves.insert(moves.end(), {"sleep", "0.2"});
    };
    move(from.x, from.y, "mousedown");
    move((from.x + to.x) / 2, (from.y + to.y) / 2, "");
    move(to.x, to.y, "");
    move(to.x + 1, to.y, "mouseup");
    Xdotool(moves);
  }
  // What the right side of the sink carries: the tone's pitch, 0 for silence.
  std::optional<double> RightPitch() {
    const std::vector<int16_t> taped = TapeSink(size_t{kd::test::PulseRecorder::kRate} * 2);
    const auto tone = kd::test::ToneOf(taped, kd::test::PulseRecorder::kRate);
    if (!tone) return std::nullopt;
    return tone->second;
  }

  static constexpr int kTitle = 19;  // the window manager's title bar above the main window's client area
};

// The tree found by any part of a name typed in any case; a search that finds nothing empties it, and an
// empty field brings it back. A leaf dragged onto the bay lands where it was dropped, a leaf double-clicked
// where the boxes cascade from there; the tone wired to the free output is heard there, and the song saved
// and opened again holds both and sounds the same.
TEST_F(TreeOnPulse, ALeafFoundByAnyPartOfItsNameJoinsTheSongWhereItIsAskedForAndIsHeardWhenWired) {
  ToneOnTheLeft().Write(song_);
  const std::string main = Open();
  ASSERT_FALSE(main.empty()) << Log();
  // The song's tone is the only box: its corner is where the bay draws the world's origin, and its output
  // port, which moves with it, tells where the origin went when the bay follows the boxes.
  const BayPicture start(server_);
  const Pixel origin = start.Corner(kEdge[0], kEdge[1], kEdge[2]);
  const Pixel tone_port = start.Rightmost(kOrange[0], kOrange[1], kOrange[2]);
  ASSERT_GE(origin.x, 0) << "no box drawn";
  ASSERT_GE(tone_port.x, 0) << "no port drawn";

  // The box's corner goes 30 pixels up and left of the drop, the world's y growing upwards.
  Search(main, "SIN TEST");
  Shot("tree-sin-test");
  const Pixel drop{450, 300};
  DragOnScreen({kLeafX, kLeafY}, drop);
  std::vector<Saved> saved = SavedWhenItHolds(2);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], Saved(10, "SINTESTGEN1", "Tone", 0, 0));
  EXPECT_EQ(std::get<0>(saved[1]), 11);
  EXPECT_EQ(std::get<1>(saved[1]), "SINTESTGEN1");
  EXPECT_EQ(std::get<2>(saved[1]), "Sin Test-Gen Mk1");
  EXPECT_NEAR(std::get<3>(saved[1]), drop.x - 30 - origin.x, 1);
  EXPECT_NEAR(std::get<4>(saved[1]), origin.y - (drop.y - 30), 1);

  // The new tone's output, left of the song's tone, to the master's right output: it is heard there.
  // Each try looks at the bay again: it may still be gliding to follow the new box.
  Pixel pressed, moved_origin;
  std::optional<double> pitch;
  ASSERT_TRUE(WaitPatiently([&] {
    if (ReadFile(song_).find(kNewToneOnTheRight) == std::string::npos) {
      const BayPicture bay(server_);
      const Pixel new_port = bay.Leftmost(kOrange[0], kOrange[1], kOrange[2]);
      const Pixel moved_tone_port = bay.Rightmost(kOrange[0], kOrange[1], kOrange[2]);
      pressed = {new_port.x + 3, new_port.y + 3};
      moved_origin = {origin.x + moved_tone_port.x - tone_port.x, origin.y + moved_tone_port.y - tone_port.y};
      DragOnScreen(pressed, {kRightOutputX, kRightOutputY});
      SavedNow();
      return Ended();
    }
    pitch = RightPitch();
    return (pitch && std::abs(*pitch - 444.0) < 4.0) || Ended();
  })) << (pitch ? std::to_string(*pitch) : "no sound")
      << Log();
  Shot("tree-wired");

  // A double click adds the leaf where the bay was last pressed.
  Search(main, "METRICAL G");
  Shot("tree-metrical-g");
  Click(main, kLeafX, kLeafY - kTitle, 2);
  saved = SavedWhenItHolds(3);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(std::get<1>(saved[2]), "ASYMGAIN");
  EXPECT_EQ(std::get<2>(saved[2]), "Asymmetrical Gain");
  EXPECT_NEAR(std::get<3>(saved[2]), pressed.x - 30 - moved_origin.x, 1);
  EXPECT_NEAR(std::get<4>(saved[2]), moved_origin.y - (pressed.y - 30), 1);

  // Each prefix typed kept the tree as it was before its last letter, the first the whole tree.
  for (int length = 0; length < 10; ++length)
    EXPECT_TRUE(fs::exists(DataFolder() / ("LUM_cache_" + std::to_string(length)))) << length;
  EXPECT_THAT(ReadFile(DataFolder() / "LUM_cache_0"), testing::HasSubstr("KD masters\n"));
  EXPECT_THAT(ReadFile(DataFolder() / "LUM_cache_0"), testing::HasSubstr("\t\tAsymmetrical Gain\n"));

  // Nothing found: the tree is empty and a double click there adds nothing. A letter changed in the middle
  // finds again from the letters before it; an empty field shows it all.
  Search(main, "gaxn");
  EXPECT_TRUE(WaitPatiently([&] { return !TreeShowsSomething() || Ended(); }));
  Shot("tree-nothing-found");
  Click(main, kLeafX, kLeafY - kTitle, 2);
  EXPECT_EQ(SavedNow().size(), 3u);
  Click(main, kSearchX, kSearchY - kTitle);
  Xdotool({"key", "--delay", "60", "End", "Left", "shift+Left", "i"});
  EXPECT_TRUE(WaitPatiently([&] { return TreeShowsSomething() || Ended(); }));
  Shot("tree-gain");
  Click(main, kLeafX, kLeafY - kTitle, 2);
  saved = SavedWhenItHolds(4);
  EXPECT_EQ(std::get<1>(saved[3]), "ASYMGAIN");
  EXPECT_EQ(std::get<2>(saved[3]), "Asymmetrical Gain (2)");
  Search(main, "");
  EXPECT_TRUE(WaitPatiently([&] { return TreeShowsSomething() || Ended(); }));
  ASSERT_TRUE(Save(song_));
  const std::string before = ReadFile(song_);
  Stop();

  ASSERT_FALSE(Open().empty()) << Log();
  EXPECT_THAT(SavedNow(), testing::ElementsAreArray(saved));
  EXPECT_THAT(ReadFile(song_), testing::HasSubstr(kNewToneOnTheRight));
  ASSERT_TRUE(WaitPatiently([&] {
    pitch = RightPitch();
    return (pitch && std::abs(*pitch - 444.0) < 4.0) || Ended();
  })) << (pitch ? std::to_string(*pitch) : "no sound")
      << Log();
}

// The scanned plug-ins, each in a folder of its own kind under the plug-ins' folder: an instrument, and two
// effects where the menus list at most one plug-in a folder, so that they come in the numbered groups.
class MenusOnPulse : public TreeOnPulse {
 protected:
  void SetUp() override {
    TreeOnPulse::SetUp();
    if (HasFatalFailure()) return;
    kd::test::CopyTestPlugin("instrument", folder_ / "vst" / "synths");
    kd::test::CopyTestPlugin("chunks", folder_ / "vst" / "fx");
    kd::test::CopyTestPlugin("recorder", folder_ / "vst" / "fx");
    kd::test::WritePluginConfiguration(
        folder_ / "vst",
        "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad "
        "bool=\"0\"/><VST-ListingGroupsSize uint=\"1\"/>");
  }

  // Opens each level of a menu with its keys, waiting for each to show, then chooses with the last keys;
  // false when a level never showed.
  bool ChooseInMenus(const std::vector<std::vector<std::string>>& levels,
                     const std::vector<std::string>& choice = {"Return"}) {
    for (const auto& keys : levels) {
      const std::string menu = kd::test::NewWindowAfter(
          server_, program_->Pid(),
          [&] {
            std::vector<std::string> arguments{"key", "--delay", "100"};
            arguments.insert(arguments.end(), keys.begin(), keys.end());
            Xdotool(arguments);
          },
          [&] { return Ended(); });
      if (menu.empty()) {
        Shot("menus-not-shown");
        return false;
      }
    }
    Shot("menus-" + std::to_string(++shots_));
    std::vector<std::string> arguments{"key", "--delay", "100"};
    arguments.insert(arguments.end(), choice.begin(), choice.end());
    Xdotool(arguments);
    return true;
  }
  int shots_ = 0;
};

// Each of the six new-module menus adds the module it names: the bay's popup where it was opened, the Patch
// menu's where the boxes cascade from there; the plug-ins that the scan found under their folders, a folder
// holding more than a group in numbered groups, each after the panel question, which leaves the window
// taking keys. The song saved and opened again holds them all.
TEST_F(MenusOnPulse, EachNewModuleMenuAddsWhatItNamesWhereTheBayAskedForIt) {
  ToneOnTheLeft().Write(song_);
  const std::string main = Open();
  ASSERT_FALSE(main.empty()) << Log();
  const Pixel origin = BayPicture(server_).Corner(kEdge[0], kEdge[1], kEdge[2]);
  ASSERT_GE(origin.x, 0) << "no box drawn";

  // The popup of an empty place of the bay, its generators, the first folder's first module.
  const Pixel clicked{450, 300};
  ASSERT_FALSE(kd::test::NewWindowAfter(
                   server_, program_->Pid(),
                   [&] {
                     Xdotool({"mousemove", "--sync", std::to_string(clicked.x), std::to_string(clicked.y),
                              "click", "3"});
                   },
                   [&] { return Ended(); })
                   .empty())
      << Log();
  ASSERT_TRUE(ChooseInMenus({{"g"}, {"Right"}})) << Log();
  std::vector<Saved> saved = SavedWhenItHolds(2);
  ASSERT_EQ(saved.size(), 2u) << Log();
  EXPECT_EQ(std::get<1>(saved[1]), "WHITENOISE1");
  EXPECT_NEAR(std::get<3>(saved[1]), clicked.x - 30 - origin.x, 1);
  EXPECT_NEAR(std::get<4>(saved[1]), origin.y - (clicked.y - 30), 1);

  struct Pick {
    std::vector<std::vector<std::string>> levels;
    const char* cname;
    const char* name;
    bool plugin;  // asks for its panel first
  };
  const Pick picks[] = {
      {{{"alt+p"}, {"n"}, {"c"}, {"Right"}}, "EXTMIDIGEAR", "External MIDI Gear", false},
      {{{"alt+p"}, {"n"}, {"g"}, {"Right"}}, "WHITENOISE1", "White Noise WNG1 (2)", false},
      {{{"alt+p"}, {"n"}, {"p"}, {"Right"}}, "NDCRETARD", "Non-Compensated Delay", false},
      {{{"alt+p"}, {"n"}, {"v"}, {"Right"}}, "INSTRUMENT", "Test Instrument", true},
      {{{"alt+p"}, {"n"}, {"f"}, {"Right"}, {"Down", "Right"}}, "RECORDER", "Test Effect", true},
      {{{"alt+p"}, {"n"}, {"f"}, {"Right"}, {"Right"}}, "CHUNKS", "Test Effect (2)", true},
  };
  for (const Pick& pick : picks) {
    SCOPED_TRACE(pick.name);
    ASSERT_TRUE(ChooseInMenus(pick.levels)) << Log();
    if (pick.plugin) {
      ASSERT_FALSE(Awaited(kWrapperQuestion, kModuleFailure).empty());
      Shot("menus-wrapper");
      ASSERT_TRUE(Answered(kWrapperQuestion, "Return", kModuleFailure));
    }
    const std::vector<Saved> now = SavedWhenItHolds(saved.size() + 1);
    ASSERT_EQ(now.size(), saved.size() + 1) << Log();
    const Saved& added = now.back();
    const Saved& before = saved.back();
    EXPECT_EQ(std::get<0>(added), std::get<0>(before) + 1);
    EXPECT_EQ(std::get<1>(added), pick.cname);
    EXPECT_EQ(std::get<2>(added), pick.name);
    EXPECT_EQ(std::get<3>(added), std::get<3>(before) + 25);
    EXPECT_EQ(std::get<4>(added), std::get<4>(before) - 20);
    saved = now;
  }
  Shot("menus-added");
  Stop();

  ASSERT_FALSE(Open().empty()) << Log();
  EXPECT_THAT(SavedNow(), testing::ElementsAreArray(saved));
}

// The master of the song's class chosen from the masters' menu or the tree asks whether to replace it, and
// No, by its key or as the default, leaves the song as it was, still heard; another master replaces it
// without a question, and the song opened again has the new one.
TEST_F(MenusOnPulse, TheSongsOwnMasterAsksFirstAndNoKeepsTheSong) {
  ToneOnTheLeft().Write(song_);
  const std::string main = Open();
  ASSERT_FALSE(main.empty()) << Log();
  const std::string song = ReadFile(song_);
  const auto master = [&] {
    static const std::regex type(R"re(<module type="MASTER" cname="([^"]*)")re");
    std::smatch found;
    const std::string text = ReadFile(song_);
    return std::regex_search(text, found, type) ? found[1].str() : std::string();
  };
  struct Ask {
    const char* how;
    std::function<void()> choose;
    const char* answer;
  };
  const Ask asks[] = {
      {"menu, No",
       [&] {
         ASSERT_TRUE(ChooseInMenus({{"alt+p"}, {"n"}, {"m"}}));
       },
       "n"},
      {"menu, the default",
       [&] {
         ASSERT_TRUE(ChooseInMenus({{"alt+p"}, {"n"}, {"m"}}));
       },
       "Return"},
      // The tree's first master, under its branch.
      {"tree, No", [&] { Click(main, kLeafX, 89 - kTitle, 2); }, "n"},
  };
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.how);
    ask.choose();
    const std::string question = windows_->WaitForWindow("^Confirmation$", [&] { return Ended(); });
    ASSERT_FALSE(question.empty()) << Log();
    Shot("master-question");
    ASSERT_TRUE(windows_->Answer("^Confirmation$", ask.answer, [&] { return Ended(); })) << Log();
    // The window takes the keys again: the song saved is the song opened.
    ASSERT_TRUE(Save(song_)) << Log();
    EXPECT_EQ(SavedModules(ReadFile(song_)), SavedModules(song));
    EXPECT_EQ(master(), "MASTMUSE");
    EXPECT_THAT(ReadFile(song_),
                testing::HasSubstr(R"(<patch-link src_uid="0" spin="0" dest_uid="10" dpin="0")"));
  }
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] {
    tone = kd::test::ToneOf(TapeSink(size_t{kd::test::PulseRecorder::kRate} * 2),
                            kd::test::PulseRecorder::kRate);
    return (tone && std::abs(tone->first - 444.0) < 4.0) || Ended();
  })) << Log();

  // The second master of the menu, of another class.
  ASSERT_TRUE(ChooseInMenus({{"alt+p"}, {"n"}, {"m"}}, {"Down", "Return"}));
  ASSERT_TRUE(WaitPatiently([&] {
    Save(song_);
    return master() != "MASTMUSE" || Ended();
  })) << Log();
  EXPECT_TRUE(windows_->WaitForWindow("^Confirmation$", [] { return true; }).empty());
  const std::string replaced = master();
  Stop();
  ASSERT_FALSE(Open().empty()) << Log();
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_EQ(master(), replaced);
}

// A plug-in listed by the scan whose library has since gone, or no longer is a plug-in, tells that the module
// could not be made and adds nothing; the window takes keys and clicks again once the message is closed.
TEST_F(MenusOnPulse, APlugInThatIsGoneOrBrokenTellsTheModuleCouldNotBeMade) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const fs::path library = folder_ / "vst" / "fx" / "recorder.so";
  const Case cases[] = {
      {"gone", [&] { fs::remove(library); }},
      {"not a plug-in", [&] { std::ofstream(library, std::ios::trunc) << "no plug-in here\n"; }},
  };
  // Messages in a box of their own, not on the screens' displays.
  std::string configuration = ReadFile(kd::test::ConfigurationFile());
  configuration.insert(configuration.rfind("</"), "<GUI-DisableLoadConfirmations bool=\"0\"/>");
  std::ofstream(kd::test::ConfigurationFile(), std::ios::trunc) << configuration;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kd::test::CopyTestPlugin("recorder", folder_ / "vst" / "fx");
    ToneOnTheLeft().Write(song_);
    const std::string main = Open();
    ASSERT_FALSE(main.empty()) << Log();
    c.spoil();
    ASSERT_TRUE(ChooseInMenus({{"alt+p"}, {"n"}, {"f"}, {"Right"}, {"Down", "Right"}})) << Log();
    // A module made after all asks for its panel first.
    ASSERT_FALSE(Awaited(kModuleFailure, kWrapperQuestion).empty());
    Shot(std::string("plugin-") + c.what);
    ASSERT_TRUE(Answered(kModuleFailure, "Return", kWrapperQuestion));
    EXPECT_THAT(Log(), testing::HasSubstr("MODULE CREATION FAILED"));
    // The window takes a click on its menu bar and the keys again.
    Click(main, 60, 8);
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(Save(song_)) << Log();
    EXPECT_EQ(SavedModules(ReadFile(song_)).size(), 1u) << ReadFile(song_);
    Stop();
  }
}

// Two plug-ins of one name in one folder: each leaf of the tree adds its own, by a double click or dropped.
TEST_F(MenusOnPulse, EachOfTwoLeavesOfOneNameAddsItsOwnPlugIn) {
  ToneOnTheLeft().Write(song_);
  const std::string main = Open();
  ASSERT_FALSE(main.empty()) << Log();
  // The effects' branch, their folder, then the two leaves in the order of their libraries' paths; the tree
  // read back from the search's cache when the last letter goes.
  Search(main, "test effectq");
  Xdotool({"key", "BackSpace"});
  Shot("tree-two-effects");
  constexpr int kSecondLeafY = kLeafY + 18;
  Click(main, kLeafX, kSecondLeafY - kTitle, 2);
  ASSERT_TRUE(Answered(kWrapperQuestion, "Return", kModuleFailure));
  std::vector<Saved> saved = SavedWhenItHolds(2);
  ASSERT_EQ(saved.size(), 2u) << Log();
  EXPECT_EQ(std::get<1>(saved[1]), "RECORDER");
  DragOnScreen({kLeafX, kLeafY}, {450, 300});
  ASSERT_TRUE(Answered(kWrapperQuestion, "Return", kModuleFailure));
  saved = SavedWhenItHolds(3);
  ASSERT_EQ(saved.size(), 3u) << Log();
  EXPECT_EQ(std::get<1>(saved[2]), "CHUNKS");
  DragOnScreen({kLeafX, kSecondLeafY}, {450, 450});
  ASSERT_TRUE(Answered(kWrapperQuestion, "Return", kModuleFailure));
  saved = SavedWhenItHolds(4);
  ASSERT_EQ(saved.size(), 4u) << Log();
  EXPECT_EQ(std::get<1>(saved[3]), "RECORDER");
}

// The songs opened last are listed in File's "Open recent", the last first, and choosing one opens it.
TEST_F(MenusOnPulse, ASongOfTheRecentFilesMenuOpensAgain) {
  ToneOnTheLeft().Write(song_);
  ASSERT_FALSE(Open().empty()) << Log();
  Stop();
  const fs::path other = folder_ / "other.kdl";
  kd::test::SongBuilder("Other")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 0, 0)
      .Link(0, 1, 10, 0)
      .Write(other);
  // The menus take keys once the program is ready.
  ASSERT_FALSE(Open(other).empty()) << Log();
  ASSERT_TRUE(ChooseInMenus({{"alt+f"}, {"p"}}, {"Down", "Return"})) << Log();
  ASSERT_FALSE(windows_->WaitForWindow("^Korvanda - List - list\\.kdl$", [&] { return Ended(); }).empty())
      << Log();
  // The window takes the keys: the song saved is the one opened.
  EXPECT_TRUE(Save(song_)) << Log();
}

}  // namespace
