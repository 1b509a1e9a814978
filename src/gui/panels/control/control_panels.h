// The panel classes of the mixers, routers, switches, meters, generators and tools: each is the one control
// panel over its layout, plus the readings it fetches at its refresh tick. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/panels/control/control_panel.h"

class TModule_CAMOGAIN;
class TModule_CAMOMIXER;
class TModule_PHASEMETER;
class TModule_PRESENCEMETER;
class TModule_BPMMETER;
class TModule_BEATMETER;
class TGUI_GClickBtnLED;
class TGUI_GDragDigit;
class TGUI_GLabelLED;
class TGUI_GPotLED;
class TGUI_PBox100;

namespace kd::panels {

// Layouts of the panels that need no argument.
CONTROL_PANEL_LAYOUT VidaGainLayout();
CONTROL_PANEL_LAYOUT VidaMuteLayout();
CONTROL_PANEL_LAYOUT BrownNoiseLayout();
CONTROL_PANEL_LAYOUT WhiteNoiseLayout();
CONTROL_PANEL_LAYOUT PinkNoiseLayout();
CONTROL_PANEL_LAYOUT PhaseMeterLayout();
CONTROL_PANEL_LAYOUT PeakMeterLayout();
CONTROL_PANEL_LAYOUT PresenceMeterLayout();
CONTROL_PANEL_LAYOUT BpmMeterLayout();
CONTROL_PANEL_LAYOUT BeatMeterLayout();
CONTROL_PANEL_LAYOUT PseudoStereoLayout();
CONTROL_PANEL_LAYOUT StereoBalanceLayout();
CONTROL_PANEL_LAYOUT StereoPanLayout();
CONTROL_PANEL_LAYOUT StressToolLayout();
CONTROL_PANEL_LAYOUT AveragerLayout();
CONTROL_PANEL_LAYOUT PhaseInverterLayout();
CONTROL_PANEL_LAYOUT MissingModuleLayout();

// The tempo as the BPM meter prints it: two decimals, at least three integer digits ("095.50 BPM").
std::string TempoText(float bpm);

}  // namespace kd::panels

#define KD_CONTROL_PANEL(name, layout)                                             \
  class name final : public kd::panels::ControlPanel {                             \
   public:                                                                         \
    explicit name(TModule& module) : ControlPanel(module, kd::panels::layout()) {} \
  }

KD_CONTROL_PANEL(TModule_CAMOMUTE_GUI, VidaMuteLayout);
KD_CONTROL_PANEL(TModule_BROWNGEN_GUI, BrownNoiseLayout);
KD_CONTROL_PANEL(TModule_WHITEGEN_GUI, WhiteNoiseLayout);
KD_CONTROL_PANEL(TModule_PINKGEN_GUI, PinkNoiseLayout);
KD_CONTROL_PANEL(TModule_PSEUDOSTEREO_GUI, PseudoStereoLayout);
KD_CONTROL_PANEL(TModule_STEREOBALANCE_GUI, StereoBalanceLayout);
KD_CONTROL_PANEL(TModule_STEREOPAN_GUI, StereoPanLayout);
KD_CONTROL_PANEL(TModule_STRESS_TOOL_GUI, StressToolLayout);
KD_CONTROL_PANEL(TModule_AVERAGER_NTO1_GUI, AveragerLayout);
KD_CONTROL_PANEL(TModule_PHASEINVERT_GUI, PhaseInverterLayout);
KD_CONTROL_PANEL(TModule_MISSING_GUI, MissingModuleLayout);

#undef KD_CONTROL_PANEL

// The simple mixers of 4, 8, 16 and 32 channels: a gain knob and an overload light a channel, the master's
// knob and light, the presets box.
class TModule_CAMOMIXER_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_CAMOMIXER_GUI(TModule_CAMOMIXER& mixer);

  // Where channel j's knob and light are in the widget list.
  size_t KnobIdc(uint32_t channel) const;
  size_t LedIdc(uint32_t channel) const;
  static constexpr size_t kMasterKnob = 1;
  static constexpr size_t kMasterLed = 2;

 protected:
  void FetchReadings() override;

 private:
  TModule_CAMOMIXER& mixer_;
};

// The one-channel gain: its knob, its "Over" light and the module's name.
class TModule_CAMOGAIN_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_CAMOGAIN_GUI(TModule_CAMOGAIN& gain);

 protected:
  void FetchReadings() override;

 private:
  TModule_CAMOGAIN& gain_;
};

