// Tree and list items that sort by their texts in alphabetical order, as a reader expects it: letter case
// counts only between texts that are otherwise equal. GUI thread only.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>

namespace kd::forms {

inline bool AlphabeticallyBefore(const QString& a, const QString& b) {
  const int order = a.compare(b, Qt::CaseInsensitive);
  return order != 0 ? order < 0 : a < b;
}

class AlphabeticalItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? std::max(treeWidget()->sortColumn(), 0) : 0;
    return AlphabeticallyBefore(text(column), other.text(column));
  }
};

}  // namespace kd::forms
