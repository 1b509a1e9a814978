// What each resource name stands for: its kind of artwork, its size in pixels, how many frames it holds and
// what it shows. Names are read by family rules (a strip's name carries its size, a light's its colour) and
// a table for the pieces whose geometry the panels fix. Pure data; any thread.
#pragma once

#include <QColor>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/skin/colours.h"

namespace kd::skin {

enum class Kind : uint8_t {
  KnobStrip,       // 72 square frames, frame k the pointer at 5k degrees clockwise from the bottom
  LedRingStrip,    // 72 square frames of a ring of lights
  ButtonStrip,     // frames side by side: unlit, lit, then further states
  LedStrip,        // two frames: unlit, lit
  MeterBar,        // one state (lit or unlit) of a bar of lights
  DigitStrip,      // seven-segment glyphs side by side
  FaderCap,        // a fader's cap
  LcdFace,         // one state of an LCD screen's face
  ModuleDisplay,   // a processing module's curve display
  Plate,           // a panel's or window's background
  Thumbnail,       // a module's small picture
  Region,          // a window's outline (no bitmap)
  Wallpaper,       // a screen's tiled wallpaper
  MessageIcon,     // the message box's four icons
  Key,             // a key of the keyboard mapper's picture
  KeyboardLayout,  // the keyboard mapper's layout picture
  EnginePicture,   // a wave engine's picture
  ScreenStrip,     // the screen selector's and dispatch screen's cells
  SelectorStrip,   // the lit positions of a switch selector
  WaveformStrip,   // the automation LFO's waveform pictures
  PresetFace,      // the preset box's face
  XYCursor,        // the XY pad's cursor
  EditorFrame,     // a piece of the plug-in editor's frame
  Picture,         // a one-off picture (splash, headers, patch bay)
};

struct Art {
  Kind kind = Kind::Picture;
  QSize size;             // the whole bitmap in pixels at ratio 1
  int frames = 1;         // frames, glyphs or cells side by side (stacked when vertical)
  bool vertical = false;  // meters and cells that run bottom to top or top to bottom
  bool lit = true;        // for pieces that exist as a lit and an unlit state
  bool bold = false;      // bold digit glyphs
  QColor colour;          // a colour the name holds; invalid when it holds none
  ModuleFamily family = ModuleFamily::Masters;
  std::string word;        // what the piece shows: an icon word, a style, a title
  int lights = 0;          // the lights of a meter bar
  int number = 0;          // the monitor of a screen strip (1..4), the variant of an engine picture (1..3)
  bool alternate = false;  // a master's alternate small picture
};

// The description of a name; none for a name that has no artwork. "SIMPLE_FRAME" and "RGN_" names describe
// regions.
std::optional<Art> Describe(std::string_view name);

// The module family a panel's or thumbnail's name belongs to, from the module it names.
ModuleFamily FamilyOf(std::string_view name);

// The title a panel background prints when its panel gives none: the module's name as the catalogue has it.
std::string DefaultTitle(std::string_view name);

// The size in grid cells (197 x 42 pixels each) of the panel a background belongs to; 1 x 1 when unknown.
QSize PanelCells(std::string_view name);

inline constexpr int kGridWidth = 197;
inline constexpr int kGridHeight = 42;
// A module's small picture is its panel at 60 x 13 pixels a grid cell, as the patch bay's boxes show it.
inline constexpr int kThumbnailWidth = 60;
inline constexpr int kThumbnailHeight = 13;

}  // namespace kd::skin
