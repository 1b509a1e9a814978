// The mixers as a musician uses them on stage, in the real program on a private jackd: the test tone into
// the live console's channels and into the simple gain, mute and mixer modules, the outputs heard by the
// test's own JACK client at the levels that the gain laws, the pan law, the equaliser's shelves, mute and
// solo give for the values the song holds; the controls turned on the panels with the mouse and by MIDI
// controllers, the song saved and opened again with what was turned, the songs of a live-set switched, and
// the panels looked at.
#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/module_show.h"
#include "support/system/output_listener.h"
#include "support/system/pointer_drag.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kRate = 48000.0;  // the rig's jackd
constexpr double kTone = 500.0;
constexpr double kToneLevel = -24.0;
constexpr double kSilent = -200.0;  // what the listener tells for silence

double Db(double gain) { return 20.0 * std::log10(gain); }

constexpr ModuleKind kConsoleModule{"INTERNAL", "KONSOLE16", 0, 32, 2, 162};
constexpr int kConsole = 11, kToneUid = 10;

// A channel strip's settings as the file holds them, as the panel shows them: gains in dB, the pan as a
// percentage left (-100) or right (+100) of the centre, the switches 0 or 1. A channel the song leaves alone
// keeps the defaults: its fader down at -150 dB.
struct Strip {
  std::string pfl = "0", gain = "0", eq_in = "0", eq_high = "0", eq_mid = "0", eq_low = "0", pan = "0",
              mute = "0", solo = "0", volume = "-150";
};

// Which inputs of a channel the tone feeds.
enum class Source { None, Left, Right, Both };

struct Channel {
  Source source = Source::None;
  Strip strip;
};

// The console's state: the master's volume and AFL, then each channel's ten values.
std::string ConsoleState(const std::string& master, const std::vector<Channel>& channels) {
  std::vector<std::string> values = {master, "0"};
  for (size_t c = 0; c < 16; ++c) {
    const Strip strip = c < channels.size() ? channels[c].strip : Strip{};
    values.insert(values.end(), {strip.pfl, strip.gain, strip.eq_in, strip.eq_high, strip.eq_mid,
                                 strip.eq_low, strip.pan, strip.mute, strip.solo, strip.volume});
  }
  std::string state = "<module-state usize=\"" + std::to_string(values.size()) + "\"><full-state>";
  for (const std::string& value : values) state += "<pdata value=\"" + value + "\" />";
  return state + "</full-state></module-state>";
}

// The tone into the console's channels, the console's mix to the first two outputs (only to the first with
// `mono_out`), its panel on the first screen.
SongBuilder ConsoleSong(const std::string& title, const std::string& master,
                        const std::vector<Channel>& channels, bool mono_out = false) {
  SongBuilder song(title);
  song.Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", 60, 60)
      .Module(kConsole, kConsoleModule, "Console", 260, 60, "0")
      .Link(0, 0, kConsole, 0)
      .Panel(std::to_string(kConsole), 0, 0, 0)
      .State(kToneUid, ToneState(kTone))
      .State(kConsole, ConsoleState(master, channels));
  if (!mono_out) song.Link(0, 1, kConsole, 1);
  for (size_t c = 0; c < channels.size(); ++c) {
    const int left = 2 * static_cast<int>(c);
    if (channels[c].source == Source::Left || channels[c].source == Source::Both)
      song.Link(kConsole, left, kToneUid, 0);
    if (channels[c].source == Source::Right || channels[c].source == Source::Both)
      song.Link(kConsole, left + 1, kToneUid, 0);
  }
  return song;
}

// The pan law: cos(p pi / 2) to the left, sin(p pi / 2) to the right.
double PanLeft(double p) { return Db(std::cos(p * std::numbers::pi / 2.0)); }
double PanRight(double p) { return Db(std::sin(p * std::numbers::pi / 2.0)); }
// The pre-gain's envelope spans -40..+40 dB over a table of -48..+48: a knob at v dB gives 1.2 v.
double PreGain(double v) { return 1.2 * v; }

