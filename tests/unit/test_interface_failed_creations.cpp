// A creation that runs out of memory anywhere inside it answers 1, keeps
// nothing and draws no id: once memory is back, the same creation gets the
// id an undisturbed one gets.
#include <gtest/gtest.h>

#include <string>

#include "base/allocation_seam.h"
#include "pelkor/pelkor_kernel.h"
#include "solve_sequences.h"

namespace pelkor_test {
namespace {

// One creation: its owner (0 for none) is made unarmed first, then the
// creation itself runs, armed or not, and answers its id.
struct Creation {
  const char* name;
  // Runs before the allocations are counted and before the seam is armed, so the owner's own
  // allocations are neither counted nor made to fail.
  int (*owner)();
  int (*create)(int owner, int* id);
};

// Creations that stand alone take 0 here, and their lambdas leave the owner argument unnamed and
// unused.
int no_owner() { return 0; }

int plain_owner() {
  const VK_BSURF_DATA_s record = bicubic_patch().record();
  int id = 0;
  EXPECT_EQ(VK_create_vsurf(&record, nullptr, &id), VK_STATUS_OK);
  return id;
}

int advanced_owner() {
  const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-2);
  int id = 0;
  EXPECT_EQ(VK_create_vsurf_advanced(&settings, &id), VK_STATUS_OK);
  return id;
}

int init_para_owner() {
  const VK_VSURF_SETTINGS_s settings = ks_settings();
  int id = 0;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
  return id;
}

const Creation kCreations[] = {
    {"plain_surface", no_owner,
     [](int, int* id) {
       const VK_BSURF_DATA_s record = bicubic_patch().record();
       return VK_create_vsurf(&record, nullptr, id);
     }},
    {"advanced_surface", no_owner,
     [](int, int* id) {
       const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-2);
       return VK_create_vsurf_advanced(&settings, id);
     }},
    {"variational_curve", no_owner,
     [](int, int* id) {
       static const double knots[3] = {0.0, 1.5, 3.0};
       static const std::int32_t multiplicities[3] = {4, 1, 4};
       // The multiplicities 4 + 1 + 4 give 9 knots, which is what 5 control points of degree 3
       // need: 5 + 3 + 1 = 9.
       const VK_BCURVE_DATA_s record = curve_record(3, 5, 3, knots, multiplicities, 3);
       return VK_create_vcurve(&record, nullptr, id);
     }},
    {"point_constraint", plain_owner,
     [](int owner, int* id) {
       PointConstraint p{0.5, 0.5};
       p.term(VK_CST_POSITION, tilted_plane(0.5, 0.5));
       const VK_PT_CST_DATA_s record = p.record();
       return VK_add_pt_cst(owner, &record, id);
     }},
    {"point_set", plain_owner,
     [](int owner, int* id) { return VK_create_multi_pt_cst(owner, 4, 4, id); }},
    {"area_pressure", plain_owner,
     [](int owner, int* id) {
       const VK_AREA_PRESSURE_DATA_s record = pressure_centred(0.5);
       return VK_add_area_pressure(owner, &record, id);
     }},
    {"edge_with_normals", advanced_owner,
     [](int owner, int* id) { return pelkor_scene_add_edge(owner, 0, 1, id); }},
    {"unparameterised_side", init_para_owner,
     [](int owner, int* id) { return VK_add_curve_cst(owner, saddle3_sides()[0].data(), id); }},
};

class FailedCreation : public ::testing::TestWithParam<Creation> {
 protected:
  // An ASSERT can leave the body with the kernel still running, so the stop is repeated here,
  // after the seam is disarmed.
  void TearDown() override {
    vk_test_fail_allocation(0);
    VK_terminate_kernel();
  }
};

TEST_P(FailedCreation, DrawsNoIdAndKeepsNothing) {
  const Creation& c = GetParam();
  // The undisturbed creation: its id and how many allocations it makes.
  VK_terminate_kernel();
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  int owner = c.owner();
  int expected_id = 0;
  // Read after the owner exists, so that the difference below covers the creation alone and k
  // never points past it.
  const std::int64_t first = vk_test_allocation_count();
  ASSERT_EQ(c.create(owner, &expected_id), VK_STATUS_OK);
  const std::int64_t count = vk_test_allocation_count() - first;
  VK_terminate_kernel();
  ASSERT_GT(count, 0);

  int failures = 0;
  for (std::int64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k) + " of " + std::to_string(count));
    // Taken before the start, so the comparison after the stop also covers the kernel's and the
    // owner's blocks.
    const std::int64_t live_before = vk_test_live_blocks();
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
    owner = c.owner();
    // Neither 0 nor left over from the last round, so an out-id written as 0 can be told from one
    // left untouched.
    int id = -1;
    vk_test_fail_allocation(static_cast<int>(k));
    const int status = c.create(owner, &id);
    vk_test_fail_allocation(0);
    // A k whose failure the creation absorbs may still answer VK_STATUS_OK; it then skips the
    // retry but must have drawn the expected id all the same.
    if (status != VK_STATUS_OK) {
      ++failures;
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY);
      // Out-ids read 0 after a failure; the pressure's is left as it was.
      EXPECT_EQ(id, std::string(c.name) == "area_pressure" ? -1 : 0);
      // Set back so that the check below sees what the retry wrote, not the failed attempt.
      id = -1;
      EXPECT_EQ(c.create(owner, &id), VK_STATUS_OK);
    }
    // Holds for both paths. Had the failed attempt used up an id, the retry would draw a later one
    // and differ here.
    EXPECT_EQ(id, expected_id);
    VK_terminate_kernel();
    EXPECT_EQ(vk_test_live_blocks(), live_before);
    if (::testing::Test::HasFailure()) break;
  }
  // Guards against a sweep in which no armed allocation made the creation fail, which would prove
  // nothing.
  EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCreator, FailedCreation, ::testing::ValuesIn(kCreations),
                         [](const ::testing::TestParamInfo<Creation>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace pelkor_test
