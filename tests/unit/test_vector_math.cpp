// Vector tolerances, triangle tests, the symmetric 2x2 solve and the
// curvature across a curve: the numeric ground the derivative calculators
// and the assembly stand on.  Non-finite inputs must fail every test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bspline/vector_math.h"

namespace {

// NaN makes every ordered comparison false, so a tolerance test written as "difference below
// tolerance" refuses it without a separate check. The tables below put NaN in different
// coordinates to hold the functions to that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal values, NaN counting as equal to NaN: for "left unchanged" checks.
bool same(double a, double b) {
  // The first test already covers two infinities of the same sign, and it counts 0.0 and -0.0 as
  // equal. NaN is unequal even to itself, so it needs the second test.
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Exact comparison without tolerance: it serves for results that must not have been touched and
// for products of small integers, which doubles hold without rounding.
void expect_same3(const VK_VEC3_s& expected, const VK_VEC3_s& actual) {
  EXPECT_TRUE(same(expected.x, actual.x)) << expected.x << " vs " << actual.x;
  EXPECT_TRUE(same(expected.y, actual.y)) << expected.y << " vs " << actual.y;
  EXPECT_TRUE(same(expected.z, actual.z)) << expected.z << " vs " << actual.z;
}

// EXPECT_NEAR fails when the difference is NaN, so a NaN result cannot slip through here as it may
// through same().
void expect_near3(const VK_VEC3_s& expected, const VK_VEC3_s& actual,
                  double tol) {
  EXPECT_NEAR(expected.x, actual.x, tol);
  EXPECT_NEAR(expected.y, actual.y, tol);
  EXPECT_NEAR(expected.z, actual.z, tol);
}

// ---------------------------------------------------------------------------
// Unit length, equality and normalisation
// ---------------------------------------------------------------------------

TEST(VectorTolerance, UnitTestIsStrictAndRefusesNonFinite) {
  struct Case {
    VK_VEC3_s a;
    bool unit;
  };
  // The tolerance is bracketed from both sides of 1: an error of 5e-13 passes and one of 2e-12
  // does not. The row {0.6, 0.8, 0.1} has squared length 1.01, so a test that forgot z would
  // wrongly accept it.
  const Case cases[] = {
      {{1.0 + 2e-12, 0.0, 0.0}, false},
      {{1.0 + 5e-13, 0.0, 0.0}, true},
      {{1.0 - 5e-13, 0.0, 0.0}, true},
      {{0.0, 0.6, 0.8}, true},
      {{0.6, 0.8, 0.1}, false},
      {{kNaN, 0.0, 0.0}, false},
      {{1.0, kNaN, 0.0}, false},
      {{kInf, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.unit, vk_is_unit3(c.a)) << c.a.x << " " << c.a.y << " " << c.a.z;
    // Only rows with z = 0 keep their length when z is dropped; {0, 0.6, 0.8} would shrink to
    // length 0.6. The swapped call moves the critical value into the second coordinate, so both
    // are tested.
    if (c.a.z == 0.0) {
      EXPECT_EQ(c.unit, vk_is_unit2({c.a.x, c.a.y}));
      EXPECT_EQ(c.unit, vk_is_unit2({c.a.y, c.a.x}));
    }
  }
}

TEST(VectorTolerance, EqualityComparesEachCoordinateStrictly) {
  struct Case {
    VK_VEC3_s a;
    VK_VEC3_s b;
    double tol;
    bool near;
  };
  // Two infinities are not near each other, because inf - inf is NaN. The 0.5 rows use values that
  // doubles hold exactly, so they test the strict comparison itself and not rounding.
  const Case cases[] = {
      {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 1e-12, true},
      {{1.0, 2.0, 3.0}, {1.0 + 4e-13, 2.0, 3.0}, 1e-12, true},
      {{1.0, 2.0, 3.0}, {1.0, 2.0 + 4e-12, 3.0}, 1e-12, false},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.5}, 0.5, false},  // strict: not below
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.5}, 0.75, true},
      {{0.0, kNaN, 0.0}, {0.0, kNaN, 0.0}, 1e-12, false},
      {{kInf, 0.0, 0.0}, {kInf, 0.0, 0.0}, 1e-12, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.near, vk_near3(c.a, c.b, c.tol)) << "tol " << c.tol;
    // vk_equal3 and vk_equal2 take no tolerance, so they are compared only on the rows at 1e-12.
    // Those rows differ in x or y but not in z, hence the two-coordinate form must give the same
    // answer.
    if (c.tol == 1e-12) {
      EXPECT_EQ(c.near, vk_equal3(c.a, c.b));
      EXPECT_EQ(c.near, vk_equal2({c.a.x, c.a.y}, {c.b.x, c.b.y}));
    }
  }
}