// The equaliser's first-order low shelf at the tone: the input plus G - 1 times the low-pass
// b (x + x1) + a y1 whose corner moves with the gain, t = tan(pi 80 / fs), x = 4 t / (1 + G).
double LowShelf(double db) {
  const double g = std::pow(10.0, 0.05 * db);
  const double x = std::tan(std::numbers::pi * 80.0 / kRate) * 4.0 / (1.0 + g);
  const double a = (1.0 - x) / (1.0 + x), b = (1.0 - a) * 0.5;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * kTone / kRate);
  return std::abs(1.0 + (g - 1.0) * b * (1.0 + z1) / (1.0 - a * z1));
}

struct LevelCase {
  const char* name;
  SongBuilder song;
  double left, right;  // dB; silence as kSilent
};

Strip Panned(const std::string& pan, const std::string& volume = "0") {
  Strip strip;
  strip.pan = pan;
  strip.volume = volume;
  return strip;
}

std::vector<LevelCase> LevelCases() {
  // A mono source under pre-gain, fader, a pan a quarter of the way and the master.
  Strip strip = Panned("-50", "-6");
  strip.gain = "10";
  // A stereo source balanced fully right; beside it a muted source panned left.
  Strip muted = Panned("-100");
  muted.mute = "1";
  // A muted soloist on the left, an unmuted source that is not soloed on the right.
  Strip soloist = Panned("-100");
  soloist.mute = soloist.solo = "1";
  // The equaliser's low shelf at +16 dB, in and out; the one that is in holds a value above the knob's
  // +16 dB, which loads as the top of its range.
  Strip shelved = Panned("-100");
  shelved.eq_in = "1";
  shelved.eq_low = "30";
  Strip bypassed = Panned("100");
  bypassed.eq_low = "16";
  return {
      {"strip", ConsoleSong("Strip", "-3", {{Source::Left, strip}}),
       kToneLevel + PreGain(10.0) - 6.0 - 3.0 + PanLeft(0.25),
       kToneLevel + PreGain(10.0) - 6.0 - 3.0 + PanRight(0.25)},
      {"balance", ConsoleSong("Balance", "0", {{}, {Source::Both, Panned("100")}, {Source::Left, muted}}),
       kSilent, kToneLevel},
      {"solo", ConsoleSong("Solo", "0", {{Source::Right, soloist}, {Source::Left, Panned("100")}}),
       kToneLevel, kSilent},
      {"equaliser", ConsoleSong("Equaliser", "0", {{Source::Left, shelved}, {Source::Left, bypassed}}),
       kToneLevel + Db(LowShelf(16.0)), kToneLevel},
      // Only the left output linked: the stereo source gives its left input, and its pan does nothing.
      {"mono", ConsoleSong("Mono", "0", {{Source::Both, Panned("100")}}, true), kToneLevel, kSilent},
  };
}

// The program on a private jackd, its first `outputs` outputs heard by the test's own client.
class MixingOnJack : public ModuleShowHeardOnJack {
 protected:
  explicit MixingOnJack(int outputs) : ModuleShowHeardOnJack(outputs) {}

  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    song_ = folder_ / "console.kdl";
  }

  using ModuleShowHeardOnJack::Hears;
  testing::AssertionResult Hears(double left, double right, const std::function<void()>& each = {}) {
    return Hears(std::vector{left, right}, each);
  }

  // Whether an output comes to be heard below `below` dB, yet not silent, as a control turned down leaves it.
  bool HeardTurnedDown(size_t output, double below) {
    return WaitPatiently([&] {
             const auto levels = listener_->Levels();
             return (levels && (*levels)[output] < below && (*levels)[output] > -100.0) || Ended();
           }) &&
           !Ended();
  }

  // Whether the key whose middle is at that place of the screen is lit red, as a pressed mute key is: more
  // than half of the 16 by 10 pixels around its middle, its letter left out.
  bool LitRed(int x, int y) const {
    const std::string pixels = server_.Output({"import", "-window", "root", "-crop",
                                               "16x10+" + std::to_string(x - 8) + "+" + std::to_string(y - 5),
                                               "-depth", "8", "rgb:-"});
    int lit = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
      const auto red = static_cast<unsigned char>(pixels[i]),
                 green = static_cast<unsigned char>(pixels[i + 1]),
                 blue = static_cast<unsigned char>(pixels[i + 2]);
      if (red > 180 && green < 140 && blue < 140) ++lit;
    }
    return lit > 16 * 10 / 2;
  }

  fs::path song_;
};

