// The MIDI effects of a module's note port, set from outside in the real program: notes played by gear on a
// private jackd reach the song's MIDI gear module, whose note port passes them through its effects, and the
// module sends them back to the gear. Each effect is set in its dialog, opened from the "MIDI effects" menu
// of the module's panel, and what comes back follows its arithmetic; the song saved and opened again keeps
// the effects, and the menu's checks show which are on.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/overrun_rounds.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

constexpr ModuleKind kGearModule{"INTERNAL", "EXTMIDIGEAR", 0, 0, 0, 175};
// The test instrument, which echoes the MIDI it gets as its own MIDI output: no inputs, two outputs, five
// parameters.
constexpr ModuleKind kInstrument{"VST", "instrument", 0x4B440002, 0, 2, 5};

// The gear module, its panel at the top left of the first screen, receiving the first channel of the first
// MIDI input (the gear's output) into its note port; it sends to the first MIDI output (the gear's input).
// A tone keeps the master's outputs fed.
SongBuilder GearSong(const std::string& mappings = "", const std::string& receive =
                                                           "<MIDI-mapping uid=\"10\" npid=\"0\" chan=\"0\" "
                                                           "type=\"2223\" source=\"9\" index=\"1\" />") {
  return SongBuilder("Effects")
      .Outputs("11")
      .Module(10, kGearModule, "Gear", 120, 60, "0")
      .Module(11, kToneModule, "Tone", 120, 160)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 0)
      .Panel("10", 0, 0, 0)
      .Section("<MIDI-mappings kbd-lock=\"none\">" + receive + mappings + "</MIDI-mappings>");
}

// The items of the "MIDI effects" menu, in order.
enum Effect { kFilter, kRange, kTranspose, kVelocity };
constexpr const char* kDialogs[] = {"^MIDI Filter - Gear$", "^Notes range - Gear$",
                                    "^Notes transpose - Gear$", "^Notes velocity - Gear$"};

// The velocity effect's remap, by its formula: the ratio rounded to a 32-bit float, the new velocity
// truncated toward zero.
int Remapped(int velocity, int lower, int upper, int rlower, int rupper) {
  const float ratio = static_cast<float>(velocity - lower) / static_cast<float>(upper - lower);
  return static_cast<int>(rlower + (rupper - rlower) * static_cast<double>(ratio));
}

// What the "MIDI effects" item of the panel's menu and the four items of its submenu show checked.
struct Checks {
  bool menu;
  std::array<bool, 4> items;
  bool operator==(const Checks&) const = default;
};
void PrintTo(const Checks& checks, std::ostream* out) {
  *out << "MIDI effects " << checks.menu << ", items";
  for (const bool item : checks.items) *out << " " << item;
}

class MidiEffectsOnJack : public ModuleShowOnJack {
 protected:
  MidiEffectsOnJack() : ModuleShowOnJack(true) {}

  fs::path Song() const { return folder_ / "effects.kdl"; }

  // Started on the song; once the gear is connected both ways, what it plays comes back.
  void Launch() {
    ASSERT_NO_FATAL_FAILURE(Start(Song()));
    ASSERT_TRUE(WaitPatiently([&] { return (gear_.OutConnected() && gear_.InConnected()) || Ended(); }) &&
                !Ended())
        << Log();
  }

