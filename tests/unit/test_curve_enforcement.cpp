// End conditions and normal enforcement of curve constraints, on surfaces
// whose current solution is set by hand: the plane S(u, v) = (10u, 10v, 0)
// (control points at the Greville abscissae) unless a test says otherwise,
// so every cross-derivative is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_enforcement.h"
#include "constraints/point_constraint.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::AdvancedOwnerSettings;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::add_curve;

// What the target callback answers and what it saw.
struct TargetCallback {
  // Unit normal of the plane S, so a tangency target built from it needs no turning. A test that
  // writes other values here changes what later builds are told, until SetUp puts the defaults
  // back.
  double normal[3] = {0.0, 0.0, 1.0};
  // Slots 0 to 2 are the unit normal, slot 3 the normal curvature k = 0.5, slots 5 to 7 the unit
  // across direction (0, -1, 0), which matches the cross-derivative of the bottom edge.
  double curvature[8] = {0.0, 0.0, 1.0, 0.5, 0.0, 0.0, -1.0, 0.0};
  int calls = 0;
  int requests = 0;           // every request seen, or-ed
  bool sample_params = false;  // some call had params[2..5] not all 0
};
// Global because the callback is a plain function with no way to carry test state. The fixture's
// SetUp resets it, so counts and requests belong to the running test.
TargetCallback g_target;

const double kPi = std::acos(-1.0);

// Records the call first, then answers 1 after writing out, or 0 without touching it. The counters
// therefore also include requests it does not answer.
std::int32_t target_callback(std::int32_t, const std::int32_t*, const char*,
                             const double params[6], std::int32_t request, double* out) {
  ++g_target.calls;
  g_target.requests |= request;
  for (int i = 2; i < 6; ++i)
    if (params[i] != 0.0) g_target.sample_params = true;
  // An equality test, not a bit test: a request with the normal and curvature bits combined would
  // match neither branch and get 0.
  if (request == VK_CST_NORMAL) {
    for (int i = 0; i < 3; ++i) out[i] = g_target.normal[i];
    return 1;
  }
  if (request == VK_CST_CURVATURE) {
    for (int i = 0; i < 8; ++i) out[i] = g_target.curvature[i];
    return 1;
  }
  return 0;
}

// Control point (i, j) at f(Greville abscissa i, Greville abscissa j): a
// linear f is reproduced exactly.
template <typename F>
void set_net(VK_VSURF_c* surface, F f) {
  const VK_KNOT_VECTOR_s& u = surface->bsurf.u_knots;
  const VK_KNOT_VECTOR_s& v = surface->bsurf.v_knots;
  // The Greville abscissa is the mean of the knots i + 1 to i + degree, so the degree must be at
  // least 1. With degree 3 and knots 0, 0, 0, 0, 0.25, ... index 1 gives (0 + 0 + 0.25) / 3 =
  // 0.0833.
  auto greville = [](const VK_KNOT_VECTOR_s& kv, int i) {
    double sum = 0.0;
    for (int r = 1; r <= kv.degree; ++r) sum += kv.knots[i + r];
    return sum / kv.degree;
  };
  for (int i = 0; i < u.count; ++i) {
    for (int j = 0; j < v.count; ++j) {
      const VK_VEC3_s p = f(greville(u, i), greville(v, j));
      // Three doubles per control point, with the v index running fastest: with 7 points along v,
      // point (1, 2) starts at double 3 * (7 + 2) = 27.
      double* point = surface->bsurf.control_net + 3 * (i * v.count + j);
      point[0] = p.x;
      point[1] = p.y;
      point[2] = p.z;
    }
  }
  // No solver ran, so the state is set by hand to make the written net count as the current
  // solution.
  surface->state = VK_STATE_SOLVED;
}

// The scale stretches S_u and S_v alike, to length 10 * scale, and leaves the plane's normal at
// (0, 0, 1). A scale of 2 thus changes target lengths without changing whether a direction is
// accepted.
void set_plane(VK_VSURF_c* surface, double scale = 1.0) {
  set_net(surface, [scale](double u, double v) {
    return VK_VEC3_s{10.0 * scale * u, 10.0 * scale * v, 0.0};
  });
}

// A constraint along the uv segment a -> b over [0, 1] with a position
// target and the given extra flags (normal, curvature) from the callback.
VK_CURVE_CST_c* add_edge(VK_VSURF_c* surface, VK_VEC2_s a, VK_VEC2_s b, int flags,
                         double normal_weight = 1.0) {
  CurveRecord record;
  // The position target is the image of the uv segment on the unscaled plane, whatever net the
  // surface holds at this moment.
  record.uv_segment({a.u, a.v}, {b.u, b.v})
      .straight_target(VK_CST_POSITION, {10.0 * a.u, 10.0 * a.v, 0.0},
                       {10.0 * b.u, 10.0 * b.v, 0.0}, 1.0);
  if (flags & VK_CST_NORMAL)
    record.own_callback(VK_CST_NORMAL, target_callback, {0}, {0}, normal_weight);
  if (flags & VK_CST_CURVATURE)
    record.own_callback(VK_CST_CURVATURE, target_callback, {0}, {0}, 1.0);
  VK_CURVE_CST_c* cst = add_curve(surface, record);
  // Length of the segment's image on the plane, set by hand because end vectors and segment counts
  // are computed from it. The segment (0, 0) to (1, 0) gets 10, the value behind the 0.9 L factor
  // in the end record test.
  if (cst != nullptr) cst->length = 10.0 * std::hypot(b.u - a.u, b.v - a.v);
  return cst;
}

// End conditions attached to the constraint, which owns them.
VK_CURVE_CST_BOUNDARY_POINTS_c* attach_end_conditions(VK_CURVE_CST_c* cst) {
  // The new object takes an id, so one must be free first. This is an EXPECT because a gtest
  // ASSERT returns without a value and does not compile in a function that returns a pointer.
  EXPECT_EQ(vk_check_id_available(), VK_STATUS_OK);
  auto* ends = new VK_CURVE_CST_BOUNDARY_POINTS_c(cst, cst->owner);
  cst->end_conditions = ends;
  return ends;
}

// A value-pass band for the surface: rows of B = p_v + p_u (2 p_v + 1) + 1
// slots, the diagonal first.
struct Band {
  // Zeroed storage for one assembly: values is the matrix band, diagonal[k] the index in it of row
  // k's diagonal. rhs holds all n x values, then all y, then all z, so control point k has its y
  // at n + k and its z at 2n + k.
  int n = 0;
  std::vector<double> values;
  std::vector<double> rhs;
  std::vector<int> diagonal;

