// The live-set: the ordered live files of one show, which of them is loaded, and the mappings that move
// between them on stage (the "Live-set Select" and "Live-set Validate" ports, kept as detached copies of
// the MIDI engine's and the keyboard mapper's XML elements). Edits keep the current index on the same
// file. GUI thread only.
#pragma once

#include <tinyxml.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"

inline constexpr uint32_t kLiveSetMIDISlots = 2;
inline constexpr uint32_t kLiveSetKeySlots = 3;

// Mapping modes.
enum LIVESET_MODE : uint32_t {
  LSM_DIRECT_SELECT = 0,  // a selection switches at once
  LSM_FREE_SELECT = 1,    // a selection pre-selects; a validation switches
};

class TZN_DocumentSet {
 public:
  TZN_DocumentSet() = default;
  TZN_DocumentSet(const TZN_DocumentSet& other) { Assign(other); }
  TZN_DocumentSet& operator=(const TZN_DocumentSet& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  // Copies every field; the mapping elements are cloned.
  void Assign(const TZN_DocumentSet& other);

  std::string path;            // the live-set file
  uint32_t native_format = 1;  // 0 when read from a former-generation root
  uint32_t version = 1;
  uint32_t selection = ZN_NONE;  // the entry whose live file is loaded
  std::vector<std::string> live_files;
  uint32_t mode = LSM_DIRECT_SELECT;
  // Filled from the first slot without gaps.
  std::array<std::unique_ptr<TiXmlElement>, kLiveSetMIDISlots> midi_mappings;
  std::array<std::unique_ptr<TiXmlElement>, kLiveSetKeySlots> key_mappings;

  uint32_t Count() const { return static_cast<uint32_t>(live_files.size()); }
  // Entry n names no existing file (an empty entry counts as missing).
  bool FileMissing(uint32_t n) const;
  bool AnyFileMissing() const;

  // Stores a copy of the element into the first free slot; false when all are taken.
  bool AddMIDIMapping(const TiXmlElement& element);
  bool AddKeyMapping(const TiXmlElement& element);
  uint32_t MIDIMappingCount() const;
  uint32_t KeyMappingCount() const;

  // List edits. Remove, MoveUp and MoveDown keep the current index on the same file; the current entry
  // itself can be moved but not removed, nor the last entry left (false when refused).
  void Add(const std::string& file);
  bool Replace(uint32_t n, const std::string& file);
  bool Remove(uint32_t n);
  bool MoveUp(uint32_t n);
  bool MoveDown(uint32_t n);
};

// The file-name part of a path (after its last '/', '\' or ':') and the folder part (up to and including
// it).
std::string LiveSetFileName(const std::string& path);
std::string LiveSetFolder(const std::string& path);
