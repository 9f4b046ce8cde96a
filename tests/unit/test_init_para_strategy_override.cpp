// Kind-3 solutions whose strategy is the test's own: it projects like the
// real one and then switches PTS's interior point off, fails, or leaves
// temporary points for the adaptive solution.  What the solution sets
// aside must come back whole with the next solution or edit and be freed
// once; the temporary points leave at their stages and the set goes with
// the solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "base/kernel_object.h"
#include "bspline/bsurf.h"
#include "init_para_fixtures.h"
#include "initialisation/parameterisation_strategies.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/temporary_points.h"

namespace pelkor_test {
namespace {

enum class Strategy {
  kReal,             // the surface's own
  kSwitchOff,        // projection, then PTS's point switched off
  kSwitchOffAndFail, // PTS's point switched off, then a failed geometry
  kTemporaryPoints,  // projection, then one temporary point per word
};

// The temporary points' words: id 1 leaves after the first pass, id 2
// before the final stages, id 3 is never dropped.
constexpr std::uint64_t kTemporaryWords[3] = {vk_temp_point_word(1, 1), vk_temp_point_word(2, 2),
                                              vk_temp_point_word(3, 1)};

// The ids of the temporary set around one drop.
struct DropRecord {
  int tag;
  std::size_t solves;  // solves recorded when the drop came
  std::vector<std::int32_t> before;
  std::vector<std::int32_t> after;
};

std::vector<std::int32_t> temporary_ids(const VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set) {
  std::vector<std::int32_t> ids;
  if (set == nullptr) return ids;
  for (int i = 0; i < set->positions.count; ++i) ids.push_back(vk_temp_point_id(set->words[i]));
  return ids;
}

class StrategySurface : public VS_VSURF_INIT_PARA_c {
 public:
  using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;

  Strategy strategy = Strategy::kSwitchOff;
  VK_CST_c* point = nullptr;  // PTS's interior point constraint
  // Whether the strategy found the point in the list, and active.
  std::vector<bool> point_listed;
  std::vector<bool> point_active;
  std::vector<DropRecord> drops;

 protected:
  int run_strategy(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                   const VS_LINK_LIST_s& first, int loops, std::int32_t closed) override {
    point_listed.push_back(std::find(csts.begin(), csts.end(), point) != csts.end());
    point_active.push_back(point->active != 0);
    if (strategy == Strategy::kReal)
      return VS_VSURF_INIT_PARA_c::run_strategy(table, fit, first, loops, closed);
    if (strategy == Strategy::kSwitchOffAndFail) {
      point->active = 0;
      return VK_STATUS_GEOMETRY_FAILED;
    }
    const int status = VS_PARA_SIM_PROJ_c(this).run(*table, fit);
    if (status != VK_STATUS_OK) return status;
    if (strategy == Strategy::kSwitchOff) {
      point->active = 0;
      return VK_STATUS_OK;
    }
    // At PTS's set points, which the projection has placed.
    const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(csts[5]);
    if (set == nullptr) return VK_STATUS_NOT_APPLICABLE;
    for (int k = 0; k < 3; ++k) {
      const int added = add_temporary_point(kTemporaryWords[k], set->positions.points[k]);
      if (added != VK_STATUS_OK) return added;
    }
    return VK_STATUS_OK;
  }

  void drop_temporary_points(int tag) override {
    DropRecord record{tag, statistics.solves.size(), temporary_ids(temp_points), {}};
    VS_VSURF_INIT_PARA_c::drop_temporary_points(tag);
    record.after = temporary_ids(temp_points);
    drops.push_back(record);
  }
};

class InitParaStrategyOverride : public CurveTest {
 protected:
  // RECT + PTS on a new surface with the test's strategy.
  void SetUp() override {
    CurveTest::SetUp();
    const VK_VSURF_SETTINGS_s settings = k3_settings();
    surface = new (std::nothrow) StrategySurface(&settings);
    ASSERT_NE(surface, nullptr);
    surf = vk_id_to_int(surface->id());
    ASSERT_EQ(add_rect(surf), VK_STATUS_OK);
    ASSERT_EQ(add_pts(surf, &pts), VK_STATUS_OK);
    surface->point = surface->csts[4];
    ASSERT_EQ(vk_id_to_int(surface->point->id()), pts.point);
    callers = surface->csts;
  }

  bool listed(const VK_CST_c* cst) const {
    return std::find(surface->csts.begin(), surface->csts.end(), cst) != surface->csts.end();
  }

  // PTS's point through the interface: its uv query's answer, and when it
  // answers, how far the surface there lies from its target.
  int point_uv_status(double* miss = nullptr) const {
    double uv[2] = {};
    const int status = VK_get_uv_from_point_cst(pts.point, uv);
    if (status == VK_STATUS_OK && miss != nullptr) {
      VK_VEC3_s p{};
      EXPECT_EQ(vk_bsurf_evaluate(surface->bsurf, VK_VEC2_s{uv[0], uv[1]}, 0, 0, &p),
                VK_STATUS_OK);
      const Vec3 target = pts_point();
      *miss = std::sqrt((p.x - target[0]) * (p.x - target[0]) +
                        (p.y - target[1]) * (p.y - target[1]) +
                        (p.z - target[2]) * (p.z - target[2]));
    }
    return status;
  }

