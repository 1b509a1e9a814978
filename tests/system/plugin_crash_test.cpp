// A plug-in that faults, throws or hangs, in the real program on JACK or PulseAudio beside a plain gain:
// wherever the plug-in fails (its processing, its parameter read-back, the save that reads its chunk, its
// opening, its editor's opening and idle time, a knob turned on its panel, its closing at a song switch or at
// the end), it is named, the gain plays on long after, the program still answers and saves, and the end
// signal ends it cleanly. A call that never returns is broken off: on the audio thread after two seconds, on
// the GUI thread after thirty.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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

// What the user does that makes the plug-in fail.
enum class Moment {
  kPlaying,        // nothing: it fails as it plays, or as the song loads
  kSaving,         // saves the song
  kOpeningEditor,  // opens its editor from the popup panel on the first screen
  kTurningKnob,    // turns a knob of its rack panel on the first screen
  kSwitchingSong,  // opens another song
  kEnding,         // ends the program
};

// Where the plug-in fails, how, and what the program says of it.
struct Failure {
  const char* name;
  std::vector<std::string> environment;  // the test plug-in's variables, without their KD_TEST_PLUGIN_
  Moment moment;
  const char* logged;    // what the log says of the plug-in
  bool read_first;       // the plug-in's parameters were read before it failed
  bool on_jack = false;  // the blocks run in a JACK server's callback, else on PulseAudio
};

// The plug-in's panel on the first screen: its popup panel for the editor, its rack for a knob.
const char* PanelWrapper(Moment moment) {
  return moment == Moment::kOpeningEditor ? "8" : moment == Moment::kTurningKnob ? "" : nullptr;
}

