// Clients of one process on a private jackd, closed one right after another.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/sound/jack_clients.h"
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

}  // namespace
}  // namespace kd::sound
