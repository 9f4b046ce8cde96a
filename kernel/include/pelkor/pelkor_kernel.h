/*
 * PelkorKernel: variational B-spline surfaces and curves that meet a
 * designer's curves and points while staying fair.
 *
 * This is the whole public interface of the shared library: plain records
 * and C functions.  It can be included from C (C11) and C++.
 *
 * Conventions of every function below:
 *  - Ids cross the interface as int: the bits of an unsigned 32-bit id.
 *    0 never names an object.
 *  - Every function but the two free functions returns a status code
 *    (VK_STATUS_*), 0 on success; the first failure ends the call.
 *  - Records passed in are read during the call only.  Records passed out
 *    point into kernel-owned arrays that stay valid until the object they
 *    describe changes or is freed.
 *  - A function that creates an object writes 0 to its out-id first, so the
 *    out-id stays 0 on every failure, and a failed creation uses no id.
 *  - All calls come from one thread; the kernel keeps process-wide state.
 */
#ifndef PELKOR_KERNEL_H
#define PELKOR_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(VK_BUILDING_KERNEL)
#define VK_API __attribute__((visibility("default")))
#else
#define VK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status codes: one table for the whole kernel.  23 is never returned.
 * ------------------------------------------------------------------------ */
#define VK_STATUS_OK 0
#define VK_STATUS_NO_MEMORY 1
#define VK_STATUS_OUT_OF_DOMAIN 2
#define VK_STATUS_SOLVE_FAILED 3
#define VK_STATUS_INIT_FAILED 4
#define VK_STATUS_ALREADY_INITIALIZED 5
#define VK_STATUS_NOT_INITIALIZED 6
#define VK_STATUS_BAD_CST_PARAMETER 7
#define VK_STATUS_ZERO_TANGENT 8 /* a parameter-plane curve has no unit direction */
#define VK_STATUS_EVAL_FAILED 9  /* a caller's evaluation callback answered 0 */
#define VK_STATUS_BAD_CST_DATA 10
#define VK_STATUS_NOT_APPLICABLE 11
#define VK_STATUS_BAD_BSPLINE 12
#define VK_STATUS_BAD_SIZE 13
#define VK_STATUS_DEGENERATE 14
#define VK_STATUS_ID_EXHAUSTED 15
#define VK_STATUS_UNKNOWN_ID 16
#define VK_STATUS_WRONG_KIND 17
#define VK_STATUS_BAD_ENERGY_WEIGHTS 18
#define VK_STATUS_NOT_UNIT 19
#define VK_STATUS_NO_SOLUTION 20
#define VK_STATUS_OUTSIDE_KNOTS 21
#define VK_STATUS_BAD_SETTINGS 22
#define VK_STATUS_TOO_FEW_POINTS 24
#define VK_STATUS_GEOMETRY_FAILED 25
#define VK_STATUS_NOT_AVAILABLE 26
#define VK_STATUS_NOT_CONVERGED 27
#define VK_STATUS_BAD_FORCE 28
#define VK_STATUS_BOUNDARY_LOOP 29
#define VK_STATUS_INCONSISTENT 30
#define VK_STATUS_NOT_FOUR_SIDED 31

/* Object kinds: every id names an object of one of these kinds. */
#define VK_KIND_VSURF 0           /* plain variational surface */
#define VK_KIND_VSURF_PLUS 1      /* advanced surface, solved adaptively */
#define VK_KIND_VSURF_INIT_PARA 3 /* self-parameterising surface */
#define VK_KIND_PT_CST 4          /* point constraint */
#define VK_KIND_MULTI_PT_CST 5    /* point set */
#define VK_KIND_CURVE_CST 7       /* curve constraint */
#define VK_KIND_FORCE 8           /* area pressure */
#define VK_KIND_VCURVE 9          /* variational curve */
#define VK_KIND_VC_PT_CST 10      /* point constraint of a variational curve */

/* State of a surface or curve. */
#define VK_STATE_SOLVED 0
#define VK_STATE_FAILED 2
#define VK_STATE_NEEDS_SOLVE 3

/* Constraint flag bits: which conditions a constraint imposes.  Positions,
 * normals, directions and curvature are geometric; the derivative vectors
 * of VK_CST_D1, VK_CST_D2 and VK_CST_D3 are taken along a unit direction of
 * the kernel's working parameter plane, which a solve stretches to make one
 * parameter unit span about the same length in u and v, so their lengths
 * are those of the working plane, not of the caller's parameters. */
#define VK_CST_POSITION 0x1
#define VK_CST_D1 0x2           /* first cross-derivative vector */
#define VK_CST_D1_DIRECTION 0x4 /* direction of the first cross-derivative */
#define VK_CST_NORMAL 0x8
#define VK_CST_D2 0x10
#define VK_CST_D2_DIRECTION 0x20
#define VK_CST_CURVATURE 0x40
#define VK_CST_D3 0x80
#define VK_CST_D3_DIRECTION 0x100
#define VK_CST_TANGENT 0x200          /* curve callbacks: derivative along the curve */
#define VK_CST_NEIGHBOR_TANGENT 0x400 /* curve callbacks: neighbouring curve's tangent */

