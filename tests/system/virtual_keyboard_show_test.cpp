// The virtual keyboard and the keyboard mapper in the real program on PulseAudio, played into an instrument
// that sings the note it holds. A key of the virtual keyboard pressed with the mouse sounds at its
// equal-tempered pitch and stops when let go; the octave and the range spins move the keys and widen the
// window, and both are there again at the next start. A key map made and edited in the mapper's window plays
// from the PC keyboard and comes back with the saved song; one off the keyboard's grid is told of. The
// screens take their keys again once either window closes.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr char kTitle[] = "^Virtual Keyboard : ";
constexpr char kTargeted[] = "^Virtual Keyboard : Synth$";

// The pitch of a note, A4 (69) at 440 Hz.
double Pitch(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Places on the keyboard's client area: the left plate is 77 pixels wide, an octave 140, a white key 20;
// the sharps hang from y 4 to 84, so a white key is taken below them.
struct Place {
  int x, y;
};
Place WhiteKey(int octave, int white) { return {77 + 140 * octave + 20 * white + 10, 110}; }
Place Sharp(int octave, int left) { return {77 + 140 * octave + left + 6, 40}; }
// The spins' arrows: a 60-pixel box each, the left arrow steps down, the right one up.
constexpr Place kRangeUp{70, 22}, kBaseUp{70, 61}, kBaseDown{28, 61};
// The keyboard mapper's window: its keyboard picture starts at (5, 163); Q's key lies at (59, 41) on it,
// 39 pixels square. The editor's New (or Edit) and Ok buttons, and the value field.
constexpr Place kKeyQ{5 + 59 + 19, 163 + 41 + 19}, kNewOrEdit{53, 137}, kOk{213, 137}, kValue{303, 111};

// The instrument into both of the master's outputs, its panel at the top left of the first screen.
SongBuilder Keys() {
  return SongBuilder("Keys")
      .Outputs("11")
      .Module(10, kInstrumentPlugin, "Synth", 120, 60)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 1)
      .Panel("10", 0, 0, 0);
}

class VirtualKeyboardOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    CopyTestPlugin("instrument", folder_ / "vst");
    // Two octaves from octave 5 (note 60, C4) on.
    WritePluginConfiguration(
        folder_ / "vst",
        "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<GUI-DisableLoadConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/>"
        "<GUI-VirtualKBDBaseOctave uint=\"5\"/><GUI-VirtualKBDOctaveRange uint=\"2\"/>");
    Keys().Write(Song());
  }

  fs::path Song() const { return folder_ / "keys.kdl"; }
  // Started powered on the song, its screens up, the instrument singing the notes it is given.
  void StartSinging() {
    fs::remove(DataFolder() / "error_log.xml");
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", Song().string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"), ProgramPath(),
                     std::vector<std::string>{PluginSearch(folder_ / "vst"), "KD_TEST_PLUGIN_PITCHED=1"});
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitReady(*program_, [&] { return !Window("^Screens \\[").empty(); })) << Log();
  }
  std::string Window(const std::string& title) { return VisibleWindow(server_, program_->Pid(), title); }
  // The keyboard shown by its key on the screens, typed again only when it was lost.
  std::string ShowKeyboard() {
    std::string window;
    WaitPatiently([&] {
      if (!(window = Window(kTitle)).empty() || Ended()) return true;
      const std::string screens = Window("^Screens \\[");
      if (!screens.empty()) SendKeys(server_, screens, {"ctrl+k"});
      return WaitFor([&] { return !(window = Window(kTitle)).empty(); });
    });
    return window;
  }
  // The instrument focused by a click on its panel's plate, until the keyboard names it.
  bool Target() {
    return WaitPatiently([&] {
             Xdotool(server_, {"mousemove", "--sync", "240", "70", "click", "1"});
             return WaitFor([&] { return !Window(kTargeted).empty(); }) || Ended();
           }) &&
           !Ended();
  }
  std::pair<int, int> ClientSize(const std::string& window) {
    int width = 0, height = 0;
    std::sscanf(server_.Output({"xdotool", "getwindowgeometry", window}).c_str(), "%*[^G]Geometry: %dx%d",
                &width, &height);
    return {width, height};
  }
  void Press(const std::string& window, Place at) {
    Xdotool(server_,
            {"mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y), "mousedown", "1"});
  }
  void Release() { Xdotool(server_, {"mouseup", "1"}); }
  void Click(const std::string& window, Place at) {
    Xdotool(server_,
            {"mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y), "click", "1"});
  }

  // The mapper's window shown by its key on the screens, typed again only when it was lost.
  std::string ShowMapper() {
    std::string window;
    WaitPatiently([&] {
      if (!(window = Window("Keyboard Mapper")).empty() || Ended()) return true;
      const std::string screens = Window("^Screens \\[");
      if (!screens.empty()) SendKeys(server_, screens, {"ctrl+alt+k"});
      return WaitFor([&] { return !(window = Window("Keyboard Mapper")).empty(); });
    });
    return window;
  }
  // The value field's text replaced by the one typed.
  void TypeValue(const std::string& window, const std::string& value) {
    Xdotool(server_, {"mousemove", "--window", window, std::to_string(kValue.x), std::to_string(kValue.y),
                      "click", "--repeat", "3", "1"});
    Xdotool(server_, {"key", "ctrl+a"});
    Xdotool(server_, {"type", value});
  }
  // Q held on the screens sings the pitch, and its release ends it.
  testing::AssertionResult Plays(double pitch) {
    const std::string screens = Window("^Screens \\[");
    if (screens.empty() || server_.Run({"xdotool", "windowactivate", "--sync", screens}) != 0)
      return testing::AssertionFailure() << "no screens to type on\n" << Log();
    Xdotool(server_, {"keydown", "q"});
    testing::AssertionResult sung = Sings(pitch);
    Xdotool(server_, {"keyup", "q"});
    if (!sung) return sung;
    if (!Silent()) return testing::AssertionFailure() << pitch << " Hz held on after Q went up";
    return testing::AssertionSuccess();
  }

  // The sink sings the pitch on both sides, within a hundredth of it.
  testing::AssertionResult Sings(double pitch) {
    std::optional<std::pair<double, double>> tone;
    WaitPatiently([&] {
      Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
      WaitFor([&] { return (tone = tape.Tone()).has_value() || Ended(); });
      return (tone && std::abs(tone->first - pitch) < pitch / 100 &&
              std::abs(tone->second - pitch) < pitch / 100) ||
             Ended();
    });
    if (!tone) return testing::AssertionFailure() << "nothing heard for " << pitch << " Hz\n" << Log();
    if (std::abs(tone->first - pitch) < pitch / 100 && std::abs(tone->second - pitch) < pitch / 100)
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "heard " << tone->first << " / " << tone->second << " Hz for " << pitch;
  }
  // A second of the sink holds no sound.
  bool Silent() {
    return WaitPatiently([&] {
             Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
             WaitFor([&] { return tape.Seconds() >= 1.0 || Ended(); });
             return tape.LongestSoundSeconds() < 0.05 || Ended();
           }) &&
           !Ended();
  }

  int tapes_ = 0;
};

TEST_F(VirtualKeyboardOnPulse, KeysPlayTheirPitchTheSpinsMoveThemAndBothAreKept) {
  ASSERT_NO_FATAL_FAILURE(StartSinging());
  std::string keyboard = ShowKeyboard();
  ASSERT_FALSE(keyboard.empty()) << Log();
  // Two octaves: 140 pixels each between a 77-pixel plate and a 24-pixel one, 128 high.
  EXPECT_EQ(ClientSize(keyboard), std::make_pair(381, 128));
  ASSERT_TRUE(Target()) << Log();
  ASSERT_TRUE(Silent()) << Log();

  // The first C of octave 5 is note 60; the sharp over F and G of the second octave is note 78.
  Press(keyboard, WhiteKey(0, 0));
  EXPECT_TRUE(Sings(Pitch(60)));
  Shot("virtual-keyboard-held");
  Release();
  EXPECT_TRUE(Silent()) << "note 60 held on";
  Press(keyboard, Sharp(1, 71));
  EXPECT_TRUE(Sings(Pitch(78)));
  Release();
  EXPECT_TRUE(Silent()) << "note 78 held on";

  // An octave up: the same key plays an octave higher; the range made three widens the window.
  Click(keyboard, kBaseUp);
  Click(keyboard, kRangeUp);
  EXPECT_TRUE(WaitPatiently([&] { return ClientSize(keyboard).first == 521 || Ended(); })) << Log();
  Press(keyboard, WhiteKey(0, 0));
  EXPECT_TRUE(Sings(Pitch(72)));
  Release();
  EXPECT_TRUE(Silent()) << "note 72 held on";
  Shot("virtual-keyboard-three-octaves");

  // Closed by its key, the screens take the key again and bring it back.
  const std::string screens = Window("^Screens \\[");
  ASSERT_FALSE(screens.empty());
  ASSERT_TRUE(SendKeys(server_, screens, {"ctrl+k"}));
  ASSERT_TRUE(WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), kTitle) || Ended(); }))
      << Log();
  ASSERT_TRUE(SendKeys(server_, screens, {"ctrl+k"}));
  ASSERT_TRUE(WaitPatiently([&] { return !Window(kTitle).empty() || Ended(); })) << Log();

  // The next start has octave 6 and three octaves again.
  Stop();
  ASSERT_NO_FATAL_FAILURE(StartSinging());
  keyboard = ShowKeyboard();
  ASSERT_FALSE(keyboard.empty()) << Log();
  EXPECT_EQ(ClientSize(keyboard), std::make_pair(521, 128));
  ASSERT_TRUE(Target()) << Log();
  Press(keyboard, WhiteKey(2, 6));  // the B of octave 8, note 107
  EXPECT_TRUE(Sings(Pitch(107)));
  Release();
  EXPECT_TRUE(Silent()) << "note 107 held on";
  Click(keyboard, kBaseDown);
  Press(keyboard, WhiteKey(0, 0));
  EXPECT_TRUE(Sings(Pitch(60)));
  Release();
}

