// The searches on the surface interface: global closest points (sides and
// degenerate points included, built on the virtual evaluation, skipping
// patches by their boxes without changing an answer), push-up of
// parameter-plane curves, isoparametric classes and the general isocurve.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/arc_curve.h"
#include "geometry/curve_on_surface.h"
#include "geometry/line_curve.h"
#include "surface_fixtures.h"

namespace {

using surface_fixtures::ClosedForm;
using surface_fixtures::CubicQuadratic;
using surface_fixtures::P;

// Forwards to a surface, counting evaluations and the non-finite
// parameters among them, and refusing every one after `allowed`.  The
// searches, push-up and isocurve are the interface's own; it gives no
// boxes, so its search looks at every patch.
class WrappedSurface : public geo::Surface {
 public:
  // Only a reference to the surface is kept, so the wrapped surface must outlive the wrapper and
  // whatever Duplicate() returns: a duplicate copies the counters and the limit but forwards to
  // the same inner surface.
  explicit WrappedSurface(const geo::Surface& inner) : inner_(inner) {}
  WrappedSurface* Duplicate() const override { return new WrappedSurface(*this); }
  bool IsValid(geo::TextLog* log) const override { return inner_.IsValid(log); }
  int Dimension() const override { return inner_.Dimension(); }
  bool Transform(const geo::Xform&) override { return false; }
  geo::BoundingBox GetBoundingBox() const override { return inner_.GetBoundingBox(); }
  geo::Interval Domain(int dir) const override { return inner_.Domain(dir); }
  bool SetDomain(int, double, double) override { return false; }
  int SpanCount(int dir) const override { return inner_.SpanCount(dir); }
  bool GetSpan(int dir, int index, geo::Interval& span) const override { return inner_.GetSpan(dir, index, span); }
  bool Evaluate(double s, double t, int der_count, int v_stride, double* v, int quadrant, int* hint) const override {
    // The count goes up before the limit is tested, so a refused call counts too. With `allowed`
    // at n, the first n calls are forwarded and each later one fails.
    ++evaluations;
    if (!std::isfinite(s) || !std::isfinite(t)) ++non_finite;
    if (evaluations > allowed) return false;
    return inner_.Evaluate(s, t, der_count, v_stride, v, quadrant, hint);
  }

  // Evaluate() is const, so the counters have to be mutable. They run on over successive searches
  // on one wrapper, and a test that needs a fresh count builds a new one.
  mutable int evaluations = 0;
  mutable int non_finite = 0;
  int allowed = 1 << 30;

 private:
  const geo::Surface& inner_;
};

// The degree-1 surface (uv, v, 0) over [0, 1]^2: its side v = 0 is the
// origin alone.
struct Collapsed {
  double knots_u[2] = {0, 1};
  double knots_v[2] = {0, 1};
  // (i, j) for u index i, v index j.
  double cvs[12] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0};
  // The strides 6 and 3 put control point (i, j) at cvs[6 i + 3 j], so (0, 0) and (1, 0) are both
  // the origin and (1, 1) is (1, 1, 0). The arrays are declared before the surface because members
  // are initialised in declaration order and its constructor reads them.
  geo::NurbsSurface surface{3, false, 2, 2, 2, 2, 6, 3, knots_u, knots_v, cvs};
};

// The fixture surface is the graph z = P(u, v), so x and y of a surface point are its parameters.
// That lets the tests read the expected foot of a point straight from its coordinates.
geo::Point3d PointOf(double u, double v) { return geo::Point3d(u, v, P(u, v)); }