// A module that fails while its song plays is switched off as a module of the running song; one that fails
// as its song goes, or as the program ends, is gone with it.
bool SwitchedOff(Moment moment) { return moment != Moment::kSwitchingSong && moment != Moment::kEnding; }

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
    kd::test::SongBuilder builder = kd::test::SongBuilder("Crash")
                                        .Outputs("11")
                                        .Module(10, kd::test::kToneModule, "Tone", 120, 60)
                                        .Module(11, kd::test::kCrasherPlugin, "Crasher", 320, 60)
                                        .Module(12, kd::test::kGainModule, "Gain", 320, 200)
                                        .Link(11, 0, 10, 0)
                                        .Link(0, 0, 11, 0)
                                        .Link(12, 0, 10, 0)
                                        .Link(0, 1, 12, 0);
    const char* wrapper = PanelWrapper(GetParam().moment);
    if (wrapper) builder.Panel("11", 0, 0, 0);
    std::string text = builder.Text();
    if (wrapper) {
      const size_t at = text.find("wrapper=\"\"", text.find("uname=\"Crasher\""));
      text.replace(at, 11, std::string("wrapper=\"") + wrapper + "\"");
    }
    std::ofstream(song) << text;
    std::ofstream(other) << text;
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    // The engine's entries: the first devices the server lists. The plug-in folder is scanned at start.
    // The processors are busy with the other tests: the overload protection would switch the show off.
    fs::create_directories(kd::test::ConfigurationFile().parent_path());
    std::ofstream(kd::test::ConfigurationFile())
        << "<KD-config-document version=\"1\"><CPU-OverloadProtection bool=\"0\"/>"
        << (GetParam().on_jack ? "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
                               : "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>")
        << "<VST-AutoScanPlugins bool=\"1\"/><VST-FXpath string=\"" << (folder / "vst").string()
        << "\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        << "</KD-config-document>\n";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Saves with the keyboard shortcut from the main window, or from the screens where they are shown, and
  // waits until the song's file has changed.
  bool Save(const kd::test::Program& program, const fs::path& file) {
    const std::string before = ReadFile(file);
    const auto written = fs::last_write_time(file);
    return WaitPatiently([&] {
      OnWindow(program, PanelWrapper(GetParam().moment) ? "^Screen Container$" : "^Korvanda",
               {"key", "--clearmodifiers", "ctrl+s"});
      return fs::last_write_time(file) != written || ReadFile(file) != before;
    });
  }

  // Runs xdotool on the program's visible window of that title: activates it, then the rest.
  bool OnWindow(const kd::test::Program& program, const std::string& title,
                const std::vector<std::string>& rest) {
    return kd::test::OnWindow(server, program.Pid(), title, rest);
  }

  // File > Open from the main window's keyboard shortcut, the other song typed into the file dialog; true
  // once it has loaded.
  bool OpenOtherSong(const kd::test::Program& program, kd::test::WindowAnswerer& windows,
                     const std::function<bool()>& ended) {
    const auto loads = [] { return Count(Logs(), "[OK] LOADED DOCUMENT"); };
    const size_t before = loads();
    return WaitPatiently([&] {
             if (!kd::test::VisibleWindow(server, 0, "^Select Korvanda document").empty()) return true;
             OnWindow(program, "^Korvanda", {"key", "--clearmodifiers", "ctrl+o"});
             return ended();
           }) &&
           windows.Answer("^Select Korvanda document to open", other.string(), "Return", ended) &&
           WaitPatiently([&] { return loads() > before || ended(); }) && !ended();
  }

  void Shot(const std::string& name) const {
    if (const char* shots = getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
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
  const fs::path other = folder / "other.kdl";
};

TEST_P(PluginCrash, TheModuleIsNamedTheGainPlaysOnAndTheProgramSavesAndEnds) {
  const Failure& failure = GetParam();
  kd::test::JackServerRig jack;
  if (failure.on_jack) {
    ASSERT_TRUE(jack.Start());
  }
  std::vector<std::string> environment;
  for (const std::string& variable : failure.environment) environment.push_back("KD_TEST_PLUGIN_" + variable);
  environment.push_back("VST_PATH=" + (folder / "vst").string());
  // A song whose panel is used opens on its screens.
  std::vector<std::string> arguments = {"-POWER", song.string()};
  if (PanelWrapper(failure.moment)) arguments.insert(arguments.begin(), "-EDIT");
  kd::test::Program program(server, arguments, folder / "program.txt", kd::test::ProgramPath(), environment);
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + Logs(); };
  const fs::path taped = folder / "jack.wav";
  // A second of what the program plays; on PulseAudio, what it has played since it was first asked, or
  // since the tape was last taken away.
  std::unique_ptr<kd::test::Tape> tape;
  int tapes = 0;
  const auto heard = [&]() -> std::optional<std::pair<double, double>> {
    if (failure.on_jack) return kd::test::ToneOnJack(server, taped);
    if (!tape)
      tape = std::make_unique<kd::test::Tape>(server, folder / ("tape" + std::to_string(++tapes) + ".raw"));
    return tape->Tone();
  };
  std::optional<std::pair<double, double>> tone;
  // The tone through the gain, heard once the program is up.
  ASSERT_TRUE(WaitPatiently([&] { return (tone = heard()).has_value() || ended(); })) << diagnosis();
  ASSERT_TRUE(tone) << diagnosis();
  kd::test::WindowAnswerer windows(server, program.Pid());
  const std::string failed_text = std::string("VST PLUGIN ") + failure.logged;
  const auto plugin_failed = [&] { return AllLogged({failed_text}) || ended(); };
  if (PanelWrapper(failure.moment)) Shot(std::string("crash, ") + failure.name + ", the panel");
  switch (failure.moment) {
    case Moment::kPlaying:
    case Moment::kEnding:
      break;
    case Moment::kSaving:
      ASSERT_TRUE(Save(program, song)) << diagnosis();
      break;
    case Moment::kOpeningEditor:
      // The popup panel's POPUP button, clicked again until the plug-in has failed.
      ASSERT_TRUE(WaitPatiently([&] {
        OnWindow(program, "^Screen Container$", {"mousemove", "--window", "%1", "98", "29", "click", "1"});
        return plugin_failed();
      })) << diagnosis();
      break;
    case Moment::kTurningKnob:
      // The rack's third knob, the plug-in's second parameter, dragged up.
      ASSERT_TRUE(kd::test::DragKnobUntil(server, program.Pid(), "^Screen Container$", 210, 42, {30, 10},
                                          plugin_failed))
          << diagnosis();
      break;
    case Moment::kSwitchingSong:
      ASSERT_TRUE(OpenOtherSong(program, windows, ended)) << diagnosis();
      break;
  }
  const auto failed = std::chrono::steady_clock::now();

  if (failure.moment == Moment::kEnding) {
    // The end signal: the plug-in fails as the song closes, and the program still ends whole.
    ASSERT_TRUE(Save(program, song)) << diagnosis();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << diagnosis();
    EXPECT_TRUE(AllLogged({failed_text})) << diagnosis();
    EXPECT_TRUE(std::regex_search(Logs(), std::regex(R"(\] \[OK\] CONFIGURATION SAVED)"))) << diagnosis();
    EXPECT_THAT(Logs(), testing::HasSubstr("[OK] EXIT COMPLETE"));
    return;
  }

  // The plug-in fails and is named as the patch names it.
  std::vector<std::string> logged = {failed_text};
  if (SwitchedOff(failure.moment)) logged.push_back("MODULE PROCESS ERROR (Crasher)");
  ASSERT_TRUE(WaitPatiently([&] { return AllLogged(logged) || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  EXPECT_TRUE(AllLogged(logged)) << diagnosis();
  if (SwitchedOff(failure.moment)) {
    const std::string box = windows.WaitForWindow("^Audio Processing Error$", ended);
    ASSERT_FALSE(box.empty()) << diagnosis();
    Shot(std::string("crash, ") + failure.name);
    // Answered as a user does, again until it goes: a window that came up with it may have taken the keys.
    EXPECT_TRUE(WaitPatiently([&] {
      if (!windows.Shown(box)) return true;
      server.Run({"xdotool", "windowactivate", "--sync", box, "key", "--clearmodifiers", "Return"});
      return ended();
    })) << diagnosis();
  }
  if (failure.moment == Moment::kOpeningEditor) {
    // The editor's window goes by itself, or never came: nothing is alive in it, and while it is shown it
    // keeps the program's keys from the screens.
    EXPECT_TRUE(WaitPatiently([&] {
      return kd::test::NoWindowShown(server, program.Pid(), "^Crasher$") || ended();
    })) << diagnosis();
    Shot(std::string("crash, ") + failure.name + ", the editor gone");
    // The POPUP button again: the switched-off plug-in's editor is not opened, nor an empty window for it.
    OnWindow(program, "^Screen Container$", {"mousemove", "--window", "%1", "98", "29", "click", "1"});
  }

  // Ten seconds on, the gain still plays: nothing broke off a call long gone.
  tone.reset();
  tape.reset();
  ASSERT_TRUE(WaitPatiently([&] {
    if (ended()) return true;
    if (std::chrono::steady_clock::now() - failed < std::chrono::seconds(10)) return false;
    return (tone = heard()).has_value();
  })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  ASSERT_TRUE(tone) << diagnosis();
  EXPECT_NEAR(tone->second, 444.0, 4.0);

  // The program answers: the song saves with both modules in it.
  const fs::path current = failure.moment == Moment::kSwitchingSong ? other : song;
  ASSERT_TRUE(Save(program, current)) << diagnosis();
  const std::string saved = ReadFile(current);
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

// Faults, exceptions and hangs alike; a failed module is an error of the block's processing. A plug-in that
// fails while it is made has the name it had before the patch gave it its own: its file's, or once it has
// opened the one it gives itself.
INSTANTIATE_TEST_SUITE_P(
    Places, PluginCrash,
    testing::Values(
        Failure{"FaultInProcessing",
                {"CRASH=process", "CRASH_AFTER_MS=2000"},
                Moment::kPlaying,
                "Crasher CRASHED IN PROCESS",
                true,
                true},
        Failure{"ThrowInProcessing",
                {"CRASH=process", "CRASH_AFTER_MS=2000", "CRASH_THROW=1"},
                Moment::kPlaying,
                "Crasher CRASHED IN PROCESS",
                true,
                true},
        Failure{"FaultInParameterReadBack",
                {"CRASH=getparameter", "CRASH_AFTER_MS=2000"},
                Moment::kPlaying,
                "Crasher CRASHED IN GETPARAMETER",
                true,
                true},
        Failure{"ThrowInParameterReadBack",
                {"CRASH=getparameter", "CRASH_AFTER_MS=2000", "CRASH_THROW=1"},
                Moment::kPlaying,
                "Crasher CRASHED IN GETPARAMETER",
                true,
                true},
        Failure{"FaultInChunkAtSave",
                {"CRASH=getchunk"},
                Moment::kSaving,
                "Crasher CRASHED IN DISPATCHER",
                false,
                true},
        Failure{"FaultInOpening", {"CRASH=open"}, Moment::kPlaying, "crasher CRASHED IN DISPATCHER", false},
        Failure{"FaultInEditorOpening",
                {"CRASH=editopen"},
                Moment::kOpeningEditor,
                "Crasher CRASHED IN DISPATCHER",
                true},
        Failure{"FaultInEditorMeasure",
                {"CRASH=editmeasure"},
                Moment::kOpeningEditor,
                "Test Effect CRASHED IN DISPATCHER",
                false},
        Failure{"FaultInEditorIdle",
                {"CRASH=idle", "CRASH_AFTER_MS=0"},
                Moment::kOpeningEditor,
                "Crasher CRASHED IN DISPATCHER",
                true},
        Failure{"FaultInKnobTurn",
                {"CRASH=setparameter", "CRASH_AFTER_MS=0"},
                Moment::kTurningKnob,
                "Crasher CRASHED IN SETPARAMETER",
                false},
        Failure{"FaultInClosingAtSongSwitch",
                {"CRASH=close"},
                Moment::kSwitchingSong,
                "Crasher CRASHED IN DISPATCHER",
                false},
        Failure{
            "FaultInClosingAtEnd", {"CRASH=close"}, Moment::kEnding, "Crasher CRASHED IN DISPATCHER", false},
        Failure{"HangInOpening",
                {"CRASH=open", "CRASH_HANG=1"},
                Moment::kPlaying,
                "crasher HUNG IN DISPATCHER",
                false},
        Failure{"HangInEditorOpening",
                {"CRASH=editopen", "CRASH_HANG=1"},
                Moment::kOpeningEditor,
                "Crasher HUNG IN DISPATCHER",
                true},
        Failure{"HangInEditorMeasure",
                {"CRASH=editmeasure", "CRASH_HANG=1"},
                Moment::kOpeningEditor,
                "Test Effect HUNG IN DISPATCHER",
                false},
        Failure{"HangInEditorIdle",
                {"CRASH=idle", "CRASH_AFTER_MS=0", "CRASH_HANG=1"},
                Moment::kOpeningEditor,
                "Crasher HUNG IN DISPATCHER",
                true},
        Failure{"HangInKnobTurn",
                {"CRASH=setparameter", "CRASH_AFTER_MS=0", "CRASH_HANG=1"},
                Moment::kTurningKnob,
                "Crasher HUNG IN SETPARAMETER",
                false},
        Failure{"HangInClosingAtSongSwitch",
                {"CRASH=close", "CRASH_HANG=1"},
                Moment::kSwitchingSong,
                "Crasher HUNG IN DISPATCHER",
                false},
        Failure{"HangInClosingAtEnd",
                {"CRASH=close", "CRASH_HANG=1"},
                Moment::kEnding,
                "Crasher HUNG IN DISPATCHER",
                false}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A plug-in whose entry never returns while the folder is scanned at start: the scan breaks it off after
// the GUI thread's thirty seconds, leaves it on the black list and goes on, and the program comes up and
// plays its song.
TEST(PluginScanHang, APlugInThatHangsWhileScannedIsBlackListedAndTheProgramStarts) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-scanhang-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
  kd::test::CopyTestPlugin("crasher", folder / "vst");
  kd::test::CopyTestPlugin("recorder", folder / "vst");
  std::ofstream(song) << kd::test::SongBuilder("Scan")
                             .Outputs("11")
                             .Module(10, kd::test::kToneModule, "Tone", 120, 60)
                             .Module(12, kd::test::kGainModule, "Gain", 320, 200)
                             .Link(12, 0, 10, 0)
                             .Link(0, 1, 12, 0)
                             .Text();
  fs::remove(DataFolder() / "error_log.xml");
  fs::remove(DataFolder() / "vst_plugin_black.list");
  fs::remove(DataFolder() / "cached_vst_plugins.list");
  kd::test::WritePluginConfiguration(folder / "vst",
                                     "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");
  kd::test::Program program(
      server, {"-POWER", song.string()}, folder / "program.txt", kd::test::ProgramPath(),
      {"KD_TEST_PLUGIN_CRASH=entry", "KD_TEST_PLUGIN_CRASH_HANG=1", kd::test::PluginSearch(folder / "vst")});
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto logs = [] { return ReadFile(DataFolder() / "error_log.xml"); };
  const auto diagnosis = [&] { return program.Output() + logs(); };

  // The song plays once the scan is through.
  kd::test::Tape tape(server, folder / "tape.raw");
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || ended(); })) << diagnosis();
  ASSERT_FALSE(ended()) << diagnosis();
  EXPECT_NEAR(tone->second, 444.0, 4.0);
  EXPECT_THAT(logs(), testing::HasSubstr("VST PLUGIN HUNG WHILE SCANNED: " +
                                         (folder / "vst" / "crasher.so").string()));
  // It stays on the black list, so that the next start skips it; the scan went on to the next library.
  EXPECT_THAT(ReadFile(DataFolder() / "vst_plugin_black.list"), testing::HasSubstr("crasher.so"));
  EXPECT_THAT(ReadFile(DataFolder() / "cached_vst_plugins.list"), testing::HasSubstr("recorder.so"));
  EXPECT_THAT(ReadFile(DataFolder() / "cached_vst_plugins.list"),
              testing::Not(testing::HasSubstr("crasher.so")));

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  fs::remove_all(folder);
}

}  // namespace
