// The live-set file (".kds"; the former generation's ".zns" is read too): its reader, which also resolves
// moved live files beside the set, and its writer. The mapping elements are kept and written verbatim.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/liveset/document_set.h"

enum LIVESET_READ_RESULT : uint32_t {
  LSR_OK = 0,
  LSR_LOAD_FAILURE = 1,  // unreadable or malformed XML
  LSR_INVALID = 2,       // another root
  LSR_VERSION = 3,       // a version other than 1
  LSR_CORRUPTED = 4,     // no live file listed
  LSR_UNEXPECTED = 5,
};

// How a reader failure is told: the box, the short notice on the displays (when load confirmations are
// off), the status text and the log entry.
struct LIVESET_FAILURE_REPORT {
  const char* box_text;
  const char* box_caption;
  const char* notice;
  const char* status;
  const char* log_entry;
  bool user_visible_error;  // the log entry is an error the user sees, not a plain error
};
// The report of a failure (LSR_LOAD_FAILURE .. LSR_UNEXPECTED).
const LIVESET_FAILURE_REPORT& LiveSetFailureReport(LIVESET_READ_RESULT result);

struct LIVESET_READ {
  LIVESET_READ_RESULT result = LSR_UNEXPECTED;
  std::unique_ptr<TZN_DocumentSet> set;  // only with LSR_OK
};

// Reads the live-set at `path`. A listed file that does not exist is replaced by the file of the same name
// beside the live-set file when there is one.
LIVESET_READ ReadDocumentSet(const std::string& path);

// Writes the set to `path`: 0, or 1 when it could not be written or lists no live file.
int WriteDocumentSet(const TZN_DocumentSet& set, const std::string& path);
