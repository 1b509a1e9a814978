// The names of the live file's two generations, its module kinds, and the reports of a failed load or save:
// one table each, read by the reader, the writer and the main window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/log.h"

struct LIVEFILE_GENERATION {
  uint32_t generation;  // DocumentGeneration
  std::string_view extension;
  std::string_view root;
  std::string_view data_section;
};

inline constexpr LIVEFILE_GENERATION kLiveFileGenerations[] = {
    {0, ".znl", "ZNL-document", "ZN-data-section"},
    {1, ".kdl", "KDL-document", "KD-data-section"},
};

// The generation whose root element has this name; null for any other name.
const LIVEFILE_GENERATION* GenerationOfRoot(std::string_view root);
const LIVEFILE_GENERATION& GenerationRecord(uint32_t generation);

// The module kinds of "type"; their codes are those of the module list.
enum LiveFileModuleKind : uint32_t {
  LIVEFILE_MASTER = 0,
  LIVEFILE_INTERNAL = 1,
  LIVEFILE_FORMER = 2,  // a module of the former product generation: never created, always a placeholder
  LIVEFILE_PLUGIN = 3,
};
std::optional<uint32_t> KindOfTypeText(std::string_view text);
std::string_view TypeTextOfKind(uint32_t kind);

// How a load ended.
enum class LoadFailure : uint8_t {
  None,
  NoBlankDocument,
  NoXmlDocument,
  FileNotParsed,
  WrongRoot,
  WrongVersion,
  NoSampleMemory,
  CorruptedContent,
  Unexpected,
};

// What the user and the logs are told of a failure. A failure without a box text shows no box; the short
// text replaces the box when load confirmations are off.
struct LIVEFILE_FAILURE_REPORT {
  LoadFailure failure;
  std::string_view short_text;
  std::string_view box_text;
  std::string_view caption;
  uint32_t icon;  // MessageBoxFlags
  LogType log_type;
  std::string_view log_text;
  std::string_view status;
};

const LIVEFILE_FAILURE_REPORT& FailureReport(LoadFailure failure);

// A failed save: the same parts; a save refused by a full disk says so.
extern const LIVEFILE_FAILURE_REPORT kSaveFailureReport;
extern const LIVEFILE_FAILURE_REPORT kDiskFullSaveReport;

// Limits above which a module entry's port counts are taken for a damaged file rather than a module.
inline constexpr uint32_t kMaxAudioPortsPerEntry = 256;
inline constexpr uint32_t kMaxControlPortsPerEntry = 16384;
inline constexpr uint32_t kMaxNotePortsPerEntry = 256;
// Monitors of a file, screens of a monitor, timecode formats.
inline constexpr uint32_t kLiveFileMonitors = 4;
inline constexpr uint32_t kScreensPerMonitor = 8;
inline constexpr uint32_t kTimecodeFormats = 14;
