/*
 * Shows the recorder by polling: each OnRefreshTimer reads its readouts and pushes them into the
 * LEDs, labels and meter. Changes go the other way, through widgets bound to the recorder's ports
 * and through menu entries that write the configuration. shown_group_ is the state that much of
 * the window hangs on: it decides between the compact and the expanded layout, the caption and the
 * menu header. Refreshes do nothing until PowerOn has run, and PowerOff stops them again and
 * clears the source.
 */
#include "gui/dialogs/recorder/recorder_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "framework/control_port.h"
#include "gui/dialogs/monitor/tap_window_parts.h"
#include "gui/forms/desktop_open.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "platform/clocks.h"
#include "platform/folders.h"

namespace kd::recorder_window {

uint32_t MeterLeds(float peak) { return kd::tap_window::LitLeds(peak); }

// 3723004 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4 ms, so
// "001:02:03.004". The hours are not wrapped: from 1000 on, the text simply grows wider.
std::string ElapsedText(uint64_t milliseconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%03llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(milliseconds / 3600000),
                static_cast<unsigned long long>(milliseconds / 60000 % 60),
                static_cast<unsigned long long>(milliseconds / 1000 % 60),
                static_cast<unsigned long long>(milliseconds % 1000));
  return text;
}

std::string PeakText(float hold) {
  // The floor of 1e-8 keeps log10 away from zero, so silence gives "-160" instead of minus
  // infinity. A hold of 0.5 gives "-6.0".
  const double d = 20.0 * std::log10(std::max(static_cast<double>(hold), 0.00000001));
  char text[32];
  std::snprintf(text, sizeof text, d > -100.0 ? "%.1f" : "%.0f", d);
  return text;
}

// The limits are 50 and 500 times 1048576 bytes. Both comparisons are strict: exactly 50 MiB still
// blinks, and exactly 500 MiB is dark. The lower limit has to be tested first, since it also
// satisfies the second test.
DiskLight DiskLightFor(uint64_t free_bytes) {
  if (free_bytes < 52428800) return DiskLight::kLit;
  if (free_bytes < 524288000) return DiskLight::kBlinking;
  return DiskLight::kDark;
}

}  // namespace kd::recorder_window

namespace {

namespace rw = kd::recorder_window;
namespace cfg = kd::config;

constexpr uint32_t kDisplayColour = 0xC822;
constexpr uint32_t kStatusColour = 0x10B72F;
constexpr uint32_t kRedColour = 0x3030FF;
constexpr uint64_t kDiskCheckMs = 15000;
// Equals kExpandedHeight - kCompactHeight (111 - 30 = 81), so the strip fills the compact window
// exactly; it has to follow if either height changes.
constexpr int kCompactTop = 81;  // the skin's bottom strip, all that the compact window shows

const char* const kNoSource = "Audio Recorder : no source selected";

// Returning the widget lets the constructor's initialiser list create, parent and position it in
// one expression. Through setParent the window owns the widget and deletes it, which is why the
// destructor has nothing to do.
template <typename Widget>
Widget* Place(Widget* widget, QWidget* parent, int x, int y) {
  widget->setParent(parent);
  widget->move(x, y);
  return widget;
}

}  // namespace

