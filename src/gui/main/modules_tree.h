// The modules tree at the left of the patch bay: every creatable module of the catalogues by branch and
// folder, with a search field that filters it as the user types. A double-click on a leaf, or a leaf dropped
// on the bay, asks for that module. Each prefix of the search text keeps the tree as it was before that
// prefix's filter in a cache file, so deleting or changing characters restores the tree without rebuilding
// it. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TZarnow;
struct PLUGLIST_ELEM;

// What the tree asks of the window: the core, and the creation of the chosen entry.
struct ModulesTreeHost {
  std::function<TZarnow*()> core;
  // A master by its entry (the same-master question is the callee's), or a module or plug-in by kind.
  std::function<void(const PLUGLIST_ELEM&)> create_master;
  std::function<void(uint32_t kind, const PLUGLIST_ELEM&)> create_module;
};

class ModulesTree : public QWidget {
 public:
  // Wide enough for the longest master's name two levels down; the user may narrow it (the hints keep the
  // names whole).
  static constexpr int kWidth = 300;

  ModulesTree(QWidget* parent, ModulesTreeHost host);
  ~ModulesTree() override;
  QSize sizeHint() const override;

  // The whole tree, or one top-level branch (found by its caption and rebuilt in place), from the catalogues.
  void BuildModulesTree();
  void BuildModulesTreeBranch(uint32_t category, uint32_t kind);
  // The two plug-in branches again, after a scan.
  void BuildPluginBranches();
  // Every top-level node expanded, fully or one level; the first one scrolled into view.
  void ExpandModulesTree(bool recursive);

  // Creates the selected leaf's module; nothing for a folder or without a selection.
  void CreateSelected();
  // Accepts drops of the tree's leaves on `target`, which then places the module at the drop point through
  // `place_at` (client pixels of the target) and creates it.
  void AcceptDropsOn(QWidget& target, std::function<void(QPoint)> place_at);
  // Creates the module of a leaf's name.
  void CreateByName(const QString& name);

  // The search: the field's change, and the filter of the tree by the current search text.
  void SearchChanged();
  void FilterModulesTree();
  bool FilterModulesTreeNode(QTreeWidgetItem* node);

  // The format of a dragged leaf: its name, UTF-8.
  static constexpr char kDragFormat[] = "application/x-korvanda-module";

  // Where the cache file of a prefix length lives.
  static std::filesystem::path CacheFile(uint32_t length);

  QLineEdit* ed_LUM_SEARCH;
  QLabel* img_LUM_SEARCH_ICON;
  QTreeWidget* list_LUM;
  uint32_t SearchDepth() const { return search_depth_; }

  // Called when the focus enters or leaves the search field (the window frees the Delete key meanwhile).
  std::function<void(bool)> on_search_focus;
  // Whether a key pressed in the search field is one of the window's commands all the same (Undo, Redo): the
  // field would otherwise take it for its own text.
  std::function<bool(const QKeyEvent&)> window_key;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The catalogue entry of a leaf and its kind; null when no catalogue lists it (any more).
  const PLUGLIST_ELEM* EntryOf(const QTreeWidgetItem& leaf, uint32_t& kind) const;
  bool SaveCache(uint32_t length) const;
  bool LoadCache(uint32_t length);

  ModulesTreeHost host_;
  QPointer<QWidget> drop_target_;
  std::function<void(QPoint)> place_at_;
  QString search_text_;
  uint32_t search_depth_ = 0;
};
