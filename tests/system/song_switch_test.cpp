// Songs switched during a show in the real program, with MIDI gear on a private jackd and the sound on a
// private PulseAudio server: a take that runs while the show moves on ends whole in its file, the recorder
// and the audio monitor windows name the new song's groups, and ten switches in a row, one after another
// and in a burst, leave a song whose sound, windows and controllers are its own; a song that plays through a
// plug-in, its panel on the screen, comes and goes between the others.
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The controllers of the first channel: the set's "Live-set Select" (22) takes the value as the song; the
// songs' own map the recorder's enable (global port 20), on at 127.
constexpr uint8_t kSelectCC = 20, kRecordCC = 22;
constexpr uint32_t kSelectPort = 22, kRecordEnablePort = 20;
constexpr uint32_t kLinear = 0, kSwitch = 4;

struct SongOf {
  const char* file;
  double hertz;       // the tone's frequency
  const char* group;  // the name of its record group and of its monitor group
};
constexpr SongOf kSongs[] = {{"one.kdl", 444.0, "Take One"}, {"two.kdl", 550.0, "Take Two"}};
// The third song plays the tone through the recorder test plug-in, whose panel is on its screen; it has no
// groups.
constexpr const char* kPlugInSong = "three.kdl";

std::string Mapping(const std::string& uid, uint32_t port, uint32_t converter, uint8_t controller) {
  return "<MIDI-mapping uid=\"" + uid + "\" cpid=\"" + std::to_string(port) + "\" chan=\"0\" type=\"" +
         std::to_string(converter) + "\" source=\"1\" index=\"" + std::to_string(controller) + "\"/>";
}

// The tone at the song's frequency to both outputs; its output tap is the song's record group and its
// monitor group, both selected.
std::string Song(const SongOf& song) {
  const std::string hertz = std::to_string(static_cast<int>(song.hertz));
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><file-info>
<title base64="" /><author base64="" /><creation date="2026-12-30" /><comments base64="" /></file-info><patch>
<connections inputs="00000000000000000000000000000000" in_offset="0" outputs="11000000000000000000000000000000"
 out_offset="0" /><module-list><module type="MASTER" cname="MASTMUSE" />
<module uid="10" type="INTERNAL" cname="SINTESTGEN1" uname="Tone" cuid="0" iports="0" oports="1" cports="2"
 nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="120" y="60" /></module-list>
<patch-links><patch-link src_uid="0" spin="0" dest_uid="10" dpin="0" /><patch-link src_uid="0" spin="1"
 dest_uid="10" dpin="0" /></patch-links><clock-links masterclk="0" /></patch><KD-data-section>
<monitors count="1"><monitor width="6" height="12" screens="10000000" active="0">
<module-gui uid="10" screen="0" x="0" y="0" /></monitor></monitors>
<module-configs><module-config uid="10"><module-state usize="2"><full-state><pdata value="-24" />
<pdata value=")") +
         hertz + R"(" /></full-state></module-state></module-config></module-configs>
<monitor-groups gid="1"><monitor-group name=")" +
         song.group + R"("><monitor-hook-slot uid="10" mhs="0"/>
</monitor-group></monitor-groups><record-groups gid="1"><record-group name=")" +
         song.group +
         R"("><record-hook-slot uid="10" rhs="0"/></record-group></record-groups>
<MIDI-mappings kbd-lock="none">)" +
         Mapping("none", kRecordEnablePort, kSwitch, kRecordCC) +
         R"(</MIDI-mappings><control-focus uid="none" /></KD-data-section></KDL-document>
)";
}