TEST(SurfaceClosestPoint, PointsAboveTheSurfaceFindTheirFoot) {
  CubicQuadratic fixture;
  std::mt19937 random(20240611u);
  // random() yields 32-bit values, so dividing by 2^32 gives [0, 1). The standard fixes the output
  // of mt19937 for a seed but not that of uniform_real_distribution, so this scaling keeps the
  // sequence the same with each standard library.
  const auto uniform = [&random](double a, double b) { return a + (b - a) * (random() / 4294967296.0); };
  for (int k = 0; k < 20; ++k) {
    // The ranges stay 0.1 clear of the sides of the domain [0, 2] x [-1, 1], so the foot is an
    // interior one, where the offset is perpendicular to the surface.
    const double u0 = uniform(0.1, 1.9);
    const double v0 = uniform(-0.9, 0.9);
    geo::Vector3d normal;
    ASSERT_TRUE(fixture.surface.EvNormal(u0, v0, normal));
    const geo::Point3d point = PointOf(u0, v0) + 0.01 * normal;
    double s = 99.0;
    double t = 99.0;
    ASSERT_TRUE(fixture.surface.GetClosestPoint(point, &s, &t));
    SCOPED_TRACE(testing::Message() << "u0 " << u0 << " v0 " << v0);
    EXPECT_NEAR(u0, s, 1e-9);
    EXPECT_NEAR(v0, t, 1e-9);
    s = t = 99.0;
    // The limit is half the 0.01 offset, so no surface point is near enough. The values of 99 lie
    // outside the domain, which makes a write by the failed search show.
    EXPECT_FALSE(fixture.surface.GetClosestPoint(point, &s, &t, 0.005));
    EXPECT_EQ(99.0, s);
    EXPECT_EQ(99.0, t);
  }
}

