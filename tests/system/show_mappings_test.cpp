// The mappings a musician sets up before a show, made in the real program and played from outside: MIDI gear
// on a private jackd and keys typed on a private X server. A live-set's song switches learnt from a key and
// from the gear in the live-set manager follow them, are saved with the set and not with its songs, and are
// back after a restart; a knob's mapping deleted and learnt again from another controller follows only the
// new one.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/system/gear_show.h"
#include "support/system/song_builder.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr const char* kSongs[] = {"one.kdl", "two.kdl"};
constexpr double kStart = 444.0;
// The key left free by the song's preset keys, at its calibrated cell of the first letter row (column 5).
constexpr char kFreeKey[] = "e";
// The controller that selects the song, and the frequency a value gives on the knob's linear range of 5 to
// 22050 Hz.
constexpr uint8_t kSelectCC = 20;
constexpr double Frequency(uint8_t value) { return 5.0 + (22050.0 - 5.0) * value / 127.0; }
// The tone's frequency knob, the second of its panel's row: the panel is the third on the first screen.
constexpr const char* kKnobX = "161";
constexpr const char* kKnobY = "294";
// The External MIDI Gear, whose ports are its controls.
constexpr ModuleKind kGearModule{"INTERNAL", "EXTMIDIGEAR", 0, 0, 0, 175};

class MappingsOnJack : public GearShowOnJack {
 protected:
  MappingsOnJack() : GearShowOnJack("mappings") {}

  // A set of the two songs with no mappings of its own.
  fs::path WriteSet() {
    for (const char* song : kSongs) std::ofstream(folder_ / song) << TonePresetsSong("", "");
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << LiveFile(folder_ / kSongs[0]) << LiveFile(folder_ / kSongs[1])
        << "</live-files><mappings mode=\"0\"><MIDI-mappings/><keyboard-mappings/>"
           "</mappings></KDS-document>";
    return set;
  }

  // Starts the program on a file, powered and in edit mode, and waits until the tone sounds and the gear is
  // connected.
  void Start(const fs::path& file, double hertz = kStart) {
    Launch({"-POWER", "-EDIT", file.string()}, hertz);
  }

  // The gear writes a message into one cycle of the sound server, and the program's client, without
  // real-time rights here, may miss that cycle: messages whose effect is waited for are sent on every poll.
  bool HearingAfter(double hertz, std::vector<std::vector<uint8_t>> messages) {
    return Hearing(hertz, [&, messages] { gear_.Send(messages); });
  }

  // The song's file name is in the main window's caption, before the set's, compared as plain text.
  bool Current(int song) {
    const std::string caption = std::string(" - ") + kSongs[song] + " (show.kds)";
    return server_.Run({"sh", "-c",
                        "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF '" + caption + "'"}) == 0;
  }
  // The step, taken on every poll, until the song is current and its load listens again (the set's
  // mappings are installed once more at the end of a switch).
  bool SwitchedTo(int song, const std::function<void()>& step) {
    const long installed = LiveSetMappingsInstalled();
    bool current = false;
    WaitPatiently([&] {
      step();
      return (current = Current(song)) || Ended();
    });
    return current && WaitPatiently([&] { return LiveSetMappingsInstalled() > installed || Ended(); }) &&
           Hearing(kStart);
  }

