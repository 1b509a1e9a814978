// The settings dialog's "Metronome", "Synchro" and "General" sheets in the real program on a private
// PulseAudio server. The metronome's clicks are played by the test instrument, mapped to the metronome's MIDI
// channel, which holds a level of its note's velocity for as long as the note lasts: so the sink hears each
// click's accent, level and length as the sheets set them, and whether the clock runs. Cancel leaves things
// as they were, and a restart keeps what Ok chose.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The test instrument: no inputs, two outputs, five parameters, parameter 0 (its gain) at 0.5.
constexpr ModuleKind kInstrument{"VST", "instrument", 0x4B440002, 0, 2, 5};

// The metronome's defaults: the downbeat's and the beat's velocity at full volume and their lengths.
constexpr int kBarVelocity = 28, kBeatVelocity = 26;
constexpr double kBarSeconds = 0.222, kBeatSeconds = 0.077;
// 4/4 at 120 quarter notes a minute: a click every half second, the bar's first every two seconds.
constexpr double kBeatPeriod = 0.5;

struct Click {
  double start, seconds;
  int level;  // the median of its samples on the left
};

// The clicks on the sink's left channel: runs of samples above the floor, a dropout shorter than 100 ms
// inside one (a block a loaded machine lost) not counted as its end; the clicks here are 270 ms apart at
// least. A run that the tape cuts at either end is left out.
std::vector<Click> Clicks(const std::vector<int16_t>& taped) {
  constexpr double kRate = PulseRecorder::kRate;
  const size_t frames = taped.size() / 2, gap = static_cast<size_t>(0.100 * kRate);
  std::vector<Click> clicks;
  size_t at = 0;
  while (at < frames) {
    if (std::abs(taped[2 * at]) < 100) {
      ++at;
      continue;
    }
    const size_t start = at;
    size_t end = at, quiet = 0;
    std::vector<int> levels;
    for (; at < frames && quiet < gap; ++at) {
      if (std::abs(taped[2 * at]) < 100) {
        ++quiet;
        continue;
      }
      quiet = 0;
      end = at + 1;
      levels.push_back(std::abs(taped[2 * at]));
    }
    if (start == 0 || at >= frames) continue;
    std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
    clicks.push_back({static_cast<double>(start) / kRate, static_cast<double>(end - start) / kRate,
                      levels[levels.size() / 2]});
  }
  return clicks;
}

std::string Describe(const std::vector<Click>& clicks) {
  std::string text;
  for (const Click& c : clicks)
    text += "at " + std::to_string(c.start) + " s, " + std::to_string(c.seconds * 1000) + " ms, level " +
            std::to_string(c.level) + "\n";
  return text.empty() ? "no click\n" : text;
}

