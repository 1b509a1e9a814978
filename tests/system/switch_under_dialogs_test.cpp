// Songs of a live-set switched by MIDI gear on a private jackd while a dialog or a menu is up in the real
// program. A dialog or menu that a panel or the screens run has the song's modules waiting on it: the switch
// waits until it has ended and then happens without being asked again, also when one of the menu's items
// was chosen. A dialog runs in the window's modal mode, which holds the selection's message until it ends; a
// menu does not, and the program tells that the switch waits.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/base/log_reader.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The set's "Live-set Select" (global port 22) takes controller 20's value as the song.
constexpr uint8_t kSelectCC = 20;
constexpr const char* kSongs[] = {"one.kdl", "two.kdl"};
// The sampler's panel at the left of the first screen, its eject key and a place of its own.
constexpr int kPanelX = 49, kPanelY = 2;
constexpr int kEjectX = kPanelX + 36 + 9, kEjectY = kPanelY + 49 + 9;
constexpr int kPanelSpotX = kPanelX + 10, kPanelSpotY = kPanelY + 30;
constexpr char kWaiting[] = "[GUI] LIVE-SET SWITCH WAITING FOR THE RUNNING STEP";

// A sampler without a sample on both outputs: its panel has the eject key that opens the open-audio dialog.
void WriteSong(const fs::path& song, const std::string& title) {
  SongBuilder(title)
      .Outputs("11")
      .Module(10, kSamplerModule, "Sampler", 120, 60, "0")
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 1)
      .Panel("10", 0, 0, 0)
      .State(10, ModuleStateTexts({"0", "0", "0", "1", ""}))
      .Write(song);
}

// How many times the program's log has told that a switch waits.
long Waits() {
  const std::optional<LogContents> contents = ReadLogFile(DataFolder() / "error_log.xml");
  if (!contents) return 0;
  return std::count_if(contents->items.begin(), contents->items.end(),
                       [](const LoggedItem& item) { return item.text == kWaiting; });
}

class SwitchUnderDialogsOnJack : public ModuleShowOnJack {
 protected:
  void SetUp() override {
    ModuleShowOnJack::SetUp();
    if (HasFatalFailure()) return;
    for (int song = 0; song < 2; ++song) WriteSong(folder_ / kSongs[song], song == 0 ? "One" : "Two");
    const fs::path set = folder_ / "show.kds";
    std::ofstream(set)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
        << LiveFile(folder_ / kSongs[0]) << LiveFile(folder_ / kSongs[1])
        << "</live-files><mappings mode=\"0\"><MIDI-mappings><MIDI-mapping uid=\"none\" "
           "cpid=\"22\" chan=\"0\" type=\"0\" source=\"1\" index=\""
        << int{kSelectCC} << "\"/></MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
    Start(set);
    ASSERT_TRUE(WaitReady(*program_, [&] { return Current(0); }) && Listening()) << Log();
  }