  // Saves the song with the keyboard and reads the file once it has changed.
  std::string SavedSong(const fs::path& path) {
    const std::string before = ReadFile(path);
    if (!Type("ctrl+s")) return {};
    WaitPatiently([&] { return ReadFile(path) != before || Ended(); });
    return ReadFile(path);
  }
  // A new window of the program of that title once the action is done; its id, empty when none came.
  std::string WindowAfter(const std::string& title, const std::function<void()>& action) {
    WindowAnswerer windows(server_, program_->Pid());
    action();
    return windows.WaitForWindow(title, [&] { return Ended(); });
  }
  // Clicks a place of a dialog and waits until the dialog has gone.
  bool ClickAway(const std::string& window, int x, int y) {
    WindowAnswerer windows(server_, program_->Pid());
    ClickIn(server_, window, x, y);
    return WaitPatiently([&] { return !windows.Shown(window) || Ended(); }) && !Ended();
  }
  bool Gone(const std::string& window) {
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(window) || Ended(); }) && !Ended();
  }

  // The frequency knob's control popup, and its entry `up` places from the bottom; the dialog's id.
  std::string OpenFromKnob(int up, const std::string& title) {
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          server_.Run({"xdotool", "mousemove", "--sync", kKnobX, kKnobY, "click", "3"});
        },
        [&] { return Ended(); });
    if (popup.empty()) return {};
    std::vector<std::string> keys{"key", "--delay", "150"};
    keys.insert(keys.end(), static_cast<size_t>(up), "Up");
    keys.push_back("Return");
    return WindowAfter(title, [&] { Xdotool(server_, keys); });
  }
  std::string OpenQuickMIDIMap() { return OpenFromKnob(2, "Quick MIDI Control Mapping$"); }

  // The live-set manager and its mappings dialog.
  std::string OpenManager() {
    return WindowAfter("^Live-set Manager - show.kds$", [&] { Type("ctrl+l"); });
  }
  std::string OpenMappings(const std::string& manager) {
    return WindowAfter("Unified Mappings Edition$", [&] { ClickIn(server_, manager, 342, 118); });
  }
  // A quick-map button of the mappings dialog (the window's places), and the quick mapping dialog it opens.
  std::string QuickMap(const std::string& mappings, int y, const std::string& title) {
    return WindowAfter(title, [&] { ClickIn(server_, mappings, 351, y); });
  }
  static constexpr int kKeyNextY = 350, kMIDISelectY = 453;
  // A click at a place of the screen.
  void ClickOnScreen(int x, int y) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // The fader box on the first screen, from its top left corner (49, 3): the first column's assign strip,
  // the columns' spacing, and the first fader's cap at rest.
  static constexpr int kStripX = 97, kStripY = 47, kColumn = 59, kCapX = 97, kCapY = 172, kTravel = 87;
  // The pixels of a column's assign strip.
  std::string Strip(int column) { return WindowPixels(server_, "root", 73 + kColumn * column, 43, 54, 10); }
  // A click on a column's assign strip, and the channel pressure picked in the picker that comes; with a
  // title, the box that answers is closed.
  bool Pick(int column, const std::string& answer = {}) {
    const std::string picker =
        WindowAfter("^Please select a", [&] { ClickOnScreen(kStripX + kColumn * column, kStripY); });
    if (picker.empty()) return false;
    WindowAnswerer windows(server_, program_->Pid());
    SendKeys(server_, picker, {"c", "h", "a", "n", "Return"});
    if (!answer.empty() && !windows.Answer(answer, "Return", [&] { return Ended(); })) return false;
    return Gone(picker);
  }
  // Whether the gear has heard a channel pressure since the `from`th message.
  bool Pressure(size_t from) {
    const auto heard = gear_.Received();
    for (size_t i = from; i < heard.size(); ++i)
      if (!heard[i].empty() && heard[i][0] == 0xD0) return true;
    return false;
  }
};

