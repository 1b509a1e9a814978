/*
 * Shows the module catalogues as a searchable tree and hands the chosen entry to the host's create
 * callbacks. The branch builders turn catalogue entries into folders and leaves; a double click or
 * a drop leads from a leaf back to its entry, by its place in the tree first and by name
 * otherwise. Searching deletes the nodes that do not match, one typed character at a time, so the
 * tree before each character is written to a cache file and read back when that character goes.
 * search_text_ and search_depth_ record which prefix the present tree stands for.
 */
#include "gui/main/modules_tree.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "base/config.h"
#include "core/zarnow.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/main/patch_menus.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

namespace cfg = kd::config;

namespace {

// Entries with this path stay out of the tree, so the lookups skip them too; otherwise EntryOf
// would count an entry that has no leaf.
constexpr char kHidden[] = "#HIDDEN#";
constexpr int kSearchLength = 100;

// The caption of a top-level branch; empty for a kind that has none.
QString BranchCaption(uint32_t category, uint32_t kind) {
  // The caption is the branch's identity: building, lookup and a reloaded tree recognise a branch
  // by this text, so the captions have to stay distinct. For masters the category is ignored,
  // which lets BranchKind pass 0.
  if (kind == CATALOGUE_MASTER) return QStringLiteral("KD masters");
  if (kind == CATALOGUE_INTERNAL) {
    if (category == CATEGORY_SOURCE) return QStringLiteral("KD generators");
    if (category == CATEGORY_REMOTE) return QStringLiteral("KD controllers");
    return QStringLiteral("KD processors");
  }
  if (kind == CATALOGUE_PLUGIN)
    return category == CATEGORY_SOURCE ? QStringLiteral("VST instruments") : QStringLiteral("VST effects");
  return {};
}

// The top-level branches in the order the tree shows them.
constexpr std::pair<uint32_t, uint32_t> kBranches[] = {
    {CATEGORY_MASTER, CATALOGUE_MASTER},   {CATEGORY_REMOTE, CATALOGUE_INTERNAL},
    {CATEGORY_SOURCE, CATALOGUE_INTERNAL}, {CATEGORY_PROCESSOR, CATALOGUE_INTERNAL},
    {CATEGORY_SOURCE, CATALOGUE_PLUGIN},   {CATEGORY_PROCESSOR, CATALOGUE_PLUGIN},
};

// The magnifier beside the search field.
QPixmap SearchIcon(const QColor& ink) {
  QPixmap picture(20, 20);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 2));
  painter.drawEllipse(QRectF(3, 3, 10, 10));
  painter.drawLine(QPointF(12, 12), QPointF(17, 17));
  return picture;
}

// A leaf's picture is its catalogue kind; a tree read back from a cache knows the kind from its branch.
void SetLeafPictures(QTreeWidgetItem* node, int kind) {
  if (node->childCount() == 0) {
    node->setIcon(0, kd::picker::PictureIcon(kind));
    return;
  }
  for (int i = 0; i < node->childCount(); ++i) SetLeafPictures(node->child(i), kind);
}

int BranchKind(const QString& caption) {
  if (caption == BranchCaption(0, CATALOGUE_MASTER)) return CATALOGUE_MASTER;
  // A cache holds no kind, so the text has to tell it; both plug-in captions must keep this
  // prefix.
  return caption.startsWith(QLatin1String("VST ")) ? CATALOGUE_PLUGIN : CATALOGUE_INTERNAL;
}

QTreeWidgetItem* ChildWithText(QTreeWidgetItem* parent, const QString& text) {
  for (int i = parent->childCount() - 1; i >= 0; --i) {
    if (parent->child(i)->text(0) == text) return parent->child(i);
  }
  return nullptr;
}

// Writes a node before its children, one line each with a tab per level, the form LoadCache reads:
// a leaf in a folder of a branch gets two tabs.
void WriteNode(QTextStream& out, const QTreeWidgetItem* node, int depth) {
  out << QString(depth, QLatin1Char('\t')) << node->text(0) << '\n';
  for (int i = 0; i < node->childCount(); ++i) WriteNode(out, node->child(i), depth + 1);
}

// The tree's drags carry the leaf's name.
class ModuleList final : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(ModulesTree::kDragFormat)}; }
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    // Without data Qt starts no drag, so a node with children cannot be dragged.
    if (items.isEmpty() || items.front()->childCount() > 0) return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(ModulesTree::kDragFormat), items.front()->text(0).toUtf8());
    return data;
  }
};

