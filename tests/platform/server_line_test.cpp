// Requests to a server that stops answering: the owner waits a bounded time, and what was left still runs.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/server_line.h"
#include "support/platform/server_rigs.h"

namespace kd::sound {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// What the requests did, in order, as their thread wrote it.
class Order {
 public:
  void Add(const std::string& step) {
    const std::lock_guard lock(mutex_);
    steps_.push_back(step);
  }
  std::vector<std::string> Steps() const {
    const std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

class ShortLimit : public ::testing::Test {
 protected:
  void SetUp() override { ServerLine::SetLimit(200ms); }
  void TearDown() override { ServerLine::SetLimit(kDefault); }
  const std::chrono::milliseconds kDefault = ServerLine::Limit();
};

// A request that does not end in time stalls the line: later ones are not waited for, yet all run in order
// once the first ends, and the late results go to their clean-ups.
TEST_F(ShortLimit, ARequestLeftWaitingStallsTheLineAndWhatFollowsStillRunsInOrder) {
  auto order = std::make_shared<Order>();
  auto cleaned = std::make_shared<std::atomic<int>>(0);
  auto hold = std::make_shared<std::latch>(1);
  {
    ServerLine line;
    EXPECT_EQ(line.Ask<int>([order] {
      order->Add("first");
      return 1;
    }),
              1);
    EXPECT_FALSE(line.Stalled());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Ask<int>(
                  [order, hold] {
                    hold->wait();
                    order->Add("held");
                    return 2;
                  },
                  [cleaned](int& late) { cleaned->fetch_add(late); }),
              std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 200ms);
    EXPECT_TRUE(line.Stalled());
    // Stalled: refused at once, queued all the same.
    EXPECT_EQ(line.Ask<int>(
                  [order] {
                    order->Add("after");
                    return 3;
                  },
                  [cleaned](int& late) { cleaned->fetch_add(late); }),
              std::nullopt);
    line.Leave([order] { order->Add("left"); });
  }
  // The line's owner has gone; its thread runs what is queued once the held request ends.
  hold->count_down();
  EXPECT_TRUE(WaitFor([&] { return cleaned->load() == 5; }));
  EXPECT_TRUE(WaitFor([&] { return order->Steps().size() == 4; }));
  EXPECT_THAT(order->Steps(), ::testing::ElementsAre("first", "held", "after", "left"));
}

// A request left waiting may hold the last share of what owns the line, as a device closed on a server that
// does not answer holds itself: once the request has run, the owner and its line go, on the line's thread.
TEST_F(ShortLimit, ALateRequestThatHoldsItsLinesOwnerLetsItGo) {
  struct Told {
    std::shared_ptr<std::atomic<bool>> gone;
    ~Told() { gone->store(true); }
  };
  struct Owner {
    Told told;  // goes once the line has gone
    ServerLine line;
  };
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto hold = std::make_shared<std::latch>(1);
  auto owner = std::make_shared<Owner>(Told{gone});
  EXPECT_EQ(owner->line.Ask<int>(
                [owner, hold] {
                  hold->wait();
                  return 1;
                },
                [owner](int&) {}),
            std::nullopt);
  owner.reset();
  hold->count_down();
  EXPECT_TRUE(WaitFor([&] { return gone->load(); }));
}

}  // namespace
}  // namespace kd::sound
