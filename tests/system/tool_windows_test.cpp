// The tool windows of the View menu in the real program, shown with their keys as a user types them right
// after a song opens: each stays through the start's power-on until its key is pressed again, and comes back
// at the next start. Each, and the program's message box, is framed as a fixed tool window that the user
// moves by its title bar, with nothing to minimise, maximise or resize, as the window manager reads it.
// A menu the screens open by its letter has its first item ready for Return.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// A window the View menu shows and hides, by its key and its title.
struct ToolWindow {
  const char* keys;
  const char* title;
};
constexpr ToolWindow kToolWindows[] = {
    {"ctrl+alt+p", "^Scene Snapshots \\[ Ctrl\\+Alt\\+P \\]$"},
    {"ctrl+p", "^Presets : "},
    {"ctrl+k", "^Virtual Keyboard : "},
    {"ctrl+m", "^Audio Monitor : "},
    {"ctrl+r", "^Audio Recorder : "},
    {"ctrl+alt+k", "Keyboard Mapper \\[ press Ctrl\\+Alt\\+K to show / hide \\]$"},
    // Its View item is out of the menu; its caption names the key.
    {"ctrl+alt+m", "^MIDI Mapper \\[ press Ctrl\\+Alt\\+M to show / hide \\]$"},
};

class ToolWindowsOnPulse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-tool-windows-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "song.kdl") << TonePresetsSong("", "");
    EmptyUserFolder();
    // The keyboard mapper shows its window only once the keyboard is calibrated.
    CalibrateLetterKeys();
    WriteConfiguration("<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(folder_);
  }

  // Starts the program powered on the song in edit mode, and waits for its screens.
  void Start() {
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "song.kdl").string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitPatiently([&] { return !Window("^Screens \\[").empty() || program_->Ended(); }) &&
                !program_->Ended())
        << Log();
  }
  void Stop() { EndProgram(program_); }
  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  // The key typed on the screens, as a user presses it once; typed again only when it was lost (the
  // screens take keys once the song is open), so that a window slow to come is not toggled away again.
  std::string Shown(const ToolWindow& tool) {
    std::string window;
    WaitPatiently([&] {
      if (!(window = Window(tool.title)).empty() || program_->Ended()) return true;
      const std::string screens = Window("^Screens \\[");
      if (!screens.empty()) SendKeys(server_, screens, {tool.keys});
      return WaitFor([&] { return !(window = Window(tool.title)).empty(); });
    });
    return window;
  }
  std::string Property(const std::string& window, const std::string& name) {
    return server_.Output({"xprop", "-id", window, name});
  }
  // What the window manager was told of a window and what it lets the user do with it.
  void ExpectFrame(const char* title, const std::string& window, bool closable) {
    const std::string name = title ? title : "the metronome";
    SCOPED_TRACE(name);
    EXPECT_THAT(Property(window, "_NET_WM_WINDOW_TYPE"), testing::HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
    // A fixed size: the least and the greatest sizes are one.
    const auto [least, greatest] = ToldSizes(server_, window);
    EXPECT_NE(greatest, "none");
    EXPECT_EQ(least, greatest);
    // The motif hints: flags, functions, decorations. No minimise or maximise asked (functions 0x8 and 0x10,
    // decorations 0x20 and 0x40); a title (0x8) among functions or the decorations; a title (0x8) among the
    // decorations when any are named.
    const std::string hints = Property(window, "_MOTIF_WM_HINTS");
    const size_t equals = hints.find("= ");
    ASSERT_NE(equals, std::string::npos) << hints;
    std::vector<unsigned long> words;
    for (size_t at = equals + 2; at < hints.size(); at = hints.find(", ", at) + 2) {
      words.push_back(std::stoul(hints.substr(at), nullptr, 16));
      if (hints.find(", ", at) == std::string::npos) break;
    }
    ASSERT_GE(words.size(), 3u) << hints;
    if (words[0] & 0x1) {
      EXPECT_EQ(words[1] & 0x18u, 0u) << "functions of " << hints;
    }
    if (words[0] & 0x2) {
      EXPECT_EQ(words[2] & 0x60u, 0u) << "decorations of " << hints;
      EXPECT_NE(words[2] & 0x8u, 0u) << "no title in " << hints;
    }
    // The window manager lets the user move it and, where it has a close button, close it; nothing to
    // minimise, resize or maximise.
    const std::string allowed = Property(window, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_THAT(allowed, testing::HasSubstr("_NET_WM_ACTION_MOVE"));
    for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                               "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_THAT(allowed, testing::Not(testing::HasSubstr(action)))
          << Property(window, "_NET_WM_WINDOW_TYPE");
    if (closable) {
      EXPECT_THAT(allowed, testing::HasSubstr("_NET_WM_ACTION_CLOSE"));
    }
    // A title bar: the frame is taller above the window than beside it.
    const std::string extents = Property(window, "_NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right,
                          &top, &bottom),
              4)
        << extents;
    EXPECT_GT(top, left + 8) << extents;
    // A window with no caption shows none, not the program's name.
    if (!title) {
      EXPECT_EQ(Property(window, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \n");
    }
  }

  // The program is up once its log says so, and powered once the tone sounds.
  bool ReadyAndSounding() {
    return WaitReady(*program_, [&] {
      Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
      std::optional<std::pair<double, double>> heard;
      WaitFor([&] { return (heard = tape.Tone()).has_value() || program_->Ended(); });
      return heard.has_value();
    });
  }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  int runs_ = 0;
  int tapes_ = 0;
};

TEST_F(ToolWindowsOnPulse, EachShowsWithItsKeyAndStaysUntilItsKeyAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<std::string> shown;
  for (const ToolWindow& tool : kToolWindows) {
    shown.push_back(Shown(tool));
    ASSERT_FALSE(shown.back().empty()) << tool.title << "\n" << Log();
  }
  // Each stayed while the others came, and through the power-on after the song opened.
  ASSERT_TRUE(ReadyAndSounding()) << Log();
  for (size_t i = 0; i < std::size(kToolWindows); ++i)
    EXPECT_EQ(Window(kToolWindows[i].title), shown[i]) << kToolWindows[i].title;

  // The next start brings them back.
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const ToolWindow& tool : kToolWindows)
    EXPECT_TRUE(WaitPatiently([&] { return !Window(tool.title).empty() || program_->Ended(); }) &&
                !program_->Ended())
        << tool.title;

  // Its key again closes each, and the others stay.
  for (size_t i = 0; i < std::size(kToolWindows); ++i) {
    const std::string screens = Window("^Screens \\[");
    ASSERT_FALSE(screens.empty()) << Log();
    ASSERT_TRUE(SendKeys(server_, screens, {kToolWindows[i].keys}));
    EXPECT_TRUE(WaitPatiently([&] { return Window(kToolWindows[i].title).empty() || program_->Ended(); }))
        << kToolWindows[i].title;
    for (size_t j = i + 1; j < std::size(kToolWindows); ++j)
      EXPECT_FALSE(Window(kToolWindows[j].title).empty()) << kToolWindows[j].title;
  }
}

// A name renamed from the keyboard in a bank popup: the first LED of its bank clicked, then the name field;
// Return keeps the name typed, Escape the old one, and the song saved holds the name. The scene snapshots'
// popup, and the presets popup of the tone, focused by a click on its panel.
TEST_F(ToolWindowsOnPulse, ANameInABankPopupIsKeptByReturnOnly) {
  struct Popup {
    const ToolWindow& tool;
    const char* title;  // once it shows what is renamed
    const char* saved;  // the name's entry in the song, before the name
    const char* name;   // as the song has it
  };
  const Popup popups[] = {
      {kToolWindows[0], kToolWindows[0].title, "<scene-snapshot name=\"", "Middle"},
      {kToolWindows[1], "^Presets : Tone$", "<preset pid=\"0\" name=\"", "Low"},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ReadyAndSounding()) << Log();
  // The tone's panel, on its plate.
  server_.Run({"xdotool", "mousemove", "--sync", "240", "262", "click", "1"});
  for (const Popup& p : popups) {
    SCOPED_TRACE(p.title);
    ASSERT_FALSE(Shown(p.tool).empty()) << Log();
    std::string popup;
    ASSERT_TRUE(WaitPatiently([&] { return !(popup = Window(p.title)).empty() || program_->Ended(); }))
        << "the popup shows nothing to rename";
    const auto click = [&](int x, int y) {
      server_.Run({"xdotool", "mousemove", "--window", popup, "--sync", std::to_string(x), std::to_string(y),
                   "click", "1"});
    };
    struct Case {
      const char* name;
      const char* end;
      bool kept;
    };
    const Case cases[] = {{"Chorus", "Escape", false}, {"Verse", "Return", true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.end);
      click(17, 34);   // the bank's first LED
      click(130, 62);  // its name
      server_.Run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "100", c.name});
      server_.Run({"xdotool", "key", c.end});
      const auto before = fs::last_write_time(folder_ / "song.kdl");
      EXPECT_TRUE(WaitPatiently([&] {
        const std::string screens = Window("^Screens \\[");
        if (!screens.empty()) SendKeys(server_, screens, {"ctrl+s"});
        return WaitFor([&] { return fs::last_write_time(folder_ / "song.kdl") != before; }) ||
               program_->Ended();
      })) << "the screens take no keys";
      EXPECT_THAT(ReadFile(folder_ / "song.kdl"),
                  testing::HasSubstr(std::string(p.saved) + (c.kept ? c.name : p.name) + "\""));
    }
  }
}