class ConsoleOnJack : public MixingOnJack {
 protected:
  ConsoleOnJack() : MixingOnJack(2) {}
};

TEST_F(ConsoleOnJack, EachStripIsHeardAtTheLevelOfItsGainPanEqualiserMuteAndSolo) {
  for (const LevelCase& c : LevelCases()) {
    SCOPED_TRACE(c.name);
    const fs::path song = folder_ / (std::string(c.name) + ".kdl");
    c.song.Write(song);
    ASSERT_NO_FATAL_FAILURE(Start(song));
    EXPECT_TRUE(Hears(c.left, c.right));
    Shot(std::string("console-") + c.name);
    Stop();
  }
}

// Two mono sources at unity, the first panned fully left and the second fully right; controller 7 turns
// the first one's pan and controller 8 mutes the second, by the linear converter (lower + (upper - lower) x
// v / 127 of the port's range).
constexpr uint8_t kPanCC = 7, kMuteCC = 8;
constexpr int kFirstPan = 2 + 6, kFirstMute = 2 + 7, kSecondMute = 2 + 10 + 7, kSecondVolume = 2 + 10 + 9;
std::string HandSong() {
  return ConsoleSong("Hands", "0", {{Source::Left, Panned("-100")}, {Source::Left, Panned("100")}})
      .Section(
          "<MIDI-mappings kbd-lock=\"none\">"
          "<MIDI-mapping uid=\"11\" cpid=\"" +
          std::to_string(kFirstPan) + "\" chan=\"0\" type=\"0\" source=\"1\" index=\"" +
          std::to_string(kPanCC) +
          "\"/>"
          "<MIDI-mapping uid=\"11\" cpid=\"" +
          std::to_string(kSecondMute) + "\" chan=\"0\" type=\"0\" source=\"1\" index=\"" +
          std::to_string(kMuteCC) + "\"/></MIDI-mappings>")
      .Text();
}

// Places on the screen, the panel at the grid's corner (52, 2): a strip is 40 pixels wide from 23, its
// mute key's middle 6 pixels under 173, and the fader's cap at 0 dB (82/99 of its 131 pixels of travel,
// 42 pixels tall) has its middle 21 pixels under 398 - 42 - 131 x 82 / 99.
int MuteX(int channel) { return 52 + 23 + 40 * channel + 6; }
constexpr int kMuteY = 2 + 173 + 6;
int FaderX(int channel) { return 52 + 23 + 40 * channel + 4 + 15; }
constexpr int kFaderAtUnityY = 2 + 398 - 42 - 108 + 21;

