/*
 * Keeps a small metronome panel in step with the metronome's ports and bar position. The controls
 * are owned by widgets_, and the other widget members are plain pointers into it. Two flags gate
 * the refresh tick: powered_ follows PowerOn and PowerOff, while active_ is dropped once the
 * window is hidden and comes back through SetWindowVisible or PowerOn. An active tick refreshes
 * the switches and the knob first, then turns the bar position into a beat number and one lit
 * light.
 */
#include "gui/dialogs/metronome/metronome_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "midi/metronome/metronome.h"

namespace {

constexpr const char* kBackground = "DLG_METRONOME_BACK_BMP";
constexpr const char* kLedStrip = "LEDSTRIP_B8BG_22";
constexpr uint32_t kNoClockGlyph = 21;  // the dash of the digit strip
// Digit d is drawn with glyph kZeroGlyph + d, so a 7 is glyph 8.
constexpr uint32_t kZeroGlyph = 1;

// The beat number: two digits the mouse cannot change, named in their hint.
class BeatNumber final : public TGUI_GDragDigit {
 public:
  explicit BeatNumber(const kd::CoreCallback* host)
      : TGUI_GDragDigit("DIGIFULLROW_505II_GREEN_20", host, 27, kZeroGlyph, 0, 2, 0, 0, 0) {
    SetHint(QStringLiteral("Beat number display"));
    SetHintShown(true);
    Lock();
  }
  // Only the last two digits are shown: 12 gives glyphs 2 and 3, and 107 reads as 07.
  void Show(uint32_t beat) {
    SetDigitGlyph(kZeroGlyph + beat / 10 % 10, 0);
    SetDigitGlyph(kZeroGlyph + beat % 10, 1);
  }
};

}  // namespace

TZNGUI_Metronome::TZNGUI_Metronome(const kd::CoreCallback& core, TZN_Metronome& metronome)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      core_(core),
      metronome_(metronome) {
  setFixedSize(kSize);
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  const kd::CoreCallback* host = &core_;
  auto key = [&](const char* strip, bool transparent, uint32_t port, QPoint at) {
    auto button = std::make_unique<TGUI_GClickBtnLED>(strip, host, true, 2);
    button->toggle = true;
    if (transparent) button->setAttribute(Qt::WA_TranslucentBackground);
    TGUI_GClickBtnLED* added = Add(std::move(button), at);
    added->BindPort(&metronome_.Port(port));
    return added;
  };
  enable_ = key("BTNROW_METRONOME_ENABLE_25", false, METRONOME_ENABLE, {9, 1});
  auto knob = std::make_unique<TGUI_GPot>("KNOBSTRIP_104_24", host, 0.0f, 8, 63);
  knob->lms = 0.005f;
  knob->lds = 0.0001f;
  volume_ = Add(std::move(knob), {45, 1});
  volume_->BindPort(&metronome_.Port(METRONOME_VOLUME));
  volume_->Refresh();  // it starts where its port stands
  // The seven lights are 23 pixels apart, from y 27 to 165; one more step gives 188, the height of
  // the beat and bar lights.
  for (uint32_t k = 0; k < kEighthLeds; ++k)
    eighths_[k] = Add(std::make_unique<TGUI_GLed>(kLedStrip, host), {27, 27 + 23 * static_cast<int>(k)});
  on_beat_ = Add(std::make_unique<TGUI_GLed>(kLedStrip, host), {55, 188});
  bar_ = Add(std::make_unique<TGUI_GLed>(kLedStrip, host), {0, 188});
  beat_ = Add(std::make_unique<BeatNumber>(host), {23, 189});
  sounds_[CLICK_BAR] = key("BTNROW_D20_LED_BAR_19", true, METRONOME_BAR_ENABLE, {1, 213});
  sounds_[CLICK_BEAT] = key("BTNROW_D20_LED_BEAT_19", true, METRONOME_BEAT_ENABLE, {27, 213});
  sounds_[CLICK_SUB] = key("BTNROW_D20_LED_SUB_19", true, METRONOME_SUB_ENABLE, {53, 213});

  // Right of the first screen, three quarters down; the floating-window records may move it later.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a 1920 x 1080 screen at the origin this gives x = 1920 - 70 - 78 = 1772 and y = 3 * 270 -
    // 116 = 694. Without a primary screen the position is left to Qt.
    const QRect monitor = screen->geometry();
    move(monitor.left() + monitor.width() - 70 - width(),
         monitor.top() + 3 * (monitor.height() / 4) - height() / 2);
  }
}

