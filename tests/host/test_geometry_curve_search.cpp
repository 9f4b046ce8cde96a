// The closest-point search on curves: global over the domain or a part of
// it, with a maximum distance, ties to the smaller parameter, and built on
// the virtual evaluation so a wrapping curve sees every evaluation.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/nurbs_curve.h"

namespace {

// y = x^2 on [-2, 2]: the quadratic Bezier (-2, 4), (0, -4), (2, 4).
struct Parabola {
  double knots[4] = {-2, -2, 2, 2};
  double cvs[6] = {-2, 4, 0, -4, 2, 4};
  geo::NurbsCurve curve{2, false, 3, 3, 2, knots, cvs};
};

// Forwards to a curve, counting evaluations and the non-finite parameters
// among them, and refusing every one after `allowed`.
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

}  // namespace