  // What comes back of the messages played, the module's note port having passed them through its effects.
  // A program change follows them as a mark: it passes every effect, so that what came before it is all
  // that will come. The gear plays into one cycle of the server, which the program's client, without
  // real-time rights here, may miss: the messages are played again, with another mark, until what came
  // between two marks is what is expected or the patience runs out.
  Messages Played(const Messages& messages, const Messages& expected) {
    Messages came;
    WaitPatiently([&] {
      const std::optional<Messages> round = Round(messages);
      if (round) came = *round;
      return (round && came == expected) || Ended();
    });
    return came;
  }
  // What comes back of a note-off played once with its mark: a note ends once, so it is not played again.
  // None when the mark never came while the server told an overrun: JACK drops what a cycle carries when a
  // client falls behind, on the way in or on the way out, and the run can then tell nothing of how the note
  // ended (`lost_` tells it). A round lost without an overrun is the program's: nothing came.
  std::optional<Messages> Released(const Bytes& note_off) {
    const uint64_t xruns = gear_.Xruns();
    const std::optional<Messages> round = Round({note_off});
    if (round || Ended()) return round.value_or(Messages{});
    if (gear_.Xruns() == xruns) return Messages{};
    lost_ = true;
    return std::nullopt;
  }
  // The scenario run on a fresh start of the program, and again while a run of it lost a note-off to the
  // server, up to three runs.
  void RunUntilNoNoteOffIsLost(const std::function<void()>& scenario) {
    const bool stood = RunUntilNoOverrunSpoilsIt(
        [&](int run) {
          if (run > 0) Stop();
          lost_ = false;
          Launch();
        },
        [&] {
          scenario();
          return lost_;
        });
    if (!stood) ADD_FAILURE() << "each run lost a note-off to an overrun of the server\n" << Log();
  }
  // The messages played once with a mark after them: what came back before the mark, none when the mark did
  // not come.
  std::optional<Messages> Round(const Messages& messages) {
    const Bytes mark{0xC0, static_cast<uint8_t>(mark_++ % 128)};
    Messages sent = messages;
    sent.push_back(mark);
    gear_.Send(sent);
    // The gear's channel is the module's: the marks come back on it.
    const auto is_mark = [](const Bytes& m) { return m.size() == 2 && (m[0] & 0xF0) == 0xC0; };
    const auto this_mark = [&](const Bytes& m) { return is_mark(m) && m[1] == mark[1]; };
    const auto arrived = [&] {
      const Messages received = gear_.Received();
      return std::any_of(received.begin(), received.end(), this_mark);
    };
    if (!WaitFor([&] { return arrived() || Ended(); }, 5.0) || Ended()) return std::nullopt;
    const Messages received = gear_.Received();
    auto end = std::find_if(received.rbegin(), received.rend(), this_mark);
    auto begin = std::find_if(std::next(end), received.rend(), is_mark);
    return Messages(begin.base(), std::prev(end.base()));
  }
  // How many times the gear has heard the message.
  long Times(const Bytes& message) {
    const Messages received = gear_.Received();
    return std::count(received.begin(), received.end(), message);
  }
  static bool Contains(const Messages& received, const Bytes& message) {
    return std::find(received.begin(), received.end(), message) != received.end();
  }

