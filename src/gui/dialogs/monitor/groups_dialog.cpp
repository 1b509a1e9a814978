/*
 * Edits named groups of hook slots, for monitoring or for recording, on a private copy of the
 * target's groups. Given a slot, the dialog instead asks which group to add that slot to.
 * `working_` owns the groups, and each list row carries the address of its group, which is how
 * selection, renaming and deletion find their way back from a row. Adding, copying or deleting a
 * group rebuilds the whole list, so rows do not survive those steps but group addresses do.
 * Closing the dialog changes nothing in the target: CommitGroups is a separate call that hands the
 * copy over.
 */
#include "gui/dialogs/monitor/groups_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "framework/module.h"
#include "gui/dialogs/liveset/help_memo.h"

const TAP_GROUPS_DIALOG kMonitorGroupsDialog{
    " - Monitor Groups", "New monitor group...", "MHS",
    "You need to create monitor groups if you want to change the monitor \n"
    "source using a controller (MIDI, keyboard...)\n"
    "\n"
    "Each group can contain one or many monitor hook slots, meaning it's \n"
    "possible to monitor multiple sources at the same time and switch \n"
    "between groups on the fly.\n"
    "\n"
    "Once your groups are created, just create a mapping for the \"Monitor \n"
    "Group\" global application control port."};

// The constructor recognises the record kind by the address of this object, so callers have to
// pass this very object; a copy with the same texts would be treated as the monitor kind.
const TAP_GROUPS_DIALOG kRecordGroupsDialog{
    " - Record Groups", "New record group...", "RHS",
    "You need to create record groups if you want to change the recording \n"
    "source(s) using a controller (MIDI, keyboard...) or if you want to \n"
    "record more than one source at once.\n"
    "\n"
    "Each group can contain one or many record hook slots. Switching \n"
    "groups on the fly is possible but will end any pending recording.\n"
    "\n"
    "Once your groups are created, just create a mapping for the \"Record \n"
    "Group\" global application control port."};

namespace {

// Used in both lists: a group row keeps its group's address under it, a contents row its slot's
// address in column 0.
constexpr int kGroupRole = Qt::UserRole;
constexpr uint32_t kAlreadyFlags = MBF_ICON_INFORMATION | MBF_OK;
constexpr uint32_t kConfirmFlags = MBF_ICON_QUESTION | MBF_YES_NO | MBF_DEFAULT_2;

// The constructor has to write ::Button, because inside the class the member function of the same
// name hides this one.
QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would then take
  // Enter as a click; here keyPressEvent decides what Enter does.
  button->setAutoDefault(false);
  return button;
}

QString ListStyle() {
  return QStringLiteral("background: black; color: silver; font-family: 'DejaVu Sans Mono'; font-size: 8pt;");
}

}  // namespace

