/*
 * Fills captions and source menus; a menu choice reaches the engine as a number posted to the
 * selection port, 0 for none and groups counted from 1 in list order, so the menu must be refilled
 * when that list changes.
 */
#include "gui/dialogs/monitor/tap_window_parts.h"

#include <QMenu>
#include <QWidget>

#include "framework/control_port.h"

namespace kd::tap_window {

void ShowCaption(QWidget& window, const QString& caption) {
  window.setWindowTitle(caption);
  window.setToolTip(caption);
}

void FillSourceMenu(QMenu& menu, const audio::HookGroupList& groups, TMod_CPORT& selection,
                    std::function<void()> pick_single) {
  menu.clear();
  // Menu items keep a reference to the port, which must outlive them.
  const auto post = [&selection](uint32_t value) { selection.Post(kPostNow, ControlValue::FromUInt(value)); };
  menu.addAction(QStringLiteral("None (disabled)"), [post] { post(0); });
  uint32_t number = 0;
  for (const auto& group : groups) {
    ++number;
    menu.addAction(QString::fromStdString(group->name), [post, number] { post(number); });
  }
  menu.addAction(QStringLiteral("Select single source..."), std::move(pick_single));
}

}  // namespace kd::tap_window
