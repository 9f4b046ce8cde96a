// The curve through points: knot picks for small and large point counts,
// the line record of two points, reproduction of a straight line, exact end
// points, per-point weights, stiffness, refused counts, refits on cached
// Gram values, and the fit buffers' reserve and release at kernel stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "base/work_buffer.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/curve_fit.h"

namespace {

// Parameters whose means are no parameter: t_i = i^2.
std::vector<double> squares(int a) {
  // The squares of neighbouring indices have an odd sum, so their mean ends in .5. A mean such as
  // (4 + 9) / 2 = 6.5 therefore can't be mistaken for a parameter that was picked.
  std::vector<double> t(a);
  for (int i = 0; i < a; ++i) t[i] = static_cast<double>(i) * i;
  return t;
}

// Copies the shared pick list by value, so the result stays usable after a later pick or fit
// reuses the buffer.
std::vector<double> picked() {
  return std::vector<double>(vk_fit_knots.items, vk_fit_knots.items + vk_fit_knots.count);
}

class CurveFit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stopping first drops fit buffers and cached Gram values that an earlier test may have left,
    // so each test starts from an empty kernel whatever order they run in.
    vk_kernel_stop();
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  }
  void TearDown() override { vk_kernel_stop(); }
};

// ---------------------------------------------------------------------------
// Knot picking
// ---------------------------------------------------------------------------

TEST_F(CurveFit, PicksJoinTheEndsSymmetrically) {
  struct Case {
    int a;
    std::vector<double> expected;
  };
  // An odd number of picks from an even number of parameters has no middle parameter, so the mean
  // of the two central ones stands in. With a = 12 there are (12 + 4) / 3 = 5 picks: indices 0, 3,
  // 8 and 11, and between them the mean of t[5] = 25 and t[6] = 36. With a = 7 the three picks are
  // indices 0, 3 and 6, and no mean is needed.
  const Case cases[] = {
      {6, {0, (4 + 9) / 2.0, 25}},
      {8, {0, 4, 25, 49}},
      {12, {0, 9, (25 + 36) / 2.0, 64, 121}},
      {14, {0, 9, 25, 64, 100, 169}},
      {7, {0, 9, 36}},
      {3, {0, 4}},
      {4, {0, 9}},
      {5, {0, 4, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const std::vector<double> t = squares(c.a);
    ASSERT_EQ(VK_STATUS_OK, vk_pick_fit_knots(c.a, t.data()));
    EXPECT_EQ(c.expected, picked());
  }
}

TEST_F(CurveFit, PickCountIsAFourthOverAThird) {
  for (int a = 3; a <= 200; ++a) {
    SCOPED_TRACE(a);
    std::vector<double> t(a);
    for (int i = 0; i < a; ++i) t[i] = i;
    ASSERT_EQ(VK_STATUS_OK, vk_pick_fit_knots(a, t.data()));
    const std::vector<double> k = picked();
    // The division truncates: a = 3 gives 2 picks, a = 5 gives 3 and a = 200 gives 68.
    ASSERT_EQ(static_cast<std::size_t>((a + 4) / 3), k.size());
    EXPECT_LE(static_cast<std::int64_t>(k.size()), vk_fit_knots.capacity);
    // The buffer must keep more room than the picks take. For a = 200 that is at least 105 places
    // for 68 knots.
    EXPECT_GE(vk_fit_knots.capacity, a / 2 + 5);
    EXPECT_EQ(0.0, k.front());
    EXPECT_EQ(a - 1.0, k.back());
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(k[i - 1], k[i]);
      }
      // Symmetric: t[i] is picked exactly when t[a - 1 - i] is.
      EXPECT_EQ(a - 1.0 - k[i], k[k.size() - 1 - i]);
    }
  }
}

