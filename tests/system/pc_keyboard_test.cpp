// The PC keyboard as an instrument in the real program: a key typed on a private X server plays a note into
// an External MIDI Gear, which a libjack client on a private jackd hears. A held key plays once however long
// its repeats run, and its release ends the note; a note held while the program loses the keyboard, or while
// the show moves on to another song, ends too, and the new song's key plays its own note.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/base/log_reader.h"
#include "support/midi/jack_midi_gear.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kNoteKey[] = "q";   // at its calibrated cell of the first letter row, column 3
constexpr uint8_t kSelectCC = 20;  // "Live-set Select" takes the controller's value as the song
constexpr uint32_t kSelectPort = 22;
// A note mapping posts its note on the first MIDI channel with velocity 64.
constexpr uint8_t kNoteOn = 0x90, kNoteOff = 0x80, kVelocity = 64;

// The tone to the first output (so that a tape tells the song plays), and a gear on the first MIDI output
// device and channel whose MIDI input the key plays with the note.
std::string Song(uint8_t note) {
  return R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><file-info><title base64="" />
<author base64="" /><creation date="2026-12-30" /><comments base64="" /></file-info><patch>
<connections inputs="00000000000000000000000000000000" in_offset="0" outputs="11000000000000000000000000000000"
 out_offset="0" /><module-list><module type="MASTER" cname="MASTMUSE" />
<module uid="10" type="INTERNAL" cname="SINTESTGEN1" uname="Tone" cuid="0" iports="0" oports="1" cports="2"
 nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="120" y="60" />
<module uid="11" type="INTERNAL" cname="EXTMIDIGEAR" uname="Gear" cuid="0" iports="0" oports="0" cports="175"
 nports="1" wrapper="0" version_hi="1" version_lo="1" exec_weight="0" pmode="0" x="300" y="60" /></module-list>
<patch-links><patch-link src_uid="0" spin="0" dest_uid="10" dpin="0" /><patch-link src_uid="0" spin="1"
 dest_uid="10" dpin="0" /></patch-links><clock-links masterclk="0" /></patch><KD-data-section>
<monitors count="1"><monitor width="6" height="12" screens="10000000" active="0">
<module-gui uid="10" screen="0" x="0" y="0" /><module-gui uid="11" screen="0" x="0" y="3" /></monitor></monitors>
<keyboard-mappings kbd-type="1" focus-lock="none"><key-map id="0" parent="0" type="0" name="Main">
<key-mapping x="3" y="1" type="7" value=")" +
         std::to_string(note) + R"(" uid="11" npid="0" />
</key-map></keyboard-mappings><control-focus uid="none" /></KD-data-section></KDL-document>
)";
}

class PCKeyboardOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-pckeys-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "one.kdl") << Song(60);
    std::ofstream(folder_ / "two.kdl") << Song(62);
    EmptyUserFolder();
    CalibrateLetterKeys();
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<MIDI-moDeviceMap><MIDI-device name=\"gear:in\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-moDeviceMap>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>");
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      Xdotool(server_, {"keyup", kNoteKey});
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  // The set of the two songs, switched at once by the controller.
  fs::path WriteSet() {
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << LiveFile(folder_ / "one.kdl") << LiveFile(folder_ / "two.kdl")
        << "</live-files><mappings mode=\"0\"><MIDI-mappings><MIDI-mapping uid=\"none\" cpid=\""
        << kSelectPort << "\" chan=\"0\" type=\"0\" source=\"1\" index=\"" << int(kSelectCC)
        << "\"/></MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
    return set;
  }

  // Starts the program on the file, powered and in edit mode, and waits until the song sounds and its
  // gear is connected.
  void Start(const fs::path& file) {
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", file.string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(Sounding()) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || program_->Ended(); })) << Log();
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "midi_log.xml") +
           program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  bool Sounding() {
    tape_.reset();
    tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] { return (tone = tape_->Tone()).has_value() || program_->Ended(); }) && tone &&
           std::abs(tone->first - 444.0) < 4.0;
  }
  // The program's visible window that takes the keyboard (a screen, in edit mode), given the focus.
  bool Activate() { return kd::test::FocusOn(server_, program_->Pid(), "."); }
  // The key goes down or up on whatever window has the keyboard.
  void Key(const char* action) { Xdotool(server_, {action, kNoteKey}); }

  std::vector<Bytes> Heard() { return gear_.Received(); }
  // The place of the first message from `from` on that is `message`, or none.
  std::optional<size_t> Find(const Bytes& message, size_t from = 0) {
    const std::vector<Bytes> heard = Heard();
    for (size_t i = from; i < heard.size(); ++i)
      if (heard[i] == message) return i;
    return std::nullopt;
  }
  bool HeardFrom(const Bytes& message, size_t from = 0) {
    return WaitPatiently([&] { return Find(message, from).has_value() || program_->Ended(); }) &&
           Find(message, from).has_value();
  }
  // The key pressed, again until the gear hears the note: a press that comes while the song still starts
  // up comes before its mapping listens. A press that played is then held; one that did not is let go.
  bool PressUntilHeard(uint8_t note) {
    const size_t from = gear_.ReceivedCount();
    return WaitPatiently([&] {
             if (Find({kNoteOn, note, kVelocity}, from)) return true;
             Key("keyup");
             Activate();
             Key("keydown");
             return WaitFor([&] {
                      return Find({kNoteOn, note, kVelocity}, from).has_value();
                    }) ||
                    program_->Ended();
           }) &&
           Find({kNoteOn, note, kVelocity}, from).has_value();
  }
  size_t Count(const Bytes& message, size_t from = 0) {
    const std::vector<Bytes> heard = Heard();
    return std::count(heard.begin() + std::min(from, heard.size()), heard.end(), message);
  }

  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true, .key_repeat = true}};
  fs::path folder_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  int tapes_ = 0;
};

