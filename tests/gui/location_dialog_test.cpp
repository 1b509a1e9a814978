// The location dialog: what it opens on, the mode list, the digit columns, the keys, and what OK gives back.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/console/location_dialog.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using Dialog = TZNGUI_LocationSelectionDlg;

// Opens the location dialog on hand-made records and checks the text, the digit columns and the OK
// button after each change. The text field is the centre: the mode list resets it, the column
// buttons step single digits in it, and its validity decides whether OK is enabled. Some tests
// work on a dialog that is never shown, others run it modally with a list of steps. The last modal
// tests go through LocationPopupCinematic to see what reaches the caller's record.
class LocationDialog : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }

  // Musical records are read from bar and beat, the other modes from value. The parameter is
  // always 3, so a test can tell that confirming left it alone.
  static CLOCK_LOCATION Record(uint32_t mode, double value, uint32_t bar = 0, float beat = 0.0f) {
    CLOCK_LOCATION location;
    location.mode = mode;
    location.parameter = 3;
    location.value = value;
    location.bar = bar;
    location.beat = beat;
    return location;
  }
  static std::string Text(const Dialog& dialog) { return dialog.LocationField()->text().toStdString(); }
  // Counts the columns in use and checks that the up button, down button and legend of each column
  // appear and vanish together.
  static int VisibleColumns(const Dialog& dialog) {
    int shown = 0;
    for (int column = 0; column < Dialog::kColumns; ++column) {
      // isVisibleTo asks whether the widget would show if the dialog did. Plain isVisible would be
      // false throughout for a dialog that is never shown.
      const bool visible = dialog.UpButton(column)->isVisibleTo(&dialog);
      EXPECT_EQ(dialog.DownButton(column)->isVisibleTo(&dialog), visible);
      EXPECT_EQ(dialog.Legend(column)->isVisibleTo(&dialog), visible);
      shown += visible ? 1 : 0;
    }
    return shown;
  }
  // Writes a dash for each hidden column, so the string lines up with the 14 characters of the
  // text and the dashes fall on its separators.
  static std::string Legends(const Dialog& dialog) {
    std::string legends;
    for (int column = 0; column < Dialog::kColumns; ++column) {
      legends +=
          dialog.Legend(column)->isVisibleTo(&dialog) ? dialog.Legend(column)->text().toStdString() : "-";
    }
    return legends;
  }
};

