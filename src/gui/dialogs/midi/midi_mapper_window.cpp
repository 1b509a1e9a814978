/*
 * Paints a live list of the engine's MIDI mappings. MidiMonitorViewOf copies the engine's state
 * into plain values, Refresh compares them with what was last drawn, and Draw renders them into
 * the pixmap that paintEvent copies to the screen. The timer calls Refresh only between showEvent
 * and hideEvent, so a hidden window polls nothing. The row highlight comes from changed_, which
 * holds the count and the time of its last change for each listed row.
 */
#include "gui/dialogs/midi/midi_mapper_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cstdio>

#include "base/types.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/skin/colours.h"
#include "midi/engine/midi_brain.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The bytes a status carries: two for program change and channel pressure, three for the other channel
// messages, one for the rest.
int MessageLength(uint8_t status) {
  // A low byte under 0x80 is a data byte, not a status; the length 0 makes MidiMessageBytes return
  // an empty text.
  if (status < 0x80) return 0;
  // System messages have to be sorted out before the mask below: it would turn every one of them
  // into 0xF0 and give them three bytes.
  if (status >= 0xF0) return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// Columns of the mapping list: left edges, and the width of the target's.
constexpr int kMargin = 10;
constexpr int kSourceX = kMargin, kMessageX = 60, kTargetX = 170, kLastX = 420, kCountX = 500;
constexpr int kLine = 18;
constexpr int kListTop = 66;

}  // namespace

// The status sits in the lowest byte and the data bytes follow upwards. 0x004007B0 has status B0,
// so three bytes are printed as "B0 07 40"; 0x05C0 is a program change and prints "C0 05".
std::string MidiMessageBytes(uint32_t message) {
  const int length = MessageLength(static_cast<uint8_t>(message & 0xFF));
  std::string text;
  char byte[4];
  for (int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>((message >> (8 * i)) & 0xFF));
    if (i > 0) text += ' ';
    text += byte;
  }
  return text;
}

MIDI_MONITOR_VIEW MidiMonitorViewOf(const TZN_MIDIBrain& engine) {
  MIDI_MONITOR_VIEW view;
  view.input = engine.InOpened() && engine.InStarted();
  view.received = engine.ReceivedCount();
  // One 64-bit read holds the device in the high half and the message in the low half, so both
  // belong to the same event. 0x00000001004007B0 gives device 1, which Draw prints as device 2.
  const uint64_t last = engine.LastInput();
  view.lastDevice = static_cast<uint32_t>(last >> 32);
  view.lastMessage = static_cast<uint32_t>(last);
  for (const MIDI_MAPPING* mapping : engine.Mappings()) {
    MIDI_MONITOR_ROW row;
    const MidiDeviceChannel where = SplitDeviceChannel(mapping->code);
    // Codes below 128 name one channel of a device; from 128 on the code covers the whole device,
    // so a star takes the channel's place.
    row.source = std::to_string(where.device + 1) + "." +
                 (mapping->code >= 128 ? std::string("*") : std::to_string(where.channel + 1));
    row.message = TZN_MIDIBrain::GetMessageName(*mapping);
    if (row.message.empty()) row.message = "all messages";
    // A mapping without a port keeps an empty target, and one without a module shows the port's
    // name alone.
    if (mapping->port) {
      row.target = mapping->module ? mapping->module->identity.name + " : " + mapping->port->name
                                   : mapping->port->name;
    }
    // Two separate relaxed loads: a row may pair a new count with the previous message until the
    // next refresh, which is enough for a display.
    row.heard = mapping->heard.load(std::memory_order_relaxed);
    row.last = mapping->lastHeard.load(std::memory_order_relaxed);
    view.rows.push_back(std::move(row));
  }
  return view;
}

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
  // Centred on the first screen: on 1920 x 1080 at the origin the corner lands at 675, 330. With
  // no screen the position is left to the window system.
  if (const QList<QScreen*> screens = QGuiApplication::screens(); !screens.isEmpty()) {
    const QRect monitor = screens.front()->geometry();
    move(monitor.left() + monitor.width() / 2 - width() / 2,
         monitor.top() + monitor.height() / 2 - height() / 2);
  }
  // Refresh and Lit read times from this clock, so it runs before either can be called. The timer
  // is only prepared here; showEvent starts it.
  clock_.start();
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, [this] { Refresh(); });
  // A new pixmap has undefined contents, so the empty view is drawn before Picture() or a paint
  // can use it.
  Draw();
}

