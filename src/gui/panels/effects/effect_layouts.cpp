// The panels of the overdrives and the squasher, the parametric and polynomial shapers, the variable soft
// clipper, the inverters and rectifiers, the equalizer, the crossovers, the DC blocker, the RC filters, the
// modulators and the delays.
#include <array>
#include <stdexcept>
#include <string>
#include <tuple>

#include "gui/panels/effects/effect_panel.h"
#include "gui/panels/panel_table.h"

namespace kd::panels {
namespace {

using W = EffectWidget;

constexpr std::string_view kSmallKnob = "KNOBSTRIP_D20_27";
constexpr std::string_view kRedKey = "BTNROW_S20_PLASTIC_RED2_14";
constexpr float kOneIn240 = 1.0f / 240.0f;
// Beside the picture of the LCD panels, under the bypass key.
constexpr QRect kBesideLcd{158, 19, 36, 22};

struct OverdriveSkin {
  std::string_view background;
  std::string_view pad;
};
constexpr std::array<OverdriveSkin, 7> kOverdriveSkins{{
    {"MOD_OVERDRIVE2_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_OVERDRIVE3_BACK_BMP", "BTNROW_BIGPAD_RED_99"},
    {"MOD_ZIZORURU1_BACK_BMP", "BTNROW_BIGPAD_LBLUE_99"},
    {"MOD_ZIZORURU2_BACK_BMP", "BTNROW_BIGPAD_LBLUE_99"},
    {"MOD_BLACKFUZZ1_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_BLACKFUZZ2_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_PINKFUZZ1_BACK_BMP", "BTNROW_BIGPAD_PINK_99"},
}};

EFFECT_PANEL_LAYOUT Overdrive(const OverdriveSkin& skin) {
  return {.background = skin.background,
          .width = 1,
          .height = 4,
          .knob_strip = kSmallKnob,
          .rows = {{W::Knob, "Amp", {10, 7}, 0.5f, kOneIn240, 0.0001f, "Amp"},
                   {W::Knob, "Drive", {58, 7}, 0.5f, 0.002f, 0.0002f, "Drive"},
                   {W::Knob, "Tone", {106, 7}, 0.74f, 0.002f, 0.0002f, "Tone"},
                   {W::Knob, "Low-Pass", {160, 63}, 1.0f, 0.002f, 0.0002f, "Low-Pass"},
                   {W::Knob, "Hi-Pass", {160, 112}, 0.0f, 0.002f, 0.0002f, "Hi-Pass"},
                   {.kind = W::Toggle, .port = "Bypass", .at = {31, 52}, .strip = skin.pad}},
          .title_box = {10, 152, 180, 14}};
}

// A knob with its caption under it; `lms` and `lds` as the row says.
EFFECT_WIDGET_ROW Knob(std::string_view port, QPoint at, float initial, float lms, float lds,
                       std::string_view caption) {
  return {W::Knob, port, at, initial, lms, lds, caption};
}

}  // namespace

const EFFECT_PANEL_LAYOUT& OverdriveLayout(uint32_t variant) {
  static const std::array<EFFECT_PANEL_LAYOUT, 7> layouts = [] {
    std::array<EFFECT_PANEL_LAYOUT, 7> all;
    for (size_t i = 0; i < all.size(); ++i) all[i] = Overdrive(kOverdriveSkins[i]);
    return all;
  }();
  if (variant < 1 || variant > layouts.size())
    throw std::invalid_argument("no overdrive panel variant " + std::to_string(variant));
  return layouts[variant - 1];
}

const EFFECT_PANEL_LAYOUT& DuroVuvazeLayout() {
  static const EFFECT_PANEL_LAYOUT layout = [] {
    EFFECT_PANEL_LAYOUT made{.background = "MOD_DUROVUVAZE1_BACK_BMP",
                             .width = 2,
                             .height = 1,
                             .knob_strip = kSmallKnob,
                             .button_strip = kRedKey,
                             .title_box = {300, 20, 88, 20}};
    made.rows.push_back(Knob("Amp", {9, 8}, 0.5f, 0.005f, 0.00005f, "Amp"));
    made.rows.push_back(Knob("Tone", {50, 8}, 0.74f, 0.005f, 0.00005f, "Tone"));
    static constexpr std::string_view kParameters[] = {"Param 1", "Param 2", "Param 3", "Param 4", "Param 5"};
    for (int i = 0; i < 5; ++i)
      made.rows.push_back(Knob(kParameters[i], {105 + 41 * i, 8}, 0.0f, 0.005f, 0.00005f, kParameters[i]));
    made.rows.push_back({W::Toggle, "Bypass", {370, 4}});
    return made;
  }();
  return layout;
}

const EFFECT_PANEL_LAYOUT& SoftClip2Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_SOFTCLIP2_BACK_BMP",
                                          .button_strip = kRedKey,
                                          .rows = {{.kind = W::Fader,
                                                    .port = "Softness",
                                                    .at = {20, 9},
                                                    .initial = 0.5f,
                                                    .lms = 0.005f,
                                                    .lds = 0.0005f,
                                                    .caption = "Softness",
                                                    .strip = "FADERCAP_HFADER_23",
                                                    .caption_box = {20, 30, 143, 10},
                                                    .area = {20, 9, 144, 32},
                                                    .travel_lower = 8,
                                                    .travel_upper = 116,
                                                    .fixed = 1},
                                                   {W::Toggle, "Bypass", {173, 4}}},
                                          .title_box = {165, 19, 30, 22},
                                          .title = "Soft Clip 2"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& Crossover3Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_CROSSOVER3LR3_BACK_BMP",
                                          .knob_strip = "KNOBSTRIP_104_24",
                                          .rows = {{.kind = W::Knob,
                                                    .port = "F-1",
                                                    .at = {56, 15},
                                                    .initial = 0.733049810f,
                                                    .lms = 0.002f,
                                                    .lds = 0.00001f,
                                                    .caption = "F-1",
                                                    .first_frame = 10,
                                                    .last_frame = 61,
                                                    .caption_box = {82, 21, 30, 12}},
                                                   {.kind = W::Knob,
                                                    .port = "F-2",
                                                    .at = {118, 15},
                                                    .initial = 0.576252818f,
                                                    .lms = 0.002f,
                                                    .lds = 0.00001f,
                                                    .caption = "F-2",
                                                    .first_frame = 10,
                                                    .last_frame = 61,
                                                    .caption_box = {144, 21, 30, 12}}},
                                          .title_box = {10, 2, 180, 12},
                                          .region = "RGN_MOD_CROSSOVER_2LR3"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& Crossover2Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_CROSSOVER2LR3_BACK_BMP",
                                          .knob_strip = "KNOBSTRIP_104_24",
                                          .rows = {{.kind = W::Knob,
                                                    .port = "Frequency",
                                                    .at = {86, 15},
                                                    .initial = 0.158796996f,
                                                    .lms = 0.002f,
                                                    .lds = 0.00001f,
                                                    .caption = "Frequency",
                                                    .first_frame = 10,
                                                    .last_frame = 61,
                                                    .caption_box = {112, 21, 60, 12}}},
                                          .title_box = {10, 2, 180, 12},
                                          .region = "RGN_MOD_CROSSOVER_2LR3"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& RcLowpass24Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_RC_LOWPASS24_BACK_BMP",
                                          .knob_strip = "KNOBSTRIP_V18_2_18",
                                          .rows = {{.kind = W::Knob,
                                                    .port = "Frequency",
                                                    .at = {25, 16},
                                                    .initial = 1.0f,
                                                    .lms = 0.001f,
                                                    .lds = 0.00001f,
                                                    .caption = "Freq",
                                                    .first_frame = 10,
                                                    .last_frame = 61},
                                                   {.kind = W::Knob,
                                                    .port = "Gain",
                                                    .at = {74, 16},
                                                    .initial = 0.5f,
                                                    .lms = kOneIn240,
                                                    .lds = 0.0001f,
                                                    .caption = "Gain",
                                                    .first_frame = 10,
                                                    .last_frame = 61}},
                                          .title_box = {110, 18, 82, 22},
                                          .name_label = true,
                                          .name_label_at = {18, 2}};
  return layout;
}

