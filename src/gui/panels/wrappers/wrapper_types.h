// The GUI wrapper types: how a module shows itself on the screens. A module's type is an index into the
// table below (its own panel, a plug-in editor in a frame, or a wrapper panel that stands in for the own
// panel); documents store the record's id text, which is not its position. From the type follow the panel's
// size in grid cells, whether the module may take it, the panel built and the small preview picture.
// GUI thread only.
#pragma once

#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TModule;
class TMod_GUI;

struct GUI_WRAPPER_TYPE {
  const char* id;  // the text documents store
  const char* name;
  const char* description;
};

inline constexpr uint32_t kGUIWrapperTypeCount = 14;
inline constexpr uint32_t kWrapperOwnPanel = 0;
inline constexpr uint32_t kWrapperRedKnobRack = 9;
inline constexpr uint32_t kWrapperBlankMini = 13;

std::span<const GUI_WRAPPER_TYPE, kGUIWrapperTypeCount> GUIWrapperTypes();

// The cells of an embedded plug-in editor of a size, for types 1 to 3: room for the frame, at least 2 x 2.
QSize EmbeddedEditorCells(QSize editor, uint32_t type);

// The module's control ports less its cut port: what a knob rack has knobs for.
uint32_t WrapperKnobCount(const TModule& module);

// Stores the type and sets the module's current panel size by it; a type above 13 leaves the size alone.
void SetModuleGUIWrapper(TModule* module, uint32_t type);
bool IsGUIWrapperAllowed(const TModule& module, uint32_t type);
// A module of kind 0 keeps `preferred` but gets its own panel's size; any other gets the first of preferred
// and alternative that it is allowed, else the blank mini wrapper.
void ChooseGUIWrapper(TModule& module, uint32_t preferred, uint32_t alternative);
// The type whose id is exactly the text; ZN_NONE when none is.
uint32_t FindGUIWrapperById(std::string_view id);
// The id to store for a type; empty for a type outside the table.
std::string GUIWrapperId(uint32_t type);

// The module's panel: the one it has, or the one its type builds (stored in the module, outline loaded,
// hidden). Null for a null module and for a type outside the table.
TMod_GUI* CreateWrapperGUI(TModule* module);

// The preview picture's resource name; "UNSPECIFIED" for a null module.
std::string GetWrapperBitmapName(const TModule* module, bool master_input);
// Draws the preview of the module's current type and size into the target: the bottom-left part of the
// picture, unscaled, centred on the dispatch background.
void PaintWrapperThumbnail(const TModule& module, QPixmap& target, bool master_input);
