// Curve-sample preparation of the advanced surface and the quad-sided knot
// layout: arc-length breakpoints, station gaps and fitted reference curves,
// the common thinning gap, the knot candidates of the boundary curves, the
// knot list of one direction and the degree-5 redefinition.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/aligned_storage.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::add_plus_curve;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::CurveTest;
using pelkor_test::Vec2;

// Serves both as bad input and as a marker for "no point recorded": a NaN fails every EXPECT_NEAR,
// so an unset coordinate cannot pass for a result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Targets and the closest-parameter callback
// ---------------------------------------------------------------------------

// Target shapes, chosen by the first context integer.
enum Shape : std::int32_t {
  kStraight = 0,  // (2 s, 0, 0) with s = (t - t0) / (t1 - t0) over [2, 5]
  kBent = 1,      // (s, s^2, s^3 / 2): bent and of uneven speed
  kFailing = 2,   // the callback refuses
};
// The interval neither starts at 0 nor has length 1, so a result that leaves out the offset or the
// scale misses the expected values.
constexpr double kT0 = 2.0;
constexpr double kT1 = 5.0;

// Any shape other than kStraight takes the bent formula. At t = 3.5, s is 0.5, which gives (1, 0,
// 0) for the straight target and (0.5, 0.25, 0.0625) for the bent one.
std::array<double, 3> shape_point(std::int32_t shape, double t) {
  const double s = (t - kT0) / (kT1 - kT0);
  if (shape == kStraight) return {2.0 * s, 0.0, 0.0};
  return {s, s * s, 0.5 * s * s * s};
}

// Target callback with the shape in ints[0] and the curve parameter in params[0]. It returns 1 on
// success and 0 to refuse, and the tests expect a refusal to surface as VK_STATUS_EVAL_FAILED.
std::int32_t shape_targets(std::int32_t, const std::int32_t* ints, const char*,
                           const double* params, std::int32_t request, double* out) {
  // Refuses before anything is written, so out is left untouched.
  if (ints[0] == kFailing) return 0;
  // Visits the request bits in rising order. Each requested quantity appends three doubles, so the
  // output is packed without holes for the bits that were not asked for.
  for (int bit = 1; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    const std::array<double, 3> p = shape_point(ints[0], params[0]);
    // Position gets the shape's point and any other requested quantity gets a zero vector. The
    // increment of out carries over to the next requested bit.
    for (int k = 0; k < 3; ++k) *out++ = bit == VK_CST_POSITION ? p[k] : 0.0;
  }
  return 1;
}

// The point the reference curve handed to the last projection.
std::array<double, 3> g_projected_point = {0.0, 0.0, 0.0};

// Closest-parameter callback that searches for nothing: it stores the point it is given in
// g_projected_point and answers with the parameter it received. Tests can read the reference curve
// this way without access to its representation.
std::int32_t remember_point(std::int32_t, const std::int32_t*, const char*, const double* params,
                            const double point[3], double* out) {
  g_projected_point = {point[0], point[1], point[2]};
  *out = params[0];
  return 1;
}

// The reference curve's point at t, through the finder.
std::array<double, 3> reference_point(const VS_CURVE_CST_PLUS_c& curve, double t) {
  double ignored = 0.0;
  // Cleared before the call so that a point left by an earlier projection cannot be mistaken for
  // this one. If the callback does not run, the NaNs reach the caller and its comparisons fail.
  g_projected_point = {kNaN, kNaN, kNaN};
  EXPECT_EQ(curve.closest_param->project(t, &ignored), VK_STATUS_OK);
  return g_projected_point;
}

// A curve of shape over [2, 5] on the uv segment a -> b, with or without a
// closest-parameter finder.
CurveRecord& shape_record(CurveRecord& r, Shape shape, bool finder, Vec2 a = {0.25, 0.25},
                          Vec2 b = {0.75, 0.25}) {
  // The shape travels as the first context integer, which shape_targets reads back as ints[0].
  r.interval(kT0, kT1)
      .uv_segment(a, b)
      .own_callback(VK_CST_POSITION, shape_targets, {shape}, {'s'}, 0.5);
  // Without a finder there is no reference curve to fit, so tests that read closest_param must
  // pass finder = true.
  if (finder) r.closest_param(remember_point);
  return r;
}

// Returns a copy, so the values can still be compared after the sampling has been changed.
std::vector<double> breakpoints_of(const VS_CURVE_CST_PLUS_c& curve) {
  const double* b = curve.samples.breakpoints();
  return std::vector<double>(b, b + curve.samples.breakpoint_count());
}

// The thinned values sit directly behind the breakpoints in the same array. With 11 breakpoints
// the first thinned value is at index 11, so the start must follow breakpoint_count().
std::vector<double> thinned_of(const VS_CURVE_CST_PLUS_c& curve) {
  const double* b = curve.samples.breakpoints() + curve.samples.breakpoint_count();
  return std::vector<double>(b, b + curve.samples.thinned_count());
}

