// Slots that Qt calls from inside its own handlers (a menu's item chosen with a key or a click) must not let
// an error out: Qt's frames between the slot and the event loop are not unwound, and whatever they held is
// never freed. Such a slot is connected through `Guarded`, which catches what it throws and hands it to the
// program's handler for unexpected errors, as an error out of an event handler reaches it. GUI thread only.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace kd::forms {

// Set once by the application; an error reported without one is written to the log only.
void SetUnexpectedErrorHandler(std::function<void(const std::string& what)> handler);
void ReportUnexpectedError(const std::string& what);

// `slot` wrapped for a connection: it takes the signal's arguments when it can, or none.
template <typename Slot>
auto Guarded(Slot slot) {
  return [slot = std::move(slot)](auto&&... arguments) {
    try {
      if constexpr (std::is_invocable_v<const Slot&, decltype(arguments)...>) {
        slot(std::forward<decltype(arguments)>(arguments)...);
      } else {
        slot();
      }
    } catch (const std::exception& error) {
      ReportUnexpectedError(error.what());
    } catch (...) {
      ReportUnexpectedError("unknown exception");
    }
  };
}

}  // namespace kd::forms
