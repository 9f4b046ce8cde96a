// The kernel's solved surface as a host brep: one untrimmed face, or one
// face trimmed by the outer boundary loop the kernel reports, a trim and
// edge per boundary piece, consecutive pieces joined at shared vertices or
// bridged by straight parameter-plane trims where their ends lie apart.
#ifndef PELKOR_PLUGIN_RESULT_BREP_H
#define PELKOR_PLUGIN_RESULT_BREP_H

#include <cstdint>

#include "host_adapter.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"

// e: the g0 tolerance, capped at a hundredth of a millimetre (s, the
// document's millimetre scale).
double ResultJoinTolerance(double millimetre_scale, double g0_tolerance);
// t: a ten-thousandth of a millimetre, the push-up tolerance of trim
// curves and the tolerance of every edge.
double ResultCurveTolerance(double millimetre_scale);

// The solved surface of session.surface_id as a new brep the caller owns,
// trimmed unless trim is off or quad is on; g0_tolerance is
// G0ToleranceFromIndex of the run's G0 index.  Null when the kernel has no
// solution or the brep cannot be made.
geo::Brep* BuildResultBrep(KernelSession& session, bool trim, bool quad, double g0_tolerance);

// The brep of a kernel surface record; surface_id is asked for the outer
// boundary loop on the trimmed path.  A trimmed brep failing the validity
// tests gives way to the untrimmed surface; a piece that cannot be made
// gives null.
geo::Brep* BrepFromKernelSurface(const VK_BSURF_DATA_s& surface, bool trim, bool quad, int32_t surface_id,
                                 double join_tolerance, double curve_tolerance);

// A new host surface copied from the record, or null when the record's
// knot blocks are malformed (fewer than two distinct values, a
// multiplicity below 1, multiplicities not summing to degree + count + 1)
// or the host finds the surface invalid.  The record is read only here.
geo::NurbsSurface* NurbsSurfaceFromKernel(const VK_BSURF_DATA_s& surface);
// The same for a parameter-plane curve: always two-dimensional, the
// record's dimension field unread.
geo::NurbsCurve* NurbsCurveFromKernel(const VK_BCURVE_DATA_s& curve);

// Makes brep the one untrimmed face of surface.  Both are taken: on
// success brep owns surface; on failure both are deleted and the answer
// is false.
bool UntrimmedBrepFromSurface(geo::Brep* brep, geo::NurbsSurface* surface);

// Appends the trim and edge of a curve piece (its uv curve asked of the
// kernel) to loop, after a bridge from the previous trim when their ends
// lie apart, and before one to the first trim when the last piece does
// not close the loop.  False when the kernel refuses the uv curve or a
// curve, push-up or evaluation fails; what was added then stays with
// brep.
bool AddCurvePieceTrim(const VK_BOUNDARY_PIECE_s& piece, bool last, const geo::Surface* surface, geo::Brep& brep,
                       geo::BrepLoop& loop, double join_tolerance, double curve_tolerance);
// Appends a straight trim from uv_start to uv_end, closing the loop at
// vertex 0 when last; the vertices it makes have tolerance 0.
bool AddGapPieceTrim(const double uv_start[2], const double uv_end[2], bool last, const geo::Surface* surface,
                     geo::Brep& brep, double curve_tolerance, geo::BrepLoop& loop);

// Whether the surface point at the start (at_start) or end of curve_2d
// lies more than 1.3 join tolerances from point; false when it cannot be
// evaluated.
bool TrimEndsApart(const geo::Curve* curve_2d, bool at_start, const geo::Surface* surface,
                   const geo::Point3d& point, double join_tolerance);
// Moves the last control point of first and the first of second to their
// midpoint, when both are NURBS curves.
void JoinTrimEnds(geo::Curve* first, geo::Curve* second);

// A straight trim from the end of brep's last 2-D curve to uv.
bool BridgeFromPreviousTrim(const double uv[2], const geo::Surface* surface, geo::Brep& brep,
                            double curve_tolerance, geo::BrepLoop& loop);
// A straight trim from uv to the start of brep's first 2-D curve.
bool BridgeToFirstTrim(const double uv[2], bool last, const geo::Surface* surface, geo::Brep& brep,
                       double curve_tolerance, geo::BrepLoop& loop);

#endif
