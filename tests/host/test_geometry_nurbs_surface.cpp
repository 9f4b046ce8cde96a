// B-spline surfaces in the host's knot convention, checked against closed
// forms: evaluation in every quadrant, normals, exact isocurves,
// reparameterisation, validity and ownership of borrowed arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/nurbs_curve.h"
#include "surface_fixtures.h"

namespace {

using surface_fixtures::ClosedForm;
using surface_fixtures::CubicQuadratic;
using surface_fixtures::kCountU;
using surface_fixtures::kCountV;

// n + 1 parameters over [a, b], ends included, the nearest to each knot
// moved onto it.
std::vector<double> GridWithKnots(double a, double b, int n, std::initializer_list<double> knots) {
  std::vector<double> ts;
  // The last value is b itself and not a rounded sum, so the grid cannot overshoot the end of the
  // domain. For the v grid the step is 0.2, and the knot 0.25 takes the place of 0.2.
  for (int j = 0; j <= n; ++j) ts.push_back(j == n ? b : a + (b - a) * j / n);
  for (double knot : knots) {
    double* nearest = &ts[0];
    for (double& t : ts)
      if (std::fabs(t - knot) < std::fabs(*nearest - knot)) nearest = &t;
    *nearest = knot;
  }
  return ts;
}

const std::vector<double> kGridU = GridWithKnots(0.0, 2.0, 10, {0.7});
const std::vector<double> kGridV = GridWithKnots(-1.0, 1.0, 10, {0.25});

// The tolerance is absolute near zero and grows with the expected value, so small and large
// derivatives can share one check.
void ExpectNear(const double* expected, const double* actual, int count) {
  for (int i = 0; i < count; ++i)
    EXPECT_NEAR(expected[i], actual[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << "value " << i;
}

TEST(NurbsSurface, EvaluatesAsItsClosedFormInEveryQuadrant) {
  CubicQuadratic fixture;
  const geo::NurbsSurface& surface = fixture.surface;
  ASSERT_TRUE(surface.IsValid());
  ASSERT_EQ(geo::Interval(0.0, 2.0), surface.Domain(0));
  ASSERT_EQ(geo::Interval(-1.0, 1.0), surface.Domain(1));
  ASSERT_EQ(2, surface.SpanCount(0));
  ASSERT_EQ(2, surface.SpanCount(1));
  // This hint is carried through every evaluation below without a reset. Each time v wraps from 1
  // back to -1, or u crosses 0.7, it comes from a span other than the one needed.
  int hint[2] = {0, 0};
  // The closed form takes no quadrant: the patches on either side of the knots 0.7 and 0.25 belong
  // to one polynomial surface, so all five choices must give the same values there too.
  for (double u : kGridU)
    for (double v : kGridV)
      for (int quadrant : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "u " << u << " v " << v << " quadrant " << quadrant);
        // Six slots of three values, in the order S, Su, Sv, Suu, Suv, Svv. The other tests index
        // their arrays by this layout.
        double expected[18];
        ClosedForm(u, v, expected);
        double values[18];
        ASSERT_TRUE(surface.Evaluate(u, v, 2, 3, values, quadrant, hint));
        ExpectNear(expected, values, 18);
      }
}

TEST(NurbsSurface, NormalIsTheUnitGradientNormal) {
  CubicQuadratic fixture;
  for (double u : kGridU)
    for (double v : kGridV) {
      // The surface is the graph (u, v, p), so Su = (1, 0, p_u), Sv = (0, 1, p_v) and their cross
      // product is (-p_u, -p_v, 1). Its length is at least 1, so the normal exists everywhere. At
      // u = 1, v = 0 it is (-3, -2, 1) / sqrt(14).
      const double p_u = 3 * u * u - 3 * v * v;
      const double p_v = -6 * u * v + 2;
      const double length = std::sqrt(p_u * p_u + p_v * p_v + 1.0);
      const double expected[3] = {-p_u / length, -p_v / length, 1.0 / length};
      geo::Vector3d normal;
      ASSERT_TRUE(fixture.surface.EvNormal(u, v, normal));
      const double actual[3] = {normal.x, normal.y, normal.z};
      SCOPED_TRACE(testing::Message() << "u " << u << " v " << v);
      ExpectNear(expected, actual, 3);
    }
}

TEST(NurbsSurface, QuadrantChoosesTheSpansAtAKink) {
  // Degree 1 on 3 x 3 points, bent at u = 1 and at v = 1:
  // P(i, j) = (min(i, 1), min(j, 1), max(i - 1, 0) + 2 max(j - 1, 0)).
  double knots[3] = {0, 1, 2};
  double cvs[27];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Nine values lead to the next i and three to the next j, the same strides that are passed
      // to the constructor below.
      double* cv = cvs + 9 * i + 3 * j;
      cv[0] = std::min(i, 1);
      cv[1] = std::min(j, 1);
      cv[2] = std::max(i - 1, 0) + 2 * std::max(j - 1, 0);
    }
  const geo::NurbsSurface bent(3, false, 2, 2, 3, 3, 9, 3, knots, knots, cvs);
  ASSERT_TRUE(bent.IsValid());
  // Quadrants go counter-clockwise from the upper right: 1 takes the right span in u and in v, 2
  // the left in u, 3 the left in both, 4 the left in v, and 0 behaves as 1. Left of the kink Su is
  // (1, 0, 0), right of it (0, 0, 1); Sv changes from (0, 1, 0) to (0, 0, 2).
  const struct {
    int quadrant;
    double su[3];
    double sv[3];
  } cases[] = {{0, {0, 0, 1}, {0, 0, 2}}, {1, {0, 0, 1}, {0, 0, 2}}, {2, {1, 0, 0}, {0, 0, 2}},
               {3, {1, 0, 0}, {0, 1, 0}}, {4, {0, 0, 1}, {0, 1, 0}}};
  for (const auto& c : cases) {
    double values[9];
    ASSERT_TRUE(bent.Evaluate(1.0, 1.0, 1, 3, values, c.quadrant));
    for (int k = 0; k < 3; ++k) {
      // The point is (1, 1, 0) whichever patch is chosen, since the surface is continuous and just
      // its derivatives jump. All the data are small integers, so exact comparison holds.
      EXPECT_EQ(k == 2 ? 0.0 : 1.0, values[k]) << c.quadrant;
      EXPECT_EQ(c.su[k], values[3 + k]) << c.quadrant;
      EXPECT_EQ(c.sv[k], values[6 + k]) << c.quadrant;
    }
  }
}

TEST(NurbsSurface, HigherDerivativesVanishAboveTheDegrees) {
  CubicQuadratic fixture;
  // Slots of total order 3: Suuu, Suuv, Suvv, Svvv; p's are 6, 0, -6, 0.
  double values[30];
  // Orders 0 to 3 take 1 + 2 + 3 + 4 = 10 slots of three values, and those of order 3 begin after
  // the first six, at value 18. Svvv must come out as zero and not be refused, though the v degree
  // is 2.
  ASSERT_TRUE(fixture.surface.Evaluate(0.3, 0.4, 3, 3, values));
  const double third[12] = {0, 0, 6, 0, 0, 0, 0, 0, -6, 0, 0, 0};
  ExpectNear(third, values + 18, 12);
}

TEST(NurbsSurface, IsocurvesEvaluateAsTheSurfaceAlongThem) {
  CubicQuadratic fixture;
  // dir 1 runs along v at u = 0.7; dir 0 along u at v = -1.
  const struct {
    int dir;
    double c;
  } cases[] = {{1, 0.7}, {0, -1.0}};
  for (const auto& c : cases) {
    // The caller owns the returned curve, so it goes straight into a unique_ptr. The two cases put
    // the fixed parameter on an interior knot, u = 0.7, and on an end of the domain, v = -1.
    std::unique_ptr<geo::Curve> iso(fixture.surface.IsoCurve(c.dir, c.c));
    ASSERT_NE(nullptr, iso);
    ASSERT_NE(nullptr, geo::NurbsCurve::Cast(iso.get()));
    EXPECT_TRUE(iso->IsValid());
    EXPECT_EQ(fixture.surface.Domain(c.dir), iso->Domain());
    for (double x : c.dir == 0 ? kGridU : kGridV) {
      const double u = c.dir == 0 ? x : c.c;
      const double v = c.dir == 0 ? c.c : x;
      double surface_values[18];
      ClosedForm(u, v, surface_values);
      // Point, the derivative along dir and the second along dir.
      const int first = c.dir == 0 ? 1 : 2;
      // Along u the derivatives sit in slots 1 and 3, along v in slots 2 and 5. Slot 4, the mixed
      // derivative, has no counterpart on an isocurve.
      const int second = c.dir == 0 ? 3 : 5;
      double expected[9];
      for (int k = 0; k < 3; ++k) {
        expected[k] = surface_values[k];
        expected[3 + k] = surface_values[3 * first + k];
        expected[6 + k] = surface_values[3 * second + k];
      }
      double values[9];
      ASSERT_TRUE(iso->Evaluate(x, 2, 3, values));
      SCOPED_TRACE(testing::Message() << "dir " << c.dir << " at " << x);
      ExpectNear(expected, values, 9);
    }
  }
  // A direction other than 0 or 1, or a parameter that is not a number, gives a null pointer and
  // no curve.
  EXPECT_EQ(nullptr, fixture.surface.IsoCurve(2, 0.5));
  EXPECT_EQ(nullptr, fixture.surface.IsoCurve(0, NAN));
}

TEST(NurbsSurface, SetDomainReparameterisesOneDirectionAffinely) {
  CubicQuadratic fixture;
  ASSERT_TRUE(fixture.surface.SetDomain(0, 10.0, 14.0));
  ASSERT_EQ(geo::Interval(10.0, 14.0), fixture.surface.Domain(0));
  ASSERT_EQ(geo::Interval(-1.0, 1.0), fixture.surface.Domain(1));
  for (double u : kGridU) {
    double expected[18];
    ClosedForm(u, 0.3, expected);
    // d/du' = d/du / 2 with u' = 10 + 2u.
    for (int k = 0; k < 3; ++k) {
      // Su and Suv hold one derivative in u and are halved, Suu holds two and is quartered, while
      // S, Sv and Svv stay as they are. At u = 1 the z of Suu goes from 6 to 1.5.
      expected[3 + k] /= 2.0;
      expected[9 + k] /= 4.0;
      expected[12 + k] /= 2.0;
    }
    double values[18];
    ASSERT_TRUE(fixture.surface.Evaluate(10.0 + 2.0 * u, 0.3, 2, 3, values));
    SCOPED_TRACE(u);
    ExpectNear(expected, values, 18);
  }
  // The refused calls aim at v, with an empty interval and a NaN end, and at a direction that does
  // not exist; the v knots must come through all three unchanged.
  const std::vector<double> knots = fixture.knots_v;
  EXPECT_FALSE(fixture.surface.SetDomain(1, 2.0, 2.0));
  EXPECT_FALSE(fixture.surface.SetDomain(1, NAN, 2.0));
  EXPECT_FALSE(fixture.surface.SetDomain(2, 0.0, 1.0));
  EXPECT_EQ(knots, fixture.knots_v);
}

TEST(NurbsSurface, WritesOnlyDimensionValuesPerSlotAndRefusesBadInput) {
  CubicQuadratic fixture;
  constexpr double kSentinel = 1234.5;
  // Six slots at stride 4 fill the 24 values, and the last of each slot lies beyond the surface's
  // three dimensions, so it must keep the sentinel.
  double values[24];
  std::fill(values, values + 24, kSentinel);
  ASSERT_TRUE(fixture.surface.Evaluate(0.5, 0.5, 2, 4, values));
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(kSentinel, values[4 * slot + 3]) << slot;
  const struct {
    const char* name;
    double s;
    double t;
    int der_count;
    int stride;
  } refusals[] = {{"NaN s", NAN, 0.5, 1, 3},          {"NaN t", 0.5, NAN, 1, 3},
                  {"infinite s", INFINITY, 0.5, 0, 3}, {"stride below dimension", 0.5, 0.5, 1, 2},
                  {"negative derivative count", 0.5, 0.5, -1, 3}};
  for (const auto& r : refusals) {
    std::fill(values, values + 24, kSentinel);
    EXPECT_FALSE(fixture.surface.Evaluate(r.s, r.t, r.der_count, r.stride, values)) << r.name;
    for (double value : values) EXPECT_EQ(kSentinel, value) << r.name;
  }
  // EvPoint follows the same rule as Evaluate: on refusal the caller's point keeps its old value.
  geo::Point3d point(7, 7, 7);
  EXPECT_FALSE(fixture.surface.EvPoint(NAN, 0.0, point));
  EXPECT_EQ(geo::Point3d(7, 7, 7), point);
}

struct ValidityCase {
  const char* name;
  void (*spoil)(CubicQuadratic&);
  const wchar_t* rule;  // named in the text sink
};

TEST(NurbsSurface, IsValidNamesTheFirstRuleBroken) {
  // Control points are numbered with v running fastest, so with four of them along v the point (2,
  // 1) is number 2 * 4 + 1 = 9. In the repeated-knot case 0.25 fills v knots 2 to 4; order 3
  // allows two copies, so the third, knot 4, is named.
  const ValidityCase cases[] = {
      {"order 1", [](CubicQuadratic& f) { f.surface.m_order[1] = 1; }, L"v direction: order below 2"},
      {"count below order", [](CubicQuadratic& f) { f.surface.m_cv_count[0] = 3; },
       L"u direction: control point count below order"},
      {"decreasing knot", [](CubicQuadratic& f) { f.knots_u[5] = 0.5; }, L"u knot 5: knots decrease"},
      {"all knots equal", [](CubicQuadratic& f) { f.knots_v.assign(f.knots_v.size(), 0.5); },
       L"v direction: domain of zero length"},
      {"NaN control value", [](CubicQuadratic& f) { f.cvs[3 * (2 * kCountV + 1) + 2] = NAN; },
       L"control point 9: not finite"},
      {"NaN knot", [](CubicQuadratic& f) { f.knots_v[2] = NAN; }, L"v knot 2: not finite"},
      {"interior knot repeated order times", [](CubicQuadratic& f) { f.knots_v = {-1, -1, 0.25, 0.25, 0.25}; },
       L"v knot 4: knot repeated more than order - 1 times"},
      {"rational", [](CubicQuadratic& f) { f.surface.m_is_rat = true; }, L"surface: rational"},
      {"stride below dimension", [](CubicQuadratic& f) { f.surface.m_cv_stride[1] = 2; },
       L"v direction: control point stride below dimension"},
  };
  for (const ValidityCase& c : cases) {
    CubicQuadratic fixture;
    c.spoil(fixture);
    // Replacing a knot vector may move its storage, so both knot pointers are set again. The
    // control points need no such step, as the one case that touches them writes a single value in
    // place.
    fixture.surface.m_knot[0] = fixture.knots_u.data();
    fixture.surface.m_knot[1] = fixture.knots_v.data();
    geo::TextLog log;
    EXPECT_FALSE(fixture.surface.IsValid(&log)) << c.name;
    EXPECT_NE(std::wstring::npos, log.Text().find(c.rule)) << c.name << ": " << std::string(log.Text().begin(), log.Text().end());
    EXPECT_FALSE(fixture.surface.IsValid()) << c.name;
  }
  CubicQuadratic fixture;
  geo::TextLog log;
  EXPECT_TRUE(fixture.surface.IsValid(&log));
  EXPECT_TRUE(log.Text().empty());
}

TEST(NurbsSurface, NewOfABorrowedDescriptionOwnsCopies) {
  const CubicQuadratic source;
  // The plug-in's temporary: arrays of its own, dropped without freeing.
  double* knots_u = new double[source.knots_u.size()];
  double* knots_v = new double[source.knots_v.size()];
  double* cvs = new double[source.cvs.size()];
  std::copy(source.knots_u.begin(), source.knots_u.end(), knots_u);
  std::copy(source.knots_v.begin(), source.knots_v.end(), knots_v);
  std::copy(source.cvs.begin(), source.cvs.end(), cvs);
  geo::NurbsSurface* copy;
  {
    // The strides 3 * kCountV and 3 describe tightly packed points with v running fastest. The
    // inner scope ends the borrowed surface before its arrays are freed.
    const geo::NurbsSurface borrowed(3, false, 4, 3, kCountU, kCountV, 3 * kCountV, 3, knots_u, knots_v, cvs);
    EXPECT_FALSE(borrowed.OwnsArrays());
    copy = geo::NurbsSurface::New(borrowed);
  }
  // Freeing the source before the copy is checked means the values compared below have to come
  // from storage of the copy's own.
  delete[] knots_u;
  delete[] knots_v;
  delete[] cvs;
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(copy->OwnsArrays());
  EXPECT_TRUE(copy->IsValid());
  for (double u : {0.0, 0.7, 1.3})
    for (double v : {-1.0, 0.25, 1.0}) {
      double expected[18];
      ClosedForm(u, v, expected);
      double values[18];
      ASSERT_TRUE(copy->Evaluate(u, v, 2, 3, values));
      ExpectNear(expected, values, 18);
    }
  delete copy;
}

TEST(NurbsSurface, RationalCylinderStaysOnTheCylinder) {
  // A quarter of the unit circle in u (homogeneous (x w, y w, z w, w))
  // swept along z in v: |(x, y)| = 1, z = v, and the circle's derivative
  // identities hold.
  const double h = std::sqrt(0.5);
  double knots_u[] = {0, 0, 1, 1};
  double knots_v[] = {0, 1};
  // The points come in pairs, v = 0 and then v = 1, for each of three steps in u. In the middle
  // pair the weight is h, so height 1 is stored as z w = h; a plain 1 there would bend the surface
  // away from z = v.
  double cvs[] = {1, 0, 0, 1, 1, 0, 1, 1, h, h, 0, h, h, h, h, h, 0, 1, 0, 1, 0, 1, 1, 1};
  const geo::NurbsSurface cylinder(3, true, 3, 2, 3, 2, 8, 4, knots_u, knots_v, cvs);
  for (double u : {0.0, 0.3, 0.5, 1.0})
    for (double v : {0.0, 0.6}) {
      double s[18];
      // The stride is 3 although each control point has 4 values: the results are ordinary
      // coordinates, with the weight already divided out.
      ASSERT_TRUE(cylinder.Evaluate(u, v, 2, 3, s));
      SCOPED_TRACE(testing::Message() << u << " " << v);
      EXPECT_NEAR(1.0, std::hypot(s[0], s[1]), 1e-15);
      EXPECT_NEAR(v, s[2], 1e-15);
      EXPECT_NEAR(0.0, s[0] * s[3] + s[1] * s[4], 1e-14);
      EXPECT_NEAR(0.0, s[3] * s[3] + s[4] * s[4] + s[0] * s[9] + s[1] * s[10], 1e-13);
      // The sweep is a straight line of unit speed, so Sv is (0, 0, 1), and neither Suv nor Svv
      // has anything left. The values are gathered from slots 2, 4 and 5, passing over Suu in slot
      // 3.
      const double sv_and_mixed[9] = {0, 0, 1, 0, 0, 0, 0, 0, 0};
      const double actual[9] = {s[6], s[7], s[8], s[12], s[13], s[14], s[15], s[16], s[17]};
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(sv_and_mixed[i], actual[i], 1e-14) << i;
    }
}

TEST(NurbsSurface, DuplicateIsDeepTransformsAndCastsChecked) {
  CubicQuadratic fixture;
  std::unique_ptr<geo::Object> object(fixture.surface.Duplicate());
  geo::NurbsSurface* copy = geo::NurbsSurface::Cast(object.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(nullptr, geo::Surface::Cast(object.get()));
  EXPECT_EQ(nullptr, geo::Curve::Cast(object.get()));
  ASSERT_TRUE(copy->Transform(geo::Xform::Translation(geo::Vector3d(1, 0, 0))));
  geo::Point3d moved;
  ASSERT_TRUE(copy->GetCV(0, 0, moved));
  // The corner starts at x = 0, y = -1 and the translation moves x alone, so z must still equal
  // the fixture's value. The checks after it show that the source's points and box did not move
  // along.
  EXPECT_EQ(geo::Point3d(1, -1, fixture.cvs[2]), moved);
  EXPECT_EQ(0.0, fixture.cvs[0]);
  const geo::BoundingBox box = fixture.surface.GetBoundingBox();
  EXPECT_EQ(0.0, box.m_min.x);
  EXPECT_EQ(2.0, box.m_max.x);
  // The bottom row entry makes the divisor vary with x, which points without weights cannot
  // express, so Transform refuses and the earlier translation must remain in place.
  geo::Xform projective;
  projective.m_xform[3][0] = 1.0;
  EXPECT_FALSE(copy->Transform(projective));
  ASSERT_TRUE(copy->GetCV(0, 0, moved));
  EXPECT_EQ(1.0, moved.x);
}

}  // namespace

// Shapes whose arrays would not fit in memory, or whose knot counts
// overflow, get no arrays and are not valid: nothing throws or aborts.
TEST(NurbsSurface, ShapesTooLargeGetNoArrays) {
  // 2^20 by 2^20 points of three doubles come to 24 * 2^40 bytes. The counts themselves fit in an
  // int, so it is the size of the array that has to be caught.
  const int huge = 1 << 20;
  const geo::NurbsSurface surface(3, false, 4, 4, huge, huge);
  EXPECT_EQ(nullptr, surface.m_cv);
  EXPECT_FALSE(surface.IsValid());
  // Order + count - 2 with both at the largest int does not fit in an int. The knot count is then
  // reported as 0, not as a wrapped number that might pass for a real size.
  const geo::NurbsSurface overflowing(3, false, 2147483647, 4, 2147483647, 4);
  EXPECT_EQ(0, overflowing.KnotCount(0));
  EXPECT_FALSE(overflowing.IsValid());
  const geo::NurbsCurve curve(3, false, 2147483647, 2147483647);
  EXPECT_EQ(0, curve.KnotCount());
  EXPECT_EQ(nullptr, curve.m_cv);
  EXPECT_FALSE(curve.IsValid());
}
