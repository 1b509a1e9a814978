// The layouts of the mixers', routers', switches', meters', generators' and tools' panels, and the table of
// which module gets which panel.
#include <algorithm>
#include <array>
#include <string>

#include "base/numeric.h"
#include "framework/control_port.h"
#include "gui/panels/control/control_panels.h"
#include "gui/panels/control/label_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/spinner.h"
#include "modules/control/generators/generators.h"
#include "modules/control/meters/beat_meters.h"
#include "modules/control/meters/level_meters.h"
#include "modules/control/mixers/cross_faders.h"
#include "modules/control/mixers/matrix_mixers.h"
#include "modules/control/mixers/vida_mixers.h"
#include "modules/control/routers/matrix_routers.h"
#include "modules/control/routers/switches.h"
#include "modules/control/tools/label_module.h"
#include "modules/control/tools/utility_tools.h"
#include "modules/missing/missing_module.h"
#include "modules/processing/stereo/stereo_modules.h"
#include "modules/processing/utilities/utilities.h"

namespace kd::panels {
namespace {

using W = ControlWidget;

// The numbers 1 to 32, for the captions of channels, paths and grid lines.
constexpr std::array<std::string_view, 32> kNumbers = {
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};
QString Number(uint32_t n) { return QString::number(n); }

// Shared by the three stereo faders and the peak meter. The phase meter and the beat detectors
// start their label at the same pixel but pass 23 instead of 22, so they build their own.
constexpr NAME_LABEL kNameAt35{{35, 4}, 22};
// Light label ink for the gain and mute plates of the Vida family.
constexpr uint32_t kPaleInk = 0xE0E0E0;

// Designated initialisers must follow the order in which the row declares its fields, and a field
// left out keeps its default. A field added here therefore has to go in at its declared place. The
// callers pass an lds smaller than lms, usually a hundredth of it.
CONTROL_WIDGET_ROW Knob(PortRef port, QPoint at, std::string_view strip, float initial, int first, int last,
                        float lms, float lds, std::string_view caption = {}, QRect caption_box = {}) {
  return {.kind = W::Knob,
          .port = port,
          .at = at,
          .strip = strip,
          .first_frame = first,
          .last_frame = last,
          .initial = initial,
          .lms = lms,
          .lds = lds,
          .caption = caption,
          .caption_box = caption_box};
}
// Serves latching and momentary keys alike: the caller's kind is what tells them apart, as the two
// keys of StressToolLayout show with the same strip.
CONTROL_WIDGET_ROW Key(W kind, PortRef port, QPoint at, std::string_view strip, std::string_view caption = {},
                       QRect caption_box = {}) {
  return {
      .kind = kind, .port = port, .at = at, .strip = strip, .caption = caption, .caption_box = caption_box};
}
// A light is bound to no port, so turning it on or off is not a parameter change. It takes no
// caption; a caller that wants one sets it on the returned row, as BpmMeterLayout does.
CONTROL_WIDGET_ROW Light(QPoint at, std::string_view strip, std::string_view hint = {}) {
  return {
      .kind = W::Led, .port = NoPort(), .at = at, .strip = strip, .options = CO_ALWAYS_REFRESH, .hint = hint};
}
// The spinner colour travels in the row's count field, which for other kinds holds a number of
// lights, digits or zones. Code that reads count must therefore look at the kind first. The
// options are cleared explicitly instead of being left at the row's default.
CONTROL_WIDGET_ROW Presets(QPoint at, uint32_t colour, bool large) {
  return {
      .kind = W::PresetsBox, .port = PresetsPort(), .at = at, .options = 0, .count = colour, .large = large};
}
// A bar or segment meter that the panel drives from its module's reading; it offers the panel popup.
CONTROL_WIDGET_ROW Meter(W kind, QPoint at, std::string_view strip, uint32_t lights) {
  return {.kind = kind,
          .port = NoPort(),
          .at = at,
          .strip = strip,
          .options = CO_CONTROL_POPUP | CO_ALWAYS_REFRESH,
          .count = lights};
}
// A horizontal fader whose cap sits on its rectangle's left edge at position 0.
CONTROL_WIDGET_ROW Fader(std::string_view port, std::string_view cap, QRect area, int lower, int upper,
                         int fixed) {
  // The corner is taken from the rectangle, so that the position and the area of a fader cannot
  // disagree. Faders start in the middle, at 0.5.
  return {.kind = W::Fader,
          .port = PortNamed(port),
          .at = area.topLeft(),
          .strip = cap,
          .initial = 0.5f,
          .lms = 0.005f,
          .lds = 0.0005f,
          .area = area,
          .travel_lower = lower,
          .travel_upper = upper,
          .fixed = fixed};
}

// The beat detectors' panels: the display the module drives, then the knobs of the pre-filter and the
// sensitivity, under the module's name.
CONTROL_PANEL_LAYOUT BeatDetector(std::string_view background, CONTROL_WIDGET_ROW display) {
  constexpr std::string_view kStrip = "KNOBSTRIP_V18_20";
  // The display is row 0 and the knobs are rows 1 to 3 on both beat panels, whatever kind of
  // widget the display is. The two filter knobs start at opposite values, 0 for the high-pass and
  // 1 for the low-pass, and the sensitivity halfway between.
  return {
      .background = background,
      .region = "RGN_MOD_BEAT_METER",
      .width = 1,
      .height = 2,
      .rows = {display, Knob(PortNamed("Hi-Pass"), {45, 52}, kStrip, 0.0f, 8, 63, 0.002f, 0.0002f, "Hi-Pass"),
               Knob(PortNamed("Low-Pass"), {89, 52}, kStrip, 1.0f, 8, 63, 0.002f, 0.0002f, "Low-Pass"),
               Knob(PortNamed("Sensitivity"), {133, 52}, kStrip, 0.5f, 8, 63, 0.002f, 0.0002f, "Sens")},
      .name_label = NAME_LABEL{{35, 4}, 23},
      .print_title = false};
}

// The three faders of the stereo modules.
CONTROL_PANEL_LAYOUT StereoFader(std::string_view background, std::string_view port) {
  CONTROL_PANEL_LAYOUT layout{.background = background,
                              .region = "RGN_MOD_PHASE_INVERTER",
                              .rows = {Fader(port, "FADERCAP_HFADER_23", {33, 15, 130, 25}, 8, 116, 1)},
                              .name_label = kNameAt35,
                              .print_title = false};
  // The letters flank the fader, which covers x 33 to 162: the box of L ends at 31 and that of R
  // begins at 165, so neither lies under the cap's rectangle.
  layout.captions = {{{20, 20, 12, 14}, "L"}, {{165, 20, 12, 14}, "R"}};
  return layout;
}

// For panels that have artwork but no widgets. Width and height count plate units, not pixels: a
// plate one unit wide still has widgets beyond x 130.
CONTROL_PANEL_LAYOUT Background(std::string_view background, std::string_view region, uint32_t width = 1,
                                uint32_t height = 1) {
  return {.background = background, .region = region, .width = width, .height = height};
}

}  // namespace

// Lays out the presets box and the master, then one column per channel, with the lower row of the
// 32-channel plate filled in the same pass. Port 0 is the master and port 1 + j is channel j
// counted from 0, so this order must agree with the order in which the mixer declares its ports.
CONTROL_PANEL_LAYOUT VidaMixerLayout(uint32_t channels) {
  // Width and height are plate units; the other numbers are pixels. Master and first are the x of
  // a light, with its knob 11 pixels further right, and pitch is the distance from one column to
  // the next.
  struct Size {
    uint32_t channels;
    std::string_view background, region;
    uint32_t width, height;
    int presets, master, first, pitch;
    QRect title;
    std::string_view name;
  };
  // The 16 and 32 channel plates share their horizontal positions, because the larger one is the
  // same sixteen columns with a second row. Their last column starts at 21 + 15 * 40 = 621, left
  // of the presets box at 672.
  static constexpr std::array<Size, 4> kSizes{{
      {4,
       "MOD_CAMOMIXER_4_BACK_BMP",
       "RGN_MOD_CAMOMIXER_4",
       2,
       1,
       278,
       329,
       44,
       58,
       {6, 3, 36, 37},
       "Vida Mixer x4"},
      {8,
       "MOD_CAMOMIXER_8_BACK_BMP",
       "RGN_MOD_CAMOMIXER_8",
       3,
       1,
       475,
       526,
       45,
       53,
       {6, 3, 37, 37},
       "Vida Mixer x8"},
      {16,
       "MOD_CAMOMIXER_16_BACK_BMP",
       "RGN_MOD_CAMOMIXER_16",
       4,
       1,
       672,
       723,
       21,
       40,
       {756, 3, 30, 37},
       "Vida Mixer x16"},
      {32,
       "MOD_CAMOMIXER_32_BACK_BMP",
       "RGN_MOD_CAMOMIXER_32",
       4,
       2,
       672,
       723,
       21,
       40,
       {756, 3, 30, 78},
       "Vida Mixer x32"},
  }};
  // Starting at the last entry means the pointer is never null: a count that is not in the table
  // gets the 32-channel plate. The table is static, so the pointer stays valid throughout.
  const Size* size = &kSizes[3];
  for (const Size& each : kSizes) {
    if (each.channels == channels) size = &each;
  }
  const bool two_rows = channels == 32;
  constexpr std::string_view kKnob = "KNOBSTRIP_BM_20";
  constexpr std::string_view kLed = "LEDSTRIP_B8R_10";
  // The master starts at about 0.815 and the channels at about 0.852, one twenty-seventh higher.
  constexpr float kMasterStart = 22.0f / 27.0f;
  constexpr float kChannelStart = 23.0f / 27.0f;

  CONTROL_PANEL_LAYOUT layout{.background = size->background,
                              .region = size->region,
                              .width = size->width,
                              .height = size->height,
                              .title = size->name,
                              .title_box = size->title};
  layout.rows.push_back(Presets({size->presets, 12}, SPIN_GREEN, false));
  layout.rows.push_back(
      Knob(PortAt(0), {size->master + 11, 13}, kKnob, kMasterStart, 5, 66, 0.005f, 0.00005f));
  layout.rows.push_back(Light({size->master, 4}, kLed, "Over (Master)"));
  layout.captions.push_back({{size->master - 2, 16, 12, 12}, "M"});
  // The strings are static because the rows are given string views of them, which must remain
  // valid after this function returns. They are built once, on the first call. The wording changes
  // at the second row: index 0 gives "Over (chan 1)" and index 16 gives "Clip Chan 17".
  static const std::array<std::string, 32> kHints = [] {
    std::array<std::string, 32> hints;
    for (uint32_t j = 0; j < 16; ++j) hints[j] = "Over (chan " + std::to_string(j + 1) + ")";
    for (uint32_t j = 16; j < 32; ++j) hints[j] = "Clip Chan " + std::to_string(j + 1);
    return hints;
  }();
  // At most sixteen columns: 4 channels give four, and 32 give sixteen, with channels 17 to 32
  // reached as 16 + i in the lower row.
  const uint32_t columns = std::min(channels, 16u);
  for (uint32_t i = 0; i < columns; ++i) {
    // The left edge of the column, where its light sits. On the 8-channel plate, column 2 is at 45
    // + 2 * 53 = 151, so its knob is at 162 and its number at 150.
    const int x = size->first + static_cast<int>(i) * size->pitch;
    // The port is bound only where the module has the channel.
    const auto port = [channels](uint32_t j) { return j < channels ? PortAt(1 + j) : NoPort(); };
    // Rows 0 to 2 are the presets box, the master knob and the master light, so on a single-row
    // plate the knob of column i is row 3 + 2i and its light the next one. With two rows a column
    // adds four: upper knob, lower knob, upper light, lower light, which puts channel 17 at rows 4
    // and 6. Code that finds lights by row number depends on this order.
    layout.rows.push_back(Knob(port(i), {x + 11, 13}, kKnob, kChannelStart, 5, 66, 0.005f, 0.00005f));
    // The lower row repeats the upper one 42 pixels further down: knob 13 to 55, light 4 to 46,
    // number 16 to 58.
    if (two_rows)
      layout.rows.push_back(Knob(port(16 + i), {x + 11, 55}, kKnob, kChannelStart, 5, 66, 0.005f, 0.00005f));
    layout.rows.push_back(Light({x, 4}, kLed, kHints[i]));
    if (two_rows) layout.rows.push_back(Light({x, 46}, kLed, kHints[16 + i]));
    layout.captions.push_back({{x - 1, 16, 12, 12}, Number(i + 1)});
    if (two_rows) layout.captions.push_back({{x - 1, 58, 12, 12}, Number(i + 17)});
  }
  return layout;
}

// One channel with the mixer's knob strip, frame range, step sizes and light, but its port is
// found by name where the mixer counts ports.
CONTROL_PANEL_LAYOUT VidaGainLayout() {
  return {.background = "MOD_CAMOGAIN_1_BACK_BMP",
          .region = "RGN_MOD_CAMOGAIN_1",
          .rows = {Knob(PortNamed("Volume"), {32, 13}, "KNOBSTRIP_BM_20", 0.612903178f, 5, 66, 0.005f,
                        0.00005f, "Volume", {20, 33, 44, 9}),
                   Light({62, 4}, "LEDSTRIP_B8R_10", "Over")},
          .name_label = NAME_LABEL{{74, 4}, 18, kPaleInk, false},
          .captions = {{{56, 15, 22, 10}, "Over"}}};
}

// Uses the same region as the gain plate. The key works the module's cut port, as the mute keys of
// the noise and sine generators do, and not a parameter found by name or number.
CONTROL_PANEL_LAYOUT VidaMuteLayout() {
  return {.background = "MOD_CAMOMUTE_1_BACK_BMP",
          .region = "RGN_MOD_CAMOGAIN_1",
          .rows = {Key(W::Toggle, CutPort(), {19, 4}, "BTNROW_B8FR_32", "Mute", {54, 14, 30, 12})},
          .name_label = NAME_LABEL{{70, 4}, 18, kPaleInk, false}};
}

// Places its widgets exactly as PinkNoiseLayout does, on other artwork. The level is found here as
// port 0 and there by the name "Amplitude", so a change to one module's ports does not carry over
// to the other.
CONTROL_PANEL_LAYOUT BrownNoiseLayout() {
  return {.background = "MOD_BROWNGEN_BACK_BMP",
          .rows = {Knob(PortAt(0), {19, 13}, "KNOBSTRIP_OMEGA_18", 0.68f, 8, 63, 0.005f, 0.00005f, "Level"),
                   Key(W::Toggle, CutPort(), {172, 14}, "BTNROW_D20_LED_13", "Mute")},
          .title_box = {46, 6, 120, 30}};
}

CONTROL_PANEL_LAYOUT WhiteNoiseLayout() {
  return {.background = "MOD_WHITEGEN_BACK_BMP",
          .rows = {Knob(PortAt(0), {13, 9}, "KNOBSTRIP_PR_24", 0.68f, 8, 63, 0.005f, 0.00005f, "Level"),
                   Key(W::Toggle, CutPort(), {168, 6}, "BTNROW_S20_PLASTIC_RED_14", "Mute")},
          .title_box = {46, 6, 116, 30}};
}

CONTROL_PANEL_LAYOUT PinkNoiseLayout() {
  return {.background = "MOD_PINKGEN_BACK_BMP",
          .rows = {Knob(PortNamed("Amplitude"), {19, 13}, "KNOBSTRIP_OMEGA_18", 0.68f, 8, 63, 0.005f,
                        0.00005f, "Level"),
                   Key(W::Toggle, CutPort(), {172, 14}, "BTNROW_D20_LED_13", "Mute")},
          .title_box = {46, 6, 120, 30}};
}

// The variant picks the plate and the starting frequency; the widgets stay in place. The frequency
// knob's lds is 0.00001, five times finer than that of the level. A variant other than 1 starts at
// the second frequency.
CONTROL_PANEL_LAYOUT SineGeneratorLayout(uint32_t variant) {
  constexpr std::string_view kStrip = "KNOBSTRIP_104_24";
  const float frequency = variant == 1 ? 0.0199546f : 0.0723323f;
  return {.background = variant == 1   ? "MOD_SINTESTGEN1_BACK_BMP"
                        : variant == 2 ? "MOD_SINTESTGEN2_BACK_BMP"
                                       : "",
          .rows = {Knob(PortAt(0), {109, 10}, kStrip, 0.68f, 8, 63, 0.005f, 0.00005f, "Level"),
                   Knob(PortAt(1), {154, 10}, kStrip, frequency, 8, 63, 0.005f, 0.00001f, "Freq"),
                   Key(W::Toggle, CutPort(), {9, 15}, "BTNROW_D20_LED_13", "Mute")},
          .title_box = {34, 6, 72, 30}};
}

// Thirteen segments are an odd number, so there is a middle one, the seventh, for the 0 between -1
// and +1.
CONTROL_PANEL_LAYOUT PhaseMeterLayout() {
  CONTROL_PANEL_LAYOUT layout{.background = "MOD_PHASE_METER_BACK_BMP",
                              .region = "RGN_MOD_PHASE_INVERTER",
                              .rows = {Meter(W::SegmentMeter, {41, 24}, "VUROW_F15R_117", 13)},
                              .name_label = NAME_LABEL{{35, 4}, 23},
                              .print_title = false};
  layout.captions = {{{24, 22, 16, 12}, "-1"}, {{159, 22, 16, 12}, "+1"}, {{90, 31, 20, 10}, "0"}};
  return layout;
}

CONTROL_PANEL_LAYOUT PeakMeterLayout() {
  CONTROL_PANEL_LAYOUT layout{.background = "MOD_PEAK_METER_BACK_BMP",
                              .region = "RGN_MOD_PHASE_INVERTER",
                              .rows = {Meter(W::LedBar, {36, 24}, "VUROW_F15_126", 14)},
                              .name_label = kNameAt35,
                              .print_title = false};
  layout.captions = {{{30, 31, 24, 10}, "-27"}, {{148, 31, 24, 10}, "+9 dB"}};
  return layout;
}

// Rows 0 to 7 are the signal lights and rows 8 to 15 the clip lights, so channel i counted from 0
// has rows i and 8 + i. Swapping or merging the two loops would change that. The columns run from
// x 53 in steps of 14 to 151, the same for both lines.
CONTROL_PANEL_LAYOUT PresenceMeterLayout() {
  CONTROL_PANEL_LAYOUT layout{.background = "MOD_PRESENCE_METER_BACK_BMP",
                              .region = "RGN_MOD_PHASE_INVERTER",
                              .title = "Presence Meter",
                              .title_box = {10, 2, 180, 13}};
  for (int i = 0; i < 8; ++i) layout.rows.push_back(Light({53 + 14 * i, 16}, "LEDSTRIP_B8G_10"));
  for (int i = 0; i < 8; ++i) layout.rows.push_back(Light({53 + 14 * i, 27}, "LEDSTRIP_B8R_10"));
  for (auto& row : layout.rows) row.options = CO_ALWAYS_REFRESH;
  layout.captions = {{{18, 15, 32, 11}, "Signal"}, {{18, 26, 32, 11}, "Clip"}};
  return layout;
}

// The display of this detector is a single light, with its caption added afterwards, where
// BeatMeterLayout passes a bar of 13 lights.
CONTROL_PANEL_LAYOUT BpmMeterLayout() {
  CONTROL_WIDGET_ROW beat = Light({147, 23}, "LEDSTRIP_B8R_14", "Beat");
  beat.caption = "Beat";
  beat.caption_box = {140, 38, 28, 10};
  return BeatDetector("MOD_BPM_METER_BACK_BMP", beat);
}

CONTROL_PANEL_LAYOUT BeatMeterLayout() {
  return BeatDetector("MOD_BEAT_METER_BACK_BMP", Meter(W::LedBar, {41, 24}, "VUROW_F15R_117", 13));
}

// The crossings are numbered row by row from port 0, and the transition time takes the port after
// the last of them. An 8x8 router thus has keys on ports 0 to 63 and the time on 64; its one-row
// forms have keys on 0 to 7 and the time on 8. When n_to_n is set, n_to_one is not looked at; with
// neither set the layout is one-to-many.
CONTROL_PANEL_LAYOUT RouterLayout(uint32_t n, bool n_to_n, bool n_to_one) {
  const uint32_t grid = GridSize(n);
  // One entry serves the three shapes of a grid size: they share keys, positions and width, and
  // differ in height and artwork.
  struct Size {
    uint32_t n;
    std::string_view strip;
    int column_pitch, row_pitch;
    QPoint first, transition, presets;
    uint32_t width, square_height, row_height;
    std::string_view square, to_one, one_to;
  };
  // The 16 grid halves the key distances of the 8 grid, so both fill the same plate: 8 * 42 and 16
  // * 21 are both 336 across, and 8 * 41 = 328 against 16 * 20 = 320 down.
  static constexpr std::array<Size, 3> kSizes{{
      {4,
       "BTNROW_DOW_SQUARE_BLUE_41",
       42,
       41,
       {14, 35},
       {50, 7},
       {123, 6},
       1,
       5,
       2,
       "MOD_ROUTER_4X4_BACK_BMP",
       "MOD_ROUTER_4X1_BACK_BMP",
       "MOD_ROUTER_1X4_BACK_BMP"},
      {8,
       "BTNROW_DOW_SQUARE_BLUE_41",
       42,
       41,
       {35, 36},
       {226, 8},
       {307, 7},
       2,
       9,
       2,
       "MOD_ROUTER_8X8_BACK_BMP",
       "MOD_ROUTER_8X1_BACK_BMP",
       "MOD_ROUTER_1X8_BACK_BMP"},
      {16,
       "BTNROW_DOW_SQUARE_BLUE_20",
       21,
       20,
       {35, 36},
       {226, 8},
       {307, 7},
       2,
       9,
       2,
       "MOD_ROUTER_16X16_BACK_BMP",
       "MOD_ROUTER_16X1_BACK_BMP",
       "MOD_ROUTER_1X16_BACK_BMP"},
  }};
  // A size no module builds keeps the defaults, without artwork.
  Size size{grid, "BTNROW_DOW_SQUARE_BLUE_41", 42, 41, {35, 36}, {226, 8}, {307, 7}, 2, 2, 2, "", "", ""};
  for (const Size& each : kSizes) {
    if (each.n == grid) size = each;
  }
  // Both one-row shapes have a single line of keys; which side is the single one shows in the
  // artwork and, on the 4 grid, in the title.
  const uint32_t rows = n_to_n ? grid : 1;
  CONTROL_PANEL_LAYOUT layout{.background = n_to_n     ? size.square
                                            : n_to_one ? size.to_one
                                                       : size.one_to,
                              .width = size.width,
                              .height = n_to_n ? size.square_height : size.row_height};
  const int button = size.row_pitch;  // the keys are as high as the rows are apart
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < grid; ++c) {
      const QPoint at =
          size.first + QPoint(static_cast<int>(c) * size.column_pitch, static_cast<int>(r) * size.row_pitch);
      // In the 4x4 grid, row 2 and column 1 give port 2 * 4 + 1 = 9 at (14 + 42, 35 + 82) = (56,
      // 117).
      layout.rows.push_back(Key(W::Toggle, PortAt(r * grid + c), at, size.strip));
    }
  }
  // Comes after the keys because its port number depends on their count: 16 for 4x4, but 4 for a
  // single row of four.
  layout.rows.push_back({.kind = W::DragDigits,
                         .port = PortAt(rows * grid),
                         .at = size.transition,
                         .strip = "DIGIROW_505II_LBLUE_16",
                         .sds = 0.01f,
                         .count = 3});
  layout.rows.push_back(Presets(size.presets, SPIN_LBLUE, true));
  // The outputs across the top; the inputs down the left of a square grid.
  const int label_top = size.first.y() - 11;
  // A number box is as wide as a key, one pixel less than the column distance, so neighbouring
  // boxes do not touch. It is 10 high and begins 11 above the keys, which leaves one pixel free.
  for (uint32_t c = 0; c < grid; ++c)
    layout.captions.push_back(
        {{size.first.x() + static_cast<int>(c) * size.column_pitch, label_top, button, 10}, Number(c + 1)});
  // Right of the accent on the plate's edge, however little room the grid leaves.
  const int side = std::max(6, size.first.x() - 17);
  // The boxes end 3 pixels before the keys. With the keys at x 35 they start at 18 and are 14
  // wide; on the 4 grid, where the keys start at 14, the limit of 6 applies and 5 pixels remain.
  if (n_to_n) {
    for (uint32_t r = 0; r < rows; ++r)
      layout.captions.push_back(
          {{side, size.first.y() + static_cast<int>(r) * size.row_pitch, size.first.x() - 3 - side, button},
           Number(r + 1)});
  }
  layout.captions.push_back({{size.transition.x() + 37, size.transition.y() + 3, 18, 12}, "ms"});
  if (grid == 4) {
    // Only the corner left of the transition time is free, and it holds the shape alone on one line.
    layout.title = n_to_n ? "4x4" : n_to_one ? "4x1" : "1x4";
    // Ends one pixel before the transition time, which starts at x 50.
    layout.title_box = {6, 3, 43, 20};
  } else {
    // Ends at 222, four pixels before the transition time at 226.
    layout.title_box = {10, 4, 212, 20};
  }
  return layout;
}

