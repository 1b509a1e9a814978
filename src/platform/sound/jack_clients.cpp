/*
 * Opens and closes JACK clients and keeps the process-wide counts that tell an opener when to hold
 * back. When a server goes, GoneClientCloser notes the telling thread in its ServerEnd, raises the
 * closing count and starts a thread that waits for the tellers, closes the client and lowers the
 * count again. OpenClient does not look at these counts itself, so WaitForClosingClients has to be
 * called before it.
 */
#include "platform/sound/jack_clients.h"

#include <jack/jack.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/sound/server_line.h"

namespace kd::sound {

std::atomic<int>& ClosingClients() {
  static std::atomic<int> closing{0};
  return closing;
}

jack_client_t* OpenClient(const char* name, jack_status_t* status) {
  constexpr int kTries = 10;
  // A lasting refusal takes ten tries with nine pauses of 200 ms, 1.8 s of sleep, before null is
  // returned; JackServerFailed ends the loop at once.
  for (int tries = 1;; ++tries) {
    *status = jack_status_t{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, status);
    if (client || (*status & JackServerFailed) != 0 || tries == kTries) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

namespace {

// The clients kept by closers, and whether a server's end has been heard since all of them were let go.
std::atomic<int> kept_clients{0};
std::atomic<bool> end_heard{false};

}  // namespace

void ServerEndHeard() { end_heard.store(true, std::memory_order_seq_cst); }

bool ClosesUnderWay() {
  if (ClosingClients().load(std::memory_order_seq_cst) != 0) return true;
  return end_heard.load(std::memory_order_seq_cst) && kept_clients.load(std::memory_order_seq_cst) != 0;
}

void WaitForClosingClients() {
  const auto limit = std::chrono::steady_clock::now() + ServerLine::Limit();
  while (ClosesUnderWay() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void CloseClient(jack_client_t* client) {
  jack_deactivate(client);
  // The library takes a process callback only from an inactive client, so this stands between the
  // deactivation and the activation.
  jack_set_process_callback(client, nullptr, nullptr);
  jack_activate(client);
  jack_client_close(client);
}

struct ServerEndState {
  std::atomic<int> told{0};
  std::atomic<int> ended{0};
};

namespace {

// The end the thread told of, noted as ended when the thread's own thread-local objects go: after its
// stack has unwound, where nothing can stop it any more. A thread belongs to one client.
struct Teller {
  std::shared_ptr<ServerEndState> state;
  ~Teller() {
    if (state) state->ended.fetch_add(1, std::memory_order_seq_cst);
  }
};
thread_local Teller teller;

}  // namespace

ServerEnd::ServerEnd() : state_(std::make_shared<ServerEndState>()) {}

void ServerEnd::Told() const {
  // A thread that tells twice of one end counts once: its exit adds only one to ended, and the
  // counts must meet.
  if (teller.state == state_) return;
  if (teller.state) teller.state->ended.fetch_add(1, std::memory_order_seq_cst);
  state_->told.fetch_add(1, std::memory_order_seq_cst);
  teller.state = state_;
}

void ServerEnd::WaitForTellers() const {
  const auto limit = std::chrono::steady_clock::now() + ServerLine::Limit();
  while (state_->ended.load(std::memory_order_seq_cst) != state_->told.load(std::memory_order_seq_cst) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void CloseGoneClient(jack_client_t* client, const ServerEnd& end) {
  end.WaitForTellers();
  jack_client_close(client);
}

void GoneClientCloser::LetGo() {
  // fetch_sub gives the count before the subtraction: 1 means the last kept client has just gone.
  if (kept_clients.fetch_sub(1, std::memory_order_seq_cst) == 1)
    end_heard.store(false, std::memory_order_seq_cst);
}

void GoneClientCloser::Keep(jack_client_t* client) {
  const std::lock_guard lock(mutex_);
  // The count changes only between null and a client; replacing one client with another leaves it
  // as it was.
  if (client && !client_) kept_clients.fetch_add(1, std::memory_order_seq_cst);
  if (!client && client_) LetGo();
  client_ = client;
  end_ = ServerEnd();
}

void GoneClientCloser::ServerGone() {
  const std::lock_guard lock(mutex_);
  end_.Told();
  if (!client_ || closer_.joinable()) return;
  ClosingClients().fetch_add(1, std::memory_order_seq_cst);
  ServerEndHeard();
  try {
    closer_ = std::thread([this, client = client_, end = end_] {
      {
        const std::lock_guard use(use_);
        CloseGoneClient(client, end);
      }
      LetGo();
      ClosingClients().fetch_sub(1, std::memory_order_seq_cst);
    });
    // Cleared only once the thread has started: if starting it throws, client_ and its kept count
    // stay for Take.
    client_ = nullptr;
  } catch (const std::system_error&) {
    // Left to its owner, who closes it before opening another.
    ClosingClients().fetch_sub(1, std::memory_order_seq_cst);
  }
}

jack_client_t* GoneClientCloser::Take() {
  std::thread closer;
  jack_client_t* client = nullptr;
  {
    const std::lock_guard lock(mutex_);
    closer = std::move(closer_);
    client = std::exchange(client_, nullptr);
  }
  // Joined with mutex_ released, so that a ServerGone call is not held up for as long as the close
  // takes.
  if (closer.joinable()) closer.join();
  if (client) LetGo();
  return client;
}

}  // namespace kd::sound