  explicit Band(const VK_VSURF_c& surface) {
    const int p_u = surface.bsurf.u_knots.degree;
    const int p_v = surface.bsurf.v_knots.degree;
    // For degree 3 in both directions this is 3 + 3 * 7 + 1 = 25 slots per row.
    const int width = p_v + p_u * (2 * p_v + 1) + 1;
    n = surface.bsurf.u_knots.count * surface.bsurf.v_knots.count;
    values.assign(static_cast<std::size_t>(n) * width, 0.0);
    rhs.assign(3 * static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) diagonal.push_back(k * width);
  }
};

// The tolerance is relative to the largest entry of b, so small entries may differ by rounding
// from cancelled sums. The check that this entry is positive keeps two empty bands from passing as
// equal.
void expect_near_all(const std::vector<double>& a, const std::vector<double>& b, double rel) {
  ASSERT_EQ(a.size(), b.size());
  double largest = 0.0;
  for (double x : b) largest = std::max(largest, std::abs(x));
  ASSERT_GT(largest, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], rel * largest) << i;
}

class CurveEnforcement : public pelkor_test::CurveTest {
 protected:
  void SetUp() override {
    pelkor_test::CurveTest::SetUp();
    // Runs before each test body, after the base fixture is ready, so a count of 0 calls really
    // means that the test itself caused none.
    g_target = TargetCallback();
  }
};

// ---------------------------------------------------------------------------
// End records
// ---------------------------------------------------------------------------

struct QuadEdgeCase {
  const char* name;
  VK_VEC2_s a, b;
  VK_VEC2_s uv_direction;
  int state;
};

// Both ends of an edge get the same uv direction and state, set by which side of the unit square
// the edge lies on. Bottom and top edges get a direction and a vector; the two sides get a
// direction alone, and their uv direction runs along v, not across the curve.
TEST_F(CurveEnforcement, QuadSidedEndRecordsTakeTheLayoutsCornersAndSides) {
  const QuadEdgeCase cases[] = {
      {"bottom", {0, 0}, {1, 0}, {0, -1}, VK_END_BOTH},
      {"top", {1, 1}, {0, 1}, {0, 1}, VK_END_BOTH},
      {"right side", {1, 0}, {1, 1}, {0, -1}, VK_END_DIRECTION},
      {"left side", {0, 1}, {0, 0}, {0, 1}, VK_END_DIRECTION},
  };
  AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  ASSERT_NE(surface, nullptr);
  for (const QuadEdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VK_CURVE_CST_c* cst = add_edge(surface, c.a, c.b, 0);
    ASSERT_NE(cst, nullptr);
    VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
    const double direction[3] = {0.0, 0.6, 0.8};
    // Values outside the unit square, so a uv output that was not written would show in the
    // comparisons below.
    double uv_start[2] = {-1.0, -1.0};
    double uv_end[2] = {-1.0, -1.0};
    // The first argument picks the record: nonzero for the start of the curve, 0 for its end. The
    // uv of that end comes back through the last argument.
    ends->set_end_record(1, direction, uv_start);
    ends->set_end_record(0, direction, uv_end);

    EXPECT_EQ(ends->start_present, 1);
    EXPECT_EQ(ends->end_present, 1);
    EXPECT_EQ(uv_start[0], c.a.u);
    EXPECT_EQ(uv_start[1], c.a.v);
    EXPECT_EQ(uv_end[0], c.b.u);
    EXPECT_EQ(uv_end[1], c.b.v);
    for (const VK_END_RECORD_s* r : {&ends->start, &ends->end}) {
      EXPECT_EQ(r->state, c.state);
      EXPECT_EQ(r->uv_direction.u, c.uv_direction.u);
      EXPECT_EQ(r->uv_direction.v, c.uv_direction.v);
      EXPECT_EQ(r->direction.y, 0.6);
      if (c.state == VK_END_BOTH) {
        // 0.9 L / |u_1 - u_0| with L = 10 and a unit u extent.
        EXPECT_DOUBLE_EQ(r->vector.y, 9.0 * 0.6);
        EXPECT_DOUBLE_EQ(r->vector.z, 9.0 * 0.8);
      }
    }
  }
}

// On a plain owner the uv direction comes from the curve itself: its unit tangent turned by a
// quarter. The segment from v = 0.3 to 0.9 has the tangent (0, 0.6), normalized to (0, 1). Setting
// the end record must leave the start record untouched.
TEST_F(CurveEnforcement, PlainEndRecordsLookAcrossTheUvTangent) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.2, 0.3}, {0.2, 0.9}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {1.0, 0.0, 0.0};
  double uv[2];
  ends->set_end_record(0, direction, uv);
  EXPECT_EQ(ends->start_present, 0);
  EXPECT_EQ(ends->end_present, 1);
  EXPECT_DOUBLE_EQ(uv[0], 0.2);
  EXPECT_DOUBLE_EQ(uv[1], 0.9);
  // Tangent (0, 1): across it (tau_v, -tau_u) = (1, 0).
  EXPECT_EQ(ends->end.state, VK_END_DIRECTION);
  EXPECT_DOUBLE_EQ(ends->end.uv_direction.u, 1.0);
  EXPECT_DOUBLE_EQ(ends->end.uv_direction.v, 0.0);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
}

// Both uv ends coincide, so there is no tangent to turn and no uv direction. The record still
// counts as present: presence tells that an end was given, while the state tells whether it has
// any effect.
TEST_F(CurveEnforcement, DegenerateUvCurveLeavesTheRecordOff) {
  VK_VSURF_c* surface = CurveOwners::plain();
  CurveRecord record;
  record.uv_segment({0.5, 0.5}, {0.5, 0.5})
      .straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 1.0);
  VK_CURVE_CST_c* cst = add_curve(surface, record);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {1.0, 0.0, 0.0};
  double uv[2];
  ends->set_end_record(1, direction, uv);
  EXPECT_EQ(ends->start_present, 1);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
}

struct UpdateCase {
  const char* name;
  double angle_degrees;  // of the direction from the cross-derivative (0, -10, 0)
  int state;
};

