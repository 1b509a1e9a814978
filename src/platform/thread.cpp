/*
 * Parks a new thread between two gates. The constructor waits on the first until the thread has
 * written its id, so `Id()` is valid from then on; Start and Join both open the second, and a flag
 * tells the thread which of them came first.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <utility>

namespace kd::platform {

ThreadId CurrentThread() noexcept { return {gettid()}; }

Thread::Thread(std::string name, Body body)
    : name_(std::move(name)), body_(std::move(body)), thread_([this](std::stop_token stop) { Run(stop); }) {
  id_known_.Wait();
}

Thread::~Thread() { Join(); }

void Thread::Run(std::stop_token stop) {
  // Linux rejects a longer name outright instead of shortening it.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  id_ = CurrentThread();
  id_known_.Open();
  start_.Wait();
  if (run_body_.load()) body_(std::move(stop));
}

void Thread::Start() noexcept {
  if (started_) return;
  started_ = true;
  // Set before the gate opens, so the released thread finds it true.
  run_body_.store(true);
  start_.Open();
}

void Thread::Join() noexcept {
  if (!thread_.joinable()) return;
  // A parked thread that was never started is let go without its body.
  start_.Open();
  thread_.join();
}

}  // namespace kd::platform
