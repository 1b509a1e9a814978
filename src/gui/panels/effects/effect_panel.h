// The panels of the effect modules. Every one of them is one implementation over a table of widget rows:
// knobs, keys and faders at fixed places, each bound to the module's control port of its row's name (the cut
// port for "Bypass"), with the captions the plate prints under them. Panels of the LCD kind also show a small
// picture of their effect on a waveform while they are powered; a few show their module's name on a label. A
// row's place in its table is the widget's "idc" in saved documents, so rows are only ever appended.
//
// Built on the GUI thread by the module's panel request; GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/panels/panel.h"
#include "modules/processing/delays/delays.h"
#include "modules/processing/drive/overdrives.h"
#include "modules/processing/drive/waveshapers.h"
#include "modules/processing/filters/bit_quantize.h"
#include "modules/processing/filters/crossovers.h"
#include "modules/processing/filters/equalizer.h"
#include "modules/processing/filters/rc_highpass.h"
#include "modules/processing/modulation/limiter.h"
#include "modules/processing/modulation/modulators.h"
#include "modules/processing/pingpong/pingpong.h"
#include "modules/processing/shapers/clippers.h"
#include "modules/processing/shapers/parametric.h"
#include "modules/processing/shapers/polynomial.h"
#include "modules/processing/utilities/utilities.h"

class TMod_CPORT;

namespace kd::panels {

enum class EffectWidget : uint8_t {
  Knob,
  Toggle,  // a lit key that alternates between on and off at each press
  Fader,   // horizontal
  LcdKey,  // a toggle whose face shows only while its module is on
  Led,     // a light the panel drives; bound to no port
};

struct EFFECT_WIDGET_ROW {
  EffectWidget kind;
  std::string_view port;  // the bound control port's name; "Bypass" is the cut port; empty: none
  QPoint at;
  float initial = 0.0f;  // knobs: shown until the first refresh from the port
  float lms = 0.004f;    // knobs: drag sensitivities
  float lds = 0.0002f;
  std::string_view caption = {};         // what the plate prints under it; empty: none
  std::string_view strip = {};           // empty: the layout's strip of the kind
  int first_frame = 8, last_frame = 64;  // knobs: the frames of positions 0 and 1
  QRect caption_box = {};                // empty: under the control
  // Faders: their rectangle, the cap's travel and its coordinate across it.
  QRect area = {};
  int travel_lower = 0, travel_upper = 0, fixed = 0;
  std::string_view hint = {};  // lights: the hint they show
};

struct EFFECT_PANEL_LAYOUT {
  std::string_view background;
  std::string_view lcd;  // the picture shown while powered; empty: none
  uint32_t width = 1, height = 1;
  std::string_view knob_strip;
  std::string_view button_strip;
  std::vector<EFFECT_WIDGET_ROW> rows;
  QRect title_box;              // where the title goes; empty: the plate's own place
  std::string_view title = {};  // shortened by hand where the plate has little room; empty: the full one
  std::string_view region = "SIMPLE_FRAME";
  bool name_label = false;  // a label with the module's name, at `name_label_at`
  QPoint name_label_at = {};
  int name_label_length = 14;
};

// Where the LCD picture sits on its panel.
inline constexpr QPoint kLcdAt{94, 4};

// The one implementation of every effect panel.
class EffectPanel : public TMod_GUI {
 public:
  // Throws when a widget's skin is missing or the module lacks a port that a row names.
  EffectPanel(TModule& module, const EFFECT_PANEL_LAYOUT& layout);

  void PowerOn() override;
  void PowerOff() override;

