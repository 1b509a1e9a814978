// The base of every audio engine: the engine thread that runs the document's patch block by block, the
// bindings to the document (audio format record, processing closures, event sequencer, MIDI engine), the
// float channel buffers, the output dither states and the state flags that the GUI thread and the engine
// thread exchange.
//
// Threads: the GUI thread constructs, configures, starts, stops and destroys an engine; the engine thread
// runs `Execute` (the block frame below) and the reports; an engine whose blocks run in a sound server's
// callback runs the block step there. Flags are atomics written by one side and polled by the other. The
// thread is started by `Launch` once construction is complete and joined by `Terminate` before destruction
// begins: engines are made with `MakeWaveEngine` and owned through `WaveEnginePtr`, which does both.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/audio_token.h"
#include "base/log.h"
#include "base/requests.h"
#include "dsp/acu/converter_types.h"

class EngineSequencerLink;
class EngineSettingsDialog;
class EngineMidiLink;

// The engine I/O classes.
enum ENGINE_IO_CLASS : uint32_t {
  IO_NISO = 0,  // no input, one or two outputs
  IO_SISO = 1,  // one or two inputs, at most two outputs
  IO_NIMO = 2,  // no input, more than two outputs
  IO_MIMO = 3,  // more than two inputs, or inputs with more than two outputs
  IO_NONE = 4,  // no audio
};

enum DRIVER_TYPE : uint32_t { DRIVER_MME = 0, DRIVER_DX = 1, DRIVER_ASIO = 2 };

enum DeviceMultiplicity : uint32_t { DEVICES_ONE = 0, DEVICES_SEVERAL = 1, DEVICES_NONE = 2 };

// Engine error codes; `GetWaveEngineErrorText` gives their texts.
enum EngineError : uint32_t {
  WE_OK = 0,
  WE_NOT_IMPLEMENTED = 1,
  WE_UNEXPECTED = 2,
  WE_THREAD_NOT_ALIVE = 3,
  WE_ALREADY_RUNNING = 4,
  WE_ALREADY_OPENED = 5,
  WE_NOT_PREPARED = 6,
  WE_NOT_RUNNING = 7,
  WE_TIME_OUT = 8,
  WE_BUFFER_PREPARATION = 9,
  WE_BUFFER_LIBERATION = 10,
  WE_NO_MEMORY = 11,
  WE_INVALID_DEVICE = 12,
  WE_CANNOT_OPEN = 13,
  WE_INVALID_CHANNELS = 14,
  WE_HARDWARE = 15,
  WE_CANNOT_CLOSE = 16,
  WE_DSP_PROCESSING = 17,
  WE_INCOMPATIBLE_DEVICE = 18,
  WE_INVALID_FORMAT = 19,
  WE_SAMPLE_CLOCK = 20,
  WE_DEVICE_BUSY = 21,
  WE_MIXED_FORMATS = 22,
  WE_MIDI_START = 23,
};

// The text of an engine error code, with its "Solution:" hint after two line breaks when asked for.
std::string GetWaveEngineErrorText(uint32_t code, bool with_solution);

// The seeds of the 32 output channels' dither states.
DITHER_STATE DitherSeed(int channel);

class TWaveEngine {
 public:
  using BlockClosure = std::function<int(AUDIO_TOKEN&)>;

  // How the wait for the device ended.
  enum class Wait { OnTime, Missed, Failed };

  explicit TWaveEngine(const kd::MasterCallback& master);
  TWaveEngine(const TWaveEngine&) = delete;
  TWaveEngine& operator=(const TWaveEngine&) = delete;
  virtual ~TWaveEngine();

  void Launch();
  void Terminate();

