// The panels of the overdrives and the squasher, the parametric and polynomial shapers, the variable soft
// clipper, the inverters and rectifiers, the equalizer, the crossovers, the DC blocker, the RC filters, the
// modulators and the delays.
#include <array>
#include <stdexcept>
#include <string>

#include "gui/panels/effects/effect_panel.h"
#include "gui/panels/panel_table.h"

namespace kd::panels {
namespace {

using W = EffectWidget;

constexpr std::string_view kSmallKnob = "KNOBSTRIP_D20_27";
constexpr std::string_view kRedKey = "BTNROW_S20_PLASTIC_RED2_14";
// About 0.00417; the coarse step of the Amp and Gain knobs that use it.
constexpr float kOneIn240 = 1.0f / 240.0f;
// Beside the picture of the LCD panels, under the bypass key.
constexpr QRect kBesideLcd{158, 19, 36, 22};

// What sets one overdrive face apart from another: its background and the strip of its large
// bypass pad. Everything else comes from Overdrive().
struct OverdriveSkin {
  std::string_view background;
  std::string_view pad;
};
// The order is the variant number less one: the first entry is variant 1, the last variant 7.
// OverdriveLayout builds its table by the same index, so a new skin needs the array size raised
// there as well, and reordering entries changes which face a module gets.
constexpr std::array<OverdriveSkin, 7> kOverdriveSkins{{
    {"MOD_OVERDRIVE2_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_OVERDRIVE3_BACK_BMP", "BTNROW_BIGPAD_RED_99"},
    {"MOD_ZIZORURU1_BACK_BMP", "BTNROW_BIGPAD_LBLUE_99"},
    {"MOD_ZIZORURU2_BACK_BMP", "BTNROW_BIGPAD_LBLUE_99"},
    {"MOD_BLACKFUZZ1_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_BLACKFUZZ2_BACK_BMP", "BTNROW_BIGPAD_ORANGE_99"},
    {"MOD_PINKFUZZ1_BACK_BMP", "BTNROW_BIGPAD_PINK_99"},
}};

// A knob with its caption (under it unless a box is given).
EFFECT_WIDGET_ROW Knob(std::string_view port, QPoint at, float initial, float lms, float lds,
                       std::string_view caption, int first_frame = 8, int last_frame = 64,
                       QRect caption_box = {}) {
  // Designated initialisers have to follow the declaration order of the row's fields, so a field
  // added here must go in its proper place.
  return {.kind = W::Knob,
          .port = port,
          .at = at,
          .initial = initial,
          .lms = lms,
          .lds = lds,
          .caption = caption,
          .first_frame = first_frame,
          .last_frame = last_frame,
          .caption_box = caption_box};
}
// The knobs of the filter panels, whose strips run from frame 10 to 61, and of the delays (8 to 63).
EFFECT_WIDGET_ROW FilterKnob(std::string_view port, QPoint at, float initial, float lms, float lds,
                             std::string_view caption, QRect caption_box = {}) {
  return Knob(port, at, initial, lms, lds, caption, 10, 61, caption_box);
}
// The delay panels keep all their knobs on one line, 12 pixels down, so a row gives just its left
// edge.
EFFECT_WIDGET_ROW DelayKnob(std::string_view port, int left, float initial, float lms, float lds,
                            std::string_view caption) {
  return Knob(port, {left, 12}, initial, lms, lds, caption, 8, 63);
}
// A toggle may name its own strip, as the big pads do. Each layout here that has a toggle without
// one sets button_strip for the whole panel; keep the two together when adding a toggle.
EFFECT_WIDGET_ROW Toggle(std::string_view port, QPoint at, std::string_view strip = {}) {
  return {.kind = W::Toggle, .port = port, .at = at, .strip = strip};
}

// The face shared by the seven skinned overdrives, one cell wide and four high. Amp, Drive and
// Tone stand in a row 48 pixels apart, the two filter knobs in a column at the right, and the
// bypass is the large pad from the skin.
EFFECT_PANEL_LAYOUT Overdrive(const OverdriveSkin& skin) {
  return {.background = skin.background,
          .width = 1,
          .height = 4,
          .knob_strip = kSmallKnob,
          .rows = {Knob("Amp", {10, 7}, 0.5f, kOneIn240, 0.0001f, "Amp"),
                   Knob("Drive", {58, 7}, 0.5f, 0.002f, 0.0002f, "Drive"),
                   Knob("Tone", {106, 7}, 0.74f, 0.002f, 0.0002f, "Tone"),
                   Knob("Low-Pass", {160, 63}, 1.0f, 0.002f, 0.0002f, "Low-Pass"),
                   Knob("Hi-Pass", {160, 112}, 0.0f, 0.002f, 0.0002f, "Hi-Pass"),
                   Toggle("Bypass", {31, 52}, skin.pad)},
          .title_box = {10, 152, 180, 14}};
}

// The RC filters: two knobs, the module's name above them, the title beside them.
EFFECT_PANEL_LAYOUT RcFilter(std::string_view background, int left, float frequency, QRect title_box,
                             QPoint name_at) {
  // The gain knob sits 49 pixels right of the frequency knob, so moving `left` moves the pair: 25
  // puts the gain at 74, and 105 puts it at 154. The title box and the name position do not
  // follow, and the caller must choose them to stay clear of the knobs.
  return {.background = background,
          .knob_strip = "KNOBSTRIP_V18_2_18",
          .rows = {FilterKnob("Frequency", {left, 16}, frequency, 0.001f, 0.00001f, "Freq"),
                   FilterKnob("Gain", {left + 49, 16}, 0.5f, kOneIn240, 0.0001f, "Gain")},
          .title_box = title_box,
          .name_label = true,
          .name_label_at = name_at};
}

// Shared by the two-, three- and four-way crossovers, which differ in their background and their
// split knobs. The rows are taken by value and moved into the layout, so the caller's list is used
// up rather than copied again.
EFFECT_PANEL_LAYOUT Crossover(std::string_view background, std::vector<EFFECT_WIDGET_ROW> rows) {
  return {.background = background,
          .knob_strip = "KNOBSTRIP_104_24",
          .rows = std::move(rows),
          .title_box = {10, 2, 180, 12},
          .region = "RGN_MOD_CROSSOVER_2LR3"};
}
// A crossover's split knob with its caption at its right.
EFFECT_WIDGET_ROW Split(std::string_view port, int left, float initial, int caption_width = 27) {
  // The port name doubles as the caption, so renaming a port also changes the text on the panel.
  // The caption box starts 25 pixels right of the knob's left edge. With the default width of 27,
  // a knob at 35 has its caption from 60 to 87, just short of the four-way panel's next knob at
  // 88.
  return FilterKnob(port, {left, 15}, initial, 0.002f, 0.00001f, port, {left + 25, 21, caption_width, 12});
}

// Both rectifiers share this face. The polarity key draws from the strip passed as `face`, while
// the bypass uses the panel's red key; the caption box lies to the right of the polarity key.
EFFECT_PANEL_LAYOUT Rectifier(std::string_view background, std::string_view face) {
  return {.background = background,
          .button_strip = kRedKey,
          .rows = {{.kind = W::LcdKey,
                    .port = "Polarity",
                    .at = {82, 6},
                    .caption = "Polarity",
                    .strip = face,
                    .caption_box = {143, 25, 52, 12}},
                   Toggle("Bypass", {173, 4})},
          .title_box = {10, 4, 70, 34}};
}

// `first` is both the port and the caption of the left knob, the one control that differs between
// the two modulators. `lights` names the strip used by both carrier lights.
EFFECT_PANEL_LAYOUT Modulator(std::string_view background, std::string_view first, std::string_view lights,
                              std::string_view title) {
  // Builds one carrier light. It has no port, as it shows a state instead of setting one. The
  // caption box starts 9 pixels left of the light and is 22 wide: lights at 13 and 35 get boxes
  // from 4 to 26 and from 26 to 48, which meet without overlapping, so moving one light alone
  // breaks the fit.
  const auto light = [lights](int left, std::string_view caption, std::string_view hint) {
    return EFFECT_WIDGET_ROW{.kind = W::Led,
                             .at = {left, 23},
                             .caption = caption,
                             .strip = lights,
                             .caption_box = {left - 9, 31, 22, 10},
                             .hint = hint};
  };
  return {.background = background,
          .knob_strip = "KNOBSTRIP_104_24",
          .rows = {Knob(first, {109, 10}, 0.0f, 0.005f, 0.00005f, first, 8, 63),
                   Knob("Carrier frequency", {154, 10}, 0.0f, 0.001f, 0.00001f, "Carrier", 8, 63),
                   light(13, "Int", "Internal carrier"), light(35, "Ext", "External carrier")},
          .title_box = {10, 2, 96, 18},
          .title = title};
}

// The two-cell face of both polynomial shapers: a pre-gain, eight order knobs, a post-gain and the
// bypass, added from left to right. The rows are pushed one by one because the order knobs come
// from a loop.
EFFECT_PANEL_LAYOUT RadiDoridu(std::string_view background, std::string_view title) {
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
  // The knobs stand 31 pixels apart, from 56 for order 1 to 273 for order 8, which leaves room for
  // the post-gain at 314. Order 1 starts at 1.0 and the others at 0.5. The two name arrays are
  // read by the same index, the full name as the port and the bare digit as the caption, so they
  // must stay in step.
  for (int i = 0; i < 8; ++i)
    made.rows.push_back(
        Knob(kOrders[i], {56 + 31 * i, 8}, i == 0 ? 1.0f : 0.5f, 0.005f, 0.00005f, kDigits[i]));
  made.rows.push_back(Knob("Post-Gain", {314, 8}, 1.0f, 0.005f, 0.00005f, "Post"));
  made.rows.push_back(Toggle("Bypass", {370, 4}));
  return made;
}

// The face of both single delays, which differ only in the background. The time knob has the
// finest steps of the three.
EFFECT_PANEL_LAYOUT Delay(std::string_view background) {
  return {.background = background,
          .knob_strip = "KNOBSTRIP_V18_20",
          .rows = {DelayKnob("Wet/Dry", 23, 0.5f, 0.005f, 0.00005f, "Wet/Dry"),
                   DelayKnob("Delay time", 104, 0.51f, 0.0005f, 0.00001f, "Time"),
                   DelayKnob("Feedback", 153, 0.0f, 0.002f, 0.0001f, "Feedback")},
          .title_box = {50, 8, 50, 26}};
}

// One of two layouts by variant, 1 or 2.
const EFFECT_PANEL_LAYOUT& Pick(const EFFECT_PANEL_LAYOUT& first, const EFFECT_PANEL_LAYOUT& second,
                                uint32_t variant, std::string_view panel) {
  // Hands back one of the caller's own objects, so both arguments must outlive the result; the
  // callers pass function statics. A variant of 0 or 3 throws, for example with "no delay panel
  // variant 3".
  if (variant == 1) return first;
  if (variant == 2) return second;
  throw std::invalid_argument("no " + std::string(panel) + " panel variant " + std::to_string(variant));
}

}  // namespace

// Gives the layout for variants 1 to 7. The first call builds all seven, and later calls return
// references into the same table, which stay valid until the program ends.
const EFFECT_PANEL_LAYOUT& OverdriveLayout(uint32_t variant) {
  static const std::array<EFFECT_PANEL_LAYOUT, 7> layouts = [] {
    std::array<EFFECT_PANEL_LAYOUT, 7> all;
    for (size_t i = 0; i < all.size(); ++i) all[i] = Overdrive(kOverdriveSkins[i]);
    return all;
  }();
  // Zero has to be refused before the subtraction below, since an unsigned 0 less 1 would wrap
  // round to a huge index.
  if (variant < 1 || variant > layouts.size())
    throw std::invalid_argument("no overdrive panel variant " + std::to_string(variant));
  return layouts[variant - 1];
}

// The small overdrive has the same three upper knobs as Overdrive(), with equal positions,
// starting values and steps. It has no filter knobs, and a small red key takes the place of the
// pad. Width and height are not given, so the defaults of the layout type apply.
const EFFECT_PANEL_LAYOUT& Overdrive1Layout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_OVERDRIVE1_BACK_BMP",
      .knob_strip = kSmallKnob,
      .button_strip = kRedKey,
      .rows = {Knob("Amp", {10, 7}, 0.5f, kOneIn240, 0.0001f, "Amp"),
               Knob("Drive", {58, 7}, 0.5f, 0.002f, 0.0002f, "Drive"),
               Knob("Tone", {106, 7}, 0.74f, 0.002f, 0.0002f, "Tone"), Toggle("Bypass", {173, 4})},
      .title_box = {138, 18, 56, 23}};
  return layout;
}

