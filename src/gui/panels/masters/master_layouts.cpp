// The widget rows of the masters' panels, in list order: a row's place is its widget's "idc" in saved
// documents, so rows are only ever appended. Positions are panel pixels; captions are printed on the plate.
#include <QString>
#include <string>

#include "gui/panels/masters/master_panel.h"
#include "gui/skin/skin.h"

namespace kd::panels {
namespace {

using K = MasterWidget;
using R = MasterRole;

// MakeWidget in master_panel.cpp copies one of these into the `lds` of each knob it makes: a
// balance knob gets 0.00005, two and a half times the 0.00002 of a volume knob.
constexpr float kGainLds = 0.00002f;
constexpr float kBalanceLds = 0.00005f;

// The size a row's widget takes on the panel.
QSize SizeOf(const MASTER_WIDGET_ROW& row) {
  switch (row.kind) {
    case K::Meter:
      // The row holds only the stem of a meter's strip name, and the frame is looked up with "_ON"
      // added: "VUROW_F15_99" is measured as "VUROW_F15_99_ON".
      return skin::FrameSize(std::string(row.strip) + "_ON");
    case K::Fader:
    case K::PresetsBox:
    case K::SpinDigit:
    case K::DragDigit:
      // These kinds are measured by their row's rectangle. The presets box and the tempo spinner
      // are added with an empty strip name, so there would be no frame to look up for them.
      return row.area.size();
    default:
      return skin::FrameSize(row.strip);
  }
}

// Collects one layout: rows for the widgets, and captions, slots and a title box for the plate.
// Only Add makes rows, so captions, slots and titles can be inserted or moved without changing a
// widget's place in the list, while the order of the calls that reach Add fixes that place.
class Builder {
 public:
  // The region name goes with the size: in this file 4 x 2 panels name RGN_MAS_STMUSE, 4 x 3
  // RGN_MAS_OCTOCLKFREE, 4 x 4 RGN_MAS_32CLKFREE and 4 x 5 RGN_MAS_32MUSE, whichever master they
  // belong to. A panel that changes its height needs the matching name too.
  Builder(std::string_view background, std::string_view region, uint32_t width, uint32_t height, bool input) {
    layout_.background = background;
    layout_.region = region;
    layout_.width = width;
    layout_.height = height;
    layout_.input = input;
  }

  // The reference points into the growing list, and a later Add may move the rows. Use it at once,
  // as the nested Under, Above and Slot calls do, and don't hold it across another Add.
  const MASTER_WIDGET_ROW& Add(MASTER_WIDGET_ROW row) { return layout_.rows.emplace_back(row); }

  void Led(R role, uint32_t index, std::string_view strip, QPoint at) {
    Add({.kind = K::Led, .role = role, .index = index, .strip = strip, .at = at});
  }
  const MASTER_WIDGET_ROW& Knob(R role, uint32_t index, QPoint at) {
    const bool balance = role == R::Balance;
    // Designated initializers must keep the order in which the struct declares its members, here
    // and in the other Add calls. A balance knob starts in the middle of its range at 0.5, a
    // volume knob at 1.0.
    return Add({.kind = K::Knob,
                .role = role,
                .index = index,
                .strip = "KNOBSTRIP_S7_35",
                .at = at,
                .initial = balance ? 0.5f : 1.0f,
                .lds = balance ? kBalanceLds : kGainLds});
  }
  // Only the mute keys of the channel strips pass `timer` as true. MakeWidget hands it on to the
  // constructors of the plain and the LED button.
  const MASTER_WIDGET_ROW& Key(K kind, R role, std::string_view strip, QPoint at, uint32_t index = 0,
                               bool timer = false) {
    return Add({.kind = kind, .role = role, .index = index, .strip = strip, .at = at, .timer = timer});
  }
  // The default of 11 lights serves the level meters; NarrowStrips asks for 3.
  const MASTER_WIDGET_ROW& Meter(R role, uint32_t index, std::string_view strip, QPoint at, bool vertical,
                                 uint32_t leds = 11) {
    return Add({.kind = K::Meter,
                .role = role,
                .index = index,
                .strip = strip,
                .at = at,
                .leds = leds,
                .vertical = vertical});
  }
  // A fader over (left, top)-(right, bottom).
  const MASTER_WIDGET_ROW& Fader(uint32_t index, std::string_view cap, QPoint top_left, QPoint bottom_right,
                                 int cap_offset) {
    // QRect's two-corner constructor counts the bottom right corner as inside, hence the step back
    // by one. From (54, 91) to (69, 203) the area is 69 - 54 = 15 pixels wide and 203 - 91 = 112
    // high; without the step it would be 16 by 113.
    return Add({.kind = K::Fader,
                .role = R::Volume,
                .index = index,
                .strip = cap,
                .at = top_left,
                .area = QRect(top_left, bottom_right - QPoint(1, 1)),
                .cap_offset = cap_offset});
  }
  // A display that sizes itself; `size` is what the captions around it allow for.
  void Display(K kind, R role, QPoint at, QSize size, std::string_view strip = {}) {
    // MakeWidget passes this area to none of the display widgets; SizeOf is what reads it.
    Add({.kind = kind, .role = role, .strip = strip, .at = at, .area = QRect(at, size)});
  }