  StrategySurface* surface = nullptr;
  int surf = 0;
  PtsIds pts;
  std::vector<VK_CST_c*> callers;  // the list as the caller built it
};

// The point switched off is out of the list and has no uv to report; the
// next solution without an edit starts from the caller's whole list, and
// freeing the surface then deletes every constraint once, also the one
// the list and the snapshot both hold.
TEST_F(InitParaStrategyOverride, SwitchedOffPointIsSetAsideUntilTheNextSolution) {
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  EXPECT_EQ(point_uv_status(), VK_STATUS_NOT_AVAILABLE);
  EXPECT_FALSE(listed(surface->point));
  EXPECT_EQ(surface->saved_csts, callers);

  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  ASSERT_EQ(surface->point_listed.size(), 2u);
  EXPECT_TRUE(surface->point_listed[1]);
  EXPECT_TRUE(surface->point_active[1]);
  EXPECT_EQ(surface->saved_csts, callers);
  EXPECT_EQ(point_uv_status(), VK_STATUS_NOT_AVAILABLE);

  std::vector<std::uint32_t> ids;
  for (const VK_CST_c* cst : callers) ids.push_back(cst->id());
  VK_free_vsurf(surf);
  for (const std::uint32_t id : ids) {
    VK_ID_BASE_c* found = nullptr;
    EXPECT_EQ(vk_find_surface_cst_object(id, &found), VK_STATUS_UNKNOWN_ID) << id;
  }
}

// A pressure asks for a solution without putting anything back; the next
// edit still does: the point is back in its place, active, and the new
// point follows it.
TEST_F(InitParaStrategyOverride, EditAfterAPressureBringsTheSetAsidePointBack) {
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  ASSERT_FALSE(listed(surface->point));
  const VK_AREA_PRESSURE_DATA_s pressure = pressure_centred(0.5);
  int force = 0;
  ASSERT_EQ(VK_add_area_pressure(surf, &pressure, &force), VK_STATUS_OK);
  EXPECT_FALSE(listed(surface->point));

  int added = 0;
  ASSERT_EQ(add_interior_point(surf, {2.0, 1.0, 0.0}, &added), VK_STATUS_OK);
  ASSERT_EQ(surface->csts.size(), callers.size() + 1);
  EXPECT_TRUE(std::equal(callers.begin(), callers.end(), surface->csts.begin()));
  EXPECT_EQ(surface->point->active, 1);
  EXPECT_EQ(vk_id_to_int(surface->csts.back()->id()), added);
  EXPECT_TRUE(surface->saved_csts.empty());
}

// A parameterisation that fails after switching the point off leaves it
// off; the next one switches it on before anything else, so the real
// strategy places it.
TEST_F(InitParaStrategyOverride, PointSwitchedOffByAFailedRunIsPlacedByTheNext) {
  surface->strategy = Strategy::kSwitchOffAndFail;
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_GEOMETRY_FAILED);
  EXPECT_EQ(surface->state, VK_STATE_FAILED);
  EXPECT_EQ(surface->point->active, 0);
  EXPECT_TRUE(surface->saved_csts.empty());

  surface->strategy = Strategy::kReal;
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  ASSERT_EQ(surface->point_active.size(), 2u);
  EXPECT_TRUE(surface->point_active[1]);
  EXPECT_TRUE(listed(surface->point));
  double miss = 1.0;
  EXPECT_EQ(point_uv_status(&miss), VK_STATUS_OK);
  EXPECT_LE(miss, 1e-6);
}

// The adaptive solution drops the id-1 points once the first pass has
// solved, the id-2 points before the final stages, and never the id-3
// point; the solution ends without a temporary set.
TEST_F(InitParaStrategyOverride, TemporaryPointsLeaveAtTheirStages) {
  surface->strategy = Strategy::kTemporaryPoints;
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);

  ASSERT_EQ(surface->drops.size(), 2u);
  const DropRecord& pass = surface->drops[0];
  EXPECT_EQ(pass.tag, 1);
  EXPECT_GE(pass.solves, 1u);
  EXPECT_EQ(pass.before, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(pass.after, (std::vector<std::int32_t>{2, 3}));

  const DropRecord& final_stages = surface->drops[1];
  EXPECT_EQ(final_stages.tag, 2);
  EXPECT_EQ(final_stages.before, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(final_stages.after, (std::vector<std::int32_t>{3}));
  const std::vector<VK_SOLVE_RECORD_s>& solves = surface->statistics.solves;
  EXPECT_GE(final_stages.solves, pass.solves);
  ASSERT_GT(solves.size(), final_stages.solves);
  for (std::size_t i = 0; i < solves.size(); ++i)
    EXPECT_EQ(solves[i].stage >= 3, i >= final_stages.solves) << i;

  EXPECT_EQ(surface->temp_points, nullptr);
  EXPECT_TRUE(std::none_of(surface->csts.begin(), surface->csts.end(), [](const VK_CST_c* c) {
    return dynamic_cast<const VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c*>(c) != nullptr;
  }));
  EXPECT_EQ(surface->csts, callers);
}

}  // namespace
}  // namespace pelkor_test
