/*
 * Runs a JACK client as an audio engine in a stereo and a multi-channel variant, which differ only
 * in the row they are built with. SetConnectionGrid chooses the channels, OpenDevices adopts or
 * opens the client and settles the rate, and PrepareBuffers creates the channel buffers and
 * publishes the engine as the active one. UnprepareBuffers and CloseDevices undo this in reverse
 * order. On closing, a client whose server still runs is parked for the next engine instead of
 * being closed. A count of holders, shared by all engines, tells others whether the driver is in
 * use.
 */
#include "engines/asio/asio_engine.h"

#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/sample_format.h"
#include "engines/asio/asio_detection.h"

namespace {

using kd::sound::JackDriver;
using kd::sound::SoundError;

// Both version numbers serve only the log lines of OpenDriver.
constexpr int32_t kDriverAsioVersion = 2;
constexpr int32_t kDriverVersion = 1;

// Each variant has its own override, size and rate keys, so a custom setup of one does not affect
// the other.
const AsioEngineRow kStereoRow{
    "Zeruz Azur ERAD",
    "This is a super-fast, rock-solid, double-buffered engine. It should always be used if you have native "
    "ASIO drivers, as it is the best of all available engines.",
    "[ASIO-TL]",
    "ASIO-TL",
    IO_SISO,
    true,
    kd::config::ASIO_TLconfOverride,
    kd::config::ASIO_TLbsize,
    kd::config::ASIO_TLsrate,
};

const AsioEngineRow kMultiChannelRow{
    "Roder Adedudi ZUZA",
    "This is a super-fast, rock-solid, double-buffered engine. It should always be used if you have native "
    "ASIO drivers, as it is the best of all available multi-channel engines.",
    "[ASIO-TC]",
    "ASIO-TC",
    IO_MIMO,
    false,
    kd::config::ASIO_TCconfOverride,
    kd::config::ASIO_TCbsize,
    kd::config::ASIO_TCsrate,
};

// Engines that have the driver loaded.
std::atomic<int> g_driver_holders{0};

// The server the last client was on has gone, and none has answered since: a power-on that finds no server
// then tells of the lost server rather than of the settings.
std::atomic<bool> g_server_lost{false};

// A channel that the driver activates although the patch does not use it.
constexpr char kGridFill = 'F';

}  // namespace

const AsioEngineRow& AsioStereoRow() { return kStereoRow; }
const AsioEngineRow& AsioMultiChannelRow() { return kMultiChannelRow; }

TWaveEngine_ASIO::TWaveEngine_ASIO(const kd::MasterCallback& master, const AsioEngineRow& row)
    : TWaveEngine(master), row_(row) {
  driver_family_ = DRIVER_ASIO;
  name_ = row.name;
  description_ = row.description;
  log_tag_ = row.tag;
  io_class_ = row.io_class;
  // A provisional format: PrepareBuffers replaces it with 32-bit float once the channels exist.
  input_sample_format_ = ASIOSampleTypeToFormat(ASIO_ST_INT16_LSB);
  output_sample_format_ = input_sample_format_;
  custom_configuration_ = kd::Config().Get(row.override_key);
  if (custom_configuration_) {
    output_buffer_size_ = input_buffer_size_ = kd::Config().Get(row.size_key);
    output_sample_rate_ = kd::Config().Get(row.rate_key);
  } else {
    // Zero until the server's own rate and period are known: OpenDriver fills in the rate and
    // PrepareBuffers the size.
    output_buffer_size_ = input_buffer_size_ = 0;
    output_sample_rate_ = 0;
  }
  // The two halves of the double buffer, addressed as half 0 and 1 below.
  output_buffer_count_ = input_buffer_count_ = 2;
  input_entry_of_.fill(ZN_NONE);
  output_entry_of_.fill(ZN_NONE);
}

TWaveEngine_ASIO::~TWaveEngine_ASIO() {
  TWaveEngine_ASIO* self = this;
  // Clears the active engine only if it is still this one, so an engine that has taken over stays
  // active. The exchange writes the value it found into its first argument, hence the local copy
  // of `this`.
  active_engine_.compare_exchange_strong(self, nullptr);
  ReleaseDriver();
}