// Follows the plan of Overdrive(), but S and Q stand in place of Drive, and the four upper knobs
// are set 45 pixels apart to fit the same width. The filter column, the pad's position and the
// title box match that face, so a change to one probably belongs in the other.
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
               Toggle("Bypass", {31, 52}, "BTNROW_BIGPAD_YELLOW_99")},
      .title_box = {10, 152, 180, 14},
      .title = "Ruvorazar"};
  return layout;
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
    // Each name serves as both port and caption. The knobs run from 105 to 269 in steps of 41, and
    // all start at zero.
    for (int i = 0; i < 5; ++i)
      made.rows.push_back(Knob(kParameters[i], {105 + 41 * i, 8}, 0.0f, 0.005f, 0.00005f, kParameters[i]));
    made.rows.push_back(Toggle("Bypass", {370, 4}));
    return made;
  }();
  return layout;
}

// Variant 1 is the first shaper and 2 the second; any other number throws. Both layouts are built
// on the first call, whichever is asked for.
const EFFECT_PANEL_LAYOUT& RadiDoriduLayout(uint32_t variant) {
  static const EFFECT_PANEL_LAYOUT first = RadiDoridu("MOD_RADIDORIDU1_BACK_BMP", "Radi Doridu");
  static const EFFECT_PANEL_LAYOUT second = RadiDoridu("MOD_RADIDORIDU2_BACK_BMP", "Radi Doridu 2");
  return Pick(first, second, variant, "polynomial shaper");
}

