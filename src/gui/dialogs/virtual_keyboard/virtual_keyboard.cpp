/*
 * Turns mouse presses and drags over a drawn piano into MIDI messages for a target port and keeps
 * the pressed key lit in the picture. The mouse handlers map a point to a note with KeyAt; NoteOff
 * and NoteOn then post the message and redraw that key in buffer_, which paintEvent copies out.
 * The spins drive OnBoxChange, which corrects range and base octave and rebuilds the layout from
 * background_ up. Sound and drawing share held_key_ and its two rectangles. A target change has to
 * pass through NoteOff first, since the ending message goes to whatever target_ then holds.
 */
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "gui/dialogs/splash.h"
#include "gui/skin/keyboard_geometry.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/spinner.h"

namespace {

namespace cfg = kd::config;
namespace kb = kd::skin::keyboard;

constexpr const char* kBackLeft = "BMP_VIRTUAL_KBD_BACK_LEFT";
constexpr const char* kBackRight = "BMP_VIRTUAL_KBD_BACK_RIGHT";
constexpr const char* kKeysOff = "BMP_VIRTUAL_KBD_KEYS_OFF";
constexpr const char* kKeysOn = "BMP_VIRTUAL_KBD_KEYS_ON";
constexpr const char* kSharpsOn = "BMP_VIRTUAL_KBD_SHARPS_ON";
constexpr const char* kKeysMask = "BMP_VIRTUAL_KBD_KEYS_MASK";

// A message packs the status in its low byte, the key from bit 8 and the velocity from bit 16:
// note 60 on gives 0x403C90.
constexpr uint32_t kNoteOn = 0x90;  // channel 1
constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kVelocity = 64;
constexpr uint32_t kNoteNameColour = 0x002D2DEE;  // red 238, green 45, blue 45

const QString kCaption = QStringLiteral("Virtual Keyboard : ");
const QString kNoTarget = QStringLiteral("Virtual Keyboard : click a module to select");
const QString kNoNotes = QStringLiteral("Virtual Keyboard : module can't receive notes");

// By semitone: the white key (0..6) or the sharp (0..4) it is.
constexpr int kWhiteOf[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
// Each semitone has an index of 0 or more in just one of the two tables; NoteOn relies on that
// when it takes a -1 in kWhiteOf to mean a sharp.
constexpr int kSharpOf[12] = {-1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1};
constexpr uint32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr uint32_t kSharpSemitones[5] = {1, 3, 6, 8, 10};

int ClientWidth(uint32_t range) {
  return kb::kOctaveWidth * static_cast<int>(range) + kb::kLeftWidth + kb::kRightWidth;
}

// Rounds to the nearest whole number, so 2.5 gives 3. Negative values become 0 before the cast,
// because converting a negative float to an unsigned type is undefined.
uint32_t SpinNumber(const TGUI_SpinDigit& spin) {
  return static_cast<uint32_t>(std::max(0.0f, std::floor(spin.Value() + 0.5f)));
}

void ShowNumber(TGUI_SpinDigit& spin, uint32_t value) {
  spin.SetValue(static_cast<float>(value));
  if (spin.Powered()) {
    spin.FormatValue();
    spin.RenderDigits();
  }
}

}  // namespace

// The host is kept by reference and handed to the widgets by address, so it must outlive this
// window.
TZNGUI_VirtualKeyboard::TZNGUI_VirtualKeyboard(const kd::CoreCallback& host)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      host_(host) {
  setObjectName(QStringLiteral("ZNGUI_VirtualKeyboard"));
  setWindowTitle(kNoTarget);
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  // paintEvent covers the whole client area from the buffer, so Qt need not erase it first, which
  // would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is down, and the note display would
  // not follow a hovering pointer.
  setMouseTracking(true);

  const kd::CoreCallback* widget_host = &host_;
  led_ = Add(std::make_unique<TGUI_GLed>("LEDSTRIP_B8R_10", widget_host), {0, 11});
  auto spin = [&](QPoint at, float minimum, float maximum) {
    auto made = std::make_unique<TGUI_SpinDigit>(SPIN_RED, widget_host, 2, true);
    made->minimum = minimum;
    made->maximum = maximum;
    made->drag_enabled = false;
    made->on_change = [this](TGUI_SpinDigit&) { OnBoxChange(); };
    return Add(std::move(made), at);
  };
  range_spin_ = spin({20, 14}, kMinRange, kMaxRange);
  // The widest limit, 11 - 2 = 9, holds only until the stored range is known; the maximum is
  // narrowed below.
  base_spin_ = spin({20, 53}, 0, kTopOctave - kMinRange);
  note_name_ = std::make_unique<TGUI_GLabelLED>("", widget_host, kNoteNameColour, 8);
  note_name_->setParent(this);
  note_name_->SetFontSize(10);
  note_name_->move(28, 96);

  // A stored range or base octave outside what the spins allow is brought back within it.
  octave_range_ =
      std::clamp<uint32_t>(kd::Config().Get(cfg::GUI_VirtualKBDOctaveRange), kMinRange, kMaxRange);
  // The range has to be clamped first: a value above kTopOctave would wrap this unsigned
  // subtraction. With range 8 the base octave can be 3 at most.
  base_octave_ =
      std::min<uint32_t>(kd::Config().Get(cfg::GUI_VirtualKBDBaseOctave), kTopOctave - octave_range_);
  alternate_colours_ = kd::Config().Get(cfg::GUI_VirtualKBDAltColors);
  range_spin_->SetValue(static_cast<float>(octave_range_));
  base_spin_->SetValue(static_cast<float>(base_octave_));
  base_spin_->maximum = static_cast<float>(kTopOctave - octave_range_);
  LayoutKeyboard();

  listener_.emplace(
      host_, [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); });