// The core callback and the recorder are kept by reference and must outlive the window. listener_
// is the last member declared: it subscribes after the others are initialised and is destroyed
// before them, so no module event meets a member that is already gone.
TZNGUI_AudioRecorder::TZNGUI_AudioRecorder(const kd::CoreCallback& core,
                                           kd::audio::TZN_AudioRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      core_(core),
      recorder_(recorder),
      vum_LEVEL(Place(new TGUI_GVumeter("VUROW_S24_192", &core, 32, false), this, 60, 15)),
      btn_SELECT(Place(new TGUI_GClickBtnLED("BTNROW_A20_EJECT_DS_20", &core, false, 2), this, 14, 0)),
      btn_OPTIONS(Place(new TGUI_GClickBtn("BTNROW_D20_PLUS_19", &core, false, 2), this, 272, 0)),
      btn_RECORD(Place(new TGUI_GClickBtnLED("BTNROW_M8_REC_41", &core, false, 2), this, 3, 36)),
      btn_CUT(Place(new TGUI_GClickBtnLED("BTNROW_M8_CUT_41", &core, false, 2), this, 264, 36)),
      lbl_SOURCE(Place(new TGUI_GLabelLED("", &core, kDisplayColour, 18), this, 90, 0)),
      lbl_PEAK(Place(new TGUI_GLabelLED("", &core, kDisplayColour, 5), this, 270, 18)),
      lbl_STATUS(Place(new TGUI_GLabelLED("", &core, kStatusColour, 22), this, 50, 44)),
      pot_VOLUME(nullptr),
      led_OVERLOAD(Place(new TGUI_GLed("LEDSTRIP_B8R_14", &core), this, 56, 0)),
      led_DISK(Place(new TGUI_GLed("LEDSTRIP_B8R_14", &core), this, 240, 0)),
      listener_(core,
                [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }) {
  kd::tap_window::ShowCaption(*this, kNoSource);
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  skin_ = kd::skin::Pixmap("BMP_DLG_RECORDER_BACK", devicePixelRatioF());

  TMod_CPORT& volume = recorder_.VolumePort();
  const float lower = volume.lower.AsFloat(), upper = volume.upper.AsFloat();
  // The knob starts from the port's value as a fraction of its range: with limits 0 and 2, a value
  // of 0.5 gives 0.25. It is created here and not in the initialiser list because the limits must
  // be read first; they must differ, or the division fails.
  pot_VOLUME = Place(
      new TGUI_GPot("KNOBSTRIP_104_24", &core, (volume.Value().AsFloat() - lower) / (upper - lower), 7, 63),
      this, 10, 8);
  pot_VOLUME->BindPort(&volume);
  pot_VOLUME->SetOptions(CO_CONTROL_POPUP);
  pot_VOLUME->lms = 1.0f / 240.0f;
  pot_VOLUME->lds = 0.0001f;

  btn_SELECT->detached = true;
  btn_SELECT->BindPort(&recorder_.SelectionPort());
  btn_SELECT->setToolTip(QStringLiteral("Select record source"));
  btn_SELECT->SetOptions(CO_CONTROL_POPUP);
  // This handler replaces the button's own press: the left button opens the source menu, and only
  // while powered. The right button is passed on to Mouse_Down by hand, as it would otherwise be
  // lost.
  btn_SELECT->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    if (input.button == Qt::RightButton) return btn_SELECT->Mouse_Down(input);  // its control popup
    if (input.button == Qt::LeftButton && powered_) ShowMenuBelow(source_menu_, *btn_SELECT);
  });
  btn_OPTIONS->detached = true;
  btn_OPTIONS->setToolTip(QStringLiteral("Recording options"));
  // The entries are brought up to date just before the menu opens. QMenu::popup returns at once,
  // so the release reaches the button while the menu is still open.
  btn_OPTIONS->SetMouseUpHandler([this](const MOUSE_INPUT& input) {
    PrepareOptionsMenu();
    ShowMenuBelow(options_menu_, *btn_OPTIONS);
    btn_OPTIONS->Mouse_Up(input);  // the button comes back up
  });
  btn_RECORD->toggle = true;
  btn_RECORD->BindPort(&recorder_.EnablePort());
  btn_RECORD->SetOptions(CO_CONTROL_POPUP);
  btn_CUT->trigger = true;
  btn_CUT->BindPort(&recorder_.CutPort());
  btn_CUT->SetOptions(CO_CONTROL_POPUP);
  lbl_PEAK->SetFontSize(6);
  lbl_PEAK->installEventFilter(this);  // a press on the peak clears its hold
  lbl_STATUS->SetFontSize(20);
  led_OVERLOAD->setToolTip(QStringLiteral("Recording over-load"));
  led_DISK->setToolTip(QStringLiteral("Low disk space"));
  vum_LEVEL->SetOptions(CO_ALWAYS_REFRESH);

  // The overload with an error code does not throw, for instance when the folder does not exist.
  // available is the space that an unprivileged process can use, which may be less than the free
  // space. No value tells the refresh to leave the disk LED alone.
  free_space = [this]() -> std::optional<uint64_t> {
    std::error_code error;
    const auto space = std::filesystem::space(recorder_.RecordingsFolder(), error);
    if (error) return std::nullopt;
    return space.available;
  };
  BuildOptionsMenu();
  RebuildSourceMenu();
  // Has to precede the move below, which uses height(). Without a source the height is 30, so on a
  // screen 1080 pixels high starting at 0 the window's top lies at 270 - 15 = 255.
  UpdateLayout();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + 60, area.top() + area.height() / 4 - height() / 2);
  }
}

TZNGUI_AudioRecorder::~TZNGUI_AudioRecorder() = default;