TEST_F(PCKeyboardOnJack, AHeldKeyPlaysOnceAndItsReleaseEndsTheNote) {
  ASSERT_NO_FATAL_FAILURE(Start(folder_ / "one.kdl"));
  const size_t from = gear_.ReceivedCount();
  ASSERT_TRUE(PressUntilHeard(60)) << Log();
  // Held long enough for the server's auto-repeat to start (660 ms) and run a while: the repeats play
  // nothing more.
  const size_t on = *Find({kNoteOn, 60, kVelocity}, from);
  usleep(2'000'000);
  Key("keyup");
  ASSERT_TRUE(HeardFrom({kNoteOff, 60, kVelocity}, on)) << Log();
  EXPECT_EQ(Count({kNoteOn, 60, kVelocity}, on), 1u);
  EXPECT_EQ(Count({kNoteOff, 60, kVelocity}, on), 1u);
}

TEST_F(PCKeyboardOnJack, ANoteHeldWhileTheKeyboardMovesToAnotherWindowEndsOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(folder_ / "one.kdl"));
  ASSERT_TRUE(PressUntilHeard(60)) << Log();
  const size_t on = *Find({kNoteOn, 60, kVelocity});
  // Another program's window takes the keyboard while the key is down; the key comes up there.
  ServerProcess other;
  ASSERT_TRUE(other.Spawn({"xmessage", "another program"}, {"DISPLAY=" + server_.Display()}));
  ASSERT_TRUE(WaitPatiently([&] {
    return server_.Run({"xdotool", "search", "--sync", "--limit", "1", "--name", "^xmessage$",
                        "windowactivate", "--sync", "%1"}) == 0;
  }));
  EXPECT_TRUE(HeardFrom({kNoteOff, 60, kVelocity}, on)) << Log();
  Key("keyup");
  // Back in the program the key plays again, and the release elsewhere ended nothing more.
  ASSERT_TRUE(PressUntilHeard(60)) << Log();
  const size_t again = *Find({kNoteOn, 60, kVelocity}, on + 1);
  EXPECT_EQ(Count({kNoteOff, 60, kVelocity}, on), 1u);

  // The key still down, Tab takes the program from its screens to the patch bay, where the key comes up.
  const auto patch_bay_shown = [&] {
    return server_.Run({"sh", "-c",
                        "xdotool search --all --onlyvisible --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF 'one.kdl'"}) == 0;
  };
  ASSERT_FALSE(patch_bay_shown());
  Xdotool(server_, {"key", "Tab"});
  ASSERT_TRUE(WaitPatiently([&] { return patch_bay_shown() || program_->Ended(); })) << Log();
  Key("keyup");
  EXPECT_TRUE(HeardFrom({kNoteOff, 60, kVelocity}, again)) << Log();
}

TEST_F(PCKeyboardOnJack, ANoteHeldAcrossASongSwitchEndsAndTheNewSongsKeyPlaysItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Start(WriteSet()));
  ASSERT_TRUE(PressUntilHeard(60)) << Log();
  const size_t on = *Find({kNoteOn, 60, kVelocity});
  // The controller switches to the second song while the key is still down.
  ASSERT_TRUE(WaitPatiently([&] {
    gear_.Send({{0xB0, kSelectCC, 1}});
    return WaitFor([&] { return Find({kNoteOff, 60, kVelocity}, on).has_value(); }) || program_->Ended();
  })) << Log();
  ASSERT_TRUE(Sounding()) << Log();
  // The key comes up in the new song: no note of the old song's is left to end.
  Key("keyup");
  ASSERT_TRUE(PressUntilHeard(62)) << Log();
  Key("keyup");
  EXPECT_TRUE(HeardFrom({kNoteOff, 62, kVelocity})) << Log();
}

}  // namespace
}  // namespace kd::test