  void Caption(QRect box, const QString& text, bool bright = false) {
    layout_.captions.push_back({box, text, bright});
  }
  // Plain literals come here and are decoded as UTF-8, while text built with Number is already a
  // QString and takes the overload above.
  void Caption(QRect box, const char* text, bool bright = false) {
    Caption(box, QString::fromUtf8(text), bright);
  }
  // A caption centred under a widget, `spread` pixels wider on each side.
  void Under(const MASTER_WIDGET_ROW& row, const QString& text, int spread = 12, int gap = 1,
             int height = 12) {
    // The box starts `spread` pixels left of the widget and is twice that wider, which keeps both
    // on one centre line. With a spread of 6 the power switch at x 705 gets a box that starts at
    // 699 and is 12 pixels wider than the switch.
    const QSize size = SizeOf(row);
    layout_.captions.push_back(
        {QRect(row.at.x() - spread, row.at.y() + size.height() + gap, size.width() + 2 * spread, height),
         text});
  }
  // This overload stops at `spread`. A literal given with a gap and a height as well, such as
  // "Chan 1", 10, 0, 12, converts to QString and takes the longer overload.
  void Under(const MASTER_WIDGET_ROW& row, const char* text, int spread = 12) {
    Under(row, QString::fromUtf8(text), spread);
  }
  void Above(const MASTER_WIDGET_ROW& row, const char* text, int spread = 12) {
    const QSize size = SizeOf(row);
    // Twelve pixels high and starting 13 above the widget, the box leaves one free row between
    // them: for a key at y 48 it covers rows 35 to 46.
    layout_.captions.push_back({QRect(row.at.x() - spread, row.at.y() - 13, size.width() + 2 * spread, 12),
                                QString::fromUtf8(text)});
  }
  // Optional: the 8-, 16- and 32-channel panels with a clock never call it and leave the box at
  // its default.
  void Title(QRect box) { layout_.title_box = box; }
  // Copies the fader's rectangle, from which MasterPanel::Build makes a slot in the plate. A fader
  // added without this call gets no slot.
  void Slot(const MASTER_WIDGET_ROW& fader) { layout_.slots.push_back(fader.area); }

  // Moves the layout out, so the builder is spent afterwards and this has to be the last call on
  // it.
  MASTER_PANEL_LAYOUT Done() { return std::move(layout_); }