  // Devices and buffers (GUI thread, while the engine does not run). Results are engine error codes.
  virtual uint32_t OpenDevices() = 0;
  virtual uint32_t CloseDevices() = 0;
  virtual uint32_t PrepareBuffers();
  virtual uint32_t UnprepareBuffers();
  uint32_t Start();
  uint32_t Stop();
  virtual uint32_t Reset();
  virtual void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) = 0;
  virtual StreamPosition GetSamplePosition() const = 0;

  // The settings dialog; an engine without one answers 0 and shows nothing. The dialog stays open, its
  // choices pending, from DoConfig until EndConfig.
  virtual uint32_t DoConfig() = 0;
  virtual uint32_t EndConfig(bool store) = 0;
  bool HasConfigDialog() const { return config_dialog_ != nullptr; }
  // True when storing the open dialog's choices would change the configuration; an engine that cannot
  // tell answers true.
  virtual bool HasChangedChoices() const { return HasConfigDialog(); }
  EngineSettingsDialog* ConfigDialog() const { return config_dialog_.get(); }

  // The accessors: `from_dialog` answers from the open settings dialog's pending values.
  virtual float GetInputLatencyMs(bool from_dialog) const = 0;
  virtual float GetOutputLatencyMs(bool from_dialog) const = 0;
  virtual uint32_t GetInputLatency(bool from_dialog) const = 0;
  virtual uint32_t GetOutputLatency(bool from_dialog) const = 0;
  virtual uint32_t GetInputBufferSize(bool from_dialog) const = 0;
  virtual uint32_t GetOutputBufferSize(bool from_dialog) const = 0;
  virtual uint32_t GetInputBufferCount(bool from_dialog) const = 0;
  virtual uint32_t GetOutputBufferCount(bool from_dialog) const = 0;
  virtual uint32_t GetInputSampleRate(bool from_dialog) const = 0;
  virtual uint32_t GetOutputSampleRate(bool from_dialog) const = 0;
  virtual uint32_t GetInputSampleFormat(bool from_dialog) const = 0;
  virtual uint32_t GetOutputSampleFormat(bool from_dialog) const = 0;
  virtual uint32_t GetADCLatency() const { return 0; }
  virtual uint32_t GetDACLatency() const { return 0; }
  // Why the engine's driver stopped serving it, when it failed for that reason (its sound server went away
  // or stopped calling it): the words the user is shown; null for every other failure.
  virtual const char* DriverLoss() const { return nullptr; }
  // The converters' latencies moved by the user's fine adjustments ("SYNC-FineADCLatency",
  // "SYNC-FineDACLatency"), never below 0; and the whole latency of each side that the program counts: the
  // device's plus its converter's. Any thread.
  uint32_t GetAdjustedADCLatency() const;
  uint32_t GetAdjustedDACLatency() const;
  uint32_t GetTotalInputLatency() const { return GetInputLatency(false) + GetAdjustedADCLatency(); }
  uint32_t GetTotalOutputLatency() const { return GetOutputLatency(false) + GetAdjustedDACLatency(); }
  void GetConverters();

  // The audio format record and the reports. An x-run is counted and reported every time; its log line is
  // written at most once a second.
  void SetToken(AUDIO_TOKEN* token);
  void ReportInputXRun();
  void ReportOutputXRun();
  void ReportFailure(uint32_t code);
  void StatusDump(bool brief) const;
  void RequestGUIRefresh();

  // Bindings made by the core's pre-connect and connect, while the engine does not run.
  void SetProcessing(BlockClosure processing) { processing_ = std::move(processing); }
  void SetMonitor(BlockClosure monitor) { monitor_ = std::move(monitor); }
  void SetSequencer(EngineSequencerLink* sequencer) { sequencer_ = sequencer; }
  void SetMidiEngine(EngineMidiLink* midi) { midi_ = midi; }
  void SetGUIBound(bool bound) { gui_bound_.store(bound, std::memory_order_relaxed); }
  void SetThreadPlacement(uint32_t cpu_mask, uint32_t ideal_processor) {
    cpu_mask_ = cpu_mask;
    ideal_processor_ = ideal_processor;
  }
  uint32_t CpuMask() const { return cpu_mask_; }

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  ENGINE_IO_CLASS IOClass() const { return io_class_; }
  uint32_t DriverFamily() const { return driver_family_; }
  DeviceMultiplicity Multiplicity() const { return multiplicity_; }
  bool IsAlive() const { return alive_.load(std::memory_order_acquire); }
  bool IsOpened() const { return opened_; }
  bool IsPrepared() const { return prepared_; }
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  bool IsOk() const { return is_ok_.load(std::memory_order_acquire); }
  // Running, healthy and not asked to stop: what the rest of the program calls an engine that runs.
  bool IsActive() const { return IsRunning() && IsOk() && !StopRequested(); }
  uint32_t LastError() const { return last_error_.load(std::memory_order_relaxed); }
  void SetLastError(uint32_t code) { last_error_.store(code, std::memory_order_relaxed); }
  uint32_t FrameDuration() const { return frame_duration_; }
  uint32_t InputXRuns() const { return input_xruns_.load(std::memory_order_relaxed); }
  uint32_t OutputXRuns() const { return output_xruns_.load(std::memory_order_relaxed); }
  // Blocks processed since the engine was made, for any thread to see the stream move on.
  uint64_t BlocksDone() const { return blocks_done_.load(std::memory_order_acquire); }
  const CONNECTION_GRID* Grid() const { return grid_.get(); }
  AUDIO_TOKEN* Token() const { return token_; }
  float* OutputChannel(int k) const { return output_channels_[k]; }
  float* InputChannel(int k) const { return input_channels_[k]; }

 protected:
  // The thread body; the base runs the frame that every engine follows, with the device work in the hooks.
  virtual void Execute();

  // Fills the device buffers before the devices start; every pre-rolled block runs the patch.
  virtual uint32_t PreRollBuffers() = 0;
  // Starts the devices, between taking and refining the sequencer's time stamps.
  virtual uint32_t StartDevices() { return WE_OK; }
  // One block: device input through the input converter, the patch, the monitor, the output converter.
  virtual uint32_t ProcessBlock() = 0;
  // Waits until the device wants the next block; reports missed periods as x-runs.
  virtual Wait WaitForDevice() = 0;
  // Stops the devices when the engine pauses.
  virtual void StopDevices() {}
  // False for an engine whose failed run ends the thread without saying that it paused.
  virtual bool SaysPausedAfterFailure() const { return true; }

  // Runs the processing closure and then the monitor closure; the engine error code of the block. A closure
  // that throws is logged with `patch_failure_text_`, when there is one, as a user-visible error.
  uint32_t RunPatch();
  // Sets the frame duration from the output buffer size and rate.
  void ComputeFrameDuration();
  // Waits for the engine thread's start signal; false when the thread is to end.
  bool StopRequested() const { return stop_request_.load(std::memory_order_acquire); }
  bool TerminationRequested() const { return terminate_.load(std::memory_order_acquire); }
  void NotifyBlockDone();
  // For an engine with its own thread body (its blocks run in a driver's callback): the pieces of the frame.
  // WaitForRun suspends until Start and is false when the thread is to end; EndRun lets Stop return.
  bool WaitForRun();
  void EndRun() { run_pending_.store(false, std::memory_order_release); }
  void SetAlive(bool alive) { alive_.store(alive, std::memory_order_release); }
  void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
  void RequestStop() { stop_request_.store(true, std::memory_order_release); }
  void RefreshIfBound() {
    if (gui_bound_.load(std::memory_order_relaxed)) RequestGUIRefresh();
  }

  const kd::MasterCallback& master_;
  BlockClosure processing_;
  BlockClosure monitor_;
  AUDIO_TOKEN* token_ = nullptr;
  EngineSequencerLink* sequencer_ = nullptr;
  EngineMidiLink* midi_ = nullptr;

  uint32_t input_left_ = 0, input_right_ = 1;
  uint32_t output_left_ = 0, output_right_ = 1;
  SampleConverter input_converter_ = nullptr;
  SampleConverter output_converter_ = nullptr;
  std::array<DITHER_STATE, kGridChannels> dither_{};

  uint32_t output_buffer_size_ = 32;
  uint32_t input_buffer_size_ = 32;
  uint32_t output_buffer_count_ = 0;
  uint32_t input_buffer_count_ = 0;
  std::atomic<uint32_t> input_xruns_{0};
  std::atomic<uint32_t> output_xruns_{0};
  RepeatedLogLine input_xrun_line_, output_xrun_line_;
  std::atomic<uint64_t> blocks_done_{0};
  uint32_t frame_duration_ = 0;
  uint32_t cpu_mask_ = 0xFFFFFFFF;
  uint32_t ideal_processor_ = 0;
  uint32_t output_sample_format_ = 0;
  uint32_t input_sample_format_ = 0;
  uint32_t output_sample_rate_ = 0;
  uint32_t input_sample_rate_ = 0;
  std::unique_ptr<CONNECTION_GRID> grid_;
  std::unique_ptr<EngineSettingsDialog> config_dialog_;

  DeviceMultiplicity multiplicity_ = DEVICES_ONE;
  ENGINE_IO_CLASS io_class_ = static_cast<ENGINE_IO_CLASS>(ZN_NONE);
  uint32_t driver_family_ = ZN_NONE;
  std::string name_ = "Undefined Wave Engine";
  std::string description_;
  std::string log_tag_ = "[ENGINE]";  // the thread body's lines begin with it
  const char* patch_failure_text_ = "WAVE ENGINE SUB PROCESS";

  bool opened_ = false;
  bool prepared_ = false;

 private:
  void ReseedDither();
  void FreeChannelBuffers();
  template <typename Used>
  static void PackChannels(const std::array<char, kGridChannels>& flags, Used used, uint32_t frames,
                           std::vector<float>& block, std::array<float*, kGridChannels>& channels);
  void ThreadMain();
  void RunOnce();
  void LogDsp(const char* text) const;

  std::array<float*, kGridChannels> output_channels_{};
  std::array<float*, kGridChannels> input_channels_{};
  std::vector<float> output_block_;
  std::vector<float> input_block_;

  std::atomic<bool> running_{false};
  std::atomic<bool> is_ok_{true};
  std::atomic<bool> stop_request_{false};
  std::atomic<bool> gui_bound_{false};
  std::atomic<bool> alive_{false};
  std::atomic<bool> terminate_{false};
  std::atomic<uint32_t> last_error_{WE_OK};
  // A run is in progress from Start until the thread has left its running phase.
  std::atomic<bool> run_pending_{false};
  std::binary_semaphore wake_{0};
  std::thread thread_;
};

struct WaveEngineDeleter {
  void operator()(TWaveEngine* engine) const {
    engine->Terminate();
    delete engine;
  }
};
using WaveEnginePtr = std::unique_ptr<TWaveEngine, WaveEngineDeleter>;

template <typename Engine, typename... Args>
WaveEnginePtr MakeWaveEngine(Args&&... args) {
  WaveEnginePtr engine(new Engine(std::forward<Args>(args)...));
  engine->Launch();
  return engine;
}
