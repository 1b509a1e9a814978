#include "base/guard.h"

namespace kd::guard_detail {

void ReportFailure(std::string_view failure_text, const char* reason, int log) noexcept {
  TDELWIN::LogUXError(failure_text, log);
  if (reason && *reason) TDELWIN::LogInfoF(log, "EXCEPTION: %s", reason);
}

}  // namespace kd::guard_detail

namespace kd {

void LogFailure(std::string_view failure_text, const std::exception& error, int log) noexcept {
  guard_detail::ReportFailure(failure_text, error.what(), log);
}

}  // namespace kd