 private:
  MASTER_PANEL_LAYOUT layout_;
};

// The power pair of the 4 x 2 panels, the switch at (705, 20).
void SmallPower(Builder& panel) {
  const MASTER_WIDGET_ROW& power = panel.Key(K::Button, R::PowerSwitch, "BTNROW_D20_POWER_46", {705, 20});
  panel.Under(power, "Power", 6);
}

// Channels count from 0 in the rows and from 1 on the plate: channel 0 reads "1" and channel 31
// reads "32".
QString Number(uint32_t channel) { return QString::number(channel + 1); }

}  // namespace

// ---- Output panels of the 4 x 2 masters

const MASTER_PANEL_LAYOUT& StMuseLayout() {
  // Built on the first call and kept until the program ends, as in the functions below, so the
  // returned reference stays valid. Caption boxes placed by Under and Above keep the frame sizes
  // that the skin gave during that first call.
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_STMUSE_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, false);
    panel.Title({300, 6, 260, 22});
    panel.Led(R::MonoLight, 0, "LEDSTRIP_B8G_10", {47, 8});
    panel.Caption({60, 6, 44, 13}, "MONO");
    panel.Led(R::StereoLight, 0, "LEDSTRIP_B8R_10", {47, 21});
    panel.Caption({60, 19, 44, 13}, "STEREO");
    panel.Led(R::PowerLight, 0, "LEDSTRIP_MUR_5", {731, 12});
    panel.Under(panel.Knob(R::Volume, 0, {130, 25}), "Volume");
    panel.Under(panel.Knob(R::Balance, 0, {241, 25}), "Balance");
    panel.Key(K::RepeatKey, R::TempoDown, "BTNROW_V18_MINUS_23", {323, 48});
    panel.Key(K::RepeatKey, R::TempoUp, "BTNROW_V18_PLUS_23", {416, 48});
    panel.Above(panel.Key(K::Button, R::Reset, "BTNROW_V18_REWIND_23", {464, 48}), "Reset", 1);
    panel.Above(panel.Key(K::Button, R::Stop, "BTNROW_V18_STOP_23", {503, 48}), "Stop", 1);
    panel.Above(panel.Key(K::Button, R::Play, "BTNROW_V18_PLAY_23", {542, 48}), "Play", 1);
    SmallPower(panel);
    panel.Meter(R::Meter, 0, "VUROW_F15_99", {585, 54}, false);
    panel.Meter(R::Meter, 1, "VUROW_F15_99", {585, 61}, false);
    panel.Caption({585, 38, 99, 13}, "Output");
    panel.Caption({686, 52, 12, 9}, "L");
    panel.Caption({686, 59, 12, 9}, "R");
    // The digits take x 361 to 414, which leaves one pixel before the plus key at 416. The caption
    // below ends at row 46, so row 47 stays free for the one-pixel display edge that
    // MasterPanel::Build draws around the digits.
    panel.Display(K::DragDigit, R::Tempo, {361, 48}, {54, 24}, "DIGIROW_505II_RED_24");
    panel.Caption({323, 34, 116, 13}, "Tempo");
    return panel.Done();
  }();
  return layout;
}