// The only panel here with a fader. Its area spans 20 to 163 across and 9 to 40 down, and the
// caption box fills the bottom 10 pixels of it. The title box starts at 165, just past the area,
// so widening the fader means moving the title too. The travel limits, 8 and 116, are 108 apart.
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
                                                    .area = {20, 9, 143, 31},
                                                    .travel_lower = 8,
                                                    .travel_upper = 116,
                                                    .fixed = 1},
                                                   Toggle("Bypass", {173, 4})},
                                          .title_box = {165, 19, 30, 22},
                                          .title = "Soft Clip 2"};
  return layout;
}

// The port's full name, "Wet/dry mix", is what ties the knob to the module, while the panel shows
// the shorter "Mix". The title goes into the narrow box beside the LCD picture, below the bypass
// key at the top right.
const EFFECT_PANEL_LAYOUT& SpecInvertLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_SPECINVERT_BACK_BMP",
      .lcd = "LCD_MOD_SPECINVERT_BMP",
      .knob_strip = kSmallKnob,
      .button_strip = kRedKey,
      .rows = {Knob("Wet/dry mix", {9, 8}, 0.5f, 0.005f, 0.00005f, "Mix"), Toggle("Bypass", {173, 4})},
      .title_box = kBesideLcd,
      .title = "Freq Invert"};
  return layout;
}