TEST(SurfaceClosestPoint, SidesAndCornersAnswer) {
  CubicQuadratic fixture;
  const geo::Interval left_half(0.0, 1.0);
  const geo::Interval lower_half(-1.0, 0.0);
  // The expected feet follow from bounds on x and y. Beyond the east side the point has x = 3
  // while the surface ends at x = 2, so nothing is nearer than 1, and (2, 0.5) is exactly 1 away.
  // Beyond the corner the bound is sqrt(2), reached at (2, 1) alone. A null sub-domain stands for
  // the whole domain in that direction.
  const struct {
    const char* name;
    geo::Point3d point;
    const geo::Interval* s_sub;
    const geo::Interval* t_sub;
    double s;
    double t;
  } cases[] = {
      {"beyond the east side", {3, 0.5, P(2, 0.5)}, nullptr, nullptr, 2.0, 0.5},
      {"beyond the north-east corner", PointOf(2, 1) + geo::Vector3d(1, 1, 0), nullptr, nullptr, 2.0, 1.0},
      {"on the surface, inside the sub-domains", PointOf(0.5, -0.5), &left_half, &lower_half, 0.5, -0.5},
      {"above the sub-domains' corner", PointOf(1.5, 0.5), &left_half, &lower_half, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    double s = 99.0;
    double t = 99.0;
    // A maximum distance of 0 sets no limit: the east case is found although its point lies 1
    // away.
    ASSERT_TRUE(fixture.surface.GetClosestPoint(c.point, &s, &t, 0.0, c.s_sub, c.t_sub)) << c.name;
    EXPECT_NEAR(c.s, s, 1e-9) << c.name;
    EXPECT_NEAR(c.t, t, 1e-9) << c.name;
  }
}

TEST(SurfaceClosestPoint, CollapsedSideSearchesWithFiniteParameters) {
  Collapsed collapsed;
  WrappedSurface wrapped(collapsed.surface);
  double s = 99.0;
  double t = 99.0;
  // The foot is S(1, 0.5) = (0.5, 0.5, 0), straight below the point and on the side u = 1. On the
  // collapsed side the u derivative (v, 0, 0) vanishes, so a step divided by its length would give
  // non-finite parameters, which the wrapper counts.
  ASSERT_TRUE(wrapped.GetClosestPoint(geo::Point3d(0.5, 0.5, 1), &s, &t));
  EXPECT_NEAR(1.0, s, 1e-9);
  EXPECT_NEAR(0.5, t, 1e-9);
  EXPECT_GT(wrapped.evaluations, 0);
  EXPECT_EQ(0, wrapped.non_finite);
  // Below the collapsed side every u ties: the smallest wins.
  ASSERT_TRUE(wrapped.GetClosestPoint(geo::Point3d(0, -1, 0), &s, &t));
  // The comparison is exact because the whole side v = 0 maps to the origin, 1 away from the
  // point. Any u would be an equally near answer, and the tie rule has to settle on the start of
  // the domain.
  EXPECT_EQ(0.0, s);
  EXPECT_EQ(0.0, t);
  EXPECT_EQ(0, wrapped.non_finite);
}

TEST(SurfaceClosestPoint, SearchRunsOnTheVirtualEvaluationAndFailsWithIt) {
  CubicQuadratic fixture;
  WrappedSurface wrapped(fixture.surface);
  double s = 99.0;
  double t = 99.0;
  ASSERT_TRUE(wrapped.GetClosestPoint(PointOf(0.4, 0.3), &s, &t));
  EXPECT_NEAR(0.4, s, 1e-9);
  EXPECT_NEAR(0.3, t, 1e-9);
  EXPECT_EQ(0, wrapped.non_finite);
  // The same search on the same surface makes the same calls, so this count places the refusals
  // below: 0 refuses the first evaluation, needed / 2 one midway and needed - 1 just the last.
  const int needed = wrapped.evaluations;
  for (int allowed : {0, needed / 2, needed - 1}) {
    WrappedSurface refusing(fixture.surface);
    refusing.allowed = allowed;
    s = t = 99.0;
    // A refusal fails the whole search, even at the last evaluation. The best point found so far
    // is not handed out, and s and t keep their values.
    EXPECT_FALSE(refusing.GetClosestPoint(PointOf(0.4, 0.3), &s, &t)) << allowed;
    EXPECT_EQ(99.0, s);
    EXPECT_EQ(99.0, t);
  }
}

// A bicubic of spans x spans uniform patches over [0, spans]^2, a field of
// bumps.
std::unique_ptr<geo::NurbsSurface> BumpySurface(int spans) {
  // A clamped cubic with simple inner knots has three more control points than spans. Six spans
  // give 9 control points and 9 + 4 - 2 = 11 knots in each direction.
  const int count = spans + 3;
  auto surface = std::make_unique<geo::NurbsSurface>(3, false, 4, 4, count, count);
  // Clamping i - 2 to [0, spans] repeats each end knot three times: for six spans the knots are 0,
  // 0, 0, 1, 2, 3, 4, 5, 6, 6, 6. The patches are then the unit squares of the domain.
  for (int dir = 0; dir < 2; ++dir)
    for (int i = 0; i < surface->KnotCount(dir); ++i) surface->SetKnot(dir, i, std::min(std::max(i - 2, 0), spans));
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j) surface->SetCV(i, j, geo::Point3d(i, j, std::sin(0.7 * i) * std::cos(0.5 * j)));
  return surface;
}