// The sine test generators; variant 1 or 2 chooses the plate and the frequency knob's starting place.
class TModule_SINTESTGEN_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_SINTESTGEN_GUI(TModule& module, uint32_t variant)
      : ControlPanel(module, kd::panels::SineGeneratorLayout(variant)) {}
};

// The correlation of the two channels on a row of segments: the left end opposite, the centre unrelated, the
// right end in phase.
class TModule_PHASEMETER_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_PHASEMETER_GUI(TModule_PHASEMETER& meter);

 protected:
  void FetchReadings() override;

 private:
  TModule_PHASEMETER& meter_;
};

// The peak and the RMS meter: one panel, a bar of 14 lights whose lit count the module reads.
class TModule_PEAKMETER_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_PEAKMETER_GUI(TModule& module, std::function<uint32_t()> lit_count);

 protected:
  void FetchReadings() override;

 private:
  std::function<uint32_t()> lit_count_;
};

// Eight green lights for the channels that carry signal, eight red ones for those that reach full scale.
class TModule_PRESENCEMETER_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_PRESENCEMETER_GUI(TModule_PRESENCEMETER& meter);

 protected:
  void FetchReadings() override;

 private:
  TModule_PRESENCEMETER& meter_;
};

// The measured tempo as text, a light that flashes on beats, the pre-filter and sensitivity knobs.
class TModule_BPMMETER_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_BPMMETER_GUI(TModule_BPMMETER& meter);

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  TGUI_GLabelLED& TempoLabel() const { return *tempo_label_; }

 protected:
  void FetchReadings() override;

 private:
  TModule_BPMMETER& meter_;
  TGUI_GLabelLED* tempo_label_ = nullptr;
};

// A bar of 13 lights that the beats light and that fades between them, with the BPM meter's knobs.
class TModule_BEATMETER_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_BEATMETER_GUI(TModule_BEATMETER& meter);

 protected:
  void FetchReadings() override;

 private:
  TModule_BEATMETER& meter_;
};

// The matrix routers: a grid of route keys (one row, or n x n), the transition time and the presets box.
class TModule_ROUTER_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_ROUTER_GUI(TModule& module, uint32_t n, bool n_to_n, bool n_to_one);

  uint32_t GridSize() const { return grid_size_; }
  uint32_t Rows() const { return rows_; }
  TGUI_GClickBtnLED& GridButton(uint32_t row, uint32_t column) const;
  TGUI_GDragDigit& TransitionTimeDisplay() const;
  TGUI_PBox100& PresetsBox() const;

 private:
  uint32_t grid_size_;
  uint32_t rows_;
};

// The matrix mixers: a grid of gain knobs (one row, or n x n) and the presets box.
class TModule_MATRIX_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_MATRIX_GUI(TModule& module, uint32_t n, bool n_to_n);

  uint32_t GridSize() const { return grid_size_; }
  uint32_t Rows() const { return rows_; }
  TGUI_GPotLED& GridKnob(uint32_t row, uint32_t column) const;
  TGUI_PBox100& PresetsBox() const;

 private:
  uint32_t grid_size_;
  uint32_t rows_;
};

// The 8- and 16-path switches: the position selector and a gain knob a path.
class TModule_SWITCH8OR16_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_SWITCH8OR16_GUI(TModule& module, uint32_t ways, bool to_one)
      : ControlPanel(module, kd::panels::LargeSwitchLayout(ways, to_one)) {}
};

// The 2- and 4-path switches: the position selector under the module's name.
class TModule_SWITCH2OR4_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_SWITCH2OR4_GUI(TModule& module, uint32_t ways)
      : ControlPanel(module, kd::panels::SmallSwitchLayout(ways)) {}
};

// "Cross-Fader" (flag false) and "Fader-Cross" (flag true): the position fader under the module's name.
class TModule_CROSSFADER_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_CROSSFADER_GUI(TModule& module, bool fader_cross)
      : ControlPanel(module, kd::panels::CrossFaderLayout(fader_cross)) {}
};

// The mid/side converters: variant 1 encodes, any other decodes.
class TModule_CONVERT_XXXX_GUI final : public kd::panels::ControlPanel {
 public:
  TModule_CONVERT_XXXX_GUI(TModule& module, uint32_t variant)
      : ControlPanel(module, kd::panels::ConverterLayout(variant)) {}
};
