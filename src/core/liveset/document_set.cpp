/*
 * Edits an ordered list of live-file paths and keeps the selection, an index or ZN_NONE, on the
 * same entry while others are removed or moved. The set also owns two fixed arrays of XML mapping
 * elements, filled with deep copies from the first empty slot on. Edits that can be refused return
 * false and leave the list as it was. Two free functions split a path into folder and file name.
 */
#include "core/liveset/document_set.h"

#include <filesystem>
#include <system_error>

namespace {

// Null in gives null out, as does a clone that is not an element. Ownership is released only after
// that check, so a rejected clone is still freed.
std::unique_ptr<TiXmlElement> CloneElement(const TiXmlElement* element) {
  if (!element) return nullptr;
  std::unique_ptr<TiXmlNode> clone(element->Clone());
  if (!clone || !clone->ToElement()) return nullptr;
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(clone.release()));
}

// False means that every slot is taken or that the copy failed; the slot stays empty in the latter
// case.
template <size_t N>
bool AddToSlots(std::array<std::unique_ptr<TiXmlElement>, N>& slots, const TiXmlElement& element) {
  for (auto& slot : slots) {
    if (!slot) {
      slot = CloneElement(&element);
      return slot != nullptr;
    }
  }
  return false;
}

template <size_t N>
uint32_t FilledSlots(const std::array<std::unique_ptr<TiXmlElement>, N>& slots) {
  uint32_t count = 0;
  for (const auto& slot : slots) count += slot ? 1 : 0;
  return count;
}

// All three separators count on every platform, so "C:a.x" splits after the colon.
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\:"); }

}  // namespace

void TZN_DocumentSet::Assign(const TZN_DocumentSet& other) {
  path = other.path;
  native_format = other.native_format;
  version = other.version;
  selection = other.selection;
  live_files = other.live_files;
  mode = other.mode;
  // The slots own their elements and can't be assigned, so each is cloned; an empty source slot
  // clears the one here.
  for (size_t i = 0; i < midi_mappings.size(); ++i)
    midi_mappings[i] = CloneElement(other.midi_mappings[i].get());
  for (size_t i = 0; i < key_mappings.size(); ++i)
    key_mappings[i] = CloneElement(other.key_mappings[i].get());
}

// An index past the end, an empty path, a folder and a failed query all count as missing. The
// error_code overload keeps the query from throwing.
bool TZN_DocumentSet::FileMissing(uint32_t n) const {
  if (n >= Count() || live_files[n].empty()) return true;
  std::error_code error;
  return !std::filesystem::is_regular_file(live_files[n], error);
}

bool TZN_DocumentSet::AnyFileMissing() const {
  for (uint32_t n = 0; n < Count(); ++n) {
    if (FileMissing(n)) return true;
  }
  return false;
}

bool TZN_DocumentSet::AddMIDIMapping(const TiXmlElement& element) {
  return AddToSlots(midi_mappings, element);
}
bool TZN_DocumentSet::AddKeyMapping(const TiXmlElement& element) { return AddToSlots(key_mappings, element); }

uint32_t TZN_DocumentSet::MIDIMappingCount() const { return FilledSlots(midi_mappings); }
uint32_t TZN_DocumentSet::KeyMappingCount() const { return FilledSlots(key_mappings); }

void TZN_DocumentSet::Add(const std::string& file) { live_files.push_back(file); }

bool TZN_DocumentSet::Replace(uint32_t n, const std::string& file) {
  if (n >= Count()) return false;
  live_files[n] = file;
  return true;
}

bool TZN_DocumentSet::Remove(uint32_t n) {
  // A set of no entry cannot be saved nor loaded.
  if (n >= Count() || Count() <= 1 || n == selection) return false;
  live_files.erase(live_files.begin() + n);
  // Removing entry 1 with 3 selected gives 2. ZN_NONE is no index and must not be decremented.
  if (selection != ZN_NONE && n < selection) --selection;
  return true;
}

bool TZN_DocumentSet::MoveUp(uint32_t n) {
  if (n == 0 || n >= Count()) return false;
  if (n == selection) {
    // The selection follows its entry either way. With 2 selected, moving 2 up gives 1, while
    // moving 3 up pushes the selected entry down to 3.
    selection = n - 1;
  } else if (selection != ZN_NONE && n == selection + 1) {
    selection = n;
  }
  std::swap(live_files[n], live_files[n - 1]);
  return true;
}

bool TZN_DocumentSet::MoveDown(uint32_t n) {
  if (n + 1 >= Count()) return false;
  if (n == selection) {
    // The mirror of MoveUp: with 3 selected, moving 2 down brings the selected entry to 2. The
    // test for a selection above 0 keeps the subtraction from wrapping.
    selection = n + 1;
  } else if (selection != ZN_NONE && selection > 0 && n == selection - 1) {
    selection = n;
  }
  std::swap(live_files[n], live_files[n + 1]);
  return true;
}

std::string LiveSetFileName(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The separator stays on the folder, so folder plus file name gives back the path: "/a/b.x" splits
// into "/a/" and "b.x".
std::string LiveSetFolder(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}
