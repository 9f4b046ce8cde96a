// The slots of the advanced surfaces' tolerance record: fourteen doubles
// that hold the settings' tolerances, the working tolerances derived from
// them and the adaptive solution's multipliers.  Curve constraints read the
// record through their owner, so the slot names live below the surfaces.
#ifndef PELKOR_WORKING_TOLERANCES_H
#define PELKOR_WORKING_TOLERANCES_H

// The record's layout is fixed: every advanced surface kind reads the same
// slots.  Slots 4 to 7 are not used.
constexpr int VK_VSURF_PLUS_TOLERANCE_COUNT = 14;

// Positional tolerances of classes 0 and 1 (the settings' tolerance, or
// their tolerance_min and tolerance_max); a class indexes them directly.
constexpr int VK_TOL_POSITION_0 = 0;
constexpr int VK_TOL_POSITION_1 = 1;
// The angle tolerance as the sine of the angle, 0 when none is set.
constexpr int VK_TOL_ANGLE = 2;
// The settings' third tolerance: kept with the others, never read.
constexpr int VK_TOL_THIRD = 3;
// Working tolerances of curves with tangent conditions, classes 0 and 1:
// the positional ones, capped by what the angle tolerance allows.
constexpr int VK_TOL_NORMAL_CURVE_0 = 8;
constexpr int VK_TOL_NORMAL_CURVE_1 = 9;
// (class-0 / class-1 tolerance)^(1/3): how much less class 1 weighs.
constexpr int VK_TOL_CLASS_RATIO = 10;
// Multipliers of the staged loop's stage weights A and B for the next pass.
constexpr int VK_TOL_WEIGHT_A = 11;
constexpr int VK_TOL_WEIGHT_B = 12;
// Step scale of the adaptive solution: 1, raised by the flattening of the
// self-parameterising surface.
constexpr int VK_TOL_STEP_SCALE = 13;

#endif