  // On the first monitor, centred, three quarters down.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect monitor = screen->geometry();
    // Needs the size set by LayoutKeyboard. On a 1080-pixel-high monitor the top edge lands at 810
    // - 20, less half the window's height.
    move(monitor.left() + monitor.width() / 2 - width() / 2,
         monitor.top() + 3 * (monitor.height() / 4) - height() / 2 - 20);
  }
}

TZNGUI_VirtualKeyboard::~TZNGUI_VirtualKeyboard() {
  kd::Config().Set(cfg::GUI_VirtualKBDBaseOctave, base_octave_);
  kd::Config().Set(cfg::GUI_VirtualKBDOctaveRange, octave_range_);
}

// Ownership goes to widgets_, while the returned raw pointer stays valid as the vector grows,
// since only the unique_ptrs move. The members are destroyed before the QWidget base, and a
// deleted child leaves its parent, so nothing is deleted twice.
template <typename Widget>
Widget* TZNGUI_VirtualKeyboard::Add(std::unique_ptr<Widget> widget, QPoint at) {
  Widget* added = widget.get();
  added->setParent(this);
  added->move(at);
  widgets_.push_back(std::move(widget));
  return added;
}

void TZNGUI_VirtualKeyboard::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

// ---- Layout and drawing ----

void TZNGUI_VirtualKeyboard::LayoutKeyboard() {
  // The size comes first: the LED's place and the background image are both computed from it.
  setFixedSize(ClientWidth(octave_range_), kb::kHeight);
  led_->move(width() - 15, 11);
  BuildBackground();
}

