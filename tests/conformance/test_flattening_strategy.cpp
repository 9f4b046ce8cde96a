// Curved boundaries solved end to end through the shared library by the
// flattening strategy: saddle-shaped N-sided sets, with and without a
// point inside, and a single closed curve; the solved net meets the
// curves, and the outer boundary loop lists each curve once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "saddle_scene.h"
#include "solved_net.h"

namespace {

using namespace pelkor_test;

constexpr double kPi = kSaddlePi;
constexpr double kTolerance = kSaddleTolerance;
// The bound a solved curve keeps to its target, in tolerances.
constexpr double kCurveBound = 5.0;
// Points along each curve where the deviation is measured.
constexpr int kDeviationSamples = 200;

// The wavy circle (5 cos 2 pi t, 5 sin 2 pi t, cos 4 pi t) and its
// derivative, for the position and tangent requests.
std::int32_t wavy_circle(std::int32_t, const std::int32_t*, const char*, const double* params,
                         std::int32_t request, double* out) {
  const double t = params[0];
  const double a = 2.0 * kPi * t;
  int k = 0;
  if ((request & VK_CST_POSITION) != 0) {
    out[k++] = 5.0 * std::cos(a);
    out[k++] = 5.0 * std::sin(a);
    out[k++] = std::cos(2.0 * a);
  }
  if ((request & VK_CST_TANGENT) != 0) {
    out[k++] = -10.0 * kPi * std::sin(a);
    out[k++] = 10.0 * kPi * std::cos(a);
    out[k++] = -4.0 * kPi * std::sin(2.0 * a);
  }
  return 1;
}

// The side count of the set solved with normal terms.
constexpr int kNormalSides = 5;

// The saddle's upward unit normal along side ctx_ints[0] of SADDLE(5).
std::int32_t saddle_side_normal(std::int32_t, const std::int32_t* ints, const char*,
                                const double* params, std::int32_t request, double* out) {
  if (request != VK_CST_NORMAL) return 0;
  const Vec3 p = saddle_side_point(ints[0], kNormalSides, params[0]);
  const Vec3 n = saddle_normal(p[0], p[1]);
  for (int k = 0; k < 3; ++k) out[k] = n[k];
  return 1;
}

class FlatteningStrategy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  static int ks() {
    const VK_VSURF_SETTINGS_s settings = ks_settings();
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
    return id;
  }
  static int bits_of(int surf) {
    int32_t bits = -1;
    EXPECT_EQ(VK_get_warning_message(surf, &bits), VK_STATUS_OK);
    return bits;
  }
};

std::vector<VK_BOUNDARY_PIECE_s> loop_of(int surf, int orientation) {
  int count = 0;
  VK_BOUNDARY_PIECE_s* pieces = nullptr;
  EXPECT_EQ(VK_get_outer_boundary_loop(surf, orientation, &count, &pieces), VK_STATUS_OK);
  if (pieces == nullptr) return {};
  return std::vector<VK_BOUNDARY_PIECE_s>(pieces, pieces + count);
}

