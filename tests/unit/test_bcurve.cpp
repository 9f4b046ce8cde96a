// B-spline curves: the record checks, building from records and from the
// default layout, evaluation against Bezier closed forms and the textbook
// basis recursion, directions, and the variational curve's solution buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/bcurve.h"
#include "bspline/knot_vector.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// A curve record with the arrays it points at.
struct CurveRecord {
  std::vector<double> knots;
  std::vector<int> mult;
  std::vector<double> points;
  // Points into the three vectors above, so it is valid only as long as this object lives and they
  // are not resized.
  VK_BCURVE_DATA_s data{};

  // The number of distinct knots comes from the knots given, while count is taken as it is. A test
  // can therefore build a record whose count does not fit its multiplicities.
  CurveRecord(int degree, int count, std::vector<double> k, std::vector<int> m, int dimension,
              std::vector<double> p = {})
      : knots(std::move(k)), mult(std::move(m)), points(std::move(p)) {
    data.degree = degree;
    data.count = count;
    data.distinct_count = static_cast<int>(knots.size());
    data.knots = knots.data();
    data.multiplicities = mult.data();
    data.dimension = dimension;
    // Without points the record holds a null pointer, which is how a curve without control points
    // is described.
    data.control_points = points.empty() ? nullptr : points.data();
  }
  // A copy's record would still point into the vectors of the object it was copied from.
  CurveRecord(const CurveRecord&) = delete;
  CurveRecord& operator=(const CurveRecord&) = delete;
};

// The textbook recursion N(i, p) = (t - U_i)/(U_i+p - U_i) N(i, p-1) +
// (U_i+p+1 - t)/(U_i+p+1 - U_i+1) N(i+1, p-1), 0/0 = 0; off-knot t only.
double reference_basis(const std::vector<double>& U, int i, int p, double t) {
  // The interval is open on the right, so at the last knot every function would be zero. The
  // callers therefore keep t inside the domain and off the knots.
  if (p == 0) return U[i] <= t && t < U[i + 1] ? 1.0 : 0.0;
  double value = 0.0;
  const double left = U[i + p] - U[i];
  const double right = U[i + p + 1] - U[i + 1];
  // Repeated knots make a width zero. Skipping that term is the 0/0 = 0 rule of the recursion.
  if (left > 0) value += (t - U[i]) / left * reference_basis(U, i, p - 1, t);
  if (right > 0) value += (U[i + p + 1] - t) / right * reference_basis(U, i + 1, p - 1, t);
  return value;
}

double bernstein(int p, int r, double s) {
  double b = 1.0;
  // Builds the binomial coefficient one factor at a time: for p = 3 and r = 2 it goes 1, 2, 3.
  for (int i = 1; i <= r; ++i) b = b * (p - r + i) / i;
  // std::pow gives 1 for zero to the power zero, so s = 0 and s = 1 need no special case.
  return b * std::pow(s, r) * std::pow(1.0 - s, p - r);
}

// A plane cubic over 0 0 0 0 1 2 3 3 3 3: six control points.
const std::vector<double> kCubicPoints = {0, 0, 1, 2, 2, -1, 3, 3, 4, 0.5, 5, 1};

