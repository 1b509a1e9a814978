#include "platform/sound/server_line.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kd::sound {

namespace {

// As long as the engines wait for a block before they take a driver for dead.
std::atomic<std::int64_t> g_limit_ms{5000};

struct Ticket {
  std::function<void()> work;
  std::function<void()> late;  // for a request whose owner stopped waiting
  bool done = false;
  bool left = false;
};

}  // namespace

struct ServerLine::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Ticket>> queue;
  bool stalled = false;
  bool closing = false;
  bool threaded = false;

  void Serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      std::shared_ptr<Ticket> ticket = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      ticket->work();
      lock.lock();
      ticket->done = true;
      const bool left = ticket->left;
      changed.notify_all();
      // What the request held goes outside the lock: it may be what owns the line.
      lock.unlock();
      if (left && ticket->late) ticket->late();
      ticket.reset();
      lock.lock();
    }
  }
};

ServerLine::ServerLine() : state_(std::make_shared<State>()) {
  try {
    std::thread([state = state_] { state->Serve(); }).detach();
    state_->threaded = true;
  } catch (const std::system_error&) {
    // Without a thread of its own the line asks on its owner's thread, and waits as long as it takes.
  }
}

ServerLine::~ServerLine() {
  const std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->changed.notify_all();
}

bool ServerLine::Run(std::function<void()> request, std::function<void()> late) {
  auto ticket = std::make_shared<Ticket>();
  ticket->work = std::move(request);
  ticket->late = std::move(late);
  std::unique_lock lock(state_->mutex);
  if (!state_->threaded) {
    lock.unlock();
    ticket->work();
    return true;
  }
  state_->queue.push_back(ticket);
  state_->changed.notify_all();
  if (!state_->stalled) {
    state_->changed.wait_for(lock, Limit(), [&] { return ticket->done; });
    if (ticket->done) return true;
    state_->stalled = true;
  }
  ticket->left = true;
  return false;
}

void ServerLine::Leave(std::function<void()> work) {
  auto ticket = std::make_shared<Ticket>();
  ticket->work = std::move(work);
  ticket->left = true;
  std::unique_lock lock(state_->mutex);
  if (!state_->threaded) {
    lock.unlock();
    ticket->work();
    return;
  }
  state_->queue.push_back(std::move(ticket));
  state_->changed.notify_all();
}

void ServerLine::Finish(std::function<void()> work) {
  if (Stalled())
    Leave(std::move(work));
  else
    Run(std::move(work), {});
}

bool ServerLine::Stalled() const {
  const std::lock_guard lock(state_->mutex);
  return state_->stalled;
}

std::chrono::milliseconds ServerLine::Limit() { return std::chrono::milliseconds(g_limit_ms.load()); }

void ServerLine::SetLimit(std::chrono::milliseconds limit) { g_limit_ms.store(limit.count()); }

}  // namespace kd::sound
