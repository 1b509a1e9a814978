/*
 * Edits a private copy of a live-set in a modal dialog. Removing and moving entries happen here:
 * the handler changes the copy, RefreshList rebuilds the rows from it and SelectRow puts the
 * selection back. Commands that need more than the copy, such as adding a file, editing one,
 * switching or saving, end the modal run with a result code that names the request. The row
 * buttons are kept in step with the selection by list_LIVE_FILESSelectItem, and the handlers check
 * the selection again before they act.
 */
#include "gui/dialogs/liveset/liveset_manager.h"

#include <QHeaderView>

#include "core/liveset/document_set.h"
#include "gui/dialogs/liveset/help_memo.h"
#include "gui/forms/form_style.h"

namespace {

// The blank before a newline matters: LiveSetHelpMemo joins such lines, and one without it would
// break at that place.
constexpr const char* kHelp =
    "Live-sets are a collection of individual live files. By grouping files together it \n"
    "is possible to have a completely different patch, samples and mappings \n"
    "configuration per song during a concert, and to switch easily between them. \n"
    "\n"
    "This way each document can use all CPU and RAM resources without \n"
    "interfering with the others.";

QPushButton* Button(const char* caption, QWidget* parent, int x, int y, int width, int height) {
  auto* button = new QPushButton(kd::forms::LiteralAmpersands(QString::fromUtf8(caption)), parent);
  button->setGeometry(x, y, width, height);
  // No button claims Enter for itself; the key is left to ReturnPressed, which saves.
  button->setAutoDefault(false);
  return button;
}

QFrame* Bevel(QWidget* parent, int x, int y, int width, int height) {
  auto* bevel = new QFrame(parent);
  bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  bevel->setGeometry(x, y, width, height);
  // The bevel is a sibling of the buttons it surrounds, not their parent. At the bottom of the
  // stack it neither covers them nor takes their clicks.
  bevel->lower();
  return bevel;
}

}  // namespace

