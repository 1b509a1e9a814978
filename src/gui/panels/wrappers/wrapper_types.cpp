/*
 * Keeps the table of wrapper types and takes the decisions that depend on a type number: whether a
 * module may use it, how many grid cells its panel covers, which panel is built and which small
 * picture stands for it. ChooseGUIWrapper tests its candidates with IsGUIWrapperAllowed and has
 * SetModuleGUIWrapper store the type and size in the module. CreateWrapperGUI and the picture
 * functions later read them from there. A missing module is treated apart: its stored type is
 * kept, but its own panel and picture are used.
 */
#include "gui/panels/wrappers/wrapper_types.h"

#include <QPainter>
#include <algorithm>
#include <array>

#include "base/config.h"
#include "base/types.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/skin/skin.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"

namespace {

constexpr const char* kKnobRackDescription =
    "Rack full of knob controls and a presets control. This wrapper can replace almost any module GUI.";

// A row's position is the type number used by the switches below, while the string is a separate
// id: type 4 has the id "8", and the id "4" belongs to type 7. Moving a row would give its number
// another meaning.
constexpr std::array<GUI_WRAPPER_TYPE, kGUIWrapperTypeCount> kTypes = {{
    {"0", "No wrapper (own GUI)", "Use module own GUI if available."},
    {"1", "Embedded black (own GUI)", "Module own GUI embedded in a rack frame."},
    {"2", "Embedded blue (own GUI)", "Module own GUI embedded in a rack frame."},
    {"3", "Embedded thin (own GUI)", "Module own GUI embedded in a thin frame."},
    {"8", "PopupDesign (compact)", "Standard wrapper with PopupDesign allowing to show original GUI."},
    {"9", "PopupDesign (x4)",
     "Standard wrapper with 4 assignable controls and PopupDesign allowing to show original GUI."},
    {"13", "PopupDesign (x8)",
     "Standard wrapper with 8 assignable controls and PopupDesign allowing to show original GUI."},
    {"4", "Blue Knob-Rack wrapper", kKnobRackDescription},
    {"5", "Green Knob-Rack wrapper", kKnobRackDescription},
    {"6", "Red Knob-Rack wrapper", kKnobRackDescription},
    {"7", "Fader-Box wrapper x6",
     "Compact box with 6 assignable fader controls and a presets control. Good to concentrate on essential "
     "controls."},
    {"12", "Fader-Box wrapper x12",
     "Compact box with 12 assignable fader controls and a presets control. Good to concentrate on essential "
     "controls."},
    {"10", "Blank wrapper",
     "Simple wrapper with only a presets control. Can be used to save space when preset recalling and "
     "control "
     "focus is all you need."},
    {"11", "Blank wrapper (mini)",
     "Simplest and smallest wrapper with no control. Can be used to save space while keeping easy module "
     "control focus possible."},
}};

bool IsEmbedded(uint32_t type) { return type >= 1 && type <= 3; }

struct Cells {
  uint32_t columns;
  uint32_t rows;
};

// The knob rack grows by rows of 13 knobs once it is full width.
Cells KnobRackCells(uint32_t knobs) {
  // Up to 5 knobs fit the half-width rack; from 6 on it has full width.
  const uint32_t columns = knobs < 6 ? 2 : 4;
  // Exclusive limits, which must agree with the size table of the knob rack: this size is stored
  // in the module, the other lays out the panel.
  constexpr std::array<uint32_t, 6> kRowLimits = {14, 27, 40, 53, 66, 79};
  // Stands for 79 knobs or more, where no limit matches.
  uint32_t rows = 14;
  for (size_t i = 0; i < kRowLimits.size(); ++i) {
    if (knobs < kRowLimits[i]) {
      // Each row of knobs takes two grid rows: 30 knobs stop at the limit 40, i = 2, and give 6.
      rows = 2 * static_cast<uint32_t>(i + 1);
      break;
    }
  }
  return {columns, rows};
}

// Uses the same limits as KnobRackCells, so that picture and size match: 30 knobs give "3U".
std::string KnobRackSizeWord(uint32_t knobs) {
  if (knobs < 6) return "HALF";
  constexpr std::array<uint32_t, 6> kLimits = {14, 27, 40, 53, 66, 79};
  for (size_t i = 0; i < kLimits.size(); ++i) {
    if (knobs < kLimits[i]) return std::to_string(i + 1) + "U";
  }
  return "7U";
}

bool IsPluginModule(const TModule& module) { return dynamic_cast<const TModule_VST*>(&module) != nullptr; }

bool HasOwnGUI(const TModule& module) { return module.identity.hasOwnPanel; }

bool HasControls(const TModule& module) { return !module.controlPorts.empty(); }

}  // namespace

std::span<const GUI_WRAPPER_TYPE, kGUIWrapperTypeCount> GUIWrapperTypes() { return kTypes; }