TEST(SurfacePartBox, BezierBoxOfAPatchPartHoldsItTightly) {
  // S = (u, v, p): over a part of one patch x and y run exactly over the
  // part, and p stays within the box.
  CubicQuadratic fixture;
  const struct {
    geo::Interval s;
    geo::Interval t;
    bool one_patch;
  } parts[] = {{{0.7, 2.0}, {0.25, 1.0}, true},
               {{0.1, 0.6}, {-0.8, 0.2}, true},
               {{0.5, 1.5}, {-1.0, 1.0}, false},
               {{0.0, 2.0}, {-1.0, 1.0}, false}};
  for (const auto& part : parts) {
    geo::BoundingBox box;
    ASSERT_TRUE(fixture.surface.GetPartBox(part.s, part.t, box));
    // Tightness is checked just for parts within one patch. A part that crosses patches has to be
    // contained, but its box may be larger than the part.
    if (part.one_patch) {
      EXPECT_NEAR(part.s[0], box.m_min.x, 1e-14);
      EXPECT_NEAR(part.s[1], box.m_max.x, 1e-14);
      EXPECT_NEAR(part.t[0], box.m_min.y, 1e-14);
      EXPECT_NEAR(part.t[1], box.m_max.y, 1e-14);
    }
    for (int i = 0; i <= 10; ++i)
      for (int j = 0; j <= 10; ++j) {
        const double u = part.s.ParameterAt(i / 10.0);
        const double v = part.t.ParameterAt(j / 10.0);
        // The box is grown by 1e-13 so that rounding in P or in the parameters can't push a point
        // on the boundary outside. The 11 x 11 grid includes the part's sides and corners, where x
        // and y reach the box's limits.
        geo::BoundingBox grown = box;
        grown.Grow(1e-13);
        EXPECT_TRUE(grown.Includes(PointOf(u, v))) << u << " " << v;
      }
  }
  geo::BoundingBox box;
  // The part must lie within the domain and is not clipped to it: 2.5 is past the end at u = 2. An
  // unset interval is refused as well.
  EXPECT_FALSE(fixture.surface.GetPartBox(geo::Interval(1.0, 2.5), geo::Interval(0.0, 0.5), box));
  EXPECT_FALSE(fixture.surface.GetPartBox(geo::Interval(1.0, 1.5), geo::Interval(), box));
}

TEST(SurfaceClosestPoint, TieAcrossPatchesTakesTheSmallerParameters) {
  // A fold of two planar patches, z = -x over u in [0, 1] and z = x over
  // [1, 2] (x running -1 .. 0 .. 2).  From (0, 0.5, 2) the feet (-1, 0.5, 1)
  // at (0, 0.5) and (1, 0.5, 1) at (1.5, 0.5) are both sqrt(2) away; the
  // second patch's box holds the point and is searched first.
  double knots_u[3] = {0, 1, 2};
  double knots_v[2] = {0, 1};
  double cvs[18] = {-1, 0, 1, -1, 1, 1, 0, 0, 0, 0, 1, 0, 2, 0, 2, 2, 1, 2};
  const geo::NurbsSurface fold(3, false, 2, 2, 3, 2, 6, 3, knots_u, knots_v, cvs);
  ASSERT_TRUE(fold.IsValid());
  double s = 99.0;
  double t = 99.0;
  // The first patch's box, x in [-1, 0] and z in [0, 1], is 1 away from the point. That is less
  // than the sqrt(2) already found in the second patch, so the first can't be skipped and its
  // equal foot has to replace the answer at s = 1.5.
  ASSERT_TRUE(fold.GetClosestPoint(geo::Point3d(0, 0.5, 2), &s, &t));
  EXPECT_NEAR(0.0, s, 1e-9);
  EXPECT_NEAR(0.5, t, 1e-9);
}

