// Presets links as a musician uses them on stage, in the real program on a private PulseAudio server: two
// tones through two gains, one to each side, each gain with presets of its own levels; a preset recalled on
// one gain by its key is heard on both while they are linked, the link kept through a save and a load, and
// once the link is deleted in the presets links dialog only the gain recalled moves. The presets popup and
// the scene snapshots popup store, recall, rename and clear by mouse and keys on the same two gains.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kToneLevel = -24.0;
constexpr int kLeftTone = 10, kLeftGain = 11, kRightTone = 20, kRightGain = 21;
// The gains' presets: 0 opens both; 1 takes the left 12 dB down and the right 6 dB.
constexpr double kLeftLow = -12.0, kRightLow = -6.0;
const std::string kLinks = "^Korvanda - Presets Links$";

std::string GainWithPresets(double low) {
  return ModuleStateTexts({"0"}) +
         "<module-presets usize=\"1\" pattern=\"A\" apid=\"0\" upper=\"127\">"
         "<preset pid=\"0\" name=\"Open\"><pdata value=\"0\" /></preset>"
         "<preset pid=\"1\" name=\"Low\"><pdata value=\"" +
         std::to_string(low) + "\" /></preset></module-presets>";
}

// The song: each tone through its gain to its side; the key q recalls the left gain's second preset and w
// its first; with `linked`, both gains are in the link "Both".
std::string Song(bool linked = true) {
  SongBuilder song("Links");
  song.Outputs("11")
      .Module(kLeftTone, kToneModule, "Left tone", 40, 40)
      .Module(kRightTone, kToneModule, "Right tone", 40, 140)
      .Module(kLeftGain, kAmpGainModule, "Left gain", 240, 40)
      .Module(kRightGain, kAmpGainModule, "Right gain", 240, 140)
      .Link(kLeftGain, 0, kLeftTone, 0)
      .Link(kRightGain, 0, kRightTone, 0)
      .Link(0, 0, kLeftGain, 0)
      .Link(0, 1, kRightGain, 0)
      .Panel("MO", 0, 0, 0)
      .Panel("11", 0, 0, 6)
      .Panel("21", 0, 0, 12)
      .State(kLeftTone, ToneState(500.0))
      .State(kRightTone, ToneState(700.0))
      .State(kLeftGain, GainWithPresets(kLeftLow))
      .State(kRightGain, GainWithPresets(kRightLow))
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"4\" value=\"1\" uid=\"11\" />"
                           "<key-mapping x=\"4\" y=\"1\" type=\"4\" value=\"0\" uid=\"11\" />"));
  if (linked)
    song.Section(
        "<presets-links><presets-link name=\"Both\"><link-member uid=\"11\" />"
        "<link-member uid=\"21\" /></presets-link></presets-links>");
  return song.Text();
}

class PresetsLinksOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    CalibrateLetterKeys();
    song_ = folder_ / "links.kdl";
  }

  // Each side's peak in dB full scale over a second of the sink, its first fifth left out.
  std::vector<double> Levels() {
    const size_t skip = PulseRecorder::kRate / 5 * 2, length = PulseRecorder::kRate * 2;
    const std::vector<int16_t> taped = TapeSink(skip + length);
    if (taped.size() < skip + length) return {};
    std::vector<double> levels;
    for (size_t c = 0; c < 2; ++c) {
      int peak = 0;
      for (size_t at = skip + c; at < skip + length; at += 2) peak = std::max(peak, std::abs(int{taped[at]}));
      levels.push_back(peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -100.0);
    }
    return levels;
  }
  // Listens again until each side is heard within half a dB of its level, the step, if any, taken first.
  testing::AssertionResult Hears(double left, double right, const std::function<void()>& step = {}) {
    std::vector<double> heard;
    const auto near = [&] {
      return heard.size() == 2 && std::abs(heard[0] - left) < 0.5 && std::abs(heard[1] - right) < 0.5;
    };
    if (WaitPatiently([&] {
          if (step) step();
          heard = Levels();
          return near() || Ended();
        }) &&
        near())
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "heard " << (heard.empty() ? "nothing" : std::to_string(heard[0]))
                                       << ", " << (heard.size() < 2 ? "" : std::to_string(heard[1]))
                                       << " dB; expected " << left << ", " << right << "\n"
                                       << Log();
  }
  // The main window, shown as the pointer reaches the screen's top edge.
  std::string Main() {
    server_.Run({"xdotool", "mousemove", "--sync", "640", "1", "sleep", "0.3", "mousemove", "640", "3"});
    return VisibleWindow(server_, program_->Pid(), "^Korvanda - ");
  }
  // Keys typed into the program's window that takes the keyboard (a screen, in edit mode).
  bool Type(const std::vector<std::string>& keys) { return TypeInto(server_, program_->Pid(), ".", keys); }
  std::string Window(const std::string& title) {
    WindowAnswerer windows(server_, program_->Pid());
    return windows.WaitForWindow(title, [&] { return Ended(); });
  }
  bool Gone(const std::string& id) {
    WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] { return !windows.Shown(id); });
  }

  // With both gains in the link: q takes both down, each to its own level, and w opens both again.
  void ExpectBothFollow() {
    EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel + kRightLow, [&] { Type({"q"}); }));
    EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  }
  // The presets links dialog from the Live menu, the first link of its list selected; the window's id.
  std::string LinksOnFirst() {
    if (!SendKeys(server_, Main(), {"alt+l", "r", "Return"})) return {};
    const std::string dialog = Window(kLinks);
    if (!dialog.empty()) ClickIn(server_, dialog, 60, 136);
    return dialog;
  }
  // A presets port added to the selected link by "Add..." at (7, 415) of the dialog: the picker's tree
  // walked with these keys.
  bool Add(const std::string& dialog, const std::vector<std::string>& keys) {
    const std::string picker = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, dialog, 7 + 37, 415 + 10); },
        [&] { return Ended(); });
    if (picker.empty()) return false;
    Shot("presets-links-picker");
    return SendKeys(server_, picker, keys) && Gone(picker);
  }

  // A bank popup shown by its key on the screens, where it is not shown yet; the window's id.
  std::string ShowPopup(const char* keys, const std::string& title) {
    std::string popup;
    WaitPatiently([&] {
      if (!(popup = VisibleWindow(server_, program_->Pid(), title)).empty() || Ended()) return true;
      SendKeys(server_, VisibleWindow(server_, program_->Pid(), "^Screens \\["), {keys});
      return WaitFor([&] { return !(popup = VisibleWindow(server_, program_->Pid(), title)).empty(); });
    });
    return popup;
  }
  // The left gain's presets: its panel clicked on its plate, to focus it, then ctrl+p.
  std::string ShowPresets() {
    server_.Run({"xdotool", "mousemove", "--sync", "240", "262", "click", "1"});
    return ShowPopup("ctrl+p", "^Presets : Left gain$");
  }
  std::string ShowSnapshots() { return ShowPopup("ctrl+alt+p", "^Scene Snapshots "); }
  // A right click on a record of the popup's shown bank, and the record menu's item `steps` down from the
  // first enabled one; false when no menu came or it stayed.
  bool Choose(const std::string& popup, int record, int steps) {
    const std::string menu = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, popup, RecordX(record), kRecordY, 3); },
        [&] { return Ended(); });
    if (menu.empty()) return false;
    Shot("bank-popup-menu");
    std::vector<std::string> keys{"key", "--delay", "150"};
    keys.insert(keys.end(), static_cast<size_t>(steps + 1), "Down");
    keys.push_back("Return");
    Xdotool(server_, keys);
    return Gone(menu) && !Ended();
  }
  // The records' row of a bank popup, and the middle of a record's light.
  static constexpr int kRecordY = 34;
  static int RecordX(int record) { return 4 + 25 * record + 12; }

  fs::path song_;
};