// Works on its own copy, so Cancel needs no undo: the set passed in is const and is not changed by
// the edits made here. RefreshList comes last because it uses both the list and the row buttons.
TZNGUI_LivesetManager::TZNGUI_LivesetManager(const TZN_DocumentSet& set)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint),
      copy_(std::make_unique<TZN_DocumentSet>(set)) {
  setObjectName(QStringLiteral("ZNGUI_LivesetManager"));
  setWindowTitle(QStringLiteral("Live-set Manager - ") + QString::fromStdString(LiveSetFileName(set.path)));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(398, 441);

  memo_HELP = LiveSetHelpMemo(this, QRect(7, 13, 380, 82), kHelp, true);

  lbl_INFO = kd::forms::PlainLabel(
      QStringLiteral("You can swith documents using the \"Switch to\" button below or by defining unified "
                     "mappings."),
      this);
  lbl_INFO->setGeometry(11, 105, 267, 26);
  lbl_INFO->setWordWrap(true);
  btn_MAPPINGS = Button("Edit mappings...", this, 292, 106, 100, 25);

  bvl_TOPBORDER = Bevel(this, 5, 147, 390, 24);
  btn_ADD = Button("Add...", this, 7, 149, 60, 20);
  btn_EDIT = Button("Edit...", this, 71, 149, 60, 20);
  btn_REMOVE = Button("Remove", this, 135, 149, 60, 20);
  // The last three close up a little so that "Move down" has room for its caption.
  btn_SWITCH = Button("Switch to", this, 201, 149, 60, 20);
  btn_UP = Button("Move up", this, 264, 149, 60, 20);
  btn_DOWN = Button("Move down", this, 327, 149, 65, 20);

  list_LIVE_FILES = new QTreeWidget(this);
  list_LIVE_FILES->setGeometry(4, 174, 392, 234);
  list_LIVE_FILES->setColumnCount(3);
  list_LIVE_FILES->setHeaderLabels(
      {QStringLiteral("Index"), QStringLiteral("Live file"), QStringLiteral("Path")});
  list_LIVE_FILES->setHeaderHidden(true);
  list_LIVE_FILES->setRootIsDecorated(false);
  list_LIVE_FILES->setItemsExpandable(false);
  list_LIVE_FILES->setSelectionMode(QAbstractItemView::SingleSelection);
  list_LIVE_FILES->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_LIVE_FILES->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_LIVE_FILES->setColumnWidth(0, 30);
  list_LIVE_FILES->setColumnWidth(1, 248);
  list_LIVE_FILES->setColumnWidth(2, 100);
  // A long folder keeps both its start and its end; the whole of it is in the hint.
  list_LIVE_FILES->setTextElideMode(Qt::ElideMiddle);
  list_LIVE_FILES->header()->setMinimumSectionSize(20);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setPixelSize(11);
  list_LIVE_FILES->setFont(mono);
  QPalette black = list_LIVE_FILES->palette();
  black.setColor(QPalette::Base, Qt::black);
  black.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
  list_LIVE_FILES->setPalette(black);

  bvl_BTNBORDER = Bevel(this, 5, 412, 390, 24);
  btn_SAVE = Button("Ok (Save)", this, 160, 414, 75, 20);
  btn_SAVE_AS = Button("Save as...", this, 239, 414, 75, 20);
  btn_CANCEL = Button("Cancel", this, 318, 414, 75, 20);

  for (QPushButton* button : {btn_EDIT, btn_REMOVE, btn_SWITCH, btn_UP, btn_DOWN}) button->setEnabled(false);
  QWidget* order[] = {btn_SAVE,   btn_SAVE_AS, btn_CANCEL, btn_MAPPINGS, btn_ADD,         btn_EDIT,
                      btn_REMOVE, btn_SWITCH,  btn_UP,     btn_DOWN,     list_LIVE_FILES, memo_HELP};
  // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs, in
  // order. It starts at the save button and ends at the help text, which was created as a tab
  // stop.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(btn_SAVE, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  // "Save as" uses kModalRetry as its result, so whoever reads the result must tell it apart from
  // a plain save.
  connect(btn_SAVE_AS, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalRetry); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  connect(btn_MAPPINGS, &QPushButton::clicked, this, [this] { EndModal(kLiveSetEditMappings); });
  connect(btn_ADD, &QPushButton::clicked, this, [this] { EndModal(kLiveSetAddFile); });
  connect(btn_EDIT, &QPushButton::clicked, this, [this] { btn_EDITClick(); });
  connect(btn_REMOVE, &QPushButton::clicked, this, [this] { btn_REMOVEClick(); });
  connect(btn_SWITCH, &QPushButton::clicked, this, [this] { btn_SWITCHClick(); });
  connect(btn_UP, &QPushButton::clicked, this, [this] { btn_UPClick(); });
  connect(btn_DOWN, &QPushButton::clicked, this, [this] { btn_DOWNClick(); });
  connect(list_LIVE_FILES, &QTreeWidget::itemSelectionChanged, this, [this] { list_LIVE_FILESSelectItem(); });
  RefreshList();
}

void TZNGUI_LivesetManager::AddLiveFile(const std::string& path) {
  copy_->Add(path);
  RefreshList();
}

// The path comes first here, but the copy's Replace takes the index first.
void TZNGUI_LivesetManager::ReplaceLiveFile(const std::string& path, uint32_t n) {
  copy_->Replace(n, path);
  RefreshList();
}

// One row per entry, empty entries included ("(missing) " with no name), so that a row's position is its
// entry's index.
void TZNGUI_LivesetManager::RefreshList() {
  list_LIVE_FILES->clear();
  for (uint32_t n = 0; n < copy_->Count(); ++n) {
    const std::string& path = copy_->live_files[n];
    std::string name = LiveSetFileName(path);
    // The marks are put in front in turn, so a current entry whose file is missing reads
    // "(missing) (*) name". The first column counts from 1 while n counts from 0.
    if (n == copy_->selection) name = "(*) " + name;
    if (copy_->FileMissing(n)) name = "(missing) " + name;
    auto* row = new QTreeWidgetItem(list_LIVE_FILES);
    row->setText(0, QString::number(n + 1));
    row->setText(1, QString::fromStdString(name));
    row->setText(2, QStringLiteral("(") + QString::fromStdString(LiveSetFolder(path)) + QStringLiteral(")"));
    row->setToolTip(1, QString::fromStdString(path));
    row->setToolTip(2, QString::fromStdString(path));
  }
  // With nothing selected, clearSelection signals no change, so the handler is called directly;
  // otherwise the buttons could keep the state of a row that is gone. After each refresh the
  // selection is empty until SelectRow is called.
  list_LIVE_FILES->clearSelection();
  list_LIVE_FILESSelectItem();
}