TEST(SurfaceClosestPoint, SkippingPatchesChangesNoAnswer) {
  // Against the same surfaces seen through a wrapper without boxes, whose
  // search looks at every patch: bitwise the same answers, over the domain
  // and sub-domains cutting patches, with and without a maximum distance.
  const std::unique_ptr<geo::NurbsSurface> bumpy = BumpySurface(6);
  CubicQuadratic fixture;
  Collapsed collapsed;
  const struct {
    const char* name;
    const geo::Surface& surface;
    // The boxes reach past the surfaces, so the random points fall beside and beyond them as well
    // as close to them.
    geo::BoundingBox around;
  } cases[] = {{"bumpy", *bumpy, {{-1, -1, -1.5}, {10, 10, 1.5}}},
               {"cubic-quadratic", fixture.surface, {{-0.5, -1.5, -4}, {2.5, 1.5, 10}}},
               {"collapsed side", collapsed.surface, {{-0.5, -0.5, -1}, {1.5, 1.5, 1}}}};
  std::mt19937 random(20261217u);
  const auto uniform = [&random](double a, double b) { return a + (b - a) * (random() / 4294967296.0); };
  for (const auto& c : cases) {
    const WrappedSurface unboxed(c.surface);
    const geo::Interval domain[2] = {c.surface.Domain(0), c.surface.Domain(1)};
    for (int k = 0; k < 60; ++k) {
      const geo::Point3d point(uniform(c.around.m_min.x, c.around.m_max.x), uniform(c.around.m_min.y, c.around.m_max.y),
                               uniform(c.around.m_min.z, c.around.m_max.z));
      // The two options overlap on purpose of coverage: k = 4 has a distance limit alone, k = 3
      // sub-domains alone, and k = 0, 12, 24 and so on have both.
      const double maximum_distance = k % 4 == 0 ? uniform(0.05, 1.0) : 0.0;
      // The two ends are drawn independently, so an interval may be decreasing. Both searches get
      // the same interval, and the test asks only that they agree on it.
      const geo::Interval s_part(domain[0].ParameterAt(uniform(0, 1)), domain[0].ParameterAt(uniform(0, 1)));
      const geo::Interval t_part(domain[1].ParameterAt(uniform(0, 1)), domain[1].ParameterAt(uniform(0, 1)));
      const bool restricted = k % 3 == 0;
      double s = 99.0, t = 99.0, expected_s = 99.0, expected_t = 99.0;
      const bool found = c.surface.GetClosestPoint(point, &s, &t, maximum_distance, restricted ? &s_part : nullptr,
                                                   restricted ? &t_part : nullptr);
      ASSERT_EQ(unboxed.GetClosestPoint(point, &expected_s, &expected_t, maximum_distance,
                                        restricted ? &s_part : nullptr, restricted ? &t_part : nullptr),
                found)
          << c.name << " " << k;
      // Exact equality is wanted, since skipping a patch must not alter the arithmetic that leads
      // to the answer. When neither search finds a point, the untouched 99s are compared.
      EXPECT_EQ(expected_s, s) << c.name << " " << k;
      EXPECT_EQ(expected_t, t) << c.name << " " << k;
    }
  }
}

TEST(SurfaceClosestPoint, RefusesBadInputWritingNothing) {
  CubicQuadratic fixture;
  const geo::Interval outside(5.0, 6.0);
  const geo::Interval unset;
  const struct {
    const char* name;
    geo::Point3d point;
    const geo::Interval* s_sub;
    const geo::Interval* t_sub;
  } cases[] = {{"NaN point", {NAN, 0, 0}, nullptr, nullptr},
               {"unset point", geo::kUnsetPoint, nullptr, nullptr},
               {"s sub-domain outside the domain", {1, 1, 0}, &outside, nullptr},
               {"unset t sub-domain", {1, 1, 0}, nullptr, &unset}};
  for (const auto& c : cases) {
    double s = 99.0;
    double t = 99.0;
    EXPECT_FALSE(fixture.surface.GetClosestPoint(c.point, &s, &t, 0.0, c.s_sub, c.t_sub)) << c.name;
    EXPECT_EQ(99.0, s) << c.name;
    EXPECT_EQ(99.0, t) << c.name;
  }
  double s = 99.0;
  // Both outputs are required. With t null the search is refused before s is written, although the
  // point itself is valid.
  EXPECT_FALSE(fixture.surface.GetClosestPoint(geo::Point3d(1, 1, 1), &s, nullptr));
  EXPECT_EQ(99.0, s);
}

// A cubic Bezier in the parameter plane inside [0, 2] x [-1, 1], with its
// closed form: derivatives 0 .. 3 of (u(t), v(t)).
struct ParameterCubic {
  double knots[6] = {0, 0, 0, 1, 1, 1};
  double cvs[8] = {0.2, -0.8, 0.9, 0.9, 1.3, -0.5, 1.8, 0.7};
  // The curve reads the arrays of this struct, not a copy: the isoparametric test edits `cvs`
  // after construction and expects the curve to change. The arrays must therefore live as long as
  // the curve.
  geo::NurbsCurve curve{2, false, 4, 4, 2, knots, cvs};

