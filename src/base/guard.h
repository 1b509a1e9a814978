// The guarded step: every major step of a sequence runs inside its own exception guard, which logs a failure
// as a user-visible error (the step's own text, with its tag, such as "LOADING CONFIGURATION {$ALI07}") and
// turns it into the step's failure answer. Exceptions never cross a step. Any thread; the log lines are
// written without allocating.
//
//   if (GuardedStepOr("CORE PRE-CONNECT", [&] { return PreConnectSteps(); }, 2) != 0) ...
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "base/requests.h"

namespace kd {

namespace guard_detail {
// The step's text as the user-visible error, then what the exception said, when it said anything.
void ReportFailure(std::string_view failure_text, const char* reason, int log) noexcept;
}  // namespace guard_detail

// For a guard of its own (one that must also undo or tell something): logs the caught failure as the guarded
// step does, the failure's text as the user-visible error and then what the exception said.
void LogFailure(std::string_view failure_text, const std::exception& error, int log = LOG_GENERAL) noexcept;

// Runs the step; when it throws, logs the failure and answers `failure`.
template <typename F, typename R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) R GuardedStepOr(std::string_view failure_text, F&& step,
                                             std::type_identity_t<R> failure, int log = LOG_GENERAL)
noexcept {
  try {
    return std::forward<F>(step)();
  } catch (const std::exception& error) {
    guard_detail::ReportFailure(failure_text, error.what(), log);
  } catch (...) {
    guard_detail::ReportFailure(failure_text, nullptr, log);
  }
  return failure;
}

// For a step that answers nothing: true when it ran to its end.
template <typename F>
bool GuardedAction(std::string_view failure_text, F&& step, int log = LOG_GENERAL) noexcept {
  return GuardedStepOr(
      failure_text,
      [&] {
        std::forward<F>(step)();
        return true;
      },
      false, log);
}

// Runs the step like `GuardedStepOr`, answering the failure value of the step's result type: non-zero,
// null, none or false; a step that answers nothing runs like `GuardedAction`.
template <typename F>
auto GuardedStep(std::string_view failure_text, F&& step, int log = LOG_GENERAL) noexcept
    -> decltype(step()) {
  using R = decltype(step());
  if constexpr (std::is_void_v<R>) {
    GuardedAction(failure_text, std::forward<F>(step), log);
  } else {
    return GuardedStepOr(failure_text, std::forward<F>(step), RequestFailure<R>::Value(), log);
  }
}

}  // namespace kd