// Counts engines, not clients: a parked client does not hold the driver, so detection need not
// power off for it.
bool TWaveEngine_ASIO::DriverHeld() { return g_driver_holders.load(std::memory_order_acquire) > 0; }

void TWaveEngine_ASIO::Log(const char* text) const { TDELWIN::LogInfoF(LOG_DSP, "%s %s", row_.tag, text); }

// ---- The grid and the driver's channels ----------------------------------------------------------------

void TWaveEngine_ASIO::SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) {
  // A null grid leaves the current one in force.
  if (!grid) return;
  grid_ = std::move(grid);
  CONNECTION_GRID& g = *grid_;
  // All that follows from the old grid is reset first. If the configured driver is not found
  // below, the counts stay 0 and OpenDevices refuses to open.
  output_channel_count_ = input_channel_count_ = 0;
  input_left_ = input_right_ = output_left_ = output_right_ = ZN_NONE;
  input_entries_.clear();
  output_entries_.clear();
  input_entry_of_.fill(ZN_NONE);
  output_entry_of_.fill(ZN_NONE);

  const AudioDriverList& drivers = kd::Config().AudioDrivers(ASIO_DRIVERS);
  const ZN_AUDIO_DRIVER_INFO* record =
      FindAudioDriverInfoByName(drivers, kd::Config().Get(kd::config::ASIO_wxDeviceName));
  if (!record) return;
  driver_index_ = record->device_id;

  const bool all = kd::Config().Get(kd::config::ASIO_OpenAllChans);
  const bool fill = kd::Config().Get(kd::config::ASIO_OpenFillChans);
  // The number of channels up to the highest one in use: channels 0 and 3 give 4, none gives 0.
  // Monitor channels count for outputs only.
  const auto highest = [](const std::array<char, kGridChannels>& flags, bool output) {
    uint32_t count = 0;
    for (int c = 0; c < kGridChannels; ++c) {
      if (flags[c] == kGridUsed || (output && flags[c] == kGridMonitor)) count = c + 1;
    }
    return count;
  };
  // Activates the first `count` channels: unused ones become fill channels.
  const auto activate_first = [](std::array<char, kGridChannels>& flags,
                                 std::array<uint32_t, kGridChannels>& map, uint32_t count, uint32_t& left,
                                 uint32_t& right) {
    // Counts the channels in use, while `c` runs over the driver's channels. With 1 and 3 in use
    // and a count of 4, channels 0 and 2 become fill, channel 1 maps to 0 and is left, and channel
    // 3 maps to 1 and is right.
    uint32_t k = 0;
    for (uint32_t c = 0; c < count && c < static_cast<uint32_t>(kGridChannels); ++c) {
      if (flags[c] == kGridFree) {
        flags[c] = kGridFill;
        map[c] = ZN_NONE;
        continue;
      }
      map[c] = k;
      if (k == 0) left = c;
      if (k == 1) right = c;
      ++k;
    }
  };
  // The counterpart without fill channels: outputs 2 and 5 in use map to 0 and 1, giving a count
  // of 2. `count` doubles as the next index, so it must come in as 0.
  const auto activate_used = [](const std::array<char, kGridChannels>& flags,
                                std::array<uint32_t, kGridChannels>& map, bool output, uint32_t& count,
                                uint32_t& left, uint32_t& right) {
    for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
      if (!(flags[c] == kGridUsed || (output && flags[c] == kGridMonitor))) continue;
      map[c] = count;
      if (count == 0) left = c;
      if (count == 1) right = c;
      ++count;
    }
  };
  // Opening all channels takes precedence over filling the gaps. In both modes the channel counts
  // include the fill channels; in the other branch they cover used channels only.
  if (all || fill) {
    input_channel_count_ =
        all ? std::min<uint32_t>(record->input_channels, kGridChannels) : highest(g.input_flags, false);
    activate_first(g.input_flags, g.input_map, input_channel_count_, input_left_, input_right_);
    output_channel_count_ =
        all ? std::min<uint32_t>(record->output_channels, kGridChannels) : highest(g.output_flags, true);
    activate_first(g.output_flags, g.output_map, output_channel_count_, output_left_, output_right_);
  } else {
    activate_used(g.input_flags, g.input_map, false, input_channel_count_, input_left_, input_right_);
    activate_used(g.output_flags, g.output_map, true, output_channel_count_, output_left_, output_right_);
  }
  // A channel's driver entry is its index among the activated channels of its direction.
  for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
    // Fill channels get entries too, so an entry can differ from the map index. With channels 1
    // and 3 in use and 0 and 2 filled, channel 3 has map index 1 but entry 3.
    if (g.input_flags[c] != kGridFree) {
      input_entry_of_[c] = static_cast<uint32_t>(input_entries_.size());
      input_entries_.push_back(c);
    }
    if (g.output_flags[c] != kGridFree) {
      output_entry_of_[c] = static_cast<uint32_t>(output_entries_.size());
      output_entries_.push_back(c);
    }
  }
}