// A take's file, read apart from the program: whole when the RIFF size and the data chunk's size name the
// file's own length; its samples as 16-bit stereo, a mono take's channel doubled.
struct Take {
  bool whole = false;
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int16_t> stereo;
};
uint32_t Word(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
Take ReadTake(const fs::path& file) {
  Take take;
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return take;
  const bool riff_whole = Word(bytes, 4, 4) == bytes.size() - 8;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = Word(bytes, at + 4, 4);
    if (id == "fmt " && at + 24 <= bytes.size()) {
      take.channels = static_cast<uint16_t>(Word(bytes, at + 10, 2));
      take.rate = Word(bytes, at + 12, 4);
      take.bits = static_cast<uint16_t>(Word(bytes, at + 22, 2));
    } else if (id == "data") {
      take.whole = riff_whole && at + 8 + size == bytes.size() && size > 0 && take.bits == 16 &&
                   take.channels > 0 && size % (2 * take.channels) == 0;
      if (!take.whole) return take;
      for (size_t s = at + 8; s + 2 * take.channels <= bytes.size(); s += 2 * take.channels) {
        int16_t left, right;
        std::memcpy(&left, bytes.data() + s, 2);
        std::memcpy(&right, bytes.data() + s + (take.channels > 1 ? 2 : 0), 2);
        take.stereo.push_back(left);
        take.stereo.push_back(right);
      }
      return take;
    }
    at += 8 + size + (size & 1);
  }
  return take;
}

std::vector<fs::path> Takes() {
  std::vector<fs::path> takes;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(RecordingsFolder(), error))
    if (entry.path().extension() == ".wav") takes.push_back(entry.path());
  return takes;
}

class SongSwitchOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-switch-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    for (const SongOf& song : kSongs) std::ofstream(folder_ / song.file) << Song(song);
    std::ofstream(folder_ / kPlugInSong) << kToneThroughRecorderSong;
    CopyTestPlugin("recorder", folder_ / "vst");
    EmptyUserFolder();
    fs::remove_all(RecordingsFolder());
    // The recorder and the audio monitor windows up, as the user left them; takes in 16 bits; the plug-in
    // folder scanned.
    WritePluginConfiguration(
        folder_ / "vst",
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<REC-OutputBitdepth bitdepth=\"INT16\"/>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap><GUI-FloatingWindows>"
        "<GUI-FloatingWindow fwid=\"6\" xpos=\"40\" ypos=\"520\" visible=\"1\"/>"
        "<GUI-FloatingWindow fwid=\"11\" xpos=\"640\" ypos=\"520\" visible=\"1\"/></GUI-FloatingWindows>");
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << LiveFile(folder_ / kSongs[0].file) << LiveFile(folder_ / kSongs[1].file)
        << LiveFile(folder_ / kPlugInSong) << "</live-files><mappings mode=\"0\"><MIDI-mappings>"
        << Mapping("none", kSelectPort, kLinear, kSelectCC)
        << "</MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", set.string()},
                     folder_ / "program.txt", ProgramPath(),
                     std::vector<std::string>{PluginSearch(folder_ / "vst")});
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(Settled(0)) << Log();
    // The screen may come up after the song sounds and the windows name its groups: a search that finds
    // no screen yet is no answer.
    ASSERT_TRUE(WaitPatiently([&] {
      first_song_screen_ = PanelArea();
      return !first_song_screen_.empty() || program_->Ended();
    })) << Log();
    ASSERT_FALSE(first_song_screen_.empty()) << Log();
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
    return ReadFile(DataFolder() / "error_log.xml") + program_->Output() + "\nwindows:\n" +
           server_.Output({"sh", "-c",
                           "xdotool search --onlyvisible --pid " + std::to_string(program_->Pid()) +
                               " --name . getwindowname %@ 2>/dev/null"}) +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  // Whether one of the program's windows, shown or not, has a title that matches (a regular expression, as
  // xdotool reads it). A search that a window going spoiled is made again: the switch's notices come and go
  // while the caption already names the new song.
  bool Titled(const std::string& pattern) const {
    const auto found =
        SearchWindows(server_, {"--all", "--pid", std::to_string(program_->Pid()), "--name", pattern});
    return found && !found->empty();
  }
  // The song's file and the set's in the caption; the dots stand for the parentheses, which xdotool's
  // patterns may take as a group.
  bool Current(int song) const {
    std::string file = song < 2 ? kSongs[song].file : kPlugInSong;
    file.replace(file.find('.'), 1, "\\.");
    return Titled(" - " + file + " .show\\.kds.$");
  }
  // The song in the caption, or none while a switch changes the windows.
  std::optional<int> Shown() const {
    for (int song = 0; song < 3; ++song)
      if (Current(song)) return song;
    return std::nullopt;
  }
  // The top left of the first screen, where the first song shows its tone's panel and the plug-in's song
  // the plug-in's knobs.
  std::string PanelArea() const {
    const std::string window = VisibleWindow(server_, program_->Pid(), "^Screen Container$");
    return window.empty() ? std::string() : WindowPixels(server_, window, 190, 22, 40, 40);
  }
  // The plug-in's panel is drawn on the screen in place of the first song's.
  bool PanelShown() {
    return WaitPatiently([&] {
             const std::string now = PanelArea();
             return (!now.empty() && now != first_song_screen_) || program_->Ended();
           }) &&
           !program_->Ended();
  }
  // A fresh tape hears the song's tone (the plug-in's song plays the first song's).
  bool Sounding(int song) {
    if (song == 2) song = 0;
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] {
             tape_.reset();
             tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
             tone.reset();
             WaitFor([&] { return (tone = tape_->Tone()).has_value() || program_->Ended(); });
             return (tone && std::abs(tone->first - kSongs[song].hertz) < 4.0) || program_->Ended();
           }) &&
           tone && std::abs(tone->first - kSongs[song].hertz) < 4.0;
  }
  // The song is in the caption, its tone is heard, its MIDI input listens, and both windows name its
  // groups.
  bool Settled(int song) {
    const std::string group = song < 2 ? kSongs[song].group : "no source selected";
    return WaitPatiently([&] { return Current(song) || program_->Ended(); }) && Sounding(song) &&
           WaitPatiently([&] {
             return (gear_.OutConnected() && Titled("^Audio Recorder : " + group + "$") &&
                     Titled("^Audio Monitor : " + group + "$")) ||
                    program_->Ended();
           }) &&
           !program_->Ended() && (song != 2 || PanelShown());
  }
  // Controllers sent again every second or so until the condition holds, while the program's MIDI input is
  // connected to the gear and `again` holds: a message that falls in a cycle the program's client misses is
  // lost, and so is one sent while a switch has the input closed.
  bool SendUntil(
      const std::vector<std::vector<uint8_t>>& messages, const std::function<bool()>& condition,
      const std::function<bool()>& again = [] { return true; }) {
    return WaitPatiently([&] {
             if (gear_.OutConnected() && again()) gear_.Send(messages);
             return WaitFor(condition, 1.0) || program_->Ended();
           }) &&
           condition();
  }
  // The caption names the new song while it is still loading: the switch has finished once that load has
  // installed the live-set's mappings again, its MIDI input connected, and the next selection is heard.
  bool Listening() {
    return WaitPatiently([&] {
             return (LiveSetMappingsInstalled() >= loads_ && gear_.OutConnected()) || program_->Ended();
           }) &&
           !program_->Ended();
  }
  bool Select(int song) {
    if (!SendUntil({{0xB0, kSelectCC, static_cast<uint8_t>(song)}}, [&] { return Current(song); }))
      return false;
    ++loads_;
    return Listening();
  }

  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::string first_song_screen_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  int tapes_ = 0;
  long loads_ = 1;  // the set's first song, and one for each switch since
};