  void Derivatives(double t, double uv[4][2]) const {
    const double s = 1.0 - t;
    for (int c = 0; c < 2; ++c) {
      const double p0 = cvs[c], p1 = cvs[2 + c], p2 = cvs[4 + c], p3 = cvs[6 + c];
      uv[0][c] = s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
      // The derivatives are Bernstein sums over differences of the control points. At t = 0 the
      // first is 3 (p1 - p0) = 3 (0.7, 1.7) = (2.1, 5.1).
      uv[1][c] = 3 * (s * s * (p1 - p0) + 2 * s * t * (p2 - p1) + t * t * (p3 - p2));
      uv[2][c] = 6 * (s * (p2 - 2 * p1 + p0) + t * (p3 - 2 * p2 + p1));
      uv[3][c] = 6 * (p3 - 3 * p2 + 3 * p1 - p0);
    }
  }
};

// Derivatives 0 .. 3 of S(u(t), v(t)) by the chain rule on the closed
// form, p's third partials being p_uuu = 6, p_uvv = -6 and the rest 0.
void ComposedClosedForm(const double uv[4][2], double out[12]) {
  const double u = uv[0][0], v = uv[0][1];
  const double u1 = uv[1][0], v1 = uv[1][1], u2 = uv[2][0], v2 = uv[2][1], u3 = uv[3][0], v3 = uv[3][1];
  const double pu = 3 * u * u - 3 * v * v, pv = -6 * u * v + 2;
  const double puu = 6 * u, puv = -6 * v, pvv = -6 * u;
  // The rows are the point and its first, second and third derivatives, three values each. As x =
  // u and y = v, just the third column needs the chain rule. In its last entry the -18 is 3 p_uvv
  // = 3 (-6), for the three orders in which u, v and v can be differentiated.
  const double values[12] = {
      u,  v,  P(u, v),
      u1, v1, pu * u1 + pv * v1,
      u2, v2, puu * u1 * u1 + 2 * puv * u1 * v1 + pvv * v1 * v1 + pu * u2 + pv * v2,
      u3, v3,
      6 * u1 * u1 * u1 - 18 * u1 * v1 * v1 + 3 * (puu * u1 * u2 + puv * (u1 * v2 + u2 * v1) + pvv * v1 * v2) +
          pu * u3 + pv * v3};
  for (int i = 0; i < 12; ++i) out[i] = values[i];
}

TEST(SurfacePushup, AnswersTheExactImageThatOutlivesItsSources) {
  auto fixture = std::make_unique<CubicQuadratic>();
  auto parameter_curve = std::make_unique<ParameterCubic>();
  // The caller owns the returned curve. Surface and parameter curve are on the heap so that both
  // can be destroyed before the first evaluation; a result that still referred to either would
  // then read freed memory.
  std::unique_ptr<geo::Curve> pushed(fixture->surface.Pushup(parameter_curve->curve, 1e-6));
  ASSERT_NE(nullptr, pushed);
  const ParameterCubic closed_form;
  fixture.reset();
  parameter_curve.reset();
  EXPECT_TRUE(pushed->IsValid());
  EXPECT_EQ(3, pushed->Dimension());
  ASSERT_EQ(geo::Interval(0.0, 1.0), pushed->Domain());
  for (int k = 0; k <= 1000; ++k) {
    const double t = k / 1000.0;
    double uv[4][2];
    closed_form.Derivatives(t, uv);
    double expected[12];
    ComposedClosedForm(uv, expected);
    double values[12];
    ASSERT_TRUE(pushed->Evaluate(t, 3, 3, values));
    SCOPED_TRACE(t);
    const geo::Vector3d deviation = geo::Point3d(values[0], values[1], values[2]) -
                                    geo::Point3d(expected[0], expected[1], expected[2]);
    EXPECT_LE(deviation.Length(), 1e-6);
    // The bound is far below the 1e-6 passed to Pushup(), so a curve merely fitted within the
    // tolerance would not pass. It grows with the size of the expected value, as rounding does.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(expected[i], values[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << i;
    // The point alone, as the brep builder reads ends, and each lower
    // derivative count, answer the same values.
    for (int count = 0; count < 3; ++count) {
      double lower[9] = {0};
      ASSERT_TRUE(pushed->Evaluate(t, count, 3, lower));
      for (int i = 0; i < 3 * (count + 1); ++i) EXPECT_EQ(values[i], lower[i]) << count << " " << i;
    }
  }
}

