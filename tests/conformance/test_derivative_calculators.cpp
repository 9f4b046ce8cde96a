// The exported derivative calculators as a caller sees them: values on
// known surfaces, the status codes for non-unit directions and degenerate
// frames, and outputs left untouched whenever a calculator refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pelkor/pelkor_kernel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Written to every output before a call, to see what a call wrote.
constexpr double kUntouched = 12345.0;
// Decimal inputs are not exact in binary; 1e-14 allows a few ulps here.
constexpr double kDecimalTol = 1e-14;

struct Vec3 {
  double v[3];
};

// tol 0 asks for the exact value.
void expect_vec3(const Vec3& expected, const double actual[3],
                 const char* what, double tol) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(expected.v[i], actual[i], tol) << what << "[" << i << "]";
  }
}

void expect_untouched(const double actual[3], const char* what) {
  expect_vec3({{kUntouched, kUntouched, kUntouched}}, actual, what, 0.0);
}

// Cylinder of radius 2 around the x axis, at its top point (0, 0, 2).
const double kCylS_u[3] = {1, 0, 0};
const double kCylS_v[3] = {0, 2, 0};
const double kCylS_uu[3] = {0, 0, 0};
const double kCylS_uv[3] = {0, 0, 0};
const double kCylS_vv[3] = {0, 0, -2};

// Every calculator refuses a direction that is not unit or not finite and
// writes nothing: 19 for the derivatives, 14 for the curvature.
TEST(DerivativeCalculators, NonUnitDirectionIsRefusedAndNothingWritten) {
  struct Case {
    const char* name;
    double d[2];
  };
  const Case cases[] = {
      {"(1, 1)", {1, 1}},
      {"(0.5, 0.5)", {0.5, 0.5}},
      {"zero", {0, 0}},
      {"length 1 + 2e-12", {1 + 2e-12, 0}},
      {"NaN first", {kNaN, 0}},
      {"NaN second", {1, kNaN}},
      {"infinite", {kInf, 0}},
  };
  const double a[3] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(VK_STATUS_NOT_UNIT, VK_Calc_C1_dd(c.d, a, a, out));
    expect_untouched(out, "C1");
    EXPECT_EQ(VK_STATUS_NOT_UNIT, VK_Calc_C2_dd(c.d, a, a, a, out));
    expect_untouched(out, "C2");
    EXPECT_EQ(VK_STATUS_NOT_UNIT, VK_Calc_C3_dd(c.d, a, a, a, a, out));
    expect_untouched(out, "C3");

    double normal[3] = {kUntouched, kUntouched, kUntouched};
    double across[3] = {kUntouched, kUntouched, kUntouched};
    double curvature = kUntouched;
    EXPECT_EQ(VK_STATUS_DEGENERATE,
              VK_Calc_perpendicular_curvature(c.d, kCylS_u, kCylS_v, kCylS_uu,
                                              kCylS_uv, kCylS_vv, normal,
                                              &curvature, across));
    expect_untouched(normal, "normal");
    expect_untouched(across, "across");
    EXPECT_EQ(kUntouched, curvature);
  }
}

