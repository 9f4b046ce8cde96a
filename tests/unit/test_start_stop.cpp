// Start and stop: failure paths of the start, and the order in which the
// stop frees the process-wide state.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "base/scratch_registry.h"
#include "bspline/quadrature.h"
#include "kit/linear_algebra_kit.h"

namespace {

// Both hooks stop the kernel, so a test begins without a kernel object or quadrature cache even
// when the one before it ended early on a fatal assertion.
class StartStop : public ::testing::Test {
 protected:
  void SetUp() override { vk_kernel_stop(); }
  void TearDown() override { vk_kernel_stop(); }
};

TEST_F(StartStop, StartBuildsQuadratureOrdersFourAndSix) {
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  ASSERT_EQ(vk_quadrature_cache_count(), 2);
  EXPECT_EQ(vk_quadrature_cache_order_at(0), 4);
  EXPECT_EQ(vk_quadrature_cache_order_at(1), 6);
  vk_kernel_stop();
  EXPECT_EQ(vk_quadrature_cache_count(), 0);
}

TEST_F(StartStop, FailedWarmUpAnalysisStillReleasesTheSolver) {
  // The release count below is an absolute number, so counts from earlier starts in this process
  // have to go first.
  vk_kit_reset_statistics();
  vk_kit_test_fail_next(VK_KIT_FAIL_ANALYSIS);
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_INIT_FAILED);
  EXPECT_EQ(vk_kernel, nullptr);
  // A failed warm-up leaves no quadrature cache, whereas a failed creation of the kernel object
  // leaves both orders in it.
  EXPECT_EQ(vk_quadrature_cache_count(), 0);
  EXPECT_EQ(vk_kit_statistics().releases, 1);
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_OK);  // the call may be repeated
}

TEST_F(StartStop, FailedWarmUpReleaseFailsTheStart) {
  vk_kit_test_fail_next(VK_KIT_FAIL_RELEASE);
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_INIT_FAILED);
  EXPECT_EQ(vk_kernel, nullptr);
}

TEST_F(StartStop, WarmUpAnalysesTheIndefiniteMatrix) {
  vk_kit_reset_statistics();
  EXPECT_EQ(vk_sparse_solver_warm_up(), VK_STATUS_OK);
  EXPECT_EQ(vk_kit_statistics().analyses, 1);
  // The analysis alone has to be matched by a release; no factorisation follows it here.
  EXPECT_EQ(vk_kit_statistics().factorisations, 0);
  EXPECT_EQ(vk_kit_statistics().releases, 1);
}

// The dense warm-up calls LAPACK itself: a fill's counts of band
// factorisations and a test's injected failures are not spent on it.
TEST_F(StartStop, DenseWarmUpLeavesTheKitsCountsAndInjectedFailuresAlone) {
  vk_kit_reset_statistics();
  vk_kit_test_fail_next(VK_KIT_FAIL_BAND_FACTORISATION | VK_KIT_FAIL_DENSE_FACTORISATION);
  EXPECT_EQ(vk_kit_dense_warm_up(), VK_KIT_OK);
  EXPECT_EQ(vk_kit_statistics().band_factorisations, 0);
  EXPECT_EQ(vk_kit_statistics().factorisations, 0);
  // 4.0 as a 1 by 1 matrix is valid input for both the Cholesky and the LU factorisation, so an
  // error can come only from the injection still pending for each.
  double band[2] = {4.0, 1.0};
  EXPECT_EQ(vk_kit_dpbtrf('L', 1, 0, band, 1), VK_KIT_ERROR_INJECTED);
  int pivot = 0;
  EXPECT_EQ(vk_kit_dgetrf(1, 1, band, 1, &pivot), VK_KIT_ERROR_INJECTED);
}

// A failed creation of the kernel object leaves the quadrature cache; the
// next start must rebuild it without leaking the old one (sanitizer build).
TEST_F(StartStop, KernelObjectAllocationFailureThenRestart) {
  vk_kernel_test_fail_next_creation();
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_NO_MEMORY);
  EXPECT_EQ(vk_kernel, nullptr);
  EXPECT_EQ(vk_quadrature_cache_count(), 2);
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  EXPECT_EQ(vk_quadrature_cache_count(), 2);
  // A fresh kernel object hands out 1 first: the failed start has used up no id.
  EXPECT_EQ(vk_kernel->next_id(), 1u);
}