QString DraggedName(const QMimeData* data) {
  if (!data || !data->hasFormat(QString::fromLatin1(ModulesTree::kDragFormat))) return {};
  return QString::fromUtf8(data->data(QString::fromLatin1(ModulesTree::kDragFormat)));
}

}  // namespace

ModulesTree::ModulesTree(QWidget* parent, ModulesTreeHost host) : QWidget(parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("pan_LUM"));
  setMinimumWidth(kWidth / 2);
  ed_LUM_SEARCH = new QLineEdit(this);
  ed_LUM_SEARCH->setObjectName(QStringLiteral("ed_LUM_SEARCH"));
  ed_LUM_SEARCH->setMaxLength(kSearchLength);
  ed_LUM_SEARCH->setFrame(false);
  ed_LUM_SEARCH->setPlaceholderText(QStringLiteral("search"));
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setPixelSize(16);
  ed_LUM_SEARCH->setFont(mono);
  ed_LUM_SEARCH->installEventFilter(this);
  img_LUM_SEARCH_ICON = new QLabel(this);
  img_LUM_SEARCH_ICON->setFixedSize(20, 20);
  img_LUM_SEARCH_ICON->setPixmap(SearchIcon(palette().color(QPalette::Text)));
  list_LUM = new ModuleList(this);
  list_LUM->setObjectName(QStringLiteral("list_LUM"));
  list_LUM->setHeaderHidden(true);
  list_LUM->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_LUM->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_LUM->setSelectionMode(QAbstractItemView::SingleSelection);
  list_LUM->setDragEnabled(true);
  list_LUM->setDragDropMode(QAbstractItemView::DragOnly);
  list_LUM->setFont(QFont(QStringLiteral("DejaVu Sans Condensed")));
  list_LUM->setExpandsOnDoubleClick(true);

  auto* search = new QHBoxLayout;
  search->setContentsMargins(4, 2, 2, 2);
  search->addWidget(ed_LUM_SEARCH, 1);
  search->addWidget(img_LUM_SEARCH_ICON);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(search);
  layout->addWidget(list_LUM, 1);

  connect(ed_LUM_SEARCH, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The field takes lower case only.
    if (const QString lower = text.toLower(); lower != text) {
      const int cursor = ed_LUM_SEARCH->cursorPosition();
      // setText emits textChanged again with the lower-case text, and that inner call does the
      // search; the outer one returns so that it is not done twice. The cursor is put back because
      // setText moves it to the end.
      ed_LUM_SEARCH->setText(lower);
      ed_LUM_SEARCH->setCursorPosition(cursor);
      return;
    }
    SearchChanged();
  });
  connect(list_LUM, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node, int) {
    if (node && node->childCount() == 0) CreateSelected();
  });
}

QSize ModulesTree::sizeHint() const { return {kWidth, QWidget::sizeHint().height()}; }

ModulesTree::~ModulesTree() {
  if (drop_target_) drop_target_->removeEventFilter(this);
}

// ---- Building ----

void ModulesTree::BuildModulesTree() {
  list_LUM->setUpdatesEnabled(false);
  BuildModulesTreeBranch(CATEGORY_MASTER, CATALOGUE_MASTER);
  BuildModulesTreeBranch(CATEGORY_REMOTE, CATALOGUE_INTERNAL);
  BuildModulesTreeBranch(CATEGORY_SOURCE, CATALOGUE_INTERNAL);
  BuildModulesTreeBranch(CATEGORY_PROCESSOR, CATALOGUE_INTERNAL);
  // With automatic scanning on, the start-up scan builds the plug-in branches itself.
  if (kd::Config().Get(cfg::CORE_VSTSupport) && !kd::Config().Get(cfg::VST_AutoScanPlugins)) {
    BuildModulesTreeBranch(CATEGORY_SOURCE, CATALOGUE_PLUGIN);
    BuildModulesTreeBranch(CATEGORY_PROCESSOR, CATALOGUE_PLUGIN);
  }
  ExpandModulesTree(false);
  list_LUM->setUpdatesEnabled(true);
}

void ModulesTree::BuildPluginBranches() {
  list_LUM->setUpdatesEnabled(false);
  BuildModulesTreeBranch(CATEGORY_SOURCE, CATALOGUE_PLUGIN);
  BuildModulesTreeBranch(CATEGORY_PROCESSOR, CATALOGUE_PLUGIN);
  ExpandModulesTree(false);
  list_LUM->setUpdatesEnabled(true);
}