// A link made in the dialog with the mouse and the keys: "New", its name typed, both gains' presets ports
// added by the picker; both gains then move together, and the saved song holds the link.
TEST_F(PresetsLinksOnPulse, ALinkMadeInTheDialogMovesBothGainsAndIsSaved) {
  std::ofstream(song_) << Song(false);
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));

  ASSERT_TRUE(SendKeys(server_, Main(), {"alt+l", "r", "Return"}));
  const std::string dialog = Window(kLinks);
  ASSERT_FALSE(dialog.empty()) << Log();
  ClickIn(server_, dialog, 7 + 37, 85 + 10);
  ASSERT_TRUE(SendKeys(server_, dialog, {"ctrl+a", "P", "a", "i", "r", "Return"}));
  Shot("presets-links-new");
  ASSERT_TRUE(Add(dialog, {"L", "e", "f", "t", "space", "g", "Right", "Down", "Return"})) << Log();
  ASSERT_TRUE(Add(dialog, {"R", "i", "g", "h", "t", "space", "g", "Right", "Down", "Return"})) << Log();
  Shot("presets-links-added");
  // A port already in a link is refused, and the dialog goes on.
  ClickIn(server_, dialog, 7 + 37, 415 + 10);
  WindowAnswerer answers(server_, program_->Pid());
  ASSERT_TRUE(SendKeys(server_, Window("^Please select a presets port"),
                       {"L", "e", "f", "t", "space", "g", "Right", "Down", "Return"}));
  ASSERT_TRUE(answers.Answer("^Port already linked$", "Return", [&] { return Ended(); })) << Log();
  ClickIn(server_, dialog, 206 + 37, 415 + 10);
  ASSERT_TRUE(Gone(dialog)) << Log();

  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel + kRightLow, [&] { Type({"q"}); }));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_),
              testing::ContainsRegex("<presets-links>\\s*<presets-link name=\"Pair\">\\s*"
                                     "<link-member uid=\"11\" */>\\s*<link-member uid=\"21\" */>"))
      << ReadFile(song_);
}

TEST_F(PresetsLinksOnPulse, APresetRecalledOnOneLinkedGainMovesBothUntilTheLinkIsDeleted) {
  std::ofstream(song_) << Song();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));

  // The left gain's second preset, recalled by its key, is recalled on the right gain too.
  ExpectBothFollow();

  // Saved and opened again, the song keeps the link and its two members.
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_),
              testing::ContainsRegex("<presets-links>\\s*<presets-link name=\"Both\">\\s*"
                                     "<link-member uid=\"11\" */>\\s*<link-member uid=\"21\" */>\\s*"
                                     "</presets-link>\\s*</presets-links>"))
      << ReadFile(song_);
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  ExpectBothFollow();

  // The link deleted in the dialog: its row is the list's first, "Delete" at (285, 85) of the dialog.
  const std::string dialog = LinksOnFirst();
  ASSERT_FALSE(dialog.empty()) << Log();
  Shot("presets-links-selected");
  ClickIn(server_, dialog, 285 + 37, 85 + 10);
  Shot("presets-links-deleted");
  ClickIn(server_, dialog, 206 + 37, 415 + 10);
  ASSERT_TRUE(Gone(dialog)) << Log();

  // Now only the left gain moves, and the main window still takes the keys.
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_), testing::Not(testing::HasSubstr("<presets-link ")));

  // The synopsis opens on the same song and Return closes it; the keys still reach the main window.
  ASSERT_TRUE(SendKeys(server_, Main(), {"alt+l", "y"}));
  const std::string synopsis = Window("^Korvanda - Live Synopsis$");
  ASSERT_FALSE(synopsis.empty()) << Log();
  Shot("presets-links-synopsis");
  ASSERT_TRUE(SendKeys(server_, synopsis, {"Tab", "Down"}));
  Shot("presets-links-synopsis-gain");
  ASSERT_TRUE(SendKeys(server_, synopsis, {"Right", "Down"}));
  Shot("presets-links-synopsis-presets");
  ASSERT_TRUE(SendKeys(server_, synopsis, {"Return"}));
  ASSERT_TRUE(Gone(synopsis)) << Log();
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
}