namespace {

// The two- and four-channel clock-free output panels: channel lights, running lights, knobs, meters.
MASTER_PANEL_LAYOUT ClockFreeSmall(bool quad) {
  // The order of the rows is the same for both panels but their places differ. Counted from 0,
  // stereo has channel lights 0-1, running lights 2-9, power light 10, knobs 11-12, switch 13 and
  // meters 14-15; quad has channel lights 0-3, running lights 4-9, power light 10, knobs 11-14,
  // switch 15 and meters 16-19.
  Builder panel(quad ? "MAS_QUADCLKFREE_BACK_BMP" : "MAS_STCLKFREE_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, false);
  const uint32_t channels = quad ? 4 : 2;
  const QPoint lights2[] = {{103, 10}, {293, 64}};
  const QPoint lights4[] = {{61, 64}, {254, 10}, {282, 10}, {475, 64}};
  for (uint32_t k = 0; k < channels; ++k)
    panel.Led(R::ChannelLight, k, "LEDSTRIP_B8G_10", quad ? lights4[k] : lights2[k]);
  // Each running light's index is also the bit that RefreshTick reads from the source's light
  // mask. Changing a count here would renumber every row that follows.
  const uint32_t running = quad ? 6 : 8;
  const int first = quad ? 512 : 453;
  const int top = quad ? 52 : 50;
  for (uint32_t i = 0; i < running; ++i)
    panel.Led(R::RunningLight, i, "LEDSTRIP_B8BG_22", {first + 30 * static_cast<int>(i), top});
  // The lights are 30 pixels apart, and the caption drops 8 pixels after the last one: eight
  // lights give 30 * 8 - 8 = 232 and six give 172. The input panels have the same two widths
  // written out.
  panel.Caption({first, top - 14, 30 * static_cast<int>(running) - 8, 13}, "DSP rate");
  panel.Led(R::PowerLight, 0, "LEDSTRIP_MUR_5", {731, 12});
  const int knobs2[] = {130, 243};
  const int knobs4[] = {89, 202, 311, 424};
  for (uint32_t k = 0; k < channels; ++k) {
    // Bound to a name because the caption needs the finished row; the next Knob call comes only
    // after the caption is placed.
    const MASTER_WIDGET_ROW& knob = panel.Knob(R::Volume, k, {quad ? knobs4[k] : knobs2[k], quad ? 25 : 26});
    panel.Under(knob, "Chan " + Number(k), 10, 0, 12);
  }
  SmallPower(panel);
  if (quad) {
    // Two pairs, 9 pixels apart within a pair: channels 0 and 1 stand between the first two knobs,
    // 2 and 3 between the last two.
    const int meters[] = {154, 163, 376, 385};
    for (uint32_t k = 0; k < 4; ++k) panel.Meter(R::Meter, k, "VUROW_F15_VERT_66", {meters[k], 9}, true);
    panel.Title({498, 2, 200, 34});
  } else {
    panel.Meter(R::Meter, 0, "VUROW_F15_99", {326, 54}, false);
    panel.Meter(R::Meter, 1, "VUROW_F15_99", {326, 61}, false);
    panel.Caption({326, 38, 99, 13}, "Output");
    panel.Title({300, 4, 395, 22});
  }
  return panel.Done();
}

}  // namespace

const MASTER_PANEL_LAYOUT& StClockFreeLayout() {
  static const MASTER_PANEL_LAYOUT layout = ClockFreeSmall(false);
  return layout;
}

const MASTER_PANEL_LAYOUT& QuadClockFreeLayout() {
  static const MASTER_PANEL_LAYOUT layout = ClockFreeSmall(true);
  return layout;
}

const MASTER_PANEL_LAYOUT& QuadMuseLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_QUADMUSE_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, false);
    panel.Title({440, 6, 250, 22});
    panel.Led(R::PowerLight, 0, "LEDSTRIP_MUR_5", {731, 12});
    // Volume and Balance share an index for each stereo pair, so index 0 is captioned "1" and
    // index 1 "2". The meters below count single channels from 0 to 3.
    panel.Under(panel.Knob(R::Volume, 0, {68, 25}), "Volume 1");
    panel.Under(panel.Knob(R::Balance, 0, {184, 25}), "Balance 1");
    panel.Under(panel.Knob(R::Volume, 1, {260, 25}), "Volume 2");
    panel.Under(panel.Knob(R::Balance, 1, {376, 25}), "Balance 2");
    // The tempo group repeats the one of StMuseLayout 117 pixels further right: 323 becomes 440,
    // 361 becomes 478 and 416 becomes 533. The one-pixel gaps around the digits depend on moving
    // these parts together.
    panel.Key(K::RepeatKey, R::TempoDown, "BTNROW_V18_MINUS_23", {440, 48});
    panel.Key(K::RepeatKey, R::TempoUp, "BTNROW_V18_PLUS_23", {533, 48});
    panel.Above(panel.Key(K::Button, R::Reset, "BTNROW_V18_REWIND_23", {578, 48}), "Reset", 1);
    panel.Above(panel.Key(K::Button, R::Stop, "BTNROW_V18_STOP_23", {617, 48}), "Stop", 1);
    panel.Above(panel.Key(K::Button, R::Play, "BTNROW_V18_PLAY_23", {656, 48}), "Play", 1);
    SmallPower(panel);
    const int meters[] = {135, 144, 327, 336};
    for (uint32_t k = 0; k < 4; ++k) panel.Meter(R::Meter, k, "VUROW_F15_VERT_66", {meters[k], 9}, true);
    panel.Display(K::DragDigit, R::Tempo, {478, 48}, {54, 24}, "DIGIROW_505II_RED_24");
    panel.Caption({440, 34, 116, 13}, "Tempo");
    return panel.Done();
  }();
  return layout;
}

// ---- The 8-, 16- and 32-channel panels

