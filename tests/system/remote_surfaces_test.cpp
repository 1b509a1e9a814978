// The remote-control surfaces as a musician uses them, in the real program on a private PulseAudio: a
// remote knob assigned in the port picker to the gain between the test tone and the master, turned with the
// mouse and heard at the sink's monitor at the level the gain's law gives, the assignment saved with the
// song and back when it is opened again and after a live-set's switch; a remote display showing the gain it
// names; a presets remote recalling the gain's presets; an X/Y pad panning the tone; the panels looked at.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kToneLevel = -24.0;  // the test tone's default amplitude, dB full scale

// The surfaces: no audio, one target port each.
constexpr ModuleKind kRemoteKnob{"INTERNAL", "RMC-KNOB1", 0, 0, 0, 1};
constexpr ModuleKind kRemoteDisplay{"INTERNAL", "RMC-LCD1", 0, 0, 0, 1};
constexpr ModuleKind kRemotePresets{"INTERNAL", "RMC-PRESETS1", 0, 0, 0, 1};
constexpr ModuleKind kRemotePad{"INTERNAL", "RMC-XYPAD1", 0, 0, 0, 2};
constexpr const char* kOwnPanel = "0";

// A target word: the module's unique id in the upper half, the control port's position in the lower one.
constexpr uint32_t Word(uint32_t uid, uint32_t port) { return uid << 16 | port; }

// The asymmetrical gain's two levels in dB: "Gain 1" on the positive half of the wave, "Gain 2" on the
// negative one. The tone's peaks on each side are the tone's level plus the side's gain.
struct Sides {
  double positive, negative;  // dB full scale
};

// The largest positive and negative sample of each channel of interleaved 16-bit stereo.
std::optional<std::pair<Sides, Sides>> PeaksOf(const std::vector<int16_t>& taped) {
  if (taped.size() < 2 * PulseRecorder::kRate / 2) return std::nullopt;
  int high[2] = {0, 0}, low[2] = {0, 0};
  for (size_t i = 0; i + 1 < taped.size(); i += 2) {
    for (int c = 0; c < 2; ++c) {
      high[c] = std::max(high[c], int{taped[i + c]});
      low[c] = std::max(low[c], -int{taped[i + c]});
    }
  }
  const auto db = [](int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -150.0; };
  return std::pair{Sides{db(high[0]), db(low[0])}, Sides{db(high[1]), db(low[1])}};
}

// The tone through the gain to the left output and straight to the right one; a remote knob and a remote
// display on the screen, the display naming the gain's first level, the knob holding `knob_target` (none
// unless given); the gain's presets as the file holds them, if any.
SongBuilder RemoteSong(std::optional<uint32_t> knob_target, double gain1,
                       const std::string& gain_presets = {}) {
  SongBuilder song("Remote");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGainModule, "Boost", 320, 60)
      .Module(12, kRemoteKnob, "Knob", 120, 200, kOwnPanel)
      .Module(13, kRemoteDisplay, "Display", 320, 200, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .Panel("12", 0, 0, 0)
      .Panel("13", 0, 0, 1)
      .State(11, ModuleState({gain1, 0}) + gain_presets)
      .State(13, ModuleState({static_cast<double>(Word(11, 0))}));
  if (knob_target) song.State(12, ModuleState({static_cast<double>(*knob_target)}));
  return song;
}

class RemoteSurfacesOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    Prepare(kNullOutputEngine);
    CalibrateLetterKeys();
    fs::remove(DataFolder() / "dsp_log.xml");
  }

  // Half a second of the sink's monitor.
  std::optional<std::pair<Sides, Sides>> Levels() {
    heard_ = PeaksOf(TapeSink(PulseRecorder::kRate));
    return heard_;
  }
  // Tapes until the left output's positive peak is within half a decibel of `left_positive`, its negative
  // one at the tone's level (the second gain untouched) and the right output at the tone's level.
  bool Hearing(double left_positive) {
    return Hearing({left_positive, kToneLevel}, {kToneLevel, kToneLevel});
  }
  bool Hearing(Sides left, Sides right) {
    return WaitPatiently([&] { return HearsNow(left, right) || Ended(); }) && !Ended();
  }
  // One tape of both outputs at these peaks.
  bool HearsNow(Sides left, Sides right) {
    // A gain turned to its bottom leaves nothing that the tape can tell.
    const auto near = [](double heard, double expected) {
      return expected < -90.0 ? heard < -90.0 : std::abs(heard - expected) < 0.5;
    };
    const auto levels = Levels();
    return levels && near(levels->first.positive, left.positive) &&
           near(levels->first.negative, left.negative) && near(levels->second.positive, right.positive) &&
           near(levels->second.negative, right.negative);
  }
  std::string Heard() const {
    if (!heard_) return "heard nothing\n";
    return "heard left +" + std::to_string(heard_->first.positive) + " -" +
           std::to_string(heard_->first.negative) + ", right +" + std::to_string(heard_->second.positive) +
           " -" + std::to_string(heard_->second.negative) + " dB\n";
  }
  // Types a key into the program's window that has the keyboard, once the set's mappings of the `loads`th
  // load (the set's own is the first) listen.
  bool Type(const char* key, long loads) {
    return WaitPatiently([&] { return LiveSetMappingsInstalled() >= loads || Ended(); }) && !Ended() &&
           TypeInto(server_, program_->Pid(), ".", {key});
  }
  void ClickOnScreen(int x, int y) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }

  std::optional<std::pair<Sides, Sides>> heard_;
};

