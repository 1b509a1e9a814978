// The callback-driven engines on the JACK server: a stereo one and a multi-channel one, one implementation
// over a row each. The engine loads the callback driver, settles the rate, activates the driver channels
// that the connection grid asks for (fill channels included), and runs every block inside the driver's
// callback on the server's thread. Its own thread only starts the driver, waits for the first block,
// watches that blocks keep coming, and stops the driver again.
//
// Threads: the GUI thread sets the grid, opens, prepares, starts, stops and closes. The engine thread runs
// the supervision in Execute. The server's process thread runs OnBlock (conversions, the patch, the
// reports); its notification thread OnMessage. The callbacks reach the engine through the process-wide
// active engine, set by PrepareBuffers and cleared before the engine goes. Nothing in the callback
// allocates or locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "base/config.h"
#include "engines/wave_engine.h"
#include "platform/sound/jack_driver.h"

// The driver's sample types, in the values that stored driver descriptions use.
enum AsioSampleType : int32_t {
  ASIO_ST_INT16_LSB = 16,
  ASIO_ST_INT24_LSB = 17,
  ASIO_ST_INT32_LSB = 18,
  ASIO_ST_FLOAT32_LSB = 19,
  ASIO_ST_FLOAT64_LSB = 20,
  ASIO_ST_INT32_LSB16 = 24,
  ASIO_ST_INT32_LSB18 = 25,
  ASIO_ST_INT32_LSB20 = 26,
  ASIO_ST_INT32_LSB24 = 27,
};

// The driver result codes that the engine words.
enum AsioResult : int32_t {
  ASE_OK = 0,
  ASE_SUCCESS = 0x3F4847A0,
  ASE_NotPresent = -1000,
  ASE_HWMalfunction = -999,
  ASE_InvalidParameter = -998,
  ASE_InvalidMode = -997,
  ASE_SPNotAdvancing = -996,
  ASE_NoClock = -995,
  ASE_NoMemory = -994,
};

// The driver messages, by selector.
enum AsioSelector : int32_t {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion = 2,
  kAsioResetRequest = 3,
  kAsioBufferSizeChange = 4,
  kAsioResyncRequest = 5,
  kAsioLatenciesChanged = 6,
  kAsioSupportsTimeInfo = 7,
  kAsioSupportsTimeCode = 8,
  kAsioOverload = 15,
};

// What sets one engine of the family apart.
struct AsioEngineRow {
  const char* name;
  const char* description;
  const char* tag;         // "[ASIO-TL]": the thread's and the callback's log lines
  const char* config_tag;  // "ASIO-TL": the settings dialog's failure line
  ENGINE_IO_CLASS io_class;
  bool stereo;  // converts the stereo pair only; otherwise every used channel
  kd::config::Key<kd::config::Kind::Bool> override_key;
  kd::config::Key<kd::config::Kind::UInt> size_key;
  kd::config::Key<kd::config::Kind::SampleRate> rate_key;
};

const AsioEngineRow& AsioStereoRow();
const AsioEngineRow& AsioMultiChannelRow();

// The supervision's limits; tests shorten them.
struct AsioWatch {
  std::chrono::milliseconds first_block{15000};  // from the driver's start to its first block
  std::chrono::milliseconds dead_driver{5000};   // without a block during the run
  std::chrono::milliseconds slice{2500};         // the supervisor's sleep between two looks
};

class TWaveEngine_ASIO : public TWaveEngine, private kd::sound::JackDriverListener {
 public:
  TWaveEngine_ASIO(const kd::MasterCallback& master, const AsioEngineRow& row);
  ~TWaveEngine_ASIO() override;