// Adds the frame to the editor's size and converts pixels to grid cells.
QSize EmbeddedEditorCells(QSize editor, uint32_t type) {
  const int frame_height = type == 3 ? 22 : 44;
  // Rounds up so that the editor is not cut off: with a cell of 100 pixels, 401 pixels need 5
  // cells. The minimum of 2 also covers an editor whose size is still zero.
  const auto cells = [](int pixels, int cell) { return std::max(2, (pixels + cell - 1) / cell); };
  return {cells(editor.width() + 4, kd::skin::kGridWidth),
          cells(editor.height() + frame_height, kd::skin::kGridHeight)};
}

uint32_t WrapperKnobCount(const TModule& module) {
  const auto ports = static_cast<uint32_t>(module.controlPorts.size());
  // The test for ports keeps the unsigned count from wrapping below zero. 27 ports with a cut port
  // among them give 26 knobs, which still fit two rows.
  return module.cutPort && ports > 0 ? ports - 1 : ports;
}

// Stores the type without asking whether it is allowed; ChooseGUIWrapper does that first. A number
// the switch does not know is stored too, but leaves the panel size alone.
void SetModuleGUIWrapper(TModule* module, uint32_t type) {
  if (!module) return;
  module->guiWrapperType = type;
  TMod_IDC& id = module->identity;
  // Starts from the present size, which therefore stays if an embedded type is set on a module
  // that is not a plug-in.
  Cells cells{id.panelWidth, id.panelHeight};
  switch (type) {
    case 0:
      cells = {id.ownPanelWidth, id.ownPanelHeight};
      break;
    case 1:
    case 2:
    case 3:
      if (const auto* plugin = dynamic_cast<const TModule_VST*>(module)) {
        const QSize editor = EmbeddedEditorCells({plugin->editorWidth, plugin->editorHeight}, type);
        cells = {static_cast<uint32_t>(editor.width()), static_cast<uint32_t>(editor.height())};
      }
      break;
    case 4:
      cells = {2, 1};
      break;
    case 5:
      cells = {2, 2};
      break;
    case 6:
      cells = {4, 2};
      break;
    case 7:
    case 8:
    case 9:
      // The size follows the number of ports at the time of the call; ports added later do not
      // change it by themselves.
      cells = KnobRackCells(WrapperKnobCount(*module));
      break;
    case 10:
      cells = {2, 6};
      break;
    case 11:
      cells = {4, 6};
      break;
    case 12:
      cells = {2, 2};
      break;
    case 13:
      cells = {1, 1};
      break;
    default:
      return;
  }
  id.panelWidth = cells.columns;
  id.panelHeight = cells.rows;
}

bool IsGUIWrapperAllowed(const TModule& module, uint32_t type) {
  switch (type) {
    case 0:
      // A plug-in is refused here: its own editor comes through the embedded types 1 to 3.
      return !IsPluginModule(module) && HasOwnGUI(module);
    case 1:
    case 2:
    case 3:
      // The embedded types need a plug-in that is present and has an editor to embed.
      return IsPluginModule(module) && HasOwnGUI(module) && module.identity.kind != MODULE_MISSING;
    case 4:
      return HasOwnGUI(module);
    case 5:
    case 6:
      // The popup needs an own panel to open, and the assignable knobs need ports to map.
      return HasOwnGUI(module) && HasControls(module);
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      return HasControls(module);
    case 12:
    case 13:
      // The blank wrappers ask nothing of the module, which is why one of them can serve as the
      // last resort in ChooseGUIWrapper.
      return true;
    default:
      return false;
  }
}

void ChooseGUIWrapper(TModule& module, uint32_t preferred, uint32_t alternative) {
  if (module.identity.kind == MODULE_MISSING) {
    // The wish is stored unchecked and with the own panel's size, so the choice is not lost while
    // the module is missing.
    module.guiWrapperType = preferred;
    module.identity.panelWidth = module.identity.ownPanelWidth;
    module.identity.panelHeight = module.identity.ownPanelHeight;
    return;
  }
  // The order is the priority. Type 5 is refused for a module without control ports, for example,
  // and then the alternative is tried.
  for (uint32_t type : {preferred, alternative}) {
    if (IsGUIWrapperAllowed(module, type)) {
      SetModuleGUIWrapper(&module, type);
      return;
    }
  }
  SetModuleGUIWrapper(&module, kWrapperBlankMini);
}

// Turns an id into a type number, "8" into 4 for instance; an unknown id gives ZN_NONE.
// GUIWrapperId goes the other way.
uint32_t FindGUIWrapperById(std::string_view id) {
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {
    if (id == kTypes[type].id) return type;
  }
  return ZN_NONE;
}

std::string GUIWrapperId(uint32_t type) { return type < kGUIWrapperTypeCount ? kTypes[type].id : ""; }