/* Where a curve-constraint term takes its targets from. */
#define VK_TERM_SOURCE_GLOBAL 1   /* the record's shared callback */
#define VK_TERM_SOURCE_CALLBACK 2 /* the term's own callback */
#define VK_TERM_SOURCE_CURVE 3    /* a 3-D B-spline curve */

/* Warning bits of a self-parameterising surface. */
#define VK_WARNING_POSITION 1
#define VK_WARNING_TANGENT 2

/* ------------------------------------------------------------------------
 * Records.  Every record has natural alignment and the little-endian byte
 * layout checked at the end of this header.
 * ------------------------------------------------------------------------ */

/* A B-spline curve: one knot block, then the control points.
 * Knots are given as distinct values with multiplicities summing to
 * degree + count + 1; the reserved bytes must be 0.  Input records of
 * variational curves carry no control points; uv curves and target curves
 * of curve constraints carry them.  Filled by the kernel on output. */
typedef struct VK_BCURVE_DATA_s {
  int32_t degree;
  int32_t count;          /* number of control points */
  int32_t distinct_count; /* number of distinct knots */
  const double* knots;    /* distinct knots, ascending */
  const int32_t* multiplicities;
  uint8_t reserved[2];    /* must be 0 */
  uint8_t rational;       /* must be 0: the kernel's B-splines are non-rational */
  int32_t dimension;      /* 2 or 3 */
  const double* control_points; /* dimension x count values interleaved, or null */
} VK_BCURVE_DATA_s;

/* A tensor-product B-spline surface of dimension 3.  The control net has
 * u_count x v_count points, the v index running fastest.  Null control
 * points on input; on output the solved net. */
typedef struct VK_BSURF_DATA_s {
  int32_t u_degree;
  int32_t u_count;
  int32_t u_distinct_count;
  const double* u_knots;
  const int32_t* u_multiplicities;
  uint8_t u_reserved[2]; /* must be 0 */
  int32_t v_degree;
  int32_t v_count;
  int32_t v_distinct_count;
  const double* v_knots;
  const int32_t* v_multiplicities;
  uint8_t v_reserved[2]; /* must be 0 */
  uint8_t rational;      /* must be 0 */
  int32_t dimension;     /* must be 3 */
  const double* control_points;
} VK_BSURF_DATA_s;

/* Weights of the first-, second- and third-derivative fairness energies:
 * each in [0, 1], summing to 1 within 1e-12.  A null record means
 * (0, 0.7, 0.3). */
typedef struct VK_ENERGY_WEIGHTS_s {
  double first;
  double second;
  double third;
  uint8_t reserved; /* must be 0 */
} VK_ENERGY_WEIGHTS_s;

/* Settings of advanced and self-parameterising surfaces, first form. */
typedef struct VK_VSURF_SETTINGS_s {
  const VK_ENERGY_WEIGHTS_s* weights; /* null for (0, 0.7, 0.3) */
  int32_t max_control_points;  /* 9 ... 40000: budget of control points */
  int32_t quad_sided;          /* self-parameterising surfaces only */
  int32_t mode;                /* 0 none, 1 ... 5 preset schedule */
  int32_t level;               /* 0 one final solve; 1 ... 5 staged refinement */
  int32_t angle_enabled;       /* nonzero when level and angle are both set */
  int32_t keep_refined;        /* keep the knots of the scheduled passes */
  int32_t strict;              /* stop also on passes without progress */
  int32_t boundary_loop;       /* self-parameterising surfaces only */
  int32_t projection_fallback; /* self-parameterising surfaces only */
  int32_t uv_flow;             /* self-parameterising surfaces only */
  double tolerance;            /* positional tolerance, >= 3e-8 */
  double angle;                /* degrees: 0 (none) or 0.1 ... 30 */
} VK_VSURF_SETTINGS_s;

/* Settings, second form: per-class positional tolerances. */
typedef struct VK_VSURF_SETTINGS2_s {
  const VK_ENERGY_WEIGHTS_s* weights;
  int32_t max_control_points;
  int32_t quad_sided;
  int32_t mode;
  int32_t level;
  int32_t angle_enabled;
  int32_t keep_refined;
  int32_t strict;
  int32_t boundary_loop;
  int32_t projection_fallback;
  int32_t uv_flow;
  double tolerance_min;   /* class 0, >= 3e-8 and <= tolerance_max */
  double tolerance_max;   /* class 1, >= 3e-8 */
  double angle;           /* degrees: 0 or 0.1 ... 30 */
  double tolerance_third; /* >= 3e-8; stored only */
} VK_VSURF_SETTINGS2_s;

/* One weighted term of a point constraint. */
typedef struct VK_CST_TERM_s {
  double weight;          /* 1e-4 ... 1 */
  double uv_direction[2]; /* unit parameter direction of a derivative term */
  uint8_t enabled;        /* must be nonzero */
  double target[3];       /* point, derivative vector, unit direction or unit normal */
} VK_CST_TERM_s;

/* One point constraint: (u, v), flag bits and one term per set bit.
 * There is no term for VK_CST_CURVATURE. */