// The test is on the line of the direction, not its sense: at 130 degrees the cosine is -0.643,
// its absolute value is above cos 60 = 0.5, and the direction is kept after a flip. At 61 and 119
// degrees the absolute cosine is 0.485, and the record goes off.
TEST_F(CurveEnforcement, UpdateKeepsDirectionsWithin60DegreesOfTheCrossDerivative) {
  const UpdateCase cases[] = {
      {"along", 0.0, VK_END_VECTOR},
      {"50 degrees", 50.0, VK_END_VECTOR},
      {"opposite, 50 degrees", 130.0, VK_END_VECTOR},
      {"61 degrees", 61.0, VK_END_OFF},
      {"119 degrees", 119.0, VK_END_OFF},
  };
  AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  settings.stage = 4;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  ASSERT_NE(surface, nullptr);
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = c.angle_degrees * kPi / 180.0;
    // The bottom edge's cross-derivative is S_v (0, -1) = (0, -10, 0).
    const double direction[3] = {std::sin(a), -std::cos(a), 0.0};
    double uv[2];
    // Sets the record again in every round, because update replaces the state and the next case
    // must start from both direction and vector.
    ends->set_end_record(1, direction, uv);
    ASSERT_EQ(ends->start.state, VK_END_BOTH);
    EXPECT_EQ(ends->update(), VK_STATUS_OK);
    EXPECT_EQ(ends->start.state, c.state);
    if (c.state != VK_END_VECTOR) continue;
    // Turned towards the cross-derivative, scaled to (delta^2 / |c| + delta) / 2.
    const double cosine = std::abs(std::cos(a));
    // The cross-derivative has length delta = 10 and c is its dot product with the direction, 10 *
    // cosine. Along it mu = (10 + 10) / 2 = 10; at 50 degrees mu = (15.56 + 10) / 2 = 12.78. At
    // the 60 degree limit mu would reach 15.
    const double mu = 0.5 * (10.0 / cosine + 10.0);
    // Negative for the 130 degree case too, whose direction was given with y = +0.643 and has been
    // flipped. The x check below uses the stored direction for the same reason, since its sign
    // flips as well.
    EXPECT_NEAR(ends->start.direction.y, -cosine, 1e-15);
    EXPECT_NEAR(ends->start.vector.x, mu * ends->start.direction.x, 1e-13);
    EXPECT_NEAR(ends->start.vector.y, -mu * cosine, 1e-13);
    EXPECT_EQ(ends->start.vector.z, 0.0);
  }
}

TEST_F(CurveEnforcement, UpdateWithoutCrossDerivativeSwitchesOffInsteadOfDividingByZero) {
  AdvancedOwnerSettings settings;
  settings.quad_sided = true;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  ASSERT_NE(surface, nullptr);
  // All control points coincide, so S_u and S_v vanish and the cross-derivative has length 0.
  // There is then no angle to measure and no length to scale to, which has to end in a
  // switched-off record and an OK status.
  set_net(surface, [](double, double) { return VK_VEC3_s{1.0, 2.0, 3.0}; });
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {0.0, -1.0, 0.0};
  double uv[2];
  ends->set_end_record(1, direction, uv);
  ends->set_end_record(0, direction, uv);
  EXPECT_EQ(ends->update(), VK_STATUS_OK);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
  EXPECT_EQ(ends->end.state, VK_END_OFF);
  EXPECT_FALSE(std::isnan(ends->start.vector.y));
  EXPECT_FALSE(ends->needs_value_rows());
}

// The same edge and direction that an advanced quad-sided owner keeps. On a plain owner the
// records hold a direction until update is called, which drops both and still answers OK, so
// callers must not read OK as a sign that end rows remain.
TEST_F(CurveEnforcement, UpdateOnAPlainOwnerSwitchesBothRecordsOff) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {0.0, -1.0, 0.0};
  double uv[2];
  ends->set_end_record(1, direction, uv);
  ends->set_end_record(0, direction, uv);
  ASSERT_EQ(ends->start.state, VK_END_DIRECTION);
  EXPECT_EQ(ends->update(), VK_STATUS_OK);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
  EXPECT_EQ(ends->end.state, VK_END_OFF);
}

TEST_F(CurveEnforcement, UpdateInStageOneTakesTheUvAnewAndAnswersItsFailure) {
  AdvancedOwnerSettings settings;
  settings.stage = 1;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  ASSERT_NE(surface, nullptr);
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.25}, {1.0, 0.25}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {0.0, -1.0, 0.0};
  double uv[2];
  ends->set_end_record(1, direction, uv);
  ends->start.u = 7.0;  // coarse updates read the uv curve again
  EXPECT_EQ(ends->update(), VK_STATUS_OK);
  // The planted 7 is gone: in stage 1 the uv is read from the curve again before the surface is
  // evaluated. Without that, u = 7 would lie outside the surface.
  EXPECT_EQ(ends->start.u, 0.0);
  EXPECT_EQ(ends->start.v, 0.25);
  EXPECT_EQ(ends->start.state, VK_END_VECTOR);

  // A uv point outside the surface: off, and the evaluation's answer.
  cst->uv_curve->control_points[1] = 3.0;
  // The first uv control point now has v = 3, so evaluation at the start fails. Update passes that
  // status on and also switches off a record that the previous call had left with a vector, so no
  // stale row survives the failure.
  EXPECT_EQ(ends->update(), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
}

// The records are filled by hand here, so the result depends on just their state, u, uv direction
// and direction. The u of the end picks a pair of magnitudes, and the axis of the uv direction
// picks one of the pair.
TEST_F(CurveEnforcement, MagnitudesResetVectorsOfRecordsWithBoth) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  ends->start_present = 1;
  ends->end_present = 1;
  ends->start.state = VK_END_BOTH;
  ends->start.u = 0.0;
  ends->start.uv_direction = {0.0, -1.0};  // u of 0: m_0, uv direction along v: first
  ends->start.direction = {0.0, -1.0, 0.0};
  ends->end.state = VK_END_BOTH;
  ends->end.u = 1.0;
  ends->end.uv_direction = {1.0, 0.0};  // u of 1: m_2 and m_3, uv direction along u: second
  ends->end.direction = {1.0, 0.0, 0.0};

  const double m[4] = {2.0, 3.0, 4.0, 5.0};
  ends->adjust_end_magnitudes(m);
  // The start takes m_0 = 2 times its direction (0, -1, 0), the end takes m_3 = 5 times (1, 0, 0).
  EXPECT_EQ(ends->start.vector.y, -2.0);
  EXPECT_EQ(ends->end.vector.x, 5.0);

  // A negative magnitude cannot scale a direction, so the start loses its vector and keeps the
  // direction alone. The end is offered 1e-13, which is too small to count, and keeps the vector
  // of length 5 from the call before.
  const double negative[4] = {-1.0, 0.0, 0.0, 1e-13};
  ends->adjust_end_magnitudes(negative);
  EXPECT_EQ(ends->start.state, VK_END_DIRECTION);
  EXPECT_EQ(ends->end.state, VK_END_BOTH);  // |a| <= 1e-12 changes nothing
  EXPECT_EQ(ends->end.vector.x, 5.0);
}

