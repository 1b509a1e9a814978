/*
 * Shows one picture with a few text labels, either as a start-up splash or as an about box. The
 * splash is frameless, stays on top and hides itself when a single-shot timer fires; the about box
 * is a slightly taller tool window that never starts the timer and closes on a mouse click. The
 * mode and the elapsed flag are static, so they describe the window constructed last.
 */
#include "gui/dialogs/splash.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "gui/forms/form_style.h"
#include "gui/screens/monitors.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"

// Each construction overwrites both flags, so opening an about box also clears an elapsed state
// left by an earlier splash.
bool TZNGUI_Splash::timer_elapsed_ = false;
bool TZNGUI_Splash::about_mode_ = false;

std::string GetApplicationTitle() { return std::string(kProductName) + " v" + kProgramVersion; }

namespace {

constexpr int kSplashTime = 4000;  // ms
constexpr int kAboutExtraHeight = 20;

QLabel* SplashLabel(QWidget* parent, const QString& text, int size_px) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  label->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, size_px));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0xB9, 0xB9, 0xB9));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

}  // namespace

// The | operator binds tighter than ?:, so the frameless and stay-on-top flags belong to the
// splash alone.
TZNGUI_Splash::TZNGUI_Splash(int monitor, bool about_mode)
    : Form(nullptr,
           about_mode ? Qt::Tool : Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      monitor_(monitor) {
  setWindowTitle(QString::fromUtf8(kProductName));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  // The stage's ground around the picture (the about box's extra strip below it).
  palette.setColor(QPalette::Window, QColor::fromRgb(kd::skin::kGround));
  setPalette(palette);

  lbl_PRODUCT = SplashLabel(this, QString::fromUtf8(kProductName), 11);
  lbl_EDITION = SplashLabel(this, QString::fromUtf8(kProgramEdition), 11);
  lbl_LEGAL = SplashLabel(this, QString::fromUtf8(kLegalNotice), 11);
  lbl_LEGAL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_TEXT_DISPLAY = SplashLabel(this, {}, 11);
  lbl_TEXT_DISPLAY->setFont(kd::skin::PointFont(kd::skin::kSans, 8));

  timer_elapsed_ = false;
  about_mode_ = about_mode;

  const int height = kPictureSize + (about_mode ? kAboutExtraHeight : 0);
  setFixedSize(kPictureSize, height);
  // Anchored to the picture's lower edge and corners, as the design places them.
  const int bottom = kPictureSize - (316 - 296);
  // The lower labels start 20 pixels above the picture's edge and, being 14 high, end 6 above it.
  // They are measured from the picture, not the window, so the about box's extra strip does not
  // move them.
  lbl_PRODUCT->setGeometry(10, bottom, 140, 14);
  lbl_EDITION->setGeometry(kPictureSize - 10 - 60, 7, 60, 14);
  lbl_EDITION->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_LEGAL->setGeometry(kPictureSize - 260, bottom, 250, 14);
  lbl_TEXT_DISPLAY->setGeometry(10, bottom - 16, kPictureSize - 20, 14);

  // The timer exists in both modes, so StopTimer can be called on an about box too.
  Timer = new QTimer(this);
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, this, [this] { OnTimer(); });
  if (!about_mode) {
    Timer->setInterval(kSplashTime);
    Timer->start();
  }
}

TZNGUI_Splash::~TZNGUI_Splash() = default;

// repaint() draws at once, so the text shows even while the caller keeps the event loop from
// running.
void TZNGUI_Splash::SetStatusText(const std::string& text) {
  lbl_TEXT_DISPLAY->setText(QString::fromStdString(text));
  lbl_TEXT_DISPLAY->repaint();
}

// A stopped splash stays visible and timer_elapsed_ stays false, since only OnTimer hides the
// window and sets the flag.
void TZNGUI_Splash::StopTimer() { Timer->stop(); }

// A negative monitor becomes 0 before the cast; -1 would otherwise turn into 4294967295.
void TZNGUI_Splash::Shown() {
  kd::forms::CenterOnMonitor(*this,
                             kd::screens::DesktopMonitorRect(static_cast<uint32_t>(std::max(monitor_, 0))));
}

void TZNGUI_Splash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, kd::skin::Pixmap("BMP_SPLASH_SCREEN_1", devicePixelRatioF()));
}

// The splash swallows clicks without closing; only the about box ends its modal run.
void TZNGUI_Splash::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (about_mode_) EndModal(kd::forms::kModalOk);
}

void TZNGUI_Splash::OnTimer() {
  hide();
  timer_elapsed_ = true;
}