typedef struct VK_PT_CST_DATA_s {
  double u;
  double v;
  int32_t flags;           /* VK_CST_* bits */
  int32_t tolerance_class; /* 0 ... 3, read on surfaces other than plain ones */
  int32_t interior;        /* 0 boundary, 1 interior; self-parameterising surfaces */
  const VK_CST_TERM_s* position;     /* VK_CST_POSITION */
  const VK_CST_TERM_s* d1;           /* VK_CST_D1 */
  const VK_CST_TERM_s* d1_direction; /* VK_CST_D1_DIRECTION */
  const VK_CST_TERM_s* normal;       /* VK_CST_NORMAL */
  const VK_CST_TERM_s* d2;           /* VK_CST_D2 */
  const VK_CST_TERM_s* d2_direction; /* VK_CST_D2_DIRECTION */
  const VK_CST_TERM_s* d3;           /* VK_CST_D3 */
  const VK_CST_TERM_s* d3_direction; /* VK_CST_D3_DIRECTION */
} VK_PT_CST_DATA_s;

/* One point of a point set. */
typedef struct VK_PT_POSITION_s {
  double weight; /* 1e-4 ... 1 */
  double u;
  double v;
  double x, y, z;          /* target point */
  int32_t tolerance_class; /* 0 ... 3 */
  int32_t interior;        /* 0 or 1 */
} VK_PT_POSITION_s;

/* One point of a point set that also prescribes the surface normal. */
typedef struct VK_PT_POSITION_NORMAL_DATA_s {
  VK_PT_POSITION_s position;
  double normal_weight; /* 1e-4 ... 1 */
  double normal[3];     /* unit surface normal */
} VK_PT_POSITION_NORMAL_DATA_s;

/* One output entry of a point set: the point's (u, v) and its target. */
typedef struct VK_PT_UV_POSITION_s {
  double u;
  double v;
  double x, y, z;
} VK_PT_UV_POSITION_s;

/* Caller evaluation of a curve constraint's targets.
 * n (1 ... 10) context integers and bytes identify the caller's geometry;
 * the kernel copies them and passes its copy.  params: [0] t, [1] t0 + t1 - t
 * (both the projected parameter after a successful projection), [2, 3] the
 * uv point when called for a sample, [4, 5] the unit uv tangent when called
 * for a sample of a constraint with derivative terms, else zeros; [2..5]
 * are in the kernel's working parameter plane, which a solve stretches, so
 * they may differ from the caller's own (u, v) by a scale per direction.
 * request holds VK_CST_* bits; the function writes 3 doubles per bit in
 * ascending bit order (8 for VK_CST_CURVATURE, which comes alone, as do
 * VK_CST_TANGENT and VK_CST_NEIGHBOR_TANGENT).  Nonzero means success; 0 is
 * reported as VK_STATUS_EVAL_FAILED.  A 64-bit address travels in two
 * consecutive context integers, low half first; the kernel never
 * interprets them. */
typedef int32_t (*VK_EXTERNAL_EVAL_FN)(int32_t n, const int32_t* ctx_ints,
                                       const char* ctx_bytes,
                                       const double params[6], int32_t request,
                                       double* out);

/* Caller projection: writes to out[0] the parameter of the caller's curve
 * closest to point, starting from params[0] or params[1]; nonzero means
 * success.  Context as for VK_EXTERNAL_EVAL_FN. */
typedef int32_t (*VK_CLOSEST_PARAM_FN)(int32_t n, const int32_t* ctx_ints,
                                       const char* ctx_bytes,
                                       const double params[6],
                                       const double point[3], double* out);

/* A callback record: the kernel copies n integers and n bytes (a 0 byte is
 * data) and keeps the function pointer. */
typedef struct VK_EXTERNAL_EVAL_s {
  int32_t n; /* 1 ... 10 */
  const int32_t* ctx_ints;
  const char* ctx_bytes;
  VK_EXTERNAL_EVAL_FN fn;
} VK_EXTERNAL_EVAL_s;

/* One term of a curve constraint. */
typedef struct VK_CURVE_CST_TERM_s {
  double weight;  /* 1e-4 ... 1 */
  int32_t source; /* VK_TERM_SOURCE_* */
  const VK_BCURVE_DATA_s* curve;   /* source 3: the 3-D target curve */
  const VK_EXTERNAL_EVAL_s* eval;  /* source 2: the term's own callback */
} VK_CURVE_CST_TERM_s;

/* One curve constraint: a curve in the parameter plane, the caller's
 * parameter interval and one term per flag bit. */
typedef struct VK_CURVE_CST_DATA_s {
  const VK_BCURVE_DATA_s* uv_curve; /* dimension 2 with control points */
  double t0;
  double t1;        /* t1 - t0 >= 1e-12 */
  int32_t flags;    /* VK_CST_*; VK_CST_POSITION and VK_CST_TANGENT required */
  int32_t tol_class; /* tolerance class 0 ... 3 */
  int32_t interior;  /* 1 interior, 0 boundary curve */
  int32_t reserved1;
  VK_CLOSEST_PARAM_FN closest_param; /* or null */
  int32_t global_mask; /* flag bits whose targets come from global_eval */
  int32_t reserved2;
  const VK_EXTERNAL_EVAL_s* global_eval;
  /* One term per flag bit, in the order 0x1, 0x2, 0x4, 0x8, 0x10, 0x20,
   * 0x40, 0x80, 0x100; read only when its bit is set. */
  const VK_CURVE_CST_TERM_s* terms[9];
} VK_CURVE_CST_DATA_s;

