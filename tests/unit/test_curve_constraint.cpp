// The curve constraint: what set-up builds from a record (and what a failed
// allocation leaves), modification, the adaptive-chord length and its
// bounds, the small queries, the assembly driver's answer for a degenerate
// uv curve, and the plain surface's curve branches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_enforcement.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::add_curve;
using pelkor_test::AdvancedOwnerSettings;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::CurveTest;
using pelkor_test::MixedSystem;
using pelkor_test::project_nothing;

// Besides feeding bad input, it marks values that should have been overwritten or copied: NaN
// compares unequal even to itself, so a leftover one fails an equality check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The tests hand this same double in as an interval end and compare sample parameters with it
// exactly, so the literal must stay at full precision.
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kBad = VK_STATUS_BAD_CST_PARAMETER;

// Callbacks.  Each writes 3 doubles per request bit; the point is a
// function of params[0].
void write_triples(std::int32_t request, double x, double y, double z, double* out) {
  // bit walks the request flags upwards while k counts the triples written so far, so the output
  // is packed without gaps in ascending bit order. A request of 0x5 fills out[0..2] for bit 1 and
  // out[3..5] for bit 4. Advancing k for a skipped bit would shift the later triples.
  for (int bit = 1, k = 0; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    out[3 * k] = x;
    out[3 * k + 1] = y;
    out[3 * k + 2] = z;
    ++k;
  }
}

// The unit circle in the xy plane: (cos t, sin t, 0).
std::int32_t circle(std::int32_t, const std::int32_t*, const char*, const double* params,
                    std::int32_t request, double* out) {
  // The same triple answers whichever bits are requested, so a derivative or direction asked of
  // this callback also comes back as the point itself. The tests here use it for the position
  // term.
  write_triples(request, std::cos(params[0]), std::sin(params[0]), 0.0, out);
  // A nonzero return reports success. refuse returns 0 instead, and the tests expect that to
  // surface as VK_STATUS_EVAL_FAILED.
  return 1;
}

// (0, 0, 1) everywhere: a normal, or a target of no length.
std::int32_t constant(std::int32_t, const std::int32_t*, const char*, const double*,
                      std::int32_t request, double* out) {
  // As a position target both interval ends coincide and the curve has length 0, which
  // ensure_length rejects with kBad. As a normal or direction it has unit length.
  write_triples(request, 0.0, 0.0, 1.0, out);
  return 1;
}

// (t, 0, 0): a straight target of the interval's length.
std::int32_t line(std::int32_t, const std::int32_t*, const char*, const double* params,
                  std::int32_t request, double* out) {
  write_triples(request, params[0], 0.0, 0.0, out);
  return 1;
}

// A jump of height 1 at t = 0.5.
std::int32_t step(std::int32_t, const std::int32_t*, const char*, const double* params,
                  std::int32_t request, double* out) {
  // t = 0.5 itself already belongs to the upper side, so bisecting [0, 1] lands on the jump at
  // once and then closes in on it from below.
  write_triples(request, params[0] < 0.5 ? 0.0 : 1.0, 0.0, 0.0, out);
  return 1;
}

// Noise at every scale: z is a hash of the bits of t, so no chord ever
// follows the target.
std::int32_t noise(std::int32_t, const std::int32_t*, const char*, const double* params,
                   std::int32_t request, double* out) {
  // The bits of t are copied with memcpy because reading a double through an integer pointer would
  // break the aliasing rules. The shifts and multiplications then spread a change in the lowest
  // bits over the whole word, so neighbouring parameters get unrelated heights while the same t
  // gives the same answer again.
  std::uint64_t h = 0;
  std::memcpy(&h, &params[0], sizeof h);
  h += 0x9e3779b97f4a7c15ull;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  h ^= h >> 31;
  // Dropping 11 bits leaves a 53-bit integer, which a double holds exactly; scaling by 2 to the
  // power -53 puts z in [0, 1). The x coordinate still follows t, so the ends are distinct and the
  // length is not zero.
  write_triples(request, params[0], 0.0, static_cast<double>(h >> 11) * 0x1.0p-53, out);
  return 1;
}

// NaN everywhere, or only inside the interval [0, 1].
std::int32_t nan_everywhere(std::int32_t, const std::int32_t*, const char*, const double*,
                            std::int32_t request, double* out) {
  // Returns success with unusable numbers, so the error has to come from a check of the values and
  // not from the return code as with refuse.
  write_triples(request, kNaN, kNaN, kNaN, out);
  return 1;
}
std::int32_t nan_inside(std::int32_t, const std::int32_t*, const char*, const double* params,
                        std::int32_t request, double* out) {
  const double t = params[0];
  // The exact comparison relies on the interval ends reaching the callback unrounded. A parameter
  // off by one bit would already give NaN.
  const double x = (t == 0.0 || t == 1.0) ? t : kNaN;
  write_triples(request, x, 0.0, 0.0, out);
  return 1;
}

// Far apart ends: the chord between them is not a finite length.
std::int32_t far_ends(std::int32_t, const std::int32_t*, const char*, const double* params,
                      std::int32_t request, double* out) {
  // Both points are finite, so the evaluation itself succeeds; their difference of 2e308 exceeds
  // the largest double (about 1.8e308) and becomes infinite. That separates a bad length from a
  // bad evaluation.
  write_triples(request, params[0] < 0.5 ? -1e308 : 1e308, 0.0, 0.0, out);
  return 1;
}

// Leaves out untouched and reports failure. Tests also use it as a probe: if a pass asks for the
// term that carries it, that pass fails.
std::int32_t refuse(std::int32_t, const std::int32_t*, const char*, const double*, std::int32_t,
                    double*) {
  return 0;
}

// Counts the calls of counting_line.
int g_calls = 0;
std::int32_t counting_line(std::int32_t n, const std::int32_t* ints, const char* bytes,
                           const double* params, std::int32_t request, double* out) {
  ++g_calls;
  return line(n, ints, bytes, params, request, out);
}

// Context handed along with the callbacks. The callbacks in this file ignore its contents; tests
// that check the copying of a context pass their own values.
const std::vector<std::int32_t> kInts{1, 2};
const std::vector<char> kBytes{'a', 'b'};

// A record whose position term is its own callback.
void position_callback(CurveRecord& r, VK_EXTERNAL_EVAL_FN fn) {
  // The weight 0.1 is stored as its cube, 0.001, and lies above the 0.035 floor that plain
  // surfaces apply to normal weights.
  r.own_callback(VK_CST_POSITION, fn, kInts, kBytes, 0.1);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

TEST(CurveConstraintSetup, TermIndexOfEveryFlagBit) {
  // A term's index is the position of its single bit: 1 << 3 gives 3.
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index)
    EXPECT_EQ(vk_curve_term_index(1 << index), index);
  // Refused are no bit, two bits at once, bits above the last term, and a negative value. 0x200 is
  // a legal flag of a constraint but has no term index.
  for (const int bit : {0, 0x3, 0x200, 0x400, -1}) EXPECT_EQ(vk_curve_term_index(bit), -1) << bit;
}

