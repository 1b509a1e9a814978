// A show played from outside by MIDI in the real program: gear on a private jackd sends program changes
// that recall the tone's presets and a scene snapshot, a knob learnt from the gear's controller follows it,
// and what is heard, shown and saved follows; a snapshot stored and recalled from its popup comes back after
// a restart.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/system/gear_show.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The tone's frequencies: as the song starts, in its second preset, and in the scene snapshot.
constexpr double kStart = 444.0, kSecondPreset = 660.0, kSnapshot = 550.0;
// The keys, at their calibrated cells of the first letter row: the first preset, the second.
constexpr char kFirstPresetKey[] = "q", kSecondPresetKey[] = "w";
// The learnt controller, and the frequency a value gives on the knob's linear range of 5 to 22050 Hz.
constexpr uint8_t kLearntCC = 7;
constexpr double Frequency(uint8_t value) { return 5.0 + (22050.0 - 5.0) * value / 127.0; }
// The tone's frequency knob, the second of its panel's row: the panel is the third on the first screen.
constexpr const char* kKnobX = "161";
constexpr const char* kKnobY = "294";
// The settings' MIDI sheet: its tab, and the MIDI keyboard's list.
constexpr int kMidiTab[] = {487, 16}, kKeyboardList[] = {401, 641};

// The tone's song: a program change on the first channel picks the tone's preset (its presets port), one on
// the second channel the scene snapshot (the global "Scene Snapshots" port, 11); keys recall the presets.
std::string Song() {
  return TonePresetsSong(
      "<MIDI-mapping uid=\"10\" chan=\"0\" type=\"0\" source=\"7\" index=\"0\" />\n"
      "<MIDI-mapping uid=\"none\" cpid=\"11\" chan=\"1\" type=\"0\" source=\"7\" index=\"0\" />",
      "");
}

// The gear's output as the program's first MIDI input, and the gear's input as its first MIDI output.
constexpr const char* kGearBothWays =
    "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
    "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
    "feedback=\"none\"/></MIDI-miDeviceMap><MIDI-moDeviceMap><MIDI-device name=\"gear:in\"/>"
    "</MIDI-moDeviceMap>";

// The tone's song with a MIDI gear module that forwards the first channel's notes to the first output.
std::string ForwardingSong() {
  std::string song = Song();
  song.replace(song.find("</module-list>"), 0,
               "<module uid=\"11\" type=\"INTERNAL\" cname=\"EXTMIDIGEAR\" uname=\"Gear\" cuid=\"0\" "
               "iports=\"0\" oports=\"0\" cports=\"175\" nports=\"1\" wrapper=\"\" version_hi=\"0\" "
               "version_lo=\"0\" exec_weight=\"0\" pmode=\"0\" x=\"320\" y=\"60\" />");
  song.replace(song.find("</MIDI-mappings>"), 0,
               "<MIDI-mapping uid=\"11\" npid=\"0\" chan=\"0\" type=\"2223\" source=\"9\" index=\"1\" />");
  return song;
}

