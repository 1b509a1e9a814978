// A plug-in told the block size as the JACK server's changes under it, in the real program: the tone through
// the recorder test plug-in to both outputs, and a peer that sets the server's buffer size while the song
// plays. The engine starts again at the new size, the song is heard again, and the plug-in, by its own
// record of the calls made to it, was told the new size and processes blocks of it.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using namespace kd::test;

// The tone at -24 dB through the plug-in's gain of one half.
constexpr double kHeard = -24.0 + -6.0206;
constexpr int kFirstPeriod = 128, kNextPeriod = 256;

// One line of the plug-in's record: kind 0 a dispatcher call (code the opcode, value its value), 2 a block
// processed (code its frames, value what the host answered for the block size during it).
struct Call {
  int kind = 0, code = 0;
  long long value = 0;
};
std::vector<Call> ReadCalls(const fs::path& file) {
  std::vector<Call> calls;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    Call call;
    if (std::sscanf(line.c_str(), "%d %d %lld", &call.kind, &call.code, &call.value) == 3)
      calls.push_back(call);
  }
  return calls;
}

size_t Count(const fs::path& log, const std::string& text) {
  const std::string content = ReadFile(log);
  size_t count = 0;
  for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++count;
  return count;
}

class PluginBlockSizeOnJack : public ModuleShowHeardOnJack {
 protected:
  PluginBlockSizeOnJack() : ModuleShowHeardOnJack(2) {}
  void SetUp() override {
    ModuleShowHeardOnJack::SetUp();
    if (HasFatalFailure()) return;
    CopyTestPlugin("recorder", folder_ / "vst");
    WritePluginConfiguration(
        folder_ / "vst",
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
  }
};

TEST_F(PluginBlockSizeOnJack, APeerThatChangesTheBufferSizeHasThePlugInToldTheNewSize) {
  const fs::path song = folder_ / "song.kdl";
  SongBuilder("Sizes")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kRecorderPlugin, "Plug", 320, 60)
      .Link(11, 0, 10, 0)
      .Link(11, 1, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 1)
      .Write(song);
  const fs::path record = folder_ / "record.txt";
  fs::remove(DataFolder() / "dsp_log.xml");
  program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", song.string()},
                   folder_ / "program.txt", ProgramPath(),
                   std::vector<std::string>{"KD_TEST_PLUGIN_RECORD=" + record.string()});
  ASSERT_TRUE(WaitPatiently([&] { return listener_->Join() || Ended(); }) && !Ended()) << Log();
  ASSERT_TRUE(Hears({kHeard, kHeard}));

  ASSERT_EQ(std::system(("jack_bufsize " + std::to_string(kNextPeriod) + " >/dev/null 2>&1").c_str()), 0);
  // The engine is made again for the server's new blocks and powered once more.
  ASSERT_TRUE(WaitPatiently([&] {
    return Count(DataFolder() / "error_log.xml", "[OK] MASTER POWERED") >= 2 || Ended();
  })) << Log();
  EXPECT_TRUE(Hears({kHeard, kHeard}));
  EXPECT_EQ(Count(DataFolder() / "error_log.xml", "[ERROR] ENGINE FAILED TO START") +
                Count(DataFolder() / "dsp_log.xml", "[ERROR] ENGINE FAILED TO START"),
            0u)
      << Log();
  Stop();

  // From the first block of the new size on, the plug-in processes blocks of it and hears it asked; before,
  // it was told that size with effSetBlockSize (11).
  const std::vector<Call> calls = ReadCalls(record);
  size_t told = calls.size(), first = calls.size();
  int before = 0, after = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.kind == 0 && c.code == 11 && c.value == kNextPeriod && told == calls.size()) told = i;
    if (c.kind != 2) continue;
    if (c.code == kNextPeriod && first == calls.size()) first = i;
    if (first == calls.size()) {
      before += c.code == kFirstPeriod && c.value == kFirstPeriod;
    } else {
      EXPECT_EQ(c.code, kNextPeriod) << "a block of another size after the change, at call " << i;
      EXPECT_EQ(c.value, kNextPeriod) << "the block size answered at call " << i;
      ++after;
    }
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  EXPECT_LT(told, first) << "the plug-in was not told the new size before its first block of it";
}

}  // namespace