// Numbers its ports row by row as RouterLayout does, with a knob at each crossing in place of a
// key and no transition time after them.
CONTROL_PANEL_LAYOUT MatrixLayout(uint32_t n, bool n_to_n) {
  const uint32_t grid = GridSize(n);
  // Knob is the size of the square knob in pixels, across and down are the gaps between knobs, not
  // the distances from one to the next.
  struct Size {
    uint32_t n;
    bool square;
    std::string_view strip;
    int knob, across, down;
    QPoint first, presets;
    uint32_t width, height;
    std::string_view background;
  };
  // Looked up by size and shape together, since the square and the one-row plate of a size have
  // different artwork and, for 4 and 16, a different first position. The gaps of the 16 grid
  // differ as well.
  static constexpr std::array<Size, 6> kSizes{{
      {4, true, "KNOBSTRIP_LED_BLUE_38", 38, 3, 2, {17, 38}, {123, 6}, 1, 5, "MOD_MATRIX_4X4_BACK_BMP"},
      {4, false, "KNOBSTRIP_LED_BLUE_38", 38, 3, 2, {17, 36}, {123, 6}, 1, 2, "MOD_MATRIX_1X4_BACK_BMP"},
      {8, true, "KNOBSTRIP_LED_BLUE_38", 38, 3, 2, {39, 37}, {307, 7}, 2, 9, "MOD_MATRIX_8X8_BACK_BMP"},
      {8, false, "KNOBSTRIP_LED_BLUE_38", 38, 3, 2, {39, 37}, {307, 7}, 2, 2, "MOD_MATRIX_1X8_BACK_BMP"},
      {16, true, "KNOBSTRIP_LED_BLUE_19", 19, 1, 1, {37, 37}, {307, 7}, 2, 9, "MOD_MATRIX_16X16_BACK_BMP"},
      {16, false, "KNOBSTRIP_LED_BLUE_19", 19, 2, 2, {36, 38}, {307, 7}, 2, 2, "MOD_MATRIX_1X16_BACK_BMP"},
  }};
  // Stands for a size or shape that the table lacks. The loop overwrites the whole entry on a
  // match, so values of the two are not mixed.
  Size size{grid, n_to_n, "KNOBSTRIP_LED_BLUE_38", 38, 3, 2, {39, 37}, {307, 7}, 2, 2, ""};
  for (const Size& each : kSizes) {
    if (each.n == grid && each.square == n_to_n) size = each;
  }
  const uint32_t rows = n_to_n ? grid : 1;
  CONTROL_PANEL_LAYOUT layout{.background = size.background, .width = size.width, .height = size.height};
  // Knob plus gap gives the distance between neighbours: 41 across and 40 down for the large
  // knobs, 20 both ways in the 16x16 grid, 21 in the 1x16 row.
  const int across = size.knob + size.across;
  const int down = size.knob + size.down;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < grid; ++c) {
      const QPoint at = size.first + QPoint(static_cast<int>(c) * across, static_cast<int>(r) * down);
      // Built as an ordinary knob and then changed to the lit kind, so that it shares Knob's
      // fields. The crossings start at 0, unlike the mixer's channels, which start well up their
      // range.
      CONTROL_WIDGET_ROW knob = Knob(PortAt(r * grid + c), at, size.strip, 0.0f, 4, 65, 0.005f, 0.00005f);
      knob.kind = W::LedKnob;
      layout.rows.push_back(knob);
    }
  }
  layout.rows.push_back(Presets(size.presets, SPIN_LBLUE, true));
  const int label_top = size.first.y() - 11;
  for (uint32_t c = 0; c < grid; ++c)
    layout.captions.push_back(
        {{size.first.x() + static_cast<int>(c) * across, label_top, size.knob, 10}, Number(c + 1)});
  // The input numbers stand in boxes 14 wide that start 16 left of the knobs, leaving two pixels.
  // On the 4x4 plate that puts them at x 1, without the lower limit that RouterLayout applies.
  if (n_to_n) {
    for (uint32_t r = 0; r < rows; ++r)
      layout.captions.push_back(
          {{size.first.x() - 16, size.first.y() + static_cast<int>(r) * down, 14, size.knob}, Number(r + 1)});
  }
  // Both boxes stop short of the presets box: 118 against 123 on the 4 grid, 300 against 307 on
  // the others.
  layout.title_box = grid == 4 ? QRect{6, 3, 112, 20} : QRect{10, 4, 290, 20};
  return layout;
}