// A key's element in the settings file, as written; empty when it has none.
std::string Entry(const std::string& file, const std::string& key) {
  const size_t at = file.find("<" + key + " ");
  if (at == std::string::npos) return "";
  const size_t end = file.find("/>", at);
  return end == std::string::npos ? "" : file.substr(at, end + 2 - at);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What a tape of clicks says, in medians that a lost block or click does not move: the period between beats,
// and the length and level of the downbeats and the other beats. Each click is placed on the grid of beat
// periods from the first; the downbeats are every fourth, the place whose clicks are longest.
struct Heard {
  int downbeats = 0, beats = 0;
  double period = 0, bar_seconds = 0, beat_seconds = 0, bar_level = 0, beat_level = 0;
};
Heard Analyse(const std::vector<Click>& clicks) {
  Heard heard;
  if (clicks.empty()) return heard;
  std::vector<long> place;
  std::vector<double> periods;
  for (size_t i = 0; i < clicks.size(); ++i) {
    place.push_back(std::lround((clicks[i].start - clicks[0].start) / kBeatPeriod));
    if (i > 0 && place[i] > place[i - 1])
      periods.push_back((clicks[i].start - clicks[i - 1].start) /
                        static_cast<double>(place[i] - place[i - 1]));
  }
  heard.period = Median(periods);
  long downbeat = 0;
  double longest = -1;
  for (long phase = 0; phase < 4; ++phase) {
    std::vector<double> lengths;
    for (size_t i = 0; i < clicks.size(); ++i)
      if (place[i] % 4 == phase) lengths.push_back(clicks[i].seconds);
    if (!lengths.empty() && Median(lengths) > longest) longest = Median(lengths), downbeat = phase;
  }
  std::vector<double> bar_seconds, beat_seconds, bar_levels, beat_levels;
  for (size_t i = 0; i < clicks.size(); ++i) {
    const bool bar = place[i] % 4 == downbeat;
    (bar ? bar_seconds : beat_seconds).push_back(clicks[i].seconds);
    (bar ? bar_levels : beat_levels).push_back(clicks[i].level);
  }
  heard.downbeats = static_cast<int>(bar_seconds.size());
  heard.beats = static_cast<int>(beat_seconds.size());
  heard.bar_seconds = Median(bar_seconds);
  heard.beat_seconds = Median(beat_seconds);
  heard.bar_level = Median(bar_levels);
  heard.beat_level = Median(beat_levels);
  return heard;
}

// The median level of the beats that are not the bar's first.
double BeatLevel(const std::vector<Click>& clicks) { return Analyse(clicks).beat_level; }

// What a bar of clicks sounds like: the downbeat's and the beat's velocity as sent and their lengths.
struct Bar {
  int bar_velocity, beat_velocity;
  double bar_seconds, beat_seconds;
};

class SettingsSheetsOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    setenv("KD_TEST_PLUGIN_VELOCITY", "1", 1);
    song_ = folder_ / "clicks.kdl";
    CopyTestPlugin("instrument", folder_ / "vst");
    WritePluginConfiguration(folder_ / "vst",
                             "<SMME-woDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/>"
                             "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations "
                             "bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/><MTRO-Volume real=\"100\"/>"
                             "<MME-LWPbsize uint=\"1024\"/>");
    // The instrument to both outputs, its notes from the metronome's channel, the tenth of the first
    // device; the master's clock stopped in 4/4 at 120.
    SongBuilder("Clicks")
        .Outputs("11")
        .Module(10, kInstrument, "Clicker", 120, 60)
        .Link(0, 0, 10, 0)
        .Link(0, 1, 10, 1)
        .State(0, "<clock-state sig=\"" + std::to_string(4 | 4 << 16) +
                      "\" tempo=\"120\" status=\"0\" cycle=\"0\" />")
        .Section(
            "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"10\" npid=\"0\" chan=\"9\" "
            "type=\"2223\" source=\"9\" index=\"1\" /></MIDI-mappings>")
        .Write(song_);
  }
  void TearDown() override {
    ModuleShowOnPulse::TearDown();
    unsetenv("KD_TEST_PLUGIN_VELOCITY");
  }

  // Started on the song, once the program is ready and its screens are up. The screens show while the song
  // is still being opened, when the menus take no choice yet: Alt and a letter would bring down the menu
  // window with its menu disabled, and Return would choose nothing.
  void Launch() {
    Start(song_);
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    ASSERT_FALSE(Screens().empty()) << Log();
  }
  std::string Screens() {
    std::string screens;
    WaitPatiently([&] {
      return !(screens = VisibleWindow(server_, program_->Pid(), "^Screens \\[")).empty() || Ended();
    });
    return screens;
  }
  bool Keys(const std::string& window, const std::vector<std::string>& keys) {
    return SendKeys(server_, window, keys);
  }

  // The program's visible windows that have no caption, as a search that completed found them. The
  // metronome's window has none; the notices, which come and go by themselves, carry the program's name.
  std::optional<std::set<std::string>> CaptionlessWindows() {
    const auto found = SearchVisible(server_, {"--pid", std::to_string(program_->Pid())});
    if (!found) return std::nullopt;
    std::set<std::string> captionless;
    for (const std::string& window : *found) {
      if (server_.Output({"xdotool", "getwindowname", window}) == "\n") captionless.insert(window);
    }
    return captionless;
  }

  // The metronome window shown from the screens' key, which hides it when it was shown already (as it comes
  // back after a restart), and its enable switch pressed.
  void EnableMetronome() {
    std::optional<std::set<std::string>> before;
    ASSERT_TRUE(WaitPatiently([&] { return (before = CaptionlessWindows()) || Ended(); }) && before) << Log();
    ASSERT_TRUE(Keys(Screens(), {"ctrl+alt+t"})) << Log();
    std::string window;
    bool hidden = false;
    ASSERT_TRUE(WaitPatiently([&] {
                  const auto now = CaptionlessWindows();
                  if (!now) return Ended();
                  for (const std::string& w : *now)
                    if (!before->contains(w)) window = w;
                  for (const std::string& w : *before)
                    if (!now->contains(w)) window = w, hidden = true;
                  return !window.empty() || Ended();
                }) &&
                !window.empty())
        << Log();
    if (hidden) {
      ASSERT_TRUE(Keys(Screens(), {"ctrl+alt+t"})) << Log();
      ASSERT_TRUE(WaitPatiently([&] {
        const auto now = CaptionlessWindows();
        return (now && now->contains(window)) || Ended();
      }));
    }
    ClickIn(server_, window, 21, 13);
    metronome_ = window;
  }

  // The settings from the screens' menu, on the sheet of the tab at that place; empty when they never came.
  // Alt and C bring the menu window down, which hides the screens that had the keyboard, and open "Config" on
  // its first item. Return goes, as a user's does, once that menu is shown and the focus has come to the menu
  // window: sent while the focus was still on its way, it reached no window and the menu stayed open.
  std::string OpenSettings(const int tab[2]) {
    const pid_t pid = program_->Pid();
    const std::set<std::string> before = VisibleWindows(server_, pid);
    const auto opened = [&] {
      const std::set<std::string> now = VisibleWindows(server_, pid);
      const size_t fresh =
          std::count_if(now.begin(), now.end(), [&](const auto& w) { return !before.contains(w); });
      std::string focused = server_.Output({"xdotool", "getwindowfocus"});
      while (!focused.empty() && std::isspace(static_cast<unsigned char>(focused.back()))) focused.pop_back();
      return fresh >= 2 && now.contains(focused);
    };
    EXPECT_TRUE(Keys(Screens(), {"alt+c"})) << Log();
    EXPECT_TRUE(WaitPatiently([&] { return opened() || Ended(); }) && !Ended()) << Log();
    Xdotool(server_, {"key", "Return"});
    const std::string settings = AwaitWindow("^Korvanda - Configuration$");
    if (!settings.empty()) ClickIn(server_, settings, tab[0], tab[1]);
    return settings;
  }

  // The clock started and stopped with the space bar on the screens.
  void Transport() { ASSERT_TRUE(Keys(Screens(), {"space"})) << Log(); }

  // The clicks of a few seconds of the sink.
  std::vector<Click> Tape(int seconds) {
    PulseRecorder recorder("c.monitor", static_cast<uint32_t>(seconds) + 1);
    const size_t samples = 2 * static_cast<size_t>(seconds) * PulseRecorder::kRate;
    WaitPatiently([&] { return recorder.Taped().size() >= samples || Ended(); });
    recorder.Finish();
    return Clicks(recorder.Taped());
  }
  // Four and a half seconds of the sink, once clicks are heard.
  std::vector<Click> Listen() {
    std::vector<Click> clicks;
    WaitPatiently([&] {
      PulseRecorder recorder("c.monitor", 10);
      WaitPatiently([&] { return recorder.Taped().size() >= 2 * 45 * PulseRecorder::kRate / 10 || Ended(); });
      recorder.Finish();
      clicks = Clicks(recorder.Taped());
      return clicks.size() >= 6 || Ended();
    });
    return clicks;
  }

  // The clicks come every half second, every fourth the downbeat, each kind at its level and for its length;
  // the level of a velocity unit is that of the first run, when it was measured.
  void ExpectBars(const std::vector<Click>& clicks, const Bar& bar, double& unit) {
    const Heard heard = Analyse(clicks);
    ASSERT_TRUE(heard.downbeats >= 1 && heard.beats >= 3) << Describe(clicks) << Log();
    if (unit == 0) unit = heard.beat_level / bar.beat_velocity;
    SCOPED_TRACE(Describe(clicks));
    EXPECT_NEAR(heard.period, kBeatPeriod, 0.03);
    EXPECT_NEAR(heard.bar_level, unit * bar.bar_velocity, 0.6 * unit);
    EXPECT_NEAR(heard.beat_level, unit * bar.beat_velocity, 0.6 * unit);
    // A click starts and ends with the engine's blocks: within two blocks of its length.
    EXPECT_NEAR(heard.bar_seconds, bar.bar_seconds, 0.05);
    EXPECT_NEAR(heard.beat_seconds, bar.beat_seconds, 0.05);
  }

  fs::path song_;
  std::string metronome_;  // the metronome window, once enabled
};

