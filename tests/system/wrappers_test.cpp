// A module's panel changed on stage to each of the general-purpose wrappers, in the real program on a private
// PulseAudio server: the test tone through a four-group mixer on the left output and straight on the right,
// the mixer's wrapper chosen in the patch bay's box popup and the selection dialog with the mouse or the
// keys, the new panel dispatched onto the first screen, its control of the master volume moved with the mouse
// and heard at the level the gain law gives the value it reached, and the wrapper, its mapping and the
// values kept through a save and a reopening.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kMixer{"INTERNAL", "CAMOMIXER4", 0, 32, 8, 5};
constexpr int kToneUid = 10, kMixerUid = 11;
constexpr double kTone = -24.0;   // dB, on both sides
constexpr double kMaster = -6.0;  // the mixer's master volume in the song; its groups at 0 dB

// The tone into the mixer's first group, the mixer to the left output and the tone to the right; the
// mixer's panel of the wrapper of that id at the first screen's corner.
std::string Song(const std::string& wrapper) {
  return SongBuilder("Wrappers")
      .Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", -150, -100)
      .Module(kMixerUid, kMixer, "Mixer", 100, 0, wrapper)
      .Link(kMixerUid, 0, kToneUid, 0)
      .Link(0, 0, kMixerUid, 0)
      .Link(0, 1, kToneUid, 0)
      .Panel(std::to_string(kMixerUid), 0, 0, 0)
      .State(kToneUid, ToneState(444))
      .State(kMixerUid, ModuleState({kMaster, 0, 0, 0, 0}))
      .Text();
}

struct Point {
  int x = 0, y = 0;
};

// How the master volume is moved on a wrapper, in screen pixels with the panel at the grid's corner (52, 2):
// pressed at `at` and dragged `by` pixels up (negative) or down, after the ASSIGN key that maps it or the
// POPUP key that shows the module's own panel, if any. A fader's cap moves along the fader law by a hundredth
// of its travel a pixel.
struct Move {
  Point at;
  int by = 0;
  std::optional<Point> assign, popup;
  bool fader = false;
};

// The master volume's range, in dB.
constexpr double kGainLower = -150.0, kGainUpper = 12.0;

// A gain's place on a fader's travel, and back: the lower half of the range takes the first quarter of the
// travel, the next quarter the second and the top quarter the upper half.
double FaderPosition(double db) {
  const double x = (db - kGainLower) / (kGainUpper - kGainLower);
  if (x < 0.5) return x * 0.5;
  if (x < 0.75) return x - 0.25;
  return x < 1.0 ? (x - 0.75) * 2.0 + 0.5 : x;
}
double FaderGain(double position) {
  const double x = position < 0.25  ? 2.0 * position
                   : position < 0.5 ? position - 0.25 + 0.5
                   : position < 1.0 ? (position - 0.5) * 0.5 + 0.75
                                    : position;
  return kGainLower + (kGainUpper - kGainLower) * x;
}

struct WrapperCase {
  const char* name;  // as the dialog lists it
  const char* id;    // as the song stores it
  const char* from;  // the wrapper the song starts with
  int row;           // the name's row in the dialog's list for this module, the module's own panel first
  bool by_mouse;     // chosen in the dialog with the mouse (from the own panel), else with the keys
  std::optional<Move> move;
  // The "mapping" elements the panel saves: slot and control port.
  std::vector<std::pair<int, int>> mappings;
};

// The own panel's master knob, in the panel.
constexpr Point kOwnMaster{350, 22};