// "Select next live-set" learnt from a key and "Live-set Select" from the gear's controller in the live-set
// manager's mappings dialog: once the manager has saved, the key steps to the next song and the controller's
// value picks the song; the set's file holds both, the songs saved afterwards neither, and after a restart
// they work as before.
TEST_F(MappingsOnJack, SongSwitchesLearntInTheManagerAreSavedWithTheSetAndBackAfterARestart) {
  const fs::path set = WriteSet();
  ASSERT_NO_FATAL_FAILURE(Start(set));
  ASSERT_TRUE(WaitPatiently([&] { return Current(0) || Ended(); })) << Log();
  const std::string manager = OpenManager();
  ASSERT_FALSE(manager.empty()) << Log();
  std::string mappings = OpenMappings(manager);
  ASSERT_FALSE(mappings.empty()) << Log();

  // The key: "Auto learn" is on for a port without a key, and the first free key pressed takes it.
  const std::string keys = QuickMap(mappings, kKeyNextY, "Quick Keyboard Control Mapping$");
  ASSERT_FALSE(keys.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, keys, {kFreeKey})) << Log();
  ASSERT_TRUE(Gone(keys)) << Log();
  // The mappings dialog comes again, and the controller: the first one moved fills the dialog and accepts
  // it.
  mappings = WindowAfter("Unified Mappings Edition$", [] {});
  ASSERT_FALSE(mappings.empty()) << Log();
  const std::string midi = QuickMap(mappings, kMIDISelectY, "Quick MIDI Control Mapping$");
  ASSERT_FALSE(midi.empty()) << Log();
  WindowAnswerer windows(server_, program_->Pid());
  ASSERT_TRUE(WaitPatiently([&] {
    gear_.Send({{0xB0, kSelectCC, 0}});
    return !windows.Shown(midi) || Ended();
  })) << Log();
  mappings = WindowAfter("Unified Mappings Edition$", [] {});
  ASSERT_FALSE(mappings.empty()) << Log();
  // "Ok", then the manager's "Ok (Save)".
  ASSERT_TRUE(ClickAway(mappings, 355, 521)) << Log();
  const std::string again = WindowAfter("^Live-set Manager - show.kds$", [] {});
  ASSERT_FALSE(again.empty()) << Log();
  const std::string before = ReadFile(set);
  ASSERT_TRUE(ClickAway(again, 197, 424)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return ReadFile(set) != before || Ended(); })) << Log();
  const std::string saved = ReadFile(set);
  EXPECT_THAT(saved, testing::ContainsRegex("<MIDI-mapping uid=\"none\" cpid=\"22\" chan=\"0\" type=\"0\" "
                                            "source=\"1\" index=\"20\""))
      << saved;
  EXPECT_THAT(saved,
              testing::ContainsRegex("<key-mapping x=\"5\" y=\"1\" type=\"9\" value=\"1\" cpid=\"22\""))
      << saved;

  ASSERT_TRUE(SwitchedTo(1, [&] { Type(kFreeKey); })) << Log();
  ASSERT_TRUE(SwitchedTo(0, [&] { gear_.Send({{0xB0, kSelectCC, 0}}); })) << Log();
  // The song saved while the set's mappings are installed keeps none of them: they belong to the set.
  const std::string song = SavedSong(folder_ / kSongs[0]);
  EXPECT_THAT(song, testing::HasSubstr("<key-map ")) << song;
  EXPECT_THAT(song, testing::Not(testing::HasSubstr("cpid=\"22\""))) << song;

  EndProgram(program_);
  ASSERT_NO_FATAL_FAILURE(Start(set));
  ASSERT_TRUE(WaitPatiently([&] { return LiveSetMappingsInstalled() >= 1 || Ended(); })) << Log();
  EXPECT_TRUE(SwitchedTo(1, [&] { Type(kFreeKey); })) << Log();
  EXPECT_TRUE(SwitchedTo(0, [&] { gear_.Send({{0xB0, kSelectCC, 0}}); })) << Log();
}

