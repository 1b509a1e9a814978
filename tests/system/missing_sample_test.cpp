// A song whose sample has moved, opened in the real program on a private PulseAudio server: the user is told
// which file is missing and finds it by hand, and the sampler plays it from its new place when its key is
// pressed, and the song saved names that place; a sample skipped leaves the sampler silent and the user told.
// A song of two samplers whose samples are both gone asks once when "Skip all" is chosen, and the song saved
// still names both, so that they are looked for again when it is next opened.
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kHertz = 330.0;
constexpr char kPlayKey[] = "q";  // its calibrated cell: column 3 of the first letter row
constexpr uint32_t kPlayStatus = 4, kSetValue = 8;

// The sampler on both outputs, at 0 dB and looping, with the sample at `path`; Q plays it.
std::string Song(const std::string& path) {
  return SamplerSong("Sampler", path)
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"" + std::to_string(kSetValue) +
                           "\" value=\"1\" uid=\"10\" cpid=\"" + std::to_string(kPlayStatus) + "\" />"))
      .Text();
}

class MissingSample : public testing::Test {
 protected:
  // The song the program opens, naming its samples where they were.
  virtual std::string SongText() { return Song(gone_.string()); }
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-missing-sample-" + std::to_string(getpid()));
    fs::create_directories(folder_ / "moved");
    moved_ = folder_ / "moved" / "tone.wav";
    // The sample, made apart from the program: two seconds of the tone, 16-bit mono.
    ASSERT_EQ(server_.Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", moved_.string(), "synth", "2",
                           "sine", std::to_string(kHertz), "vol", "0.25"}),
              0);
    gone_ = folder_ / "gone" / "tone.wav";
    std::ofstream(folder_ / "song.kdl") << SongText();
    EmptyUserFolder();
    CalibrateLetterKeys();
    WriteConfiguration("<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "song.kdl").string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
  }
  void TearDown() override {
    EndProgram(program_);
    fs::remove_all(folder_);
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  bool Ended() { return program_->Ended(); }
  // The screens are up and the program has said it is ready.
  bool Ready() {
    return WaitReady(*program_, [&] { return !Window("^Screens \\[").empty(); });
  }
  // What a fresh tape hears, once it has heard a tone or a few seconds of silence.
  std::optional<std::pair<double, double>> Heard() {
    Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    std::optional<std::pair<double, double>> tone;
    WaitFor([&] { return (tone = tape.Tone()).has_value() || Ended(); });
    return tone;
  }
  // The play key pressed until the sampler's tone is heard.
  bool Plays() {
    return WaitPatiently([&] {
             SendKeys(server_, Window("^Screens \\["), {kPlayKey});
             const auto tone = Heard();
             return (tone && std::abs(tone->first - kHertz) < 4.0 && std::abs(tone->second - kHertz) < 4.0) ||
                    Ended();
           }) &&
           !Ended();
  }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_, moved_, gone_;
  std::optional<Program> program_;
  int tapes_ = 0;
};

// The buttons of the missing-file dialog, in its client area.
constexpr int kButtonsY = 104, kManualFindX = 188, kSkipFileX = 306, kSkipAllX = 424;

TEST_F(MissingSample, FoundByHandItPlaysFromItsNewPlaceAndTheSongSavedNamesIt) {
  WindowAnswerer windows(server_, program_->Pid());
  const std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ClickIn(server_, missing, kManualFindX, kButtonsY);
  const std::string search = "^Search file : " + gone_.string() + "$";
  const std::string open = windows.WaitForWindow(search, [&] { return Ended(); });
  ASSERT_FALSE(open.empty()) << Log();
  // The file's name is there already; the user types where it went.
  ASSERT_TRUE(OnWindow(server_, program_->Pid(), search, {"key", "--window", "%1", "ctrl+a"}));
  ASSERT_TRUE(windows.Answer(search, moved_.string(), "Return", [&] { return Ended(); })) << Log();

  ASSERT_TRUE(Ready()) << Log();
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Missing Sample"));
  ASSERT_TRUE(Plays()) << Log();

  // Saved, the song names the sample where it is now.
  ASSERT_TRUE(SendKeys(server_, Window("^Screens \\["), {"ctrl+s"}));
  ASSERT_TRUE(WaitPatiently([&] {
                return ReadFile(folder_ / "song.kdl").find(Base64Text(moved_.string())) !=
                           std::string::npos ||
                       Ended();
              }) &&
              !Ended())
      << ReadFile(folder_ / "song.kdl") << Log();
  EXPECT_EQ(ReadFile(folder_ / "song.kdl").find(Base64Text(gone_.string())), std::string::npos);
}

