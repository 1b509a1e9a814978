// The configuration file reader.
#include "base/config.h"
#include "fuzz_input.h"

// Loads each input over restored defaults, because the configuration object outlives the call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZN_ConfigObject& config = kd::Config();
  config.ResetToDefaults();
  config.LoadConfigFrom(WriteScratchFile(data, size, ".xml"));
  return 0;
}