  // The panel's popup menu, from a right click on its plate, and its "MIDI effects" submenu: the third item
  // from the bottom. The submenu's window id, empty when it did not come.
  std::string OpenEffectsMenu() {
    popup_ = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"mousemove", "--sync", "240", "70", "click", "3"});
        },
        [&] { return Ended(); });
    if (popup_.empty()) return {};
    Xdotool(server_, {"key", "--delay", "150", "Up", "Up", "Up"});
    return NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"key", "--delay", "150", "Right"});
        },
        [&] { return Ended(); });
  }
  // The popup menu of the panel at that height, and the keys that choose in it: `up` steps up from its
  // bottom, then the rest.
  bool ChooseInPopup(int up, const std::vector<std::string>& rest, int y = 70) {
    popup_ = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"mousemove", "--sync", "240", std::to_string(y), "click", "3"});
        },
        [&] { return Ended(); });
    if (popup_.empty()) return false;
    std::vector<std::string> keys{"key", "--delay", "150"};
    keys.insert(keys.end(), static_cast<size_t>(up), "Up");
    keys.insert(keys.end(), rest.begin(), rest.end() - 1);
    Xdotool(server_, keys);
    Shot("module_popup_choice");
    Xdotool(server_, {"key", "--delay", "150", rest.back()});
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(popup_) || Ended(); }) && !Ended();
  }
  // The MIDI keyboard on the gear's first channel, in the settings the program starts with.
  void KeyboardOnFirstChannel() {
    std::string configuration = ReadFile(ConfigurationFile());
    configuration.insert(configuration.rfind("</KD-config-document>"),
                         "<MIDI-KeyboardINchannel uint=\"0\"/>");
    std::ofstream(ConfigurationFile()) << configuration;
  }

  // An effect's item chosen in the submenu: its dialog's id.
  std::string OpenDialog(Effect effect) {
    const std::string submenu = OpenEffectsMenu();
    if (submenu.empty()) return {};
    std::vector<std::string> keys{"key", "--delay", "150"};
    keys.insert(keys.end(), static_cast<size_t>(effect), "Down");
    keys.push_back("Return");
    WindowAnswerer windows(server_, program_->Pid());
    Xdotool(server_, keys);
    const std::string dialog = windows.WaitForWindow(kDialogs[effect], [&] { return Ended(); });
    Shot("midi_effects_dialog_" + std::to_string(effect));
    return dialog;
  }
  // Keys typed into a dialog; true once it has gone.
  bool Answer(const std::string& dialog, const std::vector<std::string>& keys) {
    SendKeys(server_, dialog, keys);
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(dialog) || Ended(); }) && !Ended();
  }

  // The range dialog's two lists, set from the whole keyboard, which they show until a range is set.
  bool SetRange(int lower, int upper) {
    const std::string dialog = OpenDialog(kRange);
    if (dialog.empty()) return false;
    std::vector<std::string> keys(static_cast<size_t>(lower), "Down");
    keys.push_back("Tab");
    keys.insert(keys.end(), static_cast<size_t>(127 - upper), "Up");
    keys.push_back("Return");
    return Answer(dialog, keys);
  }

  // The checks the menus show, read off their pictures: a checked item's box holds light ink. The menu is
  // closed again afterwards.
  Checks MenuChecks() {
    Checks checks{};
    const std::string submenu = OpenEffectsMenu();
    if (submenu.empty()) return checks;
    const int row = WindowSize(server_, submenu).second / 4;
    for (int i = 0; i < 4; ++i) checks.items[i] = Ticked(submenu, row * i, row);
    // The "MIDI effects" item is the third from the bottom of the menu.
    checks.menu = Ticked(popup_, WindowSize(server_, popup_).second - 3 * row, row);
    Shot("midi_effects_menu_" + std::to_string(++menus_));
    WindowAnswerer windows(server_, program_->Pid());
    Xdotool(server_, {"key", "--delay", "150", "Escape", "Escape"});
    WaitPatiently([&] { return (!windows.Shown(submenu) && !windows.Shown(popup_)) || Ended(); });
    return checks;
  }
  bool Ticked(const std::string& window, int top, int height) {
    const std::string pixels = WindowPixels(server_, window, 4, top, 20, height);
    int light = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
      const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + i;
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++light;
    }
    return light > 4;
  }

  std::string popup_;
  bool lost_ = false;
  int mark_ = 0;
  int menus_ = 0;
};