// The left gain's presets in its popup, by mouse and keys: a click recalls, the record menu stores into an
// empty slot and clears one, a click on an empty slot recalls nothing, and a name typed longer than the field
// takes is cut to its length; all of it is heard, saved, and back once the song is opened again.
TEST_F(PresetsLinksOnPulse, PresetsStoredRenamedAndClearedInThePopupAreHeardAndComeBack) {
  std::ofstream(song_) << Song(false);
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  std::string popup = ShowPresets();
  ASSERT_FALSE(popup.empty()) << Log();
  Shot("presets-popup");

  // The second preset, clicked, is heard; stored into the sixth slot, it is heard again from there.
  EXPECT_TRUE(
      Hears(kToneLevel + kLeftLow, kToneLevel, [&] { ClickIn(server_, popup, RecordX(1), kRecordY); }));
  ASSERT_TRUE(Choose(popup, 5, 0)) << Log();  // empty: "Store" is the first item enabled
  Shot("presets-popup-stored");
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { ClickIn(server_, popup, RecordX(0), kRecordY); }));
  EXPECT_TRUE(
      Hears(kToneLevel + kLeftLow, kToneLevel, [&] { ClickIn(server_, popup, RecordX(5), kRecordY); }));

  // Its name typed in the field, longer than the eighteen letters it takes; Return keeps it.
  ClickIn(server_, popup, 130, 62);
  Xdotool(server_,
          {"key", "--clearmodifiers", "ctrl+a", "type", "--delay", "60", "A name far too long to fit"});
  Xdotool(server_, {"key", "Return"});
  Shot("presets-popup-renamed");

  // The second preset cleared (Recall, Store, Copy, Cut, then Clear: "Paste" has nothing to paste): a click
  // on its empty slot recalls nothing.
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { ClickIn(server_, popup, RecordX(0), kRecordY); }));
  ASSERT_TRUE(Choose(popup, 1, 4)) << Log();
  ClickIn(server_, popup, RecordX(1), kRecordY);
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel));
  Shot("presets-popup-cleared");

  // The main window takes the keys again: q would recall the cleared preset, w the first.
  EXPECT_TRUE(
      Hears(kToneLevel + kLeftLow, kToneLevel, [&] { ClickIn(server_, popup, RecordX(5), kRecordY); }));
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  ASSERT_TRUE(Save(song_)) << Log();
  const std::string saved = ReadFile(song_);
  const size_t config = saved.find("<module-config uid=\"11\"");
  ASSERT_NE(config, std::string::npos) << saved;
  const std::string left = saved.substr(config, saved.find("</module-config>", config) - config);
  EXPECT_THAT(left, testing::HasSubstr("<preset pid=\"5\" name=\"A name far too lon\">")) << left;
  EXPECT_THAT(left, testing::Not(testing::HasSubstr("<preset pid=\"1\""))) << left;

  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  popup = ShowPresets();
  ASSERT_FALSE(popup.empty()) << Log();
  ClickIn(server_, popup, RecordX(1), kRecordY);
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel));
  EXPECT_TRUE(
      Hears(kToneLevel + kLeftLow, kToneLevel, [&] { ClickIn(server_, popup, RecordX(5), kRecordY); }));
}

// The presets popup opened from the left gain's panel, pinned at the pointer: a preset copied and pasted into
// an empty slot takes " (copy)" after its name, and a click recalls and closes the popup; the main window
// takes the keys again, and the pasted preset is saved.
TEST_F(PresetsLinksOnPulse, APinnedPopupPastesACopyAndClosesOnItsRecall) {
  std::ofstream(song_) << Song(false);
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  const std::string menu = NewWindowAfter(
      server_, program_->Pid(),
      [&] {
        server_.Run({"xdotool", "mousemove", "--sync", "240", "262", "click", "3"});
      },
      [&] { return Ended(); });
  ASSERT_FALSE(menu.empty()) << Log();
  Shot("panel-menu");
  // The panel's menu: the module's name, then "Presets".
  Xdotool(server_, {"key", "--delay", "150", "Down", "Down", "Return"});
  const std::string popup = Window("^Presets : Left gain \\(pinned\\)$");
  ASSERT_FALSE(popup.empty()) << Log();
  Shot("presets-popup-pinned");

  ASSERT_TRUE(Choose(popup, 0, 2)) << Log();  // Recall, Store, Copy
  ASSERT_TRUE(Choose(popup, 7, 1)) << Log();  // empty: Store, Paste
  Shot("presets-popup-pasted");
  EXPECT_TRUE(
      Hears(kToneLevel + kLeftLow, kToneLevel, [&] { ClickIn(server_, popup, RecordX(1), kRecordY); }));
  EXPECT_TRUE(Gone(popup)) << Log();
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_), testing::HasSubstr("<preset pid=\"7\" name=\"Open (copy)\">"));
}

