/*
 * Shows a keyboard picture with the mapping state of its keys and edits the mapping of the key
 * selected. The picture paints the states held by the mapper and hands clicks to SelectKey, which
 * fills the editor from the shown map. New or Edit opens an edit and pauses the mapper's keys
 * through keysActive; OK writes the mapping into the map, and both OK and Cancel finish in
 * ClearSelection, which lets the keys through again. Picking ports and modules and moving to the
 * parent map are requests to the core callback.
 */
#include "gui/dialogs/keyboard/kbd_mapper_window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>
#include <limits>
#include <variant>

#include "base/core_requests.h"
#include "base/log.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/dialogs/keyboard/keyboard_type_dialog.h"
#include "gui/skin/skin.h"
#include "midi/keyboard/virtual_keys.h"

using kd::keys::KeyPosition;

namespace {

constexpr int kKeyWidth = kd::keys::kKeyFaceSize;
constexpr int kKeyHeight = kd::keys::kKeyFaceSize;
constexpr int kSpaceLeft = kd::keys::kSpaceBarLeft;
constexpr int kSpaceWidth = kd::keys::kSpaceBarWidth;

// Indexed by the cell state the mapper reports, so the order must follow the state values. The
// painter skips states beyond the end of the table.
constexpr const char* kCellPictures[] = {
    "",
    "KBDM_KEY_BLANK",
    "KBDM_KEY_BLANK_P",
    "KBDM_KEY_SUBMAP",
    "KBDM_KEY_SUBMAP_P",
    "KBDM_KEY_MAPPED",
    "KBDM_KEY_MAPPED_P",
    "KBDM_KEY_LEARNING",
    "KBDM_SPACE_BAR",
    "KBDM_SPACE_BAR_P",
    "KBDM_SPACE_BAR_M",
    "KBDM_SPACE_BAR_MP",
    "KBDM_SPACE_BAR_S",
    "KBDM_SPACE_BAR_SP",
};

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For these types the value is in the units of the target port, so its field, range and encoding
// can be settled only once a port is known.
bool IsValueType(uint32_t type) {
  return type == KMT_SET_VALUE || type == KMT_INCREMENT_VALUE || type == KMT_DECREMENT_VALUE;
}

// A read-only field too narrow for its text shows the text's start, and the whole text in its hint.
void ShowFieldText(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
  field->setToolTip(text);
}

// The port's full range as the editor's limits.
std::pair<int64_t, int64_t> IntegerRange(const TMod_CPORT& port) {
  // The port's signedness decides how its bounds are read; both kinds then widen to 64 bits, so
  // one integer field can serve either.
  if (port.IsSigned()) return {port.lower.AsInt(), port.upper.AsInt()};
  return {port.lower.AsUInt(), port.upper.AsUInt()};
}

}  // namespace

// ---- The picture ----

TZNGUI_KeyPicture::TZNGUI_KeyPicture(TZNGUI_KBDMapper& window, QWidget* parent)
    : QWidget(parent), window_(window) {
  SetLayout(1);
}

void TZNGUI_KeyPicture::SetLayout(uint32_t type) {
  layout_ = type;
  const kd::keys::KeyboardLayout* layout = kd::keys::KeyboardLayoutOf(type);
  // The widget takes the size of the layout's picture, and the window's fixed-size layout follows
  // it. An unknown type still gets a usable size from the fallback picture.
  setFixedSize(kd::skin::ResourceSize(layout ? layout->picture : "KBDM_LAYOUT_STD_US_1"));
  update();
}

void TZNGUI_KeyPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  if (const kd::keys::KeyboardLayout* layout = kd::keys::KeyboardLayoutOf(layout_)) {
    painter.drawPixmap(0, 0, kd::skin::Pixmap(layout->picture, ratio));
  }
  // Cell states are read from the mapper at each paint and no copy is kept here, so a change of
  // state needs no more than an update() to show.
  const TZN_KBDMapper& mapper = window_.Mapper();
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    // Slots run row by row: with C columns, slot C + 3 is column 3 of row 1. Both the mapper's
    // cells and the map's slots use this numbering.
    const KeyPosition key{slot % kd::keys::kColumns, slot / kd::keys::kColumns};
    const uint8_t state = mapper.Cell(key);
    if (state == KCS_ABSENT || state >= std::size(kCellPictures)) continue;
    const QPixmap face = kd::skin::Pixmap(kCellPictures[state], ratio);
    const QPoint at = TZNGUI_KBDMapper::KeyOrigin(key);
    painter.drawPixmap(at, face);
    if (key == window_.SelectedKey()) {
      painter.setPen(Qt::red);
      painter.setBrush(Qt::NoBrush);
      // The outline takes the resource size, the unit the widget itself is sized in, because a
      // QPixmap gives its size in device pixels. One pixel comes off the right and bottom, as
      // drawRect with a thin pen reaches one pixel past the rectangle's size.
      const QSize size = kd::skin::ResourceSize(kCellPictures[state]);
      painter.drawRect(QRect(at, size).adjusted(0, 0, -1, -1));
    }
  }
}