TEST_F(LocationDialog, OpensOnTheRecordSnappedToItsCoarseGrid) {
  struct Case {
    CLOCK_LOCATION record;
    const char* text;
  };
  // Bar 11 and beat 2.5 count from zero, so they show as bar 12, beat 3, with the half beat
  // dropped. Linear values are milliseconds: 90061.5 is 1 minute 30.0615 seconds, and the part
  // below a second is dropped. The half tick of 1920.5 goes the same way.
  const Case cases[] = {
      {Record(LOCATION_MUSICAL, 0.0, 11, 2.5f), "0000012.03.000"},
      {Record(LOCATION_LINEAR, 90061.5), "0000:01:30.000"},
      {Record(LOCATION_SAMPLES, 44100.0), "00000044100.00"},
      {Record(LOCATION_PPQN, 1920.5), "0000001920.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Dialog dialog(false, c.record);
    // The mode value doubles as the index in the list, so the order of the list entries must match
    // the mode constants.
    EXPECT_EQ(dialog.ModeList()->currentIndex(), static_cast<int>(c.record.mode));
    EXPECT_EQ(Text(dialog), c.text);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
  }
  Dialog dialog(false, Record(LOCATION_MUSICAL, 0.0));
  EXPECT_EQ(dialog.windowTitle(), "Select a location...");
  EXPECT_EQ(dialog.size(), QSize(228, 145));
  EXPECT_EQ(Legends(dialog), "BBBBBBB-bb-sss");
  EXPECT_EQ(dialog.ModeList()->count(), 5);
  EXPECT_EQ(dialog.ModeList()->itemText(4), "PPQN");
}

TEST_F(LocationDialog, AModeOutsideTheListShowsEveryColumnAndRefusesOk) {
  // The list has five entries, 0 to 4, so mode 9 selects none. Without a layout there are no
  // separators to hide, and all 14 columns show over an empty text.
  Dialog dialog(false, Record(9, 0.0));
  EXPECT_EQ(dialog.ModeList()->currentIndex(), -1);
  EXPECT_EQ(Text(dialog), "");
  EXPECT_EQ(VisibleColumns(dialog), 14);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // Choosing a listed mode is enough to recover: it brings a valid default text and enables OK
  // again.
  dialog.ModeList()->setCurrentIndex(LOCATION_TIMECODE);
  EXPECT_EQ(Text(dialog), "00:00:00:00.00");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(LocationDialog, ChoosingAModeDropsTheEntryForThatModesDefault) {
  Dialog dialog(false, Record(LOCATION_MUSICAL, 0.0, 11, 2.5f));
  const std::pair<int, const char*> modes[] = {{LOCATION_LINEAR, "HHHH-MM-SS-sss"},
                                               {LOCATION_TIMECODE, "HH-MM-SS-FF-ff"},
                                               {LOCATION_SAMPLES, "SSSSSSSSSSS-ss"},
                                               {LOCATION_PPQN, "QQQQQQQQQQ-qqq"}};
  for (const auto& [mode, legends] : modes) {
    dialog.ModeList()->setCurrentIndex(mode);
    // The musical position 12.03 is not converted to the new mode. Each choice starts from the
    // default text of that mode's layout, which must itself be valid.
    EXPECT_EQ(Text(dialog), kd::location::LayoutOf(static_cast<uint32_t>(mode))->defaultText);
    EXPECT_EQ(Legends(dialog), legends);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
  }
}

TEST_F(LocationDialog, DigitsStepAloneAndAnInvalidStepKeepsTheColumns) {
  // 50 * 60000 milliseconds is 50 minutes. In 0000:50:00.000 column 5 is the tens digit of the
  // minutes, because column 4 is the separator.
  Dialog dialog(false, Record(LOCATION_LINEAR, 50 * 60000.0));
  ASSERT_EQ(Text(dialog), "0000:50:00.000");
  // The 5 becomes 6 with no carry into the hours. 60 minutes is not valid, so OK is disabled, but
  // the text and its 11 columns stay so the user can step on.
  dialog.UpButton(5)->click();
  EXPECT_EQ(Text(dialog), "0000:60:00.000");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(VisibleColumns(dialog), 11);
  // Four more steps take the digit through 7, 8 and 9 and round to 0, again without touching the
  // hours.
  for (int i = 0; i < 4; ++i) dialog.UpButton(5)->click();
  EXPECT_EQ(Text(dialog), "0000:00:00.000");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());

  Dialog musical(false, Record(LOCATION_MUSICAL, 0.0, 0, 0.0f));
  ASSERT_EQ(Text(musical), "0000001.01.000");
  // Bars are shown from one, so bar 0 is refused although each of its digits is fine.
  musical.DownButton(6)->click();
  EXPECT_EQ(Text(musical), "0000000.01.000");
  EXPECT_FALSE(musical.OkButton()->isEnabled());
  // Stepping 0 down gives 9 in this column only, turning bar 0 into bar 90, which is valid again.
  musical.DownButton(5)->click();  // no borrow
  EXPECT_EQ(Text(musical), "0000090.01.000");
  EXPECT_TRUE(musical.OkButton()->isEnabled());
}

TEST_F(LocationDialog, EscapeWhileEditingRestoresTheOpeningTextInTheModeNowChosen) {
  Dialog dialog(false, Record(LOCATION_MUSICAL, 0.0, 2, 0.0f));
  ASSERT_EQ(Text(dialog), "0000003.01.000");
  // Each step runs inside the dialog's modal loop, and the order matters: the mode changes before
  // the field gets focus, so the text Escape restores was written for another mode than the one
  // that now reads it.
  const auto result =
      kd::test::RunModal(dialog, {[&] { dialog.ModeList()->setCurrentIndex(LOCATION_LINEAR); },
                                  [&] { dialog.LocationField()->setFocus(); },
                                  [&] {
                                    EXPECT_TRUE(dialog.Editing());
                                    // While the field is being edited the digit columns are
                                    // hidden; they come back once editing ends.
                                    EXPECT_EQ(VisibleColumns(dialog), 0);
                                    kd::test::TypeText("zz");
                                  },
                                  [] { kd::test::TypeKey(Qt::Key_Escape); },
                                  [&] {
                                    // Read as linear time: no ':', so its last two characters are minutes.
                                    EXPECT_FALSE(dialog.Editing());
                                    // The opening text 0000003.01.000 ends in 00, which gives zero
                                    // minutes, so the field shows a valid linear zero and not bar
                                    // 3.
                                    EXPECT_EQ(Text(dialog), "0000:00:00.000");
                                    EXPECT_TRUE(dialog.OkButton()->isEnabled());
                                    EXPECT_EQ(VisibleColumns(dialog), 11);
                                  },
                                  [] { kd::test::TypeKey(Qt::Key_Escape); }});
  // The first Escape only ended the editing. It takes the second one, with the field no longer
  // being edited, to cancel the dialog.
  EXPECT_EQ(result, kd::forms::kModalCancel);
}

TEST_F(LocationDialog, ReturnConfirmsOnlyAValidTextAndOkGivesTheLocationBack) {
  CLOCK_LOCATION location = Record(LOCATION_LINEAR, 0.0);
  // Starts as the opposite of the expected answer, so the final check can only pass if the call
  // returned true.
  bool confirmed = false;
  kd::test::RunWhileModal([&] { confirmed = LocationPopupCinematic(location, false, nullptr); },
                          {[] { kd::test::ActiveModal()->findChild<QLineEdit*>()->setFocus(); },
                           [] {
                             kd::test::ActiveModal()->findChild<QLineEdit*>()->selectAll();
                             kd::test::TypeText("1:60");
                           },
                           [] { kd::test::TypeKey(Qt::Key_Return); },
                           [] {
                             // 60 seconds is out of range, so Return neither closes the dialog nor
                             // replaces the text, and the same field can be corrected.
                             auto* field = kd::test::ActiveModal()->findChild<QLineEdit*>();
                             EXPECT_EQ(field->text(), "1:60");  // refused: the typed text stays
                             field->selectAll();
                             kd::test::TypeText("1:30");
                           },
                           [] { kd::test::TypeKey(Qt::Key_Return); }});
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(location.mode, LOCATION_LINEAR);
  EXPECT_EQ(location.parameter, 3u);
  // 1:30 is read as one minute thirty, which is 90 seconds or 90000 milliseconds. A single Return
  // both took the typed text and confirmed the dialog.
  EXPECT_DOUBLE_EQ(location.value, 90000.0);
}

TEST_F(LocationDialog, CancelLeavesTheRecordAndLockModeFixesTheList) {
  CLOCK_LOCATION location = Record(LOCATION_SAMPLES, 512.0);
  // Starts true so that the false expected after cancelling must come from the call.
  bool confirmed = true;
  // The second argument locks the mode: the list is disabled and the focus starts on the OK
  // button.
  kd::test::RunWhileModal([&] { confirmed = LocationPopupCinematic(location, true, nullptr); }, {[] {
                            auto* dialog = dynamic_cast<Dialog*>(kd::test::ActiveModal());
                            ASSERT_NE(dialog, nullptr);
                            EXPECT_FALSE(dialog->ModeList()->isEnabled());
                            EXPECT_EQ(dialog->focusWidget(), dialog->OkButton());
                            dialog->CancelButton()->click();
                          }});
  EXPECT_FALSE(confirmed);
  // The record is passed by reference, so this shows that a cancelled dialog writes nothing back
  // to it.
  EXPECT_DOUBLE_EQ(location.value, 512.0);
}

TEST_F(LocationDialog, GalleryLocationDialog) {
  // Makes pictures only and checks nothing, so it is skipped unless the gallery is switched on.
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  Dialog dialog(false, Record(LOCATION_MUSICAL, 0.0, 11, 2.5f));
  // Shown without a modal loop, so the test can change the mode between the two pictures and hide
  // the dialog itself.
  dialog.show();
  kd::test::SaveToGallery(dialog, "location_dialog");
  dialog.ModeList()->setCurrentIndex(LOCATION_TIMECODE);
  kd::test::SaveToGallery(dialog, "location_dialog_timecode");
  dialog.hide();
}

}  // namespace