struct RowNeedCase {
  int start_state, end_state;
  bool values, directions;
};

// One record is enough to ask for a pass. Value rows are needed when either state is vector or
// both, direction rows when either is direction or both; two records with different states can
// therefore ask for both passes together.
TEST_F(CurveEnforcement, RecordStatesDecideWhichPassesGetRows) {
  const RowNeedCase cases[] = {
      {VK_END_OFF, VK_END_OFF, false, false},
      {VK_END_DIRECTION, VK_END_OFF, false, true},
      {VK_END_OFF, VK_END_VECTOR, true, false},
      {VK_END_BOTH, VK_END_OFF, true, true},
      {VK_END_DIRECTION, VK_END_VECTOR, true, true},
  };
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  ends->start_present = 1;
  ends->end_present = 1;
  for (const RowNeedCase& c : cases) {
    ends->start.state = c.start_state;
    ends->end.state = c.end_state;
    EXPECT_EQ(ends->needs_value_rows(), c.values) << c.start_state << c.end_state;
    EXPECT_EQ(ends->needs_direction_rows(), c.directions) << c.start_state << c.end_state;
  }
}

struct ValueWeightCase {
  int state;
  double omega;  // term weight before cubing
};

TEST_F(CurveEnforcement, EndValueRowsCarryTheReducedWeightInStateThree) {
  // W = 0.01, e3 = 0.3: 0.01 ((1 - 0.207) 0.09 + 0.07) = 0.0014137 in
  // state 3, W in state 2.
  const ValueWeightCase cases[] = {{VK_END_BOTH, 0.0014137}, {VK_END_VECTOR, 0.01}};
  VK_VSURF_c* surface = CurveOwners::plain();
  // Set to 1 so that the expected entries below need no further factor.
  surface->weight_scale = 1.0;
  ASSERT_EQ(surface->get_energy_weights().third, 0.3);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  ASSERT_EQ(ends->weight, 0.01);
  for (const ValueWeightCase& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_NEAR(ends->value_weight(c.state), c.omega, 1e-17);
    // The end record stays off, so the band receives the start row and nothing else.
    ends->start_present = 1;
    ends->start.u = 0.0;
    ends->start.v = 0.0;
    ends->start.uv_direction = {0.0, -1.0};
    ends->start.vector = {1.0, 2.0, 3.0};
    ends->start.state = c.state;
    // A new zeroed band for each state, so the entries hold the row of this case alone.
    Band band(*surface);
    // The first argument is false for the value pass, whose right-hand side is built from the
    // record's vector.
    ASSERT_EQ(ends->assemble(false, band.n, band.values.data(), band.rhs.data(),
                             band.diagonal.data(), nullptr),
              VK_STATUS_OK);
    // Row along (0, -1) at v = 0 with knot spacing 0.25: -M'_j = 12, -12 for
    // control points (0, 0) and (0, 1); weight 5e6 x omega^3 x 0.039.
    const double c_weight = 5e6 * c.omega * c.omega * c.omega * 0.039;
    // Right-hand side entries are row entry times vector component: x = 1 gives 12 and -12, y = 2
    // at the first point gives 24, z = 3 at the second gives -36. The matrix diagonal is the row
    // entry squared, 12 * 12 = 144.
    EXPECT_NEAR(band.rhs[0], 12.0 * c_weight, 1e-12 * c_weight);
    EXPECT_NEAR(band.rhs[1], -12.0 * c_weight, 1e-12 * c_weight);
    EXPECT_NEAR(band.rhs[band.n], 24.0 * c_weight, 1e-12 * c_weight);
    EXPECT_NEAR(band.rhs[2 * band.n + 1], -36.0 * c_weight, 1e-12 * c_weight);
    EXPECT_NEAR(band.values[0], 144.0 * c_weight, 1e-12 * c_weight);
  }
}

TEST_F(CurveEnforcement, EndConditionsAnswerTheConstraintInterface) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  EXPECT_EQ(ends->kind(), VK_KIND_MULTI_PT_CST);
  EXPECT_EQ(ends->flags, VK_CST_D1 | VK_CST_D1_DIRECTION);
  EXPECT_EQ(ends->start.state, VK_END_OFF);
  EXPECT_EQ(ends->end.state, VK_END_OFF);

  // The second argument counts here, and it is cubed: 0.2^3 = 0.008. Cubing the first would give
  // 0.343. Sum and largest weight agree.
  ends->set_stage_weights(0.7, 0.2);
  double largest = 0.0;
  EXPECT_DOUBLE_EQ(ends->get_weight_sum(&largest), 0.008);
  EXPECT_DOUBLE_EQ(largest, 0.008);

  // Clears both records so that nothing but the uv values set below takes part in the scaling.
  ends->start = {};
  ends->end = {};
  ends->start.u = 0.5;
  ends->start.v = 0.25;
  ends->end.u = 1.0;
  ends->end.v = 2.0;
  // The factors apply to u and v separately: the start goes from (0.5, 0.25) to (1, 1), the end
  // from (1, 2) to (2, 8).
  ends->scale_parameters(2.0, 4.0);
  EXPECT_EQ(ends->start.u, 1.0);
  EXPECT_EQ(ends->start.v, 1.0);
  EXPECT_EQ(ends->end.u, 2.0);
  EXPECT_EQ(ends->end.v, 8.0);
}

// The end conditions have an id and the kind of a multi-point constraint, yet they belong to the
// curve constraint. The exports must refuse the id: removing the object through it would leave
// cst->end_conditions pointing at freed memory.
TEST_F(CurveEnforcement, EndConditionIdsAreRefusedByThePointSetAndRemovalExports) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, 0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  // Copied out now because the id is used once more after the object is deleted, when ends must
  // not be touched.
  const int id = vk_id_to_int(ends->id());
  ASSERT_NE(id, 0);

  const VK_PT_POSITION_s point = {1.0, 0.5, 0.5, 0.0, 0.0, 0.0, 0, 0};
  EXPECT_EQ(VK_add_pt_position_set_cst(id, 1, &point), VK_STATUS_WRONG_KIND);
  // Starts at -1, which no count can be, so the check below shows that a refused call leaves its
  // output alone.
  int positions = -1;
  int normals = -1;
  EXPECT_EQ(VK_get_num_of_pts_from_multi_pt_cst(id, &positions, &normals),
            VK_STATUS_WRONG_KIND);
  EXPECT_EQ(positions, -1);
  EXPECT_EQ(VK_remove_constraint(id), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(vk_find_object_by_selector(ends->id(), VK_FIND_MULTI_PT_CST), nullptr);
  EXPECT_EQ(cst->end_conditions, ends);
  // The surface lists the curve constraint alone; its end conditions are reached through it and
  // are not an entry of their own.
  EXPECT_EQ(surface->csts.size(), 1u);

  cst->delete_end_conditions();
  EXPECT_EQ(cst->end_conditions, nullptr);
  EXPECT_EQ(VK_remove_constraint(id), VK_STATUS_UNKNOWN_ID);
}

