/*
 * Draws a display face from a lit and an unlit picture and switches its companion label along with
 * its power. Power and blinking choose the face through ShowFace, while Refresh only flushes the
 * label's waiting caption.
 */
#include "gui/widgets/lcd.h"

#include <QPainter>

#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

TGUI_GLCD::TGUI_GLCD(std::string_view base, const kd::CoreCallback* host)
    : TGUI_Compo(host), lit_picture_(std::string(base) + "_ON"), unlit_picture_(std::string(base) + "_OFF") {
  kd::widgets::RequireArtwork(lit_picture_);
  kd::widgets::RequireArtwork(unlit_picture_);
  // The unlit picture sets the size; the lit one is drawn into the same rectangle.
  setFixedSize(kd::skin::ResourceSize(unlit_picture_));
  // Qt then skips erasing the background, so paintEvent must cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGUI_GLCD::ShowFace(bool lit) {
  if (lit == face_lit_) return;
  face_lit_ = lit;
  update();
}

void TGUI_GLCD::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap face = kd::skin::Pixmap(face_lit_ ? lit_picture_ : unlit_picture_, devicePixelRatioF());
  painter.drawPixmap(rect(), face, QRect(QPoint(0, 0), face.size()));
}

void TGUI_GLCD::PowerOn() {
  if (powered_) return;
  powered_ = true;
  if (Label()) Label()->Light();
  ShowFace(true);
}

void TGUI_GLCD::PowerOff() {
  if (!powered_) return;
  powered_ = false;
  if (Label()) Label()->Unlight();
  ShowFace(false);
}

void TGUI_GLCD::BlinkTick(uint64_t now_ms) {
  if (ToggleBlinkPhase(now_ms)) ShowFace(!blink_phase_);
}

void TGUI_GLCD::Refresh() {
  if (Label()) Label()->FlushCaption();
}

void TGUI_GLCD::LinkLabel(TGUI_GLabel* label) {
  TGUI_Compo::LinkLabel(label);
  // A label lying over the face receives the presses itself, so it hands them on.
  if (label) label->ForwardMouseTo(this);
}