// ---- Opening and closing -------------------------------------------------------------------------------

// Never destroyed at exit: the JACK library's own state may be gone by then. The registry lets it go
// before, and the server cleans up after a client whose program has ended.
std::unique_ptr<JackDriver>& TWaveEngine_ASIO::ParkedDriver() {
  static auto* parked = new std::unique_ptr<JackDriver>;
  return *parked;
}

// The server's client outlives the engine: a document's load, a song switch and a power cycle close the
// engine and open the next one, and peers patched to the program's ports would lose them with the client.
// The next engine adopts it; a gone server's client is let go.
void TWaveEngine_ASIO::ReleaseDriver() {
  // Without a driver nothing happens, so the holder count drops once for each opening even though
  // OpenDevices calls this again after OpenDriver has already cleaned up.
  if (!driver_) return;
  // There is one parking place, so a client still in it is closed before this one can take it.
  std::unique_ptr<JackDriver>& parked = ParkedDriver();
  if (parked) parked->Close();
  parked.reset();
  // Noted before the client goes, so that a later OpenDriver that finds no server can say that it
  // was lost.
  if (driver_->Gone()) g_server_lost.store(true, std::memory_order_release);
  if (driver_->IsOpen() && !driver_->Gone()) {
    driver_->Park();
    parked = std::move(driver_);
  } else {
    driver_->Close();
  }
  driver_.reset();
  // Taken back even when the client is parked, as a parked client belongs to no engine.
  g_driver_holders.fetch_sub(1, std::memory_order_acq_rel);
}

void TWaveEngine_ASIO::ReleaseParkedDriver() {
  if (std::unique_ptr<JackDriver>& parked = ParkedDriver()) {
    parked->Close();
    parked.reset();
  }
}

