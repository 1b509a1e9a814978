// Work that the GUI thread has the engine thread do between two blocks: storing a scene snapshot or a
// module's preset, returning a module to its initial state. The GUI thread hands a request over and waits
// for it within the request's time-out, keeping the displays refreshed; the engine thread runs it after a
// block.
//
// A request is shared: the slot keeps it until the engine thread has finished with it, also when the GUI
// thread gave up waiting, so nothing the engine thread still uses is freed under it. The engine thread never
// frees a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/waits.h"

enum LazyRequestStatus : uint32_t {
  LAZY_PENDING = 0,
  LAZY_DONE = 1,
  LAZY_COLLISION = 2,  // another request is pending
  LAZY_ABANDONED = 3,  // not carried out in time, or no engine runs
};

struct LAZY_REQUEST : std::enable_shared_from_this<LAZY_REQUEST> {
  std::function<int()> function;  // engine thread
  uint32_t timeoutMs = 0;
  std::atomic<uint32_t> status{LAZY_PENDING};  // written by the GUI thread
  std::atomic<int> result{0};                  // the function's answer, once `finished` is set
  std::atomic<bool> finished{false};           // the engine thread's last touch of the request
  // Set on the GUI thread when the wait ends: the engine thread took the request, and may still run it.
  std::atomic<bool> taken{false};

  static std::shared_ptr<LAZY_REQUEST> Make(std::function<int()> function, uint32_t timeout_ms) {
    auto request = std::make_shared<LAZY_REQUEST>();
    request->function = std::move(function);
    request->timeoutMs = timeout_ms;
    return request;
  }
};

// The hand-over place that the main window serves the request with.
class LazyRequestSlot {
 public:
  // `tick` is the GUI's refresh, run between two looks at the request while the GUI thread waits.
  explicit LazyRequestSlot(std::function<bool()> engine_running, std::function<void()> tick = nullptr)
      : engineRunning_(std::move(engine_running)), tick_(std::move(tick)) {}
  LazyRequestSlot(const LazyRequestSlot&) = delete;
  LazyRequestSlot& operator=(const LazyRequestSlot&) = delete;

  // GUI thread: hands the request over and waits; the request's status tells how it went. The request must
  // be owned by a shared pointer.
  void Enqueue(LAZY_REQUEST& request);
  // Engine thread, after a block: runs the request handed over, if any.
  void RunPending() noexcept;

 private:
  bool WaitForFinish(const LAZY_REQUEST& request, kd::platform::MonotonicClock::time_point deadline);

  std::function<bool()> engineRunning_;
  std::function<void()> tick_;
  std::atomic<LAZY_REQUEST*> slot_{nullptr};
  // Opened by the engine thread after it has finished a request; the request may be gone by then.
  kd::platform::LatchingGate done_;
  std::shared_ptr<LAZY_REQUEST> held_;  // GUI thread: the last request handed over
};
