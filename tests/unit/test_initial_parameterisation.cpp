// The initial-parameterisation driver of the self-parameterising surface:
// the projection of a planar set to a uv box of area 92, the fallback from
// a failed flattening, the statuses of input it cannot place, the
// flattening's phase times, and the driver's small steps (refinement of a
// curved chain, the normal points, the step-scale raise).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "base/kernel_object.h"
#include "bspline/boxes.h"
#include "init_para_fixtures.h"
#include "init_para_scenes.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/plane_fit.h"
#include "saddle_scene.h"
#include "surfaces/solution_statistics.h"

namespace pelkor_test {
namespace {

using InitParaDriver = CurveTest;

// A kind-3 surface that notes what the strategy step was handed and can
// answer for the flattening.
class NotingSurface : public VS_VSURF_INIT_PARA_c {
 public:
  using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;

  int run_strategy(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                   const VS_LINK_LIST_s& first, int loops, std::int32_t closed) override {
    planarity = fit.planarity();
    strategy_loops = loops;
    strategy_closed = closed;
    return VS_VSURF_INIT_PARA_c::run_strategy(table, fit, first, loops, closed);
  }
  // The flattening fails as it does until it is built.
  int flatten(VS_CURVE_SAMPLE_TABLE_s*, const VS_PLANE_FIT_s&, const VK_VEC3_s* extra,
              const VS_LINK_LIST_s&) override {
    flatten_extra = extra;
    return VK_STATUS_GEOMETRY_FAILED;
  }

  int planarity = -1;
  int strategy_loops = -1;
  std::int32_t strategy_closed = -1;
  const VK_VEC3_s* flatten_extra = nullptr;
};

NotingSurface* make_noting(const VK_VSURF_SETTINGS_s& settings = k3_settings()) {
  auto* surface = new (std::nothrow) NotingSurface(&settings);
  EXPECT_NE(surface, nullptr);
  return surface;
}

VK_UV_BOX_s uv_box(VS_VSURF_INIT_PARA_c* surface) {
  VK_UV_BOX_s box;
  EXPECT_EQ(surface->extend_uv_box_by_constraints(&box), VK_STATUS_OK);
  return box;
}

// RECT + PTS: one closed loop of four sides in z = 0 with interior points,
// so planar (class 1) and projected.  The box is 10 x 4 whatever the
// rotation of the fitted axes within the plane, as the axes are the
// principal ones of a set symmetric about x = 5 and y = 2.
TEST_F(InitParaDriver, PlanarRectangleWithInteriorPointsIsProjectedToArea92) {
  NotingSurface* surface = make_noting();
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(add_rect(surface), VK_STATUS_OK);
  ASSERT_EQ(add_pts(surface), VK_STATUS_OK);

  ASSERT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_OK);
  EXPECT_EQ(surface->planarity, VS_FIT_PLANAR);
  EXPECT_EQ(surface->strategy_loops, 1);
  EXPECT_NE(surface->strategy_closed, 0);
  EXPECT_EQ(surface->statistics.init_strategy, VK_INIT_STRATEGY_PROJECTION);
  EXPECT_EQ(surface->single_closed_loop, 1);
  EXPECT_EQ(surface->normal_axis, 0);

  const VK_UV_BOX_s box = uv_box(surface);
  const double du = box.u_max - box.u_min;
  const double dv = box.v_max - box.v_min;
  EXPECT_NEAR(du * dv, 92.0, 92.0 * 1e-9);
  EXPECT_NEAR(du / dv, 2.5, 1e-5);
  const double expected_size = 0.5 * (2.65 * surface->spread + 0.97 * std::sqrt(116.0));
  EXPECT_NEAR(surface->size, expected_size, 1e-12 * expected_size);

  // Every point constraint took its uv and every curve its uv curve.
  for (const VK_CST_c* cst : surface->csts) {
    EXPECT_EQ(cst->active, 1);
    if (const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst)) {
      EXPECT_NE(curve->uv_curve, nullptr);
    }
  }
}