// A selector across the top with one zone per path, and beneath each zone the gain knob of that
// path. The direction changes the artwork alone; ports and positions are the same both ways.
CONTROL_PANEL_LAYOUT LargeSwitchLayout(uint32_t ways, bool to_one) {
  // There are just two plates, so the count is limited to 8 to 16 and anything below 16 takes the
  // 8-way one: 12 paths show eight zones, 20 show sixteen.
  const bool eight = (ways < 8 ? 8 : ways > 16 ? 16 : ways) < 16;
  // The zones must fill the selector exactly: 8 * 93 = 744 and 16 * 46 = 736. Change a width and
  // its zone together.
  const QRect selector = eight ? QRect(22, 15, 744, 26) : QRect(26, 15, 736, 26);
  const int zone = eight ? 93 : 46;
  // The first knob lies 34 pixels into its zone on the 8-way plate and 11 on the 16-way one;
  // adding the zone width keeps that offset for the rest.
  const int first_knob = eight ? 56 : 37;
  const uint32_t count = eight ? 8 : 16;
  CONTROL_PANEL_LAYOUT layout{
      .background = eight ? (to_one ? "MOD_8TO1_SWITCH_BACK_BMP" : "MOD_8WAY_SWITCH_BACK_BMP")
                          : (to_one ? "MOD_16TO1_SWITCH_BACK_BMP" : "MOD_16WAY_SWITCH_BACK_BMP"),
      .region = "RGN_MOD_SWITCH8",
      .width = 4,
      .height = 2,
      .title_box = {10, 1, 400, 14}};
  // One widget covers the whole line of zones and works one port, "Position"; the zones are not
  // separate keys.
  layout.rows.push_back({.kind = W::Selector,
                         .port = PortNamed("Position"),
                         .at = selector.topLeft(),
                         .strip = eight ? "BTN_SWITCH8_ON_BMP" : "BTN_SWITCH16_ON_BMP",
                         .area = selector,
                         .count = count,
                         .zone_width = zone});
  // Static, because the ports are looked up through these strings and a view of one must not
  // outlive it. The texts run from "Gain 1" to "Gain 16" and have to match the names of the
  // module's ports to the letter.
  static const std::array<std::string, 16> kGains = [] {
    std::array<std::string, 16> names;
    for (size_t i = 0; i < names.size(); ++i) names[i] = "Gain " + std::to_string(i + 1);
    return names;
  }();
  // Zone and knob move by the same step. On the 8-way plate, path 4 has i = 3, so its knob is at
  // 56 + 279 = 335 and its zone at 22 + 279 = 301.
  for (uint32_t i = 0; i < count; ++i) {
    const int left = first_knob + zone * static_cast<int>(i);
    layout.rows.push_back(Knob(PortNamed(kGains[i]), {left, 45}, "KNOBSTRIP_104_24", 1.0f, 7, 64, 0.005f,
                               0.0001f, kNumbers[i]));
    layout.captions.push_back(
        {{selector.left() + zone * static_cast<int>(i), selector.top(), zone, 26}, Number(i + 1)});
  }
  return layout;
}