// The knob's panel at the first cell of the screen: its assign key and its knob, on the screen.
constexpr int kAssignX = 72, kAssignY = 24, kKnobX = 213, kKnobY = 25;
// The picker's Ok button and the rows of its tree, in the picker's client area.
constexpr int kPickerOkX = 125, kPickerOkY = 317, kPickerFirstRowY = 18, kPickerRowHeight = 18;
// The gain's second level, below the gain's entry, its presets and its first level.
constexpr int kGain2Row = 3;

TEST_F(RemoteSurfacesOnPulse, AKnobAssignedInThePickerTurnsItsGainAndKeepsItsTargetThroughASaveAndALoad) {
  const fs::path song = folder_ / "remote.kdl";
  RemoteSong(std::nullopt, -6.0).Write(song);
  Start(song);
  ASSERT_TRUE(Hearing(kToneLevel - 6.0)) << Heard() << Log();
  Shot("remote-unassigned");

  // The assign key opens the picker; the gain's entry is opened and its first level picked by its name.
  const std::string picker = NewWindowAfter(
      server_, program_->Pid(), [&] { ClickOnScreen(kAssignX, kAssignY); }, [&] { return Ended(); });
  ASSERT_FALSE(picker.empty()) << Log();
  Shot("remote-picker");
  ASSERT_TRUE(SendKeys(server_, picker, {"Right", "G", "a", "i", "n", "space", "1", "Return"}));
  ASSERT_TRUE(WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "^Please select a"); }));

  // Turned down with the mouse, the knob turns the gain: the left side's positive half goes down.
  std::vector<int> down;
  for (int y = kKnobY + 4; y <= kKnobY + 24; y += 4) down.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kKnobX, kKnobY, down,
                            [&] {
                              const auto levels = Levels();
                              return levels && levels->first.positive < kToneLevel - 12.0;
                            }))
      << Heard() << Log();
  Shot("remote-turned");
  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(SavedValues(saved, 12), testing::ElementsAre(static_cast<double>(Word(11, 0))));
  const std::vector<double> gains = SavedValues(saved, 11);
  ASSERT_GE(gains.size(), 2u) << saved;
  EXPECT_LT(gains[0], -12.0);
  EXPECT_DOUBLE_EQ(gains[1], 0.0);
  EXPECT_TRUE(Hearing(kToneLevel + gains[0])) << Heard() << gains[0];

  // Opened again, the song plays the turned gain, and the knob still turns it.
  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kToneLevel + gains[0])) << Heard() << Log();
  std::vector<int> up;
  for (int y = kKnobY - 4; y >= kKnobY - 24; y -= 4) up.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kKnobX, kKnobY, up,
                            [&] {
                              const auto levels = Levels();
                              return levels && levels->first.positive > kToneLevel + gains[0] + 3.0;
                            }))
      << Heard() << Log();
  Shot("remote-reloaded");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The picker worked with the mouse alone: the gain's entry opened with a double click, which leaves Ok