// Places in the settings window: the sheet's tab, the handles of the volume (at 100), the downbeat's velocity
// and the beat's duration (at their defaults), the MIDI channel's list, and the buttons.
// The master panel's Stop button, on the screen.
constexpr int kMasterStop[] = {570, 60};
constexpr int kMetronomeTab[] = {57, 42}, kVolumeHandle[] = {487, 192},
              kDownbeatVelocityHandle[] = {226, 450}, kBeatDurationHandle[] = {379, 424},
              kMidiChannelList[] = {238, 382}, kApply[] = {414, 733}, kCancel[] = {498, 733},
              kSynchroTab[] = {163, 42}, kOk[] = {330, 733};

TEST_F(SettingsSheetsOnPulse, TheSheetSetsTheClicksLevelsAndLengthsAndARestartKeepsThem) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  ASSERT_NO_FATAL_FAILURE(Transport());
  double unit = 0;
  const Bar defaults{kBarVelocity, kBeatVelocity, kBarSeconds, kBeatSeconds};
  {
    SCOPED_TRACE("defaults");
    ASSERT_NO_FATAL_FAILURE(ExpectBars(Listen(), defaults, unit));
  }
  Shot("metronome_window_clicking");

  const auto open = [&] { return OpenSettings(kMetronomeTab); };
  // The downbeat's velocity to its greatest, 127; the volume down by ten pages of 5, to 50; the beat's
  // duration up by ten pages of 10 ms, to 177 ms.
  const auto change = [&](const std::string& settings) {
    ClickIn(server_, settings, kDownbeatVelocityHandle[0], kDownbeatVelocityHandle[1]);
    Keys(settings, {"End", "Right"});
    ClickIn(server_, settings, kVolumeHandle[0], kVolumeHandle[1]);
    Keys(settings, std::vector<std::string>(10, "Next"));
    ClickIn(server_, settings, kBeatDurationHandle[0], kBeatDurationHandle[1]);
    Keys(settings, std::vector<std::string>(10, "Prior"));
  };

  // Changed and cancelled: the clicks stay as they were.
  std::string settings = open();
  ASSERT_FALSE(settings.empty()) << Log();
  change(settings);
  Shot("metronome_sheet_changed");
  ClickIn(server_, settings, kCancel[0], kCancel[1]);
  ASSERT_TRUE(Gone(settings)) << Log();
  {
    SCOPED_TRACE("cancelled");
    ASSERT_NO_FATAL_FAILURE(ExpectBars(Listen(), defaults, unit));
  }
  // The screens take the mouse again: the master's Stop stops the clock, and the clicks with it; and the
  // space bar starts it again.
  Xdotool(server_, {"mousemove", "--sync", std::to_string(kMasterStop[0]), std::to_string(kMasterStop[1]),
                    "click", "1"});
  EXPECT_THAT(Describe(Tape(3)), testing::StrEq("no click\n"));
  ASSERT_NO_FATAL_FAILURE(Transport());

  // Changed and confirmed with Return: the downbeat at 127 x 50 %, 63 (truncated), the beat at 13.
  const Bar chosen{63, 13, kBarSeconds, 0.177};
  settings = open();
  ASSERT_FALSE(settings.empty()) << Log();
  change(settings);
  Keys(settings, {"Return"});
  ASSERT_TRUE(Gone(settings)) << Log();
  {
    SCOPED_TRACE("chosen");
    ASSERT_NO_FATAL_FAILURE(ExpectBars(Listen(), chosen, unit));
  }

  // Ended and started again: the settings file holds the choices, and the clicks sound as chosen.
  Stop();
  const std::string kept = ReadFile(ConfigurationFile());
  EXPECT_EQ(Entry(kept, "MTRO-MIDIvelo2"), "<MTRO-MIDIvelo2 uint=\"127\" />");
  EXPECT_EQ(Entry(kept, "MTRO-MIDItime1"), "<MTRO-MIDItime1 uint=\"177\" />");
  EXPECT_EQ(Entry(kept, "MTRO-Volume"), "<MTRO-Volume real=\"50\" />");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  ASSERT_NO_FATAL_FAILURE(Transport());
  {
    SCOPED_TRACE("restarted");
    ASSERT_NO_FATAL_FAILURE(ExpectBars(Listen(), chosen, unit));
  }

  // The eleventh channel of the first device, applied: the instrument hears nothing on it.
  settings = open();
  ASSERT_FALSE(settings.empty()) << Log();
  Shot("metronome_sheet_restarted");
  ClickIn(server_, settings, kMidiChannelList[0], kMidiChannelList[1]);
  Xdotool(server_, {"key", "--delay", "150", "Down", "Return"});
  ClickIn(server_, settings, kApply[0], kApply[1]);
  ASSERT_TRUE(WaitPatiently([&] { return Tape(2).empty() || Ended(); })) << Log();
  Keys(settings, {"Escape"});
  ASSERT_TRUE(Gone(settings)) << Log();
  Stop();
  EXPECT_EQ(Entry(ReadFile(ConfigurationFile()), "MTRO-MIDIchannel"), "<MTRO-MIDIchannel uint=\"10\" />");
}