// Three groups are tested in turn. Dimension, the rational flag and given control points answer
// 11, the degree and count limits 13, the knots and reserved bytes 12. Degree 8 keeps
// multiplicities that no longer fit it, yet answers 13, because the limits come before the knots.
TEST(BCurveCheck, VariationalCurveRecordsInCheckOrder) {
  struct Case {
    const char* what;
    int degree, count;
    std::vector<double> knots;
    std::vector<int> mult;
    int dimension;
    std::uint8_t reserved0, rational;
    bool control_points;
    int expected;
  };
  // Multiplicities of 21 in all match 15 control points + degree 5 + 1.
  const std::vector<double> q = {0, 0.25, 0.5, 0.75, 1};
  const std::vector<int> qm = {6, 3, 3, 3, 6};
  // Most of the bad knot records keep the right sum, so that the named fault is what fails them.
  // The empty domain, for example, expands to 0 1 1 1 2 2: the sum is 6 = 3 + 2 + 1, but for
  // degree 2 the domain runs from the third knot to the fourth, from 1 to 1.
  const Case cases[] = {
      {"quintic space curve", 5, 15, q, qm, 3, 0, 0, false, 0},
      {"quintic plane curve", 5, 15, q, qm, 2, 0, 0, false, 0},
      {"smallest curve", 2, 3, {0, 1}, {3, 3}, 2, 0, 0, false, 0},
      {"dimension 4 before degree 9", 9, 15, q, qm, 4, 0, 0, false, 11},
      {"dimension 1", 5, 15, q, qm, 1, 0, 0, false, 11},
      {"rational", 5, 15, q, qm, 3, 0, 1, false, 11},
      {"control points given", 5, 15, q, qm, 3, 0, 0, true, 11},
      {"degree 8", 8, 15, q, qm, 3, 0, 0, false, 13},
      {"degree 1", 1, 15, q, qm, 3, 0, 0, false, 13},
      {"count 2", 2, 2, {0, 1}, {3, 3}, 3, 0, 0, false, 13},
      {"count 40001", 5, 40001, q, qm, 3, 0, 0, false, 13},
      {"count below degree + 1", 7, 3, {0, 1}, {8, 3}, 3, 0, 0, false, 13},
      {"sum one short", 5, 16, q, qm, 3, 0, 0, false, 12},
      {"reserved byte", 5, 15, q, qm, 3, 1, 0, false, 12},
      {"negative multiplicity", 2, 3, {0, 0.5, 1}, {4, -1, 3}, 2, 0, 0, false, 12},
      {"multiplicity above degree + 1", 2, 4, {0, 1}, {4, 3}, 2, 0, 0, false, 12},
      {"empty domain", 2, 3, {0, 1, 2}, {1, 3, 2}, 2, 0, 0, false, 12},
      {"unsorted knots", 2, 5, {0, 0.7, 0.5, 1}, {3, 1, 1, 3}, 2, 0, 0, false, 12},
  };
  for (const Case& c : cases) {
    // Room for 15 control points of three coordinates, the size of the one case that hands them
    // over.
    const std::vector<double> points(3 * 15, 0.0);
    CurveRecord record(c.degree, c.count, c.knots, c.mult, c.dimension,
                       c.control_points ? points : std::vector<double>{});
    record.data.reserved[0] = c.reserved0;
    record.data.rational = c.rational;
    EXPECT_EQ(vk_check_vcurve_data(record.data), c.expected) << c.what;
  }
}

TEST(BCurveCheck, CurveKnotsIgnoreEverythingButTheKnotBlock) {
  // Dimension 7 and the rational flag would be refused for a variational curve. This check lets
  // both pass, but a reserved byte that is not zero still fails it.
  CurveRecord record(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 7, kCubicPoints);
  record.data.rational = 1;
  EXPECT_EQ(vk_check_bcurve_knots(record.data), 0);
  record.data.reserved[1] = 1;
  EXPECT_EQ(vk_check_bcurve_knots(record.data), VK_STATUS_BAD_BSPLINE);
}

TEST(BCurve, EvaluatesLikeTheTextbookSumAndHitsTheEndPoints) {
  CurveRecord record(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 2, kCubicPoints);
  VK_BCURVE_c curve;
  ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), 0);
  // The same knots written out with their repetitions, as the reference recursion needs them.
  const std::vector<double> U = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  for (int s = 0; s < 50; ++s) {
    // The offset 0.37 keeps all samples off the inner knots: t = 1 would need s + 0.37 = 16.67 and
    // t = 2 would need 33.33.
    const double t = 3.0 * (s + 0.37) / 50.0;
    double point[2];
    ASSERT_EQ(curve.evaluate_point(t, point), 0);
    double expected[2] = {0, 0};
    for (int i = 0; i < 6; ++i) {
      const double n = reference_basis(U, i, 3, t);
      // Coordinates are stored point by point, so control point i starts at 2 * i.
      expected[0] += n * kCubicPoints[2 * i];
      expected[1] += n * kCubicPoints[2 * i + 1];
    }
    EXPECT_NEAR(point[0], expected[0], 1e-13) << t;
    EXPECT_NEAR(point[1], expected[1], 1e-13) << t;
  }
  struct Case {
    double t;
    int status;
    double x, y;
  };
  // A parameter half of 1e-12 outside the domain is moved onto its end, while one 2e-12 outside is
  // refused and writes nothing. The preset value makes both a refused write and a write past the
  // dimension visible.
  const double untouched = -99.0;
  const Case cases[] = {
      {0.0, 0, 0.0, 0.0},
      {3.0, 0, 5.0, 1.0},            // end of the domain: the last control point
      {3.0 + 0.5e-12, 0, 5.0, 1.0},  // snapped onto the end
      {-0.5e-12, 0, 0.0, 0.0},
      {3.0 + 2e-12, VK_STATUS_OUT_OF_DOMAIN, untouched, untouched},
      {-1.0, VK_STATUS_OUT_OF_DOMAIN, untouched, untouched},
  };
  for (const Case& c : cases) {
    double point[3] = {untouched, untouched, untouched};
    EXPECT_EQ(curve.evaluate_point(c.t, point), c.status) << c.t;
    EXPECT_NEAR(point[0], c.x, 1e-15) << c.t;
    EXPECT_NEAR(point[1], c.y, 1e-15) << c.t;
    EXPECT_EQ(point[2], untouched);  // exactly dimension values
  }
}

