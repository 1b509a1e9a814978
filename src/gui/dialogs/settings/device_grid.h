// The device grids of the audio and MIDI device sheets: a table of text rows without headers, whole-row
// selection, and a menu of choices that any mouse button opens on the selected row. A menu item carries a
// tag (a list position, a slot, or ZN_NONE for "(none)"). GUI thread only.
#pragma once

#include <QMenu>
#include <QString>
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace kd::settings {

class DeviceGrid : public QTableWidget {
 public:
  DeviceGrid(const char* name, std::initializer_list<int> column_widths, QWidget* parent);

  // As tall as `rows` whole rows: a longer list scrolls by whole rows, and none shows cut in half.
  void ShowRows(int rows);
  // Empties the grid to `rows` rows of empty cells; the selected row stays where it was when it still exists.
  void Layout(int rows);
  void SetText(int row, int column, const QString& text);
  QString Text(int row, int column) const;
  // The selected row, 0 when none is.
  int SelectedRow() const;

  // The menu that a click opens; its items are rebuilt by the sheet.
  QMenu& Menu() { return menu_; }
  void ClearMenu() { menu_.clear(); }
  void AddItem(const QString& caption, uint32_t tag);
  // What a chosen item does: its caption and tag, on the selected row.
  std::function<void(const QString& caption, uint32_t tag)> chosen;
  // Runs the item of the menu with that caption, as a click on it does; false when there is none.
  bool Choose(const QString& caption);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QMenu menu_;
};

// Puts "(#) " in front of a text unless it is already marked.
QString MarkDuplicate(const QString& text);

}  // namespace kd::settings