// Places in the synchro sheet: the clock reference's list, the transport protocol's list and the two fine
// latencies.
constexpr int kClockReference[] = {262, 104}, kTransportProtocol[] = {271, 369}, kAdcLatency[] = {200, 528},
              kDacLatency[] = {200, 556}, kDeviceId[] = {495, 421};

// The space bar starts the clock only while the sheet's transport input is the keyboard; the clock reference
// and the fine latencies are kept, each latency held to its bounds whether the field is left or the dialog
// confirmed from it.
TEST_F(SettingsSheetsOnPulse, TheSynchroSheetsTransportInputAndFieldsAreKept) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  const auto open = [&] { return OpenSettings(kSynchroTab); };
  // Opens the list at (x, y) and moves its choice down by `steps` items (up when less than 0).
  const auto choose = [&](const std::string& settings, const int place[2], int steps) {
    ClickIn(server_, settings, place[0], place[1]);
    std::vector<std::string> keys(static_cast<size_t>(std::abs(steps)), steps < 0 ? "Up" : "Down");
    keys.push_back("Return");
    for (const std::string& key : keys) Xdotool(server_, {"key", "--delay", "150", key});
  };
  const auto type = [&](const std::string& settings, const int place[2], const std::string& text) {
    ClickIn(server_, settings, place[0], place[1]);
    Keys(settings, {"ctrl+a"});
    Xdotool(server_, {"type", "--delay", "100", "--", text});
  };

  // "Force frame-accurate mode (FA)", two below the default; no transport input; the latencies past their
  // bounds of 50000 samples either way, the last one confirmed with Return straight from its field.
  std::string settings = open();
  ASSERT_FALSE(settings.empty()) << Log();
  choose(settings, kClockReference, 2);
  choose(settings, kTransportProtocol, -1);
  type(settings, kDacLatency, "-60000");
  type(settings, kAdcLatency, "60000");
  Shot("synchro_sheet_chosen");
  Keys(settings, {"Return"});
  ASSERT_TRUE(Gone(settings)) << Log();
  // The space bar reaches the screens, but starts no clock.
  ASSERT_NO_FATAL_FAILURE(Transport());
  EXPECT_THAT(Describe(Tape(3)), testing::StrEq("no click\n"));

  Stop();
  const std::string kept = ReadFile(ConfigurationFile());
  EXPECT_EQ(Entry(kept, "SYNC-IntClkReference"), "<SYNC-IntClkReference uint=\"4\" />");
  EXPECT_EQ(Entry(kept, "SYNC-ControlInProtocol"), "<SYNC-ControlInProtocol uint=\"0\" />");
  EXPECT_EQ(Entry(kept, "SYNC-FineADCLatency"), "<SYNC-FineADCLatency int=\"50000\" />");
  EXPECT_EQ(Entry(kept, "SYNC-FineDACLatency"), "<SYNC-FineDACLatency int=\"-50000\" />");

  // Started again: still no transport input, until the sheet gives the keyboard back.
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  ASSERT_NO_FATAL_FAILURE(Transport());
  EXPECT_THAT(Describe(Tape(3)), testing::StrEq("no click\n"));
  ASSERT_NO_FATAL_FAILURE(Transport());
  settings = open();
  ASSERT_FALSE(settings.empty()) << Log();
  Shot("synchro_sheet_restarted");
  // MIDI Show Control with the device id 5, applied; then the keyboard again. The id of MIDI Machine Control
  // keeps its own value.
  choose(settings, kTransportProtocol, 5);
  type(settings, kDeviceId, "5");
  ClickIn(server_, settings, kApply[0], kApply[1]);
  Shot("synchro_sheet_show_control");
  choose(settings, kTransportProtocol, -4);
  ClickIn(server_, settings, kOk[0], kOk[1]);
  ASSERT_TRUE(Gone(settings)) << Log();
  ASSERT_NO_FATAL_FAILURE(Transport());
  double unit = 0;
  ASSERT_NO_FATAL_FAILURE(
      ExpectBars(Listen(), {kBarVelocity, kBeatVelocity, kBarSeconds, kBeatSeconds}, unit));
  Stop();
  const std::string ids = ReadFile(ConfigurationFile());
  EXPECT_EQ(Entry(ids, "SYNC-ControlInProtocol"), "<SYNC-ControlInProtocol uint=\"1\" />");
  EXPECT_EQ(Entry(ids, "SYNC-ControlInMSCID"), "<SYNC-ControlInMSCID uint=\"5\" />");
  EXPECT_EQ(Entry(ids, "SYNC-ControlInMMCID"), "<SYNC-ControlInMMCID uint=\"127\" />");
}

