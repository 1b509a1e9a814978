// A one-shot sampler without a sample, in the real program on a private PulseAudio server, loaded as a user
// loads it: the eject key on its panel opens the open-audio dialog, the file is typed in and opened, the
// loading-mode dialog answered, and the play key clicked; the file's tone is heard on the sink at the level
// the file holds it, whatever its rate and width. The song saved and opened again plays it again. A file
// that is not audio cannot be opened, and the main window takes clicks after each dialog has closed. Keys
// typed into the dialogs stay theirs: the screens' shortcuts behind them wait until both have closed. Ended
// while the dialog is up, the program ends cleanly.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr int kUid = 10;
// The panel at the left of the first screen; its eject and play keys.
constexpr int kPanelX = 49, kPanelY = 2;
constexpr int kEjectX = kPanelX + 36 + 9, kEjectY = kPanelY + 49 + 9;
constexpr int kPlayX = kPanelX + 63 + 10, kPlayY = kPanelY + 48 + 10;
constexpr char kOpenTitle[] = "^Open audio file\\.\\.\\.$";
constexpr char kModeTitle[] = "^Select Loading Mode\\.\\.\\.$";

// A sample file as sox writes it: its name, its rate, channels and width, and the tone it holds at the
// level of "vol".
struct SampleFile {
  const char* name;
  const char* rate;
  const char* channels;
  const char* bits;
  double hertz;
  double level;
};
const SampleFile kFiles[] = {
    {"tone.wav", "44100", "1", "16", 330.0, 0.25},
    // Another rate and width, in stereo: converted on loading, heard at the same pitch.
    {"tone-22k.wav", "22050", "2", "24", 440.0, 0.5},
    {"tone.aiff", "48000", "1", "16", 550.0, 0.35},
};

// The sampler on both outputs at 0 dB, looping, with no sample.
void WriteSong(const fs::path& song) {
  SongBuilder("Sampler")
      .Outputs("11")
      .Module(kUid, kSamplerModule, "Sampler", 120, 60, "0")
      .Link(0, 0, kUid, 0)
      .Link(0, 1, kUid, 1)
      .Panel(std::to_string(kUid), 0, 0, 0)
      .State(kUid, ModuleStateTexts({"0", "0", "0", "1", ""}))
      .Write(song);
}

class SampleOpenOnPulse : public ModuleShowOnPulse {
 protected:
  // Started on the song, once its screens are up and the program has said it is ready.
  bool Started(const fs::path& song) {
    Start(song);
    return WaitReady(*program_,
                     [&] { return !VisibleWindow(server_, program_->Pid(), "^Screens \\[").empty(); });
  }
  // The sample file as sox writes it.
  bool Written(const SampleFile& file, const fs::path& sample) {
    return server_.Run({"sox", "-n", "-r", file.rate, "-c", file.channels, "-b", file.bits, sample.string(),
                        "synth", "3", "sine", std::to_string(file.hertz), "vol",
                        std::to_string(file.level)}) == 0;
  }
  void Click(int x, int y) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // The eject key clicked; the open-audio dialog's window.
  std::string OpenDialog(WindowAnswerer& windows) {
    Click(kEjectX, kEjectY);
    return windows.WaitForWindow(kOpenTitle, [&] { return Ended(); });
  }
  // The play key clicked until a tone is taped; the tone's pitch on each side and the highest sample heard.
  struct Heard {
    double left = 0, right = 0, peak = 0;
  };
  std::optional<Heard> Played() {
    std::optional<Heard> heard;
    WaitPatiently([&] {
      Click(kPlayX, kPlayY);
      Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
      std::optional<std::pair<double, double>> tone;
      WaitFor([&] { return (tone = tape.Tone()).has_value() || Ended(); }, 5.0);
      if (tone) {
        const std::vector<int16_t> samples = TapeSink(44100);
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        heard = Heard{tone->first, tone->second, peak / 32768.0};
      }
      return heard.has_value() || Ended();
    });
    return heard;
  }

  int tapes_ = 0;
};

TEST_F(SampleOpenOnPulse, AFileOpenedThroughTheEjectKeyIsHeardAsItHoldsItAndLoadedAgainWithTheSong) {
  for (const SampleFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    const fs::path song = folder_ / "song.kdl", sample = folder_ / file.name;
    ASSERT_TRUE(Written(file, sample));
    WriteSong(song);
    ASSERT_TRUE(Started(song)) << Log();

    WindowAnswerer windows(server_, program_->Pid());
    ASSERT_FALSE(OpenDialog(windows).empty()) << Log();
    Shot("sample-open-dialog");
    ASSERT_TRUE(windows.Answer(kOpenTitle, sample.string(), "Return", [&] { return Ended(); })) << Log();
    ASSERT_FALSE(windows.WaitForWindow(kModeTitle, [&] { return Ended(); }).empty()) << Log();
    Shot("sample-mode-dialog");
    ASSERT_TRUE(windows.Answer(kModeTitle, "Return", [&] { return Ended(); })) << Log();

    const auto heard = Played();
    ASSERT_TRUE(heard.has_value()) << Log();
    EXPECT_NEAR(heard->left, file.hertz, 4.0);
    EXPECT_NEAR(heard->right, file.hertz, 4.0);
    EXPECT_NEAR(heard->peak, file.level, 0.03);

    ASSERT_TRUE(Save(song)) << Log();
    EXPECT_NE(ReadFile(song).find(Base64Text(sample.string())), std::string::npos) << ReadFile(song);
    Stop();
    ASSERT_TRUE(Started(song)) << Log();
    const auto again = Played();
    ASSERT_TRUE(again.has_value()) << Log();
    EXPECT_NEAR(again->left, file.hertz, 4.0);
    EXPECT_NEAR(again->peak, file.level, 0.03);
    Stop();
    fs::remove(sample);
  }
}

