/*
 * Builds a modal editor with a list of links above and the members of the selected link below.
 * Each row carries a raw pointer to its link or port, and the handlers go from the selected row
 * through that pointer to the data in copy_, change it there, then rebuild or adjust the rows.
 * Since programmatic changes to the lists emit the same signals as the user's, filling_ mutes the
 * handlers meanwhile, and editing_ tells the key handling that a name is being typed. Ok and
 * Cancel only end the dialog with a result; neither touches the links.
 */
#include "gui/dialogs/presets/presets_links_dialog.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "base/core_requests.h"
#include "framework/module.h"
#include "gui/console/dialog_parts.h"
#include "gui/dialogs/liveset/help_memo.h"
#include "gui/forms/alphabetical_item.h"
#include "gui/forms/form_style.h"
#include "midi/event_sequencer.h"

namespace {

constexpr const char* kHelp =
    "By linking presets ports together, changing the preset number of any \n"
    "port in the link will also change all linked ports to the same value.\n"
    "\n"
    "All linked presets ports can be changed by a single control mapping.";
constexpr const char* kNewLinkName = "New presets link...";
// Module kinds that drive other modules (automation, remote-control surfaces): never linked.
constexpr uint32_t kControllerKinds[] = {5, 6, 7};

QPushButton* Button(const char* caption, QWidget* parent, int x, int y) {
  auto* button = new QPushButton(kd::forms::LiteralAmpersands(QString::fromUtf8(caption)), parent);
  button->setGeometry(x, y, 75, 20);
  // Qt lets an auto-default button in a dialog take Return when it has the focus. With that off,
  // Return is left to ReturnPressed.
  button->setAutoDefault(false);
  return button;
}

QTreeWidget* List(QWidget* parent, QRect place, const char* column) {
  auto* list = new QTreeWidget(parent);
  list->setGeometry(place);
  list->setColumnCount(1);
  list->setHeaderLabels({QString::fromUtf8(column)});
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The lists sort themselves, so a row's position says nothing about the position of its link in
  // copy_. Rows are therefore matched by the pointer they carry, not by index.
  list->setSortingEnabled(true);
  list->sortByColumn(0, Qt::AscendingOrder);
  list->header()->setStretchLastSection(true);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setPixelSize(11);
  list->setFont(mono);
  QPalette black = list->palette();
  black.setColor(QPalette::Base, Qt::black);
  black.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
  list->setPalette(black);
  return list;
}

QLabel* Label(const char* text, QWidget* parent, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->move(x, y);
  return label;
}

}  // namespace

