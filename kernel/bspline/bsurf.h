// The tensor-product B-spline surface that a variational surface solves for:
// two knot vectors and a 3-D control net, built from and written back to the
// interface record, evaluated with its partial derivatives, edited by the
// adaptive solution and projected onto by the closest-point iteration.
#ifndef PELKOR_BSURF_H
#define PELKOR_BSURF_H

#include <cstdint>

#include "bspline/boxes.h"
#include "bspline/knot_vector.h"
#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"

// The degree of the kernel's surfaces both ways: evaluation and the curve
// constraints' rows have paths for it with the degree known to the
// compiler, the same operations in the same order as the general ones.
constexpr int VK_COMMON_DEGREE = 5;

// A definition owns its two knot blocks and its control net.  It is moved by
// copying its fields and calling vk_bsurf_forget on the source, so exactly
// one definition frees each array.
struct VK_BSURF_s {
  VK_KNOT_VECTOR_s u_knots;     // degree p_u, count n_u
  VK_KNOT_VECTOR_s v_knots;     // degree p_v, count n_v
  std::uint8_t rational = 0;    // copied from the record, handed back, never used
  std::int32_t dimension = 0;   // 3 for every surface the interface accepts
  // n_u x n_v x dimension values, 16-byte aligned; control point (i, j),
  // i the u index, starts at (i * n_v + j) * dimension: v runs fastest.
  double* control_net = nullptr;
  // Values the net's block holds; more than the net uses once a rebuild or
  // knot insertion kept a larger block.
  std::int64_t net_room = 0;
};

// ---------------------------------------------------------------------------
// Record checks
// ---------------------------------------------------------------------------

// Checks a record passed in, the first failure deciding: the u knot block,
// then the v knot block (VK_STATUS_BAD_BSPLINE); rational byte set, dimension
// other than 3 or control points given (VK_STATUS_NOT_APPLICABLE); u degree,
// then v degree outside 2..7, then the control-point counts
// (VK_STATUS_BAD_SIZE, see vk_check_bsurf_counts).  0 when it passes.
int vk_check_bsurf_data(const VK_BSURF_DATA_s& data);

// The size step of the record check: VK_STATUS_BAD_SIZE when either
// direction has fewer than degree + 1 control points or when n_u x n_v
// (in 64 bits) lies outside 9..40000; else 0.
int vk_check_bsurf_counts(int p_u, int n_u, int p_v, int n_v);

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

// Empties the definition without freeing anything, then builds it from the
// record.  Status as vk_bsurf_build.
int vk_bsurf_init(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data);

// No knots, no net, rational 0, dimension 0: for surfaces that define
// themselves later.  Frees nothing.
void vk_bsurf_init_empty(VK_BSURF_s* surface);

// Frees whatever the definition holds, then builds the u and v knot vectors
// from the record (copying knots and multiplicities), copies the rational
// byte and dimension, allocates a zeroed control net of n_u x n_v x
// dimension values and reserves the derivative scratch tables for both
// degrees.  The record's control points are not read.  Nothing is
// validated: pass records that passed vk_check_bsurf_data or that the kernel
// built itself.  0; VK_STATUS_BAD_SIZE when a count or the dimension is not
// positive; VK_STATUS_NO_MEMORY.  A failed build leaves what it allocated in
// the definition for vk_bsurf_release.
int vk_bsurf_build(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data);

// Frees the net and both knot blocks and builds again from the record.
int vk_bsurf_reset(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data);

// vk_bsurf_build into the definition's own arrays where they have room
// (knot vectors by vk_knot_vector_rebuild, the net kept when large enough
// and zeroed), so that a definition built again and again stops
// allocating once it has held its largest sizes.  The same statuses; a
// failed rebuild releases the definition.
int vk_bsurf_rebuild(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data);

// Frees the net and both knot blocks; the definition is left empty (as
// vk_bsurf_init_empty leaves it), so a second release does nothing.
void vk_bsurf_release(VK_BSURF_s* surface);

// Empties the definition without freeing: call it on the source after its
// fields were copied into another definition, which now owns the arrays.
void vk_bsurf_forget(VK_BSURF_s* surface);

// Fills every field of the record; the knot, multiplicity and control-point
// pointers point into the definition and stay valid until it changes.
void vk_bsurf_get_data(const VK_BSURF_s& surface, VK_BSURF_DATA_s* data);

// True once the definition holds knot vectors (advanced surfaces define
// themselves at their first solve).
bool vk_bsurf_has_definition(const VK_BSURF_s& surface);

// The parameter domain [u knots[p_u], u knots[n_u]] x [v knots[p_v],
// v knots[n_v]]; the box is marked non-empty.
void vk_bsurf_domain(const VK_BSURF_s& surface, VK_UV_BOX_s* box);

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

// Partial derivatives at uv up to order a in u and b in v, triangular with
// the v order outer: for each k = 0..b, each l = 0..a - k, out receives
// d^(l+k) S / du^l dv^k.  a = b = 2 gives S, Su, Suu, Sv, Suv, Svv; a = b = 1
// gives S, Su, Sv; a = b = 0 gives S.  A parameter within 1e-12 outside the
// domain is snapped onto it on a copy; uv itself is only read.  0;
// VK_STATUS_BAD_CST_PARAMETER when uv lies outside the domain or is not a
// number (nothing is written); VK_STATUS_NO_MEMORY only when the scratch
// tables were freed and cannot grow again.  Allocates nothing once the
// scratch tables have grown for the definition's degrees.
int vk_bsurf_evaluate(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u, int order_v,
                      VK_VEC3_s* out);
