/*
 * Lets the user edit the settings of a MIDI effect in a modal dialog chosen by the effect's type.
 * InstallMidiEffectEditor registers the handler that makes this choice. A dialog defined here
 * fills its fields from the effect in its constructor and writes them back only in Apply, which
 * RunEffectDialog calls after OK; on Cancel the effect is left as it was. The range and transpose
 * dialogs share one base form with two note boxes, and the message filter is edited through a
 * separate record.
 */
#include "gui/dialogs/midi/midi_effect_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <iterator>
#include <memory>
#include <utility>

#include "base/core_requests.h"
#include "base/log.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "gui/dialogs/midi_filters/midi_filter_dialogs.h"
#include "gui/forms/form_style.h"
#include "midi/midi_effects.h"
#include "midi/musical_scale.h"

namespace {

constexpr Qt::WindowFlags kToolFlags = Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

// Created on the first call and kept until the program ends, so the reference stays valid. The
// note names come from this default scale, whatever scale is in use elsewhere.
const MUSICAL_SCALE& DefaultScale() {
  static const std::unique_ptr<MUSICAL_SCALE> scale = CreateDefaultScale(440.0);
  return *scale;
}

// An item's index is its MIDI note number. The swap in combo_LOWERChange and both Apply methods
// rely on that, so the 128 items must stay complete and in order.
void FillNotes(QComboBox& box, int selected) {
  const MUSICAL_SCALE& scale = DefaultScale();
  for (uint32_t n = 0; n < 128; ++n) {
    // The scale's table may start below MIDI note 0, hence the offset: with a lower bound of 12,
    // note 60 is entry 72. A note beyond the table gets an empty name but keeps its item, so that
    // the indices still match.
    const uint32_t index = scale.midiRange.lower + n;
    const QString name =
        index < scale.notes.size() ? QString::fromStdString(scale.notes[index].name) : QString();
    box.addItem(QStringLiteral("%1 (%2)").arg(name).arg(n));
  }
  box.setMaxVisibleItems(16);
  // A stored value outside the list would leave the box without a selection or unchanged; 200
  // becomes 127 here.
  box.setCurrentIndex(std::clamp(selected, 0, 127));
}

// OK and Cancel under the group.
void AddButtons(kd::forms::Form& form, QGroupBox& group, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton(QStringLiteral("OK"), &form);
  cancel = new QPushButton(QStringLiteral("Cancel"), &form);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalOk); });
  QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalCancel); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(&group);
  layout->addLayout(buttons);
}

QLabel* Note(const QString& text, QWidget* parent) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

QSpinBox* Velocity(int value, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  // The range has to come first: a new QSpinBox stops at 99 and would cut a velocity of 127 down
  // to that.
  spin->setRange(0, 127);
  spin->setValue(value);
  return spin;
}

}  // namespace

// The grid is kept in grid_ so that a derived dialog can add rows below the two note boxes. The
// size is not fixed here, since such a row would still change it; the derived constructors do that
// last.
TZNGUI_MIDIFX_NotesForm::TZNGUI_MIDIFX_NotesForm(const QString& caption, const QString& group,
                                                 const QString& note, int lower, int upper)
    : Form(nullptr, kToolFlags) {
  setWindowTitle(caption);
  grp_BOX = new QGroupBox(group, this);
  lbl_NOTE = Note(note, grp_BOX);
  lbl_LOWER = kd::forms::PlainLabel(QStringLiteral("Lower note"), grp_BOX);
  lbl_UPPER = kd::forms::PlainLabel(QStringLiteral("Upper note"), grp_BOX);
  combo_LOWER = new QComboBox(grp_BOX);
  combo_UPPER = new QComboBox(grp_BOX);
  FillNotes(*combo_LOWER, lower);
  FillNotes(*combo_UPPER, upper);
  // The activated signal is sent for the user's choices only, so the setCurrentIndex calls in the
  // handler do not call it again. One handler serves both boxes.
  for (QComboBox* box : {combo_LOWER, combo_UPPER})
    connect(box, &QComboBox::activated, this, [this] { combo_LOWERChange(); });
  grid_ = new QGridLayout(grp_BOX);
  grid_->setHorizontalSpacing(10);
  grid_->addWidget(lbl_NOTE, 0, 0, 1, 2);
  grid_->addWidget(lbl_LOWER, 1, 0);
  grid_->addWidget(combo_LOWER, 1, 1);
  grid_->addWidget(lbl_UPPER, 2, 0);
  grid_->addWidget(combo_UPPER, 2, 1);
  AddButtons(*this, *grp_BOX, btn_OK, btn_CANCEL);
}

