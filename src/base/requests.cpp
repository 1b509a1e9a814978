#include "base/requests.h"

#include <string_view>

#include "base/log.h"

namespace kd::request_detail {

// The texts of the two callbacks' guards: "CORE MASTER CALLBACK - OPCODE 47", "CORE CALLBACK - OPCODE 52".
// A request that nobody serves is a fault of the program's wiring, not of the user's patch: an error, not a
// user-visible one.
void ReportFailure(const char* family, int opcode, const char* why) noexcept {
  const char* callback = std::string_view(family) == "MASTER" ? "CORE MASTER CALLBACK" : "CORE CALLBACK";
  if (std::string_view(why) == "NOT SERVED") {
    TDELWIN::LogErrorF(LOG_GENERAL, "%s - OPCODE %d NOT SERVED", callback, opcode);
    return;
  }
  TDELWIN::LogUXErrorF(LOG_GENERAL, "%s - OPCODE %d", callback, opcode);
  if (why && *why) TDELWIN::LogInfoF(LOG_GENERAL, "EXCEPTION: %s", why);
}

}  // namespace kd::request_detail