TEST(SurfacePushup, SubDomainReversalAndReparameterisation) {
  CubicQuadratic fixture;
  const ParameterCubic parameter_curve;
  const geo::Interval part(0.25, 0.75);
  std::unique_ptr<geo::Curve> pushed(fixture.surface.Pushup(parameter_curve.curve, 1e-6, &part));
  ASSERT_NE(nullptr, pushed);
  ASSERT_EQ(part, pushed->Domain());
  ASSERT_TRUE(pushed->Reverse());
  ASSERT_TRUE(pushed->SetDomain(0.0, 2.0));
  // The new curve at x runs where the part's 0.75 - x / 4 does.
  for (double x : {0.0, 0.3, 1.0, 2.0}) {
    double uv[4][2];
    // Reversal makes x = 0 the part's end 0.75, and stretching the length 0.5 to 2 divides the
    // speed by 4, so x = 2 lands on 0.25.
    parameter_curve.Derivatives(0.75 - x / 4.0, uv);
    double expected[12];
    ComposedClosedForm(uv, expected);
    double values[9];
    ASSERT_TRUE(pushed->Evaluate(x, 2, 3, values));
    for (int i = 0; i < 9; ++i) {
      // Each derivative takes one factor dt/dx = -1/4: none for the point, -0.25 for the first
      // derivative and 0.0625 for the second, where the sign cancels.
      const double scaled = expected[i] * (i < 3 ? 1.0 : i < 6 ? -0.25 : 0.0625);
      EXPECT_NEAR(scaled, values[i], 1e-12 * (1.0 + std::fabs(scaled))) << x << " " << i;
    }
  }
  const geo::Interval beyond(0.5, 1.5);
  // The refusals: a sub-domain past the curve's end at 1, a tolerance that is zero or NaN, and a
  // curve in space instead of the parameter plane.
  EXPECT_EQ(nullptr, fixture.surface.Pushup(parameter_curve.curve, 1e-6, &beyond));
  EXPECT_EQ(nullptr, fixture.surface.Pushup(parameter_curve.curve, 0.0));
  EXPECT_EQ(nullptr, fixture.surface.Pushup(parameter_curve.curve, NAN));
  const geo::LineCurve in_space(geo::Point3d(0, 0, 0), geo::Point3d(1, 1, 1));
  EXPECT_EQ(nullptr, fixture.surface.Pushup(in_space, 1e-6));
}

