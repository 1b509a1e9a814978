/*
 * Drives the program's message box with scripted keys, clicks and closes, and checks its answer,
 * its layout and the focus it starts with. The flags in the request choose the buttons, the
 * default and the icon; the answer and the state of the check box come back in that same request.
 * Steps that need a running box are queued before it opens and run while it is modal. Layout tests
 * instead construct the box, show it where visibility matters, and measure it.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <string>

#include "engines/engine_catalogue.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using kd::test::TypeKey;

// The style is applied before each test because the tests compare exact pixel positions and line
// heights.
class MessageBox : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }

  // The answer after the keys, with the result preset to a value no button gives.
  static int32_t Answer(uint32_t flags, std::vector<kd::test::ModalStep> steps) {
    // The box writes its answer into the request it was built from. The request is therefore
    // declared before the box and read after the modal run has ended.
    MESSAGE_BOX_PARAMS request;
    request.Flags = flags;
    request.Answer = -7;
    request.Text = "Do you want to save the current document?";
    request.Caption = "Save confirmation";
    TZNGUI_MessageBox box(request);
    kd::test::RunModal(box, std::move(steps));
    return request.Answer;
  }

  // Measured from the font at run time, so the expected heights follow the font that is really
  // loaded instead of a fixed number. It has to be the face and size the box uses for its text.
  static int LineHeight() { return QFontMetrics(kd::skin::PixelFont(kd::skin::kSansCondensed, 11)).height(); }
};

// The step runs later, when the box is up, and it keeps the pointer and not a copy of the text.
// Pass a string literal, which lives as long as the program.
kd::test::ModalStep Key(Qt::Key key, const char* text = "") {
  return [key, text] { TypeKey(key, QString::fromLatin1(text)); };
}
kd::test::ModalStep Letter(char letter) {
  return [letter] {
    const QChar c = QChar::fromLatin1(letter);
    // Qt's codes for the letter keys equal the upper-case characters, while the text of the event
    // keeps the case as typed: 'y' is sent as Key_Y with the text "y".
    TypeKey(static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
  };
}
// A step that checks the box is still up (the key before it did nothing).
kd::test::ModalStep StillOpen() {
  return [] { EXPECT_NE(kd::test::ActiveModal(), nullptr) << "the key closed the box"; };
}

TEST_F(MessageBox, KeysAnswerAsTheTableSays) {
  struct Row {
    const char* what;
    uint32_t flags;
    std::vector<kd::test::ModalStep> steps;
    int32_t answer;
  };
  // Without a default flag the last button of the set is the default, No for Yes/No and Cancel for
  // Yes/No/Cancel. Where a key should do nothing, StillOpen follows it, and then a key that does
  // close the box, because the modal run ends only once the box is gone.
  const Row rows[] = {
      {"Return on Yes/No answers No", MBF_YES_NO, {Key(Qt::Key_Return, "\r")}, MBA_NO},
      {"Return on Yes/No, first default", MBF_YES_NO | MBF_DEFAULT_1, {Key(Qt::Key_Return, "\r")}, MBA_YES},
      {"Enter counts as Return", MBF_YES_NO | MBF_DEFAULT_1, {Key(Qt::Key_Enter, "\r")}, MBA_YES},
      {"Return on Yes/No/Cancel", MBF_YES_NO_CANCEL, {Key(Qt::Key_Return, "\r")}, MBA_CANCEL},
      {"Escape on Yes/No/Cancel", MBF_YES_NO_CANCEL, {Key(Qt::Key_Escape, "\x1b")}, MBA_CANCEL},
      {"Escape on Ok", MBF_OK | MBF_ICON_INFORMATION, {Key(Qt::Key_Escape, "\x1b")}, MBA_OK},
      {"Escape on Ok/Cancel", MBF_OK_CANCEL, {Key(Qt::Key_Escape, "\x1b")}, MBA_CANCEL},
      {"Escape on Yes/No", MBF_YES_NO, {Key(Qt::Key_Escape, "\x1b")}, MBA_NO},
      {"Ok/Cancel wins over Yes/No", MBF_OK_CANCEL | MBF_YES_NO, {Key(Qt::Key_Escape, "\x1b")}, MBA_CANCEL},
      {"Return takes a hidden default button",
       MBF_YES_NO | MBF_DEFAULT_3,
       {Key(Qt::Key_Return, "\r")},
       MBA_CANCEL},
      {"y", MBF_YES_NO, {Letter('y')}, MBA_YES},
      {"N", MBF_YES_NO_CANCEL, {Letter('N')}, MBA_NO},
      {"c on Yes/No/Cancel", MBF_YES_NO_CANCEL, {Letter('c')}, MBA_CANCEL},
      {"C on Ok/Cancel", MBF_OK_CANCEL, {Letter('C')}, MBA_CANCEL},
      {"o on Ok/Cancel", MBF_OK_CANCEL, {Letter('o')}, MBA_OK},
      {"y on Ok does nothing", MBF_OK, {Letter('y'), StillOpen(), Letter('O')}, MBA_OK},
      {"o on Yes/No does nothing",
       MBF_YES_NO | MBF_DEFAULT_1,
       {Letter('o'), StillOpen(), Letter('c'), StillOpen(), Key(Qt::Key_Return, "\r")},
       MBA_YES},
      {"no button set: one Yes",
       0,
       {Key(Qt::Key_Escape, "\x1b"), StillOpen(), Key(Qt::Key_Return, "\r")},
       MBA_YES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Answer(row.flags, row.steps), row.answer);
  }
}

TEST_F(MessageBox, ClicksAndClosingAnswer) {
  // Builds a step for one button. The box is looked up when the step runs, since it does not exist
  // yet while the list of steps is being made.
  const auto click = [](int index) {
    return [index] {
      auto* box = dynamic_cast<TZNGUI_MessageBox*>(kd::test::ActiveModal());
      ASSERT_NE(box, nullptr);
      box->Button(index)->click();
    };
  };
  // The index is the button's place in its set: 0 is Yes and 1 is No with Yes/No/Cancel, while
  // with Ok/Cancel 1 is Cancel.
  EXPECT_EQ(Answer(MBF_YES_NO_CANCEL, {click(0)}), MBA_YES);
  EXPECT_EQ(Answer(MBF_YES_NO_CANCEL, {click(1)}), MBA_NO);
  EXPECT_EQ(Answer(MBF_OK_CANCEL, {click(1)}), MBA_CANCEL);
  // The window manager's close acts as Escape.
  const auto close = [] { kd::test::ActiveModal()->close(); };
  EXPECT_EQ(Answer(MBF_YES_NO, {close}), MBA_NO);
  EXPECT_EQ(Answer(MBF_OK | MBF_ICON_ERROR, {close}), MBA_OK);
}

// The function is called with no box at all. Read against the button sets, 0 is Ok, 1 Cancel, 2
// Yes and 3 No. It is not the same rule as the Return key: Yes/No with the third default gives 3
// here, just as plain Yes/No does, while Return in the box takes the hidden Cancel.
TEST_F(MessageBox, TheDefaultAnswerFollowsTheFlagsAlone) {
  struct Row {
    uint32_t flags;
    int32_t answer;
  };
  for (const Row& row :
       {Row{MBF_OK, 0}, Row{MBF_OK | MBF_DEFAULT_2, 0}, Row{MBF_OK_CANCEL, 1},
        Row{MBF_OK_CANCEL | MBF_DEFAULT_1, 0}, Row{MBF_OK_CANCEL | MBF_DEFAULT_2, 1}, Row{MBF_YES_NO, 3},
        Row{MBF_YES_NO | MBF_DEFAULT_1, 2}, Row{MBF_YES_NO | MBF_DEFAULT_3, 3}, Row{MBF_YES_NO_CANCEL, 1},
        Row{MBF_YES_NO_CANCEL | MBF_DEFAULT_1, 2}, Row{MBF_YES_NO_CANCEL | MBF_DEFAULT_2, 3}, Row{0x128, 2},
        Row{0, 0}, Row{MBF_DEFAULT_2, 0}, Row{MBF_OK_CANCEL | MBF_YES_NO, 1}}) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(GetMessageBoxDefaultResult(row.flags), row.answer);
  }
}

TEST_F(MessageBox, ButtonsIconAndCheckBoxAreLaidOutByTheFlags) {
  struct Row {
    uint32_t flags;
    std::vector<int> lefts;  // the visible buttons' left edges
    std::vector<const char*> captions;
  };
  // Buttons stand 80 pixels apart. A single one is at 159 and a set of three runs on from there,
  // 159, 239, 319; a pair starts 37 pixels further left, at 122, so that it sits in the middle.
  for (const Row& row :
       {Row{MBF_OK, {159}, {"Ok"}}, Row{MBF_OK_CANCEL, {122, 202}, {"Ok", "Cancel"}},
        Row{MBF_YES_NO, {122, 202}, {"Yes", "No"}},
        Row{MBF_YES_NO_CANCEL, {159, 239, 319}, {"Yes", "No", "Cancel"}}, Row{0, {159}, {"Yes"}},
        // The first set the flags hold decides the buttons and whether the pair moves to the centre.
        Row{MBF_OK | MBF_OK_CANCEL, {159}, {"Ok"}},
        Row{MBF_YES_NO | MBF_YES_NO_CANCEL, {122, 202}, {"Yes", "No"}},
        Row{MBF_OK_CANCEL | MBF_YES_NO_CANCEL, {122, 202}, {"Ok", "Cancel"}}}) {
    SCOPED_TRACE(row.flags);
    MESSAGE_BOX_PARAMS request;
    request.Flags = row.flags;
    request.Text = "One line.";
    TZNGUI_MessageBox box(request);
    box.show();
    std::vector<int> lefts;
    std::vector<std::string> captions;
    for (int i = 0; i < 3; ++i) {
      // The box has three button objects whatever the flags say, and unused ones are hidden.
      // isVisible() is true only once the box itself is shown, which is why show() comes before
      // this loop.
      if (!box.Button(i)->isVisible()) continue;
      lefts.push_back(box.Button(i)->x());
      captions.push_back(box.Button(i)->text().toStdString());
    }
    EXPECT_EQ(lefts, row.lefts);
    EXPECT_THAT(captions, testing::ElementsAreArray(row.captions));
    EXPECT_EQ(box.size(), QSize(397, 62));  // one line keeps the designed size
    box.hide();
  }
  // Icons: the first of information, warning, question, error; none hides the image.
  struct IconRow {
    uint32_t flags;
    const char* icon;
  };
  for (const IconRow& row : {IconRow{MBF_ICON_INFORMATION | MBF_ICON_ERROR, "ICON_MBINFORMATION"},
                             IconRow{MBF_ICON_QUESTION | MBF_ICON_WARNING, "ICON_MBWARNING"},
                             IconRow{MBF_ICON_QUESTION | MBF_ICON_ERROR, "ICON_MBQUESTION"},
                             IconRow{MBF_ICON_ERROR, "ICON_MBERROR"}, IconRow{MBF_OK, nullptr}}) {
    SCOPED_TRACE(row.flags);
    MESSAGE_BOX_PARAMS request;
    // The Ok flag gives each of these boxes a button, so that the rows differ in their icons
    // alone.
    request.Flags = row.flags | MBF_OK;
    TZNGUI_MessageBox box(request);
    box.show();
    EXPECT_EQ(box.IconImage()->isVisible(), row.icon != nullptr);
    if (row.icon) {
      // The expected picture is fetched at the box's own pixel ratio; at another ratio the two
      // images would differ in size on a scaled screen.
      EXPECT_EQ(box.IconImage()->pixmap().toImage(),
                kd::skin::Pixmap(row.icon, box.devicePixelRatioF()).toImage());
      // The 32 pixel icon is centred in the 38 pixel text area, which puts its top at 19 - 16 = 3.
      EXPECT_EQ(box.IconImage()->geometry(), QRect(22, 38 / 2 - 16, 32, 32));
    }
    EXPECT_EQ(box.TextMemo()->x(), 74);  // the text keeps its place without an icon
    box.hide();
  }
}

TEST_F(MessageBox, TheBoxGrowsALineHeightPerLineUpTo540Pixels) {
  const int h = LineHeight();
  MESSAGE_BOX_PARAMS request;
  request.Flags = MBF_YES_NO | MBF_ICON_QUESTION;
  // The two kinds of line break each count once, so this is three lines and the box grows by two
  // line heights. With a height of 13 that would be 62 + 26 = 88.
  request.Text = "First line\nsecond line\r\nthird line";
  TZNGUI_MessageBox three(request);
  EXPECT_EQ(three.height(), 62 + 2 * h);
  EXPECT_EQ(three.Button(0)->y(), 40 + 2 * h);  // the bar moved down with the growth
  EXPECT_EQ(three.DontBotherBox()->y(), 43 + 2 * h);
  // The icon moves by half the growth, because it stays centred in the taller text area.
  EXPECT_EQ(three.IconImage()->y(), (38 + 2 * h) / 2 - 16);

  // Word wrap counts: every line the memo shows, wrapped ones included, must fit it.
  request.Text.clear();
  // There is no line break in this text, so it forms one block, and the line count of the first
  // block is the count for the whole memo.
  for (int i = 0; i < 60; ++i) request.Text += "wrapping ";
  TZNGUI_MessageBox wrapped(request);
  // Shown first, so that the memo has its final width and its lines are laid out before they are
  // counted.
  wrapped.show();
  const QTextBlock block = wrapped.TextMemo()->document()->firstBlock();
  const int shown_lines = block.layout()->lineCount();
  EXPECT_GT(shown_lines, 3);
  EXPECT_EQ(wrapped.height(), 62 + (shown_lines - 1) * h);
  EXPECT_GE(wrapped.TextMemo()->height(), shown_lines * h);
  wrapped.hide();

  request.Text.clear();
  // Two hundred lines need far more than 540 pixels, so the limit applies here and the box stops
  // growing.
  for (int i = 0; i < 200; ++i) request.Text += "line " + std::to_string(i) + "\n";
  TZNGUI_MessageBox tall(request);
  EXPECT_EQ(tall.height(), 540);
  // bottom() is the last row inside the button, so 537 leaves rows 538 and 539 free below it.
  EXPECT_EQ(tall.Button(0)->geometry().bottom(), 540 - 2 - 1);  // the buttons stay inside
}

TEST_F(MessageBox, DontTellMeAgainIsShownOnRequestAndReported) {
  struct Row {
    bool asked, ticked;
    uint32_t flags;
    Qt::Key closing_key;
  };
  // The last row does not ask for the check box, which must then stay hidden and the field false.
  // The others close by Return and by Escape, as the tick has to be reported whichever way the box
  // ends.
  for (const Row& row :
       {Row{true, true, MBF_YES_NO, Qt::Key_Return}, Row{true, false, MBF_YES_NO, Qt::Key_Escape},
        Row{true, true, MBF_OK, Qt::Key_Escape}, Row{false, false, MBF_OK, Qt::Key_Return}}) {
    SCOPED_TRACE(testing::Message() << row.asked << row.ticked << row.flags);
    MESSAGE_BOX_PARAMS request;
    request.Flags = row.flags;
    // The field works in both directions: set, it asks for the check box, and afterwards it holds
    // whether the box was ticked. In the second row it goes in as true and has to come back false.
    request.DontTellMeAgain = row.asked;
    request.Text = "Hint";
    // RunMessageBox blocks until the box is closed, so the checks run as steps inside it. Passing
    // no mode is allowed.
    kd::test::RunWhileModal([&] { RunMessageBox(request, nullptr); },
                            {[&] {
                               auto* box = dynamic_cast<TZNGUI_MessageBox*>(kd::test::ActiveModal());
                               ASSERT_NE(box, nullptr);
                               EXPECT_EQ(box->DontBotherBox()->isVisible(), row.asked);
                               // The default button has the focus.
                               EXPECT_EQ(box->focusWidget(), box->Button(box->DefaultIndex()));
                               if (row.ticked) box->DontBotherBox()->click();
                             },
                             Key(row.closing_key)});
    EXPECT_EQ(request.DontTellMeAgain, row.ticked);
  }
}

TEST_F(MessageBox, TheMainWindowsModeHoldsWhileTheBoxRuns) {
  // The mode is entered before the box is made and left once it is gone.
  struct Mode : kd::forms::AppModalMode {
    std::vector<std::string> calls;
    // Searches the application's top-level windows by type, so it finds a box whether or not it is
    // visible. Enter and Leave would record a different text if a box existed at that moment.
    static bool BoxExists() {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<TZNGUI_MessageBox*>(widget)) return true;
      return false;
    }
    void Enter() override { calls.push_back(BoxExists() ? "enter with a box" : "enter"); }
    void Leave() override { calls.push_back(BoxExists() ? "leave with a box" : "leave"); }
  } mode;
  MESSAGE_BOX_PARAMS request;
  request.Flags = MBF_OK;
  // The step writes into the same list as the mode, so one comparison proves the full order: the
  // mode is entered, the box runs, the mode is left.
  kd::test::RunWhileModal([&] { RunMessageBox(request, &mode); },
                          {[&] { mode.calls.push_back("shown"); }, Key(Qt::Key_Return, "\r")});
  EXPECT_THAT(mode.calls, testing::ElementsAre("enter", "shown", "leave"));
  EXPECT_EQ(request.Answer, MBA_OK);
}

TEST_F(MessageBox, GalleryMessageBoxes) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  struct Row {
    const char* name;
    uint32_t flags;
    const char* text;
    const char* caption;
    bool dont_bother;
  };
  // The rows take in one-line and many-line texts, both kinds of line break, long paths that have
  // to wrap, and an ampersand, which Qt treats as a shortcut mark in some widgets.
  for (const Row& row : {
           Row{"message_box_save", 0x128, "Do you want to save the current document?", "Save confirmation",
               false},
           Row{"message_box_information", MBF_OK | MBF_ICON_INFORMATION,
               "The plug-in list was rebuilt: 32 plug-ins found.", "VST scan", true},
           Row{"message_box_warning", MBF_OK_CANCEL | MBF_ICON_WARNING,
               "The audio engine will be restarted.\nEvery module is disconnected and connected again, which "
               "interrupts the sound for a moment.",
               "Restart engine", false},
           Row{"message_box_error", MBF_OK | MBF_ICON_ERROR, "The live file could not be read: R&D Set.kdl",
               "Open live file", false},
           Row{"message_box_settings_unreadable", MBF_OK | MBF_ICON_WARNING,
               "The settings file could not be read: the default settings are in use.\r\n\r\nThe unreadable "
               "file was kept as\r\n/home/performer/.local/share/Ostrel/KD/config/"
               "KD_config.unreadable-20261230-104849.xml",
               "Settings unreadable", false},
           Row{"message_box_disk_full", MBF_OK | MBF_ICON_ERROR,
               "Couldn't save the document, the disk is full.\r\n\r\n/media/performer/USB stick/Shows/Winter "
               "tour/R&D Set.kdl\r\nwriting /media/performer/USB stick/Shows/Winter tour/R&D Set.kdl: No "
               "space left on device",
               "Disk full", false},
           Row{"message_box_updater_problem", MBF_OK | MBF_ICON_WARNING,
               "The updater could not be launched,\r\nyou will need to install the new version\r\nby running "
               "the full installer.\r\n\r\nCheck user manual for more info.",
               "Updater problem", false},
       }) {
    MESSAGE_BOX_PARAMS request;
    request.Flags = row.flags;
    request.Text = row.text;
    request.Caption = row.caption;
    request.DontTellMeAgain = row.dont_bother;
    TZNGUI_MessageBox box(request);
    box.show();
    kd::test::SaveToGallery(box, row.name);
    box.hide();
  }
  // The longest text the settings dialog shows in a box: an engine's description.
  MESSAGE_BOX_PARAMS description;
  description.Flags = MBF_OK | MBF_ICON_INFORMATION;
  // The text comes from the engine catalogue and not from a copy here, so the picture follows any
  // change to the description. The caption repeats the name used for the lookup.
  description.Text = GetEngineDescription("Vuza Zeva RIR");
  description.Caption = "Vuza Zeva RIR";
  TZNGUI_MessageBox box(description);
  box.show();
  kd::test::SaveToGallery(box, "message_box_engine_description");
  box.hide();
}

}  // namespace
