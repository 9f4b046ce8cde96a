// The allocation seam of the internal library: each sort of allocation
// fails where the countdown arms it and only there, the byte ceiling
// refuses what would pass it, and the live blocks go back to where they
// were once freed.  Every armed stretch below makes only the allocation it
// tests, so that nothing of the test framework meets an armed seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/aligned_storage.h"
#include "base/allocation_seam.h"
#include "kit/linear_algebra_kit.h"

namespace {

// Where the allocations below go, so that none is optimised away.
void* volatile g_sink = nullptr;

// Bytes each attempt asks for: small enough for any ceiling set above the
// live bytes plus kRoom.
constexpr std::size_t kSmall = 64;
constexpr std::uint64_t kRoom = 4096;
// An allocation no ceiling of kRoom lets through.
constexpr std::size_t kLarge = 1u << 20;

enum class Attempt { kAligned, kObject, kNothrowObject, kContainer, kKitAnalysis };

struct AttemptRow {
  const char* name;
  Attempt attempt;
  unsigned sort;     // the seam's sort this attempt belongs to
  unsigned reached;  // every sort that can fail it: the kit makes objects first
};

const AttemptRow kAttempts[] = {
    {"aligned block", Attempt::kAligned, VK_ALLOCATIONS_ALIGNED, VK_ALLOCATIONS_ALIGNED},
    {"object", Attempt::kObject, VK_ALLOCATIONS_OBJECTS, VK_ALLOCATIONS_OBJECTS},
    {"nothrow object", Attempt::kNothrowObject, VK_ALLOCATIONS_OBJECTS, VK_ALLOCATIONS_OBJECTS},
    {"standard container", Attempt::kContainer, VK_ALLOCATIONS_OBJECTS, VK_ALLOCATIONS_OBJECTS},
    {"kit analysis", Attempt::kKitAnalysis, VK_ALLOCATIONS_KIT,
     VK_ALLOCATIONS_KIT | VK_ALLOCATIONS_OBJECTS},
};

// Makes one allocation of the attempt's sort and frees it again: true when
// it failed, as that sort fails (null, std::bad_alloc, the kit's memory
// error).
bool attempt_fails(Attempt attempt, std::size_t bytes = kSmall) {
  switch (attempt) {
    case Attempt::kAligned: {
      void* block = vk_aligned_alloc(bytes);
      g_sink = block;
      vk_aligned_free(block);
      return block == nullptr;
    }
    case Attempt::kObject:
      try {
        void* block = ::operator new(bytes);
        g_sink = block;
        ::operator delete(block);
        return false;
      } catch (const std::bad_alloc&) {
        return true;
      }
    case Attempt::kNothrowObject: {
      void* block = ::operator new(bytes, std::nothrow);
      g_sink = block;
      ::operator delete(block);
      return block == nullptr;
    }
    case Attempt::kContainer:
      try {
        std::vector<char> v;
        v.reserve(bytes);
        g_sink = v.data();
        return false;
      } catch (const std::bad_alloc&) {
        return true;
      }
    case Attempt::kKitAnalysis: {
      // The 1 x 1 matrix (1).
      static const int row_starts[2] = {1, 2};
      static const int columns[1] = {1};
      static const double values[1] = {1.0};
      const VK_KIT_CSR_s matrix{1, row_starts, columns, values};
      VK_KIT_SPARSE_s handle;
      const int result =
          vk_kit_sparse_analyse(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, matrix);
      vk_kit_sparse_release(&handle);
      return result == VK_KIT_ERROR_MEMORY;
    }
  }
  return false;
}

struct ArmedSortRow {
  const char* name;
  unsigned sorts;
};

TEST(AllocationSeam, ArmedSortsFailTheirNextAllocationAndNoOther) {
  const ArmedSortRow armed[] = {{"aligned", VK_ALLOCATIONS_ALIGNED},
                                {"objects", VK_ALLOCATIONS_OBJECTS},
                                {"kit", VK_ALLOCATIONS_KIT},
                                {"all", VK_ALLOCATIONS_ALL}};
  for (const ArmedSortRow& a : armed) {
    for (const AttemptRow& row : kAttempts) {
      SCOPED_TRACE(std::string(a.name) + " armed, " + row.name);
      const bool expected = (a.sorts & row.reached) != 0;
      vk_test_fail_allocation(1, a.sorts);
      const bool failed = attempt_fails(row.attempt);
      const int left = vk_test_allocation_countdown();
      vk_test_fail_allocation(0);
      EXPECT_EQ(failed, expected);
      EXPECT_EQ(left, expected ? 0 : 1);
    }
  }
}

TEST(AllocationSeam, CountdownPassesTheAllocationsBeforeItsOwn) {
  constexpr int kCountdown = 3;
  for (const AttemptRow& row : kAttempts) {
    SCOPED_TRACE(row.name);
    bool failed[kCountdown + 1] = {};
    vk_test_fail_allocation(kCountdown, row.sort);
    for (bool& f : failed) f = attempt_fails(row.attempt);
    vk_test_fail_allocation(0);
    for (int k = 0; k <= kCountdown; ++k) EXPECT_EQ(failed[k], k == kCountdown - 1) << k + 1;
  }
}

TEST(AllocationSeam, EveryAllocationCountsFailedOnesIncluded) {
  for (const AttemptRow& row : kAttempts) {
    if (row.attempt == Attempt::kKitAnalysis) continue;  // the kit allocates objects as well
    SCOPED_TRACE(row.name);
    const std::int64_t before = vk_test_allocation_count();
    vk_test_fail_allocation(1, row.sort);
    const bool failed = attempt_fails(row.attempt);
    const bool passed = !attempt_fails(row.attempt);
    vk_test_fail_allocation(0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(passed);
    EXPECT_EQ(vk_test_allocation_count() - before, 2);
  }
}

TEST(AllocationSeam, CeilingRefusesWhatWouldPassItUntilRemoved) {
  for (const AttemptRow& row : kAttempts) {
    if (row.attempt == Attempt::kKitAnalysis) continue;  // the kit asks for no bytes
    SCOPED_TRACE(row.name);
    vk_test_set_allocation_ceiling(static_cast<std::uint64_t>(vk_test_live_bytes()) + kRoom);
    const bool small_failed = attempt_fails(row.attempt, kSmall);
    const bool large_failed = attempt_fails(row.attempt, kLarge);
    vk_test_set_allocation_ceiling(0);
    const bool large_failed_after = attempt_fails(row.attempt, kLarge);
    EXPECT_FALSE(small_failed);
    EXPECT_TRUE(large_failed);
    EXPECT_FALSE(large_failed_after);
  }
}

TEST(AllocationSeam, LiveBlocksReturnToTheirBaselineOnceFreed) {
  const std::int64_t blocks = vk_test_live_blocks();
  const std::int64_t bytes = vk_test_live_bytes();
  void* aligned = vk_aligned_alloc(kSmall);
  void* object = ::operator new(kSmall);
  void* nothrow_object = ::operator new(kSmall, std::nothrow);
  const std::int64_t blocks_alive = vk_test_live_blocks();
  const std::int64_t bytes_alive = vk_test_live_bytes();
  vk_test_fail_allocation(1, VK_ALLOCATIONS_ALL);
  void* refused = vk_aligned_alloc(kSmall);
  vk_test_fail_allocation(0);
  const std::int64_t blocks_after_refusal = vk_test_live_blocks();
  vk_aligned_free(aligned);
  ::operator delete(object);
  ::operator delete(nothrow_object);
  EXPECT_EQ(blocks_alive - blocks, 3);
  EXPECT_GE(bytes_alive - bytes, static_cast<std::int64_t>(3 * kSmall));
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(blocks_after_refusal, blocks_alive);
  EXPECT_EQ(vk_test_live_blocks(), blocks);
  EXPECT_EQ(vk_test_live_bytes(), bytes);
}

}  // namespace
