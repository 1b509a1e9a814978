#include "gui/skin/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace kd::skin {
namespace {

using std::string_view;

bool StartsWith(string_view text, string_view head) { return text.substr(0, head.size()) == head; }
bool EndsWith(string_view text, string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool Contains(string_view text, string_view part) { return text.find(part) != string_view::npos; }

std::vector<string_view> Words(string_view name) {
  std::vector<string_view> words;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('_', start), name.size());
    if (end > start) words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::optional<int> Number(string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The trailing number of a name ("KNOBSTRIP_D20_27" -> 27).
std::optional<int> LastNumber(const std::vector<string_view>& words) {
  if (words.empty()) return std::nullopt;
  return Number(words.back());
}

// The first colour word of a name, also inside a style word ("BLUE6", "B8FR", "V18G").
QColor ColourOf(const std::vector<string_view>& words) {
  for (string_view word : words) {
    if (auto colour = NamedColour(word)) return *colour;
  }
  for (string_view word : words) {
    for (string_view colour : {"LBLUE", "BLUE", "RED", "GREEN", "YELLOW", "ORANGE", "PINK"}) {
      if (StartsWith(word, colour)) return *NamedColour(colour);
    }
  }
  return {};
}

// The colour letters after a style's number ("B8BG" -> BG, "V18G" -> G, "B8FR" -> R).
QColor StyleColour(string_view style) {
  const size_t digits = style.find_first_of("0123456789");
  if (digits == string_view::npos) return {};
  const size_t letters = style.find_first_not_of("0123456789", digits);
  if (letters == string_view::npos) return {};
  const string_view tail = style.substr(letters);
  if (auto colour = NamedColour(tail)) return *colour;
  if (auto colour = NamedColour(tail.substr(tail.size() - 1))) return *colour;
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// Panels: the module each background, thumbnail and outline belongs to.

struct PanelRow {
  string_view key;  // the module's part of the resource name
  ModuleFamily family;
  int columns, rows;  // grid cells of its own panel
  string_view title;
};

using F = ModuleFamily;
constexpr std::array kPanels{
    PanelRow{"OVERDRIVE1", F::Drive, 1, 1, "Overdrive Mk1"},
    PanelRow{"OVERDRIVE2", F::Drive, 1, 4, "Overdrive Mk2"},
    PanelRow{"OVERDRIVE3", F::Drive, 1, 4, "RivizIdavu"},
    PanelRow{"ZIZORURU1", F::Drive, 1, 4, "ZizOruru Mk1"},
    PanelRow{"ZIZORURU2", F::Drive, 1, 4, "ZizOruru Mk2"},
    PanelRow{"BLACKFUZZ1", F::Drive, 1, 4, "Davov Izev Mk1"},
    PanelRow{"BLACKFUZZ2", F::Drive, 1, 4, "Davov Izev Mk2"},
    PanelRow{"PINKFUZZ1", F::Drive, 1, 4, "Rova Zidu"},
    PanelRow{"SASQUATCH", F::Drive, 1, 4, "Ruvorazar Orovavedir"},
    PanelRow{"ASYMCLIP", F::Drive, 1, 1, "Asymmetrical Clip"},
    PanelRow{"ASYMGAIN", F::Drive, 1, 1, "Asymmetrical Gain"},
    PanelRow{"ASYMSAT", F::Drive, 1, 1, "Asymmetrical Saturation"},
    PanelRow{"BITQUANTIZE", F::Drive, 1, 1, "Bit Quantization"},
    PanelRow{"DCOFFSET", F::Drive, 1, 1, "DC Offset"},
    PanelRow{"HARDCLIP", F::Drive, 1, 1, "Hard Clip"},
    PanelRow{"INFLIMITER", F::Drive, 1, 1, "Infinite Limiter"},
    PanelRow{"SOFTCLIP1", F::Drive, 1, 1, "Soft Clip Mk1"},
    PanelRow{"SOFTCLIP2", F::Drive, 1, 1, "Soft Clip Mk2"},
    PanelRow{"FULLRECTIFIER", F::Drive, 1, 1, "Full-wave Rectifier"},
    PanelRow{"HALFRECTIFIER", F::Drive, 1, 1, "Half-wave Rectifier"},
    PanelRow{"DUROVUVAZE1", F::Drive, 2, 1, "DuroVuvaze"},
    PanelRow{"RADIDORIDU1", F::Drive, 2, 1, "RadiDoridu"},
    PanelRow{"RADIDORIDU2", F::Drive, 2, 1, "Radidoridu Mk2"},
    PanelRow{"DELAY", F::Effects, 1, 1, "Delay"},
    PanelRow{"LONGDELAY", F::Effects, 1, 1, "Long Delay"},
    PanelRow{"DUBDELAY", F::Effects, 2, 1, "Dub Delay"},
    PanelRow{"PINGPONGDELAY", F::Effects, 2, 1, "Ping-Pong Stereo Delay"},
    PanelRow{"RINGMODULATOR", F::Effects, 1, 1, "Ring Modulator"},
    PanelRow{"AMPMODULATOR", F::Effects, 1, 1, "Amplitude Modulator"},
    PanelRow{"SPECINVERT", F::Effects, 1, 1, "Spectrum Inverter"},
    PanelRow{"AMPINVERT", F::Effects, 1, 1, "Amplitude Inverter"},
    PanelRow{"EQUALIZER3", F::Filters, 1, 1, "3-Band Equalizer"},
    PanelRow{"RC_HIPASS12", F::Filters, 1, 1, "RC Hipass 12"},
    PanelRow{"RC_LOWPASS24", F::Filters, 1, 1, "RC Lowpass 24"},
    PanelRow{"CROSSOVER2LR3", F::Filters, 1, 1, "2-Band Crossover"},
    PanelRow{"CROSSOVER3LR3", F::Filters, 1, 1, "3-Band Crossover"},
    PanelRow{"CROSSOVER4LR3", F::Filters, 1, 1, "4-Band Crossover"},
    PanelRow{"CROSSOVER_2LR3", F::Filters, 1, 1, "2-Band Crossover"},
    PanelRow{"STEREO_BALANCE", F::Filters, 1, 1, "Stereo Balance"},
    PanelRow{"STEREO_PAN", F::Filters, 1, 1, "Stereo Pan"},
    PanelRow{"PSEUDO_STEREO", F::Filters, 1, 1, "Haas Pseudo-Stereo"},
    PanelRow{"CONVERT_LRMS", F::Filters, 1, 1, "L/R to M/S Converter"},
    PanelRow{"CONVERT_MSLR", F::Filters, 1, 1, "M/S to L/R Converter"},
    PanelRow{"DCBLOCKER", F::Filters, 1, 1, "DC Blocker"},
    PanelRow{"PHASE_INVERTER", F::Filters, 1, 1, "Phase Inverter"},
    PanelRow{"CAMOGAIN_1", F::Mixing, 1, 1, "VidaGain x1"},
    PanelRow{"CAMOMUTE_1", F::Mixing, 1, 1, "VidaMute x1"},
    PanelRow{"CAMOMIXER_4", F::Mixing, 2, 1, "VidaMixer x4"},
    PanelRow{"CAMOMIXER_8", F::Mixing, 3, 1, "VidaMixer x8"},
    PanelRow{"CAMOMIXER_16", F::Mixing, 4, 1, "VidaMixer x16"},
    PanelRow{"CAMOMIXER_32", F::Mixing, 4, 2, "VidaMixer x32"},
    PanelRow{"KONSOLE_16", F::Mixing, 4, 10, "Z-Uvaver Console x16"},
    PanelRow{"CROSS_FADER", F::Mixing, 1, 2, "Cross-Fader"},
    PanelRow{"FADER_CROSS", F::Mixing, 1, 2, "Fader-Cross"},
    PanelRow{"AVERAGER_NTO1", F::Mixing, 1, 1, "N to 1 Averager"},
    PanelRow{"2WAY_SWITCH", F::Mixing, 1, 1, "2-Way Switch"},
    PanelRow{"4WAY_SWITCH", F::Mixing, 2, 1, "4-Way Switch"},
    PanelRow{"8WAY_SWITCH", F::Mixing, 4, 2, "8-Way Switch"},
    PanelRow{"16WAY_SWITCH", F::Mixing, 4, 2, "16-Way Switch"},
    PanelRow{"8TO1_SWITCH", F::Mixing, 4, 2, "8 to 1 Switch"},
    PanelRow{"16TO1_SWITCH", F::Mixing, 4, 2, "16 to 1 Switch"},
    PanelRow{"SWITCH2", F::Mixing, 1, 1, "2-Way Switch"},
    PanelRow{"SWITCH4", F::Mixing, 2, 1, "4-Way Switch"},
    PanelRow{"SWITCH8", F::Mixing, 4, 2, "8-Way Switch"},
    PanelRow{"MATRIX_1X4", F::Mixing, 1, 2, "1x4 Matrix Mixer"},
    PanelRow{"MATRIX_1X8", F::Mixing, 2, 2, "1x8 Matrix Mixer"},
    PanelRow{"MATRIX_1X16", F::Mixing, 2, 2, "1x16 Matrix Mixer"},
    PanelRow{"MATRIX_4X4", F::Mixing, 1, 5, "4x4 Matrix Mixer"},
    PanelRow{"MATRIX_8X8", F::Mixing, 2, 9, "8x8 Matrix Mixer"},
    PanelRow{"MATRIX_16X16", F::Mixing, 2, 9, "16x16 Matrix Mixer"},
    PanelRow{"ROUTER_1X4", F::Mixing, 1, 2, "1x4 Matrix Router"},
    PanelRow{"ROUTER_1X8", F::Mixing, 2, 2, "1x8 Matrix Router"},
    PanelRow{"ROUTER_1X16", F::Mixing, 2, 2, "1x16 Matrix Router"},
    PanelRow{"ROUTER_4X1", F::Mixing, 1, 2, "4x1 Matrix Router"},
    PanelRow{"ROUTER_8X1", F::Mixing, 2, 2, "8x1 Matrix Router"},
    PanelRow{"ROUTER_16X1", F::Mixing, 2, 2, "16x1 Matrix Router"},
    PanelRow{"ROUTER_4X4", F::Mixing, 1, 5, "4x4 Matrix Router"},
    PanelRow{"ROUTER_8X8", F::Mixing, 2, 9, "8x8 Matrix Router"},
    PanelRow{"ROUTER_16X16", F::Mixing, 2, 9, "16x16 Matrix Router"},
    PanelRow{"PEAK_METER", F::Meters, 1, 1, "Peak Meter"},
    PanelRow{"PHASE_METER", F::Meters, 1, 1, "Phase Correlation Meter"},
    PanelRow{"PRESENCE_METER", F::Meters, 1, 1, "Presence Meter"},
    PanelRow{"BEAT_METER", F::Meters, 1, 2, "Beat Meter"},
    PanelRow{"BPM_METER", F::Meters, 1, 2, "BPM Meter"},
    PanelRow{"LATENCY_REPORT", F::Meters, 1, 1, "Latency Report"},
    PanelRow{"ROUNDTRIP_IN", F::Meters, 1, 1, "Round-Trip In"},
    PanelRow{"ROUNDTRIP_OUT", F::Meters, 1, 1, "Round-Trip Out"},
    PanelRow{"WHITEGEN", F::Sources, 1, 1, "White Noise WNG1"},
    PanelRow{"PINKGEN", F::Sources, 1, 1, "Pink Noise PNG1"},
    PanelRow{"BROWNGEN", F::Sources, 1, 1, "Brown Noise BNG1"},
    PanelRow{"SINTESTGEN1", F::Sources, 1, 1, "Sin Test-Gen Mk1"},
    PanelRow{"SINTESTGEN2", F::Sources, 1, 1, "Sin Test-Gen Mk2"},
    PanelRow{"RMC_KNOB1", F::Remote, 1, 1, "Remote Knob x1"},
    PanelRow{"RMC_KNOB4", F::Remote, 2, 2, "Remote Knob x4"},
    PanelRow{"RMC_SWITCH1", F::Remote, 1, 1, "Remote Switch x1"},
    PanelRow{"RMC_SWITCH4", F::Remote, 2, 2, "Remote Switch x4"},
    PanelRow{"RMC_FADER2", F::Remote, 1, 5, "Remote Fader x2"},
    PanelRow{"RMC_LCD1", F::Remote, 1, 1, "Remote Display"},
    PanelRow{"RMC_PRESETS1", F::Remote, 2, 1, "Remote Presets"},
    PanelRow{"RMC_XYPAD1", F::Remote, 1, 5, "X/Y Control Pad Mk1"},
    PanelRow{"RMC_XYPAD2", F::Remote, 2, 9, "X/Y Control Pad Mk2"},
    PanelRow{"ROVUDUZ-MTS1", F::Remote, 2, 2, "Rovuduz MTS"},
    PanelRow{"ROVUDUZ_MTS1", F::Remote, 2, 2, "Rovuduz MTS"},
    PanelRow{"RBC_LFO", F::Remote, 2, 1, "Automation LFO"},
    PanelRow{"EXTMIDIGEAR", F::Remote, 4, 2, "External MIDI Gear"},
    PanelRow{"LABEL_X1", F::Masters, 1, 1, ""},
    PanelRow{"LABEL_X2", F::Masters, 2, 1, ""},
    PanelRow{"LABEL_X4", F::Masters, 4, 1, ""},
    PanelRow{"MISSING", F::Masters, 2, 2, "Missing Module"},
    PanelRow{"STRESS_TOOL", F::Masters, 1, 1, "Stress Tool"},
    PanelRow{"DCRETARD", F::Masters, 1, 1, "Manual Delay-Compensation"},
    PanelRow{"NDCRETARD", F::Masters, 1, 1, "Non-Compensated Delay"},
    PanelRow{"STMUSE", F::Masters, 4, 2, "Stereo Master"},
    PanelRow{"STCLKFREE", F::Masters, 4, 2, "Dual-Channel Clock-Free Master"},
    PanelRow{"QUADMUSE", F::Masters, 4, 2, "Dual-Stereo Master"},
    PanelRow{"QUADCLKFREE", F::Masters, 4, 2, "Quad-Channel Clock-Free Master"},
    PanelRow{"OCTOMUSE", F::Masters, 4, 4, "Octo-Channel Master"},
    PanelRow{"OCTOCLKFREE", F::Masters, 4, 3, "Octo-Channel Clock-Free Master"},
    PanelRow{"16MUSE", F::Masters, 4, 4, "16-Channel Master"},
    PanelRow{"16CLKFREE", F::Masters, 4, 3, "16-Channel Clock-Free Master"},
    PanelRow{"32MUSE", F::Masters, 4, 5, "32-Channel Master"},
    PanelRow{"32CLKFREE", F::Masters, 4, 4, "32-Channel Clock-Free Master"},
    PanelRow{"PPLACE", F::Masters, 4, 2, "Master"},
    PanelRow{"BLANK", F::Mixing, 2, 2, "Blank Wrapper"},
    PanelRow{"BLANK_HALF", F::Mixing, 2, 2, "Blank Wrapper"},
    PanelRow{"BLANK_MINI", F::Mixing, 1, 1, ""},
    PanelRow{"FADERS_6", F::Mixing, 2, 6, "Fader-Box x6"},
    PanelRow{"FADERS_12", F::Mixing, 4, 6, "Fader-Box x12"},
    PanelRow{"POPUP_COMPACT", F::Mixing, 2, 1, "PopupDesign"},
    PanelRow{"POPUP_X4", F::Mixing, 2, 2, "PopupDesign x4"},
    PanelRow{"POPUP_X8", F::Mixing, 4, 2, "PopupDesign x8"},
};

// The module part of a panel name: "MOD_DUBDELAY_BACK_BMP" -> "DUBDELAY", "RGN_WRAP_FADERS_6" -> "FADERS_6".
string_view PanelKey(string_view name) {
  for (string_view head : {"LCD_MOD_", "RGN_MOD_", "RGN_MAS_", "RGN_RMC_", "RGN_WRAP_POTS_", "RGN_WRAP_",
                           "MOD_", "MAS_", "WRAP_POTS_", "WRAP_"}) {
    if (StartsWith(name, head)) {
      name.remove_prefix(head.size());
      break;
    }
  }
  for (string_view tail :
       {"_INPUT_BACK_BMP", "_BACK2_BMP", "_BACK_BMP", "_SMALL_BMP_ALT", "_SMALL_BMP", "_BMP"}) {
    if (EndsWith(name, tail)) {
      name.remove_suffix(tail.size());
      break;
    }
  }
  return name;
}

const PanelRow* FindPanel(string_view name) {
  if (StartsWith(name, "RGN_RMC_")) {
    const string_view key = name.substr(8);
    for (const PanelRow& row : kPanels) {
      if (row.key.size() == key.size() + 4 && EndsWith(row.key, key) && StartsWith(row.key, "RMC_"))
        return &row;
    }
  }
  const string_view key = PanelKey(name);
  for (const PanelRow& row : kPanels) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// The knob racks: colour word and size word ("HALF", "7U", ...) in the name.
std::optional<QSize> RackCells(string_view size_word) {
  if (size_word == "HALF") return QSize(2, 2);
  if (size_word.size() >= 2 && size_word.back() == 'U') {
    if (auto units = Number(size_word.substr(0, size_word.size() - 1)); units && *units >= 1 && *units <= 7)
      return QSize(4, 2 * *units);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Buttons.

struct ButtonRow {
  string_view name;  // the whole name, or a head that ends with '_'
  int width, height, frames;
  string_view icon;
};
// Strip geometry the panels fix (frame width x frame height, frame count); the icon a key shows.
constexpr std::array kButtons{
    ButtonRow{"BTNROW_A20_EJECT_DS_20", 20, 20, 2, "EJECT"},
    ButtonRow{"BTNROW_A20_EJECT_G_20", 20, 20, 2, "EJECT"},
    ButtonRow{"BTNROW_A20_LOOP_DS_21", 28, 21, 2, "LOOP"},
    ButtonRow{"BTNROW_A20_PLAY_DS_21", 28, 21, 2, "PLAY"},
    ButtonRow{"BTNROW_A20_STOP_DS_21", 28, 21, 2, "STOP"},
    ButtonRow{"BTNROW_ALL_NOTES_OFF", 64, 18, 2, "text:ALL NOTES OFF"},
    ButtonRow{"BTNROW_B8FG_32", 32, 32, 2, "LIGHT"},
    ButtonRow{"BTNROW_B8FR_32", 32, 32, 2, "LIGHT"},
    ButtonRow{"BTNROW_BIGPAD_", 99, 99, 2, "PAD"},
    ButtonRow{"BTNROW_D1P_FFORWARD_28", 44, 28, 2, "FFORWARD"},
    ButtonRow{"BTNROW_D1P_PAUSE_28", 44, 28, 2, "STOP"},
    ButtonRow{"BTNROW_D1P_PLAY_28", 44, 28, 2, "PLAY"},
    ButtonRow{"BTNROW_D1P_RESET_28", 44, 28, 2, "START"},
    ButtonRow{"BTNROW_D1P_REWIND_28", 44, 28, 2, "REWIND"},
    ButtonRow{"BTNROW_D20_DOWN_10", 15, 10, 2, "DOWN"},
    ButtonRow{"BTNROW_D20_UP_11", 15, 11, 2, "UP"},
    ButtonRow{"BTNROW_D20_LARROW_16", 16, 16, 2, "LEFT"},
    ButtonRow{"BTNROW_D20_RARROW_16", 16, 16, 2, "RIGHT"},
    ButtonRow{"BTNROW_D20_LARROW_19", 20, 19, 2, "LEFT"},
    ButtonRow{"BTNROW_D20_RARROW_19", 20, 19, 2, "RIGHT"},
    ButtonRow{"BTNROW_D20_LED_13", 20, 13, 2, "LED"},
    ButtonRow{"BTNROW_D20_LED_19", 25, 19, 2, "LED"},
    ButtonRow{"BTNROW_D20_LED_BAR_19", 25, 19, 2, "led:BAR"},
    ButtonRow{"BTNROW_D20_LED_BEAT_19", 25, 19, 2, "led:BEAT"},
    ButtonRow{"BTNROW_D20_LED_SUB_19", 25, 19, 2, "led:SUB"},
    ButtonRow{"BTNROW_D20_LED_", 25, 19, 2, "led:"},  // bank letters A..J and digits 0..9
    ButtonRow{"BTNROW_D20_PLUS_19", 20, 19, 2, "PLUS"},
    ButtonRow{"BTNROW_D20_POWER_46", 46, 46, 2, "POWER"},
    ButtonRow{"BTNROW_D20_SNAPSHOT_19", 20, 19, 2, "SNAPSHOT"},
    ButtonRow{"BTNROW_DOW_SQUARE_BLUE_20", 20, 20, 2, "SQUARE"},
    ButtonRow{"BTNROW_DOW_SQUARE_BLUE_41", 41, 41, 2, "SQUARE"},
    ButtonRow{"BTNROW_E1_2POS_SELECTOR_20", 30, 20, 2, "SELECTOR"},
    ButtonRow{"BTNROW_LCD_LOAD_LBLUE_13", 36, 13, 2, "lcd:LOAD"},
    ButtonRow{"BTNROW_M8_CUT_41", 41, 41, 2, "CUT"},
    ButtonRow{"BTNROW_M8_REC_41", 41, 41, 2, "REC"},
    ButtonRow{"BTNROW_METRONOME_ENABLE_25", 60, 25, 2, "METRONOME"},
    ButtonRow{"BTNROW_MLC_END_22", 20, 22, 3, "END"},
    ButtonRow{"BTNROW_MLC_FFORWARD_22", 20, 22, 3, "FFORWARD"},
    ButtonRow{"BTNROW_MLC_FREWIND_22", 20, 22, 3, "REWIND"},
    ButtonRow{"BTNROW_MLC_LARROW_25", 20, 22, 2, "LEFT"},
    ButtonRow{"BTNROW_MLC_RARROW_25", 20, 22, 2, "RIGHT"},
    ButtonRow{"BTNROW_MLC_NUDGE_LEFT_22", 22, 22, 3, "NUDGE_LEFT"},
    ButtonRow{"BTNROW_MLC_NUDGE_RIGHT_22", 22, 22, 3, "NUDGE_RIGHT"},
    ButtonRow{"BTNROW_MLC_PAUSE_22", 20, 22, 3, "PAUSE"},
    ButtonRow{"BTNROW_MLC_PIN_19", 23, 19, 2, "PIN"},
    ButtonRow{"BTNROW_MLC_PLAY_22", 20, 22, 3, "PLAY"},
    ButtonRow{"BTNROW_MLC_POWER_26", 25, 26, 2, "POWER"},
    ButtonRow{"BTNROW_MLC_START_22", 20, 22, 3, "START"},
    ButtonRow{"BTNROW_MLC_SYNC_TO_PUSH_22", 22, 22, 3, "text:SYNC"},
    ButtonRow{"BTNROW_MLC_TEMPO_MININUS_11", 16, 11, 3, "MINUS"},
    ButtonRow{"BTNROW_MLC_TEMPO_MINIPLUS_11", 16, 11, 3, "PLUS"},
    ButtonRow{"BTNROW_MLC_TEMPO_MINUS_11", 16, 11, 3, "MINUS"},
    ButtonRow{"BTNROW_MLC_TEMPO_PLUS_11", 16, 11, 3, "PLUS"},
    ButtonRow{"BTNROW_MLC_TEMPO_TAP_22", 28, 22, 3, "text:TAP"},
    ButtonRow{"BTNROW_MLC_VPUSH_MINUS_22", 20, 22, 3, "MINUS"},
    ButtonRow{"BTNROW_MLC_VPUSH_PLUS_22", 20, 22, 3, "PLUS"},
    ButtonRow{"BTNROW_MOD_FULLRECTIFIER", 60, 30, 2, "FULLWAVE"},
    ButtonRow{"BTNROW_MOD_HALFRECTIFIER", 60, 30, 2, "HALFWAVE"},
    ButtonRow{"BTNROW_POPUP_ASSIGN", 70, 18, 2, "lcd:ASSIGN"},
    ButtonRow{"BTNROW_POPUP_COMPACT", 40, 16, 2, "lcd:EDIT"},
    ButtonRow{"BTNROW_POPUP_X4", 40, 16, 2, "lcd:EDIT"},
    ButtonRow{"BTNROW_POPUP_X8", 40, 16, 2, "lcd:EDIT"},
    ButtonRow{"BTNROW_S20_AFL_18", 20, 18, 2, "text:AFL"},
    ButtonRow{"BTNROW_S20_EQ_18", 20, 18, 2, "text:EQ"},
    ButtonRow{"BTNROW_S20_MUTE_14", 20, 14, 2, "text:M"},
    ButtonRow{"BTNROW_S20_PFL_18", 20, 18, 2, "text:PFL"},
    ButtonRow{"BTNROW_S20_PLASTIC_RED2_14", 20, 14, 2, "LIGHT"},
    ButtonRow{"BTNROW_S20_PLASTIC_RED_14", 20, 14, 2, "LIGHT"},
    ButtonRow{"BTNROW_S20_SOLO_14", 20, 14, 2, "text:S"},
    ButtonRow{"BTNROW_V18_MINUS_23", 23, 23, 2, "MINUS"},
    ButtonRow{"BTNROW_V18_PLUS_23", 23, 23, 2, "PLUS"},
    ButtonRow{"BTNROW_V18_PLAY_23", 37, 23, 2, "PLAY"},
    ButtonRow{"BTNROW_V18_REWIND_23", 37, 23, 2, "REWIND"},
    ButtonRow{"BTNROW_V18_STOP_23", 37, 23, 2, "STOP"},
    ButtonRow{"BTNROW_V18_SMPOT_12", 14, 12, 2, "LIGHT"},
    ButtonRow{"BTNROW_V18_SMPOT_13", 14, 13, 2, "LIGHT"},
    ButtonRow{"BTNROW_WRAPTHIN_OPT_15", 15, 15, 2, "text:..."},
};

// The colour a button lights in: the name's colour, else what its function suggests.
QColor ButtonLight(string_view name, const std::vector<string_view>& words, string_view icon) {
  if (QColor named = ColourOf(words); named.isValid() && !StartsWith(name, "BTNROW_DOW_")) return named;
  if (words.size() > 1) {
    if (QColor style = StyleColour(words[1]); style.isValid() && StartsWith(words[1], "B8")) return style;
  }
  if (icon == "REC" || icon == "CUT" || Contains(name, "PLASTIC_RED")) return *NamedColour("RED");
  if (icon == "PLAY" || icon == "POWER") return *NamedColour("GREEN");
  if (icon == "SQUARE") return *NamedColour("LBLUE");
  if (icon == "text:S" || icon == "text:PFL" || icon == "text:AFL") return *NamedColour("YELLOW");
  if (icon == "text:M" || icon == "LED" || StartsWith(icon, "led:") || icon == "LIGHT")
    return *NamedColour("RED");
  if (StartsWith(icon, "lcd:")) return *NamedColour("LBLUE");
  return *NamedColour("LBLUE");
}

std::optional<Art> DescribeButton(string_view name, const std::vector<string_view>& words) {
  const ButtonRow* found = nullptr;
  for (const ButtonRow& row : kButtons) {
    const bool head = row.name.back() == '_';
    if ((head && StartsWith(name, row.name)) || row.name == name) {
      found = &row;
      if (!head) break;
    }
  }
  // The assign keys carry their number after the name.
  if (!found && StartsWith(name, "BTNROW_POPUP_ASSIGN")) {
    const auto digit = Number(name.substr(19));
    if (!digit || *digit < 1 || *digit > 8) return std::nullopt;
    for (const ButtonRow& row : kButtons) {
      if (row.name == "BTNROW_POPUP_ASSIGN") found = &row;
    }
  }
  if (!found) return std::nullopt;
  Art art;
  art.kind = Kind::ButtonStrip;
  art.frames = found->frames;
  art.size = QSize(found->width * found->frames, found->height);
  std::string icon(found->icon);
  if (icon == "led:") {  // "BTNROW_D20_LED_A_19": the letter or digit between the style and the size
    if (words.size() != 5 || words[3].size() != 1 ||
        !((words[3][0] >= 'A' && words[3][0] <= 'J') || (words[3][0] >= '0' && words[3][0] <= '9')))
      return std::nullopt;
    icon += words[3];
  }
  if (StartsWith(name, "BTNROW_POPUP_ASSIGN") && name.size() > 19) icon += " " + std::string(name.substr(19));
  art.word = icon;
  art.colour = ButtonLight(name, words, found->icon);
  return art;
}

// ---------------------------------------------------------------------------------------------------------
// Other one-off pieces.

struct PieceRow {
  string_view name;
  Kind kind;
  int width, height, frames;
  string_view word;
};
constexpr std::array kPieces{
    PieceRow{"BMP_DLG_MONITOR_BACK", Kind::Plate, 258, 190, 1, "window:monitor"},
    PieceRow{"BMP_DLG_PRESETS_BACK", Kind::Plate, 258, 75, 1, "window:presets"},
    PieceRow{"BMP_DLG_RECORDER_BACK", Kind::Plate, 306, 111, 1, "window:recorder"},
    PieceRow{"DLG_METRONOME_BACK_BMP", Kind::Plate, 78, 232, 1, "Metronome"},
    PieceRow{"BMP_MLC_BAR_BGND", Kind::Plate, 800, 40, 1, "strip:bar"},
    PieceRow{"BMP_MLC_TRANSPORT_BGND", Kind::Plate, 600, 40, 1, "strip:group"},
    PieceRow{"BMP_MLC_CAPTION_CPU", Kind::Picture, 42, 14, 1, "caption:CPU"},
    PieceRow{"BMP_MLC_CAPTION_TIME", Kind::Picture, 42, 14, 1, "caption:TIME"},
    PieceRow{"BMP_PATCHBAY_LOGO", Kind::Picture, 256, 256, 1, "logo"},
    PieceRow{"BMP_PATCHBAY_LOCK", Kind::Picture, 64, 64, 1, "lock"},
    PieceRow{"BMP_PATCHBAY_FONT_1", Kind::Picture, 256, 256, 1, "font:1"},
    PieceRow{"BMP_PATCHBAY_FONT_2", Kind::Picture, 256, 256, 1, "font:2"},
    PieceRow{"TGA_PATCH_OBJECT", Kind::Picture, 256, 256, 1, "atlas:1"},
    PieceRow{"TGA_PATCH_OBJECT_ALT", Kind::Picture, 256, 256, 1, "atlas:2"},
    PieceRow{"BMP_SPLASH_SCREEN_1", Kind::Picture, 380, 380, 1, "splash"},
    PieceRow{"BMP_VIRTUAL_KBD_BACK_LEFT", Kind::Picture, 77, 128, 1, "kbd:left"},
    PieceRow{"BMP_VIRTUAL_KBD_BACK_RIGHT", Kind::Picture, 24, 128, 1, "kbd:right"},
    PieceRow{"BMP_VIRTUAL_KBD_KEYS_OFF", Kind::Picture, 280, 128, 1, "kbd:off"},
    PieceRow{"BMP_VIRTUAL_KBD_KEYS_ON", Kind::Picture, 280, 128, 1, "kbd:on"},
    PieceRow{"BMP_VIRTUAL_KBD_SHARPS_ON", Kind::Picture, 120, 80, 1, "kbd:sharps"},
    PieceRow{"BMP_VIRTUAL_KBD_KEYS_MASK", Kind::Picture, 280, 128, 1, "kbd:mask"},
    PieceRow{"FIRST_LAUNCH_HEADER_BMP", Kind::Picture, 350, 100, 1, "header:Welcome"},
    PieceRow{"FIRST_LAUNCH_AUTO_BMP", Kind::Picture, 100, 100, 1, "choice:AUTO"},
    PieceRow{"FIRST_LAUNCH_DEFAULT_BMP", Kind::Picture, 100, 100, 1, "choice:DEFAULT"},
    PieceRow{"FIRST_LAUNCH_DEFAULT2_BMP", Kind::Picture, 100, 100, 1, "choice:LIVE"},
    PieceRow{"FIRST_LAUNCH_DEFAULT3_BMP", Kind::Picture, 100, 100, 1, "choice:STUDIO"},
    PieceRow{"FIRST_LAUNCH_WIZARD_BMP", Kind::Picture, 100, 100, 1, "choice:WIZARD"},
    PieceRow{"DISPATCH_MBACK_HALF", Kind::Plate, 248, 100, 1, ""},
    PieceRow{"DISPATCH_MBACK_FULL", Kind::Plate, 248, 200, 1, ""},
    PieceRow{"DISPATCH_MBACK_NOPIX", Kind::Plate, 248, 100, 1, "No preview"},
    PieceRow{"DISPATCH_MBACK_VST", Kind::Plate, 248, 100, 1, "VST"},
    PieceRow{"DISPATCH_MBACK_VST_ALT", Kind::Plate, 248, 100, 1, "VST"},
    PieceRow{"DISPATCH_SCREENS_OFF", Kind::ScreenStrip, 40, 312, 9, "off"},
    PieceRow{"SCRSEL_SCREENS_OFF", Kind::ScreenStrip, 9 * 26, 26, 9, "off"},
    PieceRow{"SCRSEL_SCREENS_VERT_OFF", Kind::ScreenStrip, 26, 9 * 26, 9, "off"},
    PieceRow{"SCRSEL_BACK_LC", Kind::Plate, 34, 260, 1, ""},
    PieceRow{"SCRSEL_BACK_LE", Kind::Plate, 34, 260, 1, ""},
    PieceRow{"SCRSEL_BACK_RC", Kind::Plate, 34, 260, 1, ""},
    PieceRow{"SCRSEL_BACK_RE", Kind::Plate, 34, 260, 1, ""},
    PieceRow{"SELECTROW_WAVEFORMS_18", Kind::WaveformStrip, 5 * 26, 18, 5, ""},
    PieceRow{"XYPAD_CURSOR_R_15", Kind::XYCursor, 15, 15, 1, ""},
    PieceRow{"LCD_NONLIT_18", Kind::LcdFace, 61, 18, 1, ""},
    PieceRow{"LCD_DUAL_27", Kind::LcdFace, 88, 27, 1, "backlit:green"},
    PieceRow{"MLC_LCD_X5_16", Kind::LcdFace, 42, 16, 1, "backlit:amber"},
    PieceRow{"MLC_LCD_X6_16", Kind::LcdFace, 48, 16, 1, "backlit:amber"},
    PieceRow{"MLC_LCD_X19_16", Kind::LcdFace, 126, 16, 1, "backlit:amber"},
    PieceRow{"WE_NO_ENGINE_PIX", Kind::EnginePicture, 100, 100, 1, "none"},
    PieceRow{"ICON_MBINFORMATION", Kind::MessageIcon, 32, 32, 1, "information"},
    PieceRow{"ICON_MBQUESTION", Kind::MessageIcon, 32, 32, 1, "question"},
    PieceRow{"ICON_MBWARNING", Kind::MessageIcon, 32, 32, 1, "warning"},
    PieceRow{"ICON_MBERROR", Kind::MessageIcon, 32, 32, 1, "error"},
    PieceRow{"BTN_SWITCH2_ON_BMP", Kind::SelectorStrip, 2 * 93, 26, 2, ""},
    PieceRow{"BTN_SWITCH4_ON_BMP", Kind::SelectorStrip, 4 * 93, 26, 4, ""},
    PieceRow{"BTN_SWITCH8_ON_BMP", Kind::SelectorStrip, 744, 26, 8, ""},
    PieceRow{"BTN_SWITCH16_ON_BMP", Kind::SelectorStrip, 16 * 46, 26, 16, ""},
    PieceRow{"KBDM_KEY_BLANK", Kind::Key, 39, 39, 1, "blank"},
    PieceRow{"KBDM_KEY_BLANK_P", Kind::Key, 39, 39, 1, "blank:pressed"},
    PieceRow{"KBDM_KEY_LEARNING", Kind::Key, 39, 39, 1, "learning"},
    PieceRow{"KBDM_KEY_MAPPED", Kind::Key, 39, 39, 1, "mapped"},
    PieceRow{"KBDM_KEY_MAPPED_P", Kind::Key, 39, 39, 1, "mapped:pressed"},
    PieceRow{"KBDM_KEY_SUBMAP", Kind::Key, 39, 39, 1, "submap"},
    PieceRow{"KBDM_KEY_SUBMAP_P", Kind::Key, 39, 39, 1, "submap:pressed"},
    PieceRow{"KBDM_SPACE_BAR", Kind::Key, 218, 39, 1, "blank"},
    PieceRow{"KBDM_SPACE_BAR_P", Kind::Key, 218, 39, 1, "blank:pressed"},
    PieceRow{"KBDM_SPACE_BAR_M", Kind::Key, 218, 39, 1, "mapped"},
    PieceRow{"KBDM_SPACE_BAR_MP", Kind::Key, 218, 39, 1, "mapped:pressed"},
    PieceRow{"KBDM_SPACE_BAR_S", Kind::Key, 218, 39, 1, "submap"},
    PieceRow{"KBDM_SPACE_BAR_SP", Kind::Key, 218, 39, 1, "submap:pressed"},
    PieceRow{"SIMPLE_FRAME", Kind::Region, 0, 0, 1, ""},
};

// The plug-in editor frame: corners, edges, sides, buttons and the display, in two colours and two cuts.
std::optional<Art> DescribeEditorFrame(const std::vector<string_view>& words) {
  if (words.size() != 2) return std::nullopt;
  const string_view style = words[0];
  if (style != "VSTWRAP1" && style != "VSTWRAP2" && style != "VSTWRAP1B" && style != "VSTWRAP2B" &&
      style != "VSTWRAP2C")
    return std::nullopt;
  struct Part {
    string_view word;
    int width, height;
  };
  // Corners are 197 x 42 (a grid cell); the top and bottom tiles repeat every 10 pixels across, the side
  // tiles every 10 pixels down; captions and boxes are drawn into the header.
  constexpr std::array kParts{
      Part{"UL", 197, 42},    Part{"UR", 197, 42},  Part{"LL", 197, 42},    Part{"LR", 197, 42},
      Part{"UM", 10, 42},     Part{"LM", 10, 42},   Part{"LS", 197, 10},    Part{"RS", 197, 10},
      Part{"BYPASS", 64, 14}, Part{"MUTE", 64, 14}, Part{"HYBRID", 64, 14}, Part{"SEQ", 64, 14},
      Part{"PGM", 80, 42},    Part{"LCD", 188, 42}, Part{"OPT", 60, 42},
  };
  for (const Part& part : kParts) {
    if (part.word != words[1]) continue;
    if (style != "VSTWRAP1" && style != "VSTWRAP2" && part.word.size() != 2) return std::nullopt;
    if ((style == "VSTWRAP1B" || style == "VSTWRAP2B") &&
        (part.word == "UM" || part.word == "LM" || part.word == "LS" || part.word == "RS"))
      return std::nullopt;
    if (style == "VSTWRAP2C" && part.word != "UR") return std::nullopt;  // the thin frame's own corner
    Art art;
    art.kind = Kind::EditorFrame;
    art.size = QSize(part.width, part.height);
    art.word = std::string(part.word);
    // Blue racks (1) and black racks (2), as the embedded blue and black frames use them; the close cut (B)
    // has no middle pieces.
    art.colour = style[7] == '1' ? QColor(0x2c4a7a) : QColor(0x1c1f25);
    return art;
  }
  return std::nullopt;
}

// "BMP_WE_" + class + "_" + family + "_" + number.
std::optional<Art> DescribeEnginePicture(const std::vector<string_view>& words) {
  if (words.size() != 5) return std::nullopt;
  const string_view io = words[2], family = words[3];
  if (io != "NISO" && io != "SISO" && io != "NIMO" && io != "MIMO") return std::nullopt;
  if (family != "MME" && family != "SMME" && family != "DX" && family != "SDX" && family != "ASIO")
    return std::nullopt;
  // The pictures that exist: three of the single-output classes' MME and DirectSound engines, two of the
  // rest, and ASIO only for the classes it drives.
  const bool asio = family == "ASIO";
  if (asio && io != "SISO" && io != "MIMO") return std::nullopt;
  if (io == "NISO" && family != "MME" && family != "DX") return std::nullopt;
  if (io == "SISO" && family != "MME" && family != "DX" && !asio) return std::nullopt;
  const int pictures = (io == "NISO" || io == "SISO") && !asio ? 3 : 2;
  const auto number = Number(words[4]);
  if (!number || *number < 1 || *number > pictures) return std::nullopt;
  Art art;
  art.kind = Kind::EnginePicture;
  art.size = QSize(100, 100);
  art.word = std::string(io) + " " + std::string(family);
  art.number = *number;
  return art;
}

std::optional<Art> DescribeWallpaper(string_view name) {
  constexpr std::array<string_view, 18> kStyles{
      "LIGHT",   "LIGHT_SMALL", "DARK",       "DARK_SMALL", "CARBON",  "HOLES",
      "METRIC",  "ALT_1",       "ALT_2",      "ALT_3",      "ALT_9",   "BRAIN_FISH",
      "CIRCLES", "CIRCLES_2",   "GREEN_OOZE", "MODULAR",    "TEXTURE", "TEXTURE_2"};
  const string_view style = name.substr(std::string_view("BMP_SCR_WALLPAPER_").size());
  for (string_view known : kStyles) {
    if (known == style) {
      Art art;
      art.kind = Kind::Wallpaper;
      art.size = EndsWith(style, "SMALL") ? QSize(32, 32) : QSize(96, 96);
      art.word = std::string(style);
      return art;
    }
  }
  return std::nullopt;
}

std::optional<Art> DescribeKeyboardLayout(string_view name) {
  constexpr std::array<string_view, 5> kLayouts{"ALT_1", "ALT_2", "LAPTOP_1", "STD_EUR_1", "STD_US_1"};
  string_view layout = name.substr(std::string_view("KBDM_LAYOUT_").size());
  const bool mini = EndsWith(layout, "_MINI");
  if (mini) layout.remove_suffix(5);
  for (string_view known : kLayouts) {
    if (known != layout) continue;
    Art art;
    art.kind = Kind::KeyboardLayout;
    const int width = layout == "STD_EUR_1" || layout == "ALT_2" ? 599 : 589;
    art.size = mini ? QSize(300, 100) : QSize(width, 201);  // five rows of 40-pixel keys
    art.word = std::string(layout);
    return art;
  }
  return std::nullopt;
}

// Panels, thumbnails and outlines of modules, masters and wrappers.
std::optional<Art> DescribePanelPiece(string_view name, const std::vector<string_view>& words) {
  Art art;
  art.family = FamilyOf(name);
  const bool small = Contains(name, "_SMALL_BMP");
  const bool region = StartsWith(name, "RGN_");
  const bool display = StartsWith(name, "LCD_MOD_");
  if (StartsWith(name, "WRAP_POTS_") || StartsWith(name, "RGN_WRAP_POTS_")) {
    // "WRAP_POTS_" + colour + size word + "_BACK_BMP" / "_SMALL_BMP"; "RGN_WRAP_POTS_" + size word.
    if (words.size() < 4) return std::nullopt;
    const auto cells = RackCells(words[3]);
    if (region) {
      if (words.size() != 4 || !cells) return std::nullopt;
    } else {
      if (words.size() != 6 || !cells || !NamedColour(words[2])) return std::nullopt;
      art.colour = *NamedColour(words[2]);
    }
    art.family = ModuleFamily::Mixing;
    art.kind = region ? Kind::Region : small ? Kind::Thumbnail : Kind::Plate;
    art.size = QSize(cells->width() * kGridWidth, cells->height() * kGridHeight);
    art.word = "Knob-Rack";
    if (small) art.size = QSize(cells->width() * kThumbnailWidth, cells->height() * kThumbnailHeight);
    return art;
  }
  const PanelRow* panel = FindPanel(name);
  if (!panel) return std::nullopt;
  const bool plate = EndsWith(name, "_BACK_BMP") || EndsWith(name, "_BACK2_BMP");
  if (!plate && !small && !region && !display) return std::nullopt;
  art.kind = region ? Kind::Region : small ? Kind::Thumbnail : display ? Kind::ModuleDisplay : Kind::Plate;
  art.size = QSize(panel->columns * kGridWidth, panel->rows * kGridHeight);
  art.word = std::string(panel->title);
  if (Contains(name, "_INPUT_BACK_BMP")) {
    art.size = QSize(4 * kGridWidth, 2 * kGridHeight);
    art.word += " Input";
  }
  if (small) art.size = QSize(panel->columns * kThumbnailWidth, panel->rows * kThumbnailHeight);
  if (display) art.size = QSize(64, 30);
  art.alternate = EndsWith(name, "_ALT");
  return art;
}

}  // namespace

ModuleFamily FamilyOf(string_view name) {
  if (const PanelRow* panel = FindPanel(name)) return panel->family;
  if (StartsWith(name, "MAS_") || StartsWith(name, "RGN_MAS_")) return ModuleFamily::Masters;
  if (StartsWith(name, "WRAP_") || StartsWith(name, "RGN_WRAP_")) return ModuleFamily::Mixing;
  if (StartsWith(name, "RGN_RMC_")) return ModuleFamily::Remote;
  return ModuleFamily::Masters;
}

std::string DefaultTitle(string_view name) {
  if (auto art = Describe(name); art && (art->kind == Kind::Plate || art->kind == Kind::Thumbnail))
    return art->word;
  return {};
}

QSize PanelCells(string_view name) {
  if (auto art = Describe(name);
      art && art->size.width() % kGridWidth == 0 && art->size.height() % kGridHeight == 0)
    return QSize(art->size.width() / kGridWidth, art->size.height() / kGridHeight);
  return QSize(1, 1);
}

std::optional<Art> Describe(string_view name) {
  const std::vector<string_view> words = Words(name);
  if (words.size() < 2) return std::nullopt;

  for (const PieceRow& row : kPieces) {
    if (row.name != name) continue;
    Art art;
    art.kind = row.kind;
    art.size = QSize(row.width, row.height);
    art.frames = row.frames;
    art.word = std::string(row.word);
    art.vertical = row.height > row.width && (row.kind == Kind::ScreenStrip);
    return art;
  }

  // Two-state pieces: a name with "_ON" or "_OFF" is the lit or unlit state of its base.
  bool lit = true;
  string_view base = name;
  if (EndsWith(name, "_ON")) {
    base.remove_suffix(3);
  } else if (EndsWith(name, "_OFF")) {
    base.remove_suffix(4);
    lit = false;
  }
  const std::vector<string_view> base_words = Words(base);

  if (StartsWith(name, "KNOBSTRIP_")) {
    const auto size = LastNumber(words);
    if (!size || *size < 8 || *size > 128 || words.size() < 3) return std::nullopt;
    Art art;
    art.kind = words[1] == "LED" ? Kind::LedRingStrip : Kind::KnobStrip;
    art.frames = 72;
    art.size = QSize(72 * *size, *size);
    art.colour = art.kind == Kind::LedRingStrip ? ColourOf(words) : QColor();
    if (art.kind == Kind::LedRingStrip && !art.colour.isValid()) return std::nullopt;
    art.word = std::string(words[1]);
    return art;
  }
  if (StartsWith(name, "BTNROW_")) return DescribeButton(name, words);
  if (StartsWith(name, "LEDSTRIP_")) {
    const auto size = LastNumber(words);
    if (!size || *size < 3 || *size > 64) return std::nullopt;
    Art art;
    art.kind = Kind::LedStrip;
    art.frames = 2;
    art.size = QSize(2 * *size, *size);
    art.colour = StyleColour(words[1]);
    if (!art.colour.isValid())
      art.colour = words[1] == "MUR" ? *NamedColour("GREEN") : *NamedColour("YELLOW");
    art.word = std::string(words[1]);
    return art;
  }
  if (StartsWith(name, "VUROW_")) {
    // "VUROW_" + style + ["_VERT"] + "_" + length; the style's "R" makes the whole bar red.
    const auto length = LastNumber(base_words);
    if (!length || base_words.size() < 3) return std::nullopt;
    const string_view style = base_words[1];
    if (style != "F15" && style != "F15R" && style != "S24") return std::nullopt;
    Art art;
    art.kind = Kind::MeterBar;
    art.lit = lit;
    art.vertical = base_words.size() == 4 && base_words[2] == "VERT";
    if (base_words.size() == 4 && !art.vertical) return std::nullopt;
    const int thickness = style == "S24" ? 8 : 7;
    // The bars' lights, as the panels divide them.
    const int cells = *length == 126   ? 14
                      : *length == 117 ? 13
                      : *length == 24  ? 3
                      : *length == 192 ? 32
                      : *length == 156 ? 26
                                       : 11;
    art.lights = cells;
    art.size = art.vertical ? QSize(thickness, *length) : QSize(*length, thickness);
    if (style == "F15R") art.colour = *NamedColour("RED");
    art.word = std::string(style);
    return art;
  }
  if (StartsWith(name, "DIGIROW_505II_") || StartsWith(name, "DIGIFULLROW_505II_")) {
    // Family + colour + ["_BOLD"] + "_" + glyph height; 12 or 27 glyphs three quarters as wide as high.
    const bool full = StartsWith(name, "DIGIFULLROW_");
    const auto height = LastNumber(words);
    if (!height || (words.size() != 4 && words.size() != 5)) return std::nullopt;
    const auto colour = NamedColour(words[2]);
    if (!colour || words[2].size() < 3) return std::nullopt;
    Art art;
    art.kind = Kind::DigitStrip;
    art.bold = words.size() == 5;
    if (art.bold && words[3] != "BOLD") return std::nullopt;
    if (*height != 16 && *height != 20 && *height != 24) return std::nullopt;
    art.frames = full ? 27 : 12;
    art.size = QSize(art.frames * (*height * 3 / 4), *height);
    art.colour = *colour;
    art.word = full ? "full" : "digits";
    return art;
  }
  if (StartsWith(name, "FADERCAP_")) {
    struct CapRow {
      string_view name;
      int width, height;
      bool horizontal;
    };
    constexpr std::array kCaps{
        CapRow{"FADERCAP_ACW_42", 19, 42, false},   CapRow{"FADERCAP_AMR_42", 19, 42, false},
        CapRow{"FADERCAP_FONE_36", 13, 36, false},  CapRow{"FADERCAP_FONE_LARGE_36", 16, 36, false},
        CapRow{"FADERCAP_HFADER_23", 23, 14, true}, CapRow{"FADERCAP_HFADER_37", 37, 24, true},
        CapRow{"FADERCAP_T8G_11", 17, 11, true},    CapRow{"FADERCAP_V18_45", 23, 45, false},
        CapRow{"FADERCAP_V18LB_45", 23, 45, false},
    };
    for (const CapRow& cap : kCaps) {
      if (cap.name != name) continue;
      Art art;
      art.kind = Kind::FaderCap;
      art.size = QSize(cap.width, cap.height);
      art.vertical = !cap.horizontal;
      art.colour = words[1] == "AMR"     ? *NamedColour("RED")
                   : words[1] == "V18LB" ? *NamedColour("LBLUE")
                   : words[1] == "T8G"   ? *NamedColour("GREEN")
                                         : QColor();
      art.word = std::string(words[1]);
      return art;
    }
    return std::nullopt;
  }
  if (StartsWith(name, "LCD_MOD_")) return DescribePanelPiece(name, words);
  if (StartsWith(name, "LCD_") || StartsWith(name, "MLC_LCD_")) {
    for (const PieceRow& row : kPieces) {
      if (row.name != base || row.kind != Kind::LcdFace) continue;
      Art art;
      art.kind = Kind::LcdFace;
      art.size = QSize(row.width, row.height);
      art.lit = lit;
      art.word = std::string(row.word);
      art.colour = *NamedColour("LBLUE");
      return art;
    }
    return std::nullopt;
  }
  if (StartsWith(name, "PBOX_100L_BACK_BMP_") || StartsWith(name, "PBOX_100_BACK_BMP_")) {
    const bool large = StartsWith(name, "PBOX_100L_");
    if (words.size() != (large ? 5u : 6u)) return std::nullopt;
    const string_view colour = words[4];
    if (colour != "GREEN" && colour != "LBLUE" && colour != "RED") return std::nullopt;
    if (!large && words[5] != "5") return std::nullopt;
    Art art;
    art.kind = Kind::PresetFace;
    art.size = large ? QSize(60, 18) : QSize(45, 21);
    art.colour = *NamedColour(colour);
    art.word = large ? "large" : "small";
    return art;
  }
  if (StartsWith(name, "DISPATCH_SCREENS_") || StartsWith(name, "SCRSEL_SCREENS_")) {
    // "..._SCREENS_" + monitor number 1..4 + ["_VERT"] + "_ON".
    const bool dispatch = StartsWith(name, "DISPATCH_");
    if (!lit || words.size() < 4) return std::nullopt;
    const auto monitor = Number(words[2]);
    if (!monitor || *monitor < 1 || *monitor > 4) return std::nullopt;
    const bool vertical = words.size() == 5 && words[3] == "VERT";
    if (words.size() != (vertical ? 5u : 4u) || (dispatch && vertical)) return std::nullopt;
    Art art;
    art.kind = Kind::ScreenStrip;
    art.frames = 9;
    art.vertical = dispatch || vertical;
    art.size = dispatch ? QSize(40, 312) : vertical ? QSize(26, 9 * 26) : QSize(9 * 26, 26);
    art.number = *monitor;
    art.word = "on";
    return art;
  }
  if (StartsWith(name, "BMP_WE_")) return DescribeEnginePicture(words);
  if (StartsWith(name, "BMP_SCR_WALLPAPER_")) return DescribeWallpaper(name);
  if (StartsWith(name, "KBDM_LAYOUT_")) return DescribeKeyboardLayout(name);
  if (StartsWith(name, "VSTWRAP")) return DescribeEditorFrame(words);
  if (StartsWith(name, "MOD_") || StartsWith(name, "MAS_") || StartsWith(name, "WRAP_") ||
      StartsWith(name, "RGN_"))
    return DescribePanelPiece(name, words);
  return std::nullopt;
}

}  // namespace kd::skin