const WrapperCase kCases[] = {
    {"PopupDesign (compact)", "8", "0", 1, true, Move{kOwnMaster, -30, {}, Point{102, 30}}, {}},
    // Five ports are more than four knobs: the first knob is mapped to the master with its ASSIGN key.
    {"PopupDesign (x4)", "9", "0", 2, false, Move{{116, 61}, -30, Point{317, 56}, {}}, {{0, 0}}},
    {"PopupDesign (x8)", "13", "0", 3, true, Move{{115, 56}, -30}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {"Blue Knob-Rack wrapper", "4", "0", 4, false, Move{{116, 44}, -30}, {}},
    {"Green Knob-Rack wrapper", "5", "0", 5, true, Move{{116, 44}, -30}, {}},
    {"Red Knob-Rack wrapper", "6", "0", 6, false, Move{{116, 44}, -30}, {}},
    {"Fader-Box wrapper x6",
     "7",
     "0",
     7,
     true,
     Move{{98, 104}, 8, {}, {}, true},
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {"Fader-Box wrapper x12",
     "12",
     "0",
     8,
     false,
     Move{{118, 104}, 8, {}, {}, true},
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {"Blank wrapper", "10", "0", 9, true, {}, {}},
    {"Blank wrapper (mini)", "11", "0", 10, false, {}, {}},
    {"No wrapper (own GUI)", "0", "11", 0, false, Move{{52 + kOwnMaster.x, 2 + kOwnMaster.y}, -30}, {}},
};

double Db(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -200.0; }

// The wrapper id of a module's entry in a saved song; none when it has no entry.
std::optional<std::string> SavedWrapper(const std::string& song, int uid) {
  const std::regex entry("<module uid=\"" + std::to_string(uid) + "\"[^>]* wrapper=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(song, match, entry)) return std::nullopt;
  return match[1].str();
}

// The "mapping" elements of a module's panel state in a saved song.
std::vector<std::pair<int, int>> SavedMappings(const std::string& song, int uid) {
  std::vector<std::pair<int, int>> mappings;
  const size_t config = song.find("<module-config uid=\"" + std::to_string(uid) + "\">");
  if (config == std::string::npos) return mappings;
  const std::string block = song.substr(config, song.find("</module-config>", config) - config);
  static const std::regex mapping(R"re(<mapping controlid="(\d+)" cpid="(\d+)")re");
  for (std::sregex_iterator at(block.begin(), block.end(), mapping), end; at != end; ++at)
    mappings.emplace_back(std::stoi((*at)[1]), std::stoi((*at)[2]));
  return mappings;
}

class WrappersOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "wrappers.kdl";
  }

  // Each case from a fresh home, so that the main window opens maximised and the bay places its boxes alike.
  void Fresh() {
    Stop();
    Prepare("<SMME-woDeviceID id=\"0\"/>");
  }

  // The program started on the song in patch mode, powered; the main window's id.
  std::string StartInTheBay() {
    fs::remove(DataFolder() / "error_log.xml");
    program_.emplace(server_, std::vector<std::string>{"-POWER", song_.string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    WindowAnswerer windows(server_, program_->Pid());
    return windows.WaitForWindow("^Korvanda - Wrappers - wrappers\\.kdl$", [&] { return Ended(); });
  }

  // Half a second's peaks of the left and right outputs, in dB.
  std::pair<double, double> Peaks() {
    const std::vector<int16_t> taped = TapeSink(PulseRecorder::kRate);
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < taped.size(); i += 2) {
      left = std::max(left, std::abs(int{taped[i]}));
      right = std::max(right, std::abs(int{taped[i + 1]}));
    }
    heard_ = "heard left " + std::to_string(Db(left)) + " dB, right " + std::to_string(Db(right)) + " dB\n";
    return {Db(left), Db(right)};
  }
  // Tapes until the left output is heard within half a decibel of `left` (silent below -90 dB) and the right
  // at the tone's level.
  bool Hearing(double left) {
    return WaitPatiently([&] {
             const auto [l, r] = Peaks();
             const bool near = left < -90.0 ? l < -90.0 : std::abs(l - left) < 0.5;
             return (near && std::abs(r - kTone) < 0.5) || Ended();
           }) &&
           !Ended();
  }

  void Click(Point at, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click",
                 std::to_string(button)});
  }

  // The mixer's box popup in the bay, and the entry that the keys choose there.
  bool BoxPopup(const std::vector<std::string>& keys) {
    const std::string menu = NewWindowAfter(
        server_, program_->Pid(), [&] { Click(kBox, 3); }, [&] { return Ended(); });
    if (menu.empty()) return false;
    std::vector<std::string> typed = {"key"};
    typed.insert(typed.end(), keys.begin(), keys.end());
    Xdotool(server_, typed);
    return true;
  }

  // "Select GUI wrapper..." of the box popup, the case's name chosen in the dialog, Ok.
  void ChooseWrapper(const WrapperCase& c) {
    WindowAnswerer windows(server_, program_->Pid());
    ASSERT_TRUE(BoxPopup({"g"})) << Log();
    const std::string dialog = windows.WaitForWindow("^GUI Wrapper Selection$", [&] { return Ended(); });
    ASSERT_FALSE(dialog.empty()) << Log();
    if (c.by_mouse) {
      // The list drops down with the current choice, the module's own panel, over the box.
      const std::string list = NewWindowAfter(
          server_, program_->Pid(), [&] { ClickIn(server_, dialog, 170, 13); }, [&] { return Ended(); });
      ASSERT_FALSE(list.empty()) << Log();
      Shot("wrappers-list");
      ClickIn(server_, dialog, 150, 13 + 21 * c.row);
      ClickIn(server_, dialog, 137, 276);
    } else {
      std::vector<std::string> keys = {"Home"};
      keys.insert(keys.end(), c.row, "Down");
      keys.push_back("Return");
      ASSERT_TRUE(SendKeys(server_, dialog, keys));
    }
    ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(dialog) || Ended(); }) && !Ended()) << Log();
  }

  // "Dispatch GUI..." of the box popup: the screens come up with the panel's outline under the pointer, and
  // a click leaves the panel at the grid's corner.
  void Dispatch() {
    ASSERT_TRUE(BoxPopup({"Down", "Return"})) << Log();
    ASSERT_TRUE(WaitPatiently([&] {
                  return !VisibleWindow(server_, program_->Pid(), "^Screen Container$").empty() || Ended();
                }) &&
                !Ended())
        << Log();
    server_.Run({"xdotool", "mousemove", "--sync", "100", "20", "sleep", "0.3", "mousemove", "--sync", "60",
                 "10", "sleep", "0.3", "click", "1"});
  }

  // The master volume moved on the wrapper until the left output is heard more than 3 dB away from where
  // it was.
  void MoveMaster(const Move& move) {
    if (move.assign) {
      const std::string picker = NewWindowAfter(
          server_, program_->Pid(), [&] { Click(*move.assign); }, [&] { return Ended(); });
      ASSERT_FALSE(picker.empty()) << Log();
      Shot("wrappers-picker");
      ASSERT_TRUE(SendKeys(server_, picker, {"Down", "Return"}));
      ASSERT_TRUE(WaitPatiently(
          [&] { return NoWindowShown(server_, program_->Pid(), "^Please select a") || Ended(); }));
    }
    Point at = move.at;
    std::string window;
    if (move.popup) {
      window = NewWindowAfter(
          server_, program_->Pid(), [&] { Click(*move.popup); }, [&] { return Ended(); });
      ASSERT_FALSE(window.empty()) << Log();
      Shot("wrappers-popup-window");
      // The pointer put on the knob in the window, and the place read back on the screen.
      const std::string where = Xdotool(server_, {"mousemove", "--window", window, std::to_string(move.at.x),
                                                  std::to_string(move.at.y), "getmouselocation", "--shell"});
      const auto value = [&](const std::string& key) {
        const size_t at_key = where.find(key + "=");
        return at_key == std::string::npos ? 0 : std::atoi(where.c_str() + at_key + key.size() + 1);
      };
      at = {value("X"), value("Y")};
    }
    const double before = kTone + kMaster;
    std::vector<int> through;
    for (int d = 4; d <= std::abs(move.by); d += 4) through.push_back(at.y + (move.by < 0 ? -d : d));
    // The left output once two tapes in a row agree: the gain has come to rest where the drag left it. A
    // tape begun while the gain still glides down holds the louder sound from before the drag at its peak,
    // so a drag down is only judged on a later tape; it is not dragged again meanwhile.
    const auto settled = [&] {
      double last = std::max(Peaks().first, -100.0);
      for (int tape = 0; tape < 8; ++tape) {
        const double left = std::max(Peaks().first, -100.0);
        if (std::abs(left - last) < 0.5) break;
        last = left;
      }
      return last;
    };
    const auto moved = [&] { return std::abs(settled() - before) > 3.0; };
    ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", at.x, at.y, through, moved)) << heard_ << Log();
    // The window holds the mouse and the keys while it is up: Escape closes it.
    if (!window.empty()) {
      ASSERT_TRUE(SendKeys(server_, window, {"Escape"}));
      ASSERT_TRUE(WaitPatiently([&] { return !WindowAnswerer(server_).Shown(window) || Ended(); }) &&
                  !Ended());
    }
  }

  // The song saved: the mixer's wrapper, its mapping and its master volume in it; the master's level heard.
  double Saved(const WrapperCase& c) {
    EXPECT_TRUE(SaveLogged(song_)) << Log();
    const std::string saved = ReadFile(song_);
    EXPECT_EQ(SavedWrapper(saved, kMixerUid), c.id) << saved;
    EXPECT_EQ(SavedMappings(saved, kMixerUid), c.mappings) << saved;
    const std::vector<double> values = SavedValues(saved, kMixerUid);
    EXPECT_EQ(values.size(), 5u) << saved;
    if (values.size() != 5u) return kMaster;
    EXPECT_THAT(std::vector<double>(values.begin() + 1, values.end()), testing::Each(0.0)) << saved;
    return values[0];
  }

  // The box's picture in the bay, as the maximised main window shows the song.
  static constexpr Point kBox{930, 330};

  fs::path song_;
  std::string heard_ = "heard nothing\n";
};

