// Curve constraints at the interface: the checks of a caller's constraint
// record, its terms and its callback records, and the kernel's own copy of
// a callback record.  The kernel never keeps a caller's record or arrays,
// so every holder of a callback stores one of these copies instead.
#ifndef PELKOR_CURVE_CONSTRAINT_CHECK_H
#define PELKOR_CURVE_CONSTRAINT_CHECK_H

#include <cstdint>

#include "pelkor/pelkor_kernel.h"

// Number of flag bits with a term: 0x1 .. 0x100.
constexpr int VK_CURVE_CST_TERM_COUNT = 9;
// Index of a term's flag bit (0 for 0x1 .. 8 for 0x100), the slot of its
// term in the record; -1 for any other value.
int vk_curve_term_index(int bit);

// A curve record with valid knots, control points of this dimension, all
// finite (rational or not).
bool vk_bcurve_record_usable(const VK_BCURVE_DATA_s* curve, int dimension);

// Shortest accepted parameter interval t1 - t0 of a constraint.
constexpr double VK_CURVE_CST_MIN_INTERVAL = 1e-12;
// Accepted range of a term weight (the kernel works with its cube).
constexpr double VK_CURVE_CST_MIN_WEIGHT = 1e-4;
constexpr double VK_CURVE_CST_MAX_WEIGHT = 1.0;
// Room of a callback copy: the most context integers and bytes a callback
// record may hand over.
constexpr int VK_EXTERNAL_EVAL_MAX_CONTEXT = 10;

// Whether a curve record carries its control points and every one of its
// count x dimension values is finite.  A NaN or infinite control point would
// only surface later as NaN samples or a NaN net reported as solved.  The
// record's count and dimension are trusted to be those the knot check and
// the caller's dimension test have already accepted; a count or dimension
// below 1 answers false.
bool vk_bcurve_points_finite(const VK_BCURVE_DATA_s& data);

// A callback record is usable when it is non-null, n is in 1..10 and the
// context-integer pointer, the context-byte pointer and the function are
// all non-null: 0, else VK_STATUS_BAD_CST_PARAMETER.
int vk_check_external_eval(const VK_EXTERNAL_EVAL_s* eval);

// One term of a constraint record, for the flag bit it belongs to: 0 when
// the bit is not in flags (the term is not read then) or the term may be
// used; else VK_STATUS_BAD_CST_PARAMETER.  A usable term is non-null, has a
// finite weight in [1e-4, 1] and
//   source 1: its bit is in global_mask;
//   source 2: its bit is not in global_mask and its own callback passes
//             vk_check_external_eval;
//   source 3: its bit is not in global_mask and its curve is non-null, passes
//             vk_check_bcurve_knots, has dimension 3 and finite control
//             points.
// Any other source is refused.  surface_kind does not change the answer
// today; it is taken so that callers need not know which rules depend on
// the owner.
int vk_check_curve_cst_term(const VK_CURVE_CST_TERM_s* term, int bit, int flags,
                            int global_mask, int surface_kind);

// A constraint record for a surface of the given kind (VK_KIND_VSURF,
// VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA).  First failure deciding:
//  1. kinds 0 and 1: uv_curve null, failing vk_check_bcurve_knots, of a
//     dimension other than 2, or without finite control points:
//     VK_STATUS_BAD_BSPLINE.  Kind 3 parameterises the curve itself and
//     never reads uv_curve.
//  2. t0 or t1 not finite, or t1 - t0 not a finite value of at least 1e-12:
//     VK_STATUS_BAD_BSPLINE.
//  Every later fault answers VK_STATUS_BAD_CST_PARAMETER:
//  3. closest_param given on a kind other than 0 while the position term
//     (read only when VK_CST_POSITION is set and the term is non-null) takes
//     its targets from a 3-D curve.
//  4. flags without VK_CST_POSITION or VK_CST_TANGENT.
//  5. global_mask holding a bit that flags lacks.
//  6. global_mask nonzero and global_eval failing vk_check_external_eval.
//  7. vk_check_curve_cst_term for the bits 0x1, 0x2, 0x4, 0x10, 0x8, 0x20.
//  8. VK_CST_CURVATURE without VK_CST_NORMAL, or with a curvature term that
//     is null or takes its targets from a 3-D curve.
//  9. vk_check_curve_cst_term for the bits 0x40, 0x80, 0x100.
// 10. kinds 1 and 3: tol_class outside 0..3 (the advanced variants index
//     their per-class tolerances with it; kind 0 never reads it).
// A null record answers VK_STATUS_BAD_CST_PARAMETER; 0 when all pass.
// Other flag bits, interior and the reserved fields are not read.
int vk_check_curve_cst_data(const VK_CURVE_CST_DATA_s* data, int surface_kind);

// The kernel's copy of a callback: n, the first n context integers and the
// first n context bytes (a 0 byte is data, not a terminator) held by value,
// and the function pointer.  Unused slots are zero, so that two copies of
// the same record compare equal byte for byte.  The callback is handed n
// and pointers into this copy, never the caller's arrays.
//
// One layout serves both callback types: the evaluation callback of a term
// or of the shared evaluator (VK_EXTERNAL_EVAL_COPY_s) and the
// closest-parameter callback, which travels with the context of an
// evaluation record (VK_CLOSEST_PARAM_COPY_s).  The copy is trivially
// copyable, so a holder may embed and assign it freely.
template <typename Fn>
struct VK_CALLBACK_COPY_s {
  std::int32_t n = 0;
  std::int32_t ctx_ints[VK_EXTERNAL_EVAL_MAX_CONTEXT] = {};
  char ctx_bytes[VK_EXTERNAL_EVAL_MAX_CONTEXT] = {};
  Fn fn = nullptr;
};

using VK_EXTERNAL_EVAL_COPY_s = VK_CALLBACK_COPY_s<VK_EXTERNAL_EVAL_FN>;
using VK_CLOSEST_PARAM_COPY_s = VK_CALLBACK_COPY_s<VK_CLOSEST_PARAM_FN>;

// Copies a record that has passed vk_check_external_eval.  Answers 0; a
// record that does not pass answers VK_STATUS_BAD_CST_PARAMETER and leaves
// out empty (n 0, every slot zero, no function) rather than reading past
// the caller's arrays.
int vk_copy_external_eval(const VK_EXTERNAL_EVAL_s& eval, VK_EXTERNAL_EVAL_COPY_s* out);

// The closest-parameter callback fn with the context of the evaluation
// record context (its own function is not kept).  Answers 0;
// VK_STATUS_BAD_CST_PARAMETER, out left empty, when fn is null or context
// does not pass vk_check_external_eval.
int vk_copy_closest_param(VK_CLOSEST_PARAM_FN fn, const VK_EXTERNAL_EVAL_s& context,
                          VK_CLOSEST_PARAM_COPY_s* out);

#endif
