// A show with a live-set of three songs in the real program: MIDI gear on a private jackd and keys typed on
// a private X server move through the songs, directly or by a validation, and each song starts powered and
// in the mode of the one before; a song whose file is gone is skipped while the current one plays on; a long
// run of switches leaves the resident memory where it was.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/base/log_reader.h"
#include "support/midi/jack_midi_gear.h"
#include "support/platform/resident_memory.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr const char* kSongs[] = {"one.kdl", "two.kdl", "three.kdl"};
constexpr uint8_t kSelectCC = 20;    // "Live-set Select" takes the controller's value as the song
constexpr uint8_t kValidateCC = 21;  // "Live-set Validate" switches on 127
// The keys of the set, at their calibrated cells of the first letter row: next, previous, validate.
constexpr char kNextKey[] = "q", kPreviousKey[] = "w", kValidateKey[] = "e";

// The program's own resident memory: its heap and stacks (RssAnon). The sound servers' shared segments
// (RssShmem, about 100 MB of locked JACK memory while the MIDI client is open) come and go with the clients
// that each power-on makes, and say nothing of the program. The heap may move by allocator pages and the
// log window's lines between two quiet moments; a leaked live file (modules, panels, buffers) per switch
// would pass this margin many times over in 100 switches.
constexpr long kResidentMarginKiB = 4 * 1024;

// The two global ports, and the converters of their mappings.
constexpr uint32_t kSelectPort = 22, kValidatePort = 23;
constexpr uint32_t kLinear = 0, kSwitch = 4;

// A controller of the first input's first channel driving a global port.
std::string MIDIMapping(uint32_t port, uint32_t converter, uint8_t controller) {
  return "<MIDI-mapping uid=\"none\" cpid=\"" + std::to_string(port) + "\" chan=\"0\" type=\"" +
         std::to_string(converter) + "\" source=\"1\" index=\"" + std::to_string(controller) + "\"/>";
}

class LiveSetShowOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(jack_.Start());
    // Open before the program starts, so that its device scan finds the gear.
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-show-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    for (const char* song : kSongs) fs::copy_file(ExamplesFolder() / "demo.kdl", folder_ / song);
    CalibrateLetterKeys();
    Configure();
  }
  // The first sound card and the gear's input, with the further entries.
  static void Configure(const std::string& entries = {}) {
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>" +
        entries);
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  // The set of the three songs in direct-select (mode 0) or free-select mode (1).
  fs::path WriteSet(uint32_t mode) {
    std::string files;
    for (const char* song : kSongs) files += LiveFile(folder_ / song);
    const std::string cc =
        MIDIMapping(kSelectPort, kLinear, kSelectCC) + MIDIMapping(kValidatePort, kSwitch, kValidateCC);
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>" << files
        << "</live-files><mappings mode=\"" << mode << "\"><MIDI-mappings>" << cc
        << "</MIDI-mappings><keyboard-mappings>"
        << "<key-mapping x=\"3\" y=\"1\" type=\"9\" value=\"1\" cpid=\"22\"/>"
        << "<key-mapping x=\"4\" y=\"1\" type=\"10\" value=\"1\" cpid=\"22\"/>"
        << "<key-mapping x=\"5\" y=\"1\" type=\"14\" cpid=\"23\"/>"
        << "</keyboard-mappings></mappings></KDS-document>";
    return set;
  }

  // A song's own keys: a switch of the Scene Snapshots port in the next key's cell, and a step of it on a
  // key of its own.
  static void WithOwnKeys(const fs::path& song) {
    std::string text = ReadFile(song);
    const std::string end = "</KD-data-section>";
    const size_t at = text.find(end);
    ASSERT_NE(at, std::string::npos);
    text.insert(
        at,
        "<keyboard-mappings focus-lock=\"none\"><key-map type=\"0\" id=\"0\" parent=\"0\" name=\"Root\">"
        "<key-mapping x=\"3\" y=\"1\" type=\"14\" value=\"0\" cpid=\"11\"/>"
        "<key-mapping x=\"6\" y=\"1\" type=\"9\" value=\"1\" cpid=\"11\"/>"
        "</key-map></keyboard-mappings>");
    std::ofstream(song) << text;
  }

  // Starts the program on the set, powered and in edit mode, and waits for the first song to sound.
  void Start(uint32_t mode) {
    const fs::path set = WriteSet(mode);
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", set.string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(Loaded(0)) << Log();
    ASSERT_TRUE(Sounding()) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected(); })) << Log();
  }

  std::string Log() const {
    Program& program = const_cast<Program&>(*program_);
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "midi_log.xml") +
           program.Output() +
           (program.Ended() ? "\nended with " + std::to_string(program.Wait().value_or(-1)) : std::string());
  }

  // The song's file name is in the main window's caption, before the set's. The titles are compared as
  // plain text: xdotool's patterns are basic regular expressions, in which "\\(" opens a group.
  bool Current(int song) const {
    const std::string caption = std::string(" - ") + kSongs[song] + " (show.kds)";
    return server_.Run({"sh", "-c",
                        "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF '" + caption + "'"}) == 0;
  }
  // A search can also fail for a moment while a window comes or goes (a display's message): asked again.
  bool Still(int song) const {
    return WaitPatiently([&] { return Current(song); });
  }
  // Asked once a poll: a search can fail while the program's windows change.
  bool Loaded(int song) const {
    bool loaded = false;
    WaitPatiently([&] { return (loaded = Current(song)) || const_cast<Program&>(*program_).Ended(); });
    return loaded;
  }
  // A fresh recording hears the tone: the song plays, powered. The step, if any, is taken on every poll.
  bool Sounding(const std::function<void()>& step = {}) {
    tape_.reset();
    tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] {
             if (step) step();
             return (tone = tape_->Tone()).has_value() || program_->Ended();
           }) &&
           tone && std::abs(tone->first - 444.0) < 4.0;
  }

  // The gear writes a message into one cycle of the sound server, and the program's client reads it in that
  // cycle or never: on a loaded machine the client, without real-time rights here, misses some of its 2.7 ms
  // turns, and a message sent once is lost now and then. A message whose effect a test waits for is sent
  // again on every poll until the effect shows.
  void SendCC(uint8_t number, uint8_t value) { gear_.Send({{0xB0, number, value}}); }
  // The messages, sent again until the song is current. The answer is the poll's own: a second search could
  // fail while the new song's windows come.
  bool SendUntilCurrent(int song, const std::vector<std::vector<uint8_t>>& messages) {
    bool current = false;
    WaitPatiently([&] {
      gear_.Send(messages);
      return (current = Current(song)) || program_->Ended();
    });
    return current;
  }
  // A selection by MIDI names the song (one that comes while a switch is still on its way is ignored, by
  // design; the same value again changes nothing).
  bool SelectByMIDI(int song) {
    return SendUntilCurrent(song, {{0xB0, kSelectCC, static_cast<uint8_t>(song)}});
  }
  // In free-select mode, the selection and its validation: a validation of the song that plays loads
  // nothing, and one during the switch is ignored.
  bool ValidateByMIDI(int song) {
    return SendUntilCurrent(song, {{0xB0, kSelectCC, static_cast<uint8_t>(song)}, {0xB0, kValidateCC, 127}});
  }
  // A load opens the MIDI inputs and installs the set's mappings only after the song sounds: a controller
  // sent earlier reaches no mapping. Its last log line (written behind the work) and the gear's connection
  // tell that the load is listening.
  bool Listening(int loads) {
    return WaitPatiently([&] { return LiveSetMappingsInstalled() >= loads && gear_.OutConnected(); });
  }
  // The caption changes while the song is still loading, and keys typed before the switch has installed the
  // set's mappings again are not heard: the switch has finished once that load (the set's own counts as the
  // first) listens, and the song sounds.
  bool Settled(int song, int loads) { return Loaded(song) && Listening(loads) && Sounding(); }
  // Types a key into the program's window that takes the keyboard (a screen, in edit mode).
  bool Type(const char* key) { return TypeInto(server_, program_->Pid(), ".", {key}); }
  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  int tapes_ = 0;
};

