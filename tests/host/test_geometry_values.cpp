// The geometry values: the unit scale a plug-in reads its millimetre from,
// parameter intervals, and 4 x 4 transformations.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/units.h"
#include "geometry/values.h"
#include "geometry/xform.h"

namespace {

struct ScaleCase {
  geo::unit_system document;
  double millimetre;  // a millimetre in document units
};

TEST(UnitsAndTolerances, ScaleOfMillimetreIsAMillimetreInDocumentUnits) {
  const ScaleCase cases[] = {
      {geo::unit_system::millimeters, 1.0},  {geo::unit_system::inches, 1.0 / 25.4},
      {geo::unit_system::centimeters, 0.1},  {geo::unit_system::meters, 0.001},
      {geo::unit_system::kilometers, 1e-6},
  };
  for (const ScaleCase& c : cases) {
    geo::UnitsAndTolerances units;
    units.m_unit_system = c.document;
    SCOPED_TRACE(static_cast<int>(c.document));
    // The tolerance is relative because the scales run from 1 down to 1e-6; a fixed 1e-15 would be
    // loose for kilometres.
    EXPECT_NEAR(c.millimetre, units.Scale(2), 1e-15 * c.millimetre);
    EXPECT_EQ(units.Scale(2), units.Scale(geo::unit_system::millimeters));
  }
}

TEST(UnitsAndTolerances, ScaleBetweenOtherUnitsAndRefusals) {
  geo::UnitsAndTolerances units;
  units.m_unit_system = geo::unit_system::inches;
  EXPECT_NEAR(12.0, units.Scale(geo::unit_system::feet), 1e-14);
  EXPECT_NEAR(0.001, units.Scale(geo::unit_system::mils), 1e-18);
  // Without a unit system there is nothing to convert and the scale is 1, while the integers
  // refused below give 0. A caller can tell the two apart.
  EXPECT_EQ(1.0, units.Scale(geo::unit_system::no_unit_system));
  EXPECT_EQ(0.0, units.Scale(10));
  EXPECT_EQ(0.0, units.Scale(-1));
}

TEST(Interval, MeasuresAndReparameterises) {
  geo::Interval decreasing(3.0, -1.0);
  EXPECT_EQ(-4.0, decreasing.Length());
  EXPECT_TRUE(decreasing.MakeIncreasing());
  EXPECT_EQ(geo::Interval(-1.0, 3.0), decreasing);
  EXPECT_EQ(1.0, decreasing.Mid());
  // Parameters run linearly from the first end to the second: 0.25 (-1) + 0.75 (3) = 2.
  // NormalizedParameterAt() is the inverse, (2 + 1) / 4 = 0.75.
  EXPECT_EQ(2.0, decreasing.ParameterAt(0.75));
  EXPECT_EQ(0.75, decreasing.NormalizedParameterAt(2.0));
  geo::Interval unset;
  EXPECT_FALSE(unset.IsValid());
  EXPECT_FALSE(unset.MakeIncreasing());
  geo::Interval point(2.0, 2.0);
  EXPECT_FALSE(point.MakeIncreasing());
  // An interval of zero length has no normalised parameter, as that would divide by zero, so the
  // unset value is returned.
  EXPECT_EQ(geo::kUnsetValue, point.NormalizedParameterAt(2.0));
}

TEST(Values, UnsetPointAndReversedVector) {
  EXPECT_EQ(-1.23432101234321e308, geo::kUnsetValue);
  // The unset value is a finite double, so a test for finiteness alone would accept it; IsValid()
  // has to reject it as well as NaN.
  EXPECT_FALSE(geo::kUnsetPoint.IsValid());
  EXPECT_EQ(geo::kUnsetValue, geo::kUnsetPoint.x);
  EXPECT_FALSE(geo::Point3d(0.0, NAN, 0.0).IsValid());
  geo::Vector3d v(1.0, -2.0, 3.0);
  v.Reverse();
  EXPECT_EQ(-1.0, v.x);
  EXPECT_EQ(2.0, v.y);
  EXPECT_EQ(-3.0, v.z);
  // Red takes the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201.
  EXPECT_EQ(geo::Color(1, 2, 3).Value(), 0x030201u);
}

TEST(Xform, InverseUndoesTheTransformation) {
  // The 0.5 in the last row makes the map projective, so the inverse has to cover all four rows.
  const double m[4][4] = {{2, 1, 0, 3}, {0, 1, -1, 4}, {1, 0, 3, -2}, {0.5, 0, 0, 1}};
  const geo::Xform xform(m);
  geo::Xform inverse = xform;
  ASSERT_TRUE(inverse.Invert());
  const geo::Xform product = inverse * xform;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, product.m_xform[i][j], 1e-14);
  const geo::Point3d p(0.25, -1.5, 2.0);
  // The weight at p is 0.5 * 0.25 + 1 = 1.125. Dividing the image by it does no harm, since a
  // common factor cancels when the inverse divides by its own weight.
  const geo::Point3d back = inverse * (xform * p);
  EXPECT_NEAR(p.x, back.x, 1e-14);
  EXPECT_NEAR(p.y, back.y, 1e-14);
  EXPECT_NEAR(p.z, back.z, 1e-14);
}

TEST(Xform, MapsPointsHomogeneously) {
  // Row 3 gives the weight 0.5 x + 1: (2, 4, 6) has weight 2.
  const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0, 0, 1}};
  const geo::Point3d image = geo::Xform(m) * geo::Point3d(2.0, 4.0, 6.0);
  EXPECT_EQ(geo::Point3d(1.0, 2.0, 3.0), image);
  // At x = -2 the weight 0.5 (-2) + 1 is 0, so there is no finite image and the result is an
  // invalid point.
  EXPECT_FALSE((geo::Xform(m) * geo::Point3d(-2.0, 0.0, 0.0)).IsValid());
  const geo::Point3d moved = geo::Xform::Translation(geo::Vector3d(1, 2, 3)) * geo::Point3d(1, 1, 1);
  EXPECT_EQ(geo::Point3d(2.0, 3.0, 4.0), moved);
}

TEST(Xform, SingularMatrixIsNotInvertedAndStaysAsItWas) {
  // Scaling by 0 clears the first three diagonal entries and leaves the last at 1, so the
  // determinant is 0. The checks on both kinds of entry show that a failed Invert() leaves the
  // matrix alone.
  geo::Xform singular = geo::Xform::Scale(0.0);
  EXPECT_FALSE(singular.Invert());
  EXPECT_EQ(0.0, singular.m_xform[0][0]);
  EXPECT_EQ(1.0, singular.m_xform[3][3]);
  geo::Xform not_finite;
  not_finite.m_xform[1][2] = NAN;
  EXPECT_FALSE(not_finite.Invert());
  EXPECT_TRUE(std::isnan(not_finite.m_xform[1][2]));
}

}  // namespace