TEST(CurveConstraintSetup, PlainNormalWeightFloor) {
  // The cases trace three ranges: a ramp up to 0.0075, a flat floor of 0.035 up to w = 0.035, and
  // w unchanged above that. For 0.005 the ramp gives two thirds of 0.035, about 0.0233. The pieces
  // meet at both joints, so the function does not jump.
  struct Case {
    double w, expected;
  } cases[] = {
      {0.005, 0.005 * 0.035 / 0.0075}, {0.0075, 0.035}, {0.02, 0.035},
      {0.035, 0.035},                  {0.04, 0.04},    {1.0, 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vk_plain_normal_weight(c.w), c.expected) << c.w;
}

// An empty derived fixture gives these tests a suite name of their own while keeping the behaviour
// of CurveTest.
class CurveSetupTest : public CurveTest {};

// The floor applies on plain surfaces only; the behaviour holds the cube.
TEST_F(CurveSetupTest, NormalWeightFloorOnPlainSurfacesOnly) {
  // The same two weights run on both kinds, so the difference comes from the owner. With 0.02 the
  // plain surface stores 0.035 cubed, about 4.29e-5, and the advanced one 0.02 cubed, 8e-6.
  struct Case {
    int kind;
    double w;
    double expected;  // before cubing
  } cases[] = {
      {VK_KIND_VSURF, 0.005, 0.005 * 0.035 / 0.0075},
      {VK_KIND_VSURF, 0.02, 0.035},
      {VK_KIND_VSURF, 0.04, 0.04},
      {VK_KIND_VSURF_PLUS, 0.005, 0.005},
      {VK_KIND_VSURF_PLUS, 0.02, 0.02},
  };
  for (const Case& c : cases) {
    VK_VSURF_c* surface =
        c.kind == VK_KIND_VSURF ? CurveOwners::plain() : CurveOwners::advanced();
    CurveRecord r;
    // A position term accompanies the normal under test, so that its weight can be checked beside
    // the floored one.
    position_callback(r, line);
    r.own_callback(VK_CST_NORMAL, constant, kInts, kBytes, c.w);
    VK_CURVE_CST_c* cst = add_curve(surface, r);
    ASSERT_NE(cst, nullptr);
    const double e = c.expected;
    // The expected cube is formed here and may round differently from the stored one, hence the
    // comparison within a few units in the last place.
    EXPECT_DOUBLE_EQ(cst->behavior(VK_CST_NORMAL)->weight, e * e * e) << c.kind << " " << c.w;
    // Compared exactly, unlike the normal weight: a cube rounded another way would fail here.
    EXPECT_EQ(cst->behavior(VK_CST_POSITION)->weight, 0.1 * 0.1 * 0.1);
  }
}

// One behaviour per set bit, of the class of its bit, each tied to the
// constraint; the curvature bit gets its evaluator instead.
TEST_F(CurveSetupTest, BehaviourPerFlagBitTiedToTheConstraint) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord r;
  // Puts a callback on each term bit in turn, the curvature bit included, so one constraint shows
  // every choice of behaviour class.
  for (int bit = 1; bit <= VK_CST_D3_DIRECTION; bit <<= 1)
    r.own_callback(bit, constant, kInts, kBytes, 0.5);
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  // 0x3ff is the term bits set by the loop plus 0x200, which was not set through own_callback and
  // has no term index.
  EXPECT_EQ(cst->flags, 0x3ff);
  for (int bit = 1; bit <= VK_CST_D3_DIRECTION; bit <<= 1) {
    VK_CURVE_CST_BEHAVIOR_BASE_c* b = cst->behavior(bit);
    // behavior() answers null for curvature although its flag is set, so code that walks the bits
    // has to skip it or test the pointer, as done here.
    if (bit == VK_CST_CURVATURE) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr) << bit;
    // The three derivative directions and the normal derive from the mix base; position and the
    // plain derivatives do not. CouplesCoordinates finds the same four bits coupling the
    // coordinates.
    const bool direction = bit == VK_CST_D1_DIRECTION || bit == VK_CST_D2_DIRECTION ||
                           bit == VK_CST_D3_DIRECTION || bit == VK_CST_NORMAL;
    // dynamic_cast answers null for another class, so comparing the null test with the expected
    // flag checks both that the right terms have the class and that the others lack it.
    EXPECT_EQ(dynamic_cast<VK_CURVE_CST_BEHAVIOR_MIX_BASE_c*>(b) != nullptr, direction) << bit;
    EXPECT_EQ(dynamic_cast<VK_CURVE_CST_BEHAVIOR_NORMAL_c*>(b) != nullptr, bit == VK_CST_NORMAL);
    EXPECT_EQ(b->owner, cst);
    EXPECT_EQ(b->source, VK_TERM_SOURCE_CALLBACK);
    ASSERT_NE(b->evaluator, nullptr);
    // Behaviour and evaluator each hold their own back pointer to the constraint, so both have to
    // be checked.
    EXPECT_EQ(b->evaluator->cst, cst);
    EXPECT_NE(dynamic_cast<VK_CURVE_CST_EVAL_RHS_EXTERNAL_c*>(b->evaluator.get()), nullptr);
  }
  ASSERT_NE(cst->curvature, nullptr);
  EXPECT_TRUE(cst->curvature->has_callback);
  EXPECT_EQ(cst->curvature->cst, cst);
  // No term here uses the shared callback and no closest-parameter function was given, so neither
  // helper object is made.
  EXPECT_EQ(cst->global_eval, nullptr);
  EXPECT_EQ(cst->closest_param, nullptr);
}

// Source 1 terms take the shared evaluator and have none of their own; a
// source-1 curvature term has no curvature object; a source-3 term has its
// curve.
TEST_F(CurveSetupTest, SourcesSelectTheEvaluators) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord r;
  // The first argument is the mask of terms that the shared callback serves. The shared_term calls
  // below then choose that source for each of these bits, while the position keeps its own
  // straight curve.
  r.shared_callback(VK_CST_NORMAL | VK_CST_CURVATURE, constant, {7}, {'x'})
      .straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.2)
      .shared_term(VK_CST_NORMAL, 0.5)
      .shared_term(VK_CST_CURVATURE, 0.5);
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  ASSERT_NE(cst->global_eval, nullptr);
  EXPECT_EQ(cst->global_eval->cst, cst);
  EXPECT_EQ(cst->global_eval->mask, VK_CST_NORMAL | VK_CST_CURVATURE);
  EXPECT_EQ(cst->global_mask, VK_CST_NORMAL | VK_CST_CURVATURE);
  // A null evaluator means the term is answered by global_eval. Code that uses a behaviour's
  // evaluator has to allow for this case.
  EXPECT_EQ(cst->behavior(VK_CST_NORMAL)->evaluator, nullptr);
  EXPECT_EQ(cst->curvature, nullptr);
  EXPECT_NE(dynamic_cast<VK_CURVE_CST_EVAL_RHS_INTERNAL_c*>(
                cst->behavior(VK_CST_POSITION)->evaluator.get()),
            nullptr);
}

// The closest-parameter finder exists on the advanced kinds only, with the
// position term's own callback as context (the shared one otherwise).
TEST_F(CurveSetupTest, ClosestParameterFinderOnAdvancedOwnersOnly) {
  // One record serves both owners, so a finder on one and not on the other can come only from the
  // owner's kind.
  CurveRecord own;
  own.own_callback(VK_CST_POSITION, line, {4, 5, 6}, {'p', 'q', 'r'}, 0.1)
      .closest_param(project_nothing);
  VK_CURVE_CST_c* plain = add_curve(CurveOwners::plain(), own);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->closest_param, nullptr);

  VK_CURVE_CST_c* advanced = add_curve(CurveOwners::advanced(), own);
  ASSERT_NE(advanced, nullptr);
  ASSERT_NE(advanced->closest_param, nullptr);
  EXPECT_EQ(advanced->closest_param->cst, advanced);
  EXPECT_EQ(advanced->closest_param->copy.fn, project_nothing);
  EXPECT_EQ(advanced->closest_param->copy.n, 3);
  // Checks the last of the three context integers, so a copy that stopped after the first element
  // would not pass.
  EXPECT_EQ(advanced->closest_param->copy.ctx_ints[2], 6);

  CurveRecord shared;
  shared.shared_callback(VK_CST_POSITION, line, {9}, {'s'})
      .shared_term(VK_CST_POSITION, 0.1)
      .closest_param(project_nothing);
  // With no callback of its own on the position term, the finder takes the shared context: one
  // integer with the value 9.
  VK_CURVE_CST_c* from_shared = add_curve(CurveOwners::advanced(), shared);
  ASSERT_NE(from_shared, nullptr);
  ASSERT_NE(from_shared->closest_param, nullptr);
  EXPECT_EQ(from_shared->closest_param->copy.n, 1);
  EXPECT_EQ(from_shared->closest_param->copy.ctx_ints[0], 9);
}

