// The update server's answer, as the update check walks it.
#include <string_view>

#include "core/update_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)WalkUpdatePath(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