// ---------------------------------------------------------------------------
// Sample targets and weights
// ---------------------------------------------------------------------------

struct TangencyCase {
  const char* name;
  VK_VEC3_s S_u, S_v;
  VK_VEC2_s d;
  VK_VEC3_s n;
  int status;
  VK_VEC3_s first;
};

// The cross-derivative D = S_u d_u + S_v d_v is projected into the plane with normal n and
// rescaled. D may lean out of that plane by less than 60 degrees; a refused sample must leave the
// first target at zero.
TEST(CurveSegmentTargets, TangencyTargetLiesInTheTargetPlane) {
  const double h = std::sqrt(0.5);
  // D = (0, -10, 0) and n = (0, h, h) leave D_t = (0, -5, 5), of length 7.07. The target length is
  // 100 / 14.14 + 5 = 12.07, so the target is (0, -8.54, 8.54).
  const double mu45 = 5.0 / h + 5.0;  // delta^2 / (2 |D_t|) + delta / 2, |D_t| = 10 cos 45
  // With this normal D_t has length 10 * 0.5 = 5, half of D, and that is already refused.
  const double s60 = std::sqrt(0.75);
  const TangencyCase cases[] = {
      {"in the plane", {10, 0, 0}, {0, 10, 0}, {0, -1}, {0, 0, 1}, VK_STATUS_OK, {0, -10, 0}},
      {"45 degrees out", {10, 0, 0}, {0, 10, 0}, {0, -1}, {0, h, h}, VK_STATUS_OK,
       {0, -mu45 * h, mu45 * h}},
      {"60 degrees out", {10, 0, 0}, {0, 10, 0}, {0, -1}, {0, s60, 0.5}, VK_STATUS_DEGENERATE,
       {0, 0, 0}},
      {"D parallel to n", {10, 0, 0}, {0, 10, 0}, {0, -1}, {0, 1, 0}, VK_STATUS_DEGENERATE,
       {0, 0, 0}},
      {"no cross-derivative", {0, 0, 0}, {0, 0, 0}, {0, -1}, {0, 0, 1}, VK_STATUS_DEGENERATE,
       {0, 0, 0}},
      {"d not unit", {10, 0, 0}, {0, 10, 0}, {0.6, 0.81}, {0, 0, 1}, VK_STATUS_NOT_UNIT,
       {0, 0, 0}},
  };
  for (const TangencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at zero so that a refused case can be told from one that wrote a target. In the d not
    // unit case the length is sqrt(0.36 + 0.6561) = 1.008, and it gets its own status, not the
    // degenerate one.
    VK_SEGMENT_SAMPLE_s sample = {};
    sample.d[0] = c.d.u;
    sample.d[1] = c.d.v;
    sample.n[0] = c.n.x;
    sample.n[1] = c.n.y;
    sample.n[2] = c.n.z;
    EXPECT_EQ(vk_segment_tangency_targets(c.S_u, c.S_v, &sample), c.status);
    EXPECT_NEAR(sample.first[0], c.first.x, 1e-13);
    EXPECT_NEAR(sample.first[1], c.first.y, 1e-13);
    EXPECT_NEAR(sample.first[2], c.first.z, 1e-13);
  }
}

struct CurvatureCase {
  const char* name;
  VK_VEC3_s S_u, S_v, S_vv;
  VK_VEC3_s a;
  bool q;
  int status;
  VK_VEC3_s first, second;
};

// Here the across direction a is given in space and d is a result: the uv direction that S_u and
// S_v map along a. The second target replaces the normal part of the second derivative by mu^2 k
// and keeps the tangential part, unless q drops it.
TEST(CurveSegmentTargets, CurvatureTargetsCarryTheNormalCurvature) {
  // cos 70 = 0.342 is below the limit of 0.5, so an across direction this far from the
  // cross-derivative is refused as the tangency targets refuse theirs.
  const double c70 = std::cos(70.0 * kPi / 180.0);
  const double s70 = std::sin(70.0 * kPi / 180.0);
  // n = (0, 0, 1), k = 0.5; across the bottom edge a = (0, -1, 0), so d =
  // (0, -1), D = (0, -10, 0), mu = 10, and the normal part of the second
  // target mu^2 k = 50.
  const CurvatureCase cases[] = {
      {"plane", {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, -1, 0}, false, VK_STATUS_OK,
       {0, -10, 0}, {0, 0, 50}},
      {"tangential part kept", {10, 0, 0}, {0, 10, 0}, {1, 2, 3}, {0, -1, 0}, false,
       VK_STATUS_OK, {0, -10, 0}, {1, 2, 50}},
      {"q drops it", {10, 0, 0}, {0, 10, 0}, {1, 2, 3}, {0, -1, 0}, true, VK_STATUS_OK,
       {0, -10, 0}, {0, 0, 50}},
      {"a 70 degrees off D", {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, -c70, s70}, false,
       VK_STATUS_DEGENERATE, {0, 0, 0}, {0, 0, 0}},
      {"cross-derivative below 1e-12", {1e-13, 0, 0}, {0, 1e-13, 0}, {0, 0, 0}, {0, -1, 0},
       false, VK_STATUS_DEGENERATE, {0, 0, 0}, {0, 0, 0}},
      {"no frame", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}, false,
       VK_STATUS_BAD_CST_PARAMETER, {0, 0, 0}, {0, 0, 0}},
  };
  // Stands for the two second derivatives that d = (0, -1) multiplies by zero, so S_vv alone
  // reaches the second target. For S_vv = (1, 2, 3) the normal part 3 gives way to 50, and (1, 2)
  // stays.
  const VK_VEC3_s zero = {0, 0, 0};
  for (const CurvatureCase& c : cases) {
    SCOPED_TRACE(c.name);
    VK_SEGMENT_SAMPLE_s sample = {};
    sample.n[2] = 1.0;
    sample.k = 0.5;
    sample.a[0] = c.a.x;
    sample.a[1] = c.a.y;
    sample.a[2] = c.a.z;
    EXPECT_EQ(vk_segment_curvature_targets(c.S_u, c.S_v, zero, zero, c.S_vv, c.q, &sample),
              c.status);
    const double* got[2] = {sample.first, sample.second};
    const VK_VEC3_s want[2] = {c.first, c.second};
    for (int t = 0; t < 2; ++t) {
      EXPECT_NEAR(got[t][0], want[t].x, 1e-12);
      EXPECT_NEAR(got[t][1], want[t].y, 1e-12);
      EXPECT_NEAR(got[t][2], want[t].z, 1e-12);
    }
    if (c.status == VK_STATUS_OK) {
      EXPECT_NEAR(sample.d[0], 0.0, 1e-15);
      EXPECT_NEAR(sample.d[1], -1.0, 1e-15);
    }
  }
}

