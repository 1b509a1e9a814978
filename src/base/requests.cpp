#include "base/requests.h"

#include "base/log.h"

namespace kd::request_detail {

void ReportFailure(const char* family, int opcode, const char* why) noexcept {
  TDELWIN::LogUXErrorF(LOG_GENERAL, "%s CALLBACK REQUEST %d FAILED: %s", family, opcode, why);
}

}  // namespace kd::request_detail
