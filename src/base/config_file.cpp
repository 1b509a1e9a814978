// Reading and writing the configuration file: one element per key, its value in an attribute named by its
// kind, then the records. What cannot be read keeps its default and leaves a line in the general log.
#include <tinyxml.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "base/config.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "base/xml_gate.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using kd::config::Kind;

// Written by SaveConfigTo and demanded by LoadConfigFrom: with another name here, files already
// saved would count as unreadable and be moved aside by LoadConfig.
constexpr const char* kRootName = "KD-config-document";
constexpr uint32_t kVersion = 1;

// Reading and writing both take the attribute's name from here. A changed name makes values in
// existing files unreadable, and their keys fall back to the defaults.
const char* AttributeName(Kind kind) {
  switch (kind) {
    case Kind::UInt:
      return "uint";
    case Kind::Int:
      return "int";
    case Kind::Bool:
      return "bool";
    case Kind::String:
      return "string";
    case Kind::Double:
      return "double";
    case Kind::Real:
      return "real";
    case Kind::SampleRate:
      return "srate";
    case Kind::BitDepth:
      return "bitdepth";
    case Kind::Id:
      return "id";
  }
  return "";
}

// "none" stands for ZN_NONE; other ids are signed, as device numbers may be.
std::optional<uint32_t> ReadId(const TiXmlElement* element, const char* name) {
  if (TXMLGate::RawAttr(element, name) == "none") return ZN_NONE;
  int32_t value = 0;
  if (TXMLGate::GetIntAttr(element, name, value) != 0) return std::nullopt;
  // The cast keeps the bit pattern, so a negative number survives; the opposite cast in WriteId
  // undoes it.
  return static_cast<uint32_t>(value);
}

// Counterpart of ReadId. The word "none" keeps the number behind ZN_NONE out of the file. Window
// positions are written this way too.
void WriteId(TiXmlElement* element, const char* name, uint32_t id) {
  if (id == ZN_NONE) {
    TXMLGate::SetStringAttr(element, name, "none");
  } else {
    TXMLGate::SetIntAttr(element, name, static_cast<int32_t>(id));
  }
}

// Turns the getters' convention (0 for success, the value through a reference) into an optional.
// On failure the local value is dropped, so nothing half-read gets out.
template <typename T, typename Reader>
std::optional<T> Read(const TiXmlElement* element, const char* name, Reader reader) {
  T value{};
  if (reader(element, name, value) != 0) return std::nullopt;
  return value;
}

// A scalar key's bits from its element; nothing when its attribute is missing or holds no value of its kind.
std::optional<uint64_t> ReadScalar(const TiXmlElement* element, Kind kind) {
  using kd::config::ToBits;
  const char* name = AttributeName(kind);
  switch (kind) {
    case Kind::UInt:
      if (const auto v = Read<uint32_t>(element, name, TXMLGate::GetUIntAttr)) return ToBits<Kind::UInt>(*v);
      break;
    case Kind::Int:
      if (const auto v = Read<int32_t>(element, name, TXMLGate::GetIntAttr)) return ToBits<Kind::Int>(*v);
      break;
    case Kind::Bool:
      if (const auto v = Read<bool>(element, name, TXMLGate::GetBoolAttr)) return ToBits<Kind::Bool>(*v);
      break;
    case Kind::Double:
      if (const auto v = Read<double>(element, name, TXMLGate::GetDoubleAttr))
        return ToBits<Kind::Double>(*v);
      break;
    case Kind::Real:
      if (const auto v = Read<float>(element, name, TXMLGate::GetRealAttr)) return ToBits<Kind::Real>(*v);
      break;
    case Kind::SampleRate:
      if (const auto v = Read<uint32_t>(element, name, TXMLGate::GetSampleRateAttr)) return *v;
      break;
    case Kind::BitDepth:
      // The file holds the format's text and the key holds the enumeration's number; a text that
      // gives INVALID counts as unreadable.
      if (const SAMPLE_FORMAT format = StrToSampleFormat(TXMLGate::RawAttr(element, name));
          format != SAMPLE_FORMAT::INVALID) {
        return static_cast<uint32_t>(format);
      }
      break;
    case Kind::Id:
      if (const auto v = ReadId(element, name)) return *v;
      break;
    // Texts have no bit pattern. ReadDocument handles them before it would call this function.
    case Kind::String:
      break;
  }
  return std::nullopt;
}