// A non-null `slot` selects the mode that only picks a group: the title changes, the add and
// remove buttons are hidden, and Confirm puts the slot into the chosen group.
TZNGUI_TapGroups::TZNGUI_TapGroups(const TAP_GROUPS_DIALOG& kind, kd::audio::HookSources& target,
                                   const kd::CoreCallback& core, MONITOR_HOOK_SLOT* slot, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      kind_(kind),
      target_(target),
      core_(core),
      slot_(slot),
      list_GROUPS(new QListWidget(this)),
      list_GROUP_CONTENTS(new QTreeWidget(this)),
      btn_NEW_GROUP(::Button("btn_NEW_GROUP", "New", this)),
      btn_RENAME_GROUP(::Button("btn_RENAME_GROUP", "Rename", this)),
      btn_COPY_GROUP(::Button("btn_COPY_GROUP", "Copy", this)),
      btn_DELETE_GROUP(::Button("btn_DELETE_GROUP", "Delete", this)),
      btn_ADD_MHS(::Button("btn_ADD_MHS", "Add...", this)),
      btn_REMOVE_MHS(::Button("btn_REMOVE_MHS", "Remove", this)),
      btn_OK(::Button("btn_OK", "Ok", this)),
      btn_CANCEL(::Button("btn_CANCEL", "Cancel", this)) {
  setWindowTitle(slot_ ? QStringLiteral("...then select a group to add the slot into")
                       : QStringLiteral("Korvanda") + QString::fromLatin1(kind_.title));
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  // A tool window of a fixed size: nothing to maximise or stretch.
  setFixedSize(365, 502);

  QPlainTextEdit* help = LiveSetHelpMemo(this, QRect(7, 13, 350, 128), kind_.help, true);
  help->setObjectName(QStringLiteral("memo_HELP"));
  help->setFixedHeight(128);

  list_GROUPS->setStyleSheet(ListStyle());
  // Rows are sorted by name, so a row number says nothing about a group's position in `working_`;
  // RowOf searches by address for that reason.
  list_GROUPS->setSortingEnabled(true);
  // No click or key opens the editor; renaming starts only in StartRename.
  list_GROUPS->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_GROUPS->setMinimumHeight(97);
  list_GROUP_CONTENTS->setStyleSheet(ListStyle());
  list_GROUP_CONTENTS->setColumnCount(3);
  list_GROUP_CONTENTS->setHeaderHidden(true);
  list_GROUP_CONTENTS->setRootIsDecorated(false);
  list_GROUP_CONTENTS->setSortingEnabled(true);
  list_GROUP_CONTENTS->sortByColumn(0, Qt::AscendingOrder);
  list_GROUP_CONTENTS->setColumnWidth(0, 225);
  list_GROUP_CONTENTS->setColumnWidth(1, 80);
  list_GROUP_CONTENTS->setMinimumHeight(160);
  list_GROUP_CONTENTS->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_GROUP_CONTENTS->header()->setStretchLastSection(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 8, 5, 5);
  layout->addWidget(help);
  // Puts the stretch before the third button, which splits four buttons into a left and a right
  // pair: New and Rename, then Copy and Delete.
  auto row = [&](std::initializer_list<QPushButton*> buttons) {
    auto* line = new QHBoxLayout;
    int i = 0;
    for (QPushButton* button : buttons) {
      if (i++ == 2) line->addStretch();
      line->addWidget(button);
    }
    return line;
  };
  layout->addLayout(row({btn_NEW_GROUP, btn_RENAME_GROUP, btn_COPY_GROUP, btn_DELETE_GROUP}));
  layout->addWidget(new QLabel(QStringLiteral("Groups"), this));
  layout->addWidget(list_GROUPS, 1);
  auto* headings = new QHBoxLayout;
  auto* module_heading = new QLabel(QStringLiteral("Module"), this);
  module_heading->setFixedWidth(225);
  auto* slot_heading = new QLabel(QString::fromLatin1(kind_.slot_column), this);
  slot_heading->setFixedWidth(80);
  headings->addWidget(module_heading);
  headings->addWidget(slot_heading);
  headings->addWidget(new QLabel(QStringLiteral("Type"), this), 1);
  layout->addLayout(headings);
  layout->addWidget(list_GROUP_CONTENTS, 2);
  layout->addLayout(row({btn_ADD_MHS, btn_REMOVE_MHS, btn_OK, btn_CANCEL}));
  const std::initializer_list<QWidget*> tab_order{
      list_GROUPS, btn_NEW_GROUP,  btn_RENAME_GROUP, btn_COPY_GROUP, btn_DELETE_GROUP,
      btn_ADD_MHS, btn_REMOVE_MHS, btn_OK,           btn_CANCEL,     list_GROUP_CONTENTS,
      help};
  // Links each widget to the next one and stops one short of the end, since the last has no
  // successor.
  for (auto it = tab_order.begin(); it + 1 != tab_order.end(); ++it) setTabOrder(*it, *(it + 1));

  // New and Cancel stay usable from the start; the others wait for a selection.
  for (QPushButton* button :
       {btn_RENAME_GROUP, btn_COPY_GROUP, btn_DELETE_GROUP, btn_ADD_MHS, btn_REMOVE_MHS, btn_OK})
    button->setEnabled(false);
  if (slot_) {
    btn_ADD_MHS->hide();
    btn_REMOVE_MHS->hide();
  }

  for (const auto& group : target_.Groups()) {
    auto copy = std::make_unique<kd::audio::HOOK_GROUP>();
    copy->name = group->name;
    // The groups are copied but the slots are shared, as bare pointers. Empty entries are left
    // out, so positions in the copy can differ from those in the target's group.
    for (MONITOR_HOOK_SLOT* entry : group->slots)
      if (entry) copy->slots.push_back(entry);
    working_.push_back(std::move(copy));
  }
  // Done before the signals are connected, so the first fill reaches none of the handlers.
  FillGroupList();

  pick_slot = [this]() -> MONITOR_HOOK_SLOT* {
    // The record groups take a record tap point, the monitor groups a monitor one.
    const PickedEntry picked =
        &kind_ == &kRecordGroupsDialog ? core_(kd::CCB_PICK_HOOK_LIST) : core_(kd::CCB_PICK_HOOK_SLOT);
    // get_if gives null when the answer holds something other than a slot; that counts as nothing
    // picked.
    MONITOR_HOOK_SLOT* const* chosen = std::get_if<MONITOR_HOOK_SLOT*>(&picked);
    return chosen ? *chosen : nullptr;
  };
  connect(list_GROUPS, &QListWidget::itemSelectionChanged, this, [this] { GroupSelectionChanged(); });
  // Qt sends itemChanged for changes made by code as well, flag changes included; `filling_` tells
  // those from the user's edits.
  connect(list_GROUPS, &QListWidget::itemChanged, this, [this](QListWidgetItem* row) { GroupRenamed(row); });
  connect(list_GROUP_CONTENTS, &QTreeWidget::itemSelectionChanged, this,
          [this] { btn_REMOVE_MHS->setEnabled(!slot_ && !list_GROUP_CONTENTS->selectedItems().isEmpty()); });
  connect(btn_NEW_GROUP, &QPushButton::clicked, this, [this] { NewGroup(); });
  connect(btn_RENAME_GROUP, &QPushButton::clicked, this, [this] {
    // A row can be current without being selected, so both are checked.
    if (QListWidgetItem* row = list_GROUPS->currentItem(); row && row->isSelected()) StartRename(row);
  });
  connect(btn_COPY_GROUP, &QPushButton::clicked, this, [this] { CopyGroup(); });
  connect(btn_DELETE_GROUP, &QPushButton::clicked, this, [this] { DeleteGroup(); });
  connect(btn_ADD_MHS, &QPushButton::clicked, this, [this] { AddSlot(); });
  connect(btn_REMOVE_MHS, &QPushButton::clicked, this, [this] { RemoveSlot(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { Confirm(); });
  // OK ends with 1 and Cancel with 2, while QDialog's own reject gives 0. A caller therefore has
  // to compare with 1; testing for non-zero would take Cancel for OK.
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { done(2); });
}

TZNGUI_TapGroups::~TZNGUI_TapGroups() = default;

// The text of the "Type" column; an unknown kind leaves the cell empty.
const char* TZNGUI_TapGroups::TypeCode(uint32_t kind) {
  switch (kind) {
    case HOOK_INPUTS:
      return "PPL";
    case HOOK_OUTPUTS:
      return "APL";
    case HOOK_CUSTOM:
      return "INT";
    default:
      return "";
  }
}

QPushButton& TZNGUI_TapGroups::Button(const char* name) const {
  for (QPushButton* button : {btn_NEW_GROUP, btn_RENAME_GROUP, btn_COPY_GROUP, btn_DELETE_GROUP, btn_ADD_MHS,
                              btn_REMOVE_MHS, btn_OK, btn_CANCEL})
    if (button->objectName() == QLatin1String(name)) return *button;
  // A reference cannot be null, so a name that matches no button yields btn_CANCEL.
  return *btn_CANCEL;
}

int TZNGUI_TapGroups::Ask(uint32_t flags, const char* text, const char* caption) {
  MESSAGE_BOX_PARAMS box;
  box.Text = text;
  box.Caption = caption;
  box.Flags = flags;
  // The answer is read as soon as this call returns, so the question has to be settled within it.
  core_(kd::CCB_NOTIFY, box);
  return box.Answer;
}

// The result points into `working_` and is valid only until that group is deleted or the groups
// are committed.
kd::audio::HOOK_GROUP* TZNGUI_TapGroups::SelectedGroup() const {
  const QList<QListWidgetItem*> rows = list_GROUPS->selectedItems();
  if (rows.isEmpty()) return nullptr;
  return static_cast<kd::audio::HOOK_GROUP*>(rows[0]->data(kGroupRole).value<void*>());
}

// Compares addresses because names need not be unique: CopyGroup leaves two groups with the same
// one.
QListWidgetItem* TZNGUI_TapGroups::RowOf(const kd::audio::HOOK_GROUP* group) const {
  for (int i = 0; i < list_GROUPS->count(); ++i)
    if (list_GROUPS->item(i)->data(kGroupRole).value<void*>() == group) return list_GROUPS->item(i);
  return nullptr;
}

void TZNGUI_TapGroups::FillGroupList() {
  filling_ = true;
  // Deletes every row and with them the selection, so callers look up their row again by group
  // address and select it.
  list_GROUPS->clear();
  for (const auto& group : working_) {
    auto* row = new QListWidgetItem(QString::fromStdString(group->name));
    row->setData(kGroupRole, QVariant::fromValue(static_cast<void*>(group.get())));
    list_GROUPS->addItem(row);
  }
  filling_ = false;
}

void TZNGUI_TapGroups::FillSlotList() {
  list_GROUP_CONTENTS->clear();
  const kd::audio::HOOK_GROUP* group = SelectedGroup();
  if (!group) return;
  for (const MONITOR_HOOK_SLOT* slot : group->slots) {
    if (!slot) continue;
    // A slot without a module is still listed, with an empty first column.
    auto* row = new QTreeWidgetItem(
        {QString::fromStdString(slot->module ? slot->module->identity.name : std::string()),
         QString::fromStdString(slot->name), QString::fromLatin1(TypeCode(slot->kind))});
    // The const is cast away only to fit the void pointer; RemoveSlot reads it back from the same
    // column to know which slot to erase.
    row->setData(0, kGroupRole,
                 QVariant::fromValue(static_cast<void*>(const_cast<MONITOR_HOOK_SLOT*>(slot))));
    list_GROUP_CONTENTS->addTopLevelItem(row);
  }
}

void TZNGUI_TapGroups::GroupSelectionChanged() {
  const bool selected = SelectedGroup() != nullptr;
  // Once enabled, OK stays enabled when a later deletion leaves nothing selected, so an emptied
  // list can still be confirmed. The next line makes the exception: adding a given slot needs a
  // selected group.
  if (selected) btn_OK->setEnabled(true);
  if (!selected && slot_) btn_OK->setEnabled(false);
  for (QPushButton* button : {btn_COPY_GROUP, btn_RENAME_GROUP, btn_DELETE_GROUP})
    button->setEnabled(selected);
  btn_ADD_MHS->setEnabled(selected && !slot_);
  // The contents are refilled just below with no row selected, so there is nothing to remove yet.
  btn_REMOVE_MHS->setEnabled(false);
  FillSlotList();
  rename_allowed_ = false;
}

void TZNGUI_TapGroups::StartRename(QListWidgetItem* row) {
  list_GROUPS->setFocus();
  // Has to come before `rename_allowed_` is set: a change of row runs GroupSelectionChanged, which
  // clears that flag, and the typed name would then be ignored.
  list_GROUPS->setCurrentItem(row);
  rename_allowed_ = true;
  // Changing the flags sends itemChanged. Without the guard, GroupRenamed would at once take the
  // editable flag and the permission away again.
  filling_ = true;
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  filling_ = false;
  list_GROUPS->editItem(row);
}

// Runs when the user has finished editing a row. The text is taken only if it is not empty and
// StartRename allowed it; then the row is rewritten from the group's name, so clearing "Drums"
// brings "Drums" back.
void TZNGUI_TapGroups::GroupRenamed(QListWidgetItem* row) {
  if (filling_ || !row) return;
  auto* group = static_cast<kd::audio::HOOK_GROUP*>(row->data(kGroupRole).value<void*>());
  // The flag and text changes below would otherwise call this handler again from within itself.
  filling_ = true;
  row->setFlags(row->flags() & ~Qt::ItemIsEditable);
  const QString text = row->text();
  if (group && !text.isEmpty() && rename_allowed_) group->name = text.toStdString();
  if (group) row->setText(QString::fromStdString(group->name));  // an empty name keeps the old one
  filling_ = false;
  rename_allowed_ = false;
  list_GROUPS->setFocus();
}

void TZNGUI_TapGroups::NewGroup() {
  auto group = std::make_unique<kd::audio::HOOK_GROUP>();
  group->name = kind_.new_group_name;
  // The address is noted before the pointer is moved into `working_`; it finds the new row after
  // the refill. The group is already in the working copy, so it stays even if the rename is
  // abandoned.
  const kd::audio::HOOK_GROUP* added = group.get();
  working_.push_back(std::move(group));
  FillGroupList();
  QListWidgetItem* row = RowOf(added);
  row->setSelected(true);
  StartRename(row);
}

void TZNGUI_TapGroups::CopyGroup() {
  const kd::audio::HOOK_GROUP* group = SelectedGroup();
  if (!group) return;
  // Copies the name and the slot pointers. If the vector grows, only its unique_ptrs move, so the
  // addresses held elsewhere stay good.
  working_.push_back(std::make_unique<kd::audio::HOOK_GROUP>(*group));
  const kd::audio::HOOK_GROUP* copy = working_.back().get();
  FillGroupList();
  list_GROUPS->setFocus();
  if (QListWidgetItem* row = RowOf(copy)) list_GROUPS->setCurrentItem(row);
}

void TZNGUI_TapGroups::DeleteGroup() {
  const kd::audio::HOOK_GROUP* group = SelectedGroup();
  if (!group) return;
  // Taken before the refill, which destroys the rows. Afterwards the row above is selected:
  // deleting row 2 selects row 1, and deleting row 0 selects the new row 0.
  const int at = list_GROUPS->row(RowOf(group));
  std::erase_if(working_, [group](const auto& entry) { return entry.get() == group; });
  FillGroupList();
  if (list_GROUPS->count() > 0) {
    list_GROUPS->setCurrentRow(std::max(at - 1, 0));
    list_GROUPS->setFocus();
  } else {
    // With no row left to select, the handler is called directly to disable the buttons and empty
    // the contents list.
    GroupSelectionChanged();
  }
}

void TZNGUI_TapGroups::AddSlot() {
  kd::audio::HOOK_GROUP* group = SelectedGroup();
  if (!group || slot_) return;
  // The dialog is out of the way while the slot is picked, and is back before the pick is
  // examined, so the message below appears over it.
  hide();
  MONITOR_HOOK_SLOT* picked = pick_slot ? pick_slot() : nullptr;
  show();
  if (!picked) return;
  // A slot may be in several groups but is added only once to each.
  if (std::find(group->slots.begin(), group->slots.end(), picked) != group->slots.end()) {
    Ask(kAlreadyFlags, "This slot is already in group!", "Slot already in group");
    return;
  }
  group->slots.push_back(picked);
  FillSlotList();
}

void TZNGUI_TapGroups::RemoveSlot() {
  kd::audio::HOOK_GROUP* group = SelectedGroup();
  const QList<QTreeWidgetItem*> rows = list_GROUP_CONTENTS->selectedItems();
  if (!group || rows.isEmpty()) return;
  if (Ask(kConfirmFlags, "Remove this slot from the group?", "Confirmation") != MBA_YES) return;
  auto* slot = static_cast<MONITOR_HOOK_SLOT*>(rows[0]->data(0, kGroupRole).value<void*>());
  // Removes every entry equal to the slot, so duplicates taken over from the target go together.
  std::erase(group->slots, slot);
  FillSlotList();
}

void TZNGUI_TapGroups::Confirm() {
  if (slot_) {
    kd::audio::HOOK_GROUP* group = SelectedGroup();
    if (!group) return;
    if (std::find(group->slots.begin(), group->slots.end(), slot_) != group->slots.end()) {
      Ask(kAlreadyFlags, "This slot is already in group!", "Slot already in group");
      // The dialog stays open, so the user can choose another group or cancel.
      return;
    }
    group->slots.push_back(slot_);
  }
  done(1);
}

// With OK disabled, Enter is swallowed and does nothing. Escape ends with 2, like the Cancel
// button, instead of QDialog's 0.
void TZNGUI_TapGroups::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (btn_OK->isEnabled()) Confirm();
      return;
    case Qt::Key_Escape:
      if (btn_CANCEL->isEnabled()) done(2);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// Meant for one call after the dialog was confirmed: it gives `working_` away, so a second call
// would pass an empty set, and the rows still shown carry addresses this dialog no longer owns.
// The target receives two callables, one that asks whether the engine is running and one that
// blocks the calling thread for 100 ms.
void TZNGUI_TapGroups::CommitGroups() {
  target_.ReplaceGroups(
      std::move(working_), [this] { return core_(kd::CCB_IS_ENGINE_RUNNING); },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  working_.clear();
}