// Laid out like the frequency inverter, with the same knob and key positions and the same title
// box, but its knob starts at 0.49 and has a coarser fine step, 0.0002 against 0.00005.
const EFFECT_PANEL_LAYOUT& AmpInvertLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_AMPINVERT_BACK_BMP",
      .lcd = "LCD_MOD_AMPINVERT_BMP",
      .knob_strip = kSmallKnob,
      .button_strip = kRedKey,
      .rows = {Knob("Amplitude", {9, 8}, 0.49f, 0.004f, 0.0002f, "Amplitude"), Toggle("Bypass", {173, 4})},
      .title_box = kBesideLcd,
      .title = "Amp Invert"};
  return layout;
}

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

// Three knobs 49 pixels apart, the same spacing as in RcFilter(), each starting at 0.5. Here the
// name label is given a length of 22, which the RC filters leave at the layout type's default.
const EFFECT_PANEL_LAYOUT& Equalizer3Layout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_EQUALIZER3_BACK_BMP",
      .knob_strip = "KNOBSTRIP_V18_2_18",
      .rows = {FilterKnob("Low band", {25, 16}, 0.5f, 0.005f, 0.00005f, "Low"),
               FilterKnob("Mid band", {74, 16}, 0.5f, 0.005f, 0.00005f, "Mid"),
               FilterKnob("High band", {123, 16}, 0.5f, 0.005f, 0.00005f, "High")},
      .title_box = {146, 14, 48, 26},
      .title = "3-Band EQ",
      .name_label = true,
      .name_label_at = {18, 2},
      .name_label_length = 22};
  return layout;
}

