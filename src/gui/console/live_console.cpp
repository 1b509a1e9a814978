/*
 * Lays the console along the bottom of one monitor, refreshes its time and load readings from a
 * timer, and trades places with the hover strip. PlaceOnMonitor does the positioning for both the
 * constructor and the arrows, and moves the controls before the background is built from their
 * positions. A power press only sends a request; PowerOn and PowerOff change what is shown. The
 * monitor and the pin state are read from the configuration at the start and written back by the
 * destructor.
 */
#include "gui/console/live_console.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cstdio>

#include "base/config.h"
#include "base/master_requests.h"
#include "base/types.h"
#include "gui/console/hover_strip.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "platform/clocks.h"

using kd::console::LcdDisplay;
using kd::console::PushButton;

namespace {

constexpr uint32_t kDisplayInk = 0x0C141B;  // 0x00BBGGRR
constexpr int kRefreshMs = 200;
constexpr int kMouseOverMs = 500;
constexpr uint32_t kClockTicks = 5;  // the clock once a second
constexpr uint32_t kCpuTicks = 10;   // the load every two seconds
constexpr uint32_t kCpuBlinkMs = 200;
constexpr int kTileWidth = 800;

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

TZNGUI_LiveConsole::TZNGUI_LiveConsole(const kd::CoreCallback& core, const kd::MasterCallback& master,
                                       kd::console::MonitorSource monitors)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      core_(core),
      master_(master),
      monitors_(std::move(monitors)),
      window_id_(ZN_NONE),
      monitor_(kd::Config().Get(kd::config::GUI_LiveConsoleMonitor)),
      pinned_(kd::Config().Get(kd::config::GUI_LiveConsolePinned)) {
  setWindowTitle(QStringLiteral("Live console"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  setFont(kd::skin::PointFont(kd::skin::kSansCondensed, 8));

  transport_ = new TZNGUI_TransportBarMLC(this, core_, master_);
  transport_->move(0, 0);

  // The positions given here are provisional for the pin and power buttons, which PlaceOnMonitor
  // sets from the right edge.
  const auto button = [this](const char* strip, int frames, QPoint at, const char* hint) {
    auto* made = new PushButton(strip, nullptr, false, frames);
    made->setParent(this);
    made->move(at);
    made->SetHintText(QString::fromLatin1(hint));
    return made;
  };
  btn_PIN = button("BTNROW_MLC_PIN_19", 2, {0, 14}, "Pin");
  btn_PIN->toggle = true;
  btn_PIN->SetMouseDownHandler([this](const MOUSE_INPUT& input) { PinPressed(input); });
  btn_LARROW = button("BTNROW_MLC_LARROW_25", 2, {3, 10}, "Change monitor");
  btn_LARROW->SetMouseUpHandler([this](const MOUSE_INPUT& input) {
    btn_LARROW->Mouse_Up(input);
    MoveMonitor(false);
  });
  btn_RARROW = button("BTNROW_MLC_RARROW_25", 2, {23, 10}, "Change monitor");
  btn_RARROW->SetMouseUpHandler([this](const MOUSE_INPUT& input) {
    btn_RARROW->Mouse_Up(input);
    MoveMonitor(true);
  });
  btn_POWER = button("BTNROW_MLC_POWER_26", 2, {0, 9}, "Power");
  btn_POWER->toggle = true;
  btn_POWER->SetMouseUpHandler([this](const MOUSE_INPUT& input) { PowerReleased(input); });

  const auto display = [this](const char* hint) {
    auto* made = new LcdDisplay("MLC_LCD_X5_16", nullptr);
    made->setParent(this);
    made->SetHintText(QString::fromLatin1(hint));
    return made;
  };
  lcd_TIME = display("Time of the day");
  lcd_CPU = display("CPU usage (DSP)");
  const auto label = [this](TGUI_GLCD& screen, const char* hint) {
    auto* made = new TGUI_GLabelLED("", nullptr, kDisplayInk, 5);
    made->setParent(this);
    made->SetFontName(QString::fromLatin1(kd::skin::kSansCondensed));
    made->SetHintText(hint);
    screen.LinkLabel(made);
    return made;
  };
  lbl_TIME = label(*lcd_TIME, "Time of the day");
  lbl_CPU = label(*lcd_CPU, "CPU usage (DSP)");

  setFixedHeight(kHeight);
  RefreshTimer_.setInterval(kRefreshMs);
  connect(&RefreshTimer_, &QTimer::timeout, this, &TZNGUI_LiveConsole::RefreshTimerTimer);
  MouseOverTimer_.setInterval(kMouseOverMs);
  connect(&MouseOverTimer_, &QTimer::timeout, this, &TZNGUI_LiveConsole::MouseOverTimerTimer);

  // Must exist before the PlaceOnMonitor call below, which docks it too. It has no parent, so the
  // search for children does not reach it.
  strip_ = std::make_unique<TZNGUI_MenuTrickMLC>([this](uint32_t code) { SwapWithStrip(code); });
  // The pointer over any part of the console keeps it up.
  for (QWidget* child : findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }
  PlaceOnMonitor(monitor_);
}

TZNGUI_LiveConsole::~TZNGUI_LiveConsole() {
  kd::Config().Set(kd::config::GUI_LiveConsoleMonitor, monitor_);
  kd::Config().Set(kd::config::GUI_LiveConsolePinned, pinned_);
}

// The callback may be empty; it is tested before each call.
void TZNGUI_LiveConsole::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

void TZNGUI_LiveConsole::PlaceOnMonitor(uint32_t monitor) {
  const uint32_t count = monitors_.count();
  // A saved index may exceed the present count: 2 with a single monitor falls back to 0.
  if (monitor >= count) monitor = 0;
  const QRect area = monitors_.geometry(monitor);
  setGeometry(area.left(), area.top() + area.height() - kHeight, area.width(), kHeight);
  const int w = area.width();
  // Offsets count from the right edge: a width of 1920 puts the pin at 1894, the power button at
  // 1866 and the load display at 1820.
  btn_PIN->move(w - 26, 14);
  btn_POWER->move(w - 54, 9);
  const bool arrows = kd::Config().Get(kd::config::GUI_MultiMonitorSupport) && count > 1;
  btn_LARROW->setVisible(arrows);
  btn_RARROW->setVisible(arrows);
  // Without arrows the time display moves left into their place.
  const int time_x = arrows ? btn_RARROW->x() + btn_RARROW->width() + 4 : 7;
  lcd_TIME->move(time_x, 14);
  lbl_TIME->move(time_x + 6, 15);
  lcd_CPU->move(w - 100, 14);
  lbl_CPU->move(w - 100 + 6, 15);
  transport_->move((w - transport_->width()) / 2, 0);
  // Follows the moves above, because the captions are painted at the displays' new x positions.
  BuildBackgrounds();
  monitor_ = monitor;
  strip_->PlaceOnMonitor(area);
  if (isVisible()) update();
}

void TZNGUI_LiveConsole::BuildBackgrounds() {
  const int w = width();
  background_ = QPixmap(w, kHeight);
  QPainter painter(&background_);
  const QPixmap tile = kd::skin::Pixmap("BMP_MLC_BAR_BGND");
  // A width of 1920 takes two whole tiles, 1600 pixels, and a last piece of 320.
  const int whole = w / kTileWidth;
  for (int i = 0; i < whole; ++i)
    kd::skin::DrawPiece(painter, {i * kTileWidth, 0}, tile, {0, 0, kTileWidth, kHeight});
  kd::skin::DrawPiece(painter, {whole * kTileWidth, 0}, tile, {0, 0, w - whole * kTileWidth, kHeight});
  painter.drawPixmap(lcd_TIME->x(), 0, kd::skin::Pixmap("BMP_MLC_CAPTION_TIME"));
  painter.drawPixmap(lcd_CPU->x(), 0, kd::skin::Pixmap("BMP_MLC_CAPTION_CPU"));
}

void TZNGUI_LiveConsole::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The widget is marked opaque, so Qt does not erase it first; the pixmap has to cover the whole
  // console.
  painter.drawPixmap(event->rect(), background_, event->rect());
}

void TZNGUI_LiveConsole::SetWindowVisible(bool visible) {
  setVisible(visible);
  btn_PIN->SetState(pinned_);
}

void TZNGUI_LiveConsole::SetPinned(bool pinned) {
  pinned_ = pinned;
  btn_PIN->SetState(pinned_);
}

void TZNGUI_LiveConsole::PowerOn() {
  audio_on_ = true;
  btn_POWER->SetState(true);
  lcd_TIME->PowerOn();
  lcd_CPU->PowerOn();
  transport_->PowerOn();
  // Started before the direct call below, which returns at once while the timer is inactive. That
  // call spares the displays a wait of one interval.
  RefreshTimer_.start();
  RefreshTimerTimer();
}

void TZNGUI_LiveConsole::PowerOff() {
  audio_on_ = false;
  RefreshTimer_.stop();
  lcd_TIME->PowerOff();
  lcd_CPU->PowerOff();
  transport_->PowerOff();
  btn_POWER->DrawUnlit();
}

void TZNGUI_LiveConsole::BindClock() { transport_->ConnectClock(); }
void TZNGUI_LiveConsole::UnbindClock() { transport_->DisconnectClock(); }

void TZNGUI_LiveConsole::RefreshTimerTimer() {
  // Ignores a call that comes after PowerOff has stopped the timer.
  if (!RefreshTimer_.isActive()) return;
  // Zero comes up on one tick in five, and the caption is set only then.
  if (clock_ticks_ == 0) {
    const kd::platform::CalendarTime now = kd::platform::LocalTime();
    lbl_TIME->SetCaption(TwoDigits(now.hour) + ":" + TwoDigits(now.minute));
  }
  clock_ticks_ = (clock_ticks_ + 1) % kClockTicks;
  // Runs on every tick, not just when the load is sampled, to keep the blinking going between
  // samples.
  if (lbl_CPU->Blinking()) lbl_CPU->BlinkTick(kd::platform::TickMilliseconds());
  if (cpu_ticks_ == 0) {
    const std::optional<uint32_t> load = master_(kd::MCB_SAMPLE_CPU_LOAD);
    std::string text = load ? std::to_string(*load) : std::string("---");
    // Pads to three digits in two steps: 7 becomes 07, then 007, while 42 becomes 042. Without a
    // reading the dashes stay and any blinking stops.
    if (load && *load < 10) text.insert(0, "0");
    if (load && *load < 100) text.insert(0, "0");
    if (load && *load >= kCpuAlarm) {
      // Blinking that is already under way is not started again, so a lasting high load does not
      // restart its rhythm.
      if (!lbl_CPU->Blinking()) lbl_CPU->StartBlink(kCpuBlinkMs);
    } else {
      lbl_CPU->StopBlink();
    }
    // Shown at once, so that a blinking label hides and shows the new reading, not the last one.
    lbl_CPU->QueueCaption(text + " %");
    lbl_CPU->FlushCaption();
  }
  cpu_ticks_ = (cpu_ticks_ + 1) % kCpuTicks;
}

void TZNGUI_LiveConsole::PowerReleased(const MOUSE_INPUT& input) {
  btn_POWER->Mouse_Up(input);
  if (input.button != Qt::LeftButton) return;
  // Mouse_Up has run by now, so the state shown is the one the user asks for, not the one that
  // holds.
  if (btn_POWER->Shown() == btn_POWER->on_value) {
    master_(kd::MCB_POWER_ON);
  } else {
    master_(kd::MCB_POWER_OFF, false);
  }
  // The answer lit or darkened the switch through PowerOn and PowerOff; a refused switch shows what holds.
  btn_POWER->SetState(audio_on_);
}

void TZNGUI_LiveConsole::PinPressed(const MOUSE_INPUT& input) {
  btn_PIN->Mouse_Down(input);
  pinned_ = btn_PIN->Shown() == btn_PIN->on_value;
  if (pinned_) {
    // Cancels a hide that was already counting down when the pin was pressed.
    MouseOverTimer_.stop();
    if (visibility_) visibility_(window_id_, true);
  }
}

void TZNGUI_LiveConsole::MoveMonitor(bool right) {
  const uint32_t count = monitors_.count();
  // Both directions wrap: with three monitors, right from 2 gives 0 and left from 0 gives 2. Zero
  // is handled apart because the unsigned index would overflow below it. The count must be at
  // least 1.
  const uint32_t next = right ? (monitor_ + 1) % count : (monitor_ == 0 ? count - 1 : monitor_ - 1);
  PlaceOnMonitor(next);
}

void TZNGUI_LiveConsole::NoteScreenMouseActivity() {
  // The first activity starts the delay and later activity does not prolong it; the pointer
  // returning to the console stops it.
  if (isVisible() && !pinned_ && !MouseOverTimer_.isActive()) MouseOverTimer_.start();
}

void TZNGUI_LiveConsole::MouseOverTimerTimer() {
  // The timer repeats by default, so it is stopped here to hide the console once.
  MouseOverTimer_.stop();
  SwapWithStrip(0);
}

// Code 0 puts the strip in the console's place and code 1, which the strip sends, brings the
// console back. Other codes do nothing.
void TZNGUI_LiveConsole::SwapWithStrip(uint32_t code) {
  if (code == 0) {
    hide();
    strip_->show();
    strip_->raise();
    if (visibility_) visibility_(window_id_, false);
  } else if (code == 1) {
    show();
    raise();
    strip_->hide();
  }
}

void TZNGUI_LiveConsole::mouseMoveEvent(QMouseEvent*) { MouseOverTimer_.stop(); }

// Moves over a child go to that child first, so they are watched here. The event is passed on, and
// the child still handles it.
bool TZNGUI_LiveConsole::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) MouseOverTimer_.stop();
  return QWidget::eventFilter(watched, event);
}

void TZNGUI_LiveConsole::closeEvent(QCloseEvent* event) {
  // Closing only hides the console.
  event->ignore();
  // Unlike SwapWithStrip, closing does not bring up the strip.
  if (visibility_) visibility_(window_id_, false);
  SetWindowVisible(false);
}