TEST_F(SampleOpenOnPulse, AFileThatIsNotAudioCannotBeOpenedAndTheWindowTakesClicksAfter) {
  const fs::path song = folder_ / "song.kdl", junk = folder_ / "notes.wav", pipe = folder_ / "live.wav";
  std::ofstream(junk) << "these are not samples\n";
  // A named pipe that nothing writes to: reading it would wait for ever.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  WriteSong(song);
  ASSERT_TRUE(Started(song)) << Log();
  for (const fs::path& refused : {junk, pipe}) {
    SCOPED_TRACE(refused.filename().string());
    WindowAnswerer windows(server_, program_->Pid());
    const std::string open = OpenDialog(windows);
    ASSERT_FALSE(open.empty()) << Log();
    server_.Run({"xdotool", "windowactivate", "--sync", open});
    server_.Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", refused.string()});
    server_.Run({"xdotool", "key", "--clearmodifiers", "Return"});
    Shot("sample-open-not-audio-" + refused.stem().string());
    // Refused: the dialog stays up and says why; no loading mode is asked for and nothing else is told.
    EXPECT_TRUE(windows.Shown(open));
    for (const char* title : {kModeTitle, "^Sample file format unknown$"})
      EXPECT_TRUE(NoWindowShown(server_, 0, title)) << title;
    // Escape closes the name's completion list first, then the dialog.
    ASSERT_TRUE(WaitPatiently([&] {
                  server_.Run({"xdotool", "key", "--clearmodifiers", "Escape"});
                  return !windows.Shown(open) || Ended();
                }) &&
                !Ended())
        << Log();
  }

  // The panel takes the click again, and a real file opened next plays.
  const SampleFile& file = kFiles[0];
  const fs::path sample = folder_ / file.name;
  ASSERT_TRUE(Written(file, sample));
  WindowAnswerer again(server_, program_->Pid());
  ASSERT_FALSE(OpenDialog(again).empty()) << Log();
  ASSERT_TRUE(again.Answer(kOpenTitle, sample.string(), "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(again.Answer(kModeTitle, "Return", [&] { return Ended(); })) << Log();
  const auto heard = Played();
  ASSERT_TRUE(heard.has_value()) << Log();
  EXPECT_NEAR(heard->left, file.hertz, 4.0);
  Stop();
}

// The dialogs over the screens run as modal interactions: ctrl+s typed into either is not the screens' save,
// and once both have closed the screens take it again (their keys are back).
TEST_F(SampleOpenOnPulse, TheScreensKeysWaitWhileTheDialogsAreUpAndComeBackAfter) {
  const SampleFile& file = kFiles[0];
  const fs::path song = folder_ / "song.kdl", sample = folder_ / file.name;
  ASSERT_TRUE(Written(file, sample));
  WriteSong(song);
  const std::string written = ReadFile(song);
  ASSERT_TRUE(Started(song)) << Log();

  WindowAnswerer windows(server_, program_->Pid());
  const std::string open = OpenDialog(windows);
  ASSERT_FALSE(open.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, open, {"ctrl+s"}));
  ASSERT_TRUE(windows.Answer(kOpenTitle, sample.string(), "Return", [&] { return Ended(); })) << Log();
  const std::string mode = windows.WaitForWindow(kModeTitle, [&] { return Ended(); });
  ASSERT_FALSE(mode.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, mode, {"ctrl+s"}));
  ASSERT_TRUE(windows.Answer(kModeTitle, "Return", [&] { return Ended(); })) << Log();
  // Each ctrl+s went before the key that closed its dialog.
  EXPECT_TRUE(ReadFile(song) == written) << "a key typed into a dialog saved the song behind it";

  ASSERT_TRUE(Played().has_value()) << Log();
  const std::string screens = VisibleWindow(server_, program_->Pid(), "^Screen Container$");
  ASSERT_FALSE(screens.empty());
  EXPECT_TRUE(WaitPatiently([&] {
                SendKeys(server_, screens, {"ctrl+s"});
                return ReadFile(song).find(Base64Text(sample.string())) != std::string::npos || Ended();
              }) &&
              !Ended())
      << Log();
  Stop();
}

// Ended from outside while the eject key's dialog is up: the dialog goes, the click that opened it returns
// into its panel and module, and only then does the document close; the program ends cleanly.
TEST_F(SampleOpenOnPulse, TheProgramEndsCleanlyWhileTheOpenDialogIsUp) {
  const fs::path song = folder_ / "song.kdl";
  WriteSong(song);
  ASSERT_TRUE(Started(song)) << Log();
  WindowAnswerer windows(server_, program_->Pid());
  ASSERT_FALSE(OpenDialog(windows).empty()) << Log();
  Stop();
}

}  // namespace
}  // namespace kd::test
