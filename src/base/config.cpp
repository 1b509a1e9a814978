/*
 * Holds the table of settings and the values behind it. The table is expanded from config_keys.def
 * into a constant array indexed by KeyId. A scalar has a saved value and a value in force, which
 * differ only under a run override: resets and loads then change the saved value alone, and
 * clearing the override copies it back. The process-wide object is made by the first call of
 * Config(), and later calls find it through an atomic pointer.
 */
#include "base/config.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "base/log.h"
#include "platform/folders.h"

namespace kd::config {
namespace {

template <Kind K>
constexpr KeyInfo MakeTextInfo(const char* name, const char* fallback) {
  return KeyInfo{K, name, 0, fallback};
}

template <Kind K, typename T>
constexpr KeyInfo Row(const char* name, T fallback) {
  // A text default stays a pointer, with zero bits. A number is first cast to the kind's own type,
  // so a default of 1 for a Real key is stored as the pattern of 1.0f, 0x3F800000.
  if constexpr (K == Kind::String) {
    return MakeTextInfo<K>(name, fallback);
  } else {
    return KeyInfo{K, name, ToBits<K>(static_cast<Value<K>>(fallback)), nullptr};
  }
}

constexpr KeyInfo kKeys[] = {
#define KD_CONFIG_KEY(kind, id, text, fallback) Row<Kind::kind>(text, fallback),
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
};
static_assert(std::size(kKeys) == kKeyCount);

constexpr Key<Kind::Bool> kScrSelectCollapsed[] = {GUI_GUI_ScrSelectCollapsed0, GUI_GUI_ScrSelectCollapsed1,
                                                   GUI_GUI_ScrSelectCollapsed2, GUI_GUI_ScrSelectCollapsed3};

}  // namespace

const KeyInfo& Info(KeyId id) { return kKeys[static_cast<size_t>(id)]; }

std::optional<KeyId> FindKey(std::string_view name) {
  // Built once, on the first call. The views point at the table's own names, which live as long as
  // the program.
  static const std::unordered_map<std::string_view, KeyId> by_name = [] {
    std::unordered_map<std::string_view, KeyId> map;
    for (size_t i = 0; i < kKeyCount; ++i) map.emplace(kKeys[i].name, static_cast<KeyId>(i));
    return map;
  }();
  const auto found = by_name.find(name);
  if (found == by_name.end()) return std::nullopt;
  return found->second;
}

Key<Kind::Bool> ScrSelectCollapsedKey(uint32_t monitor) {
  // Monitors beyond the last key share it: monitor 7 uses the key of monitor 3.
  return kScrSelectCollapsed[std::min<size_t>(monitor, std::size(kScrSelectCollapsed) - 1)];
}

}  // namespace kd::config

namespace {

// Bit 0 is the active flag and bit i + 1 is class i: active with classes 0 and 2 gives 1 + 2 + 8 =
// 11. The 16-bit word has room for 15 classes. One word per filter lets another thread load it
// whole, without a lock.
uint16_t PackFilter(const MIDI_FILTER& filter) {
  uint16_t word = filter.active ? 1 : 0;
  for (size_t i = 0; i < kMIDIMessageClassCount; ++i) {
    if (filter.filters[i]) word |= static_cast<uint16_t>(2u << i);
  }
  return word;
}

MIDI_FILTER UnpackFilter(uint16_t word) {
  MIDI_FILTER filter;
  filter.active = word & 1;
  for (size_t i = 0; i < kMIDIMessageClassCount; ++i) filter.filters[i] = word & (2u << i);
  return filter;
}

}  // namespace

TZN_ConfigObject::TZN_ConfigObject() {
  try {
    user_folder_ = kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true);
  } catch (const kd::platform::FolderError& failure) {
    // The object is still made. Its user folder stays empty, which LoadConfig and SaveConfig test
    // for.
    TDELWIN::LogError(std::string("NO USER FOLDER FOR THE CONFIGURATION (") + failure.what() + ")");
  }
  SetInstallFolder(kd::platform::InstallationFolder());
  ResetToDefaults();
}

// Applied by Set, SetRunOverride and the loading of a file, so an undo size of 0 becomes 1 by each
// of these ways.
uint64_t TZN_ConfigObject::Sanitized(kd::config::KeyId id, uint64_t bits) {
  // An undo history needs room for the action just done.
  if (id == kd::config::CORE_EditorUndoHistorySize.id) return std::max<uint64_t>(bits, 1);
  return bits;
}

void TZN_ConfigObject::ClearRunOverride(kd::config::KeyId id) {
  const size_t i = Index(id);
  if (kd::config::Info(id).kind == kd::config::Kind::String) {
    std::lock_guard lock(strings_mutex_);
    // Dropping the override is enough here, since it never touched strings_. A scalar's override
    // did replace the value in force, so that one is copied back from stored_.
    string_overrides_[i].reset();
  } else {
    overridden_[i] = false;
    scalars_[i].store(stored_[i], std::memory_order_relaxed);
  }
}

void TZN_ConfigObject::ResetToDefaults() {
  ResetKeys();
  ResetRecords();
}