// Must stay the mirror of ReadScalar: a kind written in one form and read in another would lose
// its value at the next start.
void WriteScalar(TiXmlElement* element, Kind kind, uint64_t bits) {
  using kd::config::FromBits;
  const char* name = AttributeName(kind);
  switch (kind) {
    case Kind::UInt:
      return TXMLGate::SetUIntAttr(element, name, FromBits<Kind::UInt>(bits));
    case Kind::Int:
      return TXMLGate::SetIntAttr(element, name, FromBits<Kind::Int>(bits));
    case Kind::Bool:
      return TXMLGate::SetBoolAttr(element, name, FromBits<Kind::Bool>(bits));
    case Kind::Double:
      return TXMLGate::SetDoubleAttr(element, name, FromBits<Kind::Double>(bits));
    case Kind::Real:
      return TXMLGate::SetFloatAttr(element, name, FromBits<Kind::Real>(bits));
    case Kind::SampleRate:
      // The file gets the result of ValidateUnsignedSampleRate, not the stored number itself.
      return TXMLGate::SetUIntAttr(element, name,
                                   ValidateUnsignedSampleRate(FromBits<Kind::SampleRate>(bits)));
    case Kind::BitDepth:
      return TXMLGate::SetStringAttr(
          element, name, SampleFormatToStr(static_cast<SAMPLE_FORMAT>(FromBits<Kind::BitDepth>(bits))));
    case Kind::Id:
      return WriteId(element, name, FromBits<Kind::Id>(bits));
    case Kind::String:
      break;
  }
}

// The records' element names.
constexpr const char* kMMEMapNames[] = {"MME-woDeviceIDMap", "MME-wiDeviceIDMap"};
// Indexed by DeviceDirection, as are the other two name arrays and the maps themselves, so the
// order must follow the enumeration's values.
constexpr const char* kDXMapNames[] = {"DX-woDeviceNameMap", "DX-wiDeviceNameMap"};
constexpr const char* kMIDIMapNames[] = {"MIDI-moDeviceMap", "MIDI-miDeviceMap"};

// The saved value that the loader leaves alone: the horizontal patch layout is a choice for one session.
bool LoadedBack(kd::config::KeyId id) { return id != kd::config::GUI_PatcherHorizontal.id; }

// SIZE_MAX means that the entry has no slot. Slots count from 0, so the fourth MIDI input is
// reported as "MIDI-miDeviceMap 3".
void Unreadable(std::string_view entry, size_t slot = SIZE_MAX) {
  std::string text = "CONFIGURATION ENTRY UNREADABLE, DEFAULT KEPT: " + std::string(entry);
  if (slot != SIZE_MAX) text += " " + std::to_string(slot);
  TDELWIN::LogWarning(text);
}

// A failed read of an attribute counts only when the attribute is there.
int Unread(const TiXmlElement* element, const char* name, int failed) {
  // The answer is 1 or 0, so that callers can add up the failures of one record.
  return failed != 0 && element->Attribute(name) != nullptr ? 1 : 0;
}

// The children of that name, in document order, at most the given count.
std::vector<const TiXmlElement*> Children(const TiXmlElement* parent, const char* name, size_t count) {
  std::vector<const TiXmlElement*> children;
  // The limit protects the callers, who use a child's position as an index into fixed arrays.
  // Surplus elements are ignored.
  for (const TiXmlElement* child = TXMLGate::FirstChild(parent, name); child && children.size() < count;
       child = TXMLGate::NextSibling(child, name)) {
    children.push_back(child);
  }
  return children;
}

// Moves an unreadable configuration file aside under a name that says so, with the time, never over another
// file. The new name, or empty when it could not be moved (the log says why).
fs::path KeepUnreadable(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // KD_config.xml becomes "KD_config.unreadable-", the local date and time, and ".xml". The
  // extension stays last.
  const std::string stem = file.stem().string() + ".unreadable-" + stamp;
  std::error_code error;
  // The first try has no number; the next ones end in "-2", "-3" and so on up to "-99".
  for (int n = 1; n < 100; ++n) {
    const fs::path kept =
        file.parent_path() / (stem + (n > 1 ? "-" + std::to_string(n) : "") + file.extension().string());
    // A name whose existence cannot be determined is treated as taken. The test has to come before
    // the rename, which on POSIX systems replaces an existing target.
    if (fs::exists(kept, error) || error) continue;
    fs::rename(file, kept, error);
    if (error) break;
    TDELWIN::LogInfo("[CONFIG] THE UNREADABLE CONFIGURATION FILE IS KEPT AS " + kept.string());
    return kept;
  }
  // When the last name tried was simply taken, error is clear and the line gives no reason.
  TDELWIN::LogError("COULD NOT KEEP THE UNREADABLE CONFIGURATION FILE (" + file.string() +
                    (error ? ": " + error.message() : "") + ")");
  return {};
}

}  // namespace