uint32_t TWaveEngine_ASIO::OpenDriver() {
  TDELWIN::LogInfo("[ASIO-WE] OPENING ASIO DEVICE...");
  const AudioDriverList& drivers = kd::Config().AudioDrivers(ASIO_DRIVERS);
  // The list is filled by detection. Without a scan that found a driver there is nothing to open.
  if (drivers.empty()) return WE_UNEXPECTED;
  const ZN_AUDIO_DRIVER_INFO* record = FindAudioDriverInfoById(drivers, driver_index_);
  if (!record) {
    TDELWIN::LogError("INVALID ASIO DRIVER ID (NOT FOUND)");
    return WE_INVALID_DEVICE;
  }
  if (record->name != JackDriver::kDriverName) {
    TDELWIN::LogError("COULD NOT LOAD THE REQUESTED ASIO DRIVER");
    return WE_CANNOT_OPEN;
  }
  // From here on every failing return goes through ReleaseDriver, which takes this count back.
  g_driver_holders.fetch_add(1, std::memory_order_acq_rel);
  // The kept client is taken only while its server is there; one whose server has gone is closed, and a
  // client of the server that runs now is opened.
  if (std::unique_ptr<JackDriver>& parked = ParkedDriver();
      parked && parked->Adopt(this) == SoundError::kOk) {
    // The move empties the parking place, so two engines cannot own the same client.
    driver_ = std::move(parked);
  } else {
    // The parked client is asked about its server before it is destroyed by the next call.
    if (parked && parked->Gone()) g_server_lost.store(true, std::memory_order_release);
    ReleaseParkedDriver();
    driver_ = std::make_unique<JackDriver>();
  }
  // A loss recorded in an earlier session must not be reported for this one.
  driver_gone_.store(false, std::memory_order_release);
  driver_loss_.store(nullptr, std::memory_order_release);
  // An adopted client is already open and skips Open.
  if (!driver_->IsOpen() && driver_->Open(this) != SoundError::kOk) {
    // Read now, because ReleaseDriver below destroys the driver object.
    const bool unanswered = driver_->Unanswered();
    TDELWIN::LogError("COULD NOT INIT THE REQUESTED ASIO DRIVER");
    TDELWIN::LogError("DRIVER RETURNED : no JACK server is running");
    ReleaseDriver();
    TDELWIN::LogError("NO I/O AVAILABLE");
    // The reason is stored for whoever reports the failure. An unanswered request takes precedence
    // over a server that was lost earlier, and if neither applies the reason stays null.
    if (unanswered)
      driver_loss_.store(kUnanswered, std::memory_order_release);
    else if (g_server_lost.load(std::memory_order_acquire))
      driver_loss_.store("The JACK server has gone.", std::memory_order_release);
    return WE_INVALID_CHANNELS;
  }
  // A server has answered, so an earlier loss is no longer news.
  g_server_lost.store(false, std::memory_order_release);

  // The server's rate is fixed: a custom rate is asked for, and refused when it differs.
  const double current = driver_->Rate();
  // Without a custom configuration a plausible server rate is taken as it is and never checked. A
  // custom rate of 44100 on a server running at 48000 ends in WE_INVALID_FORMAT.
  double wanted = current;
  if (current <= 0.0 || current > 300000.0 || custom_configuration_) {
    wanted = SampleRateFromFloat(static_cast<float>(output_sample_rate_)) ? output_sample_rate_ : 0.0;
    const bool can = driver_->CheckRate(static_cast<uint32_t>(wanted)) == SoundError::kOk;
    if (!can) {
      TDELWIN::LogError("SAMPLING RATE REPORTED AS NOT SUPPORTED BY DEVICE");
      TDELWIN::LogError("TRYING TO ENFORCE IT NONETHELESS...");
      TDELWIN::LogError("COULD NOT SET REQUESTED SAMPLING RATE");
      ReleaseDriver();
      return WE_INVALID_FORMAT;
    }
  }
  // Read again after the check. A difference is only logged, and the rate the server reports is
  // the one used from here on.
  const double actual = driver_->Rate();
  if (actual != wanted) TDELWIN::LogError("SAMPLING RATE MISMATCH");
  if (actual == 0.0) {
    ReleaseDriver();
    return WE_SAMPLE_CLOCK;
  }
  const uint32_t rate = SampleRateFromFloat(static_cast<float>(actual));
  if (rate == 0) {
    // A rate outside the supported ones would leave the engine without a rate and ask for a reset at every
    // block: refuse it.
    TDELWIN::LogErrorF(LOG_GENERAL, "[ASIO-WE] UNSUPPORTED DRIVER SAMPLING RATE : %.0f", actual);
    ReleaseDriver();
    return WE_INVALID_FORMAT;
  }
  // One client serves both directions, so they share one rate.
  output_sample_rate_ = input_sample_rate_ = rate;

  TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] DRIVER NAME : %s", JackDriver::kDriverName);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] DRIVER VERSION : %d", kDriverVersion);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] ASIO VERSION : %d", kDriverAsioVersion);
  TDELWIN::LogInfo("[ASIO-WE] TIME-INFO SUPPORT : YES");
  TDELWIN::LogInfo("[ASIO-WE] TIME-CODE SUPPORT : NO");
  TDELWIN::LogInfo("[ASIO-WE] INPUT MONITOR SUPPORT : NO");
  // Set only after every check has passed, so a failed opening leaves the engine closed and
  // OpenDevices can be tried again.
  opened_ = true;
  input_xruns_ = 0;
  output_xruns_ = 0;
  TDELWIN::LogInfo("[OK] OPENED ASIO DEVICE");
  return WE_OK;
}

