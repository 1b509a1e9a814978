// External MIDI gear: a piece of outside MIDI equipment (an effect unit, a synthesizer) in the patch. It has
// no audio. Its control ports mirror the gear's controls (program, channel pressure, pitch bend, the 128
// controllers, 32 fourteen-bit controllers and an NRPN selector); every event that reaches one becomes a
// MIDI message, stamped with the event's own position plus the output offset and posted to the output sink
// of the chosen MIDI device, which sends it on time. MIDI reaching its input port goes to the gear on its
// channel. Eight shortcut ports name eight of its own ports whose values its presets keep too.
//
// Threads: construction, the panel and the all-notes-off action on the GUI thread; Process and the preset
// recall on the audio thread. The activity reading is written by the audio thread and read by the panel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "framework/module.h"

enum MidiGearPort : uint32_t {
  GEAR_PROGRAM = 0,
  GEAR_SHORTCUT_FIRST = 1,  // Shortcut 0 .. Shortcut 7
  GEAR_DEVICE = 9,
  GEAR_CHANNEL = 10,
  GEAR_CHANNEL_PRESSURE = 11,
  GEAR_PITCH_BEND = 12,
  GEAR_CONTROLLER_FIRST = 13,  // controllers 0 .. 127
  GEAR_FOURTEEN_FIRST = 141,   // fourteen-bit controllers 0 .. 31
  GEAR_NRPN_TARGET = 173,
  GEAR_OUT_OFFSET = 174,
};
inline constexpr uint32_t kGearPortCount = 175;
inline constexpr uint32_t kGearShortcuts = 8;

// The name of controller `number` (0-127): "Volume (CC#007)", or "CC#003" for one without a name.
std::string GearControllerName(uint32_t number);
// The name of fourteen-bit controller `number` (0-31): "Volume (14bit CC#8)".
std::string GearFourteenBitName(uint32_t number);

class TModule_EXTMIDIGEAR final : public TModule {
 public:
  explicit TModule_EXTMIDIGEAR(const kd::CoreCallback& host);

  int Process(const AUDIO_TOKEN& token) override;
  int StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position) override;
  void RecallCustomPresetCell(const PRESET_SLOT& record, uint32_t position, PostTime time) override;
  ModulePanel* GetGUI() override;

  // GUI thread: a note-off for every note on the current channel, through the MIDI input port.
  void SendAllNotesOff();
  // True when the last block sent at least one message.
  bool Activity() const { return activity_.load(std::memory_order_relaxed); }
  TMod_CPORT* OutputSink() const { return sink_; }

  static constexpr uint32_t kNone = ZN_NONE;

 private:
  void Send(StreamPosition time, uint32_t status, uint32_t data1, uint32_t data2);
  // Sends the input port's messages of the block; with no sink of its own, only the ends of the notes that
  // sound on another device.
  void ForwardInput(StreamPosition base);

  TMod_CPORT* sink_ = nullptr;  // the engine's output sink of the chosen device
  uint32_t device_ = ZN_NONE;
  uint32_t channel_ = ZN_NONE;
  bool sent_ = false;
  std::atomic<bool> activity_{false};
  // Where each sounding note went, by its channel and note as it came in: 1 + device x 16 + channel, 0 for
  // none. A note ends where it went, though the Device or the Channel has changed meanwhile. Audio thread.
  std::array<uint8_t, 16 * 128> sounding_{};
};