  std::string ErrorLog() const { return ReadFile(DataFolder() / "error_log.xml"); }
  bool Current(int song) const {
    return server_.Run({"sh", "-c",
                        "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                            " --name . getwindowname %@ 2>/dev/null | grep -qF ' - " + kSongs[song] +
                            " (show.kds)'"}) == 0;
  }
  // The switch has ended once its load has put the live-set's mappings back and the MIDI input is open.
  bool Listening() {
    return WaitPatiently(
               [&] { return (LiveSetMappingsInstalled() >= loads_ && gear_.OutConnected()) || Ended(); }) &&
           !Ended();
  }
  // The selection sent again until the condition holds: a message that falls in a cycle the program's
  // client misses is lost.
  bool SendUntil(int song, const std::function<bool()>& condition) {
    return WaitPatiently([&] {
             if (gear_.OutConnected()) gear_.Send({{0xB0, kSelectCC, static_cast<uint8_t>(song)}});
             return WaitFor(condition, 1.0) || Ended();
           }) &&
           !Ended();
  }
  // The selection sent until it left the gear in a cycle that no overrun spoiled: the program has it then,
  // though nothing tells it while the window's modal mode holds its messages.
  bool Delivered(int song) {
    return WaitPatiently([&] {
             const uint64_t xruns = gear_.Xruns();
             gear_.Send({{0xB0, kSelectCC, static_cast<uint8_t>(song)}});
             if (!WaitFor([&] { return gear_.Sent() || Ended(); }, 5.0)) return false;
             // A few periods after it left, any overrun of its cycle has been told.
             const jack_nframes_t left = gear_.FrameTime();
             WaitFor([&] { return gear_.FrameTime() - left > 4096 || Ended(); }, 5.0);
             return gear_.Xruns() == xruns || Ended();
           }) &&
           !Ended();
  }
  // The window that opens when the screen is clicked there with that button.
  std::string Clicked(int x, int y, int button) {
    return NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                       std::to_string(button)});
        },
        [&] { return Ended(); });
  }
  // The screens' popup, opened with a right click on an empty place of the shown screen.
  std::string ScreensPopup() {
    const std::string container = VisibleWindow(server_, program_->Pid(), "^Screen Container$");
    if (container.empty()) return {};
    return NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, container, -200, -200, 3); },
        [&] { return Ended(); });
  }

  long loads_ = 1;  // the set's first song, and one for each switch since
};

// What is up when the selection comes, how it is opened and how it ends.
struct Interruption {
  const char* what;
  std::function<std::string()> open;
  std::vector<std::string> close;  // keys typed into its window
  bool modal;                      // runs in the window's modal mode, which holds the selection's message
};

TEST_F(SwitchUnderDialogsOnJack, ASwitchWaitsForAPanelsDialogOrAMenuAndComesOnceItHasEnded) {
  const std::vector<Interruption> interruptions = {
      {"the sampler's open-audio dialog", [this] { return Clicked(kEjectX, kEjectY, 1); }, {"Escape"}, true},
      {"the screens' popup menu", [this] { return ScreensPopup(); }, {"Escape"}, false},
      // Last, as the item leaves the screens for the patch bay: the module's name, the menu's first item,
      // chosen after the selection came.
      {"the panel's popup menu, an item chosen",
       [this] { return Clicked(kPanelSpotX, kPanelSpotY, 3); },
       {"Down", "Return"},
       false},
  };
  int song = 0;
  for (const Interruption& up : interruptions) {
    SCOPED_TRACE(up.what);
    const int next = 1 - song;
    const std::string window = up.open();
    ASSERT_FALSE(window.empty()) << Log();
    Shot(std::string("switch under ") + up.what);
    // Under a menu the program has the selection once it tells that the switch waits.
    const long before = Waits();
    ASSERT_TRUE(up.modal ? Delivered(next) : SendUntil(next, [&] {
      return Waits() > before || Current(next);
    })) << Log();
    EXPECT_FALSE(Current(next)) << "switched under the window";
    EXPECT_EQ(VisibleWindows(server_, program_->Pid()).count(window), 1u) << "closed under the switch";
    ASSERT_TRUE(SendKeys(server_, window, up.close)) << Log();
    // A menu's window has no name.
    ASSERT_TRUE(WaitPatiently(
                    [&] { return VisibleWindows(server_, program_->Pid()).count(window) == 0 || Ended(); }) &&
                !Ended())
        << Log();
    // The switch comes by itself.
    ASSERT_TRUE(WaitPatiently([&] { return Current(next) || Ended(); }) && !Ended()) << Log();
    ++loads_;
    ASSERT_TRUE(Listening()) << Log();
    // Switched once.
    EXPECT_EQ(LiveSetMappingsInstalled(), loads_) << Log();
    song = next;
  }
  const std::string log = ErrorLog();
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("type=\"ux-error\""))) << log;
}

}  // namespace
}  // namespace kd::test