uint32_t TWaveEngine_ASIO::OpenDevices() {
  if (opened_) return WE_ALREADY_OPENED;
  // An engine needs at least one output channel; a grid with inputs alone is refused before the
  // driver is touched.
  if (output_channel_count_ == 0) return WE_UNEXPECTED;
  return kd::GuardedStepOr(
      "ASIO OPEN DEVICE 8154552",
      [this] {
        const uint32_t code = OpenDriver();
        if (code != WE_OK) ReleaseDriver();
        return code;
      },
      WE_UNEXPECTED);
}

// Unprepare the buffers first: once `opened_` is false, UnprepareBuffers returns without doing
// anything and `prepared_` stays set.
uint32_t TWaveEngine_ASIO::CloseDevices() {
  if (!opened_) return WE_OK;
  return kd::GuardedStepOr(
      "ASIO CLOSE DEVICE 128971",
      [this] {
        TDELWIN::LogInfo("[ASIO-WE] CLOSING ASIO DEVICE...");
        ReleaseDriver();
        opened_ = false;
        TDELWIN::LogInfo("[OK] CLOSED ASIO DEVICE");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

// ---- Buffers -------------------------------------------------------------------------------------------

uint32_t TWaveEngine_ASIO::PrepareBuffers() {
  // WE_OK is also the answer on a closed device, so it does not by itself mean that buffers exist.
  if (prepared_ || !opened_) return WE_OK;
  return kd::GuardedStepOr(
      "PREPARING AUDIO BUFFERS {ASIO-WE}",
      [this]() -> uint32_t {
        TDELWIN::LogInfo("[ASIO-WE] PREPARING AUDIO BUFFERS...");
        // This compares counts only. When just the used channels are open, channel 20 alone gives
        // a count of 1 and passes on a small card, so the loops further down also check each used
        // channel's index.
        if (output_channel_count_ > driver_->OutputCount() || input_channel_count_ > driver_->InputCount()) {
          return WE_INVALID_CHANNELS;
        }
        // The server dictates the period, so the smallest, largest and preferred sizes are the
        // same.
        const int32_t preferred = static_cast<int32_t>(driver_->Period());
        const int32_t minimum = preferred;
        const int32_t maximum = preferred;
        if (preferred <= 0) return WE_INCOMPATIBLE_DEVICE;
        if (!custom_configuration_) {
          output_buffer_size_ = input_buffer_size_ = static_cast<uint32_t>(preferred);
        } else {
          // The size is widened to 64 bits, so a very large unsigned value cannot turn negative in
          // the comparison.
          const auto clamp = [&](uint32_t size) {
            return static_cast<uint32_t>(std::clamp<int64_t>(size, minimum, maximum));
          };
          // Any custom size other than the period is replaced: 256 with a period of 1024 clamps to
          // 1024, differs, and brings up the notice.
          if (clamp(output_buffer_size_) != output_buffer_size_ ||
              clamp(input_buffer_size_) != input_buffer_size_) {
            TDELWIN::LogInfo("[ASIO-WE] COULD NOT USE CUSTOM BUFFER SIZE");
            TDELWIN::LogInfo("[ASIO-WE] DRIVER DEFAULT SIZE USED INSTEAD");
            MESSAGE_BOX_PARAMS box;
            box.Flags = MBF_OK | MBF_ICON_INFORMATION;
            box.Text = "Could not set custom buffer size. Default driver size used instead.";
            box.Caption = "Custom buffer size unsupported";
            master_(kd::CCB_NOTIFY, box);
            output_buffer_size_ = input_buffer_size_ = static_cast<uint32_t>(preferred);
          }
        }
        if (output_buffer_size_ % 2 != 0) TDELWIN::LogInfo("[ASIO-WE] ODD-SIZE BUFFER DETECTED");

        // The entry lists hold channel numbers in entry order, and Buffer is addressed by those
        // same positions afterwards.
        if (const SoundError error = driver_->CreateBuffers(input_entries_, output_entries_);
            error != SoundError::kOk) {
          TDELWIN::LogErrorF(LOG_GENERAL, "DEVICE RETURNED : %s",
                             std::string(kd::sound::SoundErrorText(error)).c_str());
          if (driver_->Unanswered()) driver_loss_.store(kUnanswered, std::memory_order_release);
          return WE_BUFFER_PREPARATION;
        }
        // One loop covers both directions, inputs first: with 2 inputs and 2 outputs, e = 3 is
        // output entry 1. A missing half in either direction undoes the whole preparation.
        for (size_t e = 0; e < input_entries_.size() + output_entries_.size(); ++e) {
          const bool input = e < input_entries_.size();
          const size_t entry = input ? e : e - input_entries_.size();
          if (!driver_->Buffer(input, entry, 0) || !driver_->Buffer(input, entry, 1)) {
            driver_->DisposeBuffers();
            return WE_BUFFER_PREPARATION;
          }
        }
        // Every channel of the server carries 32-bit floats. A used channel that the server does not have
        // (a grid made for a larger card) has no description to read.
        for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
          // Fill channels are skipped: they are neither checked nor logged here.
          if (grid_->input_flags[c] != kGridUsed) continue;
          if (c >= driver_->InputCount()) {
            driver_->DisposeBuffers();
            return WE_INVALID_CHANNELS;
          }
          TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] OPENING INPUT GROUP 0 : %s",
                            driver_->InputName(c).c_str());
        }
        for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
          if (!UsedOutput(grid_->output_flags[c])) continue;
          if (c >= driver_->OutputCount()) {
            driver_->DisposeBuffers();
            return WE_INVALID_CHANNELS;
          }
          TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] OPENING OUTPUT GROUP 0 : %s",
                            driver_->OutputName(c).c_str());
        }
        input_sample_format_ = ASIOSampleTypeToFormat(ASIO_ST_FLOAT32_LSB);
        output_sample_format_ = input_sample_format_;
        // The buffers start silent, so nothing left in them is played or recorded. The sizes must
        // be final by now, since they set how many frames are cleared.
        ClearHalves();
        GetConverters();
        input_latency_ = static_cast<int32_t>(driver_->InputLatency());
        output_latency_ = static_cast<int32_t>(driver_->OutputLatency());
        TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] REPORTED DRIVER INPUT LATENCY: %d", input_latency_);
        TDELWIN::LogInfoF(LOG_GENERAL, "[ASIO-WE] REPORTED DRIVER OUTPUT LATENCY: %d", output_latency_);
        // The base class prepares last. If it fails, the driver's buffers are disposed of and
        // `prepared_` stays false, so the whole preparation can be repeated.
        if (const uint32_t code = TWaveEngine::PrepareBuffers(); code != WE_OK) {
          driver_->DisposeBuffers();
          return code;
        }
        // Published only when everything above is in place. The release order lets a thread that
        // loads the pointer with acquire see the finished buffers.
        active_engine_.store(this, std::memory_order_release);
        prepared_ = true;
        TDELWIN::LogInfo("[OK] PREPARED ASIO AUDIO BUFFERS");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TWaveEngine_ASIO::UnprepareBuffers() {
  if (!prepared_ || !opened_) return WE_OK;
  return kd::GuardedStepOr(
      "UNPREPARING AUDIO BUFFERS {ASIO-WE}",
      [this]() -> uint32_t {
        TDELWIN::LogInfo("[ASIO-WE] UNPREPARING AUDIO BUFFERS...");
        // If the base class fails, the driver keeps running and `prepared_` stays true, so the
        // call can be repeated.
        if (const uint32_t code = TWaveEngine::UnprepareBuffers(); code != WE_OK) return code;
        // The ports stay, silent, with their connections: the next preparation keeps those it asks for again.
        driver_->Stop();
        // As in the destructor, only this engine's own registration is withdrawn.
        TWaveEngine_ASIO* self = this;
        active_engine_.compare_exchange_strong(self, nullptr);
        TDELWIN::LogInfo("[OK] UNPREPARED ASIO AUDIO BUFFERS");
        prepared_ = false;
        return WE_OK;
      },
      WE_UNEXPECTED);
}