TEST_F(LiveSetShowOnJack, DirectSelectionByMIDIAndByKeyKeepsPowerAndMode) {
  ASSERT_NO_FATAL_FAILURE(Start(0));

  // Keys step through the set: they act in edit mode only, so a key that works after a switch shows that
  // the new song came up in edit mode too.
  ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Settled(1, 2)) << Log();
  ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Settled(2, 3)) << Log();
  ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Settled(1, 4)) << Log();
  ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Settled(0, 5)) << Log();

  // The controller's value is the song.
  ASSERT_TRUE(SelectByMIDI(2)) << Log();
  EXPECT_TRUE(Sounding()) << Log();
  ASSERT_TRUE(SelectByMIDI(1)) << Log();
  EXPECT_TRUE(Settled(1, 7)) << Log();

  // The third song's file is gone: selecting it loads nothing, the second song plays on, and the set still
  // switches afterwards.
  fs::remove(folder_ / kSongs[2]);
  SendCC(kSelectCC, 2);
  EXPECT_TRUE(Sounding()) << Log();
  EXPECT_TRUE(Still(1));
  ASSERT_TRUE(SelectByMIDI(0)) << Log();
  EXPECT_TRUE(Sounding()) << Log();

  const std::optional<LogContents> contents = ReadLogFile(DataFolder() / "error_log.xml");
  ASSERT_TRUE(contents);
  for (const LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
}

// The second song's file is cut short, as a copy that broke off: selecting it loads nothing, the notice
// names it, the first song plays on, and the set's controller still switches afterwards.
TEST_F(LiveSetShowOnJack, ASongThatCannotBeReadLeavesTheCurrentOnePlaying) {
  const fs::path broken = folder_ / kSongs[1];
  const std::string text = ReadFile(broken);
  std::ofstream(broken, std::ios::trunc) << text.substr(0, text.size() / 2);
  ASSERT_NO_FATAL_FAILURE(Start(0));
  const auto refused = [] {
    return ReadFile(DataFolder() / "error_log.xml").find("[ERROR] COULDN'T LOAD FILE") != std::string::npos;
  };
  ASSERT_TRUE(WaitPatiently([&] {
                SendCC(kSelectCC, 1);
                return WaitFor(refused, 1.0) || program_->Ended();
              }) &&
              refused())
      << Log();
  EXPECT_TRUE(WaitPatiently([] {
    return ReadFile(DataFolder() / "error_log.xml").find("File load error: two.kdl") != std::string::npos;
  })) << Log();
  EXPECT_TRUE(Sounding()) << Log();
  EXPECT_TRUE(Still(0));
  ASSERT_TRUE(SelectByMIDI(2)) << Log();
  EXPECT_TRUE(Settled(2, 2)) << Log();
}

// On stage the screens carry the songs: a switch in edit mode changes the song under them and never brings
// the main window with its patch bay up in their place, however briefly.
TEST_F(LiveSetShowOnJack, SwitchesInEditModeLeaveTheScreensUp) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  std::atomic<bool> done{false};
  std::string shown;  // the titles of the main window while it was up
  std::thread watch([&] {
    while (!done) {
      const std::string titles =
          server_.Output({"sh", "-c",
                          "xdotool search --onlyvisible --pid " + std::to_string(program_->Pid()) +
                              " --name . getwindowname %@ 2>/dev/null | grep -F '(show.kds)'"});
      if (shown.size() < 2000) shown += titles;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  int loads = 1;
  for (const int song : {1, 2, 0}) {
    EXPECT_TRUE(SelectByMIDI(song)) << song << Log();
    EXPECT_TRUE(Settled(song, ++loads)) << song << Log();
  }
  done = true;
  watch.join();
  EXPECT_EQ(shown, "");
  EXPECT_FALSE(VisibleWindow(server_, program_->Pid(), "^Screen Container$").empty());
}

// The two steps forward may come within one audio block of the engine (8192 frames, 186 ms, here): the
// second steps on from the first even before the engine has delivered it.
TEST_F(LiveSetShowOnJack, FreeSelectionWaitsForTheValidation) {
  ASSERT_NO_FATAL_FAILURE(Start(1));

  // Two steps forward only pre-select the third song: the first plays on without a break until the
  // validation.
  ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Type(kNextKey));
  EXPECT_TRUE(Sounding()) << Log();
  EXPECT_TRUE(Still(0));
  ASSERT_TRUE(Type(kValidateKey));
  // The same by MIDI, once the second load listens: the selection, sent all the while the third song is
  // heard, only pre-selects.
  ASSERT_TRUE(Settled(2, 2)) << Log();
  EXPECT_TRUE(Sounding([&] { SendCC(kSelectCC, 0); })) << Log();
  EXPECT_TRUE(Still(2));
  ASSERT_TRUE(ValidateByMIDI(0)) << Log();
  EXPECT_TRUE(Sounding()) << Log();
}

// Each song brings its own keys, one of them in the next key's cell: every load puts the set's three keys
// back over them. Past the last song and before the first the keys stay on the song at that end, and turn
// back from there at the first press. In patch mode the keys are not heard, and the next press in edit
// mode steps on from the song that plays.
TEST_F(LiveSetShowOnJack, TheSetsKeysStepThroughTheSongsAndStopAtBothEnds) {
  for (const char* song : kSongs) WithOwnKeys(folder_ / song);
  ASSERT_NO_FATAL_FAILURE(Start(0));
  int loads = 1;
  for (const int song : {1, 2}) {
    ASSERT_TRUE(Type(kNextKey));
    ASSERT_TRUE(Settled(song, ++loads)) << song << Log();
  }
  // Three presses on the last song: the previous key's first press then leaves it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Settled(1, ++loads)) << Log();
  ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Settled(0, ++loads)) << Log();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Settled(1, ++loads)) << Log();

  // Patch mode: five presses change nothing. Back in edit mode, one press goes on to the third song.
  ASSERT_TRUE(Type("Tab"));
  ASSERT_TRUE(WaitPatiently([&] { return !VisibleWindow(server_, program_->Pid(), "(show.kds)").empty(); }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Type("Tab"));
  ASSERT_TRUE(WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "(show.kds)"); }));
  ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Settled(2, ++loads)) << Log();
  EXPECT_TRUE(Still(2));
}

