// The main window's modal dialogs in the real program, driven as a user drives them: the keys that end them,
// a dialog that waits for a picker and comes back, and a main window that still takes the mouse afterwards.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

const std::string kMainWindow = "^Korvanda - Test tone - song\\.kdl$";
const std::string kInfo = "^Korvanda - Info and Latencies$";
const std::string kSynopsis = "^Korvanda - Live Synopsis$";

// The demo in the patch view of a program of its own, on a display of its own.
class ModalDialogs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-modal-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    WriteSong();
    kd::test::EmptyUserFolder();
    Prepare();
    // No sound device is set up here: loading does not power on, and saving asks nothing.
    const std::string entries =
        "<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>" + Entries();
    if (Plugins().empty()) {
      kd::test::WriteConfiguration(entries);
    } else {
      kd::test::WritePluginConfiguration(Plugins(), entries);
    }
    program_ = std::make_unique<Program>(server_, std::vector<std::string>{Song().string()},
                                         folder_ / "program.txt");
    ASSERT_TRUE(kd::test::WaitReady(*program_)) << Diagnosis();
    main_ = Window(kMainWindow);
    ASSERT_FALSE(main_.empty()) << Diagnosis();
  }

  void TearDown() override {
    if (program_) {
      kill(program_->Pid(), SIGTERM);
      program_->Wait();
    }
    fs::remove_all(folder_);
  }

  // What a fixture adds to the configuration the program starts with.
  virtual std::string Entries() const { return {}; }
  // The plug-in folder scanned at start, if the fixture has one.
  virtual fs::path Plugins() const { return {}; }
  // The song the program opens: the demo unless a fixture writes another, of the same title.
  virtual void WriteSong() const {
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", Song(), fs::copy_options::overwrite_existing);
  }
  // What a fixture adds to the user's folder before the program starts.
  virtual void Prepare() {}
  fs::path Song() const { return folder_ / "song.kdl"; }
  bool Logged(const std::string& text) const {
    return ReadFile(DataFolder() / "error_log.xml").find(text) != std::string::npos;
  }
  std::string Diagnosis() const { return program_->Output() + ReadFile(DataFolder() / "error_log.xml"); }

  // The id of the program's visible window whose title matches, once it is up; empty when it never came.
  std::string Window(const std::string& title) {
    return windows_.WaitForWindow(title, [&] { return program_->Ended(); });
  }
  bool Gone(const std::string& id) {
    return WaitPatiently([&] { return !windows_.Shown(id); });
  }
  std::string Xdotool(const std::vector<std::string>& arguments) {
    return kd::test::Xdotool(server_, arguments);
  }
  void Keys(const std::string& window, const std::vector<std::string>& keys) {
    kd::test::SendKeys(server_, window, keys);
  }
  // The keys that open an item of the Live menu by the letter it underlines: a letter of one item (turn 0)
  // opens it at once; a letter that several items share highlights them in turn, and Return opens the
  // highlighted one.
  static std::vector<std::string> LiveItemKeys(const char* letter, int turn) {
    std::vector<std::string> keys = {"alt+l"};
    for (int press = 0; press < std::max(turn, 1); ++press) keys.push_back(letter);
    if (turn > 0) keys.push_back("Return");
    return keys;
  }
  void Click(const std::string& window, int x, int y) { kd::test::ClickIn(server_, window, x, y); }
  // What a window shows, as raw pixels, the pointer kept out of it; a part of it when a crop is given
  // (ImageMagick's geometry).
  std::string Picture(const std::string& window, const std::string& crop = {}) {
    Xdotool({"mousemove", "--sync", "1270", "790"});
    const fs::path file = folder_ / "picture.rgb";
    std::vector<std::string> argv = {"import", "-window", window};
    if (!crop.empty()) argv.insert(argv.end(), {"-crop", crop});
    argv.push_back("rgb:" + file.string());
    server_.Run(argv);
    return ReadFile(file);
  }
  std::string Place(const std::string& window) { return Xdotool({"getwindowgeometry", window}); }
  // The main window answers the mouse: a click on its Live menu, then on the menu's first entry, opens the
  // information, which Escape closes.
  void ExpectTheMainWindowTakesTheMouse() {
    Click(main_, 215, 9);
    Xdotool({"mousemove_relative", "--sync", "60", "20", "click", "1"});
    const std::string info = Window(kInfo);
    ASSERT_FALSE(info.empty()) << "the main window takes no mouse click";
    Keys(info, {"Escape"});
    ASSERT_TRUE(Gone(info));
  }

  kd::test::XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  kd::test::WindowAnswerer windows_{server_};
  fs::path folder_;
  std::unique_ptr<Program> program_;
  std::string main_;
};

