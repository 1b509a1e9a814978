/*
 * Turns a connection grid into a running engine. CreateMatchingWaveEngine derives the I/O class
 * from the used channels, the monitor channels and the driver settings, then lets CreatePreferred
 * read the engine name saved for that class and build it from its catalogue row. The class stays
 * in io_class_, where CheckDeviceMapping later reads it to know whether inputs matter. The two
 * mapping checks go by the driver family of the engine that exists, so they come after its
 * creation and answer 1 without one.
 */
#include "engines/meta_wave_engine.h"

#include <chrono>
#include <thread>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "engines/asio/asio_engine.h"
#include "engines/no_audio_engine.h"

namespace {

using kd::Config;
namespace key = kd::config;

// Zero and kGridFree both count as unused; any other flag counts, so a monitor channel weighs as
// much as a used one.
int CountUsed(const std::array<char, kGridChannels>& flags) {
  int count = 0;
  for (char flag : flags) count += flag != 0 && flag != kGridFree;
  return count;
}

// A channel past the end answers false, which lets callers ask for the neighbour of the last
// channel. Negative channels are not tested, so callers clamp them first.
bool Used(const std::array<char, kGridChannels>& flags, int channel) {
  return channel < kGridChannels && flags[channel] != 0 && flags[channel] != kGridFree;
}

// Gives -1 when no channel is used; clamp it before using it as an index.
int FirstUsed(const std::array<char, kGridChannels>& flags) {
  for (int c = 0; c < kGridChannels; ++c) {
    if (Used(flags, c)) return c;
  }
  return -1;
}

// The channel count a device must offer when its channels are counted from 0: with channel 5 alone
// in use this gives 6, while CountUsed gives 1.
int HighestUsedPlusOne(const std::array<char, kGridChannels>& flags) {
  for (int c = kGridChannels - 1; c >= 0; --c) {
    if (Used(flags, c)) return c + 1;
  }
  return 0;
}

// CreatePreferred takes 1 as several devices and any other value as a single one. ASIO has no such
// setting here and gets 0.
uint32_t FamilyDeviceMode(uint32_t driver) {
  switch (driver) {
    case DRIVER_MME:
      return Config().Get(key::MME_PrefWEST);
    case DRIVER_DX:
      return Config().Get(key::DX_PrefWEST);
    default:
      return 0;
  }
}

}  // namespace

// Both callbacks are kept as references, so the caller's objects must outlive the registry.
TZN_MetaWaveEngine::TZN_MetaWaveEngine(const kd::MasterCallback& master, const kd::CoreCallback& core)
    : master_(master), core_(core) {}

// The engine goes first, then the ASIO driver kept for reuse, and the monitor last, because it has
// to outlive the engine.
TZN_MetaWaveEngine::~TZN_MetaWaveEngine() {
  kd::GuardedStep("CANNOT DESTROY WAVE ENGINE", [this] {
    engine_.reset();
    TWaveEngine_ASIO::ReleaseParkedDriver();
  });
  monitor_.reset();
}

