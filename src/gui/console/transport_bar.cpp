/*
 * Builds the transport strip and connects its controls to the document's clock. The constructor
 * creates the buttons, displays and menus in a locked, unbound state; ConnectClock then binds them
 * to clock and global ports, and PowerOn lights the bar and lets the refresh run. OnRefreshTimer
 * reads the clock and its ports into the labels and moves the end mark forward. Presses travel the
 * other way: some go to a bound port through the button, others become locate requests, master
 * calls, menus or dialogs. Two shared conditions govern most of this, whether clock_ is set and
 * whether powered_ is true, and Active() needs both.
 */
#include "gui/console/transport_bar.h"

#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "base/numeric.h"
#include "framework/clock/clock.h"
#include "gui/console/time_signature_dialog.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "platform/clocks.h"

using kd::ControlValue;
using kd::console::Knob;
using kd::console::LcdDisplay;
using kd::console::PushButton;
using kd::console::RepeatButton;

namespace {

constexpr uint32_t kDisplayInk = 0x0C141B;  // 0x00BBGGRR
constexpr const char* kBackground = "BMP_MLC_TRANSPORT_BGND";
// Put on the locates sent from this bar, so that a jump asks for a new position while transport,
// tempo and time signature are kept.
constexpr uint32_t kKeepAll =
    CLOCK_LOCATION::kKeepTransport | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
constexpr int kGreyedFrame = 2;
constexpr uint32_t kSignatureBlinkMs = 1000;

// Global ports of the meta sequencer the bar binds.
constexpr uint32_t kTempoTapPort = 12;
// The knob's port. The sync offset display reads its number from the same port through
// BoundPort().
constexpr uint32_t kSyncOffsetPort = 13;
constexpr uint32_t kSynchroBiasPort = 16;
constexpr uint32_t kSyncToPushPort = 17;

// Repeat timings: first delay, repeat period, minimum period, acceleration (ms).
struct Timing {
  uint32_t first, period, minimum, acceleration;
};
// Fields follow the order of Timing: the skew buttons start repeating after 50 ms, while the tempo
// buttons wait 250 ms, so a single click on those is easier to keep to one step.
constexpr Timing kSkewTempoTiming{50, 50, 5, 5};
constexpr Timing kTempoTiming{250, 250, 75, 25};
constexpr Timing kSkewTimeTiming{50, 50, 10, 10};

// Zeros in front of a number's text while it is shorter than `width`, at most two.
std::string PadFront(std::string text, size_t width) {
  // With width 6, "98.50" becomes "098.50" and "5.00" becomes "005.00". Text already at the width
  // or longer is returned unchanged, which also keeps the unsigned subtraction from wrapping.
  if (text.size() < width) text.insert(size_t{0}, std::min<size_t>(width - text.size(), 2), '0');
  return text;
}

}  // namespace

// Extra arguments go to the button's constructor after the strip and core_. The button is stored
// under its role, because later loops walk all of buttons_ without a null check, and the concrete
// type is returned so that the caller can still set fields the base pointer does not offer.
template <typename Button, typename... Args>
Button* TZNGUI_TransportBarMLC::AddButton(ButtonRole role, const char* strip, QPoint at, Args... args) {
  auto* button = new Button(strip, &core_, args...);
  button->setParent(this);
  button->move(at);
  buttons_[role] = button;
  return button;
}

// The label is a child of the bar, not of the display, so `at` is in bar coordinates. Callers
// place it 6 pixels right of and 1 below the display's corner: the tempo display at (36, 14) has
// its label at (42, 15).
TGUI_GLabelLED* TZNGUI_TransportBarMLC::AddLabel(TGUI_GLCD& display, QPoint at, int length,
                                                 const char* hint) {
  auto* label = new TGUI_GLabelLED("", &core_, kDisplayInk, length);
  label->setParent(this);
  label->SetFontName(QString::fromLatin1(kd::skin::kSansCondensed));
  label->SetHintText(hint);
  label->move(at);
  display.LinkLabel(label);
  return label;
}

