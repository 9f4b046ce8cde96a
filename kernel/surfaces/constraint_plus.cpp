// The advanced constraint variants: their stage weights, parameter extents,
// tolerance classes, the curve's reset, reduction and uv-curve edits, and
// the re-projection and measuring of point-set points.
#include "surfaces/constraint_plus.h"

#include <cmath>
#include <new>

#include "bspline/bsurf.h"
#include "bspline/knot_vector.h"
#include "constraints/curve_constraint_check.h"
#include "constraints/curve_enforcement.h"
#include "surfaces/deviation.h"

namespace {

// The point set sizes its weight tables by this count and indexes them with a mask of 3, so the
// count and the mask must change together.
constexpr int VK_CLASS_COUNT = 4;

// Raises flags and never clears them, so a caller can gather the classes of several constraints
// into the same pair. Classes 2 and 3 leave both flags as they were.
void vk_note_class(int tolerance_class, int* has_class0, int* has_class1) {
  if (tolerance_class == 0) *has_class0 = 1;
  if (tolerance_class == 1) *has_class1 = 1;
}

VK_VEC3_s vk_point_target(const VK_PT_POSITION_s& point) {
  return VK_VEC3_s{point.x, point.y, point.z};
}

}  // namespace

bool vk_stage_normal_law(int flags) {
  return (flags & (VK_CST_NORMAL | VK_CST_D1 | VK_CST_D1_DIRECTION)) != 0;
}

VK_STAGE_WEIGHTS_s vk_constraint_stage_weights(const VK_CST_OWNER_c* owner, int tolerance_class,
                                               bool normal_law, double a) {
  const VK_ADVANCED_CST_OWNER_c* plus = owner->advanced_owner();
  const int stage = plus != nullptr ? owner->solution_stage() : 0;
  const double ratio = plus != nullptr ? plus->working_tolerances()[VK_TOL_CLASS_RATIO] : 1.0;
  const bool early = stage == 1 || stage == 2;
  VK_STAGE_WEIGHTS_s out;
  // The factor comes first because the position weight is worked out from it. Both results are
  // left uncubed: the point and curve constraints cube them when storing, while the point set
  // stores them as they are.
  out.factor = vk_class_weight_factor(tolerance_class, early, ratio);
  out.position = vk_stage_weight(normal_law, stage, a, out.factor);
  return out;
}

// ---------------------------------------------------------------------------
// Point constraint
// ---------------------------------------------------------------------------

VK_PT_CST_PLUS_c::VK_PT_CST_PLUS_c(VK_CST_OWNER_c* cst_owner, const VK_PT_CST_DATA_s* data)
    : VK_PT_CST_c(cst_owner, data), tol_class(data->tolerance_class) {}

void VK_PT_CST_PLUS_c::set_stage_weights(double a, double b) {
  const VK_STAGE_WEIGHTS_s w =
      vk_constraint_stage_weights(owner, tol_class, vk_stage_normal_law(flags), a);
  for (int index = 0; index < VK_PT_TERM_COUNT; ++index) {
    if (!has_term[index]) continue;
    // The position weight already has the class factor worked in, so only the other terms multiply
    // by it here. With a factor of 0.5 and b = 4 such a term gets 2, stored as 2 cubed = 8.
    const double weight = index == VK_PT_TERM_POSITION ? w.position : w.factor * b;
    terms[index].term.weight = vk_cube_weight(weight);
  }
  invalidate();
  owner->mark_needs_solve();
}

int VK_PT_CST_PLUS_c::extend_uv_box(VK_UV_BOX_s* box) {
  vk_uv_box_add_point(box, VK_VEC2_s{u, v});
  return VK_STATUS_OK;
}

void VK_PT_CST_PLUS_c::note_tolerance_classes(int* has_class0, int* has_class1) const {
  vk_note_class(tol_class, has_class0, has_class1);
}

