// The closest-point search on curves: global over the domain or a part of
// it, with a maximum distance, ties to the smaller parameter, and built on
// the virtual evaluation so a wrapping curve sees every evaluation; the
// boxes by which it skips spans, and that skipping changes no answer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/curve_on_surface.h"
#include "geometry/nurbs_curve.h"
#include "surface_fixtures.h"

namespace {

// y = x^2 on [-2, 2]: the quadratic Bezier (-2, 4), (0, -4), (2, 4).
struct Parabola {
  double knots[4] = {-2, -2, 2, 2};
  double cvs[6] = {-2, 4, 0, -4, 2, 4};
  geo::NurbsCurve curve{2, false, 3, 3, 2, knots, cvs};
};

// Forwards to a curve, counting evaluations and the non-finite parameters
// among them, and refusing every one after `allowed`.  It gives no boxes,
// so its search looks at every span.
class WrappedCurve : public geo::Curve {
 public:
  explicit WrappedCurve(const geo::Curve& inner) : inner_(inner) {}
  WrappedCurve* Duplicate() const override { return new WrappedCurve(*this); }
  bool IsValid(geo::TextLog* log) const override { return inner_.IsValid(log); }
  int Dimension() const override { return inner_.Dimension(); }
  bool Transform(const geo::Xform&) override { return false; }
  geo::BoundingBox GetBoundingBox() const override { return inner_.GetBoundingBox(); }
  geo::Interval Domain() const override { return inner_.Domain(); }
  bool SetDomain(double, double) override { return false; }
  bool Reverse() override { return false; }
  int SpanCount() const override { return inner_.SpanCount(); }
  bool GetSpan(int index, geo::Interval& span) const override { return inner_.GetSpan(index, span); }
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side, int* hint) const override {
    ++evaluations;
    if (!std::isfinite(t)) ++non_finite;
    if (evaluations > allowed) return false;
    return inner_.Evaluate(t, der_count, v_stride, v, side, hint);
  }

  mutable int evaluations = 0;
  mutable int non_finite = 0;
  int allowed = 1 << 30;

 private:
  const geo::Curve& inner_;
};

struct SearchCase {
  const char* name;
  geo::Point3d point;
  double maximum_distance;
  bool restricted;       // search only [-2, 0]
  bool found;
  double t;
};

TEST(CurveClosestPoint, ParabolaAnswersGlobalClosestPoints) {
  // From (3, 0) the nearest x is the real root of 2x^3 + x - 3, which is 1;
  // from (0, 3) x = -sqrt(2.5) and x = sqrt(2.5) tie, the smaller wins.
  const SearchCase cases[] = {
      {"from (3, 0)", {3, 0, 0}, 0.0, false, true, 1.0},
      {"farther than the maximum distance", {3, 0, 0}, 1.0, false, false, 0.0},
      {"within the maximum distance", {3, 0, 0}, 2.5, false, true, 1.0},
      {"on the sub-domain", {3, 0, 0}, 0.0, true, true, 0.0},
      {"a tie", {0, 3, 0}, 0.0, false, true, -std::sqrt(2.5)},
      {"beyond an end", {-5, 5, 0}, 0.0, false, true, -2.0},
      {"above the plane of the curve", {3, 0, 7}, 0.0, false, true, 1.0},
  };
  Parabola parabola;
  const geo::Interval left(-2.0, 0.0);
  for (const SearchCase& c : cases) {
    double t = 99.0;
    const bool found = parabola.curve.GetClosestPoint(c.point, &t, c.maximum_distance, c.restricted ? &left : nullptr);
    EXPECT_EQ(c.found, found) << c.name;
    EXPECT_NEAR(c.found ? c.t : 99.0, t, 1e-10) << c.name;
  }
}

TEST(CurveClosestPoint, RefusesBadInputWritingNothing) {
  Parabola parabola;
  const geo::Interval outside(5.0, 6.0);
  const geo::Interval unset;
  const struct {
    const char* name;
    geo::Point3d point;
    const geo::Interval* sub_domain;
  } cases[] = {{"NaN point", {NAN, 0, 0}, nullptr},
               {"unset point", geo::kUnsetPoint, nullptr},
               {"sub-domain outside the domain", {1, 1, 0}, &outside},
               {"unset sub-domain", {1, 1, 0}, &unset}};
  for (const auto& c : cases) {
    double t = 99.0;
    EXPECT_FALSE(parabola.curve.GetClosestPoint(c.point, &t, 0.0, c.sub_domain)) << c.name;
    EXPECT_EQ(99.0, t) << c.name;
  }
}