// The switch without gains. As with the large one there are two plates, and a count between them
// takes the smaller: 3 paths show two zones, 5 show four.
CONTROL_PANEL_LAYOUT SmallSwitchLayout(uint32_t ways) {
  const bool two = (ways < 2 ? 2 : ways > 4 ? 4 : ways) < 4;
  // Down to the plate's lower edge.
  const QRect selector = two ? QRect(11, 14, 175, 28) : QRect(11, 14, 372, 28);
  // On the 4-way plate, 4 * 93 = 372 is the selector's full width.
  const int zone = two ? 88 : 93;
  const uint32_t count = two ? 2 : 4;
  CONTROL_PANEL_LAYOUT layout{.background = two ? "MOD_2WAY_SWITCH_BACK_BMP" : "MOD_4WAY_SWITCH_BACK_BMP",
                              .region = two ? "RGN_MOD_SWITCH2" : "RGN_MOD_SWITCH4",
                              .width = two ? 1u : 2u,
                              .name_label = NAME_LABEL{{15, 3}, two ? 22 : 42},
                              .print_title = false};
  layout.rows.push_back({.kind = W::Selector,
                         .port = PortNamed("Position"),
                         .at = selector.topLeft(),
                         .strip = two ? "BTN_SWITCH2_ON_BMP" : "BTN_SWITCH4_ON_BMP",
                         .area = selector,
                         .count = count,
                         .zone_width = zone});
  for (uint32_t i = 0; i < count; ++i)
    layout.captions.push_back(
        {{selector.left() + zone * static_cast<int>(i), selector.top(), zone, 26}, Number(i + 1)});
  return layout;
}

