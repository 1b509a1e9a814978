// The panels' part of the catalogue: the module each background, thumbnail and outline belongs to, its
// family, its size in grid cells and its title.
#include <array>

#include "gui/skin/catalogue_names.h"

namespace kd::skin {
using namespace names;
namespace {

// One row ties a module's key to the facts a picture of it needs. PanelKey cuts a resource name
// down to the key, FindPanel looks the row up, and DescribePanelPiece turns the row into an Art.
// Columns and rows count cells rather than pixels, so one pair serves both scales: CAMOMIXER_8
// with 3 and 1 becomes three grid widths by one grid height as a plate, and three thumbnail widths
// by one thumbnail height as a thumbnail.
struct PanelRow {
  string_view key;  // the module's part of the resource name
  ModuleFamily family;
  int columns, rows;  // grid cells of its own panel
  // Copied into Art::word. It may be empty, as for the LABEL rows and BLANK_MINI, so an empty
  // title is a valid row and does not mean that the panel is unknown.
  string_view title;
};

using F = ModuleFamily;
// The search compares whole keys, so a module that is spelt in two ways needs a row for each
// spelling, as CROSSOVER2LR3 and CROSSOVER_2LR3 have. The rows and their string literals last as
// long as the program, which lets FindPanel hand out pointers into the table. A row for a remote
// module keeps the RMC_ at the front of its key, and FindPanel relies on that for region names.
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
  // One head at most is removed, and the first match wins, so a longer head must stand before a
  // shorter one that begins it. RGN_WRAP_POTS_7U gives 7U; if RGN_WRAP_ were tried first, it would
  // give POTS_7U.
  for (string_view head : {"LCD_MOD_", "RGN_MOD_", "RGN_MAS_", "RGN_RMC_", "RGN_WRAP_POTS_", "RGN_WRAP_",
                           "MOD_", "MAS_", "WRAP_POTS_", "WRAP_"}) {
    if (StartsWith(name, head)) {
      // This moves the start of the local view and copies no characters, so the result still
      // points into the caller's name and must not outlive it.
      name.remove_prefix(head.size());
      break;
    }
  }
  // The order matters here too, because _INPUT_BACK_BMP also ends in _BACK_BMP, and both end in
  // _BMP. MAS_STMUSE_INPUT_BACK_BMP must shrink to STMUSE; with _BACK_BMP first it would become
  // STMUSE_INPUT, which has no row.
  for (string_view tail :
       {"_INPUT_BACK_BMP", "_BACK2_BMP", "_BACK_BMP", "_SMALL_BMP_ALT", "_SMALL_BMP", "_BMP"}) {
    if (EndsWith(name, tail)) {
      name.remove_suffix(tail.size());
      break;
    }
  }
  // A name with none of these heads or tails comes back whole, and it then has to equal a key as
  // it stands.
  return name;
}

// Returns a pointer into kPanels, or null when no row fits. Region names of remote modules get a
// pass of their own first, because PanelKey drops RMC_ together with the head while the table's
// keys keep it.
const PanelRow* FindPanel(string_view name) {
  if (StartsWith(name, "RGN_RMC_")) {
    // Eight is the length of RGN_RMC_, so RGN_RMC_KNOB4 leaves KNOB4.
    const string_view key = name.substr(8);
    for (const PanelRow& row : kPanels) {
      // The three tests together mean that the row's key equals RMC_ followed by this key, without
      // building a string. For KNOB4 the row needs 5 + 4 = 9 characters, which RMC_KNOB4 has. The
      // length test keeps a longer key that merely ends the same way from matching.
      if (row.key.size() == key.size() + 4 && EndsWith(row.key, key) && StartsWith(row.key, "RMC_"))
        return &row;
    }
  }
  // A remote region that found nothing above also arrives here, now with its whole head removed,
  // so it can still match a row whose key has no RMC_. Names such as MOD_RMC_KNOB1_BACK_BMP come
  // straight here, since only MOD_ is cut from them.
  const string_view key = PanelKey(name);
  for (const PanelRow& row : kPanels) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// The knob racks: colour word and size word ("HALF", "7U", ...) in the name.
std::optional<QSize> RackCells(string_view size_word) {
  // The result is in grid cells. A half rack is two cells wide, while the racks measured in units
  // below are four cells wide and two cells high for each unit.
  if (size_word == "HALF") return QSize(2, 2);
  // 7U gives 4 by 14 cells. Number accepts a word only if the whole of it is a number, so 7XU is
  // refused, and the range check refuses 0U and 8U.
  if (size_word.size() >= 2 && size_word.back() == 'U') {
    if (auto units = Number(size_word.substr(0, size_word.size() - 1)); units && *units >= 1 && *units <= 7)
      return QSize(4, 2 * *units);
  }
  return std::nullopt;
}

}  // namespace

// Gives a family for any name at all. The table goes first because its row is more exact than the
// prefix: MOD_STRESS_TOOL_BACK_BMP belongs to the masters although its head is that of a module.
// The prefixes then cover names without a row, such as the knob racks, and whatever is left counts
// as a master.
ModuleFamily FamilyOf(string_view name) {
  if (const PanelRow* panel = FindPanel(name)) return panel->family;
  if (StartsWith(name, "MAS_") || StartsWith(name, "RGN_MAS_")) return ModuleFamily::Masters;
  if (StartsWith(name, "WRAP_") || StartsWith(name, "RGN_WRAP_")) return ModuleFamily::Mixing;
  if (StartsWith(name, "RGN_RMC_")) return ModuleFamily::Remote;
  return ModuleFamily::Masters;
}

namespace names {

// The words must be those of the same name, split at the underscores, because the rack branch
// reads them by position. An empty result means that the name is no panel piece, or is one of a
// form that is not accepted here.
std::optional<Art> DescribePanelPiece(string_view name, const std::vector<string_view>& words) {
  Art art;
  art.family = FamilyOf(name);
  // Searched for anywhere in the name rather than at its end, so that the _SMALL_BMP_ALT names
  // count as thumbnails as well.
  const bool small = Contains(name, "_SMALL_BMP");
  const bool region = StartsWith(name, "RGN_");
  const bool display = StartsWith(name, "LCD_MOD_");
  // The racks are handled before the table lookup because their size is worked out from the name;
  // they have no rows in kPanels.
  if (StartsWith(name, "WRAP_POTS_") || StartsWith(name, "RGN_WRAP_POTS_")) {
    // "WRAP_POTS_" + colour + size word + "_BACK_BMP" / "_SMALL_BMP"; "RGN_WRAP_POTS_" + size word.
    if (words.size() < 4) return std::nullopt;
    // The size word has index 3 in both forms. WRAP_POTS_BLUE_7U_BACK_BMP splits into six words
    // with 7U fourth, and RGN_WRAP_POTS_7U into four, again with 7U fourth: the extra RGN makes up
    // for the absent colour.
    const auto cells = RackCells(words[3]);
    if (region) {
      if (words.size() != 4 || !cells) return std::nullopt;
    } else {
      // The word count, the size and the colour must all be good before anything is read from
      // them; the next line dereferences the colour without another test.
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
  // A matching key is not enough. MOD_DELAY_BMP shrinks to DELAY and finds its row, but it has
  // none of the four accepted forms and is turned down here.
  if (!plate && !small && !region && !display) return std::nullopt;
  art.kind = region ? Kind::Region : small ? Kind::Thumbnail : display ? Kind::ModuleDisplay : Kind::Plate;
  // This is the full plate size, and regions keep it. The input panel, the thumbnail and the
  // display replace it below, so these later steps must stay after this one.
  art.size = QSize(panel->columns * kGridWidth, panel->rows * kGridHeight);
  art.word = std::string(panel->title);
  // An input panel is 4 by 2 cells whatever its master's own size: OCTOMUSE has a 4 by 4 plate,
  // and its input panel is still 4 by 2.
  if (Contains(name, "_INPUT_BACK_BMP")) {
    art.size = QSize(4 * kGridWidth, 2 * kGridHeight);
    art.word += " Input";
  }
  if (small) art.size = QSize(panel->columns * kThumbnailWidth, panel->rows * kThumbnailHeight);
  // A fixed size in pixels, independent of the module's cells.
  if (display) art.size = QSize(57, 34);
  art.alternate = EndsWith(name, "_ALT");
  return art;
}

}  // namespace names
}  // namespace kd::skin