const EFFECT_PANEL_LAYOUT& Crossover2Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Crossover("MOD_CROSSOVER2LR3_BACK_BMP", {Split("Frequency", 86, 0.158796996f, 60)});
  return layout;
}

// The captions get 30 pixels instead of the default 27, as there is more room between two knobs
// than between three: the first ends at 111, and the second knob starts at 118.
const EFFECT_PANEL_LAYOUT& Crossover3Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Crossover("MOD_CROSSOVER3LR3_BACK_BMP",
                {Split("F-1", 56, 0.733049810f, 30), Split("F-2", 118, 0.576252818f, 30)});
  return layout;
}

const EFFECT_PANEL_LAYOUT& Crossover4Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      Crossover("MOD_CROSSOVER4LR3_BACK_BMP",
                {Split("F-1", 35, 0.9267681f), Split("F-2", 88, 0.8664611f), Split("F-3", 142, 0.8664611f)});
  return layout;
}

// The layout has no rows, so it puts no knobs or keys on the panel; just the background and the
// region are set.
const EFFECT_PANEL_LAYOUT& DcBlockerLayout() {
  static const EFFECT_PANEL_LAYOUT layout{.background = "MOD_DCBLOCKER_BACK_BMP",
                                          .region = "RGN_MOD_PHASE_INVERTER"};
  return layout;
}

const EFFECT_PANEL_LAYOUT& RcLowpass24Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      RcFilter("MOD_RC_LOWPASS24_BACK_BMP", 25, 1.0f, {110, 18, 82, 22}, {18, 2});
  return layout;
}

// The mirror of the low-pass panel: the knobs stand at the right with the title at their left, and
// the frequency starts at 0.0 instead of 1.0.
const EFFECT_PANEL_LAYOUT& RcHipass12Layout() {
  static const EFFECT_PANEL_LAYOUT layout =
      RcFilter("MOD_RC_HIPASS12_BACK_BMP", 105, 0.0f, {10, 18, 84, 22}, {96, 2});
  return layout;
}

// Variant 1 is the amplitude modulator and 2 the ring modulator. The same numbers are written as
// template arguments in EffectPanelRows, so the two places must agree.
const EFFECT_PANEL_LAYOUT& ModulatorLayout(uint32_t variant) {
  static const EFFECT_PANEL_LAYOUT amplitude =
      Modulator("MOD_AMPMODULATOR_BACK_BMP", "Depth", "LEDSTRIP_V18Y_MICRO_4", "Amp Modulator");
  static const EFFECT_PANEL_LAYOUT ring =
      Modulator("MOD_RINGMODULATOR_BACK_BMP", "Leakage", "LEDSTRIP_V18G_MICRO_4", "Ring Modulator");
  return Pick(amplitude, ring, variant, "modulator");
}

const EFFECT_PANEL_LAYOUT& DelayLayout(uint32_t variant) {
  static const EFFECT_PANEL_LAYOUT delay = Delay("MOD_DELAY_BACK_BMP");
  static const EFFECT_PANEL_LAYOUT long_delay = Delay("MOD_LONGDELAY_BACK_BMP");
  return Pick(delay, long_delay, variant, "delay");
}

// Picks the long delay's face only above ten seconds: a maximum of exactly 10.0 still gives
// variant 1, and 10.5 gives 2.
uint32_t DelayVariant(float maximum_seconds) { return maximum_seconds > 10.0f ? 2 : 1; }