// The pieces' ids rotated so that the smallest comes first.
std::vector<int> cyclic_ids(const std::vector<VK_BOUNDARY_PIECE_s>& pieces) {
  std::vector<int> ids;
  for (const VK_BOUNDARY_PIECE_s& p : pieces) ids.push_back(p.cst_id);
  std::rotate(ids.begin(), std::min_element(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The largest distance between the solved surface along a curve's uv image
// and the curve's target.
template <typename Target>
double curve_deviation(const VK_BSURF_DATA_s& net, int cst, Target target) {
  VK_BCURVE_DATA_s uv{};
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(cst, &uv), VK_STATUS_OK);
  if (uv.control_points == nullptr) return INFINITY;
  double worst = 0.0;
  for (int i = 0; i < kDeviationSamples; ++i) {
    const double t = i / (kDeviationSamples - 1.0);
    const std::array<double, 2> w = uv_curve_point(uv, t);
    worst = std::max(worst, distance(surface_point(net, w[0], w[1]), target(t)));
  }
  return worst;
}

struct SaddleCase {
  int n;
  bool centre_point;
  int quad_sided;  // VK_check_quad_sided_possibility: a point inside is not four-sided
};

TEST_F(FlatteningStrategy, SaddleSetsSolveWithinTheCurveBound) {
  for (const SaddleCase& c : {SaddleCase{3, false, VK_STATUS_OK},
                              SaddleCase{8, true, VK_STATUS_NOT_FOUR_SIDED}}) {
    SCOPED_TRACE(c.n);
    const int surf = ks();
    std::vector<int> ids;
    ASSERT_EQ(add_saddle(surf, c.n, &ids), VK_STATUS_OK);
    int point = 0;
    if (c.centre_point) {
      ASSERT_EQ(add_interior_point(surf, {0.0, 0.0, 0.0}, &point), VK_STATUS_OK);
    }
    EXPECT_EQ(VK_check_quad_sided_possibility(surf), c.quad_sided);
    ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
    EXPECT_EQ(bits_of(surf), 0);

    VK_BSURF_DATA_s net{};
    ASSERT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
    for (int k = 0; k < c.n; ++k) {
      const double d = curve_deviation(net, ids[k], [&](double t) {
        return saddle_side_point(k, c.n, t);
      });
      EXPECT_LE(d, kCurveBound * kTolerance) << "curve " << k;
    }
    if (c.centre_point) {
      double uv[2] = {0.0, 0.0};
      ASSERT_EQ(VK_get_uv_from_point_cst(point, uv), VK_STATUS_OK);
      uint8_t exceeded = 1;
      double value = 0.0;
      ASSERT_EQ(VK_get_outcome_status(surf, &exceeded, &value), VK_STATUS_OK);
      // The reported value covers only the first group of samples, the
      // curves': past it, the point keeps to the looser bound.
      const double bound = exceeded == 0 ? kTolerance + 1e-12 : 1.65 * kTolerance;
      EXPECT_LE(distance(surface_point(net, uv[0], uv[1]), Vec3{0.0, 0.0, 0.0}), bound);
    }

    // One orientation lists the curves in the order added, along their
    // parameters; the other the reverse, against them.
    const auto ccw = loop_of(surf, 1);
    const auto cw = loop_of(surf, 0);
    ASSERT_EQ(ccw.size(), static_cast<std::size_t>(c.n));
    ASSERT_EQ(cw.size(), static_cast<std::size_t>(c.n));
    std::vector<int> reversed_ids(ids.rbegin(), ids.rend());
    std::rotate(reversed_ids.begin(),
                std::min_element(reversed_ids.begin(), reversed_ids.end()), reversed_ids.end());
    const bool ccw_along = ccw[0].along == 1;
    const auto& along = ccw_along ? ccw : cw;
    const auto& against = ccw_along ? cw : ccw;
    EXPECT_EQ(cyclic_ids(along), ids);
    EXPECT_EQ(cyclic_ids(against), reversed_ids);
    for (std::size_t i = 0; i < along.size(); ++i) {
      EXPECT_EQ(along[i].along, 1) << i;
      EXPECT_EQ(against[i].along, 0) << i;
    }

    char difference = 1;
    EXPECT_EQ(VK_check_open_boundary_difference(surf, &difference), VK_STATUS_OK);
    EXPECT_EQ(difference, 0);
    ASSERT_EQ(add_interior_point(surf, {1.0, 1.0, 0.0}), VK_STATUS_OK);
    int count = -1;
    VK_BOUNDARY_PIECE_s* pieces = nullptr;
    EXPECT_EQ(VK_get_outer_boundary_loop(surf, 1, &count, &pieces), VK_STATUS_NO_SOLUTION);
  }
}

// SADDLE(5) at angle 1, its sides with or without the saddle's normals:
// the largest angle, in degrees, between the solved surface's normal and
// the saddle's along the sides' inner parameters.  Each solve meets the
// curves within the bound and without warnings.
double saddle5_normal_error(bool normal_terms) {
  VK_VSURF_SETTINGS_s settings = ks_settings();
  settings.angle = 1.0;
  int surf = 0;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &surf), VK_STATUS_OK);
  std::vector<int> ids;
  for (int k = 0; k < kNormalSides; ++k) {
    CurveRecord record;
    saddle_side_record(record, k, kNormalSides);
    if (normal_terms) record.own_callback(VK_CST_NORMAL, saddle_side_normal, {k}, {0}, 1.0);
    int id = 0;
    EXPECT_EQ(VK_add_curve_cst(surf, record.data(), &id), VK_STATUS_OK);
    ids.push_back(id);
  }
  EXPECT_EQ(VK_check_quad_sided_possibility(surf), VK_STATUS_OK);
  EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  int32_t bits = -1;
  EXPECT_EQ(VK_get_warning_message(surf, &bits), VK_STATUS_OK);
  EXPECT_EQ(bits, 0);

  VK_BSURF_DATA_s net{};
  EXPECT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
  if (net.control_points == nullptr) return INFINITY;
  double worst = 0.0;
  for (int k = 0; k < kNormalSides; ++k) {
    const double d = curve_deviation(net, ids[k], [&](double t) {
      return saddle_side_point(k, kNormalSides, t);
    });
    EXPECT_LE(d, kCurveBound * kTolerance) << "curve " << k;
    VK_BCURVE_DATA_s uv{};
    EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(ids[k], &uv), VK_STATUS_OK);
    if (uv.control_points == nullptr) return INFINITY;
    for (int i = 0; i < kDeviationSamples; ++i) {
      const double t = 0.05 + 0.9 * i / (kDeviationSamples - 1.0);
      const std::array<double, 2> w = uv_curve_point(uv, t);
      const Vec3 n = surface_normal(net, w[0], w[1]);
      const Vec3 p = saddle_side_point(k, kNormalSides, t);
      const Vec3 target = saddle_normal(p[0], p[1]);
      // The uv image's orientation decides which side S_u x S_v faces.
      const double cosine = std::fabs(n[0] * target[0] + n[1] * target[1] + n[2] * target[2]);
      worst = std::max(worst, std::acos(std::min(1.0, cosine)) * 180.0 / kPi);
    }
  }
  return worst;
}

TEST_F(FlatteningStrategy, NormalTermsBringTheSurfaceNormalsToTheSaddles) {
  const double with_normals = saddle5_normal_error(true);
  const double without_normals = saddle5_normal_error(false);
  EXPECT_LT(with_normals, 5.0);
  EXPECT_LT(with_normals, without_normals);
}

TEST_F(FlatteningStrategy, ClosedWavyCurveIsOnePiece) {
  const int surf = ks();
  CurveRecord record;
  unparameterised(record).own_callback(VK_CST_POSITION, wavy_circle, {0}, {0}, 1.0);
  int id = 0;
  ASSERT_EQ(VK_add_curve_cst(surf, record.data(), &id), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);

  VK_BSURF_DATA_s net{};
  ASSERT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
  const double d = curve_deviation(net, id, [](double t) {
    const double a = 2.0 * kPi * t;
    return Vec3{5.0 * std::cos(a), 5.0 * std::sin(a), std::cos(2.0 * a)};
  });
  EXPECT_LE(d, kCurveBound * kTolerance);

  for (const int orientation : {1, 0}) {
    const auto pieces = loop_of(surf, orientation);
    ASSERT_EQ(pieces.size(), 1u) << orientation;
    EXPECT_EQ(pieces[0].cst_id, id);
  }
}

}  // namespace
