/*
 * Keeps the program's single handler for unexpected errors and passes each report to it, or to the
 * log while none is set.
 */
#include "gui/forms/guarded_slot.h"

#include "base/log.h"

namespace kd::forms {

namespace {

// Built on first use, so it exists whatever the order of static initialisation.
std::function<void(const std::string&)>& Handler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

}  // namespace

void SetUnexpectedErrorHandler(std::function<void(const std::string& what)> handler) {
  Handler() = std::move(handler);
}

void ReportUnexpectedError(const std::string& what) {
  if (Handler()) {
    Handler()(what);
  } else {
    TDELWIN::LogUXError("UNEXPECTED ERROR: " + what);
  }
}

}  // namespace kd::forms
