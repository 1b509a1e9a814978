// The mixing and routing modules as a musician uses them on stage, in the real program on a private jackd:
// the test tone through cross-faders, switches and matrix mixers to the outputs of an eight-channel master,
// each output heard by the test's own JACK client at the level that the modules' gain laws give for the
// values the song holds; the values turned on the panels with the mouse and by MIDI controllers, the song
// saved and loaded again with what was turned, the songs of a live-set switched, and the panels looked at.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/module_show.h"
#include "support/system/output_listener.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr int kChannels = 8;
constexpr double kToneLevel = -24.0;  // the test tone's default amplitude, dB full scale

// A gain factor as a level change in dB.
double Db(double gain) { return 20.0 * std::log10(gain); }

// The modules of the song, as a live file names them, each on its own panel.
const std::string kOwnPanel = "0";
constexpr ModuleKind kCrossFader{"INTERNAL", "CROSSFADER", 0, 16, 8, 1};
constexpr ModuleKind kFaderCross{"INTERNAL", "FADERCROSS", 0, 8, 16, 1};
constexpr ModuleKind kFourToOne{"INTERNAL", "4TO1SWITCH", 0, 32, 8, 1};
constexpr ModuleKind kMatrix4x4{"INTERNAL", "4X4MATRIX", 0, 32, 32, 16};
constexpr ModuleKind kMatrix1x4{"INTERNAL", "1X4MATRIX", 0, 8, 32, 4};

// The matrix's sixteen gains in dB, input group i to output group j at n i + j: the diagonal at 0 dB, the
// rest off, and input 1 to output 2 at `one_to_two`.
std::vector<std::string> MatrixGains(const std::string& one_to_two) {
  std::vector<std::string> gains(16, "-150");
  for (int i = 0; i < 4; ++i) gains[5 * i] = "0";
  gains[1] = one_to_two;
  return gains;
}

// Where each module's output goes: the master's output (0-based) and the module's output pin.
struct Heard {
  int uid;
  int pin;
  const char* what;
};
constexpr Heard kOutputs[kChannels] = {
    {11, 0, "cross-fader"},       {12, 0, "fader-cross left"}, {12, 8, "fader-cross right"},
    {13, 0, "4 to 1 switch"},     {14, 8, "matrix 1 to 2"},    {14, 0, "matrix 1 to 1"},
    {15, 8, "1x4 matrix 1 to 2"}, {10, 0, "the tone itself"},
};

// The tone into each module's input pin.
struct Fed {
  int uid;
  int pin;
};
constexpr Fed kInputs[] = {{11, 0}, {12, 0}, {13, 8}, {14, 0}, {15, 0}};

// The values as the file holds them, as the panels show them: a position as a percentage left or right of
// the centre, a path by its number from 1, a gain in dB.
struct Values {
  std::string crossfader = "50";   // 0.75: left at 1 - (0.75 - 0.5) x 2 = 0.5
  std::string fadercross = "-50";  // 0.25: left at 1, right at 2 x 0.25 = 0.5
  std::string position = "2";      // the second path
  std::string one_to_two = "-6";
  std::string second_output = "-12";
};