// A branch that exists is emptied and filled in place, so it keeps its position; a new one goes to
// the end, which makes the order of the callers' calls the order on screen. Without a caption or a
// catalogue the tree is left as it was.
void ModulesTree::BuildModulesTreeBranch(uint32_t category, uint32_t kind) {
  const QString caption = BranchCaption(category, kind);
  TZarnow* core = host_.core ? host_.core() : nullptr;
  const TZN_PluginList* catalogue = core ? SelectCatalogue(*core, category, kind) : nullptr;
  if (caption.isEmpty() || !catalogue) return;
  QTreeWidgetItem* branch = nullptr;
  for (int i = 0; i < list_LUM->topLevelItemCount() && !branch; ++i) {
    if (list_LUM->topLevelItem(i)->text(0) == caption) branch = list_LUM->topLevelItem(i);
  }
  if (branch) {
    qDeleteAll(branch->takeChildren());
  } else {
    branch = new QTreeWidgetItem(QStringList(caption));
    branch->setToolTip(0, caption);
    list_LUM->addTopLevelItem(branch);
  }
  for (const PLUGLIST_ELEM& entry : *catalogue) {
    if (entry.path == kHidden || entry.pname == "-") continue;
    QTreeWidgetItem* parent = branch;
    // Goes down the entry's folders from the outermost and makes the ones not there yet. Entries
    // in A, B and in A, C share the folder A; an entry without folders hangs from the branch
    // itself.
    for (const std::string& folder : EntryFolders(entry)) {
      const QString text = QString::fromStdString(folder);
      QTreeWidgetItem* child = ChildWithText(parent, text);
      if (!child) {
        child = new QTreeWidgetItem(QStringList(text));
        child->setToolTip(0, text);
        parent->addChild(child);
      }
      parent = child;
    }
    // A leaf is made even when its name is already there; EntryOf tells such leaves apart by their
    // order.
    auto* leaf = new QTreeWidgetItem(QStringList(QString::fromStdString(entry.pname)));
    leaf->setToolTip(0, leaf->text(0));
    leaf->setIcon(0, kd::picker::PictureIcon(static_cast<int>(kind)));
    parent->addChild(leaf);
  }
}

void ModulesTree::ExpandModulesTree(bool recursive) {
  for (int i = 0; i < list_LUM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* branch = list_LUM->topLevelItem(i);
    if (recursive) {
      list_LUM->expandRecursively(list_LUM->indexFromItem(branch));
    } else {
      branch->setExpanded(true);
    }
  }
  if (list_LUM->topLevelItemCount() > 0) list_LUM->scrollToItem(list_LUM->topLevelItem(0));
}

// ---- Creating ----

void ModulesTree::CreateSelected() {
  const QList<QTreeWidgetItem*> selected = list_LUM->selectedItems();
  if (selected.isEmpty() || selected.front()->childCount() > 0) return;
  const QTreeWidgetItem& leaf = *selected.front();
  uint32_t kind = CATALOGUE_INTERNAL;
  if (const PLUGLIST_ELEM* entry = EntryOf(leaf, kind)) {
    if (kind == CATALOGUE_MASTER) {
      if (host_.create_master) host_.create_master(*entry);
    } else if (host_.create_module) {
      host_.create_module(kind, *entry);
    }
    return;
  }
  // Reached when the leaf's place leads to no entry, for instance when a reloaded cache shows a
  // folder that the catalogue no longer has; the name alone then decides.
  CreateByName(leaf.text(0));
}

// Two entries may share a name, in one folder even (two plug-ins that call themselves alike): a leaf is the
// entry of its branch and folders that has its name, as many of them before it as there are leaves of that
// name before it. A filtered tree keeps leaves of one name together, so this holds for a tree read back from
// a cache too.
const PLUGLIST_ELEM* ModulesTree::EntryOf(const QTreeWidgetItem& leaf, uint32_t& kind) const {
  TZarnow* core = host_.core ? host_.core() : nullptr;
  if (!core || !leaf.parent()) return nullptr;
  std::vector<std::string> folders;
  const QTreeWidgetItem* branch = leaf.parent();
  // Climbs to the top-level node, which names the catalogue and is not one of the folders.
  // Inserting at the front puts the outermost folder first, as EntryFolders lists them.
  for (; branch->parent(); branch = branch->parent())
    folders.insert(folders.begin(), branch->text(0).toStdString());
  const TZN_PluginList* catalogue = nullptr;
  for (const auto& [category, branch_kind] : kBranches) {
    if (BranchCaption(category, branch_kind) == branch->text(0)) {
      catalogue = SelectCatalogue(*core, category, branch_kind);
      kind = branch_kind;
      break;
    }
  }
  if (!catalogue) return nullptr;
  const QTreeWidgetItem* parent = leaf.parent();
  int before = 0;
  for (int i = 0; i < parent->childCount() && parent->child(i) != &leaf; ++i)
    before += parent->child(i)->childCount() == 0 && parent->child(i)->text(0) == leaf.text(0);
  const std::string name = leaf.text(0).toStdString();
  for (const PLUGLIST_ELEM& entry : *catalogue) {
    if (entry.path == kHidden || entry.pname != name || EntryFolders(entry) != folders) continue;
    // Entries that fit are passed over for the leaves before this one. For the second of two
    // leaves named Gain, before starts at 1: the first match lowers it to 0 and the second is
    // returned.
    if (before-- == 0) return &entry;
  }
  return nullptr;
}

