/*
 * Shows the levels of the engine's current source and keeps itself in step by polling. The audio
 * thread leaves one peak per channel in an atomic array. At each refresh the window compares the
 * engine's current group with the one it shows, rebuilds caption, rows and background when they
 * differ, and turns the peaks into lit LEDs. The user's picks go the other way, as a number posted
 * to the selection port or as a core request, so a pick appears at a later refresh.
 */
#include "gui/dialogs/monitor/monitor_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/dialogs/monitor/tap_window_parts.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

namespace {

constexpr uint32_t kLabelColour = 0xC822;
// Stands for -140 dB, the floor at which LitLeds leaves a single LED lit.
constexpr float kSilence = 1e-7f;
// The skin's strips: the top, a row's, the separator under the rows and the control strip.
constexpr int kTopRows = 9;
constexpr int kRowHeight = 17;
// The strips follow each other without gaps: 9 + 8 * 17 = 145 is the separator's top and 145 + 15
// = 160 the control strip's. Changing one height moves those below it.
constexpr int kSeparatorTop = 145;
constexpr int kSeparatorRows = 15;
constexpr int kControlTop = 160;
constexpr int kControlRows = 30;

const char* const kNoSource = "Audio Monitor : no source selected";

// The port's value mapped to 0..1 for the knob, after the port's own curve if it has one. With
// bounds 0 and 2, a curve value of 1.5 gives 0.75; an empty range gives 0 instead of dividing by
// zero.
float KnobPosition(const TMod_CPORT& port) {
  ControlValue curve = port.Value();
  if (port.valueToCurve) port.valueToCurve(port, curve);
  const float lower = port.lower.AsFloat(), upper = port.upper.AsFloat();
  return upper > lower ? (curve.AsFloat() - lower) / (upper - lower) : 0.0f;
}

}  // namespace

TZNGUI_AudioMonitor::TZNGUI_AudioMonitor(kd::audio::TZN_PreviewEngine& monitor, const kd::CoreCallback& core,
                                         QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      monitor_(monitor),
      core_(core),
      btn_SELECT(new TGUI_GClickBtnLED("BTNROW_A20_EJECT_DS_20", &core, false, 2)),
      lbl_SOURCE(new TGUI_GLabelLED("", &core, kLabelColour, 18)),
      pot_VOLUME(new TGUI_GPot("KNOBSTRIP_104_24", &core, KnobPosition(monitor.VolumePort()), 8, 63)),
      listener_(core,
                [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }) {
  kd::tap_window::ShowCaption(*this, kNoSource);
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  skin_ = kd::skin::Pixmap("BMP_DLG_MONITOR_BACK", devicePixelRatioF());
  for (uint32_t i = 0; i < kRows; ++i) {
    rows_[i] = new TGUI_GVumeter("VUROW_S24_192", &core, 32, false);
    rows_[i]->setParent(this);
    rows_[i]->move(58, 16 + kRowHeight * static_cast<int>(i));
    rows_[i]->SetOptions(CO_ALWAYS_REFRESH);
    rows_[i]->hide();
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{btn_SELECT, lbl_SOURCE, pot_VOLUME})
    widget->setParent(this);
  btn_SELECT->detached = true;
  btn_SELECT->BindPort(&monitor_.SelectionPort());
  btn_SELECT->SetOptions(CO_CONTROL_POPUP);
  btn_SELECT->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    if (input.button == Qt::RightButton) return btn_SELECT->Mouse_Down(input);  // its control popup
    if (input.button == Qt::LeftButton && powered_)
      source_menu_.popup(btn_SELECT->mapToGlobal(QPoint(0, btn_SELECT->height() + 2)));
  });
  pot_VOLUME->BindPort(&monitor_.VolumePort());
  pot_VOLUME->SetOptions(CO_CONTROL_POPUP);
  pot_VOLUME->lms = 0.005f;
  pot_VOLUME->lds = 0.0001f;

  // The peaks need a value before the callback goes in, since from then on the engine may write
  // them.
  ResetPeaks();
  monitor_.SetLevelCallback([this](const AUDIO_TOKEN& token, uint32_t channel, const float* samples) {
    ReadChannelLevel(token.frame_size, channel, samples);
  });
  RebuildSourceMenu();
  UpdateLayout();
  // Needs the size set by UpdateLayout. On a 1920 x 1080 screen at the origin, the 258 x 30 window
  // goes to x = 1920 - 70 - 258 = 1592 and y = 270 - 15 = 255.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + area.width() - 70 - width(), area.top() + area.height() / 4 - height() / 2);
  }
}

