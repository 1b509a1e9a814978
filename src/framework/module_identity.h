// A module's identity and description: what it is, what it has, and how the patch builder treats it. The
// concrete constructor fills it on the GUI thread; the patch builder writes the patch delay while audio is
// stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"

enum ModuleKind : uint32_t {
  MODULE_MISSING = 0,  // placeholder for a module whose type is not installed
  MODULE_MASTER = 1,
  MODULE_SOURCE = 2,  // no audio inputs: generators, the sampler
  MODULE_PROCESSOR = 3,
  MODULE_CONNECTOR = 4,  // inserted by the patch builder: bus, retard
  MODULE_PLUGIN_LFO = 5,
  MODULE_REMOTE = 6,
  MODULE_EXTERNAL_GEAR = 8,
};

struct TMod_IDC {
  std::string name = "Undefined";
  std::string maker = "Unknown";
  std::string description;
  std::string smallBitmap;
  uint32_t kind = ZN_NONE;
  uint32_t versionHigh = 0;
  uint32_t versionLow = 0;
  uint32_t uniqueId = 0;
  uint32_t audioInputCount = 0;
  uint32_t audioOutputCount = 0;
  uint32_t controlPortCount = 0;  // cut port included
  uint32_t notePortCount = 0;
  uint32_t hookSlotCount = 0;
  uint32_t latency = 0;     // own processing delay, samples
  uint32_t patchDelay = 0;  // delay of the module's place in the patch, written by the delay trace
  uint32_t executionWeight = 0;
  uint32_t ownPanelWidth = 2;  // grid units of 197 x 42 pixels
  uint32_t ownPanelHeight = 2;
  uint32_t panelWidth = 2;
  uint32_t panelHeight = 2;
  bool inPlace = false;        // output i may share input i's buffer
  bool neverExecuted = false;  // left out of the execution chain
  bool selfPowered = false;    // powered without an audio path to the master
  bool hasOwnPanel = false;
  bool hasOwnClock = false;
  bool followsClock = false;
};

// A built-in module's identity as the catalogue shows it: its name, description, small bitmap and kind, by
// "Ostrel", version 1.0, with a panel of its own one grid unit square.
inline void SetBuiltInIdentity(TMod_IDC& id, std::string_view name, std::string_view description,
                               std::string_view smallBitmap, ModuleKind kind) {
  id.name = name;
  id.maker = "Ostrel";
  id.description = description;
  id.smallBitmap = smallBitmap;
  id.kind = kind;
  id.versionHigh = 1;
  id.versionLow = 0;
  id.ownPanelWidth = id.panelWidth = 1;
  id.ownPanelHeight = id.panelHeight = 1;
  id.hasOwnPanel = true;
}