// The time signature picked from the keyboard, from its display on the transport bar, which answers while
// the engine runs: the focus on the beats, Tab on to the beat unit and to OK, whose focus shows. Escape keeps
// the signature shown, Return takes the one typed and chosen.
TEST_F(ToolWindowsOnPulse, TheTimeSignatureIsTakenByReturnOnly) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ReadyAndSounding()) << Log();
  const fs::path picture = folder_ / "picture.rgb";
  const auto shown = [&](const std::string& window, const std::string& crop) {
    server_.Run({"import", "-window", window, "-crop", crop, "rgb:" + picture.string()});
    return ReadFile(picture);
  };
  const std::string display = "44x18+486+772";
  const auto open = [&] {
    server_.Run({"xdotool", "mousemove", "--sync", "508", "781", "click", "1"});
    std::string dialog;
    WaitPatiently([&] { return !(dialog = Window("^Time Signature$")).empty() || program_->Ended(); });
    return dialog;
  };
  const std::string four_four = shown("root", display);
  ASSERT_FALSE(four_four.empty());

  // 7/8 typed and chosen, then Escape: still 4/4.
  std::string dialog = open();
  ASSERT_FALSE(dialog.empty()) << Log();
  server_.Run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "100", "7"});
  server_.Run({"xdotool", "key", "--delay", "150", "Tab", "Down", "Escape"});
  ASSERT_TRUE(WaitPatiently([&] { return Window("^Time Signature$").empty(); })) << "Escape left it open";
  EXPECT_TRUE(WaitPatiently([&] { return shown("root", display) == four_four; }))
      << "Escape took the signature";

  // Again, Tab on to OK: its face changes with the focus. Return takes 7/8.
  dialog = open();
  ASSERT_FALSE(dialog.empty()) << Log();
  const std::string ok = "80x24+14+92";
  const std::string unfocused = shown(dialog, ok);
  server_.Run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "100", "7"});
  server_.Run({"xdotool", "key", "--delay", "150", "Tab", "Down", "Tab"});
  EXPECT_TRUE(WaitPatiently([&] { return shown(dialog, ok) != unfocused; })) << "OK shows no focus";
  server_.Run({"xdotool", "key", "Return"});
  ASSERT_TRUE(WaitPatiently([&] { return Window("^Time Signature$").empty(); })) << "Return left it open";
  EXPECT_TRUE(WaitPatiently([&] { return shown("root", display) != four_four; })) << "Return took nothing";
}