class ShowByMIDIOnJack : public GearShowOnJack {
 protected:
  ShowByMIDIOnJack() : GearShowOnJack("show-midi") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GearShowOnJack::SetUp());
    std::ofstream(Path()) << Song();
  }

  fs::path Path() const { return folder_ / "song.kdl"; }
  // Starts the program on the song in edit mode, powered or not; powered, it waits for the tone and for the
  // gear's connection, after which the song's mappings listen.
  void Start(double hertz, bool powered = true) {
    std::vector<std::string> arguments{"-EDIT", Path().string()};
    if (powered) arguments.insert(arguments.begin(), "-POWER");
    Launch(arguments, powered ? std::optional(hertz) : std::nullopt);
  }
  void Stop() { EndProgram(program_); }

  // The general log holds the line, once the logs' thread has written it.
  bool LogSays(const std::string& line) {
    return WaitPatiently([&] {
             return ReadFile(DataFolder() / "error_log.xml").find(line) != std::string::npos ||
                    program_->Ended();
           }) &&
           ReadFile(DataFolder() / "error_log.xml").find(line) != std::string::npos;
  }
  // How many times the general log holds the line so far.
  size_t LogCount(const std::string& line) {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  // The gear writes a message into one cycle of the sound server, and the program's client, without
  // real-time rights here, may miss that cycle: a message whose effect is waited for is sent on every poll.
  void Send(std::vector<uint8_t> message) { gear_.Send({std::move(message)}); }
  // A message sent until the gear's input receives it back from the program.
  bool CameBack(const std::vector<uint8_t>& message) {
    return WaitPatiently([&] {
             Send(message);
             const auto received = gear_.Received();
             return std::find(received.begin(), received.end(), message) != received.end() ||
                    program_->Ended();
           }) &&
           !program_->Ended();
  }
  // A note of the MIDI keyboard sent until the gear hears it back, as the gear module plays it on its own
  // channel (the first).
  bool PlayedBack(std::vector<uint8_t> note) {
    const std::vector<uint8_t> back{static_cast<uint8_t>(note[0] & 0xF0), note[1], note[2]};
    return WaitPatiently([&] {
             Send(note);
             const auto received = gear_.Received();
             return std::find(received.begin(), received.end(), back) != received.end() || program_->Ended();
           }) &&
           !program_->Ended();
  }
  bool HearingAfter(double hertz, std::vector<uint8_t> message) {
    return Hearing(hertz, [&, message] { Send(message); });
  }
  // A preset's key, typed again until its tone is heard.
  bool Recalled(const char* key, double hertz) {
    return Hearing(hertz, [&] { Type(key); });
  }
  // The tone's panel as pixels: its knobs and their readouts.
  std::string Panel() {
    const fs::path file = folder_ / "panel.rgb";
    server_.Run({"import", "-window", "root", "-crop", "250x60+100+260", "rgb:" + file.string()});
    return ReadFile(file);
  }
  // Saves with the keyboard and reads the file once it has changed.
  std::string Saved() {
    const std::string before = ReadFile(Path());
    if (!Type("ctrl+s")) return {};
    WaitPatiently([&] { return ReadFile(Path()) != before || program_->Ended(); });
    return ReadFile(Path());
  }
  // The program is up when its log says so (an unpowered start sounds nothing).
  bool Ready() { return WaitReady(*program_); }
  // The scene's snapshot popup, shown with its key where it is not: the window's id.
  std::string ShowSnapshots() {
    std::string popup;
    WaitPatiently([&] {
      if (!(popup = Window("^Scene Snapshots ")).empty() || program_->Ended()) return true;
      Type("ctrl+alt+p");
      return WaitFor([&] { return !(popup = Window("^Scene Snapshots ")).empty(); });
    });
    return popup;
  }
  // A right click on a record of the snapshot popup's first bank, and the record menu's entry `steps` down
  // from the first that is enabled; false when no menu came or it stayed.
  bool ChooseForRecord(const std::string& popup, int record, int steps) {
    const std::string menu = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, popup, RecordX(record), kRecordY, 3); },
        [&] { return program_->Ended(); });
    if (menu.empty()) return false;
    std::vector<std::string> keys{"key", "--delay", "150"};
    keys.insert(keys.end(), static_cast<size_t>(steps + 1), "Down");
    keys.push_back("Return");
    Xdotool(server_, keys);
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(menu) || program_->Ended(); }) && !program_->Ended();
  }
  // The record lights' row of the snapshot popup, and the middle of a record's light.
  static constexpr int kRecordY = 34;
  static int RecordX(int record) { return 4 + 25 * record + 12; }

  // The frequency knob's control popup and its "Quick MIDI map..." entry, the last but one; the dialog's id.
  std::string OpenQuickMIDIMap() {
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          server_.Run({"xdotool", "mousemove", "--sync", kKnobX, kKnobY, "click", "3"});
        },
        [&] { return program_->Ended(); });
    if (popup.empty()) return {};
    Xdotool(server_, {"key", "--delay", "150", "Up", "Up", "Return"});
    WindowAnswerer windows(server_, program_->Pid());
    return windows.WaitForWindow("Quick MIDI Control Mapping$", [&] { return program_->Ended(); });
  }
  // Keys sent to a window of the program, and whether it went afterwards.
  bool AnsweredWith(const std::string& window, const std::vector<std::string>& keys) {
    SendKeys(server_, window, keys);
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(window) || program_->Ended(); }) && !program_->Ended();
  }
};

