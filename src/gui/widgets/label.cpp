/*
 * Keeps a caption in two places: pending_ waits to be shown, and shown_ is the last one put on
 * screen. Light flushes the waiting caption; Unlight and the dark half of a blink blank the text
 * and put the shown caption back in pending_, so that the next flush restores it. An empty
 * pending_ means that nothing waits. Mouse events go to the linked widget if there is one;
 * otherwise a press focuses the owner module and a right press also opens its popup.
 */
#include "gui/widgets/label.h"

#include <QMouseEvent>

#include "base/core_requests.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "gui/widgets/widget.h"

namespace {

constexpr uint32_t kDefaultColour = 0xC0C0C0;
constexpr double kDefaultPoints = 8.0;

void SetTextColour(QLabel& label, uint32_t colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, kd::skin::Bgr(colour ? colour : kDefaultColour));
  label.setPalette(palette);
}

// The target reads positions in its own pixels, so the point goes from the label through screen
// coordinates to the target.
MOUSE_INPUT InputFor(const QMouseEvent& event, bool double_click, const QWidget& from, const QWidget& to) {
  return kd::widgets::MouseInputOf(event, double_click,
                                   to.mapFromGlobal(from.mapToGlobal(event.position().toPoint())));
}

}  // namespace

TGUI_GLabel::TGUI_GLabel(std::string_view caption, const kd::CoreCallback* host, uint32_t colour,
                         int max_length)
    : host_(host), max_length_(max_length) {
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  setFont(kd::skin::PointFont(kd::skin::kMono, kDefaultPoints));
  SetTextColour(*this, colour);
  QueueCaption(caption);
  // Nothing is on screen yet: the caption stays pending until the first flush.
  shown_ = pending_;
}

std::string TGUI_GLabel::Shortened(std::string_view text) const {
  // Counts code points rather than bytes, so a multi-byte character is never cut in half. With a
  // limit of 8, "Filter Cutoff" keeps its last 6 characters and becomes "...Cutoff".
  const std::u32string characters =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
  const size_t limit = static_cast<size_t>(std::max(max_length_, 0));
  if (limit == 0 || characters.size() <= limit) return std::string(text);
  // The end of a name or a value is what tells it apart: keep it readable.
  const size_t kept = limit >= 2 ? limit - 2 : 0;
  return "..." + QString::fromStdU32String(characters.substr(characters.size() - kept)).toStdString();
}

void TGUI_GLabel::Show(const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (shown == this->text()) return;
  setText(shown);
  // Blank text keeps the old size, so blinking does not collapse the label.
  if (auto_size_ && !shown.isEmpty()) resize(sizeHint());
}

void TGUI_GLabel::Light() {
  // Has to precede the flush, because TGUI_GLabelLED ignores a flush while unlit.
  lit_ = true;
  FlushCaption();
}

void TGUI_GLabel::Unlight() {
  Show({});
  KeepShownCaption();
  lit_ = false;
}

void TGUI_GLabel::KeepShownCaption() {
  // A caption given but not shown yet is newer than the one on screen: it is what comes back.
  if (pending_.empty()) pending_ = shown_;
}

void TGUI_GLabel::FlushCaption() {
  if (pending_.empty()) return;
  shown_ = std::move(pending_);
  // A moved-from string has unspecified content, and pending_ must be empty for the tests on it to
  // hold.
  pending_.clear();
  Show(shown_);
}

void TGUI_GLabelLED::FlushCaption() {
  // The base flush does not look at lit_; this guard stops other callers, such as
  // TGUI_GLCD::Refresh, from bringing the text back while unlit.
  if (lit_) TGUI_GLabel::FlushCaption();
}

void TGUI_GLabel::BlinkTick(uint64_t now_ms) {
  // Toggles at most once per half period. It does not test blinking_, so the caller decides
  // whether to tick.
  if (now_ms < last_toggle_ + half_blink_period_) return;
  last_toggle_ = now_ms;
  blink_phase_ = !blink_phase_;
  if (blink_phase_) {
    Show({});
    KeepShownCaption();
  } else {
    FlushCaption();
  }
}

void TGUI_GLabel::SetCaption(std::string_view text) {
  std::string caption = Shortened(text);
  if (lit_) {
    // Newer than any caption still waiting, which would otherwise replace it at the next flush.
    pending_.clear();
    shown_ = std::move(caption);
    Show(shown_);
  } else {
    pending_ = std::move(caption);
  }
}

void TGUI_GLabel::QueueCaption(std::string_view text) { pending_ = Shortened(text); }

void TGUI_GLabel::StartBlink(uint32_t period_ms) {
  half_blink_period_ = period_ms / 2;
  // With the last toggle at 0, the first tick usually toggles at once instead of waiting half a
  // period.
  last_toggle_ = 0;
  blinking_ = true;
}

void TGUI_GLabel::SetFontName(const QString& family) {
  QFont changed = font();
  changed.setFamily(family);
  setFont(changed);
}

void TGUI_GLabel::SetFontSize(double points) {
  QFont changed = font();
  changed.setPixelSize(kd::skin::PointsToPixels(points));
  setFont(changed);
}

void TGUI_GLabel::SetLetterSpacing(double pixels) {
  QFont changed = font();
  changed.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
  setFont(changed);
}

void TGUI_GLabel::SetFontColor(uint32_t colour) { SetTextColour(*this, colour); }

void TGUI_GLabel::SetBold(bool bold) {
  QFont changed = font();
  changed.setBold(bold);
  setFont(changed);
}

void TGUI_GLabel::SetCentered(bool centred, int width) {
  // Show would otherwise resize a centred label to its text and lose the fixed width.
  auto_size_ = !centred;
  if (centred) {
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    resize(width, sizeHint().height());
  } else {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!text().isEmpty()) resize(sizeHint());
  }
}

void TGUI_GLabel::SetHintText(std::string_view text) {
  setToolTip(QString::fromUtf8(text.data(), text.size()));
}

void TGUI_GLabel::Mouse_Down(QMouseEvent* event, bool double_click) {
  // An ignored mouse event would travel on to the parent widget.
  event->accept();
  if (mouse_target_)
    return mouse_target_->DispatchMouseDown(InputFor(*event, double_click, *this, *mouse_target_));
  if (!owner_panel_ || !owner_module_ || !host_) return;
  (*host_)(kd::CCB_FOCUS_MODULE, *owner_module_, owner_panel_);
  if (event->button() == Qt::RightButton) {
    const QPoint at = event->globalPosition().toPoint();
    (*host_)(kd::CCB_SHOW_MODULE_POPUP, *owner_panel_, SCREEN_POINT{at.x(), at.y()});
  }
}

void TGUI_GLabel::mousePressEvent(QMouseEvent* event) { Mouse_Down(event, false); }

// Qt delivers the second press of a double click as this event alone, so it has to be handled as a
// press too.
void TGUI_GLabel::mouseDoubleClickEvent(QMouseEvent* event) { Mouse_Down(event, true); }

void TGUI_GLabel::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  // Qt keeps sending moves and the release to the label that took the press, so a drag on the
  // target works only if they are passed on.
  if (mouse_target_) mouse_target_->DispatchMouseMove(InputFor(*event, false, *this, *mouse_target_));
}

void TGUI_GLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (mouse_target_) mouse_target_->DispatchMouseUp(InputFor(*event, false, *this, *mouse_target_));
}