TEST_F(CurveFit, PickingNeedsThreeParameters) {
  // The array holds two values while the counts passed run down to -4, so the refusal has to rest
  // on the count alone.
  const double t[2] = {0, 1};
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, vk_pick_fit_knots(2, t));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, vk_pick_fit_knots(1, t));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, vk_pick_fit_knots(0, t));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, vk_pick_fit_knots(-4, t));
}

// ---------------------------------------------------------------------------
// Line record
// ---------------------------------------------------------------------------

TEST_F(CurveFit, TwoPointsGiveTheLineRecord) {
  const double t[2] = {0.25, 2};
  const double points[6] = {1, 2, 3, 4, 5, 6};
  // A non-null marker made from the variable's own address, never dereferenced. It tells an output
  // that was left alone from one that was set to null, which a null start value could not do.
  VC_VCURVE_PLUS_c* untouched = reinterpret_cast<VC_VCURVE_PLUS_c*>(&untouched);
  VC_VCURVE_PLUS_c* curve = untouched;
  VK_BCURVE_DATA_s line{};
  const std::size_t objects = vk_kernel->object_count();
  ASSERT_EQ(VK_STATUS_OK, vk_fit_curve(2, t, 3, points, -1, &curve, &line));
  EXPECT_EQ(untouched, curve);
  EXPECT_EQ(objects, vk_kernel->object_count());
  EXPECT_EQ(1, line.degree);
  EXPECT_EQ(2, line.count);
  EXPECT_EQ(2, line.distinct_count);
  // This compares pointers, not values: the record borrows the caller's parameters, and further
  // down the caller's points, so both arrays must outlive it.
  EXPECT_EQ(t, line.knots);
  ASSERT_NE(nullptr, line.multiplicities);
  // Degree 1 with a double knot at each end gives 4 knots, which matches 2 control points + degree
  // 1 + 1.
  EXPECT_EQ(2, line.multiplicities[0]);
  EXPECT_EQ(2, line.multiplicities[1]);
  EXPECT_EQ(0, line.reserved[0]);
  EXPECT_EQ(0, line.reserved[1]);
  EXPECT_EQ(0, line.rational);
  EXPECT_EQ(3, line.dimension);
  EXPECT_EQ(points, line.control_points);
  // The record passes the kernel's own curve check.
  EXPECT_EQ(VK_STATUS_OK, vk_check_bcurve_knots(line));
}

TEST_F(CurveFit, PlanarLineRecordPointsIntoTheFitCopy) {
  const double t[2] = {0, 1};
  const double points[4] = {1, 2, 3, 4};
  VC_VCURVE_PLUS_c* curve = nullptr;
  VK_BCURVE_DATA_s line{};
  ASSERT_EQ(VK_STATUS_OK, vk_fit_bcurve_through_points(2, t, points, 0.1, &curve, &line));
  EXPECT_EQ(nullptr, curve);
  EXPECT_EQ(2, line.dimension);
  // Unlike the record of vk_fit_curve, this one refers to the shared point buffer. It holds until
  // that buffer is reused or freed, and kernel stop frees it, so a caller who needs the points
  // longer must copy them.
  EXPECT_EQ(vk_fit_points.items, line.control_points);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(points[i], line.control_points[i]);
}

// ---------------------------------------------------------------------------
// Fits
// ---------------------------------------------------------------------------

const double kLineT[7] = {0, 0.5, 1.5, 2, 3, 3.5, 5};
// Both coordinates are linear in t, so the second derivative is zero at the uneven parameters too.
// Points on a line but spaced differently from t would not give a fit free of bending.
void line_point(double t, double out[2]) {
  out[0] = 1 + 2 * t;
  out[1] = 3 - t;
}
std::vector<double> line_points() {
  std::vector<double> p(14);
  for (int i = 0; i < 7; ++i) line_point(kLineT[i], &p[2 * i]);
  return p;
}

