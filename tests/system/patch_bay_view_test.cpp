// The windows that come when the pointer reaches an edge of the stage, and the patch bay's view, in the real
// program driven by mouse and keys on a private server: the menu bar called up at the top of the screens in
// edit mode and sent away again, a module's box brought into view from its panel, the bay's lamps and wires
// lit, and the view options and popups as the pictures show them.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_launcher.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr int kMonitorWidth = 1280;
// The fixture's settings, to which a test adds its own.
constexpr const char* kSettings =
    "<SMME-woDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
    "<GUI-DisableLoadConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/>";

class PatchBayViewOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    song_ = folder_ / "view.kdl";
  }
  // Started on the song, the configuration given more entries first; false when the screens never came.
  bool StartOn(const SongBuilder& song, const std::string& more = {}) {
    if (!more.empty()) {
      WriteConfiguration(std::string(kSettings) + more);
    }
    song.Write(song_);
    Start(song_);
    return !WindowAnswerer(server_, program_->Pid())
                .WaitForWindow("^Screen Container$", [&] { return Ended(); })
                .empty();
  }
  // The program's visible window whose caption names the song: the main window, or the menu window that
  // carries its menu bar in edit mode.
  std::string Captioned() { return VisibleWindow(server_, program_->Pid(), "^Korvanda - .*view\\.kdl$"); }
  // The pointer taken to a place of the screen and moved there by a pixel now and then, as a hand rests.
  void RestAt(int x, int y) { Xdotool(server_, {"mousemove", std::to_string(x), std::to_string(y)}); }
  bool Waggle(int x, int y, int& step) {
    ++step;
    Xdotool(server_, {"mousemove", std::to_string(x + step % 3), std::to_string(y)});
    return Ended();
  }

  fs::path song_;
};

// In edit mode the main window hides; the pointer resting on the top edge of the screens brings its menu bar
// one latency later, in a window along the top of the monitor; the pointer back on the screens sends it
// away, and the strip is there again to call it once more. A menu of that bar opens and its items work.
TEST_F(PatchBayViewOnPulse, TheMenuBarComesAtTheTopEdgeAndGoesBackWhenThePointerLeaves) {
  ASSERT_TRUE(StartOn(TwoTonesSong("View", 220, 440))) << Log();
  EXPECT_TRUE(Captioned().empty()) << "the main window is shown in edit mode";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first call" : "called again");
    RestAt(640, 400);
    RestAt(640, 0);
    std::string menu;
    ASSERT_TRUE(WaitPatiently([&] {
      menu = Captioned();
      return !menu.empty() || Ended();
    }));
    ASSERT_FALSE(Ended()) << Log();
    const auto [x, y, width, height] = WindowPlace(server_, menu);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, kMonitorWidth);
    EXPECT_GE(height, 18) << "a menu bar's height";
    EXPECT_LE(height, 40) << "a menu bar's height";
    Shot("hover menu, called " + std::to_string(round + 1));
    int step = 0;
    EXPECT_TRUE(
        WaitPatiently([&] { return Waggle(640, 400, step) || !WindowAnswerer(server_).Shown(menu); }));
    ASSERT_FALSE(Ended()) << Log();
  }

  // Called a third time, the bar's Mode menu opens under its caption and its Patch item brings the main
  // window back in patch mode: the hover windows are gone then.
  RestAt(640, 0);
  std::string menu;
  ASSERT_TRUE(WaitPatiently([&] {
    menu = Captioned();
    return !menu.empty() || Ended();
  }));
  const std::string modes = NewWindowAfter(
      server_, program_->Pid(), [&] { ClickIn(server_, menu, 125, 8); }, [&] { return Ended(); });
  ASSERT_FALSE(modes.empty()) << Log();
  const auto [x, y, width, height] = WindowPlace(server_, modes);
  EXPECT_NEAR(x, 112, 12) << "under the Mode caption";
  EXPECT_NEAR(y, 18, 4) << "under the bar";
  Shot("hover menu, Mode menu");
  Xdotool(server_, {"key", "p"});
  std::string main;
  ASSERT_TRUE(WaitPatiently([&] {
    main = Captioned();
    return (!main.empty() && WindowPlace(server_, main)[3] > 200) || Ended();
  })) << Log();
  // Resting on the top edge now brings nothing more: the main window's own bar is there.
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Screen Container$"));
}