// The dialogs as the window manager sees them.
class DialogKinds : public ModalDialogs {
 protected:
  // What the window manager says of a window's kind: its type, what it lets the user do, and the functions
  // the window itself asks for (the motif hints' second number).
  std::string Property(const std::string& window, const std::string& name) {
    return server_.Output({"xprop", "-id", window, name});
  }
  // A fixed-size tool window: nothing to maximise or resize, its least and greatest sizes one, and no
  // minimise or maximise asked of the window manager.
  void ExpectAFixedToolWindow(const std::string& window) {
    EXPECT_THAT(Property(window, "_NET_WM_WINDOW_TYPE"), testing::HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
    const auto [least, greatest] = kd::test::ToldSizes(server_, window);
    EXPECT_NE(greatest, "none");
    EXPECT_EQ(least, greatest);
    const std::string allowed = Property(window, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_THAT(allowed, testing::Not(testing::HasSubstr(action)));
    // Functions: move 0x4 and close 0x20 (with resize 0x2, which the fixed size makes moot), no minimise
    // 0x8 or maximise 0x10.
    const std::string hints = Property(window, "_MOTIF_WM_HINTS");
    const size_t comma = hints.find(", ");
    ASSERT_NE(comma, std::string::npos) << hints;
    const unsigned long functions = std::stoul(hints.substr(comma + 2), nullptr, 16);
    EXPECT_EQ(functions & 0x18u, 0u) << hints;
  }
  // A dialog is a fixed tool window, and, minimised from outside where the window manager offers it anyway,
  // it comes back at once, as its question still waits.
  void ExpectAToolWindowThatStaysUp(const std::string& window) {
    ExpectAFixedToolWindow(window);
    if (Property(window, "_NET_WM_ALLOWED_ACTIONS").find("_NET_WM_ACTION_MINIMIZE") == std::string::npos)
      return;
    const fs::path states = folder_ / ("states-" + window + ".txt");
    kd::test::ServerProcess spy;
    ASSERT_TRUE(
        spy.Spawn({"sh", "-c", "exec xprop -spy -id \"$0\" WM_STATE > \"$1\"", window, states.string()},
                  {"DISPLAY=" + server_.Display()}));
    // The spy reads the property when it gets to each change, so a dialog that comes back before it looks
    // shows as a second "Normal": a change of state is counted, whichever value it read.
    const auto changes = [&] {
      const std::string seen = ReadFile(states);
      size_t count = 0;
      for (size_t at = seen.find("window state:"); at != std::string::npos;
           at = seen.find("window state:", at + 1))
        ++count;
      return count;
    };
    ASSERT_TRUE(WaitPatiently([&] { return ReadFile(states).find("Normal") != std::string::npos; }));
    const size_t before = changes();
    Xdotool({"windowminimize", window});
    ASSERT_TRUE(WaitPatiently([&] {
      return ReadFile(states).find("Iconic") != std::string::npos || changes() >= before + 2;
    })) << "the window manager minimised nothing";
    EXPECT_TRUE(WaitPatiently([&] {
      const std::string seen = ReadFile(states);
      const size_t iconic = seen.rfind("Iconic");
      return (iconic == std::string::npos || seen.rfind("Normal") > iconic) && windows_.Shown(window);
    })) << "the dialog stays minimised while the program waits for it";
    spy.Stop();
  }
};

TEST_F(ModalDialogs, EscapeClosesTheDocumentInformationAsItOpens) {
  // Live > Info and latencies..., the menu's first entry.
  Keys(main_, {"alt+l", "Return"});
  const std::string info = Window(kInfo);
  ASSERT_FALSE(info.empty()) << Diagnosis();
  Keys(info, {"Escape"});
  EXPECT_TRUE(Gone(info)) << "Escape leaves the dialog open";
}

// Each dialog of the Live menu by the letter it underlines, after Alt+L. A letter of one item opens it at
// once; a letter two items share highlights them in turn, and Return opens the highlighted one.
TEST_F(ModalDialogs, EveryLiveItemOpensByItsUnderlinedLetter) {
  struct Item {
    const char* letter;
    int turn;  // which of the items sharing the letter, 0 when it is the only one
    const char* title;
  };
  const Item items[] = {{"i", 0, "^Korvanda - Info and Latencies$"}, {"m", 1, "^Korvanda - Comments$"},
                        {"m", 2, "^Korvanda - Monitor Groups$"},     {"r", 1, "^Korvanda - Presets Links$"},
                        {"r", 2, "^Korvanda - Record Groups$"},      {"y", 0, "^Korvanda - Live Synopsis$"}};
  for (const Item& item : items) {
    SCOPED_TRACE(item.title);
    Keys(main_, LiveItemKeys(item.letter, item.turn));
    const std::string dialog = Window(item.title);
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    Keys(dialog, {"Escape"});
    ASSERT_TRUE(Gone(dialog));
  }
}

TEST_F(DialogKinds, TheInformationTheGroupsAndThePickerAreToolWindowsThatStayUp) {
  Keys(main_, {"alt+l", "i"});
  const std::string info = Window(kInfo);
  ASSERT_FALSE(info.empty()) << Diagnosis();
  {
    SCOPED_TRACE("information");
    ExpectAToolWindowThatStaysUp(info);
  }
  Keys(info, {"Escape"});
  ASSERT_TRUE(Gone(info));

  // Record groups and Monitor groups are each the second item of their letter.
  for (const auto& [letter, title] :
       {std::pair{"r", "^Korvanda - Record Groups$"}, std::pair{"m", "^Korvanda - Monitor Groups$"}}) {
    SCOPED_TRACE(title);
    Keys(main_, LiveItemKeys(letter, 2));
    const std::string groups = Window(title);
    ASSERT_FALSE(groups.empty()) << Diagnosis();
    ExpectAToolWindowThatStaysUp(groups);
    // A new group, then the picker from Add...
    Keys(groups, {"Tab", "space"});
    Xdotool({"type", "--delay", "100", "Solo"});
    Keys(groups, {"Return"});
    Click(groups, 44, -16);
    const std::string picker = Window("^Please select a ");
    ASSERT_FALSE(picker.empty()) << Diagnosis();
    {
      SCOPED_TRACE("picker");
      ExpectAToolWindowThatStaysUp(picker);
    }
    Keys(picker, {"Escape"});
    ASSERT_TRUE(Gone(picker));
    ASSERT_TRUE(WaitPatiently([&] { return windows_.Shown(groups); }));
    Keys(groups, {"Escape"});
    ASSERT_TRUE(Gone(groups));
  }
}

// Dialogs of the menus, each opened by its letters: fixed-size tool windows too.
TEST_F(DialogKinds, DialogsOfTheMenusAreFixedToolWindows) {
  struct Case {
    std::vector<std::string> keys;
    const char* title;
  };
  const Case cases[] = {{{"alt+p", "e"}, "^Korvanda - Patch Execution Order$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Keys(main_, c.keys);
    const std::string dialog = Window(c.title);
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    ExpectAFixedToolWindow(dialog);
    Keys(dialog, {"Escape"});
    ASSERT_TRUE(Gone(dialog));
  }
}

// A new group gets a slot from the picker; the dialog comes back with it, Ok keeps it (the saved song holds
// it), and the main window answers the mouse again: a click on its Live menu opens the information.
TEST_F(ModalDialogs, AGroupDialogComesBackFromThePickerWithTheSlot) {
  struct Case {
    const char* name;
    const char* entry;  // Down presses from the Live menu's first entry
    const char* dialog;
    const char* saved;
  };
  const Case cases[] = {{"record", "6", "^Korvanda - Record Groups$", "record-groups"},
                        {"monitor", "4", "^Korvanda - Monitor Groups$", "monitor-groups"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = {"alt+l"};
    for (int step = 0; step < std::stoi(c.entry); ++step) keys.push_back("Down");
    keys.push_back("Return");
    Keys(main_, keys);
    const std::string groups = Window(c.dialog);
    ASSERT_FALSE(groups.empty()) << Diagnosis();
    // New, then the name of the group and Return to take it.
    Keys(groups, {"Tab", "space"});
    Xdotool({"type", "--delay", "100", std::string("Solo") + c.name});
    Keys(groups, {"Return"});
    Click(groups, 44, -16);  // Add..., at the bottom left
    const std::string picker = Window("^Please select a ");
    ASSERT_FALSE(picker.empty()) << Diagnosis();
    // The demo's second module, its first slot.
    Keys(picker, {"Down", "Right", "Down", "Return"});
    ASSERT_TRUE(Gone(picker));
    ASSERT_TRUE(WaitPatiently([&] { return windows_.Shown(groups); }))
        << "the picker took the groups dialog with it";
    Click(groups, -132, -16);  // Ok
    ASSERT_TRUE(Gone(groups));

    Keys(main_, {"ctrl+s"});
    EXPECT_TRUE(WaitPatiently([&] {
      const std::string saved = ReadFile(Song());
      const size_t at = saved.find(std::string("<") + c.saved);
      return at != std::string::npos && saved.find(std::string("Solo") + c.name, at) != std::string::npos;
    })) << "the saved song has the group";

    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowTakesTheMouse());
  }
}

// "Param info" hides the live synopsis for the port's information; closed, that gives the synopsis back
// where the user had put it, its tree scrolled as it was and the same row selected.
TEST_F(ModalDialogs, TheSynopsisComesBackFromParamInfoAsItWas) {
  Keys(main_, {"alt+l", "y"});
  const std::string synopsis = Window(kSynopsis);
  ASSERT_FALSE(synopsis.empty()) << Diagnosis();
  Xdotool({"windowmove", "--sync", synopsis, "100", "120"});
  // The application's global ports open under the tree's first row, far enough down to scroll it; the
  // last steps up pick one of them.
  Click(synopsis, 60, 28);
  std::vector<std::string> keys = {"Home", "Right"};
  keys.insert(keys.end(), 25, "Down");
  keys.insert(keys.end(), 8, "Up");
  Keys(synopsis, keys);
  const std::string place = Place(synopsis);
  // The tree's pictures and expanders show the selected row and how far the tree is scrolled, and so does
  // its scroll bar; the names and the tree's edge are left out, since the focus, which goes to the button,
  // frames the current one and the tree.
  const auto tree = [&] { return Picture(synopsis, "66x356+6+6") + Picture(synopsis, "12x356+256+6"); };
  const std::string before = tree();
  ASSERT_FALSE(before.empty());

  Click(synopsis, 636, 22);  // "Param info", at the top right of the details
  ASSERT_TRUE(Gone(synopsis)) << Diagnosis();
  // The port's information, a window of its own with the focus: Escape closes it.
  std::string info;
  ASSERT_TRUE(WaitPatiently([&] {
    info = Xdotool({"getactivewindow"});
    if (!info.empty() && info.back() == '\n') info.pop_back();
    return !info.empty() && info != main_ && info != synopsis;
  })) << Diagnosis();
  Keys(info, {"Escape"});
  ASSERT_TRUE(WaitPatiently([&] { return windows_.Shown(synopsis); })) << "the synopsis never came back";
  EXPECT_EQ(Place(synopsis), place);
  EXPECT_TRUE(WaitPatiently([&] { return tree() == before; }))
      << "the tree is scrolled or selected otherwise";
  Keys(synopsis, {"Escape"});
  EXPECT_TRUE(Gone(synopsis));
}

// The dialogs at the keyboard, each answered as its user answers it: Return and Escape, Tab round its
// controls back to the first, and the window it came from answering its keys again once it has gone.
class DialogKeys : public ModalDialogs {
 protected:
  // The settings dialog opens at its General sheet.
  std::string Entries() const override { return "<GUI-PrevConfigTab uint=\"11\"/>"; }

  struct Case {
    const char* title;
    std::vector<std::string> open;    // from the main window
    std::vector<std::string> answer;  // in the dialog, which they end
  };
  // Opens the dialog, answers it, and sees it gone; one the keys left open is closed as the window manager
  // closes it, so that the next case starts from the main window.
  void Answer(const std::string& from, const Case& c) {
    Keys(from, c.open);
    const std::string dialog = Window(c.title);
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    End(dialog, c.answer);
  }
  // The main window takes its keys again: Live > Info and latencies... opens by its letters.
  void ExpectTheMainWindowAnswers() {
    Keys(main_, {"alt+l", "i"});
    const std::string info = Window(kInfo);
    ASSERT_FALSE(info.empty()) << "the main window takes no keys";
    Keys(info, {"Escape"});
    ASSERT_TRUE(Gone(info));
  }
  // On the screens (edit mode): the dialog that an entry of the tone's frequency knob popup opens, the entry
  // counted up from the bottom; empty when the popup or the dialog never came. The popup has no title: it is
  // the window that comes with the click.
  std::string FromTheKnob(int up, const std::string& title) {
    const std::string popup = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool({"mousemove", "--sync", "161", "294", "click", "3"});
        },
        [&] { return program_->Ended(); });
    if (popup.empty()) return {};
    std::vector<std::string> entry = {"key", "--delay", "150"};
    entry.insert(entry.end(), static_cast<size_t>(up), "Up");
    entry.push_back("Return");
    Xdotool(entry);
    return Window(title);
  }
  // Ends a dialog by its keys; one the keys left open is closed as the window manager closes it.
  void End(const std::string& dialog, const std::vector<std::string>& keys) {
    Keys(dialog, keys);
    if (Gone(dialog)) return;
    ADD_FAILURE() << "the keys left the dialog open";
    Keys(dialog, {"alt+F4"});
    ASSERT_TRUE(Gone(dialog));
  }
  static void ExpectHolds(const std::string& saved, const std::string& pattern, bool holds) {
    if (holds) {
      EXPECT_THAT(saved, testing::ContainsRegex(pattern));
    } else {
      EXPECT_THAT(saved, testing::Not(testing::ContainsRegex(pattern)));
    }
  }
  // Saves the song with the keys typed on the screens, and gives the file once it is written whole.
  bool SavedFromTheScreens(std::string& saved) {
    const auto before = fs::last_write_time(Song());
    Xdotool({"key", "--clearmodifiers", "ctrl+s"});
    return WaitPatiently([&] {
      return fs::last_write_time(Song()) != before &&
             (saved = ReadFile(Song())).find("</KDL-document>") != std::string::npos;
    });
  }
  static std::vector<std::string> Tabs(int count, const std::string& then) {
    std::vector<std::string> keys(static_cast<size_t>(count), "Tab");
    keys.push_back(then);
    return keys;
  }
};

// The dialogs of the menus. Tab goes round every control the dialog lets the keyboard reach and comes back to
// the one that had the focus first, where Return then answers as it did at the start.
TEST_F(DialogKeys, TheMenusDialogsEndByTheirKeys) {
  const Case cases[] = {
      {"^Korvanda - Info and Latencies$", {"alt+l", "i"}, {"Escape"}},
      // Done, Author, Creation date, Show / Edit comments, Title, Enable Audio: Return on an edit is its own.
      {"^Korvanda - Info and Latencies$", {"alt+l", "i"}, Tabs(6, "Return")},
      {"^Korvanda - Comments$", {"alt+l", "m", "Return"}, {"Escape"}},
      {"^Korvanda - Presets Links$", {"alt+l", "r", "Return"}, {"Escape"}},
      {"^Korvanda - Presets Links$", {"alt+l", "r", "Return"}, {"Return"}},
      // Return presses Ok from anywhere. The link list, New, Ok, Cancel, the member list and the help, then
      // round again to Cancel, which the space bar presses.
      {"^Korvanda - Presets Links$", {"alt+l", "r", "Return"}, Tabs(9, "space")},
      {"^Korvanda - Monitor Groups$", {"alt+l", "m", "m", "Return"}, {"Escape"}},
      // Ok waits for a change, so Return does nothing yet. The group list, New, Cancel, the slot list and
      // the help, then round again to Cancel, which the space bar presses.
      {"^Korvanda - Monitor Groups$", {"alt+l", "m", "m", "Return"}, Tabs(7, "space")},
      {"^Korvanda - Record Groups$", {"alt+l", "r", "r", "Return"}, Tabs(7, "space")},
      {"^Korvanda - Patch Execution Order$", {"alt+p", "e"}, {"Escape"}},
      {"^Korvanda - Patch Execution Order$", {"alt+p", "e"}, {"Return"}},
      {"^Korvanda - Configuration$", {"alt+c", "Return"}, {"Escape"}},
      // The keyboard is not calibrated yet: the program asks first, and N, Escape and Return answer it.
      {"^Keyboard Mapper configuration$", {"alt+c", "k", "Return"}, {"n"}},
      {"^Keyboard Mapper configuration$", {"alt+c", "k", "Return"}, {"Escape"}},
      {"^Korvanda - Credits and legal notice$", {"alt+h", "c"}, {"Escape"}},
      {"^Korvanda - Credits and legal notice$", {"alt+h", "c"}, {"Return"}},
      {"^Select Korvanda document to open\\.\\.\\.$", {"ctrl+o"}, {"Escape"}},
      {"^Save Korvanda document as\\.\\.\\.$", {"ctrl+alt+s"}, {"Escape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " answered with " + c.answer.back() + " after " +
                 std::to_string(c.answer.size() - 1) + " Tab");
    ASSERT_NO_FATAL_FAILURE(Answer(main_, c));
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
  }
  // The comments from the keyboard: Tab into the memo, the text, Tab on to Done, which Return presses; the
  // song saved holds the text as it was typed.
  Keys(main_, {"alt+l", "m", "Return"});
  const std::string comments = Window("^Korvanda - Comments$");
  ASSERT_FALSE(comments.empty()) << Diagnosis();
  Keys(comments, {"Tab"});
  Xdotool({"type", "--delay", "100", "Encore"});
  Keys(comments, {"Tab", "Return"});
  if (!Gone(comments)) {
    ADD_FAILURE() << "Tab stays in the memo";
    Keys(comments, {"alt+F4"});
    ASSERT_TRUE(Gone(comments));
  }
  Keys(main_, {"ctrl+s"});
  EXPECT_TRUE(WaitPatiently([&] {
    return ReadFile(Song()).find("<comments base64=\"" + kd::test::Base64Text("Encore") + "\"") !=
           std::string::npos;
  })) << "the song saved has other comments";
  ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());

  // Return takes the question's default, Yes: the keyboard configuration follows, and Escape leaves it.
  Keys(main_, {"alt+c", "k", "Return"});
  ASSERT_TRUE(
      windows_.Answer("^Keyboard Mapper configuration$", "Return", [&] { return program_->Ended(); }));
  const std::string keyboard = Window("^Korvanda - Keyboard configuration$");
  ASSERT_FALSE(keyboard.empty()) << Diagnosis();
  Keys(keyboard, {"Escape"});
  ASSERT_TRUE(Gone(keyboard));
  ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());