void TZNGUI_KeyPicture::mousePressEvent(QMouseEvent* event) {
  window_.SelectKey(event->position().toPoint());
}

// ---- The window ----

QPoint TZNGUI_KBDMapper::KeyOrigin(KeyPosition key) {
  const kd::keys::PicturePoint at = kd::keys::KeyPictureOrigin(key);
  return {at.x, at.y};
}

// Finds the key under a point of the picture, or an empty position when there is none. The row
// comes from the height alone; the space bar's row then tests the bar's extent, and the other rows
// take off their own indent before dividing by the key width. In row 1, with an indent of 19, x =
// 18 gives nothing and x = 19 gives column 2, the first column a click can reach there.
KeyPosition TZNGUI_KBDMapper::KeyAt(QPoint point) {
  // Integer division rounds towards zero, so a point slightly above or left of the picture would
  // otherwise count as row or column zero of the keys.
  if (point.x() < 0 || point.y() < 0) return {};
  const uint32_t row = static_cast<uint32_t>(point.y() / kKeyHeight);
  if (row >= kd::keys::kRows) return {};
  if (row == kd::keys::kSpaceRow) {
    return point.x() > kSpaceLeft && point.x() < kSpaceLeft + kSpaceWidth
               ? KeyPosition{kd::keys::kSpaceColumn, row}
               : KeyPosition{};
  }
  // One indent for each row that is not the space bar's. Those rows must stay below 4, or the
  // index runs past the table.
  constexpr int kShift[4] = {0, 19, 32, 7};
  const int x = point.x() - kShift[row];
  if (x < 0) return {};
  const uint32_t column = static_cast<uint32_t>(x / kKeyWidth + 2);
  return column < kd::keys::kColumns ? KeyPosition{column, row} : KeyPosition{};
}