// Both callbacks are kept as references, so they must outlive the bar. The order of the body
// matters: DisconnectClock at the end walks buttons_ and touches the knob, so these must exist by
// then.
TZNGUI_TransportBarMLC::TZNGUI_TransportBarMLC(QWidget* owner, const kd::CoreCallback& core,
                                               const kd::MasterCallback& master)
    : QWidget(owner), core_(core), master_(master) {
  setFont(kd::skin::PointFont(kd::skin::kSansCondensed, 8));
  setAttribute(Qt::WA_OpaquePaintEvent);

  // The restore flag is passed as true for the four skew buttons, which bend a value while held,
  // and as false for the four tempo buttons, whose steps of 1 and 0.01 are meant to stay.
  const auto repeat = [this](ButtonRole role, const char* strip, QPoint at, const Timing& timing, float step,
                             bool restore) {
    auto* button = AddButton<RepeatButton>(role, strip, at, 3, timing.first, timing.period, timing.minimum,
                                           timing.acceleration);
    button->step = ControlValue::FromFloat(step);
    button->restore_on_release = restore;
  };
  const auto push = [this](ButtonRole role, const char* strip, QPoint at) {
    return AddButton<PushButton>(role, strip, at, false, 3);
  };

  repeat(SKEW_TEMPO_DOWN, "BTNROW_MLC_VPUSH_MINUS_22", {0, 10}, kSkewTempoTiming, -0.2f, true);
  repeat(TEMPO_MINUS, "BTNROW_MLC_TEMPO_MINUS_11", {20, 10}, kTempoTiming, -1.0f, false);
  repeat(TEMPO_MININUS, "BTNROW_MLC_TEMPO_MININUS_11", {20, 21}, kTempoTiming, -0.01f, false);
  lcd_TEMPO = new LcdDisplay("MLC_LCD_X6_16", &core_);
  lcd_TEMPO->setParent(this);
  lcd_TEMPO->move(36, 14);
  lcd_TEMPO->SetHintText(QStringLiteral("Tempo"));
  lbl_TEMPO = AddLabel(*lcd_TEMPO, {42, 15}, 6, "Tempo");
  repeat(TEMPO_PLUS, "BTNROW_MLC_TEMPO_PLUS_11", {85, 10}, kTempoTiming, 1.0f, false);
  repeat(TEMPO_MINIPLUS, "BTNROW_MLC_TEMPO_MINIPLUS_11", {85, 21}, kTempoTiming, 0.01f, false);
  repeat(SKEW_TEMPO_UP, "BTNROW_MLC_VPUSH_PLUS_22", {100, 10}, kSkewTempoTiming, 0.2f, true);
  push(TAP, "BTNROW_MLC_TEMPO_TAP_22", {120, 10});
  lcd_TIMESIG = new LcdDisplay("MLC_LCD_X5_16", &core_);
  lcd_TIMESIG->setParent(this);
  lcd_TIMESIG->move(148, 14);
  lcd_TIMESIG->SetHintText(QStringLiteral("Time signature"));
  lbl_TIMESIG = AddLabel(*lcd_TIMESIG, {154, 15}, 5, "Time signature");
  repeat(SKEW_TIME_DOWN, "BTNROW_MLC_NUDGE_LEFT_22", {195, 10}, kSkewTimeTiming, -0.005f, true);
  pot_SYNC_OFFSET = new Knob("KNOBSTRIP_S2_23", &core_, 0.0f, 6, 63);
  pot_SYNC_OFFSET->setParent(this);
  pot_SYNC_OFFSET->move(218, 10);
  // Hidden until UpdateButtonStates reports a control input.
  pot_SYNC_OFFSET->hide();
  pot_SYNC_OFFSET->lms = 0.00001f;
  pot_SYNC_OFFSET->SetHintText(QStringLiteral("Synchro offset"));
  repeat(SKEW_TIME_UP, "BTNROW_MLC_NUDGE_RIGHT_22", {245, 10}, kSkewTimeTiming, 0.005f, true);
  lcd_SYNC_OFFSET = new LcdDisplay("MLC_LCD_X5_16", &core_);
  lcd_SYNC_OFFSET->setParent(this);
  lcd_SYNC_OFFSET->move(270, 14);
  lcd_SYNC_OFFSET->SetHintText(QStringLiteral("Sync offset"));
  lbl_SYNC_OFFSET = AddLabel(*lcd_SYNC_OFFSET, {276, 15}, 5, "Sync offset");
  push(SYNC_TO_PUSH, "BTNROW_MLC_SYNC_TO_PUSH_22", {317, 10})->SetHintText(QStringLiteral("Sync to push"));
  lcd_LOCATION = new LcdDisplay("MLC_LCD_X19_16", &core_);
  lcd_LOCATION->setParent(this);
  lcd_LOCATION->move(342, 14);
  lcd_LOCATION->SetHintText(QStringLiteral("Location"));
  lbl_LOCATION = AddLabel(*lcd_LOCATION, {348, 15}, 19, "Location");
  // For start, play and pause, on_value is also what TransportPressed compares with the port and
  // remembers as the last value sent.
  push(START, "BTNROW_MLC_START_22", {473, 10})->on_value = ControlValue::FromUInt(TRANSPORT_RESET);
  push(FREWIND, "BTNROW_MLC_FREWIND_22", {493, 10});
  push(PLAY, "BTNROW_MLC_PLAY_22", {513, 10})->on_value = ControlValue::FromUInt(TRANSPORT_PLAY);
  push(PAUSE, "BTNROW_MLC_PAUSE_22", {533, 10})->on_value = ControlValue::FromUInt(TRANSPORT_STOP);
  push(FFORWARD, "BTNROW_MLC_FFORWARD_22", {553, 10});
  push(END, "BTNROW_MLC_END_22", {573, 10});
  for (ButtonRole role : {START, PLAY, PAUSE}) buttons_[role]->trigger = true;

  // The handlers installed here call Mouse_Down themselves, directly or through the method they
  // forward to. On the displays the press is handled first and the menu or dialog opens after it.
  lcd_TEMPO->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    lcd_TEMPO->Mouse_Down(input);
    DisplayPressed(input, *TempoPopup_, *lcd_TEMPO);
  });
  lcd_LOCATION->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    lcd_LOCATION->Mouse_Down(input);
    DisplayPressed(input, *LocationPopup_, *lcd_LOCATION);
  });
  lcd_TIMESIG->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    lcd_TIMESIG->Mouse_Down(input);
    SignaturePressed(input);
  });
  buttons_[FREWIND]->SetMouseDownHandler(
      [this](const MOUSE_INPUT& input) { StepPressed(input, *buttons_[FREWIND], false); });
  buttons_[FFORWARD]->SetMouseDownHandler(
      [this](const MOUSE_INPUT& input) { StepPressed(input, *buttons_[FFORWARD], true); });
  buttons_[END]->SetMouseDownHandler([this](const MOUSE_INPUT& input) { EndPressed(input); });
  for (ButtonRole role : {START, PLAY, PAUSE}) {
    TGUI_GClickBtn& button = *buttons_[role];
    button.SetMouseDownHandler(
        [this, &button](const MOUSE_INPUT& input) { TransportPressed(input, button); });
  }

  BuildMenus();
  const QSize size = kd::skin::ResourceSize(kBackground);
  // Without a background resource the bar falls back to its fixed 600 by 40 size.
  setFixedSize(size.isEmpty() ? QSize(kWidth, kHeight) : size);
  // Gives the new bar its starting state: controls locked, no clock, and an end mark with its mode
  // and flags filled in.
  DisconnectClock();
}