TEST(SurfaceIsoparametric, ClassifiesLinesAndBSplinesOnTheDomain) {
  CubicQuadratic fixture;
  // A side is recognised from the constant coordinate alone. The west line covers only half of its
  // side, and the north one runs towards decreasing u.
  const struct {
    const char* name;
    geo::Point2d from;
    geo::Point2d to;
    geo::Iso iso;
  } lines[] = {
      {"west", {0, -0.5}, {0, 0.5}, geo::Iso::kWest},         {"south", {0.3, -1}, {1.5, -1}, geo::Iso::kSouth},
      {"east", {2, -1}, {2, 1}, geo::Iso::kEast},              {"north", {1.5, 1}, {0, 1}, geo::Iso::kNorth},
      {"constant u", {1, -1}, {1, 1}, geo::Iso::kConstantU},   {"constant v", {0.2, 0.3}, {1.9, 0.3}, geo::Iso::kConstantV},
      {"diagonal", {0, 0}, {1, 1}, geo::Iso::kNotIso},
  };
  for (const auto& c : lines) {
    const geo::LineCurve line(c.from, c.to);
    EXPECT_EQ(c.iso, fixture.surface.IsIsoparametric(line)) << c.name;
    // The same segment as a degree-1 B-spline.
    double knots[2] = {0, 1};
    double cvs[4] = {c.from.x, c.from.y, c.to.x, c.to.y};
    const geo::NurbsCurve polyline(2, false, 2, 2, 2, knots, cvs);
    EXPECT_EQ(c.iso, fixture.surface.IsIsoparametric(polyline)) << c.name << " as a B-spline";
  }
  ParameterCubic cubic;
  // Setting the u coordinate of each control point to 0.7 makes the whole cubic run at constant u,
  // while v still varies.
  for (int i = 0; i < 4; ++i) cubic.cvs[2 * i] = 0.7;
  EXPECT_EQ(geo::Iso::kConstantU, fixture.surface.IsIsoparametric(cubic.curve));
  // One inner control point moved by 0.001 is enough to lose the class, even though both ends
  // still have u = 0.7.
  cubic.cvs[4] = 0.701;
  EXPECT_EQ(geo::Iso::kNotIso, fixture.surface.IsIsoparametric(cubic.curve));
  // Only the part's control points count: the first span's ignore the last.
  double knots[5] = {0, 0, 1, 2, 2};
  // With order 3, the span [0, 1] depends on the first three control points, all at u = 0.7. The
  // fourth, at u = 1.5, bends just the second span away.
  double cvs[8] = {0.7, -1, 0.7, 0, 0.7, 0.5, 1.5, 1};
  const geo::NurbsCurve two_spans(2, false, 3, 4, 2, knots, cvs);
  const geo::Interval first_span(0.0, 1.0);
  EXPECT_EQ(geo::Iso::kNotIso, fixture.surface.IsIsoparametric(two_spans));
  EXPECT_EQ(geo::Iso::kConstantU, fixture.surface.IsIsoparametric(two_spans, &first_span));
  geo::Plane plane(geo::Point3d(1, 0, 0), geo::Vector3d(1, 0, 0), geo::Vector3d(0, 1, 0));
  geo::ArcCurve arc(plane, 0.5, geo::Interval(0.0, 1.0));
  // The arc is built from a plane in space, so its dimension is set to 2 to make it a
  // parameter-plane curve.
  arc.m_dim = 2;
  EXPECT_EQ(geo::Iso::kNotIso, fixture.surface.IsIsoparametric(arc));
}

TEST(SurfaceIsoCurve, TheInterfacesIsocurveRunsOnTheSurface) {
  CubicQuadratic fixture;
  const WrappedSurface wrapped(fixture.surface);
  // Direction 1 is the one that varies: the curve runs along v at constant u = 0.7, and so its
  // domain is the surface's v domain [-1, 1].
  std::unique_ptr<geo::Curve> iso(wrapped.IsoCurve(1, 0.7));
  ASSERT_NE(nullptr, geo::CurveOnSurface::Cast(iso.get()));
  ASSERT_EQ(geo::Interval(-1.0, 1.0), iso->Domain());
  for (double v : {-1.0, -0.2, 0.25, 1.0}) {
    double expected[18];
    ClosedForm(0.7, v, expected);
    double values[6];
    ASSERT_TRUE(iso->Evaluate(v, 1, 3, values));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(expected[k], values[k], 1e-12) << v;
      // Entries 6 to 8 of the closed form are the v derivative. Moving along the isocurve changes
      // v at unit speed, so the curve's first derivative must equal it unscaled.
      EXPECT_NEAR(expected[6 + k], values[3 + k], 1e-12) << v;
    }
  }
  EXPECT_EQ(nullptr, wrapped.IsoCurve(0, INFINITY));
}

}  // namespace