// copy_ is a reference to the sequencer's own copy of the links, so each edit lands there at once
// and the sequencer must outlive the dialog.
TZNGUI_PresetsLinks::TZNGUI_PresetsLinks(TZN_EventSequencer& sequencer, const kd::MasterCallback& master)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint),
      sequencer_(sequencer),
      master_(master),
      copy_(sequencer.PresetsLinks().GetPresetsLinksCopy()) {
  setObjectName(QStringLiteral("ZNGUI_PresetsLinks"));
  setWindowTitle(QStringLiteral("Korvanda - Presets Links"));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(kClientSize);

  memo_HELP = LiveSetHelpMemo(this, QRect(7, 13, 350, 60), kHelp, true);
  bvl_TOPBORDER = kd::console::Bevel(this, QRect(5, 83, 357, 24));
  btn_NEW_LINK = Button("New", this, 7, 85);
  btn_RENAME_LINK = Button("Rename", this, 86, 85);
  btn_DELETE_LINK = Button("Delete", this, 285, 85);
  lbl_GROUP = Label("Links", this, 12, 111);
  list_LINKS = List(this, QRect(4, 128, 359, 97), "Group");
  lbl_MEMBERS = Label("Members", this, 12, 229);
  list_LINK_MEMBERS = List(this, QRect(4, 246, 359, 162), "Module");
  bvl_BTNBORDER = kd::console::Bevel(this, QRect(5, 413, 357, 24));
  btn_ADD_MEMBER = Button("Add...", this, 7, 415);
  btn_REMOVE_MEMBER = Button("Remove", this, 86, 415);
  btn_OK = Button("Ok", this, 206, 415);
  btn_CANCEL = Button("Cancel", this, 285, 415);
  // These four act on a selection, and there is none yet; the selection handlers enable them
  // later.
  for (QPushButton* button : {btn_RENAME_LINK, btn_DELETE_LINK, btn_ADD_MEMBER, btn_REMOVE_MEMBER})
    button->setEnabled(false);
  QWidget* order[] = {list_LINKS,        btn_NEW_LINK, btn_RENAME_LINK, btn_DELETE_LINK,   btn_ADD_MEMBER,
                      btn_REMOVE_MEMBER, btn_OK,       btn_CANCEL,      list_LINK_MEMBERS, memo_HELP};
  // Each widget is chained to the one before it in the array, so the array's order is the tab
  // order, starting at the list of links.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  pick_port = [this] { return master_(kd::CCB_PICK_PRESETS_PORT); };
  connect(btn_NEW_LINK, &QPushButton::clicked, this, [this] { btn_NEW_LINKClick(); });
  connect(btn_RENAME_LINK, &QPushButton::clicked, this, [this] { btn_RENAME_LINKClick(); });
  connect(btn_DELETE_LINK, &QPushButton::clicked, this, [this] { btn_DELETE_LINKClick(); });
  connect(btn_ADD_MEMBER, &QPushButton::clicked, this, [this] { btn_ADD_MEMBERClick(); });
  connect(btn_REMOVE_MEMBER, &QPushButton::clicked, this, [this] { btn_REMOVE_MEMBERClick(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  connect(list_LINKS, &QTreeWidget::itemSelectionChanged, this, [this] { list_LINKSSelectItem(); });
  connect(list_LINKS, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item) { list_LINKSEdited(item); });
  // The delegate closes its editor on a commit and on a cancel alike, so the flag is cleared
  // either way.
  connect(list_LINKS->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this] { editing_ = false; });
  connect(list_LINK_MEMBERS, &QTreeWidget::itemSelectionChanged, this,
          [this] { btn_REMOVE_MEMBER->setEnabled(!list_LINK_MEMBERS->selectedItems().isEmpty()); });
  // Comes last because filling ends in the selection handler, which uses both lists and the
  // buttons.
  FillLinks();
}

// Gives null for no item, so callers can pass on an empty selection without testing it first.
CPORT_LINK* TZNGUI_PresetsLinks::LinkOf(const QTreeWidgetItem* item) {
  return item ? static_cast<CPORT_LINK*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

CPORT_LINK* TZNGUI_PresetsLinks::SelectedLink() const {
  const QList<QTreeWidgetItem*> selected = list_LINKS->selectedItems();
  return selected.isEmpty() ? nullptr : LinkOf(selected.front());
}

// Rebuilds the rows from copy_ and leaves nothing selected. The rows point at links owned by
// copy_, so a link must not be destroyed while a row still leads to it.
void TZNGUI_PresetsLinks::FillLinks() {
  filling_ = true;
  list_LINKS->clear();
  for (const auto& link : copy_) {
    auto* item = new kd::forms::AlphabeticalItem(list_LINKS);
    item->setText(0, QString::fromStdString(link->name));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(link.get())));
  }
  filling_ = false;
  // The selection signals were muted during the rebuild, so the buttons and the member list are
  // brought up to date once here.
  list_LINKSSelectItem();
}

// Shows the members of the selected link, or an empty list when no link is selected. Remove is
// switched off first, as the rebuilt rows start unselected.
void TZNGUI_PresetsLinks::FillMembers() {
  list_LINK_MEMBERS->clear();
  btn_REMOVE_MEMBER->setEnabled(false);
  const CPORT_LINK* link = SelectedLink();
  if (!link) return;
  for (const CPORT_LINK_MEMBER& member : link->members) {
    if (!member.port) continue;
    // A member whose module is no longer in the document is not listed.
    TModule* module = master_(kd::CCB_FIND_MODULE_BY_PORT, *member.port);
    if (!module) continue;
    auto* item = new kd::forms::AlphabeticalItem(list_LINK_MEMBERS);
    item->setText(0, QString::fromStdString(module->identity.name));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(member.port)));
  }
}

