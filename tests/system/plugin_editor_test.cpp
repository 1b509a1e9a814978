// A plug-in's own editor in the real program, as a musician uses it: the plug-in shown as a popup wrapper on
// the first screen, its POPUP button opening the editor's window; the window closed by its close button, by
// the window menu and by Escape, and opened again; a change made in the editor kept by the saved song. While
// the window is up it alone takes the mouse and the keys, and once it has gone the program answers them
// again; the end signal, and a song switched by MIDI gear, take it away.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The tone through the editor test plug-in to both outputs; the plug-in's panel of the wrapper type on the
// first screen. Its gain starts at 0.5.
std::string Song(const std::string& wrapper) {
  return kd::test::SongBuilder("Editor")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 120, 60)
      .Module(11, kd::test::kEditorPlugin, "Fader", 320, 60, wrapper)
      .Link(11, 0, 10, 0)
      .Link(11, 1, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 1)
      .Panel("11", 0, 0, 0)
      .Text();
}

// The editor's size, as the plug-in reports it.
constexpr int kEditorWidth = 320;
constexpr int kEditorHeight = 120;

std::string Log() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
}
bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
size_t Count(const std::string& text) {
  const std::string log = Log();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

class PluginEditor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::remove_all(folder);
    fs::create_directories(folder / "vst");
    fs::copy_file(fs::path(KD_TEST_PLUGIN_DIR) / "editor.so", folder / "vst" / "editor.so");
    Songs("8");
    kd::test::EmptyUserFolder();
    Configure("");
  }
  // The plug-in's folder scanned at start; `entries` added.
  void Configure(const std::string& entries) {
    fs::create_directories(kd::test::ConfigurationFile().parent_path());
    std::ofstream(kd::test::ConfigurationFile())
        << "<KD-config-document version=\"1\"><CPU-OverloadProtection bool=\"0\"/>"
        << "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>"
        << "<VST-AutoScanPlugins bool=\"1\"/><VST-FXpath string=\"" << (folder / "vst").string()
        << "\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>" << entries
        << "</KD-config-document>\n";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Both songs with the plug-in's panel of that wrapper type: 8 is the compact popup wrapper.
  void Songs(const std::string& wrapper) {
    const std::string text = Song(wrapper);
    std::ofstream(song) << text;
    std::ofstream(other) << text;
  }

  std::string Diagnosis() const { return (program ? program->Output() : std::string()) + Log(); }
  bool Ended() const { return !program || program->Ended(); }

  // The program on the song (or a live-set) in edit mode, its screens up, powered as it loads.
  void Start(const fs::path& file = {}) {
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    program = std::make_unique<Program>(
        server, std::vector<std::string>{"-EDIT", "-POWER", (file.empty() ? song : file).string()},
        folder / "program.txt");
    ASSERT_GT(program->Pid(), 0);
    ASSERT_TRUE(WaitLogged(*program, "MASTER POWERED")) << Diagnosis();
    ASSERT_TRUE(WaitReady(*program)) << Diagnosis();
  }

  bool OnScreens(std::vector<std::string> rest) {
    return kd::test::OnWindow(server, program->Pid(), "^Screen Container$", rest);
  }

  // Keys for the main window, which edit mode shows as the menu strip that comes down from the top edge
  // under the pointer.
  void MenuStripKeys(const std::string& keys) {
    server.Run({"xdotool", "mousemove", "--sync", "640", "1", "sleep", "0.3", "mousemove", "640", "3"});
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program->Pid(), "^Korvanda - "), {keys});
  }

  // Ctrl+S from the main window, again until the file has changed.
  bool Save(const fs::path& file) {
    const std::string before = ReadFile(file);
    return WaitPatiently([&] {
             MenuStripKeys("ctrl+s");
             return ReadFile(file) != before || Ended();
           }) &&
           !Ended();
  }

  // A click on the power switch of the master's panel, at the first screen's bottom right, where the pointer
  // is: the screens are not activated first.
  void ClickPower() { server.Run({"xdotool", "mousemove", "--sync", "1238", "781", "click", "1"}); }

  // File > Open from the keyboard, the other song typed into the file dialog; true once it has loaded.
  bool OpenOtherSong() {
    const size_t loads = Count("[OK] LOADED DOCUMENT");
    kd::test::WindowAnswerer windows(server, program->Pid());
    return WaitPatiently([&] {
             if (!kd::test::VisibleWindow(server, 0, "^Select Korvanda document").empty()) return true;
             MenuStripKeys("ctrl+o");
             return Ended();
           }) &&
           windows.Answer("^Select Korvanda document to open", other.string(), "Return",
                          [&] { return Ended(); }) &&
           WaitPatiently([&] { return Count("[OK] LOADED DOCUMENT") > loads || Ended(); }) && !Ended();
  }

  // The visible windows of the program captioned with the module's name.
  std::set<std::string> Captioned() const {
    return kd::test::VisibleWindows(server, program->Pid(), caption);
  }

  // A left click on the wrapper's POPUP button, repeated until a new window captioned with the module's name
  // shows: the editor's.
  std::string OpenEditor() {
    const std::set<std::string> before = Captioned();
    std::string window;
    WaitPatiently([&] {
      for (const std::string& id : Captioned())
        if (!before.count(id)) window = id;
      if (!window.empty()) return true;
      OnScreens({"mousemove", "--window", "%1", "98", "29", "click", "1"});
      return Ended();
    });
    return window;
  }

  bool Gone(const std::string& window) const {
    return WaitPatiently([&] { return !Captioned().count(window) || Ended(); }) && !Captioned().count(window);
  }

  // Where a window's client area lies on the screen (xdotool counts a framed window's offset twice).
  std::optional<std::pair<int, int>> Position(const std::string& window) const {
    int x = -1, y = -1;
    std::istringstream lines(server.Output({"xwininfo", "-id", window}));
    for (std::string line; std::getline(lines, line);) {
      if (const size_t at = line.find("Absolute upper-left X:"); at != std::string::npos)
        x = std::stoi(line.substr(at + 22));
      if (const size_t at = line.find("Absolute upper-left Y:"); at != std::string::npos)
        y = std::stoi(line.substr(at + 22));
    }
    if (x < 0 || y < 0) return std::nullopt;
    return std::make_pair(x, y);
  }

  // How much of a row of the screen, from x to x + width at height y, shows the editor's green bar.
  double GreenAlong(int x, int y, int width) const {
    const std::string ppm = server.Output({"import", "-window", "root", "-depth", "8", "ppm:-"});
    int columns = 0, rows = 0, max = 0, read = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &columns, &rows, &max, &read) != 3 || y >= rows) return 0.0;
    if (ppm.size() < static_cast<size_t>(read + 1 + columns * rows * 3)) return 0.0;
    const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data() + read + 1);
    int green = 0;
    for (int i = x; i < x + width && i < columns; ++i) {
      const unsigned char* p = pixels + (static_cast<size_t>(y) * columns + i) * 3;
      if (p[0] == 0x3c && p[1] == 0xc8 && p[2] == 0x64) ++green;
    }
    return static_cast<double>(green) / width;
  }

  void Shot(const std::string& name) const {
    if (const char* shots = getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-editor-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
  const fs::path other = folder / "other.kdl";
  std::unique_ptr<Program> program;
  std::string caption = "^Fader$";  // of the module whose popup is opened
};

// Opened from the wrapper's POPUP button, closed by each of the three ways and opened again while the song
// plays on; a click in the editor sets the gain, which the saved song keeps; the editor stays through a power
// off and on.
TEST_F(PluginEditor, OpensClosesAndOpensAgainWhileTheSongPlays) {
  Start();
  if (HasFatalFailure()) return;
  kd::test::Tape tape(server, folder / "tape.raw");
  std::string editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  EXPECT_EQ(kd::test::WindowSize(server, editor), std::make_pair(kEditorWidth, kEditorHeight));
  Shot("editor");

  // The close button of its frame, at the right end of the title bar above the window.
  const std::optional<std::pair<int, int>> at = Position(editor);
  ASSERT_TRUE(at);
  server.Run({"xdotool", "mousemove", "--sync", std::to_string(at->first + kEditorWidth - 10),
              std::to_string(at->second - 10), "click", "1"});
  EXPECT_TRUE(Gone(editor)) << Diagnosis();

  // Again, closed by the window menu's last item.
  editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  kd::test::SendKeys(server, editor, {"alt+space"});
  server.Run({"xdotool", "sleep", "0.5", "key", "Up", "Return"});
  EXPECT_TRUE(Gone(editor)) << Diagnosis();

  // And by Escape.
  editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  kd::test::SendKeys(server, editor, {"Escape"});
  EXPECT_TRUE(Gone(editor)) << Diagnosis();

  // The song played on through it all.
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || Ended(); })) << Diagnosis();
  EXPECT_NEAR(tone->first, 444.0, 4.0);

  // A click a quarter along the editor's gain track, the editor closed: the saved song holds the gain of
  // 25 %.
  editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  const std::optional<std::pair<int, int>> track = Position(editor);
  ASSERT_TRUE(track);
  server.Run({"xdotool", "mousemove", "--sync", std::to_string(track->first + 20 + 70),
              std::to_string(track->second + 60), "click", "1"});
  kd::test::SendKeys(server, editor, {"Escape"});
  EXPECT_TRUE(Gone(editor)) << Diagnosis();
  ASSERT_TRUE(Save(song)) << Diagnosis();
  // The plug-in module's state cells: the program, then the gain in percent.
  EXPECT_THAT(ReadFile(song),
              testing::ContainsRegex("<module-config uid=\"11\">.*<full-state>[[:space:]]*"
                                     "<pdata value=\"1\" />[[:space:]]*<pdata value=\"25\" />"));

  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
}