// Places in the general sheet: its tab and the check boxes "Enable Power" and "Start master clock".
constexpr int kGeneralTab[] = {485, 43}, kEnablePower[] = {281, 405}, kStartClock[] = {30, 427};

// "Start master clock" after loading, ticked: the song opened again plays its clock without the space bar.
// Unticking "Enable Power" greys the box out with its tick kept, and ticking it again brings it back.
TEST_F(SettingsSheetsOnPulse, TheGeneralSheetStartsTheClockAfterLoading) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  std::string settings = OpenSettings(kGeneralTab);
  ASSERT_FALSE(settings.empty()) << Log();
  ClickIn(server_, settings, kStartClock[0], kStartClock[1]);
  ClickIn(server_, settings, kEnablePower[0], kEnablePower[1]);
  const std::string greyed = WindowPixels(server_, settings, kStartClock[0] - 8, kStartClock[1] - 8, 120, 16);
  Shot("general_sheet_power_unticked");
  ClickIn(server_, settings, kEnablePower[0], kEnablePower[1]);
  EXPECT_TRUE(WaitPatiently([&] {
    return WindowPixels(server_, settings, kStartClock[0] - 8, kStartClock[1] - 8, 120, 16) != greyed ||
           Ended();
  }));
  Shot("general_sheet_clock_ticked");
  ClickIn(server_, settings, kOk[0], kOk[1]);
  ASSERT_TRUE(Gone(settings)) << Log();
  Stop();
  EXPECT_EQ(Entry(ReadFile(ConfigurationFile()), "CORE-AutoStartClockOnLoad"),
            "<CORE-AutoStartClockOnLoad bool=\"1\" />");
  EXPECT_EQ(Entry(ReadFile(ConfigurationFile()), "CORE-AutoPowerOnLoad"),
            "<CORE-AutoPowerOnLoad bool=\"1\" />");

  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  double unit = 0;
  ASSERT_NO_FATAL_FAILURE(
      ExpectBars(Listen(), {kBarVelocity, kBeatVelocity, kBarSeconds, kBeatSeconds}, unit));
}

