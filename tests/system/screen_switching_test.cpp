// The screens of a song as a musician switches them on stage, in the real program while the song plays: by
// the F-keys, by a controller mapped to the monitor's "Screen Select 1" port, and by a click on the screen
// selector's strip, each way after the others. What is shown is read from the display: the selector's
// frame around the shown screen's icon and the panel that screen holds. The screen shown is saved with the
// song and shown again when it is opened, and the controller still switches then.
#include <unistd.h>

#include <gmock/gmock.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/gui/gallery.h"
#include "support/midi/jack_midi_gear.h"
#include "support/platform/slowdown.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr uint8_t kScreenCC = 21;
// "Screen Select 1" is the global port of slot 7; its values 0..7 are the screens.
constexpr int kScreenSelectPort = 7;
// The linear converter takes a controller's 0..127 onto the port's 0..7: 19 gives 1.05, 37 gives 2.04.
constexpr uint8_t kFirstScreenValue = 0, kSecondScreenValue = 19, kThirdScreenValue = 37;

// A 1280 x 800 monitor holds a grid of 6 x 19 cells of 197 x 42 pixels, centred: its first cell at (49, 1).
constexpr int kGridX = 49, kGridY = 1, kCellWidth = 197, kCellHeight = 42;
// The panel of each of the three screens, each at a cell of its own so that one never hides another's.
struct ScreenPanel {
  int column, row;
};
constexpr ScreenPanel kPanels[3] = {{1, 0}, {2, 5}, {3, 10}};

// The selector on the left edge of the monitor: its strip of eight 34 x 29 icons at (3, 2), the shown
// screen's framed in blue.
constexpr int kStripX = 3, kStripY = 2, kIconWidth = 34, kIconHeight = 29;

std::string Song() {
  SongBuilder song("Screens");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGainModule, "Gain", 320, 60)
      .Module(12, kPanModule, "Pan", 320, 160)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 0)
      .Grid(6, 19, "11100000");
  for (int screen = 0; screen < 3; ++screen)
    song.Panel(std::to_string(10 + screen), screen, kPanels[screen].column, kPanels[screen].row);
  song.Section("<MIDI-mappings><MIDI-mapping uid=\"none\" cpid=\"" + std::to_string(kScreenSelectPort) +
               "\" chan=\"0\" type=\"0\" source=\"1\" index=\"" + std::to_string(kScreenCC) +
               "\"/></MIDI-mappings>");
  return song.Text();
}

class ScreensOnJack : public testing::Test {
 protected:
  void SetUp() override {
    // Each look at the display starts outside tools; under the sanitizers one test ran past ten minutes,
    // holding jackd from the others. The screens are seen in the optimised build.
    if (kSlowdown > 1) GTEST_SKIP() << "too slow to read the display under a sanitizer";
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-screens-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    song_ = folder_ / "screens.kdl";
    std::ofstream(song_) << Song();
    EmptyUserFolder();
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(folder_);
  }

