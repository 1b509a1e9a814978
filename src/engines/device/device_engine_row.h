// What sets one MME or DirectSound engine apart from the others: its name, keys, layout, buffering and
// pacing, and the texts it logs. All 28 engines are one implementation (device_engine.h) driven by one of
// these rows. Constant data, read on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/config.h"
#include "engines/wave_engine.h"

// How the engine's channels are spread over devices.
enum class DeviceLayoutKind : uint8_t {
  Stereo,  // at most one stereo pair a direction, one device a pair
  Single,  // every channel of a direction interleaved in one device stream
  Multi,   // one device a channel pair, up to 16 a direction
};

struct DeviceEngineRow {
  const char* tag;  // "LWP": the keys are "MME-LWPbsize" and so on, the log lines begin "[MME-LWP]"
  const char* name;
  const char* class_name;
  const char* description;
  DRIVER_TYPE api;  // DRIVER_MME (queued buffers) or DRIVER_DX (looping rings)
  ENGINE_IO_CLASS io_class;
  bool duplex;
  DeviceLayoutKind layout;
  bool polling;  // the engine thread polls the device instead of sleeping until it signals
  uint32_t poll_step_ns;
  // The tag in the text of the open step's exception guard; several engines share one.
  const char* open_guard_tag;
  // A two-block output-only ring that missed a single boundary goes on after half a lap.
  bool half_lap_resume;
  kd::config::Key<kd::config::Kind::UInt> bsize;
  kd::config::Key<kd::config::Kind::SampleRate> srate;
  kd::config::Key<kd::config::Kind::BitDepth> bitdepth;
  const kd::config::Key<kd::config::Kind::UInt>* bcount;  // null: two buffers, no "bcount" key

  bool MultiBuffered() const { return bcount != nullptr; }
};

// The 14 MME rows (outputs: stereo 2B, MB, poll; single 2B, MB; multi 2B, MB; then the duplex ones in the
// same order), and the 14 DirectSound rows in the same order.
std::span<const DeviceEngineRow> MMEEngineRows();
std::span<const DeviceEngineRow> DXEngineRows();

// The row of a display name, or null.
const DeviceEngineRow* FindDeviceEngineRow(std::string_view name);