TZNGUI_KBDMapper::TZNGUI_KBDMapper(TZN_KBDMapper& mapper, const kd::CoreCallback& core)
    : kd::forms::Form(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), mapper_(mapper), core_(core) {
  setWindowTitle("Korvanda - Keyboard Mapper [ press Ctrl+Alt+K to show / hide ]");
  QFont font("DejaVu Sans Condensed");
  font.setPixelSize(11);
  font.setBold(false);  // set, not inherited: the bold group caption must not reach its controls
  setFont(font);

  group_MAPPING = new QGroupBox("Mapping", this);
  QFont bold = font;
  bold.setBold(true);
  group_MAPPING->setFont(bold);
  lbl_MAP_TYPE = new QLabel("Mapping type", group_MAPPING);
  // An item's index is the mapping type itself: the handlers cast currentIndex() straight to a
  // type, so the list must be neither sorted nor filtered.
  combo_MAP_TYPE = new QComboBox(group_MAPPING);
  for (uint32_t type = 0; type < kKeyMappingTypeCount; ++type)
    combo_MAP_TYPE->addItem(Q(KeyMappingTypeText(type)));
  combo_MAP_TYPE->setMinimumWidth(210);
  lbl_TARGET = new QLabel("Target", group_MAPPING);
  ed_CPORT = new QLineEdit(group_MAPPING);
  ed_CPORT->setReadOnly(true);
  btn_SEL_CPORT = new QPushButton("...", group_MAPPING);
  lbl_MODULE = new QLabel("Module", group_MAPPING);
  ed_MODULE = new QLineEdit(group_MAPPING);
  ed_MODULE->setReadOnly(true);
  btn_SEL_MODULE = new QPushButton("...", group_MAPPING);
  for (QPushButton* picker : {btn_SEL_CPORT, btn_SEL_MODULE}) picker->setFixedWidth(24);
  lbl_SUBMAP_TYPE = new QLabel("SubMap type", group_MAPPING);
  combo_SUBMAP_TYPE = new QComboBox(group_MAPPING);
  // These items stand for the sub-map kinds from 1 up, in order: "Controls" is index 1 and kind 2.
  // ShowSelectedMapping subtracts the one and btn_OKClick adds it back.
  combo_SUBMAP_TYPE->addItems({"Blank", "Controls", "Presets", "Keys"});
  combo_SUBMAP_TYPE->setMaxVisibleItems(16);
  lbl_VALUE = new QLabel("Value", group_MAPPING);
  ed_IVALUE = new kd::forms::IntField(0, 127, group_MAPPING);
  ed_FVALUE = new kd::forms::FloatField(0.0, 1.0, 4, group_MAPPING);
  for (QWidget* value : {static_cast<QWidget*>(ed_IVALUE), static_cast<QWidget*>(ed_FVALUE)}) {
    value->setFixedWidth(60);
  }
  btn_NEW = new QPushButton("New", group_MAPPING);
  btn_DELETE = new QPushButton("Delete", group_MAPPING);
  btn_OK = new QPushButton("Ok", group_MAPPING);
  btn_CANCEL = new QPushButton("Cancel", group_MAPPING);
  // Runs after the group's last widget is made, since findChildren sees only those that exist. It
  // replaces the bold font they took over from the group.
  for (QWidget* child : group_MAPPING->findChildren<QWidget*>()) child->setFont(font);

  auto* editor = new QGridLayout(group_MAPPING);
  editor->setContentsMargins(6, 4, 6, 4);
  editor->setVerticalSpacing(3);
  // The pickers keep a narrow column of their own beside the value field's, so that the target and module
  // fields reach as far as the value and hold the longest hint they show.
  editor->addWidget(lbl_MAP_TYPE, 0, 0);
  editor->addWidget(combo_MAP_TYPE, 0, 1, 1, 4);
  editor->addWidget(lbl_TARGET, 1, 0);
  editor->addWidget(ed_CPORT, 1, 1, 1, 3);
  editor->addWidget(btn_SEL_CPORT, 1, 4);
  editor->addWidget(lbl_MODULE, 2, 0);
  editor->addWidget(ed_MODULE, 2, 1, 1, 3);
  editor->addWidget(btn_SEL_MODULE, 2, 4);
  editor->addWidget(lbl_SUBMAP_TYPE, 3, 0);
  editor->addWidget(combo_SUBMAP_TYPE, 3, 1);
  editor->addWidget(lbl_VALUE, 3, 2, Qt::AlignRight);
  // Both value fields share one cell, and the code that shows one hides the other, so the row
  // keeps its place whichever is in use.
  auto* values = new QHBoxLayout;
  values->setSpacing(0);
  values->addWidget(ed_IVALUE);
  values->addWidget(ed_FVALUE);
  editor->addLayout(values, 3, 3, 1, 2);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {btn_NEW, btn_DELETE, btn_OK, btn_CANCEL}) {
    button->setFixedHeight(24);
    buttons->addWidget(button);
  }
  editor->addLayout(buttons, 4, 0, 1, 5);

  group_SELECTION = new QGroupBox("Selection", this);
  lbl_KEY_NAME = new QLabel("Key name :", group_SELECTION);
  lbl_SCANCODE = new QLabel("Scancode :", group_SELECTION);
  auto* selection = new QHBoxLayout(group_SELECTION);
  selection->setContentsMargins(6, 2, 6, 2);
  selection->addWidget(lbl_KEY_NAME, 1);
  selection->addWidget(lbl_SCANCODE);
  group_CONTROL_FOCUS = new QGroupBox("Control Focus", this);
  lbl_FOCUSED_MODULE = new QLabel("Module :", group_CONTROL_FOCUS);
  lbl_FOCUSED_PORT = new QLabel("Target :", group_CONTROL_FOCUS);
  auto* focus = new QVBoxLayout(group_CONTROL_FOCUS);
  focus->setContentsMargins(6, 2, 6, 2);
  focus->addWidget(lbl_FOCUSED_MODULE);
  focus->addWidget(lbl_FOCUSED_PORT);
  btn_SUBMAP_PARENT = new QPushButton("Parent", this);
  btn_SUBMAP_PARENT->setFixedSize(45, 30);
  btn_SUBMAP_PARENT->setToolTip("Navigate up one level (ESC key works too)");
  lbl_SUBMAP = new QLabel("SubMap", this);
  ed_SUBMAPNAME = new QLineEdit(this);
  QFont mono("DejaVu Sans Mono");
  mono.setPixelSize(26);
  mono.setBold(true);
  ed_SUBMAPNAME->setFont(mono);
  ed_SUBMAPNAME->setFrame(false);
  ed_SUBMAPNAME->setMaxLength(8);
  ed_SUBMAPNAME->setFixedSize(165, 29);
  ed_SUBMAPNAME->installEventFilter(this);
  // textEdited fires for the user's typing only, so the setText in the handler does not call it
  // again.
  connect(ed_SUBMAPNAME, &QLineEdit::textEdited, this,
          [this](const QString& text) { ed_SUBMAPNAME->setText(text.toUpper()); });

  auto* map_row = new QHBoxLayout;
  map_row->addWidget(btn_SUBMAP_PARENT);
  map_row->addWidget(lbl_SUBMAP);
  map_row->addWidget(ed_SUBMAPNAME);
  auto* right = new QVBoxLayout;
  right->addWidget(group_SELECTION);
  right->addWidget(group_CONTROL_FOCUS);
  right->addLayout(map_row);
  auto* top = new QHBoxLayout;
  top->addWidget(group_MAPPING, 1);
  top->addLayout(right);
  vkey_map = new TZNGUI_KeyPicture(*this, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  // A tool window of a fixed size, which follows the keyboard picture of the layout chosen.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(top);
  layout->addWidget(vkey_map, 0, Qt::AlignLeft);

  // One button serves as New and Edit. The flag is read at the click, so it must agree with the
  // caption that ShowSelectedMapping and ClearSelection set.
  connect(btn_NEW, &QPushButton::clicked, this,
          [this] { editing_existing_ ? btn_EDITClick() : btn_NEWClick(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
  connect(btn_DELETE, &QPushButton::clicked, this, [this] { btn_DELETEClick(); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { btn_CANCELClick(); });
  connect(btn_SUBMAP_PARENT, &QPushButton::clicked, this, [this] { btn_SUBMAP_PARENTClick(); });
  connect(btn_SEL_CPORT, &QPushButton::clicked, this, [this] { btn_SEL_CPORTClick(); });
  connect(btn_SEL_MODULE, &QPushButton::clicked, this, [this] { btn_SEL_MODULEClick(); });
  // activated reports a choice by the user, not a setCurrentIndex from code. With
  // currentIndexChanged, showing an existing mapping would run the change handler and wipe the
  // fields being filled.
  connect(combo_MAP_TYPE, &QComboBox::activated, this, [this] { combo_MAP_TYPEChange(); });
  connect(combo_SUBMAP_TYPE, &QComboBox::activated, this, [this] { combo_SUBMAP_TYPEChange(); });

  // Needs every widget above, the picture included, because it resets the editor and repaints.
  ClearSelection();
  btn_SUBMAP_PARENT->setEnabled(false);

  // Placed once, on the first monitor, centred across and a quarter down: shown again, it stays where the
  // user or the restored configuration put it.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect monitor = screen->geometry();
    // Uses the size adjustSize has just settled. On a 1920 by 1080 monitor a window of 900 by 420
    // lands at x = 960 - 450 = 510 and y = 270 - 140 = 130.
    move(monitor.left() + monitor.width() / 2 - width() / 2,
         monitor.top() + monitor.height() / 4 - height() / 3);
  }
}

// Its owner detaches it from the mapper while both exist.
TZNGUI_KBDMapper::~TZNGUI_KBDMapper() = default;

// The callback gets the id back with true when the window is shown and false when it is hidden.
void TZNGUI_KBDMapper::SetOwnerCallback(std::function<void(uint32_t, bool)> callback, uint32_t id) {
  owner_ = std::move(callback);
  owner_id_ = id;
}

void TZNGUI_KBDMapper::LoadLayout(uint32_t type) {
  const kd::keys::KeyboardLayout* layout = kd::keys::KeyboardLayoutOf(type);
  // An unknown type is logged and changes nothing: the previous layout, picture and size stay.
  if (!layout) {
    TDELWIN::LogUXError("TRIED TO LOAD AN INEXISTANT KBDM LAYOUT");
    return;
  }
  layout_ = type;
  vkey_map->SetLayout(type);
  KeepKeyboardOffTheName(btn_SUBMAP_PARENT);
  btn_SUBMAP_PARENT->setEnabled(false);
  adjustSize();
}

// Makes a map the one shown and edited. With a null map it empties the name and stops;
// SelectedMapping and btn_OKClick test shown_, so no key can then be edited.
void TZNGUI_KBDMapper::ShowMap(TZN_KBDMap* map) {
  shown_ = map;
  ed_SUBMAPNAME->setText(map ? QString::fromStdString(map->name) : QString());
  if (!map) return;
  if (!map->parent) KeepKeyboardOffTheName(btn_SUBMAP_PARENT);
  btn_SUBMAP_PARENT->setEnabled(map->parent != nullptr);
  // The selection and any open edit belong to the previous map; kept, they would act on the same
  // key of the new one.
  ClearSelection();
  if (isVisible()) RepaintKeys();
}

// The position is ignored: the whole picture is repainted, which Qt merges with other pending
// updates.
void TZNGUI_KBDMapper::DrawKey(KeyPosition) { vkey_map->update(); }

void TZNGUI_KBDMapper::RepaintKeys() { vkey_map->update(); }

void TZNGUI_KBDMapper::SetMapNameText(std::string_view text) { ed_SUBMAPNAME->setText(Q(text)); }

void TZNGUI_KBDMapper::SetFocusLabels(std::string_view module, std::string_view target) {
  lbl_FOCUSED_MODULE->setText(Q(module));
  lbl_FOCUSED_PORT->setText(Q(target));
}

void TZNGUI_KBDMapper::SetKeyLabels(std::string_view name, std::string_view code) {
  lbl_KEY_NAME->setText(Q(name));
  lbl_SCANCODE->setText(Q(code));
}

void TZNGUI_KBDMapper::ShowWindow() {
  show();
  raise();
  activateWindow();
  if (owner_) owner_(owner_id_, true);
}

void TZNGUI_KBDMapper::HideWindow() {
  hide();
  if (owner_) owner_(owner_id_, false);
}

// Closing only hides the window, so it can be shown again. The mapper hears of it here, and not
// from HideWindow when that is called directly.
void TZNGUI_KBDMapper::CloseRequested() {
  HideWindow();
  mapper_.WindowClosed();
}

KEYBOARD_CHOICE TZNGUI_KBDMapper::RunKeyboardDialog(bool calibrated) {
  TZNGUI_KBDMapperCfgDlg dialog(calibrated);
  kd::forms::CenterOnPointerScreen(dialog);
  KEYBOARD_CHOICE choice;
  const kd::forms::ModalResult result = dialog.ShowModal();
  choice.result = result == kd::forms::kModalOk                       ? KDR_OK
                  : result == TZNGUI_KBDMapperCfgDlg::kModalCalibrate ? KDR_CALIBRATE
                                                                      : KDR_CANCEL;
  // A combo box with nothing chosen reports -1, which becomes 0 instead of a huge unsigned number.
  // Both choices are filled in after a cancel too, so the result has to be looked at first.
  choice.keyboardType = static_cast<uint32_t>(std::max(0, dialog.combo_TYPE->currentIndex()));
  choice.numpadMode = static_cast<uint32_t>(std::max(0, dialog.combo_NUMPAD_TYPE->currentIndex()));
  return choice;
}

// Pauses the mapper's keys while the map's name has the focus, and stores the name when the focus
// leaves. The event still goes on to the base class, so the field works as usual.
bool TZNGUI_KBDMapper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_SUBMAPNAME) {
    if (event->type() == QEvent::FocusIn) mapper_.keysActive = false;
    if (event->type() == QEvent::FocusOut) {
      // While an edit is open ready_ is false, so leaving the name field does not switch the keys
      // back on too early.
      mapper_.keysActive = ready_;
      // SetMapNameText can put other text into this field without touching the map, so what stands
      // there during calibration is not stored as the name.
      if (shown_ && mapper_.State() != KBDM_CALIBRATING) {
        shown_->name = ed_SUBMAPNAME->text().toUpper().left(8).toStdString();
      }
    }
  }
  return kd::forms::Form::eventFilter(watched, event);
}

// ---- Selection and editing ----

KEY_MAPPING* TZNGUI_KBDMapper::SelectedMapping() const {
  // Null when no map is shown, no key is selected or the key has no mapping. The pointer refers
  // into the map and is not to be used after that mapping is deleted or replaced.
  return shown_ && !selected_.IsNone() ? shown_->At(selected_) : nullptr;
}

// Empties and disables everything below the mapping type, which it leaves alone because
// combo_MAP_TYPEChange calls it just after the user has chosen one. The disabled decimal field
// stands in while no value applies.
void TZNGUI_KBDMapper::ResetEditor() {
  combo_SUBMAP_TYPE->setCurrentIndex(-1);
  combo_SUBMAP_TYPE->setEnabled(false);
  ShowFieldText(ed_MODULE, {});
  ShowFieldText(ed_CPORT, {});
  btn_SEL_CPORT->setEnabled(false);
  btn_SEL_MODULE->setEnabled(false);
  ed_FVALUE->show();
  ed_FVALUE->setEnabled(false);
  ed_FVALUE->clear();
  ed_IVALUE->hide();
  ed_IVALUE->setEnabled(false);
  ed_IVALUE->clear();
}

// ready_ records that an edit is open and keysActive stops the keys; both are needed, because the
// name field's focus events set keysActive as well.
void TZNGUI_KBDMapper::BeginEditing() {
  ready_ = false;
  mapper_.keysActive = false;
}

// Keys reach the mapper again unless the map's name is being typed.
void TZNGUI_KBDMapper::EndEditing() {
  // With no edit open, keysActive is left as it is, since something else may have switched it off.
  if (ready_) return;
  ready_ = true;
  mapper_.keysActive = !ed_SUBMAPNAME->hasFocus();
}

// Disabling a focused button passes the keyboard on to the next field, the map's name, and the next key
// pressed would rename the map instead of acting: the keyboard goes to the selection beforehand.
void TZNGUI_KBDMapper::KeepKeyboardOffTheName(const QWidget* disabled) {
  // The ancestor test covers a whole group: ClearSelection passes group_MAPPING, whose focused
  // child may be any of the controls it is about to disable.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == disabled || disabled->isAncestorOf(focus))) group_SELECTION->setFocus();
}

// Returns the window to having no key selected; selecting, cancelling, confirming and changing
// maps all pass through here. The focus moves first, before the buttons are disabled and before
// EndEditing asks whether the name field has it.
void TZNGUI_KBDMapper::ClearSelection() {
  KeepKeyboardOffTheName(group_MAPPING);
  // An edit loses its key and its buttons with the selection.
  EndEditing();
  lbl_KEY_NAME->setText("Key name :");
  lbl_SCANCODE->setText("Scancode :");
  for (QPushButton* button : {btn_NEW, btn_DELETE, btn_OK, btn_CANCEL}) button->setEnabled(false);
  btn_NEW->setText("New");
  editing_existing_ = false;
  ResetEditor();
  combo_MAP_TYPE->setCurrentIndex(-1);
  combo_MAP_TYPE->setEnabled(false);
  selected_ = {};
  vkey_map->update();
}

void TZNGUI_KBDMapper::SelectKey(QPoint point) {
  // Moving the focus off the name field sends it FocusOut, which stores the name and restores
  // keysActive, so the click that ends naming can select a key as well.
  if (ed_SUBMAPNAME->hasFocus()) group_SELECTION->setFocus();
  // Off during an edit, so clicking another key cannot change which key OK will write to.
  if (!mapper_.keysActive) return;
  const KeyPosition key = KeyAt(point);
  if (key == selected_) return;
  ClearSelection();
  const uint8_t cell = mapper_.Cell(key);
  // A click beside the keys ends with nothing selected, as the old selection is already cleared.
  if (key.IsNone() || cell == KCS_ABSENT) return;
  selected_ = key;
  vkey_map->update();
  ShowSelectedMapping();
}

// Shows the key's mapping for reading only: the fields stay disabled until btn_EDITClick. The
// edited module and port start empty and are filled there or by a pick.
void TZNGUI_KBDMapper::ShowSelectedMapping() {
  if (selected_.IsNone()) return;
  btn_NEW->setEnabled(true);
  const KEY_MAPPING* mapping = SelectedMapping();
  edited_module_ = nullptr;
  edited_port_ = nullptr;
  if (mapping) {
    editing_existing_ = true;
    btn_NEW->setText("Edit");
    // A fixed mapping can be looked at, but neither edited nor deleted.
    btn_NEW->setEnabled(!mapping->fixed);
    btn_DELETE->setEnabled(!mapping->fixed);
    combo_MAP_TYPE->setCurrentIndex(static_cast<int>(mapping->type));
    if (mapping->type == KMT_SUBMAP) {
      if (mapping->submap) combo_SUBMAP_TYPE->setCurrentIndex(static_cast<int>(mapping->submap->kind) - 1);
    } else {
      if (mapping->module) ShowFieldText(ed_MODULE, QString::fromStdString(mapping->module->identity.name));
      if (mapping->target) ShowFieldText(ed_CPORT, QString::fromStdString(mapping->target->name));
      ShowValueFor(mapping->type, mapping->target, mapping->value);
    }
  }
  ShowSelectedKey();
}

// The mapper translates codes to keys, not the reverse, so all 256 codes are tried. If several
// lead to the same key, the last one stays on the labels; if none does, the labels keep their
// blank form. Code 13 reads "Scancode : 0x0Dh".
void TZNGUI_KBDMapper::ShowSelectedKey() {
  for (uint32_t code = 0; code < 256; ++code) {
    if (mapper_.Translate(code) != selected_) continue;
    char text[32];
    std::snprintf(text, sizeof text, "Scancode : 0x%02Xh", code);
    SetKeyLabels("Key name : " + std::string(kd::keys::KeyNameOfVirtualKey(code)), text);
  }
}

// Chooses the field, range and reading for the raw 32 bits of a mapping's value. It does not
// enable the field. A type that matches no branch, or a value type without a port, leaves the
// editor as ResetEditor set it.
void TZNGUI_KBDMapper::ShowValueFor(uint32_t type, const TMod_CPORT* port, uint32_t value) {
  const auto integer = [this, value](int64_t low, int64_t high, bool is_signed) {
    ed_FVALUE->hide();
    ed_IVALUE->show();
    ed_IVALUE->SetRange(low, high);
    // The same bits read differently: 0xFFFFFFFF shows as -1 for a signed port and as 4294967295
    // for an unsigned one.
    ed_IVALUE->SetValue(is_signed ? static_cast<int64_t>(static_cast<int32_t>(value)) : int64_t{value});
  };
  // Relies on the percent types being consecutive in the enum, as btn_EDITClick does.
  if (type >= KMT_SET_PERCENT && type <= KMT_DECREMENT_PERCENT) {
    integer(0, 100, false);
  } else if (type == KMT_SELECT_BANK || type == KMT_SELECT_PRESET) {
    integer(0, 9, false);
  } else if (type == KMT_SEND_NOTE) {
    integer(0, 127, false);
  } else if (IsValueType(type) && port) {
    if (port->IsReal()) {
      ed_IVALUE->hide();
      ed_FVALUE->show();
      ed_FVALUE->SetRange(port->lower.AsFloat(), port->upper.AsFloat());
      ed_FVALUE->SetValue(kd::ControlValue::FromBits(value).AsFloat());
    } else {
      const auto [low, high] = IntegerRange(*port);
      integer(low, high, port->IsSigned());
    }
  }
}

void TZNGUI_KBDMapper::EnableValueFor(const TMod_CPORT* port) {
  if (!port) return;
  // A newly picked port starts at its lower limit, which lies in range whatever the port. This
  // call also decides which field is visible, so enabling follows it.
  ShowValueFor(static_cast<uint32_t>(combo_MAP_TYPE->currentIndex()), port,
               port->IsReal() ? port->lower.Bits() : port->lower.Bits());
  (port->IsReal() ? static_cast<QWidget*>(ed_FVALUE) : static_cast<QWidget*>(ed_IVALUE))->setEnabled(true);
}

void TZNGUI_KBDMapper::btn_NEWClick() {
  combo_MAP_TYPE->setEnabled(true);
  combo_MAP_TYPE->setCurrentIndex(-1);
  // The focus moves to the list before this button is disabled, so Qt does not hand it to another
  // field. OK stays off until a type is chosen.
  combo_MAP_TYPE->setFocus();
  btn_NEW->setEnabled(false);
  btn_CANCEL->setEnabled(true);
  BeginEditing();
}

// Opens an existing mapping for change, enabling just the fields its type uses. OK is available at
// once, as the mapping is already complete.
void TZNGUI_KBDMapper::btn_EDITClick() {
  const KEY_MAPPING* mapping = SelectedMapping();
  if (!mapping || mapping->fixed) return;
  combo_MAP_TYPE->setEnabled(true);
  combo_MAP_TYPE->setFocus();
  btn_OK->setEnabled(true);
  btn_CANCEL->setEnabled(true);
  btn_DELETE->setEnabled(false);
  btn_NEW->setEnabled(false);
  BeginEditing();
  // Copied so that OK writes the same module and target again when the user picks no others.
  edited_module_ = mapping->module;
  edited_port_ = mapping->target;
  const uint32_t type = mapping->type;
  if (type == KMT_SUBMAP) combo_SUBMAP_TYPE->setEnabled(true);
  if (type == KMT_SELECT_MODULE) btn_SEL_MODULE->setEnabled(true);
  if (type == KMT_SELECT_PORT || type >= KMT_SEND_NOTE) btn_SEL_CPORT->setEnabled(true);
  if ((type >= KMT_SELECT_BANK && type <= KMT_SEND_NOTE) ||
      (type >= KMT_SET_PERCENT && type <= KMT_DECREMENT_PERCENT)) {
    ed_IVALUE->setEnabled(true);
  }
  if (IsValueType(type) && edited_port_) {
    (edited_port_->IsReal() ? static_cast<QWidget*>(ed_FVALUE) : static_cast<QWidget*>(ed_IVALUE))
        ->setEnabled(true);
  }
}

void TZNGUI_KBDMapper::combo_MAP_TYPEChange() {
  const int type = combo_MAP_TYPE->currentIndex();
  if (type < 0) return;
  // A new type drops the old target, module and value; the cases below then enable only what the
  // type needs. OK waits where a kind, module or port must still be chosen.
  ResetEditor();
  edited_module_ = nullptr;
  edited_port_ = nullptr;
  const auto integer = [this](int64_t low, int64_t high, int64_t value) {
    ed_FVALUE->hide();
    ed_IVALUE->show();
    ed_IVALUE->setEnabled(true);
    ed_IVALUE->SetRange(low, high);
    ed_IVALUE->SetValue(value);
  };
  // Only shown to the user: btn_OKClick stores edited_port_, which stays null until a port is
  // picked, and never reads this text.
  const QString follow = "(leave blank to follow control focus)";
  switch (type) {
    case KMT_SUBMAP:
      combo_SUBMAP_TYPE->setEnabled(true);
      btn_OK->setEnabled(false);
      break;
    case KMT_SELECT_MODULE:
      btn_SEL_MODULE->setEnabled(true);
      ShowFieldText(ed_MODULE, "Please select a module...");
      btn_OK->setEnabled(false);
      break;
    case KMT_SELECT_PORT:
    case KMT_SET_VALUE:
    case KMT_INCREMENT_VALUE:
    case KMT_DECREMENT_VALUE:
      btn_SEL_CPORT->setEnabled(true);
      ShowFieldText(ed_CPORT, "Please select a port...");
      btn_OK->setEnabled(false);
      break;
    case KMT_SELECT_BANK:
    case KMT_SELECT_PRESET:
      integer(0, 9, 0);
      btn_OK->setEnabled(true);
      break;
    case KMT_NEXT_PRESET:
    case KMT_PREVIOUS_PRESET:
      btn_OK->setEnabled(true);
      break;
    case KMT_SEND_NOTE:
      integer(0, 127, 64);
      btn_SEL_CPORT->setEnabled(true);
      ShowFieldText(ed_CPORT, follow);
      btn_OK->setEnabled(true);
      break;
    case KMT_SET_PERCENT:
    case KMT_INCREMENT_PERCENT:
    case KMT_DECREMENT_PERCENT:
      integer(0, 100, 1);
      btn_SEL_CPORT->setEnabled(true);
      ShowFieldText(ed_CPORT, follow);
      btn_OK->setEnabled(true);
      break;
    default:
      btn_SEL_CPORT->setEnabled(true);
      ShowFieldText(ed_CPORT, follow);
      btn_OK->setEnabled(true);
      break;
  }
}

void TZNGUI_KBDMapper::combo_SUBMAP_TYPEChange() {
  btn_SEL_MODULE->setEnabled(false);
  btn_OK->setEnabled(combo_SUBMAP_TYPE->currentIndex() >= 0);
}

void TZNGUI_KBDMapper::btn_SEL_CPORTClick() {
  const int type = combo_MAP_TYPE->currentIndex();
  // Each group of mapping types asks the picker with flags of its own, passed as both arguments.
  const uint32_t flags = type == KMT_SELECT_PORT ? 0xCE : type == KMT_SEND_NOTE ? 0x8 : 0xC6;
  const PickedEntry picked = core_(kd::CCB_PICK_PORT, flags, flags);
  TMod_CPORT* port = nullptr;
  // The variant holds one alternative at a time, so at most one of these tests sets the port.
  // Anything else, or a null pick, leaves the edit untouched.
  if (auto* const* control = std::get_if<TMod_CPORT*>(&picked)) port = *control;
  if (auto* const* presets = std::get_if<TMod_PRESETS*>(&picked)) port = *presets;
  if (auto* const* note = std::get_if<TMod_NPORT*>(&picked)) port = *note;
  if (!port) return;
  edited_port_ = port;
  ShowFieldText(ed_CPORT, QString::fromStdString(port->name));
  btn_OK->setEnabled(true);
  // The module follows from the port. When none is found the field shows the program's name and
  // edited_module_ stays null.
  edited_module_ = core_(kd::CCB_FIND_MODULE_BY_PORT, *port);
  ShowFieldText(ed_MODULE,
                edited_module_ ? QString::fromStdString(edited_module_->identity.name) : "Korvanda");
  if (IsValueType(static_cast<uint32_t>(type))) EnableValueFor(port);
}

void TZNGUI_KBDMapper::btn_SEL_MODULEClick() {
  const PickedEntry picked = core_(kd::CCB_PICK_PORT, 1u, 1u);
  auto* const* module = std::get_if<TModule*>(&picked);
  // The outer test covers an answer of another kind, the inner one a null module.
  if (!module || !*module) return;
  edited_module_ = *module;
  ShowFieldText(ed_MODULE, QString::fromStdString(edited_module_->identity.name));
  btn_OK->setEnabled(true);
}

void TZNGUI_KBDMapper::DeleteSelected(bool from_button) {
  const KEY_MAPPING* mapping = SelectedMapping();
  if (!mapping) return;
  // Anything but 0 means the mapping was kept, so the selection and editor stay too. After a 0 the
  // mapping pointer must not be used again.
  if (mapper_.DeleteMappingWithSubMap(*mapping) != 0) return;
  if (from_button) {
    // ClearSelection empties selected_, so the key is copied first.
    const KeyPosition key = selected_;
    ClearSelection();
    mapper_.SetCell(key, mapper_.Cell(key));
    vkey_map->update();
  }
}

void TZNGUI_KBDMapper::btn_DELETEClick() { DeleteSelected(true); }

// Replaces the key's mapping with one built from the editor. The old one is deleted first, and if
// that is refused the edit stays open with nothing written. The new mapping is then filled, stored
// in the shown map and passed to the mapper for the key's cell.
void TZNGUI_KBDMapper::btn_OKClick() {
  if (!shown_ || selected_.IsNone() || combo_MAP_TYPE->currentIndex() < 0) return;
  const KeyPosition key = selected_;
  // The key's mapping goes first; a sub-map that its owner keeps when the user refuses stays with it.
  if (const KEY_MAPPING* old = SelectedMapping()) {
    if (mapper_.DeleteMappingWithSubMap(*old) != 0) return;
  }
  auto mapping = std::make_unique<KEY_MAPPING>();
  mapping->type = static_cast<uint32_t>(combo_MAP_TYPE->currentIndex());
  // The integer field is the starting point; sub-maps, real and signed ports and the toggle type
  // replace it below.
  mapping->value = static_cast<uint32_t>(ed_IVALUE->Value());
  mapping->target = edited_port_;
  mapping->module = edited_module_;
  if (mapping->type == KMT_SUBMAP) {
    TZN_KBDMap* submap = mapper_.AddKeyMap(static_cast<uint32_t>(combo_SUBMAP_TYPE->currentIndex()) + 1);
    submap->parent = shown_;
    // The sub-map points back at the mapping. Moving the unique_ptr into the slot later does not
    // move the object, so this address stays good.
    submap->parentKey = mapping.get();
    mapping->submap = submap;
    mapping->target = nullptr;
    mapping->module = nullptr;
    mapping->value = submap->id;
  } else if (IsValueType(mapping->type) && edited_port_ && edited_port_->IsReal()) {
    // Stored as the float's bits, not as a rounded number: 0.5 becomes 0x3F000000, which
    // ShowValueFor turns back into 0.5.
    mapping->value = kd::ControlValue::FromFloat(static_cast<float>(ed_FVALUE->Value())).Bits();
  } else if (IsValueType(mapping->type) && edited_port_ && edited_port_->IsSigned()) {
    mapping->value = kd::ControlValue::FromInt(static_cast<int32_t>(ed_IVALUE->Value())).Bits();
  } else if (mapping->type == KMT_TOGGLE) {
    mapping->value = 0;
  }
  shown_->slots[key.Slot()] = std::move(mapping);
  // Read back through the map because the local pointer is empty after the move.
  mapper_.SetKeyCell(key, shown_->At(key));
  ClearSelection();
  vkey_map->update();
}

void TZNGUI_KBDMapper::btn_CANCELClick() {
  btn_OK->setEnabled(false);
  // Nothing reaches the map before OK, so clearing the selection is enough to drop the edit.
  ClearSelection();
}

void TZNGUI_KBDMapper::btn_SUBMAP_PARENTClick() {
  // Only asks the core for the parent map; shown_ is not changed here but in ShowMap.
  if (shown_ && shown_->parent) core_(kd::CCB_SET_KBD_MAP, shown_->parent);
}