// disabled (a module is no port), a click on its second level enables it, and Ok assigns the knob to that
// level, as the saved song holds.
TEST_F(RemoteSurfacesOnPulse, AKnobAssignedInThePickerWithTheMouseKeepsThePortClicked) {
  const fs::path song = folder_ / "remote.kdl";
  RemoteSong(std::nullopt, -6.0).Write(song);
  Start(song);
  ASSERT_TRUE(Hearing(kToneLevel - 6.0)) << Heard() << Log();
  WindowAnswerer windows(server_, program_->Pid());
  ClickOnScreen(kAssignX, kAssignY);
  const std::string picker = windows.WaitForWindow("^Please select a", [&] { return Ended(); });
  ASSERT_FALSE(picker.empty()) << Log();
  const auto tree = [&] { return WindowPixels(server_, picker, 12, 8, 300, 280); };
  const auto ok = [&] { return WindowPixels(server_, picker, kPickerOkX - 30, kPickerOkY - 5, 60, 10); };
  const auto row = [](int n) { return kPickerFirstRowY + n * kPickerRowHeight; };
  // Drawn: the silver names of the modules are on the black tree.
  ASSERT_TRUE(WaitPatiently([&] {
    const std::string pixels = tree();
    return std::any_of(pixels.begin(), pixels.end(), [](char c) { return static_cast<uint8_t>(c) > 150; }) ||
           Ended();
  })) << Log();
  const std::string closed = tree(), disabled = ok();
  // Boost, the first by name, opened.
  server_.Run({"xdotool", "mousemove", "--window", picker, "80", std::to_string(row(0)), "click", "--repeat",
               "2", "--delay", "80", "1"});
  ASSERT_TRUE(WaitPatiently([&] { return tree() != closed || Ended(); })) << Log();
  Shot("remote-picker-opened");
  // The entry is chosen by the clicks that opened it: a module is no port.
  EXPECT_EQ(ok(), disabled);
  ClickIn(server_, picker, 120, row(kGain2Row));
  ASSERT_TRUE(WaitPatiently([&] { return ok() != disabled || Ended(); })) << Log();
  Shot("remote-picker-port");
  ClickIn(server_, picker, kPickerOkX, kPickerOkY);
  ASSERT_TRUE(WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "^Please select a"); }));
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(SavedValues(ReadFile(song), 12), testing::ElementsAre(static_cast<double>(Word(11, 1))));
}

// A live-set of two songs, each with its knob assigned to its own gain, stepped through by keys mapped to
// the set's "Live-set Select": each song plays its own gain after a switch, and each song's knob turns that
// song's gain, there and back.
TEST_F(RemoteSurfacesOnPulse, EachSongOfASetTurnsItsOwnGainWithItsKnobAfterASwitch) {
  const fs::path first = folder_ / "first.kdl", second = folder_ / "second.kdl";
  RemoteSong(Word(11, 0), -6.0).Write(first);
  RemoteSong(Word(11, 0), -12.0).Write(second);
  const fs::path set = folder_ / "show.kds";
  std::ofstream(set) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
                     << LiveFile(first) << LiveFile(second)
                     << "</live-files><mappings mode=\"0\"><MIDI-mappings/><keyboard-mappings>"
                     << "<key-mapping x=\"3\" y=\"1\" type=\"9\" value=\"1\" cpid=\"22\"/>"
                     << "<key-mapping x=\"4\" y=\"1\" type=\"10\" value=\"1\" cpid=\"22\"/>"
                     << "</keyboard-mappings></mappings></KDS-document>";
  Start(set);
  ASSERT_TRUE(Hearing(kToneLevel - 6.0)) << Heard() << Log();

  // "q" steps to the second song, whose knob turns its gain down from -12 dB.
  ASSERT_TRUE(Type("q", 1)) << Log();
  ASSERT_TRUE(Hearing(kToneLevel - 12.0)) << Heard() << Log();
  std::vector<int> down;
  for (int y = kKnobY + 4; y <= kKnobY + 24; y += 4) down.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kKnobX, kKnobY, down,
                            [&] {
                              const auto levels = Levels();
                              return levels && levels->first.positive < kToneLevel - 18.0;
                            }))
      << Heard() << Log();
  Shot("remote-second-song");

  // "w" steps back: the first song plays its own gain, and its knob turns it up.
  ASSERT_TRUE(Type("w", 2)) << Log();
  ASSERT_TRUE(Hearing(kToneLevel - 6.0)) << Heard() << Log();
  std::vector<int> up;
  for (int y = kKnobY - 4; y >= kKnobY - 24; y -= 4) up.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kKnobX, kKnobY, up,
                            [&] {
                              const auto levels = Levels();
                              return levels && levels->first.positive > kToneLevel - 3.0;
                            }))
      << Heard() << Log();
  Shot("remote-first-song-again");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The presets remote's panel under the other two: its load key and its presets box's right arrow.
constexpr int kLoadX = 75, kLoadY = 106, kNextPresetX = 421, kNextPresetY = 106;