const EFFECT_PANEL_LAYOUT& RcHipass12Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_RC_HIPASS12_BACK_BMP",
                                          .knob_strip = "KNOBSTRIP_V18_2_18",
                                          .rows = {{.kind = W::Knob,
                                                    .port = "Frequency",
                                                    .at = {105, 16},
                                                    .initial = 0.0f,
                                                    .lms = 0.001f,
                                                    .lds = 0.00001f,
                                                    .caption = "Freq",
                                                    .first_frame = 10,
                                                    .last_frame = 61},
                                                   {.kind = W::Knob,
                                                    .port = "Gain",
                                                    .at = {154, 16},
                                                    .initial = 0.5f,
                                                    .lms = kOneIn240,
                                                    .lds = 0.0001f,
                                                    .caption = "Gain",
                                                    .first_frame = 10,
                                                    .last_frame = 61}},
                                          .title_box = {10, 18, 84, 22},
                                          .name_label = true,
                                          .name_label_at = {96, 2}};
  return layout;
}

const EFFECT_PANEL_LAYOUT& DelayLayout(uint32_t variant) {
  static const auto make = [](std::string_view background) {
    return EFFECT_PANEL_LAYOUT{.background = background,
                               .knob_strip = "KNOBSTRIP_V18_20",
                               .rows = {{.kind = W::Knob,
                                         .port = "Wet/Dry",
                                         .at = {23, 12},
                                         .initial = 0.5f,
                                         .lms = 0.005f,
                                         .lds = 0.00005f,
                                         .caption = "Wet/Dry",
                                         .last_frame = 63},
                                        {.kind = W::Knob,
                                         .port = "Delay time",
                                         .at = {104, 12},
                                         .initial = 0.51f,
                                         .lms = 0.0005f,
                                         .lds = 0.00001f,
                                         .caption = "Time",
                                         .last_frame = 63},
                                        {.kind = W::Knob,
                                         .port = "Feedback",
                                         .at = {153, 12},
                                         .initial = 0.0f,
                                         .lms = 0.002f,
                                         .lds = 0.0001f,
                                         .caption = "Feedback",
                                         .last_frame = 63}},
                               .title_box = {50, 8, 50, 26}};
  };
  static const EFFECT_PANEL_LAYOUT delay = make("MOD_DELAY_BACK_BMP");
  static const EFFECT_PANEL_LAYOUT long_delay = make("MOD_LONGDELAY_BACK_BMP");
  if (variant == 1) return delay;
  if (variant == 2) return long_delay;
  throw std::invalid_argument("no delay panel variant " + std::to_string(variant));
}

