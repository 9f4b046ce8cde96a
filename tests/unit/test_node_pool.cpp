// The node pool of containers refilled on every call: cleared nodes serve
// the next inserts, other sizes go straight to the heap, and a release
// empties the free list.
#include "base/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace pelkor_test {
namespace {

struct TestPool {
  static VK_NODE_POOL_s pool;
};
VK_NODE_POOL_s TestPool::pool;

using PooledSet = std::set<int, std::less<int>, VK_NODE_POOL_ALLOCATOR_t<int, TestPool>>;

std::vector<const int*> addresses(const PooledSet& set) {
  std::vector<const int*> out;
  for (const int& value : set) out.push_back(&value);
  return out;
}

TEST(NodePool, ARefilledSetTakesItsNodesFromTheFreeList) {
  PooledSet keys;
  for (int i = 0; i < 50; ++i) keys.insert(i);
  const std::vector<const int*> first = addresses(keys);
  keys.clear();
  ASSERT_NE(TestPool::pool.free, nullptr);
  // Inserted in the reverse order, every node comes back off the list.
  for (int i = 49; i >= 0; --i) keys.insert(i);
  std::vector<const int*> again = addresses(keys);
  std::vector<const int*> before = first;
  std::sort(again.begin(), again.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(again, before);
  EXPECT_EQ(TestPool::pool.free, nullptr);
  keys.clear();
  TestPool::pool.release();
  EXPECT_EQ(TestPool::pool.free, nullptr);
}

TEST(NodePool, OtherSizesPassStraightToTheHeap) {
  VK_NODE_POOL_s pool;
  void* block = pool.take(32);
  EXPECT_EQ(pool.block_size, 32u);
  void* other = pool.take(64);
  pool.give_back(other, 64);
  EXPECT_EQ(pool.free, nullptr);
  pool.give_back(block, 32);
  EXPECT_EQ(static_cast<void*>(pool.free), block);
  EXPECT_EQ(pool.take(32), block);
  pool.give_back(block, 32);
  pool.release();
  EXPECT_EQ(pool.free, nullptr);
}

}  // namespace
}  // namespace pelkor_test
