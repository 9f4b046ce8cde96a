// The callbacks through which the kernel asks for the targets of the
// plug-in's curve constraints, evaluated on the picked host geometry, and
// the geometry they rest on: a trim curve traced on its surface and the
// search for the trim parameter nearest a point.
//
// Context of a callback (the constraint builder packs it with PackAddress):
//   n 2, free curve: integers 0-1 the geo::Curve; bytes 1, 1.
//   n 4 or 6, brep edge: integers 0-1 the trim's 2-D geo::Curve, 2-3 its
//   geo::Surface, 4-5 (n 6) the geo::BrepEdge; byte 0 the direction byte
//   (nonzero: the host parameter is params[0], else params[1], the kernel's
//   parameter run backwards), byte 1 the face byte (0 on a reversed face).
// Every callback answers 1 after writing its values, or 0 having written
// nothing; none keeps state between calls.
#ifndef PELKOR_PLUGIN_EVALUATION_CALLBACKS_H
#define PELKOR_PLUGIN_EVALUATION_CALLBACKS_H

#include <cstdint>

#include "host_adapter.h"
#include "pelkor/pelkor_kernel.h"

// out[0]: the host parameter whose point lies nearest point, from the
// curve's own search for a free curve, from TrimClosestParam started at
// the host parameter for an edge.
int32_t HostClosestParamCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                                 const double params[6], const double point[3], double* out);

// Three doubles: request VK_CST_POSITION the point; VK_CST_NEIGHBOR_TANGENT
// (edges, n 6) the unit tangent, as it runs, of the loop's neighbouring
// trim at the end of this trim that the parameter lies at, provided the two
// meet there; any other request the derivative along the kernel's
// parameter.
int32_t HostPositionCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                             const double params[6], int32_t request, double* out);

// Three doubles: the face's unit normal (n 4 or more); request not read.
int32_t HostNormalCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                           const double params[6], int32_t request, double* out);

// Eight doubles (n 4 or more): the unit normal, the normal curvature across
// the trim, 1.0 (0.0 on a reversed face), the unit direction across the
// trim; request not read.
int32_t HostCurvatureCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                              const double params[6], int32_t request, double* out);

// The curve traced on surface by trim_curve at t: out[0..2] the point and,
// for derivative_count 1 or 2, out[3..5] the first and out[6..8] the second
// derivative.  False, writing nothing, when either evaluation fails or the
// count is not 0, 1 or 2.
bool EvalTrimOnSurface(const geo::Curve* trim_curve, const geo::Surface* surface, double t,
                       int derivative_count, double out[9]);

// C'' = Su u'' + Sv v'' + u'^2 Suu + 2 u' v' Suv + v'^2 Svv, with
// uv_derivatives = {u', v', not read, u'', v'', not read}.
void SurfaceCurveSecondDerivative(const double uv_derivatives[6], const double Su[3], const double Sv[3],
                                  const double Suu[3], const double Suv[3], const double Svv[3],
                                  double out[3]);

// The trim parameter whose surface point lies nearest point: a coarse and a
// fine walk from start, then Newton's method; when Newton fails, through
// the surface's closest point and the trim curve's closest point to its
// parameters.  False, writing nothing, when that fails too.
bool TrimClosestParam(const geo::Curve* trim_curve, const geo::Surface* surface, const double point[3],
                      double start, double* out);

// Descent by fixed steps from start, forward, or backward when the first
// forward step does not come nearer; out the nearest parameter met (start
// when no step comes nearer).
void WalkTrimParam(const geo::Curve* trim_curve, const geo::Surface* surface, double lo, double hi,
                   double step, const double point[3], double start, double* out);
void WalkTrimParamOneWay(const geo::Curve* trim_curve, double step, double best_squared_distance,
                         const geo::Surface* surface, double lo, double hi, const double point[3],
                         double start, double* out);

// Newton's method on f(t) = C'(t) . (C(t) - point) from start, kept in the
// trim curve's domain; false, writing nothing, when it fails, stalls on a
// trim whose image stands still, or ends farther away than it began.
bool RefineTrimParam(const geo::Curve* trim_curve, const geo::Surface* surface, const double point[3],
                     double start, double* out);

// Divides v by its length when that is finite and above 1e-12; otherwise
// false, v unchanged.
bool NormalizeVector3(double v[3]);

#endif
