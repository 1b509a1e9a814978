#include "base/guard.h"

namespace kd::guard_detail {

void ReportFailure(std::string_view failure_text, const char* reason, int log) noexcept {
  TDELWIN::LogUXError(failure_text, log);
  if (reason && *reason) TDELWIN::LogInfoF(log, "EXCEPTION: %s", reason);
}

}  // namespace kd::guard_detail