uint32_t DelayVariant(float maximum_seconds) { return maximum_seconds > 10.0f ? 2 : 1; }

const EFFECT_PANEL_LAYOUT& PingPongDelayLayout() {
  static const EFFECT_PANEL_LAYOUT layout = [] {
    EFFECT_PANEL_LAYOUT made{.background = "MOD_PINGPONGDELAY_BACK_BMP",
                             .width = 2,
                             .height = 1,
                             .knob_strip = "KNOBSTRIP_V18_20",
                             .button_strip = "BTNROW_D20_LED_13",
                             .title_box = {182, 4, 38, 34},
                             .title = "Ping-Pong"};
    const auto knob = [](std::string_view port, int left, float initial, float lms, float lds,
                         std::string_view caption) {
      return EFFECT_WIDGET_ROW{.kind = W::Knob,
                               .port = port,
                               .at = {left, 12},
                               .initial = initial,
                               .lms = lms,
                               .lds = lds,
                               .caption = caption,
                               .last_frame = 63};
    };
    made.rows = {knob("Wet/Dry", 23, 0.5f, 0.005f, 0.00005f, "Wet/Dry"),
                 {.kind = W::Toggle, .port = "Linked", .at = {62, 14}, .caption = "Linked"},
                 knob("Left time", 104, 0.51f, 0.00025f, 0.00001f, "Left"),
                 knob("Right time", 153, 0.51f, 0.00025f, 0.00001f, "Right"),
                 knob("Hi-Pass", 222, 0.0f, 0.002f, 0.0001f, "Hi-Pass"),
                 knob("Low-Pass", 265, 1.0f, 0.002f, 0.0001f, "Low-Pass"),
                 knob("Feedback", 308, 0.0f, 0.002f, 0.0001f, "Feedback"),
                 knob("Bounce", 351, 0.0f, 0.002f, 0.0001f, "Bounce")};
    return made;
  }();
  return layout;
}

