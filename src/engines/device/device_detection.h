// Device detection for the MME and DirectSound families: fills the configuration's device lists from the
// sound layer's listing, at start-up and when the user asks for a rescan. GUI thread, while no engine of the
// family has its devices open.
#pragma once

#include "platform/sound/sound_backend.h"

// MME: every device of each direction, the default one first, its layer id as device id, at most 32 channels.
// 0, or 1 when the scan failed.
int DetectMMEDevices(kd::sound::SoundBackend& backend = kd::sound::SystemSoundBackend());
// DirectSound: the devices after the default one (which stands for the system's primary device), numbered
// from 0, with their GUIDs; outputs count 32 channels, inputs their own. Without a server, the silent device.
// 0, or 1 when the scan failed.
int DetectDXDevices(kd::sound::SoundBackend& backend = kd::sound::SystemSoundBackend());
