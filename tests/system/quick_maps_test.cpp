// A gain between the test tone and the left output, mapped by a musician to the PC keyboard and to a
// controller from its own control popup, in the real program: the key that selects the gain, then the numeric
// pad, turns it as heard on the sink's monitor; the controller learnt from the gear turns it on jackd, while
// the MIDI mapper window lights the mapping it reaches; the keyboard's settings and the mappings are kept.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

constexpr double kTone = -24.0;  // the test tone's amplitude, dB full scale

double Db(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -150.0; }

class QuickMapsOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    CalibrateLetterKeys();
  }

  // The left output's two halves of the wave over half a second of the sink's monitor, dB full scale.
  std::pair<double, double> Left() {
    const std::vector<int16_t> taped = TapeSink(44100);
    int high = 0, low = 0;
    for (size_t i = 0; i < taped.size(); i += 2) {
      high = std::max(high, int{taped[i]});
      low = std::max(low, -int{taped[i]});
    }
    heard_ = "heard left +" + std::to_string(Db(high)) + " -" + std::to_string(Db(low)) + " dB\n";
    return {Db(high), Db(low)};
  }
  // Tapes, the step taken before each tape, until the left output's positive half is heard at the level
  // (silence as under -90 dB) and its negative half at the second gain's -6 dB.
  bool Hearing(double positive, const std::function<void()>& step = {}) {
    const auto near = [](double heard, double expected) {
      return expected < -90.0 ? heard < -90.0 : std::abs(heard - expected) < 0.5;
    };
    return WaitPatiently([&] {
             if (step) step();
             const auto [high, low] = Left();
             return (near(high, positive) && near(low, kTone - 6.0)) || Ended();
           }) &&
           !Ended();
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "120"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    Xdotool(server_, arguments);
  }
  void Click(int x, int y, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
  }
  // A new window of the program of that title once the action is done; its id, empty when none came.
  std::string WindowAfter(const std::string& title, const std::function<void()>& action) {
    WindowAnswerer windows(server_, program_->Pid());
    action();
    return windows.WaitForWindow(title, [&] { return Ended(); });
  }
  bool Gone(const std::string& window) {
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(window) || Ended(); }) && !Ended();
  }

  std::string heard_ = "heard nothing\n";
};

// The gain's first knob on its panel at the first cell of the first screen.
constexpr int kKnobX = 71, kKnobY = 20;

TEST_F(QuickMapsOnPulse, AGainMappedToAKeyIsTurnedByTheNumericPadAndKeptAfterARestart) {
  const fs::path song = folder_ / "gain.kdl";
  GainPanelSong("Quick maps").Write(song);
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 6.0)) << heard_ << Log();

  // The menu's keys go to the screens once they have the focus: sent before, they are lost.
  const std::string screens = AwaitWindow("^Screens \\[");
  ASSERT_FALSE(screens.empty()) << Log();
  const std::string keyboard = WindowAfter("^Korvanda - Keyboard configuration$", [&] {
    SendKeys(server_, screens, {"alt+c", "k", "Return"});
  });
  ASSERT_FALSE(keyboard.empty()) << Log();
  // The numeric pad's use picked with the mouse and the keys, kept by Ok.
  Click(545, 210);
  Keys({"Down", "Return"});
  Shot("quickmaps-keyboard-configuration");
  Click(520, 543);
  ASSERT_TRUE(Gone(keyboard)) << Log();

  // The knob's control popup, its "Quick keyboard map..." entry clicked, and the first free key pressed.
  const std::string popup = NewWindowAfter(
      server_, program_->Pid(), [&] { Click(kKnobX, kKnobY, 3); }, [&] { return Ended(); });
  ASSERT_FALSE(popup.empty()) << Log();
  Shot("quickmaps-popup");
  const std::string dialog =
      WindowAfter("^Korvanda - Quick Keyboard Control Mapping$", [&] { Click(155, 116); });
  ASSERT_FALSE(dialog.empty()) << Log();
  Shot("quickmaps-quick-keyboard-map");
  ASSERT_TRUE(SendKeys(server_, dialog, {"e"})) << Log();
  ASSERT_TRUE(Gone(dialog)) << Log();

  // The key selects the gain's first level, which the pad's digits then set: 0 at the port's lower bound
  // (nothing heard), 9 at its upper one (the tone as it is).
  ASSERT_TRUE(FocusOn(server_, program_->Pid(), "."));
  ASSERT_TRUE(Hearing(-150.0, [&] { Keys({"e", "KP_0"}); })) << heard_ << Log();
  ASSERT_TRUE(Hearing(kTone, [&] { Keys({"KP_9"}); })) << heard_ << Log();
  Shot("quickmaps-turned");

  // Saved and opened again: the key at E's cell selects the gain's first level and the pad turns it down;
  // the pad's use is in the settings.
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(ReadFile(song), testing::ContainsRegex("<key-mapping x=\"5\" y=\"1\" type=\"2\" "))
      << ReadFile(song);
  Stop();
  EXPECT_THAT(ReadFile(ConfigurationFile()), testing::HasSubstr("<KBDM-NumpadMode uint=\"1\""));
  Start(song);
  ASSERT_TRUE(Hearing(kTone)) << heard_ << Log();
  ASSERT_TRUE(FocusOn(server_, program_->Pid(), "."));
  EXPECT_TRUE(Hearing(-150.0, [&] { Keys({"e", "KP_0"}); })) << heard_ << Log();
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// On jackd with the test's gear: the gain's first knob mapped from its popup to the controller moved, the
// MIDI mapper window shown from the settings of the last run.
class MappingMonitorOnJack : public ModuleShowHeardOnJack {
 protected:
  MappingMonitorOnJack() : ModuleShowHeardOnJack(2, {"left", "right"}) {}
  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    if (HasFatalFailure()) return;
    std::string settings = ReadFile(ConfigurationFile());
    settings.insert(settings.find("</KD-config-document>"),
                    "<GUI-FloatingWindows><GUI-FloatingWindow fwid=\"8\" xpos=\"600\" ypos=\"300\" "
                    "visible=\"1\"/></GUI-FloatingWindows>");
    std::ofstream(ConfigurationFile()) << settings;
  }
  void Click(int x, int y, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
  }
  std::string Monitor() {
    return VisibleWindow(server_, program_->Pid(), "^MIDI Mapper \\[ press Ctrl\\+Alt\\+M");
  }
  // The band of the monitor's first mapping.
  std::string FirstRow(const std::string& monitor) { return WindowPixels(server_, monitor, 0, 68, 570, 18); }
};