int TZN_ConfigObject::LoadConfig() {
  if (user_folder_.empty()) {
    ResetToDefaults();
    TDELWIN::LogError("NO USER FOLDER: CONFIGURATION NOT LOADED, DEFAULTS KEPT");
    return 2;
  }
  // Forgets the file kept by an earlier load, so that the answer of UnreadableFileKept belongs to
  // this one.
  unreadable_kept_.clear();
  const fs::path file = ConfigFilePath();
  const int loaded = LoadConfigFrom(file);
  // Answer 2 also covers a file whose reading threw an exception halfway. After the move the usual
  // path is free for the next save.
  if (loaded == 2) unreadable_kept_ = KeepUnreadable(file);
  return loaded;
}

int TZN_ConfigObject::LoadConfigAtStartUp() {
  std::error_code error;
  // If the test itself fails, the marker counts as absent and the configuration is loaded
  // normally. The marker is not removed here, so it works again at the next start.
  if (!fs::exists(kd::platform::DesktopFolder() / "erase.config", error)) return LoadConfig();
  ResetToDefaults();
  // remove answers false without an error when there was no file to delete, and that counts as
  // success too.
  if (!user_folder_.empty() && (fs::remove(ConfigFilePath(), error) || !error)) {
    TDELWIN::LogInfo("[CONFIG] erase.config FOUND ON THE DESKTOP: CONFIGURATION ERASED, DEFAULTS KEPT");
  } else {
    TDELWIN::LogError("COULD NOT ERASE THE CONFIGURATION FILE (" + ConfigFilePath().string() +
                      "): " + error.message());
  }
  // The first-launch flag is not touched on this path, so at start-up the first-launch dialog is
  // still due.
  return 3;
}

int TZN_ConfigObject::LoadConfigFrom(const fs::path& file) {
  try {
    TDELWIN::LogInfo("[CONFIG] LOADING CONFIGURATION FILE " + file.string());
    // ReadDocument writes only what it finds. Without this reset, entries missing from the file
    // would keep the values of an earlier load.
    ResetToDefaults();
    std::error_code error;
    if (!fs::exists(file, error)) {
      TDELWIN::LogInfo("[CONFIG] NO CONFIGURATION FILE, DEFAULTS KEPT");
      return 1;
    }
    TXMLGate gate;
    const bool parsed = gate.LoadFile(file) == 0;
    // A null root stands for two failures, a file that does not parse and one with another root
    // element; parsed tells them apart for the log line.
    const TiXmlElement* root = parsed ? gate.Root(kRootName) : nullptr;
    if (!root) {
      TDELWIN::LogError("CONFIGURATION FILE UNREADABLE, DEFAULTS KEPT (" +
                        (parsed ? file.string() + ": not a configuration document" : gate.LastError()) + ")");
      return 2;
    }
    // A missing or different version is only a warning. Each entry is still tried on its own.
    if (uint32_t version = 0; TXMLGate::GetUIntAttr(root, "version", version) != 0 || version != kVersion) {
      TDELWIN::LogWarning("CONFIGURATION FILE OF AN UNKNOWN VERSION, READING WHAT FITS");
    }
    ReadDocument(*root);
    // Cleared only once the whole document has been read, so an exception on the way leaves the
    // flag as it was.
    first_launch_ = false;
    TDELWIN::LogInfo("[OK] CONFIGURATION LOADED");
    return 0;
  } catch (const std::exception& failure) {
    // Some keys and records may already hold values from the file; this second reset removes the
    // mixture.
    ResetToDefaults();
    TDELWIN::LogError(std::string("CONFIGURATION FILE UNREADABLE, DEFAULTS KEPT (") + failure.what() + ")");
    return 2;
  }
}

