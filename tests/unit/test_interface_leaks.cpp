// A stop frees everything a session made: after a plain, an advanced, a
// flattening and a curve solve, and the kernel stopped, the blocks alive
// are those alive before the start.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/allocation_seam.h"
#include "pelkor/pelkor_kernel.h"
#include "solve_sequences.h"

namespace pelkor_test {
namespace {

TEST(InterfaceLeaks, StopAfterEverySortOfSolveLeavesNoBlockAlive) {
  VK_terminate_kernel();
  // The sequences' records are built on their first run and kept.
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  for (const SolveSequence& s : solve_sequences()) s.run();
  VK_terminate_kernel();

  SequenceRun runs[4];
  const std::int64_t blocks = vk_test_live_blocks();
  const std::int64_t bytes = vk_test_live_bytes();
  const int started = VK_initialize_kernel();
  int k = 0;
  for (const SolveSequence& s : solve_sequences()) runs[k++] = s.run();
  VK_terminate_kernel();
  const std::int64_t blocks_after = vk_test_live_blocks();
  const std::int64_t bytes_after = vk_test_live_bytes();

  ASSERT_EQ(started, VK_STATUS_OK);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(runs[i].status, VK_STATUS_OK)
        << solve_sequences()[static_cast<std::size_t>(i)].name << ": " << runs[i].failed_call;
  }
  EXPECT_EQ(blocks_after, blocks);
  EXPECT_EQ(bytes_after, bytes);
}

}  // namespace
}  // namespace pelkor_test