TEST_F(ConsoleOnJack, StripsTurnedByControllersAndTheMouseAreHeardAndKeptThroughASaveAndALoad) {
  std::ofstream(song_) << HandSong();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));

  // The first source's pan turned fully right: both on the right, in phase.
  const double both = kToneLevel + Db(2.0);
  ASSERT_TRUE(Hears(kSilent, both, [&] { gear_.Send({{0xB0, kPanCC, 127}}); }));
  // The second muted by its controller, and unmuted by its key. The controller moves once: a move sent
  // again while the key is clicked would mute the channel again.
  gear_.Send({{0xB0, kMuteCC, 127}});
  ASSERT_TRUE(Hears(kSilent, kToneLevel));
  const auto clickMute = [&](int channel) {
    server_.Run(
        {"xdotool", "mousemove", std::to_string(MuteX(channel)), std::to_string(kMuteY), "click", "1"});
  };
  clickMute(1);
  ASSERT_TRUE(Hears(kSilent, both));
  // The first muted by its key; the second's fader drawn down, as a hand moves it past the detent at 0 dB.
  clickMute(0);
  ASSERT_TRUE(Hears(kSilent, kToneLevel));
  std::vector<int> down;
  for (int y = kFaderAtUnityY + 3; y <= kFaderAtUnityY + 60; y += 3) down.push_back(y);
  // The detent holds the cap for nine moves, each read by the program before the next is made, as a hand's
  // are. Made again only where the cap came back less than 10 pixels (some 5 dB) under the press. A pointer
  // left where the drag ended is a cap that followed it all the way, which the level then shows.
  ASSERT_TRUE(DragUntilTaken(
      server_, program_->Pid(), "", FaderX(1), kFaderAtUnityY, down,
      [&](std::optional<std::pair<int, int>> back) { return !back || back->second >= kFaderAtUnityY + 10; },
      [&] { return Ended(); }, true))
      << Log();
  ASSERT_TRUE(HeardTurnedDown(1, kToneLevel - 3.0)) << Log();
  Shot("console-turned");

  // Saved with what was turned; heard at the fader's saved level, and so again when the song is opened.
  ASSERT_TRUE(SaveLogged(song_)) << Log();
  const std::vector<double> saved = SavedValues(ReadFile(song_), kConsole);
  ASSERT_EQ(saved.size(), 162u) << ReadFile(song_);
  EXPECT_EQ(saved[kFirstPan], 100.0);
  EXPECT_EQ(saved[kFirstMute], 1.0);
  EXPECT_EQ(saved[kSecondMute], 0.0);
  const double volume = saved[kSecondVolume];
  EXPECT_TRUE(Hears(kSilent, kToneLevel + volume)) << volume << " dB";
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  EXPECT_TRUE(Hears(kSilent, kToneLevel + volume)) << volume << " dB";
  // The panel shows the first channel muted, as it was saved.
  EXPECT_TRUE(WaitPatiently([&] { return LitRed(MuteX(0) + 4, kMuteY) || Ended(); }) && !Ended()) << Log();
  Shot("console-reopened");
}

// A live-set of two songs, selected by controller 20 through the set's "Live-set Select" (global port 22):
// a strip under pre-gain, fader, pan and master in the first, a muted soloist in the second; each is heard
// as its song holds it as soon as it plays, there and back.
TEST_F(ConsoleOnJack, EachSongOfASetPlaysItsOwnStripsAfterASwitch) {
  const std::vector<LevelCase> cases = LevelCases();
  const LevelCase& strip = cases[0];
  const LevelCase& solo = cases[2];
  strip.song.Write(folder_ / "strip.kdl");
  solo.song.Write(folder_ / "solo.kdl");
  const fs::path set = folder_ / "show.kds";
  std::ofstream(set)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
      << LiveFile(folder_ / "strip.kdl") << LiveFile(folder_ / "solo.kdl")
      << "</live-files><mappings mode=\"0\"><MIDI-mappings>"
      << "<MIDI-mapping uid=\"none\" cpid=\"22\" chan=\"0\" type=\"0\" source=\"1\" index=\"20\"/>"
      << "</MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
  ASSERT_NO_FATAL_FAILURE(Start(set));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  ASSERT_TRUE(Hears(strip.left, strip.right));
  for (const auto& [song, heard] : {std::pair{1, &solo}, std::pair{0, &strip}, std::pair{1, &solo}}) {
    SCOPED_TRACE(song);
    ASSERT_TRUE(Hears(heard->left, heard->right, [&] {
      if (gear_.OutConnected()) gear_.Send({{0xB0, 20, static_cast<uint8_t>(song)}});
      listener_->Join();
    }));
  }
}

// A module of an eight-output song, its panel at a cell of the first screen's grid.
struct Placed {
  int uid;
  ModuleKind kind;
  const char* name;
  int x, y;
};
// A pin of a module: the tone into an input, or an output to the master's.
struct Pin {
  int uid, pin;
};