// Played into the module while each effect is set in turn: a transpose of +12, a range of 48 to 72 that
// drops the notes outside it, a velocity range of 20 to 120 remapped onto 40 to 80, and a filter that drops
// control changes. Range and transpose look at the note as played (the range comes first in the chain);
// the velocity effect looks only at note-ons with a velocity.
TEST_F(MidiEffectsOnJack, EachEffectSetInItsDialogChangesWhatTheGearGetsAndIsKeptInTheSong) {
  GearSong().Write(Song());
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Bytes cc{0xB0, 7, 100}, bend{0xE0, 0, 64};
  const Messages played{{0x90, 60, 100}, {0x80, 60, 64}, {0x90, 120, 100}, {0x90, 40, 100}, cc};
  EXPECT_EQ(Played(played, played), played) << Log();
  EXPECT_EQ(MenuChecks(), (Checks{false, {false, false, false, false}})) << Log();

  // Lower and upper note (the whole keyboard), then the amount.
  std::string dialog = OpenDialog(kTranspose);
  ASSERT_FALSE(dialog.empty()) << Log();
  ASSERT_TRUE(Answer(dialog, {"Tab", "Tab", "ctrl+a", "1", "2", "Return"})) << Log();
  const Messages up{{0x90, 72, 100}, {0x80, 72, 64}, {0x90, 127, 100}, {0x90, 52, 100}, cc};
  EXPECT_EQ(Played(played, up), up) << Log();
  EXPECT_EQ(MenuChecks(), (Checks{true, {false, false, true, false}})) << Log();

  ASSERT_TRUE(SetRange(48, 72)) << Log();
  // Both bounds are in the range, the notes next to them outside it.
  const Messages ranged{{0x90, 60, 100}, {0x80, 60, 64},  {0x90, 72, 100}, {0x90, 47, 100},
                        {0x90, 48, 100}, {0x90, 73, 100}, {0x80, 73, 64},  cc};
  const Messages in_range{{0x90, 72, 100}, {0x80, 72, 64}, {0x90, 84, 100}, {0x90, 60, 100}, cc};
  EXPECT_EQ(Played(ranged, in_range), in_range) << Log();

  dialog = OpenDialog(kVelocity);
  ASSERT_FALSE(dialog.empty()) << Log();
  ASSERT_TRUE(Answer(dialog, {"ctrl+a", "2", "0", "Tab", "ctrl+a", "1", "2", "0", "Tab", "space", "Tab",
                              "ctrl+a", "4", "0", "Tab", "ctrl+a", "8", "0", "Return"}))
      << Log();
  // A note-on without velocity is a note-off: it passes as it is, outside the range too.
  const Messages velocities{{0x90, 60, 70}, {0x90, 60, 100}, {0x90, 60, 10}, {0x90, 60, 121},
                            {0x90, 60, 0},  {0x90, 60, 20},  {0x90, 60, 120}};
  const auto remapped = [](int velocity) {
    return Bytes{0x90, 72, static_cast<uint8_t>(Remapped(velocity, 20, 120, 40, 80))};
  };
  const Messages remaps{remapped(70), remapped(100), {0x90, 72, 0}, remapped(20), remapped(120)};
  ASSERT_EQ(remaps[0], (Bytes{0x90, 72, 60}));
  ASSERT_EQ(remaps[1], (Bytes{0x90, 72, 72}));
  EXPECT_EQ(Played(velocities, remaps), remaps) << Log();

  dialog = OpenDialog(kFilter);
  ASSERT_FALSE(dialog.empty()) << Log();
  ASSERT_TRUE(Answer(dialog, {"Tab", "Tab", "space", "Return"})) << Log();
  const Messages filtered{{0x90, 60, 70}, cc, bend, {0x80, 60, 64}};
  const Messages unfiltered{remapped(70), bend, {0x80, 72, 64}};
  EXPECT_EQ(Played(filtered, unfiltered), unfiltered) << Log();
  EXPECT_EQ(MenuChecks(), (Checks{true, {true, true, true, true}})) << Log();
  // A dialog opens on the effect's settings: accepted as it stands, it changes nothing.
  dialog = OpenDialog(kVelocity);
  ASSERT_FALSE(dialog.empty()) << Log();
  ASSERT_TRUE(Answer(dialog, {"Return"})) << Log();
  EXPECT_EQ(Played(filtered, unfiltered), unfiltered) << Log();
  EXPECT_THAT(ReadFile(DataFolder() / "error_log.xml"),
              testing::HasSubstr("[GUI] MIDIFX CONFIGURATION CINEMATIC"));

  // The song holds each effect of the note port, its attributes in their order.
  ASSERT_TRUE(Save(Song())) << Log();
  const std::string saved = ReadFile(Song());
  EXPECT_THAT(saved,
              testing::ContainsRegex(
                  "<MIDI-effects>\\s*<module uid=\"10\">\\s*"
                  "<MIDI-effect active=\"1\" filters=\"00010000\" class=\"MSGFILTER\" */>\\s*"
                  "<MIDI-effect class=\"NOTESRANGE\" lower=\"48\" upper=\"72\" */>\\s*"
                  "<MIDI-effect class=\"NOTESTRANSPOSE\" lower=\"0\" upper=\"127\" transpose=\"12\" */>\\s*"
                  "<MIDI-effect class=\"NOTESVELOCITY\" lower=\"20\" upper=\"120\" remap=\"1\" "
                  "rlower=\"40\" rupper=\"80\" */>\\s*</module>"))
      << saved;

  Stop();
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_EQ(Played(filtered, unfiltered), unfiltered) << Log();
  const Messages all_on{remapped(100), {0x80, 72, 64}, {0x90, 84, 72}, {0x90, 60, 72}};
  EXPECT_EQ(Played(ranged, all_on), all_on) << Log();
  EXPECT_EQ(MenuChecks(), (Checks{true, {true, true, true, true}})) << Log();
}