// The ticker events, chosen in their own dialog from the general sheet: Escape there changes nothing, so the
// settings offer no Apply; every other box unticked and confirmed with Return reaches its own key.
constexpr int kTickerEvents[] = {367, 235}, kApplyFace[] = {376, 735, 80, 20};

TEST_F(SettingsSheetsOnPulse, TheTickerEventsChosenReachTheirOwnKeys) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::string settings = OpenSettings(kGeneralTab);
  ASSERT_FALSE(settings.empty()) << Log();
  const auto apply = [&] {
    return WindowPixels(server_, settings, kApplyFace[0], kApplyFace[1], kApplyFace[2], kApplyFace[3]);
  };
  const std::string unchanged = apply();
  ASSERT_FALSE(unchanged.empty());
  // The focus on the first box; Tab goes down the boxes in the dialog's order.
  const std::vector<std::string> odd = {"space", "Tab",   "Tab", "space", "Tab",
                                        "Tab",   "space", "Tab", "Tab",   "space"};
  ClickIn(server_, settings, kTickerEvents[0], kTickerEvents[1]);
  std::string ticker = AwaitWindow("^Ticker Events Selection$");
  ASSERT_FALSE(ticker.empty()) << Log();
  Keys(ticker, odd);
  Keys(ticker, {"Escape"});
  ASSERT_TRUE(Gone(ticker)) << Log();
  EXPECT_EQ(apply(), unchanged) << "a cancelled choice offers Apply";

  ClickIn(server_, settings, kTickerEvents[0], kTickerEvents[1]);
  ticker = AwaitWindow("^Ticker Events Selection$");
  ASSERT_FALSE(ticker.empty()) << Log();
  Keys(ticker, odd);
  Shot("ticker_events_chosen");
  Keys(ticker, {"Return"});
  ASSERT_TRUE(Gone(ticker)) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return apply() != unchanged || Ended(); }));
  Keys(settings, {"Return"});
  ASSERT_TRUE(Gone(settings)) << Log();
  Stop();
  const std::string kept = ReadFile(ConfigurationFile());
  const std::pair<const char*, const char*> keys[] = {
      {"MUD-ShowAppModeChanges", "0"}, {"MUD-ShowLivesetSelection", "1"}, {"MUD-ShowKeyMapChanges", "0"},
      {"MUD-ShowKBDFocusTarget", "1"}, {"MUD-ShowKBDMPreset", "0"},       {"MUD-ShowKBDMBank", "1"},
      {"MUD-ShowKBDMSnapshot", "0"}};
  for (const auto& [key, value] : keys)
    EXPECT_EQ(Entry(kept, key), "<" + std::string(key) + " bool=\"" + value + "\" />");
}

