// The flattening's working objects stay with their surface from fill to
// fill: a surface solved again after its constraints changed must solve as
// a new surface with those constraints does, to the last bit, whichever of
// the two inputs was the larger.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "init_para_records.h"
#include "initialisation/triangle_extraction.h"
#include "initialisation/triangle_list.h"
#include "initialisation/triangle_surface.h"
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
  void TearDown() override {
    vs_test_set_extraction(nullptr);
    VK_terminate_kernel();
  }
};

int new_surface() {
  const VK_VSURF_SETTINGS_s settings = ks_settings();
  int id = 0;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
  return id;
}

// Second passes of the extraction since the test began.
int g_second_passes = 0;

// Solves a surface on before, then on after in its place, and a new
// surface on after; the two solutions of after must agree to the last bit.
// The second passes of the solve again go to *passes_again when asked.
void expect_solved_again_as_new(const SaddleInput& before, const SaddleInput& after,
                                int* passes_again = nullptr) {
  SCOPED_TRACE(testing::Message() << before.sides << (before.centre_point ? "+point" : "")
                                  << " then " << after.sides
                                  << (after.centre_point ? "+point" : ""));
  const int reused = new_surface();
  std::vector<int> ids;
  ASSERT_EQ(add_input(reused, before, &ids), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(reused), VK_STATUS_OK);
  for (const int id : ids) ASSERT_EQ(VK_remove_constraint(id), VK_STATUS_OK);
  ids.clear();
  ASSERT_EQ(add_input(reused, after, &ids), VK_STATUS_OK);
  const int passes_before = g_second_passes;
  const SolvedFill again = solve(reused);
  if (passes_again != nullptr) *passes_again = g_second_passes - passes_before;

  const int fresh = new_surface();
  ids.clear();
  ASSERT_EQ(add_input(fresh, after, &ids), VK_STATUS_OK);
  const SolvedFill first = solve(fresh);
  ASSERT_EQ(first.status, VK_STATUS_OK);
  expect_same_fill(again, first);
  VK_free_vsurf(reused);
  VK_free_vsurf(fresh);
}

TEST_F(FlatteningStorage, SurfaceSolvedAgainOnOtherInputSolvesAsANewSurface) {
  // Larger clouds, meshes and loop counts before smaller ones and the
  // other way round.
  const SaddleInput cases[][2] = {{{8, true}, {3, false}},
                                  {{3, false}, {5, false}},
                                  {{5, false}, {8, true}},
                                  {{5, false}, {5, true}}};
  for (const auto& c : cases) expect_solved_again_as_new(c[0], c[1]);
}

// The kernel's extraction, except that a complete first list is taken for
// one a second pass may better: every build then adds its extra points,
// tetrahedralises again, relinks its loops and writes the second list over
// the first.
int first_pass_never_final(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                           SurfaceTriangleList* out) {
  const int status = vs_first_pass_extraction(surface, n, loops, out);
  out->consistent = 0;
  return status;
}

// As above, and the second pass grows around as many extra points as the
// cloud has records left for, on a ring on the saddle: a surface that kept
// the record count of an earlier, larger fill would take more of them than
// a new one.
int first_pass_filling_the_cloud(VS_TRIANGLE_SURF_c* surface, std::uint32_t n,
                                 VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out) {
  const int status = first_pass_never_final(surface, n, loops, out);
  // Well inside every saddle polygon, the ring's points well apart.
  const double radius = 4.0;
  const int most = 24;
  for (int i = 0; i < most && surface->point_count < surface->point_capacity; ++i) {
    const double angle = 2.0 * kSaddlePi * (i + 0.5) / most;
    const double x = radius * std::cos(angle);
    const double y = radius * std::sin(angle);
    surface->add_extra_point({x, y, saddle_height(x, y)});
  }
  return status;
}

int counted_second_pass(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                        VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out) {
  ++g_second_passes;
  return vs_second_pass_extraction(surface, k, n, loops, out);
}

TEST_F(FlatteningStorage, SecondPassOnASurfaceSolvedAgainSolvesAsOnANewSurface) {
  const VS_EXTRACTION_s forced = {first_pass_never_final, counted_second_pass};
  const VS_EXTRACTION_s filled = {first_pass_filling_the_cloud, counted_second_pass};
  const VS_EXTRACTION_s* extractions[] = {&forced, &filled};
  const SaddleInput cases[][2] = {{{8, true}, {3, false}}, {{8, false}, {5, false}}};
  for (const VS_EXTRACTION_s* extraction : extractions) {
    vs_test_set_extraction(extraction);
    for (const auto& c : cases) {
      int passes_again = 0;
      expect_solved_again_as_new(c[0], c[1], &passes_again);
      EXPECT_GT(passes_again, 0);
    }
  }
}

}  // namespace