void TZN_ConfigObject::ResetKeys() {
  // The mutex is not recursive: a caller must not hold it already.
  std::lock_guard lock(strings_mutex_);
  for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
    const kd::config::KeyInfo& info = kd::config::Info(static_cast<kd::config::KeyId>(i));
    stored_[i] = info.fallback_bits;
    if (!overridden_[i]) scalars_[i].store(info.fallback_bits, std::memory_order_relaxed);
    strings_[i] = info.fallback_text ? info.fallback_text : "";
  }
  // The one default that depends on the machine.
  strings_[Index(kd::config::CORE_UserDataDirPath.id)] = (kd::platform::UserDocumentsFolder() / "").string();
}

void TZN_ConfigObject::ResetRecords() {
  for (auto& side : mme_device_ids_) side.fill(ZN_NONE);
  for (auto& side : dx_device_names_) side.fill("none");
  for (auto& side : midi_devices_) side.fill(MIDI_DEVICE_SLOT{});
  for (auto& filter : midi_filters_) filter.store(PackFilter(MIDI_FILTER{}), std::memory_order_relaxed);
  recent_files_.clear();
  // Registered windows keep their registration; only what is saved goes back.
  for (FLOATING_WINDOW& record : floating_windows_) {
    record.X = record.Y = static_cast<int32_t>(ZN_NONE);
    record.Visible = false;
  }
}

// With an override set, a loaded value shows only in GetSaved and in the next save, until the
// override is cleared.
void TZN_ConfigObject::StoreLoaded(size_t index, uint64_t bits) {
  stored_[index] = bits;
  if (!overridden_[index]) scalars_[index].store(bits, std::memory_order_relaxed);
}

void TZN_ConfigObject::SetInstallFolder(std::filesystem::path folder) {
  install_folder_ = std::move(folder);
  // The empty last part makes the path end in a separator. A folder chosen earlier in the run is
  // replaced.
  run_time_.sample_folder = (install_folder_ / "content" / "samples" / "").string();
}

MIDI_FILTER TZN_ConfigObject::MIDIFilter(size_t index) const {
  return index < kMIDIFilterCount ? UnpackFilter(midi_filters_[index].load(std::memory_order_relaxed))
                                  : MIDI_FILTER{};
}

void TZN_ConfigObject::SetMIDIFilter(size_t index, const MIDI_FILTER& filter) {
  if (index < kMIDIFilterCount) midi_filters_[index].store(PackFilter(filter), std::memory_order_relaxed);
}

void TZN_ConfigObject::AddRecentFile(const std::string& path) {
  // Erasing first makes a known path move to the top instead of appearing twice.
  std::erase(recent_files_, path);
  recent_files_.insert(recent_files_.begin(), path);
  if (recent_files_.size() > kRecentFileCount) recent_files_.resize(kRecentFileCount);
}

FLOATING_WINDOW& TZN_ConfigObject::StoreFloatingWindow(uint32_t window_id, QWidget* window,
                                                       QAction* view_item,
                                                       std::function<void(bool)> set_visible) {
  auto record = std::find_if(floating_windows_.begin(), floating_windows_.end(),
                             [window_id](const FLOATING_WINDOW& r) { return r.WindowId == window_id; });
  if (record == floating_windows_.end()) {
    floating_windows_.push_back(FLOATING_WINDOW{.WindowId = window_id});
    // Growing a deque invalidates its iterators, so the new record is looked up again. References
    // to older records stay valid, which callers that keep the returned one rely on.
    record = std::prev(floating_windows_.end());
  }
  record->Window = window;
  record->ViewItem = view_item;
  record->SetVisible = std::move(set_visible);
  return *record;
}

// The first match wins. The pointer leads into the list itself, so it must not be kept when a
// detection replaces the list.
const ZN_AUDIO_DRIVER_INFO* FindAudioDriverInfoByName(const AudioDriverList& list, std::string_view name) {
  const auto found = std::find_if(list.begin(), list.end(), [name](const auto& d) { return d.name == name; });
  return found == list.end() ? nullptr : &*found;
}

const ZN_AUDIO_DRIVER_INFO* FindAudioDriverInfoById(const AudioDriverList& list, uint32_t device_id) {
  const auto found =
      std::find_if(list.begin(), list.end(), [device_id](const auto& d) { return d.device_id == device_id; });
  return found == list.end() ? nullptr : &*found;
}

namespace kd {
namespace {

// Made on first use, so that no static object's construction depends on the order of the others'.
[[gnu::noinline, gnu::cold]] TZN_ConfigObject& MakeConfig() {
  static TZN_ConfigObject config;
  return config;
}

std::atomic<TZN_ConfigObject*> made_config{nullptr};

}  // namespace

// Asked on the audio thread several times a block: once made, the answer is one load.
TZN_ConfigObject& Config() {
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // object.
  if (TZN_ConfigObject* config = made_config.load(std::memory_order_acquire)) return *config;
  TZN_ConfigObject& config = MakeConfig();
  // Several threads may get here at once. MakeConfig gives them all the same object, so they store
  // the same address.
  made_config.store(&config, std::memory_order_release);
  return config;
}
}  // namespace kd