// While the editor is up, a click on the screens and the save shortcut, typed into the editor and on the
// screens, do nothing: the power stays on and the song unsaved, while the song plays on; minimised, the
// editor comes back. Once it has gone, by Escape, the same click and the same keys are taken.
TEST_F(PluginEditor, WhileItIsUpItAloneTakesTheMouseAndTheKeysAndThenTheProgramAnswersThem) {
  Start();
  if (HasFatalFailure()) return;
  kd::test::Tape tape(server, folder / "tape.raw");
  const std::string before = ReadFile(song);
  const std::string editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  kd::test::SendKeys(server, editor, {"ctrl+s"});
  // The keys again after a click on the screens, which would have given them the focus.
  ClickPower();
  server.Run({"xdotool", "key", "--clearmodifiers", "ctrl+s"});
  Shot("editor up, the screens clicked");
  // Minimised from its title bar's button, it comes back: nothing else could be reached.
  server.Run({"xdotool", "windowminimize", "--sync", editor});
  EXPECT_TRUE(WaitPatiently([&] {
    return (Captioned().count(editor) &&
            server.Output({"xprop", "-id", editor, "WM_STATE"}).find("Normal") != std::string::npos) ||
           Ended();
  })) << Diagnosis();
  // The editor is still up, and what was sent before Escape has been handled once it has gone.
  EXPECT_TRUE(Captioned().count(editor)) << Diagnosis();
  kd::test::SendKeys(server, editor, {"Escape"});
  ASSERT_TRUE(Gone(editor)) << Diagnosis();
  EXPECT_FALSE(Logged("STOPING WAVE ENGINE")) << Diagnosis();
  EXPECT_EQ(ReadFile(song), before);
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || Ended(); })) << Diagnosis();
  EXPECT_NEAR(tone->first, 444.0, 4.0);

  // The program answers again.
  EXPECT_TRUE(Save(song)) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] {
    ClickPower();
    return Logged("STOPING WAVE ENGINE") || Ended();
  })) << Diagnosis();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
}

