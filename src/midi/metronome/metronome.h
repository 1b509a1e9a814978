// The metronome: it clicks the bars, beats and sub-beats of the document's master clock. It makes no sound
// itself: each click is a note-on and, after the click's length, a note-off, handed to the MIDI engine as if
// it had arrived on the configured device and channel, so whatever the mappings route there sounds it,
// sample-accurately on the beat. Its five global ports switch it and its three click kinds and set its
// volume; they outlive documents and can be mapped like any control.
//
// Threads: construction, the settings, `Connect`, `Disconnect` and `Reset` run on the GUI thread;
// `PreProcess` and `PostProcess` on the engine thread, once a block, after the clocks ran. The window reads
// the ports and the bar position from the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/audio_token.h"
#include "base/requests.h"

class TMod_CLOCK;
class TMod_CPORT;
struct CLOCK_STATE;

enum MetronomePort : uint32_t {
  METRONOME_VOLUME = 0,
  METRONOME_ENABLE = 1,
  METRONOME_BAR_ENABLE = 2,
  METRONOME_BEAT_ENABLE = 3,
  METRONOME_SUB_ENABLE = 4,
};
inline constexpr uint32_t kMetronomePortCount = 5;

enum MetronomeClick : uint32_t { CLICK_BAR = 0, CLICK_BEAT = 1, CLICK_SUB = 2 };
inline constexpr uint32_t kClickKinds = 3;

class TZN_Metronome {
 public:
  // Hands one short message to the MIDI engine's input path, for a device and a stream position.
  using Dispatch = std::function<void(uint32_t device, uint32_t message, StreamPosition position)>;

  // Builds the five ports and registers them as global ports 2 to 6, then loads the settings.
  TZN_Metronome(const kd::MasterCallback& master, const kd::CoreCallback& core, Dispatch dispatch);
  // Stores the volume.
  ~TZN_Metronome();
  TZN_Metronome(const TZN_Metronome&) = delete;
  TZN_Metronome& operator=(const TZN_Metronome&) = delete;

  void LoadSettings();
  void SaveVolume();
  // The document's master clock; 0.
  int Connect(const AUDIO_TOKEN& token, TMod_CLOCK* clock);
  int Disconnect();
  // When the document closes: nothing sounds and the metronome is switched off.
  void Reset();

  // Engine thread. 0, or 1 after a failure.
  int PreProcess(const AUDIO_TOKEN& token);
  int PostProcess(const AUDIO_TOKEN&) { return 0; }
  // Ends every sounding click now.
  void StopNotes();

  TMod_CPORT& Port(uint32_t index) const { return *ports_[index]; }
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }
  TMod_CLOCK* Clock() const { return clock_.load(std::memory_order_acquire); }
  // The clock's position in its bar after the last block, in beats from 0.
  float BarPosition() const { return barPosition_.load(std::memory_order_relaxed); }

 private:
  struct Click {
    uint32_t note = 0;
    uint32_t velocity = 0;  // at volume 100
    uint32_t lengthMs = 0;
    uint32_t remaining = 0;  // samples until the note-off
    bool sounding = false;
  };

  void ScheduleClicks(const CLOCK_STATE& record, StreamPosition first, uint32_t count);
  void StartClick(uint32_t kind, double sample_rate, StreamPosition position);
  void StopNotes(StreamPosition position);
  void SendNoteOn(uint32_t note, uint32_t velocity, StreamPosition position);
  void SendNoteOff(uint32_t note, StreamPosition position);
  bool On(uint32_t port) const;

  const kd::MasterCallback& master_;
  const kd::CoreCallback& core_;
  Dispatch dispatch_;
  uint32_t operatingMode_ = 1;
  uint32_t channel_ = 9;
  uint32_t device_ = 0;
  std::array<Click, kClickKinds> clicks_;
  std::array<std::unique_ptr<TMod_CPORT>, kMetronomePortCount> ports_;
  std::atomic<TMod_CLOCK*> clock_{nullptr};
  std::atomic<bool> connected_{false};
  std::atomic<float> barPosition_{0.0f};
};
