// The live-file reader: turns a live file into the core's current document, through the core's factories,
// the main window's master and link requests, and each section's owner. It reports every failure (box or
// text on the monitors, log line, status line) and leaves the program without a document after one; a
// document that loads is disconnected, ready to be powered on. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/requests.h"
#include "core/livefile/live_file_format.h"
#include "core/livefile/live_file_host.h"

class TModule;
class TMod_CLOCK;
class TZarnow;
class TiXmlElement;

// The port counts a module entry records.
struct MODULE_PORT_COUNTS {
  uint32_t audio_inputs = 0;
  uint32_t audio_outputs = 0;
  uint32_t control_ports = 0;
  uint32_t note_ports = 0;
};

// The placeholder that stands in for a module that could not be created: exactly those ports, and the
// module's "module-config" element kept as read and given back when saved. Null (logged) on failure.
std::unique_ptr<TModule> CreateMissingModule(const kd::CoreCallback& host, const MODULE_PORT_COUNTS& counts);

struct LIVEFILE_LOAD_RESULT {
  LoadFailure failure = LoadFailure::None;
  std::vector<std::string> missing_modules;  // class names, upper-cased
  std::vector<std::string> version_mismatches;
  bool resolution_fits = true;
  bool Loaded() const { return failure == LoadFailure::None; }
};

class TZN_LiveFileReader {
 public:
  TZN_LiveFileReader(TZarnow& core, const kd::MasterCallback& master, LiveFileHost& host);

  // Loads the file as the core's new current document. The modes, the clock start and the power-on that
  // follow a load are the caller's.
  LIVEFILE_LOAD_RESULT Load(const std::filesystem::path& path, bool add_to_recent_files);

 private:
  class Pass;

  TZarnow& core_;
  const kd::MasterCallback& master_;
  LiveFileHost& host_;
};

// Whether a file reads as a live file, the way a load begins: it parses, its root is of a generation that
// is read, its version is 1. Otherwise the failure, and its reason where one is known. The file is only
// read; nothing is reported. GUI thread.
struct LIVEFILE_CHECK {
  LoadFailure failure = LoadFailure::None;
  std::string reason;
  bool Reads() const { return failure == LoadFailure::None; }
};
LIVEFILE_CHECK CheckLiveFile(const std::filesystem::path& path);

// The clock a module owns; null when it owns none.
TMod_CLOCK* OwnClock(TModule& module);

// Tells the user of a failure: the log line, then the box (or its short text on every monitor when load
// confirmations are off), then the status line. Each names the file and, where one is known, the reason
// below the report's own text (a parser's or the system's words).
void ReportLiveFileFailure(LiveFileHost& host, const LIVEFILE_FAILURE_REPORT& report,
                           const std::filesystem::path& file, std::string_view reason = {});