// The uv curve and every working interval come from the record; the record
// is not referenced afterwards.
TEST_F(CurveSetupTest, CopiesUvCurveAndInterval) {
  CurveRecord r;
  r.interval(2.0, 5.0).uv_segment({0.25, 0.5}, {0.75, 0.5});
  position_callback(r, line);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
  ASSERT_NE(cst, nullptr);
  // Spoils the record after the constraint was made. A uv curve that still read the record's
  // points would now show NaN and fail the comparisons below.
  r.uv.points.assign(4, kNaN);
  ASSERT_NE(cst->uv_curve, nullptr);
  const double expected[4] = {0.25, 0.5, 0.75, 0.5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cst->uv_curve->control_points[i], expected[i]);
  EXPECT_EQ(cst->interval[0], 2.0);
  EXPECT_EQ(cst->interval[1], 5.0);
  for (const auto& work : cst->work_intervals) {
    EXPECT_EQ(work[0], 2.0);
    EXPECT_EQ(work[1], 5.0);
  }
  // No argument has been narrowed yet, so the working interval is the full one and the ratio is 3
  // / 3.
  EXPECT_EQ(cst->relative_work_length(0), 1.0);
  // Moving the start of entry 2 changes the answer for argument 1: (5 - 2.75) / (5 - 2) = 0.75.
  // The argument is therefore not the index into work_intervals.
  cst->work_intervals[2][0] = 2.75;
  EXPECT_EQ(cst->relative_work_length(1), 0.75);
  // -1 marks a length not yet computed. Adding a constraint does not measure it; ensure_length
  // does that on demand.
  EXPECT_EQ(cst->length, -1.0);
  EXPECT_EQ(cst->active, 1);
}

// ---------------------------------------------------------------------------
// Modification and allocation failures
// ---------------------------------------------------------------------------

class CurveModifyTest : public CurveTest {
 protected:
  // A straight source-3 target on a plain surface, its length known and
  // its samples collected.
  VK_CURVE_CST_c* prepared(VK_VSURF_c* surface) {
    // The length is computed before the samples are collected, an order the other tests here keep
    // too. Checks inside use EXPECT because the ASSERT macros return without a value and cannot
    // stand in a function returning a pointer. On failure the caller gets null and must test it.
    original.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
    VK_CURVE_CST_c* cst = add_curve(surface, original);
    if (cst == nullptr) return nullptr;
    VK_LENGTH_LIST_s list;
    EXPECT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
    EXPECT_EQ(cst->prepare(), VK_STATUS_OK);
    EXPECT_GT(cst->samples.sample_count(), 0u);
    return cst;
  }
  // The target at a few parameters and the sample parameters.
  static std::vector<double> observe(VK_CURVE_CST_c* cst) {
    // Flattens the visible state into one vector, so a single equality covers target points,
    // length, flags and samples. It must be called with the length known, since it ends in
    // prepare.
    std::vector<double> seen;
    for (const double t : {0.0, 0.3, 1.0}) {
      // Starts as NaN so that an evaluation that leaves p unwritten makes the vectors unequal
      // instead of comparing stale values.
      double p[3] = {kNaN, kNaN, kNaN};
      EXPECT_EQ(cst->evaluate_target(t, VK_CST_POSITION, p), VK_STATUS_OK);
      seen.insert(seen.end(), p, p + 3);
    }
    seen.push_back(cst->length);
    seen.push_back(static_cast<double>(cst->flags));
    EXPECT_EQ(cst->prepare(), VK_STATUS_OK);
    const std::size_t m = cst->samples.sample_count();
    // The count goes in ahead of the parameters, so a changed number of samples shows as a number
    // of its own in a failure message.
    seen.push_back(static_cast<double>(m));
    seen.insert(seen.end(), cst->samples.parameters(), cst->samples.parameters() + m);
    return seen;
  }

  CurveRecord original;
};

TEST_F(CurveModifyTest, ModifyKeepsIdResetsLengthAndStore) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = prepared(surface);
  ASSERT_NE(cst, nullptr);
  const std::uint32_t id = cst->id();
  // State and active flag are first set to the values modify must change. Left as they were after
  // the add, they would satisfy the checks below without modify doing anything.
  surface->state = VK_STATE_SOLVED;
  cst->active = 0;

  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {0, 2, 0}, 0.3)
      .own_callback(VK_CST_NORMAL, constant, kInts, kBytes, 0.5);
  ASSERT_EQ(cst->modify(*r.data()), VK_STATUS_OK);
  EXPECT_EQ(cst->id(), id);
  // The id still leads to the same object, so the change is made in place and pointers held by the
  // surface or by callers stay valid.
  EXPECT_EQ(vk_find_object_by_selector(id, VK_FIND_CURVE_CST), cst);
  EXPECT_EQ(cst->length, -1.0);
  EXPECT_EQ(cst->samples.sample_count(), 0u);
  // Intervals go as well as samples, because they were laid out for the old target. invalidate, by
  // contrast, keeps the intervals.
  EXPECT_TRUE(cst->samples.intervals().empty());
  EXPECT_EQ(cst->active, 1);
  // 0x209 is the position and normal bits, 1 and 8, together with 0x200.
  EXPECT_EQ(cst->flags, 0x209);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_EQ(surface->csts.size(), 1u);
  ASSERT_NE(cst->behavior(VK_CST_NORMAL), nullptr);
  // The behaviours are new after a modification, and their back pointer must name the surviving
  // constraint.
  EXPECT_EQ(cst->behavior(VK_CST_NORMAL)->owner, cst);

  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  // The new target runs from the origin to (0, 2, 0). A kept length would still read 1.
  EXPECT_EQ(cst->length, 2.0);
}

TEST_F(CurveModifyTest, RefusedRecordChangesNothing) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = prepared(surface);
  ASSERT_NE(cst, nullptr);
  surface->state = VK_STATE_SOLVED;
  const std::vector<double> before = observe(cst);
  // The address is kept, not the contents: a refused modification must not even swap the curve for
  // an equal copy.
  const VK_BCURVE_c* uv = cst->uv_curve.get();

  CurveRecord bad_uv;
  // points[1] is the v coordinate of the first control point. The target itself is valid, so the
  // refusal comes from the uv curve and has its own status.
  bad_uv.straight_target(VK_CST_POSITION, {0, 0, 0}, {5, 0, 0}, 0.1).uv.points[1] = kNaN;
  EXPECT_EQ(cst->modify(*bad_uv.data()), VK_STATUS_BAD_BSPLINE);
  CurveRecord no_tangent;
  // flags() overrides what straight_target set, leaving the position bit alone. The same record
  // without the override is accepted elsewhere in these tests.
  no_tangent.straight_target(VK_CST_POSITION, {0, 0, 0}, {5, 0, 0}, 0.1).flags(VK_CST_POSITION);
  EXPECT_EQ(cst->modify(*no_tangent.data()), kBad);

  // Both refused records carry a target of length 5, so a partly applied one would show in the
  // points or in the length.
  EXPECT_EQ(observe(cst), before);
  EXPECT_EQ(cst->uv_curve.get(), uv);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
}