// Defined here because the header only declares the widget classes, and destroying widgets_ needs
// the complete type.
TZNGUI_Metronome::~TZNGUI_Metronome() = default;

// The widget gets a Qt parent and an owner in widgets_. Members are destroyed before the QWidget
// base, so the unique_ptr deletes it first and it leaves the parent's child list, which avoids a
// second delete.
template <typename Widget>
Widget* TZNGUI_Metronome::Add(std::unique_ptr<Widget> widget, QPoint at) {
  Widget* added = widget.get();
  added->setParent(this);
  added->move(at);
  added->SetOptions(CO_CONTROL_POPUP);
  widgets_.push_back(std::move(widget));
  return added;
}

void TZNGUI_Metronome::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

// Showing the window without power leaves it idle until PowerOn.
void TZNGUI_Metronome::SetWindowVisible(bool visible) {
  setVisible(visible);
  active_ = visible && powered_;
}

void TZNGUI_Metronome::PowerOn() {
  enable_->PowerOn();
  for (TGUI_GClickBtnLED* sound : sounds_) sound->PowerOn();
  if (metronome_.Port(METRONOME_ENABLE).Value().IsOn()) beat_->PowerOn();
  // Without a clock the tick returns before it reaches the beat display, so these dashes stay.
  if (!metronome_.Clock()) {
    beat_->SetDigitGlyph(kNoClockGlyph, 0);
    beat_->SetDigitGlyph(kNoClockGlyph, 1);
  }
  // This may activate a hidden window; its next tick sees that and clears the flag again.
  active_ = metronome_.IsConnected();
  powered_ = true;
}

void TZNGUI_Metronome::PowerOff() {
  enable_->PowerOff();
  for (TGUI_GClickBtnLED* sound : sounds_) sound->PowerOff();
  beat_->PowerOff();
  for (TGUI_GLed* led : eighths_) led->PowerOff();
  on_beat_->PowerOff();
  bar_->PowerOff();
  active_ = false;
  powered_ = false;
}

void TZNGUI_Metronome::OnRefreshTimer() {
  if (!active_) return;
  if (!isVisible()) {
    active_ = false;
    return;
  }
  enable_->Refresh();
  for (TGUI_GClickBtnLED* sound : sounds_) sound->Refresh();
  volume_->Refresh();
  if (!metronome_.Clock()) return;

  std::array<bool, kEighthLeds> eighths{};
  bool onBeat = false, bar = false;
  if (metronome_.Port(METRONOME_ENABLE).Value().IsOn()) {
    // The position counts beats from 0 and the display from 1. Position 2.3 gives v = 3.3, beat 3
    // and eighth floor(0.3 * 8) = 2, which lights eighths[1]. The max calls keep negative values
    // out of the unsigned casts, where they would be undefined.
    const double v = metronome_.BarPosition() + 1.0;
    const auto beat = static_cast<uint32_t>(std::floor(std::max(v, 0.0)));
    if (!beat_->Powered()) beat_->PowerOn();
    static_cast<BeatNumber&>(*beat_).Show(beat);
    const auto i = std::min<uint32_t>(7, static_cast<uint32_t>(std::max(0.0, std::floor((v - beat) * 8.0))));
    // Eighth 0 has no light in the column: it lights the beat light, and the bar light too on beat
    // 1. Eighths 1 to 7 map to indices 0 to 6.
    if (i == 0) {
      onBeat = true;
      bar = beat == 1;
    } else {
      eighths[i - 1] = true;
    }
  } else if (beat_->Powered()) {
    beat_->PowerOff();
  }
  // Written on each tick that gets this far, so disabling the metronome puts the lights out.
  for (uint32_t k = 0; k < kEighthLeds; ++k) eighths_[k]->SetRequestedLit(eighths[k]);
  on_beat_->SetRequestedLit(onBeat);
  bar_->SetRequestedLit(bar);
  for (TGUI_GLed* led : eighths_) led->Refresh();
  on_beat_->Refresh();
  bar_->Refresh();
}

void TZNGUI_Metronome::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(rect(), kd::skin::Pixmap(kBackground, devicePixelRatioF()));
}

void TZNGUI_Metronome::closeEvent(QCloseEvent* event) {
  // The event is refused and the window hidden instead, so it can be shown again. The callback is
  // optional and already finds the window hidden.
  event->ignore();
  hide();
  if (visibility_) visibility_(window_id_, false);
  SetWindowVisible(false);
}
