// The settings dialog's x-run monitor in the real program on a private PulseAudio server: a song whose stress
// tool holds every block longer than the sink's block lasts makes the engine run dry, and the "Wave Engines"
// sheet counts it.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kStressTool{"INTERNAL", "STRESSTOOL", 0, 0, 0, 3};

// How many pixels of raw RGB bytes are red.
int RedPixelsOf(const std::string& rgb) {
  int red = 0;
  for (size_t at = 0; at + 2 < rgb.size(); at += 3)
    if (static_cast<uint8_t>(rgb[at]) > 200 && static_cast<uint8_t>(rgb[at + 1]) < 60 &&
        static_cast<uint8_t>(rgb[at + 2]) < 60)
      ++red;
  return red;
}

class XRunMonitorOnPulse : public ModuleShowOnPulse {};

// Places in the settings window: the sheet's tab.
constexpr int kWaveEnginesTab[] = {55, 18};

// A stereo song plays on the single-output engine, one with inputs as well on the duplex engine, which
// counts an input x-run with each output one. Its picture is the first or the second of the sheet.
struct Song {
  const char* name;
  bool inputs;
  int picture_top;
};
constexpr Song kSongs[] = {{"outputs only", false, 65}, {"inputs and outputs", true, 199}};

TEST_F(XRunMonitorOnPulse, TheRunningEnginesXRunsAreCountedAndFramedInRed) {
  for (const Song& c : kSongs) {
    SCOPED_TRACE(c.name);
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
    const fs::path song = folder_ / "stress.kdl";
    SongBuilder builder("Stress");
    builder.Outputs("11")
        .Module(10, kToneModule, "Tone", 40, 40)
        .Module(11, kStressTool, "Stress Tool", 240, 40, "0")
        .Link(0, 0, 10, 0)
        .Link(0, 1, 10, 0)
        .State(11, ModuleState({500, 1, 0}));
    if (c.inputs) builder.Inputs("11");
    builder.Write(song);
    Start(song);
    const std::string screens = AwaitWindow("^Screens \\[");
    ASSERT_FALSE(screens.empty()) << Log();
    ASSERT_TRUE(SendKeys(server_, screens, {"alt+c", "Return"})) << Log();
    const std::string settings = AwaitWindow("^Korvanda - Configuration$");
    ASSERT_FALSE(settings.empty()) << Log();
    ClickIn(server_, settings, kWaveEnginesTab[0], kWaveEnginesTab[1]);
    const auto red = [&] {
      return RedPixelsOf(WindowPixels(server_, settings, 15, c.picture_top, 115, 115));
    };
    EXPECT_TRUE(WaitPatiently([&] { return red() > 0 || Ended(); }));
    Shot(std::string("xruns counted, ") + c.name);
    SendKeys(server_, settings, {"Escape"});
    ASSERT_TRUE(Gone(settings)) << Log();

    // The screens take their keys again: the settings open from the menu on the sheet they showed last,
    // its frame still red, and Return closes them.
    ASSERT_TRUE(SendKeys(server_, screens, {"alt+c", "Return"})) << Log();
    const std::string again = AwaitWindow("^Korvanda - Configuration$");
    ASSERT_FALSE(again.empty()) << Log();
    EXPECT_TRUE(WaitPatiently([&] {
      return RedPixelsOf(WindowPixels(server_, again, 15, c.picture_top, 115, 115)) > 0 || Ended();
    }));
    SendKeys(server_, again, {"Return"});
    ASSERT_TRUE(Gone(again)) << Log();
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
