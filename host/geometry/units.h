// The document's unit system and tolerances, and the scale between units,
// as the host answers a plug-in that asks how long a millimetre is.
#ifndef PELKOR_HOST_GEOMETRY_UNITS_H
#define PELKOR_HOST_GEOMETRY_UNITS_H

namespace geo {

// The platform's unit-system values.
enum class unit_system : int {
  no_unit_system = 0,
  microns = 1,
  millimeters = 2,
  centimeters = 3,
  meters = 4,
  kilometers = 5,
  microinches = 6,
  mils = 7,
  inches = 8,
  feet = 9,
};

// True for the values the enumeration names.
bool IsUnitSystem(int value);

// How many units `to` one unit `from` is; 1 when either end is unitless,
// 0 when either value names no unit system.
double UnitScale(unit_system from, unit_system to);

struct UnitsAndTolerances {
  unit_system m_unit_system = unit_system::millimeters;
  double m_absolute_tolerance = 0.001;            // document units
  double m_angle_tolerance = 0.017453292519943295;  // radians (one degree)
  double m_relative_tolerance = 0.01;             // fraction

  // Document units per unit u: Scale(unit_system::millimeters) is a
  // millimetre in document units.  0 for a value that names no unit system.
  double Scale(unit_system u) const;
  double Scale(int u) const;
};

}  // namespace geo

#endif