  // Starts the program on the song, powered and in edit mode, and waits until it sounds and hears the gear.
  void Start() {
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", song_.string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(Sounding()) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || program_->Ended(); })) << Log();
    ASSERT_FALSE(Selector().empty()) << Log();
  }
  void Stop() {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    program_.reset();
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "midi_log.xml") +
           (program_ ? program_->Output() : std::string());
  }
  bool Sounding() {
    tape_.reset();
    tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] { return (tone = tape_->Tone()).has_value() || program_->Ended(); }) && tone &&
           std::abs(tone->first - 444.0) < 4.0;
  }

  std::string Selector() {
    std::string window;
    WaitPatiently([&] {
      window = VisibleWindow(server_, program_->Pid(), "^Screens \\[ press F1\\.\\.F8 to switch \\]$");
      return !window.empty() || program_->Ended();
    });
    return window;
  }
  std::string Container() { return VisibleWindow(server_, program_->Pid(), "^Screen Container$"); }

  // The icon framed on the selector's strip: the one whose rows hold the frame's blue; none when no icon
  // or more than one is framed.
  std::optional<int> FramedIcon() {
    const std::string strip =
        WindowPixels(server_, Selector(), kStripX, kStripY, kIconWidth, kIconHeight * 8);
    if (strip.size() != static_cast<size_t>(kIconWidth * kIconHeight * 8 * 3)) return std::nullopt;
    std::vector<int> framed;
    for (int icon = 0; icon < 8; ++icon) {
      int blue = 0;
      for (int y = icon * kIconHeight; y < (icon + 1) * kIconHeight; ++y) {
        for (int x = 0; x < kIconWidth; ++x) {
          const auto* p = reinterpret_cast<const unsigned char*>(strip.data()) + (y * kIconWidth + x) * 3;
          if (p[0] == 103 && p[1] == 168 && p[2] == 230) ++blue;
        }
      }
      if (blue > kIconHeight) framed.push_back(icon);
    }
    if (framed.size() != 1) return std::nullopt;
    return framed.front();
  }

  // Whether the panel of a screen is shown at its cell: a stretch of its first cell's top is plate, rows of
  // one colour each in the plates' range, where the page shows the ground and its logos.
  bool PanelShown(int screen) {
    constexpr int kWidth = 80, kHeight = 4;
    const ScreenPanel& at = kPanels[screen];
    const int x = kGridX + kCellWidth * at.column + 100, y = kGridY + kCellHeight * at.row + 3;
    const std::string pixels = WindowPixels(server_, "root", x, y, kWidth, kHeight);
    if (pixels.size() != static_cast<size_t>(kWidth * kHeight * 3)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(pixels.data());
    for (int row = 0; row < kHeight; ++row) {
      const unsigned char* first = data + row * kWidth * 3;
      // Plates run from #252a33 to #323843.
      if (first[0] < 0x25 || first[0] > 0x32 || first[1] < 0x2a || first[1] > 0x38 || first[2] < 0x33 ||
          first[2] > 0x43)
        return false;
      for (int i = 1; i < kWidth; ++i) {
        if (!std::equal(first, first + 3, first + i * 3)) return false;
      }
    }
    return true;
  }

  // The screen the display shows: the selector frames its icon, and its panel is shown and no other's.
  std::optional<int> Shown() {
    const std::optional<int> framed = FramedIcon();
    if (!framed) return std::nullopt;
    for (int screen = 0; screen < 3; ++screen) {
      if (PanelShown(screen) != (screen == *framed)) return std::nullopt;
    }
    return framed;
  }
  bool Showing(int screen) {
    return WaitPatiently([&] { return Shown() == screen || program_->Ended(); }) && Shown() == screen;
  }

  // The controller moved to a value, again until the screen is shown: a controller sent while the song
  // still starts up reaches no mapping.
  bool ControllerShows(uint8_t value, int screen) {
    return WaitPatiently([&] {
             gear_.Send({{0xB0, kScreenCC, value}});
             return WaitFor([&] { return Shown() == screen; }) || program_->Ended();
           }) &&
           Shown() == screen;
  }
  // The controller moved to a value once, as a musician does who switches back to a screen the mapping had
  // shown before: the song is running, the mapping listens. A message that leaves the gear in a cycle the
  // server overran may never reach the program's client, which missed that cycle: then, and only then, the
  // same value is sent again, which changes nothing the first would not have changed. Sent in a cycle that
  // no overrun spoiled, it must show the screen.
  bool ControllerShowsAtOnce(uint8_t value, int screen) {
    constexpr int kSends = 5;
    for (int sent = 1;; ++sent) {
      const uint64_t xruns = gear_.Xruns();
      gear_.Send({{0xB0, kScreenCC, value}});
      if (!WaitPatiently([&] { return gear_.Sent() || program_->Ended(); }) || program_->Ended())
        return false;
      // A few periods after it left, any overrun of its cycle has been told.
      const jack_nframes_t left = gear_.FrameTime();
      WaitFor([&] { return gear_.FrameTime() - left > 4096 || program_->Ended(); }, 5.0);
      if (gear_.Xruns() == xruns || sent == kSends) return Showing(screen);
      if (WaitFor([&] { return Shown() == screen || program_->Ended(); }, 10.0)) return Shown() == screen;
      std::cerr << "the controller's message left in an overrun cycle and showed nothing: sent again\n";
    }
  }
  // The same, but a message that JACK drops with a cycle the loaded program missed is sent again: how many
  // were sent until the screen was shown, none when a few of them left it where it was. Each is the same
  // value, so one more changes nothing the first would not have changed.
  int ControllerSendsToShow(uint8_t value, int screen) {
    constexpr int kSends = 3;
    for (int sent = 1; sent <= kSends; ++sent) {
      gear_.Send({{0xB0, kScreenCC, value}});
      if (WaitFor([&] { return Shown() == screen || program_->Ended(); }, 10.0) && Shown() == screen)
        return sent;
    }
    return 0;
  }

  void Picture(const std::string& name) {
    if (!GalleryEnabled()) return;
    const std::string png = server_.Output({"import", "-window", "root", "png:-"});
    SaveToGallery(QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size())),
                  name);
  }

  bool Save() {
    const auto before = fs::last_write_time(song_);
    return WaitPatiently([&] {
             SendKeys(server_, Container(), {"ctrl+s"});
             return fs::last_write_time(song_) != before || program_->Ended();
           }) &&
           !program_->Ended();
  }

  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_, song_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  int tapes_ = 0;
};