std::string Song(const Values& values, const std::string& mappings = {}) {
  SongBuilder song("Control");
  song.Master("OCTOMUSE")
      .Outputs("11111111")
      .Module(10, kToneModule, "Tone", 40, 40, kOwnPanel)
      .Module(11, kCrossFader, "Fader", 240, 40, kOwnPanel)
      .Module(12, kFaderCross, "Split", 240, 140, kOwnPanel)
      .Module(13, kFourToOne, "Select", 240, 240, kOwnPanel)
      .Module(14, kMatrix4x4, "Matrix", 240, 340, kOwnPanel)
      .Module(15, kMatrix1x4, "Sends", 240, 440, kOwnPanel);
  for (const Fed& fed : kInputs) song.Link(fed.uid, fed.pin, 10, 0);
  for (int c = 0; c < kChannels; ++c) song.Link(0, c, kOutputs[c].uid, kOutputs[c].pin);
  song.Panel("11", 0, 0, 0)
      .Panel("12", 0, 1, 0)
      .Panel("13", 0, 2, 0)
      .Panel("15", 0, 4, 0)
      .Panel("14", 0, 5, 0)
      .Panel("10", 0, 2, 1)
      .Panel("MO", 0, 0, 6)
      .State(11, ModuleStateTexts({values.crossfader}))
      .State(12, ModuleStateTexts({values.fadercross}))
      .State(13, ModuleStateTexts({values.position}))
      .State(14, ModuleStateTexts(MatrixGains(values.one_to_two)))
      .State(15, ModuleStateTexts({"0", values.second_output, "0", "0"}));
  if (!mappings.empty()) song.Section(mappings);
  return song.Text();
}

// The levels that the gain laws give for the song's values, on each output.
std::vector<double> Expected(double crossfader, double fadercross, double one_to_two, double second_output) {
  const auto left = [](double p) { return p < 0.5 ? 1.0 : 1.0 - (p - 0.5) * 2.0; };
  const auto right = [](double p) { return p < 0.5 ? 2.0 * p : 1.0; };
  return {kToneLevel + Db(left(crossfader)),
          kToneLevel + Db(left(fadercross)),
          kToneLevel + Db(right(fadercross)),
          kToneLevel,
          kToneLevel + one_to_two,
          kToneLevel,
          kToneLevel + second_output,
          kToneLevel};
}

// Places on the screen, from the grid's cells of 197 by 42 pixels from (52, 2): the fader-cross's cap at
// 0.25 (its left edge 16 + 135 p from the fader's, the cap 37 wide), the 4 to 1 switch's second path, and the
// 1x4 matrix's knob of its second output.
constexpr int kSplitCapX = 249 + 7 + 16 + 34 + 18, kCapY = 38;
constexpr int kPathTwoX = 446 + 11 + 93 + 46, kPathY = 28;
constexpr int kSendX = 913, kSendY = 56;

class ControlModulesOnJack : public ModuleShowHeardOnJack {
 protected:
  ControlModulesOnJack() : ModuleShowHeardOnJack(kChannels, Names()) {}
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Heard& heard : kOutputs) names.emplace_back(heard.what);
    return names;
  }

  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    song_ = folder_ / "control.kdl";
  }
  void Start() { ModuleShowHeardOnJack::Start(song_); }

  // Whether the square of 40 by 16 pixels of the screen at that place is lit as a selected path is: more
  // than half of it yellow.
  bool Lit(int x, int y) const {
    const std::string pixels =
        server_.Output({"import", "-window", "root", "-crop",
                        "40x16+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgb:-"});
    int lit = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
      const auto red = static_cast<unsigned char>(pixels[i]),
                 green = static_cast<unsigned char>(pixels[i + 1]),
                 blue = static_cast<unsigned char>(pixels[i + 2]);
      if (red > 200 && green > 160 && blue < 140) ++lit;
    }
    return lit > 40 * 16 / 2;
  }
  fs::path song_;
};

TEST_F(ControlModulesOnJack, TheSongsValuesAreHeardAtTheLevelsOfTheGainLaws) {
  std::ofstream(song_) << Song({});
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(Hears(Expected(0.75, 0.25, -6.0, -12.0)));
  // The switch's panel lights the path that plays.
  EXPECT_TRUE(WaitPatiently([&] { return Lit(kPathTwoX - 20, kPathY - 8) || Ended(); }) && !Ended()) << Log();
  Shot("control-modules");
}