using SampleTest = CurveTest;

// Names parameterised cases after their name field.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  // GoogleTest accepts only alphanumeric characters and underscores in these names and needs them
  // unique within a suite, which the name fields of the case tables must respect.
  return param_info.param.name;
}

// ---------------------------------------------------------------------------
// Stations, breakpoints and the reference curve of one curve
// ---------------------------------------------------------------------------

TEST_F(SampleTest, StraightTargetGivesTwoStationsAndALineReference) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, shape_record(r, kStraight, true));
  ASSERT_NE(curve, nullptr);

  // The preparation measures the length, places the breakpoints and fits the reference curve in
  // one call; the checks below take these results in turn.
  ASSERT_EQ(curve->prepare_samples_with_fit(), VK_STATUS_OK);
  EXPECT_DOUBLE_EQ(curve->length, 2.0);
  // Two stations say nothing about bends: no breakpoints, no spacing.
  EXPECT_EQ(curve->samples.breakpoint_count(), 0);
  EXPECT_EQ(curve->max_spacing, 0.0);
  ASSERT_TRUE(curve->closest_param->has_reference_curve());
  // The line from the first station at t0 to the last at t1.
  for (const double t : {kT0, 3.5, kT1}) {
    const std::array<double, 3> p = reference_point(*curve, t);
    const std::array<double, 3> q = shape_point(kStraight, t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], 1e-14) << "t " << t;
  }
}

TEST_F(SampleTest, BentTargetBreaksAtArcLengthParametersWithExactEnds) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, shape_record(r, kBent, true));
  ASSERT_NE(curve, nullptr);

  ASSERT_EQ(curve->prepare_samples_with_fit(), VK_STATUS_OK);
  const double L = curve->length;
  // The same deterministic chord walk gives the stations again.
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(curve->compute_length(nullptr, &list), VK_STATUS_OK);
  const std::vector<VK_LENGTH_SAMPLE_s>& stations = list.samples;
  const std::size_t n = stations.size();
  // At least four stations guarantee two interior ones, so the loop over interior breakpoints
  // below cannot pass by being empty.
  ASSERT_GT(n, 3u);
  // Exact equality holds because both walks do the same arithmetic. It also ties the stations
  // listed here to the length the breakpoints were scaled with.
  ASSERT_EQ(curve->length, L);

  const std::vector<double> b = breakpoints_of(*curve);
  ASSERT_EQ(b.size(), n);
  // The ends are compared exactly. Computing the last one as t0 + (t1 - t0) / L * L could round to
  // a neighbour of 5, so it has to be the interval end itself.
  EXPECT_EQ(b.front(), kT0);
  EXPECT_EQ(b.back(), kT1);
  double largest_gap = 0.0;
  bool reparameterised = false;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // Maps arc length linearly onto [2, 5]: a station halfway along the curve gets 3.5, whatever
    // its own t. The comparison is exact, so the order of operations matters; dividing by L last
    // could change the final bit.
    EXPECT_EQ(b[i], kT0 + (kT1 - kT0) / L * stations[i].arc) << i;
    // The target's speed is uneven, so arc length moves the parameters.
    if (std::abs(b[i] - stations[i].t) > 1e-3) reparameterised = true;
  }
  // Unlike the loop above, this one includes the last station, since the gap before the end counts
  // too. The gaps are arc lengths, not parameter differences, and max_spacing is in the same unit.
  for (std::size_t i = 1; i < n; ++i)
    largest_gap = std::max(largest_gap, stations[i].arc - stations[i - 1].arc);
  EXPECT_TRUE(reparameterised);
  EXPECT_EQ(curve->max_spacing, largest_gap);

  // The reference curve runs through the stations at their arc-length
  // parameters: exactly at the ends; inside within the fit's smoothing,
  // which on this cubic stays far below the chord accuracy of the stations.
  ASSERT_TRUE(curve->closest_param->has_reference_curve());
  // A hundredth of the chord tolerance, so the smoothing error inside the curve stays small
  // against the error the stations themselves may have.
  const double inside = 0.01 * curve->chord_tolerance();
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<double, 3> p = reference_point(*curve, b[i]);
    const double tolerance = (i == 0 || i + 1 == n) ? 1e-12 : inside;
    EXPECT_NEAR(p[0], stations[i].x, tolerance) << i;
    EXPECT_NEAR(p[1], stations[i].y, tolerance) << i;
    EXPECT_NEAR(p[2], stations[i].z, tolerance) << i;
  }
}

