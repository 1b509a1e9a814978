// Panels put on the screens by hand in the running program, as a user does before a show: the dispatch
// screen opened from the screens' popup, a screen chosen on its strip, the panel dropped on a cell of that
// screen with the mouse, and the song saved and opened again with every panel where it was. The ticker
// that announces a mode change is read off the display.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// A 1280 x 800 monitor holds a grid of 6 x 19 cells of 197 x 42 pixels, centred: its first cell at (49, 1).
constexpr int kGridX = 49, kGridY = 1, kCellWidth = 197, kCellHeight = 42;
constexpr int kMonitorWidth = 1280, kMonitorHeight = 800;
// The dispatch screen's strip of screens: slots 39 pixels high from (532, 11) of its client area.
constexpr int kStripX = 552, kStripY = 11, kSlotHeight = 39;
// A panel's popup: "Move" is its fifth row and "Hide" its seventh, under the name and two sections of two
// and one rows, 21 pixels a row and 2 a separator.
constexpr int kMoveRow = 100, kHideRow = 142;

class ScreenDispatchOnPulse : public ModuleShowOnPulse {
 protected:
  std::string Container() { return VisibleWindow(server_, program_->Pid(), "^Screen Container$"); }

  // A right click on the plate of the panel at the first screen's first cell, away from its knobs, and a
  // click on the row of its popup that far down.
  bool PanelCommand(int row) {
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, Container(), kGridX + 150, kGridY + 8, 3); },
        [&] { return Ended(); });
    if (popup.empty()) return false;
    ClickIn(server_, popup, 40, row);
    return WaitPatiently([&] { return !WindowShown(server_, popup) || Ended(); });
  }
  // The dispatch outline taken to the cell under which the pointer lies and dropped there with a click.
  void DropAt(int column, int row) {
    Xdotool(server_, {"mousemove", std::to_string(kGridX + kCellWidth * column + 40),
                      std::to_string(kGridY + kCellHeight * row + 10)});
    Xdotool(server_, {"click", "1"});
  }

  // Where a saved song puts each panel: its "module-gui" entries as "uid screen x y", in file order.
  static std::vector<std::string> Places(const std::string& saved) {
    static const std::regex entry(R"re(<module-gui uid="([^"]+)" screen="(\d+)" x="(\d+)" y="(\d+)")re");
    std::vector<std::string> places;
    for (std::sregex_iterator it(saved.begin(), saved.end(), entry), end; it != end; ++it)
      places.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str());
    return places;
  }
};

TEST_F(ScreenDispatchOnPulse, APanelDroppedOnTheSecondScreenStaysThereAcrossSaveAndOpen) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Dispatch", 220, 440).Grid(6, 19, "11000000").Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer windows(server_, program_->Pid());
  const auto ended = [&] { return Ended(); };
  ASSERT_FALSE(windows.WaitForWindow("^Screen Container$", ended).empty()) << Log();

  // The dispatch screen lists the hidden panel; the second screen is chosen on its strip.
  ASSERT_TRUE(ChooseOnScreens("m")) << Log();
  const std::string dialog = windows.WaitForWindow("^Korvanda - Dispatch Screen$", ended);
  ASSERT_FALSE(dialog.empty()) << Log();
  ClickIn(server_, dialog, kStripX, kStripY + kSlotHeight + kSlotHeight / 2);
  Shot("dispatch screen, second screen chosen");
  ASSERT_TRUE(SendKeys(server_, dialog, {"Return"}));
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(dialog) || Ended(); })) << Log();

  // The outline follows the mouse, the pointer at its middle: its cell is the one under the pointer less
  // half the panel's size in cells (the tone's panel is 2 x 2 cells); a click drops the panel there.
  constexpr int kPanelCells = 2, kColumn = 3, kRow = 4;
  const int x = kGridX + kCellWidth * kColumn + 40, y = kGridY + kCellHeight * kRow + 10;
  const std::string dropped =
      "11 1 " + std::to_string(kColumn - kPanelCells / 2) + " " + std::to_string(kRow - kPanelCells / 2);
  Xdotool(server_, {"mousemove", std::to_string(x), std::to_string(y)});
  Shot("dispatch, outline under the mouse");
  Xdotool(server_, {"click", "1"});
  // The dispatch screen comes back for the next hidden panel, if any is left; it is closed.
  const std::string again = windows.WaitForWindow("^Korvanda - Dispatch Screen$", ended);
  if (!again.empty()) {
    ASSERT_TRUE(windows.Answer("^Korvanda - Dispatch Screen$", "Escape", ended)) << Log();
  }
  Shot("dispatch, panel dropped on the second screen");

  ASSERT_TRUE(Save(song)) << Log();
  const std::vector<std::string> placed = Places(ReadFile(song));
  EXPECT_THAT(placed, testing::Contains("10 0 0 0"));
  EXPECT_THAT(placed, testing::Contains(dropped));

  // Opened again, every panel is where it was.
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer reopened(server_, program_->Pid());
  ASSERT_FALSE(reopened.WaitForWindow("^Screen Container$", ended).empty()) << Log();
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_EQ(Places(ReadFile(song)), placed);
}