// With the editor up, the end signal ends the program cleanly, its configuration saved.
TEST_F(PluginEditor, TheEndSignalEndsTheProgramWithTheEditorUp) {
  Start();
  if (HasFatalFailure()) return;
  const std::string editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
  EXPECT_TRUE(Logged("[OK] CONFIGURATION SAVED")) << Diagnosis();
  EXPECT_TRUE(Logged("[LAUNCHER] [OK] EXIT COMPLETE")) << Diagnosis();
}

// The editor embedded in a black rack frame on the first screen: it shows as the song loads and takes
// clicks; another song opened replaces it with its own, and the end signal finds it open.
TEST_F(PluginEditor, EmbeddedInItsPanelItShowsTakesClicksAndGoesWithItsSong) {
  Songs("1");
  Start();
  if (HasFatalFailure()) return;
  // The panel: 2 x 4 cells at the screen's left edge past its 50 pixels of screen buttons; the editor sits
  // centred below the 42-pixel header, its gain track 20 pixels in and 40 down, 280 long.
  const int track_x = 50 + (394 - kEditorWidth) / 2 + 20, track_y = 42 + 60;
  ASSERT_TRUE(WaitPatiently([&] { return GreenAlong(track_x, track_y, 280) > 0.45 || Ended(); }))
      << Diagnosis();
  EXPECT_NEAR(GreenAlong(track_x, track_y, 280), 0.5, 0.05);
  Shot("editor embedded");

  ASSERT_TRUE(WaitPatiently([&] {
    server.Run({"xdotool", "mousemove", "--sync", std::to_string(track_x + 70), std::to_string(track_y),
                "click", "1"});
    return GreenAlong(track_x, track_y, 280) < 0.3 || Ended();
  })) << Diagnosis();
  EXPECT_NEAR(GreenAlong(track_x, track_y, 280), 0.25, 0.05);

  // The other song's own editor, at its own gain, in place of this one.
  ASSERT_TRUE(OpenOtherSong()) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] { return GreenAlong(track_x, track_y, 280) > 0.45 || Ended(); }))
      << Diagnosis();
  Shot("editor embedded, the other song");

  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
  EXPECT_TRUE(Logged("[LAUNCHER] [OK] EXIT COMPLETE")) << Diagnosis();
}

