/*
 * Checks the queues and the node pool that pass data between threads, first for their limits on
 * one thread and then under real contention. The threads meet at a StartLine, then push, pop, take
 * and give back as fast as they can, trying again when refused. Values carry their origin and
 * index, so a loss, a repeat or a swap shows at the receiver. FreeLater is checked for where its
 * objects die: on the thread that collects, not on the one that hands over.
 */
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/rt_pool.h"
#include "base/rt_queue.h"
#include "support/platform/resident_memory.h"

namespace {

using kd::rt::FreeLater;
using kd::rt::MpscQueue;
using kd::rt::NodePool;
using kd::rt::SpscQueue;

// Starts the threads together, so that they really overlap.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  // Counts the caller in and waits for the rest. The number given to the constructor must match
  // the number of callers: with fewer arrivals the waiting ones would never leave. It works once,
  // as the count is not set back.
  void Arrive() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

TEST(SpscQueue, RefusesWhenFullOrEmptyAndKeepsOrder) {
  SpscQueue<int, 4> queue;
  EXPECT_FALSE(queue.TryPop());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.TryPush(i));
  EXPECT_FALSE(queue.TryPush(4));
  EXPECT_EQ(queue.TryPop(), 0);
  // One pop frees one place, so exactly this value fits, and it must come out after 1, 2 and 3.
  EXPECT_TRUE(queue.TryPush(4));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(queue.TryPop(), i);
  EXPECT_FALSE(queue.TryPop());
}

TEST(SpscQueue, CarriesEveryValueInOrderBetweenTwoThreads) {
  constexpr uint64_t kValues = 200000;
  SpscQueue<uint64_t, 64> queue;
  StartLine start(2);
  std::thread producer([&] {
    start.Arrive();
    for (uint64_t i = 0; i < kValues;) {
      // The index moves on only when the push succeeds, so a value refused by the full queue is
      // offered again and none is skipped.
      if (queue.TryPush(i)) ++i;
    }
  });
  start.Arrive();
  uint64_t expected = 0;
  while (expected < kValues) {
    if (const auto value = queue.TryPop()) {
      ASSERT_EQ(*value, expected);
      ++expected;
    }
  }
  producer.join();
  EXPECT_FALSE(queue.TryPop());
}