void TZNGUI_VirtualKeyboard::BuildBackground() {
  const qreal ratio = devicePixelRatioF();
  // The image has physical pixels, while the painter works in client coordinates through the pixel
  // ratio set next.
  background_ = QImage(size() * ratio, QImage::Format_RGB32);
  background_.setDevicePixelRatio(ratio);
  QPainter painter(&background_);
  kd::skin::DrawPiece(painter, {0, 0}, kd::skin::Pixmap(kBackLeft, ratio),
                      QRect(0, 0, kb::kLeftWidth, kb::kHeight));
  const QPixmap keys = kd::skin::Pixmap(kKeysOff, ratio);
  for (uint32_t i = 0; i < octave_range_; ++i) {
    // Parity is taken from the absolute octave, not the tile's position, so an octave keeps its
    // colours when the base moves. With base 4, tile 1 is octave 5 and takes the second half of
    // the picture; NoteOn picks its lit key by the same parity.
    const bool tile_b = alternate_colours_ && (base_octave_ + i) % 2 == 1;
    kd::skin::DrawPiece(painter, {kb::kLeftWidth + kb::kOctaveWidth * static_cast<int>(i), 0}, keys,
                        QRect(tile_b ? kb::kOctaveWidth : 0, 0, kb::kOctaveWidth, kb::kHeight));
  }
  kd::skin::DrawPiece(painter, {width() - kb::kRightWidth, 0}, kd::skin::Pixmap(kBackRight, ratio),
                      QRect(0, 0, kb::kRightWidth, kb::kHeight));
  // Painting must be finished before ComposeBuffer copies the image.
  painter.end();
  ComposeBuffer();
}

void TZNGUI_VirtualKeyboard::ComposeBuffer() {
  buffer_ = background_.copy();
  buffer_.setDevicePixelRatio(background_.devicePixelRatio());
  if (held_key_ != ZN_NONE) DrawKey(false);
  update();
}

void TZNGUI_VirtualKeyboard::DrawKey(bool restore) {
  // The rectangle is empty until the first NoteOn has set it.
  if (destination_.isEmpty()) return;
  QPainter painter(&buffer_);
  const qreal ratio = buffer_.devicePixelRatio();
  if (restore) {
    // The target rectangle is in client coordinates but the source one is in image pixels, hence
    // the scaling: at ratio 2 a key at x = 100 is read from x = 200.
    painter.drawImage(QRectF(destination_), background_,
                      QRectF(QPointF(destination_.topLeft()) * ratio, QSizeF(destination_.size()) * ratio));
  } else if (source_sharp_) {
    kd::skin::DrawPiece(painter, destination_.topLeft(), kd::skin::Pixmap(kSharpsOn, ratio), source_);
  } else {
    // The lit white key goes in through the mask, around the sharps beside it.
    const QPixmap mask = kd::skin::Pixmap(kKeysMask, ratio);
    // OR and then XOR with the same mask clears the masked bits and leaves the others: (d | m) ^ m
    // equals d & ~m. The final OR puts the lit key into the cleared place, so the lit picture has
    // to be black wherever the mask is, or it would bleed into the sharps.
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    kd::skin::DrawPiece(painter, destination_.topLeft(), mask, source_);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    kd::skin::DrawPiece(painter, destination_.topLeft(), mask, source_);
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    kd::skin::DrawPiece(painter, destination_.topLeft(), kd::skin::Pixmap(kKeysOn, ratio), source_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  update(destination_);
}

void TZNGUI_VirtualKeyboard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), buffer_);
}

// Range is settled before base octave, because it sets the base's upper limit. Going from range 2
// at base 9 to range 8 makes the limit 3 and pulls the base down to 3; lowering the range again
// raises the limit but does not bring back the 9.
void TZNGUI_VirtualKeyboard::OnBoxChange() {
  octave_range_ = std::clamp(SpinNumber(*range_spin_), kMinRange, kMaxRange);
  base_octave_ = SpinNumber(*base_spin_);
  const uint32_t top = kTopOctave - octave_range_;
  base_spin_->maximum = static_cast<float>(top);
  base_octave_ = std::min(base_octave_, top);
  ShowNumber(*range_spin_, octave_range_);
  ShowNumber(*base_spin_, base_octave_);
  LayoutKeyboard();
}

// ---- Keys ----