void TZN_MetaWaveEngine::DetermineEngineClass(const CONNECTION_GRID& grid) {
  const int in = CountUsed(grid.input_flags);
  int out = CountUsed(grid.output_flags);
  // Tested before the dedicated monitor channels are added, so a document without channels of its
  // own gets the no-audio engine even when monitoring reserves some.
  if (in == 0 && out == 0) {
    io_class_ = IO_NONE;
    return;
  }
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] PHYSICAL: %d INPUT(S) + %d OUTPUT(S)", in, out);
  if (Config().Get(key::MON_MonitorMode) == 0)
    out += static_cast<int>(Config().Get(key::MON_DedicatedChanCount));

  ENGINE_IO_CLASS io_class;
  // The order of the tests matters. No input and 2 outputs give IO_NISO, 1 input and 2 outputs
  // IO_SISO, no input and 4 outputs IO_NIMO, and 1 input and 4 outputs IO_MIMO.
  if (in == 0 && out <= 2) {
    io_class = IO_NISO;
  } else if (in <= 2 && out <= 2) {
    io_class = IO_SISO;
  } else if (in == 0) {
    io_class = IO_NIMO;
  } else {
    io_class = IO_MIMO;
  }

  const uint32_t driver = Config().Get(key::CORE_PrefDriverType);
  const uint32_t mode = FamilyDeviceMode(driver);
  bool fill = false;
  switch (driver) {
    case DRIVER_MME:
      fill = Config().Get(mode == 0 ? key::SMME_OpenFillChans : key::MME_OpenFillChans);
      break;
    case DRIVER_DX:
      fill = Config().Get(mode == 0 ? key::SDX_OpenFillChans : key::DX_OpenFillChans);
      break;
    case DRIVER_ASIO:
      fill = Config().Get(key::ASIO_OpenFillChans);
      break;
    default:
      break;
  }

  const int first_in = FirstUsed(grid.input_flags);
  const int first_out = FirstUsed(grid.output_flags);
  const bool input_start_missing = in > 0 && !Used(grid.input_flags, 0);
  const bool output_start_missing = out > 0 && !Used(grid.output_flags, 0);
  const bool input_odd = first_in >= 0 && first_in % 2 == 1;
  const bool output_odd = first_out >= 0 && first_out % 2 == 1;
  // A pair is split when the channel after the first used one is free. The count in `out` may
  // consist of monitor channels alone, leaving first_out at -1, hence the clamp to 0.
  const bool inputs_split = in >= 2 && !Used(grid.input_flags, std::max(first_in, 0) + 1);
  const bool outputs_split = out >= 2 && !Used(grid.output_flags, std::max(first_out, 0) + 1);

  // Decides whether a stereo class is too small for where the channels lie. Channels 0 and 2 are
  // split and promote in any mode; 1 and 2 promote in multiple-device mode, as that pair starts on
  // an odd channel; 2 and 3 promote only when the fill option is on.
  const bool promote = (fill && ((in <= 2 && input_start_missing) || (out <= 2 && output_start_missing))) ||
                       (mode == 1 && ((input_odd && in == 2) || (output_odd && out == 2))) ||
                       (in == 2 && inputs_split) || (out == 2 && outputs_split);
  if (promote) {
    // The comparison relies on the stereo classes coming before IO_NIMO in the enumeration. With
    // inputs in use the next line overrides the result with IO_MIMO.
    if (out > 0 && io_class < IO_NIMO) io_class = IO_NIMO;
    if (in > 0) io_class = IO_MIMO;
  }

  // With all channels opened, the size of the card decides instead of the grid: a stereo document
  // on a driver with 8 outputs becomes IO_MIMO. A driver that is not found leaves the class as the
  // grid gave it.
  if (driver == DRIVER_ASIO && Config().Get(key::ASIO_OpenAllChans)) {
    const ZN_AUDIO_DRIVER_INFO* asio =
        FindAudioDriverInfoByName(Config().AudioDrivers(ASIO_DRIVERS), Config().Get(key::ASIO_wxDeviceName));
    if (asio && (asio->input_channels > 2 || asio->output_channels > 2)) io_class = IO_MIMO;
  }
  io_class_ = io_class;
}

// Reads the display name saved for this driver and class, then scans the catalogue for a row that
// agrees in driver, name and class. The driver indexes the key tables directly, so it must be one
// of the three families, as the three callers below ensure.
WaveEnginePtr TZN_MetaWaveEngine::CreatePreferred(uint32_t driver, ENGINE_IO_CLASS io_class,
                                                  const char* failure_text) {
  return kd::GuardedStep(failure_text, [&]() -> WaveEnginePtr {
    // An engine of another family leaves the JACK server: the client kept for the next JACK engine goes.
    if (driver != DRIVER_ASIO) TWaveEngine_ASIO::ReleaseParkedDriver();
    const bool multiple = FamilyDeviceMode(driver) == 1;
    std::string preferred;
    DeviceMode wanted_mode = DeviceMode::Any;
    switch (io_class) {
      case IO_NISO:
      case IO_SISO: {
        static constexpr key::Key<key::Kind::String> kKeys[3][2] = {{key::MME_PrefNISO, key::MME_PrefSISO},
                                                                    {key::DX_PrefNISO, key::DX_PrefSISO},
                                                                    {key::ASIO_PrefNISO, key::ASIO_PrefSISO}};
        // Indexed by the enumerators themselves: the driver families must stay 0 to 2 in the order
        // MME, DirectSound, ASIO, with IO_NISO 0 and IO_SISO 1.
        preferred = Config().Get(kKeys[driver][io_class]);
        break;
      }
      case IO_NIMO:
      case IO_MIMO: {
        const int column = io_class == IO_NIMO ? 0 : 1;
        static constexpr key::Key<key::Kind::String> kMulti[2][2] = {{key::MME_PrefNIMO, key::MME_PrefMIMO},
                                                                     {key::DX_PrefNIMO, key::DX_PrefMIMO}};
        static constexpr key::Key<key::Kind::String> kSingle[3][2] = {
            {key::SMME_PrefNIMO, key::SMME_PrefMIMO},
            {key::SDX_PrefNIMO, key::SDX_PrefMIMO},
            {key::ASIO_PrefNIMO, key::ASIO_PrefMIMO}};
        // kMulti has no ASIO row, so ASIO must take its name from kSingle whatever the mode.
        if (driver != DRIVER_ASIO) wanted_mode = multiple ? DeviceMode::Multiple : DeviceMode::Single;
        preferred = (driver != DRIVER_ASIO && multiple) ? Config().Get(kMulti[driver][column])
                                                        : Config().Get(kSingle[driver][column]);
        break;
      }
      default:
        return nullptr;
    }
    // Sets not_selected_ through the message, so that CreateMatchingWaveEngine can tell a missing
    // choice from a name that fits no row.
    if (preferred == "none") {
      ShowNoEngineSelected();
      return nullptr;
    }
    for (const ENGINE_ENTRY& entry : EngineCatalogue()) {
      if (entry.driver_type != driver || preferred != entry.name) continue;
      // ASIO's two engines each serve two classes; the device families' rows serve their own class.
      const bool serves = driver == DRIVER_ASIO
                              ? (entry.io_class == IO_SISO) == (io_class == IO_NISO || io_class == IO_SISO)
                              : entry.io_class == io_class && (entry.device_mode == DeviceMode::Any ||
                                                               entry.device_mode == wanted_mode);
      // A name saved for the wrong class finds no other row, and the scan ends in null.
      if (!serves) continue;
      // A row without a maker creates nothing.
      return entry.make ? entry.make(master_) : nullptr;
    }
    return nullptr;
  });
}