// The buttons, displays, labels and menus are Qt children of the bar and are deleted with it.
TZNGUI_TransportBarMLC::~TZNGUI_TransportBarMLC() = default;

// An item's tag is its index in the caption list, and the same number is the mode. Location
// captions must therefore keep the order of CLOCK_STATE::positions, and tempo captions the order
// that TempoText tests for. Reordering a list changes what its items select.
void TZNGUI_TransportBarMLC::BuildMenus() {
  LocationPopup_ = new QMenu(this);
  const char* const location_captions[] = {"&Bars . Beats . SubBeats",
                                           "&Hours : Minutes : Seconds . Miliseconds",
                                           "&Timecode (H : M : S : Frame . SubFrame)", "&Samples", "&PPQN"};
  for (uint32_t tag = 0; tag < kLocationModeCount; ++tag) {
    QAction* item = LocationPopup_->addAction(QString::fromLatin1(location_captions[tag]));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, tag] { SetLocationMode(tag); });
    location_items_[tag] = item;
  }
  LocationPopup_->addSeparator();
  mit_DISPLAY_LOCATE = LocationPopup_->addAction(QStringLiteral("&Locate..."));
  connect(mit_DISPLAY_LOCATE, &QAction::triggered, this, &TZNGUI_TransportBarMLC::LocateCommand);

  TempoPopup_ = new QMenu(this);
  const char* const tempo_captions[] = {"Quarter notes per minute (QNPM)", "Beats per minute (BPM)",
                                        "Compound beats (dotted) per minute (CBPM)",
                                        "Nominal rate bias (synchro)"};
  for (uint32_t tag = 0; tag < tempo_items_.size(); ++tag) {
    QAction* item = TempoPopup_->addAction(QString::fromLatin1(tempo_captions[tag]));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, tag] { SetTempoMode(tag); });
    tempo_items_[tag] = item;
  }
  // Matches the initial value 0 of location_mode_ and tempo_mode_; the setters uncheck the old
  // item by that index.
  location_items_[0]->setChecked(true);
  tempo_items_[0]->setChecked(true);
}