// The first match wins, in the order masters, internal sources, processors and remotes, then
// plug-in effects and instruments. A name held by an internal module and a plug-in therefore
// creates the internal one.
void ModulesTree::CreateByName(const QString& name) {
  TZarnow* core = host_.core ? host_.core() : nullptr;
  if (!core) return;
  const std::string wanted = name.toStdString();
  const auto find = [&wanted](const TZN_PluginList& catalogue) -> const PLUGLIST_ELEM* {
    for (const PLUGLIST_ELEM& entry : catalogue) {
      if (entry.pname == wanted && entry.path != kHidden) return &entry;
    }
    return nullptr;
  };
  if (const PLUGLIST_ELEM* master = find(core->masters)) {
    if (host_.create_master) host_.create_master(*master);
    return;
  }
  for (const TZN_PluginList* catalogue : {&core->sources, &core->processors, &core->remotes}) {
    if (const PLUGLIST_ELEM* entry = find(*catalogue)) {
      if (host_.create_module) host_.create_module(CATALOGUE_INTERNAL, *entry);
      return;
    }
  }
  for (const TZN_PluginList* catalogue : {&core->vst_effects, &core->vst_instruments}) {
    if (const PLUGLIST_ELEM* entry = find(*catalogue)) {
      if (host_.create_module) host_.create_module(CATALOGUE_PLUGIN, *entry);
      return;
    }
  }
}

void ModulesTree::AcceptDropsOn(QWidget& target, std::function<void(QPoint)> place_at) {
  if (drop_target_) drop_target_->removeEventFilter(this);
  drop_target_ = &target;
  place_at_ = std::move(place_at);
  target.setAcceptDrops(true);
  target.installEventFilter(this);
}