TEST(VectorNormalise, ShortOrNonFiniteVectorsAreRefusedAndLeftUnchanged) {
  struct Case {
    VK_VEC3_s a;
    bool ok;
    VK_VEC3_s expected;
  };
  // {3, 4, 0} has length 5 and becomes {0.6, 0.8, 0}. The refused rows repeat their input as the
  // expected value, since a refusal must not leave a half-divided vector behind.
  const Case cases[] = {
      {{3.0, 4.0, 0.0}, true, {0.6, 0.8, 0.0}},
      {{0.0, -2.0, 0.0}, true, {0.0, -1.0, 0.0}},
      {{1e-13, 0.0, 0.0}, false, {1e-13, 0.0, 0.0}},
      {{0.0, 0.0, 0.0}, false, {0.0, 0.0, 0.0}},
      {{kNaN, 1.0, 0.0}, false, {kNaN, 1.0, 0.0}},
      {{kInf, 1.0, 0.0}, false, {kInf, 1.0, 0.0}},
  };
  for (const Case& c : cases) {
    // The 3-D form works in place, so it gets a copy and the table row stays usable for the 2-D
    // call below.
    VK_VEC3_s a = c.a;
    EXPECT_EQ(c.ok, vk_normalize_3d(&a)) << c.a.x << " " << c.a.y;
    expect_same3(c.expected, a);

    // The 2-D form writes to a separate output. The value 7 can be no coordinate of a unit vector,
    // so finding it afterwards proves that a refusal wrote nothing.
    const VK_VEC2_s sentinel = {7.0, 7.0};
    VK_VEC2_s out = sentinel;
    EXPECT_EQ(c.ok, vk_normalize_2d({c.a.x, c.a.y}, &out));
    if (c.ok) {
      EXPECT_DOUBLE_EQ(c.expected.x, out.u);
      EXPECT_DOUBLE_EQ(c.expected.y, out.v);
    } else {
      EXPECT_EQ(sentinel.u, out.u);
      EXPECT_EQ(sentinel.v, out.v);
    }
  }
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

TEST(VectorFrames, RowAndColumnFramesAreTransposes) {
  const VK_VEC3_s a = {1.0, 2.0, 3.0};
  const VK_VEC3_s b = {4.0, 5.0, 6.0};
  const VK_VEC3_s c = {7.0, 8.0, 9.0};
  VK_MAT3_s rows;
  VK_MAT3_s columns;
  // The first argument selects the layout: 1 puts a, b and c into the rows, 0 into the columns.
  vk_mat3_from_vectors(1, a, b, c, &rows);
  vk_mat3_from_vectors(0, a, b, c, &columns);
  const double expected_rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(expected_rows[i], rows.m[i]) << i;
    // The index swaps row and column: for i = 1 the row frame holds 2 at m[1], and the column
    // frame must hold it at m[3].
    EXPECT_EQ(expected_rows[i], columns.m[(i % 3) * 3 + i / 3]) << i;
  }
}

// In-place products must read the whole input before writing any output.
TEST(VectorFrames, InPlaceProductsUseTheOriginalVector) {
  const VK_MAT3_s m3 = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};
  VK_VEC3_s v3 = {1.0, -1.0, 2.0};
  // The rows give 1 - 2 + 6 = 5, 4 - 5 + 12 = 11 and 7 - 8 + 20 = 19. If x were overwritten first,
  // the second row would read 5 for x and yield 27.
  vk_mat3_mul_vec3(m3, &v3);
  expect_same3({5.0, 11.0, 19.0}, v3);

  const VK_MAT2_s m2 = {{1, 2, 3, 4}};
  VK_VEC2_s v2 = {1.0, -1.0};
  // Both rows give -1. With u already overwritten the second would give 3 * -1 - 4 = -7.
  vk_mat2_mul_vec2(m2, &v2);
  EXPECT_EQ(-1.0, v2.u);
  EXPECT_EQ(-1.0, v2.v);
}