// Every aligned allocation of set-up failing in turn: modify answers 1 and
// the constraint evaluates and samples as before, until the countdown
// passes every allocation and the modification goes through.
TEST_F(CurveModifyTest, FailedAllocationInModifyKeepsTheConstraint) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = prepared(surface);
  ASSERT_NE(cst, nullptr);
  surface->state = VK_STATE_SOLVED;
  const std::vector<double> before = observe(cst);

  CurveRecord r;
  // The position target has length 3 and the normal a constant curve, so set-up allocates for the
  // uv curve and two target curves, and success can be told from the old length of 1.
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {0, 3, 0}, 0.3)
      .straight_target(VK_CST_NORMAL, {0, 0, 1}, {0, 0, 1}, 0.5);
  int failures = 0;
  int status = VK_STATUS_NO_MEMORY;
  // The countdown names which allocation fails, so each round gets one allocation further than the
  // last. The same constraint is used throughout, which means damage from an early round would
  // also show in later ones. The limit of 100 ends the loop if modify never succeeds.
  for (int countdown = 1; countdown < 100 && status == VK_STATUS_NO_MEMORY; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = cst->modify(*r.data());
    // Zero disarms the countdown. This has to happen before observe, whose prepare might otherwise
    // run into the pending failure.
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_NO_MEMORY) break;
    ++failures;
    EXPECT_EQ(observe(cst), before) << countdown;
    EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  }
  EXPECT_GE(failures, 3);  // the uv curve and both target curves allocate
  // Catches the loop ending for another reason, either an unexpected status or the limit of 100
  // rounds.
  ASSERT_EQ(status, VK_STATUS_OK);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  EXPECT_EQ(cst->length, 3.0);
}

TEST_F(CurveModifyTest, FailedAllocationInAddCreatesNothingAndDrawsNoId) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
  int first = 0;
  // One add that succeeds comes first, so the helper has a known id to judge later ids by.
  ASSERT_EQ(surface->add_curve_cst(r.data(), &first), VK_STATUS_OK);
  pelkor_test::expect_failed_adds_change_nothing(surface, r, first);
}

// ---------------------------------------------------------------------------
// Length
// ---------------------------------------------------------------------------

class CurveLengthTest : public CurveTest {
 protected:
  // size reaches the surface and so the chord tolerance, 6e-4 x size on a plain one. The record is
  // a fixture member, so a test needing a second constraint brings a record of its own, as
  // ChordToleranceFollowsSize does.
  VK_CURVE_CST_c* with_callback(VK_EXTERNAL_EVAL_FN fn, double t0, double t1,
                                double size = 1.0) {
    record.interval(t0, t1);
    position_callback(record, fn);
    return add_curve(CurveOwners::plain(size), record);
  }
  CurveRecord record;
  VK_LENGTH_LIST_s list;
};

TEST_F(CurveLengthTest, StraightTargetIsOneChord) {
  record.straight_target(VK_CST_POSITION, {1, 2, 3}, {4, 6, 3}, 0.1);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), record);
  ASSERT_NE(cst, nullptr);
  // A null source starts from the interval's two ends. The midpoint of a straight target lies on
  // the chord, so nothing is inserted and two samples remain.
  ASSERT_EQ(cst->compute_length(nullptr, &list), VK_STATUS_OK);
  // The target moves by (3, 4, 0), and the root of 9 + 16 is exactly 5, which allows exact
  // comparison.
  EXPECT_EQ(cst->length, 5.0);
  ASSERT_EQ(list.samples.size(), 2u);
  EXPECT_EQ(list.samples[0].t, 0.0);
  EXPECT_EQ(list.samples[0].arc, 0.0);
  EXPECT_EQ(list.samples[0].x, 1.0);
  EXPECT_EQ(list.samples[1].t, 1.0);
  EXPECT_EQ(list.samples[1].arc, 5.0);
  EXPECT_EQ(list.samples[1].y, 6.0);
}

// Every chord of the result follows the target within the chord tolerance,
// in parameter order, with arc lengths summing the chords.
TEST_F(CurveLengthTest, QuarterCircleWithinTolerance) {
  VK_CURVE_CST_c* cst = with_callback(circle, 0.0, kHalfPi);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->compute_length(nullptr, &list), VK_STATUS_OK);
  // The chords lie inside the circle, so their sum falls slightly short of pi/2. Spans of pi/64
  // would lose about 1.6e-4, well within the 1e-3 allowed.
  EXPECT_NEAR(cst->length, kHalfPi, 1e-3);
  const double e = cst->chord_tolerance();
  EXPECT_DOUBLE_EQ(e, 6e-4);
  const auto& s = list.samples;
  ASSERT_GT(s.size(), 2u);
  EXPECT_EQ(s.front().t, 0.0);
  EXPECT_EQ(s.back().t, kHalfPi);
  EXPECT_EQ(s.back().arc, cst->length);
  for (std::size_t k = 1; k < s.size(); ++k) {
    ASSERT_LT(s[k - 1].t, s[k].t);
    const double chord = std::hypot(s[k].x - s[k - 1].x, s[k].y - s[k - 1].y);
    EXPECT_NEAR(s[k].arc - s[k - 1].arc, chord, 1e-15);
    // The sagitta of a unit-circle chord: the test that accepted it.
    const double half_angle = 0.5 * (s[k].t - s[k - 1].t);
    // With e = 6e-4 the half angle may reach about 0.0346. Halving pi/2 four times leaves a half
    // angle of 0.049 and a sagitta of 0.0012, too much; a fifth halving gives 0.0245 and 0.0003,
    // which passes.
    EXPECT_LE(1.0 - std::cos(half_angle), e);
  }
}

// A coarser model size accepts longer chords: fewer samples.
TEST_F(CurveLengthTest, ChordToleranceFollowsSize) {
  VK_CURVE_CST_c* fine = with_callback(circle, 0.0, kHalfPi, 1.0);
  ASSERT_NE(fine, nullptr);
  ASSERT_EQ(fine->compute_length(nullptr, &list), VK_STATUS_OK);
  // The count is saved now because the second compute_length writes to the same list.
  const std::size_t fine_count = list.samples.size();
  CurveRecord coarse_record;
  coarse_record.interval(0.0, kHalfPi);
  position_callback(coarse_record, circle);
  VK_CURVE_CST_c* coarse = add_curve(CurveOwners::plain(100.0), coarse_record);
  ASSERT_NE(coarse, nullptr);
  // 6e-4 x 100. For one, two and four equal chords the sagitta is about 0.29, 0.076 and 0.019, so
  // four already satisfy this tolerance.
  EXPECT_DOUBLE_EQ(coarse->chord_tolerance(), 0.06);
  ASSERT_EQ(coarse->compute_length(nullptr, &list), VK_STATUS_OK);
  EXPECT_LT(list.samples.size(), fine_count);
  EXPECT_NEAR(coarse->length, kHalfPi, 0.05);
}