// Keeps the range in order by swapping the boxes: with an upper note of 60, choosing 72 as the
// lower one gives 60 to 72. Equal notes are left alone and make a range of one note.
void TZNGUI_MIDIFX_NotesForm::combo_LOWERChange() {
  const int lower = combo_LOWER->currentIndex(), upper = combo_UPPER->currentIndex();
  if (lower <= upper) return;
  combo_LOWER->setCurrentIndex(upper);
  combo_UPPER->setCurrentIndex(lower);
}

// The caption ends in a dash and a space because RunEffectDialog appends the module's name to it.
TZNGUI_MIDIFX_NOTESRANGE_DLG::TZNGUI_MIDIFX_NOTESRANGE_DLG(TMod_MIDIFX_NOTESRANGE& effect)
    : TZNGUI_MIDIFX_NotesForm(
          QStringLiteral("Notes range - "), QStringLiteral("Range"),
          QStringLiteral("Only notes falling in the following range will be received by the module."),
          effect.lower.load(), effect.upper.load()),
      effect_(effect) {
  setObjectName(QStringLiteral("ZNGUI_MIDIFX_NOTESRANGE_DLG"));
  setFixedSize(sizeHint());
}

void TZNGUI_MIDIFX_NOTESRANGE_DLG::Apply() {
  effect_.Set(combo_LOWER->currentIndex(), combo_UPPER->currentIndex());
}

TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG::TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG(TMod_MIDIFX_NOTESTRANSPOSE& effect)
    : TZNGUI_MIDIFX_NotesForm(QStringLiteral("Notes transpose - "), QStringLiteral("Transpose"),
                              QStringLiteral("Only notes falling in the following range will be transposed."),
                              effect.lower.load(), effect.upper.load()),
      effect_(effect) {
  setObjectName(QStringLiteral("ZNGUI_MIDIFX_NOTESTRANSPOSE_DLG"));
  lbl_TRANSPOSE = kd::forms::PlainLabel(QStringLiteral("Transpose amount"), grp_BOX);
  ed_TRANSPOSE = new kd::forms::IntField(-127, 127, grp_BOX);
  ed_TRANSPOSE->SetValue(effect.transpose.load());
  // Row 3 is the first one free under the base form's note and two boxes.
  grid_->addWidget(lbl_TRANSPOSE, 3, 0);
  grid_->addWidget(ed_TRANSPOSE, 3, 1);
  // Made after the buttons, the field would come after them on Tab: it comes where it stands.
  setTabOrder(combo_UPPER, ed_TRANSPOSE);
  // Completes the chain from the upper note box through the amount to OK.
  setTabOrder(ed_TRANSPOSE, btn_OK);
  setFixedSize(sizeHint());
}

void TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG::Apply() {
  effect_.Set(combo_LOWER->currentIndex(), combo_UPPER->currentIndex(),
              static_cast<int32_t>(ed_TRANSPOSE->Value()));
}

TZNGUI_MIDIFX_NOTESVELOCITY_DLG::TZNGUI_MIDIFX_NOTESVELOCITY_DLG(TMod_MIDIFX_NOTESVELOCITY& effect)
    : Form(nullptr, kToolFlags), effect_(effect) {
  setObjectName(QStringLiteral("ZNGUI_MIDIFX_NOTESVELOCITY_DLG"));
  setWindowTitle(QStringLiteral("Notes velocity - "));
  grp_BOX = new QGroupBox(QStringLiteral("Range"), this);
  lbl_NOTE = Note(
      QStringLiteral("Only notes falling in the following velocity range will be received by the module."),
      grp_BOX);
  lbl_LOWER = kd::forms::PlainLabel(QStringLiteral("Lower velocity"), grp_BOX);
  lbl_UPPER = kd::forms::PlainLabel(QStringLiteral("Upper velocity"), grp_BOX);
  lbl_RLOWER = kd::forms::PlainLabel(QStringLiteral("Lower velocity"), grp_BOX);
  lbl_RUPPER = kd::forms::PlainLabel(QStringLiteral("Upper velocity"), grp_BOX);
  spin_LOWER = Velocity(effect.lower.load(), grp_BOX);
  spin_UPPER = Velocity(effect.upper.load(), grp_BOX);
  spin_RLOWER = Velocity(effect.rlower.load(), grp_BOX);
  spin_RUPPER = Velocity(effect.rupper.load(), grp_BOX);
  cb_REMAP = new QCheckBox(QStringLiteral("Remap velocity to new range"), grp_BOX);
  cb_REMAP->setChecked(effect.remap.load());
  // Like activated above, clicked does not follow setChecked, so the constructor calls the handler
  // itself once the fields exist.
  connect(cb_REMAP, &QCheckBox::clicked, this, [this] { cb_REMAPClick(); });
  auto* grid = new QGridLayout(grp_BOX);
  grid->setHorizontalSpacing(10);
  grid->addWidget(lbl_NOTE, 0, 0, 1, 4);
  grid->addWidget(lbl_LOWER, 1, 0);
  grid->addWidget(spin_LOWER, 1, 1);
  grid->addWidget(lbl_UPPER, 1, 2);
  grid->addWidget(spin_UPPER, 1, 3);
  grid->addWidget(cb_REMAP, 2, 0, 1, 4);
  grid->addWidget(lbl_RLOWER, 3, 0);
  grid->addWidget(spin_RLOWER, 3, 1);
  grid->addWidget(lbl_RUPPER, 3, 2);
  grid->addWidget(spin_RUPPER, 3, 3);
  // The note wraps, so its text alone does not settle a width; this minimum goes into the size
  // hint that fixes the dialog's size below.
  lbl_NOTE->setMinimumWidth(320);
  AddButtons(*this, *grp_BOX, btn_OK, btn_CANCEL);
  // Tab follows the rows: the remap box before the range it opens.
  QWidget* const order[] = {spin_LOWER, spin_UPPER, cb_REMAP, spin_RLOWER, spin_RUPPER, btn_OK, btn_CANCEL};
  // Each call links one pair, so the pairs must be set from first to last: spin_LOWER to
  // spin_UPPER, then spin_UPPER to cb_REMAP, and so on to Cancel.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  cb_REMAPClick();
  setFixedSize(sizeHint());
}