TEST_F(WrappersOnPulse, EachWrapperChosenInTheDialogMovesTheMasterHeardAndIsKeptThroughASaveAndAReopening) {
  for (const WrapperCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::ofstream(song_) << Song(c.from);
    ASSERT_FALSE(StartInTheBay().empty()) << Log();
    ASSERT_TRUE(Hearing(kTone + kMaster)) << heard_ << Log();

    ASSERT_NO_FATAL_FAILURE(ChooseWrapper(c));
    ASSERT_NO_FATAL_FAILURE(Dispatch());
    std::string shot = c.name;
    std::replace_if(
        shot.begin(), shot.end(), [](char ch) { return !std::isalnum(ch); }, '-');
    Shot("wrappers-" + shot);
    if (c.move) {
      ASSERT_NO_FATAL_FAILURE(MoveMaster(*c.move));
    }
    Shot("wrappers-" + shot + "-moved");

    const double master = Saved(c);
    if (c.move) {
      EXPECT_NE(master, kMaster);
      // A fader dragged down by a few pixels stays in mid-travel, where the law puts it.
      if (c.move->fader) {
        EXPECT_NEAR(master, FaderGain(FaderPosition(kMaster) - c.move->by * 0.01), 0.05);
      }
    }
    EXPECT_TRUE(Hearing(kTone + master)) << master << " dB\n" << heard_ << Log();
    Stop();

    // Opened again on the screens: the same level, and saved again with the same wrapper and mapping.
    Start(song_);
    EXPECT_TRUE(Hearing(kTone + master)) << master << " dB\n" << heard_ << Log();
    EXPECT_EQ(Saved(c), master);
    Shot("wrappers-" + shot + "-reopened");  // the panels come on a moment after the sound
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