namespace {

// The head of the output panels: power light, switch and presets box, with their captions.
void Head(Builder& panel, QPoint light, QPoint power_at, QPoint presets_at) {
  // The panels that call this do so before adding other rows, so the power light, the switch and
  // the presets box hold places 0, 1 and 2 there, and the channel strips start at 3.
  panel.Led(R::PowerLight, 0, "LEDSTRIP_MUR_5", light);
  panel.Under(panel.Key(K::Button, R::PowerSwitch, "BTNROW_D20_POWER_46", power_at), "Power", 6);
  panel.Display(K::PresetsBox, R::Presets, presets_at, {52, 26});
  // The box is 52 wide and its caption reaches 4 pixels past it on each side, hence 60.
  panel.Caption({presets_at.x() - 4, presets_at.y() - 14, 60, 13}, "Presets");
}

// The transport row and the tempo spinner of the masters with a clock, captions above them.
void TransportRow(Builder& panel) {
  // Keys stand 48 pixels apart. Callers place this row after the strips, so it takes six places
  // behind them: 27 to 32 on the 8-channel panel and 51 to 56 on the 16-channel one.
  panel.Above(panel.Key(K::Button, R::Reset, "BTNROW_D1P_RESET_28", {304, 19}), "Reset", 2);
  panel.Above(panel.Key(K::Button, R::Rewind, "BTNROW_D1P_REWIND_28", {352, 19}), "Rewind", 2);
  panel.Above(panel.Key(K::Button, R::Play, "BTNROW_D1P_PLAY_28", {400, 19}), "Play", 2);
  panel.Above(panel.Key(K::Button, R::Stop, "BTNROW_D1P_PAUSE_28", {448, 19}), "Stop", 2);
  panel.Above(panel.Key(K::Button, R::Forward, "BTNROW_D1P_FFORWARD_28", {496, 19}), "Forward", 2);
  panel.Display(K::SpinDigit, R::Tempo, {551, 21}, {82, 26});
  panel.Caption({551, 7, 82, 13}, "Tempo");
}

// Eight wide strips, 71 pixels apart: meter, mute and fader a channel.
void WideStrips(Builder& panel, QPoint meter, QPoint mute, int fader_x, int fader_top) {
  for (uint32_t c = 0; c < 8; ++c) {
    // Channel 2 is shifted by 142. On the OctoMuse panel that puts its meter at x 246, its mute
    // key at 242 and its fader from 200 to 228.
    const int x = 71 * static_cast<int>(c);
    panel.Meter(R::Meter, c, "VUROW_F15_VERT_88", {meter.x() + x, meter.y()}, true);
    // Each channel adds three rows in the order meter, mute, fader, so with the strips starting at
    // place 3, channel 2 holds places 9, 10 and 11.
    panel.Key(K::LedButton, R::Mute, "BTNROW_V18_SMPOT_13", {mute.x() + x, mute.y()}, c, true);
    panel.Slot(panel.Fader(c, "FADERCAP_FONE_LARGE_36", {fader_x + x, fader_top},
                           {fader_x + x + 28, fader_top + 112}, 6));
    panel.Caption({mute.x() + x + 16, mute.y(), 20, 13}, Number(c), true);
  }
}

// Sixteen narrow strips in eight pairs: two meters, two mutes, two faders a pair.
void PairedStrips(Builder& panel, int meter_x, int meter_top, int mute_x, int mute_top, int fader_x,
                  int fader_top) {
  for (uint32_t p = 0; p < 8; ++p) {
    const int x = 71 * static_cast<int>(p);
    // Pair 3 holds channels 6 and 7, which the plate shows as "7" and "8".
    const uint32_t a = 2 * p, b = 2 * p + 1;
    panel.Meter(R::Meter, a, "VUROW_F15_VERT_88", {meter_x + x, meter_top}, true);
    panel.Meter(R::Meter, b, "VUROW_F15_VERT_88", {meter_x + 9 + x, meter_top}, true);
    panel.Key(K::LedButton, R::Mute, "BTNROW_V18_SMPOT_12", {mute_x + x, mute_top}, a, true);
    panel.Key(K::LedButton, R::Mute, "BTNROW_V18_SMPOT_12", {mute_x + 16 + x, mute_top}, b, true);
    // Both meters and both mutes come before the two faders, so a pair fills six places in the
    // order meter a, meter b, mute a, mute b, fader a, fader b. Reordering this into whole
    // channels would change the saved places.
    for (uint32_t k : {a, b}) {
      // The second fader stands 16 pixels right of the first and each is 15 wide, leaving one
      // pixel between their slots.
      const int left = fader_x + x + (k == b ? 16 : 0);
      panel.Slot(panel.Fader(k, "FADERCAP_FONE_36", {left, fader_top}, {left + 15, fader_top + 112}, 1));
    }
    // Both number boxes start 4 pixels left of their own mute key; the second key is 16 further
    // right, hence the 12 below.
    panel.Caption({mute_x + x - 4, mute_top - 9, 22, 9}, Number(a), true);
    panel.Caption({mute_x + 12 + x, mute_top - 9, 22, 9}, Number(b), true);
  }
}

// Thirty-two strips 16 pixels apart: a three-light meter, a mute and a fader a channel.
void NarrowStrips(Builder& panel, int meter_top, int mute_top, int fader_top) {
  for (uint32_t c = 0; c < 32; ++c) {
    const int x = 16 * static_cast<int>(c);
    // The ThreeLights role makes RefreshTick set a count of lit lights, where the Meter role would
    // set a level in dB. The last channel, shifted by 496, has its meter at x 555 and its fader
    // from 550 to 565, short of the keys at 580.
    panel.Meter(R::ThreeLights, c, "VUROW_F15_VERT_24", {59 + x, meter_top}, true, 3);
    panel.Key(K::LedButton, R::Mute, "BTNROW_V18_SMPOT_12", {55 + x, mute_top}, c, true);
    panel.Slot(panel.Fader(c, "FADERCAP_FONE_36", {54 + x, fader_top}, {69 + x, fader_top + 112}, 1));
  }
}

// MAX ALL, MIN ALL and MUTE ALL beside the 32 strips, at the maximum key's and the mute key's tops.
void AllKeys(Builder& panel, int max_top, int min_top, int mute_top) {
  // The two callers keep the same offsets from the top of the faders: MAX ALL is 12 pixels below
  // it (91 + 12 = 103, 49 + 12 = 61) and MIN ALL 86 (177 and 135). Move them when the faders move.
  panel.Key(K::LedButton, R::MaxAll, "BTNROW_V18_SMPOT_12", {580, max_top});
  panel.Caption({596, max_top, 56, 12}, "MAX ALL");
  panel.Key(K::LedButton, R::MinAll, "BTNROW_V18_SMPOT_12", {580, min_top});
  panel.Caption({596, min_top, 42, 12}, "MIN ALL");  // clear of the presets box beside it
  // Callers pass the same top as for the mute keys of NarrowStrips, so this key lines up with
  // them.
  panel.Key(K::LedButton, R::MuteAll, "BTNROW_V18_SMPOT_12", {610, mute_top});
  panel.Caption({626, mute_top, 60, 12}, "MUTE ALL");
}

// The three lights' legend of the 32-channel meters, left of the first strip.
void ThreeLightLegend(Builder& panel, int meter_top) {
  // The lines are 9 pixels apart, starting 2 above the meter: at a meter top of 53 they sit at 51,
  // 60 and 69. They end at x 54, before the first meter at 59.
  panel.Caption({14, meter_top - 2, 40, 10}, "CLIP");
  panel.Caption({14, meter_top + 7, 40, 10}, "-6 dB");
  panel.Caption({14, meter_top + 16, 40, 10}, "ON");
}

}  // namespace