TEST_F(ShowByMIDIOnJack, ProgramChangesRecallPresetsAndTheSnapshotDuringPlay) {
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  // What the panel shows for each preset, recalled by key.
  ASSERT_TRUE(Recalled(kSecondPresetKey, kSecondPreset)) << Heard() << Log();
  const std::string second = Panel();
  ASSERT_TRUE(Recalled(kFirstPresetKey, kStart)) << Heard() << Log();
  const std::string first = Panel();
  ASSERT_NE(first, second);

  // The first channel's program is the tone's preset; the second channel's the scene snapshot.
  EXPECT_TRUE(HearingAfter(kSecondPreset, {0xC0, 1})) << Heard() << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Panel() == second; }));
  EXPECT_TRUE(HearingAfter(kSnapshot, {0xC1, 0})) << Heard() << Log();
  EXPECT_TRUE(HearingAfter(kStart, {0xC0, 0})) << Heard() << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Panel() == first; }));
  ASSERT_TRUE(HearingAfter(kSecondPreset, {0xC0, 1})) << Heard() << Log();

  // Saved, the song holds the recalled preset as the tone's state, and its program-change mappings.
  const std::string saved = Saved();
  EXPECT_THAT(saved, testing::HasSubstr("apid=\"1\"")) << saved;
  EXPECT_THAT(saved, testing::ContainsRegex("<full-state>[^/]*<pdata value=\"-24[^\"]*\" */>[^/]*"
                                            "<pdata value=\"660[^\"]*\""))
      << saved;
  EXPECT_THAT(saved, testing::ContainsRegex("<MIDI-mapping uid=\"10\" chan=\"0\" type=\"0\" source=\"7\""))
      << saved;
  EXPECT_THAT(saved, testing::ContainsRegex("<MIDI-mapping uid=\"none\" cpid=\"11\" chan=\"1\"")) << saved;
}

// The JACK server stops without ending while the gear's input is open. Power off does not wait for it for
// ever: the song is saved, and power on leaves the input closed. Once the server goes on,
// the input opens again and the gear's program changes recall presets; the program ends when told.
TEST_F(ShowByMIDIOnJack, AStoppedServerLeavesTheProgramAnsweringAndTheInputOpensOnceItGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  ASSERT_TRUE(Recalled(kSecondPresetKey, kSecondPreset)) << Heard() << Log();
  ASSERT_EQ(kill(jack_.Pid(), SIGSTOP), 0);
  struct GoesOn {
    pid_t pid;
    ~GoesOn() { kill(pid, SIGCONT); }
  } goes_on{jack_.Pid()};
  ASSERT_TRUE(Type("F12"));
  EXPECT_THAT(Saved(), testing::HasSubstr("apid=\"1\"")) << Log();
  // Power on asks nothing: the input that cannot be opened is closed again, and the log window names it.
  const auto ended = [&] { return program_->Ended(); };
  const auto closes = [&] { return LogCount("[MBRAIN] CLOSING MIDI-IN DEVICE(S)..."); };
  ASSERT_TRUE(WaitPatiently([&] { return closes() == 1 || ended(); }) && !ended()) << Log();
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return closes() == 2 || ended(); }) && !ended()) << Log();
  EXPECT_TRUE(LogSays(
      "[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"gear:out\" (THE MIDI SYSTEM DOES NOT ANSWER)"))
      << Log();
  EXPECT_TRUE(WaitPatiently([&] { return !Window("^Error log$").empty() || ended(); }) && !ended());

  ASSERT_EQ(kill(jack_.Pid(), SIGCONT), 0);
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return !gear_.OutConnected() || ended(); })) << Log();
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || ended(); })) << Log();
  EXPECT_TRUE(HearingAfter(kStart, {0xC0, 0})) << Heard() << Log();
  Stop();
}

