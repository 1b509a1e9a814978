// The configuration: every setting of the program as a typed key with its default, read from and written to
// the per-user configuration file, and the records kept beside the keys (device maps, MIDI filters, recent
// files, floating windows) or filled at run time (detected devices, monitors, processor facts). Keys are
// constants generated from one table (config_keys.def), so a lookup is an array index and the type is
// checked by the compiler:
//
//   if (kd::Config().Get(kd::config::CORE_PatchDelayCompensation)) ...
//
// Scalar values and the MIDI filters may be read from any thread, the audio thread included (relaxed
// atomics); strings, the records and every write belong to the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/config_midi_filter.h"
#include "base/config_records.h"
#include "base/types.h"

namespace kd::config {

// The value kinds, named as the file's attributes are.
enum class Kind : uint8_t { UInt, Int, Bool, String, Double, Real, SampleRate, BitDepth, Id };

template <Kind K>
struct ValueOf {
  using type = uint32_t;  // UInt, SampleRate, BitDepth, Id ("none" is ZN_NONE)
};
template <>
struct ValueOf<Kind::Int> {
  using type = int32_t;
};
template <>
struct ValueOf<Kind::Bool> {
  using type = bool;
};
template <>
struct ValueOf<Kind::String> {
  using type = std::string;
};
template <>
struct ValueOf<Kind::Double> {
  using type = double;
};
template <>
struct ValueOf<Kind::Real> {
  using type = float;
};
template <Kind K>
using Value = typename ValueOf<K>::type;

enum class KeyId : uint16_t {
#define KD_CONFIG_KEY(kind, id, text, fallback) id,
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
};
inline constexpr size_t kKeyCount = 0
#define KD_CONFIG_KEY(kind, id, text, fallback) +1
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
    ;

template <Kind K>
struct Key {
  KeyId id;
};

#define KD_CONFIG_KEY(kind, id, text, fallback) inline constexpr Key<Kind::kind> id{KeyId::id};
#include "base/config_keys.def"
#undef KD_CONFIG_KEY

// A key's row of the table: kind, text and default (scalars as 64-bit patterns, strings as text).
struct KeyInfo {
  Kind kind;
  const char* name;
  uint64_t fallback_bits;
  const char* fallback_text;
};

const KeyInfo& Info(KeyId id);

template <Kind K>
constexpr uint64_t ToBits(Value<K> value) {
  if constexpr (K == Kind::Double) {
    return std::bit_cast<uint64_t>(value);
  } else if constexpr (K == Kind::Real) {
    return std::bit_cast<uint32_t>(value);
  } else if constexpr (K == Kind::Int) {
    return static_cast<uint32_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <Kind K>
constexpr Value<K> FromBits(uint64_t bits) {
  if constexpr (K == Kind::Double) {
    return std::bit_cast<double>(bits);
  } else if constexpr (K == Kind::Real) {
    return std::bit_cast<float>(static_cast<uint32_t>(bits));
  } else if constexpr (K == Kind::Int) {
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
  } else if constexpr (K == Kind::Bool) {
    return bits != 0;
  } else {
    return static_cast<uint32_t>(bits);
  }
}

// The key of that name, if the table has one.
std::optional<KeyId> FindKey(std::string_view name);

// "GUI-GUI_ScrSelectCollapsed" followed by the monitor number, 0 to 3.
Key<Kind::Bool> ScrSelectCollapsedKey(uint32_t monitor);

}  // namespace kd::config

// Values that the program finds out while it runs; never saved. The atomics are written at start-up
// (detection, probes) or by their one owner and read from any thread; the plain fields belong to the GUI
// thread.
struct ConfigRunTimeValues {
  std::atomic<bool> realtime_class_granted{false};  // the start-up probe could raise the process's priority
  std::atomic<uint32_t> logical_processors{1};
  std::atomic<uint64_t> process_affinity_mask{1};
  std::atomic<uint32_t> page_size{4096};
  // Timing sources, set by the processor detection and the event sequencer's calibration.
  std::atomic<bool> tsc_present{false};
  std::atomic<bool> tsc_invariant{false};
  std::atomic<bool> perf_counter_present{false};
  std::atomic<bool> perf_counter_slow{false};
  std::atomic<double> cpu_frequency{0.0};          // Hz of the time-stamp counter
  std::atomic<double> tick_frequency{0.0};         // Hz
  std::atomic<uint32_t> tick_source{0};            // 0 unknown, 1 timer chip, 3 real-time clock
  std::atomic<uint32_t> display_refresh_rate{60};  // Hz
  // The operating system as the start-up's version step records it; 2 is the family of current systems.
  uint32_t platform_id = 2;
  uint32_t os_major_version = 0;
  uint32_t os_minor_version = 0;
  bool start_updater = false;  // the updater is to be started at exit
  std::string sample_folder;   // where the open-sample dialogs start; the last folder chosen in the run
  MonitorTable monitors;
};

class TZN_ConfigObject {
 public:
  TZN_ConfigObject();

  // The value in force: the saved one, or the value set for this run.
  template <kd::config::Kind K>
  kd::config::Value<K> Get(kd::config::Key<K> key) const {
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      const std::optional<std::string>& run_value = string_overrides_[Index(key.id)];
      return run_value ? *run_value : strings_[Index(key.id)];
    } else {
      return kd::config::FromBits<K>(scalars_[Index(key.id)].load(std::memory_order_relaxed));
    }
  }

  // Sets the saved value. Writing back the value that is in force for this run only (a dialog that shows it
  // and stores what it shows) changes nothing; any other value replaces the run's value for good.
  template <kd::config::Kind K>
  void Set(kd::config::Key<K> key, const kd::config::Value<K>& value) {
    const size_t i = Index(key.id);
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      if (string_overrides_[i]) {
        if (*string_overrides_[i] == value) return;
        string_overrides_[i].reset();
      }
      strings_[i] = value;
    } else {
      const uint64_t bits = Sanitized(key.id, kd::config::ToBits<K>(value));
      if (overridden_[i]) {
        if (scalars_[i].load(std::memory_order_relaxed) == bits) return;
        overridden_[i] = false;
      }
      stored_[i] = bits;
      scalars_[i].store(bits, std::memory_order_relaxed);
    }
  }