// Each way after the others: a switch made at the keyboard or on the strip is one the controller can undo,
// also back to the very screen the controller showed last. A switch lands anywhere in the engine's block,
// before or after the port has been delivered in it: each is made several times over.
TEST_F(ScreensOnJack, KeysControllerAndStripEachSwitchAfterTheOthers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Showing(0)) << Log();
  Picture("screens_first");

  ASSERT_TRUE(ControllerShows(kThirdScreenValue, 2)) << Log();
  Picture("screens_third_by_controller");
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(SendKeys(server_, Container(), {"F1"}));
    ASSERT_TRUE(Showing(0)) << "F1 showed no first screen, round " << round;
    ASSERT_TRUE(ControllerShowsAtOnce(kThirdScreenValue, 2)) << "the controller after F1, round " << round;
  }
  for (int round = 0; round < kRounds; ++round) {
    ClickIn(server_, Selector(), kStripX + kIconWidth / 2, kStripY + kIconHeight / 2);
    ASSERT_TRUE(Showing(0)) << "a click on the first icon showed no first screen, round " << round;
    ASSERT_TRUE(ControllerShowsAtOnce(kThirdScreenValue, 2))
        << "the controller after the click, round " << round;
  }

  ASSERT_TRUE(SendKeys(server_, Container(), {"F2"}));
  ASSERT_TRUE(Showing(1)) << "F2 showed no second screen";
  ASSERT_TRUE(ControllerShowsAtOnce(kFirstScreenValue, 0));
  ClickIn(server_, Selector(), kStripX + kIconWidth / 2, kStripY + kIconHeight + kIconHeight / 2);
  ASSERT_TRUE(Showing(1)) << "a click on the second icon showed no second screen";
  Picture("screens_second_by_click");
  EXPECT_TRUE(ControllerShowsAtOnce(kThirdScreenValue, 2)) << "the controller after the second icon";
}

// Two F-keys in quick succession, a few milliseconds apart, so that the second comes in the engine's block
// after the one that took the first: the screen of the last key stays, and the controller can still call up
// the screen of the first.
TEST_F(ScreensOnJack, TwoQuickKeysLeaveTheLastScreenAndTheControllerItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ControllerShows(kThirdScreenValue, 2)) << Log();
  for (int delay = 0; delay <= 30; delay += 3) {
    ASSERT_TRUE(SendKeys(server_, Container(), {"F1"}));
    ASSERT_TRUE(Showing(0)) << "F1 showed no first screen, " << delay << " ms";
    ASSERT_EQ(Xdotool(server_, {"windowactivate", "--sync", Container()}), "");
    Xdotool(server_, {"key", "--clearmodifiers", "--delay", std::to_string(delay), "F2", "F3"});
    ASSERT_TRUE(Showing(2)) << "F2 and F3 " << delay << " ms apart left " << Shown().value_or(-1);
    // The port holds the third screen now, so the second's value is a change however often it comes. When
    // it is not, the port still holds what F2 set and the display alone moved on: then the first screen's
    // value and the second's again each switch.
    const int sent = ControllerSendsToShow(kSecondScreenValue, 1);
    if (sent > 1)
      std::cerr << "F2 and F3 " << delay << " ms apart: the controller sent " << sent << " times\n";
    if (sent == 0) {
      const bool first = ControllerShows(kFirstScreenValue, 0);
      ADD_FAILURE() << "the controller after F2 and F3 " << delay << " ms apart left " << Shown().value_or(-1)
                    << "; the first screen's value then " << (first ? "showed" : "did not show") << " it";
      ASSERT_TRUE(first && ControllerShows(kSecondScreenValue, 1)) << Log();
      return;
    }
  }
}

// The screen shown is saved with the song; opened again, the song shows it, and the controller switches on.
TEST_F(ScreensOnJack, TheScreenShownIsSavedAndShownAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ControllerShows(kSecondScreenValue, 1)) << Log();
  ASSERT_TRUE(SendKeys(server_, Container(), {"F3"}));
  ASSERT_TRUE(Showing(2)) << "F3 showed no third screen";
  ASSERT_TRUE(Save()) << Log();
  const std::string saved = ReadFile(song_);
  EXPECT_THAT(saved, testing::HasSubstr("screens=\"11100000\" active=\"2\"")) << saved;
  EXPECT_THAT(saved, testing::HasSubstr("<MIDI-mapping uid=\"none\" cpid=\"7\" chan=\"0\" type=\"0\" "
                                        "source=\"1\" index=\"21\""))
      << saved;
  Stop();

  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Showing(2)) << Log();
  ASSERT_TRUE(ControllerShows(kSecondScreenValue, 1)) << Log();
  ASSERT_TRUE(SendKeys(server_, Container(), {"F3"}));
  ASSERT_TRUE(Showing(2));
  EXPECT_TRUE(ControllerShowsAtOnce(kSecondScreenValue, 1)) << "the controller's screen after F3";
}

}  // namespace
}  // namespace kd::test
