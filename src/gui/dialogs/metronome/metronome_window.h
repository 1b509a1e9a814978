// The metronome's small floating window: a switch that enables the metronome, its volume knob, the bar,
// beat and sub-beat switches, the number of the current beat and a column of lights that runs through each
// beat in eighths. Every control is bound to one of the metronome's global ports, so this window, MIDI and
// key mappings and the settings all act on the same values. The GUI refresh tick drives the display.
// GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/requests.h"
#include "base/types.h"

class TGUI_Compo;
class TGUI_GClickBtnLED;
class TGUI_GDragDigit;
class TGUI_GLed;
class TGUI_GPot;
class TZN_Metronome;

class TZNGUI_Metronome final : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;

  TZNGUI_Metronome(const kd::CoreCallback& core, TZN_Metronome& metronome);
  ~TZNGUI_Metronome() override;

  static constexpr uint32_t kEighthLeds = 7;
  static constexpr QSize kSize{78, 232};

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  void SetWindowVisible(bool visible);
  void PowerOn();
  void PowerOff();
  // The GUI refresh tick.
  void OnRefreshTimer();

  bool Active() const { return active_; }
  bool PoweredOn() const { return powered_; }
  TGUI_GClickBtnLED& EnableSwitch() const { return *enable_; }
  TGUI_GClickBtnLED& SoundSwitch(uint32_t kind) const { return *sounds_[kind]; }  // bar, beat, sub-beat
  TGUI_GPot& VolumeKnob() const { return *volume_; }
  TGUI_GLed& EighthLed(uint32_t k) const { return *eighths_[k]; }
  TGUI_GLed& OnBeatLed() const { return *on_beat_; }
  TGUI_GLed& BarLed() const { return *bar_; }
  TGUI_GDragDigit& BeatDisplay() const { return *beat_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename Widget>
  Widget* Add(std::unique_ptr<Widget> widget, QPoint at);
  void ShowBeat(uint32_t beat);

  const kd::CoreCallback& core_;
  TZN_Metronome& metronome_;
  VisibilityCallback visibility_;
  uint32_t window_id_ = ZN_NONE;
  std::vector<std::unique_ptr<TGUI_Compo>> widgets_;
  TGUI_GClickBtnLED* enable_ = nullptr;
  std::array<TGUI_GClickBtnLED*, 3> sounds_{};
  TGUI_GPot* volume_ = nullptr;
  std::array<TGUI_GLed*, kEighthLeds> eighths_{};
  TGUI_GLed* on_beat_ = nullptr;
  TGUI_GLed* bar_ = nullptr;
  TGUI_GDragDigit* beat_ = nullptr;
  bool active_ = false;
  bool powered_ = false;
};