TEST_F(SampleTest, FitPreparationAnswersTheFirstError) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord failing;
  VS_CURVE_CST_PLUS_c* refused = add_plus_curve(surface, shape_record(failing, kFailing, true));
  ASSERT_NE(refused, nullptr);
  // The callback's refusal comes back as an evaluation error, and no reference curve is left
  // behind.
  EXPECT_EQ(refused->prepare_samples_with_fit(), VK_STATUS_EVAL_FAILED);
  EXPECT_FALSE(refused->closest_param->has_reference_curve());
  // The surface holds just the refused curve and passes its status on unchanged.
  EXPECT_EQ(surface->prepare_curve_samples(), VK_STATUS_EVAL_FAILED);

  CurveRecord bent;
  // The curve is built before the allocation failure is armed; otherwise an allocation made while
  // adding it could use up the failure meant for the preparation.
  VS_CURVE_CST_PLUS_c* curve =
      add_plus_curve(CurveOwners::advanced(), shape_record(bent, kBent, true));
  ASSERT_NE(curve, nullptr);
  // The parameter array is the first block the preparation allocates.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(curve->prepare_samples_with_fit(), VK_STATUS_NO_MEMORY);
  // Disarmed before the remaining checks, so the injected failure does not reach later allocations
  // or other tests.
  vk_aligned_test_fail_allocation(0);
  // After the failed allocation the curve is as if never prepared: no breakpoints and no reference
  // curve.
  EXPECT_EQ(curve->samples.breakpoint_count(), 0);
  EXPECT_FALSE(curve->closest_param->has_reference_curve());
}

// ---------------------------------------------------------------------------
// The surface's preparation: lengths and the common thinning gap
// ---------------------------------------------------------------------------

// Breakpoints 0, 0.1, ..., 1 of a unit-length curve over [0, 1]: thinned
// with a gap of 0.15 every interior one stays, with 0.06 only the middle of
// the whole run.
std::vector<double> tenths() {
  std::vector<double> b;
  // Dividing gives the double nearest to each tenth and exactly 1 at the end. Adding 0.1
  // repeatedly would drift, for instance to 0.30000000000000004.
  for (int i = 0; i <= 10; ++i) b.push_back(i / 10.0);
  return b;
}

// One list of thinned values serves for all curves of a case, because they have equal breakpoints
// and share one thinning gap.
struct ThinningCase {
  const char* name;
  std::vector<double> spacings;  // max_spacing of each curve
  std::vector<double> thinned;   // what each curve keeps
};

class ThinningGapTest : public SampleTest, public ::testing::WithParamInterface<ThinningCase> {};

// The gap is 0.15 times the largest max_spacing on the surface. With spacings 0.4 and 1.0 it is
// 0.15 for both curves; a curve using its own 0.4 would get 0.06 and keep just 0.5.
TEST_P(ThinningGapTest, EveryCurveThinsWithTheLargestSpacing) {
  const ThinningCase& c = GetParam();
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  std::vector<CurveRecord> records(c.spacings.size());
  std::vector<VS_CURVE_CST_PLUS_c*> curves;
  for (CurveRecord& r : records) {
    // Unit length over [0, 1], no finder: the length is computed and the
    // breakpoints stay as set.
    r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.5);
    curves.push_back(add_plus_curve(surface, r));
    ASSERT_NE(curves.back(), nullptr);
  }
  const std::vector<double> b = tenths();
  for (std::size_t k = 0; k < curves.size(); ++k) {
    // Set by hand because these curves have no finder, so the preparation does not derive a
    // spacing for them.
    curves[k]->max_spacing = c.spacings[k];
    ASSERT_TRUE(curves[k]->samples.set_breakpoints(static_cast<int>(b.size()), b.data()));
  }

  ASSERT_EQ(surface->prepare_curve_samples(), VK_STATUS_OK);
  for (VS_CURVE_CST_PLUS_c* curve : curves) {
    EXPECT_EQ(curve->length, 1.0);
    // Thinning writes its result behind the breakpoints and leaves the breakpoints themselves
    // unchanged.
    EXPECT_EQ(breakpoints_of(*curve), b);
    const std::vector<double> kept = thinned_of(*curve);
    ASSERT_EQ(kept.size(), c.thinned.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_DOUBLE_EQ(kept[i], c.thinned[i]) << i;
  }
}

// The second case has the gap 0.15 x 0.4 = 0.06, which reduces the run to its middle. In the third
// the largest spacing is 0, and no thinned values are produced.
INSTANTIATE_TEST_SUITE_P(
    Spacings, ThinningGapTest,
    ::testing::Values(
        ThinningCase{"LargestOfTwo", {0.4, 1.0}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}},
        ThinningCase{"SmallOnly", {0.4, 0.4}, {0.5}},
        ThinningCase{"NoSpacingNoThinning", {0.0, 0.0}, {}}),
    case_name<ThinningCase>);

