/*
 * Checks where the hot heap puts objects: side by side on whole 64-byte lines, with freed room
 * going to the next object of the same size. Objects are made and deleted through ordinary new and
 * delete, which they inherit from HotHeapObject. Address comparisons stand for the layout, so the
 * tests that rely on it are skipped when the heap declines small objects.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/hot_heap.h"

namespace {

using kd::HotHeap;

bool Sanitized() { return !HotHeap::Takes(64, 64); }

struct Base : kd::HotHeapObject {
  virtual ~Base() = default;
  uint8_t tag = 0;
};

// Three lines, and aligned to one, as the module objects are.
struct alignas(64) Wide : Base {
  // These bytes alone pass two lines of 64, so with the base's members the aligned size is 192.
  std::byte bytes[150] = {};
};

struct Large : Base {
  // One byte past the limit, whatever the base adds.
  std::byte bytes[HotHeap::kLargest + 1] = {};
};

std::uintptr_t Address(const void* object) { return reinterpret_cast<std::uintptr_t>(object); }

TEST(HotHeap, PacksObjectsMadeInTurnIntoWholeLinesSideBySide) {
  if (Sanitized()) GTEST_SKIP() << "sanitized builds take every object from the common heap";
  std::vector<std::unique_ptr<Base>> objects;
  for (int n = 0; n < 64; ++n) {
    objects.push_back(std::make_unique<Base>());
    objects.push_back(std::make_unique<Wide>());
  }
  int adjacent = 0;
  for (size_t n = 0; n < objects.size(); ++n) {
    EXPECT_EQ(Address(objects[n].get()) % 64, 0u);
    // Odd places hold a Wide after a one-line Base, so the step is 64; even ones follow a Wide, so
    // it is 192. The 128 objects give 127 steps, and the limit below allows seven breaks.
    if (n > 0) adjacent += Address(objects[n].get()) - Address(objects[n - 1].get()) == (n % 2 ? 64u : 192u);
  }
  // Only a new chunk (or another test's room reused) breaks the run.
  EXPECT_GE(adjacent, 120);
}

TEST(HotHeap, RoomFreedServesTheNextObjectOfItsSizeOnly) {
  if (Sanitized()) GTEST_SKIP() << "sanitized builds take every object from the common heap";
  auto wide = std::make_unique<Wide>();
  const std::uintptr_t room = Address(wide.get());
  // Freed through its base, whose delete learns the size of the whole object.
  std::unique_ptr<Base> asBase = std::move(wide);
  asBase.reset();
  const auto small = std::make_unique<Base>();
  // The freed room is three lines wide and must not be cut up for a one-line object.
  EXPECT_NE(Address(small.get()), room);
  const auto again = std::make_unique<Wide>();
  EXPECT_EQ(Address(again.get()), room);
  // Fills the reused room to show that it does not overlap the small object.
  std::memset(again->bytes, 0xA5, sizeof again->bytes);
  EXPECT_EQ(small->tag, 0);
}

TEST(HotHeap, LargeObjectsAndThreadsAreServed) {
  const auto large = std::make_unique<Large>();
  EXPECT_FALSE(HotHeap::Takes(sizeof(Large), alignof(Large)));
  // Writes the last byte to show that an object too large for the hot heap still gets its full
  // size.
  large->bytes[HotHeap::kLargest] = std::byte{1};

  std::vector<std::thread> threads;
  std::vector<std::vector<std::unique_ptr<Base>>> made(4);
  for (auto& objects : made) {
    threads.emplace_back([&objects] {
      for (int n = 0; n < 2000; ++n) {
        objects.push_back(n % 3 ? std::make_unique<Base>() : std::make_unique<Wide>());
        objects.back()->tag = static_cast<uint8_t>(n);
        // Frees among the allocations, so that room is reused while other threads allocate. Before
        // the erase at n the vector holds n + 1 - n / 5 objects, which is more than n / 10, so the
        // index is valid even at n = 0.
        if (n % 5 == 0) objects.erase(objects.begin() + n / 10);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::uintptr_t> addresses;
  for (const auto& objects : made) {
    for (const auto& object : objects) addresses.push_back(Address(object.get()));
  }
  // Once sorted, two live objects given the same room would be neighbours with equal addresses.
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());
}

}  // namespace
