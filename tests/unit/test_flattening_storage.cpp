// The flattening's working objects stay with their surface from fill to
// fill: a surface solved again after its constraints changed must solve as
// a new surface with those constraints does, to the last bit, whichever of
// the two inputs was the larger.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "saddle_scene.h"

namespace {

using namespace pelkor_test;

// One input of the table: SADDLE(sides), with an interior point at the
// centre or not.
struct SaddleInput {
  int sides;
  bool centre_point;
};

// The constraints of input added to surf; their ids appended to ids.
int add_input(int surf, const SaddleInput& input, std::vector<int>* ids) {
  int status = add_saddle(surf, input.sides, ids);
  if (status != VK_STATUS_OK || !input.centre_point) return status;
  int point = 0;
  status = add_interior_point(surf, {0.0, 0.0, 0.0}, &point);
  ids->push_back(point);
  return status;
}

// Everything of the solved net and the outcome, for a bitwise comparison.
struct SolvedFill {
  int status = -1;
  int outcome = -1;
  std::uint8_t exceeded = 2;
  double value = 0.0;
  std::vector<std::int32_t> sizes;
  std::vector<double> values;
};

SolvedFill solve(int surf) {
  SolvedFill fill;
  fill.status = VK_generate_solution(surf);
  fill.outcome = VK_get_outcome_status(surf, &fill.exceeded, &fill.value);
  VK_BSURF_DATA_s net{};
  if (VK_get_bsurf(surf, &net) != VK_STATUS_OK) return fill;
  fill.sizes = {net.u_degree, net.u_count, net.u_distinct_count,
                net.v_degree, net.v_count, net.v_distinct_count};
  for (int i = 0; i < net.u_distinct_count; ++i) {
    fill.values.push_back(net.u_knots[i]);
    fill.sizes.push_back(net.u_multiplicities[i]);
  }
  for (int i = 0; i < net.v_distinct_count; ++i) {
    fill.values.push_back(net.v_knots[i]);
    fill.sizes.push_back(net.v_multiplicities[i]);
  }
  fill.values.insert(fill.values.end(), net.control_points,
                     net.control_points + 3 * net.u_count * net.v_count);
  return fill;
}

void expect_same_fill(const SolvedFill& a, const SolvedFill& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.exceeded, b.exceeded);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.sizes, b.sizes);
  EXPECT_EQ(a.values, b.values);
}

class FlatteningStorage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  static int surface() {
    const VK_VSURF_SETTINGS_s settings = ks_settings();
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
    return id;
  }
};

TEST_F(FlatteningStorage, SurfaceSolvedAgainOnOtherInputSolvesAsANewSurface) {
  struct Case {
    SaddleInput before;
    SaddleInput after;
  };
  // Larger clouds, meshes and loop counts before smaller ones and the
  // other way round.
  const Case cases[] = {{{8, true}, {3, false}},
                        {{3, false}, {5, false}},
                        {{5, false}, {8, true}},
                        {{5, false}, {5, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.sides << (c.before.centre_point ? "+point" : "")
                                    << " then " << c.after.sides
                                    << (c.after.centre_point ? "+point" : ""));
    const int reused = surface();
    std::vector<int> ids;
    ASSERT_EQ(add_input(reused, c.before, &ids), VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(reused), VK_STATUS_OK);
    for (const int id : ids) ASSERT_EQ(VK_remove_constraint(id), VK_STATUS_OK);
    ids.clear();
    ASSERT_EQ(add_input(reused, c.after, &ids), VK_STATUS_OK);
    const SolvedFill again = solve(reused);

    const int fresh = surface();
    ids.clear();
    ASSERT_EQ(add_input(fresh, c.after, &ids), VK_STATUS_OK);
    const SolvedFill first = solve(fresh);
    ASSERT_EQ(first.status, VK_STATUS_OK);
    expect_same_fill(again, first);
    VK_free_vsurf(reused);
    VK_free_vsurf(fresh);
  }
}

}  // namespace
