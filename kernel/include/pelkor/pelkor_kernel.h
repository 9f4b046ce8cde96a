/*
 * PelkorKernel: variational B-spline surfaces and curves that meet a
 * designer's curves and points while staying fair.
 *
 * This is the whole public interface of the shared library: plain records
 * and C functions, each documented where it is declared.  It can be
 * included from C and C++.
 *
 * Conventions of every function below
 * ------------------------------------
 * Ids.  Ids cross the interface as int: the bits of an unsigned 32-bit id.
 *   0 never names an object; ids count up from 1 and are not reused while
 *   the kernel runs (a new start begins at 1 again).
 *
 * Status.  Every function but VK_free_vsurf and VK_free_v_object returns a
 *   status code (VK_STATUS_*), VK_STATUS_OK on success.  Checks run in the
 *   order each function lists and the first failure ends the call; a call
 *   that fails changes nothing unless its paragraph says otherwise.
 *
 * Lookup.  A function that takes an id looks it up first unless its
 *   paragraph says otherwise.  The full lookup answers
 *   VK_STATUS_NOT_INITIALIZED without a kernel, VK_STATUS_UNKNOWN_ID for an
 *   id that names nothing and VK_STATUS_WRONG_KIND for an object of another
 *   kind: "the lookup codes" below.  Some functions fold all three into
 *   VK_STATUS_UNKNOWN_ID, also without a kernel: VK_get_outcome_status,
 *   VK_get_auto_enforce_tol_flavor, VK_reset_vsurf_advanced(2) (after its
 *   settings check, which answers VK_STATUS_NOT_INITIALIZED),
 *   VK_get_warning_message, VK_check_quad_sided_possibility,
 *   VK_check_open_boundary_difference, VK_get_outer_boundary_loop,
 *   VK_modify_curve_cst, VK_remove_constraint, the getters of curve and
 *   point constraints and VK_remove_physical_force.
 *
 * Records.  Records passed in are read during the call only: what the
 *   kernel keeps it copies (a curve constraint also keeps the caller's
 *   function pointers).  Records passed out point into kernel-owned arrays
 *   that stay valid until the object they describe changes or is freed.
 *
 * Out-ids.  Every creating function writes 0 to a non-null *out_id before
 *   any check, so *out_id reads 0 after every failure, and writes the new
 *   id only on success: VK_create_vsurf, VK_create_vsurf_advanced,
 *   VK_create_vsurf_advanced2, VK_create_vsurf_without_init_para(2),
 *   VK_create_vcurve, VK_create_multi_pt_cst,
 *   VK_add_pt_cst and VK_add_curve_cst.  The one exception is
 *   VK_add_area_pressure, which leaves *out_id untouched on failure.  A
 *   failed creation draws no id: the next success gets the id it would
 *   have had.
 *
 * Null pointers.  No function writes through a null pointer or reads one.
 *   A null energy-weights record is no fault: it means (0, 0.7, 0.3); a
 *   null closest_param of a curve constraint means none.  Every other null
 *   pointer is refused with the code below, at the point of the check order
 *   shown: "first" before anything else, also without a kernel; "lookup"
 *   right after the lookup codes; "count" after the lookup codes and the
 *   count's own check; "record" where the record's check reaches that
 *   field.  Nothing is written then, except the 0 of the out-id rule.
 *
 *   function                            null argument       when       answer
 *   VK_get_version                      out                 first      VK_STATUS_BAD_SIZE
 *   VK_create_vsurf                     def or out_id       first      VK_STATUS_BAD_BSPLINE
 *   VK_reset_bsurf                      def                 first      VK_STATUS_BAD_BSPLINE
 *   VK_get_bsurf                        out                 lookup     VK_STATUS_BAD_BSPLINE
 *   VK_create_vsurf_advanced(2)         settings or out_id  first      VK_STATUS_BAD_SETTINGS
 *   VK_reset_vsurf_advanced(2)          settings            first      VK_STATUS_BAD_SETTINGS
 *   VK_get_outcome_status               exceeded or value   lookup     VK_STATUS_BAD_SIZE
 *   VK_get_auto_enforce_tol_flavor      out                 lookup     VK_STATUS_BAD_SIZE
 *   VK_create_vsurf_without_init_para(2) settings or out_id first     VK_STATUS_BAD_SETTINGS
 *   VK_get_warning_message              out_bits            lookup     VK_STATUS_BAD_SIZE
 *   VK_check_open_boundary_difference   out                 lookup     VK_STATUS_BAD_SIZE
 *   VK_get_outer_boundary_loop          out_count or        lookup     VK_STATUS_BAD_SIZE
 *                                       out_pieces
 *   VK_create_vcurve                    out_id or def       first      VK_STATUS_BAD_BSPLINE
 *   VK_get_bcurve                       out                 lookup     VK_STATUS_BAD_BSPLINE
 *   VK_create_multi_pt_cst              out_id              lookup     VK_STATUS_BAD_CST_DATA
 *   VK_add_pt_position_set_cst          points, count > 0   count      VK_STATUS_BAD_CST_DATA
 *   VK_add_pt_position_normal_set_cst   points, count > 0   count      VK_STATUS_BAD_CST_DATA
 *   VK_remove_pt_from_multi_pt_cst      xyz                 lookup     VK_STATUS_BAD_CST_DATA
 *   VK_get_num_of_pts_from_multi_pt_cst either out          lookup     VK_STATUS_BAD_CST_DATA
 *   VK_get_uvs_from_multi_pt_cst        out                 lookup     VK_STATUS_BAD_CST_DATA
 *   VK_add_pt_cst                       data or out_id      lookup     VK_STATUS_BAD_CST_DATA
 *                                       term of a set bit   record     VK_STATUS_BAD_CST_DATA
 *   VK_add_curve_cst                    data or out_id      lookup     VK_STATUS_BAD_CST_PARAMETER
 *   VK_modify_curve_cst                 data                lookup     VK_STATUS_BAD_CST_PARAMETER
 *     (both, inside the record)         uv_curve or one of
 *                                       its arrays          record     VK_STATUS_BAD_BSPLINE
 *                                       term of a set bit,
 *                                       callback record,
 *                                       its arrays or fn,
 *                                       target curve or
 *                                       its arrays          record     VK_STATUS_BAD_CST_PARAMETER
 *   VK_get_uv_bcurve_from_curve_cst     out                 lookup     VK_STATUS_BAD_CST_PARAMETER
 *   VK_get_interval_from_curve_cst      out                 lookup     VK_STATUS_BAD_CST_PARAMETER
 *   VK_get_uv_from_point_cst            out                 lookup     VK_STATUS_BAD_CST_DATA
 *   VK_add_area_pressure                data or out_id      lookup     VK_STATUS_BAD_FORCE
 *   VK_Calc_* (all five)                any array           first      VK_STATUS_BAD_SIZE
 *
 *   A null array with a count of 0 is no fault: VK_add_pt_position_set_cst
 *   and VK_add_pt_position_normal_set_cst then answer VK_STATUS_OK.
 *
 * Memory.  When memory runs out inside a call, the call answers
 *   VK_STATUS_NO_MEMORY; no std::bad_alloc leaves the library.  What the
 *   call was building is destroyed and draws no id.  The one exception is
 *   the OpenMP runtime under the sparse solver, which ends the process
 *   when an allocation of its own fails.  A solve cut short this way
 *   leaves a plain surface or a variational curve failed, as any failed
 *   solve does.
 *
 * Callbacks.  The functions a curve constraint calls back (its evaluation
 *   and closest-parameter callbacks) must not call this interface: they run
 *   in the middle of a kernel operation.  A call made from one anyway that
 *   would create, edit, free, solve or stop anything (every creating,
 *   adding, resetting, modifying and removing function, VK_free_vsurf,
 *   VK_free_v_object, VK_generate_solution, VK_check_open_boundary_difference,
 *   VK_get_outer_boundary_loop and VK_terminate_kernel) answers
 *   VK_STATUS_NOT_AVAILABLE before anything else, out-id rule aside, and
 *   changes nothing; the two freeing functions then do nothing.  The
 *   others (the getters, VK_get_version, VK_check_quad_sided_possibility
 *   and the calculators) answer as usual.
 *
 * Threads.  One caller at a time: every call must return before the next
 *   one starts, from whichever thread.  The kernel takes no locks and keeps
 *   process-wide state (the id map, quadrature tables, scratch buffers)
 *   shared by all objects, so two threads calling at once corrupt memory
 *   even when each works on its own surface.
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
 * Status codes: one table for the whole kernel.  23 is not a code.
 * ------------------------------------------------------------------------ */
