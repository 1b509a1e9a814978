// Module events: what the main window tells its listeners when a module leaves the patch, comes back, is
// about to be destroyed, is renamed or was changed through the control-port dialog. A listener record is
// owned by whoever registers it and stays where it is while registered; `ModuleEventSubscription` registers
// one for the lifetime of its owner. Listeners are called on the GUI thread, in the order they registered.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/core_requests.h"

class TModule;

namespace kd {

enum ModuleEvent : uint32_t {
  MODULE_REMOVED = 0,     // taken out of the patch, kept for undo
  MODULE_ADDED = 1,       // added, or a removed one came back
  MODULE_DESTROYING = 2,  // the module object is about to be destroyed for good
  MODULE_RENAMED = 3,     // its identity record already holds the new name
  MODULE_CHANGED = 4,     // the control-port dialog was used on it
};

}  // namespace kd

struct MODULE_EVENT_LISTENER {
  std::function<void(kd::ModuleEvent event, TModule& module, uintptr_t extra)> code;
};

namespace kd {

// Registers a listener at construction and removes it at destruction. Neither copied nor moved: the host
// keeps the record's address.
class ModuleEventSubscription {
 public:
  using Handler = std::function<void(ModuleEvent event, TModule& module, uintptr_t extra)>;

  ModuleEventSubscription(const CoreCallback& host, Handler handler) : host_(host) {
    record_.code = std::move(handler);
    host_(CCB_ADD_MODULE_LISTENER, record_);
  }
  ~ModuleEventSubscription() { host_(CCB_REMOVE_MODULE_LISTENER, record_); }
  ModuleEventSubscription(const ModuleEventSubscription&) = delete;
  ModuleEventSubscription& operator=(const ModuleEventSubscription&) = delete;

 private:
  const CoreCallback& host_;
  MODULE_EVENT_LISTENER record_;
};

// The host's side: the registered listeners, called in order. A listener may remove itself, or register
// another, while it is called: the walk goes over a copy of the list and skips records removed meanwhile.
class ModuleEventListeners {
 public:
  void Add(MODULE_EVENT_LISTENER& listener);
  void Remove(MODULE_EVENT_LISTENER& listener);
  void Notify(ModuleEvent event, TModule& module, uintptr_t extra = 0);
  size_t Size() const { return listeners_.size(); }

 private:
  std::vector<MODULE_EVENT_LISTENER*> listeners_;
};

}  // namespace kd
