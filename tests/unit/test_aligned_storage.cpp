// Padded sizes, carved blocks and grow-only buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "base/aligned_storage.h"

namespace {

// Results are element counts whose byte size is a multiple of 16, and a size that rounds to 2048
// bytes gets 16 more. 255 x 8 is 2040 bytes, rounds to 2048, becomes 2064 and so gives 258; 254 x
// 8 is 2032, already a multiple of 16, and stays.
TEST(AlignedStorage, PaddedSizes) {
  struct Case {
    std::int64_t count, element, expected;
  };
  const Case cases[] = {{256, 8, 258}, {255, 8, 258}, {254, 8, 254}, {3, 8, 4},
                        {0, 8, 0},     {2048, 1, 2064}, {17, 1, 32}, {16, 1, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(vk_padded_size(c.count, c.element), c.expected) << c.count << " x " << c.element;
}

TEST(AlignedStorage, ArraysAreCarvedFromOneAlignedBlock) {
  const std::int64_t sizes[] = {24, 24, 24};
  void* pointers[3];
  void* block = vk_alloc_aligned_arrays(3, sizes, pointers);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block, pointers[0]);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  // Each 24-byte array starts on the next multiple of 16, so the offsets are 0, 32 and 64. The
  // last one gets no tail padding, which makes the total 64 + 24 = 88.
  EXPECT_EQ(static_cast<char*>(pointers[1]) - static_cast<char*>(block), 32);
  EXPECT_EQ(static_cast<char*>(pointers[2]) - static_cast<char*>(block), 64);
  EXPECT_EQ(vk_aligned_arrays_total(3, sizes), 88);
  std::memset(block, 0, 88);  // the whole block is usable (sanitizer build)
  vk_aligned_free(block);
}

TEST(AlignedStorage, EmptyAndOverflowingTotalsAllocateNothing) {
  // Non-null to start with, so the null checks below show that the call itself cleared both
  // entries.
  void* pointers[2] = {&pointers, &pointers};
  const std::int64_t empty[] = {0, 0};
  EXPECT_EQ(vk_alloc_aligned_arrays(2, empty, pointers), nullptr);
  EXPECT_EQ(pointers[0], nullptr);
  EXPECT_EQ(pointers[1], nullptr);
  // Seven past a multiple of 16, so rounding up already leaves the 64-bit range for one array,
  // before two are summed.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 8;
  const std::int64_t overflowing[] = {huge, huge};
  EXPECT_EQ(vk_aligned_arrays_total(2, overflowing), -1);
  EXPECT_EQ(vk_padded_size(huge, 1), -1);
  EXPECT_EQ(vk_alloc_aligned_arrays(2, overflowing, pointers), nullptr);
  const std::int64_t negative[] = {-16};
  EXPECT_EQ(vk_alloc_aligned_arrays(1, negative, pointers), nullptr);
}

TEST(AlignedStorage, GrowKeepsContentsAndNeverShrinks) {
  std::uint64_t capacity = 0;
  void* buffer = nullptr;
  ASSERT_TRUE(vk_grow_aligned_buffer(16, &capacity, &buffer));
  // The second double fills bytes 8 to 15, the end of the first buffer, so its survival shows that
  // the old contents were copied in full.
  static_cast<double*>(buffer)[1] = 2.5;
  void* before = buffer;
  EXPECT_TRUE(vk_grow_aligned_buffer(8, &capacity, &buffer));
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(capacity, 16u);
  ASSERT_TRUE(vk_grow_aligned_buffer(4096, &capacity, &buffer));
  EXPECT_EQ(capacity, 4096u);
  EXPECT_EQ(static_cast<double*>(buffer)[1], 2.5);
  vk_aligned_free(buffer);
}

TEST(AlignedStorage, FailedGrowthKeepsTheOldBuffer) {
  VK_SCRATCH_BUFFER_s scratch;
  ASSERT_TRUE(vk_scratch_reserve(&scratch, 32));
  void* before = scratch.data;
  vk_aligned_test_fail_allocation(1);
  // 64 exceeds the capacity of 32, so this call has to allocate and meets the armed failure.
  EXPECT_FALSE(vk_scratch_reserve(&scratch, 64));
  EXPECT_EQ(scratch.data, before);
  EXPECT_EQ(scratch.capacity, 32u);
  EXPECT_TRUE(vk_scratch_reserve(&scratch, 64));  // the seam fires once
  vk_scratch_free(&scratch);
  EXPECT_EQ(scratch.data, nullptr);
  EXPECT_EQ(scratch.capacity, 0u);
}

}  // namespace