bool ModulesTree::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_LUM_SEARCH && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (on_search_focus) on_search_focus(event->type() == QEvent::FocusIn);
    return false;
  }
  if (watched == ed_LUM_SEARCH && event->type() == QEvent::ShortcutOverride && window_key &&
      window_key(*static_cast<QKeyEvent*>(event))) {
    // A line edit accepts this event for keys it edits with, and an accepted key does not reach
    // the shortcuts. Stopping the event here unaccepted leaves the key to the window.
    event->ignore();
    return true;
  }
  if (watched != drop_target_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!DraggedName(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString name = DraggedName(drop->mimeData());
      if (name.isEmpty()) return true;
      drop->acceptProposedAction();
      // The place is reported before the module is created, so it is known by the time a create
      // callback runs.
      if (place_at_) place_at_(drop->position().toPoint());
      // The dragged leaf is the selected one.
      const QList<QTreeWidgetItem*> selected = list_LUM->selectedItems();
      // The drag carries a name alone. Going through the selection keeps the exact leaf when names
      // repeat; a selection that no longer fits falls back to the name.
      if (!selected.isEmpty() && selected.front()->childCount() == 0 && selected.front()->text(0) == name) {
        CreateSelected();
      } else {
        CreateByName(name);
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- Searching ----

std::filesystem::path ModulesTree::CacheFile(uint32_t length) {
  // The number is the count of search characters already applied to the saved tree, 0 being the
  // unfiltered one. The text itself is not in the name, so a file fits only the prefix it was
  // saved for; SearchChanged writes it anew before it applies the next character.
  return kd::platform::UserFolder(kd::platform::UserFolderKind::Data, true) /
         ("LUM_cache_" + std::to_string(length));
}

bool ModulesTree::SaveCache(uint32_t length) const {
  try {
    QString text;
    QTextStream out(&text);
    for (int i = 0; i < list_LUM->topLevelItemCount(); ++i) WriteNode(out, list_LUM->topLevelItem(i), 0);
    out.flush();
    return static_cast<bool>(kd::platform::ReplaceFile(CacheFile(length), text.toStdString()));
  } catch (const std::exception&) {
    return false;
  }
}

// Reads the whole file before it clears the tree, so a file that cannot be opened returns false
// with the tree untouched.
bool ModulesTree::LoadCache(uint32_t length) {
  QStringList lines;
  try {
    QFile file(QString::fromStdString(CacheFile(length).string()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&file);
    while (!in.atEnd()) lines.push_back(in.readLine());
  } catch (const std::exception&) {
    return false;
  }
  list_LUM->clear();
  std::vector<QTreeWidgetItem*> parents;  // the last node of each depth
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    qsizetype depth = 0;
    while (depth < line.size() && line[depth] == QLatin1Char('\t')) ++depth;
    // A line may go one level deeper than the node before it; a deeper indent is cut to that.
    // parents.back() below therefore exists whenever the depth is not 0.
    if (static_cast<size_t>(depth) > parents.size()) depth = static_cast<qsizetype>(parents.size());
    auto* node = new QTreeWidgetItem(QStringList(line.mid(depth)));
    node->setToolTip(0, node->text(0));
    // Drops the nodes that are not ancestors of this line. For depths 0, 1, 2, 1 the fourth line
    // shrinks the list to the branch and becomes its second child.
    parents.resize(static_cast<size_t>(depth));
    if (depth == 0) {
      list_LUM->addTopLevelItem(node);
    } else {
      parents.back()->addChild(node);
    }
    parents.push_back(node);
  }
  // Done after reading, because a node is known to be a leaf only once the lines below it have
  // been seen.
  for (int i = 0; i < list_LUM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* branch = list_LUM->topLevelItem(i);
    for (int k = 0; k < branch->childCount(); ++k)
      SetLeafPictures(branch->child(k), BranchKind(branch->text(0)));
  }
  return true;
}

// On entry the tree is filtered by the first search_depth_ characters of search_text_. The first
// loop finds where the new text departs from them and goes back to the tree before that character;
// the second applies the rest one by one. From abc to abd, i stops at 2, cache 2 brings back the
// tree for ab, and d is applied. From abc to ab the same cache is loaded and the second loop has
// nothing to do.
void ModulesTree::SearchChanged() {
  const QString text = ed_LUM_SEARCH->text();
  const auto length = static_cast<uint32_t>(text.size());
  list_LUM->setUpdatesEnabled(false);
  for (uint32_t i = 0; i < search_depth_; ++i) {
    if (i < length && text[i] == search_text_[i]) continue;
    if (!LoadCache(i)) {
      // The cache is gone: the tree is made again and filtered up to the kept prefix.
      list_LUM->clear();
      BuildModulesTree();
      for (uint32_t k = 1; k <= i; ++k) {
        search_text_ = text.left(k);
        FilterModulesTree();
      }
    }
    search_depth_ = i;
    if (i == 0) {
      search_text_.clear();
      ExpandModulesTree(false);
    } else {
      ExpandModulesTree(true);
    }
    break;
  }
  for (uint32_t j = search_depth_; j < length; ++j) {
    // Saved before filtering, because the filter deletes nodes for good. Pasting three characters
    // into an empty field writes files 0, 1 and 2.
    SaveCache(j);
    search_text_ = text.left(j + 1);
    FilterModulesTree();
    ExpandModulesTree(true);
  }
  search_depth_ = length;
  list_LUM->setUpdatesEnabled(true);
}

// Filtering an already filtered tree is enough while the text grows, since a name that contains
// the longer text contains the shorter too. Branch captions are searched as well, so vst keeps
// both plug-in branches whole.
void ModulesTree::FilterModulesTree() {
  for (int i = list_LUM->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* node = list_LUM->topLevelItem(i);
    if (!FilterModulesTreeNode(node)) delete list_LUM->takeTopLevelItem(i);
  }
}

// A node whose own name matches stays whole; otherwise it stays for the children that do.
bool ModulesTree::FilterModulesTreeNode(QTreeWidgetItem* node) {
  // search_text_ is lower case already, so lowering the name makes the match ignore case.
  if (node->text(0).toLower().contains(search_text_)) return true;
  bool kept = false;
  // Goes on after the first match, since the other children still have to be tested; backwards, so
  // that a removal does not shift those to come.
  for (int i = node->childCount() - 1; i >= 0; --i) {
    if (FilterModulesTreeNode(node->child(i))) {
      kept = true;
    } else {
      delete node->takeChild(i);
    }
  }
  return kept;
}