// With "GUI-MouseMoveShowMenu" off, resting on the strip asks for nothing; a click on it brings the bar.
TEST_F(PatchBayViewOnPulse, WithoutMouseOverTheMenuBarComesOnlyWithAClickOnTheStrip) {
  ASSERT_TRUE(StartOn(TwoTonesSong("View", 220, 440), "<GUI-MouseMoveShowMenu bool=\"0\"/>")) << Log();
  RestAt(640, 400);
  RestAt(640, 1);
  // Many latencies pass; the bar must not come meanwhile.
  for (int step = 0; step < 10; ++step) {
    Waggle(640, 1, step);
    Xdotool(server_, {"sleep", "0.2"});
    ASSERT_TRUE(Captioned().empty()) << "the bar came without a click";
  }
  Xdotool(server_, {"click", "1"});
  EXPECT_TRUE(WaitPatiently([&] { return !Captioned().empty() || Ended(); }));
  EXPECT_FALSE(Ended()) << Log();
}

// Three tones far apart in the bay, Middle's panel on the first screen at its first cell.
SongBuilder FarApart() {
  return SongBuilder("View")
      .Outputs("11")
      .Module(10, kToneModule, "Left", 0, 0)
      .Module(11, kToneModule, "Middle", 1500, -1000)
      .Module(12, kToneModule, "Right", 3000, -2000)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .Panel("11", 0, 0, 0);
}

// The module's name at the head of its panel's popup enters patch mode with the module's box in the middle
// of the bay and the keyboard on the bay. The box is selected only while no engine runs: with the engine on,
// the Delete key then leaves the module in the song; with it off, it takes the module out.
TEST_F(PatchBayViewOnPulse, AModuleNamedInItsPanelsPopupIsBroughtIntoViewAndSelectedOnlyWithTheEngineOff) {
  for (const bool powered : {true, false}) {
    SCOPED_TRACE(powered ? "engine on" : "engine off");
    WriteConfiguration(std::string(kSettings) + "<CORE-AutoPowerOnLoad bool=\"" + (powered ? "1" : "0") +
                       "\"/>");
    FarApart().Write(song_);
    fs::remove(DataFolder() / "error_log.xml");
    std::vector<std::string> arguments{"-EDIT", song_.string()};
    if (powered) arguments.insert(arguments.begin(), "-POWER");
    program_.emplace(server_, arguments, folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    WindowAnswerer windows(server_, program_->Pid());
    const auto ended = [&] { return Ended(); };
    const std::string container = windows.WaitForWindow("^Screen Container$", ended);
    ASSERT_FALSE(container.empty()) << Log();
    // The name is the popup's first row.
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, container, 200, 8, 3); }, ended);
    ASSERT_FALSE(popup.empty()) << Log();
    Shot(std::string("panel popup, ") + (powered ? "powered" : "off"));
    ClickIn(server_, popup, 40, 10);
    std::string main;
    ASSERT_TRUE(WaitPatiently([&] {
      main = Captioned();
      return (!main.empty() && WindowPlace(server_, main)[3] > 200) || Ended();
    })) << Log();
    Shot(std::string("focused from the panel, ") + (powered ? "powered" : "off"));
    // Across the bay's middle row, the box is what differs from the bay's face (10 pixels in from its left
    // edge), as far left of the middle as right of it.
    const auto [width, height] = WindowSize(server_, main);
    const int middle_x = (300 + width - 16) / 2, middle_y = (19 + height - 42) / 2;
    const std::string row = WindowPixels(server_, main, 300, middle_y, width - 316, 1);
    ASSERT_EQ(row.size(), size_t(width - 316) * 3);
    const auto differs = [&](int x) {
      int sum = 0;
      for (int c = 0; c < 3; ++c)
        sum += std::abs(static_cast<unsigned char>(row[(x - 300) * 3 + c]) -
                        static_cast<unsigned char>(row[30 + c]));
      return sum > 30;
    };
    int left = middle_x, right = middle_x;
    EXPECT_TRUE(differs(middle_x)) << "no box in the middle";
    for (int x = 302; x < width - 18; ++x) {
      if (!differs(x)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    EXPECT_NEAR((left + right) / 2.0, middle_x, 2.0) << "the box spans " << left << " to " << right;
    // The keyboard is the bay's: a bare Delete acts on its selection, and with nothing selected leaves
    // the song as it was.
    Xdotool(server_, {"key", "Delete"});
    ASSERT_TRUE(Save(song_)) << Log();
    const std::string saved = ReadFile(song_);
    EXPECT_EQ(saved.find("uname=\"Middle\"") != std::string::npos, powered);
    EXPECT_THAT(saved, testing::HasSubstr("uname=\"Left\""));
    Stop();
  }
}