// Gear unplugged while the power is off: the next power-on cannot open its input nor its output. It asks
// nothing, but the log window comes up naming both; once the gear is back, the power-on after opens it.
TEST_F(ShowByMIDIOnJack, GearGoneBeforeAPowerOnIsNamedInTheLogWindowAndOpensOnceBack) {
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
      "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
      "feedback=\"none\"/></MIDI-miDeviceMap><MIDI-moDeviceMap><MIDI-device name=\"gear:in\"/>"
      "</MIDI-moDeviceMap>");
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  const auto ended = [&] { return program_->Ended(); };
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || ended(); }) && !ended()) << Log();
  ASSERT_TRUE(NoWindowShown(server_, program_->Pid(), "^Error log$"));
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return (!gear_.OutConnected() && !gear_.InConnected()) || ended(); }))
      << Log();
  gear_.Close();

  ASSERT_TRUE(Type("F12"));
  EXPECT_TRUE(WaitPatiently([&] { return !Window("^Error log$").empty() || ended(); }) && !ended()) << Log();
  EXPECT_TRUE(LogSays("[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"gear:out\" (NO LONGER PRESENT)"))
      << Log();
  EXPECT_TRUE(LogSays("[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"gear:in\" (NO LONGER PRESENT)"))
      << Log();
  // The window came up by itself: the keys typed on stage still play the song, whichever window has them.
  EXPECT_TRUE(
      Hearing(kSecondPreset,
              [&] {
                server_.Run({"xdotool", "key", "--clearmodifiers", "--delay", "150", kSecondPresetKey});
              }))
      << Heard() << Log();

  ASSERT_TRUE(gear_.Open());
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(Type("F12"));
  EXPECT_TRUE(WaitPatiently([&] { return (gear_.OutConnected() && gear_.InConnected()) || ended(); }) &&
              !ended())
      << Log();
  EXPECT_TRUE(HearingAfter(kStart, {0xC0, 0})) << Heard() << Log();
}

TEST_F(ShowByMIDIOnJack, AKnobLearntFromTheGearFollowsItAndKeepsItsMappingAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  const std::string dialog = OpenQuickMIDIMap();
  ASSERT_FALSE(dialog.empty()) << Log();
  // "Auto learn" is on for an unmapped port while MIDI input runs: the first controller fills the dialog
  // and accepts it.
  WindowAnswerer windows(server_, program_->Pid());
  ASSERT_TRUE(WaitPatiently([&] {
    Send({0xB0, kLearntCC, 3});
    return !windows.Shown(dialog) || program_->Ended();
  }));
  EXPECT_TRUE(HearingAfter(Frequency(3), {0xB0, kLearntCC, 3})) << Heard() << Log();
  const std::string low = Panel();
  EXPECT_TRUE(HearingAfter(Frequency(4), {0xB0, kLearntCC, 4})) << Heard() << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Panel() != low; }));

  const std::string saved = Saved();
  EXPECT_THAT(saved, testing::ContainsRegex("<MIDI-mapping uid=\"10\" cpid=\"1\" chan=\"0\" type=\"0\" "
                                            "source=\"1\" index=\"7\""))
      << saved;
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(Frequency(4)));
  EXPECT_TRUE(HearingAfter(Frequency(3), {0xB0, kLearntCC, 3})) << Heard() << Log();
}

// While the power is off MIDI input is closed and "Auto learn" cannot listen: the controller is chosen by
// hand, and the mapping follows the gear once the power is on.
TEST_F(ShowByMIDIOnJack, AKnobMappedWhileThePowerIsOffFollowsTheGearOncePowered) {
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/><CORE-AutoPowerOnLoad "
      "bool=\"0\"/><MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
      "feedback=\"none\"/></MIDI-miDeviceMap>");
  ASSERT_NO_FATAL_FAILURE(Start(kStart, false));
  ASSERT_TRUE(Ready()) << Log();
  const std::string dialog = OpenQuickMIDIMap();
  ASSERT_FALSE(dialog.empty()) << Log();
  // From the mapping type to the controller number, down to "#007 - Volume", and Enter for "Ok".
  std::vector<std::string> keys{"Tab", "Tab", "Tab"};
  keys.insert(keys.end(), kLearntCC, "Down");
  keys.push_back("Return");
  ASSERT_TRUE(AnsweredWith(dialog, keys)) << Log();

  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(Hearing(kStart)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || program_->Ended(); })) << Log();
  EXPECT_TRUE(HearingAfter(Frequency(3), {0xB0, kLearntCC, 3})) << Heard() << Log();
  EXPECT_THAT(Saved(), testing::ContainsRegex("<MIDI-mapping uid=\"10\" cpid=\"1\" chan=\"0\" type=\"0\" "
                                              "source=\"1\" index=\"7\""));
}