constexpr int kRhythmNoteList[] = {136, 476};

// The volume turned down on the metronome window is what the sheet shows and keeps: a change of another
// metronome setting confirmed leaves the clicks at that volume, and the settings file keeps it at the end.
TEST_F(SettingsSheetsOnPulse, TheVolumeTurnedOnTheWindowIsTheSheetsAndKept) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  ASSERT_NO_FATAL_FAILURE(Transport());
  const double full = BeatLevel(Listen());
  ASSERT_GT(full, 0) << Log();
  // The knob dragged down until the beats are at most two thirds as loud.
  const auto drag = [&] {
    std::vector<std::string> moves = {"mousemove", "--window", metronome_, "57", "13", "mousedown", "1"};
    for (int y = 17; y <= 53; y += 4)
      moves.insert(moves.end(), {"mousemove", "--window", metronome_, "57", std::to_string(y)});
    moves.insert(moves.end(), {"mouseup", "1"});
    Xdotool(server_, moves);
  };
  double turned = full;
  ASSERT_TRUE(WaitPatiently([&] {
                drag();
                turned = BeatLevel(Listen());
                return (turned > 0 && turned < full * 2 / 3) || Ended();
              }) &&
              !Ended())
      << Log();
  ASSERT_GT(turned, full / 10) << "turned down to nothing";
  Shot("metronome_window_turned_down");

  // The rhythm's note a semitone up, confirmed: the beats stay as loud as the knob left them.
  const std::string settings = OpenSettings(kMetronomeTab);
  ASSERT_FALSE(settings.empty()) << Log();
  Shot("metronome_sheet_turned_down");
  ClickIn(server_, settings, kRhythmNoteList[0], kRhythmNoteList[1]);
  Xdotool(server_, {"key", "--delay", "150", "Down", "Return"});
  Keys(settings, {"Return"});
  ASSERT_TRUE(Gone(settings)) << Log();
  EXPECT_NEAR(BeatLevel(Listen()), turned, 0.02 * full);

  Stop();
  const std::string volume = Entry(ReadFile(ConfigurationFile()), "MTRO-Volume");
  const size_t quote = volume.find('"');
  ASSERT_NE(quote, std::string::npos) << volume;
  // The beat's velocity at that volume, truncated, is the one heard.
  const double saved = std::atof(volume.c_str() + quote + 1);
  EXPECT_NEAR(std::trunc(kBeatVelocity * saved * 0.01), kBeatVelocity * turned / full, 0.3) << volume;
  EXPECT_EQ(Entry(ReadFile(ConfigurationFile()), "MTRO-MIDInote3"), "<MTRO-MIDInote3 uint=\"102\" />");
}