TEST_F(SongSwitchOnJack, ATakeRunningAtASwitchEndsWholeAndTheWindowsFollowTheNewSong) {
  // Recording: the take's file comes, and the disk thread writes its first seconds out.
  ASSERT_TRUE(SendUntil({{0xB0, kRecordCC, 127}}, [&] { return !Takes().empty(); })) << Log();
  ASSERT_EQ(Takes().size(), 1u);
  ASSERT_TRUE(WaitPatiently([&] { return fs::file_size(Takes()[0]) > 200'000 || program_->Ended(); }))
      << Log();
  const fs::path take = Takes()[0];

  ASSERT_TRUE(Select(1)) << Log();
  ASSERT_TRUE(Settled(1)) << Log();
  // The take ended with the song: its file is whole, holds the first song's tone, and nothing records on.
  const Take read = ReadTake(take);
  ASSERT_TRUE(read.whole) << take << ": " << fs::file_size(take) << " bytes";
  const std::optional<std::pair<double, double>> tone = ToneOf(read.stereo, read.rate);
  ASSERT_TRUE(tone) << read.stereo.size() / 2 << " frames at " << read.rate << " Hz";
  EXPECT_NEAR(tone->first, kSongs[0].hertz, 4.0);
  EXPECT_EQ(Takes().size(), 1u);

  // The new song records a take of its own.
  ASSERT_TRUE(SendUntil({{0xB0, kRecordCC, 127}}, [&] { return Takes().size() == 2; })) << Log();
}

TEST_F(SongSwitchOnJack, TenSwitchesInARowAndInABurstLeaveASongThatIsWhole) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Select((i + 1) % 2)) << i << Log();
  ASSERT_TRUE(Settled(0)) << Log();

  // Ten selections within one cycle of the server, the song that plays first and the other last: however
  // many of them the program sees before the switch they start is on its way, the other song comes, whole.
  // The burst goes again only while no switch is on its way: one that came after the switch would start
  // another.
  std::vector<std::vector<uint8_t>> burst;
  for (int i = 0; i < 10; ++i) burst.push_back({0xB0, kSelectCC, static_cast<uint8_t>(i % 2)});
  ASSERT_TRUE(SendUntil(
      burst, [&] { return Current(1); }, [&] { return Shown() == 0; }))
      << Log();
  ++loads_;
  ASSERT_TRUE(Listening()) << Log();
  ASSERT_TRUE(Settled(1)) << Log();
  // And the show goes on from there.
  ASSERT_TRUE(Select(0)) << Log();
  EXPECT_TRUE(Settled(0)) << Log();
}

// A selection of the other song while a switch ends, after its load has put the live-set's mappings back:
// the switch still ignores it, but the same controller value sent again is a change and selects that song.
TEST_F(SongSwitchOnJack, ASelectionIgnoredAtTheEndOfASwitchCanBeSentAgain) {
  ASSERT_TRUE(SendUntil({{0xB0, kSelectCC, 1}}, [&] { return Current(1); })) << Log();
  ++loads_;
  // The first song asked for in every cycle from the caption's change until the live-set's mappings are back
  // and the switch has ended, so that some of the requests come while the switch still runs.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (int sent = 0;; ++sent) {
    gear_.Send({{0xB0, kSelectCC, 0}});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (sent % 8 == 0 &&
        ((LiveSetMappingsInstalled() >= loads_ && gear_.OutConnected()) || program_->Ended()))
      break;
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << Log();
  }
  ASSERT_TRUE(WaitFor([&] { return gear_.Sent() || program_->Ended(); })) << Log();
  // Whether the program took one of them or ignored them all, the first song comes when it is asked for.
  ASSERT_TRUE(SendUntil({{0xB0, kSelectCC, 0}}, [&] { return Current(0); })) << Log();
  ++loads_;
  ASSERT_TRUE(Listening()) << Log();
  EXPECT_TRUE(Settled(0)) << Log();
}

// The plug-in's song, its panel on the screen, comes and goes between the two others; the windows lose
// their source with the songs that had one and find the next song's.
TEST_F(SongSwitchOnJack, ASongWithAPlugInsPanelShownComesAndGoesWhole) {
  for (const int song : {2, 0, 2, 1, 2, 0}) {
    ASSERT_TRUE(Select(song)) << song << Log();
    ASSERT_TRUE(Settled(song)) << song << Log();
  }
  const std::string log = ReadFile(DataFolder() / "error_log.xml");
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("type=\"ux-error\""))) << log;
}

}  // namespace
}  // namespace kd::test