/* Area pressure pushing a surface along a direction. */
typedef struct VK_AREA_PRESSURE_DATA_s {
  double magnitude;    /* in (0, 1] */
  double direction[3]; /* unit vector of the push */
  int32_t mode;        /* 0: uv rectangle; other: centred fraction of the domain */
  double u_min, v_min, u_max, v_max; /* mode 0 */
  double fraction;                   /* other modes, in (0, 1] */
} VK_AREA_PRESSURE_DATA_s;

/* One piece of the outer boundary loop of a self-parameterising surface. */
typedef struct VK_BOUNDARY_PIECE_s {
  int32_t cst_id; /* curve constraint, or 0 for a straight gap piece */
  int32_t along;  /* 1 along the constraint's parameter, 0 against */
  double u_start, v_start, u_end, v_end; /* gap pieces only */
} VK_BOUNDARY_PIECE_s;

/* ------------------------------------------------------------------------
 * Kernel start and stop
 * ------------------------------------------------------------------------ */

/* Starts the kernel: checks the sparse solver once, builds the quadrature
 * cache and creates the kernel object; ids start at 1.
 * 0; 5 when already started; 4 when the solver check fails; 1 when the
 * kernel object cannot be allocated. */
VK_API int VK_initialize_kernel(void);

/* Stops the kernel: frees every surface and curve still alive, the kernel
 * object, the quadrature cache and every process-wide buffer.  Works
 * whether or not the kernel is started; always 0. */
VK_API int VK_terminate_kernel(void);

/* Writes the kernel's version number (2019393) to out; 0.  Needs no
 * kernel.  13 for a null out. */
VK_API int VK_get_version(int* out);

/* ------------------------------------------------------------------------
 * Surfaces and curves: creation, solution and results
 * ------------------------------------------------------------------------ */

/* Creates a plain variational surface over the knot vectors of def (no
 * control points: the kernel computes them), with the fairness weights of
 * weights (null for 0, 0.7, 0.3).  *out_id receives its id, 0 on failure.
 * 12 for any fault of the definition (degrees 2 ... 7, 9 ... 40000 control
 * points, at least degree + 1 per direction, knots finite and ascending,
 * multiplicities 1 ... degree + 1 summing to degree + count + 1, reserved
 * bytes 0, dimension 3, not rational); 13 for a set reserved byte of the
 * weights; 18 for weights outside [0, 1] or not summing to 1; 6 without a
 * kernel; 15 when ids are used up; 1 when memory runs out. */
VK_API int VK_create_vsurf(const VK_BSURF_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                           int* out_id);

/* Replaces the definition of a plain surface; its constraints stay and it
 * must be solved again.  12 for a faulty (or null) definition, checked
 * before the id; 6, 16 unknown id, 17 not a plain surface; 1 when memory
 * runs out, the surface then unchanged. */
VK_API int VK_reset_bsurf(int surf_id, const VK_BSURF_DATA_s* def);

/* Frees a surface or variational curve with its constraints and forces.
 * Any other id, and any id without a kernel, is ignored. */
VK_API void VK_free_vsurf(int id);

/* The same as VK_free_vsurf. */
VK_API void VK_free_v_object(int id);

/* Solves a surface or variational curve.  0 when solved (also when it
 * already was); 3 when it has too few constraints (a curve needs two), its
 * system cannot be factorised or solves to values that are not finite, or
 * the last solve failed and nothing changed since; the constraints' own
 * faults (7 for a point outside the knots); 26 when the constraints span
 * no area of the parameter plane or their 3-D positions coincide; 6, 16,
 * 17; 1.
 *
 * An advanced surface solves afresh on every call, choosing and refining
 * its own knots.  Besides the codes above: 22 when its tolerance classes
 * do not fit its tolerances or its mode is outside 0 ... 5; 27 when it
 * stops short of its tolerances, either with nothing left to refine at its
 * largest weights or past max_control_points (it must then be solved
 * again), or after nine refinement passes (failed); 30 when a tangency
 * condition cannot be enforced; 25 or 12 when the constraints' parameters
 * give no usable domain.  After the solution the knots, and the parameters
 * the constraint getters report, are in the solution's stretched parameter
 * domain, except with mode 0 and a level of 1 or more, where the stretch
 * is undone. */
VK_API int VK_generate_solution(int id);

/* Describes the solved surface in *out, with pointers into kernel-owned
 * arrays valid until the surface changes or is freed.  20 unless solved;
 * 12 for a null out; 6, 16, 17 (a variational curve). */
VK_API int VK_get_bsurf(int surf_id, VK_BSURF_DATA_s* out);

/* Creates an advanced surface from the first settings form: it carries no
 * definition of its own and chooses its knots when solved.  *out_id
 * receives its id, 0 on failure, and a failed creation uses no id.  In
 * order: 22 for a null settings or out_id; 22 for a tolerance below 3e-8,
 * an angle other than 0 outside [0.1, 30], a level and an angle set with
 * angle_enabled 0, or anything not finite; 13 for max_control_points
 * outside [9, 40000]; 22 when mode, level and quad_sided are all 0; 13 for
 * a set reserved byte of the weights, 18 for weights outside [0, 1] or not
 * summing to 1; 6 without a kernel; 15 when ids are used up; 1 when memory
 * runs out. */
VK_API int VK_create_vsurf_advanced(const VK_VSURF_SETTINGS_s* settings, int* out_id);