constexpr uint8_t kController = 7;

// The left output's level as the listener hears it (its RMS, scaled as a sine's peak): the tone's two halves
// at the first gain and at the second gain's -6 dB.
double Left(double gain1) {
  const double g1 = gain1 <= -150.0 ? 0.0 : std::pow(10.0, gain1 / 20.0), g2 = std::pow(10.0, -6.0 / 20.0);
  return kTone + 10.0 * std::log10((g1 * g1 + g2 * g2) / 2.0);
}

TEST_F(MappingMonitorOnJack, TheControllerLearntForAGainTurnsItAndTheMonitorShowsWhatItSends) {
  const fs::path song = folder_ / "gain.kdl";
  GainPanelSong("Quick maps").Write(song);
  Start(song);
  ASSERT_TRUE(Hears({Left(-6.0), kTone}));
  std::string monitor;
  ASSERT_TRUE(WaitPatiently([&] { return !(monitor = Monitor()).empty() || Ended(); })) << Log();
  Shot("quickmaps-monitor-empty");

  // The knob's popup and its "Quick MIDI map..." entry by the mouse; "Auto learn" takes the controller moved.
  const std::string popup = NewWindowAfter(
      server_, program_->Pid(), [&] { Click(kKnobX, kKnobY, 3); }, [&] { return Ended(); });
  ASSERT_FALSE(popup.empty()) << Log();
  WindowAnswerer windows(server_, program_->Pid());
  Click(140, 95);
  const std::string dialog =
      windows.WaitForWindow("^Korvanda - Quick MIDI Control Mapping$", [&] { return Ended(); });
  ASSERT_FALSE(dialog.empty()) << Log();
  Shot("quickmaps-quick-midi-map");
  ASSERT_TRUE(WaitPatiently([&] {
    gear_.Send({{0xB0, kController, 0}});
    return !windows.Shown(dialog) || Ended();
  })) << Log();

  // The controller's linear range: at 0 the port's lower bound (the positive half silent), at 127 its upper
  // one (0 dB); the monitor lights the mapping reached.
  ASSERT_TRUE(Hears({Left(-150.0), kTone}, [&] { gear_.Send({{0xB0, kController, 0}}); }));
  const std::string quiet = FirstRow(monitor);
  Shot("quickmaps-monitor-learnt");
  ASSERT_TRUE(Hears({Left(0.0), kTone}, [&] { gear_.Send({{0xB0, kController, 127}}); }));
  EXPECT_TRUE(WaitPatiently([&] { return FirstRow(monitor) != quiet || Ended(); })) << Log();
  Shot("quickmaps-monitor-activity");
  ASSERT_TRUE(Hears({Left(-150.0), kTone}, [&] { gear_.Send({{0xB0, kController, 0}}); }));

  // Saved and opened again: the mapping is kept and the monitor is back where it was.
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(ReadFile(song),
              testing::ContainsRegex("<MIDI-mapping uid=\"11\" cpid=\"0\" chan=\"0\" type=\"0\" "
                                     "source=\"1\" index=\"7\""))
      << ReadFile(song);
  Stop();
  Start(song);
  ASSERT_TRUE(WaitPatiently([&] { return !(monitor = Monitor()).empty() || Ended(); })) << Log();
  ASSERT_TRUE(Hears({Left(-150.0), kTone}, [&] { gear_.Send({{0xB0, kController, 0}}); }));
  Shot("quickmaps-monitor-reopened");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

}  // namespace
}  // namespace kd::test