// The module keeps ownership of the panel and the caller gets a plain pointer. A new panel comes
// back hidden, so showing it is left to the caller.
TMod_GUI* CreateWrapperGUI(TModule* module) {
  if (!module) return nullptr;
  // A second call returns the existing panel instead of building another, even if the stored type
  // has changed since.
  if (module->panel) return dynamic_cast<TMod_GUI*>(module->panel.get());
  const uint32_t type = module->identity.kind == MODULE_MISSING ? kWrapperOwnPanel : module->guiWrapperType;
  if (type >= kGUIWrapperTypeCount) return nullptr;
  if (type <= 3) {
    // The module's own panel; for the embedded types the plug-in editor panel, which draws their frame.
    auto* panel = dynamic_cast<TMod_GUI*>(module->GetGUI());
    if (!panel) return nullptr;
    panel->LoadRegion();
    panel->hide();
    return panel;
  }
  std::unique_ptr<TMod_GUI> built = kd::panels::MakeWrapperPanel(*module, type);
  if (!built) return nullptr;
  // The pointer is taken before the move, which leaves `built` empty.
  TMod_GUI* panel = built.get();
  module->panel = std::move(built);
  panel->LoadRegion();
  panel->hide();
  return panel;
}

std::string GetWrapperBitmapName(const TModule* module, bool master_input) {
  if (!module) return "UNSPECIFIED";
  uint32_t type = module->guiWrapperType;
  // A missing module or a number outside the table falls back to the module's own picture.
  if (module->identity.kind == MODULE_MISSING || type >= kGUIWrapperTypeCount) type = kWrapperOwnPanel;
  std::string name;
  switch (type) {
    case 0:
      name = module->identity.smallBitmap;
      break;
    case 1:
    case 2:
    case 3:
      name = kd::Config().Get(kd::config::GUI_PatcherAlternativeTheme) ? "DISPATCH_MBACK_VST_ALT"
                                                                       : "DISPATCH_MBACK_VST";
      break;
    case 4:
      name = "WRAP_POPUP_COMPACT_SMALL_BMP";
      break;
    case 5:
      name = "WRAP_POPUP_X4_SMALL_BMP";
      break;
    case 6:
      name = "WRAP_POPUP_X8_SMALL_BMP";
      break;
    case 7:
    case 8:
    case 9: {
      static constexpr std::array<const char*, 3> kColours = {"BLUE", "GREEN", "RED"};
      // Type 8 with 10 knobs gives "WRAP_POTS_GREEN_1U_SMALL_BMP".
      name = std::string("WRAP_POTS_") + kColours[type - 7] + "_" +
             KnobRackSizeWord(WrapperKnobCount(*module)) + "_SMALL_BMP";
      break;
    }
    case 10:
      name = "WRAP_FADERS_6_SMALL_BMP";
      break;
    case 11:
      name = "WRAP_FADERS_12_SMALL_BMP";
      break;
    case 12:
      name = "WRAP_BLANK_HALF_SMALL_BMP";
      break;
    default:
      name = "WRAP_BLANK_MINI_SMALL_BMP";
      break;
  }
  // Only the own-panel case can leave the name empty, when the module has no small bitmap.
  if (name.empty()) return "DISPATCH_MBACK_NOPIX";
  if (master_input) {
    // Only a master has a second picture for its input side; other modules ignore the flag.
    if (const auto* master = dynamic_cast<const TMaster*>(module)) return master->GetAltSmallBitmapName();
  }
  return name;
}

void PaintWrapperThumbnail(const TModule& module, QPixmap& target, bool master_input) {
  const QPixmap picture = kd::skin::Pixmap(GetWrapperBitmapName(&module, master_input));
  const uint32_t type = module.guiWrapperType;
  // More than 6 grid rows take the full-height background: a knob rack of 4 rows has 8, a fader
  // box has 6 and stays on the half one.
  const bool tall = module.identity.panelHeight > 6 && !IsEmbedded(type);
  target = kd::skin::Pixmap(tall ? "DISPATCH_MBACK_FULL" : "DISPATCH_MBACK_HALF");
  // A grid cell is drawn as 60 by 13 pixels, so a panel of 2 by 6 cells becomes 120 by 78.
  // Embedded types use a fixed 120 by 52, however large the editor is.
  const int w = IsEmbedded(type) ? 120 : 60 * static_cast<int>(module.identity.panelWidth);
  const int h = IsEmbedded(type) ? 52 : 13 * static_cast<int>(module.identity.panelHeight);
  // Without a picture the target keeps the plain background just loaded.
  if (picture.isNull() || target.isNull()) return;
  // Sizes are taken in device-independent pixels, the unit the painter works in, so that the
  // centring holds on high-density screens as well.
  const QSize picture_size = picture.deviceIndependentSize().toSize();
  const QSize target_size = target.deviceIndependentSize().toSize();
  QPainter painter(&target);
  // Centres the piece on the background and cuts it from the bottom left of the picture: with a
  // picture 100 pixels high and h = 78, it starts at row 22.
  kd::skin::DrawPiece(painter, {target_size.width() / 2 - w / 2, target_size.height() / 2 - h / 2}, picture,
                      QRect(0, picture_size.height() - h, w, h));
}
