// B-spline curves in the host's knot convention, checked against closed
// forms: the cubic (t, t^2, t^3) with control points from its blossom,
// computed here and not by the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/nurbs_curve.h"

namespace {

// The full knot vector of the cubic; the host keeps it without its first
// and last knot.
const double kFullKnots[] = {-1, -1, -1, -1, 0, 0.5, 0.5, 1.25, 2, 2, 2, 2};
constexpr int kOrder = 4;
constexpr int kCount = 8;
// A full knot vector holds order + count = 12 knots; leaving off its first and last gives the 10
// that the fixture copies and that KnotCount is checked against.
constexpr int kKnotCount = kOrder + kCount - 2;

// Control point i of (t, t^2, t^3) is its blossom at the knots i+1..i+3:
// the symmetric multi-affine forms of t, t^2 and t^3.
std::vector<double> BlossomedCubicPoints() {
  std::vector<double> cvs;
  for (int i = 0; i < kCount; ++i) {
    // For i = 0 the three knots are -1, -1, -1 and the point is (-1, 1, -1), the curve's start.
    // For i = 3 they are 0, 0.5, 0.5, which gives (1/3, 1/12, 0), a point off the curve.
    const double a = kFullKnots[i + 1];
    const double b = kFullKnots[i + 2];
    const double c = kFullKnots[i + 3];
    cvs.push_back((a + b + c) / 3.0);
    cvs.push_back((a * b + a * c + b * c) / 3.0);
    cvs.push_back(a * b * c);
  }
  return cvs;
}

// The cubic, describing arrays this fixture owns.
struct Cubic {
  // The order of the members matters: curve takes data pointers into knots and cvs, so both
  // vectors must be built before it. Whatever later reallocates one of them has to set the curve's
  // pointer again.
  std::vector<double> knots{kFullKnots + 1, kFullKnots + 1 + kKnotCount};
  std::vector<double> cvs = BlossomedCubicPoints();
  geo::NurbsCurve curve{3, false, kOrder, kCount, 3, knots.data(), cvs.data()};
};

// 101 parameters over [-1, 2], the ends and the interior knots among them.
std::vector<double> CubicParameters() {
  std::vector<double> ts;
  for (int j = 0; j <= 100; ++j) ts.push_back(-1.0 + 3.0 * j / 100.0);
  // The grid step is 0.03, so 0.5 and 1.25 already lie on it at j = 50 and 75, while 0 falls
  // between -0.01 and 0.02 and replaces the nearer -0.01. The values stay in increasing order.
  for (double knot : {0.0, 0.5, 1.25}) {
    double* nearest = &ts[0];
    for (double& t : ts)
      if (std::fabs(t - knot) < std::fabs(*nearest - knot)) nearest = &t;
    *nearest = knot;
  }
  return ts;
}

// Point, first and second derivative of (t, t^2, t^3), slot by slot.
void ExpectCubicAt(const double v[9], double t, double scale_1, double scale_2) {
  // Here t is the parameter of the original cubic, even when v was evaluated on a reversed or
  // rescaled one. scale_1 is the factor the chain rule puts on the first derivative, and scale_2,
  // its square, goes on the second.
  const double expected[9] = {t,   t * t,         t * t * t, scale_1 * 1.0, scale_1 * 2.0 * t,
                              scale_1 * 3.0 * t * t, 0.0, scale_2 * 2.0, scale_2 * 6.0 * t};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected[i], v[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << i;
}

TEST(NurbsCurve, CubicEvaluatesAsItsClosedFormOnBothSides) {
  Cubic cubic;
  ASSERT_EQ(geo::Interval(-1.0, 2.0), cubic.curve.Domain());
  ASSERT_EQ(10, cubic.curve.KnotCount());
  // One polynomial runs through all the spans, so both sides must agree even at the double knot
  // 0.5, where cubics in general keep just a continuous first derivative.
  for (double t : CubicParameters())
    for (int side : {-1, 1}) {
      double v[9];
      ASSERT_TRUE(cubic.curve.Evaluate(t, 2, 3, v, side));
      SCOPED_TRACE(testing::Message() << "t " << t << " side " << side);
      ExpectCubicAt(v, t, 1.0, 1.0);
    }
}

TEST(NurbsCurve, HintCarriesTheSpanAndOutsideTheDomainTheEndPolynomial) {
  Cubic cubic;
  int hint = 0;
  // The order jumps from the last span to the first and on to a middle one, so the hint left by
  // one call is a poor start for the next. At -1.5 and 2.5 the end spans are extended, and since
  // they carry the same cubic the closed form still holds.
  for (double t : {1.9, -0.9, 0.5, -1.5, 2.5}) {
    double v[9];
    ASSERT_TRUE(cubic.curve.Evaluate(t, 2, 3, v, 0, &hint));
    SCOPED_TRACE(t);
    ExpectCubicAt(v, t, 1.0, 1.0);
  }
}

TEST(NurbsCurve, SideChoosesTheSpanAtAKink) {
  // The polyline goes from (0, 0) to (1, 0) over [0, 1] and on to (1, 1) over [1, 2]. Its
  // derivative therefore jumps from (1, 0) to (0, 1) at t = 1, where side 0 is expected to take
  // the right-hand span as side 1 does.
  double knots[] = {0, 1, 2};
  double cvs[] = {0, 0, 1, 0, 1, 1};
  const geo::NurbsCurve polyline(2, false, 2, 3, 2, knots, cvs);
  const struct {
    int side;
    double dx, dy;
  } cases[] = {{-1, 1, 0}, {0, 0, 1}, {1, 0, 1}};
  for (const auto& c : cases) {
    double v[4];
    ASSERT_TRUE(polyline.Evaluate(1.0, 1, 2, v, c.side));
    EXPECT_EQ(1.0, v[0]);
    EXPECT_EQ(0.0, v[1]);
    EXPECT_EQ(c.dx, v[2]) << c.side;
    EXPECT_EQ(c.dy, v[3]) << c.side;
  }
}

TEST(NurbsCurve, WritesOnlyDimensionValuesPerSlotAndRefusesBadInput) {
  double knots[] = {0, 0, 1, 1};
  double cvs[] = {0, 0, 1, 2, 3, 1};
  const geo::NurbsCurve curve(2, false, 3, 3, 2, knots, cvs);
  constexpr double kSentinel = 1234.5;
  // Three slots of stride 3 for a curve of dimension 2 leave one spare value at the end of each
  // slot. At t = 0.5 the x values written are 1.25, 3 and 2, so none can be mistaken for the
  // sentinel.
  double v[9];
  std::fill(v, v + 9, kSentinel);
  ASSERT_TRUE(curve.Evaluate(0.5, 2, 3, v));
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_NE(kSentinel, v[3 * slot]);
    EXPECT_EQ(kSentinel, v[3 * slot + 2]) << slot;
  }
  const struct {
    const char* name;
    double t;
    int der_count;
    int stride;
  } refusals[] = {{"stride below dimension", 0.5, 1, 1}, {"NaN parameter", NAN, 1, 2},
                  {"infinite parameter", INFINITY, 0, 2}, {"negative derivative count", 0.5, -1, 2}};
  for (const auto& r : refusals) {
    std::fill(v, v + 9, kSentinel);
    EXPECT_FALSE(curve.Evaluate(r.t, r.der_count, r.stride, v)) << r.name;
    // The whole buffer is compared, so a refusal that comes after part of the output has been
    // written fails as well.
    for (double value : v) EXPECT_EQ(kSentinel, value) << r.name;
  }
}

TEST(NurbsCurve, ReversalNegatesTheParameterAndTwiceRestoresBitwise) {
  Cubic cubic;
  // Both snapshots must be taken before the first reversal, because the curve points at the
  // fixture's own arrays.
  const std::vector<double> knots = cubic.knots;
  const std::vector<double> cvs = cubic.cvs;
  ASSERT_TRUE(cubic.curve.Reverse());
  ASSERT_EQ(geo::Interval(-2.0, 1.0), cubic.curve.Domain());
  for (double t : CubicParameters()) {
    double v[9];
    // The reversed curve at -t is the original at t. For t = 2 the point stays (2, 4, 8), the
    // first derivative turns from (1, 4, 12) to (-1, -4, -12), and the second keeps its sign,
    // hence the scales -1 and 1.
    ASSERT_TRUE(cubic.curve.Evaluate(-t, 2, 3, v, t < 0.5 ? -1 : 1));
    SCOPED_TRACE(t);
    ExpectCubicAt(v, t, -1.0, 1.0);
  }
  ASSERT_TRUE(cubic.curve.Reverse());
  // Comparing bytes is stricter than ==, which takes -0.0 for 0.0. The knot at 0 and the zero
  // coordinates would reveal a sign bit that two reversals failed to restore.
  EXPECT_EQ(0, std::memcmp(knots.data(), cubic.knots.data(), knots.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(cvs.data(), cubic.cvs.data(), cvs.size() * sizeof(double)));
}

TEST(NurbsCurve, SetDomainReparameterisesAffinely) {
  Cubic cubic;
  ASSERT_TRUE(cubic.curve.SetDomain(10.0, 16.0));
  ASSERT_EQ(geo::Interval(10.0, 16.0), cubic.curve.Domain());
  for (double t : CubicParameters()) {
    double v[9];
    // The domain grows from length 3 to length 6, so t = 0.5 moves to 13. Parameter speed doubles,
    // which halves the first derivative and quarters the second.
    ASSERT_TRUE(cubic.curve.Evaluate(10.0 + 2.0 * (t + 1.0), 2, 3, v));
    SCOPED_TRACE(t);
    ExpectCubicAt(v, t, 0.5, 0.25);
  }
  // Taken after the successful call, so that the two refused ones, an empty interval and a NaN
  // end, are shown to leave the rescaled knots as they were.
  const std::vector<double> knots = cubic.knots;
  EXPECT_FALSE(cubic.curve.SetDomain(3.0, 3.0));
  EXPECT_FALSE(cubic.curve.SetDomain(NAN, 3.0));
  EXPECT_EQ(knots, cubic.knots);
}

struct ValidityCase {
  const char* name;
  void (*spoil)(Cubic&);
  const wchar_t* rule;  // named in the text sink
};

TEST(NurbsCurve, IsValidNamesTheFirstRuleBroken) {
  // Indices in the expected texts count from 0 in the shortened knot vector. In the repeated-knot
  // case 0.5 fills knots 3 to 6; three copies are the limit for order 4, so the fourth, knot 6, is
  // the one named.
  const ValidityCase cases[] = {
      {"order 1", [](Cubic& c) { c.curve.m_order = 1; }, L"order below 2"},
      {"count below order", [](Cubic& c) { c.curve.m_cv_count = 3; }, L"control point count below order"},
      {"decreasing knot", [](Cubic& c) { c.knots[5] = 0.25; }, L"knot 5: knots decrease"},
      {"all knots equal", [](Cubic& c) { c.knots.assign(c.knots.size(), 0.5); }, L"domain of zero length"},
      {"NaN control value", [](Cubic& c) { c.cvs[3 * 6 + 1] = NAN; }, L"control point 6: not finite"},
      {"NaN knot", [](Cubic& c) { c.knots[7] = NAN; }, L"knot 7: not finite"},
      {"interior knot repeated order times",
       [](Cubic& c) { c.knots = {-1, -1, -1, 0.5, 0.5, 0.5, 0.5, 2, 2, 2}; },
       L"knot 6: knot repeated more than order - 1 times"},
      {"rational", [](Cubic& c) { c.curve.m_is_rat = true; }, L"rational"},
      {"stride below dimension", [](Cubic& c) { c.curve.m_cv_stride = 2; },
       L"control point stride below dimension"},
  };
  for (const ValidityCase& c : cases) {
    Cubic cubic;
    c.spoil(cubic);
    // Some spoilers replace the whole knot vector, which may move its storage, so the pointers are
    // set again before the curve reads through them.
    cubic.curve.m_knot = cubic.knots.data();
    cubic.curve.m_cv = cubic.cvs.data();
    geo::TextLog log;
    EXPECT_FALSE(cubic.curve.IsValid(&log)) << c.name;
    EXPECT_NE(std::wstring::npos, log.Text().find(c.rule)) << c.name;
    EXPECT_FALSE(cubic.curve.IsValid()) << c.name;
  }
  Cubic cubic;
  geo::TextLog log;
  EXPECT_TRUE(cubic.curve.IsValid(&log));
  EXPECT_TRUE(log.Text().empty());
}

TEST(NurbsCurve, NewOfABorrowedDescriptionOwnsCopies) {
  double* knots = new double[kKnotCount];
  std::memcpy(knots, kFullKnots + 1, sizeof(double) * kKnotCount);
  const std::vector<double> points = BlossomedCubicPoints();
  // Stride 4, as a caller packing points with a spare value would.
  double* cvs = new double[4 * kCount];
  // The spare fourth value is -7, so a copy that confuses the source's stride with its dimension
  // picks it up as a coordinate and misses the closed form.
  for (int i = 0; i < kCount; ++i)
    for (int c = 0; c < 4; ++c) cvs[4 * i + c] = c < 3 ? points[3 * i + c] : -7.0;
  geo::NurbsCurve* copy;
  {
    const geo::NurbsCurve borrowed(3, false, kOrder, kCount, 4, knots, cvs);
    EXPECT_FALSE(borrowed.OwnsArrays());
    copy = geo::NurbsCurve::New(borrowed);
  }
  // The borrowed curve has gone out of scope without freeing these arrays, so they are released
  // here, once. Doing it before the copy is evaluated makes the copy depend on its own storage.
  delete[] knots;
  delete[] cvs;
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(copy->OwnsArrays());
  EXPECT_TRUE(copy->IsValid());
  for (double t : {-1.0, 0.3, 2.0}) {
    double v[9];
    ASSERT_TRUE(copy->Evaluate(t, 2, 3, v));
    ExpectCubicAt(v, t, 1.0, 1.0);
  }
  delete copy;
}

TEST(NurbsCurve, RationalQuarterCircleStaysOnTheCircle) {
  // Homogeneous control points (x w, y w, w) of the quarter of the unit
  // circle; on it |C| = 1, C . C' = 0 and its derivative C' . C' + C . C'' = 0.
  const double h = std::sqrt(0.5);
  double knots[] = {0, 0, 1, 1};
  double cvs[] = {1, 0, 1, h, h, h, 0, 1, 1};
  const geo::NurbsCurve quarter(2, true, 3, 3, 3, knots, cvs);
  for (int j = 0; j <= 20; ++j) {
    const double t = j / 20.0;
    double v[6];
    ASSERT_TRUE(quarter.Evaluate(t, 2, 2, v));
    SCOPED_TRACE(t);
    EXPECT_NEAR(1.0, std::hypot(v[0], v[1]), 1e-15);
    EXPECT_NEAR(0.0, v[0] * v[2] + v[1] * v[3], 1e-14);
    EXPECT_NEAR(0.0, v[2] * v[2] + v[3] * v[3] + v[0] * v[4] + v[1] * v[5], 1e-13);
  }
  double v[2];
  ASSERT_TRUE(quarter.Evaluate(0.5, 0, 2, v));
  // At the middle the weighted sum is (0.25 + h/2, 0.25 + h/2, 0.5 + h/2), and dividing by the
  // last value gives h for x and y alike.
  EXPECT_NEAR(h, v[0], 1e-15);
}

TEST(NurbsCurve, DuplicateIsDeepAndCastsChecked) {
  Cubic cubic;
  geo::Object* object = cubic.curve.Duplicate();
  geo::NurbsCurve* copy = geo::NurbsCurve::Cast(object);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(nullptr, geo::Curve::Cast(object));
  EXPECT_EQ(nullptr, geo::Point::Cast(object));
  ASSERT_TRUE(copy->SetCV(0, geo::Point3d(5, 5, 5)));
  ASSERT_TRUE(copy->Transform(geo::Xform::Translation(geo::Vector3d(1, 0, 0))));
  geo::Point3d moved;
  ASSERT_TRUE(copy->GetCV(0, moved));
  EXPECT_EQ(geo::Point3d(6, 5, 5), moved);
  // An entry in the bottom row makes the divisor depend on x, which a curve without weights cannot
  // represent. The transform must be refused with the control point left at (6, 5, 5).
  geo::Xform projective;
  projective.m_xform[3][0] = 1.0;
  EXPECT_FALSE(copy->Transform(projective));
  ASSERT_TRUE(copy->GetCV(0, moved));
  EXPECT_EQ(geo::Point3d(6, 5, 5), moved);
  EXPECT_EQ(-1.0, cubic.cvs[0]);
  delete object;
}

}  // namespace
