// The matrix mixers, the matrix routers and the switches as a musician plays them, in the real program on a
// private PulseAudio server: two tones of different pitch from generators in the song into chosen inputs,
// two of the module's outputs on the stereo master, and on each side the level of each tone taped from the
// sink's monitor where the cell's gain, the route or the switch's position puts it; a route clicked on the
// panel with the mouse, heard, saved and opened again; the panels looked at.
#include <unistd.h>

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kOff = -150.0;  // a closed cell, and what the tape must show for it: nothing of the tone
constexpr double kToneLevel = -12.0;
// Two pitches that each fill whole periods in a second of the sink's rate.
constexpr std::array<double, 2> kPitches = {441.0, 1323.0};

constexpr int kModule = 12;

struct Feed {
  int tone;   // 0 or 1: which pitch
  int input;  // the module's audio input it goes into
};

struct MatrixCase {
  const char* title;
  ModuleKind kind;
  std::vector<double> values;
  std::vector<Feed> feeds;
  int left, right;  // the module's outputs on the master's two sides
  // The gain each side gives each tone, dB; kOff for none of it.
  std::array<std::array<double, 2>, 2> heard;
};

// The defaults of the families' ports, as a new module holds them, with changes at port indices.
using Changes = std::vector<std::pair<int, double>>;
std::vector<double> With(std::vector<double> values, const Changes& changes) {
  for (const auto& [port, value] : changes) values[port] = value;
  return values;
}
// Matrix mixers: one to n, every cell at 0 dB; n to n, the diagonal at 0 dB and the rest at -150 dB.
std::vector<double> OneToN(int n, const Changes& changes) {
  return With(std::vector<double>(n, 0.0), changes);
}
std::vector<double> Diagonal(int n, double on, double off, const Changes& changes) {
  std::vector<double> values(n * n, off);
  for (int i = 0; i < n; ++i) values[n * i + i] = on;
  return With(values, changes);
}
// Routers: every route open but for n to n, where input k goes to output k; then the transition time of
// 5 ms.
std::vector<double> Routes(int n, const Changes& changes) {
  std::vector<double> values(n, 1.0);
  values.push_back(5.0);
  return With(values, changes);
}
std::vector<double> SquareRoutes(int n, const Changes& changes) {
  std::vector<double> values = Diagonal(n, 1.0, 0.0, {});
  values.push_back(5.0);
  return With(values, changes);
}
// Switches: the position as the file holds it, 1 for the first path, and, with 8 and 16 paths, each path's
// gain at 0 dB.
std::vector<double> Switch(int gains, const Changes& changes) {
  std::vector<double> values(1 + gains, 0.0);
  values[0] = 1.0;
  return With(values, changes);
}

constexpr ModuleKind kMixer1x8{"INTERNAL", "1X8MATRIX", 0, 8, 64, 8};
constexpr ModuleKind kMixer1x16{"INTERNAL", "1X16MATRIX", 0, 8, 128, 16};
constexpr ModuleKind kMixer8x8{"INTERNAL", "8X8MATRIX", 0, 64, 64, 64};
constexpr ModuleKind kMixer16x16{"INTERNAL", "16X16MATRIX", 0, 128, 128, 256};
constexpr ModuleKind kRouter1x16{"INTERNAL", "1X16ROUTER", 0, 8, 128, 17};
constexpr ModuleKind kRouter1x8{"INTERNAL", "1X8ROUTER", 0, 8, 64, 9};
constexpr ModuleKind kRouter8x1{"INTERNAL", "8X1ROUTER", 0, 64, 8, 9};
constexpr ModuleKind kRouter16x1{"INTERNAL", "16X1ROUTER", 0, 128, 8, 17};
constexpr ModuleKind kRouter8x8{"INTERNAL", "8X8ROUTER", 0, 64, 64, 65};
constexpr ModuleKind kRouter16x16{"INTERNAL", "16X16ROUTER", 0, 128, 128, 257};
constexpr ModuleKind kSwitch2to1{"INTERNAL", "2TO1SWITCH", 0, 16, 8, 1};
constexpr ModuleKind kSwitch4to1{"INTERNAL", "4TO1SWITCH", 0, 32, 8, 1};
constexpr ModuleKind kSwitch2Way{"INTERNAL", "2WAYSWITCH", 0, 8, 16, 1};
constexpr ModuleKind kSwitch8to1{"INTERNAL", "8TO1SWITCH", 0, 64, 8, 9};
constexpr ModuleKind kSwitch16Way{"INTERNAL", "16WAYSWITCH", 0, 8, 128, 17};
constexpr ModuleKind kSwitch4Way{"INTERNAL", "4WAYSWITCH", 0, 8, 32, 1};
constexpr ModuleKind kSwitch16to1{"INTERNAL", "16TO1SWITCH", 0, 128, 8, 17};
constexpr ModuleKind kSwitch8Way{"INTERNAL", "8WAYSWITCH", 0, 8, 64, 9};

