// A plug-in that faults or throws, in the real program on JACK beside a plain gain: wherever the plug-in
// fails (its processing, its parameter read-back, the save that reads its chunk), it is named,
// the gain plays on long after, the program still answers and saves, and the end signal ends it cleanly.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// Where the plug-in fails, how, and what the program says of it.
struct Failure {
  const char* name;
  std::vector<std::string> environment;  // the test plug-in's variables, without their KD_TEST_PLUGIN_
  bool at_save;                          // the save itself makes the plug-in fail
  const char* logged;                    // what the log says of the plug-in
  bool read_first;                       // the plug-in's parameters were read before it failed
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class PluginCrash : public testing::TestWithParam<Failure> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder / "vst");
    fs::copy_file(fs::path(KD_TEST_PLUGIN_DIR) / "crasher.so", folder / "vst" / "crasher.so",
                  fs::copy_options::overwrite_existing);
    // The tone into the crashing plug-in and on to the first output, and through a gain into the second.
    std::ofstream(song) << kd::test::SongBuilder("Crash")
                               .Outputs("11")
                               .Module(10, kd::test::kToneModule, "Tone", 120, 60)
                               .Module(11, kd::test::kCrasherPlugin, "Crasher", 320, 60)
                               .Module(12, kd::test::kGainModule, "Gain", 320, 200)
                               .Link(11, 0, 10, 0)
                               .Link(0, 0, 11, 0)
                               .Link(12, 0, 10, 0)
                               .Link(0, 1, 12, 0)
                               .Text();
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    // The engine's entries: the first devices the server lists. The plug-in folder is scanned at start.
    // The processors are busy with the other tests: the overload protection would switch the show off.
    fs::create_directories(kd::test::ConfigurationFile().parent_path());
    std::ofstream(kd::test::ConfigurationFile())
        << "<KD-config-document version=\"1\"><CPU-OverloadProtection bool=\"0\"/>"
        << "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
        << "<VST-AutoScanPlugins bool=\"1\"/><VST-FXpath string=\"" << (folder / "vst").string()
        << "\"/><GUI-DisplaySplash bool=\"0\"/></KD-config-document>\n";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Saves with the keyboard shortcut from the main window and waits until the file has changed.
  bool Save(const kd::test::Program& program) {
    const std::string before = ReadFile(song);
    const auto written = fs::last_write_time(song);
    const std::string pid = std::to_string(program.Pid());
    return WaitPatiently([&] {
      server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "Korvanda", "windowactivate",
                  "--sync", "%1", "key", "ctrl+s"});
      return fs::last_write_time(song) != written || ReadFile(song) != before;
    });
  }

  bool AllLogged(const std::vector<std::string>& texts) {
    const std::string logs = Logs();
    for (const std::string& text : texts) {
      if (logs.find(text) == std::string::npos) return false;
    }
    return true;
  }

  static std::string Logs() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-crash-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
};

TEST_P(PluginCrash, TheModuleIsNamedTheGainPlaysOnAndTheProgramSavesAndEnds) {
  const Failure& failure = GetParam();
  kd::test::JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  std::vector<std::string> environment;
  for (const std::string& variable : failure.environment) environment.push_back("KD_TEST_PLUGIN_" + variable);
  environment.push_back("VST_PATH=" + (folder / "vst").string());
  kd::test::Program program(server, {"-POWER", song.string()}, folder / "program.txt",
                            kd::test::ProgramPath(), environment);
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + Logs(); };
  const fs::path taped = folder / "jack.wav";
  // A second of what the program plays.
  const auto heard = [&] { return kd::test::ToneOnJack(server, taped); };
  std::optional<std::pair<double, double>> tone;
  // The tone through the gain, heard once the program is up.
  ASSERT_TRUE(WaitPatiently([&] { return (tone = heard()).has_value() || ended(); })) << diagnosis();
  ASSERT_TRUE(tone) << diagnosis();
  if (failure.at_save) {
    ASSERT_TRUE(Save(program)) << diagnosis();
  }

  // The plug-in fails and is named as the patch names it.
  kd::test::WindowAnswerer windows(server, program.Pid());
  const std::vector<std::string> logged = {std::string("VST PLUGIN ") + failure.logged,
                                           "MODULE PROCESS ERROR (Crasher)"};
  ASSERT_TRUE(WaitPatiently([&] { return AllLogged(logged) || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  EXPECT_TRUE(AllLogged(logged)) << diagnosis();
  const auto failed = std::chrono::steady_clock::now();
  EXPECT_TRUE(windows.Answer("^Audio Processing Error$", "Return", ended)) << diagnosis();

  // Ten seconds on, the gain still plays: nothing broke off a call long gone.
  tone.reset();
  ASSERT_TRUE(WaitPatiently([&] {
    if (ended()) return true;
    if (std::chrono::steady_clock::now() - failed < std::chrono::seconds(10)) return false;
    return (tone = heard()).has_value();
  })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  ASSERT_TRUE(tone) << diagnosis();
  EXPECT_NEAR(tone->second, 444.0, 4.0);

  // The program answers: the song saves with both modules in it.
  ASSERT_TRUE(Save(program)) << diagnosis();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(saved, testing::ContainsRegex("<module uid=\"11\" type=\"VST\"[^>]*uname=\"Crasher\""));
  EXPECT_THAT(saved, testing::ContainsRegex("<module uid=\"12\" type=\"INTERNAL\" cname=\"ASYMGAIN\""));
  if (failure.read_first) {
    // Its state is the last it gave: the first program, its three parameters at their 0.5 in percent, no
    // cut. A read that failed leaves nothing of its own there.
    const std::regex state(R"(<module-config uid="11">[^]*?<full-state>\s*<pdata value="1" />\s*)"
                           R"(<pdata value="50" />\s*<pdata value="50" />\s*<pdata value="50" />\s*)"
                           R"(<pdata value="0" />\s*</full-state>)");
    EXPECT_TRUE(std::regex_search(saved, state)) << saved;
  }

  // The end signal ends it whole, its configuration saved.
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  EXPECT_TRUE(std::regex_search(Logs(), std::regex(R"(\] \[OK\] CONFIGURATION SAVED)"))) << diagnosis();
  EXPECT_THAT(Logs(), testing::HasSubstr("[OK] EXIT COMPLETE"));
}

// Faults and exceptions alike; a failed module is an error of the block's processing.
INSTANTIATE_TEST_SUITE_P(
    Places, PluginCrash,
    testing::Values(
        Failure{"FaultInProcessing",
                {"CRASH=process", "CRASH_AFTER_MS=2000"},
                false,
                "Crasher CRASHED IN PROCESS",
                true},
        Failure{"ThrowInProcessing",
                {"CRASH=process", "CRASH_AFTER_MS=2000", "CRASH_THROW=1"},
                false,
                "Crasher CRASHED IN PROCESS",
                true},
        Failure{"FaultInParameterReadBack",
                {"CRASH=getparameter", "CRASH_AFTER_MS=2000"},
                false,
                "Crasher CRASHED IN GETPARAMETER",
                true},
        Failure{"ThrowInParameterReadBack",
                {"CRASH=getparameter", "CRASH_AFTER_MS=2000", "CRASH_THROW=1"},
                false,
                "Crasher CRASHED IN GETPARAMETER",
                true},
        Failure{"FaultInChunkAtSave", {"CRASH=getchunk"}, true, "Crasher CRASHED IN DISPATCHER", false}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
