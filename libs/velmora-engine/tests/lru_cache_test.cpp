/*
 * Checks a least-recently-used cache bounded by entry count and by total weight, the two
 * constructor arguments. Each test fills its own cache and then reads the outcome through
 * contains, size and bytes.
 */
#include "lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora_engine {
namespace {

using Cache = LruCache<int, std::string>;

TEST(LruCache, ReadingAnEntrySavesItFromCountEviction) {
  Cache cache(3, 1000);
  cache.put(1, "a", 1);
  cache.put(2, "b", 1);
  cache.put(3, "c", 1);
  ASSERT_NE(cache.get(1), nullptr);
  EXPECT_EQ(*cache.get(1), "a");
  EXPECT_EQ(cache.get(9), nullptr);

  cache.put(4, "d", 1);  // 2 is now the least recently used
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(1));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(4));
}

TEST(LruCache, EvictsByBytesUntilBothBoundsHold) {
  Cache cache(10, 100);
  cache.put(1, "a", 40);
  cache.put(2, "b", 40);
  // Without this read 1 would be the older entry and would go instead of 2.
  cache.get(1);
  cache.put(3, "c", 40);  // 120 bytes: the least recently used (2) goes
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(1));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_EQ(cache.bytes(), 80u);

  // Dropping one entry still leaves 40 + 100 = 140, so both must go.
  cache.put(4, "d", 100);  // alone it fills the cache
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(4));
  EXPECT_EQ(cache.bytes(), 100u);

  cache.put(5, "e", 101);  // heavier than the whole cache: kept by nobody
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(LruCache, PuttingAnExistingKeyReplacesItsValueAndWeight) {
  Cache cache(2, 100);
  cache.put(1, "a", 30);
  cache.put(2, "b", 30);
  // The old weight is taken off first: 30 + 60 = 90, not 120.
  cache.put(1, "A", 60);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 90u);
  EXPECT_EQ(*cache.get(1), "A");
  // The weights would total exactly 100, which fits; the count bound of 2 forces the eviction.
  cache.put(3, "c", 10);  // 1 was refreshed by the put, so 2 goes
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(1));
}

TEST(LruCache, RemoveIfDropsMatchingEntriesAndTheirBytes) {
  Cache cache(10, 1000);
  for (int i = 0; i < 6; ++i) cache.put(i, std::to_string(i), 10);
  // Keys 1, 3 and 5 stay, at 10 bytes each.
  cache.remove_if([](int key) { return key % 2 == 0; });
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.bytes(), 30u);
  EXPECT_FALSE(cache.contains(0));
  EXPECT_TRUE(cache.contains(5));
}

}  // namespace
}  // namespace velmora_engine