// Notes held while an effect is set end as the gear heard them: the note-off it gets is that of the note it
// was sent, not one moved by the new transpose, nor one kept away by a range or a filter set meanwhile. A
// note struck after the change moves, and so does its end.
TEST_F(MidiEffectsOnJack, NotesHeldWhileAnEffectIsSetEndAsTheGearHeardThem) {
  GearSong().Write(Song());
  RunUntilNoNoteOffIsLost([&] {
    const Messages held{{0x90, 60, 100}, {0x90, 40, 100}, {0x90, 65, 100}};
    EXPECT_EQ(Played(held, held), held) << Log();

    std::string dialog = OpenDialog(kTranspose);
    ASSERT_FALSE(dialog.empty()) << Log();
    ASSERT_TRUE(Answer(dialog, {"Tab", "Tab", "ctrl+a", "1", "2", "Return"})) << Log();
    std::optional<Messages> ended = Released({0x80, 60, 64});
    if (!ended) return;
    EXPECT_EQ(*ended, (Messages{{0x80, 60, 64}})) << Log();
    EXPECT_EQ(Played({{0x90, 62, 100}}, {{0x90, 74, 100}}), (Messages{{0x90, 74, 100}})) << Log();

    // Note 40 now lies below the range.
    ASSERT_TRUE(SetRange(48, 72)) << Log();
    if (!(ended = Released({0x80, 40, 64}))) return;
    EXPECT_EQ(*ended, (Messages{{0x80, 40, 64}})) << Log();

    // The filter's first box drops note-ons and note-offs: new notes stay away, held ones still end.
    dialog = OpenDialog(kFilter);
    ASSERT_FALSE(dialog.empty()) << Log();
    ASSERT_TRUE(Answer(dialog, {"space", "Return"})) << Log();
    EXPECT_EQ(Played({{0x90, 50, 100}}, {}), Messages{}) << Log();
    if (!(ended = Released({0x90, 65, 0}))) return;
    EXPECT_EQ(*ended, (Messages{{0x90, 65, 0}})) << Log();
    if (!(ended = Released({0x80, 62, 64}))) return;
    EXPECT_EQ(*ended, (Messages{{0x80, 74, 64}})) << Log();
    EXPECT_EQ(MenuChecks(), (Checks{true, {true, true, true, false}})) << Log();
  });
}