// The search field of the modules tree had the keyboard on the bay's first visit; back to the screens with
// Tab and to the bay again through the module's name in its panel's popup, the keyboard is the bay's: a bare
// Delete takes the selected module out (the engine off) and leaves the field as it was.
TEST_F(PatchBayViewOnPulse, AfterTheSearchFieldHadTheKeysTheJumpToAModuleGivesThemToTheBay) {
  WriteConfiguration(std::string(kSettings) + "<CORE-AutoPowerOnLoad bool=\"0\"/>");
  FarApart().Write(song_);
  program_.emplace(server_, std::vector<std::string>{"-EDIT", song_.string()},
                   folder_ / ("program" + std::to_string(++runs_) + ".txt"));
  WindowAnswerer windows(server_, program_->Pid());
  const auto ended = [&] { return Ended(); };
  const auto jump = [&] {
    const std::string container = windows.WaitForWindow("^Screen Container$", ended);
    if (container.empty()) return std::string();
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, container, 200, 8, 3); }, ended);
    if (popup.empty()) return std::string();
    ClickIn(server_, popup, 40, 10);
    std::string main;
    WaitPatiently([&] {
      main = Captioned();
      return (!main.empty() && WindowPlace(server_, main)[3] > 200) || Ended();
    });
    return main;
  };
  std::string main = jump();
  ASSERT_FALSE(main.empty()) << Log();
  // The search field clicked and typed into, then Tab back to the screens.
  ClickIn(server_, main, 100, 32);
  Xdotool(server_, {"key", "--delay", "120", "z", "Tab"});
  ASSERT_TRUE(WaitPatiently([&] {
    return WindowPlace(server_, main)[3] <= 200 || !windows.Shown(main) || Ended();
  })) << Log();
  main = jump();
  ASSERT_FALSE(main.empty()) << Log();
  Xdotool(server_, {"key", "Delete"});
  Shot("bay keys after the search field");
  ASSERT_TRUE(Save(song_)) << Log();
  const std::string saved = ReadFile(song_);
  EXPECT_EQ(saved.find("uname=\"Middle\""), std::string::npos) << "Delete left the selected module";
  EXPECT_NE(saved.find("uname=\"Left\""), std::string::npos);
}

