// Clients of one process on a private jackd, closed one right after another.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/sound/jack_clients.h"
#include "platform/sound/server_line.h"
#include "support/platform/server_rigs.h"

namespace kd::sound {
namespace {

using test::JackServerRig;
using test::WaitFor;

// Each close makes the server tell the others of the departure; the next client closes at once, while its
// notice thread may still be taking note. Every close must end, round after round. (The clients stay
// inactive: an active one's deactivation waits on the server, which hides the fault most of the time.)
TEST(JackClients, ClientsClosedOneRightAfterAnotherAllClose) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    auto clients = std::make_shared<std::array<jack_client_t*, 8>>();
    for (std::size_t i = 0; i < clients->size(); ++i) {
      jack_status_t status{};
      (*clients)[i] = jack_client_open(("closing" + std::to_string(i)).c_str(), JackNoStartServer, &status);
      ASSERT_NE((*clients)[i], nullptr) << "round " << round;
    }
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread closing([clients, closed] {
      for (jack_client_t* client : *clients) CloseClient(client);
      closed->store(true);
    });
    if (!WaitFor([&] { return closed->load(); }, 60.0)) {
      // The close hangs for good: left behind, it cannot be joined.
      closing.detach();
      FAIL() << "a close in round " << round << " never ended";
    }
    closing.join();
  }
}

// The thread that tells of a server's end leaves through pthread_exit, as the client library's threads do,
// and a close must wait until it has: stopped on its way out it would take the process down. A close of a
// client none told of waits for nothing.
TEST(JackClients, TheEndOfAServerIsWaitedForUntilTheThreadsThatToldOfItHaveEnded) {
  const ServerEnd untold;
  untold.WaitForTellers();

  // However slow the machine, the wait must not give up before the thread has been let go.
  const auto limit = ServerLine::Limit();
  ServerLine::SetLimit(std::chrono::hours(1));

  struct Teller {
    ServerEnd end;
    std::atomic<bool> told{false};
    std::atomic<bool> go{false};
  } teller;
  pthread_t thread{};
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void* arg) -> void* {
                  auto* teller = static_cast<Teller*>(arg);
                  teller->end.Told();
                  teller->end.Told();  // once a thread
                  teller->told.store(true);
                  while (!teller->go.load()) std::this_thread::yield();
                  pthread_exit(nullptr);
                },
                &teller),
            0);
  ASSERT_TRUE(WaitFor([&] { return teller.told.load(); }));
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    teller.end.WaitForTellers();
    waited.store(true);
  });
  std::this_thread::yield();
  EXPECT_FALSE(waited.load()) << "the telling thread is still running";
  teller.go.store(true);
  pthread_join(thread, nullptr);
  EXPECT_TRUE(WaitFor([&] { return waited.load(); }));
  waiter.join();
  ServerLine::SetLimit(limit);
}

}  // namespace
}  // namespace kd::sound