void TZNGUI_TransportBarMLC::SetLocationMode(uint32_t mode) {
  if (mode >= location_items_.size()) return;
  // Unchecking before checking also covers a second pick of the current mode: Qt has just toggled
  // that item off, and the last call turns it on again. A mode out of range changes nothing.
  location_items_[location_mode_]->setChecked(false);
  location_mode_ = mode;
  location_items_[location_mode_]->setChecked(true);
}

void TZNGUI_TransportBarMLC::SetTempoMode(uint32_t mode) {
  if (mode >= tempo_items_.size()) return;
  tempo_items_[tempo_mode_]->setChecked(false);
  tempo_mode_ = mode;
  tempo_items_[tempo_mode_]->setChecked(true);
}

// OnRefreshTimer later overwrites just bar and beat, so the mode and flags set here are still in
// place when EndPressed sends the mark.
void TZNGUI_TransportBarMLC::ClearEndMark() {
  end_mark_ = CLOCK_LOCATION{};
  end_mark_.mode = LOCATION_MUSICAL;
  end_mark_.flags = kKeepAll;
}

// Takes two lookups, the clock owner's id and then the clock with that id; if either yields
// nothing, the bar ends up disconnected. Unlocking comes after that check, so the controls stay
// locked without a clock.
void TZNGUI_TransportBarMLC::ConnectClock() {
  const std::optional<ModuleUid> id = master_(kd::MCB_GET_CLOCK_OWNER);
  clock_ = id ? master_(kd::MCB_FIND_CLOCK, *id) : nullptr;
  if (!clock_) return DisconnectClock();
  for (TGUI_GClickBtn* button : buttons_) button->Unlock();
  pot_SYNC_OFFSET->Unlock();
  for (ButtonRole role :
       {TEMPO_MINUS, TEMPO_MININUS, TEMPO_PLUS, TEMPO_MINIPLUS, SKEW_TEMPO_DOWN, SKEW_TEMPO_UP})
    buttons_[role]->BindPort(&clock_->Port(CLOCK_TEMPO));
  // Rewind, forward and end get no port. Their presses are handled by StepPressed and EndPressed,
  // which send requests instead of port values.
  for (ButtonRole role : {START, PLAY, PAUSE}) buttons_[role]->BindPort(&clock_->Port(CLOCK_TRANSPORT));
  pot_SYNC_OFFSET->BindPort(master_(kd::CCB_GET_GLOBAL_PORT, kSyncOffsetPort));
  buttons_[SYNC_TO_PUSH]->BindPort(master_(kd::CCB_GET_GLOBAL_PORT, kSyncToPushPort));
  buttons_[TAP]->BindPort(master_(kd::CCB_GET_GLOBAL_PORT, kTempoTapPort));
  // One port serves both skew-time buttons, which differ only in the sign of their step, -0.005
  // and 0.005.
  TMod_CPORT* bias = master_(kd::CCB_GET_GLOBAL_PORT, kSynchroBiasPort);
  buttons_[SKEW_TIME_DOWN]->BindPort(bias);
  buttons_[SKEW_TIME_UP]->BindPort(bias);

  const std::pair<ButtonRole, const char*> hints[] = {{SKEW_TEMPO_DOWN, "Skew tempo down"},
                                                      {SKEW_TEMPO_UP, "Skew tempo up"},
                                                      {SKEW_TIME_DOWN, "Skew time down"},
                                                      {SKEW_TIME_UP, "Skew time up"},
                                                      {SYNC_TO_PUSH, "Sync to Push"},
                                                      {TAP, "Tap tempo"},
                                                      {START, "Reset to start"},
                                                      {FREWIND, "Fast rewind"},
                                                      {PLAY, "Play"},
                                                      {PAUSE, "Pause"},
                                                      {FFORWARD, "Fast forward"},
                                                      {END, "Go to end"}};
  // The skew buttons repeat while held; the others are plain push buttons.
  for (const auto& [role, hint] : hints) {
    // buttons_ holds base pointers, while SetHintText belongs to the Hinted wrapper, so the built
    // type has to be recovered. The static_cast below is valid only because a role in this list
    // that is not a RepeatButton was built as a PushButton.
    if (auto* held = dynamic_cast<RepeatButton*>(buttons_[role]))
      held->SetHintText(hint);
    else
      static_cast<PushButton*>(buttons_[role])->SetHintText(hint);
  }
  pot_SYNC_OFFSET->SetHintText(QStringLiteral("Synchro offset"));
}