struct FallbackCase {
  std::int32_t fallback;
  int status;
  std::int32_t strategy;
};

// A planar rectangle whose sides carry normals and that holds nothing
// inside asks for the flattening, with the two normal points of its flat
// fit; when that fails, only the fallback brings the projection in.
TEST_F(InitParaDriver, FailedFlatteningFallsBackToTheProjectionOnlyWhenAllowed) {
  for (const FallbackCase& c : {FallbackCase{0, VK_STATUS_GEOMETRY_FAILED, VK_INIT_STRATEGY_FLATTENING},
                                FallbackCase{1, VK_STATUS_OK, VK_INIT_STRATEGY_FALLBACK}}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.mode = 3;
    settings.projection_fallback = c.fallback;
    NotingSurface* surface = make_noting(settings);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(add_rect(surface, true), VK_STATUS_OK);

    EXPECT_EQ(surface->compute_initial_parameterisation(), c.status) << c.fallback;
    EXPECT_EQ(surface->statistics.init_strategy, c.strategy) << c.fallback;
    EXPECT_NE(surface->flatten_extra, nullptr) << c.fallback;
    // Only a successful flattening lightens the mode.
    EXPECT_EQ(surface->mode, 3) << c.fallback;
    if (c.status == VK_STATUS_OK) {
      const VK_UV_BOX_s box = uv_box(surface);
      EXPECT_NEAR(vk_uv_box_area(box), 92.0, 92.0 * 1e-9);
    }
  }
}

// A flattening that succeeds lets mode 3 run as mode 2, and the projection
// is not tried.
TEST_F(InitParaDriver, SuccessfulFlatteningTurnsMode3Into2) {
  class FlatteningSurface : public NotingSurface {
   public:
    using NotingSurface::NotingSurface;
    int flatten(VS_CURVE_SAMPLE_TABLE_s*, const VS_PLANE_FIT_s&, const VK_VEC3_s*,
                const VS_LINK_LIST_s&) override {
      return VK_STATUS_OK;
    }
  };
  for (const std::int32_t mode : {2, 3}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.mode = mode;
    settings.projection_fallback = 1;
    auto* surface = new (std::nothrow) FlatteningSurface(&settings);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(add_rect(surface, true), VK_STATUS_OK);
    ASSERT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_OK);
    EXPECT_EQ(surface->mode, 2) << mode;
    EXPECT_EQ(surface->statistics.init_strategy, VK_INIT_STRATEGY_FLATTENING);
  }
}

struct UnplaceableCase {
  const char* name;
  std::vector<std::vector<Vec3>> lines;  // each P, Q
  std::vector<Vec3> points;              // point constraints
};

// Input that spans no plane: two collinear lines (apart or meeting) lie on
// a line, and three equal points span no size.
TEST_F(InitParaDriver, InputWithoutAPlaneAnswersSolveFailed) {
  const std::vector<UnplaceableCase> cases = {
      {"apart", {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}}, {}},
      {"meeting", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}}, {}},
      {"one point", {}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
  };
  for (const UnplaceableCase& c : cases) {
    NotingSurface* surface = make_noting();
    ASSERT_NE(surface, nullptr);
    for (const auto& l : c.lines) ASSERT_EQ(add_line_cst(surface, l[0], l[1]), VK_STATUS_OK);
    for (const Vec3& p : c.points) ASSERT_EQ(add_point_cst(surface, p, 0), VK_STATUS_OK);
    EXPECT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_SOLVE_FAILED) << c.name;
    EXPECT_EQ(surface->statistics.init_strategy, VK_INIT_STRATEGY_NONE) << c.name;
  }
}

// A closed loop and a separate open one cannot bound one surface.
TEST_F(InitParaDriver, ClosedLoopWithASecondLoopAnswersBoundaryLoop) {
  NotingSurface* surface = make_noting();
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(add_rect(surface), VK_STATUS_OK);
  ASSERT_EQ(add_line_cst(surface, {20, 0, 0}, {20, 4, 0}), VK_STATUS_OK);
  EXPECT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_BOUNDARY_LOOP);
  EXPECT_EQ(surface->planarity, -1);
}