// The tone into `fed`, the modules' outputs `heard` to the eight outputs of the master in turn.
SongBuilder EightOutputSong(const std::string& title, const std::vector<Placed>& modules,
                            const std::vector<Pin>& fed, const std::vector<Pin>& heard) {
  SongBuilder song(title);
  song.Master("OCTOMUSE").Outputs("11111111").Module(kToneUid, kToneModule, "Tone", 40, 40, "0");
  int y = 40;
  for (const Placed& module : modules) {
    song.Module(module.uid, module.kind, module.name, 240, y += 60, "0")
        .Panel(std::to_string(module.uid), 0, module.x, module.y);
  }
  for (const Pin& pin : fed) song.Link(pin.uid, pin.pin, kToneUid, 0);
  for (size_t c = 0; c < heard.size(); ++c) song.Link(0, static_cast<int>(c), heard[c].uid, heard[c].pin);
  return song.Panel("MO", 0, 0, 6).State(kToneUid, ToneState(kTone));
}

// The simple gain, mute and mixer modules, each between the tone and an output of an eight-channel master.
constexpr ModuleKind kVidaGain{"INTERNAL", "CAMOGAIN1", 0, 8, 8, 1};
constexpr ModuleKind kVidaMute{"INTERNAL", "CAMOMUTE1", 0, 8, 8, 1};
constexpr ModuleKind kVidaMixer4{"INTERNAL", "CAMOMIXER4", 0, 32, 8, 5};
constexpr ModuleKind kVidaMixer8{"INTERNAL", "CAMOMIXER8", 0, 64, 8, 9};

// What the song holds: the gain's volume, whether the first mute is on, the x4 mixer's master and its
// first three groups' gains.
struct VidaValues {
  std::string volume = "-10";
  std::string muted = "1";
  std::vector<std::string> mixer = {"-3", "0", "-6", "12", "0"};
};

constexpr int kGainUid = 11, kMutedUid = 12, kOpenUid = 13, kMixer4Uid = 14, kMixer8Uid = 15, kOverUid = 16,
              kBackUid = 17;

std::string VidaSong(const VidaValues& values, const std::string& mappings = {}) {
  SongBuilder song = EightOutputSong("Vida",
                                     {{kGainUid, kVidaGain, "Gain", 0, 0},
                                      {kMutedUid, kVidaMute, "Muted", 1, 0},
                                      {kOpenUid, kVidaMute, "Open", 2, 0},
                                      {kOverUid, kVidaGain, "Loud", 3, 0},
                                      {kBackUid, kVidaGain, "Back", 4, 0},
                                      {kMixer4Uid, kVidaMixer4, "Mixer", 0, 1},
                                      {kMixer8Uid, kVidaMixer8, "Mixer 8", 2, 1}},
                                     // The tone into each, the x4 mixer's first two groups on their first
                                     // channel and its third on its second.
                                     {{kGainUid, 0},
                                      {kMutedUid, 0},
                                      {kOpenUid, 0},
                                      {kMixer4Uid, 0},
                                      {kMixer4Uid, 8},
                                      {kMixer4Uid, 17},
                                      {kMixer8Uid, 0},
                                      {kOverUid, 0}},
                                     {{kGainUid, 0},
                                      {kMutedUid, 0},
                                      {kOpenUid, 0},
                                      {kMixer4Uid, 0},
                                      {kMixer4Uid, 1},
                                      {kMixer8Uid, 0},
                                      {kBackUid, 0},
                                      {kToneUid, 0}});
  song.State(kGainUid, ModuleStateTexts({values.volume}))
      .State(kMutedUid, ModuleStateTexts({values.muted}))
      .State(kOpenUid, ModuleStateTexts({"0"}))
      .State(kMixer4Uid, ModuleStateTexts(values.mixer))
      // A volume stored above the knob's +36 dB loads as the top of the range, and a second gain takes the
      // 36 dB off again before the output, which clips above full scale.
      .State(kOverUid, ModuleStateTexts({"50"}))
      .State(kBackUid, ModuleStateTexts({"-36"}))
      .Link(kBackUid, 0, kOverUid, 0);
  if (!mappings.empty()) song.Section(mappings);
  return song.Text();
}

// The levels the gain law 10^(v / 20) gives each output: the gain's volume, silence where muted, the x4
// mixer's groups summed under its master, the x8 mixer at its defaults (groups at 0 dB, master at -3 dB),
// the tone 36 dB up and down again.
std::vector<double> VidaLevels(double volume, bool muted, double master, double first, double second,
                               double third) {
  const auto factor = [](double db) { return std::pow(10.0, db / 20.0); };
  return {kToneLevel + volume,
          muted ? kSilent : kToneLevel,
          kToneLevel,
          kToneLevel + Db(factor(first) + factor(second)) + master,
          kToneLevel + third + master,
          kToneLevel - 3.0,
          kToneLevel + 36.0 - 36.0,
          kToneLevel};
}