/* Success. */
#define VK_STATUS_OK 0
/* An allocation failed, or a count would pass INT32_MAX; nothing changed. */
#define VK_STATUS_NO_MEMORY 1
/* Internal to curve evaluation; the functions answer VK_STATUS_BAD_CST_PARAMETER instead. */
#define VK_STATUS_OUT_OF_DOMAIN 2
/* No solution: too few constraints, a singular or non-finite system, or targets of no size. */
#define VK_STATUS_SOLVE_FAILED 3
/* The start's check of the sparse solver failed. */
#define VK_STATUS_INIT_FAILED 4
/* The kernel is started already. */
#define VK_STATUS_ALREADY_INITIALIZED 5
/* The kernel is not started. */
#define VK_STATUS_NOT_INITIALIZED 6
/* A faulty curve-constraint record, or a constraint parameter that a solve cannot use. */
#define VK_STATUS_BAD_CST_PARAMETER 7
/* Internal: a uv curve without direction; the functions answer VK_STATUS_BAD_CST_PARAMETER. */
#define VK_STATUS_ZERO_TANGENT 8
/* A caller's callback answered 0, a value that is not finite, or too short a direction. */
#define VK_STATUS_EVAL_FAILED 9
/* A faulty point-constraint or point-set record, count or pointer. */
#define VK_STATUS_BAD_CST_DATA 10
/* A condition the owner cannot impose (curvature at a point, directions on a curve). */
#define VK_STATUS_NOT_APPLICABLE 11
/* A faulty or missing B-spline definition, or no usable domain for an advanced solve. */
#define VK_STATUS_BAD_BSPLINE 12
/* A size out of range, a set reserved byte, or a null pointer where the table says so. */
#define VK_STATUS_BAD_SIZE 13
/* Geometry without a normal or a direction across (calculators, normal conditions). */
#define VK_STATUS_DEGENERATE 14
/* The 32-bit id counter is used up. */
#define VK_STATUS_ID_EXHAUSTED 15
/* The id names no object of a kind the function accepts. */
#define VK_STATUS_UNKNOWN_ID 16
/* The id names an object of another kind. */
#define VK_STATUS_WRONG_KIND 17
/* Energy weights outside [0, 1] or not summing to 1 within 1e-12. */
#define VK_STATUS_BAD_ENERGY_WEIGHTS 18
/* A direction or normal is not of unit length within 1e-12. */
#define VK_STATUS_NOT_UNIT 19
/* The object is not solved: there is no result to read. */
#define VK_STATUS_NO_SOLUTION 20
/* An advanced solution found a sample outside the knots. */
#define VK_STATUS_OUTSIDE_KNOTS 21
/* A faulty settings record, or settings that do not fit the constraints. */
#define VK_STATUS_BAD_SETTINGS 22
/* A self-parameterising surface's constraints give too few points to mesh. */
#define VK_STATUS_TOO_FEW_POINTS 24
/* An advanced solve could not fit its knots or find a closest point. */
#define VK_STATUS_GEOMETRY_FAILED 25
/* No result to give: the constraint takes no part, or no parameter domain to measure;
 * also a call from inside a callback that would change the kernel. */
#define VK_STATUS_NOT_AVAILABLE 26
/* An advanced surface stopped short of its tolerances. */
#define VK_STATUS_NOT_CONVERGED 27
/* A faulty area-pressure record or pointer. */
#define VK_STATUS_BAD_FORCE 28
/* A self-parameterising surface's boundary curves form several loops, one of them closed. */
#define VK_STATUS_BOUNDARY_LOOP 29
/* An advanced surface cannot enforce its normal conditions. */
#define VK_STATUS_INCONSISTENT 30
/* A self-parameterising surface's constraints cannot be laid out four-sided. */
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

/* Warning bits of a self-parameterising surface (VK_get_warning_message). */
#define VK_WARNING_POSITION 1
#define VK_WARNING_TANGENT 2

/* ------------------------------------------------------------------------
 * Records.  Every record has natural alignment and the little-endian byte
 * layout checked at the end of this header.
 * ------------------------------------------------------------------------ */

/* A B-spline curve: one knot block, then the control points.
 * Knots are given as finite, strictly ascending distinct values with
 * multiplicities 1 ... degree + 1 summing to degree + count + 1; the
 * reserved bytes must be 0.  A distinct count above degree + count + 1 is
 * refused before any knot or multiplicity is read.  Input records of variational curves carry no
 * control points; uv curves and target curves of curve constraints carry
 * them, all finite.  Filled by the kernel on output. */