// An interior constraint left off by an earlier parameterisation takes part
// again: every run starts with all constraints active.
TEST_F(InitParaDriver, EveryRunStartsWithEveryConstraintActive) {
  NotingSurface* surface = make_noting();
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(add_rect(surface), VK_STATUS_OK);
  ASSERT_EQ(add_pts(surface), VK_STATUS_OK);
  auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts[4]);
  ASSERT_NE(point, nullptr);
  point->active = 0;
  ASSERT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_OK);
  EXPECT_EQ(point->active, 1);
  VK_UV_BOX_s box;
  ASSERT_EQ(point->extend_uv_box(&box), VK_STATUS_OK);
  const VK_UV_BOX_s all = uv_box(surface);
  EXPECT_GT(box.u_min, all.u_min);
  EXPECT_LT(box.u_max, all.u_max);
}

// The strategy's status is the driver's.
TEST_F(InitParaDriver, StrategyStatusIsTheDrivers) {
  class RefusingSurface : public VS_VSURF_INIT_PARA_c {
   public:
    using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;
    int run_strategy(VS_CURVE_SAMPLE_TABLE_s*, const VS_PLANE_FIT_s&, const VS_LINK_LIST_s&, int,
                     std::int32_t) override {
      return VK_STATUS_NOT_FOUR_SIDED;
    }
  };
  VK_VSURF_SETTINGS_s settings = k3_settings();
  auto* surface = new (std::nothrow) RefusingSurface(&settings);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(add_rect(surface), VK_STATUS_OK);
  EXPECT_EQ(surface->compute_initial_parameterisation(), VK_STATUS_NOT_FOUR_SIDED);
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

// x = 10 t^2 with step h = 1: 11 samples at t = k / 10, pair gaps
// (2k + 1) / 10.  Gaps below h / 2 (k = 0, 1) get nothing, gaps above h
// (k >= 5) a midpoint, and between them the chord misses the curve by
// 2.5 x 0.01, below a tenth of a step.
TEST_F(InitParaDriver, RefinementSplitsOnlyThePairsFartherApartThanAStep) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  surface->size = 1.0 / 0.0805;
  surface->update_working_tolerances();
  CurveRecord record;
  unparameterised(record).curve_target(VK_CST_POSITION, 2, {0.0, 1.0}, {3, 3},
                                       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 0.0, 0.0}, 1.0);
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  VS_CURVE_SAMPLE_TABLE_s table;
  ASSERT_EQ(surface->sample_curve_constraints(false, &table), VK_STATUS_OK);
  std::vector<double> t;
  for (const VK_CURVE_SAMPLE_s* s = table.entries[0].first; s != nullptr; s = s->next)
    t.push_back(s->t);
  const std::vector<double> expected = {0.0, 0.1, 0.2,  0.3, 0.4,  0.5, 0.55, 0.6,
                                        0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0};
  ASSERT_EQ(t.size(), expected.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    EXPECT_NEAR(t[k], expected[k], 1e-12) << k;
  }
}

struct StepScaleCase {
  double agreement;
  int normal_class;
  int level;
  double expected;
};

TEST_F(InitParaDriver, StepScaleRisesWithPoorAgreementAndRoughNormals) {
  const StepScaleCase cases[] = {
      {0.5, 3, 20, 1.0 + 0.266 * 0.35 + 0.08},
      {0.9, 2, 0, 1.05},
      {0.9, 3, 19, 1.065},
      {0.9, 1, 20, 1.03},
      {0.766, 0, 20, 1.0},
      {0.9, 4, 20, 1.0},
  };
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  for (const StepScaleCase& c : cases) {
    surface->tolerances[VK_TOL_STEP_SCALE] = 1.0;
    surface->raise_step_scale(c.normal_class, c.level, c.agreement);
    EXPECT_NEAR(surface->tolerances[VK_TOL_STEP_SCALE], c.expected, 1e-15)
        << c.agreement << " " << c.normal_class << " " << c.level;
  }
  surface->tolerances[VK_TOL_STEP_SCALE] = 1.0;
  surface->raise_step_scale(3, 20, 0.5);
  EXPECT_NEAR(surface->tolerances[VK_TOL_STEP_SCALE], 1.1731, 1e-12);
}