// The pair is stored as it comes, with no test against the knot range, so the caller must pass
// parameters that suit the surface. The target position and the class stay as they were.
int VK_PT_CST_PLUS_c::set_uv(const VK_VEC2_s& uv) {
  u = uv.u;
  v = uv.v;
  invalidate();
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Curve constraint
// ---------------------------------------------------------------------------

int VS_CURVE_CST_PLUS_c::create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data,
                                VS_CURVE_CST_PLUS_c** out) {
  *out = nullptr;
  // The parts are gathered in a local before any object exists, so a bad record is answered while
  // *out is still null.
  VK_CURVE_CST_PARTS_s parts;
  const int status = vk_build_curve_cst_parts(*owner, data, &parts);
  if (status != VK_STATUS_OK) return status;
  // Room for the id entry is secured before construction, so a shortage here leaves no half-made
  // constraint to take back.
  if (!vk_reserve_id_entry()) return VK_STATUS_NO_MEMORY;
  *out = new (std::nothrow) VS_CURVE_CST_PLUS_c(owner, &parts, data.tol_class);
  // The nothrow form of new gives null instead of throwing, which turns an allocation failure into
  // a status.
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

VS_CURVE_CST_PLUS_c::VS_CURVE_CST_PLUS_c(VK_CST_OWNER_c* cst_owner, VK_CURVE_CST_PARTS_s* parts,
                                         int tolerance_class)
    : VK_CURVE_CST_c(cst_owner, parts), tol_class(tolerance_class) {}

// The cast is checked at run time, so a null pointer or a constraint of another class gives null.
// rebuild_enforcement relies on this to tell curves from point sets.
VS_CURVE_CST_PLUS_c* vk_as_curve_cst_plus(VK_CST_c* cst) {
  return dynamic_cast<VS_CURVE_CST_PLUS_c*>(cst);
}

int VS_CURVE_CST_PLUS_c::modify(const VK_CURVE_CST_DATA_s& data) {
  const int status = VK_CURVE_CST_c::modify(data);
  if (status != VK_STATUS_OK) return status;
  // The largest station gap was measured on the old target, so it must not outlive it;
  // prepare_samples_with_fit sets it anew when there are more than three stations.
  max_spacing = 0.0;
  tol_class = data.tol_class;
  return VK_STATUS_OK;
}

void VS_CURVE_CST_PLUS_c::reset() {
  active = 1;
  // A real length cannot be negative, so -1 cannot be mistaken for one.
  length = -1.0;
  invalidate();
  release_samples();
  max_spacing = 0.0;
  owner->mark_needs_solve();
}

// What stays is exactly what a position-only record would have built: the
// position behaviour, the finder, and the shared evaluator only while it
// still serves the position.  The samples go too, since they were laid out
// for the old derivative order.
bool VS_CURVE_CST_PLUS_c::reduce_to_position() {
  // The refusal comes before any change. rebuild_enforcement depends on that answer: on true it
  // carries on with the reduced constraint, on false it passes on the enforcement's error.
  if (tol_class != 2 && tol_class != 3) return false;
  clear_normal_enforcement();
  const int position = vk_curve_term_index(VK_CST_POSITION);
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index)
    if (index != position) behaviors[index].reset();
  curvature.reset();
  flags = VK_CST_POSITION;
  // The position bit survives only if the shared evaluator was serving it. A mask of position and
  // normal becomes position alone; a mask of normal alone becomes 0, and the evaluator goes.
  global_mask &= VK_CST_POSITION;
  if (global_mask == 0) {
    global_eval.reset();
  } else if (global_eval) {
    // The evaluator holds its own copy of the mask, which must agree with the constraint's.
    global_eval->mask = global_mask;
  }
  invalidate();
  release_samples();
  owner->mark_needs_solve();
  return true;
}

// A failed end-condition update switches its record off, which is how the
// end conditions give way; only the enforcement's error is answered.
int VS_CURVE_CST_PLUS_c::update_enforcement() {
  // The enforcement goes first, and its failure returns before the end conditions are touched. A
  // curve that has neither succeeds with nothing done.
  if (segments != nullptr) {
    const int status = segments->refresh();
    if (status != VK_STATUS_OK) return status;
  }
  if (end_conditions != nullptr) end_conditions->update();
  return VK_STATUS_OK;
}