const EFFECT_PANEL_LAYOUT& Overdrive1Layout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_OVERDRIVE1_BACK_BMP",
                                          .knob_strip = kSmallKnob,
                                          .button_strip = kRedKey,
                                          .rows = {Knob("Amp", {10, 7}, 0.5f, kOneIn240, 0.0001f, "Amp"),
                                                   Knob("Drive", {58, 7}, 0.5f, 0.002f, 0.0002f, "Drive"),
                                                   Knob("Tone", {106, 7}, 0.74f, 0.002f, 0.0002f, "Tone"),
                                                   {W::Toggle, "Bypass", {173, 4}}},
                                          .title_box = {138, 18, 56, 23}};
  return layout;
}

const EFFECT_PANEL_LAYOUT& SasquatchLayout() {
  // The column's upper knob is the low-pass, although its port comes after the high-pass.
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_SASQUATCH_BACK_BMP",
      .width = 1,
      .height = 4,
      .knob_strip = kSmallKnob,
      .rows = {Knob("Amp", {10, 7}, 0.5f, kOneIn240, 0.0001f, "Amp"),
               Knob("S", {55, 7}, 0.5f, 0.002f, 0.0002f, "S"),
               Knob("Q", {100, 7}, 0.5f, 0.002f, 0.0002f, "Q"),
               Knob("Tone", {145, 7}, 0.74f, 0.002f, 0.0002f, "Tone"),
               Knob("Low-Pass", {160, 63}, 1.0f, 0.002f, 0.0002f, "Low-Pass"),
               Knob("Hi-Pass", {160, 112}, 0.0f, 0.002f, 0.0002f, "Hi-Pass"),
               {.kind = W::Toggle, .port = "Bypass", .at = {31, 52}, .strip = "BTNROW_BIGPAD_YELLOW_99"}},
      .title_box = {10, 152, 180, 14},
      .title = "Ruvorazar"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& SpecInvertLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_SPECINVERT_BACK_BMP",
      .lcd = "LCD_MOD_SPECINVERT_BMP",
      .knob_strip = kSmallKnob,
      .button_strip = kRedKey,
      .rows = {Knob("Wet/dry mix", {9, 8}, 0.5f, 0.005f, 0.00005f, "Mix"), {W::Toggle, "Bypass", {173, 4}}},
      .title_box = kBesideLcd,
      .title = "Spec Invert"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& AmpInvertLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_AMPINVERT_BACK_BMP",
      .lcd = "LCD_MOD_AMPINVERT_BMP",
      .knob_strip = kSmallKnob,
      .button_strip = kRedKey,
      .rows = {Knob("Amplitude", {9, 8}, 0.49f, 0.004f, 0.0002f, "Amplitude"),
               {W::Toggle, "Bypass", {173, 4}}},
      .title_box = kBesideLcd,
      .title = "Amp Invert"};
  return layout;
}

namespace {
EFFECT_PANEL_LAYOUT Rectifier(std::string_view background, std::string_view face) {
  return {.background = background,
          .button_strip = kRedKey,
          .rows = {{.kind = W::LcdKey,
                    .port = "Polarity",
                    .at = {82, 6},
                    .caption = "Polarity",
                    .strip = face,
                    .caption_box = {143, 25, 52, 12}},
                   {W::Toggle, "Bypass", {173, 4}}},
          .title_box = {10, 4, 70, 34}};
}
}  // namespace

