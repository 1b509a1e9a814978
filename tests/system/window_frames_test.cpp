// The frames of the program's floating windows and of its message box as the window manager was told them:
// each is a tool window of a fixed size that the user moves by its title bar, with nothing to minimise,
// maximise or resize. Read from outside, on a display with a window manager.
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// A window, by the key that shows it and its title; the metronome has no caption and is found as the window
// its key brought.
struct FramedWindow {
  const char* keys;
  const char* title;  // null: found as the new window
  bool closable;      // the title bar offers a close button
};
constexpr FramedWindow kUncalibrated[] = {
    {"ctrl+alt+t", nullptr, true},
    {"ctrl+k", "^Virtual Keyboard : ", true},
    {"ctrl+m", "^Audio Monitor : ", true},
    {"ctrl+r", "^Audio Recorder : ", true},
    // Before the keyboard is calibrated its key asks a question first: a message box with no close button.
    {"ctrl+alt+k", "^Keyboard Mapper configuration$", false},
};
constexpr FramedWindow kCalibrated[] = {
    {"ctrl+alt+k", "Keyboard Mapper \\[ press Ctrl\\+Alt\\+K to show / hide \\]$", true},
};

class WindowFrames : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-window-frames-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "song.kdl") << TonePresetsSong("", "");
    EmptyUserFolder();
    WriteConfiguration("<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override {
    EndProgram(program_);
    fs::remove_all(folder_);
  }

  void Start() {
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "song.kdl").string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitPatiently([&] { return !Window("^Screens \\[").empty() || program_->Ended(); }) &&
                !program_->Ended())
        << Log();
  }
  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  std::string Property(const std::string& window, const std::string& name) {
    return server_.Output({"xprop", "-id", window, name});
  }

  // The window a key brings, typed on the screens (again only when it was lost).
  std::string Shown(const FramedWindow& framed) {
    if (!framed.title) {
      return NewWindowAfter(
          server_, program_->Pid(), [&] { SendKeys(server_, Window("^Screens \\["), {framed.keys}); },
          [&] { return program_->Ended(); });
    }
    std::string window;
    WaitPatiently([&] {
      if (!(window = Window(framed.title)).empty() || program_->Ended()) return true;
      const std::string screens = Window("^Screens \\[");
      if (!screens.empty()) SendKeys(server_, screens, {framed.keys});
      return WaitFor([&] { return !(window = Window(framed.title)).empty(); });
    });
    return window;
  }

  // What the window manager was told of a window and what it lets the user do with it.
  void ExpectFrame(const FramedWindow& framed, const std::string& window) {
    const std::string name = framed.title ? framed.title : "the metronome";
    SCOPED_TRACE(name);
    EXPECT_THAT(Property(window, "_NET_WM_WINDOW_TYPE"), testing::HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
    // A fixed size: the least and the greatest sizes are one.
    const std::string sizes = Property(window, "WM_NORMAL_HINTS");
    const auto size = [&](const std::string& which) {
      const size_t at = sizes.find("program specified " + which + " size: ");
      if (at == std::string::npos) return std::string("none");
      const size_t from = at + which.size() + 25;
      return sizes.substr(from, sizes.find('\n', from) - from);
    };
    EXPECT_NE(size("maximum"), "none") << sizes;
    EXPECT_EQ(size("minimum"), size("maximum")) << sizes;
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
    if (framed.closable) {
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
    if (!framed.title) {
      EXPECT_EQ(Property(window, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \n");
    }
    if (const char* shots = std::getenv("KD_FRAME_SHOTS"))
      server_.Run(
          {"import", "-window", "root", std::string(shots) + "/" + std::to_string(++shots_) + ".png"});
  }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  int runs_ = 0;
  int shots_ = 0;
};

TEST_F(WindowFrames, EachFloatingWindowAndTheMessageBoxIsAFixedToolWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const FramedWindow& framed : kUncalibrated) {
    const std::string window = Shown(framed);
    ASSERT_FALSE(window.empty()) << (framed.title ? framed.title : "the metronome") << "\n" << Log();
    ExpectFrame(framed, window);
  }
  // No to the question, and the keyboard calibrated for the mapper's own window at the next start.
  ASSERT_TRUE(SendKeys(server_, Window(kUncalibrated[4].title), {"n"}));
  ASSERT_TRUE(WaitPatiently([&] { return Window(kUncalibrated[4].title).empty(); }));
  EndProgram(program_);
  CalibrateLetterKeys();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const FramedWindow& framed : kCalibrated) {
    const std::string window = Shown(framed);
    ASSERT_FALSE(window.empty()) << framed.title << "\n" << Log();
    ExpectFrame(framed, window);
  }
}

}  // namespace
}  // namespace kd::test
