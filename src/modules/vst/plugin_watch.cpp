#include "modules/vst/plugin_watch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"

namespace vst {
namespace {

// A real-time signal above those the C library keeps for itself; nothing else in the program uses it.
int HangSignal() { return SIGRTMIN + 5; }

}  // namespace

constinit thread_local __attribute__((tls_model("initial-exec"))) WatchedCall* tls_watched = nullptr;
constinit thread_local __attribute__((tls_model("initial-exec"))) pthread_t tls_thread{};

// Async-signal-safe: reads atomics and jumps. A signal that comes after its call has ended, or to a thread
// in another call, finds no matching call and is ignored.
void OnHangSignal(int) {
  WatchedCall* watched = tls_watched;
  if (!watched) return;
  const uint64_t calls = watched->calls_.load(std::memory_order_acquire);
  if ((calls & 1) == 0 || watched->break_off_.load(std::memory_order_acquire) != calls) return;
  JumpBack(*watched->breakTo_, kBreakOffJump);
}

namespace {

class Watch {
 public:
  static Watch& Instance() {
    // Never destroyed: a module may outlive the statics at exit.
    static Watch* watch = new Watch;
    return *watch;
  }

  void Add(WatchedCall* call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (!thread_.joinable()) thread_ = std::thread([this] { Body(); });
  }

  void Remove(WatchedCall* call) {
    std::lock_guard lock(mutex_);
    calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
  }

 private:
  Watch() {
    struct sigaction action {};
    action.sa_handler = OnHangSignal;
    // Not deferred: the handler leaves by a jump that does not restore the mask.
    action.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(HangSignal(), &action, nullptr);
  }

  void Body() {
    // The signal is for the threads that make the calls, never for the watch's own.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, HangSignal());
    pthread_sigmask(SIG_BLOCK, &own, nullptr);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
      std::lock_guard lock(mutex_);
      for (WatchedCall* call : calls_) call->Tick();
    }
  }

  std::mutex mutex_;
  std::vector<WatchedCall*> calls_;
  std::thread thread_;
};

}  // namespace

WatchedCall::WatchedCall(uint32_t hang_ticks) : hangTicks_(hang_ticks) { Watch::Instance().Add(this); }

WatchedCall::~WatchedCall() { Watch::Instance().Remove(this); }

void WatchedCall::Tick() {
  const uint64_t calls = calls_.load(std::memory_order_acquire);
  if ((calls & 1) == 0 || calls != seen_) {
    seen_ = calls;
    ticks_ = 0;
    return;
  }
  if (++ticks_ < hangTicks_) return;
  if (ticks_ == hangTicks_) TDELWIN::LogError("A VST PLUGIN CALL HUNG: BREAKING IT OFF", LOG_DSP);
  // Asked again at every later tick, in case the first signal came while the thread had it blocked.
  break_off_.store(calls, std::memory_order_release);
  pthread_kill(thread_.load(std::memory_order_acquire), HangSignal());
}

bool WatchedCall::RunWatched(void (*call)(void* context), void* context) {
  outer_ = tls_watched;
  thread_.store(CurrentThread(), std::memory_order_relaxed);
  breakTo_ = &jump_;
  // The mask is not saved: the handler runs with it unchanged.
  if (KD_MARK_JUMP_POINT(jump_) != 0) {
    CountCall();
    tls_watched = outer_;
    return false;
  }
  tls_watched = this;
  CountCall();
  try {
    call(context);
  } catch (...) {
    CountCall();
    tls_watched = outer_;
    throw;
  }
  CountCall();
  tls_watched = outer_;
  return true;
}

void WatchedCall::Abandon() noexcept {
  if (!InCall()) return;
  CountCall();
  if (tls_watched == this) tls_watched = outer_;
}

}  // namespace vst
