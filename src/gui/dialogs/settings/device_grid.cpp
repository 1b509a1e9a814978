/*
 * Shows devices as table rows and turns a menu choice into a call of `chosen`. The owner fills the
 * cells with Layout and SetText and the menu with AddItem. A mouse press settles the row and opens
 * the menu; the picked item, or the same one run through Choose, then reports its caption and tag,
 * and SelectedRow tells which row is meant.
 */
#include "gui/dialogs/settings/device_grid.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>

#include "gui/forms/form_style.h"

namespace kd::settings {

DeviceGrid::DeviceGrid(const char* name, std::initializer_list<int> column_widths, QWidget* parent)
    : QTableWidget(parent), menu_(this) {
  setObjectName(QString::fromUtf8(name));
  setColumnCount(static_cast<int>(column_widths.size()));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumSectionSize(18);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setToolTip(QStringLiteral("Click to select device..."));
  int column = 0;
  for (int width : column_widths) setColumnWidth(column++, width);
  horizontalHeader()->setStretchLastSection(false);
  // Column 1 takes the width the others leave, so its listed width does not last, and
  // `column_widths` needs at least two entries.
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  menu_.setObjectName(QString::fromUtf8(name) + QStringLiteral("_menu"));
}

void DeviceGrid::ShowRows(int rows) {
  // With 5 rows of 18 pixels and a frame of 1 pixel this gives 5 * 18 + 2 = 92.
  setFixedHeight(rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth());
}

void DeviceGrid::Layout(int rows) {
  // Read before the row count changes, since removing rows can move the current row.
  const int selected = currentRow();
  setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columnCount(); ++c) SetText(r, c, QString());
  if (selected >= 0 && selected < rows) selectRow(selected);
}

void DeviceGrid::SetText(int row, int column, const QString& text) {
  // Rows outside the grid are ignored, so a caller may have more entries than the grid has rows.
  // The column is not checked.
  if (row < 0 || row >= rowCount()) return;
  QTableWidgetItem* cell = item(row, column);
  if (!cell) {
    cell = new QTableWidgetItem;
    setItem(row, column, cell);
  }
  cell->setText(text);
}

QString DeviceGrid::Text(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

// The answer is 0 for an empty grid too, so it does not prove that the row exists.
int DeviceGrid::SelectedRow() const { return currentRow() >= 0 ? currentRow() : 0; }

void DeviceGrid::AddItem(const QString& caption, uint32_t tag) {
  // A device name is shown as it is: an ampersand in it is no shortcut.
  QAction* action = menu_.addAction(kd::forms::LiteralAmpersands(caption));
  // Keeps the caption as given, because the action's own text has its ampersands altered; Choose
  // compares with this copy.
  action->setData(caption);
  // Caption and tag are copied into the item, while `chosen` is read when the item runs, so it may
  // be set after the menu is filled.
  connect(action, &QAction::triggered, this, [this, caption, tag] {
    if (chosen) chosen(caption, tag);
  });
}

bool DeviceGrid::Choose(const QString& caption) {
  for (QAction* action : menu_.actions()) {
    if (action->data().toString() == caption) {
      // The first match wins. Returning at once matters, because the handler may rebuild the menu
      // and delete the remaining actions.
      action->trigger();
      return true;
    }
  }
  return false;
}

void DeviceGrid::mousePressEvent(QMouseEvent* event) {
  // A left click selects the row under the pointer; a right click acts on the row already selected.
  if (event->button() == Qt::LeftButton) {
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0) selectRow(row);
  }
  // The base class is not called, so the selection made above is the only one. A left click below
  // the last row keeps the old selection, and the menu still opens.
  event->accept();
  menu_.popup(QCursor::pos());
}

QString MarkDuplicate(const QString& text) {
  return text.startsWith(QStringLiteral("(#)")) ? text : QStringLiteral("(#) ") + text;
}

}  // namespace kd::settings