TEST(CurveClosestPoint, SearchRunsOnTheVirtualEvaluation) {
  Parabola parabola;
  WrappedCurve wrapped(parabola.curve);
  double t = 99.0;
  ASSERT_TRUE(wrapped.GetClosestPoint(geo::Point3d(3, 0, 0), &t));
  EXPECT_NEAR(1.0, t, 1e-10);
  EXPECT_GT(wrapped.evaluations, 0);
  EXPECT_EQ(0, wrapped.non_finite);
  // A curve that stops evaluating fails the search, whenever it stops.
  const int needed = wrapped.evaluations;
  for (int allowed : {0, needed / 2, needed - 1}) {
    WrappedCurve refusing(parabola.curve);
    refusing.allowed = allowed;
    t = 99.0;
    EXPECT_FALSE(refusing.GetClosestPoint(geo::Point3d(3, 0, 0), &t)) << allowed;
    EXPECT_EQ(99.0, t);
  }
}

TEST(CurveClosestPoint, PointsOnAManySpanCurveFindTheirOwnParameter) {
  // A degree-2 spiral-like curve over 12 spans: points on it and off it
  // along the normal come back to their own parameter.
  constexpr int kCount = 14;
  double knots[kCount + 1];
  for (int i = 0; i <= kCount; ++i) knots[i] = std::max(0, std::min(12, i - 1));
  double cvs[3 * kCount];
  for (int i = 0; i < kCount; ++i) {
    const double angle = 0.6 * i;
    cvs[3 * i] = (1.0 + 0.2 * i) * std::cos(angle);
    cvs[3 * i + 1] = (1.0 + 0.2 * i) * std::sin(angle);
    cvs[3 * i + 2] = 0.1 * i;
  }
  const geo::NurbsCurve curve(3, false, 3, kCount, 3, knots, cvs);
  ASSERT_TRUE(curve.IsValid());
  ASSERT_EQ(12, curve.SpanCount());
  for (double t0 : {0.0, 0.37, 3.0, 5.5, 8.91, 12.0}) {
    double t = -1.0;
    ASSERT_TRUE(curve.GetClosestPoint(curve.PointAt(t0), &t));
    EXPECT_NEAR(t0, t, 1e-9);
  }
}

// A degree-1 curve through the points (x, y), at the integers from 0.
struct Polyline {
  std::vector<double> knots;
  std::vector<double> cvs;
  std::unique_ptr<geo::NurbsCurve> curve;

  explicit Polyline(const std::vector<geo::Point2d>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      knots.push_back(static_cast<double>(i));
      cvs.push_back(points[i].x);
      cvs.push_back(points[i].y);
    }
    const int count = static_cast<int>(points.size());
    curve = std::make_unique<geo::NurbsCurve>(2, false, 2, count, 2, knots.data(), cvs.data());
  }
};

// A cubic of `spans` uniform spans winding up a widening helix, the shape
// the plug-in's curves have in a solve.
std::unique_ptr<geo::NurbsCurve> WindingCubic(int spans) {
  const int count = spans + 3;
  auto curve = std::make_unique<geo::NurbsCurve>(3, false, 4, count);
  for (int i = 0; i < curve->KnotCount(); ++i) curve->SetKnot(i, std::min(std::max(i - 2, 0), spans));
  for (int i = 0; i < count; ++i)
    curve->SetCV(i, geo::Point3d(std::cos(0.4 * i) * (2.0 + 0.05 * i), std::sin(0.4 * i) * 2.0, 0.3 * i));
  return curve;
}

