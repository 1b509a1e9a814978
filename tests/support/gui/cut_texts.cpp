/*
 * Measures the texts of a window's controls against the room they have and lists those that do not
 * fit. CutTexts gathers the visible labels, buttons, group boxes, combo boxes and item views, in
 * that order, and hands each to the Finder method for its kind. That method works out the needed
 * and the available pixels, and Check records a line when the need is greater. Sizes are read as
 * they stand, so the window must have its final layout before the call.
 */
#include "support/gui/cut_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QWidget>
#include <algorithm>

namespace kd::test {
namespace {

// A caption as it is drawn: the shortcut marks gone, "&&" an ampersand.
QString Drawn(QString text) {
  // The doubled mark is parked as a control character first, or the removal of single marks would
  // take it too: "Save && E&xit" becomes "Save & Exit".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The widest line counts, not the sum; whether the lines fit in height is not measured.
int TextWidth(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Collects the findings of one window across all its controls.
class Finder {
 public:
  void Check(const QWidget& control, const QString& text, int needed, int room) {
    // An exact fit passes: 40 px needed in 40 is fine, 41 is reported.
    if (text.isEmpty() || needed <= room) return;
    const QString name =
        control.objectName().isEmpty() ? QString() : QStringLiteral(" ") + control.objectName();
    cut_.push_back((QString::fromLatin1(control.metaObject()->className()) + name + QStringLiteral(" \"") +
                    text + QStringLiteral("\" needs ") + QString::number(needed) +
                    QStringLiteral(" px, has ") + QString::number(room))
                       .toStdString());
  }

  void Label(const QLabel& label) {
    // A wrapped label breaks its lines to fit, and the width of marked-up text is not that of its
    // source.
    if (label.wordWrap() || label.text().isEmpty() || label.textFormat() == Qt::RichText) return;
    // An unset indent is -1 in Qt and must not add room: a margin of 3 then takes 6 px.
    const int margins = 2 * label.margin() + std::max(0, label.indent());
    Check(label, label.text(), TextWidth(label.fontMetrics(), Drawn(label.text())),
          label.contentsRect().width() - margins);
  }

  void Button(const QAbstractButton& button) {
    const QString text = Drawn(button.text());
    const QStyle& style = *button.style();
    // A 16 px icon takes 20, with 4 for the gap to the text.
    const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    int room = button.width() - icon;
    if (qobject_cast<const QCheckBox*>(&button)) {
      room -= style.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &button) +
              style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &button);
    } else if (qobject_cast<const QRadioButton*>(&button)) {
      room -= style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) +
              style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button);
    } else if (qobject_cast<const QPushButton*>(&button)) {
      // The style's button margin covers both sides, so half of it goes to each: margin 6 and
      // frame 2 take 2 * (3 + 2) = 10 px.
      room -= 2 * (style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) / 2 +
                   style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button));
    } else {
      return;  // tool buttons and the program's own drawn buttons show pictures
    }
    Check(button, text, TextWidth(button.fontMetrics(), text), room);
  }

  void Group(const QGroupBox& group) {
    // The title sits between the frame's corners, a few pixels in from each side.
    Check(group, Drawn(group.title()), group.fontMetrics().horizontalAdvance(Drawn(group.title())),
          group.width() - 16);
  }

  void Combo(const QComboBox& combo) {
    // Filled by hand because the combo box's own initStyleOption is protected. The style then
    // tells where the text goes, beside the arrow.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    // Each item is measured, not just the chosen one, since the user may pick any of them.
    for (int i = 0; i < combo.count(); ++i) {
      const QString text = combo.itemText(i);
      const int icon = combo.itemIcon(i).isNull() ? 0 : combo.iconSize().width() + 4;
      Check(combo, text, combo.fontMetrics().horizontalAdvance(text) + icon, field.width() - 2);
    }
  }

  void Items(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (!model) return;
    // Both sides of a cell: a focus margin of 2 gives 2 * (2 + 1) = 6 px.
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    Walk(view, *model, view.rootIndex(), margin);
    if (qobject_cast<const QTableView*>(&view)) {
      // A grid shows whole rows: the last one in sight is not cut off at the bottom.
      const QRect sight = view.viewport()->rect();
      for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex first = model->index(row, 0, view.rootIndex());
        const QRect place = view.visualRect(first);
        // Here the pixels are heights. A row 20 high at 90 in a viewport 100 high needs 20 and has
        // 99 - 90 + 1 = 10. Rows wholly out of sight are left to scrolling.
        if (place.intersects(sight) && place.bottom() > sight.bottom())
          Check(view,
                QStringLiteral("row ") + QString::number(row + 1) + QStringLiteral(" ") +
                    first.data().toString().trimmed(),
                place.height(), sight.bottom() - place.top() + 1);
      }
    }
    for (const QHeaderView* section_header : view.findChildren<QHeaderView*>()) {
      // isVisible() holds only once the window itself is shown, so headers are measured on a shown
      // window alone.
      if (!section_header->isVisible() || section_header->orientation() != Qt::Horizontal) continue;
      for (int column = 0; column < model->columnCount(view.rootIndex()); ++column) {
        if (section_header->isSectionHidden(column)) continue;
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        Check(*section_header, text, section_header->fontMetrics().horizontalAdvance(text) + 2 * margin,
              section_header->sectionSize(column));
      }
    }
  }

  // Moves the list out, so it is called last.
  std::vector<std::string> Take() { return std::move(cut_); }

 private:
  // Visits the cells below parent, then goes down into each row that has children; these hang on
  // column 0, as is usual for Qt models.
  void Walk(const QAbstractItemView& view, const QAbstractItemModel& model, const QModelIndex& parent,
            int margin) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
      for (int column = 0; column < model.columnCount(parent); ++column) {
        const QModelIndex index = model.index(row, column, parent);
        const QRect place = view.visualRect(index);
        if (place.isEmpty()) continue;  // a hidden column, or a branch that is closed
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool icon = !index.data(Qt::DecorationRole).isNull();
        // A view without an icon size of its own draws at the style's small size.
        const int icon_width = view.iconSize().isValid()
                                   ? view.iconSize().width()
                                   : view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        // A text of 50 px with margin 6 and a 16 px icon needs 50 + 6 + 16 + 6 = 78.
        const int needed =
            view.fontMetrics().horizontalAdvance(text) + margin + (icon ? icon_width + margin : 0);
        // What lies beyond the viewport's right edge is cut as well as what the column cuts.
        const int room = std::min(place.right(), view.viewport()->width() - 1) - place.left() + 1;
        // A cell from 80 to 139 in a viewport 100 wide has 99 - 80 + 1 = 20 px. One that starts
        // beyond the edge has no room at all, so its text is reported.
        Check(view, text, needed, room);
      }
      const QModelIndex first = model.index(row, 0, parent);
      if (model.hasChildren(first)) Walk(view, model, first, margin);
    }
  }

  std::vector<std::string> cut_;
};

}  // namespace

std::vector<std::string> CutTexts(QWidget& window) {
  // Applies the style and its fonts to the window before anything is measured.
  window.ensurePolished();
  Finder finder;
  // Asks whether a control would show with its window, so pages hidden behind a tab are left out
  // even when the window is up.
  const auto shown = [&window](const QWidget* control) { return control->isVisibleTo(&window); };
  for (const QLabel* label : window.findChildren<QLabel*>())
    if (shown(label)) finder.Label(*label);
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (shown(button)) finder.Button(*button);
  for (const QGroupBox* group : window.findChildren<QGroupBox*>())
    if (shown(group)) finder.Group(*group);
  for (const QComboBox* combo : window.findChildren<QComboBox*>())
    if (shown(combo)) finder.Combo(*combo);
  for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    // A combo box's own list is measured with the combo box.
    if (shown(view) &&
        !qobject_cast<QComboBox*>(view->parentWidget() ? view->parentWidget()->parentWidget() : nullptr))
      finder.Items(*view);
  }
  return finder.Take();
}

}  // namespace kd::test