// A line has no bending and meets every point: the fit is the line itself,
// up to the rounding of a system whose position rows outweigh the energy.
TEST_F(CurveFit, StraightLineIsReproduced) {
  const std::vector<double> p = line_points();
  VC_VCURVE_PLUS_c* raw = nullptr;
  VK_BCURVE_DATA_s line{};
  ASSERT_EQ(VK_STATUS_OK, vk_fit_bcurve_through_points(7, kLineT, p.data(), 0.1, &raw, &line));
  ASSERT_NE(nullptr, raw);
  // The fit hands ownership to the caller, so the pointer is wrapped at once and a failing
  // assertion further down can't leak the curve.
  std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  EXPECT_EQ(0u, curve->id());
  EXPECT_EQ(VK_STATE_SOLVED, curve->state);
  // Seven points give the picks 0, 2 and 5. Nine control points of degree 5 need 9 + 5 + 1 = 15
  // knots, which is 6 at each end and 3 at the inner pick.
  EXPECT_EQ(9, curve->bcurve->knot_vector.count);
  EXPECT_EQ(5, curve->bcurve->knot_vector.degree);
  // 0.125 is exact in binary, so the loop lands on 5 without drift and the end of the curve is
  // sampled as well.
  for (double t = 0; t <= 5; t += 0.125) {
    SCOPED_TRACE(t);
    double expected[2];
    double got[2];
    line_point(t, expected);
    ASSERT_EQ(VK_STATUS_OK, curve->bcurve->evaluate_point(t, got));
    EXPECT_NEAR(expected[0], got[0], 1e-9);
    EXPECT_NEAR(expected[1], got[1], 1e-9);
  }
  // Every point carries the same weight w.
  for (VC_CST_c* cst : curve->csts)
    EXPECT_DOUBLE_EQ(0.1 * 0.1 * 0.1, static_cast<VC_PT_CST_c*>(cst)->position->weight);
  // Energy of the second derivative only.
  const VK_ENERGY_FACTORS_s e = curve->get_energy_weights();
  EXPECT_EQ(0.0, e.first);
  EXPECT_EQ(1.0, e.second);
  EXPECT_EQ(0.0, e.third);
}

TEST_F(CurveFit, NegativeWeightInterpolatesTheEnds) {
  // Points off any line, so the ends would otherwise be approximated.
  const double t[5] = {0, 1, 2, 3, 4};
  const double points[15] = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 3, 0, 4, 0, 2};
  VC_VCURVE_PLUS_c* raw = nullptr;
  VK_BCURVE_DATA_s line{};
  ASSERT_EQ(VK_STATUS_OK, vk_fit_curve(5, t, 3, points, -1, &raw, &line));
  std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  // The net stores the three coordinates of a control point side by side, so the last point starts
  // at 3 * last. The curve starts and ends at its outer control points, which lets the ends be
  // read here without evaluating anything.
  const double* net = curve->bcurve->solution;
  const int last = curve->bcurve->knot_vector.count - 1;
  for (int c = 0; c < 3; ++c) {
    // Exact equality is meant: an end held only by a large weight would come close to the point
    // but miss it by a small residue.
    EXPECT_EQ(points[c], net[c]);
    EXPECT_EQ(points[12 + c], net[3 * last + c]);
  }
  // Default weights: 0.9 at the ends, 0.65 inside (stored cubed).
  EXPECT_DOUBLE_EQ(0.9 * 0.9 * 0.9, static_cast<VC_PT_CST_c*>(curve->csts[0])->position->weight);
  EXPECT_DOUBLE_EQ(0.65 * 0.65 * 0.65,
                   static_cast<VC_PT_CST_c*>(curve->csts[2])->position->weight);
  // The end constraints keep their ordinary weight, 0.9 cubed = 0.729, even though the ends are
  // also interpolated.
  EXPECT_DOUBLE_EQ(0.9 * 0.9 * 0.9, static_cast<VC_PT_CST_c*>(curve->csts[4])->position->weight);
}