TEST(BCurve, EvaluatesAnotherNetWhenGivenOne) {
  CurveRecord record(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 2);
  VK_BCURVE_c curve;
  // The optional setting accepts a record without control points. Such a curve has its knots but
  // nothing to evaluate, until a call brings its own net.
  ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_OPTIONAL), 0);
  EXPECT_EQ(curve.control_points, nullptr);
  double point[2];
  EXPECT_EQ(curve.evaluate_point(1.5, point), VK_STATUS_NOT_AVAILABLE);
  ASSERT_EQ(curve.evaluate_point(3.0, point, kCubicPoints.data()), 0);
  EXPECT_EQ(point[0], 5.0);
  EXPECT_EQ(point[1], 1.0);
  // Initialising again fails because the points are now required, and the earlier knots are gone
  // too: a failed call leaves the curve empty, not in its former state.
  EXPECT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED),
            VK_STATUS_NOT_APPLICABLE);
  EXPECT_EQ(curve.knot_vector.distinct_knots, nullptr);
}

TEST(BCurve, FourthCoordinateIsSummedToo) {
  // Quadratic Bezier with homogeneous-looking points: the fourth value is
  // summed like the others.
  CurveRecord record(2, 3, {0, 1}, {3, 3}, 4, {0, 0, 0, 1, 2, 4, 6, 3, 4, 8, 12, 1});
  VK_BCURVE_c curve;
  ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), 0);
  double out[5] = {0, 0, 0, 0, -5};
  ASSERT_EQ(curve.evaluate_point(0.5, out), 0);
  // The weights at 0.5 are 0.25, 0.5 and 0.25, so the fourth value is 0.25 + 1.5 + 0.25 = 2. The
  // other three are not divided by it.
  const double expected[4] = {0.5 * 2 + 0.25 * 4, 0.5 * 4 + 0.25 * 8, 0.5 * 6 + 0.25 * 12,
                              0.25 + 0.5 * 3 + 0.25};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], expected[c], 1e-15) << c;
  EXPECT_EQ(out[4], -5.0);
}

