// A plug-in's presets as a musician recalls them on stage, in the real program on JACK: the tone through the
// plug-in to both outputs, each preset holding another gain, recalled by its key; in each presets mode the
// plug-in plays the preset recalled, and the saved song keeps it.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace {

using namespace kd::test;

constexpr double kToneLevel = -24.0;
double Db(double gain) { return kToneLevel + 20.0 * std::log10(gain); }

// The chunk plug-in's bank chunk: 'B' and each of its four programs' three values, as it keeps them.
std::string BankChunk(float gain) {
  std::string bytes = "B";
  for (int program = 0; program < 4; ++program) {
    for (int i = 0; i < 3; ++i) {
      const float value = program == 0 && i == 0 ? gain : 0.5f;
      char raw[4];
      std::memcpy(raw, &value, 4);
      bytes.append(raw, 4);
    }
  }
  return bytes;
}
// A program chunk: 'P' and the current program's three values.
std::string ProgramChunk(float gain) {
  std::string bytes = "P";
  for (int i = 0; i < 3; ++i) {
    const float value = i == 0 ? gain : 0.5f;
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
  }
  return bytes;
}

std::string Cell(const std::string& value) { return "<pdata value=\"" + value + "\" />"; }

// q recalls the plug-in's preset 1, w its preset 0.
const std::string kKeys = KeyMappings(
    "<key-mapping x=\"3\" y=\"1\" type=\"4\" value=\"1\" uid=\"11\" />"
    "<key-mapping x=\"4\" y=\"1\" type=\"4\" value=\"0\" uid=\"11\" />");

std::string Song(const ModuleKind& kind, int pmode, const std::string& state) {
  std::string text = SongBuilder("Presets")
                         .Outputs("11")
                         .Module(10, kToneModule, "Tone", 120, 60)
                         .Module(11, kind, "Plug", 320, 60)
                         .Link(11, 0, 10, 0)
                         .Link(11, 1, 10, 0)
                         .Link(0, 0, 11, 0)
                         .Link(0, 1, 11, 1)
                         .State(11, state)
                         .Section(kKeys)
                         .Text();
  const std::string entry = "cname=\"" + std::string(kind.cname) + "\"";
  const size_t at = text.find(entry);
  const size_t pm = text.find("pmode=\"0\"", at);
  text.replace(pm, 9, "pmode=\"" + std::to_string(pmode) + "\"");
  return text;
}

class PluginPresetsOnJack : public ModuleShowHeardOnJack {
 protected:
  PluginPresetsOnJack() : ModuleShowHeardOnJack(2) {}
  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    if (HasFatalFailure()) return;
    CalibrateLetterKeys();
    CopyTestPlugin("recorder", folder_ / "vst");
    CopyTestPlugin("chunks", folder_ / "vst");
    WritePluginConfiguration(
        folder_ / "vst",
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
    song_ = folder_ / "presets.kdl";
  }
  bool Type(const std::vector<std::string>& keys) { return TypeInto(server_, program_->Pid(), ".", keys); }
  fs::path song_;
};

// The module's saved full state, as the song holds it.
std::string SavedFullState(const std::string& song) {
  const size_t config = song.find("<module-config uid=\"11\">");
  const size_t state = song.find("<full-state>", config);
  const size_t end = song.find("</full-state>", state);
  if (config == std::string::npos || state == std::string::npos || end == std::string::npos) return {};
  return song.substr(state, end - state);
}

// Preset 0 leaves the gain at one half, preset 1 takes it to a quarter: the recorder's parameter values in
// mode 0, the chunk plug-in's bank chunks in mode 2 and its program chunks in mode 1. Once preset 1 has been
// recalled, the saved state holds its gain.
TEST_F(PluginPresetsOnJack, EachPresetsModeRecallsByKeyWhatThePresetHolds) {
  const std::string half_bank = Base64Text(BankChunk(0.5f)), quarter_bank = Base64Text(BankChunk(0.25f));
  const std::string chunk_state = "<module-state usize=\"4\" pattern=\"CUCC\"><full-state>" +
                                  Cell(half_bank) + Cell("49") + Cell("1") + Cell("0") +
                                  "</full-state></module-state>";
  struct Case {
    const char* what;
    ModuleKind kind;
    int pmode;
    std::string state;
    std::string saved;  // what the saved full state holds afterwards
  };
  const Case cases[] = {
      {"parameter values", kRecorderPlugin, 0,
       "<module-state usize=\"5\"><full-state>" + Cell("1") + Cell("50") + Cell("50") + Cell("50") +
           Cell("0") +
           "</full-state></module-state><module-presets usize=\"5\" pattern=\"AAAAA\" apid=\"0\" "
           "upper=\"127\"><preset pid=\"0\" name=\"Half\">" +
           Cell("1") + Cell("50") + Cell("50") + Cell("50") + Cell("0") +
           "</preset><preset pid=\"1\" name=\"Quarter\">" + Cell("1") + Cell("25") + Cell("50") + Cell("50") +
           Cell("0") + "</preset></module-presets>",
       Cell("25")},
      {"full chunks", kChunksPlugin, 2,
       chunk_state +
           "<module-presets usize=\"4\" pattern=\"CUCC\" apid=\"0\" upper=\"127\"><preset pid=\"0\" "
           "name=\"Half\">" +
           Cell(half_bank) + Cell("49") + Cell("1") + Cell("0") +
           "</preset><preset pid=\"1\" name=\"Quarter\">" + Cell(quarter_bank) + Cell("49") + Cell("1") +
           Cell("0") + "</preset></module-presets>",
       Cell(quarter_bank)},
      {"program chunks", kChunksPlugin, 1,
       chunk_state +
           "<module-presets usize=\"4\" pattern=\"CCUC\" apid=\"0\" upper=\"127\"><preset pid=\"0\" "
           "name=\"Half\">" +
           Cell("1") + Cell(Base64Text(ProgramChunk(0.5f))) + Cell("13") + Cell("0") +
           "</preset><preset pid=\"1\" name=\"Quarter\">" + Cell("1") +
           Cell(Base64Text(ProgramChunk(0.25f))) + Cell("13") + Cell("0") + "</preset></module-presets>",
       Cell(quarter_bank)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(song_) << Song(c.kind, c.pmode, c.state);
    ASSERT_NO_FATAL_FAILURE(Start(song_));
    ASSERT_TRUE(Hears({Db(0.5), Db(0.5)}));
    EXPECT_TRUE(Hears({Db(0.25), Db(0.25)}, [&] { Type({"q"}); }));
    EXPECT_TRUE(Hears({Db(0.5), Db(0.5)}, [&] { Type({"w"}); }));
    EXPECT_TRUE(Hears({Db(0.25), Db(0.25)}, [&] { Type({"q"}); }));
    ASSERT_TRUE(Save(song_)) << Log();
    EXPECT_THAT(SavedFullState(ReadFile(song_)), testing::HasSubstr(c.saved)) << ReadFile(song_);
    Stop();
  }
}

}  // namespace