// Two kinds of curve on one surface: one without a finder whose length is already set, and one
// with a finder that computes its own breakpoints. Both contribute to the common thinning gap.
TEST_F(SampleTest, KnownLengthDropsBreakpointsAndFinderCurvesFitTheirOwn) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord known_record;
  known_record.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.5);
  VS_CURVE_CST_PLUS_c* known = add_plus_curve(surface, known_record);
  CurveRecord bent_record;
  VS_CURVE_CST_PLUS_c* bent = add_plus_curve(surface, shape_record(bent_record, kBent, true));
  ASSERT_NE(known, nullptr);
  ASSERT_NE(bent, nullptr);
  const std::vector<double> b = tenths();
  ASSERT_TRUE(known->samples.set_breakpoints(static_cast<int>(b.size()), b.data()));
  // This is the difference from ThinningGapTest, where the length is left to be computed and the
  // breakpoints survive. With a length already present the preparation discards them.
  known->length = 1.0;
  known->max_spacing = 0.25;

  ASSERT_EQ(surface->prepare_curve_samples(), VK_STATUS_OK);
  EXPECT_EQ(known->samples.breakpoint_count(), 0);
  EXPECT_EQ(known->samples.thinned_count(), 0);
  // The spacing outlives the dropped breakpoints and still takes part in the maximum over the
  // surface.
  EXPECT_EQ(known->max_spacing, 0.25);
  EXPECT_GT(bent->samples.breakpoint_count(), 3);
  EXPECT_GT(bent->max_spacing, 0.0);
  EXPECT_TRUE(bent->closest_param->has_reference_curve());

  // The bent curve thinned with 0.15 of the larger spacing.
  VK_CURVE_CST_SAMPLING_c expected;
  // Thinning a copy of the breakpoints in a separate sampling object gives the expected values
  // without touching the curve under test.
  const std::vector<double> own = breakpoints_of(*bent);
  ASSERT_TRUE(expected.set_breakpoints(static_cast<int>(own.size()), own.data()));
  expected.thin_breakpoints(0.15 * std::max(0.25, bent->max_spacing), bent->length,
                            bent->interval);
  const double* e = expected.breakpoints() + expected.breakpoint_count();
  EXPECT_EQ(thinned_of(*bent), std::vector<double>(e, e + expected.thinned_count()));
}

// ---------------------------------------------------------------------------
// Knot sets and the knot list of one direction
// ---------------------------------------------------------------------------

struct AddIfFarCase {
  const char* name;
  double x;
  std::vector<double> expected;
};

class KnotSetAddIfFarTest : public ::testing::TestWithParam<AddIfFarCase> {};