TEST(VectorFrames, ProjectionReadsAxesAtTheGivenStride) {
  // Three axes padded to four doubles each; the padding must not be read.
  const double axes[12] = {1, 0, 0, kNaN, 0, 1, 0, kNaN, 1, 1, 1, kNaN};
  double out[3] = {0.0, 0.0, 0.0};
  // The stride of 4 steps over the padding, and a single NaN read would poison the dot product.
  // The third axis (1, 1, 1) is not normalised, so its result is the plain sum 2 + 3 + 5 = 10.
  vk_project_onto_axes(4, axes, {2.0, 3.0, 5.0}, out, 3);
  EXPECT_EQ(2.0, out[0]);
  EXPECT_EQ(3.0, out[1]);
  EXPECT_EQ(10.0, out[2]);
}

// ---------------------------------------------------------------------------
// Triangle and angle tests
// ---------------------------------------------------------------------------

TEST(TriangleTests, SmallestAngleCosineSeparatesNeedles) {
  struct Case {
    const char* name;
    VK_VEC3_s p, q, r;
    bool not_needle;
    double cos;
  };
  // Height of the isosceles triangle with two sides of 1 over a base of 0.001. Its apex angle has
  // the cosine 1 - 0.001² / 2 = 1 - 5e-7, which is too close to 1 to pass as a proper triangle.
  const double apex = std::sqrt(1.0 - 0.0005 * 0.0005);
  const Case cases[] = {
      {"equilateral", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, 0.5},
      {"right 3-4-5", {0, 0, 0}, {4, 0, 0}, {4, 3, 0}, true, 0.8},
      {"sides 1, 1, 0.001", {0, 0, 0}, {0.001, 0, 0}, {0.0005, apex, 0},
       false, 1.0 - 0.0000005},
      {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false, 1.0},
      {"all corners equal", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, false, kNaN},
  };
  for (const Case& c : cases) {
    // No cosine is -2, so a call that leaves the output unwritten is noticed. The cosine is
    // expected for refused triangles as well, and it is NaN when all corners coincide.
    double cos = -2.0;
    EXPECT_EQ(c.not_needle, vk_triangle_smallest_angle_cos(c.p, c.q, c.r, &cos))
        << c.name;
    if (std::isnan(c.cos)) {
      EXPECT_TRUE(std::isnan(cos)) << c.name;
    } else {
      EXPECT_NEAR(c.cos, cos, 1e-12) << c.name;
    }
  }
}

TEST(TriangleTests, TurnCosineAndProjectionParameter) {
  const VK_VEC3_s p = {0, 0, 0};
  const VK_VEC3_s q = {2, 0, 0};
  // The turn is measured at q between the directions p to q and q to r: going straight on gives 1,
  // a right angle 0 and doubling back -1.
  EXPECT_EQ(1.0, vk_turn_cos(p, q, {5, 0, 0}));
  EXPECT_EQ(0.0, vk_turn_cos(p, q, {2, 3, 0}));
  EXPECT_EQ(-1.0, vk_turn_cos(p, q, {1, 0, 0}));

  // With p at the origin the parameter is the dot product over the squared length: 8 / 16 = 0.5.
  // The second call gives -16 / 16 = -1, so the result is not clamped to [0, 1].
  EXPECT_EQ(0.5, vk_projection_param(p, {2, 7, 0}, {4, 0, 0}));
  EXPECT_EQ(-1.0, vk_projection_param(p, {-4, 1, 1}, {4, 0, 0}));
}

TEST(TriangleTests, UnitCrossAndSquaredCosineRefuseShortVectors) {
  struct Case {
    VK_VEC3_s a, b;
    bool cross_ok;
    double sin2;
    VK_VEC3_s n;
    bool cos_ok;
    double cos2;
  };
  // For {0, 1, 0} and {0, 1, 1} the squared lengths are 1 and 2 and the cross product has length
  // 1, so sin² and cos² are both 0.5. Opposite vectors have no normal but still a valid cos² of 1,
  // which is why the two functions carry separate expectations.
  const Case cases[] = {
      {{2, 0, 0}, {0, 3, 0}, true, 1.0, {0, 0, 1}, true, 0.0},
      {{0, 1, 0}, {0, 1, 1}, true, 0.5, {1, 0, 0}, true, 0.5},
      {{1, 0, 0}, {-3, 0, 0}, false, 0, {}, true, 1.0},
      {{1e-9, 0, 0}, {0, 1, 0}, false, 0, {}, false, 0},
      // a x b is long enough, but a alone counts as zero.
      {{1e-9, 0, 0}, {0, 1e8, 0}, false, 0, {}, false, 0},
      {{kNaN, 0, 0}, {0, 1, 0}, false, 0, {}, false, 0},
  };
  for (const Case& c : cases) {
    double sin2 = -1.0;
    VK_VEC3_s n = {9, 9, 9};
    // ASSERT ends the test on a wrong answer, so sin2 and n are read only after a call that
    // reported success.
    ASSERT_EQ(c.cross_ok, vk_unit_cross3(c.a, c.b, &sin2, &n));
    if (c.cross_ok) {
      EXPECT_DOUBLE_EQ(c.sin2, sin2);
      expect_near3(c.n, n, 1e-15);
    }
    double cos2 = -1.0;
    ASSERT_EQ(c.cos_ok, vk_squared_cos3(c.a, c.b, &cos2));
    if (c.cos_ok) {
      EXPECT_DOUBLE_EQ(c.cos2, cos2);
    }
  }
}