class VidaOnJack : public MixingOnJack {
 protected:
  VidaOnJack() : MixingOnJack(8) {}
};

// The first mute's switch on controller 7; the gain's knob and the second mute's key on the panels, at
// the grid's corner (52, 2) in cells of 197 by 42 pixels: the knob's middle at (42, 23) of its cell, the
// key's at (35, 12).
constexpr uint8_t kMuteSwitchCC = 7;
constexpr int kGainKnobX = 52 + 42, kGainKnobY = 2 + 23;
constexpr int kOpenKeyX = 52 + 2 * 197 + 35, kOpenKeyY = 2 + 12;

TEST_F(VidaOnJack, GainsMutesAndMixersAreHeardAtTheirLawsTurnedAndKeptThroughASaveAndALoad) {
  std::ofstream(song_) << VidaSong({},
                                   "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"12\" cpid=\"0\" "
                                   "chan=\"0\" type=\"0\" source=\"1\" index=\"7\"/></MIDI-mappings>");
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  std::vector<double> expected = VidaLevels(-10.0, true, -3.0, 0.0, -6.0, 12.0);
  ASSERT_TRUE(Hears(expected));
  Shot("vida");
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();

  // The first mute off by its controller, the second on by its key.
  expected[1] = kToneLevel;
  ASSERT_TRUE(Hears(expected, [&] { gear_.Send({{0xB0, kMuteSwitchCC, 0}}); }));
  expected[2] = kSilent;
  ASSERT_TRUE(Hears(expected, [&] {
    server_.Run({"xdotool", "mousemove", std::to_string(kOpenKeyX), std::to_string(kOpenKeyY), "click", "1"});
  }));
  // The gain's knob turned down, as a hand moves it.
  std::vector<int> down;
  for (int y = kGainKnobY + 3; y <= kGainKnobY + 45; y += 3) down.push_back(y);
  // Made again only where the level did not move at all, in a window heard after the gain's glide.
  ASSERT_TRUE(DragUntilTaken(
      server_, 0, "", kGainKnobX, kGainKnobY, down,
      [&](std::optional<std::pair<int, int>>) {
        const auto levels = listener_->Levels() ? listener_->Levels() : std::nullopt;
        return levels && (*levels)[0] < expected[0] - 1.0;
      },
      [&] { return Ended(); }))
      << Log();
  ASSERT_TRUE(HeardTurnedDown(0, kToneLevel - 13.0)) << Log();
  Shot("vida-turned");

  ASSERT_TRUE(SaveLogged(song_)) << Log();
  const std::string saved = ReadFile(song_);
  ASSERT_EQ(SavedValues(saved, kGainUid).size(), 1u) << saved;
  expected[0] = kToneLevel + SavedValues(saved, kGainUid)[0];
  EXPECT_EQ(SavedValues(saved, kMutedUid), std::vector<double>{0.0});
  EXPECT_EQ(SavedValues(saved, kOpenUid), std::vector<double>{1.0});
  EXPECT_EQ(SavedValues(saved, kOverUid), std::vector<double>{36.0});
  EXPECT_TRUE(Hears(expected));
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  EXPECT_TRUE(Hears(expected)) << saved;
}

// The matrix routers, which switch whole groups of eight channels: the tone into their first channels.
constexpr ModuleKind kOneToFour{"INTERNAL", "1X4ROUTER", 0, 8, 32, 5};
constexpr ModuleKind kFourToOne{"INTERNAL", "4X1ROUTER", 0, 32, 8, 5};
constexpr ModuleKind kFourByFour{"INTERNAL", "4X4ROUTER", 0, 32, 32, 17};
constexpr int kSpreadUid = 21, kGatherUid = 22, kCrossUid = 23, kIdentityUid = 24;