/* The same from the second settings form: 22 also when tolerance_min or
 * tolerance_max is below 3e-8, tolerance_min exceeds tolerance_max, or
 * tolerance_third is below 3e-8. */
VK_API int VK_create_vsurf_advanced2(const VK_VSURF_SETTINGS2_s* settings, int* out_id);

/* Gives an advanced or self-parameterising surface new settings and
 * weights; its constraints and forces stay and it must be solved again.
 * The settings are checked first, with the codes of
 * VK_create_vsurf_advanced (22 for a null record; 6 without a kernel, 15
 * when ids are used up), then 16 for an id that names no such surface.  A
 * refused reset changes nothing.  0. */
VK_API int VK_reset_vsurf_advanced(int surf_id, const VK_VSURF_SETTINGS_s* settings);

/* The same from the second settings form, with the codes of
 * VK_create_vsurf_advanced2. */
VK_API int VK_reset_vsurf_advanced2(int surf_id, const VK_VSURF_SETTINGS2_s* settings);

/* The outcome of an advanced surface's last solution: *exceeded is 1 when
 * the accepted surface still deviates beyond the positional tolerance, and
 * *value is then the largest deviation, else the tolerance.  Level 0
 * checks no tolerance: not exceeded, value the tolerance.  16 for an id
 * that names no advanced surface (also without a kernel); 13 for a null out
 * (nothing written); 20 unless solved. */
VK_API int VK_get_outcome_status(int surf_id, uint8_t* exceeded, double* value);

/* A quality estimate from 1 to 4 for an advanced surface's tolerances
 * against the size of its constraint set: a caller picks the solution
 * level from it.  16 for an id that names no advanced surface (also without
 * a kernel); 13 for a null out; 3 when the constraints have no extent. */
VK_API int VK_get_auto_enforce_tol_flavor(int surf_id, double* out);

/* Not offered: always 13. */
VK_API int VK_reset_pt_xyz(void);

/* Creates a variational curve of dimension 2 or 3 over the knot vector of
 * def (no control points: the kernel computes them), with the fairness
 * weights of weights (null for 0, 0.7, 0.3).  It is solved once at least two
 * point constraints are added (VK_add_pt_cst).  *out_id receives its id, 0
 * on failure, and nothing is created.  12 for any fault of the definition
 * (degree 2 ... 7, 3 ... 40000 control points and at least degree + 1,
 * knots finite and strictly ascending, multiplicities 1 ... degree + 1
 * summing to degree + count + 1, reserved bytes 0, dimension 2 or 3, not
 * rational, no control points), for a null def and for a null out_id; then
 * 13 for a set reserved byte of the weights, 18 for weights outside [0, 1]
 * or not summing to 1; 6 without a kernel; 15 when ids are used up; 1 when
 * memory runs out. */
VK_API int VK_create_vcurve(const VK_BCURVE_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                            int* out_id);

/* Describes the solved curve in *out: its knot vector and the solved
 * control points, with pointers into kernel-owned arrays valid until the
 * curve changes (a constraint added or removed, a new solve) or is freed.
 * 6, 16, 17 (a surface or anything else) from the lookup; 12 for a null
 * out; 20 unless solved. */
VK_API int VK_get_bcurve(int curve_id, VK_BCURVE_DATA_s* out);

/* ------------------------------------------------------------------------
 * Constraints and queries
 * ------------------------------------------------------------------------ */

/* Creates an empty point set on a surface, with room for the given numbers
 * of position points and of points with normals (it grows beyond them).
 * *out_id receives its id, 0 on failure.  6, 16, 17 (a variational curve);
 * 10 for a null out_id; 15; 10 for a negative capacity or a zero total; 1
 * when memory runs out or the total exceeds INT32_MAX.  A failed creation
 * uses no id. */
VK_API int VK_create_multi_pt_cst(int surf_id, int position_capacity,
                                  int position_normal_capacity, int* out_id);

/* Appends count points to a point set, all or nothing, and makes its
 * surface be solved again.  Count 0 appends nothing and answers 0.  6, 16,
 * 17 (not a point set); 10 for a null array, a negative count (before any
 * point is read), a (u, v) outside the knots, a weight outside [1e-4, 1] or
 * a parameter or target that is not finite; 1 when memory runs out or the
 * set would hold more than INT32_MAX points, the set then unchanged. */
VK_API int VK_add_pt_position_set_cst(int multi_id, int count, const VK_PT_POSITION_s* points);

/* Appends count points with normals, all or nothing: every point's position
 * part is checked first, then point by point 10 for a normal that is not
 * finite, 19 for one that is not of unit length and 10 for a normal weight
 * outside [1e-4, 1]; otherwise as VK_add_pt_position_set_cst. */
VK_API int VK_add_pt_position_normal_set_cst(int multi_id, int count,
                                             const VK_PT_POSITION_NORMAL_DATA_s* points);

/* Removes the first point whose target equals xyz within 1e-12 in every
 * coordinate (points with normals are searched first); the others keep
 * their order and the surface must be solved again.  10 when none matches
 * or xyz is null; 6, 16, 17. */
VK_API int VK_remove_pt_from_multi_pt_cst(int multi_id, const double xyz[3]);

/* Removes every point of a point set, keeping its room.  Emptying an empty
 * set leaves a solved surface solved.  0; 6, 16, 17. */