// The two time knobs have a coarse step of 0.00025, half that of the single delay's time knob. The
// "Linked" toggle names no strip and relies on the panel's button_strip.
const EFFECT_PANEL_LAYOUT& PingPongDelayLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_PINGPONGDELAY_BACK_BMP",
      .width = 2,
      .height = 1,
      .knob_strip = "KNOBSTRIP_V18_20",
      .button_strip = "BTNROW_D20_LED_13",
      .rows = {DelayKnob("Wet/Dry", 23, 0.5f, 0.005f, 0.00005f, "Wet/Dry"),
               {.kind = W::Toggle, .port = "Linked", .at = {62, 14}, .caption = "Linked"},
               DelayKnob("Left time", 104, 0.51f, 0.00025f, 0.00001f, "Left"),
               DelayKnob("Right time", 153, 0.51f, 0.00025f, 0.00001f, "Right"),
               DelayKnob("Hi-Pass", 222, 0.0f, 0.002f, 0.0001f, "Hi-Pass"),
               DelayKnob("Low-Pass", 265, 1.0f, 0.002f, 0.0001f, "Low-Pass"),
               DelayKnob("Feedback", 308, 0.0f, 0.002f, 0.0001f, "Feedback"),
               DelayKnob("Bounce", 351, 0.0f, 0.002f, 0.0001f, "Bounce")},
      // Centred between the captions of the time knobs and of the filters, clear of both.
      .title_box = {177, 4, 38, 34},
      .title = "Ping-Pong"};
  return layout;
}

// Shares several knob columns with the ping-pong panel, at 23, 104, 153, 222 and 351, but with
// other controls in some of them. It has no toggle and so sets no button strip.
const EFFECT_PANEL_LAYOUT& DubDelayLayout() {
  static const EFFECT_PANEL_LAYOUT layout{
      .background = "MOD_DUBDELAY_BACK_BMP",
      .width = 2,
      .height = 1,
      .knob_strip = "KNOBSTRIP_V18_20",
      .rows = {DelayKnob("Wet/Dry", 23, 0.5f, 0.005f, 0.00005f, "Wet/Dry"),
               DelayKnob("Delay time", 104, 0.51f, 0.00025f, 0.00001f, "Time"),
               DelayKnob("Feedback", 153, 0.0f, 0.002f, 0.0001f, "Feedback"),
               DelayKnob("Hi-Pass", 222, 0.0f, 0.002f, 0.0001f, "Hi-Pass"),
               DelayKnob("Low-Pass", 271, 1.0f, 0.002f, 0.0001f, "Low-Pass"),
               DelayKnob("Saturation", 351, 0.0f, 0.002f, 0.0001f, "Saturation")},
      // Its second line is level with the captions: clear of the mix's.
      .title_box = {54, 8, 46, 26}};
  return layout;
}

namespace {

// The downcast is unchecked, so this may be called only with a module that really is a `Module`.
// The variant comes from the module itself, which lets one panel class serve seven module types.
template <typename Module>
std::unique_ptr<TMod_GUI> MakeOverdrivePanel(TModule& module) {
  return std::make_unique<TModule_OVERDRIVE2_GUI>(module, static_cast<Module&>(module).PanelVariant());
}
// Takes the type key and the maker from one template argument, so that a row cannot pair a module
// type with the cast for another.
template <typename Module>
PANEL_ROW OverdriveRow() {
  return {typeid(Module), &MakeOverdrivePanel<Module>};
}

template <typename Module>
std::unique_ptr<TMod_GUI> MakeShaperPanel(TModule& module) {
  return std::make_unique<TModule_RADIDORIDU1_GUI>(module, static_cast<Module&>(module).PanelVariant());
}

// Unlike the overdrives, the variant is fixed by the table row and not asked of the module. The
// panel receives a callback that reads the carrier state anew at each call; it holds a reference
// to the module, so the module must live for as long as the panel can call it.
template <typename Module, uint32_t Variant>
std::unique_ptr<TMod_GUI> MakeModulatorPanel(TModule& module) {
  const Module& modulator = static_cast<Module&>(module);
  return std::make_unique<TModule_X_MODULATOR_GUI>(module, Variant,
                                                   [&modulator] { return modulator.UsesInternalCarrier(); });
}

// One module type has two faces here, so the choice is made from the module's maximum delay at the
// time the panel is built.
std::unique_ptr<TMod_GUI> MakeDelayPanel(TModule& module) {
  auto& delay = static_cast<TModule_DELAY&>(module);
  return std::make_unique<TModule_DELAY_GUI>(delay, DelayVariant(delay.MaximumSeconds()));
}

}  // namespace

// Ties each effect module type to the function that makes its panel. Plain PanelRow entries pair
// one module class with one panel class; the others go through the makers above, because their
// panels need a variant or a callback. Each module type is listed once, and a new effect needs a
// row of its own. The array is static because the returned span only points into it.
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