struct SegmentWeightCase {
  const char* name;
  double W;
  int end_flag;
  bool advanced;
  int stage;
  bool quad_sided;
  double first, second;
};

TEST(CurveSegmentWeights, EndSegmentsAndSecondDerivativesFollowTheirRules) {
  const SegmentWeightCase cases[] = {
      {"end segment, small W", 0.004, 1, true, 0, false, 0.0004, 0.0004},
      {"end segment, W above 0.01", 0.05, 1, true, 5, false, 0.001, 0.001},
      {"inner segment", 0.004, 0, true, 5, false, 0.004, 0.004},
      {"end segment in stage 1", 0.004, 1, true, 1, false, 0.004, 0.004},
      {"end segment in stage 2", 0.05, 1, true, 2, false, 0.05, 0.05},
      {"end segment, plain owner", 0.004, 1, false, 0, false, 0.004, 0.004},
      {"W above the cap", 30.0, 0, false, 0, false, 30.0, 20.0},
      {"W above the cap, quad-sided", 30.0, 0, true, 3, true, 30.0, 100.0},
      {"quad-sided end segment", 30.0, 1, true, 3, true, 0.001, 0.001},
  };
  for (const SegmentWeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    VK_CURVE_OWNER_VIEW_s view;
    view.advanced = c.advanced;
    view.stage = c.stage;
    view.quad_sided = c.quad_sided;
    EXPECT_NEAR(vk_segment_first_weight(c.W, c.end_flag, view), c.first, 1e-17);
    // The second weight starts from the reduced first one, so a quad-sided end segment stays at
    // 0.001. Without the reduction, W = 30 becomes 20, or 100 on a quad-sided owner, which is more
    // than W itself.
    EXPECT_NEAR(vk_segment_second_weight(c.W, c.end_flag, view), c.second, 1e-13);
  }
}

// ---------------------------------------------------------------------------
// Building, filling, refreshing and assembling the enforcement
// ---------------------------------------------------------------------------

constexpr double kSegmentSpan = 0.2465;  // 0.85 x 0.29 of the size per segment

struct SegmentCountCase {
  const char* name;
  double inner_length;  // b / (0.2465 S)
  double start_cut;     // C.t0 (D.t0 = 0)
  int inner, total;
};

// The curve length is chosen backwards from the wanted number of spans. At most 11 segments fit in
// total, so a start piece takes its place from the inner ones: twenty spans give 11 inner segments
// without it and 10 with it.
TEST_F(CurveEnforcement, InnerLengthSetsTheSegmentCount) {
  const SegmentCountCase cases[] = {
      {"five spans", 5.0, 0.0, 5, 5},
      {"twenty spans, capped", 20.0, 0.0, 11, 11},
      {"twenty spans and a start piece", 20.0, 0.1, 10, 11},
  };
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  for (const SegmentCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, VK_CST_NORMAL);
    ASSERT_NE(cst, nullptr);
    // Moves the start of the inner interval, so that [0, start_cut] is left over as an end piece.
    cst->work_intervals[2][0] = c.start_cut;
    // b = density (1) x L x (C.t1 - C.t0) / (t1 - t0).
    cst->length = c.inner_length * kSegmentSpan * surface->size / (1.0 - c.start_cut);
    ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
    ASSERT_NE(cst->segments, nullptr);
    const VK_CURVE_CST_BEHAVIOR_SEGMENTS_c& e = *cst->segments;
    ASSERT_EQ(e.segment_count, c.total);
    // With the start piece, 0.9 / 10 = 0.09 per inner segment; five spans without it give 0.2.
    const double step = (1.0 - c.start_cut) / c.inner;
    for (int k = 0; k < c.inner; ++k) {
      EXPECT_EQ(e.segment[k].end_flag, 0);
      EXPECT_NEAR(e.segment[k].a, c.start_cut + k * step, 1e-15);
      EXPECT_NEAR(e.segment[k].b, c.start_cut + (k + 1) * step, 1e-15);
    }
    // End pieces are stored after the inner segments, although this one comes first along the
    // curve.
    if (c.total > c.inner) {
      const VK_CURVE_CST_SEGMENT_s& piece = e.segment[c.inner];
      EXPECT_EQ(piece.end_flag, 1);
      EXPECT_EQ(piece.a, 0.0);
      EXPECT_EQ(piece.b, c.start_cut);
    }
    for (int k = 0; k < e.segment_count; ++k) {
      EXPECT_GT(e.segment[k].count, 0);
      // The fill has to use every slot that was allocated; a smaller count would mean that samples
      // were lost.
      EXPECT_EQ(e.segment[k].count, e.segment[k].capacity);
    }
    // With the enforcement in place the constraint can be solved for x, y and z separately, since
    // the targets are plain vectors.
    EXPECT_FALSE(cst->couples_coordinates());
  }
}

TEST_F(CurveEnforcement, TangencySamplesAskForNormalsOutsideTheSamples) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL, 0.5);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  EXPECT_GT(g_target.calls, 0);
  EXPECT_EQ(g_target.requests, VK_CST_NORMAL);
  EXPECT_FALSE(g_target.sample_params);
  // Kind 0: the normal behaviour's (floored, cubed) weight.
  EXPECT_EQ(cst->segments->weight, 0.125);
  EXPECT_EQ(cst->segments->weight, cst->behavior(VK_CST_NORMAL)->weight);

  const VK_CURVE_CST_SEGMENT_s& s = cst->segments->segment[0];
  for (int k = 0; k < s.count; ++k) {
    const VK_SEGMENT_SAMPLE_s& sample = s.samples[k];
    // Samples lie strictly inside the segment, so neighbours do not share a sample at their common
    // end.
    EXPECT_GT(sample.u, s.a);
    EXPECT_LT(sample.u, s.b);
    EXPECT_DOUBLE_EQ(sample.v, 0.5);
    EXPECT_EQ(sample.d[0], 0.0);
    // The uv tangent is (1, 0), and across it (tau_v, -tau_u) = (0, -1). The cross-derivative (0,
    // -10, 0) already lies in the target plane, so it is its own target.
    EXPECT_EQ(sample.d[1], -1.0);
    EXPECT_NEAR(sample.first[1], -10.0, 1e-12);
  }
}