// The callback captures this window, so it must not stay in the engine after the window is gone.
TZNGUI_AudioMonitor::~TZNGUI_AudioMonitor() { monitor_.SetLevelCallback({}); }

void TZNGUI_AudioMonitor::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

void TZNGUI_AudioMonitor::SetWindowVisible(bool visible) {
  setVisible(visible);
  active_ = visible && powered_;
}

void TZNGUI_AudioMonitor::PowerOn() {
  for (TGUI_GVumeter* row : rows_) row->PowerOn();
  lbl_SOURCE->Light();
  btn_SELECT->PowerOn();
  pot_VOLUME->PowerOn();
  RebuildSourceMenu();
  powered_ = true;
  // Visibility stays as it is; the call recomputes active_ from powered_, which must therefore be
  // set first.
  SetWindowVisible(isVisible());
}

void TZNGUI_AudioMonitor::PowerOff() {
  for (TGUI_GVumeter* row : rows_) row->PowerOff();
  lbl_SOURCE->Unlight();
  btn_SELECT->PowerOff();
  pot_VOLUME->PowerOff();
  // This also forgets the shown group, so after the next power-on the first visible refresh finds
  // a difference and shows the engine's source again.
  ClearSource();
  powered_ = false;
  SetWindowVisible(isVisible());
  update();
}

void TZNGUI_AudioMonitor::ShowSource() {
  shown_ = monitor_.Sources().Current();
  if (shown_) {
    // Channels past the eighth get no row. UpdateLayout sizes the window from this count, so it is
    // set first.
    rows_shown_ = std::min(monitor_.RealChannelPeak(), kRows);
    kd::tap_window::ShowCaption(*this, QString::fromStdString("Audio Monitor : " + shown_->name));
    lbl_SOURCE->SetCaption(shown_->name);
  } else {
    rows_shown_ = 0;
    kd::tap_window::ShowCaption(*this, kNoSource);
    lbl_SOURCE->SetCaption("");
  }
  ResetPeaks();
  UpdateLayout();
  update();
  active_ = powered_ && isVisible();
}

void TZNGUI_AudioMonitor::ClearSource() {
  active_ = false;
  rows_shown_ = 0;
  shown_ = nullptr;
  RebuildSourceMenu();
  ResetPeaks();
  UpdateLayout();
  lbl_SOURCE->QueueCaption("");
  kd::tap_window::ShowCaption(*this, kNoSource);
}

void TZNGUI_AudioMonitor::RebuildSourceMenu() {
  kd::tap_window::FillSourceMenu(source_menu_, monitor_.Sources().Groups(), monitor_.SelectionPort(), [this] {
    const PickedEntry picked = core_(kd::CCB_PICK_HOOK_SLOT);
    // Cancelling the picker yields an entry without a slot; then nothing is requested and the
    // source stays.
    if (MONITOR_HOOK_SLOT* const* slot = std::get_if<MONITOR_HOOK_SLOT*>(&picked); slot && *slot)
      core_(kd::CCB_SOLO_MONITOR_SOURCE, *slot);
  });
}

void TZNGUI_AudioMonitor::ReadChannelLevel(uint32_t frames, uint32_t channel, const float* samples) {
  if (channel >= kRows || !samples) return;
  float peak = kSilence;
  for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  // Each block overwrites the last, so a row shows the newest block's peak, not the highest since
  // the previous refresh. Samples 0.2 and -0.5 store 0.5. Relaxed order is enough because no other
  // data depends on a peak.
  peaks_[channel].store(peak, std::memory_order_relaxed);
}