void TZNGUI_AudioRecorder::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

// Showing is reported to the visibility callback through showEvent. Hiding from here is not
// reported; closeEvent makes that call itself.
void TZNGUI_AudioRecorder::SetWindowVisible(bool visible) { setVisible(visible); }

void TZNGUI_AudioRecorder::PowerOn() {
  for (TGUI_Compo* widget : std::initializer_list<TGUI_Compo*>{vum_LEVEL, btn_SELECT, btn_RECORD, btn_CUT,
                                                               pot_VOLUME, led_OVERLOAD, led_DISK})
    widget->PowerOn();
  for (TGUI_GLabelLED* label : {lbl_SOURCE, lbl_PEAK, lbl_STATUS}) label->Light();
  RebuildSourceMenu();
  // Zero makes the next refresh check the disk at once instead of waiting for the interval to
  // pass.
  last_disk_check_ = 0;
  powered_ = true;
}

void TZNGUI_AudioRecorder::PowerOff() {
  for (TGUI_Compo* widget : std::initializer_list<TGUI_Compo*>{vum_LEVEL, btn_SELECT, btn_RECORD, btn_CUT,
                                                               pot_VOLUME, led_OVERLOAD, led_DISK})
    widget->PowerOff();
  for (TGUI_GLabelLED* label : {lbl_SOURCE, lbl_PEAK, lbl_STATUS}) label->Unlight();
  // Also shrinks the window to its compact strip, since no group is shown any more.
  ClearSource();
  powered_ = false;
  update();
}

// Takes over the recorder's current group, or none, and resizes the window to suit. The pointer is
// borrowed, and its name and slots are read later, so it must be replaced or cleared before the
// group goes away.
void TZNGUI_AudioRecorder::ShowSource() {
  shown_group_ = recorder_.Sources().Current();
  const std::string name = shown_group_ ? shown_group_->name : std::string();
  kd::tap_window::ShowCaption(
      *this, shown_group_ ? QString::fromStdString("Audio Recorder : " + name) : QString(kNoSource));
  lbl_SOURCE->SetCaption(name);
  UpdateLayout();
  update();
}

// Clears only the display, not the recorder's selection. If the window is powered and the recorder
// still has a current group, the next refresh finds the difference and shows that group again.
void TZNGUI_AudioRecorder::ClearSource() {
  shown_group_ = nullptr;
  RebuildSourceMenu();
  UpdateLayout();
  update();
  lbl_SOURCE->QueueCaption("");
  // Captions are otherwise flushed by OnRefreshTimer, which returns early once the power is off,
  // so the empty caption is flushed here.
  lbl_SOURCE->FlushCaption();
  kd::tap_window::ShowCaption(*this, kNoSource);
}

void TZNGUI_AudioRecorder::RebuildSourceMenu() {
  kd::tap_window::FillSourceMenu(
      source_menu_, recorder_.Sources().Groups(), recorder_.SelectionPort(), [this] {
        const PickedEntry picked = core_(kd::CCB_PICK_HOOK_LIST);  // a record tap point
        // The answer can hold another kind of entry or a null slot; in both cases the source stays
        // as it is.
        if (MONITOR_HOOK_SLOT* const* slot = std::get_if<MONITOR_HOOK_SLOT*>(&picked); slot && *slot)
          core_(kd::CCB_SOLO_RECORD_SOURCE, *slot);
      });
}