  ExpectTheMainWindowTakesTheMouse();
}

// The settings dialog's own dialogs, opened from its sheets: Return confirms from whichever control has the
// focus, as their OK does, so that the settings dialog offers Apply; then the settings dialog and the main
// window take their keys again.
TEST_F(DialogKeys, TheSettingsSubDialogsConfirmWithReturnFromAnyControl) {
  struct SubDialog {
    const char* title;
    int tab_x, tab_y;        // the sheet's tab; 0 for the General sheet, where the dialog opens
    int button_x, button_y;  // the button that opens the dialog
    std::vector<std::string> keys;
  };
  const SubDialog dialogs[] = {
      // The focus is on the first check box.
      {"^Ticker Events Selection$", 0, 0, 367, 235, {"Return"}},
      // The focus is on the first priority; Tab takes it to the next.
      {"^Korvanda - Threads Configuration$", 380, 41, 194, 127, {"Tab", "Return"}},
      // The first engine's settings: the focus on the buffer count, Tab to the size, a larger one.
      {"^Korvanda - Wave Engine Configuration$", 50, 16, 483, 123, {"Tab", "Down", "Return"}},
      // The input filters: the focus on the global filter's box, which the space bar checks.
      {"^MIDI Filters Configuration$", 487, 16, 255, 692, {"space", "Return"}},
  };
  const std::string apply = "80x20+376+722";
  for (const SubDialog& d : dialogs) {
    SCOPED_TRACE(d.title);
    Keys(main_, {"alt+c", "Return"});
    const std::string settings = Window("^Korvanda - Configuration$");
    ASSERT_FALSE(settings.empty()) << Diagnosis();
    if (d.tab_x != 0) Click(settings, d.tab_x, d.tab_y);
    const std::string unchanged = Picture(settings, apply);
    ASSERT_FALSE(unchanged.empty());
    Click(settings, d.button_x, d.button_y);
    const std::string dialog = Window(d.title);
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    Keys(dialog, d.keys);
    if (!Gone(dialog)) {
      ADD_FAILURE() << "Return left the dialog open";
      Keys(dialog, {"Escape"});
      ASSERT_TRUE(Gone(dialog));
    } else {
      EXPECT_TRUE(WaitPatiently([&] { return Picture(settings, apply) != unchanged; }))
          << "the settings dialog offers no Apply: the answer was not taken";
    }
    Keys(settings, {"Escape"});
    ASSERT_TRUE(Gone(settings)) << "the settings dialog takes no keys";
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
  }
}