// Two flicks of a jog wheel mapped to the frequency knob, out of the middle zone and back and out again
// within one cycle: each steps by a 127th of the knob's range, the second from the first, which the engine
// has not reached yet (a post for now lies one output latency ahead). The flicks are sent again only while a
// recording begun well after them still hears the tone unchanged: they never came in.
TEST_F(ShowByMIDIOnJack, TwoQuickFlicksOfAJogWheelEachStep) {
  std::ofstream(Path()) << TonePresetsSong(
      "<MIDI-mapping uid=\"10\" cpid=\"1\" chan=\"0\" type=\"8\" source=\"1\" index=\"21\" />", "");
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  const double step = (22050.0 - 5.0) / 127.0;
  using Clock = std::chrono::steady_clock;
  Clock::time_point sent{}, recorded{};
  bool first = true;
  const bool changed = WaitPatiently([&] {
    if (first || recorded - sent > std::chrono::seconds(1)) {
      gear_.Send({{0xB0, 21, 100}, {0xB0, 21, 64}, {0xB0, 21, 100}});
      sent = Clock::now();
      first = false;
    }
    recorded = Clock::now();
    tape_.reset();
    tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    heard_.reset();
    WaitFor([&] { return (heard_ = tape_->Tone()).has_value() || program_->Ended(); });
    return (heard_ && std::abs(heard_->first - kStart) > step / 2) || program_->Ended();
  });
  ASSERT_TRUE(changed && heard_) << Heard() << Log();
  // A tape made while the tone changed hears a mix of the two: the tone is taken once two tapes agree.
  ASSERT_TRUE(WaitPatiently([&] {
                const std::optional<std::pair<double, double>> before = heard_;
                tape_.reset();
                tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
                heard_.reset();
                WaitFor([&] { return (heard_ = tape_->Tone()).has_value() || program_->Ended(); });
                return (heard_ && before && std::abs(heard_->first - before->first) < 4.0) ||
                       program_->Ended();
              }) &&
              heard_)
      << Heard() << Log();
  EXPECT_NEAR(heard_->first, kStart + 2 * step, 4.0) << Log();
}

// A snapshot stored from the scene's snapshot popup over a recalled preset, recalled there by a click after
// another, is saved with the song and recalled by program change after a restart. The popup, shown with its
// key right after the start, stays until it is closed.
TEST_F(ShowByMIDIOnJack, ASnapshotStoredAndRecalledFromItsPopupIsSavedAndBackAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  const std::string popup = ShowSnapshots();
  ASSERT_FALSE(popup.empty()) << Log();

  ASSERT_TRUE(HearingAfter(kSecondPreset, {0xC0, 1})) << Heard() << Log();
  // The second record is empty: "Recall" is disabled, "Store" the first enabled entry. The menu goes before
  // its command runs: the next program change waits until the engine has taken the scene.
  const size_t done = LogCount("[OK] LAZY PROCESS SUCCESS");
  ASSERT_TRUE(ChooseForRecord(popup, 1, 0)) << Log();
  ASSERT_TRUE(
      WaitPatiently([&] { return LogCount("[OK] LAZY PROCESS SUCCESS") > done || program_->Ended(); }) &&
      !program_->Ended())
      << Log();
  ASSERT_TRUE(HearingAfter(kStart, {0xC0, 0})) << Heard() << Log();
  // The program changes sent on every poll have all left the gear before the records are clicked.
  ASSERT_TRUE(WaitPatiently([&] { return gear_.Sent() || program_->Ended(); })) << Log();
  // A click recalls a record other than the current one; one that a program change still on its way
  // overtook is recalled again by a click on the other record and back.
  EXPECT_TRUE(Hearing(kSnapshot, [&] { ClickIn(server_, popup, RecordX(0), kRecordY); })) << Heard() << Log();
  bool first = true;
  EXPECT_TRUE(Hearing(kSecondPreset,
                      [&] {
                        if (!first) ClickIn(server_, popup, RecordX(0), kRecordY);
                        ClickIn(server_, popup, RecordX(1), kRecordY);
                        first = false;
                      }))
      << Heard() << Log();
  EXPECT_EQ(Window("^Scene Snapshots "), popup);

  ASSERT_TRUE(HearingAfter(kStart, {0xC0, 0})) << Heard() << Log();
  // The stored snapshot holds the whole scene, the master's state first, and the tone's at 660 Hz.
  const std::string saved = Saved();
  const size_t stored = saved.find(" sid=\"1\"");
  ASSERT_NE(stored, std::string::npos) << saved;
  const std::string snapshot = saved.substr(stored, saved.find("</scene-snapshot>", stored) - stored);
  EXPECT_THAT(snapshot,
              testing::ContainsRegex("<preset name=\"\" uid=\"10\">[^/]*<pdata value=\"-24[^\"]*\" */>"
                                     "[^/]*<pdata value=\"660"))
      << snapshot;
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  EXPECT_TRUE(HearingAfter(kSecondPreset, {0xC1, 1})) << Heard() << Log();
  EXPECT_TRUE(HearingAfter(kSnapshot, {0xC1, 0})) << Heard() << Log();
}

