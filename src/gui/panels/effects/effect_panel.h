// The panels of the effect modules. Every one of them is one implementation over a table of widget rows:
// knobs and buttons at fixed places, each bound to the module's control port of its row's name (the cut port
// for "Bypass"), with the captions the plate prints under them. Panels of the LCD kind also show a small
// picture of their effect on a waveform while they are powered. A row's place in its table is the widget's
// "idc" in saved documents, so rows are only ever appended.
//
// Built on the GUI thread by the module's panel request; GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/panels/panel.h"
#include "modules/processing/drive/waveshapers.h"
#include "modules/processing/filters/bit_quantize.h"
#include "modules/processing/modulation/limiter.h"
#include "modules/processing/shapers/clippers.h"

class TMod_CPORT;

namespace kd::panels {

enum class EffectWidget : uint8_t {
  Knob,
  Toggle,  // a lit key that alternates between on and off at each press
};

struct EFFECT_WIDGET_ROW {
  EffectWidget kind;
  std::string_view port;  // the bound control port's name; "Bypass" is the cut port
  QPoint at;
  float initial = 0.0f;  // knobs: shown until the first refresh from the port
  float lms = 0.004f;    // knobs: drag sensitivities
  float lds = 0.0002f;
  std::string_view caption = {};  // what the plate prints under it; empty: none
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const EFFECT_PANEL_LAYOUT& layout_;
  QPixmap lcd_;
  std::vector<TMod_CPORT*> ports_;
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

#undef KD_EFFECT_PANEL