typedef struct VK_BCURVE_DATA_s {
  int32_t degree;
  int32_t count;          /* number of control points */
  int32_t distinct_count; /* number of distinct knots */
  const double* knots;    /* distinct knots, ascending */
  const int32_t* multiplicities;
  uint8_t reserved[2];    /* must be 0 */
  uint8_t rational;       /* 0: the kernel's B-splines are non-rational.  A
                           * variational curve's must be 0; on a curve
                           * constraint's curves it is never read, and
                           * VK_get_uv_bcurve_from_curve_cst returns it
                           * as given */
  int32_t dimension;      /* 2 or 3 */
  const double* control_points; /* dimension x count values interleaved, or null */
} VK_BCURVE_DATA_s;

/* A tensor-product B-spline surface of dimension 3.  The control net has
 * u_count x v_count points, the v index running fastest.  Knot blocks as
 * for VK_BCURVE_DATA_s.  Null control points on input; on output the
 * solved net. */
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

/* Settings of advanced surfaces, first form.  The fields marked "kind 3"
 * belong to the self-parameterising surface; an advanced surface of kind 1
 * reads quad_sided only in the check that mode, level and quad_sided are
 * not all 0, and never reads the other three.  Kind 3 makes no range
 * check on them. */
typedef struct VK_VSURF_SETTINGS_s {
  const VK_ENERGY_WEIGHTS_s* weights; /* null for (0, 0.7, 0.3) */
  int32_t max_control_points;  /* 9 ... 40000: budget of control points */
  int32_t quad_sided;          /* kind 3: nonzero lays the set out four-sided (mode 0) */
  int32_t mode;                /* 0 none, 1 ... 5 preset schedule */
  int32_t level;               /* 0 one final solve; 1 ... 5 staged refinement */
  int32_t angle_enabled;       /* nonzero when level and angle are both set */
  int32_t keep_refined;        /* keep the knots of the scheduled passes */
  int32_t strict;              /* stop also on passes without progress */
  int32_t boundary_loop;       /* kind 3: build the outer boundary loop */
  int32_t projection_fallback; /* kind 3: a failed flattening falls back to the plane projection */
  int32_t uv_flow;             /* kind 3: 0 natural, 1 normal to the curve, 2 along the next curve */
  double tolerance;            /* positional tolerance, >= 3e-8 */
  double angle;                /* degrees: 0 (none) or 0.1 ... 30 */
} VK_VSURF_SETTINGS_s;

/* Settings, second form: per-class positional tolerances.  The other
 * fields as in the first form. */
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
  double tolerance_third; /* >= 3e-8; checked and stored, never used */
} VK_VSURF_SETTINGS2_s;

/* One weighted term of a point constraint. */
typedef struct VK_CST_TERM_s {
  double weight;          /* 1e-4 ... 1; 1e-4 ... 1.5 on a variational curve */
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
  int32_t tolerance_class; /* 0 ... 3; read by advanced surfaces only */
  int32_t interior;        /* kind 3: 0 boundary, 1 interior, else refused; others ignore it */
  const VK_CST_TERM_s* position;     /* VK_CST_POSITION */
  const VK_CST_TERM_s* d1;           /* VK_CST_D1 */
  const VK_CST_TERM_s* d1_direction; /* VK_CST_D1_DIRECTION */
  const VK_CST_TERM_s* normal;       /* VK_CST_NORMAL */
  const VK_CST_TERM_s* d2;           /* VK_CST_D2 */
  const VK_CST_TERM_s* d2_direction; /* VK_CST_D2_DIRECTION */
  const VK_CST_TERM_s* d3;           /* VK_CST_D3 */
  const VK_CST_TERM_s* d3_direction; /* VK_CST_D3_DIRECTION */
} VK_PT_CST_DATA_s;

/* One point of a point set.  A plain surface reads the weight, an
 * advanced surface the tolerance class instead. */
typedef struct VK_PT_POSITION_s {
  double weight; /* 1e-4 ... 1; plain surfaces */
  double u;
  double v;
  double x, y, z;          /* target point */
  int32_t tolerance_class; /* 0 ... 3; advanced surfaces */
  int32_t interior;        /* kind 3: 0 boundary, 1 interior, else refused; others ignore it */
} VK_PT_POSITION_s;