void TZNGUI_MIDIMapper::SetOwnerCallback(uint32_t code, OwnerCallback callback) {
  code_ = code;
  owner_ = std::move(callback);
}

void TZNGUI_MIDIMapper::SetSource(Source source) {
  source_ = std::move(source);
  // Forgetting the old counts makes each row of the new source a first sighting, which lights
  // nothing.
  changed_.clear();
  Refresh();
}

// Does not call the owner: only closeEvent does, so showing or hiding from the main window causes
// no call back.
void TZNGUI_MIDIMapper::SetShown(bool visible) { setVisible(visible); }

// The key must be built exactly as in Refresh. A change stamped at 1000 ms lights the row up to
// 1599 ms; a count that went back to 0 never lights it.
bool TZNGUI_MIDIMapper::Lit(const MIDI_MONITOR_ROW& row) const {
  const auto found = changed_.find(row.source + '\n' + row.message + '\n' + row.target);
  return found != changed_.end() && found->second.first != 0 &&
         clock_.elapsed() - found->second.second < kLitMs;
}

void TZNGUI_MIDIMapper::Refresh() {
  MIDI_MONITOR_VIEW view = source_ ? source_() : MIDI_MONITOR_VIEW{};
  const qint64 now = clock_.elapsed();
  // Only the mappings listed now are remembered: those of a closed document go.
  std::map<std::string, std::pair<uint32_t, qint64>> changed;
  for (const MIDI_MONITOR_ROW& row : view.rows) {
    const std::string key = row.source + '\n' + row.message + '\n' + row.target;
    const auto known = changed_.find(key);
    // A count seen for the first time lights nothing: it may be older than the window.
    if (known == changed_.end()) {
      // Stamped kLitMs before the clock's start, so the row is dark even if the clock still reads
      // 0.
      changed.emplace(key, std::pair(row.heard, qint64{-kLitMs}));
    } else {
      // An unchanged count keeps its old stamp, so the light can run out. A count going from 3 to
      // 4 at 1000 ms is stored as (4, 1000).
      changed.emplace(key, known->second.first == row.heard ? known->second : std::pair(row.heard, now));
    }
  }
  changed_ = std::move(changed);
  // Lit reads changed_, so this has to follow the assignment above.
  std::vector<bool> lit;
  for (const MIDI_MONITOR_ROW& row : view.rows) lit.push_back(Lit(row));
  // The lit flags are compared too, because a row goes dark by time alone while its view stays
  // equal.
  if (drawn_ && view == view_ && lit == lit_) return;
  view_ = std::move(view);
  lit_ = std::move(lit);
  Draw();
  update();
}

