// The live-set file reader.
#include "core/liveset/document_set_file.h"
#include "fuzz_input.h"

// Drops the reader's answer, so a rejected input still returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ReadDocumentSet(WriteScratchFile(data, size, ".kds"));
  return 0;
}