TEST(TriangleTests, PointLineDistanceNeedsALineDirection) {
  double dist2 = -1.0;
  // The third vector is a direction, not a second point. The offset is (4, 2, 0), its cross
  // product with (3, 0, 0) has squared length 36, and 36 / 9 = 4.
  EXPECT_TRUE(vk_point_line_dist2({5, 2, 0}, {1, 0, 0}, {3, 0, 0}, &dist2));
  EXPECT_EQ(4.0, dist2);
  EXPECT_FALSE(vk_point_line_dist2({5, 2, 0}, {1, 0, 0}, {1e-7, 0, 0}, &dist2));
  EXPECT_EQ(1e-12, dist2);
  // Reset first, because the previous refusal already left 1e-12 here; only so does the next check
  // show that the NaN call writes the value itself.
  dist2 = -1.0;
  EXPECT_FALSE(vk_point_line_dist2({5, 2, 0}, {1, 0, 0}, {kNaN, 0, 0}, &dist2));
  EXPECT_EQ(1e-12, dist2);
}

TEST(TriangleTests, UnitNormalComparesTheNormalLengthWithTolSquared) {
  const VK_VEC3_s p = {0, 0, 0};
  const VK_VEC3_s q = {2, 0, 0};
  const VK_VEC3_s r = {2, 2, 0};
  double area = 0.0;
  VK_VEC3_s n;
  // The cross product m of the edges has length 4, which is above 1², so the area is half of it
  // and n is unit.
  EXPECT_TRUE(vk_triangle_unit_normal(p, q, r, 1.0, &area, &n));
  EXPECT_EQ(2.0, area);
  expect_same3({0, 0, 1}, n);

  // |m| = 4 is below 3²: n keeps m and area its length.
  EXPECT_FALSE(vk_triangle_unit_normal(p, q, r, 3.0, &area, &n));
  EXPECT_EQ(4.0, area);
  expect_same3({0, 0, 4}, n);

  EXPECT_FALSE(vk_triangle_unit_normal(p, {kNaN, 0, 0}, r, 1.0, &area, &n));
}

// ---------------------------------------------------------------------------
// Symmetric 2x2 solve and the uv direction of a tangent
// ---------------------------------------------------------------------------

TEST(SymmetricSolve, RefusesNearlySingularMatricesRelativeToTheirSize) {
  struct Case {
    const char* name;
    VK_MAT2_s m;
    VK_VEC2_s rhs;
    bool ok;
    VK_VEC2_s x;
  };
  // The first row checks by hand: 2 + 1 = 3 and 1 + 3 = 4 for x = (1, 1). The scaled-down matrix
  // has a determinant of only 5e-40 and must still be solved, which a fixed threshold on the
  // determinant would prevent.
  const Case cases[] = {
      {"well conditioned", {{2, 1, 1, 3}}, {3, 4}, true, {1, 1}},
      // Only m[1] is the off-diagonal term: m[2] must not be read.
      {"lower term ignored", {{2, 1, kNaN, 3}}, {3, 4}, true, {1, 1}},
      {"singular", {{1, 2, 2, 4}}, {1, 1}, false, {}},
      // e² is about 4, so det must exceed 4 / 2e13 = 2e-13.
      {"det 1e-13", {{1, 1, 1, 1 + 1e-13}}, {1, 1}, false, {}},
      {"det 3e-13", {{1, 1, 1, 1 + 3e-13}}, {2, 2}, true, {2, 0}},
      {"scaled down", {{2e-20, 1e-20, 1e-20, 3e-20}}, {3e-20, 4e-20}, true,
       {1, 1}},
      {"NaN", {{kNaN, 0, 0, 1}}, {1, 1}, false, {}},
  };
  for (const Case& c : cases) {
    // The 7s must survive a refusal, so a caller's previous value is never replaced by a partial
    // solution.
    VK_VEC2_s x = {7, 7};
    ASSERT_EQ(c.ok, vk_solve_sym2x2(c.m, c.rhs, &x)) << c.name;
    if (c.ok) {
      EXPECT_NEAR(c.x.u, x.u, 1e-12) << c.name;
      EXPECT_NEAR(c.x.v, x.v, 1e-12) << c.name;
    } else {
      EXPECT_EQ(7.0, x.u) << c.name;
      EXPECT_EQ(7.0, x.v) << c.name;
    }
  }
}