// A presets remote assigned in the picker to the gain recalls the gain's presets with its box's arrow: each
// preset is heard at its level; the assignment is kept through a save and a load.
TEST_F(RemoteSurfacesOnPulse, APresetsRemoteRecallsTheGainsPresetsAndKeepsItsTarget) {
  const fs::path song = folder_ / "presets.kdl";
  RemoteSong(std::nullopt, -18.0,
             "<module-presets usize=\"3\" pattern=\"AAA\" apid=\"0\" upper=\"127\">"
             "<preset pid=\"0\" name=\"Soft\"><pdata value=\"-18\" /><pdata value=\"0\" /></preset>"
             "<preset pid=\"1\" name=\"Loud\"><pdata value=\"-3\" /><pdata value=\"0\" /></preset>"
             "</module-presets>")
      .Module(14, kRemotePresets, "Presets", 120, 320, kOwnPanel)
      .Panel("14", 0, 0, 2)
      .Write(song);
  Start(song);
  ASSERT_TRUE(Hearing(kToneLevel - 18.0)) << Heard() << Log();

  // Only presets ports are listed: the gain's is the one entry under its name.
  const std::string picker = NewWindowAfter(
      server_, program_->Pid(), [&] { ClickOnScreen(kLoadX, kLoadY); }, [&] { return Ended(); });
  ASSERT_FALSE(picker.empty()) << Log();
  Shot("presets-picker");
  ASSERT_TRUE(SendKeys(server_, picker, {"Right", "Down", "Return"}));
  ASSERT_TRUE(WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "^Please select a"); }));
  Shot("presets-assigned");

  // The box's right arrow recalls the next preset.
  ASSERT_TRUE(WaitPatiently([&] {
    ClickOnScreen(kNextPresetX, kNextPresetY);
    return Hearing(kToneLevel - 3.0);
  })) << Heard()
      << Log();
  Shot("presets-recalled");
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(SavedValues(ReadFile(song), 14), testing::ElementsAre(11.0));
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The pad's cursor at rest in the middle of the pad, and a place beyond the pad's left and right edges.
constexpr int kPadX = 147, kPadY = 119, kPastLeft = 20, kPastRight = 300;
constexpr int kPadLeftEdge = 69;  // the cursor's centre at the left end of its travel

// The X/Y pad's X axis on the stereo pan of the tone: the sine/cosine law's -3 dB on both sides at the
// centre, the whole tone on one side and nothing on the other where the cursor is dragged to an edge.
TEST_F(RemoteSurfacesOnPulse, TheXYPadPansTheToneAsItsCursorIsDragged) {
  const fs::path song = folder_ / "pad.kdl";
  SongBuilder("Pad")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kPanModule, "Pan", 320, 60)
      .Module(12, kRemotePad, "Pad", 120, 200, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 1)
      .Panel("12", 0, 0, 0)
      .State(11, ModuleState({0.5}))
      .State(12, ModuleState({static_cast<double>(Word(11, 0))}))
      .Write(song);
  Start(song);
  const double centre = kToneLevel + 20.0 * std::log10(std::cos(0.25 * std::acos(-1.0)));
  ASSERT_TRUE(Hearing({centre, centre}, {centre, centre})) << Heard() << Log();
  Shot("pad-centre");

  const auto drag = [&](int from, int to) {
    server_.Run(
        {"xdotool", "mousemove", "--sync", std::to_string(from), std::to_string(kPadY), "mousedown", "1"});
    for (int x = from; from < to ? x <= to : x >= to; x += from < to ? 8 : -8)
      server_.Run({"xdotool", "mousemove", std::to_string(x), std::to_string(kPadY)});
    server_.Run({"xdotool", "mouseup", "1"});
  };
  // A tape that begins as a drag ends may still hold its glide: the next one is heard too. Far left: the
  // left side gets the whole tone (cos 0), the right one nothing (sin 0); far right the
  // other way round (cos and sin of a quarter turn).
  ASSERT_TRUE(WaitPatiently([&] {
                drag(kPadX, kPastLeft);
                return HearsNow({kToneLevel, kToneLevel}, {-150.0, -150.0}) ||
                       HearsNow({kToneLevel, kToneLevel}, {-150.0, -150.0}) || Ended();
              }) &&
              !Ended())
      << Heard() << Log();
  Shot("pad-left");
  ASSERT_TRUE(WaitPatiently([&] {
                drag(kPadLeftEdge, kPastRight);
                return HearsNow({-150.0, -150.0}, {kToneLevel, kToneLevel}) ||
                       HearsNow({-150.0, -150.0}, {kToneLevel, kToneLevel}) || Ended();
              }) &&
              !Ended())
      << Heard() << Log();
  Shot("pad-right");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

}  // namespace
}  // namespace kd::test