// The cross-fader's position on controller 7 and the switch's on controller 8 of the gear's first channel,
// both by the linear converter: lower + (upper - lower) x v / 127, an index rounded toward zero.
constexpr uint8_t kFaderCC = 7, kSwitchCC = 8;
const std::string kMappings =
    "<MIDI-mappings kbd-lock=\"none\">"
    "<MIDI-mapping uid=\"11\" cpid=\"0\" chan=\"0\" type=\"0\" source=\"1\" index=\"7\"/>"
    "<MIDI-mapping uid=\"13\" cpid=\"0\" chan=\"0\" type=\"0\" source=\"1\" index=\"8\"/>"
    "</MIDI-mappings>";

TEST_F(ControlModulesOnJack, PositionsTurnedByControllersAndTheMouseAreHeardAndKeptThroughASaveAndALoad) {
  std::ofstream(song_) << Song({}, kMappings);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  ASSERT_TRUE(Hears(Expected(0.75, 0.25, -6.0, -12.0)));

  // 96 puts the cross-fader at 96 / 127; 127 the switch at the fourth path, where nothing comes in.
  const double position = 96.0 / 127.0;
  std::vector<double> turned = Expected(position, 0.25, -6.0, -12.0);
  turned[3] = -200.0;
  ASSERT_TRUE(Hears(turned, [&] { gear_.Send({{0xB0, kFaderCC, 96}, {0xB0, kSwitchCC, 127}}); }));

  // With the mouse: the fader-cross's cap dragged from where 0.25 puts it to the far right (left off, right
  // at 1), the switch's second path clicked, the second send's knob dragged up to its top (0 dB).
  turned[1] = -200.0;
  turned[2] = kToneLevel;
  ASSERT_TRUE(
      Hears(turned, [&] { SlideAsAHand(server_, program_->Pid(), kSplitCapX, kCapY, kSplitCapX + 200); }));
  turned[3] = kToneLevel;
  ASSERT_TRUE(Hears(turned, [&] {
    server_.Run({"xdotool", "mousemove", std::to_string(kPathTwoX), std::to_string(kPathY), "click", "1"});
  }));
  turned[6] = kToneLevel;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kSendX, kSendY, {40, 20, 0},
                            [&] { return HearsLevels(turned) || Ended(); }) &&
              !Ended())
      << heard_ << Log();
  Shot("control-modules-turned");

  // Saved and opened again, the song plays what was turned.
  ASSERT_TRUE(SaveLogged(song_)) << Log();
  Stop();
  const std::string saved = ReadFile(song_);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(Hears(turned)) << saved;
}

// A live-set of two songs whose modules stand elsewhere, selected by controller 20 through the set's
// "Live-set Select" (global port 22): each song's positions and gains are heard as soon as it plays, there
// and back.
TEST_F(ControlModulesOnJack, EachSongOfASetPlaysItsOwnPositionsAfterASwitch) {
  const fs::path other = folder_ / "other.kdl";
  std::ofstream(song_) << Song({});
  // Full left, full right, the third path (nothing comes in there), input 1 to output 2 at unity, the
  // second send off.
  std::ofstream(other) << Song({"-100", "100", "3", "0", "-150"});
  const fs::path set = folder_ / "show.kds";
  std::ofstream(set)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
      << LiveFile(song_) << LiveFile(other) << "</live-files><mappings mode=\"0\"><MIDI-mappings>"
      << "<MIDI-mapping uid=\"none\" cpid=\"22\" chan=\"0\" type=\"0\" source=\"1\" index=\"20\"/>"
      << "</MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
  song_ = set;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  const std::vector<double> first = Expected(0.75, 0.25, -6.0, -12.0);
  std::vector<double> second = Expected(0.0, 1.0, 0.0, 0.0);
  second[1] = second[3] = second[6] = -200.0;
  ASSERT_TRUE(Hears(first));
  for (const auto& [song, levels] : {std::pair{1, second}, std::pair{0, first}}) {
    ASSERT_TRUE(Hears(levels, [&] {
      if (gear_.OutConnected()) gear_.Send({{0xB0, 20, static_cast<uint8_t>(song)}});
      listener_->Join();
    })) << song;
  }
}

}  // namespace
}  // namespace kd::test