// Every solution builds the enforcement anew: the rebuilt one is the same,
// in the object and sample arrays of the one it replaces, and a cleared
// enforcement's arrays serve the next build too.
TEST_F(CurveEnforcement, RebuiltEnforcementReusesTheRetiredOnesArrays) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL, 0.5);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  const VK_CURVE_CST_BEHAVIOR_SEGMENTS_c* first = cst->segments;
  ASSERT_GT(first->segment_count, 0);
  // Kept for comparing addresses. Round 0 rebuilds over a live enforcement, round 1 after a clear,
  // and both must come back to this array.
  const VK_SEGMENT_SAMPLE_s* samples = first->segment[0].samples.get();
  const int count = first->segment[0].count;
  // The values are copied because the rebuild writes into the same array; comparing through the
  // old pointer would compare the samples with themselves.
  const std::vector<double> us = [&] {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(first->segment[0].samples[k].u);
    return out;
  }();
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      cst->clear_normal_enforcement();
      EXPECT_EQ(cst->segments, nullptr);
    }
    ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
    ASSERT_EQ(cst->segments, first);
    // The retired object has become the current one, so nothing may be left in the spare slot;
    // otherwise two owners would hold the same object.
    EXPECT_EQ(cst->spare_segments, nullptr);
    EXPECT_EQ(cst->segments->weight, 0.125);
    EXPECT_EQ(cst->segments->owner, cst);
    const VK_CURVE_CST_SEGMENT_s& s = cst->segments->segment[0];
    EXPECT_EQ(s.samples.get(), samples);
    ASSERT_EQ(s.count, count);
    for (int k = 0; k < count; ++k) EXPECT_EQ(s.samples[k].u, us[k]);
  }
}

TEST_F(CurveEnforcement, AdvancedOwnersStartTheEnforcementAtTheCubeOfOneTenth) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  ASSERT_NE(surface, nullptr);
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // The behaviour's own weight is 1, so 0.001 shows that an advanced owner does not take the start
  // value from it, as a plain owner does.
  EXPECT_NEAR(cst->segments->weight, 0.001, 1e-18);
}

TEST_F(CurveEnforcement, ShortCurveWithoutEndPiecesGetsAnEmptyEnforcement) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  cst->length = 0.03 * 0.017 * surface->size;  // b = 0.03 R: not above it
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // Nothing to enforce is a success with an object that has no segments, which differs from a
  // failed build, where the pointer is null. Assembling it must be allowed and add nothing.
  ASSERT_NE(cst->segments, nullptr);
  EXPECT_EQ(cst->segments->segment_count, 0);
  EXPECT_EQ(g_target.calls, 0);
  Band band(*surface);
  EXPECT_EQ(cst->segments->assemble(band.n, band.values.data(), band.rhs.data(),
                                    band.diagonal.data()),
            VK_STATUS_OK);
  for (double x : band.values) EXPECT_EQ(x, 0.0);
}

struct FailedFillCase {
  const char* name;
  VK_VEC3_s normal;
  int status;
};

// A failed build must also drop the enforcement that was there before, since its targets no longer
// fit. The constraint then reports coupled coordinates again.
TEST_F(CurveEnforcement, FailedFillLeavesTheConstraintWithoutEnforcement) {
  const FailedFillCase cases[] = {
      {"normal along the cross-derivative", {0, 1, 0}, VK_STATUS_DEGENERATE},
      {"normal not unit", {0, 0, 1.1}, VK_STATUS_NOT_UNIT},
      {"tiny normal", {0, 0, 1e-13}, VK_STATUS_NOT_UNIT},
  };
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  for (const FailedFillCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to a good normal first, so each case starts with an enforcement that the failing build
    // has to remove.
    g_target.normal[0] = 0.0;
    g_target.normal[1] = 0.0;
    g_target.normal[2] = 1.0;
    ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
    ASSERT_NE(cst->segments, nullptr);
    g_target.normal[0] = c.normal.x;
    g_target.normal[1] = c.normal.y;
    g_target.normal[2] = c.normal.z;
    EXPECT_EQ(cst->build_normal_enforcement(), c.status);
    EXPECT_EQ(cst->segments, nullptr);
    EXPECT_TRUE(cst->couples_coordinates());
  }
}

TEST_F(CurveEnforcement, SegmentThatCannotAllocateAnswersNoMemory) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  // Makes the first aligned allocation fail. The switch is global, so it is turned off again right
  // after the build, before any check, or later allocations could be hit.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(cst->build_normal_enforcement(), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(cst->segments, nullptr);
  // The storage is requested before the first sample is evaluated, so the callback has not been
  // asked for anything.
  EXPECT_EQ(g_target.calls, 0);
}

TEST_F(CurveEnforcement, BuildOnAPlainOwnerSwitchesTheEndConditionsOff) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_BOUNDARY_POINTS_c* ends = attach_end_conditions(cst);
  const double direction[3] = {0.0, -1.0, 0.0};
  double uv[2];
  ends->set_end_record(1, direction, uv);
  ends->set_end_record(0, direction, uv);
  ASSERT_TRUE(ends->needs_direction_rows());
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // The build updates the end conditions, and on a plain owner that switches them off. The object
  // itself stays attached, so ends may still be read here.
  EXPECT_FALSE(ends->needs_direction_rows());
  EXPECT_FALSE(ends->needs_value_rows());

  // Clearing deletes the end conditions together with the segments; ends dangles from here on.
  cst->clear_normal_enforcement();
  EXPECT_EQ(cst->segments, nullptr);
  EXPECT_EQ(cst->end_conditions, nullptr);
  EXPECT_TRUE(cst->couples_coordinates());
}

