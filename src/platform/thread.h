// A thread of the program. It is made parked on a latching gate, so its owner can finish constructing
// before the body runs, and it is started once and joined before destruction. The owner constructs,
// starts, asks to stop and joins on its own thread; the body runs on the new one.
//
//   Engine::Engine() : thread_("kd-engine", [this](std::stop_token stop) { Run(stop); }) {
//     ...                  // the body cannot see a half-made engine
//     thread_.Start();     // the last step of construction
//   }
//   Engine::~Engine() { thread_.RequestStop(); wake_.Set(); thread_.Join(); ... }
#pragma once

#include <sys/types.h>

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/waits.h"

namespace kd::platform {

// Names a running thread for the scheduling calls: the kernel's thread id.
struct ThreadId {
  pid_t tid = 0;

  friend bool operator==(const ThreadId&, const ThreadId&) = default;
};

ThreadId CurrentThread() noexcept;

class Thread {
 public:
  using Body = std::function<void(std::stop_token)>;

  // The name shows in the system's tools, cut to 15 bytes. Throws std::system_error when the system
  // refuses a thread.
  Thread(std::string name, Body body);
  // Joins. An owner whose body uses its members joins in its own destructor, before they go.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the body run; later calls do nothing.
  void Start() noexcept;
  bool Started() const noexcept { return started_; }

  // What the body's stop token reports; the owner still wakes whatever the body waits on.
  void RequestStop() noexcept { thread_.request_stop(); }

  // Waits for the body to return. A thread never started returns at once without running its body.
  void Join() noexcept;

  ThreadId Id() const noexcept { return id_; }
  const std::string& Name() const noexcept { return name_; }

 private:
  void Run(std::stop_token stop);

  std::string name_;
  Body body_;
  ThreadId id_;
  LatchingGate id_known_;
  LatchingGate start_;
  bool started_ = false;
  std::atomic<bool> run_body_{false};
  std::jthread thread_;  // last: it starts once everything above exists
};

}  // namespace kd::platform