// A space cubic Bezier over [1, 3]: with s = (t - 1)/2 the closed forms are
// P = sum B(3, i)(s) P_i and dP/dt = (3/2) sum B(2, i)(s) (P_i+1 - P_i).
TEST(BCurve, SpaceCurveDerivativeMatchesTheBezierClosedForm) {
  const std::vector<double> net = {0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 2};
  CurveRecord record(3, 4, {1, 3}, {4, 4}, 3, net);
  VK_BCURVE_c curve;
  ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), 0);
  // Includes both ends of the domain, where the point must be the first or last control point, and
  // parameters in between.
  for (double t : {1.0, 1.3, 2.0, 2.71, 3.0}) {
    VK_VEC3_s point, derivative;
    ASSERT_EQ(curve.evaluate_point_and_derivative(t, &point, &derivative), 0);
    // Maps the domain from 1 to 3 onto 0 to 1. The chain rule brings in a factor of 1/2, which
    // with degree 3 makes the 1.5 in the derivative below.
    const double s = (t - 1.0) / 2.0;
    double p[3] = {0, 0, 0};
    double d[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i <= 3; ++i) p[c] += bernstein(3, i, s) * net[3 * i + c];
      for (int i = 0; i <= 2; ++i)
        d[c] += 1.5 * bernstein(2, i, s) * (net[3 * (i + 1) + c] - net[3 * i + c]);
    }
    EXPECT_NEAR(point.x, p[0], 1e-14) << t;
    EXPECT_NEAR(point.y, p[1], 1e-14) << t;
    EXPECT_NEAR(point.z, p[2], 1e-14) << t;
    EXPECT_NEAR(derivative.x, d[0], 1e-13) << t;
    EXPECT_NEAR(derivative.y, d[1], 1e-13) << t;
    EXPECT_NEAR(derivative.z, d[2], 1e-13) << t;
  }
  // Preset to 7 so that the failed call can be seen to leave the point alone.
  VK_VEC3_s point{7, 7, 7}, derivative{7, 7, 7};
  EXPECT_EQ(curve.evaluate_point_and_derivative(3.0 + 2e-12, &point, &derivative),
            VK_STATUS_OUT_OF_DOMAIN);
  EXPECT_EQ(point.x, 7.0);

  // A plane curve with points is otherwise fine to evaluate, but this method fills three-component
  // vectors and refuses any curve that is not in space.
  CurveRecord plane(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 2, kCubicPoints);
  VK_BCURVE_c plane_curve;
  ASSERT_EQ(plane_curve.init_from_record(plane.data, VK_CONTROL_POINTS_REQUIRED), 0);
  EXPECT_EQ(plane_curve.evaluate_point_and_derivative(1.0, &point, &derivative),
            VK_STATUS_NOT_APPLICABLE);
}

// Quadratic Beziers: P0 (0, 0), P1 (1, 0), P2 (x2, y2) have the derivative
// 2((1 - t)(P1 - P0) + t(P2 - P1)).
TEST(BCurve, DirectionIsTheUnitDerivativeOrAZeroTangent) {
  const double untouched = -9.0;
  // At the middle of the turning curve the derivative is 2 * (0.5 * (1, 0) + 0.5 * (0, 1)) = (1,
  // 1), so the unit direction has this value in both components.
  const double r = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* what;
    std::vector<double> net;
    double t;
    int status;
    double x, y, dx, dy;
  };
  // With a zero tangent the point is still written and only the direction is left alone; outside
  // the domain neither is written. The folded curve goes out to its middle control point and back,
  // so its two halves cancel at 0.5.
  const Case cases[] = {
      {"turning curve middle", {0, 0, 1, 0, 1, 1}, 0.5, 0, 0.75, 0.25, r, r},
      {"turning curve start", {0, 0, 1, 0, 1, 1}, 0.0, 0, 0.0, 0.0, 1.0, 0.0},
      {"turning curve end", {0, 0, 1, 0, 1, 1}, 1.0, 0, 1.0, 1.0, 0.0, 1.0},
      {"coincident control points", {2, 3, 2, 3, 2, 3}, 0.4, VK_STATUS_ZERO_TANGENT, 2.0, 3.0,
       untouched, untouched},
      {"cusp of a folded curve", {0, 0, 1, 0, 0, 0}, 0.5, VK_STATUS_ZERO_TANGENT, 0.5, 0.0,
       untouched, untouched},
      {"outside", {0, 0, 1, 0, 1, 1}, 1.1, VK_STATUS_OUT_OF_DOMAIN, untouched, untouched,
       untouched, untouched},
  };
  for (const Case& c : cases) {
    CurveRecord record(2, 3, {0, 1}, {3, 3}, 2, c.net);
    VK_BCURVE_c curve;
    ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), 0) << c.what;
    double point[2] = {untouched, untouched};
    double direction[2] = {untouched, untouched};
    EXPECT_EQ(curve.evaluate_point_direction(c.t, point, direction), c.status) << c.what;
    EXPECT_NEAR(point[0], c.x, 1e-15) << c.what;
    EXPECT_NEAR(point[1], c.y, 1e-15) << c.what;
    EXPECT_NEAR(direction[0], c.dx, 1e-15) << c.what;
    EXPECT_NEAR(direction[1], c.dy, 1e-15) << c.what;
  }
}

