// Lines and arcs: closed-form evaluation and closest points.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/arc_curve.h"
#include "geometry/line_curve.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Compares coordinate by coordinate. A tolerance of 0.0 asks for exact equality, and derivatives
// are passed in as points.
void ExpectNear(const geo::Point3d& expected, const geo::Point3d& actual, double tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Centre (1, 1, 0), radius 2 in the xy-plane, angles [0, 3 pi / 2],
// domain [0, 1].
geo::ArcCurve ThreeQuarterArc() {
  geo::ArcCurve arc(geo::Plane(geo::Point3d(1, 1, 0), geo::Vector3d(1, 0, 0), geo::Vector3d(0, 1, 0)), 2.0,
                    geo::Interval(0.0, 1.5 * kPi));
  // With domain [0, 1] the angle is 1.5 pi t, so t = 1/3 is the top of the circle and t = 2/3 its
  // leftmost point.
  arc.SetDomain(0.0, 1.0);
  return arc;
}

// A query point and the curve parameter expected for its closest point.
struct ClosestCase {
  geo::Point3d point;
  double t;
};

TEST(LineCurve, EvaluatesAndProjects) {
  const geo::LineCurve line(geo::Point3d(1, 2, 3), geo::Point3d(4, 6, 3));
  ASSERT_TRUE(line.IsValid());
  geo::Point3d p;
  geo::Vector3d d1;
  geo::Vector3d d2;
  ASSERT_TRUE(line.Ev2Der(0.3, p, d1, d2));
  ExpectNear(geo::Point3d(1.9, 3.2, 3.0), p, 1e-15);
  // The derivative is end minus start, (3, 4, 0), so at 0.3 the point is (1 + 0.9, 2 + 1.2, 3).
  ExpectNear(geo::Point3d(3, 4, 0), geo::Point3d(d1.x, d1.y, d1.z), 0.0);
  ExpectNear(geo::Point3d(0, 0, 0), geo::Point3d(d2.x, d2.y, d2.z), 0.0);
  // From the start, (10, 0, 7) lies at (9, -2, 4). Its product with (3, 4, 0) is 19, and 19 / 25 =
  // 0.76. The second point projects before the start and is clamped to 0.
  for (const ClosestCase& c : {ClosestCase{{10, 0, 7}, 0.76}, ClosestCase{{-10, -10, 0}, 0.0}}) {
    double t = -1.0;
    ASSERT_TRUE(line.GetClosestPoint(c.point, &t));
    EXPECT_NEAR(c.t, t, 1e-15);
  }
}

TEST(ArcCurve, EvaluatesWithTheChainRule) {
  const geo::ArcCurve arc = ThreeQuarterArc();
  ASSERT_TRUE(arc.IsValid());
  geo::Point3d p;
  geo::Vector3d d1;
  geo::Vector3d d2;
  // The angle is pi / 2 and grows by 1.5 pi per unit of t. The first derivative is therefore 2 *
  // 1.5 pi = 3 pi towards -x, the second 2 * (1.5 pi)^2 = 4.5 pi^2 towards the centre.
  ASSERT_TRUE(arc.Ev2Der(1.0 / 3.0, p, d1, d2));
  ExpectNear(geo::Point3d(1, 3, 0), p, 1e-14);
  ExpectNear(geo::Point3d(-3 * kPi, 0, 0), geo::Point3d(d1.x, d1.y, d1.z), 1e-13);
  ExpectNear(geo::Point3d(0, -4.5 * kPi * kPi, 0), geo::Point3d(d2.x, d2.y, d2.z), 1e-12);
}

TEST(ArcCurve, ClosestPointsIncludeTheMissingQuarter) {
  const geo::ArcCurve arc = ThreeQuarterArc();
  // Height off the plane does not matter. (2, -0.5) is seen from the centre at about 304 degrees,
  // inside the missing quarter; the end at 270 is nearer than the one at 360, hence t = 1.
  const ClosestCase cases[] = {{{-2, 1, 3}, 2.0 / 3.0}, {{5, 1, 4}, 0.0}, {{2, -0.5, 0}, 1.0},
                               {{1, 1, 5}, 0.0}};  // on the axis: every point ties
  for (const ClosestCase& c : cases) {
    double t = -1.0;
    ASSERT_TRUE(arc.GetClosestPoint(c.point, &t));
    EXPECT_NEAR(c.t, t, 1e-14);
  }
  // Leaves angles 3 pi / 4 to 3 pi / 2, so the nearest point of the whole arc, at t = 0, is no
  // longer allowed.
  const geo::Interval second_half(0.5, 1.0);
  double t = -1.0;
  ASSERT_TRUE(arc.GetClosestPoint(geo::Point3d(5, 1, 0), &t, 0.0, &second_half));
  EXPECT_EQ(1.0, t);  // the end at angle 3 pi / 2 is nearer (5, 1) than the one at 3 pi / 4
  // The nearest point (3, 1, 0) is 2 away, beyond the limit of 1. The limit 0.0 in the call before
  // sets no bound.
  EXPECT_FALSE(arc.GetClosestPoint(geo::Point3d(5, 1, 0), &t, 1.0));
}

TEST(AnalyticCurves, ReversalRunsTheSamePointsBackwards) {
  geo::ArcCurve arc = ThreeQuarterArc();
  geo::LineCurve line(geo::Point3d(1, 2, 3), geo::Point3d(4, 6, 3));
  for (geo::Curve* curve : {static_cast<geo::Curve*>(&arc), static_cast<geo::Curve*>(&line)}) {
    // Copied before the reversal, which changes the curve in place. The copy is the caller's and
    // is deleted at the end of the pass.
    const geo::Curve* original = curve->Duplicate();
    ASSERT_TRUE(curve->Reverse());
    EXPECT_EQ(geo::Interval(-1.0, 0.0), curve->Domain());
    for (double t : {0.0, 0.2, 0.75, 1.0}) {
      geo::Point3d p, q;
      geo::Vector3d dp, dq;
      ASSERT_TRUE(original->Ev1Der(t, p, dp));
      // Reversal maps t to -t, so the same point is found at -t with its derivative negated.
      ASSERT_TRUE(curve->Ev1Der(-t, q, dq));
      ExpectNear(p, q, 1e-14);
      ExpectNear(geo::Point3d(-dp.x, -dp.y, -dp.z), geo::Point3d(dq.x, dq.y, dq.z), 1e-13);
    }
    delete original;
  }
}

TEST(AnalyticCurves, CastsAndTransformations) {
  geo::LineCurve line(geo::Point3d(0, 0, 0), geo::Point3d(1, 0, 0));
  geo::Object* object = &line;
  EXPECT_EQ(&line, geo::Curve::Cast(object));
  EXPECT_EQ(nullptr, geo::ArcCurve::Cast(object));
  geo::ArcCurve arc = ThreeQuarterArc();
  // Scaling about the origin moves the centre to (2, 2, 0) as well as doubling the radius, so the
  // top lies at (2, 6, 0).
  ASSERT_TRUE(arc.Transform(geo::Xform::Scale(2.0)));
  EXPECT_EQ(4.0, arc.m_radius);
  ExpectNear(geo::Point3d(2, 6, 0), arc.PointAt(1.0 / 3.0), 1e-14);
  geo::Xform shear;
  // Mixes y into x, which would turn the circle into an ellipse. An arc cannot hold that, so it
  // refuses and keeps its radius.
  shear.m_xform[0][1] = 1.0;
  EXPECT_FALSE(arc.Transform(shear));
  EXPECT_EQ(4.0, arc.m_radius);
  geo::LineCurve degenerate(geo::Point3d(1, 1, 1), geo::Point3d(1, 1, 1));
  geo::TextLog log;
  EXPECT_FALSE(degenerate.IsValid(&log));
  EXPECT_NE(std::wstring::npos, log.Text().find(L"ends coincide"));
}

TEST(ObjectTree, PointCopiesTransformsAndReportsItsRule) {
  geo::Point point(geo::Point3d(1, 2, 3));
  // Duplicated through the base class, yet the copy keeps its type. It also keeps its own
  // coordinates when the original is moved.
  geo::Object* copy = point.Duplicate();
  ASSERT_NE(nullptr, geo::Point::Cast(copy));
  EXPECT_EQ(nullptr, geo::Curve::Cast(copy));
  EXPECT_NE(nullptr, geo::Geometry::Cast(copy));
  ASSERT_TRUE(point.Transform(geo::Xform::Translation(geo::Vector3d(1, 1, 1))));
  EXPECT_EQ(geo::Point3d(2, 3, 4), point.point);
  EXPECT_EQ(geo::Point3d(1, 2, 3), geo::Point::Cast(copy)->point);
  delete copy;
  point.point.y = geo::kUnsetValue;
  geo::TextLog log;
  EXPECT_FALSE(point.IsValid(&log));
  EXPECT_EQ(L"point: coordinate unset or not finite\n", log.Text());
}

}  // namespace