// The entries write straight to the configuration and keep no state of their own. Their marks are
// set again by PrepareOptionsMenu, which therefore needs every action created here first.
void TZNGUI_AudioRecorder::BuildOptionsMenu() {
  mit_HEADER = options_menu_.addAction(QStringLiteral("No source selected"));
  options_menu_.setDefaultAction(mit_HEADER);
  options_menu_.addSeparator();
  const auto depth = [this](const char* text, SAMPLE_FORMAT format) {
    QAction* item = options_menu_.addAction(QString::fromLatin1(text), this, [format] {
      kd::Config().Set(cfg::REC_OutputBitdepth, static_cast<uint32_t>(format));
    });
    item->setCheckable(true);
    return item;
  };
  mit_8BIT = depth("8 bit", SAMPLE_FORMAT::UINT8);
  mit_16BIT = depth("16 bit", SAMPLE_FORMAT::INT16);
  mit_24BIT = depth("24 bit", SAMPLE_FORMAT::INT24PACK);
  mit_32FLOAT = depth("32 bit (IEEE float)", SAMPLE_FORMAT::FLOAT32);
  options_menu_.addSeparator();
  // One entry serves two settings: at 32 bit float it changes the float clipping, at the integer
  // depths the integer clipping. Qt toggles a checkable action before it reports the click, so
  // isChecked() is already the new state.
  mit_CLIP = options_menu_.addAction(QStringLiteral("Clip"), this, [this] {
    const bool on = mit_CLIP->isChecked();
    if (kd::Config().Get(cfg::REC_OutputBitdepth) == static_cast<uint32_t>(SAMPLE_FORMAT::FLOAT32)) {
      kd::Config().Set(cfg::REC_ClipFloatOutput, on);
    } else {
      kd::Config().Set(cfg::REC_ClipIntOutput, on);
    }
    // Together with the Dither entry this keeps a rule: integer dithering is not left on without
    // integer clipping. Switching Clip off at 16 bit also switches Dither off, and switching
    // Dither on brings Clip back.
    if (!kd::Config().Get(cfg::REC_ClipIntOutput)) kd::Config().Set(cfg::REC_DitherIntOutput, false);
  });
  mit_DITHER = options_menu_.addAction(QStringLiteral("Dither"), this, [this] {
    const bool on = mit_DITHER->isChecked();
    kd::Config().Set(cfg::REC_DitherIntOutput, on);
    if (on) kd::Config().Set(cfg::REC_ClipIntOutput, true);
  });
  options_menu_.addSeparator();
  // This entry and the next write opposite values of one setting. They form no exclusive group;
  // PrepareOptionsMenu makes their marks agree the next time the menu opens.
  mit_ONEFILE = options_menu_.addAction(QStringLiteral("One file for all channels"), this,
                                        [] { kd::Config().Set(cfg::REC_OneFilePerChannel, false); });
  mit_MANYFILES = options_menu_.addAction(QStringLiteral("One file per channel"), this,
                                          [] { kd::Config().Set(cfg::REC_OneFilePerChannel, true); });
  options_menu_.addSeparator();
  mit_FOLLOW_CLOCK = options_menu_.addAction(QStringLiteral("Follow master clock"), this, [this] {
    kd::Config().Set(cfg::REC_FollowClockMode, mit_FOLLOW_CLOCK->isChecked());
  });
  options_menu_.addSeparator();
  mit_OPEN_FOLDER = options_menu_.addAction(QStringLiteral("Open recordings folder..."), this, [this] {
    const std::string folder = recorder_.RecordingsFolder().string();
    kd::forms::OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(folder)), this, [this, folder] {
      TDELWIN::LogError("COULD NOT OPEN RECORDINGS FOLDER: " + folder);
      MESSAGE_BOX_PARAMS box{MBA_OK, MBF_OK | MBF_ICON_WARNING,
                             "The recordings folder could not be opened:\r\n\r\n" + folder +
                                 "\r\n\r\nNo program on this computer opens folders (is a file manager "
                                 "installed?).",
                             "Audio Recorder"};
      core_(kd::CCB_MESSAGE_BOX, box);
    });
  });
  for (QAction* item : {mit_CLIP, mit_DITHER, mit_ONEFILE, mit_MANYFILES, mit_FOLLOW_CLOCK})
    item->setCheckable(true);
}