// The bay of the real program in patch mode, as it starts without "-EDIT".
class PatchBayLightsOnPulse : public PatchBayViewOnPulse {
 protected:
  // The program in patch mode on the song, with these settings and more of its environment; the main
  // window's id, empty when it never came.
  std::string StartInBay(const SongBuilder& song, const std::string& settings, bool powered,
                         const std::vector<std::string>& environment = {}) {
    // The server's first source for the master's input.
    WriteConfiguration(std::string(kSettings) + "<SMME-wiDeviceID id=\"0\"/>" + settings);
    return StartAgain(song, powered, environment);
  }
  // The same with the settings the program left.
  std::string StartAgain(const SongBuilder& song, bool powered,
                         const std::vector<std::string>& environment = {}) {
    song.Write(song_);
    fs::remove(DataFolder() / "error_log.xml");
    std::vector<std::string> arguments{song_.string()};
    if (powered) arguments.insert(arguments.begin(), "-POWER");
    program_.emplace(server_, arguments, folder_ / ("program" + std::to_string(++runs_) + ".txt"),
                     ProgramPath(), environment);
    const std::string main =
        WindowAnswerer(server_, program_->Pid()).WaitForWindow("^Korvanda - .*view\\.kdl$", [&] {
          return Ended();
        });
    if (main.empty()) return {};
    // Drawn once the document is in: its boxes' names are written below them.
    if (!WaitReady(*program_)) return {};
    return main;
  }
  // The song saved with Ctrl+S from the main window: the file is emptied first and written whole again.
  bool SaveFrom(const std::string& main) {
    std::ofstream(song_, std::ios::trunc).close();
    return WaitPatiently([&] {
             if (!ReadFile(song_).empty() || Ended()) return true;
             SendKeys(server_, main, {"ctrl+s"});
             return WaitFor([&] { return !ReadFile(song_).empty(); }, 10);
           }) &&
           !Ended();
  }
  // The place of the bay that lies that far from its middle, in the window's pixels.
  // The recovery console's window, empty while it is not up.
  std::string Console() { return VisibleWindow(server_, program_->Pid(), kConsole); }
  bool ConsoleGone() { return NoWindowShown(server_, program_->Pid(), kConsole); }
  static constexpr const char* kConsole = "^Korvanda - Unexpected error$";
  // Help > User manual from the main window, whose opening fails: true once the console is up.
  bool OpenTheFailingManual(const std::string& main) {
    return WaitPatiently([&] {
             if (!Console().empty() || Ended()) return true;
             SendKeys(server_, main, {"alt+h", "u", "Return"});
             return WaitFor([&] { return !Console().empty(); }, 30);
           }) &&
           !Ended();
  }
  // The key to the console until it has gone.
  bool EndConsole(const std::string& key) {
    return WaitPatiently([&] {
      if (ConsoleGone() || Ended()) return true;
      SendKeys(server_, Console(), {key});
      return WaitFor([&] { return ConsoleGone(); }, 30);
    });
  }
  std::pair<int, int> At(const std::string& main, int dx, int dy) const {
    const auto [width, height] = WindowSize(server_, main);
    return {(300 + width - 16) / 2 + dx, (19 + height - 42) / 2 + dy};
  }
  // How many pixels of a rectangle of the bay (from its middle) satisfy the test of their red, green and
  // blue.
  int Count(const std::string& main, int dx, int dy, int width, int height,
            const std::function<bool(int, int, int)>& test) const {
    const auto [x, y] = At(main, dx, dy);
    const std::string pixels = WindowPixels(server_, main, x, y, width, height);
    int count = 0;
    for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
      const auto channel = [&](size_t c) {
        return static_cast<int>(static_cast<unsigned char>(pixels[at + c]));
      };
      count += test(channel(0), channel(1), channel(2));
    }
    return count;
  }
  // Where the wire from the master's input down into First crosses the row 160 pixels above the bay's
  // middle: its brightest pixel there, from the middle.
  int WireColumn(const std::string& main) const {
    int brightest = 0, column = 0, best = -1;
    Count(main, -230, -160, 120, 1, [&](int r, int g, int b) {
      if (r + g + b > best) {
        best = r + g + b;
        brightest = column;
      }
      ++column;
      return false;
    });
    return -230 + brightest;
  }
};

// The master's input into First, First into Second, Second to the master's output: the boxes of the patch
// bay's own tests, 300 units apart and level, First's picture 142 pixels left of the bay's middle.
SongBuilder Chain() {
  return SongBuilder("View")
      .Inputs("1")
      .Outputs("1")
      .Module(10, kGainModule, "First", 0, 0)
      .Module(11, kGainModule, "Second", 300, 0)
      .Link(10, 0, 0, 0)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0);
}

// A lit lamp glows yellow at its middle, a lit plug is green.
bool Yellow(int r, int g, int b) { return r > 180 && g > 140 && b < 110; }
bool Green(int r, int g, int b) { return g > 150 && r < 140 && b < 160; }
bool Reddish(int r, int g, int b) { return r > 40 && r > 2 * g + 10 && r > 2 * b + 10; }

// With the power off the boxes' lamps and plugs are dark; the power key lights every lamp and the plugs of
// the connected ports, and darkens them again.
TEST_F(PatchBayLightsOnPulse, ThePowerLightsTheLampsAndThePlugsOfConnectedPorts) {
  const std::string main = StartInBay(Chain(), "<CORE-AutoPowerOnLoad bool=\"0\"/>", false);
  ASSERT_FALSE(main.empty()) << Log();
  // Both boxes with their plugs, above and below them.
  const auto lamps = [&] { return Count(main, -240, -60, 480, 100, Yellow); };
  const auto plugs = [&] { return Count(main, -240, -60, 480, 100, Green); };
  Shot("bay lights, off");
  EXPECT_EQ(lamps(), 0);
  EXPECT_EQ(plugs(), 0);
  SendKeys(server_, main, {"F12"});
  EXPECT_TRUE(WaitPatiently([&] { return (lamps() > 10 && plugs() > 40) || Ended(); }))
      << lamps() << " lamp pixels, " << plugs() << " plug pixels\n"
      << Log();
  Shot("bay lights, on");
  SendKeys(server_, main, {"F12"});
  EXPECT_TRUE(WaitPatiently([&] { return (lamps() == 0 && plugs() == 0) || Ended(); }))
      << lamps() << " lamp pixels, " << plugs() << " plug pixels\n"
      << Log();
}

