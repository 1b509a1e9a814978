// Reading and writing the configuration file: one element per key, its value in an attribute named by its
// kind, then the records. What cannot be read keeps its default and leaves a line in the general log.
#include <fcntl.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/config.h"
#include "base/config_places.h"
#include "base/log.h"

namespace {

namespace fs = std::filesystem;
using kd::config::Kind;

constexpr const char* kRootName = "KD-config-document";
constexpr const char* kVersion = "1";

// ---- Pending: TXMLGate::LoadFile and TXMLGate::SaveFile (with its nesting limit and text decoding), and the
// platform layer's safe file replacement. Until they land, TinyXML and a plain write-sync-rename serve.

struct ReadResult {
  std::unique_ptr<TiXmlDocument> document;
  bool missing = false;
  std::string error;
};

ReadResult ReadXmlFile(const fs::path& file) {
  ReadResult result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ignored;
    result.missing = !fs::exists(file, ignored);
    result.error = result.missing ? "no such file" : std::strerror(errno);
    return result;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = std::make_unique<TiXmlDocument>();
  document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document->Error()) {
    result.error = document->ErrorDesc();
    if (document->ErrorRow() > 0) result.error += " at line " + std::to_string(document->ErrorRow());
  } else {
    result.document = std::move(document);
  }
  return result;
}

