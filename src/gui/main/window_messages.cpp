#include "gui/main/window_messages.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/log.h"

WindowMessageQueue::WindowMessageQueue(std::function<void(const WindowMessage&)> handler)
    : handler_(std::move(handler)) {
  event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  notifier_ = new QSocketNotifier(event_fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    uint64_t count = 0;
    while (read(event_fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    Deliver();
  });
}

WindowMessageQueue::~WindowMessageQueue() {
  delete notifier_;
  if (event_fd_ >= 0) close(event_fd_);
}

bool WindowMessageQueue::Post(const WindowMessage& message) noexcept {
  if (!queue_.TryPush(message)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    if (!overflowing_.exchange(true, std::memory_order_acq_rel))
      TDELWIN::LogErrorF(LOG_GENERAL, "[GUI] WINDOW MESSAGE QUEUE FULL: MESSAGE 0x%X DROPPED",
                         static_cast<unsigned>(message.id));
    return false;
  }
  const uint64_t one = 1;
  while (write(event_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  return true;
}

void WindowMessageQueue::SetHeld(bool held) {
  held_ = held;
  if (!held) Wake();
}

void WindowMessageQueue::SetBusy(bool busy) {
  busy_ = busy;
  if (!busy) Wake();
}

// What came in while held is delivered from the event loop, not from inside the caller.
void WindowMessageQueue::Wake() {
  const uint64_t one = 1;
  while (write(event_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WindowMessageQueue::Deliver() {
  // A handler that runs a nested loop (a box) must not deliver the messages behind it out of order.
  if (held_ || busy_ || delivering_) return;
  delivering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};
  while (!held_ && !busy_) {
    std::optional<WindowMessage> message = queue_.TryPop();
    if (!message) break;
    handler_(*message);
  }
  ReportDrops();
}

void WindowMessageQueue::ReportDrops() {
  if (!overflowing_.load(std::memory_order_acquire)) return;
  // Lowered before the count is read: a drop after this logs again, one before it is in the count.
  overflowing_.store(false, std::memory_order_seq_cst);
  const uint64_t dropped = dropped_.load(std::memory_order_seq_cst);
  if (dropped == reported_) return;
  TDELWIN::LogErrorF(LOG_GENERAL, "[GUI] WINDOW MESSAGE QUEUE FULL: %llu MESSAGES LOST",
                     static_cast<unsigned long long>(dropped - reported_));
  reported_ = dropped;
}