const EFFECT_PANEL_LAYOUT& FullRectifierLayout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Rectifier("MOD_FULLRECTIFIER_BACK_BMP", "BTNROW_MOD_FULLRECTIFIER");
  return layout;
}

const EFFECT_PANEL_LAYOUT& HalfRectifierLayout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Rectifier("MOD_HALFRECTIFIER_BACK_BMP", "BTNROW_MOD_HALFRECTIFIER");
  return layout;
}

const EFFECT_PANEL_LAYOUT& RadiDoriduLayout(uint32_t variant) {
  static const auto make = [](std::string_view background, std::string_view title) {
    EFFECT_PANEL_LAYOUT made{.background = background,
                             .width = 2,
                             .height = 1,
                             .knob_strip = kSmallKnob,
                             .button_strip = kRedKey,
                             .title_box = {343, 19, 51, 22},
                             .title = title};
    made.rows.push_back(Knob("Pre-Gain", {9, 8}, 23.0f / 27.0f, 0.005f, 0.00005f, "Pre"));
    static constexpr std::string_view kOrders[] = {"Order 1", "Order 2", "Order 3", "Order 4",
                                                   "Order 5", "Order 6", "Order 7", "Order 8"};
    static constexpr std::string_view kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    for (int i = 0; i < 8; ++i)
      made.rows.push_back(
          Knob(kOrders[i], {56 + 31 * i, 8}, i == 0 ? 1.0f : 0.5f, 0.005f, 0.00005f, kDigits[i]));
    made.rows.push_back(Knob("Post-Gain", {314, 8}, 1.0f, 0.005f, 0.00005f, "Post"));
    made.rows.push_back({W::Toggle, "Bypass", {370, 4}});
    return made;
  };
  static const EFFECT_PANEL_LAYOUT first = make("MOD_RADIDORIDU1_BACK_BMP", "Radi Doridu");
  static const EFFECT_PANEL_LAYOUT second = make("MOD_RADIDORIDU2_BACK_BMP", "Radi Doridu 2");
  if (variant == 1) return first;
  if (variant == 2) return second;
  throw std::invalid_argument("no polynomial shaper panel variant " + std::to_string(variant));
}

const EFFECT_PANEL_LAYOUT& Equalizer3Layout() {
  const auto band = [](std::string_view port, int left, std::string_view caption) {
    return EFFECT_WIDGET_ROW{.kind = W::Knob,
                             .port = port,
                             .at = {left, 16},
                             .initial = 0.5f,
                             .lms = 0.005f,
                             .lds = 0.00005f,
                             .caption = caption,
                             .first_frame = 10,
                             .last_frame = 61};
  };
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_EQUALIZER3_BACK_BMP",
      .knob_strip = "KNOBSTRIP_V18_2_18",
      .rows = {band("Low band", 25, "Low"), band("Mid band", 74, "Mid"), band("High band", 123, "High")},
      .title_box = {146, 14, 48, 26},
      .title = "3-Band EQ",
      .name_label = true,
      .name_label_at = {18, 2},
      .name_label_length = 22};
  return layout;
}