void TZNGUI_PresetsLinks::list_LINKSSelectItem() {
  if (filling_) return;
  const bool selected = SelectedLink() != nullptr;
  for (QPushButton* button : {btn_RENAME_LINK, btn_DELETE_LINK, btn_ADD_MEMBER}) button->setEnabled(selected);
  FillMembers();
}

// Makes the row both current and selected: the handlers read the selection, while keyboard
// movement starts from the current row.
void TZNGUI_PresetsLinks::SelectItem(QTreeWidgetItem* item) {
  if (!item) return;
  list_LINKS->setCurrentItem(item);
  item->setSelected(true);
  list_LINKS->scrollToItem(item);
  list_LINKS->setFocus();
}

// The new link goes into copy_ first, then the list is rebuilt and the rename starts on the new
// row, so the user can replace the default name right away.
void TZNGUI_PresetsLinks::btn_NEW_LINKClick() {
  std::unique_ptr<CPORT_LINK> link = sequencer_.PresetsLinks().NewPresetsLink();
  link->name = kNewLinkName;
  CPORT_LINK* added = link.get();
  copy_.push_back(std::move(link));
  FillLinks();
  // The row is found by the link's address because sorting may put it anywhere and several links
  // can bear the default name. The address taken before the move stays valid, since moving a
  // unique_ptr does not move the link.
  for (int i = 0; i < list_LINKS->topLevelItemCount(); ++i) {
    if (LinkOf(list_LINKS->topLevelItem(i)) == added) SelectItem(list_LINKS->topLevelItem(i));
  }
  btn_RENAME_LINKClick();
}

void TZNGUI_PresetsLinks::btn_RENAME_LINKClick() {
  const QList<QTreeWidgetItem*> selected = list_LINKS->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  SelectItem(item);
  // Only this command starts an edit: the list itself starts none on a click or a key.
  filling_ = true;
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  filling_ = false;
  list_LINKS->editItem(item, 0);
  editing_ = true;
}

// Runs when a typed name is committed: the text goes to the link if it is not empty and the row is
// still selected, otherwise the row gets the link's name back. The row stops being editable until
// the next rename.
void TZNGUI_PresetsLinks::list_LINKSEdited(QTreeWidgetItem* item) {
  if (filling_ || !item) return;
  CPORT_LINK* link = LinkOf(item);
  const QString text = item->text(0);
  // Both setFlags and setText below emit itemChanged, which would call this handler again from
  // within itself.
  filling_ = true;
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  if (link && !text.isEmpty() && item->isSelected()) {
    link->name = text.toStdString();
  } else if (link) {
    item->setText(0, QString::fromStdString(link->name));  // an empty name keeps the old one
  }
  filling_ = false;
  SelectItem(item);
}

void TZNGUI_PresetsLinks::btn_DELETE_LINKClick() {
  QTreeWidgetItem* item =
      list_LINKS->selectedItems().isEmpty() ? nullptr : list_LINKS->selectedItems().front();
  CPORT_LINK* link = LinkOf(item);
  if (!link) return;
  // The row number is read before the item is deleted, as it decides which neighbour gets selected
  // afterwards.
  const int row = list_LINKS->indexOfTopLevelItem(item);
  // The link's members are ports of their modules: only the link goes.
  std::erase_if(copy_, [link](const std::unique_ptr<CPORT_LINK>& held) { return held.get() == link; });
  // The link is already destroyed while its row still points at it. Deleting the row can change
  // the selection, and muting keeps the handler from following a stale pointer.
  filling_ = true;
  delete item;
  filling_ = false;
  list_LINKS->clearSelection();
  // The row above takes the selection: deleting row 3 selects row 2, and deleting row 0 selects
  // the new row 0. With no rows left the result is null and nothing is selected.
  QTreeWidgetItem* next = list_LINKS->topLevelItem(std::max(row - 1, 0));
  if (next) SelectItem(next);
  // Called directly so that the buttons and members also follow when the last link is gone and no
  // row is left to select.
  list_LINKSSelectItem();
}