// The ticker is a white bar 30 pixels high, centred on the monitor, no narrower than 476 pixels, its dark
// text centred in it; it hides itself again.
TEST_F(ScreenDispatchOnPulse, AModeChangeIsAnnouncedOnACentredBarThatHidesAgain) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Ticker", 220, 440).Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer windows(server_, program_->Pid());
  const auto ended = [&] { return Ended(); };
  ASSERT_FALSE(windows.WaitForWindow("^Screen Container$", ended).empty()) << Log();

  // A mode's name ("EDIT MODE" as the program starts, "PERFORM MODE: ON" after F11) is far narrower than the
  // least width.
  constexpr int kBarWidth = 476, kBarHeight = 30;
  const std::array<int, 4> expected{kMonitorWidth / 2 - kBarWidth / 2, kMonitorHeight / 2 - kBarHeight / 2,
                                    kBarWidth, kBarHeight};
  const auto bar = [&] {
    for (const std::string& window : VisibleWindows(server_, program_->Pid()))
      if (WindowPlace(server_, window) == expected) return window;
    return std::string();
  };
  // The bar's face is white, its text dark on it: the columns that the text darkens, and the share of the
  // face that is white; none before the bar is drawn.
  struct Face {
    int left = 0, right = 0;
    double white = 0;
  };
  const auto text = [&]() -> std::optional<Face> {
    const std::string pixels = WindowPixels(server_, "root", expected[0], expected[1], kBarWidth, kBarHeight);
    if (pixels.size() != static_cast<size_t>(kBarWidth * kBarHeight * 3)) return std::nullopt;
    int left = kBarWidth, right = -1, white = 0, all = 0;
    for (int row = 3; row < kBarHeight - 3; ++row) {
      for (int column = 3; column < kBarWidth - 3; ++column) {
        const auto* p =
            reinterpret_cast<const unsigned char*>(pixels.data()) + (row * kBarWidth + column) * 3;
        ++all;
        if (std::min({p[0], p[1], p[2]}) >= 0xf0) ++white;
        if (p[0] + p[1] + p[2] < 300) {
          left = std::min(left, column);
          right = std::max(right, column);
        }
      }
    }
    if (right < left) return std::nullopt;
    return Face{left, right, static_cast<double>(white) / all};
  };
  std::string shown;
  std::optional<Face> span;
  ASSERT_TRUE(WaitPatiently([&] {
    if (bar().empty()) SendKeys(server_, Container(), {"F11"});
    // Until the bar is drawn its place shows the screen behind it.
    return (!(shown = bar()).empty() && (span = text()).has_value() && span->white > 0.5) || Ended();
  })) << Log();
  ASSERT_TRUE(span.has_value()) << Log();
  Shot("ticker, mode announced");

  // The text is as far from the bar's left end as from its right, on a face mostly white.
  const auto [left, right, white] = *span;
  EXPECT_NEAR(left, kBarWidth - 1 - right, 3) << left << " " << right;
  EXPECT_LT(right - left, kBarWidth / 2);
  EXPECT_GT(white, 0.8);

  EXPECT_TRUE(WaitPatiently([&] { return !windows.Shown(shown) || Ended(); })) << Log();
  EXPECT_FALSE(Ended()) << Log();
}

// A panel hidden from its popup leaves its screen for the garage: the song saved places it nowhere, and the
// dispatch screen lists it again and puts it back where the user drops it.
TEST_F(ScreenDispatchOnPulse, APanelHiddenFromItsPopupIsParkedAndDispatchedBackFromTheList) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Garage", 220, 440).Grid(6, 19, "10000000").Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer windows(server_, program_->Pid());
  const auto ended = [&] { return Ended(); };
  ASSERT_FALSE(windows.WaitForWindow("^Screen Container$", ended).empty()) << Log();
  ASSERT_THAT(Places(ReadFile(song)), testing::Contains("10 0 0 0"));

  ASSERT_TRUE(PanelCommand(kHideRow)) << Log();
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(Places(ReadFile(song)), testing::Not(testing::Contains(testing::StartsWith("10 "))));

  // The hidden panel is listed again, second under "High", and dispatched back from the garage.
  ASSERT_TRUE(ChooseOnScreens("m")) << Log();
  const std::string dialog = windows.WaitForWindow("^Korvanda - Dispatch Screen$", ended);
  ASSERT_FALSE(dialog.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, dialog, {"Down"}));
  Shot("garage, hidden panel listed again");
  ASSERT_TRUE(SendKeys(server_, dialog, {"Return"}));
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(dialog) || Ended(); })) << Log();
  DropAt(3, 6);
  ASSERT_TRUE(windows.Answer("^Korvanda - Dispatch Screen$", "Escape", ended)) << Log();
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(Places(ReadFile(song)), testing::Contains("10 0 2 5"));
  EXPECT_FALSE(Ended()) << Log();
}

// "Move" on a panel's popup takes it with the mouse to where it is dropped; no dispatch screen follows.
TEST_F(ScreenDispatchOnPulse, APanelMovedFromItsPopupGoesWhereItIsDropped) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Move", 220, 440).Grid(6, 19, "10000000").Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer windows(server_, program_->Pid());
  const auto ended = [&] { return Ended(); };
  ASSERT_FALSE(windows.WaitForWindow("^Screen Container$", ended).empty()) << Log();

  ASSERT_TRUE(PanelCommand(kMoveRow)) << Log();
  DropAt(4, 8);
  Shot("move, panel dropped");
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(Places(ReadFile(song)), testing::ElementsAre("10 0 3 7"));
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Korvanda - Dispatch Screen$"));
  EXPECT_FALSE(Ended()) << Log();
}

}  // namespace
}  // namespace kd::test