// Lays the file's entries over the defaults that the caller has just restored: first the keys,
// then device maps, MIDI filters, recent files and windows. An entry that is missing or unreadable
// does not stop the others.
void TZN_ConfigObject::ReadDocument(const TiXmlElement& root) {
  size_t missing = 0;
  std::string first_missing;
  // The table drives the loop, not the file, so elements with unknown names are passed over
  // without a message.
  for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
    const auto id = static_cast<kd::config::KeyId>(i);
    const kd::config::KeyInfo& info = kd::config::Info(id);
    if (!LoadedBack(id)) continue;
    const TiXmlElement* element = TXMLGate::FirstChild(&root, info.name);
    if (!element) {
      // Missing keys are only counted and the first one named, which gives one log line for all:
      // with three missing, the count 3, the first name and ", ...".
      if (missing++ == 0) first_missing = info.name;
    } else if (info.kind == Kind::String) {
      std::string text;
      if (TXMLGate::GetStringAttr(element, AttributeName(info.kind), text) == 0) {
        std::lock_guard lock(strings_mutex_);
        // The text goes to the saved strings. An override for this run lies in string_overrides_
        // and stays in force.
        strings_[i] = std::move(text);
      } else {
        Unreadable(info.name);
      }
    } else if (const auto bits = ReadScalar(element, info.kind)) {
      // StoreLoaded takes the bits as they are, so the limits that Set applies have to be applied
      // here.
      StoreLoaded(i, Sanitized(id, *bits));
    } else {
      Unreadable(info.name);
    }
  }
  if (missing > 0) {
    TDELWIN::LogInfo("[CONFIG] " + std::to_string(missing) + " ENTRIES MISSING, DEFAULTS KEPT (" +
                     first_missing + (missing > 1 ? ", ...)" : ")"));
  }

  for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
    const TiXmlElement* mme = TXMLGate::FirstChild(&root, kMMEMapNames[side]);
    for (size_t pair = 0; const TiXmlElement* device : Children(mme, "MME-device", kDevicePairCount)) {
      if (const auto id = ReadId(device, "id")) {
        mme_device_ids_[side][pair] = *id;
      } else {
        Unreadable(kMMEMapNames[side], pair);
      }
      // Counted for unreadable devices as well, since the position is the pair's number: if the
      // second element fails, pair 1 keeps its default and the third element still goes to pair 2.
      ++pair;
    }
    const TiXmlElement* dx = TXMLGate::FirstChild(&root, kDXMapNames[side]);
    for (size_t pair = 0; const TiXmlElement* device : Children(dx, "DX-device", kDevicePairCount)) {
      if (TXMLGate::GetStringAttrDef(device, "string", dx_device_names_[side][pair], "none") != 0) {
        Unreadable(kDXMapNames[side], pair);
      }
      ++pair;
    }
    const TiXmlElement* midi = TXMLGate::FirstChild(&root, kMIDIMapNames[side]);
    for (size_t slot = 0; const TiXmlElement* device : Children(midi, "MIDI-device", kMIDIDeviceSlotCount)) {
      MIDI_DEVICE_SLOT& record = midi_devices_[side][slot];
      // An attribute that an older file lacks keeps its default quietly; only one that is there and cannot
      // be read is reported.
      int failures = Unread(device, "name", TXMLGate::GetStringAttrDef(device, "name", record.name, "none"));
      failures +=
          Unread(device, "active_sense", TXMLGate::GetBoolAttr(device, "active_sense", record.active_sense));
      // Only inputs have these two attributes, and SaveConfigTo writes them for inputs only.
      if (side == DEVICE_INPUT) {
        const auto routing = ReadId(device, "routing");
        const auto feedback = ReadId(device, "feedback");
        record.routing = routing.value_or(ZN_NONE);
        record.feedback = feedback.value_or(ZN_NONE);
        failures += Unread(device, "routing", !routing) + Unread(device, "feedback", !feedback);
      }
      // One line per slot, however many of its attributes failed.
      if (failures > 0) Unreadable(kMIDIMapNames[side], slot);
      ++slot;
    }
  }

  if (const TiXmlElement* filters = TXMLGate::FirstChild(&root, "MIDI-InputFilters")) {
    // Each record stands alone: one that cannot be read is named, the others are read and kept.
    const auto read = [&](const TiXmlElement* element, size_t index, size_t slot = SIZE_MAX) {
      MIDI_FILTER filter = MIDIFilter(index);
      // Attributes that are not there may fail quietly. With "filters" missing, absent is 1: a
      // result of 1 passes, a result of 2 means that "active" is there but unreadable.
      const int absent = !element->Attribute("active") + !element->Attribute("filters");
      if (LoadMIDIFilterXML(element, filter) > absent) Unreadable(element->Value(), slot);
      SetMIDIFilter(index, filter);
    };
    if (const TiXmlElement* global = TXMLGate::FirstChild(filters, "MIDI-GlobalInputFilter")) {
      read(global, kMIDIFilterGlobal);
    }
    if (const TiXmlElement* module = TXMLGate::FirstChild(filters, "MIDI-DefModuleInputFilter")) {
      read(module, kMIDIFilterDefaultModule);
    }
    const TiXmlElement* devices = TXMLGate::FirstChild(filters, "MIDI-DeviceInputFilters");
    for (size_t d = 0;
         const TiXmlElement* e : Children(devices, "MIDI-DeviceInputFilter", kMIDIDeviceSlotCount)) {
      read(e, MIDIDeviceFilterIndex(d), d);
      ++d;
    }
    const TiXmlElement* channels = TXMLGate::FirstChild(filters, "MIDI-ChannelInputFilters");
    const size_t channel_count = kMIDIDeviceSlotCount * kMIDIChannelCount;
    for (size_t c = 0; const TiXmlElement* e : Children(channels, "MIDI-ChannelInputFilter", channel_count)) {
      // The file lists the channels of all devices in one row, device by device. With 16 channels
      // to a device, element 35 is device 35 / 16 = 2, channel 35 % 16 = 3.
      read(e, MIDIChannelFilterIndex(c / kMIDIChannelCount, c % kMIDIChannelCount), c);
      ++c;
    }
  }

  const TiXmlElement* recent = TXMLGate::FirstChild(&root, "CORE-MRUF");
  for (const TiXmlElement* file : Children(recent, "Recent-file", kRecentFileCount)) {
    std::string path;
    // Empty and repeated paths are dropped without a message, but they have already counted
    // towards the limit of elements read.
    if (TXMLGate::GetStringAttr(file, "path", path) == 0 && !path.empty() &&
        std::find(recent_files_.begin(), recent_files_.end(), path) == recent_files_.end()) {
      // Appended because the file already has the latest first; AddRecentFile would turn the order
      // round.
      recent_files_.push_back(std::move(path));
    }
  }

  const TiXmlElement* windows = TXMLGate::FirstChild(&root, "GUI-FloatingWindows");
  for (const TiXmlElement* window = TXMLGate::FirstChild(windows, "GUI-FloatingWindow"); window;
       window = TXMLGate::NextSibling(window, "GUI-FloatingWindow")) {
    const auto id = Read<uint32_t>(window, "fwid", TXMLGate::GetUIntAttr);
    // Positions are read as ids because "none" stands for a window without one. Negative
    // coordinates pass through as well.
    const auto x = ReadId(window, "xpos");
    const auto y = ReadId(window, "ypos");
    const auto visible = Read<bool>(window, "visible", TXMLGate::GetBoolAttr);
    // All four values are needed. A partly readable window gets no record at all, so its defaults
    // apply.
    if (!id || !x || !y || !visible) {
      Unreadable("GUI-FloatingWindow");
      continue;
    }
    // At this point there is only a record with the saved state. The window itself joins later,
    // when it registers under the same id.
    FLOATING_WINDOW& record = StoreFloatingWindow(*id, nullptr, nullptr, nullptr);
    record.X = static_cast<int32_t>(*x);
    record.Y = static_cast<int32_t>(*y);
    record.Visible = *visible;
  }
}