TEST(MpscQueue, RefusesWhenFullAndHandsEachValueOverOnce) {
  MpscQueue<int, 2> small;
  EXPECT_TRUE(small.TryPush(1));
  EXPECT_TRUE(small.TryPush(2));
  EXPECT_FALSE(small.TryPush(3));
  EXPECT_EQ(small.TryPop(), 1);
  EXPECT_TRUE(small.TryPush(3));
  EXPECT_EQ(small.TryPop(), 2);
  EXPECT_EQ(small.TryPop(), 3);
  EXPECT_FALSE(small.TryPop());

  constexpr int kProducers = 4;
  constexpr uint32_t kEach = 50000;
  // Names the sender and the value's place in that sender's sequence, which lets the consumer
  // check each producer separately.
  struct Value {
    uint32_t producer = 0;
    uint32_t index = 0;
  };
  MpscQueue<Value, 128> queue;
  // One more than the producers, because the consuming test thread arrives too.
  StartLine start(kProducers + 1);
  std::atomic<uint64_t> refused = 0;
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      start.Arrive();
      for (uint32_t i = 0; i < kEach;) {
        if (queue.TryPush({p, i})) {
          ++i;
        } else {
          refused.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  start.Arrive();
  // The next index expected from each producer. Values of different producers may interleave in
  // any way; only the order within one producer is fixed.
  std::vector<uint32_t> next(kProducers, 0);
  for (uint64_t received = 0; received < uint64_t{kProducers} * kEach;) {
    if (const auto value = queue.TryPop()) {
      ASSERT_LT(value->producer, static_cast<uint32_t>(kProducers));
      ASSERT_EQ(value->index, next[value->producer]) << "each producer's values arrive once and in order";
      ++next[value->producer];
      ++received;
    }
  }
  for (auto& producer : producers) producer.join();
  EXPECT_FALSE(queue.TryPop());
  EXPECT_THAT(next, testing::Each(kEach));
}

struct ClockRecord {
  uint32_t owner = 0;
  uint64_t stamp = 0;
};

TEST(NodePool, GivesEachNodeToOneHolderAtATime) {
  NodePool<ClockRecord> pool(3);
  ClockRecord* a = pool.New(ClockRecord{1, 10});
  ClockRecord* b = pool.New();
  ClockRecord* c = pool.New();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->stamp, 10u);
  EXPECT_EQ(pool.New(), nullptr) << "an empty pool answers null";
  EXPECT_TRUE(pool.Owns(b));
  ClockRecord outside;
  EXPECT_FALSE(pool.Owns(&outside));
  pool.Delete(b);
  {
    // The node just given back is the only free one, as a and c are still held, so Make must get
    // b. The owner it returns gives the node back when the scope ends.
    auto owned = pool.Make(ClockRecord{2, 20});
    EXPECT_EQ(owned.get(), b) << "the node given back is taken again";
  }
  EXPECT_EQ(pool.New(), b) << "and given back by its owner";
  pool.Delete(a);
  pool.Delete(b);
  pool.Delete(c);
  // Null is accepted, so the result of a New that found the pool empty can be passed back without
  // a check.
  pool.Delete(nullptr);

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  // Four threads with two nodes each need exactly eight, so no New should fail even when each
  // thread holds its full share.
  NodePool<ClockRecord> shared(8);
  StartLine start(kThreads);
  std::atomic<int> clashes = 0;
  std::atomic<int> empty = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.Arrive();
      for (int round = 0; round < kRounds; ++round) {
        ClockRecord* first = shared.New(ClockRecord{static_cast<uint32_t>(t), static_cast<uint64_t>(round)});
        ClockRecord* second = shared.New(ClockRecord{static_cast<uint32_t>(t), static_cast<uint64_t>(round)});
        for (ClockRecord* node : {first, second}) {
          if (!node) {
            empty.fetch_add(1);
            continue;
          }
          // Gives the other threads time to write. Had a node been handed to two holders, the
          // owner or stamp read next could be the other's.
          std::this_thread::yield();
          if (node->owner != static_cast<uint32_t>(t) || node->stamp != static_cast<uint64_t>(round)) {
            clashes.fetch_add(1);
          }
        }
        shared.Delete(second);
        shared.Delete(first);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(empty.load(), 0) << "four threads holding two nodes each fit in eight";
  std::vector<ClockRecord*> all;
  // Empties the pool until New answers null. A node lost by the threads would leave the count
  // below 8.
  for (ClockRecord* node; (node = shared.New());) all.push_back(node);
  EXPECT_EQ(all.size(), 8u) << "every node came back";
  for (ClockRecord* node : all) shared.Delete(node);
}

TEST(NodePool, HoldsResidentOnlyTheNodesThatWereTaken) {
  struct Page {
    // Each node is as large as a usual memory page, so an untouched node leaves its page untouched
    // as well.
    std::array<std::byte, 4096> bytes;
  };
  constexpr uint32_t kNodes = 65536;  // 256 MiB of room
  // Taken before the pool is built, so whatever its construction touches counts against the limit.
  const long before = kd::test::ResidentAnonymousKiB();
  ASSERT_GT(before, 0);
  NodePool<Page> pool(kNodes);
  std::vector<Page*> taken;
  for (int i = 0; i < 256; ++i) taken.push_back(pool.New());  // 1 MiB of them, written
  for (Page* page : taken) page->bytes.fill(std::byte{1});
  for (Page* page : taken) pool.Delete(page);
  for (int round = 0; round < 1000; ++round) pool.Delete(pool.New());
  // The limit is 16 MiB: ample for the 1 MiB written and the pool's bookkeeping, yet far below the
  // 256 MiB reserved.
  EXPECT_LT(kd::test::ResidentAnonymousKiB() - before, 16 * 1024)
      << "the room of the nodes never taken stays untouched";
}

// Counts its destructions, and those that ran on another thread than the collecting one.
struct Buffer {
  // Atomic, because destructors may run on either thread. Buffers hold a reference to it, so it
  // must outlive them.
  struct Counts {
    std::atomic<int> destroyed = 0;
    std::atomic<int> elsewhere = 0;
    // Set to the thread that creates the Counts, which therefore has to be the one that calls
    // Collect.
    std::thread::id collector = std::this_thread::get_id();
  };
  explicit Buffer(Counts& counts) : counts(counts) {}
  ~Buffer() {
    counts.destroyed.fetch_add(1);
    if (std::this_thread::get_id() != counts.collector) counts.elsewhere.fetch_add(1);
  }
  Counts& counts;
};

TEST(FreeLater, DestroysOnTheCollectingThreadWhatTheAudioThreadHandsOver) {
  Buffer::Counts counts;
  FreeLater<4> small;
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (int i = 0; i < 5; ++i) buffers.push_back(std::make_unique<Buffer>(counts));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(small.TryHandOver(buffers[i]));
  EXPECT_FALSE(small.TryHandOver(buffers[4]));
  EXPECT_NE(buffers[4], nullptr) << "a refused object stays with its owner";
  EXPECT_EQ(counts.destroyed.load(), 0);
  EXPECT_EQ(small.Collect(), 4u);
  EXPECT_EQ(counts.destroyed.load(), 4);
  // The four accepted pointers were emptied by the hand-over, so only the refused buffer is
  // destroyed here, bringing the count to 5.
  buffers.clear();
  EXPECT_EQ(counts.destroyed.load(), 5);

  constexpr int kObjects = 20000;
  Buffer::Counts shared;
  FreeLater<32> queue;
  std::thread audio([&] {
    for (int i = 0; i < kObjects; ++i) {
      // A refused buffer stays in this pointer and is offered again. The loop leaves the pointer
      // empty, so nothing is destroyed on this thread.
      auto buffer = std::make_unique<Buffer>(shared);
      while (!queue.TryHandOver(buffer)) std::this_thread::yield();
    }
  });
  int collected = 0;
  while (collected < kObjects) collected += static_cast<int>(queue.Collect());
  audio.join();
  EXPECT_EQ(collected, kObjects);
  EXPECT_EQ(shared.destroyed.load(), kObjects);
  EXPECT_EQ(shared.elsewhere.load(), 0);
}

}  // namespace