// The set steps to its second song by the gear's controller while a note played through the first song's
// MIDI gear module to the gear still sounds there: the switch leaves no note hanging, and the second song's
// program changes recall its own presets as soon as it plays.
TEST_F(ShowByMIDIOnJack, ASwitchByMIDILeavesNoNoteHangingAndTheNextSongListens) {
  WriteConfiguration(kGearBothWays);
  // The first song forwards the first channel's notes through a MIDI gear module to the first output; the
  // second song's high preset is higher.
  const std::string one = ForwardingSong();
  std::string two = Song();
  two.replace(two.find("value=\"660\""), 11, "value=\"880\"");
  std::ofstream(folder_ / "one.kdl") << one;
  std::ofstream(folder_ / "two.kdl") << two;
  std::ofstream(folder_ / "show.kds")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
      << LiveFile(folder_ / "one.kdl") << LiveFile(folder_ / "two.kdl")
      << "</live-files><mappings mode=\"0\"><MIDI-mappings><MIDI-mapping uid=\"none\" cpid=\"22\" "
         "chan=\"0\" type=\"0\" source=\"1\" index=\"20\"/></MIDI-mappings><keyboard-mappings/>"
         "</mappings></KDS-document>";
  program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "show.kds").string()},
                   folder_ / "program.txt");
  ASSERT_TRUE(Hearing(kStart)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] {
    return (gear_.OutConnected() && gear_.InConnected()) || program_->Ended();
  })) << Log();

  using Bytes = std::vector<uint8_t>;
  const Bytes note_on{0x90, 60, 100};
  ASSERT_TRUE(CameBack(note_on)) << Log();
  // The caption names the song, before the set's.
  const auto current = [&](const char* song) {
    return server_.Run({"sh", "-c",
                        "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF ' - " + song +
                            " (show.kds)'"}) == 0;
  };
  ASSERT_TRUE(WaitPatiently([&] {
    Send({0xB0, 20, 1});
    return current("two.kdl") || program_->Ended();
  })) << Log();

  // After the last note-on of the note, its note-off or the channel's all-notes-off.
  const auto released = [&] {
    const auto received = gear_.Received();
    const auto last = std::find(received.rbegin(), received.rend(), note_on);
    return std::any_of(received.rbegin(), last, [](const Bytes& message) {
      return (message.size() >= 2 && message[0] == 0x80 && message[1] == 60) ||
             (message.size() == 3 && message[0] == 0x90 && message[1] == 60 && message[2] == 0) ||
             (message.size() >= 2 && message[0] == 0xB0 && message[1] == 123);
    });
  };
  EXPECT_TRUE(WaitPatiently([&] { return released() || program_->Ended(); }) && released()) << Log();
  EXPECT_TRUE(HearingAfter(880.0, {0xC0, 1})) << Heard() << Log();
}