// A wire clicked is selected and drawn thicker; a click on the empty bay draws it thin again.
TEST_F(PatchBayLightsOnPulse, ASelectedWireIsDrawnThicker) {
  const std::string main = StartInBay(Chain(), "", true);
  ASSERT_FALSE(main.empty()) << Log();
  // The wire from the master's input down into First's input runs through the middle of the bay's upper
  // half; a row across it.
  const auto ink = [&] {
    int sum = 0;
    Count(main, -230, -160, 120, 1, [&](int r, int g, int b) {
      sum += std::max(0, r + g + b - 3 * 40);
      return false;
    });
    return sum;
  };
  const int thin = ink();
  ASSERT_GT(thin, 100) << "no wire across the row";
  const auto [x, y] = At(main, WireColumn(main), -160);
  Shot("wire, before");
  ClickIn(server_, main, x, y);
  EXPECT_TRUE(WaitPatiently([&] { return ink() > thin * 3 / 2 || Ended(); })) << ink() << " against " << thin;
  Shot("wire, selected");
  const auto [ex, ey] = At(main, 200, -160);
  ClickIn(server_, main, ex, ey);
  EXPECT_TRUE(WaitPatiently([&] { return ink() == thin || Ended(); })) << ink() << " against " << thin;
}

// While the recovery console is up after an error, the boxes behind it are lit red when the bay's lighting
// is on, and as before when it is off; Continue brings the normal light back.
TEST_F(PatchBayLightsOnPulse, TheBayTurnsRedBehindTheRecoveryConsoleOnlyWithLighting) {
  for (const bool lighting : {true, false}) {
    SCOPED_TRACE(lighting ? "lighting" : "no lighting");
    const std::string main =
        StartInBay(Chain(), std::string("<GUI-PatcherLighting bool=\"") + (lighting ? "1" : "0") + "\"/>",
                   true, Preloading(KORVANDA_DESKTOP_FAILURE_LIBRARY));
    ASSERT_FALSE(main.empty()) << Log();
    // The plain frame of Second's box between its input pin and its lamp, right of the console's place.
    const auto red = [&] { return Count(main, 135, -36, 40, 10, Reddish); };
    const int before = red();
    EXPECT_EQ(before, 0);
    Shot(std::string("bay before the console, ") + (lighting ? "lit" : "unlit"));
    ASSERT_TRUE(OpenTheFailingManual(main)) << Log();
    if (lighting) {
      EXPECT_TRUE(WaitPatiently([&] { return red() > 300 || Ended(); })) << red() << " from " << before;
    } else {
      EXPECT_EQ(red(), before);
    }
    Shot(std::string("bay behind the console, ") + (lighting ? "lit" : "unlit"));
    ASSERT_TRUE(EndConsole("alt+c"));
    EXPECT_TRUE(WaitPatiently([&] { return red() == before || Ended(); })) << red() << " from " << before;
    Stop();
  }
}

// Every way out of the recovery console from the bay: Terminate ends the program with the code that says so,
// Escape goes on as Continue does, and the program that went on ends cleanly, with nothing of the failed
// command left behind.
TEST_F(PatchBayLightsOnPulse, TheRecoveryConsoleEndsByEachOfItsWaysAndTheProgramEndsCleanly) {
  const struct {
    const char* key;
    bool terminates;
  } endings[] = {{"alt+t", true}, {"Escape", false}, {"alt+c", false}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.key);
    const std::string main = StartInBay(Chain(), "", true, Preloading(KORVANDA_DESKTOP_FAILURE_LIBRARY));
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(OpenTheFailingManual(main)) << Log();
    ASSERT_TRUE(EndConsole(ending.key));
    if (ending.terminates) {
      EXPECT_EQ(program_->Wait(), KorvandaApplication::kTerminatedExit) << Log();
      EXPECT_THAT(Log(), testing::HasSubstr("[LAUNCHER] RECOVERY: TERMINATE"));
      program_.reset();
    } else {
      EXPECT_TRUE(WaitPatiently([&] {
        return Log().find("[LAUNCHER] RECOVERY: CONTINUE") != std::string::npos || Ended();
      })) << Log();
      // The main window with the bay is back.
      ASSERT_FALSE(VisibleWindow(server_, program_->Pid(), "^Korvanda - .*view\\.kdl$").empty()) << Log();
      Stop();
    }
  }
}