// The tone's own panel in the popup window of its wrapper: a dialog opened from a control of that panel, and
// closed, leaves the window up with the keys still its own: Ctrl+S typed into it saves nothing until it has
// gone.
TEST_F(PluginEditor, AModulesPanelInItsPopupKeepsTheKeysAfterADialogOpenedFromIt) {
  std::ofstream(song) << kd::test::SongBuilder("Editor")
                             .Outputs("11")
                             .Module(10, kd::test::kToneModule, "Tone", 120, 60, "8")
                             .Link(0, 0, 10, 0)
                             .Link(0, 1, 10, 0)
                             .Panel("10", 0, 0, 0)
                             .Text();
  caption = "^Tone$";
  Start();
  if (HasFatalFailure()) return;
  const std::string before = ReadFile(song);
  const std::string panel = OpenEditor();
  ASSERT_FALSE(panel.empty()) << Diagnosis();
  // The level knob's control popup, and its first item, "Parameter info...".
  const std::string menu = kd::test::NewWindowAfter(
      server, program->Pid(), [&] { kd::test::ClickIn(server, panel, 121, 22, 3); }, [&] { return Ended(); });
  ASSERT_FALSE(menu.empty()) << Diagnosis();
  const std::string dialog = kd::test::NewWindowAfter(
      server, program->Pid(),
      [&] {
        server.Run({"xdotool", "key", "Down", "Return"});
      },
      [&] { return Ended(); });
  ASSERT_FALSE(dialog.empty()) << Diagnosis();
  Shot("module panel in its popup, the port's dialog");
  kd::test::SendKeys(server, dialog, {"Escape"});
  ASSERT_TRUE(WaitPatiently([&] { return !kd::test::VisibleWindows(server, program->Pid()).count(dialog); }))
      << Diagnosis();

  ASSERT_TRUE(Captioned().count(panel)) << Diagnosis();
  kd::test::SendKeys(server, panel, {"ctrl+s"});
  kd::test::SendKeys(server, panel, {"Escape"});
  ASSERT_TRUE(Gone(panel)) << Diagnosis();
  EXPECT_EQ(ReadFile(song), before);
  EXPECT_TRUE(Save(song)) << Diagnosis();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
}

