/*
 * Lays out two bounded number fields, each with a bold title and a range label, in a tool window
 * of fixed size, and ends the modal run with the OK or Cancel result. The constructor gives the
 * range labels a provisional text but reserves width for the one Fill writes later, because the
 * window cannot grow afterwards. Fill therefore belongs before the dialog is run. Nothing here
 * hands the numbers back: after an OK the caller reads them from the two fields.
 */
#include "gui/dialogs/drag_sensitivity_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/forms/form_style.h"

namespace {

// Four is the fewest decimals that can show the minimum, 0.0001.
constexpr int kDecimals = 4;

// Built from the class limits, so the label follows them if they change. The lower one needs its
// four decimals: with one, it would read 0.0.
QString RangeText() {
  return QStringLiteral("Sensitivity (%1 - %2)")
      .arg(TGUI_GDragDigit_DLG::kMinimum, 0, 'f', 4)
      .arg(TGUI_GDragDigit_DLG::kMaximum, 0, 'f', 1);
}

}  // namespace

TGUI_GDragDigit_DLG::TGUI_GDragDigit_DLG(const std::string& caption)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("GUI_GDragDigit_DLG"));
  setWindowTitle(QString::fromStdString(caption));

  bvl_BORDER = new QFrame(this);
  bvl_BORDER->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  lbl_LINEAR = kd::forms::PlainLabel(QStringLiteral("Drag sensitivity :"), bvl_BORDER);
  lbl_SHIFTDRAG = kd::forms::PlainLabel(QStringLiteral("Shift+Drag sensitivity :"), bvl_BORDER);
  for (QLabel* title : {lbl_LINEAR, lbl_SHIFTDRAG}) {
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
  }
  lbl_DRAG_S = kd::forms::PlainLabel(QStringLiteral("Sensitivity (1.0 - 100.0)"), bvl_BORDER);
  lbl_SDRAG_S = kd::forms::PlainLabel(QStringLiteral("Sensitivity (1.0 - 100.0)"), bvl_BORDER);
  ed_DRAG_S = new kd::forms::FloatField(kMinimum, kMaximum, kDecimals, bvl_BORDER);
  ed_SDRAG_S = new kd::forms::FloatField(kMinimum, kMaximum, kDecimals, bvl_BORDER);
  for (kd::forms::FloatField* field : {ed_DRAG_S, ed_SDRAG_S}) field->setFixedWidth(64);
  // Room for the range texts the caller puts there.
  for (QLabel* range : {lbl_DRAG_S, lbl_SDRAG_S})
    range->setMinimumWidth(range->fontMetrics().horizontalAdvance(RangeText()) + 4);

  auto* grid = new QGridLayout(bvl_BORDER);
  grid->setContentsMargins(10, 8, 10, 8);
  grid->setVerticalSpacing(2);
  grid->addWidget(lbl_LINEAR, 0, 0, 1, 2);
  grid->addWidget(lbl_DRAG_S, 1, 0, Qt::AlignLeft);
  grid->addWidget(ed_DRAG_S, 1, 1);
  grid->setRowMinimumHeight(2, 6);
  grid->addWidget(lbl_SHIFTDRAG, 3, 0, 1, 2);
  grid->addWidget(lbl_SDRAG_S, 4, 0, Qt::AlignLeft);
  grid->addWidget(ed_SDRAG_S, 4, 1);

  btn_OK = new QPushButton(QStringLiteral("OK"), this);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
  btn_OK->setDefault(true);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_CANCEL);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 4, 4);
  layout->setSpacing(6);
  layout->addWidget(bvl_BORDER);
  layout->addLayout(buttons);
  // The chain is linked pair by pair and starts at the buttons: OK, Cancel, drag field, Shift+drag
  // field.
  setTabOrder(btn_OK, btn_CANCEL);
  setTabOrder(btn_CANCEL, ed_DRAG_S);
  setTabOrder(ed_DRAG_S, ed_SDRAG_S);
  // Must come last: the size hint counts just the widgets and layouts added so far.
  setFixedSize(sizeHint());
}

// Overwrites whatever was typed before, so one dialog can be filled again.
void TGUI_GDragDigit_DLG::Fill(double drag, double shift_drag) {
  ed_DRAG_S->SetRange(kMinimum, kMaximum);
  ed_SDRAG_S->SetRange(kMinimum, kMaximum);
  ed_DRAG_S->SetValue(drag);
  ed_SDRAG_S->SetValue(shift_drag);
  lbl_DRAG_S->setText(RangeText());
  lbl_SDRAG_S->setText(RangeText());
}
