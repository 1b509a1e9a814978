// Samplers played by MIDI notes in a show in the real program, with MIDI gear on a private jackd and the
// sound on a private PulseAudio server: each song's sampler plays its own sample while its note is held and
// stops with the note off, a note held through a switch leaves the next song's sampler still, and notes that
// keep coming while the songs switch back and forth leave a show whose sampler plays its sample.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The set's "Live-set Select" (global port 22) takes controller 20's value as the song; in each song, note
// 60 switches its sampler's "Play Status" (its fifth port) on at velocity 127 and off at velocity 0, the
// note off that reaches a note's mapping.
constexpr uint8_t kSelectCC = 20, kNote = 60;
constexpr uint32_t kSelectPort = 22, kPlayStatus = 4;
constexpr uint32_t kLinear = 0, kSwitch = 4, kControlChange = 1, kNoteSource = 3;
const std::vector<uint8_t> kNoteOn = {0x90, kNote, 127}, kNoteOff = {0x90, kNote, 0};

struct SongOf {
  const char* file;
  double hertz;  // the tone of its sample
};
constexpr SongOf kSongs[] = {{"one.kdl", 330.0}, {"two.kdl", 660.0}};
// Recording without a tone that is taken for silence: far longer than the sound takes on its way to the
// server once the sampler stops.
constexpr double kQuiet = 20.0;  // seconds

std::string Mapping(const std::string& uid, uint32_t port, uint32_t converter, uint32_t source,
                    uint8_t index) {
  return "<MIDI-mapping uid=\"" + uid + "\" cpid=\"" + std::to_string(port) + "\" chan=\"0\" type=\"" +
         std::to_string(converter) + "\" source=\"" + std::to_string(source) + "\" index=\"" +
         std::to_string(index) + "\"/>";
}

// The sampler on both outputs at 0 dB, looping its sample; the note plays it.
std::string Song(const fs::path& sample) {
  return SamplerSong("Show", sample.string())
      .Section("<MIDI-mappings kbd-lock=\"none\">" + Mapping("10", kPlayStatus, kSwitch, kNoteSource, kNote) +
               "</MIDI-mappings>")
      .Text();
}

class SamplerShowOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-sampler-show-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    for (const SongOf& song : kSongs) {
      // Its sample, made apart from the program: a second of the tone, 16-bit mono.
      const fs::path sample = folder_ / (std::to_string(static_cast<int>(song.hertz)) + ".wav");
      ASSERT_EQ(server_.Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", sample.string(), "synth", "1",
                             "sine", std::to_string(song.hertz), "vol", "0.25"}),
                0);
      std::ofstream(folder_ / song.file) << Song(sample);
    }
    EmptyUserFolder();
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>");
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << LiveFile(folder_ / kSongs[0].file) << LiveFile(folder_ / kSongs[1].file)
        << "</live-files><mappings mode=\"0\"><MIDI-mappings>"
        << Mapping("none", kSelectPort, kLinear, kControlChange, kSelectCC)
        << "</MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", set.string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitPatiently([&] { return Current(0) || program_->Ended(); }) && Listening()) << Log();
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
           program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  bool Current(int song) const {
    return server_.Run({"sh", "-c",
                        "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF ' - " + kSongs[song].file +
                            " (show.kds)'"}) == 0;
  }
  // The switch has ended once its load has put the live-set's mappings back and the MIDI input is open.
  bool Listening() {
    return WaitPatiently([&] {
             return (LiveSetMappingsInstalled() >= loads_ && gear_.OutConnected()) || program_->Ended();
           }) &&
           !program_->Ended();
  }
  // What a fresh tape hears, with the step taken on every poll: a tone, or nothing once the tape holds
  // kQuiet of recording. The quiet is measured on the tape, whatever the time taken to poll it.
  std::optional<std::pair<double, double>> Heard(const std::function<void()>& step = {}) {
    Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    std::optional<std::pair<double, double>> tone;
    WaitPatiently([&] {
      if (step) step();
      return (tone = tape.Tone()).has_value() || tape.Seconds() >= kQuiet || program_->Ended();
    });
    return tone;
  }
  // Messages are sent again on every poll until what they change is heard: one that falls in a cycle the
  // program's client misses is lost, and so is one sent while a switch has the input closed. Each tape
  // hears the messages of its own polls, so a lost one costs a poll, not a tape's quiet.
  void Send(const std::vector<std::vector<uint8_t>>& messages) {
    if (gear_.OutConnected()) gear_.Send(messages);
  }
  bool HearsAfter(const std::vector<std::vector<uint8_t>>& messages, double hertz) {
    return WaitPatiently([&] {
             const auto tone = Heard([&] { Send(messages); });
             return (tone && std::abs(tone->first - hertz) < 4.0 && std::abs(tone->second - hertz) < 4.0) ||
                    program_->Ended();
           }) &&
           !program_->Ended();
  }
  bool QuietAfter(const std::vector<std::vector<uint8_t>>& messages) {
    return WaitPatiently([&] { return !Heard([&] { Send(messages); }) || program_->Ended(); }) &&
           !program_->Ended();
  }
  // Messages sent again until the condition holds.
  bool SendUntil(const std::vector<std::vector<uint8_t>>& messages, const std::function<bool()>& condition) {
    return WaitPatiently([&] {
             Send(messages);
             return condition() || program_->Ended();
           }) &&
           !program_->Ended();
  }
  bool Select(int song) {
    if (!SendUntil({{0xB0, kSelectCC, static_cast<uint8_t>(song)}},
                   [&] { return WaitFor([&] { return Current(song); }, 1.0); }))
      return false;
    ++loads_;
    return Listening();
  }

  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  int tapes_ = 0;
  long loads_ = 1;  // the set's first song, and one for each switch since
};

TEST_F(SamplerShowOnJack, EachSongsSamplerPlaysItsOwnSampleWithTheNoteAndANoteHeldThroughASwitchIsNotHeard) {
  ASSERT_TRUE(HearsAfter({kNoteOn}, kSongs[0].hertz)) << Log();
  // The note off stops it.
  ASSERT_TRUE(QuietAfter({kNoteOff})) << Log();

  // Held through the switch: the next song's sampler comes stopped, and plays its own sample at its note.
  ASSERT_TRUE(HearsAfter({kNoteOn}, kSongs[0].hertz)) << Log();
  ASSERT_TRUE(Select(1)) << Log();
  EXPECT_FALSE(Heard().has_value());
  gear_.Send({kNoteOff});
  ASSERT_TRUE(HearsAfter({kNoteOn}, kSongs[1].hertz)) << Log();
  ASSERT_TRUE(QuietAfter({kNoteOff})) << Log();
}

TEST_F(SamplerShowOnJack, NotesThatKeepComingWhileTheSongsSwitchLeaveASamplerThatPlays) {
  for (int i = 0; i < 6; ++i) {
    const int song = (i + 1) % 2;
    // Notes on and off in every cycle of the gear from the selection until the new song listens.
    gear_.Send({kNoteOn, kNoteOff, kNoteOn});
    ASSERT_TRUE(SendUntil({{0xB0, kSelectCC, static_cast<uint8_t>(song)}, kNoteOff, kNoteOn},
                          [&] { return Current(song); }))
        << i << Log();
    ++loads_;
    ASSERT_TRUE(WaitPatiently([&] {
                  gear_.Send({kNoteOn, kNoteOff});
                  return (LiveSetMappingsInstalled() >= loads_ && gear_.OutConnected()) || program_->Ended();
                }) &&
                !program_->Ended())
        << i << Log();
  }
  ASSERT_TRUE(Current(0)) << Log();
  ASSERT_TRUE(HearsAfter({kNoteOn}, kSongs[0].hertz)) << Log();
  const std::string log = ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("type=\"ux-error\""))) << log;
}

}  // namespace
}  // namespace kd::test