/* One point of a point set that also prescribes the surface normal. */
typedef struct VK_PT_POSITION_NORMAL_DATA_s {
  VK_PT_POSITION_s position;
  double normal_weight; /* 1e-4 ... 1; read by plain surfaces only */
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
 * success.  A failure, or an out[0] that is not finite, is no error: the
 * sample keeps its own parameter.  Context as for VK_EXTERNAL_EVAL_FN. */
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
  int32_t tol_class; /* tolerance class 0 ... 3; read by advanced surfaces only */
  int32_t interior;  /* kind 3: 1 interior, 0 boundary curve */
  int32_t reserved1; /* not read */
  VK_CLOSEST_PARAM_FN closest_param; /* or null; used by advanced surfaces */
  int32_t global_mask; /* flag bits whose targets come from global_eval */
  int32_t reserved2; /* not read */
  const VK_EXTERNAL_EVAL_s* global_eval; /* read when global_mask is nonzero */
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

/* One piece of the outer boundary loop of a self-parameterising surface
 * (VK_get_outer_boundary_loop), 40 bytes.  A curve piece names a boundary
 * curve constraint and carries no uv: its image is the constraint's uv
 * curve (VK_get_uv_bcurve_from_curve_cst), run from t0 to t1 when along
 * is 1, else back.  A gap piece (cst_id 0, along 1) is the straight uv
 * segment from its start to its end. */
typedef struct VK_BOUNDARY_PIECE_s {
  int32_t cst_id; /* curve constraint, or 0 for a straight gap piece */
  int32_t along;  /* 1 along the constraint's parameter, 0 against */
  double u_start, v_start, u_end, v_end; /* gap pieces only */
} VK_BOUNDARY_PIECE_s;


/* ------------------------------------------------------------------------
 * Kernel start and stop
 * ------------------------------------------------------------------------ */

/* Starts the kernel: checks the sparse solver once, builds the quadrature
 * cache and creates the kernel object; ids start at 1.  In order:
 * VK_STATUS_ALREADY_INITIALIZED when started; VK_STATUS_INIT_FAILED when
 * the solver check fails; VK_STATUS_NO_MEMORY when the quadrature cache or
 * the kernel object cannot be allocated; else VK_STATUS_OK. */
VK_API int VK_initialize_kernel(void);

/* Stops the kernel: frees every surface and curve still alive with their
 * constraints and forces, the kernel object, the quadrature cache and every
 * process-wide buffer.  Works whether or not the kernel is started; always
 * VK_STATUS_OK. */
VK_API int VK_terminate_kernel(void);

/* Writes the kernel's version number (2019393) to *out.  Needs no kernel.
 * VK_STATUS_BAD_SIZE for a null out; else VK_STATUS_OK. */
VK_API int VK_get_version(int* out);

/* ------------------------------------------------------------------------
 * Surfaces and curves: creation, solution and results
 * ------------------------------------------------------------------------ */

/* Creates a plain variational surface over the knot vectors of def (no
 * control points: the kernel computes them), with the fairness weights of
 * weights (null for 0, 0.7, 0.3); both records are copied.  *out_id
 * receives its id (out-id rule).  In order: VK_STATUS_BAD_BSPLINE for a
 * null def or out_id, or any fault of the definition (each knot block as
 * for VK_BCURVE_DATA_s, reserved bytes 0, not rational, dimension 3, no
 * control points, degrees 2 ... 7, at least degree + 1 control points per
 * direction and 9 ... 40000 in all); VK_STATUS_BAD_SIZE for a set reserved
 * byte of the weights; VK_STATUS_BAD_ENERGY_WEIGHTS; then
 * VK_STATUS_NOT_INITIALIZED without a kernel; VK_STATUS_ID_EXHAUSTED;
 * VK_STATUS_NO_MEMORY. */
VK_API int VK_create_vsurf(const VK_BSURF_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                           int* out_id);

/* Replaces the definition of a plain surface; its constraints and forces
 * stay and it must be solved again.  The definition is checked before the
 * id: VK_STATUS_BAD_BSPLINE for a null or faulty def (as for
 * VK_create_vsurf); then the lookup codes (VK_STATUS_WRONG_KIND also for an
 * advanced surface); VK_STATUS_NO_MEMORY, the surface then unchanged.  A
 * point constraint the new knots leave outside answers
 * VK_STATUS_BAD_CST_PARAMETER at the next solve. */
VK_API int VK_reset_bsurf(int surf_id, const VK_BSURF_DATA_s* def);

/* Frees a surface or variational curve with its constraints and forces.
 * Any other id, and any id without a kernel, is ignored. */
VK_API void VK_free_vsurf(int id);

/* The same as VK_free_vsurf. */
VK_API void VK_free_v_object(int id);

/* Solves a surface or variational curve.  The lookup codes first
 * (VK_STATUS_WRONG_KIND for a constraint or force).
 *
 * A plain surface or a variational curve: VK_STATUS_OK at once when solved
 * and unchanged since; VK_STATUS_SOLVE_FAILED when the last solution failed
 * and nothing changed since, or with too few constraints (a curve needs two
 * point constraints; a surface a curve constraint, or three constraints,
 * or three points in all).  Then a surface measures its constraints:
 * VK_STATUS_NOT_AVAILABLE when they span no area of the parameter plane or
 * their 3-D positions coincide, VK_STATUS_SOLVE_FAILED when their targets
 * have no size, and the constraints' own errors (VK_STATUS_BAD_CST_PARAMETER
 * for an interval outside its uv curve, VK_STATUS_EVAL_FAILED from a
 * callback).  A surface's curves and point sets with normals then build
 * their tangency and curvature conditions on a coarse solve; when that
 * fails, a callback's failure included, the surface solves with the
 * normals coupled into its system instead, without the curvature.  Last
 * the solve: VK_STATUS_BAD_CST_PARAMETER for a point outside the knots;
 * VK_STATUS_SOLVE_FAILED when the system cannot be factorised or solves to
 * values that are not finite; VK_STATUS_NO_MEMORY.
 * A failed solve leaves the surface or curve failed, so later calls answer
 * VK_STATUS_SOLVE_FAILED until it changes.
 *
 * An advanced surface solves afresh on every call, choosing and refining
 * its own knots.  In order: VK_STATUS_SOLVE_FAILED with too few
 * constraints; VK_STATUS_BAD_SETTINGS when a constraint of tolerance class
 * 1 is present without one of class 0 or with tolerance_min not below
 * tolerance_max (always so with the first settings form), or when the mode
 * is outside 0 ... 5; the measuring codes above; then the errors of its
 * steps, among them VK_STATUS_BAD_BSPLINE or VK_STATUS_GEOMETRY_FAILED when
 * the constraints' parameters give no usable domain,
 * VK_STATUS_OUTSIDE_KNOTS, VK_STATUS_DEGENERATE and VK_STATUS_INCONSISTENT
 * when its normal conditions cannot be enforced, VK_STATUS_ID_EXHAUSTED
 * when the ids are used up and it needs one for the point set it keeps
 * its temporary points in; and
 * VK_STATUS_NOT_CONVERGED when it stops short of its tolerances, either
 * with nothing left to refine at its largest weights or past
 * max_control_points (it must then be solved again), or after nine
 * refinement passes (failed).  After a solution that reached its solves,
 * the knots, and the parameters the constraint getters report, are in the
 * solution's stretched parameter domain, except with mode 0 and a level of
 * 1 or more, where the stretch is undone.
 *
 * A self-parameterising surface (kind 3) clears its warnings, puts back
 * what its last solution set aside, and solves afresh on every call: its
 * initial parameterisation, then the advanced surface's solution.  In
 * order: VK_STATUS_SOLVE_FAILED with too few constraints;
 * VK_STATUS_BAD_SETTINGS for tolerance classes that do not fit; then the
 * parameterisation's codes: VK_STATUS_SOLVE_FAILED when the targets have
 * no size or lie on one line, the constraints' own errors while they are
 * sampled, VK_STATUS_BOUNDARY_LOOP when the boundary curves form several
 * loops and one of them is closed, VK_STATUS_INCONSISTENT when the normals
 * of linked curves disagree at a junction, VK_STATUS_GEOMETRY_FAILED when
 * the constraints span no area of the plane, VK_STATUS_NOT_FOUR_SIDED when
 * a quad-sided set cannot be mapped, VK_STATUS_NO_MEMORY;
 * VK_STATUS_SOLVE_FAILED when too few constraints could be placed; then
 * the advanced surface's codes from the measuring on.  Every answer but
 * VK_STATUS_OK, VK_STATUS_NOT_CONVERGED included, leaves the surface
 * failed; the mode is the settings' again after every call. */
VK_API int VK_generate_solution(int id);

/* Describes the solved surface in *out, with pointers into kernel-owned
 * arrays valid until the surface changes or is freed.  In order: the
 * lookup codes (VK_STATUS_WRONG_KIND for a variational curve);
 * VK_STATUS_BAD_BSPLINE for a null out; VK_STATUS_NO_SOLUTION unless
 * solved. */
VK_API int VK_get_bsurf(int surf_id, VK_BSURF_DATA_s* out);

/* Creates an advanced surface from the first settings form: it carries no
 * definition of its own and chooses its knots when solved.  The record and
 * its weights are copied.  *out_id receives its id (out-id rule).  In
 * order: VK_STATUS_BAD_SETTINGS for a null settings or out_id, for a
 * tolerance below 3e-8 or not finite, for an angle other than 0 outside
 * [0.1, 30] (NaN included), and for a nonzero level and angle with
 * angle_enabled 0; VK_STATUS_BAD_SIZE for max_control_points outside
 * [9, 40000]; VK_STATUS_BAD_SETTINGS when mode, level and quad_sided are
 * all 0; VK_STATUS_BAD_SIZE for a set reserved byte of the weights;
 * VK_STATUS_BAD_ENERGY_WEIGHTS; then VK_STATUS_NOT_INITIALIZED without a
 * kernel; VK_STATUS_ID_EXHAUSTED; VK_STATUS_NO_MEMORY.  The mode is
 * checked only when the surface is solved. */
VK_API int VK_create_vsurf_advanced(const VK_VSURF_SETTINGS_s* settings, int* out_id);

/* The same from the second settings form: in place of the tolerance check,
 * VK_STATUS_BAD_SETTINGS when tolerance_min or tolerance_max is below 3e-8
 * or not finite, or tolerance_min exceeds tolerance_max; after the angle
 * check, VK_STATUS_BAD_SETTINGS when tolerance_third is below 3e-8 or not
 * finite. */
VK_API int VK_create_vsurf_advanced2(const VK_VSURF_SETTINGS2_s* settings, int* out_id);

/* Gives an advanced surface new settings and weights; its constraints and
 * forces stay, its curve constraints sample afresh, and it must be solved
 * again.  The settings are checked first, with the codes and order of
 * VK_create_vsurf_advanced (VK_STATUS_BAD_SETTINGS for a null settings,
 * VK_STATUS_NOT_INITIALIZED without a kernel, VK_STATUS_ID_EXHAUSTED when
 * ids are used up although a reset draws none); then VK_STATUS_UNKNOWN_ID
 * for an id that names no advanced surface (kind 1 or 3).  A
 * self-parameterising surface first puts back what its last solution set
 * aside, then adjusts the mode as VK_create_vsurf_without_init_para does
 * and clears its warnings.  A refused reset changes nothing; else
 * VK_STATUS_OK. */
VK_API int VK_reset_vsurf_advanced(int surf_id, const VK_VSURF_SETTINGS_s* settings);

/* The same from the second settings form, with the codes of
 * VK_create_vsurf_advanced2. */
VK_API int VK_reset_vsurf_advanced2(int surf_id, const VK_VSURF_SETTINGS2_s* settings);

/* The outcome of an advanced surface's last solution: *exceeded is 1 when
 * the accepted surface still deviates beyond the positional tolerance
 * (tolerance, or tolerance_min of the second form), and *value is then the
 * largest deviation, else the tolerance.  Level 0 checks no tolerance: not
 * exceeded, value the tolerance.  In order: VK_STATUS_UNKNOWN_ID for an id
 * that names no advanced surface of kind 1 or 3 (also without a kernel);
 * VK_STATUS_BAD_SIZE for a null exceeded or value; VK_STATUS_NO_SOLUTION
 * unless solved.  Both outs are written only on success. */
VK_API int VK_get_outcome_status(int surf_id, uint8_t* exceeded, double* value);

/* A quality estimate from 1 to 4 for an advanced surface's tolerances
 * against the size of its constraint set: a caller picks the solution
 * level from it.  An unsolved surface measures its constraints' targets
 * first.  In order: VK_STATUS_UNKNOWN_ID for an id that names no advanced
 * surface of kind 1 or 3 (also without a kernel); VK_STATUS_BAD_SIZE for a
 * null out; on an unsolved surface a constraint's error while giving its
 * extent, and VK_STATUS_SOLVE_FAILED when the targets have no size.
 *
 * An unsolved self-parameterising surface also clears its warnings, links
 * the ends of its curves and checks their junctions, which may raise the
 * working angle the estimate reads: in order VK_STATUS_SOLVE_FAILED with
 * too few constraints; VK_STATUS_BAD_SETTINGS for tolerance classes that
 * do not fit; the measuring codes above; a curve constraint's error at its
 * ends; VK_STATUS_NO_MEMORY; VK_STATUS_INCONSISTENT when the normals of
 * linked curves disagree.  It keeps the size it measured.  A solved one
 * answers from the size of its solution, sampling nothing. */
VK_API int VK_get_auto_enforce_tol_flavor(int surf_id, double* out);

/* ------------------------------------------------------------------------
 * Self-parameterising surfaces (kind 3)
 *
 * A self-parameterising surface takes its constraints without surface
 * parameters: point constraints and point-set points give only a target
 * (their u and v are not read), curve constraints come without a uv curve,
 * and each says whether it is interior (1) or lies on the boundary (0).
 * Each VK_generate_solution first computes an initial parameterisation:
 * it samples the curves, fits a plane to the constraint set, links the
 * curves into boundary loops and gives every constraint a (u, v) in that
 * plane, whose uv box it scales to an area of 92; then it solves
 * adaptively as an advanced surface.  Only constraint sets that lie in a
 * plane are parameterised so far.  Constraints that the parameterisation
 * cannot place and that are interior take no part in that solution: their
 * getters answer VK_STATUS_NOT_AVAILABLE.  On kind 3 the knots and every
 * uv answer are in the plane the initial parameterisation made, and they
 * are there only while the surface is solved: until then the getters of
 * its constraints answer VK_STATUS_NOT_AVAILABLE.  Every edit of the
 * constraint set (adding, modifying or removing constraints or points,
 * resetting the settings) first puts back what the last solution set
 * aside.  The settings fields boundary_loop, projection_fallback, uv_flow
 * and quad_sided are read by this kind only.
 * ------------------------------------------------------------------------ */

/* Creates a self-parameterising surface from the first settings form.
 * *out_id receives its id (out-id rule).  The codes and their order are
 * those of VK_create_vsurf_advanced.  Then the mode is adjusted: with
 * quad_sided set it becomes 0; without it, 0 becomes 1 and 4 and 5 become
 * 3.  VK_reset_vsurf_advanced(2) applies the same on kind 3. */
VK_API int VK_create_vsurf_without_init_para(const VK_VSURF_SETTINGS_s* settings, int* out_id);

/* The same from the second settings form, with the codes of
 * VK_create_vsurf_advanced2. */
VK_API int VK_create_vsurf_without_init_para2(const VK_VSURF_SETTINGS2_s* settings,
                                              int* out_id);

/* The warnings of the last junction check of a self-parameterising
 * surface: VK_WARNING_POSITION when linked boundary curves without normals
 * leave a gap beyond the positional tolerance, VK_WARNING_TANGENT when
 * curves with normals meet beyond what the angle tolerance allows.  They
 * are cleared at each solution, each settings reset and each
 * VK_get_auto_enforce_tol_flavor on a surface that is not solved.  A non-null *out_bits is set to 0 first.  In order:
 * VK_STATUS_UNKNOWN_ID for an id that names no self-parameterising surface
 * (also without a kernel, and for an advanced surface of kind 1);
 * VK_STATUS_BAD_SIZE for a null out_bits; else VK_STATUS_OK. */
VK_API int VK_get_warning_message(int surf_id, int32_t* out_bits);

/* Whether the constraint set of a self-parameterising surface may be laid
 * out four-sided (quad_sided): at least two curve constraints and nothing
 * else, none of them interior.  Nothing is solved or changed.  In order:
 * VK_STATUS_UNKNOWN_ID as for VK_get_warning_message;
 * VK_STATUS_SOLVE_FAILED with too few constraints; VK_STATUS_BAD_SETTINGS
 * when the tolerance classes do not fit the settings (as for
 * VK_generate_solution); VK_STATUS_NOT_FOUR_SIDED when the set cannot be
 * four-sided; else VK_STATUS_OK. */
VK_API int VK_check_quad_sided_possibility(int surf_id);

/* Whether uv_flow may change the solution of a self-parameterising surface:
 * *out is 1 when an open boundary loop starts or ends on a curve
 * constraint with a normal, else 0.  The curves' ends are linked afresh
 * and the model size is measured again, which a solved surface keeps.  In
 * order: VK_STATUS_UNKNOWN_ID as for VK_get_warning_message;
 * VK_STATUS_BAD_SIZE for a null out; then *out is set to 0;
 * VK_STATUS_NO_SOLUTION when the surface has not been solved since its
 * last change (a failed solution counts); VK_STATUS_SOLVE_FAILED with too
 * few constraints or when the targets have no size;
 * VK_STATUS_BAD_SETTINGS as for VK_check_quad_sided_possibility; a curve
 * constraint's error while giving its extent or its end points;
 * VK_STATUS_NO_MEMORY; else VK_STATUS_OK. */
VK_API int VK_check_open_boundary_difference(int surf_id, char* out);

/* The outer boundary loop of a solved self-parameterising surface whose
 * settings asked for it (boundary_loop), to trim the surface with: curve
 * pieces and straight gaps in the parameter plane, each piece starting
 * where the one before ends, the last ending where the first starts.  The
 * low byte of orientation asks for the direction: 1 counter-clockwise, 0
 * clockwise, any other value the reverse of the loop's own.  In order:
 * *out_count := 0 and *out_pieces := NULL (through the pointers that are
 * not null); VK_STATUS_UNKNOWN_ID as for VK_get_warning_message;
 * VK_STATUS_BAD_SIZE for a null out_count or out_pieces;
 * VK_STATUS_NO_SOLUTION when the surface has not been solved since its
 * last change; VK_STATUS_BOUNDARY_LOOP without the boundary_loop setting
 * or when no loop could be found (a loop the solution left open is traced
 * on the first query, and the sampling's, plane fit's and linking's codes
 * then come back as they are); VK_STATUS_NO_MEMORY; else VK_STATUS_OK with
 * *out_count pieces at *out_pieces.  The array belongs to the surface and
 * lives until the next query, solution or deletion of the surface. */
VK_API int VK_get_outer_boundary_loop(int surf_id, int orientation, int* out_count,
                                      VK_BOUNDARY_PIECE_s** out_pieces);

/* Not offered: always VK_STATUS_BAD_SIZE. */
VK_API int VK_reset_pt_xyz(void);

/* Creates a variational curve of dimension 2 or 3 over the knot vector of
 * def (no control points: the kernel computes them), with the fairness
 * weights of weights (null for 0, 0.7, 0.3); both records are copied.  It
 * can be solved (VK_generate_solution) once it holds at least two point
 * constraints (VK_add_pt_cst).  *out_id receives its id (out-id rule).  In
 * order: VK_STATUS_BAD_BSPLINE for a null out_id, then for a null def or
 * any fault of the definition (knot block as for VK_BCURVE_DATA_s,
 * reserved bytes 0, not rational, dimension 2 or 3, no control points,
 * degree 2 ... 7, 3 ... 40000 control points and at least degree + 1);
 * VK_STATUS_BAD_SIZE for a set reserved byte of the weights;
 * VK_STATUS_BAD_ENERGY_WEIGHTS; then VK_STATUS_NOT_INITIALIZED without a
 * kernel; VK_STATUS_ID_EXHAUSTED; VK_STATUS_NO_MEMORY. */
VK_API int VK_create_vcurve(const VK_BCURVE_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                            int* out_id);

/* Describes the solved curve in *out: its knot vector and the solved
 * control points, with pointers into kernel-owned arrays valid until the
 * curve changes (a constraint added or removed, a new solve) or is freed.
 * In order: the lookup codes (VK_STATUS_WRONG_KIND for a surface or
 * anything else); VK_STATUS_BAD_BSPLINE for a null out;
 * VK_STATUS_NO_SOLUTION unless solved. */
VK_API int VK_get_bcurve(int curve_id, VK_BCURVE_DATA_s* out);

/* ------------------------------------------------------------------------
 * Constraints and queries
 * ------------------------------------------------------------------------ */

/* Creates an empty point set on a surface, with room for the given numbers
 * of position points and of points with normals (it grows beyond them); the
 * surface must be solved again.  *out_id receives its id (out-id rule).  In
 * order: the lookup codes (VK_STATUS_WRONG_KIND for a variational curve);
 * VK_STATUS_BAD_CST_DATA for a null out_id; VK_STATUS_ID_EXHAUSTED;
 * VK_STATUS_BAD_CST_DATA for a negative capacity or a zero total;
 * VK_STATUS_NO_MEMORY when the total exceeds INT32_MAX or memory runs
 * out. */
VK_API int VK_create_multi_pt_cst(int surf_id, int position_capacity,
                                  int position_normal_capacity, int* out_id);

/* Appends count points to a point set, all or nothing, copying them, and
 * makes its surface be solved again.  In order: the lookup codes
 * (VK_STATUS_WRONG_KIND for anything but a point set);
 * VK_STATUS_BAD_CST_DATA for a negative count; VK_STATUS_OK at once for a
 * count of 0 (points is then not read); VK_STATUS_BAD_CST_DATA for a null
 * points; VK_STATUS_NO_MEMORY when the set would hold more than INT32_MAX
 * points of both sorts together (no point is read then).  Then every point, first
 * failure deciding: on a plain surface
 * VK_STATUS_BAD_CST_DATA for a (u, v) or target that is not finite, a
 * (u, v) outside the knots or a weight outside [1e-4, 1]; on an advanced
 * surface of mode 0 with knots, VK_STATUS_BAD_CST_DATA for any (u, v)
 * outside them, then for a (u, v) or target that is not finite or a
 * tolerance class outside 0 ... 3 (the weight is not read); on a
 * self-parameterising surface also for an interior flag other than 0 or
 * 1.  Last VK_STATUS_NO_MEMORY when memory runs out, the set then
 * unchanged. */
VK_API int VK_add_pt_position_set_cst(int multi_id, int count, const VK_PT_POSITION_s* points);

/* Appends count points with normals, all or nothing.  The codes of
 * VK_add_pt_position_set_cst, every point's position part checked first;
 * then point by point VK_STATUS_BAD_CST_DATA for a normal that is not
 * finite, VK_STATUS_NOT_UNIT for one that is not of unit length, and on a
 * plain surface VK_STATUS_BAD_CST_DATA for a normal weight outside
 * [1e-4, 1]; last VK_STATUS_NO_MEMORY as there. */
VK_API int VK_add_pt_position_normal_set_cst(int multi_id, int count,
                                             const VK_PT_POSITION_NORMAL_DATA_s* points);

/* Removes the first point whose target equals xyz within 1e-12 in every
 * coordinate (points with normals are searched first); the others keep
 * their order and the surface must be solved again.  In order: the lookup
 * codes; VK_STATUS_BAD_CST_DATA for a null xyz, and when no point
 * matches. */
VK_API int VK_remove_pt_from_multi_pt_cst(int multi_id, const double xyz[3]);

/* Removes every point of a point set, keeping its room.  Emptying an empty
 * set leaves a solved surface solved.  The lookup codes; else
 * VK_STATUS_OK. */
VK_API int VK_remove_all_from_multi_pt_cst(int multi_id);

/* Writes the numbers of position points and of points with normals.  In
 * order: the lookup codes; VK_STATUS_BAD_CST_DATA when either out is null
 * (neither is written). */
VK_API int VK_get_num_of_pts_from_multi_pt_cst(int multi_id, int* positions,
                                               int* position_normals);

/* Writes one entry per point, position points first: the (u, v) it holds
 * now and its target.  The caller sizes out for the sum of both counts of
 * VK_get_num_of_pts_from_multi_pt_cst.  In order: the lookup codes;
 * VK_STATUS_BAD_CST_DATA for a null out; VK_STATUS_NOT_AVAILABLE when the
 * set takes no part. */
VK_API int VK_get_uvs_from_multi_pt_cst(int multi_id, VK_PT_UV_POSITION_s* out);

/* Adds a point constraint to a surface or a variational curve, copying
 * the record; the owner must be solved again.  *out_id receives its id
 * (out-id rule).  The lookup codes first (VK_STATUS_WRONG_KIND for anything
 * but a surface or variational curve).
 * On a surface, in order: VK_STATUS_BAD_CST_DATA for a null record or
 * out_id, a (u, v) that is not finite, a (u, v) outside the knots (plain
 * surfaces, and advanced ones of mode 0 once they have knots), a missing
 * VK_CST_POSITION on an advanced surface of another mode or on a
 * self-parameterising surface, on an advanced surface a tolerance class
 * outside 0 ... 3, and on a self-parameterising surface an interior flag
 * other than 0 or 1 (its (u, v) is checked only for being finite, and
 * then ignored); then each term of a
 * set bit in the order position, d1, d1_direction, d2, normal,
 * d2_direction, d3, d3_direction: VK_STATUS_BAD_CST_DATA for a null term,
 * a weight outside [1e-4, 1], a disabled term or a target not finite,
 * VK_STATUS_NOT_UNIT for a normal not of unit length, and for derivative
 * and direction terms VK_STATUS_BAD_CST_DATA for a uv direction not
 * finite, VK_STATUS_NOT_UNIT for one or a direction target not of unit
 * length; then VK_STATUS_NOT_APPLICABLE for VK_CST_CURVATURE;
 * VK_STATUS_ID_EXHAUSTED; VK_STATUS_NO_MEMORY.
 * On a variational curve the parameter t is the record's u (v and the
 * tolerance fields are not read) and only the terms of VK_CST_POSITION,
 * VK_CST_D1, VK_CST_D2 and VK_CST_D3 exist: a point and derivative vectors
 * along t (the first dimension target values; the uv directions are not
 * read).  In order: VK_STATUS_BAD_CST_DATA for a null record or out_id, or
 * a t outside the closed knot domain (NaN included, no tolerance); for
 * each of those four bits present, VK_STATUS_BAD_CST_DATA for a null term,
 * VK_STATUS_BAD_CST_PARAMETER for a weight outside [1e-4, 1.5],
 * VK_STATUS_BAD_CST_DATA for a disabled term or a target not finite; then
 * VK_STATUS_NOT_APPLICABLE for any direction, normal or curvature bit;
 * VK_STATUS_ID_EXHAUSTED; VK_STATUS_NO_MEMORY.  Other bits are ignored. */
VK_API int VK_add_pt_cst(int owner_id, const VK_PT_CST_DATA_s* data, int* out_id);

/* Adds a curve constraint to a surface; the surface must be solved again.
 * Nothing of the record is kept: curves and callback contexts are copied,
 * function pointers stored.  *out_id receives its id (out-id rule).  In
 * order: the lookup codes (VK_STATUS_WRONG_KIND for a variational curve);
 * VK_STATUS_BAD_CST_PARAMETER for a null record or out_id; then the record:
 * VK_STATUS_BAD_BSPLINE for a missing or malformed uv curve (knot block,
 * dimension 2, finite control points; a self-parameterising surface reads
 * no uv curve) or an interval t1 - t0 shorter than
 * 1e-12 or not finite; VK_STATUS_BAD_CST_PARAMETER for every later fault,
 * in this order: a closest_param on an advanced surface whose position
 * term takes its targets from a 3-D curve, flags without VK_CST_POSITION
 * or VK_CST_TANGENT, a mask bit missing from the flags, a nonzero mask
 * with a bad global_eval, a bad term (null, weight outside [1e-4, 1], a
 * source that does not fit the mask, a bad callback record, a malformed
 * 3-D target curve) of the bits 0x1, 0x2, 0x4, 0x10, 0x8, 0x20,
 * VK_CST_CURVATURE without VK_CST_NORMAL or from a 3-D curve, a bad term of
 * the bits 0x40, 0x80, 0x100, and on an advanced surface a tol_class
 * outside 0 ... 3; then VK_STATUS_ID_EXHAUSTED; VK_STATUS_NO_MEMORY.  A
 * callback record is bad when null, with n outside 1 ... 10, or with a
 * null ctx_ints, ctx_bytes or fn. */
VK_API int VK_add_curve_cst(int surf_id, const VK_CURVE_CST_DATA_s* data, int* out_id);

/* Rebuilds a curve constraint from a new record, keeping its id; its
 * surface must be solved again.  In order: VK_STATUS_UNKNOWN_ID for an id
 * that names no curve constraint (also without a kernel);
 * VK_STATUS_BAD_CST_PARAMETER for a null record; the record's codes as for
 * VK_add_curve_cst; VK_STATUS_NO_MEMORY.  On failure the constraint is
 * unchanged. */
VK_API int VK_modify_curve_cst(int cst_id, const VK_CURVE_CST_DATA_s* data);

/* Removes and deletes a constraint of a surface (point constraint, point
 * set or curve constraint) or a point constraint of a variational curve;
 * its owner must be solved again.  VK_STATUS_UNKNOWN_ID for an id that
 * names no such constraint (also without a kernel); else VK_STATUS_OK. */
VK_API int VK_remove_constraint(int cst_id);

/* Describes the uv curve of a curve constraint in *out, with pointers
 * into kernel-owned arrays valid until the constraint changes or goes.  In
 * order: VK_STATUS_UNKNOWN_ID for an id that names no curve constraint
 * (also without a kernel); VK_STATUS_BAD_CST_PARAMETER for a null out;
 * VK_STATUS_NOT_AVAILABLE when the constraint takes no part or has no uv
 * curve. */
VK_API int VK_get_uv_bcurve_from_curve_cst(int cst_id, VK_BCURVE_DATA_s* out);

/* Writes the parameter interval (t0, t1) of a curve constraint, as last
 * set by add or modify, also when it takes no part.  In order:
 * VK_STATUS_UNKNOWN_ID for an id that names no curve constraint (also
 * without a kernel); VK_STATUS_BAD_CST_PARAMETER for a null out. */
VK_API int VK_get_interval_from_curve_cst(int cst_id, double out[2]);

/* Writes the (u, v) of a point constraint of a surface to out.  In order:
 * VK_STATUS_UNKNOWN_ID for an id that names no such point constraint (also
 * without a kernel); VK_STATUS_BAD_CST_DATA for a null out;
 * VK_STATUS_NOT_AVAILABLE when the constraint takes no part. */
VK_API int VK_get_uv_from_point_cst(int cst_id, double out[2]);

/* ------------------------------------------------------------------------
 * Forces
 * ------------------------------------------------------------------------ */

/* Adds an area pressure to a surface: a load pushing along a unit direction
 * over a uv rectangle (mode 0, in the caller's parameters) or over a
 * centred fraction of each side of the domain (any other mode); the surface
 * must be solved again.  *out_id receives its id, written only on success:
 * the exception to the out-id rule.  In order: the lookup codes
 * (VK_STATUS_WRONG_KIND for a variational curve); VK_STATUS_BAD_FORCE for a
 * null record or out_id, or a magnitude outside (0, 1]; VK_STATUS_NOT_UNIT
 * for a direction not of unit length (also one not finite);
 * VK_STATUS_BAD_FORCE for a fraction outside (0, 1], or a rectangle
 * outside the knots or inverted; VK_STATUS_ID_EXHAUSTED;
 * VK_STATUS_NO_MEMORY.  Nothing that is not finite passes.  A rectangle of
 * zero width is accepted and presses nothing.  An advanced surface has no
 * knots before its first solve: its rectangle is then checked against the
 * domain at the solve, which answers VK_STATUS_BAD_FORCE when the
 * rectangle lies outside. */
VK_API int VK_add_area_pressure(int surf_id, const VK_AREA_PRESSURE_DATA_s* data, int* out_id);

/* Removes and deletes a force; its surface must be solved again.
 * VK_STATUS_UNKNOWN_ID for an id that names no force (also without a
 * kernel, and for a constraint's id); else VK_STATUS_OK. */
VK_API int VK_remove_physical_force(int force_id);

/* ------------------------------------------------------------------------
 * Derivative calculators: need no kernel.  d is a unit parameter direction
 * (d0, d1); S_u, S_v, S_uu, ... are partial derivatives of a surface at one
 * point.  Each answers VK_STATUS_BAD_SIZE first for any null array, then
 * its own code; outputs are written only on VK_STATUS_OK.
 * ------------------------------------------------------------------------ */

/* out = d0 S_u + d1 S_v.  VK_STATUS_NOT_UNIT unless |length(d) - 1| <
 * 1e-12. */
VK_API int VK_Calc_C1_dd(const double d[2], const double S_u[3],
                         const double S_v[3], double out[3]);

/* out = d0^2 S_uu + 2 d0 d1 S_uv + d1^2 S_vv.  VK_STATUS_NOT_UNIT when d
 * is not unit. */
VK_API int VK_Calc_C2_dd(const double d[2], const double S_uu[3],
                         const double S_uv[3], const double S_vv[3],
                         double out[3]);

/* out = d0^3 S_uuu + 3 d0^2 d1 S_uuv + 3 d0 d1^2 S_uvv + d1^3 S_vvv.
 * VK_STATUS_NOT_UNIT when d is not unit. */
VK_API int VK_Calc_C3_dd(const double d[2], const double S_uuu[3],
                         const double S_uuv[3], const double S_uvv[3],
                         const double S_vvv[3], double out[3]);

/* The curvature across a curve whose tangent is T = d0 S_u + d1 S_v:
 * normal_out = unit normal S_u x S_v, across_out = unit direction T x n in
 * the tangent plane, curvature_out = the normal curvature along across_out.
 * VK_STATUS_DEGENERATE when d is not unit, when S_u x S_v or T x n is
 * shorter than 1e-12, or when across_out has no parameter direction. */
VK_API int VK_Calc_perpendicular_curvature(
    const double d[2], const double S_u[3], const double S_v[3],
    const double S_uu[3], const double S_uv[3], const double S_vv[3],
    double normal_out[3], double* curvature_out, double across_out[3]);

/* The same from a 3-D tangent T.  VK_STATUS_DEGENERATE when degenerate. */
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
