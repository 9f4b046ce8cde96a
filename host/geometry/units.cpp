// Unit scales from a table of lengths in millimetres, so that a scale to or
// from millimetres is one division of exact table values.
#include "geometry/units.h"

namespace geo {
namespace {

constexpr int kUnitSystemCount = 10;

// Millimetres per unit, indexed by the unit-system value; the unitless
// entry is never divided by (a unitless end scales as 1).
constexpr double kMillimetresPerUnit[kUnitSystemCount] = {
    1.0,       // no unit system
    1.0e-3,    // microns
    1.0,       // millimeters
    10.0,      // centimeters
    1000.0,    // meters
    1.0e6,     // kilometers
    2.54e-5,   // microinches
    2.54e-2,   // mils
    25.4,      // inches
    304.8,     // feet
};

}  // namespace

bool IsUnitSystem(int value) { return value >= 0 && value < kUnitSystemCount; }

double UnitScale(unit_system from, unit_system to) {
  const int f = static_cast<int>(from);
  const int t = static_cast<int>(to);
  if (!IsUnitSystem(f) || !IsUnitSystem(t)) return 0.0;
  if (from == unit_system::no_unit_system || to == unit_system::no_unit_system || from == to) return 1.0;
  return kMillimetresPerUnit[f] / kMillimetresPerUnit[t];
}

double UnitsAndTolerances::Scale(unit_system u) const { return UnitScale(u, m_unit_system); }

double UnitsAndTolerances::Scale(int u) const {
  return IsUnitSystem(u) ? Scale(static_cast<unit_system>(u)) : 0.0;
}

}  // namespace geo