// Audio port k of group g (from 1), channel c (from 1).
constexpr int Port(int g, int c = 1) { return 8 * (g - 1) + c - 1; }

const MatrixCase kCases[] = {
    // Output 3 at -6 dB; channel 2 of the input meets only channel 2 of the outputs.
    {"1x8 Matrix Mixer",
     kMixer1x8,
     OneToN(8, {{2, -6.0}}),
     {{0, Port(1)}, {1, Port(1, 2)}},
     Port(3),
     Port(1, 2),
     {{{-6.0, kOff}, {kOff, 0.0}}}},
    {"1x16 Matrix Mixer",
     kMixer1x16,
     OneToN(16, {{15, -20.0}}),
     {{0, Port(1)}},
     Port(16),
     Port(9),
     {{{-20.0, kOff}, {0.0, kOff}}}},
    // Input 8 to output 1 opened: output 1 sums it with input 1; input 8's own cell closed.
    {"8x8 Matrix Mixer",
     kMixer8x8,
     Diagonal(8, 0.0, kOff, {{8 * 7 + 0, 0.0}, {8 * 7 + 7, kOff}}),
     {{0, Port(8)}, {1, Port(1)}},
     Port(1),
     Port(8),
     {{{0.0, 0.0}, {kOff, kOff}}}},
    // Input 5 to output 10 at -6 dB beside input 10's own cell at -12 dB.
    {"16x16 Matrix Mixer",
     kMixer16x16,
     Diagonal(16, 0.0, kOff, {{16 * 4 + 9, -6.0}, {16 * 9 + 9, -12.0}}),
     {{0, Port(5)}, {1, Port(10)}},
     Port(10),
     Port(5),
     {{{-6.0, -12.0}, {0.0, kOff}}}},
    // The route to output 12 closed, the one to output 16 open.
    {"1x16 Matrix Router",
     kRouter1x16,
     Routes(16, {{11, 0.0}}),
     {{0, Port(1)}},
     Port(16),
     Port(12),
     {{{0.0, kOff}, {kOff, kOff}}}},
    {"1x8 Matrix Router",
     kRouter1x8,
     Routes(8, {{0, 0.0}}),
     {{0, Port(1)}},
     Port(1),
     Port(8),
     {{{kOff, kOff}, {0.0, kOff}}}},
    // Routes 1 and 3 open, route 5 closed.
    {"8x1 Matrix Router",
     kRouter8x1,
     Routes(8, {{4, 0.0}}),
     {{0, Port(1)}, {1, Port(5)}, {1, Port(3, 2)}},
     Port(1),
     Port(1, 2),
     {{{0.0, kOff}, {kOff, 0.0}}}},
    // Route 16 closed; on the second channel two open routes mix, each at full gain.
    {"16x1 Matrix Router",
     kRouter16x1,
     Routes(16, {{15, 0.0}}),
     {{0, Port(9)}, {1, Port(16)}, {0, Port(2, 2)}, {1, Port(12, 2)}},
     Port(1),
     Port(1, 2),
     {{{0.0, kOff}, {0.0, 0.0}}}},
    // Input 3 routed to output 14 as well as to output 3; input 14's own route closed.
    {"16x16 Matrix Router",
     kRouter16x16,
     SquareRoutes(16, {{16 * 2 + 13, 1.0}, {16 * 13 + 13, 0.0}}),
     {{0, Port(3)}, {1, Port(14)}},
     Port(14),
     Port(3),
     {{{0.0, kOff}, {0.0, kOff}}}},
    // The second source selected.
    {"2 to 1 Switch",
     kSwitch2to1,
     Switch(0, {{0, 2.0}}),
     {{0, Port(1)}, {1, Port(2)}, {0, Port(1, 2)}},
     Port(1),
     Port(1, 2),
     {{{kOff, 0.0}, {kOff, kOff}}}},
    {"4 to 1 Switch",
     kSwitch4to1,
     Switch(0, {{0, 4.0}}),
     {{0, Port(4)}, {1, Port(1)}},
     Port(1),
     Port(1, 2),
     {{{0.0, kOff}, {kOff, kOff}}}},
    // A new one sends its source to the first destination.
    {"2-Way Switch",
     kSwitch2Way,
     Switch(0, {}),
     {{0, Port(1)}},
     Port(2),
     Port(1),
     {{{kOff, kOff}, {0.0, kOff}}}},
    {"4-Way Switch",
     kSwitch4Way,
     Switch(0, {{0, 3.0}}),
     {{0, Port(1)}},
     Port(3),
     Port(1),
     {{{0.0, kOff}, {kOff, kOff}}}},
    // The fifth destination at -6 dB.
    {"8-Way Switch",
     kSwitch8Way,
     Switch(8, {{0, 5.0}, {5, -6.0}}),
     {{0, Port(1)}},
     Port(5),
     Port(1),
     {{{-6.0, kOff}, {kOff, kOff}}}},
    {"8 to 1 Switch",
     kSwitch8to1,
     Switch(8, {{0, 3.0}, {3, -20.0}}),
     {{0, Port(3)}, {1, Port(1)}, {1, Port(3, 2)}},
     Port(1),
     Port(1, 2),
     {{{-20.0, kOff}, {kOff, -20.0}}}},
    {"16-Way Switch",
     kSwitch16Way,
     Switch(16, {{0, 9.0}, {9, -3.0}}),
     {{0, Port(1)}},
     Port(9),
     Port(16),
     {{{-3.0, kOff}, {kOff, kOff}}}},
    // The last source at -12 dB; the first, at 0 dB, not selected.
    {"16 to 1 Switch",
     kSwitch16to1,
     Switch(16, {{0, 16.0}, {16, -12.0}}),
     {{0, Port(16)}, {1, Port(1)}, {1, Port(16, 2)}},
     Port(1),
     Port(1, 2),
     {{{-12.0, kOff}, {kOff, -12.0}}}},
};

