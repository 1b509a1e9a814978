/*
 * Turns a resource name into an Art record holding the kind, pixel size, frame count, colour and
 * word of the piece. Describe first looks for the whole name in the table of one-off pieces, then
 * lets the head of the name choose one family rule, which reads style, colour and size from the
 * words between the underscores. Button and panel names are handed on to DescribeButton and
 * DescribePanelPiece. A name that fails its family's checks gives no record. DefaultTitle and
 * PanelCells keep nothing of their own: they run Describe again on each call, and the tables here
 * are constants.
 */
#include "gui/skin/catalogue.h"

#include <array>
#include <string>

#include "gui/skin/catalogue_names.h"

namespace kd::skin {
using namespace names;
namespace {

// The one-off pieces.
struct PieceRow {
  string_view name;
  Kind kind;
  // Width and height are those of the whole bitmap with its frames included, so a strip of nine
  // 26-pixel cells is entered as 9 * 26. The button table differs: it holds the size of one frame.
  int width, height, frames;
  // Copied to Art::word; for a Plate it is also the text DefaultTitle returns, so an empty word
  // means no title.
  string_view word;
};
// Names must be whole and unique, because Describe takes the first equal one. These rows win over
// the family rules, and the "off" screen strips can come from nowhere else, since the family rule
// for screens refuses unlit names.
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
    PieceRow{"FIRST_LAUNCH_AUTO_BMP", Kind::Picture, 31, 36, 1, "choice:auto"},
    PieceRow{"FIRST_LAUNCH_WIZARD_BMP", Kind::Picture, 31, 36, 1, "choice:wizard"},
    PieceRow{"FIRST_LAUNCH_DEFAULT_BMP", Kind::Picture, 31, 36, 1, "choice:default"},
    PieceRow{"FIRST_LAUNCH_DEFAULT1_BMP", Kind::Picture, 31, 36, 1, "choice:max"},
    PieceRow{"FIRST_LAUNCH_DEFAULT2_BMP", Kind::Picture, 31, 36, 1, "choice:medium"},
    PieceRow{"FIRST_LAUNCH_DEFAULT3_BMP", Kind::Picture, 31, 36, 1, "choice:low"},
    PieceRow{"DISPATCH_MBACK_HALF", Kind::Plate, 248, 100, 1, ""},
    PieceRow{"DISPATCH_MBACK_FULL", Kind::Plate, 248, 200, 1, ""},
    PieceRow{"DISPATCH_MBACK_NOPIX", Kind::Plate, 248, 100, 1, "No preview"},
    PieceRow{"DISPATCH_MBACK_VST", Kind::Picture, 248, 100, 1, "editor:black"},
    PieceRow{"DISPATCH_MBACK_VST_ALT", Kind::Picture, 248, 100, 1, "editor:blue"},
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
    PieceRow{"BTN_SWITCH2_ON_BMP", Kind::SelectorStrip, 2 * 88, 26, 2, ""},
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
  // Exactly a style and a part, as in "VSTWRAP1_UL"; the check also makes words[1] valid below.
  if (words.size() != 2) return std::nullopt;
  // The styles accepted here have at least eight characters, which the read of style[7], the
  // rack's digit, depends on.
  const string_view style = words[0];
  if (style != "VSTWRAP1" && style != "VSTWRAP2" && style != "VSTWRAP1B" && style != "VSTWRAP2B" &&
      style != "VSTWRAP2C")
    return std::nullopt;
  struct Part {
    // Corners and edges have two-letter words, the header's pieces longer ones. A length test
    // below tells them apart, so a new part must keep to this.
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
    // The B and C cuts have no header pieces: "VSTWRAP1_LCD" is described, "VSTWRAP1B_LCD" is not.
    if (style != "VSTWRAP1" && style != "VSTWRAP2" && part.word.size() != 2) return std::nullopt;
    // With the edges refused as well, a B style is left with its four corners UL, UR, LL and LR.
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
  // The five words are "BMP", "WE", the class, the family and the number; the count is checked
  // before words[2] to words[4] are read.
  if (words.size() != 5) return std::nullopt;
  const string_view io = words[2], family = words[3];
  if (io != "NISO" && io != "SISO" && io != "NIMO" && io != "MIMO") return std::nullopt;
  if (family != "MME" && family != "SMME" && family != "DX" && family != "SDX" && family != "ASIO")
    return std::nullopt;
  // The pictures that exist: three of the single-output classes' MME and DirectSound engines, two of the
  // rest, and ASIO only for the classes it drives.
  const bool asio = family == "ASIO";
  // Together the next three tests leave NISO with MME and DX, SISO with MME, DX and ASIO, NIMO
  // with all but ASIO, and MIMO with all five families.
  if (asio && io != "SISO" && io != "MIMO") return std::nullopt;
  if (io == "NISO" && family != "MME" && family != "DX") return std::nullopt;
  if (io == "SISO" && family != "MME" && family != "DX" && !asio) return std::nullopt;
  // So "BMP_WE_SISO_DX_3" is described, while "BMP_WE_SISO_ASIO_3" and "BMP_WE_MIMO_DX_3" ask for
  // a third picture where there are two and get none.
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

// The caller must have checked the "BMP_SCR_WALLPAPER_" head: substr throws std::out_of_range on a
// name shorter than the head. The rest is compared as one piece because styles such as
// "LIGHT_SMALL" contain underscores themselves.
std::optional<Art> DescribeWallpaper(string_view name) {
  // The array's size must equal the number of styles listed. A spare element would be an empty
  // view, and the bare head with nothing after it would then match.
  constexpr std::array<string_view, 18> kStyles{
      "LIGHT",   "LIGHT_SMALL", "DARK",       "DARK_SMALL", "CARBON",  "HOLES",
      "METRIC",  "ALT_1",       "ALT_2",      "ALT_3",      "ALT_9",   "BRAIN_FISH",
      "CIRCLES", "CIRCLES_2",   "GREEN_OOZE", "MODULAR",    "TEXTURE", "TEXTURE_2"};
  const string_view style = name.substr(std::string_view("BMP_SCR_WALLPAPER_").size());
  for (string_view known : kStyles) {
    if (known == style) {
      Art art;
      art.kind = Kind::Wallpaper;
      // LIGHT_SMALL and DARK_SMALL are the 32-pixel tiles; the other sixteen are 96 pixels square.
      art.size = EndsWith(style, "SMALL") ? QSize(32, 32) : QSize(96, 96);
      art.word = std::string(style);
      return art;
    }
  }
  return std::nullopt;
}

// Needs a name that starts with "KBDM_LAYOUT_", for the same reason as the wallpapers.
std::optional<Art> DescribeKeyboardLayout(string_view name) {
  constexpr std::array<string_view, 5> kLayouts{"ALT_1", "ALT_2", "LAPTOP_1", "STD_EUR_1", "STD_US_1"};
  string_view layout = name.substr(std::string_view("KBDM_LAYOUT_").size());
  // "_MINI" is taken off before the search, so each layout is listed once:
  // "KBDM_LAYOUT_ALT_2_MINI" is found as ALT_2 and sized 300 x 100. The word is the same for both
  // versions; the size alone tells them apart.
  const bool mini = EndsWith(layout, "_MINI");
  if (mini) layout.remove_suffix(5);
  for (string_view known : kLayouts) {
    if (known != layout) continue;
    Art art;
    art.kind = Kind::KeyboardLayout;
    // Two layouts are 10 pixels wider than the rest, which matters at full size only.
    const int width = layout == "STD_EUR_1" || layout == "ALT_2" ? 599 : 589;
    art.size = mini ? QSize(300, 100) : QSize(width, 201);  // five rows of 40-pixel keys
    art.word = std::string(layout);
    return art;
  }
  return std::nullopt;
}

}  // namespace

// An empty result does not tell an unknown name from a piece that has no title:
// "DLG_METRONOME_BACK_BMP" gives "Metronome", but a Picture gives nothing even though its word is
// filled.
std::string DefaultTitle(string_view name) {
  if (auto art = Describe(name); art && (art->kind == Kind::Plate || art->kind == Kind::Thumbnail))
    return art->word;
  return {};
}

// Both sides must be whole multiples of the grid cell. A 394 x 84 background gives 2 x 2 cells;
// the 258 x 190 monitor window fits no grid and gets the 1 x 1 fallback.
QSize PanelCells(string_view name) {
  if (auto art = Describe(name);
      art && art->size.width() % kGridWidth == 0 && art->size.height() % kGridHeight == 0)
    return QSize(art->size.width() / kGridWidth, art->size.height() / kGridHeight);
  return QSize(1, 1);
}

// The first head that matches decides: each branch returns, with a description or with none, and
// does not fall through to later rules. A head that is contained in another must therefore be
// tested after the longer one.
std::optional<Art> Describe(string_view name) {
  const std::vector<string_view> words = Words(name);
  // A name without a second word cannot belong to a family; the branches below read words[1] on
  // the strength of this.
  if (words.size() < 2) return std::nullopt;

  for (const PieceRow& row : kPieces) {
    if (row.name != name) continue;
    Art art;
    art.kind = row.kind;
    art.size = QSize(row.width, row.height);
    art.frames = row.frames;
    art.word = std::string(row.word);
    // True for the off strips of 40 x 312 and 26 x 234, false for the one of 234 x 26. Other tall
    // pieces, such as the metronome's plate, do not count as vertical.
    art.vertical = row.height > row.width && (row.kind == Kind::ScreenStrip);
    return art;
  }

  // Two-state pieces: a name with "_ON" or "_OFF" is the lit or unlit state of its base.
  bool lit = true;
  // Without either suffix the base stays the whole name and lit stays true. Only the meters and
  // LCD faces use the base. The buttons get the untouched name, which "BTNROW_ALL_NOTES_OFF"
  // needs, as its "_OFF" is part of the name and not a state.
  string_view base = name;
  if (EndsWith(name, "_ON")) {
    base.remove_suffix(3);
  } else if (EndsWith(name, "_OFF")) {
    base.remove_suffix(4);
    lit = false;
  }
  // Split anew so that a meter's length is the last word: "VUROW_F15_126_ON" ends in 126 here.
  const std::vector<string_view> base_words = Words(base);

  if (StartsWith(name, "KNOBSTRIP_")) {
    const auto size = LastNumber(words);
    // The size is the side of one square frame and is tested before it is used; three words are
    // the head, a style and the size.
    if (!size || *size < 8 || *size > 128 || words.size() < 3) return std::nullopt;
    Art art;
    art.kind = words[1] == "LED" ? Kind::LedRingStrip : Kind::KnobStrip;
    art.frames = 72;
    // A size of 40 gives a strip of 2880 x 40.
    art.size = QSize(72 * *size, *size);
    art.colour = art.kind == Kind::LedRingStrip ? ColourOf(words) : QColor();
    // A ring of lights must name its colour, since there is no default for it. A knob's colour is
    // left invalid.
    if (art.kind == Kind::LedRingStrip && !art.colour.isValid()) return std::nullopt;
    art.word = std::string(words[1]);
    return art;
  }
  if (StartsWith(name, "BTNROW_")) return DescribeButton(name, words);
  if (StartsWith(name, "LEDSTRIP_")) {
    const auto size = LastNumber(words);
    // The bounds also keep a missing or absurd number from becoming a bitmap size. A size of 13
    // gives 26 x 13, the unlit and lit frames side by side.
    if (!size || *size < 3 || *size > 64) return std::nullopt;
    Art art;
    art.kind = Kind::LedStrip;
    art.frames = 2;
    art.size = QSize(2 * *size, *size);
    // The style decides the colour. When it gives none, a fixed colour stands in, so unlike the
    // rings a light strip is not refused for want of one. Fixed names are dereferenced unchecked
    // here and below, so NamedColour must go on knowing them.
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
    // With four words the third must be "VERT"; any other word there is refused.
    if (base_words.size() == 4 && !art.vertical) return std::nullopt;
    const int thickness = style == "S24" ? 8 : 7;
    // The bars' lights, as the panels divide them.
    const int cells = *length == 126   ? 14
                      : *length == 117 ? 13
                      : *length == 24  ? 3
                      : *length == 192 ? 32
                      : *length == 156 ? 26
                                       : 11;
    // "VUROW_F15_126_ON" is 126 x 7 with 14 lights, 9 pixels to each. A length missing from the
    // list above is not refused but gets 11 lights, so a new bar needs its own entry.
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
    // Colour words of one or two letters are refused even if NamedColour knows them.
    if (!colour || words[2].size() < 3) return std::nullopt;
    Art art;
    art.kind = Kind::DigitStrip;
    art.bold = words.size() == 5;
    if (art.bold && words[3] != "BOLD") return std::nullopt;
    // All three heights divide by four, so the three-quarter width is exact: 12, 15 or 18 pixels.
    if (*height != 16 && *height != 20 && *height != 24) return std::nullopt;
    art.frames = full ? 27 : 12;
    // The glyph width is worked out before it is multiplied, which keeps each glyph on a whole
    // pixel: a full row 20 high is 27 * 15 = 405 pixels wide.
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
    // The number in a cap's name is its height in some rows and its width in the HFADER rows, so
    // sizes are listed rather than read from the name.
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
      // The whole second word is compared, so V18LB gets light blue and plain V18 stays without a
      // colour.
      art.colour = words[1] == "AMR"     ? *NamedColour("RED")
                   : words[1] == "V18LB" ? *NamedColour("LBLUE")
                   : words[1] == "T8G"   ? *NamedColour("GREEN")
                                         : QColor();
      art.word = std::string(words[1]);
      return art;
    }
    return std::nullopt;
  }
  // Must stay ahead of the next test, which would also match "LCD_MOD_" and find no row for it.
  if (StartsWith(name, "LCD_MOD_")) return DescribePanelPiece(name, words);
  if (StartsWith(name, "LCD_") || StartsWith(name, "MLC_LCD_")) {
    // A bare face name was already answered by the table, so what succeeds here is a name with a
    // state: "LCD_DUAL_27_OFF" finds the row "LCD_DUAL_27" and becomes an unlit face of 88 x 27.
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
    // The large face's name ends at the colour, as in "PBOX_100L_BACK_BMP_RED"; the small one's
    // has a further "5", as in "PBOX_100_BACK_BMP_RED_5".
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
    // Unlit strips carry no monitor number and were answered by the table, so an "_OFF" name that
    // gets this far is unknown.
    if (!lit || words.size() < 4) return std::nullopt;
    const auto monitor = Number(words[2]);
    if (!monitor || *monitor < 1 || *monitor > 4) return std::nullopt;
    const bool vertical = words.size() == 5 && words[3] == "VERT";
    // Dispatch strips exist in one direction, so "VERT" is refused for them even though they are
    // marked vertical below.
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
  // Engine and frame rules get the split words; wallpapers and layouts get the whole name, because
  // their styles may hold underscores.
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