// The bay's popups, each opened with a right click on what it serves: the wire's Delete takes the wire out of
// the song, the master box's "Enable power" lights the boxes, the empty bay's "Edit mode" brings the screens.
TEST_F(PatchBayLightsOnPulse, ThePopupsOfAWireOfTheMasterAndOfTheEmptyBayDoWhatTheySay) {
  const auto ended = [&] { return Ended(); };
  // A right click there and a click on the popup's row that far down (pixels), or its letter.
  const auto choose = [&](const std::string& main, int dx, int dy, int row, const char* letter) {
    const auto [x, y] = At(main, dx, dy);
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, main, x, y, 3); }, ended);
    if (popup.empty()) return false;
    Shot("popup at " + std::to_string(dx) + " " + std::to_string(dy));
    if (letter) {
      Xdotool(server_, {"key", letter});
    } else {
      ClickIn(server_, popup, 40, row);
    }
    return WaitPatiently([&] { return !WindowShown(server_, popup) || Ended(); });
  };

  {
    SCOPED_TRACE("the wire");
    const std::string main = StartInBay(Chain(), "", true);
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(choose(main, WireColumn(main), -160, 10, nullptr)) << Log();
    // The chain has lost its only source, which the program says.
    EXPECT_TRUE(WindowAnswerer(server_, program_->Pid()).Answer("^No-audio patch$", "Return", ended))
        << Log();
    ASSERT_TRUE(SaveFrom(main)) << Log();
    const std::string saved = ReadFile(song_);
    EXPECT_THAT(saved, testing::Not(testing::HasSubstr("src_uid=\"10\" spin=\"0\" dest_uid=\"0\"")));
    EXPECT_THAT(saved, testing::HasSubstr("src_uid=\"11\" spin=\"0\" dest_uid=\"10\""));
    Stop();
  }
  {
    SCOPED_TRACE("the master");
    const std::string main = StartInBay(Chain(), "<CORE-AutoPowerOnLoad bool=\"0\"/>", false);
    ASSERT_FALSE(main.empty()) << Log();
    const auto lamps = [&] { return Count(main, -240, -60, 480, 100, Yellow); };
    EXPECT_EQ(lamps(), 0);
    // The master's outputs box, at the bottom of the bay.
    ASSERT_TRUE(choose(main, 0, 320, 10, nullptr)) << Log();
    EXPECT_TRUE(WaitPatiently([&] { return lamps() > 10 || Ended(); })) << Log();
    Stop();
  }
  {
    SCOPED_TRACE("the empty bay");
    const std::string main = StartInBay(Chain(), "", true);
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(choose(main, 300, 200, 0, "e")) << Log();
    EXPECT_TRUE(WaitPatiently([&] {
      return !VisibleWindow(server_, program_->Pid(), "^Screen Container$").empty() || Ended();
    })) << Log();
    EXPECT_TRUE(Captioned().empty()) << "the main window stays in edit mode";
    Stop();
  }
}

// The view options of the Patch menu, each chosen by its letter: what it draws goes from the bay, and so it
// stays when the program starts again.
TEST_F(PatchBayLightsOnPulse, TheViewOptionsTakeWhatTheyDrawFromTheBayAndAreKept) {
  struct Case {
    const char* letter;
    const char* what;
    int dx, dy, width, height;  // a place of the bay that shows it
  };
  const Case cases[] = {
      {"g", "grid", -400, 150, 120, 40},
      {"z", "zones", -460, -318, 180, 30},
      {"o", "names", -174, 50, 48, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string main = StartInBay(Chain(), "", true);
    ASSERT_FALSE(main.empty()) << Log();
    const auto place = [&] {
      const auto [x, y] = At(main, c.dx, c.dy);
      return WindowPixels(server_, main, x, y, c.width, c.height);
    };
    const std::string shown = place();
    ASSERT_FALSE(shown.empty());
    const std::string menu = NewWindowAfter(
        server_, program_->Pid(), [&] { SendKeys(server_, main, {"alt+p"}); }, [&] { return Ended(); });
    ASSERT_FALSE(menu.empty()) << Log();
    Xdotool(server_, {"key", c.letter});
    std::string gone;
    EXPECT_TRUE(WaitPatiently([&] {
      gone = place();
      return gone != shown || Ended();
    })) << Log();
    Shot(std::string("view option off, ") + c.what);
    Stop();

    main = StartAgain(Chain(), true);
    ASSERT_FALSE(main.empty()) << Log();
    EXPECT_TRUE(WaitPatiently([&] { return place() == gone || Ended(); })) << "not kept";
    Shot(std::string("view option off, started again, ") + c.what);
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
