/*
 * Binds one key to a port or a module with the mapper's help. Both public constructors first run
 * the private one, which builds the controls and registers the dialog as the mapper's learner,
 * then set the target, look for an existing mapping and call Finish. The mapper's learn flag
 * mirrors the "Auto learn" box while the dialog is open. A learned key arrives through KeyLearned,
 * which stores it and lets btn_OKClick replace the mapping and end the run; a refused key only
 * changes the labels. The destructor takes the registration back.
 */
#include "gui/dialogs/keyboard/quick_key_map_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/forms/window_caption.h"

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string_view QuickKeyMappingText(uint32_t type) {
  switch (type) {
    case KMT_SELECT_MODULE:
      return "Control focus: select module";
    case KMT_SELECT_PORT:
      return "Control focus: select port";
    case KMT_INCREMENT_VALUE:
      return "Control port: increment";
    case KMT_DECREMENT_VALUE:
      return "Control port: decrement";
    case KMT_TOGGLE:
      return "Control port: switch";
    default:
      return "";
  }
}

TZNGUI_QuickKBDmapDlg::TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core)
    : kd::forms::Form(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mapper_(mapper),
      core_(core) {
  setWindowTitle("Korvanda - Quick Keyboard Control Mapping");
  lbl_TARGET_MODULE = new QLabel("Target module : ", this);
  lbl_CONTROL_PORT = new QLabel("Control port : ", this);
  combo_MAPPING_TYPE = new QComboBox(this);
  combo_MAPPING_TYPE->setEnabled(false);
  combo_MAPPING_TYPE->setMinimumWidth(220);
  lbl_KEY_NAME = new QLabel("Assigned key :", this);
  lbl_KEYNAME = new QLabel("please press a key....", this);
  lbl_SUBMAP = new QLabel("SubMap :", this);
  lbl_SUBMAPNAME = new QLabel(this);
  cb_AUTO_LEARN = new QCheckBox("Auto learn", this);
  btn_OK = new QPushButton("Ok", this);
  btn_OK->setEnabled(false);
  btn_CANCEL = new QPushButton("Cancel", this);

  auto* grid = new QGridLayout;
  grid->addWidget(lbl_KEY_NAME, 0, 0);
  grid->addWidget(lbl_KEYNAME, 0, 1);
  grid->addWidget(lbl_SUBMAP, 1, 0);
  grid->addWidget(lbl_SUBMAPNAME, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cb_AUTO_LEARN);
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_CANCEL);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a tool window: as large as its contents, no more
  layout->addWidget(lbl_TARGET_MODULE);
  layout->addWidget(lbl_CONTROL_PORT);
  layout->addWidget(combo_MAPPING_TYPE);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // Wide enough for the whole caption in the title bar; the layout keeps it fixed to its contents.
  const QMargins margins = layout->contentsMargins();
  // With a caption 400 wide and margins of 9 the minimum becomes 382; a short caption leaves the
  // 220.
  combo_MAPPING_TYPE->setMinimumWidth(
      std::max(220, kd::forms::CaptionWidth(*this) - margins.left() - margins.right()));
  connect(cb_AUTO_LEARN, &QCheckBox::clicked, this, [this] { cb_AUTO_LEARNClick(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(false); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  mapper_.SetLearner(this);
}

TZNGUI_QuickKBDmapDlg::TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core,
                                             TMod_CPORT* port, uint32_t type)
    : TZNGUI_QuickKBDmapDlg(mapper, core) {
  // The delegated constructor has already finished here, so the destructor runs even when this
  // throws and the mapper is not left with a dangling learner.
  if (!port) throw std::invalid_argument("Invalid call");
  port_ = port;
  type_ = type;
  // May find no module; the label then shows the program's name and the new mapping is made with a
  // null module.
  module_ = core_(kd::CCB_FIND_MODULE_BY_PORT, *port);
  lbl_CONTROL_PORT->setText(lbl_CONTROL_PORT->text() + QString::fromStdString(port->name));
  lbl_TARGET_MODULE->setText(lbl_TARGET_MODULE->text() + (module_
                                                              ? QString::fromStdString(module_->identity.name)
                                                              : QString("Korvanda")));
  combo_MAPPING_TYPE->addItem(Q(QuickKeyMappingText(type)));
  existing_ = mapper_.FindMapping(*port, type);
  Finish();
}

TZNGUI_QuickKBDmapDlg::TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core,
                                             TModule* module)
    : TZNGUI_QuickKBDmapDlg(mapper, core) {
  if (!module) throw std::invalid_argument("Invalid call");
  module_ = module;
  lbl_CONTROL_PORT->setText(lbl_CONTROL_PORT->text() + "multi control focus");
  lbl_TARGET_MODULE->setText(lbl_TARGET_MODULE->text() + QString::fromStdString(module->identity.name));
  combo_MAPPING_TYPE->addItem(Q(QuickKeyMappingText(KMT_SELECT_MODULE)));
  existing_ = mapper_.FindModuleMapping(*module, KMT_SELECT_MODULE);
  Finish();
}

// Unregisters only itself, in case another learner has taken its place, but ends learning in
// either case.
TZNGUI_QuickKBDmapDlg::~TZNGUI_QuickKBDmapDlg() {
  if (mapper_.Learner() == this) mapper_.SetLearner(nullptr);
  mapper_.learn = false;
}

// Runs once the target and existing_ are set. Learning starts by itself only when there is no
// mapping yet and the keyboard is calibrated; an existing mapping is shown first and kept until
// the user ticks the box. The box must be enabled or disabled before it is checked, because the
// check reads that state. setChecked does not emit clicked, so the learn flag is copied by hand.
void TZNGUI_QuickKBDmapDlg::Finish() {
  combo_MAPPING_TYPE->setCurrentIndex(0);
  if (existing_) ShowExisting();
  cb_AUTO_LEARN->setEnabled(mapper_.State() != KBDM_NOT_CALIBRATED);
  cb_AUTO_LEARN->setChecked(!existing_ && cb_AUTO_LEARN->isEnabled());
  mapper_.learn = cb_AUTO_LEARN->isChecked();
  btn_OK->setEnabled(existing_ && cb_AUTO_LEARN->isEnabled());
}

void TZNGUI_QuickKBDmapDlg::ShowExisting() {
  const uint32_t code = mapper_.FindKeyCodeOfMapping(*existing_);
  // Code 30 gives " (0x1Eh)". Eight hex digits, the most a 32-bit code can have, take 15 bytes
  // with the terminator.
  char hex[16];
  std::snprintf(hex, sizeof hex, " (0x%02Xh)", code);
  lbl_KEYNAME->setText(QString::fromStdString(mapper_.GetKeyName(*existing_)) + hex);
  const TZN_KBDMap* map = mapper_.FindMapOfMapping(*existing_);
  lbl_SUBMAPNAME->setText(map ? QString::fromStdString(map->name) : QString());
}

// Ticking the box hides the existing mapping without deleting it; unticking brings it back. With
// no existing mapping, unticking leaves Ok disabled.
void TZNGUI_QuickKBDmapDlg::cb_AUTO_LEARNClick() {
  mapper_.learn = cb_AUTO_LEARN->isChecked();
  if (cb_AUTO_LEARN->isChecked()) {
    lbl_KEYNAME->setText("please press a key...");
    lbl_SUBMAPNAME->clear();
    btn_OK->setEnabled(false);
  } else if (existing_) {
    ShowExisting();
    btn_OK->setEnabled(true);
  }
}

void TZNGUI_QuickKBDmapDlg::KeyLearned(kd::keys::KeyPosition key) {
  // Must be stored before the call, which makes a mapping only when learned_ holds a key.
  learned_ = key;
  btn_OKClick(true);
}

// Learning stays on, so the user can go on to try another key.
void TZNGUI_QuickKBDmapDlg::KeyAlreadyMapped(std::string_view map_name) {
  lbl_KEYNAME->setText("key already mapped");
  lbl_SUBMAPNAME->setText(Q(map_name));
  btn_OK->setEnabled(false);
}

void TZNGUI_QuickKBDmapDlg::btn_OKClick(bool learned) {
  if (learned && learned_) {
    // The old mapping goes before the new one is assigned, so that the target does not end up with
    // two of the same type. The pointer is cleared because the mapping it named is gone.
    if (existing_) {
      mapper_.DeleteMappingWithSubMap(*existing_);
      existing_ = nullptr;
    }
    auto mapping = std::make_unique<KEY_MAPPING>();
    mapping->type = port_ ? type_ : KMT_SELECT_MODULE;
    // A step of one in the port's units: 1.0 on a real port.
    const bool real_step = port_ && port_->IsReal() &&
                           (mapping->type == KMT_INCREMENT_VALUE || mapping->type == KMT_DECREMENT_VALUE);
    // The value is stored as raw bits, so a real port needs the bits of 1.0f: the integer 1 read
    // as a float would be about 1.4e-45, a step with no visible effect. A toggle takes 0 and the
    // focus types take 1.
    mapping->value = mapping->type == KMT_TOGGLE ? 0
                     : real_step                 ? kd::ControlValue::FromFloat(1.0f).Bits()
                                                 : 1;
    mapping->target = port_;
    mapping->module = module_;
    mapper_.AssignMappingToKey(learned_->row, learned_->column, mapping);
    // Stops learning at once, so that a further key press is not taken before the dialog is
    // destroyed.
    mapper_.learn = false;
  }
  EndModal(kd::forms::kModalOk);
}

void TZNGUI_QuickKBDmapDlg::ReturnPressed() {
  if (btn_OK->isEnabled()) btn_OKClick(false);
}