int TZN_ConfigObject::SaveConfig(bool crash) {
  if (user_folder_.empty()) {
    TDELWIN::LogError("NO USER FOLDER: CONFIGURATION NOT SAVED");
    return 1;
  }
  // The crash copy goes to another folder under another name, so it never replaces the regular
  // configuration.
  return SaveConfigTo(crash ? CrashConfigFilePath() : ConfigFilePath());
}

// Builds the whole document in memory and only then writes it. A failed write and an exception
// both end in the log line at the bottom, with the cause in error.
int TZN_ConfigObject::SaveConfigTo(const fs::path& file) const {
  std::string error;
  try {
    TXMLGate gate;
    TiXmlElement* root = gate.CreateDocument(kRootName, kVersion);
    {
      // Guards the strings while they are copied. The block ends before the records, which have no
      // lock and belong to the GUI thread.
      std::lock_guard lock(strings_mutex_);
      for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
        const kd::config::KeyInfo& info = kd::config::Info(static_cast<kd::config::KeyId>(i));
        // Every key is written, including the horizontal patch layout that ReadDocument skips.
        TiXmlElement* element = TXMLGate::NewElement(root, info.name);
        if (info.kind == Kind::String) {
          TXMLGate::SetStringAttr(element, AttributeName(info.kind), strings_[i]);
        } else {
          // Takes the saved value, not the one in force, so a command-line switch does not end up
          // in the file. The strings above likewise leave out string_overrides_.
          WriteScalar(element, info.kind, stored_[i]);
        }
      }
    }

    for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
      TiXmlElement* mme = TXMLGate::NewElement(root, kMMEMapNames[side]);
      // Unassigned pairs are written too, because the reader knows a pair only by its position in
      // the list.
      for (const uint32_t id : mme_device_ids_[side])
        WriteId(TXMLGate::NewElement(mme, "MME-device"), "id", id);
      TiXmlElement* dx = TXMLGate::NewElement(root, kDXMapNames[side]);
      for (const std::string& name : dx_device_names_[side]) {
        TXMLGate::SetStringAttr(TXMLGate::NewElement(dx, "DX-device"), "string", name);
      }
    }
    for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
      TiXmlElement* midi = TXMLGate::NewElement(root, kMIDIMapNames[side]);
      for (const MIDI_DEVICE_SLOT& slot : midi_devices_[side]) {
        TiXmlElement* device = TXMLGate::NewElement(midi, "MIDI-device");
        TXMLGate::SetStringAttr(device, "name", slot.name);
        TXMLGate::SetBoolAttr(device, "active_sense", slot.active_sense);
        if (side == DEVICE_INPUT) {
          WriteId(device, "routing", slot.routing);
          WriteId(device, "feedback", slot.feedback);
        }
      }
    }

    TiXmlElement* filters = TXMLGate::NewElement(root, "MIDI-InputFilters");
    const auto write = [this](TiXmlElement* parent, const char* name, size_t index) {
      // release() hands the element over to the parent, which from then on deletes it with the
      // document.
      parent->LinkEndChild(SaveMIDIFilterXML(name, MIDIFilter(index)).release());
    };
    write(filters, "MIDI-GlobalInputFilter", kMIDIFilterGlobal);
    write(filters, "MIDI-DefModuleInputFilter", kMIDIFilterDefaultModule);
    TiXmlElement* devices = TXMLGate::NewElement(filters, "MIDI-DeviceInputFilters");
    for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
      write(devices, "MIDI-DeviceInputFilter", MIDIDeviceFilterIndex(d));
    }
    TiXmlElement* channels = TXMLGate::NewElement(filters, "MIDI-ChannelInputFilters");
    // Devices outside, channels inside: the reader divides the running number by the channel count
    // and depends on this order.
    for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
      for (size_t c = 0; c < kMIDIChannelCount; ++c) {
        write(channels, "MIDI-ChannelInputFilter", MIDIChannelFilterIndex(d, c));
      }
    }

    TiXmlElement* recent = TXMLGate::NewElement(root, "CORE-MRUF");
    for (const std::string& path : recent_files_) {
      TXMLGate::SetStringAttr(TXMLGate::NewElement(recent, "Recent-file"), "path", path);
    }

    TiXmlElement* windows = TXMLGate::NewElement(root, "GUI-FloatingWindows");
    // Includes windows known only from the loaded file, so one that was not opened in this run
    // keeps its saved position.
    for (const FLOATING_WINDOW& record : floating_windows_) {
      TiXmlElement* window = TXMLGate::NewElement(windows, "GUI-FloatingWindow");
      TXMLGate::SetUIntAttr(window, "fwid", record.WindowId);
      WriteId(window, "xpos", static_cast<uint32_t>(record.X));
      WriteId(window, "ypos", static_cast<uint32_t>(record.Y));
      TXMLGate::SetBoolAttr(window, "visible", record.Visible);
    }

    std::error_code folder_error;
    // A failure here is not reported by itself; the result of SaveFile decides.
    fs::create_directories(file.parent_path(), folder_error);
    if (gate.SaveFile(file) == 0) {
      TDELWIN::LogInfo("[OK] CONFIGURATION SAVED TO " + file.string());
      return 0;
    }
    error = gate.LastError();
  } catch (const std::exception& failure) {
    error = file.string() + ": " + failure.what();
  }
  TDELWIN::LogError("COULD NOT SAVE THE CONFIGURATION (" + error + ")");
  return 1;
}
