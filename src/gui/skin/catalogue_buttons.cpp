// The buttons' part of the catalogue: the strips whose geometry the panels fix, the icon each key shows and
// the colour it lights in.
#include <array>
#include <string>

#include "gui/skin/catalogue_names.h"

namespace kd::skin::names {
namespace {

// One strip of the button table. The size is that of a single frame; DescribeButton multiplies the
// width by the frame count.
struct ButtonRow {
  string_view name;  // the whole name, or a head that ends with '_'
  int width, height, frames;
  // Becomes Art::word and also steers ButtonLight, so a changed icon can change the colour: PLAY
  // lights green, START light blue. "led:" and the assign keys' "lcd:" are heads that
  // DescribeButton completes from the name.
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
    ButtonRow{"BTNROW_LCD_LOAD_LBLUE_13", 25, 13, 2, "lcd:LOAD"},
    ButtonRow{"BTNROW_M8_CUT_41", 41, 41, 2, "CUT"},
    ButtonRow{"BTNROW_M8_REC_41", 41, 41, 2, "REC"},
    ButtonRow{"BTNROW_METRONOME_ENABLE_25", 36, 25, 2, "METRONOME"},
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
    ButtonRow{"BTNROW_POPUP_ASSIGN", 22, 14, 2, "lcd:"},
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
  // A colour in the name wins over the icon. The DOW squares are left out, so they reach the
  // SQUARE rule and light in light blue whatever colour their name holds.
  if (QColor named = ColourOf(words); named.isValid() && !StartsWith(name, "BTNROW_DOW_")) return named;
  if (words.size() > 1) {
    // Only the B8 styles are read as colours here; a style of another button must not be mistaken
    // for one. If the style gives no colour, the LIGHT icon of these buttons makes them red.
    if (QColor style = StyleColour(words[1]); style.isValid() && StartsWith(words[1], "B8")) return style;
  }
  if (icon == "REC" || icon == "CUT" || Contains(name, "PLASTIC_RED")) return *NamedColour("RED");
  if (icon == "PLAY" || icon == "POWER") return *NamedColour("GREEN");
  if (icon == "SQUARE") return *NamedColour("LBLUE");
  // Whole icons are compared, so "text:S" is yellow while "text:SYNC" goes on to the default.
  if (icon == "text:S" || icon == "text:PFL" || icon == "text:AFL") return *NamedColour("YELLOW");
  if (icon == "text:M" || icon == "LED" || StartsWith(icon, "led:") || icon == "LIGHT")
    return *NamedColour("RED");
  if (StartsWith(icon, "lcd:")) return *NamedColour("LBLUE");
  // What is left, such as the arrows, STOP, START, EJECT and "text:TAP", lights in light blue.
  return *NamedColour("LBLUE");
}

}  // namespace

// Finds the row for a name, completes the icon where the name carries a letter or digit, and picks
// the light. None is returned when no row fits or the added character is out of range.
std::optional<Art> DescribeButton(string_view name, const std::vector<string_view>& words) {
  const ButtonRow* found = nullptr;
  for (const ButtonRow& row : kButtons) {
    // A row's name must not be empty, since back() is undefined on an empty view.
    const bool head = row.name.back() == '_';
    if ((head && StartsWith(name, row.name)) || row.name == name) {
      found = &row;
      // A head match is provisional and the search goes on, so an exact row wins wherever it
      // stands: "BTNROW_D20_LED_BAR_19" gets its own row, "BTNROW_D20_LED_A_19" the head's. Should
      // two heads match, the later one is kept.
      if (!head) break;
    }
  }
  // The assign keys carry their number after the name.
  if (!found && StartsWith(name, "BTNROW_POPUP_ASSIGN")) {
    // The head is 19 characters long. The bare name is itself a row and was found above, so at
    // least one character follows here; it must read as 1 to 8.
    const auto digit = Number(name.substr(19));
    if (!digit || *digit < 1 || *digit > 8) return std::nullopt;
    // The numbered keys share the geometry of the unnumbered row, which is looked up again by its
    // name.
    for (const ButtonRow& row : kButtons) {
      if (row.name == "BTNROW_POPUP_ASSIGN") found = &row;
    }
  }
  if (!found) return std::nullopt;
  Art art;
  art.kind = Kind::ButtonStrip;
  art.frames = found->frames;
  // "BTNROW_MLC_PLAY_22" has three frames of 20 x 22 and so a strip of 60 x 22.
  art.size = QSize(found->width * found->frames, found->height);
  std::string icon(found->icon);
  if (icon == "led:") {  // "BTNROW_D20_LED_A_19": the letter or digit between the style and the size
    // The word count comes first, as it makes words[3] valid; the length test does the same for
    // its first character. "A" to "J" and "0" to "9" pass, while "BTNROW_D20_LED_K_19" has no
    // artwork.
    if (words.size() != 5 || words[3].size() != 1 ||
        !((words[3][0] >= 'A' && words[3][0] <= 'J') || (words[3][0] >= '0' && words[3][0] <= '9')))
      return std::nullopt;
    icon += words[3];
  }
  // "BTNROW_POPUP_ASSIGN3" turns "lcd:" into "lcd:3"; the length test leaves the unnumbered key's
  // icon as it is.
  if (StartsWith(name, "BTNROW_POPUP_ASSIGN") && name.size() > 19) icon += std::string(name.substr(19));
  art.word = icon;
  // The row's icon is passed without the added letter or digit, which is enough because
  // ButtonLight looks only at the head of "led:" and "lcd:" icons.
  art.colour = ButtonLight(name, words, found->icon);
  return art;
}

}  // namespace kd::skin::names
