// Smooth B-spline curves through parametrised points: a degree-5 variational
// curve with one position term per point and a pure second-derivative
// energy, over knots picked from the parameters; two points give a line.
#ifndef PELKOR_CURVE_FIT_H
#define PELKOR_CURVE_FIT_H

#include <cstdint>

#include "base/work_buffer.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vcurve.h"

// The curve a fit builds: always unregistered, owned by the caller that
// receives it.
class VC_VCURVE_PLUS_c : public VC_VCURVE_c {
 public:
  using VC_VCURVE_c::VC_VCURVE_c;
};

// Process-wide, grow-only working storage of the single calling thread,
// overwritten by every fit and freed at kernel stop: the distinct knots
// picked for the current fit, and the copy of its 2-D points.
extern VK_WORK_BUFFER_s vk_fit_knots;
extern VK_WORK_BUFFER_s vk_fit_points;
void vk_free_fit_buffers();

// One position term per point (d coordinates each) at parameter t[i], with
// the weights of a fit (see vk_fit_vcurve_through_points).
int vk_add_fit_points(VC_VCURVE_c* curve, int d, int a, const double* t, const double* weights,
                      double w, const double* points);

// Picks k = (a + 4) / 3 distinct knots from ascending parameters t[0..a-1]
// into vk_fit_knots: every third parameter from each end, joined in the
// middle so that the picks are symmetric and include both ends.  0,
// VK_STATUS_BAD_CST_PARAMETER for fewer than 3 parameters,
// VK_STATUS_NO_MEMORY.
int vk_pick_fit_knots(int a, const double* t);

// The straight line from points[0..d) at t[0] to points[d..2d) at t[1]: a
// degree-1 record that owns nothing.  Its knots point at t, its control
// points at points and its multiplicities at a process-wide (2, 2).
void vk_make_line_bcurve(int d, const double* points, const double* t, VK_BCURVE_DATA_s* out);

// Fits a curve of dimension d (2 or 3) through a points (d values each) at
// ascending parameters t.  Point weights: the ends 0.8 when per-point
// weights are given, the interior points the cube root of theirs (so the
// cubed term weight is the given one); else w when w > 0; else 0.9 at the
// ends and 0.65 inside.  s > 0 sets the stiffness to min(sqrt(0.3 a), 5) s.
// w < 0 makes the curve interpolate its end points exactly.  On success
// *out receives the solved curve; on every failure *out is null.
// VK_STATUS_BAD_CST_PARAMETER for fewer than 3 points, VK_STATUS_BAD_CST_DATA
// for null arrays, VK_STATUS_BAD_BSPLINE when the picked knots do not
// ascend strictly, VK_STATUS_NO_MEMORY, the constraints' own checks,
// VK_STATUS_SOLVE_FAILED.  Needs a started kernel.
int vk_fit_vcurve_through_points(int d, int a, const double* t, double s, const double* weights,
                                 double w, const double* points, VC_VCURVE_PLUS_c** out);
// The same fit on k given distinct knots (ascending, spanning t) instead of
// the picked ones.
int vk_fit_vcurve_on_knots(int d, int a, const double* t, int k, const double* knots, double s,
                           const double* weights, double w, const double* points,
                           VC_VCURVE_PLUS_c** out);

// The layout a fit solves on: degree 5 over k distinct knots in the
// kernel's own multiplicities when multiplicities is null, else the given
// degree and multiplicities; and the curve's energy weights.
struct VK_FIT_LAYOUT_s {
  int degree = 5;
  int distinct_count = 0;
  const double* knots = nullptr;
  const std::int32_t* multiplicities = nullptr;
  const VK_ENERGY_WEIGHTS_s* energy = nullptr;
};

// The fit of vk_fit_vcurve_on_knots on a layout, written into *out
// (VK_BCURVE_c::assign_from_record) without a variational curve: the
// points go from the arrays straight into a band kept across fits, with the
// same band entries in the same order as the curve's point constraints
// add, so the curve is the same to the bit; a fit at sizes seen before
// allocates nothing.  The same statuses (the definition's for the layout,
// the points' checks, the solve's); on failure *out is empty or as it was.
// Needs a started kernel.
int vk_fit_points_on_layout(const VK_FIT_LAYOUT_s& layout, int d, int a, const double* t,
                            double s, const double* weights, double w, const double* points,
                            VK_BCURVE_c* out);
// vk_fit_vcurve_through_points and vk_fit_vcurve_on_knots the same way.
int vk_fit_points_into(int d, int a, const double* t, double s, const double* weights, double w,
                       const double* points, VK_BCURVE_c* out);
int vk_fit_points_on_knots_into(int d, int a, const double* t, int k, const double* knots,
                                double s, const double* weights, double w, const double* points,
                                VK_BCURVE_c* out);

// Two points: the line record in *line, status 0, *out untouched.  More:
// vk_fit_vcurve_through_points without per-point weights or stiffness
// factor.  VK_STATUS_BAD_CST_PARAMETER for fewer than 2 points.
int vk_fit_curve(int a, const double* t, int d, const double* points, double w,
                 VC_VCURVE_PLUS_c** out, VK_BCURVE_DATA_s* line);

// vk_fit_curve in 2-D over a copy of the points in vk_fit_points.  A line
// record then points into vk_fit_points, which the next fit overwrites or
// frees: callers copy the record's control points before they fit again.
// VK_STATUS_NO_MEMORY when the copy cannot be made.
int vk_fit_bcurve_through_points(int a, const double* t, const double* points, double w,
                                 VC_VCURVE_PLUS_c** out, VK_BCURVE_DATA_s* line);

#endif