// Brings a prepared engine back to silence without touching the client or its ports; it does
// nothing on an engine that is closed or unprepared.
uint32_t TWaveEngine_ASIO::Reset() {
  if (!opened_ || !prepared_) return WE_OK;
  return kd::GuardedStepOr(
      "(ASIO543225)",
      [this]() -> uint32_t {
        if (const uint32_t code = TWaveEngine::Reset(); code != WE_OK) return code;
        ClearHalves();
        last_callback_time_.store(0, std::memory_order_release);
        return WE_OK;
      },
      WE_UNEXPECTED);
}

// Silences both halves of every entry in both directions, fill channels included. An entry without
// a buffer is passed over.
void TWaveEngine_ASIO::ClearHalves() {
  for (bool input : {true, false}) {
    const size_t count = input ? input_entries_.size() : output_entries_.size();
    const uint32_t frames = input ? input_buffer_size_ : output_buffer_size_;
    for (size_t e = 0; e < count; ++e) {
      for (int half : {0, 1}) {
        if (float* buffer = driver_->Buffer(input, e, half)) std::fill_n(buffer, frames, 0.0f);
      }
    }
  }
}

// Takes a channel of the grid, not an entry, and translates it. Null means that the channel is not
// activated or has no buffer, so callers must test the result. The channel has to be below
// kGridChannels, as it is not checked here.
float* TWaveEngine_ASIO::Entry(bool input, uint32_t channel, int half) const {
  const uint32_t entry = (input ? input_entry_of_ : output_entry_of_)[channel];
  return entry == ZN_NONE ? nullptr : driver_->Buffer(input, entry, half);
}

