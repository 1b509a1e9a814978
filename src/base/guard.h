// The guarded step: every major step of a sequence runs inside its own exception guard, which logs a failure
// as a user-visible error (with the step's tag in its text, such as "LOADING CONFIGURATION {$ALI07}") and
// turns it into the failure answer of the step's result type. Exceptions never cross a step. Any thread; the
// log line is written without allocating.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/requests.h"

namespace kd {

template <typename F>
auto GuardedStep(std::string_view failure_text, F&& step, int log = LOG_GENERAL) noexcept
    -> decltype(step()) {
  using R = decltype(step());
  try {
    return std::forward<F>(step)();
  } catch (const std::exception& error) {
    TDELWIN::LogUXErrorF(log, "%.*s (%s)", static_cast<int>(failure_text.size()), failure_text.data(),
                         error.what());
  } catch (...) {
    TDELWIN::LogUXError(failure_text, log);
  }
  return RequestFailure<R>::Value();
}

}  // namespace kd
