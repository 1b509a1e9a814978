// The MIDI output worker: after every block the audio thread copies each output sink's due messages into one
// frame of an eight-frame ring, and the worker sends them on the sink's device when their time has come,
// pacing itself with short sleeps (and spins in turbo mode) so that each message leaves near its sample
// position. Neither side blocks the other: a frame cell is filled and emptied through its atomic flag.
//
// Threads: `Offer` and `Publish` on the audio thread; `Start`, `Stop` and `ResetQueues` on the GUI or
// engine thread; the body on its own thread, from construction to destruction.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "base/requests.h"
#include "base/types.h"
#include "dsp/blocks/control_event.h"

inline constexpr uint32_t kMidiSinkCount = 8;
inline constexpr uint32_t kMidiWorkerFrames = 8;
// Messages a sink can hand over in one block: a whole panic, a note-off for each note of the 16 channels.
inline constexpr uint32_t kMidiFrameEvents = 16 * 128;

// How the worker waits for the next message, chosen by the remaining time.
enum class MidiPacing : uint8_t { SendNow, Step1, Step2, Step3, Step4, Spin };

struct MidiPacingRules {
  double period = 1.0;      // ms of one timer period
  double halfPeriod = 0.5;  // ms
  bool aggressive = false;  // fine steps
  bool turbo = false;       // spins allowed
};
// The wait before a message whose due time is `d` ms away; `waited` once the message has been waited for.
MidiPacing ChooseMidiPacing(double d, bool waited, const MidiPacingRules& rules);
// Length of a step wait, in microseconds.
uint32_t MidiPacingMicroseconds(MidiPacing step);

class TZN_MIDIWorker {
 public:
  struct OutEvent {
    uint32_t offset;   // frames from the block's start
    uint32_t message;  // packed short message
  };
  // What a run needs of the engine: where the output goes, the present position and the timing.
  struct Environment {
    std::function<bool(uint32_t sink, uint32_t message)> send;  // on the sink's device; false when refused
    std::function<StreamPosition()> now;
    std::function<uint32_t()> latency;       // frames added to every due position
    std::function<double()> sampleRate;      // frames per second
    std::function<MidiPacingRules()> rules;  // read at every start
  };

  TZN_MIDIWorker(const kd::MasterCallback& master, Environment environment);
  ~TZN_MIDIWorker();
  TZN_MIDIWorker(const TZN_MIDIWorker&) = delete;
  TZN_MIDIWorker& operator=(const TZN_MIDIWorker&) = delete;

  // Audio thread. Copies a sink's list into the frame being filled; false (an x-run, the events dropped)
  // while the worker still holds that sink's previous list of the frame. A list longer than a frame holds
  // loses its end, which is an x-run too.
  bool Offer(uint32_t sink, const CPORT_EVENT* list);
  // Ends the frame when anything was offered into it, stamped with the block's position.
  void Publish(StreamPosition block_position);

  // Resumes the output loop; 0.
  int Start();
  // Pauses it and waits up to `timeout_ms`; 0 when paused, 1 after a time-out.
  int Stop(uint32_t timeout_ms = 1000);
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  bool IsAlive() const { return alive_.load(std::memory_order_acquire); }
  // Empties the ring; only while paused.
  void ResetQueues();

  // The frames added to every due position and the rate that turns frames into time, taken at each start.
  uint32_t Latency() const { return latency_.load(std::memory_order_acquire); }
  double SampleRate() const { return sampleRate_.load(std::memory_order_acquire); }
  uint64_t XrunCount() const { return xruns_.load(std::memory_order_relaxed); }
  uint64_t SentCount() const { return sent_.load(std::memory_order_relaxed); }

 private:
  struct SinkFrame {
    std::atomic<bool> full{false};
    uint32_t count = 0;
    std::array<OutEvent, kMidiFrameEvents> events;
  };
  struct Frame {
    std::array<SinkFrame, kMidiSinkCount> sinks;
    std::atomic<StreamPosition> block{0};
  };

  void Body();
  void RunOutput();
  void SendFrame(uint32_t frame);
  void DrainRing();
  void Pace(StreamPosition due);
  bool PauseRequested() const { return pauseRequest_.load(std::memory_order_acquire); }
  // Waits for a filled frame or a pause request; false for the pause.
  bool WaitForFrame();

  const kd::MasterCallback& master_;
  Environment environment_;
  MidiPacingRules rules_;
  std::atomic<double> sampleRate_{48000.0};
  std::atomic<uint32_t> latency_{0};

  std::array<Frame, kMidiWorkerFrames> ring_;
  std::atomic<uint32_t> writeFrame_{0};         // written by the audio thread
  bool writeFilled_ = false;                    // audio thread
  uint32_t readFrame_ = kMidiWorkerFrames - 1;  // worker
  std::array<std::array<OutEvent, kMidiFrameEvents>, kMidiSinkCount> taken_;
  std::array<uint32_t, kMidiSinkCount> takenCount_{};

  // While paused the worker sleeps on the condition; while running it waits on `signal_`, which the audio
  // thread bumps without a lock for every frame it fills, and a pause or the end bumps too.
  std::mutex mutex_;
  std::condition_variable wake_;    // the paused worker: a start or the end
  std::condition_variable paused_;  // the stopping thread
  bool runRequest_ = false;
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> filledFrames_{0};  // the worker's private semaphore, at most one per frame
  std::atomic<uint32_t> signal_{0};
  std::atomic<bool> pauseRequest_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> alive_{false};
  std::atomic<uint64_t> xruns_{0};
  std::atomic<uint64_t> sent_{0};
  uint64_t xrunsReported_ = 0;
  std::thread thread_;
};
