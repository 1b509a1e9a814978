// Bank (.fxb) and program (.fxp) files: the published big-endian layouts, in their parameter and chunk
// forms. An import checks the whole file before the plug-in hears of it, so that a cut-off or forged file
// changes nothing; an export gathers everything first and only then replaces the file.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "modules/vst/vst_module.h"
#include "platform/safe_file.h"

namespace {

// Moves presets between files and the plug-in. An import loads the file into memory, tests its
// header against the running plug-in, then passes on one opaque chunk or replays names and
// parameters through `Dispatch` and `SetParameter`. An export collects the plug-in's answers in a
// `Writer` and hands the finished bytes to `WriteFile`. The imports and exports answer 0 on
// success and 1 on failure, and catch exceptions themselves. Programs are read and written through
// the plug-in's current program, so the bank loops move that selection and put it back afterwards.
constexpr size_t kBankHeader = 156;
// Seven 4-byte fields and the 28-byte name; the parameter values, or the chunk's size and data,
// follow.
constexpr size_t kProgramHeader = 56;
constexpr size_t kNameBytes = 28;

// A file whose size cannot be read is refused: a named pipe or a device under a bank's name would hold the
// reader, or never end. Never more than the size is read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken ends early without setting `bad`; the resize below
  // keeps what arrived, and the callers' range checks judge it.
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

// A bounded big-endian reader: every read past the end fails.
class Reader {
 public:
  // Keeps a reference only, so the vector must outlive the reader.
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Compares with what is left instead of adding `at + count`, which could wrap. With 160 bytes, 4
  // at 156 fit and 5 do not.
  bool Has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  // Does not check the range, nor do the other accessors: the caller must have tested the size or
  // called `Has` first.
  uint32_t U32(size_t at) const {
    return (uint32_t{bytes_[at]} << 24) | (uint32_t{bytes_[at + 1]} << 16) | (uint32_t{bytes_[at + 2]} << 8) |
           bytes_[at + 3];
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) const { return std::bit_cast<float>(U32(at)); }
  bool Magic(size_t at, const char* magic) const { return std::memcmp(bytes_.data() + at, magic, 4) == 0; }
  // Stops at the first zero or after 28 bytes, so a name that fills its field without a terminator
  // is still read within bounds.
  std::string Name(size_t at) const {
    const char* text = reinterpret_cast<const char*>(bytes_.data() + at);
    return std::string(text, strnlen(text, kNameBytes));
  }
  const uint8_t* At(size_t at) const { return bytes_.data() + at; }
  size_t Size() const { return bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
};

class Writer {
 public:
  void U32(uint32_t v) {
    // Highest byte first: 0x01020304 is stored as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void Magic(const char* m) { bytes.insert(bytes.end(), m, m + 4); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Name(const std::string& name) {
    // Cuts the name to 27 bytes, so that at least one zero ends the field; a name of 5 letters is
    // followed by 23 zeros.
    const size_t n = std::min<size_t>(name.size(), kNameBytes - 1);
    bytes.insert(bytes.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    Zeros(kNameBytes - n);
  }
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  std::vector<uint8_t> bytes;
};

// The checks shared by both headers: chunk magic, version, plug-in id and version.
bool HeaderFits(const Reader& r, int32_t plugin_id, int32_t plugin_version) {
  // The id must match exactly, while the stored plug-in version may be older than the running one
  // but not newer. Reads up to byte 24, so callers test the size first.
  return r.Magic(0, "CcnK") && r.U32(12) != 0 && r.I32(16) == plugin_id && r.I32(20) <= plugin_version;
}

// A program record of a parameter bank, checked whole: where it ends, or none when it is cut off or
// not a parameter program.
std::optional<size_t> ProgramRecordEnd(const Reader& r, size_t at) {
  if (!r.Has(at, kProgramHeader)) return std::nullopt;
  if (!r.Magic(at, "CcnK") || !r.Magic(at + 8, "FxCk")) return std::nullopt;
  const int32_t params = r.I32(at + 24);
  // A negative count has to go before the cast below, which would turn it into a huge size.
  if (params < 0) return std::nullopt;
  const size_t values = static_cast<size_t>(params) * 4;
  if (!r.Has(at + kProgramHeader, values)) return std::nullopt;
  // Also where the next record starts: one with 10 parameters ends 56 + 40 = 96 bytes after `at`.
  return at + kProgramHeader + values;
}

// The plug-in answers for its current program, so the caller selects the program first; `number`
// serves only the made-up name used when the answer is empty.
std::string DefaultProgramName(TModule_VST& module, uint32_t number) {
  // Much larger than the 28 bytes a file holds, since the plug-in writes here without being told
  // the buffer's size.
  std::array<char, 1000> buffer{};
  module.Dispatch(vst::effGetProgramName, 0, 0, buffer.data());
  buffer.back() = 0;
  if (buffer[0] == 0) std::snprintf(buffer.data(), buffer.size(), "Program #%u", number);
  return std::string(buffer.data()).substr(0, 27);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return kd::platform::ReplaceFile(
             path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .ok;
}

}  // namespace

int TModule_VST::ImportFXB(const std::string& path) {
  try {
    const auto bytes = ReadWholeFile(path);
    if (!bytes) return 1;
    const Reader r(*bytes);
    // The size test has to come first, because `HeaderFits` reads without checking the range.
    if (r.Size() < kBankHeader || !HeaderFits(r, pluginId, effect_->version)) return 1;
    const uint32_t version = r.U32(12);
    if (r.Magic(8, "FBCh")) {
      if (!r.Has(kBankHeader, 4)) return 1;
      const uint32_t size = r.U32(kBankHeader);
      if (size == 0 || !r.Has(kBankHeader + 4, size)) return 1;
      // Index 0 replaces the whole bank. The plug-in reads straight from the loaded file, so
      // `bytes` must live through the call.
      Dispatch(vst::effSetChunk, 0, size, const_cast<uint8_t*>(r.At(kBankHeader + 4)));
      const int32_t current = r.I32(28);
      // The current program is stored at byte 28 from format version 2 on; in an older file those
      // bytes are not read as one.
      if (version >= 2 && current >= 0 && static_cast<uint32_t>(current) < programCount_)
        Dispatch(vst::effSetProgram, 0, current);
      PublishPluginState();
      return 0;
    }
    if (!r.Magic(8, "FxBk")) return 1;
    // The loop below changes the selection, so the program to return to is settled beforehand: the
    // file's own if it has a valid one, otherwise the plug-in's present one.
    intptr_t restore = Dispatch(vst::effGetProgram);
    if (version >= 2) {
      const int32_t current = r.I32(28);
      if (current >= 0 && static_cast<uint32_t>(current) < programCount_) restore = current;
    }
    // Surplus programs in the file are ignored: 128 in the file and 64 in the plug-in load the
    // first 64.
    const int32_t count = std::min(r.I32(24), effect_->numPrograms);
    // Every record is checked before the first is applied.
    std::vector<size_t> records;
    // Records differ in length with their parameter counts, so each start is found only by walking
    // the one before it.
    size_t at = kBankHeader;
    for (int32_t p = 0; p < count; ++p) {
      const auto end = ProgramRecordEnd(r, at);
      if (!end) return 1;
      records.push_back(at);
      at = *end;
    }
    for (size_t p = 0; p < records.size(); ++p) {
      const size_t record = records[p];
      // The name and the parameters go to whichever program is current, so the selection has to
      // come first.
      Dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(p));
      std::string name = r.Name(record + 28);
      Dispatch(vst::effSetProgramName, 0, 0, name.data());
      // Takes the smaller count, so a record from a plug-in version with fewer parameters leaves
      // the remaining ones as they are.
      const int32_t k = std::min(r.I32(record + 24), effect_->numParams);
      for (int32_t i = 0; i < k; ++i)
        SetParameter(i, r.F32(record + kProgramHeader + 4 * static_cast<size_t>(i)));
    }
    Dispatch(vst::effSetProgram, 0, restore);
    PublishPluginState();
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("VST IMPORT FXB CRASH");
    return 1;
  }
}

int TModule_VST::ImportFXP(const std::string& path) {
  try {
    const auto bytes = ReadWholeFile(path);
    if (!bytes) return 1;
    const Reader r(*bytes);
    if (r.Size() < kProgramHeader || !HeaderFits(r, pluginId, effect_->version)) return 1;
    // Both forms keep the name at byte 28, so it is read before they part.
    std::string name = r.Name(28);
    if (r.Magic(8, "FPCh")) {
      if (!r.Has(kProgramHeader, 4)) return 1;
      const uint32_t size = r.U32(kProgramHeader);
      if (size == 0 || !r.Has(kProgramHeader + 4, size)) return 1;
      // Index 1 replaces the current program only. The name is sent after the chunk, so that the
      // file's name has the last word.
      Dispatch(vst::effSetChunk, 1, size, const_cast<uint8_t*>(r.At(kProgramHeader + 4)));
      Dispatch(vst::effSetProgramName, 0, 0, name.data());
      PublishPluginState();
      return 0;
    }
    if (!r.Magic(8, "FxCk")) return 1;
    const int32_t params = r.I32(24);
    // The whole row of values must be present before the first is set, or a cut-off file would
    // leave the program half changed.
    if (params < 0 || !r.Has(kProgramHeader, static_cast<size_t>(params) * 4)) return 1;
    const int32_t k = std::min(params, effect_->numParams);
    for (int32_t i = 0; i < k; ++i) SetParameter(i, r.F32(kProgramHeader + 4 * static_cast<size_t>(i)));
    Dispatch(vst::effSetProgramName, 0, 0, name.data());
    PublishPluginState();
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("VST IMPORT FXP CRASH");
    return 1;
  }
}

int TModule_VST::ExportFXB(const std::string& path) {
  try {
    Writer w;
    // Asked before the loop below moves the selection; it is stored in the header and restored at
    // the end.
    const auto current = static_cast<int32_t>(Dispatch(vst::effGetProgram));
    const int32_t programs = std::max(effect_->numPrograms, 0);
    const int32_t params = std::max(effect_->numParams, 0);
    const void* chunk = nullptr;
    intptr_t chunk_size = 0;
    if (HasChunks()) {
      void* address = nullptr;
      chunk_size = Dispatch(vst::effGetChunk, 0, 0, &address);
      // The upper bound keeps the size within its 32-bit field.
      if (!address || chunk_size < 0 || chunk_size > 0x7FFFFFFF) return 1;
      chunk = address;
    }
    w.Magic("CcnK");
    // Counts the bytes after this field, so 148 is the 156-byte header less 8. A chunk of 1000
    // bytes gives 148 + 4 + 1000 = 1152; two programs of 10 parameters give 148 + 2 * 96 = 340.
    w.U32(HasChunks() ? static_cast<uint32_t>(148 + 4 + chunk_size)
                      : static_cast<uint32_t>(148 + programs * (56 + 4 * params)));
    w.Magic(HasChunks() ? "FBCh" : "FxBk");
    // Version 2 makes `ImportFXB` take up the current program written below.
    w.U32(2);
    w.I32(pluginId);
    w.I32(effect_->version);
    w.I32(effect_->numPrograms);
    w.I32(current);
    // Fills the header from byte 32 to its full 156, where the importer expects the data.
    w.Zeros(124);
    if (HasChunks()) {
      w.U32(static_cast<uint32_t>(chunk_size));
      w.Raw(chunk, static_cast<size_t>(chunk_size));
    } else {
      for (int32_t p = 0; p < programs; ++p) {
        // Names and values can be asked only of the current program, so each one is selected in
        // turn.
        Dispatch(vst::effSetProgram, 0, p);
        w.Magic("CcnK");
        w.U32(static_cast<uint32_t>(48 + 4 * params));
        w.Magic("FxCk");
        w.U32(2);
        w.I32(pluginId);
        w.I32(effect_->version);
        w.I32(params);
        w.Name(DefaultProgramName(*this, static_cast<uint32_t>(p)));
        for (int32_t i = 0; i < params; ++i) w.F32(GetParameter(i));
      }
      Dispatch(vst::effSetProgram, 0, current);
    }
    // The file is touched only here, so an earlier return leaves the old one as it was.
    return WriteFile(path, w.bytes) ? 0 : 1;
  } catch (...) {
    TDELWIN::LogUXError("VST EXPORT FXB CRASH");
    return 1;
  }
}

int TModule_VST::ExportFXP(const std::string& path) {
  try {
    Writer w;
    const int32_t params = std::max(effect_->numParams, 0);
    const auto current = static_cast<uint32_t>(Dispatch(vst::effGetProgram));
    const std::string name = DefaultProgramName(*this, current);
    const void* chunk = nullptr;
    intptr_t chunk_size = 0;
    if (HasChunks()) {
      void* address = nullptr;
      chunk_size = Dispatch(vst::effGetChunk, 1, 0, &address);
      if (!address || chunk_size < 0 || chunk_size > 0x7FFFFFFF) return 1;
      chunk = address;
    }
    w.Magic("CcnK");
    // Again the bytes after this field: 56 - 8 = 48, then the data. A chunk of 1000 bytes gives
    // 1052.
    w.U32(HasChunks() ? static_cast<uint32_t>(48 + 4 + chunk_size) : static_cast<uint32_t>(48 + 4 * params));
    w.Magic(HasChunks() ? "FPCh" : "FxCk");
    w.U32(1);
    w.I32(pluginId);
    w.I32(effect_->version);
    w.I32(params);
    w.Name(name);
    if (HasChunks()) {
      w.U32(static_cast<uint32_t>(chunk_size));
      w.Raw(chunk, static_cast<size_t>(chunk_size));
    } else {
      for (int32_t i = 0; i < params; ++i) w.F32(GetParameter(i));
    }
    return WriteFile(path, w.bytes) ? 0 : 1;
  } catch (...) {
    TDELWIN::LogUXError("VST EXPORT FXP CRASH");
    return 1;
  }
}