// The flag tells a fader that splits to two outputs from one that blends two inputs. It changes
// the plate and the captions, while the fader and its port remain the same.
CONTROL_PANEL_LAYOUT CrossFaderLayout(bool fader_cross) {
  CONTROL_PANEL_LAYOUT layout{
      .background = fader_cross ? "MOD_FADER_CROSS_BACK_BMP" : "MOD_CROSS_FADER_BACK_BMP",
      .height = 2,
      .rows = {Fader("Position", "FADERCAP_HFADER_37", {7, 18, 182, 48}, 16, 151, 7)},
      .name_label = NAME_LABEL{{12, 7}, 22},
      .print_title = false};
  // The fader's rectangle ends at 18 + 48 = 66, so the captions at 68 stay clear of it.
  layout.captions = {{{8, 68, 40, 12}, fader_cross ? "Out 1" : "In 1"},
                     {{149, 68, 40, 12}, fader_cross ? "Out 2" : "In 2"}};
  return layout;
}

// The three stereo modules differ in plate and port name alone. The name is what binds the fader,
// so renaming a module's port needs the same change here.
CONTROL_PANEL_LAYOUT PseudoStereoLayout() { return StereoFader("MOD_PSEUDO_STEREO_BACK_BMP", "Position"); }
CONTROL_PANEL_LAYOUT StereoBalanceLayout() { return StereoFader("MOD_STEREO_BALANCE_BACK_BMP", "Balance"); }
CONTROL_PANEL_LAYOUT StereoPanLayout() { return StereoFader("MOD_STEREO_PAN_BACK_BMP", "Pan"); }