int VS_CURVE_CST_PLUS_c::set_uv_curve(const VK_BCURVE_DATA_s& curve) {
  if (curve.rational != 0 || !vk_bcurve_record_usable(&curve, 2)) return VK_STATUS_BAD_BSPLINE;
  // The record is written into the spare, never into the live curve, so a failed copy leaves the
  // constraint on its old uv curve.
  VK_BCURVE_c* made = spare_curve();
  if (made == nullptr) return VK_STATUS_NO_MEMORY;
  const int status = made->assign_from_record(curve, VK_CONTROL_POINTS_REQUIRED);
  // A memory shortage keeps its own status; any other failure of the copy is reported as a bad
  // record.
  if (status == VK_STATUS_NO_MEMORY) return status;
  if (status != VK_STATUS_OK) return VK_STATUS_BAD_BSPLINE;
  // The move empties the spare slot before the body of replace_uv_curve runs, which then parks the
  // old curve there. From here on, the pointer obtained above refers to the live uv curve.
  replace_uv_curve(std::move(spare_uv_curve));
  return VK_STATUS_OK;
}

VK_BCURVE_c* VS_CURVE_CST_PLUS_c::spare_curve() {
  if (!spare_uv_curve) spare_uv_curve.reset(new (std::nothrow) VK_BCURVE_c());
  return spare_uv_curve.get();
}

void VS_CURVE_CST_PLUS_c::replace_uv_curve(std::unique_ptr<VK_BCURVE_c> curve) {
  // The old curve must be parked before the next line overwrites its slot, or it would be
  // destroyed and its arrays lost for reuse. A curve still in the spare slot at this point is
  // freed.
  spare_uv_curve = std::move(uv_curve);
  uv_curve = std::move(curve);
  invalidate();
  owner->mark_needs_solve();
}

int VS_CURVE_CST_PLUS_c::set_reference_curve(const VK_BCURVE_DATA_s& curve) {
  // The record is judged before the finder is looked for, so a bad record gives
  // VK_STATUS_BAD_BSPLINE even on a constraint that has no finder.
  if (curve.rational != 0 || !vk_bcurve_record_usable(&curve, 3)) return VK_STATUS_BAD_BSPLINE;
  if (!closest_param) return VK_STATUS_NOT_APPLICABLE;
  return closest_param->set_reference_curve(curve);
}

void VS_CURVE_CST_PLUS_c::set_stage_weights(double a, double b) {
  const VK_STAGE_WEIGHTS_s w =
      vk_constraint_stage_weights(owner, tol_class, vk_stage_normal_law(flags), a);
  const int position = vk_curve_term_index(VK_CST_POSITION);
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index) {
    if (!behaviors[index]) continue;
    const double weight = index == position ? w.position : w.factor * b;
    behaviors[index]->weight = vk_cube_weight(weight);
  }
  // The normal enforcement is a behaviour too: its weight follows the stage.
  if (segments != nullptr) segments->weight = vk_cube_weight(w.factor * b);
  // The end conditions receive a without the class factor, and both values uncubed, unlike the
  // behaviours above.
  if (end_conditions != nullptr) end_conditions->set_stage_weights(a, w.factor * b);
  invalidate();
  release_samples();
  owner->mark_needs_solve();
}