// Reads nothing through clock_, so the constructor and a failed ConnectClock can call it with no
// clock present. powered_ is left alone; Active() turns false through clock_.
void TZNGUI_TransportBarMLC::DisconnectClock() {
  for (TGUI_GClickBtn* button : buttons_) button->Lock();
  pot_SYNC_OFFSET->Lock();
  // The skew-time buttons keep the "Synchro Bias" port, which outlives documents.
  for (ButtonRole role : {TEMPO_MINUS, TEMPO_MININUS, TEMPO_PLUS, TEMPO_MINIPLUS, SKEW_TEMPO_DOWN,
                          SKEW_TEMPO_UP, SYNC_TO_PUSH, TAP, START, PLAY, PAUSE})
    buttons_[role]->BindPort(nullptr);
  pot_SYNC_OFFSET->BindPort(nullptr);
  ClearEndMark();
  clock_ = nullptr;
}

namespace {
// The buttons whose own power follows the bar's. PowerOn and PowerOff must walk the same set, so
// both use this list.
constexpr std::array<TZNGUI_TransportBarMLC::ButtonRole, 8> kLitButtons{
    TZNGUI_TransportBarMLC::TEMPO_MINUS,     TZNGUI_TransportBarMLC::TEMPO_MININUS,
    TZNGUI_TransportBarMLC::TEMPO_PLUS,      TZNGUI_TransportBarMLC::TEMPO_MINIPLUS,
    TZNGUI_TransportBarMLC::SKEW_TEMPO_DOWN, TZNGUI_TransportBarMLC::SKEW_TEMPO_UP,
    TZNGUI_TransportBarMLC::SKEW_TIME_DOWN,  TZNGUI_TransportBarMLC::SKEW_TIME_UP};
}  // namespace