TEST_F(MissingSample, SkippedTheUserIsToldAndTheSamplerStaysSilent) {
  WindowAnswerer windows(server_, program_->Pid());
  const std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ClickIn(server_, missing, kSkipFileX, kButtonsY);
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(missing) || Ended(); })) << Log();
  const std::string told = windows.WaitForWindow("^Missing Sample\\(s\\)$", [&] { return Ended(); });
  ASSERT_FALSE(told.empty()) << Log();
  ASSERT_TRUE(windows.Answer("^Missing Sample\\(s\\)$", "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(Ready()) << Log();
  SendKeys(server_, Window("^Screens \\["), {kPlayKey});
  EXPECT_FALSE(Heard().has_value());
  EXPECT_FALSE(Ended()) << Log();
}

// At the keyboard: the dialog comes up with "Manual find" focused (the first button that can be pressed), so
// Return searches; Escape leaves the search, which skips the file; Tab moves on to "Skip this file".
TEST_F(MissingSample, AnsweredFromTheKeyboard) {
  WindowAnswerer windows(server_, program_->Pid());
  const std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, missing, {"Return"}));
  const std::string search = "^Search file : " + gone_.string() + "$";
  ASSERT_FALSE(windows.WaitForWindow(search, [&] { return Ended(); }).empty()) << "Return found no button";
  ASSERT_TRUE(windows.Answer(search, "Escape", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(windows.Answer("^Missing Sample\\(s\\)$", "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(Ready()) << Log();
}

TEST_F(MissingSample, TabThenReturnSkipsTheFile) {
  WindowAnswerer windows(server_, program_->Pid());
  const std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ASSERT_TRUE(SendKeys(server_, missing, {"Tab", "Return"}));
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(missing) || Ended(); })) << "Return skipped nothing";
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Search file"));
  ASSERT_TRUE(windows.Answer("^Missing Sample\\(s\\)$", "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(Ready()) << Log();
}

// Two samplers on both outputs, the first playing `first` on Q, the second `second`; the song's samples
// section names both.
std::string TwoSamplersSong(const std::string& first, const std::string& second) {
  return SongBuilder("Samplers")
      .Outputs("11")
      .Module(10, kSamplerModule, "Sampler", 120, 60)
      .Module(11, kSamplerModule, "Sampler 2", 320, 60)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 1)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 1)
      .Panel("10", 0, 0, 0)
      .Panel("11", 0, 300, 0)
      .State(10, SamplerState(first))
      .State(11, SamplerState(second))
      .Section("<samples>" + SharedSample(first) + SharedSample(second) + "</samples>")
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"" + std::to_string(kSetValue) +
                           "\" value=\"1\" uid=\"10\" cpid=\"" + std::to_string(kPlayStatus) + "\" />"))
      .Text();
}

class TwoMissingSamples : public MissingSample {
 protected:
  std::string SongText() override {
    other_ = folder_ / "gone" / "other.wav";
    return TwoSamplersSong(gone_.string(), other_.string());
  }
  // Saved with Ctrl+S once the song has changed on disk; the file as saved.
  std::string Saved() {
    const auto before = fs::last_write_time(folder_ / "song.kdl");
    SendKeys(server_, Window("^Screens \\["), {"ctrl+s"});
    WaitPatiently([&] { return fs::last_write_time(folder_ / "song.kdl") != before || Ended(); });
    return ReadFile(folder_ / "song.kdl");
  }
  fs::path other_;
};