int VS_CURVE_CST_PLUS_c::extend_uv_box(VK_UV_BOX_s* box) {
  if (!uv_curve || uv_curve->control_points == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_KNOT_VECTOR_s& kv = uv_curve->knot_vector;
  // These are copies because the span search takes its parameter by address, and the constraint's
  // own interval must not change.
  double t0 = interval[0];
  double t1 = interval[1];
  const int j0 = vk_knot_find_span(kv, &t0);
  const int j1 = vk_knot_find_span(kv, &t1);
  // Span 0 is the search's answer for a parameter outside the knots.
  if (j0 == 0 || j1 == 0) return VK_STATUS_BAD_CST_PARAMETER;
  const double* p = uv_curve->control_points;
  // On span j a curve of degree p depends on control points j - p to j, so the interval needs
  // those from j0 - p to j1. With degree 3 and spans 3 to 5, that is points 0 to 5. The curve is
  // not rational and stays within the hull of these points, so the box covers it without sampling.
  for (int j = j0 - kv.degree; j <= j1; ++j)
    vk_uv_box_add_point(box, VK_VEC2_s{p[2 * j], p[2 * j + 1]});
  return VK_STATUS_OK;
}

void VS_CURVE_CST_PLUS_c::note_tolerance_classes(int* has_class0, int* has_class1) const {
  vk_note_class(tol_class, has_class0, has_class1);
}

// ---------------------------------------------------------------------------
// Point set
// ---------------------------------------------------------------------------

int VK_PT_MULTI_CST_PLUS_c::check_mode() const {
  const VK_ADVANCED_CST_OWNER_c* plus = owner->advanced_owner();
  return plus != nullptr ? plus->point_check_mode() : 0;
}

// The weights depend on the class alone, so they are worked out once per
// class.  A class outside 0..3 cannot be stored (the records are checked).
void VK_PT_MULTI_CST_PLUS_c::set_stage_weights(double a, double b) {
  // Two tables are needed because points with a normal follow the normal law and plain positions
  // do not. Eight evaluations serve the whole set, however many points it holds.
  VK_STAGE_WEIGHTS_s normal_points[VK_CLASS_COUNT];
  VK_STAGE_WEIGHTS_s position_points[VK_CLASS_COUNT];
  for (int c = 0; c < VK_CLASS_COUNT; ++c) {
    normal_points[c] = vk_constraint_stage_weights(owner, c, true, a);
    position_points[c] = vk_constraint_stage_weights(owner, c, false, a);
  }
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    VK_PT_POSITION_NORMAL_DATA_s& point = position_normals.points[i].data;
    // The mask changes nothing for classes 0 to 3 and keeps the index inside the table for any
    // other value.
    const VK_STAGE_WEIGHTS_s& w = normal_points[point.position.tolerance_class & 3];
    point.position.weight = w.position;
    point.normal_weight = w.factor * b;
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    VK_PT_POSITION_s& point = positions.points[i];
    point.weight = position_points[point.tolerance_class & 3].position;
  }
  owner->mark_needs_solve();
}

int VK_PT_MULTI_CST_PLUS_c::extend_uv_box(VK_UV_BOX_s* box) {
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_s& point = position_normals.points[i].data.position;
    vk_uv_box_add_point(box, VK_VEC2_s{point.u, point.v});
  }
  for (std::int32_t i = 0; i < positions.count; ++i)
    vk_uv_box_add_point(box, VK_VEC2_s{positions.points[i].u, positions.points[i].v});
  return VK_STATUS_OK;
}

void VK_PT_MULTI_CST_PLUS_c::note_tolerance_classes(int* has_class0, int* has_class1) const {
  // Flags already raised by the caller count too. If class 0 was noted before, the first class 1
  // point ends this walk, and the same test then skips the second one.
  for (std::int32_t i = 0; i < position_normals.count && !(*has_class0 && *has_class1); ++i)
    vk_note_class(position_normals.points[i].data.position.tolerance_class, has_class0,
                  has_class1);
  for (std::int32_t i = 0; i < positions.count && !(*has_class0 && *has_class1); ++i)
    vk_note_class(positions.points[i].tolerance_class, has_class0, has_class1);
}

int VK_PT_MULTI_CST_PLUS_c::record_deviations(int, VK_DEVIATION_LIST_s* list) {
  const VK_ADVANCED_CST_OWNER_c* plus = owner->advanced_owner();
  // An owner without the advanced part has no class tolerances or reprojection distances to judge
  // by, so nothing is moved or recorded.
  if (plus == nullptr) return VK_STATUS_OK;
  const double tolerance = plus->projection_tolerance();
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const int status =
        reproject_point(*plus, tolerance, &position_normals.points[i].data.position, list);
    if (status != VK_STATUS_OK) return status;
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const int status = reproject_point(*plus, tolerance, &positions.points[i], list);
    if (status != VK_STATUS_OK) return status;
  }
  // The frames belong to the parameters the points had when they were built, so they are rebuilt
  // after the walk, once the points have their final places. Frames that were not ready are left
  // alone.
  if (position_normals.count > 0 && frames_ready == 1) return build_tangent_frames();
  return VK_STATUS_OK;
}