// With a clock the displays and buttons light up and refreshing is allowed; without one all
// buttons are forced to the greyed frame. The sync offset display is left out, since
// UpdateButtonStates lights it when there is a control input.
void TZNGUI_TransportBarMLC::PowerOn() {
  if (clock_) {
    for (TGUI_GLCD* display : {static_cast<TGUI_GLCD*>(lcd_TEMPO), static_cast<TGUI_GLCD*>(lcd_TIMESIG),
                               static_cast<TGUI_GLCD*>(lcd_LOCATION)})
      display->PowerOn();
    for (ButtonRole role : kLitButtons) buttons_[role]->PowerOn();
    refuse_repeats_ = true;
    // Forgets the last press, so the first play or pause after power-on is not refused as a
    // repeat.
    last_transport_.reset();
    refreshing_ = true;
  } else {
    for (TGUI_GClickBtn* button : buttons_) button->SetForcedFrame(true, kGreyedFrame);
  }
  powered_ = true;
}

void TZNGUI_TransportBarMLC::PowerOff() {
  // Cleared first, so that OnRefreshTimer returns at once from here on.
  refreshing_ = false;
  if (clock_) {
    for (TGUI_GLCD* display : {static_cast<TGUI_GLCD*>(lcd_TEMPO), static_cast<TGUI_GLCD*>(lcd_TIMESIG),
                               static_cast<TGUI_GLCD*>(lcd_LOCATION)})
      display->PowerOff();
    for (ButtonRole role : kLitButtons) buttons_[role]->PowerOff();
    // Every display goes dark with audio; the offset's lights again when the inputs are set at power-on.
    lcd_SYNC_OFFSET->PowerOff();
    buttons_[START]->DrawUnlit();
    refuse_repeats_ = false;
    buttons_[PLAY]->DrawUnlit();
    buttons_[PAUSE]->DrawUnlit();
  } else {
    for (TGUI_GClickBtn* button : buttons_) button->SetForcedFrame(false, 0);
  }
  powered_ = false;
}

void TZNGUI_TransportBarMLC::UpdateButtonStates(bool midi_clock_in, bool mtc_in, bool control_in) {
  if (!clock_) return;
  // While the bar is off, only a call with all three inputs false gets through. That lets the
  // owner clear the greying but not add any.
  if (!powered_ && (midi_clock_in || mtc_in || control_in)) return;
  const bool tempo_greyed = midi_clock_in;
  // MIDI clock takes precedence over timecode here. With both present and no control input, the
  // tempo buttons are greyed, but skew time stays usable because control_in decides; with timecode
  // alone, skew time is greyed whatever control_in says.
  const bool skew_time_greyed = midi_clock_in ? control_in : mtc_in;
  const bool transport_greyed = (midi_clock_in || mtc_in) && control_in;
  const auto grey = [this](std::initializer_list<ButtonRole> roles, bool greyed) {
    for (ButtonRole role : roles) buttons_[role]->SetForcedFrame(greyed, kGreyedFrame);
  };
  grey({TEMPO_MINUS, TEMPO_MININUS, TEMPO_PLUS, TEMPO_MINIPLUS, SKEW_TEMPO_DOWN, SKEW_TEMPO_UP, TAP},
       tempo_greyed);
  grey({SKEW_TIME_DOWN, SKEW_TIME_UP}, skew_time_greyed);
  grey({SYNC_TO_PUSH, START, FREWIND, PLAY, PAUSE, FFORWARD, END}, transport_greyed);
  pot_SYNC_OFFSET->setVisible(control_in);
  control_in ? lcd_SYNC_OFFSET->PowerOn() : lcd_SYNC_OFFSET->PowerOff();
  // The same condition as transport_greyed, negated: locating from the menu is available exactly
  // when the transport buttons are not greyed.
  mit_DISPLAY_LOCATE->setEnabled(!(midi_clock_in || mtc_in) || !control_in);
}

