// The texts of the device engines that follow from their family rather than from their row.
#pragma once

#include "engines/device/device_engine_row.h"
#include "platform/sound/sound_format.h"

// What the engines of one family log, and the texts of their exception guards: MME and DirectSound, over
// several devices or over one interleaved device. Null: not logged.
struct FamilyTexts {
  const char* open_guard;  // DirectSound; an MME engine's names its own tag
  const char* opening;
  const char* opened;
  const char* close_guard;
  const char* closing;
  const char* closed;
  const char* prepare_guard;
  const char* preparing;
  const char* prepared;
  const char* unprepare_guard;
  const char* unpreparing;
  const char* unprepared;
  const char* reset_guard;
  const char* resetting;
  const char* reset;
};

const FamilyTexts& TextsOf(const DeviceEngineRow& row);

// Logs a device that would not open, as the family words it: MME by its error code and that code's text,
// DirectSound by the call's signed result.
void LogOpenError(DRIVER_TYPE api, kd::sound::SoundError error);
