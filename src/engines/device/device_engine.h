// The MME and DirectSound engines: one implementation, driven by a row of the engine table. MME engines queue
// buffers on queued devices and wait until every device gives one back; DirectSound engines loop over rings
// and wait until the cursors have left a block. Either may poll instead of sleeping until the device signals.
//
// Threads: the GUI thread sets the grid, opens, prepares, starts, stops and closes; the engine thread runs
// the block frame of TWaveEngine with the hooks below; the device listeners run on the devices' pacer threads
// (or on the thread that steps a hand-paced backend) and only count and wake. Nothing in the block loop
// allocates or locks.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

#include "engines/device/device_engine_row.h"
#include "engines/device/device_layout.h"
#include "engines/wave_engine.h"
#include "platform/sound/queued_device.h"
#include "platform/sound/ring_device.h"

class TDeviceEngine final : public TWaveEngine,
                            private kd::sound::QueuedDeviceListener,
                            private kd::sound::RingDeviceListener {
 public:
  static constexpr uint32_t kMaxBlocks = 32;
  static constexpr uint32_t kMinFrames = 32;
  static constexpr uint32_t kMaxFrames = 32768;

  TDeviceEngine(const kd::MasterCallback& master, const DeviceEngineRow& row,
                kd::sound::SoundBackend& backend = kd::sound::SystemSoundBackend());
  ~TDeviceEngine() override;

  uint32_t OpenDevices() override;
  uint32_t CloseDevices() override;
  uint32_t PrepareBuffers() override;
  uint32_t UnprepareBuffers() override;
  uint32_t Reset() override;
  void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) override;
  // The position of the sample being heard: the run's first block plus what the first output device played.
  StreamPosition GetSamplePosition() const override;

  // The settings dialog: made for this engine's form, filled from the engine's keys, shown modally; its
  // choices stay pending until EndConfig stores them in the same keys (a DirectSound "bsize" holds the ring).
  uint32_t DoConfig() override;
  uint32_t EndConfig(bool store) override;
  bool HasChangedChoices() const override;

  float GetInputLatencyMs(bool from_dialog) const override;
  float GetOutputLatencyMs(bool from_dialog) const override;
  uint32_t GetInputLatency(bool from_dialog) const override { return row_.duplex ? Frames(from_dialog) : 0; }
  uint32_t GetOutputLatency(bool from_dialog) const override {
    const uint32_t count = Blocks(from_dialog);
    return count == 0 ? 0 : (count - 1) * Frames(from_dialog);
  }
  uint32_t GetInputBufferSize(bool from_dialog) const override {
    return row_.duplex ? Frames(from_dialog) : 0;
  }
  uint32_t GetOutputBufferSize(bool from_dialog) const override { return Frames(from_dialog); }
  uint32_t GetInputBufferCount(bool from_dialog) const override {
    return row_.duplex ? Blocks(from_dialog) : 0;
  }
  uint32_t GetOutputBufferCount(bool from_dialog) const override { return Blocks(from_dialog); }
  // An engine that records nothing answers 0 for its input side; a duplex one's inputs follow its outputs.
  uint32_t GetInputSampleRate(bool from_dialog) const override {
    return row_.duplex ? GetOutputSampleRate(from_dialog) : 0;
  }
  uint32_t GetOutputSampleRate(bool from_dialog) const override;
  uint32_t GetInputSampleFormat(bool from_dialog) const override {
    return row_.duplex ? GetOutputSampleFormat(from_dialog) : 0;
  }
  uint32_t GetOutputSampleFormat(bool from_dialog) const override;
  // The text the dialog's "Mode : " line ends with.
  const char* ModeText() const;

  const DeviceEngineRow& Row() const { return row_; }
  // Channels of the devices as opened: the one device's (single layout) or the sum over the devices.
  uint32_t DeviceOutputChannels() const { return device_channels_[0]; }
  uint32_t DeviceInputChannels() const { return device_channels_[1]; }
  size_t OutputDeviceCount() const { return ports_[0].size(); }
  size_t InputDeviceCount() const { return ports_[1].size(); }

  // Moves every device on by one block, capture first: for a backend that its caller paces by hand.
  bool StepDevices();
  // A readout: 1 + the block the engine thread is blocked on, 0 while it is not waiting for a device.
  uint64_t WaitingFor() const { return waiting_for_.load(std::memory_order_acquire); }

 private:
  static constexpr int kOut = 0;  // index of a side in the per-side arrays
  static constexpr int kIn = 1;
  static constexpr kd::sound::Direction kDirections[2] = {kd::sound::Direction::kPlay,
                                                          kd::sound::Direction::kCapture};

  // One opened device: a queue (MME) or a ring (DirectSound) and what the engine keeps for it.
  struct Port {
    DevicePlan plan;
    kd::sound::StreamFormat format;
    std::size_t sample_bytes = 0;
    std::size_t block_bytes = 0;
    std::unique_ptr<kd::sound::QueuedDevice> queue;
    std::unique_ptr<kd::sound::RingDevice> ring;
    std::vector<std::byte> memory;  // a queue's buffers, back to back
    std::array<kd::sound::SoundBuffer, kMaxBlocks> buffers;
    std::atomic<uint64_t> returned{0};
    // Blocks whose buffer was still with the device after a wait that timed out: the device never had them.
    std::atomic<uint64_t> skipped{0};
    uint32_t ahead = 0;            // wake-ups in a row at which the device was ahead of the slowest one
    uint64_t handled_at_look = 0;  // the blocks it was done with when the engine last looked, before waiting
    std::atomic<uint64_t> start_frames{0};  // a ring's frame counter at the run's start
    uint64_t collisions_seen = 0;           // the ring's collisions that the engine has counted
    uint64_t underflows_seen = 0;           // the output's underflows that the engine has counted
  };

  uint32_t PreRollBuffers() override;
  uint32_t StartDevices() override;
  uint32_t ProcessBlock() override;
  Wait WaitForDevice() override;
  void StopDevices() override;
  // An MME run that failed goes to the thread's exit without the pause line.
  bool SaysPausedAfterFailure() const override { return row_.api != DRIVER_MME; }

  void OnBufferDone(kd::sound::SoundBuffer& buffer) override;
  void OnPosition(kd::sound::Direction direction, std::size_t index) override;
  void OnFailure(kd::sound::SoundError error) override;
  bool Accepted(kd::sound::SoundError error);
  void LogDeviceFailure() const;
  const char* DriverLoss() const override { return driver_loss_.load(std::memory_order_acquire); }
  void Wake();
  void Rearm();

  // Buffers (blocks) and frames a block, from the engine or from the open dialog's pending choices.
  uint32_t Blocks(bool from_dialog) const;
  uint32_t Frames(bool from_dialog) const;

  // What storing the open dialog's choices writes: each key with a value, or unset for a key kept.
  struct StoredChoices {
    std::optional<uint32_t> bsize, bcount, bitdepth, srate;
  };
  StoredChoices ChoicesToStore() const;

  uint32_t PreRoll();
  uint32_t OpenPorts();
  void NotifyFormatError() const;
  void ClosePorts();
  kd::sound::StreamFormat FormatOf(int side, const DevicePlan& plan) const;
  uint32_t DeviceOfPair(int side, uint32_t pair) const;
  uint32_t SingleDevice(int side) const;
  std::byte* BlockOf(Port& port, int side, uint64_t block) const;
  uint64_t Played(const Port& port, int side) const;
  // A ring's frame counter at which its cursor reaches the place of `block`.
  uint64_t RingFrames(const Port& port, uint64_t block) const {
    return port.start_frames.load(std::memory_order_acquire) + block * block_frames_;
  }
  // The blocks a queue is done with: its buffers back, and the blocks it never had.
  static uint64_t Handled(const Port& port) {
    return port.returned.load(std::memory_order_acquire) + port.skipped.load(std::memory_order_acquire);
  }
  Wait WaitQueues(uint64_t block);
  void KeepQueuesInStep();
  static uint64_t Underflows(const Port& port);
  void ReportUnderflows();
  Wait WaitRings(uint64_t block);
  // How long a wait for a device that does not signal lasts before it ends as if it had.
  std::chrono::milliseconds WaitLimit() const;
  // Sleeps until woken or one poll step; false when the wait is to end (stop, failure, time-out).
  bool Pause(std::chrono::nanoseconds limit, std::chrono::steady_clock::time_point since);
  void LogTagged(const char* text) const;

  const DeviceEngineRow& row_;
  kd::sound::SoundBackend& backend_;
  uint32_t blocks_ = 2;  // N: buffers a device (MME) or blocks a ring (DirectSound)
  uint32_t block_frames_ = 4096;
  std::array<SideLayout, 2> layouts_;  // [0] output, [1] input
  std::array<uint32_t, 2> device_channels_{};
  std::array<std::vector<std::unique_ptr<Port>>, 2> ports_;

  uint64_t next_ = 0;  // the block that ProcessBlock computes next, counted from the run's start
  // The token position that block 0 of the run would have: the position of what the devices play.
  std::atomic<StreamPosition> position_base_{0};
  std::atomic<bool> device_failed_{false};
  std::atomic<const char*> driver_loss_{nullptr};  // set when the devices failed because the server went
  static constexpr const char* kUnanswered = "The sound server does not answer.";
  std::atomic<bool> signalled_{false};
  std::counting_semaphore<1 << 20> wake_{0};
  std::atomic<uint64_t> waiting_for_{0};
};