TEST(BCurve, GetDataHandsBackEveryFieldAndTheReservedBytes) {
  CurveRecord record(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 2, kCubicPoints);
  record.data.reserved[0] = 3;  // handed back without being judged
  record.data.reserved[1] = 4;
  record.data.rational = 1;
  VK_BCURVE_c curve;
  ASSERT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), 0);
  VK_BCURVE_DATA_s out;
  // The record's pointers lead to the curve's own arrays, not to copies, so it must not outlive
  // the curve.
  curve.get_data(&out);
  EXPECT_EQ(out.degree, 3);
  EXPECT_EQ(out.count, 6);
  EXPECT_EQ(out.distinct_count, 4);
  EXPECT_EQ(out.knots, curve.knot_vector.distinct_knots);
  EXPECT_EQ(out.multiplicities, curve.knot_vector.multiplicities);
  EXPECT_EQ(out.reserved[0], 3);
  EXPECT_EQ(out.reserved[1], 4);
  EXPECT_EQ(out.rational, 1);
  EXPECT_EQ(out.dimension, 2);
  EXPECT_EQ(out.control_points, curve.control_points);
  EXPECT_NE(curve.control_points, record.data.control_points);  // a copy
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.knots[i], record.knots[i]);
    EXPECT_EQ(out.multiplicities[i], record.mult[i]);
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.control_points[i], kCubicPoints[i]);
  const double other[12] = {};
  // A net passed as second argument is handed out in place of the stored one, by pointer and
  // without a copy.
  curve.get_data(&out, other);
  EXPECT_EQ(out.control_points, other);
}

TEST(BCurve, RecordsWithUnsoundKnotsAreRefused) {
  struct Case {
    const char* what;
    int degree, count;
    std::vector<double> knots;
    std::vector<int> mult;
    int dimension;
    int expected;
  };
  // The knot faults answer differently from the dimensions outside 2 to 4. The short sum has 10
  // multiplicities where 7 + 3 + 1 = 11 are needed.
  const Case cases[] = {
      {"negative multiplicity", 2, 3, {0, 0.5, 1}, {4, -1, 3}, 2, VK_STATUS_BAD_BSPLINE},
      {"sum one short", 3, 7, {0, 1, 2, 3}, {4, 1, 1, 4}, 2, VK_STATUS_BAD_BSPLINE},
      {"empty domain", 2, 3, {0, 1, 2}, {1, 3, 2}, 2, VK_STATUS_BAD_BSPLINE},
      {"dimension 5", 3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 5, VK_STATUS_NOT_APPLICABLE},
      {"dimension 1", 3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 1, VK_STATUS_NOT_APPLICABLE},
  };
  for (const Case& c : cases) {
    // Each record gets enough points for the largest count and dimension in the table, so no case
    // is refused for want of control points.
    CurveRecord record(c.degree, c.count, c.knots, c.mult, c.dimension,
                       std::vector<double>(5 * 7, 1.0));
    VK_BCURVE_c curve;
    EXPECT_EQ(curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED), c.expected)
        << c.what;
    // A refusal must leave nothing behind: knots, control points and scratch are all null.
    EXPECT_EQ(curve.knot_vector.distinct_knots, nullptr) << c.what;
    EXPECT_EQ(curve.control_points, nullptr) << c.what;
    EXPECT_EQ(curve.basis_scratch, nullptr) << c.what;
  }
}

TEST(BCurve, DefaultLayoutIsQuinticWithThreePointsPerKnot) {
  const double knots[] = {0, 0.5, 2, 3};
  VK_BCURVE_c curve;
  // Four knots with three control points each give 12. The multiplicities 6, 3, 3 and 6 add up to
  // 18, which is 12 + degree 5 + 1.
  ASSERT_EQ(curve.init_default(4, knots, 3), 0);
  VK_BCURVE_DATA_s out;
  curve.get_data(&out);
  EXPECT_EQ(out.degree, 5);
  EXPECT_EQ(out.count, 12);
  EXPECT_EQ(out.distinct_count, 4);
  EXPECT_EQ(out.dimension, 3);
  EXPECT_EQ(out.control_points, nullptr);
  const int expected_mult[] = {6, 3, 3, 6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.knots[i], knots[i]);
    EXPECT_EQ(out.multiplicities[i], expected_mult[i]);
  }
  EXPECT_EQ(vk_knot_domain_min(curve.knot_vector), 0.0);
  EXPECT_EQ(vk_knot_domain_max(curve.knot_vector), 3.0);

  struct Case {
    int k;
    std::vector<double> knots;
    int dimension;
    int expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers a single knot, knots out of order, a repeated knot, a NaN and a dimension above 4.
  // Knots have to increase strictly, because the layout sets the multiplicities itself.
  const Case bad[] = {{1, {0}, 3, VK_STATUS_BAD_BSPLINE},
                      {3, {0, 2, 1}, 3, VK_STATUS_BAD_BSPLINE},
                      {3, {0, 1, 1}, 3, VK_STATUS_BAD_BSPLINE},
                      {3, {0, nan, 1}, 3, VK_STATUS_BAD_BSPLINE},
                      {3, {0, 1, 2}, 5, VK_STATUS_NOT_APPLICABLE}};
  for (const Case& c : bad) {
    EXPECT_EQ(curve.init_default(c.k, c.knots.data(), c.dimension), c.expected) << c.k;
    // The first pass starts from the good curve built above, so this also shows that a failed call
    // drops the earlier knots.
    EXPECT_EQ(curve.knot_vector.distinct_knots, nullptr);
  }
}