TEST_F(CurveFit, PerPointWeightsAreTheCubedTermWeights) {
  const double t[3] = {0, 1, 2};
  const double points[6] = {0, 0, 1, 1, 2, 0};
  // The end weights are not read.
  const double weights[3] = {std::numeric_limits<double>::quiet_NaN(), 0.125, -7};
  VC_VCURVE_PLUS_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, vk_fit_vcurve_through_points(2, 3, t, -1, weights, -1, points, &raw));
  std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  ASSERT_EQ(3u, curve->csts.size());
  // The caller's inner weight is already the cubed value: 0.125 has the cube root 0.5, and cubing
  // that again stores 0.125. The ends take 0.8, stored as 0.512, when a weight array is given, not
  // the 0.9 used without one. Had the NaN been read, it would show up in the first stored weight.
  const double expected_record[3] = {0.8, 0.5, 0.8};
  for (int i = 0; i < 3; ++i) {
    const double stored = static_cast<VC_PT_CST_c*>(curve->csts[i])->position->weight;
    EXPECT_DOUBLE_EQ(expected_record[i] * expected_record[i] * expected_record[i], stored);
  }
  EXPECT_DOUBLE_EQ(0.125, static_cast<VC_PT_CST_c*>(curve->csts[1])->position->weight);
}

TEST_F(CurveFit, StiffnessFactorScalesWithThePointCount) {
  const std::vector<double> p = line_points();
  VC_VCURVE_PLUS_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, vk_fit_vcurve_through_points(2, 7, kLineT, 2, nullptr, 0.1, p.data(), &raw));
  std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  // For 7 points the base is sqrt(2.1), about 1.449, and the factor 2 makes it about 2.898.
  EXPECT_DOUBLE_EQ(std::sqrt(0.3 * 7) * 2, curve->stiffness);
  // Past 5 the base stops growing.
  std::vector<double> t(100);
  std::vector<double> q(200);
  for (int i = 0; i < 100; ++i) {
    t[i] = i;
    q[2 * i] = i;
    q[2 * i + 1] = std::sin(0.1 * i);
  }
  ASSERT_EQ(VK_STATUS_OK, vk_fit_vcurve_through_points(2, 100, t.data(), 0.5, nullptr, -1, q.data(), &raw));
  // Each call overwrites raw, so the previous curve must already belong to the smart pointer. The
  // reset then deletes it.
  curve.reset(raw);
  // sqrt(0.3 * 100) is about 5.48, so the base is held at 5 and the factor 0.5 gives 2.5.
  EXPECT_DOUBLE_EQ(2.5, curve->stiffness);
  // Without a factor the count decides.
  ASSERT_EQ(VK_STATUS_OK, vk_fit_vcurve_through_points(2, 100, t.data(), 0, nullptr, -1, q.data(), &raw));
  curve.reset(raw);
  // The count that matters here is the number of control points in the fitted curve, not the 100
  // points passed in.
  EXPECT_EQ(vc_stiffness_of_count(curve->bcurve->knot_vector.count), curve->stiffness);
}

TEST_F(CurveFit, TooFewPointsAreRefused) {
  const double t[2] = {0, 1};
  const double points[6] = {0, 0, 0, 1, 1, 1};
  VK_BCURVE_DATA_s line{};
  for (int a : {-1, 0, 1}) {
    SCOPED_TRACE(a);
    VC_VCURVE_PLUS_c* curve = nullptr;
    EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, vk_fit_curve(a, t, 3, points, -1, &curve, &line));
    EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER,
              vk_fit_bcurve_through_points(a, t, points, 0.1, &curve, &line));
    EXPECT_EQ(nullptr, curve);
  }
  // Two points are refused here as well, because this entry has no line record to answer with. The
  // two calls above accept them.
  for (int a : {-1, 0, 1, 2}) {
    SCOPED_TRACE(a);
    VC_VCURVE_PLUS_c* curve = nullptr;
    EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER,
              vk_fit_vcurve_through_points(3, a, t, -1, nullptr, -1, points, &curve));
    EXPECT_EQ(nullptr, curve);
  }
}