// The 4x4 router's routes, input-major: input 1 to output 2 instead of to output 1, the rest as new.
std::vector<std::string> CrossRoutes(const std::string& one_to_one, const std::string& one_to_two) {
  std::vector<std::string> routes(16, "0");
  for (int i = 0; i < 4; ++i) routes[5 * i] = "1";
  routes[0] = one_to_one;
  routes[1] = one_to_two;
  routes.push_back("5");  // the transition time, in milliseconds
  return routes;
}

std::string RouterSong(const std::string& mappings = {}) {
  SongBuilder song = EightOutputSong("Routes",
                                     {{kSpreadUid, kOneToFour, "Spread", 0, 0},
                                      {kGatherUid, kFourToOne, "Gather", 1, 0},
                                      {kCrossUid, kFourByFour, "Cross", 2, 0},
                                      {kIdentityUid, kFourByFour, "Straight", 3, 0}},
                                     {{kSpreadUid, 0},
                                      {kGatherUid, 0},
                                      {kGatherUid, 8},
                                      {kGatherUid, 16},
                                      {kCrossUid, 0},
                                      {kIdentityUid, 8}},
                                     {{kSpreadUid, 8},
                                      {kSpreadUid, 16},
                                      {kGatherUid, 0},
                                      {kCrossUid, 8},
                                      {kCrossUid, 0},
                                      {kIdentityUid, 8},
                                      {kToneUid, 0},
                                      {kSpreadUid, 0}});
  song  // Output 2 closed; input 3 of the 4x1 router closed, the first two open and mixing.
      .State(kSpreadUid, ModuleStateTexts({"1", "0", "1", "1", "5"}))
      .State(kGatherUid, ModuleStateTexts({"1", "1", "0", "1", "5"}))
      .State(kCrossUid, ModuleStateTexts(CrossRoutes("0", "1")));
  if (!mappings.empty()) song.Section(mappings);
  return song.Text();
}

class RoutersOnJack : public MixingOnJack {
 protected:
  RoutersOnJack() : MixingOnJack(8) {}
};

// The 1x4 router's route to its second output on controller 7; the 4x4 router's route from input 1 to
// output 1 on its panel, in the third cell of the grid from (52, 2): the first key's middle at (34, 55).
constexpr uint8_t kRouteCC = 7;
constexpr int kCrossKeyX = 52 + 2 * 197 + 34, kCrossKeyY = 2 + 55;

TEST_F(RoutersOnJack, OpenRoutesCarryTheToneClosedOnesNotAndWhatIsSwitchedIsKeptThroughASaveAndALoad) {
  std::ofstream(song_) << RouterSong(
      "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"21\" cpid=\"1\" chan=\"0\" type=\"0\" "
      "source=\"1\" "
      "index=\"7\"/></MIDI-mappings>");
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  std::vector<double> expected = {kSilent, kToneLevel, kToneLevel + Db(2.0), kToneLevel,
                                  kSilent, kToneLevel, kToneLevel,           kToneLevel};
  ASSERT_TRUE(Hears(expected));
  Shot("routers");
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();

  expected[0] = kToneLevel;
  ASSERT_TRUE(Hears(expected, [&] { gear_.Send({{0xB0, kRouteCC, 127}}); }));
  expected[4] = kToneLevel;
  ASSERT_TRUE(Hears(expected, [&] {
    server_.Run(
        {"xdotool", "mousemove", std::to_string(kCrossKeyX), std::to_string(kCrossKeyY), "click", "1"});
  }));
  Shot("routers-switched");

  ASSERT_TRUE(SaveLogged(song_)) << Log();
  const std::string saved = ReadFile(song_);
  EXPECT_EQ(SavedValues(saved, kSpreadUid), (std::vector<double>{1, 1, 1, 1, 5})) << saved;
  const std::vector<double> cross = SavedValues(saved, kCrossUid);
  ASSERT_EQ(cross.size(), 17u) << saved;
  EXPECT_EQ(cross[0], 1.0);
  EXPECT_EQ(cross[1], 1.0);
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  EXPECT_TRUE(Hears(expected)) << saved;
}

}  // namespace
}  // namespace kd::test
