// The JACK library frees every client of a gone server that is still open when the process opens its next
// client, and an owner that closed such a client afterwards would touch what was freed. So a client whose
// server has gone is closed at once, on a thread of its own (a client cannot be closed from its own
// threads), and every open waits first for the closes under way.
//
// The owner holds `Use` around its own calls on the client, and the close on the server's end waits for them:
// a client is never closed under a call still using it.
//
// Threads: `Keep`, `Use` and `Take` on the client's owner's thread; `ServerGone` on the client's notice
// thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <jack/types.h>

namespace kd::sound {

// Opens a client on a server that is up (never starts one). A busy server, a cycle or another client's
// arrival or leaving under way, turns a client away that it takes a moment later: one that was reached
// but refused is asked again, a few times.
jack_client_t* OpenClient(const char* name, jack_status_t* status);

// Closes of clients under way on other threads.
std::atomic<int>& ClosingClients();
// A client of the process has heard that its server has gone. Every other client of that server goes with
// it, whether or not its own notice has come yet: the library frees them all at the next open.
void ServerEndHeard();
// Closes under way, or clients kept by a `GoneClientCloser` that are still open after a server's end was
// heard: an open now would free what they still use.
bool ClosesUnderWay();
// Waits until no close is under way, no longer than a server is given to answer (server_line.h): a close
// that waits for a server that does not answer is not waited for.
void WaitForClosingClients();

// The client library stops a client's notice thread, as the client closes, wherever it stands, and that
// thread holds one lock of the whole process while it takes note of another client arriving or leaving (an
// inactive client takes such notes as well). A client closed in the middle of a note leaves the lock held,
// and the next close or note in the process waits for ever. Activating a client is answered only once its
// notice thread has answered the server's note of it, and with it every note before: a client activated
// just before it closes is stopped between notes, unless another client arrives or leaves meanwhile.
//
// Closes a client of a server that is up: deactivated first, its process call taken back, so that none runs
// again, and activated once more for the close. Not for a client whose server has gone.
void CloseClient(jack_client_t* client);

struct ServerEndState;

// A client's server has ended: the threads of the client that tell of it, from its shutdown callback, then
// go on inside the client library until they end, and the library stops a closing client's threads wherever
// they stand, asynchronously. One stopped on that way out, between the calls it makes, takes the whole
// process down. What tells of the end notes it here, and the client is closed once they have ended.
// `Told` on the thread that tells; the rest on any thread.
class ServerEnd {
 public:
  ServerEnd();
  // Noted on the telling thread, from inside its shutdown callback; noted as ended once it has ended.
  void Told() const;
  // Waits until every thread that told has ended, no longer than a server is given to answer. A client
  // none told of (a server that stopped answering) has its threads waiting in the library, where they stop
  // safely: nothing is waited for.
  void WaitForTellers() const;

 private:
  std::shared_ptr<ServerEndState> state_;
};

// Closes a client whose server has gone, as it stands (its server cannot be asked anything more), once the
// threads that told of the end have ended.
void CloseGoneClient(jack_client_t* client, const ServerEnd& end);

// One client, closed either by its owner or, once its server has gone, by a thread of its own.
class GoneClientCloser {
 public:
  GoneClientCloser() = default;
  ~GoneClientCloser() { Take(); }
  GoneClientCloser(const GoneClientCloser&) = delete;
  GoneClientCloser& operator=(const GoneClientCloser&) = delete;

  void Keep(jack_client_t* client);
  // Held around the owner's calls on the client kept.
  [[nodiscard]] std::unique_lock<std::mutex> Use() { return std::unique_lock(use_); }
  // The server has gone: the client kept is closed on a thread of its own, once this thread, which tells of
  // it, has ended.
  void ServerGone();
  // The client kept, for its owner to close; null when it has been closed since its server went (the
  // close has then ended).
  jack_client_t* Take();

 private:
  std::mutex mutex_;
  std::mutex use_;  // the owner's calls, and the close on the server's end
  // Set when the client kept has been closed on the server's end, or taken by its owner.
  void LetGo();
  jack_client_t* client_ = nullptr;
  ServerEnd end_;  // of the client kept
  std::thread closer_;
};

}  // namespace kd::sound