const MASTER_PANEL_LAYOUT& OctoMuseLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_OCTOMUSE_BACK_BMP", "RGN_MAS_32CLKFREE", 4, 4, false);
    Head(panel, {723, 15}, {697, 22}, {640, 21});
    WideStrips(panel, {104, 52}, {100, 148}, 58, 50);
    TransportRow(panel);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& OctoClockFreeLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_OCTOCLKFREE_BACK_BMP", "RGN_MAS_OCTOCLKFREE", 4, 3, false);
    // The title goes below the presets box's row of the head, in the right-hand column, because
    // the strips take the left part up to x 585.
    panel.Title({704, 84, 80, 40});
    Head(panel, {723, 12}, {697, 19}, {639, 85});
    WideStrips(panel, {105, 9}, {101, 105}, 60, 7);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& SixteenMuseLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_16MUSE_BACK_BMP", "RGN_MAS_32CLKFREE", 4, 4, false);
    Head(panel, {723, 15}, {697, 22}, {640, 21});
    PairedStrips(panel, 100, 52, 93, 149, 58, 50);
    TransportRow(panel);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& SixteenClockFreeLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_16CLKFREE_BACK_BMP", "RGN_MAS_OCTOCLKFREE", 4, 3, false);
    panel.Title({704, 84, 80, 40});
    Head(panel, {723, 12}, {697, 19}, {639, 85});
    PairedStrips(panel, 101, 9, 94, 105, 59, 7);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& ThirtyTwoMuseLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_32MUSE_BACK_BMP", "RGN_MAS_32MUSE", 4, 5, false);
    Head(panel, {723, 15}, {697, 22}, {640, 21});
    NarrowStrips(panel, 53, 78, 91);
    AllKeys(panel, 103, 177, 78);
    // Comes after the strips and the three all-channel keys, so the transport row takes places 102
    // to 107 here.
    TransportRow(panel);
    ThreeLightLegend(panel, 53);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& ThirtyTwoClockFreeLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_32CLKFREE_BACK_BMP", "RGN_MAS_32CLKFREE", 4, 4, false);
    Head(panel, {723, 15}, {697, 22}, {640, 135});
    panel.Title({580, 80, 112, 38});
    NarrowStrips(panel, 11, 36, 49);
    AllKeys(panel, 61, 135, 36);
    ThreeLightLegend(panel, 11);
    return panel.Done();
  }();
  return layout;
}