// A note sounds on the channel the module had when it was struck: moved to another channel by a controller
// while the note is held, the module still ends it on its own channel.
TEST_F(MidiEffectsOnJack, ANoteHeldWhileTheModulesChannelChangesEndsOnItsOwnChannel) {
  // Controller 20 on the second channel sets the module's Channel: the lowest below 64, the highest above.
  GearSong("<MIDI-mapping uid=\"10\" cpid=\"10\" chan=\"1\" type=\"4\" source=\"1\" index=\"20\" />")
      .Write(Song());
  RunUntilNoNoteOffIsLost([&] {
    EXPECT_EQ(Played({{0x90, 60, 100}}, {{0x90, 60, 100}}), (Messages{{0x90, 60, 100}})) << Log();
    EXPECT_EQ(Played({{0xB1, 20, 127}}, {}), Messages{}) << Log();
    EXPECT_EQ(Played({{0x90, 64, 100}}, {{0x9F, 64, 100}}), (Messages{{0x9F, 64, 100}})) << Log();
    std::optional<Messages> ended = Released({0x80, 60, 64});
    if (!ended) return;
    EXPECT_EQ(*ended, (Messages{{0x80, 60, 64}})) << Log();
    if (!(ended = Released({0x80, 64, 64}))) return;
    EXPECT_EQ(*ended, (Messages{{0x8F, 64, 64}})) << Log();
  });
}

// The MIDI keyboard plays the module focused by a click on its panel; set from the panel's menu to receive
// the keyboard's own channel, the module hears each note once, not once by its input and once by the focus.
TEST_F(MidiEffectsOnJack, AFocusedModuleSetToReceiveTheKeyboardsChannelHearsEachNoteOnce) {
  KeyboardOnFirstChannel();
  GearSong("", "").Write(Song());
  ASSERT_NO_FATAL_FAILURE(Launch());
  // A click on the plate's face, right of its title.
  Xdotool(server_, {"mousemove", "--sync", "250", "15", "click", "1"});
  EXPECT_EQ(Played({{0x90, 60, 100}}, {{0x90, 60, 100}}), (Messages{{0x90, 60, 100}})) << Log();
  // "Receive MIDI", its "Single" and the first of its channels.
  ASSERT_TRUE(ChooseInPopup(4, {"Right", "Right", "Return"})) << Log();
  EXPECT_EQ(Played({{0x90, 62, 100}}, {{0x90, 62, 100}}), (Messages{{0x90, 62, 100}}))
      << "the gear heard the note " << Times({0x90, 62, 100}) << " times\n"
      << Log();
  ASSERT_TRUE(Save(Song())) << Log();
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("<MIDI-mapping uid=\"10\" npid=\"0\" chan=\"0\" "
                                                   "type=\"2223\" source=\"9\" index=\"1\""));
}

// Notes held at the gear are ended by the panel's "MIDI panic": each gets its note-off.
TEST_F(MidiEffectsOnJack, ThePanelsPanicEndsTheNotesHeldAtTheGear) {
  GearSong().Write(Song());
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Messages held{{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}};
  ASSERT_EQ(Played(held, held), held) << Log();
  const size_t before = gear_.ReceivedCount();
  ASSERT_TRUE(ChooseInPopup(1, {"Return"})) << Log();
  const auto ended = [&](uint8_t note) {
    const Messages received = gear_.Received();
    return std::any_of(received.begin() + static_cast<long>(std::min(before, received.size())),
                       received.end(),
                       [&](const Bytes& m) { return m.size() == 3 && m[0] == 0x80 && m[1] == note; });
  };
  EXPECT_TRUE(WaitPatiently([&] { return (ended(60) && ended(64) && ended(67)) || Ended(); }) && !Ended())
      << ended(60) << ended(64) << ended(67) << " of " << gear_.ReceivedCount() - before << "\n"
      << Log();
}