TEST_P(KnotSetAddIfFarTest, AddsOnlyFarValuesInOrder) {
  const AddIfFarCase& c = GetParam();
  // 0.25, 0.75 and the tolerance 0.125 are exact in binary, so a value can lie precisely at the
  // tolerance. 0.625 is exactly 0.125 from 0.75 and is not added: a value has to be strictly
  // farther away.
  VK_KNOT_SET_s set{{0.25, 0.75}};
  // The status is VK_STATUS_OK even when nothing is added, including for NaN and infinity.
  // vk_knot_set_insert differs here and reports a NaN as an error.
  EXPECT_EQ(vk_knot_set_add_if_far(c.x, 0.125, &set), VK_STATUS_OK);
  EXPECT_EQ(set.values, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KnotSetAddIfFarTest,
    ::testing::Values(AddIfFarCase{"Between", 0.5, {0.25, 0.5, 0.75}},
                      AddIfFarCase{"Below", 0.0, {0.0, 0.25, 0.75}},
                      AddIfFarCase{"Above", 1.0, {0.25, 0.75, 1.0}},
                      AddIfFarCase{"Near", 0.3, {0.25, 0.75}},
                      AddIfFarCase{"AtTheTolerance", 0.625, {0.25, 0.75}},
                      AddIfFarCase{"Equal", 0.25, {0.25, 0.75}},
                      AddIfFarCase{"NotANumber", kNaN, {0.25, 0.75}},
                      AddIfFarCase{"Infinite", std::numeric_limits<double>::infinity(),
                                   {0.25, 0.75}}),
    case_name<AddIfFarCase>);

// The inputs are out of order and hold 0.5 twice. The repeat reports success but is stored once,
// and the refused NaN leaves the set sorted and unchanged.
TEST(KnotSetTest, InsertKeepsOneOfEachFiniteValue) {
  VK_KNOT_SET_s set;
  for (const double x : {0.5, 0.1, 0.5, 0.9}) EXPECT_EQ(vk_knot_set_insert(&set, x), VK_STATUS_OK);
  EXPECT_EQ(vk_knot_set_insert(&set, kNaN), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(set.values, (std::vector<double>{0.1, 0.5, 0.9}));
}

// Inputs and result for one parameter direction. With enforcement 1, has_curves decides what may
// be added to the candidates: the thirds of the range if true, its midpoint if false. With
// enforcement 0 neither is added.
struct QuadListCase {
  const char* name;
  int enforcement;
  double lo, hi;
  bool has_curves;
  std::vector<double> candidates;
  // The full list, with lo first and hi last; candidates holds interior values only.
  std::vector<double> knots;
};

class QuadKnotListTest : public ::testing::TestWithParam<QuadListCase> {};

TEST_P(QuadKnotListTest, GivesTheDistinctKnotsOfOneDirection) {
  const QuadListCase& c = GetParam();
  VK_KNOT_SET_s set{c.candidates};
  std::vector<double> knots;
  ASSERT_EQ(vk_quad_knot_list(c.enforcement, c.lo, c.hi, c.has_curves, &set, &knots),
            VK_STATUS_OK);
  ASSERT_EQ(knots.size(), c.knots.size());
  for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_DOUBLE_EQ(knots[i], c.knots[i]) << i;
  // The ends must be exactly the range limits, whereas the interior knots may differ by the few
  // units in the last place that EXPECT_DOUBLE_EQ allows.
  EXPECT_EQ(knots.front(), c.lo);
  EXPECT_EQ(knots.back(), c.hi);
}

// On [0, 1] a tenth of the range is 0.1, so 0.05 moves up to 0.1 + 1e-12 and 0.95 down by mirror
// image. With candidate 0.3 the lower third is only 0.033 away and is left out, while the upper
// one is added. Of 0.3 and 0.35 the first wins, and 0.5, which is 0.2 from it, stays.
INSTANTIATE_TEST_SUITE_P(
    Layouts, QuadKnotListTest,
    ::testing::Values(
        QuadListCase{"ThirdsWithCurves", 1, 0, 1, true, {}, {0, 0.333333333333, 0.666666666667, 1}},
        QuadListCase{"MidpointWithoutCurves", 1, 0, 1, false, {}, {0, 0.5, 1}},
        QuadListCase{"NothingAddedWithoutEnforcement", 0, 0, 1, true, {}, {0, 1}},
        QuadListCase{"NearLowEndMovesToTheTenth", 0, 0, 1, true, {0.05, 0.5},
                     {0, 0.1 + 1e-12, 0.5, 1}},
        QuadListCase{"NearHighEndMovesToTheTenth", 0, 0, 1, true, {0.5, 0.95},
                     {0, 0.5, 1 - (0.1 + 1e-12), 1}},
        QuadListCase{"ThirdNearACandidateIsSkipped", 1, 0, 1, true, {0.3},
                     {0, 0.3, 0.666666666667, 1}},
        QuadListCase{"FiveCandidatesGetNoThirds", 1, 0, 10, true, {2, 3.5, 5, 6.5, 8},
                     {0, 2, 3.5, 5, 6.5, 8, 10}},
        QuadListCase{"CloseCandidatesKeepTheFirst", 0, 0, 1, true, {0.3, 0.35, 0.5},
                     {0, 0.3, 0.5, 1}},
        QuadListCase{"CandidatesAtTheMidpointStay", 1, 0, 1, false, {0.4},
                     {0, 0.4, 1}}),
    case_name<QuadListCase>);

TEST(QuadKnotListThirdsTest, ThirdsComeFromTheTwelveDigitConstants) {
  VK_KNOT_SET_s set;
  std::vector<double> knots;
  ASSERT_EQ(vk_quad_knot_list(1, 2.0, 5.0, true, &set, &knots), VK_STATUS_OK);
  ASSERT_EQ(knots.size(), 4u);
  // 2 lo / 3 + hi / 3 would be 3 and 4; the constants miss them by 1e-12.
  EXPECT_NEAR(knots[1], 2.999999999999, 1e-15);
  // The tolerance of 1e-15 is a thousandth of the distance to the true thirds, so a layout
  // computed with exact fractions would fail here.
  EXPECT_NEAR(knots[2], 4.000000000001, 1e-15);
}

TEST(QuadKnotListThirdsTest, RangeThatIsNotFiniteAndAscendingIsRefused) {
  // NaN at either end, an empty range and a descending one. On refusal the output list stays empty
  // even though a candidate was supplied.
  const std::array<std::array<double, 2>, 4> ranges = {
      {{kNaN, 1.0}, {0.0, kNaN}, {1.0, 1.0}, {2.0, 1.0}}};
  for (const std::array<double, 2>& range : ranges) {
    VK_KNOT_SET_s set{{0.5}};
    std::vector<double> knots;
    EXPECT_EQ(vk_quad_knot_list(1, range[0], range[1], true, &set, &knots),
              VK_STATUS_BAD_BSPLINE);
    EXPECT_TRUE(knots.empty());
  }
}

// ---------------------------------------------------------------------------
// Knot candidates of one curve
// ---------------------------------------------------------------------------

// Breakpoints in three runs for a merge gap of 0.15 on a unit-length curve
// over [0, 1]: [0, 0.2], [0.5, 0.55], [0.9, 1], midpoints 0.1, 0.525, 0.95.
const std::vector<double> kRuns = {0.0, 0.1, 0.2, 0.5, 0.55, 0.9, 1.0};

// along_u names the direction the segment runs in, and so which knot set receives the values; the
// other set has to stay empty. expected is ascending whichever way the segment runs.
struct QuadKnotsCase {
  const char* name;
  Vec2 a, b;  // the uv segment
  bool along_u;
  std::vector<double> expected;
};

class AddQuadKnotsTest : public SampleTest, public ::testing::WithParamInterface<QuadKnotsCase> {
};

// Each run of breakpoints yields its midpoint, which is carried from the curve parameter to the uv
// segment. For AlongU the run [0.5, 0.55] has midpoint 0.525 and lands at 0.2 + 0.6 x 0.525 =
// 0.515.
TEST_P(AddQuadKnotsTest, RunMidpointsLandOnTheSegment) {
  const QuadKnotsCase& c = GetParam();
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  r.uv_segment(c.a, c.b).own_callback(VK_CST_POSITION, shape_targets, {kStraight}, {'s'}, 0.5);
  r.closest_param(remember_point);
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, r);
  ASSERT_NE(curve, nullptr);
  // With unit length over a unit interval the merge gap is the passed 0.15 itself. The steps 0.2
  // to 0.5 and 0.55 to 0.9 exceed it and separate the three runs.
  curve->length = 1.0;

  // Without breakpoints only the direction is noted.
  bool has_u = false;
  bool has_v = false;
  VK_KNOT_SET_s u_set;
  VK_KNOT_SET_s v_set;
  ASSERT_EQ(curve->add_quad_knots(0.15, &has_u, &u_set, &has_v, &v_set), VK_STATUS_OK);
  EXPECT_EQ(has_u, c.along_u);
  EXPECT_EQ(has_v, !c.along_u);
  EXPECT_TRUE(u_set.values.empty());
  EXPECT_TRUE(v_set.values.empty());

  ASSERT_TRUE(curve->samples.set_breakpoints(static_cast<int>(kRuns.size()), kRuns.data()));
  // Same flags and sets as in the first call, which added no values, so everything found below
  // comes from this call.
  ASSERT_EQ(curve->add_quad_knots(0.15, &has_u, &u_set, &has_v, &v_set), VK_STATUS_OK);
  const std::vector<double>& got = c.along_u ? u_set.values : v_set.values;
  EXPECT_TRUE((c.along_u ? v_set : u_set).values.empty());
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << i;
}

// In the reversed case the midpoints 0.1, 0.525, 0.95 map to 0.74, 0.485, 0.23, and the knot set
// returns them sorted.
INSTANTIATE_TEST_SUITE_P(
    Segments, AddQuadKnotsTest,
    ::testing::Values(
        // u = 0.2 + 0.6 m
        QuadKnotsCase{"AlongU", {0.2, 0.0}, {0.8, 0.0}, true, {0.26, 0.515, 0.77}},
        // u = 0.8 - 0.6 m, in ascending order
        QuadKnotsCase{"AlongUReversed", {0.8, 0.0}, {0.2, 0.0}, true, {0.23, 0.485, 0.74}},
        // v = 0.1 + 0.8 m
        QuadKnotsCase{"AlongV", {0.3, 0.1}, {0.3, 0.9}, false, {0.18, 0.52, 0.86}}),
    case_name<QuadKnotsCase>);

TEST_F(SampleTest, QuadKnotsMergeEverythingCloserThanTheGap) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  r.uv_segment({0.0, 0.0}, {1.0, 0.0})
      .own_callback(VK_CST_POSITION, shape_targets, {kStraight}, {'s'}, 0.5)
      .closest_param(remember_point);
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, r);
  ASSERT_NE(curve, nullptr);
  ASSERT_TRUE(curve->samples.set_breakpoints(static_cast<int>(kRuns.size()), kRuns.data()));
  bool has_u = false;
  bool has_v = false;
  VK_KNOT_SET_s u_set;
  VK_KNOT_SET_s v_set;
  // A curve of length 0.2: the merge gap (t1 - t0) x / L is 0.75, one run.
  curve->length = 0.2;
  // The widest step between breakpoints is 0.35, below the gap of 0.75, so all seven merge into
  // the run [0, 1] with midpoint 0.5.
  ASSERT_EQ(curve->add_quad_knots(0.15, &has_u, &u_set, &has_v, &v_set), VK_STATUS_OK);
  EXPECT_EQ(u_set.values, std::vector<double>{0.5});

  // A length that cannot scale the gap is refused.
  for (const double length : {0.0, -1.0, kNaN}) {
    // The gap is divided by the length: zero would make it infinite, a negative length would make
    // it negative and a NaN would carry through.
    curve->length = length;
    EXPECT_EQ(curve->add_quad_knots(0.15, &has_u, &u_set, &has_v, &v_set),
              VK_STATUS_BAD_CST_PARAMETER);
  }
  // Restored to a valid length, so the NaN gap is the one remaining cause for the refusal below.
  curve->length = 1.0;
  EXPECT_EQ(curve->add_quad_knots(kNaN, &has_u, &u_set, &has_v, &v_set),
            VK_STATUS_BAD_CST_PARAMETER);
}