// Unlike record_deviations, this moves no point and never marks the owner. A failure ends the
// walk, but samples already pushed stay in the list.
int VK_PT_MULTI_CST_PLUS_c::measure_deviations(VK_DEVIATION_LIST_s* list) {
  const VK_ADVANCED_CST_OWNER_c* plus = owner->advanced_owner();
  if (plus == nullptr) return VK_STATUS_OK;
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const int status = measure_point(*plus, position_normals.points[i].data.position, list);
    if (status != VK_STATUS_OK) return status;
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const int status = measure_point(*plus, positions.points[i], list);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_PLUS_c::reproject_point(const VK_ADVANCED_CST_OWNER_c& plus,
                                            double tolerance, VK_PT_POSITION_s* point,
                                            VK_DEVIATION_LIST_s* list) {
  const int c = point->tolerance_class;
  const VK_VEC3_s target = vk_point_target(*point);
  const VK_VEC2_s uv{point->u, point->v};
  VK_VEC3_s S0;
  VK_VEC3_s S1;
  VK_VEC2_s moved_uv;
  // The search starts from the point's present parameters. S0 is the surface point there, S1 the
  // one at the closest parameters found, moved_uv.
  const int status =
      vk_bsurf_closest_point(owner->bsurf, uv, target, tolerance, &S0, &moved_uv, &S1);
  if (status != VK_STATUS_OK) {
    // A tight class must know its deviation, so a failed search is an error for it. A loose class
    // keeps its old parameters and leaves the matter to another solve.
    if (vk_tight_class(c)) return status;
    owner->mark_needs_solve();
    return VK_STATUS_OK;
  }
  // The test is on how far the surface point would shift, not on its distance from the target.
  // With a reprojection distance of 0.01, a shift of 0.004 keeps the old parameters and one of
  // 0.02 takes the new ones, however far away the target is.
  const bool moves = vk_distance3(S0, S1) > plus.reproject_distance(c);
  if (list != nullptr && vk_tight_class(c)) {
    // Where the point will sit after this pass decides what it misses by.
    const double e = vk_distance3(target, moves ? S1 : S0);
    // A deviation equal to the tolerance passes. The spans are pushed as 0 because no knot search
    // was made here; locate_samples derives them from the sample's parameters.
    if (e > plus.class_tolerance(c, VK_DEVIATION_POINT))
      list->push(vk_make_deviation_sample(e, 0, 0, 0, moves ? moved_uv : uv, VK_VEC2_s{0.0, 0.0}, c,
                                          VK_DEVIATION_POINT));
  }
  // A point that stays put leaves the owner unmarked, so a pass that moves nothing asks for no new
  // solve.
  if (!moves) return VK_STATUS_OK;
  point->u = moved_uv.u;
  point->v = moved_uv.v;
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_PLUS_c::measure_point(const VK_ADVANCED_CST_OWNER_c& plus,
                                          const VK_PT_POSITION_s& point,
                                          VK_DEVIATION_LIST_s* list) {
  const int c = point.tolerance_class;
  // Loose classes leave before the costly evaluation, so they add no samples and cannot fail here.
  if (!vk_tight_class(c)) return VK_STATUS_OK;
  // The scratch must be in place before the basis functions are evaluated into it.
  int status = reserve_basis_scratch();
  if (status == VK_STATUS_OK) status = evaluate_basis(point.u, point.v, true);
  if (status != VK_STATUS_OK) return status;
  // This state is shared and holds the result of the evaluation just made, so it must be read
  // before another point is evaluated.
  const VK_PT_BASIS_STATE_s& basis = vk_pt_basis_state();
  VK_VEC3_s S;
  vk_bsurf_combine(owner->bsurf, basis.span_u, basis.u_table, basis.span_v, basis.v_table, &S);
  const double e = vk_distance3(vk_point_target(point), S);
  if (e > plus.class_tolerance(c, VK_DEVIATION_POINT) && list != nullptr)
    list->push(vk_make_deviation_sample(e, 0, basis.span_u, basis.span_v,
                                        VK_VEC2_s{point.u, point.v}, VK_VEC2_s{0.0, 0.0}, c,
                                        VK_DEVIATION_POINT));
  return VK_STATUS_OK;
}