// The keyboard mapper's window, by the mouse: Q (calibrated at column 3 of the first letter row) given a
// note that follows the control focus, the note edited, the song saved and opened again; Q held on the
// screens plays the note into the focused instrument and its release ends it.
TEST_F(VirtualKeyboardOnPulse, AKeyMapMadeAndEditedInTheMapperPlaysAndComesBackWithTheSong) {
  CalibrateLetterKeys();
  ASSERT_NO_FATAL_FAILURE(StartSinging());
  ASSERT_FALSE(ShowKeyboard().empty()) << Log();
  ASSERT_TRUE(Target()) << Log();
  std::string mapper = ShowMapper();
  ASSERT_FALSE(mapper.empty()) << Log();

  // New: the type list takes the focus, its eighth type is "Action: send note"; the value typed in.
  Click(mapper, kKeyQ);
  Click(mapper, kNewOrEdit);
  Xdotool(server_, {"key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  TypeValue(mapper, "67");
  Shot("mapper-new");
  Click(mapper, kOk);
  EXPECT_TRUE(Plays(Pitch(67)));

  // Edit: the same key, another note.
  ASSERT_FALSE((mapper = ShowMapper()).empty()) << Log();
  Click(mapper, kKeyQ);
  Click(mapper, kNewOrEdit);
  TypeValue(mapper, "69");
  Click(mapper, kOk);
  Shot("mapper-edited");
  EXPECT_TRUE(Plays(Pitch(69)));
  // Closed by its key, the screens still play the key.
  const std::string screens = Window("^Screens \\[");
  ASSERT_TRUE(SendKeys(server_, screens, {"ctrl+alt+k"}));
  ASSERT_TRUE(WaitPatiently([&] { return Window("Keyboard Mapper").empty() || Ended(); })) << Log();
  EXPECT_TRUE(Plays(Pitch(69)));

  ASSERT_TRUE(Save(Song())) << Log();
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr(R"(<key-mapping x="3" y="1" type="7" value="69")"));
  Stop();
  ASSERT_NO_FATAL_FAILURE(StartSinging());
  ASSERT_FALSE(ShowKeyboard().empty()) << Log();
  ASSERT_TRUE(Target()) << Log();
  EXPECT_TRUE(Plays(Pitch(69)));
}

// A key mapping off the keyboard's grid in a song is refused and told of; the others of the song play.
TEST_F(VirtualKeyboardOnPulse, AKeyMappingOffTheGridIsToldOfAndTheOthersPlay) {
  CalibrateLetterKeys();
  Keys()
      .Section(R"(<keyboard-mappings kbd-type="1" focus-lock="none"><key-map id="0" parent="0" type="0" )"
               R"(name="Main"><key-mapping x="3" y="1" type="7" value="64" /><key-mapping x="20" y="1" )"
               R"(type="7" value="65" /></key-map></keyboard-mappings>)")
      .Write(Song());
  ASSERT_NO_FATAL_FAILURE(StartSinging());
  const std::string log = ReadFile(DataFolder() / "error_log.xml");
  EXPECT_THAT(log, testing::HasSubstr("KBDM COULDN'T LOAD MAPPING FROM XML"));
  EXPECT_THAT(log, testing::HasSubstr("INVALID KEYBOARD MAPPING DATA IN FILE"));
  ASSERT_FALSE(ShowKeyboard().empty()) << Log();
  ASSERT_TRUE(Target()) << Log();
  EXPECT_TRUE(Plays(Pitch(64)));
}

}  // namespace
}  // namespace kd::test