// The two keys share a strip but not a kind: the constant mode latches, the burst key is
// momentary. The title box ends at y 14, just above the keys at 15, so it covers their corner of
// the plate and not the digits.
CONTROL_PANEL_LAYOUT StressToolLayout() {
  return {.background = "MOD_STRESS_TOOL_BACK_BMP",
          .rows = {Key(W::Toggle, PortNamed("Constant Mode"), {116, 15}, "BTNROW_D20_LED_13", "Const"),
                   Key(W::Momentary, PortNamed("Burst Mode"), {149, 15}, "BTNROW_D20_LED_13", "Burst"),
                   {.kind = W::DragDigits,
                    .port = PortNamed("Stress Amount"),
                    .at = {25, 12},
                    .strip = "DIGIROW_505II_RED_24",
                    .sds = 0.01f,
                    .count = 3,
                    .caption = "ms",
                    .caption_box = {81, 22, 18, 12}}},
          .title = "Stress",
          .title_box = {116, 1, 70, 13}};
}

CONTROL_PANEL_LAYOUT AveragerLayout() {
  return Background("MOD_AVERAGER_NTO1_BACK_BMP", "RGN_MOD_PHASE_INVERTER");
}
CONTROL_PANEL_LAYOUT PhaseInverterLayout() {
  return Background("MOD_PHASE_INVERTER_BACK_BMP", "RGN_MOD_PHASE_INVERTER");
}
// Variant 1 takes the LRMS plate and any other value the MSLR one.
CONTROL_PANEL_LAYOUT ConverterLayout(uint32_t variant) {
  return Background(variant == 1 ? "MOD_CONVERT_LRMS_BACK_BMP" : "MOD_CONVERT_MSLR_BACK_BMP",
                    "RGN_MOD_PHASE_INVERTER");
}
CONTROL_PANEL_LAYOUT MissingModuleLayout() {
  return Background("MOD_MISSING_BACK2_BMP", "SIMPLE_FRAME", 2, 2);
}

