// The engine of a document that uses no audio channel: it runs the patch block by block like a device
// engine (event sequencer, MIDI engine, master module, end-of-block callback) but opens no device and
// converts nothing; a clock paces the blocks. GUI thread for set-up, its own thread for the blocks.
#pragma once

#include <chrono>

#include "engines/wave_engine.h"

class TWE_NO_AUDIO final : public TWaveEngine {
 public:
  explicit TWE_NO_AUDIO(const kd::MasterCallback& master);

  uint32_t OpenDevices() override;
  uint32_t CloseDevices() override;
  uint32_t PrepareBuffers() override;
  uint32_t UnprepareBuffers() override;
  uint32_t Reset() override { return WE_OK; }
  void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) override { grid_ = std::move(grid); }
  StreamPosition GetSamplePosition() const override;
  uint32_t DoConfig() override { return WE_OK; }
  uint32_t EndConfig(bool) override { return WE_OK; }

  float GetInputLatencyMs(bool) const override { return 0.0f; }
  float GetOutputLatencyMs(bool) const override { return 0.0f; }
  uint32_t GetInputLatency(bool) const override { return 0; }
  uint32_t GetOutputLatency(bool) const override { return 0; }
  uint32_t GetInputBufferSize(bool) const override { return input_buffer_size_; }
  uint32_t GetOutputBufferSize(bool) const override { return output_buffer_size_; }
  uint32_t GetInputBufferCount(bool) const override { return 2; }
  uint32_t GetOutputBufferCount(bool) const override { return 2; }
  uint32_t GetInputSampleRate(bool) const override { return kRate; }
  uint32_t GetOutputSampleRate(bool) const override { return kRate; }
  uint32_t GetInputSampleFormat(bool) const override { return kFormat; }
  uint32_t GetOutputSampleFormat(bool) const override { return kFormat; }

 private:
  static constexpr uint32_t kRate = 44100;
  static constexpr uint32_t kFormat = 2;  // INT16

  uint32_t PreRollBuffers() override;
  uint32_t StartDevices() override;
  uint32_t ProcessBlock() override;
  Wait WaitForDevice() override;
  void StopDevices() override;

  uint32_t SubProcess();
  std::chrono::nanoseconds Period() const;

  uint32_t frame_index_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};