TEST(SymmetricSolve, UvDirectionOfTangentIsTheNormalisedLeastSquaresFit) {
  const VK_VEC3_s S_u = {1, 0, 0};
  const VK_VEC3_s S_v = {0, 2, 0};
  VK_VEC2_s d;
  // S_v has length 2, so the fit is (0, -0.5); normalising turns it into (0, -1) and keeps the
  // sign.
  ASSERT_TRUE(vk_uv_direction_of_tangent(S_u, S_v, {0, -1, 0}, &d));
  EXPECT_EQ(0.0, d.u);
  EXPECT_EQ(-1.0, d.v);

  // Off the tangent plane: the normal component of T is ignored.
  ASSERT_TRUE(vk_uv_direction_of_tangent(S_u, S_v, {1, 1, 5}, &d));
  // The fit is (1, 0.5) with length sqrt(1.25), which normalises to (2, 1) / sqrt(5).
  EXPECT_NEAR(2.0 / std::sqrt(5.0), d.u, 1e-15);
  EXPECT_NEAR(1.0 / std::sqrt(5.0), d.v, 1e-15);

  // Parallel partials make the 2x2 matrix singular. In the next call the matrix is fine, but T is
  // normal to both partials, so the fit is zero and has no direction.
  EXPECT_FALSE(vk_uv_direction_of_tangent(S_u, {3, 0, 0}, {1, 0, 0}, &d));
  EXPECT_FALSE(vk_uv_direction_of_tangent(S_u, S_v, {0, 0, 1}, &d));
}

// ---------------------------------------------------------------------------
// Directional derivatives and the curvature across a curve
// ---------------------------------------------------------------------------

TEST(DirectionalDerivative, CoefficientsFollowTheBinomialExpansion) {
  const VK_VEC2_s d = {0.6, 0.8};
  const VK_VEC3_s e_x = {1, 0, 0};
  const VK_VEC3_s e_y = {0, 1, 0};
  const VK_VEC3_s e_z = {0, 0, 1};
  VK_VEC3_s out;
  // Feeding the unit axes as derivatives makes each output coordinate show one coefficient: 0.36,
  // 2 * 0.6 * 0.8 = 0.96 and 0.64.
  ASSERT_TRUE(vk_second_directional_derivative(d, e_x, e_y, e_z, &out));
  expect_near3({0.36, 0.96, 0.64}, out, 1e-15);
  ASSERT_TRUE(vk_third_directional_derivative(d, e_x, e_y, e_z, {1, 1, 1}, &out));
  // The coefficients are 0.6³ = 0.216, 3 * 0.36 * 0.8 = 0.864 and 3 * 0.6 * 0.64 = 1.152. The last
  // derivative (1, 1, 1) adds 0.8³ = 0.512 to every coordinate.
  expect_near3({0.216 + 0.512, 0.864 + 0.512, 1.152 + 0.512}, out, 1e-15);
  // The direction (1, 1) has length sqrt(2) and is refused, as the derivative would otherwise
  // scale with it.
  EXPECT_FALSE(vk_directional_derivative({1, 1}, e_x, e_y, &out));
}

struct SurfacePoint {
  VK_VEC3_s S_u, S_v, S_uu, S_uv, S_vv;
};

// Cylinder of radius 2 around the x axis, at its top point.
constexpr SurfacePoint kCylinder = {
    {1, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, -2}};
// Sphere of radius 2, S = 2 (cos u cos v, sin u cos v, sin v) at u = v = 0.
constexpr SurfacePoint kSphere = {
    {0, 2, 0}, {0, 0, 2}, {-2, 0, 0}, {0, 0, 0}, {-2, 0, 0}};
