// The panels that show a picture of their effect while powered: one or two knobs at the left, the picture
// in the middle, the bypass key at the top right.
#include "gui/panels/effects/effect_panel.h"
#include "gui/panels/panel_table.h"

namespace kd::panels {
namespace {

using W = EffectWidget;

constexpr QPoint kFirstKnob{9, 8};
constexpr QPoint kSecondKnob{50, 8};
// Lies in the second knob's place, so a layout uses either a second knob or this key.
constexpr QPoint kSecondKey{52, 4};
constexpr QPoint kBypassKey{173, 4};
// Below the bypass key, beside the picture: room for a short title on two lines.
const QRect kTitleBox{158, 19, 36, 22};

// Appends the bypass key after the given rows, so its index equals their number: 2 after two rows,
// 1 after one. Adding a row to a panel's list therefore moves the index of its bypass key. The
// texts are kept as views, so they must be literals or otherwise last as long as the layout.
EFFECT_PANEL_LAYOUT Lcd(std::string_view background, std::string_view lcd, std::string_view title,
                        std::vector<EFFECT_WIDGET_ROW> rows) {
  rows.push_back({W::Toggle, "Bypass", kBypassKey});
  return {.background = background,
          .lcd = lcd,
          .knob_strip = "KNOBSTRIP_D20_27",
          .button_strip = "BTNROW_S20_PLASTIC_RED2_14",
          .rows = std::move(rows),
          .title_box = kTitleBox,
          .title = title};
}

}  // namespace

// Built on the first call and kept until the program ends, as EffectPanel needs, since it holds a
// reference to its layout. The other layouts here work the same way.
const EFFECT_PANEL_LAYOUT& AsymGainLayout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_ASYMGAIN_BACK_BMP", "LCD_MOD_ASYMGAIN_BMP", "Asym Gain",
          {{W::Knob, "Gain 1", kFirstKnob, 1.0f, 0.004f, 0.0002f, "Gain 1"},
           {W::Knob, "Gain 2", kSecondKnob, 1.0f, 0.004f, 0.0002f, "Gain 2"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& AsymClipLayout() {
  // Its third control, Auto-Gain, has no widget.
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_ASYMCLIP_BACK_BMP", "LCD_MOD_ASYMCLIP_BMP", "Asym Clip",
          {{W::Knob, "Clip 1", kFirstKnob, 1.0f, 0.004f, 0.0002f, "Clip 1"},
           {W::Knob, "Clip 2", kSecondKnob, 1.0f, 0.004f, 0.0002f, "Clip 2"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& AsymSatLayout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_ASYMSAT_BACK_BMP", "LCD_MOD_ASYMSAT_BMP", "Asym Sat",
          {{W::Knob, "Sat 1", kFirstKnob, 0.0f, 0.004f, 0.0002f, "Sat 1"},
           {W::Knob, "Sat 2", kSecondKnob, 0.0f, 0.004f, 0.0002f, "Sat 2"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& BitQuantizeLayout() {
  // The first text is looked up among the module's ports and must match exactly; the last is only
  // printed, so it can be shortened freely.
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_BITQUANTIZE_BACK_BMP", "LCD_MOD_BITQUANTIZE_BMP", "Bit Quant",
          {{W::Knob, "Quantization", kFirstKnob, 1.0f, 0.004f, 0.0002f, "Quantize"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& DcOffsetLayout() {
  // The knob starts half-way between positions 0 and 1. Its second drag sensitivity is a quarter
  // of the other knobs' here, 0.00005 against 0.0002.
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_DCOFFSET_BACK_BMP", "LCD_MOD_DCOFFSET_BMP", "DC Offset",
          {{W::Knob, "Offset", kFirstKnob, 0.5f, 0.005f, 0.00005f, "Offset"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& HardClipLayout() {
  // The three zeros only fill the fields before the caption, which is given by position; a toggle
  // reads none of them.
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_HARDCLIP_BACK_BMP", "LCD_MOD_HARDCLIP_BMP", "Hard Clip",
          {{W::Knob, "Clip", kFirstKnob, 1.0f, 0.004f, 0.0002f, "Clip"},
           {W::Toggle, "Auto-Gain", kSecondKey, 0.0f, 0.0f, 0.0f, "Auto-Gain"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& InfLimiterLayout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_INFLIMITER_BACK_BMP", "LCD_MOD_INFLIMITER_BMP", "Inf Limit",
          {{W::Knob, "Amplitude", kFirstKnob, 0.49f, 0.004f, 0.0002f, "Amplitude"}});
  return layout;
}

const EFFECT_PANEL_LAYOUT& SoftClip1Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Lcd("MOD_SOFTCLIP1_BACK_BMP", "LCD_MOD_SOFTCLIP1_BMP", "Soft Clip 1",
          {{W::Knob, "Clip", kFirstKnob, 0.0f, 0.004f, 0.0002f, "Clip"},
           {W::Toggle, "Auto-Gain", kSecondKey, 0.0f, 0.0f, 0.0f, "Auto-Gain"}});
  return layout;
}

// The returned span only views the array, so the array must be static to outlive the call. A
// module type without a row here gets no panel from this table.
std::span<const PANEL_ROW> LcdEffectRows() {
  static const PANEL_ROW rows[] = {
      PanelRow<TModule_ASYMGAIN, TModule_ASYMGAIN_GUI>(),
      PanelRow<TModule_ASYMCLIP, TModule_ASYMCLIP_GUI>(),
      PanelRow<TModule_ASYMSAT, TModule_ASYMSAT_GUI>(),
      PanelRow<TModule_BITQUANTIZE, TModule_BITQUANTIZE_GUI>(),
      PanelRow<TModule_DCOFFSET, TModule_DCOFFSET_GUI>(),
      PanelRow<TModule_HARDCLIP, TModule_HARDCLIP_GUI>(),
      PanelRow<TModule_INFLIMITER, TModule_INFLIMITER_GUI>(),
      PanelRow<TModule_SOFTCLIP1, TModule_SOFTCLIP1_GUI>(),
  };
  return rows;
}

}  // namespace kd::panels