// A knob's controller mapping set to "(none)" in its quick MIDI mapping dialog is gone; learnt again from
// another controller, the knob follows only that one, and the song saves only the new mapping.
TEST_F(MappingsOnJack, AKnobsMappingDeletedAndLearntAgainFollowsOnlyTheNewController) {
  const fs::path song = folder_ / "song.kdl";
  std::ofstream(song) << TonePresetsSong(
      "<MIDI-mapping uid=\"10\" cpid=\"1\" chan=\"0\" type=\"0\" source=\"1\" index=\"7\" />", "");
  ASSERT_NO_FATAL_FAILURE(Start(song));
  ASSERT_TRUE(HearingAfter(Frequency(3), {{0xB0, 7, 3}})) << Heard() << Log();

  // The dialog opens on the mapping with "Auto learn" off; from the mapping type to the controller type,
  // its first entry "(none)", and Enter for "Ok".
  std::string dialog = OpenQuickMIDIMap();
  ASSERT_FALSE(dialog.empty()) << Log();
  SendKeys(server_, dialog, {"Tab", "Home", "Return"});
  ASSERT_TRUE(Gone(dialog)) << Log();

  // Unmapped, the port's dialog learns: the next controller moved takes the knob.
  dialog = OpenQuickMIDIMap();
  ASSERT_FALSE(dialog.empty()) << Log();
  WindowAnswerer windows(server_, program_->Pid());
  ASSERT_TRUE(WaitPatiently([&] {
    gear_.Send({{0xB0, 8, 5}});
    return !windows.Shown(dialog) || Ended();
  })) << Log();
  // The old controller comes last in every cycle sent: the knob stays where the new one put it.
  EXPECT_TRUE(HearingAfter(Frequency(6), {{0xB0, 8, 6}, {0xB0, 7, 9}})) << Heard() << Log();
  const std::string saved = SavedSong(song);
  EXPECT_THAT(saved, testing::ContainsRegex("<MIDI-mapping uid=\"10\" cpid=\"1\" chan=\"0\" type=\"0\" "
                                            "source=\"1\" index=\"8\""))
      << saved;
  EXPECT_THAT(saved, testing::Not(testing::HasSubstr("index=\"7\""))) << saved;
}

// The gear's fader box: no fader is mapped for a module of more ports than faders. A fader assigned to the
// gear's channel pressure through the port picker sends what it is moved to; the same port refused for a
// second fader; saved with the song, the assignment is back after a restart.
TEST_F(MappingsOnJack, AFaderAssignedInTheFaderBoxDrivesTheGearAndIsBackAfterARestart) {
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
      "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
      "feedback=\"none\"/></MIDI-miDeviceMap><MIDI-moDeviceMap><MIDI-device name=\"gear:in\" "
      "active_sense=\"0\" routing=\"none\" feedback=\"none\"/></MIDI-moDeviceMap>");
  const fs::path song = folder_ / "song.kdl";
  SongBuilder builder;
  builder.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGearModule, "Gear", 320, 60, "7")
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 0)
      .Panel("11", 0, 0, 0)
      .Panel("10", 0, 0, 6);
  builder.Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || Ended(); })) << Log();
  // Every assign strip reads "< Assign >" alike; a click on the first opens the picker of the gear's own
  // ports, where typing picks the channel pressure.
  ASSERT_TRUE(WaitPatiently([&] { return !Strip(0).empty() && Strip(0) == Strip(2); })) << Log();
  ASSERT_TRUE(Pick(0)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return Strip(0) != Strip(2) || Ended(); })) << Log();
  const std::string assigned = Strip(0);

  // Moved up to its top, the fader sends the gear its channel pressure.
  const size_t from = gear_.ReceivedCount();
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kCapX, kCapY, {150, 120, 90, 60, 30, 0}, [&] {
    return Pressure(from);
  })) << Log();

  // The same port for the second fader is refused, and its strip stays as it was.
  ASSERT_TRUE(Pick(1, "^Control already mapped$")) << Log();
  EXPECT_EQ(Strip(1), Strip(2));

  const std::string saved = SavedSong(song);
  EXPECT_THAT(saved, testing::HasSubstr("<mapping controlid=\"0\" cpid=\"11\" />")) << saved;
  EXPECT_THAT(saved, testing::Not(testing::HasSubstr("controlid=\"1\""))) << saved;

  EndProgram(program_);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || Ended(); })) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Strip(0) == assigned || Ended(); })) << Log();
  // At its top, the fader moved down sends the gear its pressure again.
  const size_t again = gear_.ReceivedCount();
  EXPECT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kCapX, kCapY - kTravel, {120, 150, 200}, [&] {
    return Pressure(again);
  })) << Log();
}

}  // namespace
}  // namespace kd::test