TEST_F(CurveLengthTest, SourceSamplesAreWalkedInOrder) {
  VK_CURVE_CST_c* cst = with_callback(line, 0.0, 4.0);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s source;
  // The second value of each sample is an arc length that is plainly wrong, -7, to show that arcs
  // are summed afresh and not copied from the source. The point at t = 1 lies off the middle, so
  // bisection would not produce it.
  for (const double t : {0.0, 1.0, 4.0}) source.samples.push_back({t, -7.0, t, 0.0, 0.0});
  ASSERT_EQ(cst->compute_length(&source, &list), VK_STATUS_OK);
  // Without a source this straight target would give two samples; the third shows that the given
  // point was kept.
  ASSERT_EQ(list.samples.size(), 3u);
  EXPECT_EQ(list.samples[1].t, 1.0);
  EXPECT_EQ(list.samples[0].arc, 0.0);
  EXPECT_EQ(list.samples[1].arc, 1.0);
  EXPECT_EQ(list.samples[2].arc, 4.0);
  EXPECT_EQ(cst->length, 4.0);
}

// The length is computed once; later calls evaluate nothing.
TEST_F(CurveLengthTest, EnsureLengthComputesOnce) {
  VK_CURVE_CST_c* cst = with_callback(counting_line, 0.0, 2.0);
  ASSERT_NE(cst, nullptr);
  // Reset after the constraint is made, so evaluations during set-up, if there were any, would not
  // count.
  g_calls = 0;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  EXPECT_EQ(cst->length, 2.0);
  EXPECT_EQ(g_calls, 3);  // both ends and one midpoint
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  // An unchanged counter shows that the second call returned on the stored length without touching
  // the target.
  EXPECT_EQ(g_calls, 3);
}

struct LengthFailureCase {
  const char* what;
  VK_EXTERNAL_EVAL_FN fn;
  int expected;
};

TEST_F(CurveLengthTest, TargetsWithoutALength) {
  // Two kinds of failure are told apart: a target that evaluates but has a zero or infinite length
  // gives kBad, while one that cannot be evaluated to finite numbers gives VK_STATUS_EVAL_FAILED.
  const LengthFailureCase cases[] = {
      {"constant target", constant, kBad},
      {"not finite", far_ends, kBad},
      {"NaN at the ends", nan_everywhere, VK_STATUS_EVAL_FAILED},
      {"callback fails", refuse, VK_STATUS_EVAL_FAILED},
  };
  for (const LengthFailureCase& c : cases) {
    CurveRecord r;
    position_callback(r, c.fn);
    VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
    ASSERT_NE(cst, nullptr);
    EXPECT_EQ(cst->ensure_length(&list), c.expected) << c.what;
    // The failure must leave the mark for "not computed" in place, so a zero or infinite length is
    // never taken for a known one.
    EXPECT_EQ(cst->length, -1.0) << c.what;
  }
}

// A midpoint that cannot be evaluated counts as on the chord.
TEST_F(CurveLengthTest, FailedMidpointCountsAsWithinTolerance) {
  VK_CURVE_CST_c* cst = with_callback(nan_inside, 0.0, 1.0);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->compute_length(nullptr, &list), VK_STATUS_OK);
  // The midpoint at t = 0.5 gives NaN, so the chord between the two good ends is accepted as it
  // stands. Only a failure at the ends makes the length fail.
  EXPECT_EQ(list.samples.size(), 2u);
  EXPECT_EQ(cst->length, 1.0);
}

// A jump is bisected down to the smallest chord, then crossed.
TEST_F(CurveLengthTest, StepTargetEndsWithABoundedList) {
  VK_CURVE_CST_c* cst = with_callback(step, 0.0, 1.0);
  ASSERT_NE(cst, nullptr);
  // The jump runs along x, so the point at t = 0.5 lies on the line of the chord. Distance from
  // that line would be 0 and would not cause a single split; the result below shows that splitting
  // does happen.
  ASSERT_EQ(cst->compute_length(nullptr, &list), VK_STATUS_OK);
  EXPECT_EQ(cst->length, 1.0);
  // Reaching the smallest chord from an interval of length 1 takes 34 halvings, and each adds at
  // most one point to the two ends, 36 in all. The bound leaves a little room.
  EXPECT_LE(list.samples.size(), 40u);
  double shortest = 1.0;
  for (std::size_t k = 1; k < list.samples.size(); ++k)
    shortest = std::min(shortest, list.samples[k].t - list.samples[k - 1].t);
  EXPECT_LT(shortest, 1e-10);
  // Halving 1 gives 1.16e-10 after 33 steps and 5.8e-11 after 34, so the last split falls between
  // the two limits. A chord shorter than 0.5e-10 would mean that splitting went on beyond the
  // smallest length.
  EXPECT_GE(shortest, 0.5e-10);
}

// A target that no chord follows stops at the sample bound.
TEST_F(CurveLengthTest, NoiseStopsAtTheSampleBound) {
  VK_CURVE_CST_c* cst = with_callback(noise, 0.0, 1.0);
  ASSERT_NE(cst, nullptr);
  // Reaching the bound is not an error: the call still succeeds, and the list it leaves stays in
  // strictly rising parameter order.
  ASSERT_EQ(cst->compute_length(nullptr, &list), VK_STATUS_OK);
  EXPECT_EQ(list.samples.size(), VK_LENGTH_MAX_SAMPLES);
  for (std::size_t k = 1; k < list.samples.size(); ++k)
    ASSERT_LT(list.samples[k - 1].t, list.samples[k].t);
}

