// The live-file writer: writes a document in its own generation, each section from its owner (the core's
// lists, the modules' state writers, the event sequencer's presets links, the window's panel places) and
// the sections no owner reads yet as they were read. A failed save is reported and leaves the old file and
// the document as they were. GUI thread.
#pragma once

#include <filesystem>

#include "core/livefile/live_file_host.h"

class TXMLGate;
class TZN_Document;
class TZarnow;

class TZN_LiveFileWriter {
 public:
  TZN_LiveFileWriter(TZarnow& core, LiveFileHost& host);

  // Writes the current document to the path. 0 when written; 1 after the failure was reported.
  int Save(const std::filesystem::path& path);

 private:
  void Build(TXMLGate& gate, TZN_Document& document);

  TZarnow& core_;
  LiveFileHost& host_;
};
