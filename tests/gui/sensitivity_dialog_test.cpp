// The drag sensitivity dialog as the drag-digit display runs it: its texts and limits, OK taking both values
// back, Cancel and the close box leaving them.
#include <gmock/gmock.h>

#include <tinyxml.h>

#include <QPushButton>

#include "gui/dialogs/drag_sensitivity_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/widgets/drag_digits.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::ModalStep;

// The program style is applied before each test because the first test measures the dialog's size,
// which depends on it. The host supplies the callback that the drag-digit displays are built with.
class SensitivityDialog : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
  kd::test::WidgetHost host;
};

// Looks the dialog up anew at each call, since a step runs while the modal loop is on and the
// dialog lives no longer than that loop. It throws when another form or none is active, because a
// reference cannot report that.
TGUI_GDragDigit_DLG& Dialog() {
  auto* dialog = dynamic_cast<TGUI_GDragDigit_DLG*>(kd::test::ActiveModal());
  if (!dialog) throw std::runtime_error("no sensitivity dialog");
  return *dialog;
}

// Returns a step to be run later, so both numbers are captured by copy. QString::number writes six
// significant digits and keeps 0.0001 as "0.0001", so the lower limit reaches the field in plain
// notation.
ModalStep Enter(double drag, double shift_drag) {
  return [=] {
    Dialog().ed_DRAG_S->setText(QString::number(drag));
    Dialog().ed_SDRAG_S->setText(QString::number(shift_drag));
  };
}

TEST_F(SensitivityDialog, ShowsTheLimitsWhateverTheValuesAndTheTitleNamesThePort) {
  TGUI_GDragDigit_DLG dialog("Transition Time");
  dialog.Fill(2.5, 40.0);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transition Time"));
  EXPECT_EQ(dialog.lbl_DRAG_S->text(), QStringLiteral("Sensitivity (0.0001 - 100.0)"));
  EXPECT_EQ(dialog.lbl_SDRAG_S->text(), QStringLiteral("Sensitivity (0.0001 - 100.0)"));
  EXPECT_EQ(dialog.lbl_LINEAR->text(), QStringLiteral("Drag sensitivity :"));
  EXPECT_EQ(dialog.lbl_SHIFTDRAG->text(), QStringLiteral("Shift+Drag sensitivity :"));
  EXPECT_DOUBLE_EQ(dialog.ed_DRAG_S->Value(), 2.5);
  EXPECT_DOUBLE_EQ(dialog.ed_SDRAG_S->Value(), 40.0);
  dialog.show();
  kd::test::SaveToGallery(dialog, "drag_sensitivity_dialog");
  EXPECT_LE(dialog.width(), 320);  // about the size of the small dialog it is
  EXPECT_LE(dialog.height(), 180);

  // Outside the limits a field keeps its last valid value.
  dialog.ed_DRAG_S->setText(QStringLiteral("0.00001"));
  // 250 lies above the upper limit of 100 and 0.00001 below the lower limit of 0.0001, so both
  // fields still report what Fill gave them.
  dialog.ed_SDRAG_S->setText(QStringLiteral("250"));
  EXPECT_DOUBLE_EQ(dialog.ed_DRAG_S->Value(), 2.5);
  EXPECT_DOUBLE_EQ(dialog.ed_SDRAG_S->Value(), 40.0);
  // The limit itself belongs to the range: 100 is taken and replaces 2.5.
  dialog.ed_DRAG_S->setText(QStringLiteral("100"));
  EXPECT_DOUBLE_EQ(dialog.ed_DRAG_S->Value(), 100.0);
}

TEST_F(SensitivityDialog, OkTakesBothValuesBackAndCancelOrClosingChangesNothing) {
  struct Row {
    const char* what;
    std::vector<ModalStep> steps;
    float lms, sds;
  };
  // The last two numbers are what the display must hold afterwards. The accepting rows expect the
  // typed pair, the refusing rows 1 and 10, the values of a display nobody has configured.
  const Row rows[] = {
      {"OK", {Enter(0.5, 25), [] { Dialog().btn_OK->click(); }}, 0.5f, 25.0f},
      {"Return", {Enter(0.0001, 100), [] { kd::test::TypeKey(Qt::Key_Return); }}, 0.0001f, 100.0f},
      {"Cancel", {Enter(0.5, 25), [] { Dialog().btn_CANCEL->click(); }}, 1.0f, 10.0f},
      {"Escape", {Enter(0.5, 25), [] { kd::test::TypeKey(Qt::Key_Escape); }}, 1.0f, 10.0f},
      {"the close box", {Enter(0.5, 25), [] { Dialog().close(); }}, 1.0f, 10.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new display for each row starts from 1 and 10 again, so a row that cancels is not judged
    // on the values of the row before.
    TGUI_GDragDigit digits("DIGIROW_505II_RED_20", &host.callback, 12, 1, 0, 3, 0, 0, 0);
    kd::test::RunWhileModal([&] { digits.On_popup_CONFIG_Click(); }, row.steps);
    EXPECT_FLOAT_EQ(digits.lms, row.lms);
    EXPECT_FLOAT_EQ(digits.sds, row.sds);
    // What the dialog set is what the panel saves.
    std::unique_ptr<TiXmlElement> saved = digits.SaveXMLState();
    TGUI_GDragDigit reloaded("DIGIROW_505II_RED_20", &host.callback, 12, 1, 0, 3, 0, 0, 0);
    // A fatal check, since the two comparisons below mean nothing after a failed load.
    ASSERT_EQ(reloaded.LoadXMLState(*saved), 0);
    EXPECT_FLOAT_EQ(reloaded.lms, row.lms);
    EXPECT_FLOAT_EQ(reloaded.sds, row.sds);
  }
}

}  // namespace