// Size 100, so 0.06 before the bounds: on the advanced test owner at most
// 150 m (30 m when quad-sided) for the smallest tolerance m, and raised to
// min(0.0065 x size, 3 m) when below 3 m.
TEST_F(CurveLengthTest, ChordToleranceOfAdvancedOwners) {
  // For m = 1e-4 the caps 150 m = 0.015 and 30 m = 0.003 lie below 0.06 and decide. For m = 0.1
  // the value 0.06 is below 3 m = 0.3 and is raised to it. For m = 1 the raise stops at 0.0065 x
  // 100 = 0.65, which is less than 3 m.
  struct Case {
    double tolerance;
    bool quad_sided;
    double expected;
  } cases[] = {{1e-4, false, 0.015}, {1e-4, true, 0.003}, {0.1, true, 0.3}, {1.0, false, 0.65}};
  for (const Case& c : cases) {
    AdvancedOwnerSettings settings;
    settings.size = 100.0;
    settings.tolerance = c.tolerance;
    settings.quad_sided = c.quad_sided;
    CurveRecord r;
    position_callback(r, line);
    VK_CURVE_CST_c* cst = add_curve(CurveOwners::advanced(settings), r);
    ASSERT_NE(cst, nullptr);
    EXPECT_DOUBLE_EQ(cst->chord_tolerance(), c.expected) << c.tolerance << " " << c.quad_sided;
  }
  // The smallest of the class-0 and the two curve working tolerances decides.
  AdvancedOwnerSettings settings;
  settings.size = 100.0;
  settings.tolerance = 1.0;
  VS_VSURF_PLUS_c* owner = CurveOwners::advanced(settings);
  CurveRecord r;
  position_callback(r, line);
  VK_CURVE_CST_c* cst = add_curve(owner, r);
  ASSERT_NE(cst, nullptr);
  for (const int entry : {VK_TOL_POSITION_0, VK_TOL_NORMAL_CURVE_0, VK_TOL_NORMAL_CURVE_1}) {
    // Sets all three slots back to 1.0 first, so the small value of the previous round cannot
    // decide this one.
    for (const int slot : {VK_TOL_POSITION_0, VK_TOL_NORMAL_CURVE_0, VK_TOL_NORMAL_CURVE_1})
      owner->tolerances[slot] = 1.0;
    owner->tolerances[entry] = 1e-4;
    // The constraint was made before the tolerances changed, so the chord tolerance is worked out
    // from the owner at each call. Had the small slot been overlooked, the answer would be 0.65.
    EXPECT_DOUBLE_EQ(cst->chord_tolerance(), 0.015) << entry;
  }
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

class CurveQueryTest : public CurveTest {};

TEST_F(CurveQueryTest, IsoDirection) {
  // Points are u, v pairs. The query accepts degree 1 with two control points alone: a curve of
  // higher degree or with a third point is answered 0 even when it runs straight along u. A
  // coordinate counts as constant up to 1e-12, so 5e-13 passes and 2e-12 does not.
  struct Case {
    const char* what;
    int degree;
    std::vector<double> knots;
    std::vector<int> mults;
    std::vector<double> points;
    int expected;
    int along_u;
  } cases[] = {
      {"along u", 1, {0, 1}, {2, 2}, {0, 0.5, 1, 0.5}, 1, 1},
      {"v within 1e-12", 1, {0, 1}, {2, 2}, {0, 0.5, 1, 0.5 + 5e-13}, 1, 1},
      {"along v", 1, {0, 1}, {2, 2}, {0.3, 0, 0.3, 1}, 1, 0},
      {"a point: v tested first", 1, {0, 1}, {2, 2}, {0.3, 0.3, 0.3, 0.3}, 1, 1},
      {"diagonal", 1, {0, 1}, {2, 2}, {0, 0, 1, 1}, 0, 0},
      {"v apart by 2e-12", 1, {0, 1}, {2, 2}, {0, 0.5, 1, 0.5 + 2e-12}, 0, 0},
      {"degree 2 along u", 2, {0, 1}, {3, 3}, {0, 0.5, 0.5, 0.5, 1, 0.5}, 0, 0},
      {"three straight points", 1, {0, 0.5, 1}, {2, 1, 2}, {0, 0.5, 0.5, 0.5, 1, 0.5}, 0, 0},
  };
  for (const Case& c : cases) {
    CurveRecord r;
    r.uv_curve(c.degree, c.knots, c.mults, c.points);
    position_callback(r, line);
    VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
    ASSERT_NE(cst, nullptr) << c.what;
    // Starts at neither possible answer, so a query that leaves it unwritten is noticed.
    int along_u = -1;
    EXPECT_EQ(cst->iso_direction(&along_u), c.expected) << c.what;
    // along_u is 0 both for a curve along v and for one that follows neither direction, so callers
    // have to look at the return value first.
    EXPECT_EQ(along_u, c.along_u) << c.what;
  }
}

TEST_F(CurveQueryTest, DegenerateUvCurve) {
  // The last case leaves the start and comes back to it, so comparing just the end points would
  // wrongly call it degenerate. The third moves in u alone.
  struct Case {
    std::vector<double> points;
    bool expected;
  } cases[] = {
      {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, true},
      {{0.5, 0.5, 0.5, 0.5 + 5e-13, 0.5, 0.5 + 1e-12}, true},  // each step within 1e-12
      {{0.5, 0.5, 0.5, 0.5, 0.6, 0.5}, false},
      {{0.5, 0.5, 0.5, 0.5 + 2e-12, 0.5, 0.5}, false},
  };
  for (const Case& c : cases) {
    CurveRecord r;
    r.uv_curve(2, {0, 1}, {3, 3}, c.points);
    position_callback(r, line);
    VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
    ASSERT_NE(cst, nullptr);
    EXPECT_EQ(cst->has_degenerate_uv_curve(), c.expected) << c.points[3];
  }
}

// A degenerate uv curve is skipped in the first two stages of an advanced
// owner and refused everywhere else, before any sampling.
TEST_F(CurveQueryTest, DriverAnswerForDegenerateUvCurve) {
  struct Case {
    bool advanced;
    int stage;
    int expected;
  } cases[] = {{false, 0, kBad},   {true, 0, kBad},           {true, 1, VK_STATUS_OK},
               {true, 2, VK_STATUS_OK}, {true, 3, kBad}};
  for (const Case& c : cases) {
    AdvancedOwnerSettings settings;
    settings.stage = c.stage;
    VK_VSURF_c* owner = c.advanced ? static_cast<VK_VSURF_c*>(CurveOwners::advanced(settings))
                                   : CurveOwners::plain();
    CurveRecord r;
    r.uv_segment({0.5, 0.5}, {0.5, 0.5});
    position_callback(r, line);
    VK_CURVE_CST_c* cst = add_curve(owner, r);
    ASSERT_NE(cst, nullptr);
    MixedSystem system(*owner);
    for (const bool coupling : {false, true}) {
      // VK_STATUS_OK here means skipped, not assembled: the check after the loop finds no samples
      // for these cases either.
      EXPECT_EQ(system.assemble(cst, coupling), c.expected)
          << c.advanced << " stage " << c.stage << " coupling " << coupling;
    }
    EXPECT_EQ(cst->samples.sample_count(), 0u);
  }
}

// The driver samples, then fetches the targets of its terms: a failing
// callback reaches the caller of the pass that asks for it.
TEST_F(CurveQueryTest, DriverPassesTargetErrorsOfItsPass) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1)
      .own_callback(VK_CST_NORMAL, refuse, kInts, kBytes, 0.5);
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  MixedSystem system(*surface);
  // The uncoupled pass succeeds although the normal callback always fails, because that pass never
  // asks for normal targets. The coupled pass below does ask.
  EXPECT_EQ(system.assemble(cst, false), VK_STATUS_OK);
  EXPECT_GT(cst->samples.sample_count(), 0u);
  EXPECT_EQ(system.assemble(cst, true), VK_STATUS_EVAL_FAILED);
}

// Samples at t0, the thirds and t1 of [2, 5]: uv points of the uv curve,
// 3-D points of the target.
TEST_F(CurveQueryTest, ScaleSamplesAtTheThirds) {
  CurveRecord r;
  r.interval(2.0, 5.0)
      .uv_segment({0.0, 0.25}, {0.75, 1.0})
      .straight_target(VK_CST_POSITION, {0, 0, 0}, {3, 6, 0}, 0.1);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_SCALE_SAMPLE_s s[VK_CURVE_SCALE_SAMPLE_COUNT];
  ASSERT_EQ(cst->get_scale_samples(s), VK_STATUS_OK);
  // The parameters are 2, 3, 4 and 5, so a fraction k / 3 of the way along: u = 0.75 k / 3, v =
  // 0.25 + 0.75 k / 3, and the target is (k, 2k, 0).
  for (int k = 0; k < VK_CURVE_SCALE_SAMPLE_COUNT; ++k) {
    EXPECT_NEAR(s[k].uv.u, 0.25 * k, 1e-15) << k;
    EXPECT_NEAR(s[k].uv.v, 0.25 + 0.25 * k, 1e-15) << k;
    EXPECT_NEAR(s[k].xyz.x, k, 1e-14) << k;
    EXPECT_NEAR(s[k].xyz.y, 2.0 * k, 1e-14) << k;
  }
  // The last sample is compared exactly because it belongs to t1 itself; the inner ones may carry
  // rounding.
  EXPECT_EQ(s[3].uv.u, 0.75);
  EXPECT_EQ(s[3].xyz.y, 6.0);
}

TEST_F(CurveQueryTest, ScaleSampleErrors) {
  // The uv curve ends at 0.5, inside the interval: the third at 2/3 is
  // outside it.
  CurveRecord short_uv;
  // Such a record is accepted when the constraint is made; the mismatch with the interval shows up
  // only when the query evaluates the uv curve beyond its end.
  short_uv.uv_curve(1, {0.0, 0.5}, {2, 2}, {0, 0, 1, 0});
  position_callback(short_uv, line);
  VK_CURVE_CST_c* outside = add_curve(CurveOwners::plain(), short_uv);
  ASSERT_NE(outside, nullptr);
  VK_CURVE_SCALE_SAMPLE_s s[VK_CURVE_SCALE_SAMPLE_COUNT];
  EXPECT_EQ(outside->get_scale_samples(s), kBad);

  CurveRecord failing;
  position_callback(failing, refuse);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), failing);
  ASSERT_NE(cst, nullptr);
  EXPECT_EQ(cst->get_scale_samples(s), VK_STATUS_EVAL_FAILED);
}