  uint32_t OpenDevices() override;
  uint32_t CloseDevices() override;
  uint32_t PrepareBuffers() override;
  uint32_t UnprepareBuffers() override;
  uint32_t Reset() override;
  void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) override;
  // The driver's last position plus the offset, wrapping at 2^32 frames.
  StreamPosition GetSamplePosition() const override;
  uint32_t GetADCLatency() const override;
  uint32_t GetDACLatency() const override;
  const char* DriverLoss() const override { return driver_loss_.load(std::memory_order_acquire); }

  // The settings dialog: the driver's own configuration or a custom size and rate, stored in the row's keys
  // by EndConfig; the running engine keeps its own until the registry makes the next one.
  uint32_t DoConfig() override;
  uint32_t EndConfig(bool store) override;

  float GetInputLatencyMs(bool from_dialog) const override;
  float GetOutputLatencyMs(bool from_dialog) const override;
  // With the dialog open and its driver configuration chosen, the pending figures are all 0.
  uint32_t GetInputLatency(bool from_dialog) const override {
    return PendingOr(from_dialog, 0, input_buffer_size_);
  }
  uint32_t GetOutputLatency(bool from_dialog) const override {
    return PendingOr(from_dialog, 0, output_buffer_size_);
  }
  uint32_t GetInputBufferSize(bool from_dialog) const override { return GetInputLatency(from_dialog); }
  uint32_t GetOutputBufferSize(bool from_dialog) const override { return GetOutputLatency(from_dialog); }
  uint32_t GetInputBufferCount(bool) const override { return 2; }
  uint32_t GetOutputBufferCount(bool) const override { return 2; }
  uint32_t GetInputSampleRate(bool from_dialog) const override {
    return PendingOr(from_dialog, 1, input_sample_rate_);
  }
  uint32_t GetOutputSampleRate(bool from_dialog) const override {
    return PendingOr(from_dialog, 1, output_sample_rate_);
  }
  uint32_t GetInputSampleFormat(bool) const override { return input_sample_format_; }
  uint32_t GetOutputSampleFormat(bool) const override { return output_sample_format_; }

  // The driver's messages, answered as the driver expects (any thread; they act on the active engine).
  static int32_t AsioMessage(int32_t selector);
  static void SampleRateDidChange(double rate);
  static const char* GetASIOErrorText(int32_t result);
  static uint32_t ASIOSampleTypeToFormat(int32_t type);
  // True while an engine has the driver loaded: detection then has to power off first.
  static bool DriverHeld();
  // Closes the server's client that the last engine left for the next one (at the end, or when the program
  // leaves the server).
  static void ReleaseParkedDriver();

  const AsioEngineRow& Row() const { return row_; }
  uint32_t DeviceOutputChannels() const { return output_channel_count_; }
  uint32_t DeviceInputChannels() const { return input_channel_count_; }
  bool CustomConfiguration() const { return custom_configuration_; }
  void SetWatch(const AsioWatch& watch) { watch_ = watch; }

  // The block step, as the driver calls it: public so that a test can play the driver's part.
  void BufferSwitch(int half, uint64_t position, bool position_valid);

 protected:
  void Execute() override;
  // Let go by the most derived engine's destructor, before any part of the engine goes: the driver's notices
  // call the engine until it has been let go.
  void ReleaseDriver();

 private:
  uint32_t PreRollBuffers() override;
  uint32_t ProcessBlock() override;
  Wait WaitForDevice() override { return Wait::Failed; }  // the driver's callback paces the blocks

  void OnBlock(int half, std::uint64_t position, std::uint64_t time_us) override;
  void OnMessage(kd::sound::DriverMessage message, std::uint32_t value) override;

  // The open dialog's size (what 0) or rate (what 1) when asked for pending values, else the engine's own.
  uint32_t PendingOr(bool from_dialog, int what, uint32_t own) const;

  static std::unique_ptr<kd::sound::JackDriver>& ParkedDriver();
  uint32_t OpenDriver();
  uint32_t ProcessHalf(int half);
  void SilenceHalf(int half);
  void ClearHalves();
  float* Entry(bool input, uint32_t channel, int half) const;
  void Signal();
  void ResetHeartbeat();
  bool WaitHeartbeat(std::chrono::milliseconds limit);
  uint32_t StopDriver(int retries);
  void Log(const char* text) const;
  static bool UsedOutput(char flag) { return flag == kGridUsed || flag == kGridMonitor; }

  // The engine whose buffers were prepared last: the driver's messages act on it.
  static inline std::atomic<TWaveEngine_ASIO*> active_engine_{nullptr};
  // The server's overload notices, one a late block, are logged at most once a second.
  static inline RepeatedLogLine overload_line_;

  const AsioEngineRow& row_;
  std::unique_ptr<kd::sound::JackDriver> driver_;
  AsioWatch watch_;

  uint32_t output_channel_count_ = 0;  // driver channels activated, fill channels included
  uint32_t input_channel_count_ = 0;
  uint32_t driver_index_ = ZN_NONE;
  // The activated channels' numbers, ascending: their driver entries are their indices here.
  std::vector<uint32_t> input_entries_;
  std::vector<uint32_t> output_entries_;
  // A channel's driver entry by channel number, ZN_NONE when not activated.
  std::array<uint32_t, kGridChannels> input_entry_of_{};
  std::array<uint32_t, kGridChannels> output_entry_of_{};

  bool custom_configuration_ = false;
  int32_t input_latency_ = 0;
  int32_t output_latency_ = 0;

  std::atomic<uint32_t> position_offset_{0};
  std::atomic<uint32_t> last_driver_position_{0};
  std::atomic<uint32_t> last_callback_time_{0};
  uint32_t last_half_ = 0;
  bool first_callback_done_ = false;
  // System milliseconds of the last x-run counted from a late block alone and from a notice alone, until the
  // other half of the same x-run comes; 0 when none waits.
  uint32_t late_mark_ = 0;
  uint32_t told_mark_ = 0;
  std::atomic<bool> driver_gone_{false};
  std::atomic<const char*> driver_loss_{nullptr};
  // What the failure box says of a server that is there but does not answer the program's requests.
  static constexpr const char* kUnanswered = "The JACK server does not answer.";
  // An x-run the server told on its notification thread, reported with the next block on the block's own
  // thread, which alone touches the token.
  std::atomic<bool> server_xrun_{false};

  // An auto-reset event: the flag keeps the count from piling up while nobody waits.
  std::counting_semaphore<1 << 20> heartbeat_{0};
  std::atomic<bool> heartbeat_signalled_{false};
};

// "Zeruz Azur ERAD": the stereo engine.
class TWE_ASIO_2B_CBK_IO final : public TWaveEngine_ASIO {
 public:
  explicit TWE_ASIO_2B_CBK_IO(const kd::MasterCallback& master) : TWaveEngine_ASIO(master, AsioStereoRow()) {}
  ~TWE_ASIO_2B_CBK_IO() override { ReleaseDriver(); }
};

// "Roder Adedudi ZUZA": the multi-channel engine.
class TWE_ASIO_2B_CBK_IO_MIMO final : public TWaveEngine_ASIO {
 public:
  explicit TWE_ASIO_2B_CBK_IO_MIMO(const kd::MasterCallback& master)
      : TWaveEngine_ASIO(master, AsioMultiChannelRow()) {}
  ~TWE_ASIO_2B_CBK_IO_MIMO() override { ReleaseDriver(); }
};
