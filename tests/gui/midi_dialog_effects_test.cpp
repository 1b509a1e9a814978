// The notes range, transpose and velocity dialogs: their lists and texts, the swapping of bounds given upside
// down, and OK applying what they show to the effect.
#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "gui/dialogs/midi/midi_effect_dialogs.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace kd::test {
namespace {

// Opens each effect dialog on a real effect object, edits its fields as a user would, and checks
// what Apply writes back. The effect is handed over at construction, where the dialog takes its
// first values from it, and must outlive the dialog. A last test checks that keyboard focus visits
// the fields in reading order.
class MidiEffectDialogs : public testing::Test {
 protected:
  void SetUp() override { forms::ApplyProgramStyle(TestApplication()); }
};

TEST_F(MidiEffectDialogs, RangeListsNameTheNotesAndSwapBoundsGivenUpsideDown) {
  TMod_MIDIFX_NOTESRANGE effect;
  // The bounds are set before the dialog is built, because the lists take their selection from the
  // effect at construction.
  effect.Set(36, 96);
  TZNGUI_MIDIFX_NOTESRANGE_DLG dialog(effect);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Notes range - "));
  ASSERT_EQ(dialog.combo_LOWER->count(), 128);
  // A list index is the note number itself, and the octave is the number divided by 12, less one:
  // 60 / 12 - 1 = 4.
  EXPECT_EQ(dialog.combo_LOWER->itemText(60), QStringLiteral("C4 (60)"));
  EXPECT_EQ(dialog.combo_UPPER->itemText(0), QStringLiteral("C-1 (0)"));
  EXPECT_EQ(dialog.combo_LOWER->currentIndex(), 36);
  EXPECT_EQ(dialog.combo_UPPER->currentIndex(), 96);
  dialog.show();
  SaveToGallery(dialog, "midi_effect_notes_range");

  // Lower 100 now lies above upper 96. The test calls the change handler itself, and the two
  // selections must trade places before Apply is reached.
  dialog.combo_LOWER->setCurrentIndex(100);
  dialog.combo_LOWERChange();
  EXPECT_EQ(std::pair(dialog.combo_LOWER->currentIndex(), dialog.combo_UPPER->currentIndex()),
            std::pair(96, 100));
  dialog.Apply();
  EXPECT_EQ(std::pair(effect.lower.load(), effect.upper.load()), std::pair(96, 100));
  EXPECT_TRUE(effect.IsEnabled());
}

TEST_F(MidiEffectDialogs, TransposeAppliesItsAmountAndIsOffAtZero) {
  TMod_MIDIFX_NOTESTRANSPOSE effect;
  TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG dialog(effect);
  EXPECT_EQ(dialog.lbl_TRANSPOSE->text(), QStringLiteral("Transpose amount"));
  EXPECT_EQ(dialog.ed_TRANSPOSE->Minimum(), -127);
  dialog.show();
  SaveToGallery(dialog, "midi_effect_notes_transpose");
  dialog.ed_TRANSPOSE->SetValue(-12);
  dialog.Apply();
  EXPECT_EQ(effect.transpose.load(), -12);
  EXPECT_TRUE(effect.IsEnabled());
  // Zero moves no note, so applying it must switch the effect off again, although the same dialog
  // has just enabled it with -12.
  dialog.ed_TRANSPOSE->SetValue(0);
  dialog.Apply();
  EXPECT_FALSE(effect.IsEnabled());
}

TEST_F(MidiEffectDialogs, VelocityEnablesTheNewRangeWithRemapAndSwapsOnApply) {
  TMod_MIDIFX_NOTESVELOCITY effect;
  TZNGUI_MIDIFX_NOTESVELOCITY_DLG dialog(effect);
  EXPECT_EQ(dialog.spin_UPPER->value(), 127);
  EXPECT_FALSE(dialog.spin_RLOWER->isEnabled());
  EXPECT_FALSE(dialog.lbl_RUPPER->isEnabled());
  dialog.cb_REMAP->click();
  EXPECT_TRUE(dialog.spin_RLOWER->isEnabled());
  EXPECT_TRUE(dialog.lbl_RUPPER->isEnabled());
  dialog.show();
  SaveToGallery(dialog, "midi_effect_notes_velocity");
  // The bounds are entered crossed, and Apply must store them as 20 and 120. The remap bounds, 40
  // and 80, are already in order and must stay as they are.
  dialog.spin_LOWER->setValue(120);
  dialog.spin_UPPER->setValue(20);
  dialog.spin_RLOWER->setValue(40);
  dialog.spin_RUPPER->setValue(80);
  dialog.Apply();
  EXPECT_EQ(std::tuple(effect.lower.load(), effect.upper.load(), effect.rlower.load(), effect.rupper.load(),
                       effect.remap.load()),
            std::tuple(20, 120, 40, 80, true));
  EXPECT_TRUE(effect.IsEnabled());
}

// Tab takes the fields in the order they stand in, whichever was made first.
TEST_F(MidiEffectDialogs, TabFollowsTheRows) {
  // The widgets of a dialog's chain, from the first, that are among `fields`.
  const auto chain = [](QWidget& first, const std::vector<QWidget*>& fields) {
    std::vector<QWidget*> seen;
    QWidget* widget = &first;
    // The focus chain is a ring, so the walk ends when it is back at the first widget. Testing the
    // condition last lets that widget be recorded too. Widgets outside the list, such as the line
    // edit inside a spin box, are passed over.
    do {
      if (std::find(fields.begin(), fields.end(), widget) != fields.end()) seen.push_back(widget);
      widget = widget->nextInFocusChain();
    } while (widget && widget != &first);
    return seen;
  };
  TMod_MIDIFX_NOTESTRANSPOSE transpose;
  TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG notes(transpose);
  const std::vector<QWidget*> notes_order{notes.combo_LOWER, notes.combo_UPPER, notes.ed_TRANSPOSE,
                                          notes.btn_OK, notes.btn_CANCEL};
  EXPECT_EQ(chain(*notes.combo_LOWER, notes_order), notes_order);

  TMod_MIDIFX_NOTESVELOCITY velocity;
  TZNGUI_MIDIFX_NOTESVELOCITY_DLG velocities(velocity);
  const std::vector<QWidget*> velocity_order{
      velocities.spin_LOWER,  velocities.spin_UPPER, velocities.cb_REMAP,  velocities.spin_RLOWER,
      velocities.spin_RUPPER, velocities.btn_OK,     velocities.btn_CANCEL};
  EXPECT_EQ(chain(*velocities.spin_LOWER, velocity_order), velocity_order);
}

}  // namespace
}  // namespace kd::test