// Needs a connected clock; OnRefreshTimer checks that before calling.
std::string TZNGUI_TransportBarMLC::TempoText(const CLOCK_STATE& state) const {
  double value = clock_->Port(CLOCK_TEMPO).Value().AsFloat();
  // The port counts quarter notes, so this rescales to the signature's beat unit: 120 in 6/8 gives
  // 120 * 8 * 0.25 = 240 eighths a minute. Mode 2 then groups them in threes, 240 / 3 = 80, if the
  // numerator divides by 3; in 4/4 it shows the same as mode 1.
  if (tempo_mode_ == 1 || tempo_mode_ == 2) value = value * state.Denominator() * 0.25;
  if (tempo_mode_ == 2 && state.Numerator() % 3 == 0) value /= 3.0;
  // Replaces the tempo altogether with the bias, shown to four decimals instead of two.
  if (tempo_mode_ == 3) value = clock_->Port(CLOCK_BIAS).Value().AsFloat();
  return PadFront(kd::FixedPointText(value, 7, tempo_mode_ == 3 ? 4 : 2), 6);
}

void TZNGUI_TransportBarMLC::OnRefreshTimer() {
  if (!refreshing_ || !clock_) return;
  // One snapshot serves the whole refresh, so the signature, location and end mark all belong to
  // the same moment of the clock.
  const CLOCK_STATE state = clock_->BlockStart();
  const uint64_t now = kd::platform::TickMilliseconds();

  lbl_TEMPO->QueueCaption(TempoText(state));
  lbl_TEMPO->FlushCaption();

  // A signature given while the clock runs waits for the next bar line: the port holds it, the clock not yet.
  const TMod_CPORT& signature = clock_->Port(CLOCK_TIME_SIGNATURE);
  lbl_TIMESIG->QueueCaption(signature.Text(signature.Value()));
  const uint32_t asked = signature.Value().AsUInt();
  // With 4/4 running (0x00040004) and 6/8 asked for (0x00080006) the label blinks until the clock
  // reports the new value. An invalid port value does not blink.
  if (IsValidSignature(asked) && asked != state.timeSignature) {
    // Started only if not already blinking, so later refreshes do not start it over.
    if (!lbl_TIMESIG->Blinking()) lbl_TIMESIG->StartBlink(kSignatureBlinkMs);
  } else {
    lbl_TIMESIG->StopBlink();
  }
  if (lbl_TIMESIG->Blinking()) {
    lbl_TIMESIG->BlinkTick(now);
  } else {
    lbl_TIMESIG->FlushCaption();
  }

  if (lcd_SYNC_OFFSET->Powered()) {
    const TMod_CPORT* offset = pot_SYNC_OFFSET->BoundPort();
    std::string text = kd::FixedPointText(offset ? offset->Value().AsFloat() : 0.0, 7, 1);
    // The sign is dropped before padding, otherwise zeros would land in front of the minus:
    // "-12.5" becomes "12.5", then "012.5".
    if (!text.empty() && text.front() == '-') text.erase(0, 1);
    lbl_SYNC_OFFSET->QueueCaption(PadFront(text, 5));
    lbl_SYNC_OFFSET->FlushCaption();
    pot_SYNC_OFFSET->Refresh();
  }

  std::string location;
  PositionToText(state.positions[location_mode_], location);
  lbl_LOCATION->QueueCaption(location);
  lbl_LOCATION->FlushCaption();

  for (ButtonRole role : {PLAY, PAUSE}) {
    if (!buttons_[role]->RefreshSuspended()) buttons_[role]->Refresh();
  }

  // The furthest musical position seen: the bar decides, the beat only within the same bar.
  const CLOCK_POSITION& musical = state.positions[LOCATION_MUSICAL];
  // With the mark at bar 5 beat 3, bar 6 beat 0 replaces it, while bar 2 after a jump back leaves
  // it alone.
  if (musical.bar > end_mark_.bar || (musical.bar == end_mark_.bar && musical.beat > end_mark_.beat)) {
    end_mark_.bar = musical.bar;
    end_mark_.beat = musical.beat;
  }
}

// The display's x is relative to the bar, so the bar maps it to the screen; the menu opens level
// with the bar's top edge. popup() returns without waiting for a choice.
void TZNGUI_TransportBarMLC::DisplayPressed(const MOUSE_INPUT& input, QMenu& menu, const TGUI_GLCD& display) {
  if (input.button == Qt::MiddleButton || !Active()) return;
  menu.popup(mapToGlobal(QPoint(display.x(), 0)));
}