void TZNGUI_MIDIMapper::Draw() {
  drawn_ = true;
  picture_.fill(QColor::fromRgb(kd::skin::kGround));
  QPainter painter(&picture_);
  painter.setFont(font());
  const QFontMetrics metrics(font());
  // Draws one line in a cell, shortened with an ellipsis so that a long name cannot run into the
  // next column.
  const auto text = [&](int x, int y, int width, const QString& line, QRgb colour) {
    painter.setPen(QColor::fromRgb(colour));
    painter.drawText(QRect(x, y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(line, Qt::ElideRight, width));
  };
  const int full = kClientSize.width() - 2 * kMargin;

  // The input, and the last message received.
  text(kMargin, 8, full, view_.input ? QStringLiteral("MIDI input: on") : QStringLiteral("MIDI input: off"),
       view_.input ? kd::skin::kInk : kd::skin::kDim);
  QString received = QStringLiteral("Messages received: %1").arg(view_.received);
  if (view_.received > 0) {
    received += QStringLiteral("    last: device %1, %2")
                    .arg(view_.lastDevice + 1)
                    .arg(Q(MidiMessageBytes(view_.lastMessage)));
  }
  text(kMargin, 8 + kLine, full, received, kd::skin::kInk);

  // The mappings.
  const int header = kListTop - kLine - 2;
  text(kSourceX, header, kMessageX - kSourceX, QStringLiteral("Source"), kd::skin::kDim);
  text(kMessageX, header, kTargetX - kMessageX, QStringLiteral("Message"), kd::skin::kDim);
  text(kTargetX, header, kLastX - kTargetX, QStringLiteral("Target"), kd::skin::kDim);
  text(kLastX, header, kCountX - kLastX, QStringLiteral("Last"), kd::skin::kDim);
  text(kCountX, header, kClientSize.width() - kMargin - kCountX, QStringLiteral("Count"), kd::skin::kDim);
  painter.fillRect(QRect(0, kListTop, kClientSize.width(), kClientSize.height() - kListTop),
                   QColor::fromRgb(kd::skin::kWell));
  if (view_.rows.empty()) {
    text(kMargin, kListTop + 4, full, QStringLiteral("No MIDI mapping"), kd::skin::kDim);
    return;
  }
  // (421 - 66 - 4) / 18 gives 19 lines. With 19 mappings all are listed; with 25 the last line is
  // given up for the note, so 18 are listed and it reads "... and 7 more".
  const int fit = (kClientSize.height() - kListTop - 4) / kLine;
  const bool more = static_cast<int>(view_.rows.size()) > fit;
  const int shown = more ? fit - 1 : static_cast<int>(view_.rows.size());
  for (int i = 0; i < shown; ++i) {
    const MIDI_MONITOR_ROW& row = view_.rows[static_cast<size_t>(i)];
    const int y = kListTop + 2 + i * kLine;
    const bool lit = i < static_cast<int>(lit_.size()) && lit_[static_cast<size_t>(i)];
    if (lit) painter.fillRect(QRect(0, y, kClientSize.width(), kLine), QColor::fromRgb(kd::skin::kPlateEdge));
    // A mapping that has received nothing stays dim, which sets it apart from one that is merely
    // quiet now.
    const QRgb ink = lit || row.heard > 0 ? kd::skin::kInk : kd::skin::kDim;
    text(kSourceX, y, kMessageX - kSourceX - 4, Q(row.source), ink);
    text(kMessageX, y, kTargetX - kMessageX - 4, Q(row.message), ink);
    text(kTargetX, y, kLastX - kTargetX - 4, Q(row.target), ink);
    text(kLastX, y, kCountX - kLastX - 4, row.heard > 0 ? Q(MidiMessageBytes(row.last)) : QStringLiteral("-"),
         ink);
    text(kCountX, y, kClientSize.width() - kMargin - kCountX, QString::number(row.heard), ink);
  }
  if (more) {
    text(kMargin, kListTop + 2 + shown * kLine, full,
         QStringLiteral("... and %1 more").arg(view_.rows.size() - static_cast<size_t>(shown)),
         kd::skin::kDim);
  }
}

void TZNGUI_MIDIMapper::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The picture has the window's fixed size, so the exposed rectangle serves as both source and
  // target.
  painter.drawPixmap(event->rect(), picture_, event->rect());
}

void TZNGUI_MIDIMapper::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshed at once, or the window would show old values until the timer's first tick.
  Refresh();
  refresh_.start();
}

void TZNGUI_MIDIMapper::hideEvent(QHideEvent* event) {
  refresh_.stop();
  QWidget::hideEvent(event);
}

void TZNGUI_MIDIMapper::closeEvent(QCloseEvent* event) {
  // Hidden, not destroyed: the main window shows the same window again.
  event->ignore();
  // Hidden before the owner is told, so the callback already finds the window invisible; hideEvent
  // has stopped the timer by then.
  hide();
  if (owner_) owner_(code_, false);
  SetShown(false);
}