// Writes the bytes beside the file, syncs them and renames them over it, so that the old file stays whole
// until the new one is complete.
bool ReplaceFile(const fs::path& file, std::string_view bytes, std::string& error) {
  std::error_code folder_error;
  fs::create_directories(file.parent_path(), folder_error);
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool written = true;
  for (size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  if (!written) error = std::strerror(errno ? errno : EIO);
  if (::close(fd) != 0 && written) {
    written = false;
    error = std::strerror(errno);
  }
  if (written && std::rename(temporary.c_str(), file.c_str()) != 0) {
    written = false;
    error = std::strerror(errno);
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

// ---- Pending: the sample rates and format names of the base layer's sample formats.

constexpr uint32_t kSampleRates[] = {11025, 22050, 24000, 32000, 33075,  44100,
                                     48000, 66150, 88200, 96000, 176400, 192000};
constexpr const char* kFormatNames[] = {"INVALID", "UINT8",   "INT16", "INT24PACK", "INT32",   "FLOAT32",
                                        "INT64",   "FLOAT64", "INT8",  "INT24MSB",  "INT24LSB"};
constexpr uint32_t kRealFormat = 11;

uint32_t ValidRate(uint32_t rate) {
  return std::find(std::begin(kSampleRates), std::end(kSampleRates), rate) != std::end(kSampleRates) ? rate
                                                                                                     : 0;
}

uint32_t FormatFromName(std::string_view name) {
  for (uint32_t code = 1; code < std::size(kFormatNames); ++code) {
    if (name == kFormatNames[code]) return code;
  }
  return name == "REAL" ? kRealFormat : 0;
}

const char* FormatName(uint32_t code) {
  if (code == kRealFormat) return "FLOAT32";
  return code < std::size(kFormatNames) ? kFormatNames[code] : "INVALID";
}

// ---- Values as text.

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

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

// Digits only; an empty text is 0.
std::optional<uint32_t> ParseUnsigned(std::string_view text) {
  if (text.empty()) return 0u;
  if (text.front() < '0' || text.front() > '9') return std::nullopt;
  return ParseNumber<uint32_t>(text);
}

std::optional<int32_t> ParseSigned(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return ParseNumber<int32_t>(text);
}

// "none" stands for ZN_NONE; other ids are signed, as device numbers may be.
std::optional<uint32_t> ParseId(std::string_view text) {
  if (text == "none") return ZN_NONE;
  const auto value = ParseSigned(text);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

// A scalar's bits from its text, or nothing when the text is no value of the kind.
std::optional<uint64_t> ParseScalar(Kind kind, std::string_view text) {
  using kd::config::ToBits;
  switch (kind) {
    case Kind::UInt:
      if (const auto v = ParseUnsigned(text)) return ToBits<Kind::UInt>(*v);
      break;
    case Kind::Int:
      if (const auto v = ParseSigned(text)) return ToBits<Kind::Int>(*v);
      break;
    case Kind::Bool:
      if (const auto v = ParseBool(text)) return ToBits<Kind::Bool>(*v);
      break;
    case Kind::Double:
      if (const auto v = ParseNumber<double>(text)) return ToBits<Kind::Double>(*v);
      break;
    case Kind::Real:
      if (const auto v = ParseNumber<float>(text)) return ToBits<Kind::Real>(*v);
      break;
    case Kind::SampleRate:
      if (const auto v = ParseUnsigned(text); v && ValidRate(*v)) return *v;
      break;
    case Kind::BitDepth:
      if (const uint32_t code = FormatFromName(text)) return code;
      break;
    case Kind::Id:
      if (const auto v = ParseId(text)) return *v;
      break;
    case Kind::String:
      break;
  }
  return std::nullopt;
}

template <typename T>
std::string NumberText(T value) {
  std::array<char, 64> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string IdText(uint32_t id) { return id == ZN_NONE ? "none" : NumberText(static_cast<int32_t>(id)); }

std::string ScalarText(Kind kind, uint64_t bits) {
  using kd::config::FromBits;
  switch (kind) {
    case Kind::UInt:
      return NumberText(FromBits<Kind::UInt>(bits));
    case Kind::Int:
      return NumberText(FromBits<Kind::Int>(bits));
    case Kind::Bool:
      return FromBits<Kind::Bool>(bits) ? "1" : "0";
    case Kind::Double:
      return NumberText(FromBits<Kind::Double>(bits));
    case Kind::Real:
      return NumberText(FromBits<Kind::Real>(bits));
    case Kind::SampleRate:
      return NumberText(ValidRate(FromBits<Kind::SampleRate>(bits)));
    case Kind::BitDepth:
      return FormatName(FromBits<Kind::BitDepth>(bits));
    case Kind::Id:
      return IdText(FromBits<Kind::Id>(bits));
    case Kind::String:
      break;
  }
  return "";
}

// ---- The records' element names.

constexpr const char* kMMEMapNames[] = {"MME-woDeviceIDMap", "MME-wiDeviceIDMap"};
constexpr const char* kDXMapNames[] = {"DX-woDeviceNameMap", "DX-wiDeviceNameMap"};
constexpr const char* kMIDIMapNames[] = {"MIDI-moDeviceMap", "MIDI-miDeviceMap"};

// The saved value that the loader leaves alone: the horizontal patch layout is a choice for one session.
bool LoadedBack(kd::config::KeyId id) { return id != kd::config::GUI_PatcherHorizontal.id; }

void Warn(std::string_view what) { TDELWIN::LogWarning(std::string("CONFIGURATION ") + std::string(what)); }

// The children of that name, in document order, at most the given count.
std::vector<const TiXmlElement*> Children(const TiXmlElement* parent, const char* name, size_t count) {
  std::vector<const TiXmlElement*> children;
  for (const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
       child && children.size() < count; child = child->NextSiblingElement(name)) {
    children.push_back(child);
  }
  return children;
}

// An attribute read with the parser of its kind; nothing when it is missing or no such value.
template <typename Parse>
auto ReadAttribute(const TiXmlElement* element, const char* name, Parse parse) -> decltype(parse("")) {
  const char* text = element ? element->Attribute(name) : nullptr;
  if (!text) return std::nullopt;
  return parse(text);
}

TiXmlElement* AddChild(TiXmlElement& parent, const char* name) {
  return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

}  // namespace

int TZN_ConfigObject::LoadConfig() { return LoadConfigFrom(ConfigFilePath()); }

int TZN_ConfigObject::LoadConfigAtStartUp() {
  std::error_code error;
  if (!fs::exists(kd::config::DesktopFolder() / "erase.config", error)) return LoadConfig();
  ResetToDefaults();
  if (fs::remove(ConfigFilePath(), error) || !error) {
    TDELWIN::LogInfo("[CONFIG] erase.config FOUND ON THE DESKTOP: CONFIGURATION ERASED, DEFAULTS KEPT");
  } else {
    TDELWIN::LogError("COULD NOT ERASE THE CONFIGURATION FILE (" + ConfigFilePath().string() +
                      "): " + error.message());
  }
  return 3;
}

int TZN_ConfigObject::LoadConfigFrom(const fs::path& file) {
  try {
    TDELWIN::LogInfo("[CONFIG] LOADING CONFIGURATION FILE " + file.string());
    ResetToDefaults();
    const ReadResult read = ReadXmlFile(file);
    if (read.missing) {
      TDELWIN::LogInfo("[CONFIG] NO CONFIGURATION FILE, DEFAULTS KEPT");
      return 1;
    }
    const TiXmlElement* root = read.document ? read.document->RootElement() : nullptr;
    if (!root || root->ValueStr() != kRootName) {
      TDELWIN::LogError("CONFIGURATION FILE UNREADABLE, DEFAULTS KEPT (" + file.string() +
                        "): " + (read.document ? std::string("not a configuration document") : read.error));
      return 2;
    }
    if (const char* version = root->Attribute("version"); !version || std::string_view(version) != kVersion) {
      Warn("FILE OF AN UNKNOWN VERSION, READING WHAT FITS");
    }
    ReadDocument(*root);
    first_launch_ = false;
    TDELWIN::LogInfo("[OK] CONFIGURATION LOADED");
    return 0;
  } catch (const std::exception& failure) {
    ResetToDefaults();
    TDELWIN::LogError(std::string("CONFIGURATION FILE UNREADABLE, DEFAULTS KEPT: ") + failure.what());
    return 2;
  }
}

void TZN_ConfigObject::ReadDocument(const TiXmlElement& root) {
  size_t missing = 0;
  std::string first_missing;
  for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
    const auto id = static_cast<kd::config::KeyId>(i);
    const kd::config::KeyInfo& info = kd::config::Info(id);
    if (!LoadedBack(id)) continue;
    const TiXmlElement* element = root.FirstChildElement(info.name);
    if (!element) {
      if (missing++ == 0) first_missing = info.name;
      continue;
    }
    const char* text = element->Attribute(AttributeName(info.kind));
    if (text && info.kind == Kind::String) {
      std::lock_guard lock(strings_mutex_);
      strings_[i] = text;
    } else if (const auto bits = text ? ParseScalar(info.kind, text) : std::nullopt) {
      StoreLoaded(i, Sanitized(id, *bits));
    } else {
      Warn(std::string("ENTRY UNREADABLE, DEFAULT KEPT: ") + info.name);
    }
  }
  if (missing > 0) {
    TDELWIN::LogInfo("[CONFIG] " + std::to_string(missing) + " ENTRIES MISSING, DEFAULTS KEPT (" +
                     first_missing + (missing > 1 ? ", ...)" : ")"));
  }

  for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
    const TiXmlElement* mme = root.FirstChildElement(kMMEMapNames[side]);
    for (size_t pair = 0; const TiXmlElement* device : Children(mme, "MME-device", kDevicePairCount)) {
      if (const auto id = ReadAttribute(device, "id", ParseId)) {
        mme_device_ids_[side][pair] = *id;
      } else {
        Warn(std::string("ENTRY UNREADABLE, DEFAULT KEPT: ") + kMMEMapNames[side] + " " +
             std::to_string(pair));
      }
      ++pair;
    }
    const TiXmlElement* dx = root.FirstChildElement(kDXMapNames[side]);
    for (size_t pair = 0; const TiXmlElement* device : Children(dx, "DX-device", kDevicePairCount)) {
      if (const char* text = device->Attribute("string")) {
        dx_device_names_[side][pair] = text;
      } else {
        Warn(std::string("ENTRY UNREADABLE, DEFAULT KEPT: ") + kDXMapNames[side] + " " +
             std::to_string(pair));
      }
      ++pair;
    }
    const TiXmlElement* midi = root.FirstChildElement(kMIDIMapNames[side]);
    for (size_t slot = 0; const TiXmlElement* device : Children(midi, "MIDI-device", kMIDIDeviceSlotCount)) {
      MIDI_DEVICE_SLOT& record = midi_devices_[side][slot++];
      if (const char* name = device->Attribute("name")) record.name = name;
      const auto sense = ReadAttribute(device, "active_sense", ParseBool);
      if (sense) record.active_sense = *sense;
      if (side == DEVICE_OUTPUT) continue;
      const auto routing = ReadAttribute(device, "routing", ParseId);
      const auto feedback = ReadAttribute(device, "feedback", ParseId);
      if (routing) record.routing = *routing;
      if (feedback) record.feedback = *feedback;
      if (!sense || !routing || !feedback) {
        Warn(std::string("ENTRY UNREADABLE, DEFAULT KEPT: ") + kMIDIMapNames[side] + " " +
             std::to_string(slot - 1));
      }
    }
  }

  if (const TiXmlElement* filters = root.FirstChildElement("MIDI-InputFilters")) {
    int failures = 0;
    const auto read = [&](const TiXmlElement* element, size_t index) {
      MIDI_FILTER filter = MIDIFilter(index);
      failures += LoadMIDIFilterXML(element, filter);
      SetMIDIFilter(index, filter);
    };
    if (const TiXmlElement* global = filters->FirstChildElement("MIDI-GlobalInputFilter")) {
      read(global, kMIDIFilterGlobal);
    }
    if (const TiXmlElement* module = filters->FirstChildElement("MIDI-DefModuleInputFilter")) {
      read(module, kMIDIFilterDefaultModule);
    }
    const TiXmlElement* devices = filters->FirstChildElement("MIDI-DeviceInputFilters");
    for (size_t d = 0;
         const TiXmlElement* e : Children(devices, "MIDI-DeviceInputFilter", kMIDIDeviceSlotCount)) {
      read(e, MIDIDeviceFilterIndex(d++));
    }
    const TiXmlElement* channels = filters->FirstChildElement("MIDI-ChannelInputFilters");
    const size_t channel_count = kMIDIDeviceSlotCount * kMIDIChannelCount;
    for (size_t c = 0; const TiXmlElement* e : Children(channels, "MIDI-ChannelInputFilter", channel_count)) {
      read(e, MIDIChannelFilterIndex(c / kMIDIChannelCount, c % kMIDIChannelCount));
      ++c;
    }
    if (failures > 0) Warn(std::to_string(failures) + " MIDI FILTER VALUES UNREADABLE, DEFAULTS KEPT");
  }

  const TiXmlElement* recent = root.FirstChildElement("CORE-MRUF");
  for (const TiXmlElement* file : Children(recent, "Recent-file", kRecentFileCount)) {
    const char* path = file->Attribute("path");
    if (path && *path && std::find(recent_files_.begin(), recent_files_.end(), path) == recent_files_.end()) {
      recent_files_.push_back(path);
    }
  }

  const TiXmlElement* windows = root.FirstChildElement("GUI-FloatingWindows");
  for (const TiXmlElement* window = windows ? windows->FirstChildElement("GUI-FloatingWindow") : nullptr;
       window; window = window->NextSiblingElement("GUI-FloatingWindow")) {
    const auto id = ReadAttribute(window, "fwid", ParseUnsigned);
    const auto x = ReadAttribute(window, "xpos", ParseId);
    const auto y = ReadAttribute(window, "ypos", ParseId);
    const auto visible = ReadAttribute(window, "visible", ParseBool);
    if (!id || !x || !y || !visible) {
      Warn("ENTRY UNREADABLE, DEFAULT KEPT: GUI-FloatingWindow");
      continue;
    }
    FLOATING_WINDOW& record = StoreFloatingWindow(*id, nullptr, nullptr, nullptr);
    record.X = static_cast<int32_t>(*x);
    record.Y = static_cast<int32_t>(*y);
    record.Visible = *visible;
  }
}

int TZN_ConfigObject::SaveConfig(bool crash) {
  return SaveConfigTo(crash ? CrashConfigFilePath() : ConfigFilePath());
}

int TZN_ConfigObject::SaveConfigTo(const fs::path& file) const {
  std::string error;
  try {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement& root = *document.LinkEndChild(new TiXmlElement(kRootName))->ToElement();
    root.SetAttribute("version", kVersion);

    {
      std::lock_guard lock(strings_mutex_);
      for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
        const kd::config::KeyInfo& info = kd::config::Info(static_cast<kd::config::KeyId>(i));
        const std::string text = info.kind == Kind::String ? strings_[i] : ScalarText(info.kind, stored_[i]);
        AddChild(root, info.name)->SetAttribute(AttributeName(info.kind), text);
      }
    }

    for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
      TiXmlElement* mme = AddChild(root, kMMEMapNames[side]);
      for (const uint32_t id : mme_device_ids_[side])
        AddChild(*mme, "MME-device")->SetAttribute("id", IdText(id));
      TiXmlElement* dx = AddChild(root, kDXMapNames[side]);
      for (const std::string& name : dx_device_names_[side])
        AddChild(*dx, "DX-device")->SetAttribute("string", name);
    }
    for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
      TiXmlElement* midi = AddChild(root, kMIDIMapNames[side]);
      for (const MIDI_DEVICE_SLOT& slot : midi_devices_[side]) {
        TiXmlElement* device = AddChild(*midi, "MIDI-device");
        device->SetAttribute("name", slot.name);
        device->SetAttribute("active_sense", slot.active_sense ? "1" : "0");
        if (side == DEVICE_INPUT) {
          device->SetAttribute("routing", IdText(slot.routing));
          device->SetAttribute("feedback", IdText(slot.feedback));
        }
      }
    }

    TiXmlElement* filters = AddChild(root, "MIDI-InputFilters");
    const auto write = [this](TiXmlElement& parent, const char* name, size_t index) {
      parent.LinkEndChild(SaveMIDIFilterXML(name, MIDIFilter(index)).release());
    };
    write(*filters, "MIDI-GlobalInputFilter", kMIDIFilterGlobal);
    write(*filters, "MIDI-DefModuleInputFilter", kMIDIFilterDefaultModule);
    TiXmlElement* devices = AddChild(*filters, "MIDI-DeviceInputFilters");
    for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
      write(*devices, "MIDI-DeviceInputFilter", MIDIDeviceFilterIndex(d));
    }
    TiXmlElement* channels = AddChild(*filters, "MIDI-ChannelInputFilters");
    for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
      for (size_t c = 0; c < kMIDIChannelCount; ++c) {
        write(*channels, "MIDI-ChannelInputFilter", MIDIChannelFilterIndex(d, c));
      }
    }

    TiXmlElement* recent = AddChild(root, "CORE-MRUF");
    for (const std::string& path : recent_files_)
      AddChild(*recent, "Recent-file")->SetAttribute("path", path);

    TiXmlElement* windows = AddChild(root, "GUI-FloatingWindows");
    for (const FLOATING_WINDOW& record : floating_windows_) {
      TiXmlElement* window = AddChild(*windows, "GUI-FloatingWindow");
      window->SetAttribute("fwid", NumberText(record.WindowId));
      window->SetAttribute("xpos", IdText(static_cast<uint32_t>(record.X)));
      window->SetAttribute("ypos", IdText(static_cast<uint32_t>(record.Y)));
      window->SetAttribute("visible", record.Visible ? "1" : "0");
    }

    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    if (ReplaceFile(file, printer.Str(), error)) {
      TDELWIN::LogInfo("[OK] CONFIGURATION SAVED TO " + file.string());
      return 0;
    }
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  TDELWIN::LogError("COULD NOT SAVE THE CONFIGURATION (" + file.string() + "): " + error);
  return 1;
}