// Bursts of notes from the gear, each in one cycle of the server and with a program change that recalls the
// tone's other preset ahead of it, go through the song's MIDI gear module back to the gear: every note of
// a burst comes once, none twice. A cycle that the server overran (no client here has real-time rights)
// may lose what it carried, on the way in or out: a burst that met an overrun may come short, and the next
// goes with other velocities.
TEST_F(ShowByMIDIOnJack, BurstsOfNotesDuringPresetRecallsReachThePatchOnceEach) {
  WriteConfiguration(kGearBothWays);
  std::ofstream(Path()) << ForwardingSong();
  Start(kStart);
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || program_->Ended(); })) << Log();
  using Bytes = std::vector<uint8_t>;
  // The way through is open once a first note comes back.
  ASSERT_TRUE(CameBack({0x90, 20, 1})) << Log();

  constexpr int kBursts = 8, kNotes = 40;
  const auto note_on = [](int burst, int n) { return Bytes{0x90, uint8_t(30 + n), uint8_t(10 + burst)}; };
  int whole = 0, overran = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    std::vector<Bytes> messages{{0xC0, uint8_t(burst % 2 == 0 ? 1 : 0)}};
    for (int n = 0; n < kNotes; ++n) {
      messages.push_back(note_on(burst, n));
      messages.push_back({0x80, uint8_t(30 + n), 64});
    }
    const uint64_t xruns = gear_.Xruns();
    gear_.Send(std::move(messages));
    const auto heard = [&] {
      const auto received = gear_.Received();
      return std::count_if(received.begin(), received.end(), [&](const Bytes& m) {
        return m.size() == 3 && m[0] == 0x90 && m[2] == 10 + burst;
      });
    };
    const bool came = WaitFor([&] { return heard() >= kNotes || program_->Ended(); }, 10.0);
    if (came && heard() == kNotes) ++whole;
    if (gear_.Xruns() != xruns)
      ++overran;
    else
      EXPECT_TRUE(came) << "burst " << burst << ": " << heard() << " of " << kNotes << " notes" << Log();
  }
  // Whatever came late has come.
  ASSERT_TRUE(CameBack(note_on(kBursts, 0))) << Log();
  const auto received = gear_.Received();
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int n = 0; n < kNotes; ++n)
      EXPECT_LE(std::count(received.begin(), received.end(), note_on(burst, n)), 1)
          << "burst " << burst << ", note " << n;
  }
  EXPECT_GT(whole, 0) << overran << " bursts met an overrun";
  std::printf("%d of %d bursts whole, %d met an overrun\n", whole, kBursts, overran);
}

// The tone's song with a MIDI gear module that sends to the first output on its first channel, and the MIDI
// keyboard locked on it.
std::string LockedKeyboardSong() {
  std::string song = ForwardingSong();
  const size_t forward = song.find("<MIDI-mapping uid=\"11\"");
  song.erase(forward, song.find("/>", forward) + 2 - forward);
  song.replace(song.find("kbd-lock=\"none\""), 15, "kbd-lock=\"11\"");
  return song;
}

// The MIDI keyboard, on the gear's second channel, plays the gear module the song locks it on; saved, the
// song keeps the lock.
TEST_F(ShowByMIDIOnJack, TheMIDIKeyboardPlaysTheModuleTheSongLocksItOnAndTheLockIsSaved) {
  WriteConfiguration(std::string(kGearBothWays) + "<MIDI-KeyboardINchannel uint=\"1\"/>");
  std::ofstream(Path()) << LockedKeyboardSong();
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || program_->Ended(); })) << Log();
  EXPECT_TRUE(PlayedBack({0x91, 62, 90})) << Log();
  EXPECT_THAT(Saved(), testing::HasSubstr("<MIDI-mappings kbd-lock=\"11\""));
}

