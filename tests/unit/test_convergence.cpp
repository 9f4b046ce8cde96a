// Convergence test and knot insertion of the advanced surface: the two
// tolerance tables, acceptance by stage (loose and strict), the stage-weight
// multiplier, how many knots a pass may add, where candidates go in their
// spans, and what insertion does to the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::Definition;
using pelkor_test::degree5;

// Exercises one refinement pass of a VS_VSURF_PLUS_c piece by piece, then as a whole. The fixture
// starts the kernel, builds a surface with known tolerances and pass history, and each test
// overwrites the fields its rule reads. Hand-made deviation samples go into a shared array.
// Acceptance, weight and cap tests need only that array or a single sample, while candidate and
// insertion tests first define knots and then locate the samples in their spans. refine_knots
// joins the steps: it either accepts the pass or collects candidates and inserts them.
constexpr double kT0 = 1e-3;  // tolerances[VK_TOL_POSITION_0]
constexpr double kT1 = 2e-3;
constexpr double kT2 = 3e-3;  // angle tolerance
constexpr double kT8 = 4e-3;
constexpr double kT9 = 5e-3;

// Puts priority and type first, since these vary most between tests, and passes the two integers
// after across as zero. The defaults place the sample mid-domain with no direction, which suits
// tests that judge magnitude alone.
VK_DEVIATION_SAMPLE_s sample(int priority, int type, double magnitude, double u = 0.5,
                             double v = 0.5, VK_VEC2_s direction = {0.0, 0.0}, int across = 0) {
  return vk_make_deviation_sample(magnitude, across, 0, 0, VK_VEC2_s{u, v}, direction, priority,
                                  type);
}

// Kind 1, size 10, curve weight scale 1, distinct working tolerances.
class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    make_surface(VK_KIND_VSURF_PLUS);
  }
  void TearDown() override { vk_kernel_stop(); }

  // Builds a surface and overwrites the state a pass reads, so results depend on the values here
  // and in the test. A test may call it again to get another kind; the pointer then moves to the
  // new surface and the earlier one is left to the kernel's stop.
  void make_surface(int kind) {
    const VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
    surface = new (std::nothrow) VS_VSURF_PLUS_c(&settings, kind);
    ASSERT_NE(surface, nullptr);
    // The strict size rule compares deviations with 0.001 x size, here 0.01. That is ten times
    // kT0, so the rule stays out of the way until a test shrinks the size.
    surface->size = 10.0;
    surface->curve_weight_scale = 1.0;
    // All five values differ, so reading the wrong table entry changes a result instead of passing
    // by luck.
    surface->tolerances[VK_TOL_POSITION_0] = kT0;
    surface->tolerances[VK_TOL_POSITION_1] = kT1;
    surface->tolerances[VK_TOL_ANGLE] = kT2;
    surface->tolerances[VK_TOL_NORMAL_CURVE_0] = kT8;
    surface->tolerances[VK_TOL_NORMAL_CURVE_1] = kT9;
    surface->weight_a() = 1.0;
    surface->weight_b() = 1.0;
    // History of an imagined previous pass: many samples, class 0, and a worst deviation so large
    // that any real one counts as much better.
    surface->last_count = 250;
    surface->last_class = 0;
    surface->last_worst = 1e10;
    surface->strict = 0;
  }

  // Builds a degree 5 definition from distinct knots. The ends are clamped and each interior knot
  // has multiplicity 3, so the net has 6 + 3 x interior knots per direction: {0, 1} gives 6 and
  // {0, 0.5, 1} gives 9.
  void define(const std::vector<double>& u, const std::vector<double>& v) {
    const Definition definition(degree5(u), degree5(v));
    ASSERT_EQ(surface->init_definition(definition.record()), VK_STATUS_OK);
  }

  // Appends to whatever the array holds, so a test that loops over cases has to release the array
  // before each refill.
  void fill(const std::vector<VK_DEVIATION_SAMPLE_s>& samples) {
    ASSERT_TRUE(array.reserve(static_cast<std::int64_t>(samples.size()) + 1));
    for (const VK_DEVIATION_SAMPLE_s& s : samples) ASSERT_TRUE(array.append(s));
  }

  // Runs the acceptance test at a given stage and drops the worst value, for tests that care only
  // about the verdict.
  int accepts(int stage) {
    surface->stage = stage;
    double worst = 0.0;
    return surface->is_converged(array, &worst);
  }

  // The count is asserted first because the loop indexes the expected list by the vector's own
  // count.
  static void expect_knots(const VK_KNOT_VECTOR_s& kv, const std::vector<double>& expected) {
    ASSERT_EQ(kv.distinct_count, static_cast<int>(expected.size()));
    for (int i = 0; i < kv.distinct_count; ++i)
      EXPECT_DOUBLE_EQ(kv.distinct_knots[i], expected[static_cast<std::size_t>(i)]) << i;
  }

  VS_VSURF_PLUS_c* surface = nullptr;  // deleted by the kernel's stop
  VK_DEVIATION_ARRAY_s array;
};