TEST_F(CurveQueryTest, XyzBoxOfTheThirds) {
  CurveRecord r;
  r.interval(0.0, 3.0 * kHalfPi);
  position_callback(r, circle);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
  ASSERT_NE(cst, nullptr);
  VK_BOX3_s box;
  // The box begins empty and grows by four sampled points, not by the true extent of the curve.
  // The circle is placed so that its extremes fall on them; an arc between samples could bulge out
  // of the box.
  ASSERT_EQ(cst->extend_xyz_box(&box), VK_STATUS_OK);
  // Points at 0, pi/2, pi and 3 pi/2: the whole unit square.
  EXPECT_NEAR(box.min.x, -1.0, 1e-15);
  EXPECT_NEAR(box.max.x, 1.0, 1e-15);
  EXPECT_NEAR(box.min.y, -1.0, 1e-15);
  EXPECT_NEAR(box.max.y, 1.0, 1e-15);
  EXPECT_EQ(box.min.z, 0.0);

  CurveRecord failing;
  position_callback(failing, refuse);
  VK_CURVE_CST_c* bad = add_curve(CurveOwners::plain(), failing);
  ASSERT_NE(bad, nullptr);
  VK_BOX3_s untouched;
  EXPECT_EQ(bad->extend_xyz_box(&untouched), VK_STATUS_EVAL_FAILED);
  // An error must not leave a partly extended box behind; the flag shows that no point was added.
  EXPECT_EQ(untouched.empty, 1);
}

TEST_F(CurveQueryTest, ScaleParametersScalesUvControlPoints) {
  CurveRecord r;
  r.uv_segment({0.2, 0.4}, {0.6, 0.8});
  position_callback(r, line);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
  ASSERT_NE(cst, nullptr);
  // u is doubled and v halved. Both factors are powers of two, so the products are exact and can
  // be compared with ==.
  cst->scale_parameters(2.0, 0.5);
  const double* p = cst->uv_curve->control_points;
  EXPECT_EQ(p[0], 0.4);
  EXPECT_EQ(p[1], 0.2);
  EXPECT_EQ(p[2], 1.2);
  EXPECT_EQ(p[3], 0.4);
  EXPECT_EQ(cst->uv_curve->knot_vector.knots[0], 0.0);  // the curve's own parameter stays
}

TEST_F(CurveQueryTest, CouplesCoordinates) {
  // Position and the plain derivatives leave x, y and z independent, so each can be solved on its
  // own. One normal or direction term is enough to tie them together.
  struct Case {
    int extra_bit;
    bool expected;
  } cases[] = {{0, false},
               {VK_CST_D1, false},
               {VK_CST_D2, false},
               {VK_CST_D3, false},
               {VK_CST_NORMAL, true},
               {VK_CST_D1_DIRECTION, true},
               {VK_CST_D2_DIRECTION, true},
               {VK_CST_D3_DIRECTION, true}};
  for (const Case& c : cases) {
    CurveRecord r;
    position_callback(r, line);
    if (c.extra_bit != 0) r.own_callback(c.extra_bit, constant, kInts, kBytes, 0.5);
    VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
    ASSERT_NE(cst, nullptr);
    EXPECT_EQ(cst->couples_coordinates(), c.expected) << c.extra_bit;
  }
}

// The normal enforcement replaces the coupled normal rows: the constraint
// stops coupling, the coupled pass no longer asks for normal targets, and
// the enforcement goes with the constraint.
TEST_F(CurveQueryTest, NormalEnforcementReplacesTheCoupledNormal) {
  CurveRecord r;
  // The failing normal callback serves as a detector: the coupled pass answers
  // VK_STATUS_EVAL_FAILED exactly when it still asks for normal targets.
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1)
      .own_callback(VK_CST_NORMAL, refuse, kInts, kBytes, 0.5);
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  EXPECT_TRUE(cst->couples_coordinates());
  MixedSystem system(*surface);
  EXPECT_EQ(system.assemble(cst, true), VK_STATUS_EVAL_FAILED);
  cst->segments = new VK_CURVE_CST_BEHAVIOR_SEGMENTS_c();
  // The test attaches the enforcement by hand, so it also has to set the back pointer itself.
  cst->segments->owner = cst;
  EXPECT_FALSE(cst->couples_coordinates());
  EXPECT_EQ(system.assemble(cst, true), VK_STATUS_OK);
}

TEST_F(CurveQueryTest, WeightSumIsThePositionWeight) {
  CurveRecord r;
  r.own_callback(VK_CST_POSITION, line, kInts, kBytes, 0.5)
      .own_callback(VK_CST_D1, constant, kInts, kBytes, 1.0);
  VK_CURVE_CST_c* cst = add_curve(CurveOwners::plain(), r);
  ASSERT_NE(cst, nullptr);
  double largest = -1.0;
  // 0.5 cubed. The derivative term has the larger weight of 1, yet it enters neither the sum nor
  // the largest value.
  EXPECT_EQ(cst->get_weight_sum(&largest), 0.125);
  EXPECT_EQ(largest, 0.125);
}

// invalidate keeps the intervals and forgets the counts; the next prepare
// collects the same samples again.
TEST_F(CurveQueryTest, InvalidateThenPrepareCollectsTheSameSamples) {
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1)
      .own_callback(VK_CST_D1_DIRECTION, constant, kInts, kBytes, 0.5);
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  MixedSystem system(*surface);
  ASSERT_EQ(system.assemble(cst, true), VK_STATUS_OK);
  const std::size_t m = cst->samples.sample_count();
  // Copied out because the pointer leads into the constraint's own store, which invalidate empties
  // and prepare fills again.
  const std::vector<double> t(cst->samples.parameters(), cst->samples.parameters() + m);
  // 0x4 is the bit of the first-derivative direction set above. The static_cast is valid because
  // direction terms derive from the mix base.
  auto* direction = static_cast<VK_CURVE_CST_BEHAVIOR_MIX_BASE_c*>(cst->behavior(0x4));
  // Invented contents, so that the clearing by invalidate can be seen whatever the assembly left
  // there.
  direction->pair_count = 5;
  direction->components[3] = 1;
  cst->invalidate();
  EXPECT_EQ(cst->samples.sample_count(), 0u);
  EXPECT_FALSE(cst->samples.intervals().empty());
  EXPECT_EQ(direction->pair_count, 0);
  EXPECT_EQ(direction->components[3], 0);
  ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  ASSERT_EQ(cst->samples.sample_count(), m);
  EXPECT_EQ(std::vector<double>(cst->samples.parameters(), cst->samples.parameters() + m), t);
}

// ---------------------------------------------------------------------------
// The plain surface's curve branches
// ---------------------------------------------------------------------------

class PlainSurfaceCurveTest : public CurveTest {};

