// The update description the update check leaves for the updater.
#include "fuzz_input.h"
#include "updater/beacon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ReadBeacon(WriteScratchFile(data, size, ".xml"));
  return 0;
}