TEST_F(TwoMissingSamples, SkipAllAsksOnceAndTheSongSavedStillNamesBoth) {
  WindowAnswerer windows(server_, program_->Pid());
  const std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ClickIn(server_, missing, kSkipAllX, kButtonsY);
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(missing) || Ended(); })) << Log();
  ASSERT_TRUE(windows.Answer("^Missing Sample\\(s\\)$", "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(Ready()) << Log();
  // The user was told once everything was loaded, and no second question came up for the second sample.
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Missing File$"));

  const std::string saved = Saved();
  EXPECT_NE(saved.find(Base64Text(gone_.string())), std::string::npos) << saved;
  EXPECT_NE(saved.find(Base64Text(other_.string())), std::string::npos) << saved;
  EXPECT_FALSE(Ended()) << Log();
}

// One sample found by hand, the other skipped: the first plays from its new place, and the song saved names
// the new place of the first and the old place of the second, which is asked for again when it is opened.
TEST_F(TwoMissingSamples, OneFoundOneSkippedTheSongSavedNamesWhatWasFoundAndWhatIsStillMissing) {
  WindowAnswerer windows(server_, program_->Pid());
  std::string missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ClickIn(server_, missing, kManualFindX, kButtonsY);
  const std::string search = "^Search file : " + gone_.string() + "$";
  ASSERT_FALSE(windows.WaitForWindow(search, [&] { return Ended(); }).empty()) << Log();
  ASSERT_TRUE(OnWindow(server_, program_->Pid(), search, {"key", "--window", "%1", "ctrl+a"}));
  ASSERT_TRUE(windows.Answer(search, moved_.string(), "Return", [&] { return Ended(); })) << Log();

  // Asked again for the second sample.
  missing = windows.WaitForWindow("^Missing File$", [&] { return Ended(); });
  ASSERT_FALSE(missing.empty()) << Log();
  ClickIn(server_, missing, kSkipFileX, kButtonsY);
  ASSERT_TRUE(windows.Answer("^Missing Sample\\(s\\)$", "Return", [&] { return Ended(); })) << Log();
  ASSERT_TRUE(Ready()) << Log();
  ASSERT_TRUE(Plays()) << Log();

  const std::string saved = Saved();
  EXPECT_NE(saved.find(Base64Text(moved_.string())), std::string::npos) << saved;
  EXPECT_EQ(saved.find(Base64Text(gone_.string())), std::string::npos) << saved;
  EXPECT_NE(saved.find(Base64Text(other_.string())), std::string::npos) << saved;
}

class TwoSamples : public TwoMissingSamples {
 protected:
  std::string SongText() override {
    other_ = folder_ / "moved" / "other.wav";
    EXPECT_EQ(server_.Run({"sox", "-n", "-r", "22050", "-c", "2", "-b", "24", other_.string(), "synth", "1",
                           "sine", "550", "vol", "0.25"}),
              0);
    return TwoSamplersSong(moved_.string(), other_.string());
  }
};

// Both samples where the song says: nothing is asked, the first plays, and the song saved names each once,
// shared and loaded in memory, as it was opened.
TEST_F(TwoSamples, NothingIsAskedAndTheSongSavedNamesEachSampleOnceAsItWasOpened) {
  ASSERT_TRUE(Ready()) << Log();
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Missing File$"));
  EXPECT_TRUE(NoWindowShown(server_, program_->Pid(), "^Missing Sample"));
  ASSERT_TRUE(Plays()) << Log();
  const std::string saved = Saved();
  for (const fs::path& path : {moved_, other_}) {
    const std::string entry = SharedSample(path.string());
    const size_t at = saved.find(entry);
    EXPECT_NE(at, std::string::npos) << entry << "\n" << saved;
    EXPECT_EQ(saved.find(entry, at + 1), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace kd::test