// Points in the plane z = 1 give the two points above the centroid along
// the fitted normal; a point off the plane makes the fit not flat: none.
TEST_F(InitParaDriver, NormalPointsOnlyAboveAFlatFit) {
  for (const bool flat : {true, false}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    for (const Vec3& p : std::vector<Vec3>{{0, 0, 1}, {4, 0, 1}, {4, 2, 1}, {0, 2, 1}}) {
      ASSERT_EQ(add_point_cst(surface, p, 0), VK_STATUS_OK);
    }
    if (!flat) {
      ASSERT_EQ(add_point_cst(surface, {2, 1, 2}, 0), VK_STATUS_OK);
    }
    VS_CURVE_SAMPLE_TABLE_s table;
    VS_PLANE_FIT_s fit(surface);
    ASSERT_EQ(fit.fit(table, &surface->spread), VK_STATUS_OK);
    VK_VEC3_s points[2];
    const VK_VEC3_s* made = surface->make_normal_points(fit, points);
    if (!flat) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_EQ(made, points);
    const double s = surface->spread;
    EXPECT_NEAR(s, std::sqrt(5.0), 1e-12);
    const double side = fit.axis(2).z > 0.0 ? 1.0 : -1.0;
    const double heights[2] = {0.01 * s, 0.06 * s};
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(points[k].x, 2.0, 1e-12);
      EXPECT_NEAR(points[k].y, 1.0, 1e-12);
      EXPECT_NEAR(points[k].z, 1.0 + side * heights[k], 1e-12);
    }
  }
}

struct PhaseCase {
  const char* name;
  bool saddle;  // SADDLE(5) with KS, else the planar rectangle with points
  std::int32_t strategy;
};

// Only a solution that flattened spends time in the flattening's steps;
// the mesh steps always run there, the triangle surface's may be quick.
TEST_F(InitParaDriver, FlatteningPhasesAreTimedOnlyWhenTheSolutionFlattens) {
  for (const PhaseCase& c : {PhaseCase{"saddle", true, VK_INIT_STRATEGY_FLATTENING},
                             PhaseCase{"rectangle", false, VK_INIT_STRATEGY_PROJECTION}}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3(c.saddle ? ks_settings() : k3_settings());
    ASSERT_NE(surface, nullptr);
    const int id = vk_id_to_int(surface->id());
    if (c.saddle) {
      ASSERT_EQ(add_saddle(id, 5, nullptr), VK_STATUS_OK);
    } else {
      ASSERT_EQ(add_rect(surface), VK_STATUS_OK);
      ASSERT_EQ(add_pts(surface), VK_STATUS_OK);
    }
    ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK) << c.name;
    const VK_SOLUTION_STATISTICS_s& s = surface->statistics;
    ASSERT_EQ(s.init_strategy, c.strategy) << c.name;
    const double triangle_surface[] = {s.init_tetrahedralisation_seconds,
                                       s.init_extraction_seconds};
    const double mesh[] = {s.init_refinement_seconds, s.init_fairing_seconds,
                           s.init_flattening_seconds, s.init_uv_images_seconds};
    for (const double seconds : triangle_surface) {
      if (c.saddle) {
        EXPECT_GE(seconds, 0.0) << c.name;
      } else {
        EXPECT_EQ(seconds, 0.0) << c.name;
      }
    }
    for (const double seconds : mesh) {
      if (c.saddle) {
        EXPECT_GT(seconds, 0.0) << c.name;
      } else {
        EXPECT_EQ(seconds, 0.0) << c.name;
      }
    }
    double steps = 0.0;
    for (const double seconds : triangle_surface) steps += seconds;
    for (const double seconds : mesh) steps += seconds;
    EXPECT_LE(steps, s.init_strategy_seconds) << c.name;
  }
}

}  // namespace
}  // namespace pelkor_test
