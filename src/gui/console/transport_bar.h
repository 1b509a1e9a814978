// The transport strip of the live console: tempo, time signature, synchro offset and location of the
// document's clock on small displays, with the buttons that change and bend the tempo, nudge the time, tap,
// sync to push, and move the transport. It is bound to the clock when a document connects, lit while audio
// is on, and greys what an external synchro or control input drives. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/requests.h"
#include "dsp/timecode/timecode.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"

class QAction;
class QMenu;
class TMod_CLOCK;
struct CLOCK_STATE;

namespace kd::console {

// A widget whose hint the bar writes itself.
template <typename Widget>
class Hinted : public Widget {
 public:
  using Widget::Widget;
  void SetHintText(const QString& text) {
    this->SetHint(text);
    this->SetHintShown(true);
  }
  // A button's own state, for buttons the owner drives without a port.
  void SetState(bool on) {
    this->shown_ = on ? this->on_value : this->off_value;
    on ? this->DrawLit() : this->DrawDark();
  }
};

using PushButton = Hinted<TGUI_GClickBtn>;
using RepeatButton = Hinted<TGUI_GClickBtnRetrig>;
using LcdDisplay = Hinted<TGUI_GLCD>;
using Knob = Hinted<TGUI_GPot>;

}  // namespace kd::console

class TZNGUI_TransportBarMLC : public QWidget {
 public:
  TZNGUI_TransportBarMLC(QWidget* owner, const kd::CoreCallback& core, const kd::MasterCallback& master);
  ~TZNGUI_TransportBarMLC() override;

  // Binds to the document's clock (through the master callback); without one the bar stays disconnected.
  void ConnectClock();
  // Locks the controls, releases the document's ports, clears the end mark and forgets the clock.
  void DisconnectClock();
  void PowerOn();
  void PowerOff();
  // Greys what an external input drives: MIDI clock in, MIDI timecode in, control input.
  void UpdateButtonStates(bool midi_clock_in, bool mtc_in, bool control_in);
  // The periodic refresh of the displays; the owner drives it while the bar is powered.
  void OnRefreshTimer();

  TMod_CLOCK* Clock() const { return clock_; }
  bool Powered() const { return powered_; }
  uint32_t LocationMode() const { return location_mode_; }
  const CLOCK_LOCATION& EndMark() const { return end_mark_; }

  // The menu commands, by the tag of their item.
  void SetLocationMode(uint32_t mode);
  void SetTempoMode(uint32_t mode);
  void LocateCommand();

  static constexpr int kWidth = 600;
  static constexpr int kHeight = 40;

  // The sixteen buttons, in the order the bar builds them.
  enum ButtonRole : size_t {
    SKEW_TEMPO_DOWN,
    TEMPO_MINUS,
    TEMPO_MININUS,
    TEMPO_PLUS,
    TEMPO_MINIPLUS,
    SKEW_TEMPO_UP,
    TAP,
    SKEW_TIME_DOWN,
    SKEW_TIME_UP,
    SYNC_TO_PUSH,
    START,
    FREWIND,
    PLAY,
    PAUSE,
    FFORWARD,
    END,
    kButtonCount
  };
  TGUI_GClickBtn& Button(ButtonRole role) const { return *buttons_[role]; }
  TGUI_GPot& SyncOffsetKnob() const { return *pot_SYNC_OFFSET; }
  TGUI_GLCD& SignatureDisplay() const { return *lcd_TIMESIG; }
  TGUI_GLCD& SyncOffsetDisplay() const { return *lcd_SYNC_OFFSET; }
  TGUI_GLCD& LocationDisplay() const { return *lcd_LOCATION; }
  const TGUI_GLabel& TempoLabel() const { return *lbl_TEMPO; }
  const TGUI_GLabel& SignatureLabel() const { return *lbl_TIMESIG; }
  const TGUI_GLabel& SyncOffsetLabel() const { return *lbl_SYNC_OFFSET; }
  const TGUI_GLabel& LocationLabel() const { return *lbl_LOCATION; }
  QMenu& LocationPopup() const { return *LocationPopup_; }
  QMenu& TempoPopup() const { return *TempoPopup_; }
  QAction& LocateItem() const { return *mit_DISPLAY_LOCATE; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <typename Button, typename... Args>
  Button* AddButton(ButtonRole role, const char* strip, QPoint at, Args... args);
  TGUI_GLabelLED* AddLabel(TGUI_GLCD& display, QPoint at, int length, const char* hint);
  void BuildMenus();
  bool Active() const { return clock_ && powered_; }
  void DisplayPressed(const MOUSE_INPUT& input, QMenu& menu, const TGUI_GLCD& display);
  void SignaturePressed(const MOUSE_INPUT& input);
  void StepPressed(const MOUSE_INPUT& input, TGUI_GClickBtn& button, bool forward);
  void EndPressed(const MOUSE_INPUT& input);
  void TransportPressed(const MOUSE_INPUT& input, TGUI_GClickBtn& button);
  void ClearEndMark();
  std::string TempoText(const CLOCK_STATE& state) const;

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;
  TMod_CLOCK* clock_ = nullptr;
  uint32_t tempo_mode_ = 0;
  uint32_t location_mode_ = 0;
  bool powered_ = false;
  bool refreshing_ = false;
  CLOCK_LOCATION end_mark_;
  // Play and pause refuse to send again the transport value that one of them sent last.
  bool refuse_repeats_ = false;
  std::optional<uint32_t> last_transport_;

  std::array<TGUI_GClickBtn*, kButtonCount> buttons_{};
  kd::console::LcdDisplay* lcd_TEMPO;
  TGUI_GLabelLED* lbl_TEMPO;
  kd::console::LcdDisplay* lcd_TIMESIG;
  TGUI_GLabelLED* lbl_TIMESIG;
  kd::console::Knob* pot_SYNC_OFFSET;
  kd::console::LcdDisplay* lcd_SYNC_OFFSET;
  TGUI_GLabelLED* lbl_SYNC_OFFSET;
  kd::console::LcdDisplay* lcd_LOCATION;
  TGUI_GLabelLED* lbl_LOCATION;
  QMenu* LocationPopup_;
  QMenu* TempoPopup_;
  std::array<QAction*, kLocationModeCount> location_items_{};
  std::array<QAction*, 4> tempo_items_{};
  QAction* mit_DISPLAY_LOCATE;
};