  const EFFECT_PANEL_LAYOUT& Layout() const { return layout_; }
  // The port bound to the widget at `idc`.
  TMod_CPORT* BoundPort(size_t idc) const { return ports_.at(idc); }
  // The label with the module's name; null on panels without one.
  TGUI_GLabel* NameLabel() const { return name_label_; }


 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const EFFECT_PANEL_LAYOUT& layout_;
  QPixmap lcd_;
  std::vector<TMod_CPORT*> ports_;
  TGUI_GLabel* name_label_ = nullptr;
};

// The layouts of the LCD panels.
const EFFECT_PANEL_LAYOUT& AsymGainLayout();
const EFFECT_PANEL_LAYOUT& AsymClipLayout();
const EFFECT_PANEL_LAYOUT& AsymSatLayout();
const EFFECT_PANEL_LAYOUT& BitQuantizeLayout();
const EFFECT_PANEL_LAYOUT& DcOffsetLayout();
const EFFECT_PANEL_LAYOUT& HardClipLayout();
const EFFECT_PANEL_LAYOUT& InfLimiterLayout();
const EFFECT_PANEL_LAYOUT& SoftClip1Layout();

// The layouts of the other effect panels. The overdrive family's variants 1 to 7 and the delay's 1 (up to 10
// seconds) and 2 (longer) choose the skins; another variant throws.
const EFFECT_PANEL_LAYOUT& OverdriveLayout(uint32_t variant);
const EFFECT_PANEL_LAYOUT& DuroVuvazeLayout();
const EFFECT_PANEL_LAYOUT& SoftClip2Layout();
const EFFECT_PANEL_LAYOUT& Crossover3Layout();
const EFFECT_PANEL_LAYOUT& Crossover2Layout();
const EFFECT_PANEL_LAYOUT& RcLowpass24Layout();
const EFFECT_PANEL_LAYOUT& RcHipass12Layout();
const EFFECT_PANEL_LAYOUT& DelayLayout(uint32_t variant);
const EFFECT_PANEL_LAYOUT& PingPongDelayLayout();
const EFFECT_PANEL_LAYOUT& DubDelayLayout();

const EFFECT_PANEL_LAYOUT& Overdrive1Layout();
const EFFECT_PANEL_LAYOUT& SasquatchLayout();
const EFFECT_PANEL_LAYOUT& SpecInvertLayout();
const EFFECT_PANEL_LAYOUT& AmpInvertLayout();
const EFFECT_PANEL_LAYOUT& FullRectifierLayout();
const EFFECT_PANEL_LAYOUT& HalfRectifierLayout();
const EFFECT_PANEL_LAYOUT& RadiDoriduLayout(uint32_t variant);  // 1 or 2
const EFFECT_PANEL_LAYOUT& Equalizer3Layout();
const EFFECT_PANEL_LAYOUT& Crossover4Layout();
const EFFECT_PANEL_LAYOUT& DcBlockerLayout();
const EFFECT_PANEL_LAYOUT& ModulatorLayout(uint32_t variant);  // 1 amplitude, 2 ring

// The delay panel's variant for a delay of this many seconds at most.
uint32_t DelayVariant(float maximum_seconds);

}  // namespace kd::panels

#define KD_EFFECT_PANEL(name, module, layout)                                    \
  class name final : public kd::panels::EffectPanel {                            \
   public:                                                                       \
    explicit name(module& served) : EffectPanel(served, kd::panels::layout()) {} \
  }

KD_EFFECT_PANEL(TModule_ASYMGAIN_GUI, TModule_ASYMGAIN, AsymGainLayout);
KD_EFFECT_PANEL(TModule_ASYMCLIP_GUI, TModule_ASYMCLIP, AsymClipLayout);
KD_EFFECT_PANEL(TModule_ASYMSAT_GUI, TModule_ASYMSAT, AsymSatLayout);
KD_EFFECT_PANEL(TModule_BITQUANTIZE_GUI, TModule_BITQUANTIZE, BitQuantizeLayout);
KD_EFFECT_PANEL(TModule_DCOFFSET_GUI, TModule_DCOFFSET, DcOffsetLayout);
KD_EFFECT_PANEL(TModule_HARDCLIP_GUI, TModule_HARDCLIP, HardClipLayout);
KD_EFFECT_PANEL(TModule_INFLIMITER_GUI, TModule_INFLIMITER, InfLimiterLayout);
KD_EFFECT_PANEL(TModule_SOFTCLIP1_GUI, TModule_SOFTCLIP1, SoftClip1Layout);