// The same, combined for any shape.  Degree 5 in three dimensions runs
// apart, unrolled; the tests hold it to this bit for bit.
int vk_bsurf_evaluate_general(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u,
                              int order_v, VK_VEC3_s* out);

// The tensor sum of the control points of spans (span_u, span_v) weighted by
// one row of p_u + 1 u basis values and one row of p_v + 1 v basis values:
// sum over r, s of basis_u[r] basis_v[s] P(span_u - p_u + r, span_v - p_v + s).
void vk_bsurf_combine(const VK_BSURF_s& surface, int span_u, const double* basis_u, int span_v,
                      const double* basis_v, VK_VEC3_s* out);

// ---------------------------------------------------------------------------
// Edits made by the adaptive solution
// ---------------------------------------------------------------------------

// Multiplies every u knot by factor_u and every v knot by factor_v.
void vk_bsurf_scale(VK_BSURF_s* surface, double factor_u, double factor_v);

// Moves the u knot range onto the box's u range (vk_knot_restrict_range)
// and, when that succeeds, the v range onto its v range.  The net keeps its
// values, no longer matching the knots: the surface is solved again.  0;
// VK_STATUS_GEOMETRY_FAILED when the box misses the domain in a direction
// (the u edit stays done when v fails) or when the definition is empty.
int vk_bsurf_restrict(VK_BSURF_s* surface, const VK_UV_BOX_s& box);

// Inserts k_u new u knots and k_v new v knots (ascending, strictly inside the
// domain, each of multiplicity 3 as vk_knot_insert makes them) and resizes
// the net to (n_u + 3 k_u) x (n_v + 3 k_v) x dimension zeroed values: the
// surface is solved again afterwards, so nothing is recomputed.  0;
// VK_STATUS_NO_MEMORY with the definition unchanged when the new net or the
// u insertion fails; a failing v insertion leaves the u insertion done and
// the net grown for it; VK_STATUS_GEOMETRY_FAILED on an empty definition.
int vk_bsurf_insert_knots(VK_BSURF_s* surface, int k_u, const double* new_u_knots, int k_v,
                          const double* new_v_knots);

// Copies a solved net: solution holds the n_u x n_v x values in the net's
// order, the y values at solution + stride and the z values at
// solution + 2 stride; control point k becomes (x[k], y[k], z[k]).
void vk_bsurf_store_solution(VK_BSURF_s* surface, const double* solution, std::int64_t stride);

// ---------------------------------------------------------------------------
// Closest point
// ---------------------------------------------------------------------------

// Most Newton steps of one closest-point search.
constexpr int VK_CLOSEST_POINT_MAX_STEPS = 9;

// The surface point S (offset d = S - P at the given distance |d|, tangents
// Su and Sv) is the answer when the distance is at most tol, or when d is
// perpendicular to both tangents within a cosine of 1e-7.  False for NaN.
bool vk_closest_point_converged(const VK_VEC3_s& d, double distance, const VK_VEC3_s& Su,
                                const VK_VEC3_s& Sv, double tol);

// True when the step (du, dv), mapped into space with the tangents at the
// new point, has squared length at most 1e-19.
bool vk_closest_point_step_tiny(const VK_VEC2_s& step, const VK_VEC3_s& Su, const VK_VEC3_s& Sv);

// Newton iteration from start towards the point of the surface closest to
// target, every iterate clamped into the domain.  Writes S(start) to
// start_point when given; on success writes the final parameters to uv and
// the surface point there to point.  A start that already passes
// vk_closest_point_converged is returned unstepped.  At most
// VK_CLOSEST_POINT_MAX_STEPS steps; stops early when converged or when the
// step is tiny.  0; VK_STATUS_BAD_CST_PARAMETER when start lies outside the
// domain; VK_STATUS_GEOMETRY_FAILED on a singular Newton system, a growing or
// non-finite distance, uv then holding the last iterate.
int vk_bsurf_closest_point(const VK_BSURF_s& surface, VK_VEC2_s start, const VK_VEC3_s& target,
                           double tol, VK_VEC3_s* start_point, VK_VEC2_s* uv, VK_VEC3_s* point);

// The same search with every point evaluated at once on the general path.
// Degree 5 in three dimensions evaluates second derivatives only for a
// Newton step; the tests hold it to this bit for bit.
int vk_bsurf_closest_point_general(const VK_BSURF_s& surface, VK_VEC2_s start,
                                   const VK_VEC3_s& target, double tol, VK_VEC3_s* start_point,
                                   VK_VEC2_s* uv, VK_VEC3_s* point);

// ---------------------------------------------------------------------------
// Process-wide derivative scratch tables
// ---------------------------------------------------------------------------

// Grows the two tables to (p_u + 1)^2 and (p_v + 1)^2 values; they never
// shrink.  0 or VK_STATUS_NO_MEMORY (the tables that could not grow keep
// their old size).
int vk_bsurf_reserve_scratch(int p_u, int p_v);

// Frees both tables; registered for kernel stop.
void vk_bsurf_free_scratch();

#endif
