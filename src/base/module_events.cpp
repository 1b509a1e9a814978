/*
 * Keeps the addresses of listener records in registration order and calls them one by one for each
 * event.
 */
#include "base/module_events.h"

#include <algorithm>

#include "base/guard.h"

namespace kd {

void ModuleEventListeners::Add(MODULE_EVENT_LISTENER& listener) {
  // A record added twice is kept once, so one event calls it once.
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
    listeners_.push_back(&listener);
  }
}

void ModuleEventListeners::Remove(MODULE_EVENT_LISTENER& listener) { std::erase(listeners_, &listener); }

void ModuleEventListeners::Notify(ModuleEvent event, TModule& module, uintptr_t extra) {
  const std::vector<MODULE_EVENT_LISTENER*> walk = listeners_;
  for (MODULE_EVENT_LISTENER* listener : walk) {
    // The address is looked up before it is followed, since an earlier listener may have removed
    // this record and destroyed it.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    // One listener that fails keeps the others informed.
    if (listener->code) GuardedAction("MODULE EVENT LISTENER", [&] { listener->code(event, module, extra); });
  }
}

}  // namespace kd