// Fills the number with zeros on the left to six characters, so that the text keeps its width as
// the tempo changes: "95.50" becomes "095.50 BPM" and "5.00" becomes "005.00 BPM", while "120.00"
// is left alone. At most two zeros are added, so a shorter text would stay short.
std::string TempoText(float bpm) {
  std::string text = kd::FixedPointText(bpm, 7, 2);
  for (int pad = 0; pad < 2 && text.size() < 6; ++pad) text.insert(text.begin(), '0');
  return text + " BPM";
}

namespace {

// For panels whose constructor wants the concrete module. The cast is not checked at run time: it
// is valid because the table pairs the function with the typeid of the same class, and a row that
// named two different classes would be undefined behaviour.
template <typename Module, typename Panel>
std::unique_ptr<TMod_GUI> Own(TModule& module) {
  return std::make_unique<Panel>(static_cast<Module&>(module));
}
// Turns the shape, known at compile time, into the two flags of RouterLayout: NToN gives true and
// false, NToOne false and true, OneToN false twice.
template <RouterShape Shape>
std::unique_ptr<TMod_GUI> Router(TModule& module) {
  return std::make_unique<TModule_ROUTER_GUI>(module,
                                              static_cast<TModule_ROUTER<Shape>&>(module).GroupCount(),
                                              Shape == RouterShape::NToN, Shape == RouterShape::NToOne);
}
// The module itself tells its size and variant, so one function serves both matrix classes.
template <typename Module>
std::unique_ptr<TMod_GUI> Matrix(TModule& module) {
  const auto& matrix = static_cast<Module&>(module);
  return std::make_unique<TModule_MATRIX_GUI>(module, matrix.GroupCount(), matrix.PanelVariant());
}
// The direction comes from the table's row, because it is a template argument and is not asked of
// the module.
template <typename Module, bool ToOne>
std::unique_ptr<TMod_GUI> LargeSwitch(TModule& module) {
  return std::make_unique<TModule_SWITCH8OR16_GUI>(module, static_cast<Module&>(module).PathCount(), ToOne);
}
template <typename Module>
std::unique_ptr<TMod_GUI> SmallSwitch(TModule& module) {
  return std::make_unique<TModule_SWITCH2OR4_GUI>(module, static_cast<Module&>(module).PathCount());
}
template <typename Module>
std::unique_ptr<TMod_GUI> CrossFader(TModule& module) {
  return std::make_unique<TModule_CROSSFADER_GUI>(module, static_cast<Module&>(module).PanelVariant());
}
template <typename Module>
std::unique_ptr<TMod_GUI> Converter(TModule& module) {
  return std::make_unique<TModule_CONVERT_XXXX_GUI>(module, static_cast<Module&>(module).PanelVariant());
}
// The variant is fixed by the row, so the module needs no cast here.
template <uint32_t Variant>
std::unique_ptr<TMod_GUI> SineGenerator(TModule& module) {
  return std::make_unique<TModule_SINTESTGEN_GUI>(module, Variant);
}
// Peak and RMS meters share one panel class, which gets its reading through a callback and so need
// not know the module's type. The callback holds a reference to the module, so the module must
// outlive the panel.
template <typename Module>
std::unique_ptr<TMod_GUI> LevelMeter(TModule& module) {
  const auto& meter = static_cast<Module&>(module);
  return std::make_unique<TModule_PEAKMETER_GUI>(module, [&meter] { return meter.LitCount(); });
}
std::unique_ptr<TMod_GUI> Label(TModule& module) {
  auto& label = static_cast<TModule_LABEL&>(module);
  return std::make_unique<TModule_LABEL_GUI>(label, label.Size());
}

}  // namespace

