/*
 * Builds every remote surface from one constant table, so the surfaces differ in data and not in
 * code. A TModule_RMC constructor looks up its row with SurfaceRow and hands it to the base
 * constructor, which fills the identity, creates the presets port and the target ports, and then
 * takes the snapshot. The module keeps a reference to the row and reads the panel's failure text
 * from it later. Process only takes the target ports' block values; no target is resolved or
 * written here.
 */
#include "modules/control/remotes/remote_surfaces.h"

#include <string>

#include "framework/processing_module.h"
#include "modules/control/remotes/target_word.h"

namespace kd::remote {

namespace {

using enum Surface;

constexpr std::string_view kPadText =
    "Two-axis controller. Controls two target control ports at once. A must for touch screens!";

// The last three numbers are ports, width and height: the four knobs have 4 ports on a panel 2 by
// 2 units. The presets type id can't be derived from the class id, as RMC-XYPAD1 goes with
// ZN_MOD_RMCXYPAD.
const SURFACE_ROW kSurfaces[] = {
    {Knob1, "Remote Knob x1", "RMC-KNOB1", "ZN_MOD_RMCKNOB1", "MOD_RMC_KNOB1_SMALL_BMP",
     "One assignable knob to control remotely any parameter in the patch.", "RMC-KNOB X1 GET GUI", 1, 1, 1},
    {Knob4, "Remote Knob x4", "RMC-KNOB4", "ZN_MOD_RMCKNOB4", "MOD_RMC_KNOB4_SMALL_BMP",
     "4 assignable knobs to control remotely any parameter in the patch.", "RMC-KNOB X4 GET GUI", 4, 2, 2},
    {Fader2, "Remote Fader x2", "RMC-FADER2", "ZN_MOD_RMCFADER2", "MOD_RMC_FADER2_SMALL_BMP",
     "2 assignable faders to control remotely any parameter in the patch.", "RMC-FADER X2 GET GUI", 2, 1, 5},
    {Switch1, "Remote Switch x1", "RMC-SWITCH1", "ZN_MOD_RMCSWITCH1", "MOD_RMC_SWITCH1_SMALL_BMP",
     "One assignabl switches to control remotely any parameter in the patch.", "RMC-SWITCH X1 GET GUI", 1, 1,
     1},
    {Switch4, "Remote Switch x4", "RMC-SWITCH4", "ZN_MOD_RMCSWITCH4", "MOD_RMC_SWITCH4_SMALL_BMP",
     "4 assignable switches to control remotely any parameter in the patch.", "RMC-SWITCH X4 GET GUI", 4, 2,
     2},
    {XYPad1, "X/Y Control Pad Mk1", "RMC-XYPAD1", "ZN_MOD_RMCXYPAD", "MOD_RMC_XYPAD1_SMALL_BMP", kPadText,
     "RMC-XYPAD1 GET GUI", 2, 1, 5},
    {XYPad2, "X/Y Control Pad Mk2", "RMC-XYPAD2", "ZN_MOD_RMCXYPAD2", "MOD_RMC_XYPAD2_SMALL_BMP", kPadText,
     "RMC-XYPAD2 GET GUI", 2, 2, 9},
    {Lcd1, "Remote Display", "RMC-LCD1", "ZN_MOD_RMCLCD1", "MOD_RMC_LCD1_SMALL_BMP",
     "Handy LCD to display any parameter in the patch.", "RMC-LCD X1 GET GUI", 1, 1, 1},
    {Presets1, "Remote Presets", "RMC-PRESETS1", "ZN_MOD_RMCPRESETS1", "MOD_RMC_PRESETS1_SMALL_BMP",
     "Remote display and control of any other module presets.", "RMC-PRESETS X1 GET GUI", 1, 2, 1},
};

// The name owns its characters because some names are composed at run time; the description only
// views string literals.
struct PORT_TEXT {
  std::string name;
  std::string_view description;
};

PORT_TEXT PortText(Surface surface, uint32_t index) {
  constexpr std::string_view kSelection = "Target control port selection.";
  switch (surface) {
    case Knob4:
    case Switch4:
      return {"Target " + std::to_string(index), kSelection};
    case Fader2:
      return {"Target " + std::to_string(index + 1),
              index == 0 ? "First target control port selection." : "Second target control port selection."};
    case XYPad1:
    case XYPad2:
      return {index == 0 ? "X-Target" : "Y-Target",
              index == 0 ? "X-axis target control port selection." : "Y-axis target control port selection."};
    case Presets1:
      return {"Target", "Target module selection."};
    default:
      return {"Target", kSelection};
  }
}

}  // namespace

// A surface without a row gets the first one, so there is a valid reference to return in every
// case. It points into a static table, which lets the module keep it.
const SURFACE_ROW& SurfaceRow(Surface surface) {
  for (const SURFACE_ROW& row : kSurfaces) {
    if (row.surface == surface) return row;
  }
  return kSurfaces[0];
}

}  // namespace kd::remote

TRemoteSurfaceModule::TRemoteSurfaceModule(const kd::CoreCallback& host, const kd::remote::SURFACE_ROW& row)
    : TModule(host), row_(row) {
  TMod_IDC& id = identity;
  id.name = row.name;
  id.maker = "Ostrel";
  id.description = row.description;
  id.smallBitmap = row.smallBitmap;
  id.kind = MODULE_REMOTE;
  id.versionHigh = 1;
  id.versionLow = 0;
  id.controlPortCount = row.ports;
  id.ownPanelWidth = id.panelWidth = row.width;
  id.ownPanelHeight = id.panelHeight = row.height;
  id.selfPowered = true;
  id.hasOwnPanel = true;

  CreatePresetsPort(row.ports, row.ports, row.presetsTypeId);
  AllocControlPorts(row.ports);
  // The presets remote stores a bare module id instead of a module and port pair, so its port
  // carries a different unit.
  const uint32_t unit = row.surface == kd::remote::Surface::Presets1 ? UNIT_TARGET_MODULE : UNIT_TARGET_CPORT;
  for (uint32_t i = 0; i < row.ports; ++i) {
    const auto text = kd::remote::PortText(row.surface, i);
    // The port starts unbound, and 0 to kNoTarget spans every 32-bit word, so no binding falls
    // outside the range.
    controlPorts[i] = TMod_CPORT::ConstructUInt(host, CPT_TARGET, TIMING_BLOCK, text.name, text.description,
                                                kd::remote::kNoTarget, 0, kd::remote::kNoTarget, unit, true);
    // A surface is never offered as the target of another.
    controlPorts[i]->flags |= CPF_HIDDEN;
  }
  // Comes last, once the target ports exist with their initial words.
  TakeSnapshot();
}

int TRemoteSurfaceModule::Process(const AUDIO_TOKEN&) {
  for (auto& port : controlPorts) TakeBlockValue(*port);
  return 0;
}

ModulePanel* TRemoteSurfaceModule::GetGUI() { return BuildPanel(row_.failureText); }