void TZNGUI_AudioRecorder::PrepareOptionsMenu() {
  // Relies on the order of the status values: from RECORDER_OPENING upwards the file options are
  // locked. Opening the recordings folder stays possible, as its entry is not in the list below.
  const bool idle = recorder_.Status() < kd::audio::RECORDER_OPENING;
  for (QAction* item : {mit_8BIT, mit_16BIT, mit_24BIT, mit_32FLOAT, mit_CLIP, mit_DITHER, mit_ONEFILE,
                        mit_MANYFILES, mit_FOLLOW_CLOCK})
    item->setEnabled(idle);
  // With all four marks removed first, the switch below sets at most one. A stored depth that
  // matches no entry leaves them all unmarked.
  for (QAction* item : {mit_8BIT, mit_16BIT, mit_24BIT, mit_32FLOAT}) item->setChecked(false);
  const TZN_ConfigObject& config = kd::Config();
  mit_CLIP->setChecked(config.Get(cfg::REC_ClipIntOutput));
  mit_DITHER->setChecked(config.Get(cfg::REC_DitherIntOutput));
  mit_ONEFILE->setChecked(!config.Get(cfg::REC_OneFilePerChannel));
  mit_MANYFILES->setChecked(config.Get(cfg::REC_OneFilePerChannel));
  mit_FOLLOW_CLOCK->setChecked(config.Get(cfg::REC_FollowClockMode));
  switch (static_cast<SAMPLE_FORMAT>(config.Get(cfg::REC_OutputBitdepth))) {
    case SAMPLE_FORMAT::UINT8:
      mit_8BIT->setChecked(true);
      break;
    case SAMPLE_FORMAT::INT16:
      mit_16BIT->setChecked(true);
      break;
    case SAMPLE_FORMAT::INT24PACK:
      mit_24BIT->setChecked(true);
      break;
    case SAMPLE_FORMAT::FLOAT32:
      mit_32FLOAT->setChecked(true);
      // For float output, the mark set above from the integer setting is replaced by the float
      // one. Dither does not apply and is disabled, which works only because the general enabling
      // has already been done.
      mit_CLIP->setChecked(config.Get(cfg::REC_ClipFloatOutput));
      mit_DITHER->setChecked(false);
      mit_DITHER->setEnabled(false);
      break;
    default:
      break;
  }
  if (!shown_group_) {
    mit_HEADER->setText(QStringLiteral("No source selected"));
  } else {
    const uint32_t n = recorder_.HookedChannelCount();
    // The plural starts at two, so 1 gives "1 channel selected".
    mit_HEADER->setText(QString::number(n) + (n > 1 ? " channels selected" : " channel selected"));
  }
}

// During a take the request is ignored and the hold keeps its value. Presses on the label and on
// the area around it both come through here.
void TZNGUI_AudioRecorder::ResetPeakHold() {
  if (recorder_.Status() != kd::audio::RECORDER_RECORDING) recorder_.ResetPeakHold();
}

void TZNGUI_AudioRecorder::OnRefreshTimer() {
  // While the window is hidden or off nothing is polled, and that includes the disk.
  if (!isVisible() || !powered_) return;
  const uint64_t now = kd::platform::TickMilliseconds();
  // Notices a new source by comparing pointers only, without reading the old group. A changed name
  // in the same group goes unseen here, which is why OnModuleEvent handles renaming.
  if (recorder_.Sources().Current() != shown_group_) ShowSource();
  btn_SELECT->SetForcedFrame(true, shown_group_ ? 1 : 0);
  btn_SELECT->Refresh();
  btn_RECORD->StopBlink();
  btn_RECORD->Refresh();

  // Read once, so that the status text and the meter are decided by the same value within one
  // refresh.
  const uint32_t status = recorder_.Status();
  if (status == kd::audio::RECORDER_RECORDING) {
    // The subtraction is unsigned, and a take may have started after now was read. With now = 1000
    // and a start at 1005, min gives 1000 and the display shows zero instead of a huge time.
    lbl_STATUS->SetCaption(rw::ElapsedText(now - std::min(now, recorder_.TakeStartTime())));
  } else if (status == kd::audio::RECORDER_READY) {
    lbl_STATUS->SetCaption(recorder_.IOErrorIndicator() ? "  I/O ERROR" : "    READY");
  }
  led_OVERLOAD->SetRequestedLit(recorder_.OverrunIndicator());
  led_OVERLOAD->Refresh();
  btn_CUT->Refresh();
  lbl_SOURCE->FlushCaption();

  if (last_disk_check_ == 0 || now - last_disk_check_ >= kDiskCheckMs) {
    // Stamped before the query, so a failing query is also repeated only after the full 15
    // seconds. Without a value the LED keeps its last state.
    last_disk_check_ = now;
    if (const std::optional<uint64_t> free = free_space ? free_space() : std::nullopt) {
      switch (rw::DiskLightFor(*free)) {
        case rw::DiskLight::kLit:
          led_DISK->StopBlink();
          led_DISK->SetRequestedLit(true);
          break;
        case rw::DiskLight::kBlinking:
          led_DISK->StartBlink(250);
          break;
        case rw::DiskLight::kDark:
          led_DISK->StopBlink();
          led_DISK->SetRequestedLit(false);
          break;
      }
    }
  }
  led_DISK->Tick(now);
  led_DISK->Refresh();

  // Below RECORDER_READY the meter and the peak keep what they last showed.
  if (status >= kd::audio::RECORDER_READY) {
    vum_LEVEL->SetLitCount(rw::MeterLeds(recorder_.DisplayedPeak()));
    vum_LEVEL->Refresh();
    const float hold = recorder_.PeakHold();
    // Red starts at 0 dB: a hold of 1.0 gives exactly 0 and turns red, while 0.9 gives about -0.9
    // and keeps the normal colour. The floor of 1e-8 is the same as in PeakText.
    lbl_PEAK->SetFontColor(
        20.0 * std::log10(std::max(static_cast<double>(hold), 1e-8)) >= 0.0 ? kRedColour : kDisplayColour);
    lbl_PEAK->SetCaption(rw::PeakText(hold));
  }
  // Left out during a drag, so that the refresh does not interfere with the user's movement.
  if (!pot_VOLUME->Dragging()) pot_VOLUME->Refresh();
}

