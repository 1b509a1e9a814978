/*
 * Checks how module events reach subscribers. Building a ModuleEventSubscription sends an add
 * request through the callback, and ending it sends a remove request; Host answers both from one
 * listener list. The tests then call Notify on that list directly and compare the strings the
 * listeners recorded. The host is declared first in each test, because the subscriptions still
 * need its callback when they end.
 */
#include "base/module_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kd::ModuleEvent;
using kd::ModuleEventListeners;
using kd::ModuleEventSubscription;

// A host that serves the two requests from a listener list, as the core does.
struct Host {
  Host() {
    // Both servers hold this, so a Host has to stay at the address where it was built.
    callback.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { listeners.Add(l); });
    callback.Serve(kd::CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { listeners.Remove(l); });
  }
  ModuleEventListeners listeners;
  kd::CoreCallback callback;
};

// The listeners here never touch the module: an address stands for one.
TModule& SomeModule() { return *reinterpret_cast<TModule*>(alignof(std::max_align_t)); }

TEST(ModuleEvents, ListenersHearEventsInOrderUntilTheirSubscriptionEnds) {
  Host host;
  std::vector<std::string> heard;
  auto first =
      std::make_unique<ModuleEventSubscription>(host.callback, [&](ModuleEvent e, TModule&, uintptr_t x) {
        heard.push_back("a" + std::to_string(e) + std::to_string(x));
      });
  ModuleEventSubscription second(
      host.callback, [&](ModuleEvent e, TModule&, uintptr_t) { heard.push_back("b" + std::to_string(e)); });
  host.listeners.Notify(kd::MODULE_RENAMED, SomeModule(), 7);
  first.reset();
  host.listeners.Notify(kd::MODULE_DESTROYING, SomeModule());
  // "a37" is listener a, event number 3 and the argument 7. Listener b leaves the argument out,
  // and by event 2 the first subscription has ended.
  EXPECT_EQ(heard, (std::vector<std::string>{"a37", "b3", "b2"}));
  EXPECT_EQ(host.listeners.Size(), 1u);
}

TEST(ModuleEvents, AListenerRemovedOrFailingDuringTheWalkStopsNoOther) {
  Host host;
  std::vector<std::string> heard;
  std::unique_ptr<ModuleEventSubscription> later;
  ModuleEventSubscription remover(host.callback, [&](ModuleEvent, TModule&, uintptr_t) {
    heard.push_back("remover");
    later.reset();  // removed before its turn: it is not called
  });
  ModuleEventSubscription failing(host.callback, [&](ModuleEvent, TModule&, uintptr_t) {
    heard.push_back("failing");
    throw std::runtime_error("listener failed");
  });
  // Subscribed after the remover, so its turn would still be ahead when the remover ends it.
  later = std::make_unique<ModuleEventSubscription>(
      host.callback, [&](ModuleEvent, TModule&, uintptr_t) { heard.push_back("later"); });
  ModuleEventSubscription last(host.callback,
                               [&](ModuleEvent, TModule&, uintptr_t) { heard.push_back("last"); });
  host.listeners.Notify(kd::MODULE_REMOVED, SomeModule());
  EXPECT_EQ(heard, (std::vector<std::string>{"remover", "failing", "last"}));
}

}  // namespace
