#include "midi/lazy_request.h"

#include <chrono>

#include "base/log.h"

namespace {
// How long one look at the request waits at most: the engine's running state is asked and the displays are
// refreshed between two looks.
constexpr std::chrono::milliseconds kWaitStep{30};
}  // namespace

bool LazyRequestSlot::WaitForFinish(const LAZY_REQUEST& request,
                                    kd::platform::MonotonicClock::time_point deadline) {
  for (;;) {
    if (request.finished.load(std::memory_order_acquire)) return true;
    // A late opening for an earlier request may have left the gate open: close it, then look again, so
    // that an opening for this one is never lost.
    done_.Close();
    if (request.finished.load(std::memory_order_acquire)) return true;
    if (!done_.WaitUntil(deadline)) return request.finished.load(std::memory_order_acquire);
  }
}

void LazyRequestSlot::Enqueue(LAZY_REQUEST& request) {
  if (held_ && !held_->finished.load(std::memory_order_acquire) &&
      slot_.load(std::memory_order_acquire) != held_.get()) {
    // The engine thread is still on the last one.
    request.status.store(LAZY_COLLISION, std::memory_order_release);
    TDELWIN::LogUXError("LAZY PROCESS COLLISION");
    return;
  }
  if (held_) {
    // Handed over but never taken: the engine stopped before its next block.
    LAZY_REQUEST* expected = held_.get();
    slot_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    held_.reset();
  }
  std::shared_ptr<LAZY_REQUEST> owned = request.weak_from_this().lock();
  if (!owned || !engineRunning_()) {
    request.status.store(LAZY_ABANDONED, std::memory_order_release);
    TDELWIN::LogInfo("[OK] LAZY PROCESS IS OFFLINE");
    return;
  }
  held_ = std::move(owned);
  slot_.store(&request, std::memory_order_release);
  TDELWIN::LogInfo("[ZNMM] LAZY PROCESS ENQUEUED...");
  // The first look always happens, whatever the time-out; a stopped engine ends the wait at the next look.
  const auto deadline = kd::platform::MonotonicClock::now() + std::chrono::milliseconds(request.timeoutMs);
  bool running = true;
  bool finished = false;
  do {
    running = engineRunning_();
    if (!running) break;
    if (tick_) tick_();
    finished = WaitForFinish(request, kd::platform::MonotonicClock::now() + kWaitStep);
  } while (!finished && kd::platform::MonotonicClock::now() <= deadline);
  LAZY_REQUEST* expected = &request;
  if (!finished && slot_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
    // Never taken: the engine missed its blocks, or stopped meanwhile.
    held_.reset();
    if (running) {
      TDELWIN::LogError("LAZY PROCESS START TIME-OUT");
    } else {
      TDELWIN::LogInfo("[OK] LAZY PROCESS IS OFFLINE");
    }
  } else if (finished || request.finished.load(std::memory_order_acquire)) {
    // Done, also when the engine thread finished just after the last look.
    held_.reset();
    request.taken.store(true, std::memory_order_release);
    request.status.store(LAZY_DONE, std::memory_order_release);
    if (finished) TDELWIN::LogInfo("[OK] LAZY PROCESS SUCCESS");
    return;
  } else {
    // The engine thread runs it now; `held_` keeps it until it has finished.
    request.taken.store(true, std::memory_order_release);
    TDELWIN::LogError("LAZY PROCESS TIME-OUT");
  }
  request.status.store(LAZY_ABANDONED, std::memory_order_release);
}

void LazyRequestSlot::RunPending() noexcept {
  LAZY_REQUEST* request = slot_.exchange(nullptr, std::memory_order_acq_rel);
  if (!request) return;
  int result = 1;
  try {
    if (request->function) result = request->function();
  } catch (...) {
    result = 1;
  }
  request->result.store(result, std::memory_order_relaxed);
  request->finished.store(true, std::memory_order_release);
  done_.Open();
}