void TZNGUI_TransportBarMLC::SignaturePressed(const MOUSE_INPUT& input) {
  if (input.button == Qt::MiddleButton || !Active()) return;
  TMod_CPORT& port = clock_->Port(CLOCK_TIME_SIGNATURE);
  TIME_SIGNATURE signature{port.Value().AsUInt()};
  const uint32_t before = signature.packed;
  core_(kd::CCB_TIMESIG_DIALOG, signature);
  // Closing the dialog with the value unchanged posts nothing.
  if (clock_ && signature.packed != before) port.Post(kPostNow, ControlValue::FromUInt(signature.packed));
}

void TZNGUI_TransportBarMLC::LocateCommand() {
  if (!Active()) return;
  CLOCK_LOCATION location;
  // Copies just the position part, so the dialog opens on the current place in the unit the bar is
  // showing. The flags are set after the dialog has returned.
  static_cast<CLOCK_POSITION&>(location) = clock_->BlockStart().positions[location_mode_];
  location.parameter = core_(kd::CCB_GET_TIMECODE_FORMAT).format;
  // clock_ is tested again because the document may be disconnected while the dialog is open.
  if (!core_(kd::CCB_LOCATION_DIALOG, location, false) || !clock_) return;
  location.flags = kKeepAll;
  clock_->RequestLocate(location);
}

// The master call goes first, and an answer other than 0 drops the press, so the button does not
// react to a step that was not made. The empty mode leaves the choice of unit to the handler.
// Greyed or inactive buttons skip the call and just get the press.
void TZNGUI_TransportBarMLC::StepPressed(const MOUSE_INPUT& input, TGUI_GClickBtn& button, bool forward) {
  if (input.button == Qt::LeftButton && Active() && !button.Forced()) {
    const int answer = forward ? master_(kd::MCB_TRANSPORT_STEP_FORWARD, *clock_, std::nullopt)
                               : master_(kd::MCB_TRANSPORT_STEP_BACK, *clock_, std::nullopt);
    if (answer != 0) return;
  }
  button.Mouse_Down(input);
}

void TZNGUI_TransportBarMLC::EndPressed(const MOUSE_INPUT& input) {
  if (input.button == Qt::MiddleButton) return;
  if (Active() && !buttons_[END]->Forced()) {
    const CLOCK_STATE state = clock_->BlockStart();
    const double rate = state.Running() ? state.bias : 0.0;
    if (rate < 0.01) return;
    // The mark carries the musical mode and keep flags from ClearEndMark.
    clock_->RequestLocate(end_mark_);
  }
  buttons_[END]->Mouse_Down(input);
}

void TZNGUI_TransportBarMLC::TransportPressed(const MOUSE_INPUT& input, TGUI_GClickBtn& button) {
  const uint32_t value = button.on_value.AsUInt();
  // Only a press that meets all these conditions counts as sending, so a right click or a press on
  // a greyed button neither gets refused nor changes last_transport_.
  const bool sends =
      input.button == Qt::LeftButton && !button.Locked() && !button.Forced() && button.BoundPort();
  // A repeat is refused only while the transport still is where the last press put it: once a key, a
  // controller or a loaded document moved it, the press goes through.
  if (sends && refuse_repeats_ && (&button == buttons_[PLAY] || &button == buttons_[PAUSE]) &&
      last_transport_ == value && button.BoundPort()->Value().AsUInt() == value) {
    return;
  }
  button.Mouse_Down(input);
  // Start is recorded too, so play after a reset differs from the last value and goes through. A
  // second play is refused only while the port still holds the play value.
  if (sends) last_transport_ = value;
}

void TZNGUI_TransportBarMLC::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QPixmap background = kd::skin::Pixmap(kBackground, devicePixelRatioF());
  // WA_OpaquePaintEvent stops Qt from clearing the area first, so the background has to cover the
  // exposed rectangle; only that part is drawn.
  kd::skin::DrawPiece(painter, event->rect().topLeft(), background, event->rect());
}