// Adds the picked port to the selected link. The pick is dropped without a message when it is no
// presets port or its module is not found, and with one when the module is a controller or the
// port is already linked.
void TZNGUI_PresetsLinks::btn_ADD_MEMBERClick() {
  CPORT_LINK* link = SelectedLink();
  if (!link) return;
  // The dialog is out of sight while the user picks a port, and comes back before the result is
  // judged, so the messages below appear with it open.
  hide();
  const PickedEntry picked = pick_port ? pick_port() : PickedEntry{};
  show();
  activateWindow();
  TMod_PRESETS* port = nullptr;
  if (auto* const* presets = std::get_if<TMod_PRESETS*>(&picked)) {
    port = *presets;
  } else if (auto* const* control = std::get_if<TMod_CPORT*>(&picked)) {
    // The pick may arrive as a general port; the cast yields null for one that is not a presets
    // port.
    port = dynamic_cast<TMod_PRESETS*>(*control);
  }
  if (!port) return;
  TModule* module = master_(kd::CCB_FIND_MODULE_BY_PORT, *port);
  if (!module) return;
  if (std::find(std::begin(kControllerKinds), std::end(kControllerKinds), module->identity.kind) !=
      std::end(kControllerKinds)) {
    Ask(MBF_OK | MBF_ICON_INFORMATION,
        "Controller modules (RavoZevuziz, automation, etc..) can not be linked.", "Not linkable");
    return;
  }
  // All links are searched, the selected one included, so a port belongs to at most one link and
  // appears in it once.
  for (const auto& other : copy_) {
    if (TZN_PresetsLinks::IsPresetsLinkMember(*port, *other)) {
      Ask(MBF_OK | MBF_ICON_INFORMATION, "This port is already linked!", "Port already linked");
      return;
    }
  }
  link->members.push_back({module, port});
  FillMembers();
}

void TZNGUI_PresetsLinks::btn_REMOVE_MEMBERClick() {
  CPORT_LINK* link = SelectedLink();
  const QList<QTreeWidgetItem*> selected = list_LINK_MEMBERS->selectedItems();
  if (!link || selected.isEmpty()) return;
  const auto* port = static_cast<const TMod_CPORT*>(selected.front()->data(0, Qt::UserRole).value<void*>());
  // The question has No as its default button, and an answer other than Yes leaves the link as it
  // is.
  if (Ask(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_2, "Remove this port from the link?",
          "Confirmation") != MBA_YES)
    return;
  std::erase_if(link->members, [port](const CPORT_LINK_MEMBER& member) { return member.port == port; });
  FillMembers();
}

int32_t TZNGUI_PresetsLinks::Ask(uint32_t flags, const char* text, const char* caption) const {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = text;
  box.Caption = caption;
  // No is filled in beforehand, so a request that leaves the answer untouched counts as a refusal.
  box.Answer = MBA_NO;
  master_(kd::CCB_MESSAGE_BOX, box);
  return box.Answer;
}

bool TZNGUI_PresetsLinks::PreviewKey(QKeyEvent& key) {
  // While a name is typed in place, Return and Escape end the edit, not the dialog.
  return editing_ &&
         (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape);
}

// Ends the dialog with the same result as a click on Ok.
void TZNGUI_PresetsLinks::ReturnPressed() {
  if (btn_OK->isEnabled()) EndModal(kd::forms::kModalOk);
}

void TZNGUI_PresetsLinks::EscapePressed() {
  if (btn_CANCEL->isEnabled()) EndModal(kd::forms::kModalCancel);
}