TEST_F(ToolWindowsOnPulse, EachIsFramedAsAFixedToolWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The metronome has no caption: it is the window its key brings.
  const std::string metronome = NewWindowAfter(
      server_, program_->Pid(), [&] { SendKeys(server_, Window("^Screens \\["), {"ctrl+alt+t"}); },
      [&] { return program_->Ended(); });
  ASSERT_FALSE(metronome.empty()) << Log();
  ExpectFrame(nullptr, metronome, true);
  for (const ToolWindow& tool : kToolWindows) {
    const std::string window = Shown(tool);
    ASSERT_FALSE(window.empty()) << tool.title << "\n" << Log();
    ExpectFrame(tool.title, window, true);
  }
  // Before the keyboard is calibrated the mapper's key asks a question first: a message box with no close
  // button.
  Stop();
  fs::remove(DataFolder() / "kbd_translation.map");
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr ToolWindow kQuestion = {"ctrl+alt+k", "^Keyboard Mapper configuration$"};
  const std::string question = Shown(kQuestion);
  ASSERT_FALSE(question.empty()) << Log();
  ExpectFrame(kQuestion.title, question, false);
}

// With the screens holding the keyboard, Alt and a menu's letter bring the menu down with its first item
// highlighted, as the keyboard opens a menu bar's menu: Return then runs "KD...", the first of "Config".
TEST_F(ToolWindowsOnPulse, AMenuOpenedByItsLetterRunsItsFirstItemOnReturn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const pid_t pid = program_->Pid();
  const std::set<std::string> before = VisibleWindows(server_, pid);
  // The menu window and its open menu; the letter typed again only while neither came (the screens take
  // keys once the song is open).
  const auto opened = [&] {
    size_t fresh = 0;
    for (const std::string& window : VisibleWindows(server_, pid)) fresh += before.contains(window) ? 0 : 1;
    return fresh >= 2;
  };
  ASSERT_TRUE(WaitPatiently([&] {
                if (opened() || program_->Ended()) return true;
                SendKeys(server_, Window("^Screens \\["), {"alt+c"});
                return WaitFor(opened);
              }) &&
              !program_->Ended())
      << Log();
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/config-menu-by-its-letter.png"});
  // The open menu has the keyboard: the key goes to it, no window is activated first.
  Xdotool(server_, {"key", "Return"});
  EXPECT_TRUE(
      WaitPatiently([&] { return !Window("^Korvanda - Configuration$").empty() || program_->Ended(); }) &&
      !program_->Ended())
      << "Return ran no item of the menu\n"
      << Log();
}

}  // namespace
}  // namespace kd::test