// The MIDI keyboard chosen in the settings while the song's lock holds plays the locked module at once.
TEST_F(ShowByMIDIOnJack, AKeyboardChosenInTheSettingsPlaysTheModuleTheSongLocksItOn) {
  WriteConfiguration(kGearBothWays);
  std::ofstream(Path()) << LockedKeyboardSong();
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  ASSERT_TRUE(WaitReady(*program_)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || program_->Ended(); })) << Log();
  const auto opened = [&] { return LogCount("[OK] MIDI-IN DEVICE(S) OPENED"); };
  const size_t before = opened();
  const std::string screens = Window("^Screens \\[");
  ASSERT_FALSE(screens.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, screens, {"alt+c", "Return"})) << Log();
  WindowAnswerer windows(server_, program_->Pid());
  const std::string settings = windows.WaitForWindow("^Korvanda - Configuration$", [&] { return Ended(); });
  ASSERT_FALSE(settings.empty()) << Log();
  ClickIn(server_, settings, kMidiTab[0], kMidiTab[1]);
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/midi_sheet.png"});
  // From "(none)" two down: the first device's second channel.
  ClickIn(server_, settings, kKeyboardList[0], kKeyboardList[1]);
  Xdotool(server_, {"key", "--delay", "150", "Escape", "Down", "Down"});
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/midi_sheet_keyboard.png"});
  ASSERT_TRUE(AnsweredWith(settings, {"Return"})) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return opened() > before || program_->Ended(); })) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || program_->Ended(); })) << Log();
  EXPECT_TRUE(PlayedBack({0x91, 62, 90})) << Log();
}

}  // namespace
// Three gears, two of them unplugged while the power is off: the power-on names each of the two on both
// sides, and the log window that comes up shows the error of the input and, below it, the one of the output.
TEST_F(ShowByMIDIOnJack, TwoOfThreeGearsGoneAreEachNamedAndTheLogWindowShowsBothSides) {
  JackMidiGear second, third;
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(third.Open());
  const std::string names[] = {"gear", second.Name(), third.Name()};
  std::string inputs, outputs;
  for (const std::string& name : names) {
    inputs +=
        "<MIDI-device name=\"" + name + ":out\" active_sense=\"0\" routing=\"none\" feedback=\"none\"/>";
    outputs += "<MIDI-device name=\"" + name + ":in\"/>";
  }
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/><MIDI-miDeviceMap>" + inputs +
      "</MIDI-miDeviceMap><MIDI-moDeviceMap>" + outputs + "</MIDI-moDeviceMap>");
  ASSERT_NO_FATAL_FAILURE(Start(kStart));
  const auto ended = [&] { return program_->Ended(); };
  const auto all_connected = [&] {
    return gear_.InConnected() && second.OutConnected() && second.InConnected() && third.OutConnected() &&
           third.InConnected();
  };
  ASSERT_TRUE(WaitPatiently([&] { return all_connected() || ended(); }) && !ended()) << Log();
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return (!gear_.OutConnected() && !gear_.InConnected()) || ended(); }))
      << Log();
  second.Close();
  third.Close();

  ASSERT_TRUE(Type("F12"));
  for (const std::string& gone : {names[1], names[2]}) {
    EXPECT_TRUE(
        LogSays("[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"" + gone + ":out\" (NO LONGER PRESENT)"))
        << Log();
    EXPECT_TRUE(
        LogSays("[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"" + gone + ":in\" (NO LONGER PRESENT)"))
        << Log();
  }
  // A side with a device that failed stays closed, the gear that is there included.
  EXPECT_TRUE(WaitPatiently([&] { return (!gear_.OutConnected() && !gear_.InConnected()) || ended(); }))
      << Log();

  // The errors are written in red: the window shows two red groups of lines, the input's and the
  // output's, with the lines between them.
  std::string window;
  ASSERT_TRUE(WaitPatiently([&] { return !(window = Window("^Error log$")).empty() || ended(); }) && !ended())
      << Log();
  const auto red_groups = [&] {
    const auto [width, height] = WindowSize(server_, window);
    const std::string pixels = WindowPixels(server_, window, 0, 0, width, height);
    if (width <= 0 || pixels.size() < static_cast<size_t>(width) * height * 3) return 0;
    int groups = 0, plain_rows = 1000;
    for (int y = 0; y < height; ++y) {
      bool red = false;
      for (int x = 0; x < width && !red; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
        red = p[0] > 200 && p[1] < 130 && p[2] < 130;
      }
      if (red && plain_rows >= 8) ++groups;  // a line of text without red between: a group of its own
      plain_rows = red ? 0 : plain_rows + 1;
    }
    return groups;
  };
  EXPECT_TRUE(WaitPatiently([&] { return red_groups() >= 2 || ended(); }) && !ended()) << red_groups();
  if (const char* shots = getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/log_window_midi.png"});
}

}  // namespace kd::test