// A plug-in's MIDI output linked to the gear module's input: what the gear plays into the instrument comes
// back through the module, on the module's channel; the link is kept when the song is saved.
TEST_F(MidiEffectsOnJack, APlugInsMIDIOutputLinkedToTheGearModuleReachesTheGearAndIsKept) {
  CopyTestPlugin("instrument", folder_ / "vst");
  WritePluginConfiguration(
      folder_ / "vst",
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><MIDI-miDeviceMap><MIDI-device "
      "name=\"gear:out\" active_sense=\"0\" routing=\"none\" feedback=\"none\"/></MIDI-miDeviceMap>"
      "<MIDI-moDeviceMap><MIDI-device name=\"gear:in\"/></MIDI-moDeviceMap>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
      "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
  SongBuilder("Linked")
      .Outputs("11")
      .Module(10, kGearModule, "Gear", 120, 60, "0")
      .Module(12, kInstrument, "Instrument", 120, 260)
      .Link(0, 0, 12, 0)
      .Link(0, 1, 12, 1)
      .Panel("10", 0, 0, 0)
      .Section(
          "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"12\" npid=\"0\" chan=\"0\" type=\"2223\" "
          "source=\"9\" index=\"1\" /></MIDI-mappings>")
      .Section("<MIDI-interlinks><MIDI-interlink src_uid=\"12\" dest_uid=\"10\" /></MIDI-interlinks>")
      .Write(Song());
  ASSERT_NO_FATAL_FAILURE(Launch());
  // Played into the instrument, echoed into the module, sent to the gear.
  EXPECT_EQ(Played({{0x90, 60, 100}, {0x80, 60, 64}}, {{0x90, 60, 100}, {0x80, 60, 64}}),
            (Messages{{0x90, 60, 100}, {0x80, 60, 64}}))
      << Log();
  ASSERT_TRUE(Save(Song())) << Log();
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("<MIDI-interlink src_uid=\"12\" dest_uid=\"10\""));
}

// Two gear modules, the MIDI keyboard locked on the first by the song: locked on the second from its panel's
// menu, the keyboard plays the second, which sends on the channel a controller gave it, and the song keeps
// that lock.
TEST_F(MidiEffectsOnJack, TheMIDIKeyboardLockedOnAnotherModuleFromItsPanelPlaysThatModule) {
  KeyboardOnFirstChannel();
  GearSong("<MIDI-mapping uid=\"12\" cpid=\"10\" chan=\"1\" type=\"4\" source=\"1\" index=\"20\" />", "")
      .Module(12, kGearModule, "Second gear", 320, 60, "0")
      .Panel("12", 0, 0, 2)
      .Write(Song());
  std::string song = ReadFile(Song());
  song.replace(song.find("kbd-lock=\"none\""), 15, "kbd-lock=\"10\"");
  std::ofstream(Song()) << song;
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_EQ(Played({{0x90, 60, 100}}, {{0x90, 60, 100}}), (Messages{{0x90, 60, 100}})) << Log();
  // The second module's channel to the sixteenth: a controller on the second channel, which nothing plays.
  EXPECT_EQ(Played({{0xB1, 20, 127}}, {}), Messages{}) << Log();
  // "Lock MIDI keyboard", second from the bottom of the second panel's menu.
  ASSERT_TRUE(ChooseInPopup(2, {"Return"}, 154)) << Log();
  EXPECT_EQ(Played({{0x90, 62, 100}}, {{0x9F, 62, 100}}), (Messages{{0x9F, 62, 100}})) << Log();
  ASSERT_TRUE(Save(Song())) << Log();
  EXPECT_THAT(ReadFile(Song()), testing::HasSubstr("kbd-lock=\"12\""));
}

// A song whose MIDI keyboard is locked on a module that receives the keyboard's own channel: opened, the
// module hears each note once.
TEST_F(MidiEffectsOnJack, ASongLockingTheKeyboardOnAModuleReceivingItsChannelPlaysEachNoteOnce) {
  KeyboardOnFirstChannel();
  std::string song = GearSong().Text();
  song.replace(song.find("kbd-lock=\"none\""), 15, "kbd-lock=\"10\"");
  std::ofstream(Song()) << song;
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_EQ(Played({{0x90, 60, 100}}, {{0x90, 60, 100}}), (Messages{{0x90, 60, 100}}))
      << "the gear heard the note " << Times({0x90, 60, 100}) << " times\n"
      << Log();
}

}  // namespace
}  // namespace kd::test