VK_API int VK_remove_all_from_multi_pt_cst(int multi_id);

/* Writes the numbers of position points and of points with normals.  10 for
 * a null out (nothing written); 6, 16, 17. */
VK_API int VK_get_num_of_pts_from_multi_pt_cst(int multi_id, int* positions,
                                               int* position_normals);

/* Writes one entry per point, position points first: the (u, v) it holds
 * now and its target.  The caller sizes out for the sum of both counts of
 * VK_get_num_of_pts_from_multi_pt_cst.  10 for a null out; 26 when the set
 * takes no part; 6, 16, 17. */
VK_API int VK_get_uvs_from_multi_pt_cst(int multi_id, VK_PT_UV_POSITION_s* out);

/* Adds a point constraint to a surface or a variational curve; the owner
 * must be solved again.  *out_id receives its id, 0 on failure.  6, 16, 17
 * from the lookup.
 * On a surface: 10 for a null record or out_id, a (u, v) outside the knots,
 * a missing or disabled term, a weight outside [1e-4, 1] or anything not
 * finite; 19 for a direction or normal that is not of unit length; 11 for
 * VK_CST_CURVATURE; 15 when ids are used up; 1.
 * On a variational curve the parameter t is the record's u (v and the
 * tolerance fields are not read) and only the terms of VK_CST_POSITION,
 * VK_CST_D1, VK_CST_D2 and VK_CST_D3 exist: a point and derivative vectors
 * along t (the first dimension target values; the uv directions are not
 * read).  Checks in order: 10 for a null record or out_id, or a t not
 * finite or outside the closed knot domain (no tolerance); for each of
 * those four bits present, 10 for a null term, 7 for a weight outside
 * [1e-4, 1.5], 10 for a disabled term or a target not finite; then 11 for
 * any direction, normal or curvature bit; 15 when ids are used up; 1.
 * Other bits are ignored. */
VK_API int VK_add_pt_cst(int owner_id, const VK_PT_CST_DATA_s* data, int* out_id);

/* Adds a curve constraint to a surface; the surface must be solved again.
 * *out_id receives its id, 0 on failure, and a failed add uses no id.  6,
 * 16, 17 (a variational curve) from the lookup; 7 for a null record or
 * out_id; then the record: 12 for a missing or malformed uv curve (knots,
 * dimension 2, finite control points; not read by self-parameterising
 * surfaces) or an interval shorter than 1e-12 or not finite, 7 for every
 * other fault (flags without VK_CST_POSITION or VK_CST_TANGENT, a mask bit
 * missing from the flags, a bad callback record, a term weight outside
 * [1e-4, 1], a source that does not fit the mask, a 3-D target curve that
 * is malformed, VK_CST_CURVATURE without VK_CST_NORMAL or from a curve);
 * 15 when ids are used up; 1 when memory runs out.  Nothing of the record
 * is kept: curves and callback contexts are copied, function pointers
 * stored. */
VK_API int VK_add_curve_cst(int surf_id, const VK_CURVE_CST_DATA_s* data, int* out_id);

/* Rebuilds a curve constraint from a new record, keeping its id; its
 * surface must be solved again.  16 for an id that names no curve
 * constraint (also without a kernel); 7 for a null record; the record's
 * codes as for VK_add_curve_cst; 1 when memory runs out.  On failure the
 * constraint is unchanged. */
VK_API int VK_modify_curve_cst(int cst_id, const VK_CURVE_CST_DATA_s* data);

/* Removes a constraint of a surface (point constraint, point set or curve
 * constraint) or a point constraint of a variational curve, deletes it and raises its
 * owner's state to be solved again.  16 for an id that names no such
 * constraint (also without a kernel). */
VK_API int VK_remove_constraint(int cst_id);

/* Describes the uv curve of a curve constraint in *out, with pointers
 * into kernel-owned arrays valid until the constraint changes or goes.  16
 * for an id that names no curve constraint (also without a kernel); 7 for a
 * null out; 26 when the constraint takes no part, or when its surface
 * places its curves itself and has not been solved. */
VK_API int VK_get_uv_bcurve_from_curve_cst(int cst_id, VK_BCURVE_DATA_s* out);

/* Writes the parameter interval (t0, t1) of a curve constraint, as last
 * set by add or modify, also when it takes no part.  16 for an id that
 * names no curve constraint (also without a kernel); 7 for a null out. */
VK_API int VK_get_interval_from_curve_cst(int cst_id, double out[2]);

/* Writes the (u, v) of a point constraint to out.  16 for an id that names
 * no point constraint (also without a kernel); 10 for a null out; 26 when
 * the constraint takes no part, or when its surface places its points
 * itself and has not been solved. */
VK_API int VK_get_uv_from_point_cst(int cst_id, double out[2]);

/* ------------------------------------------------------------------------
 * Forces
 * ------------------------------------------------------------------------ */

/* Adds an area pressure to a surface: a load pushing along a unit direction
 * over a uv rectangle (mode 0, in the caller's parameters) or over a
 * centred fraction of each side of the domain (any other mode).  *out_id
 * receives its id, written only on success.  In order: 6, 16, 17 (a
 * variational curve) from the lookup; 28 for a null record or out_id; 28
 * for a magnitude outside (0, 1]; 19 for a direction not of unit length
 * (also one not finite); 28 for a fraction outside (0, 1], or a rectangle
 * outside the knots or inverted; 6, 15; 1.  Nothing that is not finite
 * passes.  A rectangle of zero width is accepted and presses nothing.  An
 * advanced surface has no knots before its first solve: its rectangle is
 * then checked against the domain at the solve, which answers 28 when the
 * rectangle lies outside. */
