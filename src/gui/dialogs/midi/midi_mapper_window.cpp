#include "gui/dialogs/midi/midi_mapper_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "base/types.h"

TZNGUI_MIDIMapper::TZNGUI_MIDIMapper()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      picture_(kClientSize),
      code_(ZN_NONE) {
  setObjectName(QStringLiteral("ZNGUI_MIDIMapper"));
  setWindowTitle(QStringLiteral("MIDI Mapper [ press Ctrl+Alt+M to show / hide ]"));
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed")));
  setFixedSize(kClientSize);
  // Painting copies the whole picture: nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_.fill(palette().color(QPalette::Window));
  if (const QList<QScreen*> screens = QGuiApplication::screens(); !screens.isEmpty()) {
    const QRect monitor = screens.front()->geometry();
    move(monitor.left() + monitor.width() / 2 - width() / 2,
         monitor.top() + monitor.height() / 2 - height() / 2);
  }
}

void TZNGUI_MIDIMapper::SetOwnerCallback(uint32_t code, OwnerCallback callback) {
  code_ = code;
  owner_ = std::move(callback);
}

void TZNGUI_MIDIMapper::SetShown(bool visible) { setVisible(visible); }

void TZNGUI_MIDIMapper::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawPixmap(event->rect(), picture_, event->rect());
}

void TZNGUI_MIDIMapper::closeEvent(QCloseEvent* event) {
  // Hidden, not destroyed: the main window shows the same window again.
  event->ignore();
  hide();
  if (owner_) owner_(code_, false);
  SetShown(false);
}
