// A song whose modules hold values on logarithmic, fader, console and pan curves, in their state, a preset
// and their user bounds, opened in the real program on a private PulseAudio server, saved, opened and saved
// again: every value comes back as the file held it, written the same both times.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

class CurveValuesOnPulse : public ModuleShowOnPulse {};

struct Held {
  const char* what;
  ModuleKind kind;
  // The full state as the user set it, in display units; the first `presetCount` also make preset A0.
  std::vector<std::string> state;
  size_t presetCount;
  // A cell that the module moves by itself while it runs, and that is not compared.
  int moving = -1;
  // User bounds of the first port, in display units; none when empty.
  const char* lower = "";
  const char* upper = "";
};

const Held kHeld[] = {
    // Hi-Pass 1..4000 Hz and Low-Pass 1..22000 Hz on logarithmic curves, the sensitivity in dB.
    {"BPM meter", {"INTERNAL", "BPMMETER1", 0, 2, 2, 3}, {"5", "6000", "-4.5"}, 3, -1, "5", "3000"},
    // Target none, phase, Rate 0..100 Hz on a logarithmic curve, range, centre, waveform 1..5, mode, bypass,
    // and the full state's pivot.
    {"automation LFO",
     {"INTERNAL", "RBC-LFO", 0, 0, 0, 8},
     {"4294967295", "0", "1", "50", "50", "3", "0", "0", "0"},
     8,
     1,
     "",
     ""},
    {"Dub Delay",
     {"INTERNAL", "DUBDELAY", 0, 8, 8, 7},
     {"35", "350", "40", "120", "6000", "10", "0"},
     7,
     -1,
     "",
     ""},
    {"Dub Delay high",
     {"INTERNAL", "DUBDELAY", 0, 8, 8, 7},
     {"50", "7500", "0", "14999", "21000", "0", "0"},
     7},
    // The clip levels -90..0 dB on the three-segment fader law.
    {"Asymmetrical Clip",
     {"INTERNAL", "ASYMCLIP", 0, 8, 8, 4},
     {"-6", "-12.5", "1", "0"},
     4,
     -1,
     "-80",
     "-0.5"},
    // The pan in percent of left and right.
    {"Stereo Pan", {"INTERNAL", "STPAN", 0, 1, 2, 1}, {"-33.3"}, 1, -1, "-90", "70.7"},
    // The console's master fader, channel 1's gain -20..40 dB, its pan and its fader.
    {"console",
     {"INTERNAL", "KONSOLE16", 0, 32, 2, 162},
     {"-7.3", "0", "0", "13.7", "0", "0", "0", "0", "-33.3", "0", "0", "-21.9"},
     12,
     -1,
     "-60",
     "6.5"},
};

std::string HeldState(const Held& held) {
  std::string state;
  if (*held.lower) {
    state += "<cport-parameters><user-bounds cpid=\"0\" lower=\"" + std::string(held.lower) + "\" upper=\"" +
             held.upper + "\" /></cport-parameters>";
  }
  state += ModuleStateTexts(held.state);
  const size_t count = held.kind.cports;
  state += "<module-presets usize=\"" + std::to_string(count) + "\" pattern=\"" + std::string(count, 'A') +
           "\" apid=\"127\" upper=\"127\"><preset pid=\"0\" name=\"Preset A0\">";
  for (size_t i = 0; i < held.presetCount; ++i) state += "<pdata value=\"" + held.state[i] + "\" />";
  return state + "</preset></module-presets>";
}

// What a saved song holds for a module: the "value" texts of its state and of its first preset, and its first
// port's user bounds.
struct Saved {
  std::vector<std::string> state, preset, bounds;
};

std::vector<std::string> Values(const std::string& song, size_t from, size_t end) {
  std::vector<std::string> texts;
  const std::string key = "<pdata value=\"";
  for (size_t at = song.find(key, from); at < end; at = song.find(key, at + 1)) {
    const size_t start = at + key.size();
    texts.push_back(song.substr(start, song.find('"', start) - start));
  }
  return texts;
}

std::string Attribute(const std::string& song, size_t from, const std::string& name) {
  const size_t at = song.find(" " + name + "=\"", from);
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 3;
  return song.substr(start, song.find('"', start) - start);
}

Saved SavedOf(const std::string& song, int uid) {
  Saved saved;
  const size_t config = song.find("<module-config uid=\"" + std::to_string(uid) + "\">");
  if (config == std::string::npos) return saved;
  const size_t end = song.find("</module-config>", config);
  const size_t state = song.find("<full-state", config);
  const size_t preset = song.find("<preset ", config);
  if (state < end) saved.state = Values(song, state, song.find("</full-state>", state));
  if (preset < end) saved.preset = Values(song, preset, song.find("</preset>", preset));
  const size_t bounds = song.find("<user-bounds", config);
  if (bounds < end) saved.bounds = {Attribute(song, bounds, "lower"), Attribute(song, bounds, "upper")};
  return saved;
}

// The first `count` texts, with the cell that moves by itself taken as expected.
std::vector<std::string> Compared(std::vector<std::string> texts, size_t count, int moving,
                                  const std::vector<std::string>& expected) {
  texts.resize(std::min(texts.size(), count));
  if (moving >= 0 && static_cast<size_t>(moving) < texts.size()) texts[moving] = expected[moving];
  return texts;
}

TEST_F(CurveValuesOnPulse, ValuesOnCurvesComeBackAsTheFileHeldThem) {
  const fs::path song = folder_ / "curves.kdl";
  SongBuilder builder("Curves");
  builder.Outputs("11");
  int uid = 10;
  for (const Held& held : kHeld) {
    builder.Module(uid, held.kind, held.what, 40 + 20 * (uid - 10), 40 + 60 * (uid - 10));
    builder.State(uid, HeldState(held));
    ++uid;
  }
  builder.Write(song);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "saved once" : "opened and saved again");
    Start(song);
    ASSERT_TRUE(Save(song)) << Log();
    Stop();
    const std::string text = ReadFile(song);
    uid = 10;
    for (const Held& held : kHeld) {
      SCOPED_TRACE(held.what);
      const Saved saved = SavedOf(text, uid++);
      const std::vector<std::string> preset(held.state.begin(), held.state.begin() + held.presetCount);
      EXPECT_EQ(Compared(saved.state, held.state.size(), held.moving, held.state), held.state);
      EXPECT_EQ(Compared(saved.preset, held.presetCount, held.moving, preset), preset);
      if (*held.lower) {
        EXPECT_THAT(saved.bounds, testing::ElementsAre(held.lower, held.upper));
      }
    }
  }
}

}  // namespace
}  // namespace kd::test