// The two tones, the module between them and the master, its panel at the left of the first screen.
SongBuilder MatrixSong(const MatrixCase& matrix) {
  SongBuilder song(matrix.title);
  song.Outputs("11")
      .Module(10, kToneModule, "Low", 40, 40)
      .Module(11, kToneModule, "High", 40, 140)
      .State(10, ToneState(kPitches[0], kToneLevel))
      .State(11, ToneState(kPitches[1], kToneLevel))
      .Module(kModule, matrix.kind, matrix.title, 240, 40, "0")
      .State(kModule, ModuleState(matrix.values))
      .Link(0, 0, kModule, matrix.left)
      .Link(0, 1, kModule, matrix.right)
      .Panel(std::to_string(kModule), 0, 0, 0);
  for (const Feed& feed : matrix.feeds) song.Link(kModule, feed.input, 10 + feed.tone, 0);
  return song;
}

// The amplitude of one pitch in a second of one side of the tape.
double Amplitude(const std::vector<int16_t>& taped, size_t from, int side, double pitch) {
  const size_t frames = PulseRecorder::kRate;
  std::complex<double> sum;
  for (size_t n = 0; n < frames; ++n) {
    const double phase = 2.0 * std::numbers::pi * pitch * n / PulseRecorder::kRate;
    sum += taped[2 * (from + n) + side] / 32768.0 * std::polar(1.0, -phase);
  }
  return 2.0 * std::abs(sum) / frames;
}

// A module's title as a picture's file name.
std::string ShotName(std::string title) {
  for (char& c : title)
    if (c == ' ') c = '-';
  return title;
}

class MatrixModulesOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "matrix.kdl";
  }

  // Tapes the sink's monitor until each side carries each tone at the level its gain gives: within a
  // tenth of a decibel, or below -70 dB of full scale where it must carry none of it.
  bool Hearing(const std::array<std::array<double, 2>, 2>& gains) {
    const bool heard = WaitPatiently([&] {
      PulseRecorder recorder("c.monitor", 3);
      const size_t skip = PulseRecorder::kRate / 5, length = PulseRecorder::kRate;
      if (!WaitPatiently([&] { return recorder.Taped().size() >= 2 * (skip + length) || Ended(); }))
        return false;
      recorder.Finish();
      const std::vector<int16_t> taped = recorder.Taped();
      if (taped.size() < 2 * (skip + length)) return Ended();
      heard_.clear();
      bool right = true;
      for (int side = 0; side < 2; ++side)
        for (int tone = 0; tone < 2; ++tone) {
          const double amplitude = Amplitude(taped, skip, side, kPitches[tone]);
          const double db = 20.0 * std::log10(std::max(amplitude, 1e-9));
          const double expected = gains[side][tone];
          const bool fits = expected <= kOff ? db < -70.0 : std::abs(db - (kToneLevel + expected)) < 0.1;
          right = right && fits;
          heard_ += std::string(side ? "right" : "left") + " tone " + std::to_string(tone + 1) + ": " +
                    std::to_string(db) + " dB, expected " +
                    (expected <= kOff ? std::string("none") : std::to_string(kToneLevel + expected)) + "\n";
        }
      return right || Ended();
    });
    return heard && !Ended();
  }

  fs::path song_;
  std::string heard_;
};

TEST_F(MatrixModulesOnPulse, EachCellRouteAndPositionSendsItsTonesWhereItsGainPutsThem) {
  for (const MatrixCase& matrix : kCases) {
    SCOPED_TRACE(matrix.title);
    MatrixSong(matrix).Write(song_);
    Start(song_);
    EXPECT_TRUE(Hearing(matrix.heard)) << heard_ << Log();
    Shot("matrix-" + ShotName(matrix.title));
    Stop();
  }
}

// The panels at the left of the first screen.
constexpr int kPanelX = 49, kPanelY = 2;

struct Click {
  MatrixCase before;
  int x, y;  // on the panel
  std::array<std::array<double, 2>, 2> after;
  std::vector<double> saved;
};

const Click kClicks[] = {
    // Input 1 on its own output and on output 3, where no route takes it until the button in row 1,
    // column 3 is clicked.
    {{"8x8 Matrix Router",
      kRouter8x8,
      SquareRoutes(8, {}),
      {{0, Port(1)}},
      Port(3),
      Port(1),
      {{{kOff, kOff}, {0.0, kOff}}}},
     35 + 2 * 42 + 20,
     36 + 20,
     {{{0.0, kOff}, {0.0, kOff}}},
     SquareRoutes(8, {{2, 1.0}})},
    // From the third destination to the first, the selector's leftmost place.
    {{"4-Way Switch",
      kSwitch4Way,
      Switch(0, {{0, 3.0}}),
      {{0, Port(1)}},
      Port(3),
      Port(1),
      {{{0.0, kOff}, {kOff, kOff}}}},
     57,
     25,
     {{{kOff, kOff}, {0.0, kOff}}},
     Switch(0, {})},
};

TEST_F(MatrixModulesOnPulse, ARouteOrPositionClickedOnThePanelIsHeardSavedAndLoaded) {
  for (const Click& click : kClicks) {
    SCOPED_TRACE(click.before.title);
    MatrixSong(click.before).Write(song_);
    Start(song_);
    ASSERT_TRUE(Hearing(click.before.heard)) << heard_ << Log();

    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(kPanelX + click.x),
                 std::to_string(kPanelY + click.y), "click", "1"});
    ASSERT_TRUE(Hearing(click.after)) << heard_ << Log();
    Shot("matrix-clicked-" + ShotName(click.before.title));

    ASSERT_TRUE(Save(song_)) << Log();
    const std::string saved = ReadFile(song_);
    EXPECT_THAT(SavedValues(saved, kModule), testing::Pointwise(testing::DoubleNear(0.01), click.saved))
        << saved;
    Stop();
    Start(song_);
    EXPECT_TRUE(Hearing(click.after)) << heard_ << Log();
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