// ---------------------------------------------------------------------------
// Degree-5 redefinition and the quad-sided layout
// ---------------------------------------------------------------------------

TEST_F(SampleTest, Degree5DefinitionHasThreeControlPointsPerKnot) {
  struct Case {
    std::vector<double> u, v;
  };
  const std::vector<Case> cases = {
      {{0, 1}, {0, 1}}, {{0, 0.5, 1}, {-1, 0, 1, 2}}, {{0, 0.1, 0.2, 0.6, 1}, {3, 4}}};
  for (const Case& c : cases) {
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    // Set to solved first, so that the change to VK_STATE_NEEDS_SOLVE at the end must come from
    // the redefinition.
    surface->state = VK_STATE_SOLVED;
    const int nu = static_cast<int>(c.u.size());
    const int nv = static_cast<int>(c.v.size());
    ASSERT_EQ(surface->redefine_degree5(nu, c.u.data(), nv, c.v.data()), VK_STATUS_OK);
    const VK_KNOT_VECTOR_s& u = surface->bsurf.u_knots;
    const VK_KNOT_VECTOR_s& v = surface->bsurf.v_knots;
    EXPECT_EQ(u.degree, 5);
    EXPECT_EQ(v.degree, 5);
    // The multiplicities add up to 6 + 3 (nu - 2) + 6 = 3 nu + 6, and taking off degree + 1 = 6
    // leaves 3 nu control points. Three distinct knots, for example, give 15 knots and 9 control
    // points.
    EXPECT_EQ(u.count, 3 * nu);
    EXPECT_EQ(v.count, 3 * nv);
    ASSERT_EQ(u.distinct_count, nu);
    ASSERT_EQ(v.distinct_count, nv);
    EXPECT_EQ(std::vector<double>(u.distinct_knots, u.distinct_knots + nu), c.u);
    EXPECT_EQ(std::vector<double>(v.distinct_knots, v.distinct_knots + nv), c.v);
    // Multiplicity degree + 1 at both ends clamps the surface to its boundary control points.
    // Multiplicity 3 inside leaves 5 - 3 = 2 continuous derivatives across each interior knot.
    EXPECT_EQ(u.multiplicities[0], 6);
    EXPECT_EQ(u.multiplicities[nu - 1], 6);
    for (int i = 1; i + 1 < nu; ++i) EXPECT_EQ(u.multiplicities[i], 3);
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  }
}

