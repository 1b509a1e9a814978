/*
 * Keeps the requested state apart from the drawn one: Refresh copies the request to the screen,
 * while power and blinking change only what is drawn. Draw is the single place that alters the
 * drawn state, and it schedules a repaint just when that differs.
 */
#include "gui/widgets/led.h"

#include <QPainter>

#include "base/core_requests.h"
#include "gui/skin/skin.h"
#include "gui/widgets/meter.h"

TGUI_GLed::TGUI_GLed(std::string_view strip, const kd::CoreCallback* host) : TGUI_Compo(host), strip_(strip) {
  kd::widgets::RequireArtwork(strip_);
  const QSize whole = kd::skin::ResourceSize(strip_);
  frame_ = QSize(whole.width() / 2, whole.height());
  setFixedSize(frame_);
}

void TGUI_GLed::Draw(bool lit) {
  if (lit == drawn_) return;
  drawn_ = lit;
  update();
}

void TGUI_GLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  kd::skin::DrawFrame(painter, {0, 0}, kd::skin::Pixmap(strip_, devicePixelRatioF()), frame_, drawn_ ? 1 : 0);
}

void TGUI_GLed::Refresh() { Draw(RequestedLit()); }

void TGUI_GLed::PowerOn() {
  if (RequestedLit()) Draw(true);
  powered_ = true;
}

// The request is left alone, so PowerOn can show it again.
void TGUI_GLed::PowerOff() {
  Draw(false);
  powered_ = false;
}

void TGUI_GLed::BlinkTick(uint64_t now_ms) {
  // Bypasses the request; the next Refresh restores it.
  if (ToggleBlinkPhase(now_ms)) Draw(!blink_phase_);
}

void TGUI_GLed::Mouse_Down(const MOUSE_INPUT& input) {
  if (!Host() || !OwnerModule()) return;
  Ask(kd::CCB_FOCUS_MODULE, *OwnerModule(), OwnerPanel());
  if (input.button == Qt::RightButton && OwnerPanel())
    Ask(kd::CCB_SHOW_MODULE_POPUP, *OwnerPanel(), SCREEN_POINT{input.global.x(), input.global.y()});
}