std::optional<uint32_t> TZNGUI_VirtualKeyboard::KeyAt(QPoint at, uint32_t base_octave, uint32_t range) {
  const int x = at.x(), y = at.y();
  if (x < kb::kLeftWidth || x >= ClientWidth(range) - kb::kRightWidth || y < 0 || y >= kb::kHeight)
    return std::nullopt;
  const int inner = x - kb::kLeftWidth;
  const uint32_t octave = static_cast<uint32_t>(inner / kb::kOctaveWidth) + base_octave;
  const int xo = inner % kb::kOctaveWidth;
  std::optional<uint32_t> semitone;
  // Sharps lie over the white keys, so they are tried first within their band; a miss falls
  // through to the white key below.
  if (y >= kb::kSharpTop && y < kb::kSharpBottom) {
    for (int j = 0; j < 5 && !semitone; ++j) {
      const int left = kb::kSharpOffsets[static_cast<size_t>(j)];
      // Both bounds are exclusive: the pixel column at a sharp's left offset still counts as
      // white.
      if (xo > left && xo < left + kb::kSharpWidth) semitone = kSharpSemitones[j];
    }
  }
  // The index stays within 0 to 6 only while kOctaveWidth is no more than seven white key widths.
  if (!semitone) semitone = kWhiteSemitones[xo / kb::kWhiteWidth];
  const uint32_t note = 12 * octave + *semitone;
  // Base 3 with range 8 shows octave 10, whose notes run from 120 to 131; those from 128 up are no
  // MIDI notes.
  if (note > 127) return std::nullopt;
  return note;
}

std::string TZNGUI_VirtualKeyboard::NoteName(uint32_t note) {
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // The cast to int comes before the subtraction so that notes below 12 give -1 instead of
  // wrapping. Note 61 is index 1 and 5 - 1, so "C#4".
  return std::string(kNames[note % 12]) + std::to_string(static_cast<int>(note / 12) - 1);
}

// A target port of a type other than CPT_MIDI stays selected and named in the title but gets no
// notes.
bool TZNGUI_VirtualKeyboard::Receives() const {
  return module_selected_ && target_ && target_->type == CPT_MIDI;
}

// Does not test target_ for null: callers check Receives first.
void TZNGUI_VirtualKeyboard::Post(uint32_t message) const {
  target_->Post(kPostNow, kd::ControlValue::FromUInt(message));
}

// Lights the key even when nothing can receive the note. Key 61 with base octave 4 is semitone 1,
// sharp 0, in tile 5 - 4 = 1; its octave 5 is odd, so with alternate colours the picture comes
// from the second set of sharps.
void TZNGUI_VirtualKeyboard::NoteOn(uint32_t key) {
  held_key_ = key;
  const uint32_t semitone = key % 12;
  const bool alternate = alternate_colours_ && (key / 12) % 2 == 1;
  const int octave = static_cast<int>(key / 12) - static_cast<int>(base_octave_);
  const int tile = kb::kLeftWidth + kb::kOctaveWidth * octave;
  if (const int i = kWhiteOf[semitone]; i >= 0) {
    source_sharp_ = false;
    source_ =
        QRect(kb::kWhiteWidth * i + (alternate ? kb::kOctaveWidth : 0), 0, kb::kWhiteWidth, kb::kHeight);
    destination_ = QRect(tile + kb::kWhiteWidth * i, 0, kb::kWhiteWidth, kb::kHeight);
  } else {
    const int j = kSharpOf[semitone];
    source_sharp_ = true;
    source_ = QRect(kb::kSharpWidth * j + (alternate ? kb::kSharpSetWidth : 0), 0, kb::kSharpWidth,
                    kb::kSharpBottom - kb::kSharpTop);
    destination_ = QRect(tile + kb::SharpOffset(j, alternate), kb::kSharpTop, kb::kSharpWidth,
                         kb::kSharpBottom - kb::kSharpTop);
  }
  if (powered_ && Receives()) Post(kNoteOn | key << 8 | kVelocity << 16);
  DrawKey(false);
}