TEST_F(SampleTest, Degree5RefusesALayoutAndKeepsTheDefinition) {
  struct Case {
    const char* name;
    std::vector<double> u, v;
  };
  // In OneVKnot and Repeated the u knots are valid and v is at fault. As the u definition must
  // still be the old one afterwards, both directions have to be checked before either is replaced.
  const std::vector<Case> cases = {{"OneUKnot", {0}, {0, 1}},
                                   {"OneVKnot", {0, 1}, {1}},
                                   {"Descending", {0, 0.5, 0.4, 1}, {0, 1}},
                                   {"Repeated", {0, 1}, {0, 0, 1}},
                                   {"NotANumber", {0, kNaN, 1}, {0, 1}}};
  for (const Case& c : cases) {
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    surface->state = VK_STATE_SOLVED;
    EXPECT_EQ(surface->redefine_degree5(static_cast<int>(c.u.size()), c.u.data(),
                                        static_cast<int>(c.v.size()), c.v.data()),
              VK_STATUS_BAD_BSPLINE)
        << c.name;
    // Degree 3 with 7 control points is the definition the surface had before the call.
    EXPECT_EQ(surface->bsurf.u_knots.degree, 3) << c.name;
    EXPECT_EQ(surface->bsurf.u_knots.count, 7) << c.name;
    EXPECT_EQ(surface->state, VK_STATE_SOLVED) << c.name;
  }
}

// The boundary of [0, 1]^2 as straight uv segments; the targets do not
// matter to the layout.
struct Edge {
  Vec2 a, b;
};
// The order matters: the two edges along u come first, then the two along v. QuadSidedCase::edges
// takes a prefix of this list, so 2 leaves the v direction without curves.
const std::array<Edge, 4> kBoundary = {{{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}},
                                        {{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}}};

struct QuadSidedCase {
  const char* name;
  int enforcement;
  int edges;  // the first edges of kBoundary: 2 runs only along u
  std::vector<double> u, v;
};