// A plane with a skewed parameterisation, bent along v: the parameter
// direction of A is not a unit vector's image, so |D1|² matters.
constexpr SurfacePoint kSkewed = {
    {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
constexpr SurfacePoint kPlane = {
    {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

TEST(PerpendicularCurvature, NormalAcrossDirectionAndCurvature) {
  struct Case {
    const char* name;
    SurfacePoint s;
    VK_VEC3_s T;
    VK_VEC3_s n;
    VK_VEC3_s A;
    double k;
  };
  const double h = std::sqrt(0.5);
  // A is the unit tangent crossed with n. In the skewed row A = (0, -1, 0) comes from the uv
  // direction (1, -1) / sqrt(2), where D2 is 0.5 along n and |D1|² is 0.5, so k is 1; without the
  // division it would be 0.5.
  const Case cases[] = {
      {"plane", kPlane, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0.0},
      {"cylinder across", kCylinder, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, -0.5},
      {"cylinder along", kCylinder, {0, 3, 0}, {0, 0, 1}, {1, 0, 0}, 0.0},
      {"sphere oblique", kSphere, {0, 1, 1}, {1, 0, 0}, {0, h, -h}, -0.5},
      {"skewed plane", kSkewed, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 1.0},
  };
  for (const Case& c : cases) {
    VK_VEC3_s n;
    VK_VEC3_s A;
    double k = 99.0;
    ASSERT_TRUE(vk_perpendicular_curvature(c.T, c.s.S_u, c.s.S_v, c.s.S_uu,
                                           c.s.S_uv, c.s.S_vv, &n, &k, &A))
        << c.name;
    expect_near3(c.n, n, 1e-15);
    expect_near3(c.A, A, 1e-15);
    EXPECT_NEAR(c.k, k, 1e-15) << c.name;
  }
}

TEST(PerpendicularCurvature, DegenerateInputWritesNothing) {
  struct Case {
    const char* name;
    SurfacePoint s;
    VK_VEC3_s T;
  };
  const Case cases[] = {
      {"T along the normal", kPlane, {0, 0, 2}},
      {"T zero", kPlane, {0, 0, 0}},
      {"S_u parallel to S_v", {{1, 0, 0}, {2, 0, 0}, {}, {}, {}}, {1, 0, 0}},
      {"NaN in S_u", {{kNaN, 0, 0}, {0, 1, 0}, {}, {}, {}}, {1, 0, 0}},
      {"infinite S_v", {{1, 0, 0}, {0, kInf, 0}, {}, {}, {}}, {1, 0, 0}},
      {"NaN in T", kPlane, {1, kNaN, 0}},
  };
  for (const Case& c : cases) {
    // The three outputs start with different values, so a write to the wrong one shows up as well.
    VK_VEC3_s n = {7, 7, 7};
    VK_VEC3_s A = {8, 8, 8};
    double k = 9.0;
    EXPECT_FALSE(vk_perpendicular_curvature(c.T, c.s.S_u, c.s.S_v, c.s.S_uu,
                                            c.s.S_uv, c.s.S_vv, &n, &k, &A))
        << c.name;
    expect_same3({7, 7, 7}, n);
    expect_same3({8, 8, 8}, A);
    EXPECT_EQ(9.0, k) << c.name;
  }
}

TEST(PerpendicularCurvature, UvFormTakesTheTangentFromAUnitDirection) {
  VK_VEC3_s n;
  VK_VEC3_s A;
  double k = 99.0;
  ASSERT_TRUE(vk_perpendicular_curvature_uv({1, 0}, kCylinder.S_u, kCylinder.S_v,
                                            kCylinder.S_uu, kCylinder.S_uv,
                                            kCylinder.S_vv, &n, &k, &A));
  // Along u the tangent is S_u, the x axis, so A and k must agree with the "cylinder across" row
  // above.
  expect_same3({0, -1, 0}, A);
  EXPECT_EQ(-0.5, k);

  k = 99.0;
  // (0.5, 0.5) has length 0.707 and is refused; the fresh 99 in k shows that nothing was written.
  EXPECT_FALSE(vk_perpendicular_curvature_uv(
      {0.5, 0.5}, kCylinder.S_u, kCylinder.S_v, kCylinder.S_uu, kCylinder.S_uv,
      kCylinder.S_vv, &n, &k, &A));
  EXPECT_EQ(99.0, k);
}

}  // namespace