KD_EFFECT_PANEL(TModule_DUROVUVAZE1_GUI, TModule_DUROVUVAZE1, DuroVuvazeLayout);
KD_EFFECT_PANEL(TModule_SOFTCLIP2_GUI, TModule_SOFTCLIP2, SoftClip2Layout);
KD_EFFECT_PANEL(TModule_CROSSOVER3_GUI, TModule_CROSSOVER_3LR3, Crossover3Layout);
KD_EFFECT_PANEL(TModule_CROSSOVER2_GUI, TModule_CROSSOVER_2LR3, Crossover2Layout);
KD_EFFECT_PANEL(TModule_RCLOWPASS24_GUI, TModule_RCLOWPASS24, RcLowpass24Layout);
KD_EFFECT_PANEL(TModule_RCHIPASS12_GUI, TModule_RCHIPASS12, RcHipass12Layout);
KD_EFFECT_PANEL(TModule_OVERDRIVE1_GUI, TModule_OVERDRIVE1, Overdrive1Layout);
KD_EFFECT_PANEL(TModule_SASQUATCH_GUI, TModule_SASQUATCH, SasquatchLayout);
KD_EFFECT_PANEL(TModule_SPECINVERT_GUI, TModule_SPECINVERT, SpecInvertLayout);
KD_EFFECT_PANEL(TModule_AMPINVERT_GUI, TModule_AMPINVERT, AmpInvertLayout);
KD_EFFECT_PANEL(TModule_FULLRECTIFIER_GUI, TModule_FULLRECTIFIER, FullRectifierLayout);
KD_EFFECT_PANEL(TModule_HALFRECTIFIER_GUI, TModule_HALFRECTIFIER, HalfRectifierLayout);
KD_EFFECT_PANEL(TModule_EQUALIZER3_GUI, TModule_EQUALIZER3, Equalizer3Layout);
KD_EFFECT_PANEL(TModule_CROSSOVER4_GUI, TModule_CROSSOVER_4LR3, Crossover4Layout);
KD_EFFECT_PANEL(TModule_DCBLOCKER_GUI, TModule_DCBLOCKER, DcBlockerLayout);
KD_EFFECT_PANEL(TModule_DUBDELAY_GUI, TModule_DUBDELAY, DubDelayLayout);
KD_EFFECT_PANEL(TModule_PINGPONGDELAY_GUI, TModule_PINGPONGDELAY, PingPongDelayLayout);

#undef KD_EFFECT_PANEL

// The overdrives and fuzzes with pre-filters: one panel, the variant choosing the plate and the pad's colour.
class TModule_OVERDRIVE2_GUI final : public kd::panels::EffectPanel {
 public:
  TModule_OVERDRIVE2_GUI(TModule& module, uint32_t variant)
      : EffectPanel(module, kd::panels::OverdriveLayout(variant)) {}
};

// The polynomial shapers: the variant chooses the plate.
class TModule_RADIDORIDU1_GUI final : public kd::panels::EffectPanel {
 public:
  TModule_RADIDORIDU1_GUI(TModule& module, uint32_t variant)
      : EffectPanel(module, kd::panels::RadiDoriduLayout(variant)) {}
};

// The amplitude and ring modulators: the variant chooses the plate and the colour of the two carrier lights,
// which show at each power-on whether the module took its internal carrier at its last connect.
class TModule_X_MODULATOR_GUI final : public kd::panels::EffectPanel {
 public:
  TModule_X_MODULATOR_GUI(TModule& module, uint32_t variant, std::function<bool()> internal_carrier);
  void PowerOn() override;

 private:
  std::function<bool()> internal_carrier_;
};

// "Delay" and "Long Delay": the variant chooses the plate.
class TModule_DELAY_GUI final : public kd::panels::EffectPanel {
 public:
  TModule_DELAY_GUI(TModule_DELAY& module, uint32_t variant)
      : EffectPanel(module, kd::panels::DelayLayout(variant)) {}
};