void TZNGUI_VirtualKeyboard::NoteOff() {
  if (held_key_ == ZN_NONE) return;
  // Power is not checked here, unlike in NoteOn, so a note still held when the power goes off gets
  // its ending message. The post must precede the reset of held_key_, which it reads.
  if (Receives()) Post(kNoteOff | held_key_ << 8 | kVelocity << 16);
  held_key_ = ZN_NONE;
  DrawKey(true);
}

void TZNGUI_VirtualKeyboard::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !powered_) return;
  const auto key = KeyAt(event->position().toPoint(), base_octave_, octave_range_);
  if (!key) return;
  // At most one note sounds at a time; any held one ends before the next begins.
  NoteOff();
  NoteOn(*key);
  mouse_down_ = true;
}

void TZNGUI_VirtualKeyboard::mouseMoveEvent(QMouseEvent* event) {
  const auto key = KeyAt(event->position().toPoint(), base_octave_, octave_range_);
  if (!key) return;  // off the keys a held key stays held
  // A drag within one key does not retrigger it; crossing into another ends the old note and
  // starts the new.
  if (mouse_down_ && *key != held_key_) {
    NoteOff();
    NoteOn(*key);
  }
  if (powered_) note_name_->SetCaption(NoteName(*key));
}

// Qt sends the release to the widget that got the press, so the note ends even when the pointer
// has left the window.
void TZNGUI_VirtualKeyboard::mouseReleaseEvent(QMouseEvent*) {
  NoteOff();
  mouse_down_ = false;
}

// ---- Power, target, visibility ----

void TZNGUI_VirtualKeyboard::PowerOn() {
  led_->PowerOn();
  led_->SetRequestedLit(true);
  led_->Refresh();
  note_name_->Light();
  range_spin_->PowerOn();
  base_spin_->PowerOn();
  powered_ = true;
}

void TZNGUI_VirtualKeyboard::PowerOff() {
  // The LED is switched to unlit and refreshed while it still has power, the reverse of PowerOn.
  led_->SetRequestedLit(false);
  led_->Refresh();
  led_->PowerOff();
  note_name_->Unlight();
  range_spin_->PowerOff();
  base_spin_->PowerOff();
  powered_ = false;
}

std::string TZNGUI_VirtualKeyboard::TargetName() const {
  // Falls back to the product name when the host finds no module for the port.
  const TModule* module = target_ ? host_(kd::CCB_FIND_MODULE_BY_PORT, *target_) : nullptr;
  return module ? module->identity.name : std::string(kProductName);
}

void TZNGUI_VirtualKeyboard::SelectModule(TMod_NPORT* port) {
  // A null port is a valid selection, so target_ alone cannot tell "module without note input"
  // from "nothing selected"; the flag does.
  if (module_selected_ && port == target_) return;
  // The note held for the old target ends there, before the target changes.
  NoteOff();
  target_ = port;
  module_selected_ = true;
  if (port)
    setWindowTitle(kCaption + QString::fromStdString(TargetName()));
  else
    setWindowTitle(kNoNotes);
}

void TZNGUI_VirtualKeyboard::ReleaseModule() {
  // Has to come before target_ is cleared, or the ending message would have nowhere to go.
  NoteOff();
  setWindowTitle(kNoTarget);
  target_ = nullptr;
  module_selected_ = false;
}

void TZNGUI_VirtualKeyboard::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  // The module is found through its port, so the host must still resolve the port when it reports
  // a removal; otherwise the event is passed over and the target kept.
  if (!target_ || host_(kd::CCB_FIND_MODULE_BY_PORT, *target_) != &module) return;
  // A module about to be destroyed is let go too: the keyboard must not keep its port.
  if (event == kd::MODULE_REMOVED || event == kd::MODULE_DESTROYING)
    ReleaseModule();
  else if (event == kd::MODULE_RENAMED)
    setWindowTitle(kCaption + QString::fromStdString(module.identity.name));
}

void TZNGUI_VirtualKeyboard::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, which keeps its target and settings; the callback lets the
  // owner update its own record of what is visible.
  event->ignore();
  hide();
  if (visibility_) visibility_(window_id_, false);
}