TEST(BCurve, AllocationFailureLeavesAnEmptyCurve) {
  CurveRecord record(3, 6, {0, 1, 2, 3}, {4, 1, 1, 4}, 2, kCubicPoints);
  int failures = 0;
  // Each pass makes a later allocation fail. Once the countdown exceeds the number of allocations,
  // the call succeeds and the loop ends; 10 is just an upper limit.
  for (int countdown = 1; countdown <= 10; ++countdown) {
    vk_basis_tables_free();  // so that the tables' growth is among the allocations
    VK_BCURVE_c curve;
    vk_aligned_test_fail_allocation(countdown);
    const int status = curve.init_from_record(record.data, VK_CONTROL_POINTS_REQUIRED);
    // Disarms the seam, as a countdown that has not run out would otherwise hit a later
    // allocation.
    vk_aligned_test_fail_allocation(0);
    if (status == 0) break;
    ++failures;
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
    EXPECT_EQ(curve.knot_vector.distinct_knots, nullptr) << countdown;
    EXPECT_EQ(curve.control_points, nullptr) << countdown;
    EXPECT_EQ(curve.basis_scratch, nullptr) << countdown;
    double point[2];
    // A curve left empty by the failure answers with a status and does not reach for its missing
    // arrays.
    EXPECT_EQ(curve.evaluate_point(1.0, point), VK_STATUS_NOT_AVAILABLE);
  }
  EXPECT_EQ(failures, 4);  // tables, knot block, basis scratch, control net
}