WaveEnginePtr TZN_MetaWaveEngine::CreateMMEEngine(ENGINE_IO_CLASS io_class) {
  return CreatePreferred(DRIVER_MME, io_class, "META ENGINE (MME) UNEXPECTED ERROR");
}
WaveEnginePtr TZN_MetaWaveEngine::CreateDXEngine(ENGINE_IO_CLASS io_class) {
  return CreatePreferred(DRIVER_DX, io_class, "META ENGINE (DSOUND) UNEXPECTED ERROR");
}
WaveEnginePtr TZN_MetaWaveEngine::CreateASIOEngine(ENGINE_IO_CLASS io_class) {
  return CreatePreferred(DRIVER_ASIO, io_class, "META ENGINE (ASIO) UNEXPECTED ERROR");
}

void TZN_MetaWaveEngine::ShowNoEngineSelected() {
  MESSAGE_BOX_PARAMS box;
  box.Flags = 0x11;
  box.Text =
      "You must first select a Wave Engine for the document.\r\n\r\nThe engine class needed is highlighted "
      "in "
      "bold in the configuration menu.";
  box.Caption = "No wave engine selected";
  core_(kd::CCB_NOTIFY, box);
  not_selected_ = true;
}

// An engine that already exists is kept and reported as created, even if the grid has changed
// since; DestroyEngine must come first to get another one.
int TZN_MetaWaveEngine::CreateMatchingWaveEngine(const CONNECTION_GRID& grid) {
  if (engine_) return kCreated;
  return kd::GuardedStep("CREATING MATCHING WAVE ENGINE", [&]() -> int {
    DetermineEngineClass(grid);
    if (io_class_ == IO_NONE) {
      engine_ = MakeWaveEngine<TWE_NO_AUDIO>(master_);
    } else {
      // Cleared for each attempt, or an earlier missing choice would turn a later kNoEngine into
      // kNoneSelected.
      not_selected_ = false;
      const auto io_class = static_cast<ENGINE_IO_CLASS>(io_class_);
      switch (Config().Get(key::CORE_PrefDriverType)) {
        case DRIVER_MME:
          engine_ = CreateMMEEngine(io_class);
          break;
        case DRIVER_DX:
          engine_ = CreateDXEngine(io_class);
          break;
        case DRIVER_ASIO:
          engine_ = CreateASIOEngine(io_class);
          break;
        default:
          return kFailed;
      }
    }
    if (!engine_) return not_selected_ ? kNoneSelected : kNoEngine;
    // The thread comes alive at once; a slow start is no error, starting it later fails instead.
    for (int slept = 0; !engine_->IsAlive() && slept < 10000; slept += 15) {
      // Sleeps in steps of 15 ms, at most 667 times, which is about 10 seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return kCreated;
  });
}

// Ignores the configuration and the I/O class, leaves engine_ alone and does not wait for the
// thread. An unknown name, the no-audio engine and a row without a maker give null.
WaveEnginePtr TZN_MetaWaveEngine::CreateEngineByName(std::string_view name) {
  return kd::GuardedStep("META ENGINE COULD NOT CREATE WAVE ENGINE", [&]() -> WaveEnginePtr {
    const ENGINE_ENTRY* entry = FindEngineEntry(name);
    if (!entry || entry->io_class == IO_NONE || !entry->make) return nullptr;
    return entry->make(master_);
  });
}

// Answers 0 when the configured device of each needed side has enough channels, and 1 otherwise.
// The need is the highest used channel plus one, not the number used: channels 0 and 5 ask for 6.
int TZN_MetaWaveEngine::CheckDeviceMapping(const CONNECTION_GRID& grid) const {
  if (!engine_) return 1;
  const auto need_in = static_cast<uint32_t>(HighestUsedPlusOne(grid.input_flags));
  const auto need_out = static_cast<uint32_t>(HighestUsedPlusOne(grid.output_flags));
  const bool with_inputs = io_class_ == IO_SISO || io_class_ == IO_MIMO;
  // A null device fails, so a saved ID or name that matches no listed device counts as unmapped. A
  // need of 0 leaves that side untested.
  const auto carries = [](const ZN_AUDIO_DRIVER_INFO* device, uint32_t in, uint32_t out) {
    return device && device->input_channels >= in && device->output_channels >= out;
  };
  TZN_ConfigObject& config = Config();
  switch (engine_->DriverFamily()) {
    case DRIVER_MME: {
      const uint32_t out_id = config.Get(key::SMME_woDeviceID);
      const uint32_t in_id = config.Get(key::SMME_wiDeviceID);
      if (out_id == ZN_NONE ||
          !carries(FindAudioDriverInfoById(config.AudioDrivers(MME_OUTPUTS), out_id), 0, need_out)) {
        return 1;
      }
      if (!with_inputs) return 0;
      return in_id != ZN_NONE &&
                     carries(FindAudioDriverInfoById(config.AudioDrivers(MME_INPUTS), in_id), need_in, 0)
                 ? 0
                 : 1;
    }
    case DRIVER_DX: {
      const std::string out_name = config.Get(key::SDX_woDeviceName);
      const std::string in_name = config.Get(key::SDX_wiDeviceName);
      if (out_name == "none" ||
          !carries(FindAudioDriverInfoByName(config.AudioDrivers(DX_OUTPUTS), out_name), 0, need_out)) {
        return 1;
      }
      if (!with_inputs) return 0;
      return in_name != "none" &&
                     carries(FindAudioDriverInfoByName(config.AudioDrivers(DX_INPUTS), in_name), need_in, 0)
                 ? 0
                 : 1;
    }
    case DRIVER_ASIO: {
      const std::string name = config.Get(key::ASIO_wxDeviceName);
      return name != "none" && carries(FindAudioDriverInfoByName(config.AudioDrivers(ASIO_DRIVERS), name),
                                       need_in, need_out)
                 ? 0
                 : 1;
    }
    default:
      return 1;
  }
}

// In single-device mode one device carries all channels and CheckDeviceMapping decides. Otherwise
// each pair has its own map entry, and the first used pair without one gives 1. Families other
// than MME and DirectSound pass unchecked.
int TZN_MetaWaveEngine::CheckChannelMapping(const CONNECTION_GRID& grid) const {
  if (!engine_) return 1;
  switch (engine_->DriverFamily()) {
    case DRIVER_MME:
      if (Config().Get(key::MME_PrefWEST) == 0) return CheckDeviceMapping(grid);
      break;
    case DRIVER_DX:
      if (Config().Get(key::DX_PrefWEST) == 0) return CheckDeviceMapping(grid);
      break;
    default:
      return 0;
  }
  TZN_ConfigObject& config = Config();
  const bool mme = engine_->DriverFamily() == DRIVER_MME;
  for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
    const auto& flags = side == DEVICE_OUTPUT ? grid.output_flags : grid.input_flags;
    for (int pair = 0; pair < kGridChannels / 2; ++pair) {
      // One used channel is enough to require the mapping of its pair: channel 5 alone needs entry
      // 2.
      if (!Used(flags, 2 * pair) && !Used(flags, 2 * pair + 1)) continue;
      const bool mapped =
          mme ? config.MMEDeviceIdMap(side)[pair] != ZN_NONE : config.DXDeviceNameMap(side)[pair] != "none";
      if (!mapped) return 1;
    }
  }
  return 0;
}

void TZN_MetaWaveEngine::ForgetEngine() {
  if (!engine_ || !engine_->IsRunning()) return;
  // Releasing the pointer skips its deleter, which would join a thread that may never end. The
  // registry then holds no engine and can build a new one.
  TDELWIN::LogError("WAVE ENGINE STILL RUNNING AFTER A FAILURE: LEFT TO ITSELF");
  (void)engine_.release();
}