// Typeid names the exact class, so a module derived from one of these needs a row of its own. The
// handwritten rows are for panels that want the concrete module or further arguments. Class names
// do not tell the size: TModule_SWITCH4 and TModule_SWITCH3 are the large switches, many-to-one
// and one-to-many, while TModule_SWITCH and TModule_SWITCH2 get the small panel.
std::span<const PANEL_ROW> ControlPanelRows() {
  static const PANEL_ROW rows[] = {
      {typeid(TModule_CAMOMIXER), &Own<TModule_CAMOMIXER, TModule_CAMOMIXER_GUI>},
      {typeid(TModule_CAMOGAIN), &Own<TModule_CAMOGAIN, TModule_CAMOGAIN_GUI>},
      PanelRow<TModule_CAMOMUTE, TModule_CAMOMUTE_GUI>(),
      {typeid(TModule_CROSSFADER), &CrossFader<TModule_CROSSFADER>},
      {typeid(TModule_FADERCROSS), &CrossFader<TModule_FADERCROSS>},
      {typeid(TModule_MATRIX_1TON), &Matrix<TModule_MATRIX_1TON>},
      {typeid(TModule_MATRIX_NTON), &Matrix<TModule_MATRIX_NTON>},
      {typeid(TModule_ROUTER_1TON), &Router<RouterShape::OneToN>},
      {typeid(TModule_ROUTER_NTO1), &Router<RouterShape::NToOne>},
      {typeid(TModule_ROUTER_NTON), &Router<RouterShape::NToN>},
      {typeid(TModule_SWITCH2), &SmallSwitch<TModule_SWITCH2>},
      {typeid(TModule_SWITCH), &SmallSwitch<TModule_SWITCH>},
      {typeid(TModule_SWITCH4), &LargeSwitch<TModule_SWITCH4, true>},
      {typeid(TModule_SWITCH3), &LargeSwitch<TModule_SWITCH3, false>},
      {typeid(TModule_PEAKMETER), &LevelMeter<TModule_PEAKMETER>},
      {typeid(TModule_RMSMETER), &LevelMeter<TModule_RMSMETER>},
      {typeid(TModule_PRESENCEMETER), &Own<TModule_PRESENCEMETER, TModule_PRESENCEMETER_GUI>},
      {typeid(TModule_PHASEMETER), &Own<TModule_PHASEMETER, TModule_PHASEMETER_GUI>},
      {typeid(TModule_BEATMETER), &Own<TModule_BEATMETER, TModule_BEATMETER_GUI>},
      {typeid(TModule_BPMMETER), &Own<TModule_BPMMETER, TModule_BPMMETER_GUI>},
      PanelRow<TModule_WHITEGEN, TModule_WHITEGEN_GUI>(),
      PanelRow<TModule_PINKGEN, TModule_PINKGEN_GUI>(),
      PanelRow<TModule_BROWNGEN, TModule_BROWNGEN_GUI>(),
      {typeid(TModule_SINTESTGEN1), &SineGenerator<1>},
      {typeid(TModule_SINTESTGEN2), &SineGenerator<2>},
      PanelRow<TModule_PHASEINVERT, TModule_PHASEINVERT_GUI>(),
      PanelRow<TModule_STRESS_TOOL, TModule_STRESS_TOOL_GUI>(),
      PanelRow<TModule_PSEUDOSTEREO, TModule_PSEUDOSTEREO_GUI>(),
      PanelRow<TModule_STEREOBALANCE, TModule_STEREOBALANCE_GUI>(),
      PanelRow<TModule_STEREOPAN, TModule_STEREOPAN_GUI>(),
      PanelRow<TModule_AVERAGER_NTO1, TModule_AVERAGER_NTO1_GUI>(),
      {typeid(TModule_CONVERT_LRMS), &Converter<TModule_CONVERT_LRMS>},
      {typeid(TModule_CONVERT_MSLR), &Converter<TModule_CONVERT_MSLR>},
      PanelRow<TModule_MISSING, TModule_MISSING_GUI>(),
      {typeid(TModule_LABEL), &Label},
  };
  // The span refers to the static array, which is built on the first call and lasts until the
  // program ends, so callers may keep it.
  return rows;
}

}  // namespace kd::panels