// The list allows a single selection, so the first selected item is the only one. Its position is
// the index into live_files.
std::optional<uint32_t> TZNGUI_LivesetManager::SelectedRow() const {
  const QList<QTreeWidgetItem*> rows = list_LIVE_FILES->selectedItems();
  if (rows.isEmpty()) return std::nullopt;
  const int n = list_LIVE_FILES->indexOfTopLevelItem(rows.front());
  if (n < 0) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// Sets the row buttons for the selected entry. With three entries and the first one current,
// selecting row 0 enables only "Move down", while row 1 enables all five.
void TZNGUI_LivesetManager::list_LIVE_FILESSelectItem() {
  const std::optional<uint32_t> row = SelectedRow();
  if (!row) {
    for (QPushButton* button : {btn_EDIT, btn_REMOVE, btn_SWITCH, btn_UP, btn_DOWN})
      button->setEnabled(false);
    return;
  }
  const bool current = *row == copy_->selection;
  btn_EDIT->setEnabled(!current);
  // The last entry stays: a live-set of no entry can be neither saved nor loaded.
  btn_REMOVE->setEnabled(!current && copy_->Count() > 1);
  // When no entry is current, selection is ZN_NONE and no row counts as current: rows can be
  // edited, but there is nothing to switch from.
  btn_SWITCH->setEnabled(copy_->selection != ZN_NONE && !current);
  btn_UP->setEnabled(*row > 0);
  btn_DOWN->setEnabled(*row + 1 < copy_->Count());
}

// A row outside the list selects nothing. The focus goes to the list in either case, so the arrow
// keys work right after a button was clicked.
void TZNGUI_LivesetManager::SelectRow(uint32_t n) {
  if (QTreeWidgetItem* item = list_LIVE_FILES->topLevelItem(static_cast<int>(n))) {
    list_LIVE_FILES->setCurrentItem(item);
    item->setSelected(true);
    list_LIVE_FILES->scrollToItem(item);
  }
  list_LIVE_FILES->setFocus();
}

void TZNGUI_LivesetManager::btn_EDITClick() {
  // The row travels inside the result: row 3 ends the run with kLiveSetEditFile + 3. The values
  // from kLiveSetEditFile upwards are therefore taken, and another result code must not fall among
  // them.
  if (const auto row = SelectedRow()) EndModal(kLiveSetEditFile + *row);
}

void TZNGUI_LivesetManager::btn_SWITCHClick() {
  // Unlike the edit result, this one does not carry the row, which remains only as the list's
  // selection.
  if (SelectedRow()) EndModal(kLiveSetSwitchTo);
}

void TZNGUI_LivesetManager::btn_REMOVEClick() {
  // The row is read before RefreshList, which clears the selection. Afterwards the entry above is
  // selected: removing row 2 selects row 1, and removing row 0 selects the new first row.
  const auto row = SelectedRow();
  if (!row || !copy_->Remove(*row)) return;
  RefreshList();
  SelectRow(*row > 0 ? *row - 1 : 0);
}

// The selection follows the moved entry, so repeated clicks carry it further up: row 2 becomes row
// 1, then row 0, where the button goes off and *row - 1 cannot wrap.
void TZNGUI_LivesetManager::btn_UPClick() {
  const auto row = SelectedRow();
  if (!row || !copy_->MoveUp(*row)) return;
  RefreshList();
  SelectRow(*row - 1);
}

// The mirror of btn_UPClick: the selection moves down with the entry, and the button goes off on
// the last row.
void TZNGUI_LivesetManager::btn_DOWNClick() {
  const auto row = SelectedRow();
  if (!row || !copy_->MoveDown(*row)) return;
  RefreshList();
  SelectRow(*row + 1);
}

// Enter saves from wherever the form receives it, but only while the button is enabled, so
// disabling the button blocks the key as well. Escape and Cancel are tied in the same way.
void TZNGUI_LivesetManager::ReturnPressed() {
  if (btn_SAVE->isEnabled()) EndModal(kd::forms::kModalOk);
}

void TZNGUI_LivesetManager::EscapePressed() {
  if (btn_CANCEL->isEnabled()) EndModal(kd::forms::kModalCancel);
}