TEST(BCurveSolution, SolutionBufferIsStoredEvaluatedAndHandedOut) {
  // A variational-curve record: no control points.
  CurveRecord record(2, 4, {0, 1, 2}, {3, 1, 3}, 3);
  ASSERT_EQ(vk_check_vcurve_data(record.data), 0);
  VC_BCURVE_c curve;
  // Before initialisation there is no buffer to store into, so the call is refused before the null
  // columns matter.
  EXPECT_EQ(curve.store_solution(nullptr, 0), VK_STATUS_NOT_AVAILABLE);
  ASSERT_EQ(curve.init_from_record(record.data), 0);
  // The buffer for the solution is made together with the knots, so that storing a result later
  // has its place ready. The curve's own control points stay null.
  ASSERT_NE(curve.solution, nullptr);
  EXPECT_EQ(curve.control_points, nullptr);

  // Coordinate columns at stride 6 (padded), as a solver leaves them.
  const std::int64_t stride = 6;
  // Four control points in columns of six. The two trailing values of -1 in each column are
  // padding and must not turn up in the stored net.
  const double columns[18] = {0, 1, 2, 3, -1, -1,   // x
                              0, 2, 0, 2, -1, -1,   // y
                              5, 5, 6, 6, -1, -1};  // z
  ASSERT_EQ(curve.store_solution(columns, stride), 0);
  // Columns become points: control point 1 takes the second value of each column, at 1, 6 + 1 and
  // 12 + 1, which gives (1, 2, 5).
  const double expected_net[12] = {0, 0, 5, 1, 2, 5, 2, 0, 6, 3, 2, 6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(curve.solution[i], expected_net[i]) << i;

  double point[3];
  ASSERT_EQ(curve.evaluate_point(2.0, point), 0);
  EXPECT_EQ(point[0], 3.0);
  EXPECT_EQ(point[1], 2.0);
  EXPECT_EQ(point[2], 6.0);
  // Over 0 0 0 1 2 2 2 the value at 1 is the middle of control points 1
  // and 2 (quadratic, single knot).
  ASSERT_EQ(curve.evaluate_point(1.0, point), 0);
  // Control points 1 and 2 are (1, 2, 5) and (2, 0, 6), with the middle at (1.5, 1, 5.5).
  EXPECT_NEAR(point[0], 1.5, 1e-15);
  EXPECT_NEAR(point[1], 1.0, 1e-15);
  EXPECT_NEAR(point[2], 5.5, 1e-15);

  const double first[3] = {-1, -2, -3};
  const double last[3] = {7, 8, 9};
  // The knots are repeated three times at both ends, so the curve starts and ends in its outer
  // control points. Replacing those two moves the ends, as the evaluations below show.
  ASSERT_EQ(curve.set_end_points(first, last), 0);
  ASSERT_EQ(curve.evaluate_point(0.0, point), 0);
  EXPECT_EQ(point[0], -1.0);
  EXPECT_EQ(point[2], -3.0);
  ASSERT_EQ(curve.evaluate_point(2.0, point), 0);
  EXPECT_EQ(point[1], 8.0);

  VK_BCURVE_DATA_s out;
  curve.get_data(&out);
  // The solution is handed out where a record carries its control points, so a reader of the
  // record needs no special case for a solved curve.
  EXPECT_EQ(out.control_points, curve.solution);
  EXPECT_EQ(out.count, 4);
  EXPECT_EQ(out.dimension, 3);
}

TEST(BCurveSolution, PlaneSolutionStoresTwoColumnsAndGivesDirections) {
  VC_BCURVE_c curve;
  const double knots[] = {0, 1};
  // Two knots give six control points with multiplicity 6 at both ends, so the curve is a single
  // quintic Bezier.
  ASSERT_EQ(curve.init_default(2, knots, 2), 0);
  ASSERT_EQ(curve.knot_vector.count, 6);
  // A straight line along (3, 4): control points on it, equally spaced
  // in the Greville sense, so the tangent is (3, 4)/5 everywhere.
  double columns[2 * 6];
  for (int j = 0; j < 6; ++j) {
    columns[j] = 3.0 * j;
    columns[6 + j] = 4.0 * j;
  }
  ASSERT_EQ(curve.store_solution(columns, 6), 0);
  double point[2], direction[2];
  // The control points are evenly spaced, so the point at 0.3 is 0.3 * 5 = 1.5 steps along the
  // line, at (4.5, 6). The derivative is 5 * (3, 4), which normalises to (0.6, 0.8).
  ASSERT_EQ(curve.evaluate_point_direction(0.3, point, direction), 0);
  EXPECT_NEAR(direction[0], 0.6, 1e-14);
  EXPECT_NEAR(direction[1], 0.8, 1e-14);
  EXPECT_NEAR(point[1] / point[0], 4.0 / 3.0, 1e-14);
  EXPECT_EQ(curve.evaluate_point_direction(1.5, point, direction), VK_STATUS_OUT_OF_DOMAIN);
}

TEST(BCurveSolution, AllocationFailureLeavesAnEmptyCurve) {
  const double knots[] = {0, 1, 2};
  int failures = 0;
  for (int countdown = 1; countdown <= 10; ++countdown) {
    // Frees the shared basis tables on each pass so that they have to grow again; otherwise later
    // passes would have one allocation fewer to fail.
    vk_basis_tables_free();
    VC_BCURVE_c curve;
    vk_aligned_test_fail_allocation(countdown);
    const int status = curve.init_default(3, knots, 3);
    vk_aligned_test_fail_allocation(0);
    if (status == 0) {
      EXPECT_NE(curve.solution, nullptr);
      break;
    }
    ++failures;
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
    EXPECT_EQ(curve.solution, nullptr) << countdown;
    EXPECT_EQ(curve.knot_vector.distinct_knots, nullptr) << countdown;
    EXPECT_EQ(curve.basis_scratch, nullptr) << countdown;
    // The three knots merely serve as a point with three coordinates. Without a solution buffer
    // there are no end points to set, so the call is refused.
    EXPECT_EQ(curve.set_end_points(knots, knots), VK_STATUS_NOT_AVAILABLE);
  }
  EXPECT_EQ(failures, 4);  // tables, knot block, basis scratch, solution
}

}  // namespace