TEST(CurvePartBox, BezierBoxOfAPartInOneSpanIsTheRangeOfAMonotoneCurve) {
  // C(t) = (t, t^2, t^3) rises in every coordinate for t > 0, so the box of
  // its Bezier points over [a, b] is [a, b] x [a^2, b^2] x [a^3, b^3].
  // The knots are check 2's; the control points by blossoming: t -> mean,
  // t^2 -> mean of the pairwise products, t^3 -> the product.
  const double full[12] = {-1, -1, -1, -1, 0, 0.5, 0.5, 1.25, 2, 2, 2, 2};
  double cvs[24];
  for (int i = 0; i < 8; ++i) {
    const double a = full[i + 1], b = full[i + 2], c = full[i + 3];
    cvs[3 * i] = (a + b + c) / 3.0;
    cvs[3 * i + 1] = (a * b + b * c + a * c) / 3.0;
    cvs[3 * i + 2] = a * b * c;
  }
  const geo::NurbsCurve cubic(3, false, 4, 8, 3, const_cast<double*>(full + 1), cvs);
  ASSERT_TRUE(cubic.IsValid());
  const struct {
    double a;
    double b;
  } parts[] = {{0.5, 1.25}, {0.6, 1.0}, {0.1, 0.4}, {1.25, 2.0}};
  for (const auto& part : parts) {
    geo::BoundingBox box;
    ASSERT_TRUE(cubic.GetPartBox(geo::Interval(part.a, part.b), box));
    const double lo[3] = {part.a, part.a * part.a, part.a * part.a * part.a};
    const double hi[3] = {part.b, part.b * part.b, part.b * part.b * part.b};
    const double got_lo[3] = {box.m_min.x, box.m_min.y, box.m_min.z};
    const double got_hi[3] = {box.m_max.x, box.m_max.y, box.m_max.z};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(lo[c], got_lo[c], 1e-14) << part.a << " " << part.b << " " << c;
      EXPECT_NEAR(hi[c], got_hi[c], 1e-14) << part.a << " " << part.b << " " << c;
    }
  }
  // Across spans the box is the control points' and still holds the curve.
  geo::BoundingBox box;
  ASSERT_TRUE(cubic.GetPartBox(geo::Interval(-1.0, 2.0), box));
  for (int k = 0; k <= 300; ++k) EXPECT_TRUE(box.Includes(cubic.PointAt(-1.0 + k / 100.0))) << k;
  const struct {
    const char* name;
    geo::Interval part;
  } refused[] = {{"beyond the domain", {1.5, 2.5}}, {"unset", {}}, {"NaN", {NAN, 1.0}}};
  for (const auto& c : refused) EXPECT_FALSE(cubic.GetPartBox(c.part, box)) << c.name;
}

TEST(CurvePartBox, RationalSpansAreBoxedByTheirPointsWhileTheWeightsArePositive) {
  // A quarter circle as a rational quadratic: every point within its box.
  const double w = std::sqrt(0.5);
  double knots[4] = {0, 0, 1, 1};
  double cvs[9] = {1, 0, 1, w, w, w, 0, 1, 1};
  const geo::NurbsCurve arc(2, true, 3, 3, 3, knots, cvs);
  geo::BoundingBox box;
  ASSERT_TRUE(arc.GetPartBox(geo::Interval(0.25, 0.75), box));
  for (int k = 0; k <= 50; ++k) {
    const double t = 0.25 + 0.5 * k / 50.0;
    const geo::Point3d p = arc.PointAt(t);
    EXPECT_NEAR(1.0, std::hypot(p.x, p.y), 1e-14);
    geo::BoundingBox grown = box;
    grown.Grow(1e-14);
    EXPECT_TRUE(grown.Includes(p)) << t;
  }
  // A negative weight voids the hull of the points it weighs.
  cvs[5] = -0.5;
  EXPECT_FALSE(arc.GetPartBox(geo::Interval(0.0, 1.0), box));
}

TEST(CurveClosestPoint, TieAcrossSpansTakesTheSmallerParameterWhicheverIsSearchedFirst) {
  // From (0, 1.5): the right side (1, 1.5) at t = 3.5 and the left side
  // (-1, 1.5) at t = 1.25 are both at distance 1.  The right half's box
  // holds the point and is searched first; the left's box is at distance
  // 1 exactly, so only the tie keeps it.
  const Polyline u_shape({{-1, 3}, {-1, 2}, {-1, 0}, {1, 0}, {1, 3}});
  double t = 99.0;
  ASSERT_TRUE(u_shape.curve->GetClosestPoint(geo::Point3d(0, 1.5, 0), &t));
  EXPECT_EQ(1.25, t);
  // Searched the other way round the answer stays.
  const Polyline mirrored({{1, 3}, {1, 2}, {1, 0}, {-1, 0}, {-1, 3}});
  ASSERT_TRUE(mirrored.curve->GetClosestPoint(geo::Point3d(0, 1.5, 0), &t));
  EXPECT_EQ(1.25, t);
}

