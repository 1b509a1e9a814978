#include "gui/main/hover_menu.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "base/config.h"

namespace {

// How often a box shown from a menu is looked at, until it has ended.
constexpr int kBoxCheckInterval = 100;  // ms

}  // namespace

TZNGUI_MenuTrick::TZNGUI_MenuTrick(Notify notify)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      notify_(std::move(notify)),
      bar_(new QMenuBar(this)) {
  setObjectName(QStringLiteral("MenuWindow"));
  setCursor(Qt::ArrowCursor);
  setAutoFillBackground(true);
  // The program's one dark palette, as on the patch bay's menu bar.
  bar_->setNativeMenuBar(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  MouseOverTimer_.setSingleShot(true);
  MouseOverTimer_.setInterval(static_cast<int>(kd::Config().Get(kd::config::GUI_MenuMouseOverLatency)));
  connect(&MouseOverTimer_, &QTimer::timeout, this, &TZNGUI_MenuTrick::MouseOverTimerTimer);
}

void TZNGUI_MenuTrick::PlaceAt(QPoint top_left, int width) {
  setGeometry(top_left.x(), top_left.y(), width, bar_->sizeHint().height());
}

void TZNGUI_MenuTrick::AttachMenu(const std::vector<QAction*>& top_items) {
  DetachMenu();
  for (QAction* item : top_items) {
    bar_->addAction(item);
    if (QMenu* menu = item->menu()) connect(menu, &QMenu::aboutToHide, this, &TZNGUI_MenuTrick::MenuClosed);
  }
  setFixedHeight(bar_->sizeHint().height());
}

void TZNGUI_MenuTrick::DetachMenu() {
  for (QAction* item : bar_->actions()) {
    if (QMenu* menu = item->menu())
      disconnect(menu, &QMenu::aboutToHide, this, &TZNGUI_MenuTrick::MenuClosed);
    bar_->removeAction(item);
  }
}

// A menu closed by the keyboard (Escape, or an item that opens no window or only a box) leaves this window
// with the keyboard, and the screens would stay deaf until the pointer came by: with no menu open any more
// and the pointer elsewhere, the window closes one delay later, as when the pointer rests on the screens. The
// check waits until the menu's closing and its item have been dealt with, and a box the item shows has ended.
void TZNGUI_MenuTrick::MenuClosed() { QTimer::singleShot(0, this, &TZNGUI_MenuTrick::CheckMenuClosed); }

void TZNGUI_MenuTrick::CheckMenuClosed() {
  if (!isVisible() || QApplication::activePopupWidget() != nullptr) return;
  if (QApplication::activeModalWidget() != nullptr) {
    QTimer::singleShot(kBoxCheckInterval, this, &TZNGUI_MenuTrick::CheckMenuClosed);
    return;
  }
  if (!geometry().contains(QCursor::pos())) MouseOverTimer_.start();
}

bool TZNGUI_MenuTrick::MenuInUse() {
  return QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr;
}

bool TZNGUI_MenuTrick::OpenMenuOfLetter(QChar letter) {
  const QChar wanted = letter.toUpper();
  for (QAction* item : bar_->actions()) {
    if (!item->isVisible() || !item->isEnabled()) continue;
    const QString text = item->text();
    const qsizetype mark = text.indexOf(QLatin1Char('&'));
    if (mark < 0 || mark + 1 >= text.size() || text[mark + 1].toUpper() != wanted) continue;
    bar_->setActiveAction(item);
    // Opened from the keyboard, the menu starts at its first item, so that Return runs it and the arrows
    // go on from there. The bar opens it with nothing highlighted; Down highlights the first item that
    // can be chosen without opening a submenu.
    if (QMenu* menu = item->menu(); menu && menu->isVisible() && !menu->activeAction()) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &down);
    }
    return true;
  }
  return false;
}

void TZNGUI_MenuTrick::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !notify_) return;
  if (isActiveWindow()) {
    // The activation of a window already hidden again comes late from the server: nobody asked for it.
    if (!isVisible()) return;
    notify_(HM_SHOW, 0);
  } else {
    notify_(HM_CLOSE, 0);
  }
}

void TZNGUI_MenuTrick::MouseOverTimerTimer() {
  MouseOverTimer_.stop();
  // A menu opened again meanwhile, or a box that its item shows, still needs the window.
  if (MenuInUse()) return;
  if (notify_) notify_(HM_CLOSE, 0);
}