TEST_F(PlainSurfaceCurveTest, AddCurveCstErrorOrder) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord good;
  good.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
  CurveRecord bad_uv;
  bad_uv.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1).no_uv_curve();
  CurveRecord bad_flags;
  bad_flags.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1).flags(VK_CST_POSITION);
  int id = -1;
  // Both pointers are required: a missing record and a missing place for the id give the same
  // status.
  EXPECT_EQ(surface->add_curve_cst(nullptr, &id), kBad);
  EXPECT_EQ(surface->add_curve_cst(good.data(), nullptr), kBad);
  EXPECT_EQ(surface->add_curve_cst(bad_uv.data(), &id), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(surface->add_curve_cst(bad_flags.data(), &id), kBad);
  // The record is checked before the ids.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  EXPECT_EQ(surface->add_curve_cst(bad_uv.data(), &id), VK_STATUS_BAD_BSPLINE);
  // With the counter at its largest value no further id can be given. The faulty record above
  // still reports its own error, so the id is drawn after the record has passed its checks.
  EXPECT_EQ(surface->add_curve_cst(good.data(), &id), VK_STATUS_ID_EXHAUSTED);
  // id still holds its starting value after the six refused calls, so it is written on success
  // alone.
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(surface->csts.empty());
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

TEST_F(PlainSurfaceCurveTest, AddCurveCstAppendsAndRaisesTheState) {
  VK_VSURF_c* surface = CurveOwners::plain();
  // Adding to a solved surface has to send it back to needing a solution; without this line the
  // check below would hold from the start.
  surface->state = VK_STATE_SOLVED;
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
  int id = -1;
  ASSERT_EQ(surface->add_curve_cst(r.data(), &id), VK_STATUS_OK);
  ASSERT_EQ(surface->csts.size(), 1u);
  VK_CURVE_CST_c* cst = vk_as_curve_cst(surface->csts[0]);
  ASSERT_NE(cst, nullptr);
  // The constraint holds an unsigned id and the interface returns an int, so the two are compared
  // through the conversion function.
  EXPECT_EQ(vk_id_to_int(cst->id()), id);
  EXPECT_EQ(cst->kind(), VK_KIND_CURVE_CST);
  EXPECT_EQ(cst->owner, surface);
  EXPECT_EQ(vk_find_object_by_selector(cst->id(), VK_FIND_CURVE_CST), cst);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_EQ(surface->count_curve_constraints(), 1);
  EXPECT_TRUE(surface->has_enough_constraints());
}

// The advanced kinds have their own curve-constraint class, not yet here.
// The record is checked for the owner's kind before anything is made: a
// tolerance class the advanced kinds would index with is refused there.
TEST_F(PlainSurfaceCurveTest, AdvancedOwnersCheckTheRecordForTheirKind) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1).tol_class(4);
  // Counted after the surface exists, so an equal count later means that the refused call left no
  // object registered.
  const std::size_t objects = vk_kernel->object_count();
  int id = -1;
  EXPECT_EQ(surface->add_curve_cst(r.data(), &id), kBad);
  EXPECT_TRUE(surface->csts.empty());
  EXPECT_EQ(vk_kernel->object_count(), objects);
}

// weight_scale counts the curve's length in units of 0.76 x size.
TEST_F(PlainSurfaceCurveTest, NormaliseWeightsCountsCurveLengths) {
  // With size 1 the unit is 0.76. A length of 7.6 is 10 units and gives 2 / sqrt(10), about 0.632.
  // A length of 0.38 is half a unit, for which the same formula would give 2.83; the expected 2
  // shows that a short curve counts as one whole unit.
  struct Case {
    double length;
    double expected;
  } cases[] = {{0.38, 2.0}, {7.6, 2.0 / std::sqrt(10.0)}};
  for (const Case& c : cases) {
    VK_VSURF_c* surface = CurveOwners::plain();
    CurveRecord r;
    r.straight_target(VK_CST_POSITION, {0, 0, 0}, {c.length, 0, 0}, 0.1);
    VK_CURVE_CST_c* cst = add_curve(surface, r);
    ASSERT_NE(cst, nullptr);
    // The lengths have not been computed beforehand: normalise_weights measures the curves itself,
    // as the check of cst->length shows.
    ASSERT_EQ(surface->normalise_weights(), VK_STATUS_OK);
    EXPECT_DOUBLE_EQ(cst->length, c.length);
    EXPECT_DOUBLE_EQ(surface->weight_scale, c.expected) << c.length;
  }
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord flat;
  position_callback(flat, constant);
  ASSERT_NE(add_curve(surface, flat), nullptr);
  // A target without length has no place in the count, so the error of its length is passed on and
  // not skipped.
  EXPECT_EQ(surface->normalise_weights(), kBad);
}

// Two curves along u and v span the parameter plane: the size is 0.97 x
// the diagonal of their targets' box.
TEST_F(PlainSurfaceCurveTest, MeasureDomainUsesCurveSamples) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord along_u;
  along_u.uv_segment({0, 0}, {1, 0}).straight_target(VK_CST_POSITION, {0, 0, 0}, {2, 0, 0}, 0.1);
  CurveRecord along_v;
  along_v.uv_segment({0, 0}, {0, 1}).straight_target(VK_CST_POSITION, {0, 0, 0}, {0, 3, 0}, 0.1);
  ASSERT_NE(add_curve(surface, along_u), nullptr);
  double size = 0.0;
  // A single curve along u leaves v without extent. This is reported as not available, which is
  // not a failure of the curve.
  EXPECT_EQ(surface->measure_domain(&size), VK_STATUS_NOT_AVAILABLE);  // one line of uv
  ASSERT_NE(add_curve(surface, along_v), nullptr);
  ASSERT_EQ(surface->measure_domain(&size), VK_STATUS_OK);
  // The two targets span a box of 2 by 3 by 0 with diagonal sqrt(13), about 3.606, so the size is
  // about 3.497.
  EXPECT_DOUBLE_EQ(size, 0.97 * std::sqrt(13.0));

  CurveRecord failing;
  position_callback(failing, refuse);
  // One failing target among good ones is enough to fail the whole measurement.
  ASSERT_NE(add_curve(surface, failing), nullptr);
  EXPECT_EQ(surface->measure_domain(&size), VK_STATUS_EVAL_FAILED);
}

// Samples are released after a solution; objects that merely carry kind 7
// are left alone.
TEST_F(PlainSurfaceCurveTest, ReleaseCurveSamplesEmptiesEveryStore) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  ASSERT_GT(cst->samples.sample_count(), 0u);
  surface->release_curve_samples();
  EXPECT_EQ(cst->samples.sample_count(), 0u);
  // Release goes further than invalidate: the intervals are dropped and the store loses its owner.
  EXPECT_TRUE(cst->samples.intervals().empty());
  EXPECT_EQ(cst->samples.owner(), nullptr);
}

// The sampling's scratch is process-wide and freed when the kernel stops.
TEST(CurveScratch, FreedAtKernelStop) {
  // A plain TEST that starts and stops the kernel itself, because the check that matters comes
  // after the stop.
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  VK_VSURF_c* surface = CurveOwners::plain(100.0);
  CurveRecord r;
  r.straight_target(VK_CST_POSITION, {0, 0, 0}, {16, 0, 0}, 0.1);
  VK_CURVE_CST_c* cst = add_curve(surface, r);
  ASSERT_NE(cst, nullptr);
  VK_LENGTH_LIST_s list;
  ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
  ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  // Refining makes the sampling use its scratch, so that the capacity is known to be nonzero
  // before the stop. Otherwise the final zero would prove nothing.
  cst->samples.refine(8.0);
  EXPECT_GT(vk_curve_sampling_scratch_capacity(), 0u);
  vk_kernel_stop();
  // After the stop only this process-wide figure is read; surface and constraint are not touched
  // again.
  EXPECT_EQ(vk_curve_sampling_scratch_capacity(), 0u);
}

}  // namespace