TEST_F(CurveEnforcement, CurvatureSamplesAskForCurvatureAndKeepItsTargets) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst =
      add_edge(surface, {0.0, 0.0}, {1.0, 0.0}, VK_CST_NORMAL | VK_CST_CURVATURE);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // With both behaviours present, curvature alone is asked for: its answer includes the normal, so
  // a separate normal request would be redundant.
  EXPECT_EQ(g_target.requests, VK_CST_CURVATURE);
  const VK_CURVE_CST_SEGMENT_s& s = cst->segments->segment[0];
  ASSERT_GT(s.count, 0);
  const VK_SEGMENT_SAMPLE_s& sample = s.samples[s.count / 2];
  EXPECT_EQ(sample.k, 0.5);
  EXPECT_NEAR(sample.d[1], -1.0, 1e-15);
  EXPECT_NEAR(sample.first[1], -10.0, 1e-12);
  // The cross-derivative has length 10 and a lies along it, so mu = 10 and mu^2 k = 100 * 0.5 =
  // 50. The plane has no second derivative to add.
  EXPECT_NEAR(sample.second[2], 50.0, 1e-12);

  // A normal of length 2 (the across direction unit) is refused.
  g_target.curvature[2] = 2.0;
  EXPECT_EQ(cst->build_normal_enforcement(), VK_STATUS_NOT_UNIT);
  EXPECT_EQ(cst->segments, nullptr);
}

TEST_F(CurveEnforcement, RefreshFollowsTheCurrentSolution) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  const int calls = g_target.calls;
  // Doubling the plane doubles the cross-derivative to 20, and mu = (400 / 20 + 20) / 2 = 20. The
  // refresh recomputes the targets from the new net with the normals fetched at build time.
  set_plane(surface, 2.0);
  ASSERT_EQ(cst->segments->refresh(), VK_STATUS_OK);
  EXPECT_EQ(g_target.calls, calls);  // normals are kept
  for (int index = 0; index < cst->segments->segment_count; ++index) {
    const VK_CURVE_CST_SEGMENT_s& s = cst->segments->segment[index];
    for (int k = 0; k < s.count; ++k) EXPECT_NEAR(s.samples[k].first[1], -20.0, 1e-12);
  }
  // A tilted solution is refused as the fill refuses it.
  set_net(surface, [](double u, double v) { return VK_VEC3_s{10.0 * u, v, 10.0 * v}; });
  // S_v is now (0, 1, 10), nearly along the normal (0, 0, 1). The part in the target plane has
  // length 1 out of 10.05, far below one half.
  EXPECT_EQ(cst->segments->refresh(), VK_STATUS_DEGENERATE);
}

TEST_F(CurveEnforcement, RefreshInTheFirstStagesTakesTheUvAnew) {
  AdvancedOwnerSettings settings;
  settings.stage = 2;
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
  ASSERT_NE(surface, nullptr);
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // A reference is enough because refresh rewrites the samples in place. The uv values planted
  // below show whether it read the curve again.
  VK_SEGMENT_SAMPLE_s& sample = cst->segments->segment[0].samples[0];
  const double u = sample.u;
  sample.u = 0.9;
  sample.v = 0.1;
  ASSERT_EQ(cst->segments->refresh(), VK_STATUS_OK);
  EXPECT_EQ(sample.u, u);
  EXPECT_DOUBLE_EQ(sample.v, 0.5);

  surface->stage = 3;  // later stages keep the uv
  sample.v = 0.1;
  ASSERT_EQ(cst->segments->refresh(), VK_STATUS_OK);
  EXPECT_EQ(sample.v, 0.1);
}

TEST_F(CurveEnforcement, EndSegmentRowsUseTheReducedWeight) {
  // One segment over [0, 0.5] assembled as an end segment at W = 0.004
  // equals the inner segment at 0.0004.
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  ASSERT_NE(surface, nullptr);
  set_plane(surface);
  surface->weight_scale = 1.0;
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);

  // Builds a separate enforcement on the stack, not attached to the constraint, so end flag and
  // weight can be chosen freely. The order matters: init allocates, fill computes the targets,
  // assemble turns them into rows. The lambda returns void, as the ASSERT macros need.
  auto assemble = [&](int end_flag, double W, Band* band) {
    VK_CURVE_CST_BEHAVIOR_SEGMENTS_c enforcement;
    enforcement.owner = cst;
    enforcement.weight = W;
    enforcement.segment_count = 1;
    ASSERT_TRUE(enforcement.segment[0].init(cst, 5, 0.0, 0.5, end_flag));
    ASSERT_EQ(enforcement.segment[0].fill(), VK_STATUS_OK);
    ASSERT_EQ(enforcement.assemble(band->n, band->values.data(), band->rhs.data(),
                                   band->diagonal.data()),
              VK_STATUS_OK);
    EXPECT_GT(enforcement.pair_count, 0);
  };
  Band end(*surface);
  Band inner(*surface);
  assemble(1, 0.004, &end);
  assemble(0, 0.0004, &inner);
  expect_near_all(end.values, inner.values, 1e-14);
  expect_near_all(end.rhs, inner.rhs, 1e-14);

  // The rows are linear in the weight: the same segment inside is ten
  // times heavier.
  Band full(*surface);
  assemble(0, 0.004, &full);
  for (double& x : end.values) x *= 10.0;
  for (double& x : end.rhs) x *= 10.0;
  expect_near_all(end.values, full.values, 1e-14);
  expect_near_all(end.rhs, full.rhs, 1e-14);
}

TEST_F(CurveEnforcement, SampleOutsideTheKnotsIsRefusedAtAssembly) {
  VK_VSURF_c* surface = CurveOwners::plain();
  set_plane(surface);
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
  // Spoiled after the build, when the fill has already accepted the samples. Assembly has to check
  // the parameter itself, because a knot span search outside 0 to 1 has no valid control points to
  // write to.
  cst->segments->segment[0].samples[0].u = 1.5;
  Band band(*surface);
  EXPECT_EQ(cst->segments->assemble(band.n, band.values.data(), band.rhs.data(),
                                    band.diagonal.data()),
            VK_STATUS_BAD_CST_PARAMETER);
}

// A third append to a segment of capacity 2 is refused and leaves the count at 2, so the array is
// not written past its end. Release frees the samples and leaves a null pointer.
TEST_F(CurveEnforcement, SegmentHoldsNoMoreThanItsCapacity) {
  VK_VSURF_c* surface = CurveOwners::plain();
  VK_CURVE_CST_c* cst = add_edge(surface, {0.0, 0.5}, {1.0, 0.5}, VK_CST_NORMAL);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SEGMENT_s segment;
  ASSERT_TRUE(segment.init(cst, 2, 0.0, 1.0, 0));
  const VK_SEGMENT_SAMPLE_s sample = {};
  EXPECT_EQ(segment.append(&sample), VK_STATUS_OK);
  EXPECT_EQ(segment.append(&sample), VK_STATUS_OK);
  EXPECT_EQ(segment.append(&sample), VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(segment.count, 2);
  segment.release();
  EXPECT_EQ(segment.samples, nullptr);
}

}  // namespace
