/*
 * Answers lookups in constant tables that tie a live file's root names, module type texts and
 * failure codes to their records. The lookups are linear, match text exactly and hand out
 * pointers, references or views into static data, so callers own nothing and may keep them. Each
 * lookup has an answer for unknown input: null, an empty optional or a fallback record. The two
 * save reports stand apart from the load table and are used by name.
 */
#include "core/livefile/live_file_format.h"

#include <algorithm>

#include "base/request_types.h"

namespace {

// Pairs a module kind's code with its "type" text, searched in both directions.
struct KIND_NAME {
  uint32_t kind;
  std::string_view text;
};
// The entries must stay in the order of their codes: TypeTextOfKind uses LIVEFILE_FORMER, which is
// 2, as an index and expects "ZNM" there.
constexpr KIND_NAME kKinds[] = {
    {LIVEFILE_MASTER, "MASTER"},
    {LIVEFILE_INTERNAL, "INTERNAL"},
    {LIVEFILE_FORMER, "ZNM"},
    {LIVEFILE_PLUGIN, "VST"},
};

// Searched by the failure field, so the order is free. The first two entries have an empty box
// text: such a failure reaches the log and the status line but opens no box.
constexpr LIVEFILE_FAILURE_REPORT kFailures[] = {
    {LoadFailure::NoBlankDocument, "", "", "", 0, LogType::UXError, "CAN'T CREATE BLANK DOCUMENT",
     "Fatal error while loading document (insufficient memory?)"},
    {LoadFailure::NoXmlDocument, "", "", "", 0, LogType::UXError, "CAN'T CREATE NEW DOMTREE",
     "Fatal error while loading document (insufficient memory)"},
    {LoadFailure::FileNotParsed, "File load error", "Could not load the specified file.", "Load error",
     MBF_ICON_ERROR, LogType::Error, "COULDN'T LOAD FILE", "Error while loading document (can't load file)"},
    {LoadFailure::WrongRoot, "Incorrect file type", "The file is not a valid document.",
     "Incorrect file type", MBF_ICON_ERROR, LogType::Error, "NOT A VALID FILE",
     "Error while loading document (not a valid file)"},
    {LoadFailure::WrongVersion, "File version problem", "Unsupported document version.",
     "File version problem", MBF_ICON_ERROR, LogType::Error, "NOT A VERSION 1 FILE",
     "Error while loading document (unsupported file version)"},
    {LoadFailure::NoSampleMemory, "Sample memory alloc error",
     "There is not enough free physical memory or the actual configuration is too restrictive.\r\n\r\nTry to "
     "change the settings in the \"Samples\" configuration tab.",
     "Sample memory alloc error", MBF_ICON_ERROR, LogType::Error, "CAN'T ALLOCATE SAMPLE MEMORY",
     "Error (insufficient memory or config settings too restrictive)"},
    {LoadFailure::CorruptedContent, "Corrupted file",
     "The file is perhaps corrupted. Try to edit it manually and see if you can fix it using another valid "
     "document as an example.",
     "Corrupted file ?", MBF_ICON_WARNING, LogType::Error, "CORRUPTED FILE",
     "Error while loading document (corrupted file)"},
    {LoadFailure::Unexpected, "File load unexpected error",
     "Couldn't load the document, an unexpected error occured.", "Unexpected error", MBF_ICON_ERROR,
     LogType::UXError, "LOADING DOCUMENT {$GUI054}", "Error while loading document (unexpected error)"},
};

// The answer for LoadFailure::None, which has no entry in the table above: no box, no log text,
// and "Ready" for the status line.
constexpr LIVEFILE_FAILURE_REPORT kNoFailure{LoadFailure::None, "", "", "", 0, LogType::Info, "", "Ready"};

}  // namespace

// Carries the same failure code as the load table's last entry, so
// FailureReport(LoadFailure::Unexpected) gives the load's wording and not this one.
const LIVEFILE_FAILURE_REPORT kSaveFailureReport{LoadFailure::Unexpected,
                                                 "File save unexpected error",
                                                 "Couldn't save the document, an unexpected error occured.",
                                                 "Unexpected error",
                                                 MBF_ICON_ERROR,
                                                 LogType::UXError,
                                                 "SAVING DOCUMENT {$GUI055}",
                                                 "Error while saving document (unexpected error)"};

const LIVEFILE_FAILURE_REPORT kDiskFullSaveReport{LoadFailure::Unexpected,
                                                  "Disk full: file not saved",
                                                  "Couldn't save the document, the disk is full.",
                                                  "Disk full",
                                                  MBF_ICON_ERROR,
                                                  LogType::UXError,
                                                  "SAVING DOCUMENT: DISK FULL {$GUI055}",
                                                  "Error while saving document (disk full)"};

// The comparison is case-sensitive: "KDL-document" gives the second record, "kdl-document" gives
// null.
const LIVEFILE_GENERATION* GenerationOfRoot(std::string_view root) {
  for (const LIVEFILE_GENERATION& record : kLiveFileGenerations) {
    if (record.root == root) return &record;
  }
  return nullptr;
}

// Relies on the table's order. A number other than 0 gets the second record, so 1 and 7 both
// answer ".kdl".
const LIVEFILE_GENERATION& GenerationRecord(uint32_t generation) {
  return generation == 0 ? kLiveFileGenerations[0] : kLiveFileGenerations[1];
}

// An unknown text such as "vst" in lower case gives no kind, and the caller decides what becomes
// of the entry.
std::optional<uint32_t> KindOfTypeText(std::string_view text) {
  for (const KIND_NAME& kind : kKinds) {
    if (kind.text == text) return kind.kind;
  }
  return std::nullopt;
}

// A code outside the table is written as "ZNM", so the result is not empty.
std::string_view TypeTextOfKind(uint32_t kind) {
  for (const KIND_NAME& entry : kKinds) {
    if (entry.kind == kind) return entry.text;
  }
  return kKinds[LIVEFILE_FORMER].text;
}

// A code without an entry yields kNoFailure, so the reference is valid for every value passed in.
const LIVEFILE_FAILURE_REPORT& FailureReport(LoadFailure failure) {
  const auto found =
      std::find_if(std::begin(kFailures), std::end(kFailures),
                   [failure](const LIVEFILE_FAILURE_REPORT& r) { return r.failure == failure; });
  return found == std::end(kFailures) ? kNoFailure : *found;
}
