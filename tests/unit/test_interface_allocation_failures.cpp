// Allocation failures walked through whole solves as a caller makes them:
// the k-th allocation of any sort fails, the call it lands in answers
// VK_STATUS_NO_MEMORY, nothing is left alive after the stop, a plain
// surface or curve whose solve failed keeps answering
// VK_STATUS_SOLVE_FAILED until it is edited, and the same objects made
// afresh solve.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/allocation_seam.h"
#include "pelkor/pelkor_kernel.h"
#include "solve_sequences.h"
#include "surface_records.h"

namespace pelkor_test {
namespace {

// The sweep's plan for one solve: every k up to the sequence's count when
// samples is 0, else that many k spread evenly over it.
struct SweepRow {
  const char* sequence;
  int samples;
};

const SolveSequence& sequence_named(const char* name) {
  for (const SolveSequence& s : solve_sequences())
    if (std::string(name) == s.name) return s;
  ADD_FAILURE() << "no sequence " << name;
  return solve_sequences().front();
}

// Allocations one unarmed run of the sequence makes on a fresh kernel.
std::int64_t allocations_of(const SolveSequence& sequence) {
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  const std::int64_t before = vk_test_allocation_count();
  const SequenceRun run = sequence.run();
  const std::int64_t count = vk_test_allocation_count() - before;
  VK_terminate_kernel();
  EXPECT_EQ(run.status, VK_STATUS_OK);
  return count;
}

// An edit that makes a remembered failure go: one more point on the
// tilted plane, inside the domain of both the surface and the curve.
int edit(int owner) { return add_plane_point(owner, 0.75, 0.0); }

// What one armed run left: how it ended and whether the seam fired.
struct ArmedRun {
  SequenceRun run;
  bool fired = false;
  bool remembered = false;  // the object answered VK_STATUS_SOLVE_FAILED afterwards
};

// Starts the kernel, fails the k-th allocation of the sequence, checks the
// failed object and a fresh one disarmed, and stops: the live blocks end
// where they started.
ArmedRun sweep_one(const SolveSequence& sequence, int k) {
  const std::int64_t live_before = vk_test_live_blocks();
  ArmedRun armed;
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  vk_test_fail_allocation(k, VK_ALLOCATIONS_ALL);
  armed.run = sequence.run();
  armed.fired = vk_test_allocation_countdown() == 0;
  vk_test_fail_allocation(0);

  const SequenceRun& run = armed.run;
  if (run.status != VK_STATUS_OK) {
    EXPECT_TRUE(armed.fired);
    EXPECT_EQ(run.status, VK_STATUS_NO_MEMORY) << run.failed_call;
    if (run.solve_failed && sequence.remembers_failure) {
      armed.remembered = VK_generate_solution(run.owner) == VK_STATUS_SOLVE_FAILED;
      EXPECT_TRUE(armed.remembered);
      EXPECT_EQ(VK_generate_solution(run.owner), VK_STATUS_SOLVE_FAILED);
      EXPECT_EQ(edit(run.owner), VK_STATUS_OK);
      EXPECT_EQ(VK_generate_solution(run.owner), VK_STATUS_OK);
    }
  }
  const SequenceRun fresh = sequence.run();
  EXPECT_EQ(fresh.status, VK_STATUS_OK) << fresh.failed_call;
  VK_terminate_kernel();
  EXPECT_EQ(vk_test_live_blocks(), live_before);
  return armed;
}

class InterfaceAllocationFailures : public ::testing::TestWithParam<SweepRow> {
 protected:
  // One unarmed round first, so that what the process keeps for good (the
  // sequences' records, the solver's first-use tables) is not taken for a
  // leak.
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
    for (const SolveSequence& s : solve_sequences()) s.run();
    VK_terminate_kernel();
  }
  void TearDown() override {
    vk_test_fail_allocation(0);
    VK_terminate_kernel();
  }
};

TEST_P(InterfaceAllocationFailures, EveryFailedAllocationAnswersNoMemoryAndLeavesNothing) {
  const SweepRow& row = GetParam();
  const SolveSequence& sequence = sequence_named(row.sequence);
  const std::int64_t count = allocations_of(sequence);
  ASSERT_GT(count, 0);
  const std::int64_t stride =
      row.samples == 0 || count <= row.samples ? 1 : count / row.samples;
  int failures = 0;
  int remembered = 0;
  for (std::int64_t k = 1; k <= count; k += stride) {
    SCOPED_TRACE("k = " + std::to_string(k) + " of " + std::to_string(count));
    const ArmedRun armed = sweep_one(sequence, static_cast<int>(k));
    EXPECT_TRUE(armed.fired);
    if (armed.run.status != VK_STATUS_OK) ++failures;
    if (armed.remembered) ++remembered;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0);
  if (sequence.remembers_failure) {
    EXPECT_GT(remembered, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Solves, InterfaceAllocationFailures,
                         ::testing::Values(SweepRow{"plain", 0}, SweepRow{"curve", 0},
                                           SweepRow{"advanced", 200},
                                           SweepRow{"flattening", 200}),
                         [](const ::testing::TestParamInfo<SweepRow>& row_info) {
                           return std::string(row_info.param.sequence);
                         });

}  // namespace
}  // namespace pelkor_test