// In free-select mode the steps past the last song pre-select the last one, and its validation loads it.
// A validation of the song that plays loads nothing, and the validate key's next press still validates.
TEST_F(LiveSetShowOnJack, StepsPastTheLastSongPreselectItForTheValidation) {
  for (const char* song : kSongs) WithOwnKeys(folder_ / song);
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(Type(kValidateKey));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Type(kNextKey));
  ASSERT_TRUE(Type(kValidateKey));
  ASSERT_TRUE(Settled(2, 2)) << Log();
  ASSERT_TRUE(Type(kPreviousKey));
  ASSERT_TRUE(Type(kValidateKey));
  ASSERT_TRUE(Settled(1, 3)) << Log();
}

TEST_F(LiveSetShowOnJack, AHundredSwitchesLeaveTheResidentMemoryFlat) {
  // Every switch stops the engine at the end of its block: with blocks of 2048 frames rather than 8192 the
  // hundred switches wait half a minute less for them. The address sanitizer's slower engine keeps the long
  // blocks, and its two dozen switches lose little to them.
#if !defined(__SANITIZE_ADDRESS__)
  Configure("<MME-LWPbsize uint=\"2048\"/>");
#endif
  ASSERT_NO_FATAL_FAILURE(Start(0));
  int song = 0;
  const auto next = [&] {
    song = (song + 1) % 3;
    return SelectByMIDI(song);
  };
  // Warm-up: every song loaded a few times, so that caches and pools have their size.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(next()) << i << Log();
  // Read after every switch. While a switch is on its way the window's pictures hold blocks of megabytes
  // for a moment, which a reading may catch: the least of the first ten readings and of the last ten are
  // compared, which a leak raises as it raises every reading.
  std::vector<long> readings;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed blocks back in its quarantine, so the resident size grows whatever the
  // program frees; there its leak check at the end stands for this one, and two dozen switches, each song
  // loaded eight times over, give it every path a switch takes.
  constexpr int kSwitches = 24;
#else
  constexpr int kSwitches = 100;
#endif
  for (int i = 0; i < kSwitches; ++i) {
    ASSERT_TRUE(next()) << i << Log();
    readings.push_back(ResidentAnonymousKiB(program_->Pid()));
  }
  const long before = *std::min_element(readings.begin(), readings.begin() + 10);
  const long after = *std::min_element(readings.end() - 10, readings.end());
  ASSERT_GT(before, 0);
  RecordProperty("resident_before_kib", static_cast<int>(before));
  RecordProperty("resident_after_kib", static_cast<int>(after));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(after - before, kResidentMarginKiB) << before << " KiB before, " << after << " KiB after";
#endif
  EXPECT_TRUE(Sounding()) << Log();

  // The show ends cleanly.
  kill(program_->Pid(), SIGTERM);
  EXPECT_EQ(program_->Wait(), 0) << Log();
}

}  // namespace
}  // namespace kd::test