VK_API int VK_add_area_pressure(int surf_id, const VK_AREA_PRESSURE_DATA_s* data, int* out_id);

/* Removes and deletes a force; its surface must be solved again.  16 for an
 * id that names no force (also without a kernel, and for a constraint's
 * id). */
VK_API int VK_remove_physical_force(int force_id);

/* ------------------------------------------------------------------------
 * Derivative calculators: need no kernel.  d is a unit parameter direction
 * (d0, d1); S_u, S_v, S_uu, ... are partial derivatives of a surface at one
 * point.  Outputs are written only on success; a null array answers 13.
 * ------------------------------------------------------------------------ */

/* out = d0 S_u + d1 S_v.  19 unless |length(d) - 1| < 1e-12; else 0. */
VK_API int VK_Calc_C1_dd(const double d[2], const double S_u[3],
                         const double S_v[3], double out[3]);

/* out = d0^2 S_uu + 2 d0 d1 S_uv + d1^2 S_vv.  19 when d is not unit. */
VK_API int VK_Calc_C2_dd(const double d[2], const double S_uu[3],
                         const double S_uv[3], const double S_vv[3],
                         double out[3]);

/* out = d0^3 S_uuu + 3 d0^2 d1 S_uuv + 3 d0 d1^2 S_uvv + d1^3 S_vvv.
 * 19 when d is not unit. */
VK_API int VK_Calc_C3_dd(const double d[2], const double S_uuu[3],
                         const double S_uuv[3], const double S_uvv[3],
                         const double S_vvv[3], double out[3]);

/* The curvature across a curve whose tangent is T = d0 S_u + d1 S_v:
 * normal_out = unit normal S_u x S_v, across_out = unit direction T x n in
 * the tangent plane, curvature_out = the normal curvature along across_out.
 * 14 when d is not unit, when S_u x S_v or T x n is shorter than 1e-12, or
 * when across_out has no parameter direction; else 0. */
VK_API int VK_Calc_perpendicular_curvature(
    const double d[2], const double S_u[3], const double S_v[3],
    const double S_uu[3], const double S_uv[3], const double S_vv[3],
    double normal_out[3], double* curvature_out, double across_out[3]);

/* The same from a 3-D tangent T.  14 when degenerate; else 0. */
VK_API int VK_Calc_perpendicular_curvature2(
    const double T[3], const double S_u[3], const double S_v[3],
    const double S_uu[3], const double S_uv[3], const double S_vv[3],
    double normal_out[3], double* curvature_out, double across_out[3]);

/* ------------------------------------------------------------------------
 * Byte layout of the records, checked at compile time.
 * ------------------------------------------------------------------------ */
#ifdef __cplusplus
#define VK_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define VK_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif
#define VK_CHECK_FIELD(rec, field, off) \
  VK_LAYOUT_CHECK(offsetof(rec, field) == (off), #rec "." #field)
#define VK_CHECK_SIZE(rec, size) VK_LAYOUT_CHECK(sizeof(rec) == (size), #rec)

VK_CHECK_SIZE(VK_BCURVE_DATA_s, 48);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, degree, 0);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, count, 4);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, distinct_count, 8);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, knots, 16);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, multiplicities, 24);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, reserved, 32);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, rational, 34);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, dimension, 36);
VK_CHECK_FIELD(VK_BCURVE_DATA_s, control_points, 40);

VK_CHECK_SIZE(VK_BSURF_DATA_s, 80);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_degree, 0);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_count, 4);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_distinct_count, 8);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_knots, 16);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_multiplicities, 24);
VK_CHECK_FIELD(VK_BSURF_DATA_s, u_reserved, 32);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_degree, 36);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_count, 40);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_distinct_count, 44);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_knots, 48);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_multiplicities, 56);
VK_CHECK_FIELD(VK_BSURF_DATA_s, v_reserved, 64);
VK_CHECK_FIELD(VK_BSURF_DATA_s, rational, 66);
VK_CHECK_FIELD(VK_BSURF_DATA_s, dimension, 68);
VK_CHECK_FIELD(VK_BSURF_DATA_s, control_points, 72);

VK_CHECK_SIZE(VK_ENERGY_WEIGHTS_s, 32);
VK_CHECK_FIELD(VK_ENERGY_WEIGHTS_s, first, 0);
VK_CHECK_FIELD(VK_ENERGY_WEIGHTS_s, second, 8);
VK_CHECK_FIELD(VK_ENERGY_WEIGHTS_s, third, 16);
VK_CHECK_FIELD(VK_ENERGY_WEIGHTS_s, reserved, 24);

VK_CHECK_SIZE(VK_VSURF_SETTINGS_s, 64);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, weights, 0);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, max_control_points, 8);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, quad_sided, 12);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, mode, 16);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, level, 20);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, angle_enabled, 24);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, keep_refined, 28);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, strict, 32);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, boundary_loop, 36);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, projection_fallback, 40);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, uv_flow, 44);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, tolerance, 48);
VK_CHECK_FIELD(VK_VSURF_SETTINGS_s, angle, 56);

