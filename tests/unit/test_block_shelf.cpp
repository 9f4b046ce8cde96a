// The shelf of freed aligned blocks: best fit among what it holds, a new
// block when nothing fits or a test has a failure armed, and the arrays
// that take their blocks from it behaving as arrays with blocks of their
// own.
#include "base/block_shelf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "base/aligned_storage.h"
#include "base/allocation_seam.h"
#include "base/dynamic_array.h"

namespace {

TEST(BlockShelf, TakesTheSmallestShelvedBlockThatFits) {
  VK_BLOCK_SHELF_s shelf;
  std::uint64_t got = 0;
  void* large = shelf.take(256, &got);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(got, 256u);
  void* small = shelf.take(64, &got);
  void* middle = shelf.take(128, &got);
  shelf.give(large, 256);
  shelf.give(small, 64);
  shelf.give(middle, 128);
  EXPECT_EQ(shelf.count, 3);

  struct Case {
    std::uint64_t asked;
    void* block;
    std::uint64_t got;
  };
  const Case cases[] = {{100, middle, 128}, {1, small, 64}, {200, large, 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(shelf.take(c.asked, &got), c.block) << c.asked;
    EXPECT_EQ(got, c.got) << c.asked;
  }
  EXPECT_EQ(shelf.count, 0);
  vk_aligned_free(large);
  vk_aligned_free(small);
  vk_aligned_free(middle);
}

TEST(BlockShelf, TakesANewBlockWhenNothingFitsOrAFailureIsArmed) {
  VK_BLOCK_SHELF_s shelf;
  std::uint64_t got = 0;
  void* block = shelf.take(64, &got);
  shelf.give(block, 64);
  void* larger = shelf.take(65, &got);
  EXPECT_NE(larger, block);
  EXPECT_EQ(got, 65u);
  EXPECT_EQ(shelf.count, 1);
  // The armed countdown must meet the allocation it would meet without
  // the shelf.
  vk_test_fail_allocation(1);
  EXPECT_EQ(shelf.take(8, &got), nullptr);
  vk_test_fail_allocation(0);
  EXPECT_EQ(shelf.count, 1);
  shelf.give(larger, 65);
  shelf.release();
  EXPECT_EQ(shelf.count, 0);
}

TEST(BlockShelf, FullShelfFreesWhatItIsGiven) {
  VK_BLOCK_SHELF_s shelf;
  std::uint64_t got = 0;
  for (int i = 0; i < VK_BLOCK_SHELF_s::kSlots; ++i) shelf.give(shelf.take(16, &got), 16);
  // Shelved blocks serve these takes one after another.
  void* blocks[VK_BLOCK_SHELF_s::kSlots + 1];
  for (void*& b : blocks) b = shelf.take(16, &got);
  EXPECT_EQ(shelf.count, 0);
  for (void* b : blocks) shelf.give(b, 16);
  EXPECT_EQ(shelf.count, VK_BLOCK_SHELF_s::kSlots);
  shelf.release();
}

// An array on a shelf sizes itself by what it asked for, whatever block it
// got: the capacity after a reserve is what a new array would have.
TEST(BlockShelf, ArraysOnAShelfKeepTheCapacitiesTheyAskFor) {
  VK_BLOCK_SHELF_s shelf;
  {
    VK_Dynamic_Max_Size_Array_t<double> big;
    big.shelf = &shelf;
    ASSERT_TRUE(big.reserve(100));
  }
  EXPECT_EQ(shelf.count, 1);
  VK_Dynamic_Max_Size_Array_t<double> small;
  small.shelf = &shelf;
  ASSERT_TRUE(small.reserve(10));
  EXPECT_EQ(shelf.count, 0);
  EXPECT_EQ(small.capacity, 10);
  EXPECT_EQ(small.room, 100);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(small.append(1.0 * i), i);
  EXPECT_EQ(small.append(10.0), -1);

  VK_Dynamic_Array_t<double> grown(4);
  grown.shelf = &shelf;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(grown.append(1.0 * i), i);
  EXPECT_EQ(grown.capacity, 16);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(grown[i], 1.0 * i);
  small.release();
  grown.release();
  shelf.release();
}

TEST(BlockShelf, GrownArrayGivesBackTheWholeBlockItGot) {
  VK_BLOCK_SHELF_s shelf;
  std::uint64_t got = 0;
  void* block = shelf.take(100 * sizeof(double), &got);
  shelf.give(block, got);
  {
    VK_Dynamic_Array_t<double> grown(4);
    grown.shelf = &shelf;
    EXPECT_EQ(grown.append(1.0), 0);
    EXPECT_EQ(grown.data, static_cast<double*>(block));
    EXPECT_EQ(grown.capacity, 4);
    EXPECT_EQ(grown.room, 100);
  }
  ASSERT_EQ(shelf.count, 1);
  EXPECT_EQ(shelf.take(100 * sizeof(double), &got), block);
  EXPECT_EQ(got, 100 * sizeof(double));
  shelf.give(block, got);
  shelf.release();
}

TEST(BlockShelf, MovedArrayGivesItsBlockBackToItsShelf) {
  VK_BLOCK_SHELF_s shelf;
  VK_Dynamic_Array_t<double> source(4);
  source.shelf = &shelf;
  ASSERT_EQ(source.append(1.0), 0);
  double* block = source.data;
  {
    VK_Dynamic_Array_t<double> constructed(std::move(source));
    EXPECT_EQ(constructed.shelf, &shelf);
    EXPECT_EQ(constructed.data, block);
    EXPECT_EQ(constructed[0], 1.0);
  }
  ASSERT_EQ(shelf.count, 1);
  EXPECT_EQ(shelf.slots[0].block, block);

  VK_Dynamic_Array_t<double> again(4);
  again.shelf = &shelf;
  ASSERT_EQ(again.append(2.0), 0);
  EXPECT_EQ(again.data, block);
  {
    VK_Dynamic_Array_t<double> assigned;
    assigned = std::move(again);
    EXPECT_EQ(assigned.shelf, &shelf);
    EXPECT_EQ(assigned[0], 2.0);
  }
  ASSERT_EQ(shelf.count, 1);
  EXPECT_EQ(shelf.slots[0].block, block);
  shelf.release();
}

}  // namespace