  // The value that a save writes, whatever is in force for this run.
  template <kd::config::Kind K>
  kd::config::Value<K> GetSaved(kd::config::Key<K> key) const {
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      return strings_[Index(key.id)];
    } else {
      return kd::config::FromBits<K>(stored_[Index(key.id)]);
    }
  }

  // Values for this run only (command-line switches, a live-set switch): in force until cleared, never saved.
  template <kd::config::Kind K>
  void SetRunOverride(kd::config::Key<K> key, const kd::config::Value<K>& value) {
    const size_t i = Index(key.id);
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      string_overrides_[i] = value;
    } else {
      overridden_[i] = true;
      scalars_[i].store(Sanitized(key.id, kd::config::ToBits<K>(value)), std::memory_order_relaxed);
    }
  }
  template <kd::config::Kind K>
  std::optional<kd::config::Value<K>> RunOverride(kd::config::Key<K> key) const {
    const size_t i = Index(key.id);
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      return string_overrides_[i];
    } else {
      if (!overridden_[i]) return std::nullopt;
      return kd::config::FromBits<K>(scalars_[i].load(std::memory_order_relaxed));
    }
  }
  void ClearRunOverride(kd::config::KeyId id);

  // Every key and every saved record back to its default; values set for this run stay in force.
  void ResetToDefaults();

  // Reads the configuration file. 0: read, and the first-launch flag is cleared; 1: there is none; 2: it
  // cannot be read. Whatever cannot be read keeps its default, with a log line. A file that cannot be read
  // at all is first moved aside, so that the next save does not overwrite what the user may still mend.
  int LoadConfig();
  int LoadConfigFrom(const std::filesystem::path& file);
  // The start-up's step: with a file "erase.config" on the desktop the configuration file is deleted and the
  // defaults are kept (answer 3), else the file is read as by LoadConfig.
  int LoadConfigAtStartUp();
  // Writes the configuration file, or with crash set "crash_config.xml" in the data folder. 0, or 1 with a
  // log line; a failed save leaves the old file whole.
  int SaveConfig(bool crash = false);
  int SaveConfigTo(const std::filesystem::path& file) const;

  // Set by the constructor, cleared by a successful load: the first-launch dialog is due.
  bool IsFirstLaunch() const { return first_launch_; }
  // Where the last LoadConfig kept a configuration file that it could not read; empty when it kept none.
  const std::filesystem::path& UnreadableFileKept() const { return unreadable_kept_; }

  // Folders. The user folder holds "config/", "data/" and "updater/".
  const std::filesystem::path& InstallFolder() const { return install_folder_; }
  void SetInstallFolder(std::filesystem::path folder);
  const std::filesystem::path& UserFolder() const { return user_folder_; }
  void SetUserFolder(std::filesystem::path folder) { user_folder_ = std::move(folder); }
  std::filesystem::path ConfigFilePath() const { return user_folder_ / "config" / "KD_config.xml"; }
  std::filesystem::path CrashConfigFilePath() const { return user_folder_ / "data" / "crash_config.xml"; }

  // The device of each channel pair: MME devices by id ("MME-woDeviceIDMap", "MME-wiDeviceIDMap"),
  // DirectSound devices by name ("DX-woDeviceNameMap", "DX-wiDeviceNameMap").
  std::array<uint32_t, kDevicePairCount>& MMEDeviceIdMap(DeviceDirection side) {
    return mme_device_ids_[side];
  }
  std::array<std::string, kDevicePairCount>& DXDeviceNameMap(DeviceDirection side) {
    return dx_device_names_[side];
  }
  // The MIDI engine's devices ("MIDI-moDeviceMap", "MIDI-miDeviceMap").
  std::array<MIDI_DEVICE_SLOT, kMIDIDeviceSlotCount>& MIDIDeviceMap(DeviceDirection side) {
    return midi_devices_[side];
  }

  // The 138 MIDI input filters ("MIDI-InputFilters"), indexed as in config_midi_filter.h. Readable from any
  // thread.
  MIDI_FILTER MIDIFilter(size_t index) const;
  void SetMIDIFilter(size_t index, const MIDI_FILTER& filter);

  // Recent files, the latest first ("CORE-MRUF").
  const std::vector<std::string>& RecentFiles() const { return recent_files_; }
  // Moves or inserts the path at the top, keeping at most ten.
  void AddRecentFile(const std::string& path);

  // The floating windows ("GUI-FloatingWindows"). Finds the record of the id, or appends one with no position
  // and not visible, and gives it the window, its View menu item and its show/hide operation. Records stay
  // where they are for the life of the configuration.
  FLOATING_WINDOW& StoreFloatingWindow(uint32_t window_id, QWidget* window, QAction* view_item,
                                       std::function<void(bool)> set_visible);
  std::deque<FLOATING_WINDOW>& FloatingWindows() { return floating_windows_; }

  // The devices of the last detection of each family; a detection replaces its lists whole.
  AudioDriverList& AudioDrivers(AudioDriverListId list) { return audio_drivers_[list]; }
  const AudioDriverList& AudioDrivers(AudioDriverListId list) const { return audio_drivers_[list]; }
  MIDIDriverList& MIDIDrivers(DeviceDirection side) { return midi_drivers_[side]; }
  const MIDIDriverList& MIDIDrivers(DeviceDirection side) const { return midi_drivers_[side]; }

  ConfigRunTimeValues& RunTime() { return run_time_; }
  const ConfigRunTimeValues& RunTime() const { return run_time_; }

 private:
  static size_t Index(kd::config::KeyId id) { return static_cast<size_t>(id); }
  static uint64_t Sanitized(kd::config::KeyId id, uint64_t bits);
  void ResetKeys();
  void ResetRecords();
  void ReadDocument(const TiXmlElement& root);
  void StoreLoaded(size_t index, uint64_t bits);

  std::array<std::atomic<uint64_t>, kd::config::kKeyCount> scalars_;  // in force
  std::array<uint64_t, kd::config::kKeyCount> stored_{};              // saved
  std::array<bool, kd::config::kKeyCount> overridden_{};
  mutable std::mutex strings_mutex_;
  std::array<std::string, kd::config::kKeyCount> strings_;
  std::array<std::optional<std::string>, kd::config::kKeyCount> string_overrides_;

  std::array<std::array<uint32_t, kDevicePairCount>, 2> mme_device_ids_;
  std::array<std::array<std::string, kDevicePairCount>, 2> dx_device_names_;
  std::array<std::array<MIDI_DEVICE_SLOT, kMIDIDeviceSlotCount>, 2> midi_devices_;
  std::array<std::atomic<uint16_t>, kMIDIFilterCount> midi_filters_;
  std::vector<std::string> recent_files_;
  std::deque<FLOATING_WINDOW> floating_windows_;

  std::array<AudioDriverList, kAudioDriverListCount> audio_drivers_;
  std::array<MIDIDriverList, 2> midi_drivers_;
  ConfigRunTimeValues run_time_;
  std::filesystem::path install_folder_;
  std::filesystem::path user_folder_;
  bool first_launch_ = true;
  std::filesystem::path unreadable_kept_;
};

namespace kd::config {

// Puts a value in force for as long as it lives (a live-set switch loading the next file), then restores
// what was in force before.
template <Kind K>
class ScopedRunOverride {
 public:
  ScopedRunOverride(TZN_ConfigObject& config, Key<K> key, const Value<K>& value)
      : config_(config), key_(key), previous_(config.RunOverride(key)) {
    config_.SetRunOverride(key_, value);
  }
  ~ScopedRunOverride() {
    if (previous_) {
      config_.SetRunOverride(key_, *previous_);
    } else {
      config_.ClearRunOverride(key_.id);
    }
  }
  ScopedRunOverride(const ScopedRunOverride&) = delete;
  ScopedRunOverride& operator=(const ScopedRunOverride&) = delete;

 private:
  TZN_ConfigObject& config_;
  Key<K> key_;
  std::optional<Value<K>> previous_;
};

}  // namespace kd::config

namespace kd {
// The process-wide configuration.
TZN_ConfigObject& Config();
}  // namespace kd