VK_CHECK_SIZE(VK_VSURF_SETTINGS2_s, 80);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, weights, 0);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, max_control_points, 8);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, quad_sided, 12);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, mode, 16);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, level, 20);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, angle_enabled, 24);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, keep_refined, 28);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, strict, 32);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, boundary_loop, 36);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, projection_fallback, 40);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, uv_flow, 44);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, tolerance_min, 48);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, tolerance_max, 56);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, angle, 64);
VK_CHECK_FIELD(VK_VSURF_SETTINGS2_s, tolerance_third, 72);

VK_CHECK_SIZE(VK_CST_TERM_s, 56);
VK_CHECK_FIELD(VK_CST_TERM_s, weight, 0);
VK_CHECK_FIELD(VK_CST_TERM_s, uv_direction, 8);
VK_CHECK_FIELD(VK_CST_TERM_s, enabled, 24);
VK_CHECK_FIELD(VK_CST_TERM_s, target, 32);

VK_CHECK_SIZE(VK_PT_CST_DATA_s, 96);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, u, 0);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, v, 8);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, flags, 16);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, tolerance_class, 20);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, interior, 24);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, position, 32);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d1, 40);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d1_direction, 48);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, normal, 56);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d2, 64);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d2_direction, 72);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d3, 80);
VK_CHECK_FIELD(VK_PT_CST_DATA_s, d3_direction, 88);

VK_CHECK_SIZE(VK_PT_POSITION_s, 56);
VK_CHECK_FIELD(VK_PT_POSITION_s, weight, 0);
VK_CHECK_FIELD(VK_PT_POSITION_s, u, 8);
VK_CHECK_FIELD(VK_PT_POSITION_s, v, 16);
VK_CHECK_FIELD(VK_PT_POSITION_s, x, 24);
VK_CHECK_FIELD(VK_PT_POSITION_s, y, 32);
VK_CHECK_FIELD(VK_PT_POSITION_s, z, 40);
VK_CHECK_FIELD(VK_PT_POSITION_s, tolerance_class, 48);
VK_CHECK_FIELD(VK_PT_POSITION_s, interior, 52);

VK_CHECK_SIZE(VK_PT_POSITION_NORMAL_DATA_s, 88);
VK_CHECK_FIELD(VK_PT_POSITION_NORMAL_DATA_s, position, 0);
VK_CHECK_FIELD(VK_PT_POSITION_NORMAL_DATA_s, normal_weight, 56);
VK_CHECK_FIELD(VK_PT_POSITION_NORMAL_DATA_s, normal, 64);

VK_CHECK_SIZE(VK_PT_UV_POSITION_s, 40);
VK_CHECK_FIELD(VK_PT_UV_POSITION_s, u, 0);
VK_CHECK_FIELD(VK_PT_UV_POSITION_s, v, 8);
VK_CHECK_FIELD(VK_PT_UV_POSITION_s, x, 16);
VK_CHECK_FIELD(VK_PT_UV_POSITION_s, y, 24);
VK_CHECK_FIELD(VK_PT_UV_POSITION_s, z, 32);

VK_CHECK_SIZE(VK_EXTERNAL_EVAL_s, 32);
VK_CHECK_FIELD(VK_EXTERNAL_EVAL_s, n, 0);
VK_CHECK_FIELD(VK_EXTERNAL_EVAL_s, ctx_ints, 8);
VK_CHECK_FIELD(VK_EXTERNAL_EVAL_s, ctx_bytes, 16);
VK_CHECK_FIELD(VK_EXTERNAL_EVAL_s, fn, 24);

VK_CHECK_SIZE(VK_CURVE_CST_TERM_s, 32);
VK_CHECK_FIELD(VK_CURVE_CST_TERM_s, weight, 0);
VK_CHECK_FIELD(VK_CURVE_CST_TERM_s, source, 8);
VK_CHECK_FIELD(VK_CURVE_CST_TERM_s, curve, 16);
VK_CHECK_FIELD(VK_CURVE_CST_TERM_s, eval, 24);

VK_CHECK_SIZE(VK_CURVE_CST_DATA_s, 136);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, uv_curve, 0);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, t0, 8);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, t1, 16);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, flags, 24);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, tol_class, 28);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, interior, 32);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, reserved1, 36);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, closest_param, 40);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, global_mask, 48);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, reserved2, 52);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, global_eval, 56);
VK_CHECK_FIELD(VK_CURVE_CST_DATA_s, terms, 64);

VK_CHECK_SIZE(VK_AREA_PRESSURE_DATA_s, 80);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, magnitude, 0);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, direction, 8);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, mode, 32);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, u_min, 40);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, v_min, 48);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, u_max, 56);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, v_max, 64);
VK_CHECK_FIELD(VK_AREA_PRESSURE_DATA_s, fraction, 72);

VK_CHECK_SIZE(VK_BOUNDARY_PIECE_s, 40);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, cst_id, 0);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, along, 4);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, u_start, 8);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, v_start, 16);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, u_end, 24);
VK_CHECK_FIELD(VK_BOUNDARY_PIECE_s, v_end, 32);

#undef VK_CHECK_FIELD
#undef VK_CHECK_SIZE
#undef VK_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_KERNEL_H */