// The scene snapshots in their popup: one stored from the record menu holds the scene as it was, a store
// over it keeps the name typed for it, and a clear takes it away; saved, and back after a restart.
TEST_F(PresetsLinksOnPulse, ASnapshotStoredOverKeepsItsNameAndAClearTakesItAway) {
  std::ofstream(song_) << Song(false);
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  ASSERT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  std::string popup = ShowSnapshots();
  ASSERT_FALSE(popup.empty()) << Log();
  ASSERT_TRUE(Choose(popup, 3, 0)) << Log();
  Shot("snapshots-popup-stored");
  // Recalled from the menu: a click on the current snapshot's light recalls nothing.
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  ASSERT_TRUE(Choose(popup, 3, 0)) << Log();
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel));

  ClickIn(server_, popup, 130, 62);
  Xdotool(server_, {"key", "--clearmodifiers", "ctrl+a", "type", "--delay", "60", "Encore"});
  Xdotool(server_, {"key", "Return"});
  // Stored over with both gains open: "Recall", then "Store".
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  ASSERT_TRUE(Choose(popup, 3, 1)) << Log();
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  ASSERT_TRUE(Choose(popup, 3, 0)) << Log();
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_), testing::HasSubstr("<scene-snapshot name=\"Encore\" sid=\"3\""));

  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  popup = ShowSnapshots();
  ASSERT_FALSE(popup.empty()) << Log();
  Shot("snapshots-after-restart");
  ASSERT_TRUE(Choose(popup, 3, 0)) << Log();
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel));
  // Cleared: Recall, Store, Copy, Cut, Clear.
  ASSERT_TRUE(Choose(popup, 3, 4)) << Log();
  Shot("snapshots-popup-cleared");
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  ClickIn(server_, popup, RecordX(3), kRecordY);
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_), testing::Not(testing::HasSubstr("<scene-snapshot name=")));
}

// A link renamed in the dialog and one of its members removed: the removed gain no longer follows, and the
// song saved and opened again keeps the new name and the one member left.
TEST_F(PresetsLinksOnPulse, ALinkRenamedWithAMemberRemovedMovesOnlyTheOneLeft) {
  std::ofstream(song_) << Song();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel, kToneLevel));
  ExpectBothFollow();

  const std::string dialog = LinksOnFirst();
  ASSERT_FALSE(dialog.empty()) << Log();
  ClickIn(server_, dialog, 86 + 37, 85 + 10);
  ASSERT_TRUE(SendKeys(server_, dialog, {"ctrl+a", "S", "o", "l", "o", "Return"}));
  // The members in order of their names: the right gain is the second row.
  ClickIn(server_, dialog, 60, 254 + 14);
  Shot("presets-links-member-selected");
  ClickIn(server_, dialog, 86 + 37, 415 + 10);
  WindowAnswerer answers(server_, program_->Pid());
  ASSERT_TRUE(answers.Answer("^Confirmation$", "y", [&] { return Ended(); })) << Log();
  Shot("presets-links-member-removed");
  ClickIn(server_, dialog, 206 + 37, 415 + 10);
  ASSERT_TRUE(Gone(dialog)) << Log();

  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_),
              testing::ContainsRegex("<presets-link name=\"Solo\">\\s*<link-member uid=\"11\" "
                                     "*/>\\s*</presets-link>"))
      << ReadFile(song_);
  // Opened again, the left gain starts where it was saved; the right one still does not follow.
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(song_));
  ASSERT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel));
  EXPECT_TRUE(Hears(kToneLevel, kToneLevel, [&] { Type({"w"}); }));
  EXPECT_TRUE(Hears(kToneLevel + kLeftLow, kToneLevel, [&] { Type({"q"}); }));
}

}  // namespace
}  // namespace kd::test