TEST_F(StartStop, QuadratureAllocationFailureFailsTheStart) {
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(vk_kernel, nullptr);
  EXPECT_EQ(vk_kernel_start(), VK_STATUS_OK);
}

// The release functions take no argument and are registered as plain function pointers, so they
// log to a variable they can all reach.
std::vector<int> released;
void release_curve_scratch() { released.push_back(VK_SCRATCH_CURVE_CST); }
void release_basis_tables() { released.push_back(VK_SCRATCH_BASIS_TABLES); }
void release_derivatives() { released.push_back(VK_SCRATCH_BSURF_DERIVATIVES); }

TEST(ScratchRegistry, StopReleasesInSlotOrderEvenWithoutKernel) {
  ASSERT_TRUE(vk_register_scratch_release(VK_SCRATCH_BASIS_TABLES, release_basis_tables));
  ASSERT_TRUE(vk_register_scratch_release(VK_SCRATCH_BSURF_DERIVATIVES, release_derivatives));
  ASSERT_TRUE(vk_register_scratch_release(VK_SCRATCH_CURVE_CST, release_curve_scratch));
  // Registering the same function again succeeds but does not make it run twice: the expected list
  // holds the curve slot once.
  ASSERT_TRUE(vk_register_scratch_release(VK_SCRATCH_CURVE_CST, release_curve_scratch));
  EXPECT_FALSE(vk_register_scratch_release(VK_SCRATCH_SLOT_COUNT, release_curve_scratch));
  // Registration ran basis tables, derivatives, curve; the stop must run curve, derivatives, basis
  // tables, so the slot number decides and not the order of registration.
  released.clear();
  EXPECT_EQ(vk_kernel_stop(), VK_STATUS_OK);
  const std::vector<int> expected = {VK_SCRATCH_CURVE_CST, VK_SCRATCH_BSURF_DERIVATIVES,
                                     VK_SCRATCH_BASIS_TABLES};
  EXPECT_EQ(released, expected);
}

template <int I>
void release_nothing() {}

template <int... I>
int register_releases_of(std::integer_sequence<int, I...>) {
  int taken = 0;
  for (VK_SCRATCH_RELEASE_FN release : {&release_nothing<I>...})
    taken += vk_register_scratch_release(VK_SCRATCH_DEVIATION, release) ? 1 : 0;
  return taken;
}

TEST(ScratchRegistry, SlotTakesReleasesUpToItsSizeThenRefuses) {
  // The slot may already hold the deviation's own release.
  const int taken = register_releases_of(
      std::make_integer_sequence<int, VK_SCRATCH_RELEASES_PER_SLOT + 2>());
  // Of the size + 2 functions offered, an empty slot takes as many as its size, and a slot already
  // holding one release takes one fewer.
  EXPECT_GE(taken, VK_SCRATCH_RELEASES_PER_SLOT - 1);
  EXPECT_LE(taken, VK_SCRATCH_RELEASES_PER_SLOT);
  // -1 lies outside the sequence registered above, so this is a new function and its refusal comes
  // from the full slot.
  EXPECT_FALSE(vk_register_scratch_release(VK_SCRATCH_DEVIATION, release_nothing<-1>));
}

TEST(ScratchRegistryDeathTest, RegistrarRefusedEndsTheProcess) {
  // The statement runs in a child process, so its registrations do not reach the parent. Offering
  // as many functions as the slot has places fills it whatever it held before.
  EXPECT_DEATH(
      {
        register_releases_of(std::make_integer_sequence<int, VK_SCRATCH_RELEASES_PER_SLOT>());
        VK_SCRATCH_RELEASE_REGISTRAR registrar(VK_SCRATCH_DEVIATION, release_nothing<-2>);
      },
      "slot full");
}

}  // namespace