// Every tab of the dialog as the program shows it, for a person to look at: each sheet whole, nothing cut
// at the dialog's size; the MIDI sheet's foot, below its three grids, can be pressed where it stands.
TEST_F(SettingsSheetsOnPulse, EverySheetOfTheDialogShowsWhole) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int first[] = {57, 17};
  const std::string settings = OpenSettings(first);
  ASSERT_FALSE(settings.empty()) << Log();
  const char* names[] = {"wave_engines", "audio_devices", "monitor", "acu",      "midi",
                         "metronome",    "synchro",       "vst",     "advanced", "general"};
  for (int tab = 0; tab < 10; ++tab) {
    ClickIn(server_, settings, 57 + 106 * (tab % 5), tab < 5 ? 17 : 42);
    Shot(std::string("settings_sheet_") + names[tab]);
  }
  // The MIDI sheet's last button, at the foot of its sheet, is there to be pressed without scrolling.
  ClickIn(server_, settings, 57 + 106 * 4, 17);
  ClickIn(server_, settings, 254, 692);
  const std::string filters = AwaitWindow("^MIDI Filters Configuration$");
  ASSERT_FALSE(filters.empty()) << Log();
  Keys(filters, {"Escape"});
  ASSERT_TRUE(Gone(filters)) << Log();
  Keys(settings, {"Escape"});
  EXPECT_TRUE(Gone(settings)) << Log();
}

// Places on the monitor sheet: its tab, the volume's handle (at the default -12 dB) and the overlay type's
// list.
constexpr int kMonitorTab[] = {269, 17}, kMonitorVolumeHandle[] = {439, 208}, kOverlayTypeList[] = {260, 441};

// The monitor's volume raised by a page, from -12 to -6 dB, alone, and by another, to 0 dB, together with a
// change of the overlay type, which restarts the audio: the settings kept at the end hold the last volume.
TEST_F(SettingsSheetsOnPulse, TheMonitorsVolumeSetOnTheSheetIsKeptAlsoThroughARestart) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "with the overlay type" : "alone");
    const std::string settings = OpenSettings(kMonitorTab);
    ASSERT_FALSE(settings.empty()) << Log();
    // The handle where the volume puts it: two pixels a decibel.
    ClickIn(server_, settings, kMonitorVolumeHandle[0] + (restart ? 12 : 0), kMonitorVolumeHandle[1]);
    Keys(settings, {"Prior"});
    if (restart) {
      ClickIn(server_, settings, kOverlayTypeList[0], kOverlayTypeList[1]);
      Xdotool(server_, {"key", "--delay", "150", "Down", "Return"});
    }
    Shot(std::string("monitor_sheet_volume") + (restart ? "_and_type" : ""));
    ClickIn(server_, settings, kOk[0], kOk[1]);
    ASSERT_TRUE(Gone(settings)) << Log();
  }
  Stop();
  EXPECT_EQ(Entry(ReadFile(ConfigurationFile()), "MON-OverlayType"), "<MON-OverlayType uint=\"1\" />");
  const std::string volume = Entry(ReadFile(ConfigurationFile()), "MON-Volume");
  const size_t quote = volume.find('"');
  ASSERT_NE(quote, std::string::npos) << volume;
  EXPECT_NEAR(std::atof(volume.c_str() + quote + 1), 0.0, 0.01) << volume;
}

}  // namespace
}  // namespace kd::test