TEST(DerivativeCalculators, FirstDerivativeAlongADirection) {
  struct Case {
    double d[2];
    Vec3 expected;
  };
  const double S_u[3] = {1, 0, 0};
  const double S_v[3] = {0, 2, 0};
  const Case cases[] = {
      {{0.6, 0.8}, {{0.6, 1.6, 0}}},
      {{-0.8, 0.6}, {{-0.8, 1.2, 0}}},
      {{0, -1}, {{0, -2, 0}}},
      // Within the unit tolerance of 1e-12.
      {{1 + 5e-13, 0}, {{1 + 5e-13, 0, 0}}},
  };
  for (const Case& c : cases) {
    double out[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(VK_STATUS_OK, VK_Calc_C1_dd(c.d, S_u, S_v, out));
    expect_vec3(c.expected, out, "C1", kDecimalTol);
  }
}

// With the coordinate axes as partial derivatives the output lists the
// coefficients of the binomial expansion.
TEST(DerivativeCalculators, SecondAndThirdDerivativesAlongADirection) {
  const double e_x[3] = {1, 0, 0};
  const double e_y[3] = {0, 1, 0};
  const double e_z[3] = {0, 0, 1};
  const double ones[3] = {1, 1, 1};
  struct Case {
    double d[2];
    Vec3 second;  // S_uu = e_x, S_uv = e_y, S_vv = e_z
    Vec3 third;   // S_uuu = e_x, S_uuv = e_y, S_uvv = e_z, S_vvv = ones
  };
  const Case cases[] = {
      {{1, 0}, {{1, 0, 0}}, {{1, 0, 0}}},
      {{0, 1}, {{0, 0, 1}}, {{1, 1, 1}}},
      {{0.6, 0.8}, {{0.36, 0.96, 0.64}}, {{0.728, 1.376, 1.664}}},
      {{0.6, -0.8}, {{0.36, -0.96, 0.64}}, {{-0.296, -1.376, 0.64}}},
  };
  for (const Case& c : cases) {
    double out[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(VK_STATUS_OK, VK_Calc_C2_dd(c.d, e_x, e_y, e_z, out));
    expect_vec3(c.second, out, "C2", kDecimalTol);
    EXPECT_EQ(VK_STATUS_OK, VK_Calc_C3_dd(c.d, e_x, e_y, e_z, ones, out));
    expect_vec3(c.third, out, "C3", kDecimalTol);
  }
}

// Along a parameter line the third derivative is that line's own partial.
TEST(DerivativeCalculators, ThirdDerivativeAlongParameterLinesIsThePartial) {
  const double S_uuu[3] = {1.5, -2, 3};
  const double S_uuv[3] = {7, 7, 7};
  const double S_uvv[3] = {8, 8, 8};
  const double S_vvv[3] = {-4, 0.25, 9};
  const double along_u[2] = {1, 0};
  const double along_v[2] = {0, 1};
  double out[3];
  EXPECT_EQ(VK_STATUS_OK,
            VK_Calc_C3_dd(along_u, S_uuu, S_uuv, S_uvv, S_vvv, out));
  expect_vec3({{1.5, -2, 3}}, out, "along u", 0.0);
  EXPECT_EQ(VK_STATUS_OK,
            VK_Calc_C3_dd(along_v, S_uuu, S_uuv, S_uvv, S_vvv, out));
  expect_vec3({{-4, 0.25, 9}}, out, "along v", 0.0);
}

TEST(DerivativeCalculators, CurvatureAcrossACurveOnACylinder) {
  struct Case {
    const char* name;
    double d[2];
    Vec3 normal;
    Vec3 across;
    double curvature;
  };
  const Case cases[] = {
      // The curve runs along the axis: across it the circle of radius 2.
      {"along the axis", {1, 0}, {{0, 0, 1}}, {{0, -1, 0}}, -0.5},
      // The curve is a circle: across it the straight ruling.
      {"around the axis", {0, 1}, {{0, 0, 1}}, {{1, 0, 0}}, 0.0},
      {"around, reversed", {0, -1}, {{0, 0, 1}}, {{-1, 0, 0}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double normal[3];
    double across[3];
    double curvature = kUntouched;
    ASSERT_EQ(VK_STATUS_OK,
              VK_Calc_perpendicular_curvature(c.d, kCylS_u, kCylS_v, kCylS_uu,
                                              kCylS_uv, kCylS_vv, normal,
                                              &curvature, across));
    expect_vec3(c.normal, normal, "normal", 0.0);
    expect_vec3(c.across, across, "across", 0.0);
    EXPECT_EQ(c.curvature, curvature);

    // The 3-D tangent form agrees when given the same tangent.
    const double T[3] = {c.d[0] * kCylS_u[0] + c.d[1] * kCylS_v[0],
                         c.d[0] * kCylS_u[1] + c.d[1] * kCylS_v[1],
                         c.d[0] * kCylS_u[2] + c.d[1] * kCylS_v[2]};
    double normal2[3];
    double across2[3];
    double curvature2 = kUntouched;
    ASSERT_EQ(VK_STATUS_OK,
              VK_Calc_perpendicular_curvature2(T, kCylS_u, kCylS_v, kCylS_uu,
                                               kCylS_uv, kCylS_vv, normal2,
                                               &curvature2, across2));
    expect_vec3(c.normal, normal2, "normal from T", 0.0);
    expect_vec3(c.across, across2, "across from T", 0.0);
    EXPECT_EQ(c.curvature, curvature2);
  }
}

// A unit d with a degenerate frame or a non-finite first derivative is
// refused with 14 by the uv form; the tangent form refuses the same frames
// and tangents along the normal, zero or not finite.
TEST(DerivativeCalculators, DegenerateCurvatureFramesAnswer14AndWriteNothing) {
  struct Case {
    const char* name;
    double T[3];
    double S_u[3];
    double S_v[3];
    bool frame_bad;  // degenerate whatever the tangent
  };
  const Case cases[] = {
      {"T along the normal", {0, 0, 3}, {1, 0, 0}, {0, 2, 0}, false},
      {"T zero", {0, 0, 0}, {1, 0, 0}, {0, 2, 0}, false},
      {"NaN in T", {1, kNaN, 0}, {1, 0, 0}, {0, 2, 0}, false},
      {"infinite T", {kInf, 0, 0}, {1, 0, 0}, {0, 2, 0}, false},
      {"S_u parallel to S_v", {1, 0, 0}, {1, 0, 0}, {-2, 0, 0}, true},
      {"S_u zero", {1, 0, 0}, {0, 0, 0}, {0, 2, 0}, true},
      {"NaN in S_u", {1, 0, 0}, {kNaN, 0, 0}, {0, 2, 0}, true},
      {"NaN in S_v", {1, 0, 0}, {1, 0, 0}, {0, 2, kNaN}, true},
      {"infinite S_v", {1, 0, 0}, {1, 0, 0}, {0, kInf, 0}, true},
  };
  const double d[2] = {0.6, 0.8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double normal[3] = {kUntouched, kUntouched, kUntouched};
    double across[3] = {kUntouched, kUntouched, kUntouched};
    double curvature = kUntouched;
    EXPECT_EQ(VK_STATUS_DEGENERATE,
              VK_Calc_perpendicular_curvature2(c.T, c.S_u, c.S_v, kCylS_uu,
                                               kCylS_uv, kCylS_vv, normal,
                                               &curvature, across));
    expect_untouched(normal, "normal");
    expect_untouched(across, "across");
    EXPECT_EQ(kUntouched, curvature);

    if (!c.frame_bad) continue;
    EXPECT_EQ(VK_STATUS_DEGENERATE,
              VK_Calc_perpendicular_curvature(d, c.S_u, c.S_v, kCylS_uu,
                                              kCylS_uv, kCylS_vv, normal,
                                              &curvature, across));
    expect_untouched(normal, "normal");
    expect_untouched(across, "across");
    EXPECT_EQ(kUntouched, curvature);
  }
}

}  // namespace

TEST(DerivativeCalculators, MissingArraysAnswer13) {
  const double d[2] = {1.0, 0.0};
  const double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 1.0, 0.0}, zero[3] = {0.0, 0.0, 0.0};
  double out[3], across[3], curvature = 0.0;
  EXPECT_EQ(VK_Calc_C1_dd(nullptr, a, b, out), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_Calc_C1_dd(d, a, b, nullptr), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_Calc_C2_dd(d, a, nullptr, b, out), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_Calc_C3_dd(d, a, a, a, nullptr, out), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_Calc_perpendicular_curvature(d, a, b, zero, zero, zero, out, nullptr, across),
            VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_Calc_perpendicular_curvature2(a, nullptr, b, zero, zero, zero, out, &curvature,
                                             across),
            VK_STATUS_BAD_SIZE);
}