// Covers every activated output, fill channels included, but leaves the other half as it is.
void TWaveEngine_ASIO::SilenceHalf(int half) {
  for (size_t e = 0; e < output_entries_.size(); ++e) {
    if (float* buffer = driver_->Buffer(false, e, half)) std::fill_n(buffer, output_buffer_size_, 0.0f);
  }
}

// ---- Positions and latencies ---------------------------------------------------------------------------

StreamPosition TWaveEngine_ASIO::GetSamplePosition() const {
  // The driver's own position is shifted by the engine's offset, and the sum is narrowed to 32
  // bits.
  return static_cast<uint32_t>(last_driver_position_.load(std::memory_order_relaxed) +
                               position_offset_.load(std::memory_order_relaxed));
}

// The reported latency less one buffer: 1536 frames with a buffer of 1024 leave 512. A reported
// value below one buffer, negative ones included, gives 0, and the signed comparison keeps the
// subtraction from wrapping.
uint32_t TWaveEngine_ASIO::GetADCLatency() const {
  const auto size = static_cast<int32_t>(input_buffer_size_);
  return input_latency_ >= size ? static_cast<uint32_t>(input_latency_ - size) : 0;
}

// The same calculation for the output side, with its own buffer size: a reported 2048 with a
// buffer of 1024 gives 1024. Before PrepareBuffers has read the latencies from the driver, the
// result does not describe the current client.
uint32_t TWaveEngine_ASIO::GetDACLatency() const {
  const auto size = static_cast<int32_t>(output_buffer_size_);
  return output_latency_ >= size ? static_cast<uint32_t>(output_latency_ - size) : 0;
}
