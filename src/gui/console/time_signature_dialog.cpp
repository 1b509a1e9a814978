/*
 * Lets the user choose beats per bar and a beat unit, starting from a packed time signature, and
 * packs the choice again on OK. The list offers fewer beat units than the clock accepts, so the
 * dialog remembers the incoming one and returns it as long as no item is selected. The popup
 * function runs the dialog modally and writes the result back after confirmation.
 */
#include "gui/console/time_signature_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <exception>

#include "base/guard.h"
#include "base/log.h"
#include "framework/clock/clock.h"
#include "gui/console/dialog_parts.h"
#include "gui/forms/form_style.h"
#include "gui/forms/window_caption.h"
#include "gui/skin/fonts.h"

namespace {

// The beat units by item index; 64 and 128 are valid for the clock but have no item.
constexpr std::array<uint32_t, 8> kDenominators{1, 2, 4, 8, 16, 32, 64, 128};
// The first six entries of kDenominators must match the order of the combo box items, because the
// item index is used directly as the table index.
constexpr int kListedDenominators = 6;

// A denominator missing from the table falls back to item 0, the whole note.
int ItemOf(uint32_t denominator) {
  for (size_t i = 0; i < kDenominators.size(); ++i) {
    if (kDenominators[i] == denominator) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

TZNGUI_TimeSignatureSelectionDlg::TZNGUI_TimeSignatureSelectionDlg(uint32_t signature)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      incoming_denominator_(SignatureDenominator(signature)) {
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setWindowTitle(QStringLiteral("Time Signature"));
  // The designed face, widened where the title bar would cut the caption; the controls keep their places
  // and the frames and buttons spread with it.
  const int width = std::max(kClientWidth, kd::forms::CaptionWidth(*this));
  // Never negative, since width is at least kClientWidth; the clamp for the combo box below
  // depends on that.
  const int extra = width - kClientWidth;
  setFixedSize(width, kClientHeight);

  bvl_BORDER = kd::console::Bevel(this, {3, 5, 186 + extra, 86});
  kd::forms::PlainLabel(QStringLiteral("Select a new time signature:"), this)->move(15, 14);
  kd::forms::PlainLabel(QStringLiteral("Beats per bar"), this)->move(15, 38);
  spin_NUM = new QSpinBox(this);
  spin_NUM->setGeometry(106, 35, 75, 21);
  // The range is set before the value, and the spin box clamps what lies outside: a numerator of 0
  // shows as 1, one of 70 as 64.
  spin_NUM->setRange(1, 64);
  spin_NUM->setWrapping(false);
  spin_NUM->setGroupSeparatorShown(false);
  spin_NUM->setValue(static_cast<int>(SignatureNumerator(signature)));

  kd::forms::PlainLabel(QStringLiteral("Value (beat unit)"), this)->move(15, 62);
  combo_DEN = new QComboBox(this);
  combo_DEN->addItems({QStringLiteral("1 (whole)"), QStringLiteral("2 (half)"), QStringLiteral("4 (quarter)"),
                       QStringLiteral("8 (eighth)"), QStringLiteral("16 (16th)"),
                       QStringLiteral("32 (32th)")});
  // Wide enough for its longest item beside the arrow, within the frame.
  combo_DEN->setGeometry(106, 57, std::clamp(combo_DEN->sizeHint().width(), 78, 186 + extra - 106), 21);
  const int item = ItemOf(incoming_denominator_);
  // A denominator of 64 is entry 6 of the table and has no item, so the list opens without a
  // selection.
  combo_DEN->setCurrentIndex(item < kListedDenominators ? item : -1);

  bvl_DECO = kd::console::Bevel(this, {3, 93, 186 + extra, 22});
  // The frame grows by all of extra and the buttons move by half of it, which keeps the pair
  // centred: with extra 20 they start at 28 and 107.
  const kd::console::OkCancel buttons =
      kd::console::OkCancelButtons(this, 18 + extra / 2, 97 + extra / 2, 94);
  btn_OK = buttons.ok;
  btn_CANCEL = buttons.cancel;
  // Return presses OK, Escape cancels: the form's own rule.
  btn_OK->setDefault(true);
  setTabOrder(spin_NUM, combo_DEN);
  setTabOrder(combo_DEN, btn_OK);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
}

// Without a selected item the incoming beat unit is kept: 7/64 with the beats changed to 5 comes
// back as 5/64.
uint32_t TZNGUI_TimeSignatureSelectionDlg::GetTimeSignature() const {
  const int item = combo_DEN->currentIndex();
  const uint32_t denominator = item >= 0 ? kDenominators[static_cast<size_t>(item)] : incoming_denominator_;
  return PackSignature(static_cast<uint32_t>(spin_NUM->value()), denominator);
}

// The beats take the focus, so a number can be typed as soon as the dialog is up.
void TZNGUI_TimeSignatureSelectionDlg::Shown() { spin_NUM->setFocus(Qt::OtherFocusReason); }

// The signature is written only after OK; Cancel or a logged exception leaves it as it was, and
// the caller gets no other sign of which happened. The scope is declared before the dialog and so
// ends after the dialog is destroyed.
void TimeSignaturePopupCinematic(TIME_SIGNATURE& signature, kd::forms::AppModalMode* mode) {
  try {
    const kd::forms::ModalModeScope scope(mode);
    TDELWIN::LogInfo("[GUI] TIMESIG POPUP CINEMATIC");
    TZNGUI_TimeSignatureSelectionDlg dialog(signature.packed);
    kd::forms::CenterOnPointerScreen(dialog);
    if (dialog.ShowModal() == kd::forms::kModalOk) signature.packed = dialog.GetTimeSignature();
  } catch (const std::exception& error) {
    kd::LogFailure("[GUI] TIMESIG POPUP CINEMATIC", error);
  }
}