// A live-set of the two songs, each with the plug-in's popup wrapper, whose "Live-set Select" the gear's
// controller 20 drives. A song switched by MIDI while the editor is up takes the editor with its song: the
// power goes off and on again with the switch, the next song plays, its own editor opens, and the program
// answers its keys once that one has gone too.
class PluginEditorOnJack : public PluginEditor {
 protected:
  static constexpr uint8_t kSelectCC = 20;

  void SetUp() override {
    PluginEditor::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(jack.Start());
    ASSERT_TRUE(gear.Open());
    Configure(
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>");
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << kd::test::LiveFile(song) << kd::test::LiveFile(other)
        << "</live-files><mappings mode=\"0\"><MIDI-mappings><MIDI-mapping uid=\"none\" "
           "cpid=\"22\" chan=\"0\" type=\"0\" source=\"1\" index=\"20\"/>"
        << "</MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
  }

  bool Current(const fs::path& file) const {
    return !server
                .Output({"xdotool", "search", "--all", "--pid", std::to_string(program->Pid()), "--name",
                         " - " + file.filename().string() + " \\(show\\.kds\\)$"})
                .empty();
  }
  // The set's entry asked for by the gear, again every second while the program's input listens, until the
  // caption names its song; then until the switch has put the live-set's mappings back.
  bool Select(int entry, const fs::path& file) {
    if (!WaitPatiently([&] {
          if (gear.OutConnected()) gear.Send({{0xB0, kSelectCC, static_cast<uint8_t>(entry)}});
          return kd::test::WaitFor([&] { return Current(file) || Ended(); }, 1.0) || Ended();
        }) ||
        Ended())
      return false;
    ++loads;
    return WaitPatiently([&] {
             return (kd::test::LiveSetMappingsInstalled() >= loads && gear.OutConnected()) || Ended();
           }) &&
           !Ended();
  }

  kd::test::JackServerRig jack;
  kd::test::JackMidiGear gear;
  const fs::path set = folder / "show.kds";
  long loads = 1;
};

TEST_F(PluginEditorOnJack, ASongSwitchedByMIDITakesTheEditorAwayAndTheProgramAnswersAfterIt) {
  Start(set);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitPatiently([&] { return kd::test::LiveSetMappingsInstalled() >= 1 || Ended(); }));
  std::string editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  ASSERT_TRUE(Select(1, other)) << Diagnosis();
  EXPECT_TRUE(Gone(editor)) << Diagnosis();
  Shot("editor, the song switched");

  // The next song plays through its own plug-in, whose editor opens in its turn; and the switch back, with
  // that one up, takes it too.
  kd::test::Tape tape(server, folder / "tape.raw");
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || Ended(); })) << Diagnosis();
  EXPECT_NEAR(tone->first, 444.0, 4.0);
  editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  ASSERT_TRUE(Select(0, song)) << Diagnosis();
  EXPECT_TRUE(Gone(editor)) << Diagnosis();

  // Up and closed by Escape, the program answers Ctrl+S.
  editor = OpenEditor();
  ASSERT_FALSE(editor.empty()) << Diagnosis();
  kd::test::SendKeys(server, editor, {"Escape"});
  ASSERT_TRUE(Gone(editor)) << Diagnosis();
  EXPECT_TRUE(Save(song)) << Diagnosis();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Diagnosis();
}

}  // namespace
