// The program's popups driven by the keys alone, in the real program on a private PulseAudio: an item picked
// with the arrows and Return does what its click does, and the main window takes ctrl+s afterwards.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The gain's first knob on its panel at the first cell of the first screen.
constexpr int kKnobX = 71, kKnobY = 20;
// A bare place of the same panel, right of its knobs.
constexpr int kPlateX = 150, kPlateY = 35;

class PopupKeysOnPulse : public ModuleShowOnPulse {
 protected:
  void Click(int x, int y, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
  }
  // The popup opened by the action, the keys typed into it as a user types them, and the popup gone.
  bool PickByKeys(const std::function<void()>& open, const std::vector<std::string>& keys,
                  const std::string& shot) {
    const std::string popup = NewWindowAfter(server_, program_->Pid(), open, [&] { return Ended(); });
    if (popup.empty()) return false;
    Shot(shot);
    // Typed where the pointer rests, as a user types into an open menu.
    std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "120"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    Xdotool(server_, arguments);
    return WaitPatiently([&] { return !WindowShown(server_, popup) || Ended(); }) && !Ended();
  }
};

// Items picked with the keys alone, each in a program of its own: the control popup's "Set as max value" (its
// second item) sets the knob's upper bound at its -6 dB; the module popup's first item, the module's name,
// brings the patch bay with the module's box in view. Either way the song then saves with ctrl+s.
struct Pick {
  const char* name;
  int x, y;  // where the right click opens the popup
  std::vector<std::string> keys;
  const char* saved;  // what the saved song then holds (a regular expression)
};

class PopupKeysPicks : public PopupKeysOnPulse, public testing::WithParamInterface<Pick> {};

TEST_P(PopupKeysPicks, AnItemPickedByKeysIsDoneAndTheSongSaves) {
  const Pick& pick = GetParam();
  const fs::path song = folder_ / "gain.kdl";
  GainPanelSong("Popup keys").Write(song);
  Start(song);
  ASSERT_TRUE(WaitPatiently(
      [&] { return !VisibleWindow(server_, program_->Pid(), "^Screen Container$").empty() || Ended(); }));
  ASSERT_TRUE(PickByKeys([&] { Click(pick.x, pick.y, 3); }, pick.keys, std::string("popupkeys-") + pick.name))
      << Log();
  ASSERT_TRUE(SaveLogged(song)) << Log();
  Shot(std::string("popupkeys-saved-") + pick.name);
  EXPECT_THAT(ReadFile(song), testing::ContainsRegex(pick.saved));
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

INSTANTIATE_TEST_SUITE_P(
    Popups, PopupKeysPicks,
    testing::Values(Pick{"control",
                         kKnobX,
                         kKnobY,
                         {"Down", "Down", "Return"},
                         "<module-config uid=\"11\">[[:space:]]*<cport-parameters>[[:space:]]*"
                         "<user-bounds cpid=\"0\" [^>]*upper=\"-6\""},
                    Pick{"module", kPlateX, kPlateY, {"Down", "Return"}, "uname=\"Boost\""}),
    [](const testing::TestParamInfo<Pick>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kd::test
