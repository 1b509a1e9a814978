// The time-signature dialog: the numerator and beat unit it opens with, what OK and the keys give back.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QSpinBox>

#include "framework/clock/clock.h"
#include "gui/console/time_signature_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/window_caption.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

class TimeSignatureDialog : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
};

TEST_F(TimeSignatureDialog, OpensOnTheSignatureAndGivesItBackUnchanged) {
  struct Case {
    uint32_t numerator, denominator;
    int item;           // selected beat unit; -1 none
    uint32_t returned;  // the denominator OK gives back unchanged
  };
  // 64 and 128 have no item: the incoming beat unit comes back rather than a whole note.
  const Case cases[] = {{7, 8, 3, 8}, {3, 3, 0, 1}, {5, 64, -1, 64}, {64, 1, 0, 1}, {2, 32, 5, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    TZNGUI_TimeSignatureSelectionDlg dialog(PackSignature(c.numerator, c.denominator));
    EXPECT_EQ(dialog.NumeratorField()->value(), static_cast<int>(c.numerator));
    EXPECT_EQ(dialog.DenominatorList()->currentIndex(), c.item);
    EXPECT_EQ(dialog.GetTimeSignature(), PackSignature(c.numerator, c.returned));
  }
  TZNGUI_TimeSignatureSelectionDlg dialog(PackSignature(4, 4));
  EXPECT_EQ(dialog.windowTitle(), "Time Signature");
  EXPECT_EQ(dialog.DenominatorList()->count(), 6);
  EXPECT_EQ(dialog.NumeratorField()->maximum(), 64);
  EXPECT_EQ(dialog.NumeratorField()->minimum(), 1);
}

TEST_F(TimeSignatureDialog, EnterTakesTheChoiceAndEscapeKeepsTheValue) {
  TIME_SIGNATURE signature{PackSignature(4, 4)};
  kd::test::RunWhileModal([&] { TimeSignaturePopupCinematic(signature, nullptr); },
                          {[] {
                             auto* dialog = kd::test::ActiveModal();
                             dialog->findChild<QSpinBox*>()->setValue(7);
                             dialog->findChild<QComboBox*>()->setCurrentIndex(3);
                           },
                           [] { kd::test::TypeKey(Qt::Key_Return); }});
  EXPECT_EQ(signature.packed, PackSignature(7, 8));
  kd::test::RunWhileModal([&] { TimeSignaturePopupCinematic(signature, nullptr); },
                          {[] { kd::test::ActiveModal()->findChild<QSpinBox*>()->setValue(3); },
                           [] { kd::test::TypeKey(Qt::Key_Escape); }});
  EXPECT_EQ(signature.packed, PackSignature(7, 8));
}

// Every text whole, each beat unit in its list, and room in the title bar for the caption.
TEST_F(TimeSignatureDialog, GalleryTimeSignatureDialog) {
  TZNGUI_TimeSignatureSelectionDlg dialog(PackSignature(6, 8));
  dialog.show();
  EXPECT_THAT(kd::test::CutTexts(dialog), testing::IsEmpty());
  EXPECT_GE(dialog.width(), kd::forms::CaptionWidth(dialog));
  kd::test::SaveToGallery(dialog, "time_signature_dialog");
  dialog.hide();
}

}  // namespace