// The three-quarter arc reaches x = -1 and y = 3 and -1 at its interior
// extremes, x = 3 only at its start; the missing quarter adds nothing.
TEST(BoundingBox, ArcBoxHoldsItsInteriorExtremesOnly) {
  const geo::BoundingBox box = ThreeQuarterArc().GetBoundingBox();
  ASSERT_TRUE(box.IsValid());
  ExpectNear(geo::Point3d(-1, -1, 0), box.m_min, 1e-14);
  ExpectNear(geo::Point3d(3, 3, 0), box.m_max, 1e-14);

  // Its extremes are its two ends, so a box taken from the full circle, reaching -1, would fail
  // here.
  geo::ArcCurve quarter(geo::kWorldXY, 1.0, geo::Interval(0.0, 0.5 * kPi));
  const geo::BoundingBox small = quarter.GetBoundingBox();
  ExpectNear(geo::Point3d(0, 0, 0), small.m_min, 1e-15);
  ExpectNear(geo::Point3d(1, 1, 0), small.m_max, 1e-15);
}

TEST(BoundingBox, GrowsByValidPointsOnly) {
  geo::BoundingBox box;
  EXPECT_TRUE(box.IsEmpty());
  // Unset and NaN points are passed over; they must neither start the box nor spoil it for the
  // valid point that follows.
  box.Set(geo::kUnsetPoint);
  box.Set(geo::Point3d(NAN, 0, 0));
  EXPECT_TRUE(box.IsEmpty());
  box.Set(geo::Point3d(1, 2, 3));
  EXPECT_TRUE(box.IsValid());  // one point is a box
  EXPECT_EQ(0.0, box.Diagonal());
  // The line's ends are not in order on each axis, so its box has to sort each coordinate: (0, 2,
  // -1) to (2, 5, 3). That already holds (1, 2, 3), so the union equals it.
  box.Union(geo::LineCurve(geo::Point3d(0, 5, 3), geo::Point3d(2, 2, -1)).GetBoundingBox());
  ExpectNear(geo::Point3d(0, 2, -1), box.m_min, 0.0);
  ExpectNear(geo::Point3d(2, 5, 3), box.m_max, 0.0);
  EXPECT_TRUE(box.Includes(geo::Point3d(1, 3, 0)));
  EXPECT_FALSE(box.Includes(geo::Point3d(1, 6, 0)));
}
