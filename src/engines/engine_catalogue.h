// The catalogue of the audio engines: one row each, with its display name, I/O class, driver family, device
// mode, device multiplicity, buffering and synchronisation, and the function that builds it. The registry
// chooses and builds engines from it; the settings dialog lists names from it. GUI thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engines/wave_engine.h"

enum class DeviceMode : uint8_t { Any, Single, Multiple, None };
enum class Buffering : uint8_t { Double, Multi, Timer };
enum class Synchronisation : uint8_t { Event, Callback, Polling, Timer };

struct ENGINE_ENTRY {
  const char* name;
  const char* class_name;
  ENGINE_IO_CLASS io_class;
  uint32_t driver_type;  // DRIVER_TYPE, or ZN_NONE for the no-audio engine
  DeviceMode device_mode;
  DeviceMultiplicity multiplicity;
  Buffering buffering;
  Synchronisation synchronisation;
  WaveEnginePtr (*make)(const kd::MasterCallback& master);  // null while the engine has no implementation
};

// Every engine, in catalogue order: the 14 MME rows, the 14 DirectSound rows, the 2 ASIO rows, no-audio.
std::span<const ENGINE_ENTRY> EngineCatalogue();

// The row of a display name (exact comparison), or null.
const ENGINE_ENTRY* FindEngineEntry(std::string_view name);

// The two multi-buffered ASIO names of the catalogue that have a picture and a description but no engine: no
// list offers them and no engine of that name can be made.
struct ENGINE_PICTURE_ONLY {
  const char* name;
  ENGINE_IO_CLASS io_class;
  const char* description;
};
const ENGINE_PICTURE_ONLY* FindPictureOnlyEntry(std::string_view name);

// What the settings dialog tells of an engine: its own paragraph, then what its buffering, its I/O class
// and, for ASIO, the driver model mean. Empty for a name without a paragraph (the no-audio engine, any
// other text).
std::string GetEngineDescription(std::string_view name);