// Greyed fields keep their numbers, and Apply passes them on even with the remap off, so the new
// range is not lost when the box is cleared.
void TZNGUI_MIDIFX_NOTESVELOCITY_DLG::cb_REMAPClick() {
  const bool on = cb_REMAP->isChecked();
  for (QWidget* widget : {static_cast<QWidget*>(lbl_RLOWER), static_cast<QWidget*>(lbl_RUPPER),
                          static_cast<QWidget*>(spin_RLOWER), static_cast<QWidget*>(spin_RUPPER)})
    widget->setEnabled(on);
}

void TZNGUI_MIDIFX_NOTESVELOCITY_DLG::Apply() {
  effect_.Set(spin_LOWER->value(), spin_UPPER->value(), spin_RLOWER->value(), spin_RUPPER->value(),
              cb_REMAP->isChecked());
}

namespace {

// Dialog must be constructible from the effect and have an Apply method. It lives on the stack, so
// its fields are read before it is destroyed at the end of this function.
template <typename Dialog, typename Effect>
void RunEffectDialog(Effect& effect, const QString& module_name, kd::forms::AppModalMode* mode) {
  Dialog dialog(effect);
  dialog.setWindowTitle(dialog.windowTitle() + module_name);
  if (kd::forms::RunCinematic(dialog, mode) == kd::forms::kModalOk) dialog.Apply();
}

}  // namespace

void InstallMidiEffectEditor(const kd::CoreCallback& core, kd::forms::AppModalMode* mode) {
  // The handler holds core by reference and mode as a plain pointer, so both must live for as long
  // as the handler can be called.
  SetMidiEffectEditor([&core, mode](TMod_MIDIFX& effect) {
    TDELWIN::LogInfo("[GUI] MIDIFX CONFIGURATION CINEMATIC");
    // An effect without an owner, or whose module is not found, is still edited; the title then
    // simply has no name after the dash.
    const TModule* module = effect.owner ? core(kd::CCB_FIND_MODULE_BY_PORT, *effect.owner) : nullptr;
    const QString name = module ? QString::fromStdString(module->identity.name) : QString();
    // The casts are tried in turn and the first match opens its dialog. An effect of another type
    // matches none, and nothing happens beyond the log line.
    if (auto* filter = dynamic_cast<TMod_MIDIFX_MSGFILTER*>(&effect)) {
      // The dialog works on this record, and the filter receives it only when the dialog returns
      // true.
      MIDI_FILTER record = filter->Filter();
      if (RunMIDIFilterDialog(record, name, mode)) filter->SetFilter(record);
    } else if (auto* range = dynamic_cast<TMod_MIDIFX_NOTESRANGE*>(&effect))
      RunEffectDialog<TZNGUI_MIDIFX_NOTESRANGE_DLG>(*range, name, mode);
    else if (auto* transpose = dynamic_cast<TMod_MIDIFX_NOTESTRANSPOSE*>(&effect))
      RunEffectDialog<TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG>(*transpose, name, mode);
    else if (auto* velocity = dynamic_cast<TMod_MIDIFX_NOTESVELOCITY*>(&effect))
      RunEffectDialog<TZNGUI_MIDIFX_NOTESVELOCITY_DLG>(*velocity, name, mode);
  });
}