// A live-set from the keyboard: the question that offers one, answered by its keys, the file chooser, and the
// set's mappings, whose Tab stop in the mode buttons is the mode chosen, so that the space bar there keeps
// it. Escape and Return both end the mappings with what they hold; the manager's "Ok (Save)" writes the set.
TEST_F(DialogKeys, TheLiveSetDialogsKeepTheirModeFromTheKeyboard) {
  const std::string question = "^Create new live-set for document\\?$";
  const std::string manager_title = "^Live-set Manager - show\\.kds$";
  const std::string mappings_title = "^Live-set Manager - Unified Mappings Edition$";
  const fs::path set = folder_ / "show.kds";
  // "No" answers Escape: no set.
  ASSERT_NO_FATAL_FAILURE(Answer(main_, {question.c_str(), {"ctrl+l"}, {"Escape"}}));
  ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
  EXPECT_FALSE(fs::exists(set));

  // "Y" is Yes: the set is saved where the chooser says, and the manager opens on it.
  Keys(main_, {"ctrl+l"});
  const std::string box = Window(question);
  ASSERT_FALSE(box.empty()) << Diagnosis();
  Keys(box, {"y"});
  const std::string chooser = Window("^Save Korvanda live-set as\\.\\.\\.$");
  ASSERT_FALSE(chooser.empty()) << Diagnosis();
  Xdotool({"type", "--delay", "60", set.string()});
  Keys(chooser, {"Return"});
  std::string manager = Window(manager_title);
  ASSERT_FALSE(manager.empty()) << Diagnosis();

  struct Case {
    const char* what;
    std::vector<std::string> keys;  // in the mappings, which they end
  };
  // The set starts in direct select; Down chooses free select, and the space bar on the chosen mode keeps it.
  const Case cases[] = {{"Down, then Escape", {"Down", "Escape"}},
                        {"space, then Return", {"space", "Return"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (manager.empty()) {
      Keys(main_, {"ctrl+l"});
      manager = Window(manager_title);
      ASSERT_FALSE(manager.empty()) << Diagnosis();
    }
    Click(manager, 342, 118);  // "Edit mappings..."
    const std::string mappings = Window(mappings_title);
    ASSERT_FALSE(mappings.empty()) << Diagnosis();
    Keys(mappings, c.keys);
    ASSERT_TRUE(Gone(mappings)) << "the keys left the mappings open";
    manager = Window(manager_title);
    ASSERT_FALSE(manager.empty()) << Diagnosis();
    Click(manager, 197, 424);  // "Ok (Save)"
    ASSERT_TRUE(Gone(manager));
    manager.clear();
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
    EXPECT_THAT(ReadFile(set), testing::HasSubstr("<mappings mode=\"1\""));
  }
}

// Live > Timecode format > Start offset...: the location dialog opens on the song's offset with its mode
// locked; Tab takes the focus from OK past Cancel to the text. Return takes what was typed, Escape first
// gives the text back and then closes; the song saved holds the offset in milliseconds.
TEST_F(DialogKeys, TheStartOffsetKeepsWhatReturnTakes) {
  struct Case {
    const char* what;
    std::vector<std::string> end;  // after the text, in the dialog
    const char* saved;
  };
  const Case cases[] = {{"Escape", {"Escape", "Escape"}, "offset=\"3600000\""},
                        {"Return", {"Return"}, "offset=\"10000\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keys(main_, {"alt+l", "Down", "Down", "Right", "s"});
    const std::string dialog = Window("^Select a location\\.\\.\\.$");
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    Keys(dialog, {"Tab", "Tab"});
    Xdotool({"type", "--delay", "100", "00:00:10:00.00"});
    ASSERT_NO_FATAL_FAILURE(End(dialog, c.end));
    const auto before = fs::last_write_time(Song());
    Keys(main_, {"ctrl+s"});
    EXPECT_TRUE(WaitPatiently([&] {
      const std::string saved = ReadFile(Song());
      return fs::last_write_time(Song()) != before &&
             saved.find(std::string("<timecode format=\"3\" ") + c.saved) != std::string::npos;
    })) << ReadFile(Song());
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
  }
}

// The dialogs of a control's popup on the screens (edit mode): the tone's frequency knob, its popup's entries
// counted up from the bottom. Each ends by its keys, the next popup opens under the mouse, and the song saved
// holds what the keys kept: Return maps the controller chosen in the quick MIDI mapping, Escape maps nothing.
TEST_F(DialogKeys, TheControlPopupDialogsEndByTheirKeys) {
  Keys(main_, {"Tab"});
  std::vector<std::string> volume = {"Tab", "Tab", "Tab"};
  volume.insert(volume.end(), 7, "Down");  // "#007 - Volume"
  struct Case {
    const char* title;
    int up;
    std::vector<std::string> keys;
    bool mapped;  // whether the song saved afterwards maps the knob to controller 7
  };
  std::vector<Case> cases = {
      // The port's information: the focus on its description, Tab on to the bounds.
      {"^Tone$", 3, {"Escape"}, false},
      {"^Tone$", 3, {"Tab", "Return"}, false},
  };
  for (const char* end : {"Escape", "Return"}) {
    std::vector<std::string> keys = volume;
    keys.push_back(end);
    cases.push_back({"Quick MIDI Control Mapping$", 2, keys, std::string(end) == "Return"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " answered with " + c.keys.back());
    const std::string dialog = FromTheKnob(c.up, c.title);
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    ASSERT_NO_FATAL_FAILURE(End(dialog, c.keys));
    std::string saved;
    ASSERT_TRUE(SavedFromTheScreens(saved)) << "the screens take no keys";
    ExpectHolds(saved, "<MIDI-mapping [^>]*index=\"7\"", c.mapped);
  }
}

// The quick keyboard mapping from the knob's popup, on a keyboard whose first letters are calibrated. Escape
// maps nothing; with "Auto learn" on, the first free key pressed takes the mapping and ends the dialog;
// opened again on the mapped port, Return keeps the key it shows.
class CalibratedDialogKeys : public DialogKeys {
 protected:
  void Prepare() override { kd::test::CalibrateLetterKeys(); }
};

TEST_F(CalibratedDialogKeys, TheQuickKeyboardMappingLearnsTheKeyPressed) {
  Keys(main_, {"Tab"});
  struct Case {
    const char* key;
    bool mapped;  // whether the song saved afterwards maps the key at E's cell to the knob's port
  };
  const Case cases[] = {{"Escape", false}, {"e", true}, {"Return", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string dialog = FromTheKnob(1, "Quick Keyboard Control Mapping$");
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    ASSERT_NO_FATAL_FAILURE(End(dialog, {c.key}));
    std::string saved;
    ASSERT_TRUE(SavedFromTheScreens(saved)) << "the screens take no keys";
    ExpectHolds(saved, "<key-mapping x=\"5\" y=\"1\" type=\"2\"", c.mapped);
  }
}

// A console's channel renamed from its panel on the screens: a click on the name strip asks for the name,
// selected whole, so that what is typed replaces it. Return keeps it, Escape leaves the name as it was; the
// song saved holds the name.
class ConsoleDialogKeys : public DialogKeys {
 protected:
  void WriteSong() const override {
    kd::test::SongBuilder("Test tone")
        .Module(10, {"INTERNAL", "KONSOLE16", 0, 0, 0, 0}, "Desk", 40, 40, "0")
        .Panel("10", 0, 0, 0)
        .Write(Song());
  }
};

TEST_F(ConsoleDialogKeys, AChannelNameIsKeptByReturnOnly) {
  Keys(main_, {"Tab"});
  struct Case {
    const char* name;
    const char* end;
    bool kept;
  };
  const Case cases[] = {{"Snare", "Escape", false}, {"Kick", "Return", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    // The first channel's name, under its strip.
    const std::string dialog = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool({"mousemove", "--sync", "92", "414", "click", "1"});
        },
        [&] { return program_->Ended(); });
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    Xdotool({"type", "--delay", "100", c.name});
    ASSERT_NO_FATAL_FAILURE(End(dialog, {c.end}));
    std::string saved;
    ASSERT_TRUE(SavedFromTheScreens(saved)) << "the screens take no keys";
    ExpectHolds(saved, "<channel-label base64=\"" + kd::test::Base64Text(c.name) + "\"", c.kept);
  }
}

// The monitor groups open with the focus on their list, empty in a new song: its edge shows the focus, and
// Tab on to New takes that away.
TEST_F(DialogKeys, AnEmptyListShowsThatItHasTheFocus) {
  Keys(main_, {"alt+l", "m", "m", "Return"});
  const std::string groups = Window("^Korvanda - Monitor Groups$");
  ASSERT_FALSE(groups.empty()) << Diagnosis();
  const std::string top_edge = "357x3+4+187";
  std::string focused;
  ASSERT_TRUE(WaitPatiently([&] { return !(focused = Picture(groups, top_edge)).empty(); }));
  Keys(groups, {"Tab"});
  EXPECT_TRUE(WaitPatiently([&] { return Picture(groups, top_edge) != focused; }))
      << "the list looks the same with the focus as without it";
  Keys(groups, {"Escape"});
  EXPECT_TRUE(Gone(groups));
}

// A plug-in that keeps program chunks, taken from the modules tree by a double click with the presets mode
// asked for every new module: the dialog opens on "Partial chunks", its Tab stops are that choice and Ok, the
// space bar on the choice keeps it, and the arrows choose another. It offers no cancel, so Escape changes
// nothing; the song saved holds the mode the dialog ended on.
class PresetsModeDialogKeys : public DialogKeys {
 protected:
  std::string Entries() const override {
    return "<VST-DefPresetMode uint=\"3\"/><GUI-DefaultWrapperVST uint=\"8\"/>";
  }
  fs::path Plugins() const override { return folder_ / "vst"; }
  void Prepare() override { kd::test::CopyTestPlugin("chunks", Plugins()); }
};

TEST_F(PresetsModeDialogKeys, TheChoiceIsKeptFromTheKeyboard) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // in the dialog, which they end
    const char* mode;               // the new module's presets mode in the song saved
  };
  const Case cases[] = {
      {"space on the choice, then Return", {"space", "Return"}, "1"},
      {"Tab to Ok, then space", {"Tab", "space"}, "1"},
      {"Down, Escape, then Return", {"Down", "Escape", "Return"}, "2"},
      {"Up, then Tab round to Ok", {"Up", "Tab", "Tab", "Tab", "Return"}, "0"},
  };
  // Each case adds a module of its own: the song saved holds one more module of the mode chosen.
  const auto count = [](const std::string& saved, const std::string& mode) {
    size_t found = 0;
    for (size_t at = saved.find("pmode=\"" + mode + "\""); at != std::string::npos;
         at = saved.find("pmode=\"" + mode + "\"", at + 1))
      ++found;
    return found;
  };
  std::string saved = ReadFile(Song());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = count(saved, c.mode);
    // The plug-in, the only entry under "VST effects".
    Xdotool({"mousemove", "--sync", "90", "516", "click", "--repeat", "2", "--delay", "80", "1"});
    const std::string dialog = Window("^Presets Mode Selection$");
    ASSERT_FALSE(dialog.empty()) << Diagnosis();
    ASSERT_NO_FATAL_FAILURE(End(dialog, c.keys));
    const auto written = fs::last_write_time(Song());
    Keys(main_, {"ctrl+s"});
    ASSERT_TRUE(WaitPatiently([&] {
      return fs::last_write_time(Song()) != written &&
             (saved = ReadFile(Song())).find("</KDL-document>") != std::string::npos;
    })) << "the main window takes no keys";
    EXPECT_EQ(count(saved, c.mode), before + 1) << "the new module has another presets mode";
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainWindowAnswers());
  }
  ExpectTheMainWindowTakesTheMouse();
}

}  // namespace