TEST_F(CurveFit, FailuresLeaveNoCurve) {
  // Repeated parameters pick the same knot twice: no knot vector.
  const double t[4] = {0, 0, 0, 0};
  const double points[8] = {0, 0, 1, 1, 2, 2, 3, 3};
  VC_VCURVE_PLUS_c* curve = nullptr;
  // Four parameters give two picks, indices 0 and 3, and both are 0 here, so the knots do not
  // increase.
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, vk_fit_vcurve_through_points(2, 4, t, -1, nullptr, -1, points, &curve));
  EXPECT_EQ(nullptr, curve);
  // A weight the constraint check refuses.
  const double spread[4] = {0, 1, 2, 3};
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER,
            vk_fit_vcurve_through_points(2, 4, spread, -1, nullptr, 2, points, &curve));
  EXPECT_EQ(nullptr, curve);
  const double bad_points[8] = {0, 0, 1, std::numeric_limits<double>::infinity(), 2, 2, 3, 3};
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA,
            vk_fit_vcurve_through_points(2, 4, spread, -1, nullptr, -1, bad_points, &curve));
  EXPECT_EQ(nullptr, curve);
  // The count must be back at zero: a fit that fails midway may not leave an object registered in
  // the kernel.
  EXPECT_EQ(0u, vk_kernel->object_count());
}

// The net of a fit through twenty points of a wave, with the stiffness of
// a uv refit.
std::vector<double> wave_fit_net() {
  std::vector<double> t(20);
  std::vector<double> points(40);
  for (int i = 0; i < 20; ++i) {
    t[i] = 0.05 * i * i;
    points[2 * i] = t[i];
    points[2 * i + 1] = std::sin(0.3 * i);
  }
  VC_VCURVE_PLUS_c* raw = nullptr;
  // EXPECT is needed because the ASSERT macros return without a value and can't be used in a
  // function that returns a vector. A failed fit is reported as an empty net, which callers check.
  EXPECT_EQ(VK_STATUS_OK,
            vk_fit_vcurve_through_points(2, 20, t.data(), 1.0, nullptr, -1, points.data(), &raw));
  if (raw == nullptr) return {};
  const std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  const double* net = curve->bcurve->solution;
  // The net belongs to the curve, which is deleted on return, so the values are copied out first.
  return std::vector<double>(net, net + 2 * curve->bcurve->knot_vector.count);
}