// Only a group with a single slot that belongs to the renamed module is affected. The source list
// is updated first, because ShowSource reads the name from it.
void TZNGUI_AudioRecorder::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  if (event != kd::MODULE_RENAMED || !shown_group_) return;
  if (shown_group_->slots.size() == 1 && shown_group_->slots[0] &&
      shown_group_->slots[0]->module == &module) {
    recorder_.Sources().OnModuleRenamed(module);
    ShowSource();
  }
}

// The strip's widgets are placed from the bottom edge, so they sit on the same part of the skin in
// both layouts: lbl_SOURCE is at 111 - 21 = 90 when expanded and at 30 - 21 = 9 when compact. The
// remaining widgets lie above the strip and are hidden with it alone in view.
void TZNGUI_AudioRecorder::UpdateLayout() {
  const bool expanded = Expanded();
  const int height = expanded ? kExpandedHeight : kCompactHeight;
  setFixedSize(kWidth, height);
  btn_SELECT->move(14, height - 25);
  btn_OPTIONS->move(272, height - 23);
  lbl_SOURCE->move(90, height - 21);
  led_OVERLOAD->move(56, height - 22);
  led_DISK->move(240, height - 22);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{vum_LEVEL, lbl_PEAK, pot_VOLUME, btn_RECORD, btn_CUT, lbl_STATUS})
    widget->setVisible(expanded);
}

void TZNGUI_AudioRecorder::ShowMenuBelow(QMenu& menu, const QWidget& button) {
  // The menu needs screen coordinates; it opens two pixels below the button's lower left corner.
  menu.popup(button.mapToGlobal(QPoint(0, button.height() + 2)));
}

void TZNGUI_AudioRecorder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF source = Expanded() ? QRectF(0, 0, kWidth, kExpandedHeight)
                                   : QRectF(0, kCompactTop, kWidth, kExpandedHeight - kCompactTop);
  // Qt takes the source rectangle of a pixmap in its device pixels, while the layout counts
  // logical ones. At a ratio of 2 the compact strip (0, 81, 306, 30) is cut from (0, 162, 612,
  // 60).
  const qreal ratio = skin_.devicePixelRatio();
  painter.drawPixmap(QRectF(0, 0, source.width(), source.height()), skin_,
                     QRectF(source.topLeft() * ratio, source.size() * ratio));
}

void TZNGUI_AudioRecorder::closeEvent(QCloseEvent* event) {
  // The close is refused and the window only hidden, so it keeps its state and can be shown again.
  event->ignore();
  SetWindowVisible(false);
  if (visibility_) visibility_(window_id_, false);
}

// Reports every show event, including one that the window system sends when a minimised window is
// restored, so the callback must accept true more than once in a row.
void TZNGUI_AudioRecorder::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (visibility_) visibility_(window_id_, true);
}

bool TZNGUI_AudioRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbl_PEAK && event->type() == QEvent::MouseButtonPress) {
    ResetPeakHold();
    // The press ends here and does not reach the label. No button is singled out, so a right press
    // also asks for the reset.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TZNGUI_AudioRecorder::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // In the expanded window only the bottom strip, from y = 81 down, offers the selection port's
    // popup. The compact window is that strip, with y below 30, so the test must not apply to it.
    if (Expanded() && at.y() < kCompactTop) return;
    TMod_CPORT& port = recorder_.SelectionPort();
    core_(kd::CCB_SHOW_PORT_POPUP, port,
          SCREEN_POINT{event->globalPosition().toPoint().x(), event->globalPosition().toPoint().y()});
  } else if (event->button() == Qt::LeftButton && Expanded() && QRect(267, 11, 35, 21).contains(at)) {
    // Widens the target around the small peak label, which handles presses on itself through
    // eventFilter. The area covers x from 267 to 301 and y from 11 to 31.
    ResetPeakHold();
  }
}