class QuadSidedLayoutTest : public SampleTest,
                            public ::testing::WithParamInterface<QuadSidedCase> {};

// The curves have no finder and no breakpoints, hence no knot candidates. What remains are the
// range ends and the values that enforcement adds.
TEST_P(QuadSidedLayoutTest, BoundaryCurvesWithoutBreaksGiveTheDefaultKnots) {
  const QuadSidedCase& c = GetParam();
  pelkor_test::AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  std::array<CurveRecord, 4> records;
  for (int k = 0; k < c.edges; ++k) {
    records[k].uv_segment(kBoundary[k].a, kBoundary[k].b)
        .straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.5);
    ASSERT_NE(add_plus_curve(surface, records[k]), nullptr);
  }
  ASSERT_EQ(surface->redefine_quad_sided(c.enforcement), VK_STATUS_OK);
  const VK_KNOT_VECTOR_s& u = surface->bsurf.u_knots;
  const VK_KNOT_VECTOR_s& v = surface->bsurf.v_knots;
  EXPECT_EQ(u.count, 3 * static_cast<int>(c.u.size()));
  EXPECT_EQ(v.count, 3 * static_cast<int>(c.v.size()));
  EXPECT_EQ(std::vector<double>(u.distinct_knots, u.distinct_knots + u.distinct_count), c.u);
  EXPECT_EQ(std::vector<double>(v.distinct_knots, v.distinct_knots + v.distinct_count), c.v);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

// With two edges no curve runs along v, so v gets the midpoint 0.5 while u gets the thirds.
// Without enforcement both directions keep just 0 and 1, which makes 6 control points each.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, QuadSidedLayoutTest,
    ::testing::Values(
        QuadSidedCase{"FourSidesEnforced", 1, 4, {0, 0.333333333333, 0.666666666667, 1},
                      {0, 0.333333333333, 0.666666666667, 1}},
        QuadSidedCase{"TwoSidesAlongUEnforced", 1, 2, {0, 0.333333333333, 0.666666666667, 1},
                      {0, 0.5, 1}},
        QuadSidedCase{"FourSidesFinal", 0, 4, {0, 1}, {0, 1}}),
    case_name<QuadSidedCase>);

TEST_F(SampleTest, QuadSidedLayoutPlacesKnotsAtTheBreaksOfAFinderCurve) {
  pelkor_test::AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  std::array<CurveRecord, 4> records;
  std::array<VS_CURVE_CST_PLUS_c*, 4> curves{};
  for (int k = 0; k < 4; ++k) {
    records[k].uv_segment(kBoundary[k].a, kBoundary[k].b)
        .own_callback(VK_CST_POSITION, shape_targets, {kStraight}, {'s'}, 0.5);
    // The other three edges supply no candidates but still count as curves in their direction.
    if (k == 0) records[k].closest_param(remember_point);
    curves[k] = add_plus_curve(surface, records[k]);
    ASSERT_NE(curves[k], nullptr);
  }
  // The bottom edge breaks in three runs (midpoints 0.1, 0.525, 0.95 in u)
  // with the merge gap 0.15 x its spacing 1 over its length 1.
  curves[0]->length = 1.0;
  curves[0]->max_spacing = 1.0;
  ASSERT_TRUE(curves[0]->samples.set_breakpoints(static_cast<int>(kRuns.size()), kRuns.data()));

  ASSERT_EQ(surface->redefine_quad_sided(1), VK_STATUS_OK);
  // The thirds join the three candidates; 0.1 and 0.95 lie within a tenth
  // of the ends and move to just past it.
  const std::vector<double> expected_u = {0.0,   0.1 + 1e-12,    0.333333333333,   0.525,
                                          0.666666666667, 1 - (0.1 + 1e-12), 1.0};
  const VK_KNOT_VECTOR_s& u = surface->bsurf.u_knots;
  ASSERT_EQ(u.distinct_count, static_cast<int>(expected_u.size()));
  for (int i = 0; i < u.distinct_count; ++i)
    EXPECT_DOUBLE_EQ(u.distinct_knots[i], expected_u[i]) << i;
  // Seven distinct knots in u give 3 x 7 = 21 control points. In v there are no candidates, but
  // the side edges run along it, so the thirds are added: four knots and 12 control points.
  EXPECT_EQ(u.count, 21);
  EXPECT_EQ(surface->bsurf.v_knots.count, 12);
}

// With no curves on the surface the layout is refused, and both the 7 control points in u and the
// solved state must survive the call.
TEST_F(SampleTest, QuadSidedLayoutWithoutConstraintsIsRefused) {
  pelkor_test::AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  surface->state = VK_STATE_SOLVED;
  EXPECT_EQ(surface->redefine_quad_sided(1), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(surface->bsurf.u_knots.count, 7);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
}

}  // namespace