// ---------------------------------------------------------------------------
// Split factor and tolerance tables
// ---------------------------------------------------------------------------

TEST(DirectionSplitFactor, Table) {
  struct Case {
    double a, b;
    int across;
    bool tangent;
    double expected;
  };
  // The flag for tangents changes the result for equal inputs: with 1.0 and 0.01 and across 0 the
  // factor is 0.1 for a tangent and 0.035 otherwise.
  const Case cases[] = {
      {1.0, 0.5, 0, true, 0.509090909090909},
      {1.0, 0.01, 0, true, 0.1},
      {1.0, 0.8, 1, true, 0.8},
      {1.0, 0.7, 0, false, 0.49},
      {1.0, 0.3, 1, false, 0.03},
      {1.0, 0.01, 0, false, 0.035},
      {2.0, 0.6, 0, false, 0.18272727272727274},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(vk_direction_split_factor(c.a, c.b, c.across, c.tangent), c.expected, 1e-15)
        << c.a << " " << c.b << " " << c.across << " " << c.tangent;
}

TEST_F(ConvergenceTest, SampleAndAcceptTolerancesDifferForTangentsAndNormalCurves) {
  // A second angle tolerance, unlike kT2, which shows up only in the acceptance value of tangents
  // from stage 4 on.
  surface->angle_copy = 7e-3;
  struct Case {
    int priority, type, stage;
    double sample, accept;
  };
  // Curve normals are sampled against their own entries but accepted against the position
  // tolerance of their class; priority 2 uses the class 0 entry. Tangent acceptance moves from one
  // angle to the other: 1.1 x 3e-3 = 3.3e-3 at stage 3, 1.1 x the mean of 3e-3 and 7e-3 = 5.5e-3
  // at stage 4, and 1.1 x 7e-3 = 7.7e-3 at stage 5. The sampling value stays at 3.3e-3 throughout.
  const Case cases[] = {
      {0, VK_DEVIATION_POINT, 3, kT0, kT0},
      {0, VK_DEVIATION_CURVE_NORMAL, 3, kT8, kT0},
      {2, VK_DEVIATION_CURVE, 3, kT0, kT0},
      {1, VK_DEVIATION_CURVE, 3, kT1, kT1},
      {1, VK_DEVIATION_CURVE_NORMAL, 3, kT9, kT1},
      {1, VK_DEVIATION_TANGENT, 3, 1.1 * kT2, 1.1 * kT2},
      {1, VK_DEVIATION_TANGENT, 4, 1.1 * kT2, 0.55 * (7e-3 + kT2)},
      {1, VK_DEVIATION_TANGENT, 5, 1.1 * kT2, 1.1 * 7e-3},
  };
  for (const Case& c : cases) {
    surface->stage = c.stage;
    const VK_DEVIATION_SAMPLE_s s = sample(c.priority, c.type, 1.0);
    EXPECT_DOUBLE_EQ(surface->sample_tolerance(s), c.sample) << c.priority << " " << c.type;
    EXPECT_DOUBLE_EQ(surface->accept_tolerance(s), c.accept) << c.priority << " " << c.type;
  }
}

// ---------------------------------------------------------------------------
// Acceptance
// ---------------------------------------------------------------------------

TEST_F(ConvergenceTest, EmptyArrayIsAcceptedInEveryStage) {
  for (int stage = 1; stage <= 9; ++stage) EXPECT_EQ(accepts(stage), 1) << stage;
}

TEST_F(ConvergenceTest, LooseAcceptanceByStage) {
  struct Case {
    std::vector<double> magnitudes;  // class-0 point samples, in list order
    int accepted_from;               // first accepting stage, 10 for none
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The allowed excess grows with the stage: 1.3 times the tolerance passes from stage 3, 1.5
  // times only from stage 6, and 1.7 times at no stage. The number of samples matters too, since a
  // fourth sample turns an accepted list of three into a refused one. A NaN magnitude must be
  // refused everywhere, so the comparison may not let it slip through as "not too large".
  const Case cases[] = {
      {{1.3 * kT0}, 3},
      {{1.5 * kT0}, 6},
      {{1.7 * kT0}, 10},
      {{1.5 * kT0, 1.4 * kT0, 1.4 * kT0}, 6},
      {{1.5 * kT0, 1.4 * kT0, 1.4 * kT0, 1.4 * kT0}, 10},
      {{nan}, 10},
  };
  for (const Case& c : cases) {
    array.release();
    std::vector<VK_DEVIATION_SAMPLE_s> samples;
    for (double m : c.magnitudes) samples.push_back(sample(0, VK_DEVIATION_POINT, m));
    fill(samples);
    for (int stage = 1; stage <= 9; ++stage)
      EXPECT_EQ(accepts(stage), stage >= c.accepted_from ? 1 : 0)
          << c.magnitudes.size() << " samples, first " << c.magnitudes[0] / kT0 << " t, stage "
          << stage;
  }
}

TEST_F(ConvergenceTest, OnlyGroupHeadsAreJudgedAndWorstFollowsClassZeroHeads) {
  // The second class-0 point would refuse on its own, but it is not a head.
  fill({sample(0, VK_DEVIATION_POINT, 1.2 * kT0), sample(0, VK_DEVIATION_POINT, 9.0 * kT0),
        sample(1, VK_DEVIATION_CURVE, 1.3 * kT1)});
  surface->stage = 3;
  // The worst value is read as well as written: it starts at kT0 and is raised to the class 0
  // head's 1.2 x kT0. The class 1 head is larger in absolute terms, 2.6e-3, yet leaves it alone.
  double worst = kT0;
  EXPECT_EQ(surface->is_converged(array, &worst), 1);
  EXPECT_DOUBLE_EQ(worst, 1.2 * kT0);
}

TEST_F(ConvergenceTest, StrictAcceptanceAgainstThePreviousPass) {
  struct Case {
    const char* what;
    int stage;
    int priority;
    double magnitude;
    std::int64_t last_count;
    int last_class;
    double last_worst;
    int expected;
  };
  // Every magnitude equals its tolerance, so loose acceptance would pass and each refusal comes
  // from the strict rules. A pass that is still improving strongly is worth continuing: 1e-3 after
  // 1e10 is refused, while 1e-3 after 1.5e-3 is accepted. The comparison is dropped when the
  // previous pass had only 4 samples.
  const Case cases[] = {
      {"stage 3 is not strict", 3, 0, kT0, 250, 0, 1e10, 1},
      {"stage 4 refuses", 4, 0, kT0, 250, 0, 1e10, 0},
      {"much better than before refuses", 5, 0, kT0, 250, 0, 1e10, 0},
      {"not much better than before passes", 5, 0, kT0, 250, 0, 1.5 * kT0, 1},
      {"lower class than before passes", 5, 0, kT0, 250, 1, 1e10, 1},
      {"higher class than before refuses", 5, 1, kT1, 250, 0, 1e10, 0},
      {"few samples before passes over", 5, 0, kT0, 4, 0, 1e10, 1},
  };
  surface->strict = 1;
  for (const Case& c : cases) {
    array.release();
    fill({sample(c.priority, VK_DEVIATION_CURVE, c.magnitude)});
    surface->last_count = c.last_count;
    surface->last_class = c.last_class;
    surface->last_worst = c.last_worst;
    EXPECT_EQ(accepts(c.stage), c.expected) << c.what;
  }
}

TEST_F(ConvergenceTest, StrictRefusesDeviationsLargeAgainstTheModelSize) {
  surface->strict = 1;
  // The limit itself is refused: 0.001 x 1.0 equals the deviation of 1e-3. A size of 1.0001 lifts
  // the limit just above it and the same sample passes.
  surface->size = 1.0;  // 0.001 x size = tolerance
  // Equal to the present deviation, so the comparison with the previous pass has no reason to
  // refuse and only the size rule decides.
  surface->last_worst = kT0;
  fill({sample(0, VK_DEVIATION_POINT, kT0)});
  EXPECT_EQ(accepts(5), 0);
  surface->size = 1.0001;
  EXPECT_EQ(accepts(5), 1);
}

TEST_F(ConvergenceTest, AcceptedPassAboveToleranceSetsTheOutcome) {
  // 1.5 times the tolerance is accepted loosely at stage 6, so the pass ends without insertion
  // although the tolerance is exceeded.
  fill({sample(0, VK_DEVIATION_POINT, 1.5 * kT0)});
  surface->stage = 6;
  surface->state = VK_STATE_SOLVED;
  // Starts at neither 0 nor 1, so the check below proves that refine_knots writes the flag even
  // when it accepts.
  int nothing = 7;
  EXPECT_EQ(surface->refine_knots(0, array, &nothing), VK_STATUS_OK);
  EXPECT_EQ(nothing, 0);
  // Acceptance leaves the state solved; a pass that goes on to insertion sets VK_STATE_NEEDS_SOLVE
  // instead.
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  EXPECT_EQ(surface->outcome_flag, 1);
  EXPECT_DOUBLE_EQ(surface->last_worst, 1.5 * kT0);
  // The outcome keeps the excess visible to the caller: the status call succeeds, but reports that
  // the tolerance was exceeded and by which deviation.
  bool exceeded = false;
  double value = 0.0;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_OK);
  EXPECT_TRUE(exceeded);
  EXPECT_DOUBLE_EQ(value, 1.5 * kT0);
}

// ---------------------------------------------------------------------------
// Stage-weight multiplier and candidate cap
// ---------------------------------------------------------------------------

TEST_F(ConvergenceTest, WeightMultiplierByStageHistoryAndLevel) {
  struct Case {
    int stage, level;
    double h;  // in tolerances
    std::int64_t n, last_count;
    double last_worst;  // in tolerances
    double expected;
  };
  // The first two rows differ only in stage: stage 3 leaves the weight alone, stage 4 multiplies
  // it by sqrt(1.1), about 1.049. At stage 9 several factors combine, as in 1.1 x 1.15 x 1.15 =
  // 1.45475 when the worst deviation has not moved from 3 tolerances.
  const Case cases[] = {
      {4, 3, 60.0, 10, 250, 1e10, std::sqrt(1.1)},
      {3, 3, 60.0, 10, 250, 1e10, 1.0},
      {5, 1, 10.0, 10, 250, 1e10, 1.05},
      {9, 1, 3.0, 8, 10, 3.0, 1.1 * 1.15 * 1.15},
      {9, 5, 1.5, 7, 20, 2.5, 1.05 * 1.1 * 1.08},
  };
  for (const Case& c : cases) {
    surface->stage = c.stage;
    surface->level = c.level;
    // Reset for each case because adjust_weight_a scales the stored weight; starting from 1 makes
    // the result the multiplier itself.
    surface->weight_a() = 1.0;
    surface->last_count = c.last_count;
    surface->last_worst = c.last_worst * kT0;
    surface->adjust_weight_a(sample(0, VK_DEVIATION_POINT, c.h * kT0), c.n);
    EXPECT_NEAR(surface->weight_a(), c.expected, 1e-15) << c.stage << " " << c.h;
  }
}

TEST_F(ConvergenceTest, CandidateCapByStage) {
  struct Case {
    int stage, quad, priority;
    double h;  // in tolerances[VK_TOL_POSITION_0] (class 0) or tolerances[VK_TOL_POSITION_1]
    int n;
    int expected;
  };
  // The cap depends on stage, worst ratio, sample count and class. At stage 6 a ratio of 2 gives 7
  // with 40 samples and 9 with 100. At stage 4 a ratio of 1000 gives 8, or 10 when quad_sided is
  // set.
  const Case cases[] = {
      {3, 0, 0, 21.0, 1, 5},    {3, 0, 1, 21.0, 1, 4},    {4, 0, 0, 100.0, 10, 6},
      {4, 0, 0, 10.0, 10, 5},   {4, 0, 0, 1000.0, 1, 8},  {4, 1, 0, 1000.0, 1, 10},
      {5, 0, 0, 150.0, 1, 8},   {6, 0, 1, 2.0, 40, 7},    {6, 0, 1, 2.0, 100, 9},
      {7, 0, 1, 2.0, 100, 10},  {7, 1, 1, 2.0, 100, 13},  {8, 0, 1, 2.0, 10, 7},
      {9, 0, 0, 5.5, 1, 9},     {9, 1, 0, 100.0, 1, 18},  {2, 0, 0, 100.0, 1, 4},
  };
  for (const Case& c : cases) {
    array.release();
    // All samples in a case are identical, so n changes the count without changing the worst
    // ratio.
    std::vector<VK_DEVIATION_SAMPLE_s> samples(
        static_cast<std::size_t>(c.n),
        sample(c.priority, VK_DEVIATION_POINT, c.h * (c.priority == 0 ? kT0 : kT1)));
    fill(samples);
    surface->stage = c.stage;
    surface->quad_sided = c.quad;
    EXPECT_EQ(surface->knot_candidate_cap(array), c.expected)
        << "stage " << c.stage << " h " << c.h << " n " << c.n;
  }
}

TEST_F(ConvergenceTest, ZeroToleranceCapsTheRatioInsteadOfOverflowing) {
  // Dividing by this tolerance would give an infinite ratio. The results must stay small integers;
  // stage 4 gives 8, the same as a ratio of 1000 in the table above.
  surface->tolerances[VK_TOL_POSITION_0] = 0.0;
  fill({sample(0, VK_DEVIATION_POINT, 1.0)});
  const int expected[] = {8, 8, 9, 10, 10, 12};  // stages 4 .. 9
  for (int stage = 4; stage <= 9; ++stage) {
    surface->stage = stage;
    EXPECT_EQ(surface->knot_candidate_cap(array), expected[stage - 4]) << stage;
  }
}

// ---------------------------------------------------------------------------
// Candidates
// ---------------------------------------------------------------------------

TEST_F(ConvergenceTest, LoneSpanCandidatesKeepAwayFromTheEndsAndMerge) {
  define({0.0, 1.0}, {0.0, 1.0});
  surface->stage = 4;
  const VK_KNOT_VECTOR_s& kv = surface->bsurf.u_knots;
  VK_KNOT_CANDIDATE_s list[VK_KNOT_CANDIDATE_MAX];
  int count = 0;
  int skipped = 0;
  // Span 5 is the only span, as a degree 5 clamped start repeats its knot at indices 0 to 5. The
  // parameter 0.1 lies too near the end and is moved to 0.27.
  surface->add_knot_candidate(5, 0.1, kv, list, &count, &skipped);
  ASSERT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(list[0].parameter, 0.27);
  // 0.4 is only 0.13 from the candidate at 0.27, so it merges with it. The next one, 0.9, is moved
  // to 0.73, far enough away to stand as a second candidate in the same span.
  surface->add_knot_candidate(5, 0.4, kv, list, &count, &skipped);
  EXPECT_EQ(count, 1);
  surface->add_knot_candidate(5, 0.9, kv, list, &count, &skipped);
  ASSERT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(list[1].parameter, 0.73);
  // Neither moving nor merging counts as skipping; that counter is for spans too narrow to split.
  EXPECT_EQ(skipped, 0);
}

TEST_F(ConvergenceTest, SpanCandidatesOnePerSpanAwayFromItsEndsOrAtItsMiddle) {
  define({0.0, 0.5, 0.505, 1.0}, {0.0, 1.0});
  const VK_KNOT_VECTOR_s& kv = surface->bsurf.u_knots;
  struct Case {
    int stage;
    double x;
    double expected;
  };
  // At stage 4 a candidate keeps 0.3 of the span width from each end: in [0, 0.5] the value 0.01
  // becomes 0.15 and 0.45 becomes 0.35. At stage 9 the same 0.01 goes to the middle, 0.25. The
  // span [0.5, 0.505] is so short that 0.501 goes to its middle even at stage 4.
  const Case cases[] = {
      {4, 0.2, 0.2}, {4, 0.01, 0.15}, {4, 0.45, 0.35}, {9, 0.01, 0.25}, {4, 0.501, 0.5025},
  };
  for (const Case& c : cases) {
    surface->stage = c.stage;
    double x = c.x;
    const int span = vk_knot_find_span(kv, &x);
    VK_KNOT_CANDIDATE_s list[VK_KNOT_CANDIDATE_MAX];
    int count = 0;
    int skipped = 0;
    surface->add_knot_candidate(span, x, kv, list, &count, &skipped);
    ASSERT_EQ(count, 1) << c.x;
    EXPECT_EQ(list[0].span, span);
    EXPECT_DOUBLE_EQ(list[0].parameter, c.expected) << "stage " << c.stage << " x " << c.x;
    // With more than one span in the direction, a span takes a single candidate, unlike the lone
    // span above.
    surface->add_knot_candidate(span, x, kv, list, &count, &skipped);
    EXPECT_EQ(count, 1) << "a second sample in the span adds nothing";
  }
}

TEST_F(ConvergenceTest, NarrowSpanIsSkipped) {
  // The middle span is 0.001 wide and is refused, whereas the 0.005 wide span of the test above
  // still received a knot at its middle.
  define({0.0, 0.5, 0.501, 1.0}, {0.0, 1.0});
  const VK_KNOT_VECTOR_s& kv = surface->bsurf.u_knots;
  double x = 0.5005;
  const int span = vk_knot_find_span(kv, &x);
  VK_KNOT_CANDIDATE_s list[VK_KNOT_CANDIDATE_MAX];
  int count = 0;
  int skipped = 0;
  surface->add_knot_candidate(span, x, kv, list, &count, &skipped);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(skipped, 1);
}

TEST_F(ConvergenceTest, LocatingSamplesFindsTheirSpansOrFailsOutside) {
  define({0.0, 0.5, 1.0}, {0.0, 0.25, 1.0});
  fill({sample(0, VK_DEVIATION_POINT, 1.0, 0.7, 0.1)});
  EXPECT_EQ(surface->locate_samples(&array), VK_STATUS_OK);
  // The span index is that of the last copy of its left knot. In u, 0 fills indices 0 to 5 and 0.5
  // fills 6 to 8, so 0.7 is in span 8; in v, 0.1 lies before 0.25 and is in span 5.
  EXPECT_EQ(array.samples[0].span_u, 8);
  EXPECT_EQ(array.samples[0].span_v, 5);
  array.release();
  // v = 1.5 lies beyond the last knot and must give an error, not be pulled back into the domain.
  fill({sample(0, VK_DEVIATION_POINT, 1.0, 0.7, 1.5)});
  EXPECT_EQ(surface->locate_samples(&array), VK_STATUS_OUTSIDE_KNOTS);
}

// Stage 3 on a 9 x 9 definition with square spans: point samples alternate
// between v and u, skip small ones and give one knot per span.
TEST_F(ConvergenceTest, PointSamplesAlternateOnSquareSpansAndInsertionGrowsTheNet) {
  define({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0});
  surface->stage = 3;
  surface->state = VK_STATE_SOLVED;
  fill({sample(0, VK_DEVIATION_POINT, 5.0 * kT0, 0.1, 0.6),
        sample(0, VK_DEVIATION_POINT, 4.0 * kT0, 0.2, 0.9),
        sample(0, VK_DEVIATION_POINT, 3.0 * kT0, 0.3, 0.7),
        sample(0, VK_DEVIATION_POINT, 1.1 * kT0, 0.8, 0.1),
        sample(0, VK_DEVIATION_POINT, 2.0 * kT0, 0.9, 0.2)});
  ASSERT_EQ(surface->locate_samples(&array), VK_STATUS_OK);

  VK_KNOT_CANDIDATE_s u[VK_KNOT_CANDIDATE_MAX];
  VK_KNOT_CANDIDATE_s v[VK_KNOT_CANDIDATE_MAX];
  int nu = 0;
  int nv = 0;
  // Traced in list order: the first sample goes to v, 0.6 moved to 0.65; the second to u at 0.2;
  // the third to v, whose span is already taken. The fourth, at 1.1 tolerances, is skipped without
  // using up a turn, so the fifth goes to u, 0.9 moved to 0.85.
  surface->collect_knot_candidates(array, u, &nu, v, &nv);
  ASSERT_EQ(nu, 2);
  ASSERT_EQ(nv, 1);
  EXPECT_DOUBLE_EQ(u[0].parameter, 0.2);
  EXPECT_DOUBLE_EQ(u[1].parameter, 0.85);
  EXPECT_DOUBLE_EQ(v[0].parameter, 0.65);

  int nothing = 7;
  // Collecting did not touch the definition, so refine_knots finds the same candidates again and
  // inserts them.
  ASSERT_EQ(surface->refine_knots(0, array, &nothing), VK_STATUS_OK);
  EXPECT_EQ(nothing, 0);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  // The history now describes this pass, ready for the next one's comparison. All five samples
  // count, including the small one that gave no knot.
  EXPECT_EQ(surface->last_count, 5);
  EXPECT_EQ(surface->last_class, 0);
  EXPECT_DOUBLE_EQ(surface->last_worst, 5.0 * kT0);
  // Each new knot goes in with multiplicity 3 and adds three control points: u grows by two knots
  // from 9 to 15, v by one from 9 to 12.
  EXPECT_EQ(surface->bsurf.u_knots.count, 15);
  EXPECT_EQ(surface->bsurf.v_knots.count, 12);
  expect_knots(surface->bsurf.u_knots, {0.0, 0.2, 0.5, 0.85, 1.0});
  expect_knots(surface->bsurf.v_knots, {0.0, 0.5, 0.65, 1.0});
  EXPECT_EQ(surface->bsurf.u_knots.multiplicities[1], 3);
}

TEST_F(ConvergenceTest, SelfParameterisingSurfaceWithManyVPointsTradesVKnotsForWeight) {
  // Replaces the fixture's surface, so define has to follow this call.
  make_surface(VK_KIND_VSURF_INIT_PARA);
  define({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0});
  surface->stage = 3;
  fill({sample(0, VK_DEVIATION_POINT, 5.0 * kT0, 0.1, 0.6),
        sample(0, VK_DEVIATION_POINT, 4.0 * kT0, 0.2, 0.9)});
  ASSERT_EQ(surface->locate_samples(&array), VK_STATUS_OK);
  int nothing = 7;
  ASSERT_EQ(surface->refine_knots(1, array, &nothing), VK_STATUS_OK);
  // The first sample would have given a v knot and the second a u knot, as in the alternation
  // above. Here only the u knot is inserted, so u grows to 12 and v stays at 9, while the b weight
  // rises from 1 to 1.13.
  EXPECT_DOUBLE_EQ(surface->weight_b(), 1.13);
  EXPECT_EQ(surface->bsurf.u_knots.count, 12);
  EXPECT_EQ(surface->bsurf.v_knots.count, 9);
}

TEST_F(ConvergenceTest, TangentSamplesSetTheBWeight) {
  struct Case {
    int stage;
    int across;
    double magnitude;  // in tolerances[VK_TOL_ANGLE]
    double expected;
  };
  // A larger excess and a later stage give a larger weight: 7 tolerances give 1.12 at stage 3 and
  // 1.2 at stage 4, and 1.5 tolerances give 1.05. With across set, the weight keeps its starting
  // value.
  const Case cases[] = {
      {4, 0, 7.0, 1.2}, {3, 0, 7.0, 1.12}, {4, 0, 1.5, 1.05}, {4, 1, 7.0, 0.5},
  };
  define({0.0, 0.5, 1.0}, {0.0, 1.0});
  for (const Case& c : cases) {
    array.release();
    // The direction runs almost wholly along u, so the one candidate falls in u and none in v.
    fill({sample(1, VK_DEVIATION_TANGENT, c.magnitude * kT2, 0.2, 0.5, {1.0, 0.01}, c.across)});
    ASSERT_EQ(surface->locate_samples(&array), VK_STATUS_OK);
    surface->stage = c.stage;
    // Set again for each case because collecting writes it; 0.5 is unlike any computed result, so
    // an untouched weight is easy to tell.
    surface->weight_b() = 0.5;
    VK_KNOT_CANDIDATE_s u[VK_KNOT_CANDIDATE_MAX];
    VK_KNOT_CANDIDATE_s v[VK_KNOT_CANDIDATE_MAX];
    int nu = 0;
    int nv = 0;
    surface->collect_knot_candidates(array, u, &nu, v, &nv);
    EXPECT_EQ(nu, 1);
    EXPECT_EQ(nv, 0);
    EXPECT_DOUBLE_EQ(surface->weight_b(), c.expected) << c.stage << " " << c.magnitude;
  }
}

TEST_F(ConvergenceTest, SamplesOnlyInNarrowSpansInsertNothing) {
  // Both samples fall in the first span of each direction, only 0.0005 wide, so every candidate is
  // skipped.
  define({0.0, 0.0005, 1.0}, {0.0, 0.0005, 1.0});
  surface->stage = 5;
  surface->state = VK_STATE_SOLVED;
  fill({sample(0, VK_DEVIATION_POINT, 50.0 * kT0, 0.0002, 0.0002),
        sample(0, VK_DEVIATION_POINT, 40.0 * kT0, 0.0003, 0.0001)});
  ASSERT_EQ(surface->locate_samples(&array), VK_STATUS_OK);
  int nothing = 0;
  EXPECT_EQ(surface->refine_knots(0, array, &nothing), VK_STATUS_OK);
  // The flag tells the caller that the pass was not accepted yet no knot went in. The call still
  // succeeds and asks for a new solve, with both counts unchanged at 9.
  EXPECT_EQ(nothing, 1);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_EQ(surface->bsurf.u_knots.count, 9);
  EXPECT_EQ(surface->bsurf.v_knots.count, 9);
}

TEST_F(ConvergenceTest, InsertionOfAnExistingKnotFailsAndKeepsTheDefinition) {
  define({0.0, 0.5, 1.0}, {0.0, 1.0});
  surface->state = VK_STATE_SOLVED;
  const double existing = 0.5;
  // The null list is paired with a count of zero, which means no knots for that direction.
  EXPECT_NE(surface->insert_knots(1, &existing, 0, nullptr), VK_STATUS_OK);
  EXPECT_EQ(surface->bsurf.u_knots.count, 9);
  const double fresh[2] = {0.25, 0.75};
  // The failed call must leave the surface usable: this insertion then works, and v grows from 6
  // to 12 by two knots of multiplicity 3 while u stays at 9.
  EXPECT_EQ(surface->insert_knots(0, nullptr, 2, fresh), VK_STATUS_OK);
  EXPECT_EQ(surface->bsurf.u_knots.count, 9);
  EXPECT_EQ(surface->bsurf.v_knots.count, 12);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

}  // namespace