TEST(CurveClosestPoint, NearestBoxIsNotTakenForTheNearestPoint) {
  // The origin lies inside the box of the diagonal first span, which
  // passes sqrt(2) away, and outside that of the upright second span,
  // which passes 1 away at (1, 0).
  const Polyline bent({{-3, 1}, {1, -3}, {1, 3}});
  const geo::Point3d origin(0, 0, 0);
  double t = 99.0;
  ASSERT_TRUE(bent.curve->GetClosestPoint(origin, &t));
  EXPECT_EQ(1.5, t);
  t = 99.0;
  EXPECT_FALSE(bent.curve->GetClosestPoint(origin, &t, 0.99));
  EXPECT_EQ(99.0, t);
  ASSERT_TRUE(bent.curve->GetClosestPoint(origin, &t, 1.01));
  EXPECT_EQ(1.5, t);
}

TEST(CurveClosestPoint, SkippingSpansChangesNoAnswer) {
  // Against the same curve seen through a wrapper without boxes, whose
  // search looks at every span: bitwise the same answers, over the domain
  // and parts cutting spans, with and without a maximum distance.
  const std::unique_ptr<geo::NurbsCurve> curve = WindingCubic(30);
  const WrappedCurve unboxed(*curve);
  std::mt19937 random(20261217u);
  const auto uniform = [&random](double a, double b) { return a + (b - a) * (random() / 4294967296.0); };
  for (int k = 0; k < 300; ++k) {
    const geo::Point3d point(uniform(-4, 4), uniform(-4, 4), uniform(-1, 10));
    const double maximum_distance = k % 4 == 0 ? uniform(0.1, 2.0) : 0.0;
    const geo::Interval part(uniform(0, 30), uniform(0, 30));
    const geo::Interval* sub_domain = k % 3 == 0 ? &part : nullptr;
    double t = 99.0;
    double expected = 99.0;
    const bool found = curve->GetClosestPoint(point, &t, maximum_distance, sub_domain);
    ASSERT_EQ(unboxed.GetClosestPoint(point, &expected, maximum_distance, sub_domain), found) << k;
    EXPECT_EQ(expected, t) << k;
  }
}

TEST(CurveClosestPoint, CurveOnSurfaceSkipsByTheSurfacesBoxesAndAnswersTheSame) {
  surface_fixtures::CubicQuadratic fixture;
  // A 2-D cubic of 5 spans inside [0, 2] x [-1, 1].
  geo::NurbsCurve curve_2d(2, false, 4, 8);
  for (int i = 0; i < curve_2d.KnotCount(); ++i) curve_2d.SetKnot(i, std::min(std::max(i - 2, 0), 5));
  for (int i = 0; i < 8; ++i)
    curve_2d.SetCV(i, geo::Point3d(0.1 + 0.25 * i, 0.8 * std::sin(1.1 * i), 0.0));
  const geo::CurveOnSurface on_surface(curve_2d, fixture.surface);
  geo::BoundingBox box;
  ASSERT_TRUE(on_surface.GetPartBox(geo::Interval(1.0, 2.0), box));
  for (int k = 0; k <= 20; ++k) EXPECT_TRUE(box.Includes(on_surface.PointAt(1.0 + k / 20.0))) << k;
  const WrappedCurve unboxed(on_surface);
  for (double t0 : {0.0, 0.7, 1.0, 2.5, 4.2, 5.0}) {
    const geo::Point3d point = on_surface.PointAt(t0) + geo::Vector3d(0.01, -0.02, 0.03);
    double t = 99.0;
    double expected = 99.0;
    ASSERT_TRUE(on_surface.GetClosestPoint(point, &t));
    ASSERT_TRUE(unboxed.GetClosestPoint(point, &expected));
    EXPECT_EQ(expected, t) << t0;
  }
}

}  // namespace
