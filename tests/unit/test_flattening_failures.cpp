// Failures inside the flattening strategy's solution of SADDLE(3): an
// allocation or a kit phase that fails ends the solution with a code and
// the failed state, leaves the constraints as the caller made them, and
// the same surface solves once the failure is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "init_para_fixtures.h"
#include "kit/linear_algebra_kit.h"
#include "saddle_scene.h"

namespace pelkor_test {
namespace {

using FlatteningFailures = CurveTest;

// The surface's constraints and their ids, to compare before and after.
struct ConstraintSnapshot {
  std::vector<const VK_CST_c*> csts;
  std::vector<std::uint32_t> ids;

  explicit ConstraintSnapshot(const VS_VSURF_INIT_PARA_c& surface) {
    for (const VK_CST_c* cst : surface.csts) {
      csts.push_back(cst);
      ids.push_back(cst->id());
    }
  }
  bool operator==(const ConstraintSnapshot& other) const {
    return csts == other.csts && ids == other.ids;
  }
};

// A fresh KS surface holding SADDLE(3), not solved yet.
VS_VSURF_INIT_PARA_c* saddle3_surface(std::vector<int>* ids) {
  const VK_VSURF_SETTINGS_s settings = ks_settings();
  VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
  if (surface == nullptr) return nullptr;
  EXPECT_EQ(add_saddle(vk_id_to_int(surface->id()), 3, ids), VK_STATUS_OK);
  return surface;
}

// The failed solution's aftermath: a code, the failed state, the
// constraints untouched; then the surface solves with nothing failing.
void expect_failure_recovers(VS_VSURF_INIT_PARA_c* surface, const ConstraintSnapshot& before,
                             int status, const std::vector<int>& curve_ids) {
  const int surf = vk_id_to_int(surface->id());
  if (status != VK_STATUS_OK) {
    EXPECT_EQ(surface->state, VK_STATE_FAILED);
    EXPECT_TRUE(ConstraintSnapshot(*surface) == before);
    for (const int id : curve_ids) {
      double interval[2] = {-1.0, -1.0};
      EXPECT_EQ(VK_get_interval_from_curve_cst(id, interval), VK_STATUS_OK);
      EXPECT_EQ(interval[0], 0.0);
      EXPECT_EQ(interval[1], 1.0);
    }
  }
  EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  EXPECT_TRUE(ConstraintSnapshot(*surface) == before);
}

// The number of aligned allocations one solution of SADDLE(3) makes.
int allocations_of_one_solution() {
  std::vector<int> ids;
  VS_VSURF_INIT_PARA_c* surface = saddle3_surface(&ids);
  if (surface == nullptr) return 0;
  constexpr int kFar = 1 << 30;
  vk_aligned_test_fail_allocation(kFar);
  EXPECT_EQ(VK_generate_solution(vk_id_to_int(surface->id())), VK_STATUS_OK);
  const int left = vk_aligned_test_countdown();
  vk_aligned_test_fail_allocation(0);
  return kFar - left;
}

TEST_F(FlatteningFailures, EveryFailedAllocationAnswersItsCodeAndTheSurfaceSolvesAfterwards) {
  const int count = allocations_of_one_solution();
  ASSERT_GT(count, 0);
  // Every allocation would cost a solution each (some 1,600 of them): a
  // stride spreads about 60 failures over the whole solution instead.
  constexpr int kSamples = 60;
  const int stride = count / kSamples > 1 ? count / kSamples : 1;
  int failures = 0;
  for (int countdown = 1; countdown <= count; countdown += stride) {
    SCOPED_TRACE(countdown);
    std::vector<int> ids;
    VS_VSURF_INIT_PARA_c* surface = saddle3_surface(&ids);
    ASSERT_NE(surface, nullptr);
    const ConstraintSnapshot before(*surface);
    vk_aligned_test_fail_allocation(countdown);
    const int status = VK_generate_solution(vk_id_to_int(surface->id()));
    const bool fired = vk_aligned_test_countdown() == 0;
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_OK) {
      EXPECT_TRUE(fired);
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY);
      ++failures;
    }
    expect_failure_recovers(surface, before, status, ids);
    VK_free_vsurf(vk_id_to_int(surface->id()));
  }
  EXPECT_GT(failures, 0);
}

struct KitFailureCase {
  const char* phase;
  unsigned phases;
};

TEST_F(FlatteningFailures, EveryFailedKitPhaseAnswersItsCodeAndTheSurfaceSolvesAfterwards) {
  for (const KitFailureCase& c :
       {KitFailureCase{"dense factorisation", VK_KIT_FAIL_DENSE_FACTORISATION},
        KitFailureCase{"analysis", VK_KIT_FAIL_ANALYSIS},
        KitFailureCase{"factorisation", VK_KIT_FAIL_FACTORISATION},
        KitFailureCase{"band factorisation", VK_KIT_FAIL_BAND_FACTORISATION}}) {
    SCOPED_TRACE(c.phase);
    std::vector<int> ids;
    VS_VSURF_INIT_PARA_c* surface = saddle3_surface(&ids);
    ASSERT_NE(surface, nullptr);
    const ConstraintSnapshot before(*surface);
    vk_kit_test_fail_next(c.phases);
    const int status = VK_generate_solution(vk_id_to_int(surface->id()));
    EXPECT_EQ(status, VK_STATUS_SOLVE_FAILED);
    expect_failure_recovers(surface, before, status, ids);
    VK_free_vsurf(vk_id_to_int(surface->id()));
  }
}

}  // namespace
}  // namespace pelkor_test