// ---- Input panels

const MASTER_PANEL_LAYOUT& StMuseInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_STMUSE_INPUT_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, true);
    panel.Title({324, 52, 250, 30});
    panel.Led(R::MonoLight, 0, "LEDSTRIP_B8G_10", {47, 8});
    panel.Caption({60, 6, 44, 13}, "MONO");
    panel.Led(R::StereoLight, 0, "LEDSTRIP_B8R_10", {47, 21});
    panel.Caption({60, 19, 44, 13}, "STEREO");
    // Input panels have no power switch, transport or tempo rows, so MasterPanel::LockForSync
    // finds nothing to lock on them and only these lights and the meters move with the tick.
    for (uint32_t i = 0; i < 8; ++i)
      panel.Led(R::RunningLight, i, "LEDSTRIP_B8BG_22", {324 + 30 * static_cast<int>(i), 28});
    panel.Caption({324, 14, 232, 13}, "DSP rate");
    panel.Under(panel.Knob(R::Volume, 0, {130, 25}), "Input Volume", 16);
    panel.Under(panel.Knob(R::Balance, 0, {241, 25}), "Input Balance", 16);
    panel.Meter(R::Meter, 0, "VUROW_F15_99", {585, 32}, false);
    panel.Meter(R::Meter, 1, "VUROW_F15_99", {585, 39}, false);
    panel.Caption({585, 16, 99, 13}, "Input");
    panel.Caption({686, 30, 12, 9}, "L");
    panel.Caption({686, 37, 12, 9}, "R");
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& StClockFreeInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_STCLKFREE_INPUT_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, true);
    panel.Title({453, 52, 320, 30});
    // The heights are swapped against the output panel: light 0 is at y 64 and light 1 at 10,
    // where StClockFreeLayout has 10 and 64.
    panel.Led(R::ChannelLight, 0, "LEDSTRIP_B8G_10", {103, 64});
    panel.Led(R::ChannelLight, 1, "LEDSTRIP_B8G_10", {293, 10});
    for (uint32_t i = 0; i < 8; ++i)
      panel.Led(R::RunningLight, i, "LEDSTRIP_B8BG_22", {453 + 30 * static_cast<int>(i), 28});
    panel.Caption({453, 14, 232, 13}, "DSP rate");
    panel.Under(panel.Knob(R::Volume, 0, {130, 26}), "Chan 1", 10, 0, 12);
    panel.Under(panel.Knob(R::Volume, 1, {243, 26}), "Chan 2", 10, 0, 12);
    panel.Meter(R::Meter, 0, "VUROW_F15_99", {326, 32}, false);
    panel.Meter(R::Meter, 1, "VUROW_F15_99", {326, 39}, false);
    panel.Caption({326, 16, 99, 13}, "Input");
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& QuadMuseInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_QUADMUSE_INPUT_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, true);
    panel.Title({450, 52, 320, 30});
    for (uint32_t i = 0; i < 8; ++i)
      panel.Led(R::RunningLight, i, "LEDSTRIP_B8BG_22", {450 + 30 * static_cast<int>(i), 29});
    panel.Caption({450, 15, 232, 13}, "DSP rate");
    panel.Under(panel.Knob(R::Volume, 0, {68, 25}), "Volume 1");
    panel.Under(panel.Knob(R::Balance, 0, {184, 25}), "Balance 1");
    panel.Under(panel.Knob(R::Volume, 1, {260, 25}), "Volume 2");
    panel.Under(panel.Knob(R::Balance, 1, {376, 25}), "Balance 2");
    const int meters[] = {135, 144, 327, 336};
    for (uint32_t k = 0; k < 4; ++k) panel.Meter(R::Meter, k, "VUROW_F15_VERT_66", {meters[k], 9}, true);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& QuadClockFreeInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_QUADCLKFREE_INPUT_BACK_BMP", "RGN_MAS_STMUSE", 4, 2, true);
    // One line across the foot, clear of the fourth knob's caption: two would reach the plate's edges.
    panel.Title({478, 56, 302, 22});
    // The same four columns as on the quad output panel with the two heights swapped: 10, 64, 64,
    // 10 in place of 64, 10, 10, 64.
    const QPoint lights[] = {{61, 10}, {254, 64}, {282, 64}, {475, 10}};
    for (uint32_t k = 0; k < 4; ++k) panel.Led(R::ChannelLight, k, "LEDSTRIP_B8G_10", lights[k]);
    for (uint32_t i = 0; i < 6; ++i)
      panel.Led(R::RunningLight, i, "LEDSTRIP_B8BG_22", {512 + 30 * static_cast<int>(i), 15});
    panel.Caption({512, 38, 172, 13}, "DSP rate");
    const int knobs[] = {89, 202, 311, 424};
    for (uint32_t k = 0; k < 4; ++k)
      panel.Under(panel.Knob(R::Volume, k, {knobs[k], 25}), "Chan " + Number(k), 10, 0, 12);
    const int meters[] = {154, 163, 376, 385};
    for (uint32_t k = 0; k < 4; ++k) panel.Meter(R::Meter, k, "VUROW_F15_VERT_66", {meters[k], 9}, true);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& OctoClockFreeInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_OCTOCLKFREE_INPUT_BACK_BMP", "RGN_MAS_OCTOCLKFREE", 4, 3, true);
    panel.Title({640, 40, 140, 44});
    // The strips stand exactly where the output panel has them, but with no head in front they
    // start at place 0, so channel 2 holds places 6, 7 and 8 here.
    WideStrips(panel, {105, 9}, {101, 105}, 60, 7);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& SixteenClockFreeInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_16CLKFREE_INPUT_BACK_BMP", "RGN_MAS_OCTOCLKFREE", 4, 3, true);
    panel.Title({640, 40, 140, 44});
    PairedStrips(panel, 101, 9, 94, 105, 59, 7);
    return panel.Done();
  }();
  return layout;
}

const MASTER_PANEL_LAYOUT& ThirtyTwoClockFreeInputLayout() {
  static const MASTER_PANEL_LAYOUT layout = [] {
    Builder panel("MAS_32CLKFREE_INPUT_BACK_BMP", "RGN_MAS_32CLKFREE", 4, 4, true);
    panel.Title({580, 80, 200, 48});
    // Strips, all-channel keys and legend use the output panel's coordinates; a change to one
    // panel's numbers has to be repeated in the other to keep them alike.
    NarrowStrips(panel, 11, 36, 49);
    AllKeys(panel, 61, 135, 36);
    ThreeLightLegend(panel, 11);
    return panel.Done();
  }();
  return layout;
}

}  // namespace kd::panels