TEST_F(CurveFit, ARefitOnCachedGramValuesGivesTheNetOfFreshOnes) {
  const std::vector<double> first = wave_fit_net();
  ASSERT_FALSE(first.empty());
  // The counters are read after the first fit has filled the cache, so the checks below measure
  // the second fit alone: no new miss and exactly one more hit.
  const std::uint64_t misses = vc_gram_cache.misses;
  const std::uint64_t hits = vc_gram_cache.hits;
  const std::vector<double> cached = wave_fit_net();
  EXPECT_EQ(misses, vc_gram_cache.misses);
  EXPECT_EQ(hits + 1, vc_gram_cache.hits);
  vc_free_gram_cache();
  const std::vector<double> fresh = wave_fit_net();
  // A total of 1, not one more than before, shows that freeing the cache also resets its counters.
  EXPECT_EQ(1u, vc_gram_cache.misses);
  ASSERT_EQ(fresh.size(), cached.size());
  ASSERT_EQ(fresh.size(), first.size());
  // The comparison is by bytes, so a difference in the last bit fails. The size checks above keep
  // it from reading past the shorter net.
  EXPECT_EQ(0, std::memcmp(fresh.data(), cached.data(), fresh.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(fresh.data(), first.data(), fresh.size() * sizeof(double)));
}

TEST_F(CurveFit, KernelStopEmptiesTheGramCache) {
  ASSERT_FALSE(wave_fit_net().empty());
  // Shows that the fit really used the cache. Otherwise the zeros expected after the stop would
  // prove nothing.
  EXPECT_NE(0u, vc_gram_cache.clock);
  vk_kernel_stop();
  EXPECT_EQ(0u, vc_gram_cache.clock);
  for (const VK_GRAM_CACHE_ENTRY_s& entry : vc_gram_cache.entries) {
    EXPECT_EQ(nullptr, entry.knots);
    EXPECT_EQ(nullptr, entry.gram.values);
    EXPECT_EQ(0u, entry.last_use);
  }
}

// A plain TEST, since the fixture would start the kernel that has to be absent here.
TEST(CurveFitWithoutKernel, FitsRunOnlyInsideTheKernel) {
  vk_kernel_stop();
  const double t[3] = {0, 1, 2};
  const double points[6] = {0, 0, 1, 1, 2, 0};
  VC_VCURVE_PLUS_c* curve = nullptr;
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED,
            vk_fit_vcurve_through_points(2, 3, t, -1, nullptr, -1, points, &curve));
  EXPECT_EQ(nullptr, curve);
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

TEST(FitBuffers, ReserveGrowsWithoutKeepingAndNeverShrinks) {
  VK_WORK_BUFFER_s buffer;
  ASSERT_TRUE(vk_buffer_reserve_doubles(&buffer, 10));
  EXPECT_EQ(10, buffer.capacity);
  EXPECT_EQ(0, buffer.count);
  ASSERT_NE(nullptr, buffer.items);
  // Pretends the buffer is in use, so the next reserve can be seen to reset the count even though
  // it keeps the block.
  buffer.count = 7;
  double* items = buffer.items;
  ASSERT_TRUE(vk_buffer_reserve_doubles(&buffer, 4));
  // Ten places already cover a request for four, so the same block is kept. The request for eleven
  // below grows the capacity to exactly 11, with no slack.
  EXPECT_EQ(items, buffer.items);
  EXPECT_EQ(10, buffer.capacity);
  EXPECT_EQ(0, buffer.count);
  ASSERT_TRUE(vk_buffer_reserve_doubles(&buffer, 11));
  EXPECT_EQ(11, buffer.capacity);
  // No allocation can hold this: the buffer is left empty.
  EXPECT_FALSE(vk_buffer_reserve_doubles(&buffer, std::numeric_limits<std::size_t>::max() / 2));
  // A failed reserve gives up the old block as well, so a caller can't fall back on the earlier
  // contents.
  EXPECT_EQ(nullptr, buffer.items);
  EXPECT_EQ(0, buffer.capacity);
  EXPECT_EQ(0, buffer.count);
  // Freed twice on purpose: the buffer must be left in a state that a further free accepts.
  vk_buffer_free(&buffer);
  vk_buffer_free(&buffer);
}

TEST(FitBuffers, KernelStopFreesThem) {
  ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  const std::vector<double> t = squares(20);
  std::vector<double> points(40);
  for (int i = 0; i < 20; ++i) {
    points[2 * i] = t[i];
    points[2 * i + 1] = 0.5 * t[i];
  }
  VC_VCURVE_PLUS_c* curve = nullptr;
  VK_BCURVE_DATA_s line{};
  ASSERT_EQ(VK_STATUS_OK, vk_fit_bcurve_through_points(20, t.data(), points.data(), 0.1, &curve, &line));
  // The curve is deleted while the kernel still runs. The shared buffers are not part of it and
  // stay filled until the stop.
  delete curve;
  // Without these checks the null pointers after the stop could just mean that the fit never used
  // the buffers.
  EXPECT_NE(nullptr, vk_fit_knots.items);
  EXPECT_NE(nullptr, vk_fit_points.items);
  vk_kernel_stop();
  EXPECT_EQ(nullptr, vk_fit_knots.items);
  EXPECT_EQ(nullptr, vk_fit_points.items);
  EXPECT_EQ(0, vk_fit_knots.capacity);
  EXPECT_EQ(0, vk_fit_points.capacity);
}

}  // namespace