void TZNGUI_AudioMonitor::ResetPeaks() {
  for (auto& peak : peaks_) peak.store(kSilence, std::memory_order_relaxed);
}

void TZNGUI_AudioMonitor::OnRefreshTimer() {
  if (!isVisible() || !powered_) {
    active_ = false;
    return;
  }
  // Comes before the row loop, as ShowSource changes rows_shown_ and resets the peaks.
  if (monitor_.Sources().Current() != shown_) ShowSource();
  btn_SELECT->SetForcedFrame(true, shown_ ? 1 : 0);
  btn_SELECT->Refresh();
  lbl_SOURCE->FlushCaption();
  for (uint32_t i = 0; i < rows_shown_; ++i) {
    // A peak of 0.5 is about -6.02 dB, which lights 32 - 7 = 25 LEDs.
    rows_[i]->SetLitCount(kd::tap_window::LitLeds(peaks_[i].load(std::memory_order_relaxed)));
    rows_[i]->Refresh();
  }
  if (!pot_VOLUME->Dragging()) pot_VOLUME->Refresh();
}

// The refresh compares group pointers, so it can't notice a new name on the same group; this event
// updates the caption.
void TZNGUI_AudioMonitor::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  // The monitor renames its single source first; the window then follows.
  if (event == kd::MODULE_RENAMED && shown_ && shown_->slots.size() == 1 && shown_->slots[0] &&
      shown_->slots[0]->module == &module)
    ShowSource();
}

void TZNGUI_AudioMonitor::UpdateLayout() {
  const int n = static_cast<int>(rows_shown_);
  // The 54 is the top, separator and control strips: 9 + 15 + 30. Two rows give 88; without a
  // source the control strip stands alone.
  const int height = n > 0 ? 54 + kRowHeight * n : kControlRows;
  setFixedSize(kWidth, height);
  btn_SELECT->move(14, height - 25);
  lbl_SOURCE->move(50, height - 21);
  pot_VOLUME->move(226, height - 27);
  for (uint32_t i = 0; i < kRows; ++i) rows_[i]->setVisible(i < rows_shown_);

  const qreal ratio = skin_.devicePixelRatio();
  back_ = QPixmap(QSize(kWidth, height) * ratio);
  back_.setDevicePixelRatio(ratio);
  back_.fill(Qt::black);
  QPainter painter(&back_);
  // The target is in logical pixels but the source rectangle in the skin's device pixels, so just
  // the latter is scaled.
  const auto copy = [&](int to, int from, int rows) {
    painter.drawPixmap(QRectF(0, to, kWidth, rows), skin_,
                       QRectF(0, from * ratio, kWidth * ratio, rows * ratio));
  };
  if (n > 0) {
    copy(0, 0, kTopRows);
    // Rows keep their place in the skin, while the strips below move up: with two rows the
    // separator goes from 145 to 43 and the controls from 160 to 58.
    for (int k = 0; k < n; ++k) copy(kTopRows + kRowHeight * k, kTopRows + kRowHeight * k, kRowHeight);
    copy(kTopRows + kRowHeight * n, kSeparatorTop, kSeparatorRows);
    copy(kTopRows + kRowHeight * n + kSeparatorRows, kControlTop, kControlRows);
  } else {
    copy(0, kControlTop, kControlRows);
  }
}

void TZNGUI_AudioMonitor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, back_);
}

void TZNGUI_AudioMonitor::closeEvent(QCloseEvent* event) {
  // The close is refused and the window merely hidden, so it can be shown again with its state
  // intact.
  event->ignore();
  if (visibility_) visibility_(window_id_, false);
  SetWindowVisible(false);
}

void TZNGUI_AudioMonitor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (visibility_) visibility_(window_id_, true);
}

void TZNGUI_AudioMonitor::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return;
  const QPoint at = event->globalPosition().toPoint();
  core_(kd::CCB_SHOW_PORT_POPUP, monitor_.SelectionPort(), SCREEN_POINT{at.x(), at.y()});
}