const EFFECT_PANEL_LAYOUT& Crossover4Layout() {
  const auto split = [](std::string_view port, int left, float initial) {
    return EFFECT_WIDGET_ROW{.kind = W::Knob,
                             .port = port,
                             .at = {left, 15},
                             .initial = initial,
                             .lms = 0.002f,
                             .lds = 0.00001f,
                             .caption = port,
                             .first_frame = 10,
                             .last_frame = 61,
                             .caption_box = {left + 25, 21, 27, 12}};
  };
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_CROSSOVER4LR3_BACK_BMP",
      .knob_strip = "KNOBSTRIP_104_24",
      .rows = {split("F-1", 35, 0.9267681f), split("F-2", 88, 0.8664611f), split("F-3", 142, 0.8664611f)},
      .title_box = {10, 2, 180, 12},
      .region = "RGN_MOD_CROSSOVER_2LR3"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& DcBlockerLayout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_DCBLOCKER_BACK_BMP",
                                          .region = "RGN_MOD_PHASE_INVERTER"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& ModulatorLayout(uint32_t variant) {
  static const auto make = [](std::string_view background, std::string_view first, std::string_view caption,
                              std::string_view lights, std::string_view title) {
    return EFFECT_PANEL_LAYOUT{.background = background,
                               .knob_strip = "KNOBSTRIP_104_24",
                               .rows = {{.kind = W::Knob,
                                         .port = first,
                                         .at = {109, 10},
                                         .initial = 0.0f,
                                         .lms = 0.005f,
                                         .lds = 0.00005f,
                                         .caption = caption,
                                         .last_frame = 63},
                                        {.kind = W::Knob,
                                         .port = "Carrier frequency",
                                         .at = {154, 10},
                                         .initial = 0.0f,
                                         .lms = 0.001f,
                                         .lds = 0.00001f,
                                         .caption = "Carrier",
                                         .last_frame = 63},
                                        {.kind = W::Led,
                                         .at = {13, 23},
                                         .caption = "Int",
                                         .strip = lights,
                                         .caption_box = {4, 31, 22, 10},
                                         .hint = "Internal carrier"},
                                        {.kind = W::Led,
                                         .at = {35, 23},
                                         .caption = "Ext",
                                         .strip = lights,
                                         .caption_box = {26, 31, 22, 10},
                                         .hint = "External carrier"}},
                               .title_box = {10, 2, 96, 18},
                               .title = title};
  };
  static const EFFECT_PANEL_LAYOUT amplitude =
      make("MOD_AMPMODULATOR_BACK_BMP", "Depth", "Depth", "LEDSTRIP_V18Y_MICRO_4", "Amp Modulator");
  static const EFFECT_PANEL_LAYOUT ring =
      make("MOD_RINGMODULATOR_BACK_BMP", "Leakage", "Leakage", "LEDSTRIP_V18G_MICRO_4", "Ring Modulator");
  if (variant == 1) return amplitude;
  if (variant == 2) return ring;
  throw std::invalid_argument("no modulator panel variant " + std::to_string(variant));
}

const EFFECT_PANEL_LAYOUT& DubDelayLayout() {
  static const EFFECT_PANEL_LAYOUT layout = [] {
    EFFECT_PANEL_LAYOUT made{.background = "MOD_DUBDELAY_BACK_BMP",
                             .width = 2,
                             .height = 1,
                             .knob_strip = "KNOBSTRIP_V18_20",
                             .title_box = {46, 8, 56, 26}};
    const std::tuple<std::string_view, int, float, float, float, std::string_view> knobs[] = {
        {"Wet/Dry", 23, 0.5f, 0.005f, 0.00005f, "Wet/Dry"},
        {"Delay time", 104, 0.51f, 0.00025f, 0.00001f, "Time"},
        {"Feedback", 153, 0.0f, 0.002f, 0.0001f, "Feedback"},
        {"Hi-Pass", 222, 0.0f, 0.002f, 0.0001f, "Hi-Pass"},
        {"Low-Pass", 271, 1.0f, 0.002f, 0.0001f, "Low-Pass"},
        {"Saturation", 351, 0.0f, 0.002f, 0.0001f, "Drive"}};
    for (const auto& [port, left, initial, lms, lds, caption] : knobs)
      made.rows.push_back({.kind = W::Knob,
                           .port = port,
                           .at = {left, 12},
                           .initial = initial,
                           .lms = lms,
                           .lds = lds,
                           .caption = caption,
                           .last_frame = 63});
    return made;
  }();
  return layout;
}

namespace {

template <typename Module>
std::unique_ptr<TMod_GUI> MakeOverdrivePanel(TModule& module) {
  return std::make_unique<TModule_OVERDRIVE2_GUI>(module, static_cast<Module&>(module).PanelVariant());
}
template <typename Module>
PANEL_ROW OverdriveRow() {
  return {typeid(Module), &MakeOverdrivePanel<Module>};
}

template <typename Module>
std::unique_ptr<TMod_GUI> MakeShaperPanel(TModule& module) {
  return std::make_unique<TModule_RADIDORIDU1_GUI>(module, static_cast<Module&>(module).PanelVariant());
}

template <typename Module, uint32_t Variant>
std::unique_ptr<TMod_GUI> MakeModulatorPanel(TModule& module) {
  const Module& modulator = static_cast<Module&>(module);
  return std::make_unique<TModule_X_MODULATOR_GUI>(module, Variant,
                                                   [&modulator] { return modulator.UsesInternalCarrier(); });
}

std::unique_ptr<TMod_GUI> MakeDelayPanel(TModule& module) {
  auto& delay = static_cast<TModule_DELAY&>(module);
  return std::make_unique<TModule_DELAY_GUI>(delay, DelayVariant(delay.MaximumSeconds()));
}

}  // namespace

std::span<const PANEL_ROW> EffectPanelRows() {
  static const PANEL_ROW rows[] = {
      PanelRow<TModule_OVERDRIVE1, TModule_OVERDRIVE1_GUI>(),
      OverdriveRow<TModule_OVERDRIVE2>(),
      OverdriveRow<TModule_OVERDRIVE3>(),
      OverdriveRow<TModule_ZIZORURU1>(),
      OverdriveRow<TModule_ZIZORURU2>(),
      OverdriveRow<TModule_BLACKFUZZ1>(),
      OverdriveRow<TModule_BLACKFUZZ2>(),
      OverdriveRow<TModule_PINKFUZZ1>(),
      PanelRow<TModule_SASQUATCH, TModule_SASQUATCH_GUI>(),
      PanelRow<TModule_DUROVUVAZE1, TModule_DUROVUVAZE1_GUI>(),
      {typeid(TModule_RADIDORIDU1), &MakeShaperPanel<TModule_RADIDORIDU1>},
      {typeid(TModule_RADIDORIDU2), &MakeShaperPanel<TModule_RADIDORIDU2>},
      PanelRow<TModule_SPECINVERT, TModule_SPECINVERT_GUI>(),
      PanelRow<TModule_AMPINVERT, TModule_AMPINVERT_GUI>(),
      PanelRow<TModule_FULLRECTIFIER, TModule_FULLRECTIFIER_GUI>(),
      PanelRow<TModule_HALFRECTIFIER, TModule_HALFRECTIFIER_GUI>(),
      PanelRow<TModule_EQUALIZER3, TModule_EQUALIZER3_GUI>(),
      PanelRow<TModule_CROSSOVER_4LR3, TModule_CROSSOVER4_GUI>(),
      PanelRow<TModule_DCBLOCKER, TModule_DCBLOCKER_GUI>(),
      {typeid(TModule_AMPMODULATOR), &MakeModulatorPanel<TModule_AMPMODULATOR, 1>},
      {typeid(TModule_RINGMODULATOR), &MakeModulatorPanel<TModule_RINGMODULATOR, 2>},
      PanelRow<TModule_DUBDELAY, TModule_DUBDELAY_GUI>(),
      PanelRow<TModule_SOFTCLIP2, TModule_SOFTCLIP2_GUI>(),
      PanelRow<TModule_CROSSOVER_3LR3, TModule_CROSSOVER3_GUI>(),
      PanelRow<TModule_CROSSOVER_2LR3, TModule_CROSSOVER2_GUI>(),
      PanelRow<TModule_RCLOWPASS24, TModule_RCLOWPASS24_GUI>(),
      PanelRow<TModule_RCHIPASS12, TModule_RCHIPASS12_GUI>(),
      {typeid(TModule_DELAY), &MakeDelayPanel},
      PanelRow<TModule_PINGPONGDELAY, TModule_PINGPONGDELAY_GUI>(),
  };
  return rows;
}

}  // namespace kd::panels
