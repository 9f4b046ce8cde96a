// The plain variational surface: its energy weights, its constraint and
// force lists, and the one-shot solution that stretches the parameter
// domain to the model's proportions, normalises the constraint weights,
// solves once and stretches back.
#include "surfaces/vsurf.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "base/aligned_storage.h"
#include "base/owned_list.h"
#include "constraints/area_pressure.h"
#include "constraints/curve_behaviors.h"
#include "constraints/curve_constraint.h"
#include "constraints/point_constraint.h"
#include "constraints/point_set.h"

namespace {

// Room the constraint and force lists take at construction: most models
// never grow past it.
constexpr std::size_t VK_VSURF_LIST_RESERVE = 32;

// Area the stretched domain of a plain surface gets; the advanced kinds
// stretch the sampled region to a slightly smaller one.
constexpr double VK_DOMAIN_AREA_PLAIN = 100.0;
constexpr double VK_DOMAIN_AREA_ADVANCED = 92.0;
// The model size is this fraction of the diagonal of the targets' box.
constexpr double VK_SIZE_FRACTION = 0.97;
// Sizes and weight sums below this count as zero.
constexpr double VK_VSURF_ZERO = 1e-12;

// Each curve lowers the curve weight scale a little, never below the floor.
constexpr double VK_CURVE_WEIGHT_DECAY = 0.02;
constexpr double VK_CURVE_WEIGHT_FLOOR = 0.707;
// Weight scale of small constraint sets; larger sets get 2 / sqrt(sum).
constexpr double VK_WEIGHT_SCALE_SMALL = 2.0;

// Below this many control points a plain surface leaves curve normals and
// point-set normals to the coupled main solve instead of a pre-pass.
constexpr long VK_ENFORCE_MIN_CONTROL_POINTS = 350;

// Control points per direction of the pre-pass's coarse surface.
constexpr int VK_PREPASS_CONTROL_POINTS = 15;

// The degree of the uniform definitions the kernel builds for itself.
constexpr int VK_UNIFORM_DEGREE = 5;
constexpr int VK_UNIFORM_DIMENSION = 3;

// ---------------------------------------------------------------------------
// What the surface asks of point sets (kind 5), curve constraints (kind 7)
// and forces.  Objects that merely carry kind 7 without being curve
// constraints have no samples and no length to give.
// ---------------------------------------------------------------------------


int vk_point_set_position_count(const VK_CST_c& cst) {
  const VK_PT_MULTI_CST_c* set = vk_as_point_set(&cst);
  return set != nullptr ? set->position_count() : 0;
}
int vk_point_set_normal_count(const VK_CST_c& cst) {
  const VK_PT_MULTI_CST_c* set = vk_as_point_set(&cst);
  return set != nullptr ? set->position_normal_count() : 0;
}

// Writes the set's samples, position-and-normal points first: as many as
// its two counts.
void vk_point_set_samples(const VK_CST_c& cst, VK_VEC2_s* uv, VK_VEC3_s* xyz) {
  const VK_PT_MULTI_CST_c* set = vk_as_point_set(&cst);
  if (set != nullptr) set->get_samples(uv, xyz);
}

// Four samples at t0, the thirds and t1.
int vk_curve_scale_samples(VK_CST_c& cst, VK_VEC2_s* uv, VK_VEC3_s* xyz) {
  VK_CURVE_CST_c* curve = vk_as_curve_cst(&cst);
  if (curve == nullptr) return VK_STATUS_NOT_APPLICABLE;
  VK_CURVE_SCALE_SAMPLE_s samples[VK_CURVE_SCALE_SAMPLE_COUNT];
  const int status = curve->get_scale_samples(samples);
  if (status != VK_STATUS_OK) return status;
  for (int k = 0; k < VK_CURVE_SCALE_SAMPLE_COUNT; ++k) {
    uv[k] = samples[k].uv;
    xyz[k] = samples[k].xyz;
  }
  return VK_STATUS_OK;
}

// The curve's 3-D length, computed once; list is the work list of the
// computation.
int vk_curve_ensure_length(VK_CST_c& cst, VK_LENGTH_LIST_s* list, double* length) {
  VK_CURVE_CST_c* curve = vk_as_curve_cst(&cst);
  if (curve == nullptr) return VK_STATUS_NOT_APPLICABLE;
  const int status = curve->ensure_length(list);
  if (status == VK_STATUS_OK) *length = curve->length;
  return status;
}

// Deletes a force through its virtual destructor.
void vk_delete_force(VS_FORCE_BASE_c* force) { delete force; }

// In 64 bits: two full sets of one surface already pass int.
std::int64_t vk_point_set_count(const VK_CST_c& cst) {
  return static_cast<std::int64_t>(vk_point_set_position_count(cst)) +
         vk_point_set_normal_count(cst);
}

// ---------------------------------------------------------------------------

bool vk_positive_finite(double x) { return x > 0.0 && x <= std::numeric_limits<double>::max(); }

// Builds a definition on the side; on failure nothing stays allocated.
int vk_build_definition(const VK_BSURF_DATA_s& data, VK_BSURF_s* definition) {
  const int status = vk_bsurf_init(definition, data);
  if (status != VK_STATUS_OK) vk_bsurf_release(definition);
  return status;
}

// One uniform knot block: k distinct knots from lo to hi (the last exactly
// hi), multiplicity 6 at the ends and 3 inside.
void vk_uniform_knots(int k, double lo, double hi, double* knots) {
  const double step = (hi - lo) / (k - 1);
  for (int i = 0; i < k; ++i) knots[i] = lo + i * step;
  knots[k - 1] = hi;
}

}  // namespace

// ---------------------------------------------------------------------------
// Model size
// ---------------------------------------------------------------------------

int vk_model_size(const VK_BOX3_s& box, double* size) {
  // An empty box has no bounds to read: its diagonal is 0.
  *size = box.empty != 0 ? 0.0 : VK_SIZE_FRACTION * vk_box3_diagonal(box);
  return *size >= VK_VSURF_ZERO ? VK_STATUS_OK : VK_STATUS_SOLVE_FAILED;
}

// ---------------------------------------------------------------------------
// Construction, ownership and editing
// ---------------------------------------------------------------------------

VK_VSURF_c::VK_VSURF_c(int surface_kind, const VK_ENERGY_WEIGHTS_s* energy_weights)
    : VCS_V_CRV_SURF_BASE_c(surface_kind, energy_weights, 1), VK_CST_OWNER_c(surface_kind) {
  vk_bsurf_init_empty(&bsurf);
  vk_bsurf_init_empty(&spare_bsurf_);
  vk_reserve_quietly(&csts, VK_VSURF_LIST_RESERVE);
  vk_reserve_quietly(&forces, VK_VSURF_LIST_RESERVE);
  vk_reserve_quietly(&statistics.solves, VK_VSURF_LIST_RESERVE);
}

VK_VSURF_c::~VK_VSURF_c() {
  for (VK_CST_c* cst : csts) delete cst;
  csts.clear();
  delete_forces();
  solver.reset();
  other_solver_.reset();
  vk_bsurf_release(&bsurf);
  vk_bsurf_release(&spare_bsurf_);
}

void VK_VSURF_c::delete_forces() {
  for (VS_FORCE_BASE_c* force : forces) vk_delete_force(force);
  forces.clear();
}

int VK_VSURF_c::create(const VK_BSURF_DATA_s& data, const VK_ENERGY_WEIGHTS_s* energy_weights,
                       VK_VSURF_c** out) {
  *out = nullptr;
  VK_BSURF_s definition;
  const int status = vk_build_definition(data, &definition);
  if (status != VK_STATUS_OK) return status;
  auto* surface = vk_new_registered<VK_VSURF_c>(VK_KIND_VSURF, energy_weights);
  if (surface == nullptr) {
    vk_bsurf_release(&definition);
    return VK_STATUS_NO_MEMORY;
  }
  surface->adopt_definition(&definition);
  *out = surface;
  return VK_STATUS_OK;
}

void VK_VSURF_c::adopt_definition(VK_BSURF_s* definition) {
  vk_bsurf_release(&bsurf);
  bsurf = *definition;
  vk_bsurf_forget(definition);
}

// Built in the arrays of the definition the last one replaced, which the
// new one replaces in turn: a surface redefined on every solution stops
// allocating for its definitions.
int VK_VSURF_c::init_definition(const VK_BSURF_DATA_s& data) {
  const int status = vk_bsurf_rebuild(&spare_bsurf_, data);
  if (status == VK_STATUS_OK) std::swap(bsurf, spare_bsurf_);
  return status;
}

int VK_VSURF_c::add_pt_cst(const VK_PT_CST_DATA_s* data, int* id) {
  if (data == nullptr || id == nullptr) return VK_STATUS_BAD_CST_DATA;
  // An advanced surface tests the domain only in its own mode 0.
  const VK_ADVANCED_CST_OWNER_c* advanced = advanced_owner();
  int status =
      vk_check_pt_cst_record(this, advanced != nullptr ? advanced->point_check_mode() : 0, data);
  if (status != VK_STATUS_OK) return status;
  status = vk_check_id_available();
  if (status != VK_STATUS_OK) return status;
  if (!vk_room_for_one(&csts, VK_VSURF_LIST_RESERVE)) return VK_STATUS_NO_MEMORY;
  VK_PT_CST_c* cst = nullptr;
  status = create_point_constraint(*data, &cst);
  if (status != VK_STATUS_OK) return status;
  csts.push_back(cst);
  mark_needs_solve();
  *id = vk_id_to_int(cst->id());
  return VK_STATUS_OK;
}

// Room in the list is made and the parts are built before the constraint
// is constructed, so a failure draws no id.
int VK_VSURF_c::add_curve_cst(const VK_CURVE_CST_DATA_s* data, int* id) {
  if (data == nullptr || id == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  int status = vk_check_curve_cst_data(data, kind());
  if (status != VK_STATUS_OK) return status;
  status = vk_check_id_available();
  if (status != VK_STATUS_OK) return status;
  if (!vk_room_for_one(&csts, VK_VSURF_LIST_RESERVE)) return VK_STATUS_NO_MEMORY;
  VK_CURVE_CST_c* cst = nullptr;
  status = create_curve_constraint(*data, &cst);
  if (status != VK_STATUS_OK) return status;
  csts.push_back(cst);
  mark_needs_solve();
  *id = vk_id_to_int(cst->id());
  return VK_STATUS_OK;
}

// Ids are checked before the capacities, and the arrays are allocated
// before the set is constructed, so a failed creation draws no id.
int VK_VSURF_c::create_multi_pt_cst(int position_capacity, int position_normal_capacity,
                                    int* id) {
  if (id == nullptr) return VK_STATUS_BAD_CST_DATA;
  int status = vk_check_id_available();
  if (status != VK_STATUS_OK) return status;
  const std::int64_t total =
      static_cast<std::int64_t>(position_capacity) + position_normal_capacity;
  if (position_capacity < 0 || position_normal_capacity < 0 || total <= 0)
    return VK_STATUS_BAD_CST_DATA;
  // Every point of the set must stay countable as int.
  if (total > std::numeric_limits<std::int32_t>::max()) return VK_STATUS_NO_MEMORY;
  if (!vk_room_for_one(&csts, VK_VSURF_LIST_RESERVE)) return VK_STATUS_NO_MEMORY;
  VK_PT_SET_STORAGE_s storage;
  status = vk_allocate_point_storage(position_capacity, position_normal_capacity, &storage);
  if (status != VK_STATUS_OK) return status;
  VK_PT_MULTI_CST_c* set = nullptr;
  status = create_point_set(&set);
  if (status != VK_STATUS_OK) {
    vk_free_point_storage(&storage);
    return status;
  }
  set->adopt_points(&storage);
  csts.push_back(set);
  mark_needs_solve();
  *id = vk_id_to_int(set->id());
  return VK_STATUS_OK;
}

int VK_VSURF_c::create_point_constraint(const VK_PT_CST_DATA_s& data, VK_PT_CST_c** out) {
  *out = vk_new_registered<VK_PT_CST_c>(this, &data);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

int VK_VSURF_c::create_curve_constraint(const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_c** out) {
  return VK_CURVE_CST_c::create(this, data, out);
}

int VK_VSURF_c::create_point_set(VK_PT_MULTI_CST_c** out) {
  *out = vk_new_registered<VK_PT_MULTI_CST_c>(this);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// Room in the list is made before the force is constructed, so a failure
// draws no id.
int VK_VSURF_c::add_area_pressure(const VK_AREA_PRESSURE_DATA_s* data, int* id) {
  if (data == nullptr || id == nullptr) return VK_STATUS_BAD_FORCE;
  int status = vk_check_area_pressure_data(data, bsurf);
  if (status != VK_STATUS_OK) return status;
  status = vk_check_id_available();
  if (status != VK_STATUS_OK) return status;
  if (!vk_room_for_one(&forces, VK_VSURF_LIST_RESERVE)) return VK_STATUS_NO_MEMORY;
  auto* force = vk_new_registered<VS_AREA_DIRECTION_PRESSURE_c>(this, data);
  if (force == nullptr) return VK_STATUS_NO_MEMORY;
  forces.push_back(force);
  state = VK_STATE_NEEDS_SOLVE;
  *id = vk_id_to_int(force->id());
  return VK_STATUS_OK;
}

void VK_VSURF_c::remove_constraint(VK_CST_c* cst, bool set_state) {
  const auto it = std::find(csts.begin(), csts.end(), cst);
  if (it == csts.end()) return;
  csts.erase(it);
  delete cst;
  if (set_state) state = VK_STATE_NEEDS_SOLVE;
}

void VK_VSURF_c::remove_force(VS_FORCE_BASE_c* force) {
  const auto it = std::find(forces.begin(), forces.end(), force);
  if (it == forces.end()) return;
  forces.erase(it);
  vk_delete_force(force);
  state = VK_STATE_NEEDS_SOLVE;
}

void VK_VSURF_c::mark_needs_solve() { state = std::max(state, VK_STATE_NEEDS_SOLVE); }

int VK_VSURF_c::reset_definition(const VK_BSURF_DATA_s* data) {
  if (data != nullptr) {
    const int status = init_definition(*data);
    if (status != VK_STATUS_OK) return status;
  }
  for (VK_CST_c* cst : csts) cst->invalidate();
  state = VK_STATE_NEEDS_SOLVE;
  return VK_STATUS_OK;
}

int VK_VSURF_c::get_bsurf(VK_BSURF_DATA_s* out) const {
  if (state != VK_STATE_SOLVED) return VK_STATUS_NO_SOLUTION;
  vk_bsurf_get_data(bsurf, out);
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Steps of the solution
// ---------------------------------------------------------------------------

bool VK_VSURF_c::has_enough_constraints() const {
  if (csts.size() > 2) return true;
  std::int64_t points = 0;
  for (const VK_CST_c* cst : csts) {
    switch (cst->kind()) {
      case VK_KIND_CURVE_CST: return true;
      case VK_KIND_PT_CST: points += 1; break;
      case VK_KIND_MULTI_PT_CST: points += vk_point_set_count(*cst); break;
      default: break;
    }
  }
  return points > 2;
}

int VK_VSURF_c::count_curve_constraints() const {
  return static_cast<int>(std::count_if(csts.begin(), csts.end(), [](const VK_CST_c* cst) {
    return cst->kind() == VK_KIND_CURVE_CST;
  }));
}

int VK_VSURF_c::extend_xyz_box_by_constraints(VK_BOX3_s* box) {
  for (VK_CST_c* cst : csts) {
    const int status = cst->extend_xyz_box(box);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VK_VSURF_c::extend_uv_box_by_constraints(VK_UV_BOX_s* box) {
  for (VK_CST_c* cst : csts) {
    const int status = cst->extend_uv_box(box);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

bool VK_VSURF_c::any_coupling() const {
  return std::any_of(csts.begin(), csts.end(),
                     [](const VK_CST_c* cst) { return cst->couples_coordinates(); });
}

namespace {

// The position target of a point constraint, or null.
const VK_VEC3_s* vk_point_cst_position(const VK_CST_c& cst) {
  if (cst.kind() != VK_KIND_PT_CST) return nullptr;
  return static_cast<const VK_PT_CST_c&>(cst).position_target();
}

std::int64_t vk_scale_sample_capacity(const std::vector<VK_CST_c*>& csts) {
  std::int64_t count = 0;
  for (const VK_CST_c* cst : csts) {
    if (cst->kind() == VK_KIND_CURVE_CST) count += VK_CURVE_SCALE_SAMPLE_COUNT;
    if (cst->kind() == VK_KIND_MULTI_PT_CST) count += vk_point_set_count(*cst);
    if (vk_point_cst_position(*cst) != nullptr) count += 1;
  }
  return count;
}

// Curve samples first, then, in list order, the points of point sets
// (whose targets also widen the box through the set itself) and the
// positions of point constraints.
int vk_gather_scale_samples(const std::vector<VK_CST_c*>& csts, VK_SCALE_SAMPLES_s* samples,
                            VK_BOX3_s* box) {
  const std::int64_t capacity = vk_scale_sample_capacity(csts);
  samples->count = 0;
  if (capacity == 0) return VK_STATUS_OK;
  if (samples->capacity < capacity) {
    samples->capacity = 0;
    samples->uv = vk_aligned_array<VK_VEC2_s>(capacity);
    samples->xyz = vk_aligned_array<VK_VEC3_s>(capacity);
    if (!samples->uv || !samples->xyz) return VK_STATUS_NO_MEMORY;
    samples->capacity = capacity;
  }
  VK_VEC2_s* uv = samples->uv.get();
  VK_VEC3_s* xyz = samples->xyz.get();
  std::int64_t count = 0;
  for (VK_CST_c* cst : csts) {
    if (cst->kind() != VK_KIND_CURVE_CST) continue;
    const int status = vk_curve_scale_samples(*cst, uv + count, xyz + count);
    if (status != VK_STATUS_OK) return status;
    count += VK_CURVE_SCALE_SAMPLE_COUNT;
  }
  for (VK_CST_c* cst : csts) {
    if (cst->kind() == VK_KIND_MULTI_PT_CST) {
      vk_point_set_samples(*cst, uv + count, xyz + count);
      count += vk_point_set_count(*cst);
      const int status = cst->extend_xyz_box(box);
      if (status != VK_STATUS_OK) return status;
    } else if (const VK_VEC3_s* target = vk_point_cst_position(*cst)) {
      const auto* point = static_cast<const VK_PT_CST_c*>(cst);
      uv[count] = VK_VEC2_s{point->u, point->v};
      xyz[count] = *target;
      ++count;
    }
  }
  samples->count = count;
  return VK_STATUS_OK;
}

}  // namespace

// The stretch follows the extreme samples in u and v and well-aligned
// partners of them: their 3-D over parameter distances estimate how long
// one parameter unit is in each direction.
int VK_VSURF_c::measure_domain(double* size_out) {
  VK_SCALE_SAMPLES_s& samples = scale_samples_;
  VK_BOX3_s box;
  int status = vk_gather_scale_samples(csts, &samples, &box);
  if (status != VK_STATUS_OK) return status;

  VK_UV_EXTENT_TRACKER_s tracker;
  for (std::int64_t i = 0; i < samples.count; ++i) {
    vk_extent_tracker_add(&tracker, samples.uv[i], samples.xyz[i]);
    vk_box3_add_point(&box, samples.xyz[i]);
  }
  if (!vk_extent_tracker_valid(tracker)) return VK_STATUS_NOT_AVAILABLE;
  for (std::int64_t i = 0; i < samples.count; ++i)
    vk_extent_tracker_find_partners(&tracker, &samples.uv[i], &samples.xyz[i]);
  double r_u = 0.0;
  double r_v = 0.0;
  if (!vk_extent_tracker_scales(tracker, &r_u, &r_v)) return VK_STATUS_NOT_AVAILABLE;

  double U = 0.0;
  double V = 0.0;
  double E = VK_DOMAIN_AREA_ADVANCED;
  if (kind() == VK_KIND_VSURF) {
    VK_UV_BOX_s domain;
    vk_bsurf_domain(bsurf, &domain);
    U = domain.u_max - domain.u_min;
    V = domain.v_max - domain.v_min;
    E = VK_DOMAIN_AREA_PLAIN;
  } else {
    vk_extent_tracker_extents(tracker, &U, &V);
  }
  const double f = std::sqrt(E / (r_u * r_v * U * V));

  if (size_out != nullptr) {
    status = vk_model_size(box, size_out);
    if (status != VK_STATUS_OK) return status;
  }
  // Targets so far apart that the factors leave the doubles would stretch
  // the domain into zeros or infinities that no undo recovers.
  const double stretch_u = f * r_u;
  const double stretch_v = f * r_v;
  if (!vk_positive_finite(stretch_u) || !vk_positive_finite(stretch_v))
    return VK_STATUS_NOT_AVAILABLE;
  scale_u = stretch_u;
  scale_v = stretch_v;
  return VK_STATUS_OK;
}

void VK_VSURF_c::scale_parameter_domain(double a, double b) {
  if (vk_bsurf_has_definition(bsurf)) vk_bsurf_scale(&bsurf, a, b);
  for (VK_CST_c* cst : csts) cst->scale_parameters(a, b);
  for (VS_FORCE_BASE_c* force : forces) force->scale_parameters(a, b);
}

int VK_VSURF_c::normalise_weights() {
  double sum_points = 0.0;
  double sum_lengths = 0.0;
  VK_LENGTH_LIST_s length_list;
  for (VK_CST_c* cst : csts) {
    if (cst->kind() == VK_KIND_PT_CST) {
      sum_points += VK_POINT_WEIGHT_SHARE;
    } else if (cst->kind() == VK_KIND_MULTI_PT_CST) {
      sum_points += VK_POINT_WEIGHT_SHARE * vk_point_set_count(*cst);
    } else {
      double length = 0.0;
      const int status = vk_curve_ensure_length(*cst, &length_list, &length);
      if (status != VK_STATUS_OK) return status;
      sum_lengths += length;
    }
  }
  double sum = 0.0;
  if (!weighed_sum(sum_points, sum_lengths, &sum)) return VK_STATUS_SOLVE_FAILED;
  weight_scale = sum < 1.0 ? VK_WEIGHT_SCALE_SMALL : VK_WEIGHT_SCALE_SMALL / std::sqrt(sum);
  curve_weight_scale = curve_weight_scale_for(count_curve_constraints());
  return VK_STATUS_OK;
}

bool VK_VSURF_c::weighed_sum(double sum_points, double sum_lengths, double* sum) const {
  if (csts.empty() || (sum_points < VK_VSURF_ZERO && sum_lengths < VK_VSURF_ZERO)) return false;
  if (sum_lengths > VK_VSURF_ZERO) sum_lengths /= size * VK_CURVE_LENGTH_SHARE;
  *sum = sum_lengths + sum_points;
  return true;
}

double VK_VSURF_c::curve_weight_scale_for(double curves) {
  return std::max(std::sqrt(1.0 / (VK_CURVE_WEIGHT_DECAY * curves + 1.0)), VK_CURVE_WEIGHT_FLOOR);
}

// A point constraint that couples the coordinates already makes the main
// solve coupled, so normals then need no linear enforcement.  Small plain
// surfaces afford the coupled solve for curve normals too; only curvature
// conditions always need the pre-pass.
void VK_VSURF_c::get_enforce_flags(int* curves, int* points) const {
  *curves = 0;
  *points = 0;
  bool has_normal_points = false;
  bool has_normal_curve = false;
  bool has_curvature_curve = false;
  bool point_couples = false;
  for (const VK_CST_c* cst : csts) {
    if (cst->kind() == VK_KIND_MULTI_PT_CST) {
      if (vk_point_set_normal_count(*cst) > 0) has_normal_points = true;
    } else if (cst->kind() == VK_KIND_CURVE_CST) {
      if (cst->flags & VK_CST_NORMAL) {
        has_normal_curve = true;
        if (cst->flags & VK_CST_CURVATURE) has_curvature_curve = true;
      }
    } else if (cst->couples_coordinates()) {
      point_couples = true;
    }
  }
  if (has_curvature_curve) *curves = 1;
  if (point_couples) return;
  const long control_points = static_cast<long>(bsurf.u_knots.count) * bsurf.v_knots.count;
  if (kind() != VK_KIND_VSURF || control_points >= VK_ENFORCE_MIN_CONTROL_POINTS) {
    if (has_normal_points) *points = 1;
    if (has_normal_curve) *curves = 1;
  } else if (*curves == 1 && has_normal_points) {
    *points = 1;
  }
}

int VK_VSURF_c::redefine_uniform(int n, const VK_UV_BOX_s& box) {
  const int k = n / 3;
  // Fewer than two distinct knots make no knot vector, and the layout has
  // exactly three control points per distinct knot.
  if (k < 2 || n != VK_KNOT_INTERIOR_MULTIPLICITY * k) return VK_STATUS_BAD_BSPLINE;
  VK_UNIFORM_LAYOUT_s& l = uniform_layout_;
  if (!vk_reuse_zeroed(&l.u_knots, &l.u_knot_capacity, k) ||
      !vk_reuse_zeroed(&l.v_knots, &l.v_knot_capacity, k))
    return VK_STATUS_NO_MEMORY;
  vk_uniform_knots(k, box.u_min, box.u_max, l.u_knots.get());
  vk_uniform_knots(k, box.v_min, box.v_max, l.v_knots.get());
  return redefine_degree5(k, l.u_knots.get(), k, l.v_knots.get());
}

int VK_VSURF_c::redefine_degree5(int nu, const double* u_knots, int nv, const double* v_knots) {
  // 3 n control points per direction must fit in int.
  constexpr int VK_MAX_DISTINCT = std::numeric_limits<int>::max() / VK_KNOT_INTERIOR_MULTIPLICITY;
  if (nu < 2 || nv < 2 || nu > VK_MAX_DISTINCT || nv > VK_MAX_DISTINCT || u_knots == nullptr ||
      v_knots == nullptr)
    return VK_STATUS_BAD_BSPLINE;
  VK_UNIFORM_LAYOUT_s& l = uniform_layout_;
  if (!vk_reuse_zeroed(&l.u_multiplicities, &l.u_multiplicity_capacity, nu) ||
      !vk_reuse_zeroed(&l.v_multiplicities, &l.v_multiplicity_capacity, nv))
    return VK_STATUS_NO_MEMORY;
  int* u_mult = l.u_multiplicities.get();
  int* v_mult = l.v_multiplicities.get();
  const auto fill = [](int k, int* multiplicities) {
    for (int i = 0; i < k; ++i) multiplicities[i] = VK_KNOT_INTERIOR_MULTIPLICITY;
    multiplicities[0] = VK_KNOT_END_MULTIPLICITY;
    multiplicities[k - 1] = VK_KNOT_END_MULTIPLICITY;
  };
  fill(nu, u_mult);
  fill(nv, v_mult);

  VK_BSURF_DATA_s data = {};
  data.u_degree = VK_UNIFORM_DEGREE;
  data.u_count = VK_KNOT_INTERIOR_MULTIPLICITY * nu;
  data.u_distinct_count = nu;
  data.u_knots = u_knots;
  data.u_multiplicities = u_mult;
  data.v_degree = VK_UNIFORM_DEGREE;
  data.v_count = VK_KNOT_INTERIOR_MULTIPLICITY * nv;
  data.v_distinct_count = nv;
  data.v_knots = v_knots;
  data.v_multiplicities = v_mult;
  data.rational = 0;
  data.dimension = VK_UNIFORM_DIMENSION;
  data.control_points = nullptr;
  if (vk_check_bsurf_data(data) != VK_STATUS_OK) return VK_STATUS_BAD_BSPLINE;
  return reset_definition(&data);
}

int VK_VSURF_c::constraint_uv_box(double margin, VK_UV_BOX_s* box) {
  *box = VK_UV_BOX_s();
  const int status = extend_uv_box_by_constraints(box);
  if (status != VK_STATUS_OK) return status;
  if (box->empty != 0) return VK_STATUS_BAD_BSPLINE;
  if (margin > VK_VSURF_ZERO) vk_uv_box_grow(box, margin);
  return VK_STATUS_OK;
}

int VK_VSURF_c::fit_knots_to_box(double margin) {
  VK_UV_BOX_s box;
  const int status = constraint_uv_box(margin, &box);
  if (status != VK_STATUS_OK) return status;
  const int restricted = vk_bsurf_restrict(&bsurf, box);
  for (VK_CST_c* cst : csts) cst->invalidate();
  mark_needs_solve();
  return restricted;
}

int VK_VSURF_c::redefine_to_box(int n, double margin) {
  VK_UV_BOX_s box;
  const int status = constraint_uv_box(margin, &box);
  return status != VK_STATUS_OK ? status : redefine_uniform(n, box);
}

int VK_VSURF_c::solve_system() {
  const bool coupled = any_coupling();
  // The solver of the last solve serves again when it is of the same kind,
  // else the one kept from before of the other kind: their arrays and the
  // kit's states stay, so a re-solve allocates nothing for them (the
  // enforcement pre-pass and the main solve often differ in kind).
  if (solver_coupled_ != coupled) {
    std::swap(solver, other_solver_);
    solver_coupled_ = coupled;
  }
  VK_SOLVER_SPARSE_c* sparse = static_cast<VK_SOLVER_SPARSE_c*>(solver.get());
  if (sparse != nullptr) {
    sparse->take_layout();
  } else {
    if (coupled) {
      sparse = new (std::nothrow) VK_SOLVER_SPARSE_MIX_c(&solver_source_);
    } else {
      sparse = new (std::nothrow) VK_SOLVER_SPARSE_c(&solver_source_);
    }
    if (sparse == nullptr) return VK_STATUS_NO_MEMORY;
    solver.reset(sparse);
  }

  VK_SOLVE_RECORD_s record;
  record.n_u = bsurf.u_knots.count;
  record.n_v = bsurf.v_knots.count;
  record.stage = solution_stage();
  record.coupled = coupled;
  int status = VK_STATUS_OK;
  {
    VK_SCOPED_TIMER_c timer(&record.assembly_seconds);
    status = sparse->prepare();
  }
  if (status == VK_STATUS_OK) {
    // The kit refuses a solution that is not finite (a callback's NaN
    // target), which no deviation test could judge.
    VK_SCOPED_TIMER_c timer(&record.factorisation_seconds);
    status = sparse->factor_and_solve();
  }
  if (status == VK_STATUS_OK)
    vk_bsurf_store_solution(&bsurf, sparse->solution(), sparse->solution_stride());
  record.status = status;
  statistics.assembly_seconds += record.assembly_seconds;
  statistics.factorisation_seconds += record.factorisation_seconds;
  // The record is a diagnostic: without room for it the solve still counts.
  if (vk_room_for_one(&statistics.solves, VK_VSURF_LIST_RESERVE)) statistics.solves.push_back(record);
  return status;
}

void VK_VSURF_c::take_definition(VK_BSURF_s* taken) {
  *taken = bsurf;
  vk_bsurf_forget(&bsurf);
}

void VK_VSURF_c::restore_definition(VK_BSURF_s* taken) {
  vk_bsurf_release(&spare_bsurf_);
  spare_bsurf_ = bsurf;
  bsurf = *taken;
  vk_bsurf_forget(taken);
  reset_definition(nullptr);
}

// A coarse uniform surface over the same domain stands in for the solution
// the constraints derive their linear enforcement from; whatever happens,
// the surface gets its own definition back and must be solved again.
int VK_VSURF_c::enforce_prepass(int curves, int points) {
  VK_BSURF_s taken;
  take_definition(&taken);
  VK_UV_BOX_s box;
  vk_bsurf_domain(taken, &box);
  int status = redefine_uniform(VK_PREPASS_CONTROL_POINTS, box);
  if (status == VK_STATUS_OK) {
    status = solve_system();
    if (status != VK_STATUS_OK) {
      state = VK_STATE_FAILED;
    } else {
      state = VK_STATE_SOLVED;
      status = build_enforcement(curves, points);
    }
  }
  restore_definition(&taken);
  return status;
}

// Curves with normals turn the coarse surface's cross-derivatives into value
// targets; point sets turn its tangents into frames.  A plain surface that
// cannot enforce falls back to the coupled conditions in the main solve; on
// the advanced kinds a curve that may drop its tangency keeps its position
// only.
int VK_VSURF_c::build_enforcement(int curves, int points) {
  for (VK_CST_c* cst : csts) {
    int status = VK_STATUS_OK;
    if (VK_CURVE_CST_c* curve = vk_as_curve_cst(cst)) {
      if (curves == 0 || (curve->flags & VK_CST_NORMAL) == 0) continue;
      status = curve->build_normal_enforcement();
      if (status != VK_STATUS_OK && kind() != VK_KIND_VSURF && curve->reduce_to_position())
        status = VK_STATUS_OK;
    } else if (VK_PT_MULTI_CST_c* set = vk_as_point_set(cst)) {
      if (points == 0 || set->position_normal_count() == 0) continue;
      status = set->build_tangent_frames();
    }
    if (status != VK_STATUS_OK) {
      auto_enforce = 1;
      clear_enforcement();
      return kind() == VK_KIND_VSURF ? VK_STATUS_OK : VK_STATUS_INCONSISTENT;
    }
  }
  auto_enforce = 1;
  return VK_STATUS_OK;
}

void VK_VSURF_c::clear_enforcement() {
  if (auto_enforce == 0) return;
  auto_enforce = 0;
  for (VK_CST_c* cst : csts) {
    if (VK_CURVE_CST_c* curve = vk_as_curve_cst(cst)) {
      if (curve->flags & VK_CST_NORMAL) curve->clear_normal_enforcement();
    } else if (VK_PT_MULTI_CST_c* set = vk_as_point_set(cst)) {
      set->clear_tangent_frames();
    }
  }
}

void VK_VSURF_c::release_curve_samples() {
  for (VK_CST_c* cst : csts) {
    if (VK_CURVE_CST_c* curve = vk_as_curve_cst(cst)) curve->release_samples();
  }
}

int VK_VSURF_c::generate_solution() {
  if (state == VK_STATE_SOLVED) return VK_STATUS_OK;
  if (state == VK_STATE_FAILED) return VK_STATUS_SOLVE_FAILED;
  const int status = recorded_solution();
  // Memory that ran out anywhere in the solution fails it as a failed solve
  // does, so the answer does not change with the memory left.
  if (status == VK_STATUS_NO_MEMORY) state = VK_STATE_FAILED;
  return status;
}

int VK_VSURF_c::recorded_solution() {
  statistics.reset();
  std::int32_t exit = VK_EXIT_NONE;
  int status = VK_STATUS_OK;
  {
    VK_SCOPED_TIMER_c timer(&statistics.total_seconds);
    try {
      status = run_solution(&exit);
    } catch (const std::bad_alloc&) {
      status = VK_STATUS_NO_MEMORY;
    }
  }
  // A step that failed after a solve (a box fit, a redefinition) may have
  // edited the knots under the solved net: it must not read as a solution.
  if (status != VK_STATUS_OK && state == VK_STATE_SOLVED) state = VK_STATE_NEEDS_SOLVE;
  if (status == VK_STATUS_OK) exit = VK_EXIT_ACCEPTED;
  if (status != VK_STATUS_OK && status != VK_STATUS_NOT_CONVERGED) exit = VK_EXIT_ERROR;
  statistics.exit = exit;
  statistics.status = status;
  return status;
}

// Once the domain is stretched every path stretches it back, and every
// attempt that reached the pre-pass releases the curve samples.
int VK_VSURF_c::run_solution(std::int32_t*) {
  if (!has_enough_constraints()) return VK_STATUS_SOLVE_FAILED;
  int status = measure_domain(&size);
  if (status != VK_STATUS_OK) return status;

  scale_parameter_domain(scale_u, scale_v);
  status = normalise_weights();
  if (status != VK_STATUS_OK) {
    scale_parameter_domain(1.0 / scale_u, 1.0 / scale_v);
    return status;
  }
  int curves = 0;
  int points = 0;
  get_enforce_flags(&curves, &points);
  if (curves != 0 || points != 0) {
    status = enforce_prepass(curves, points);
    if (status != VK_STATUS_OK) {
      scale_parameter_domain(1.0 / scale_u, 1.0 / scale_v);
      clear_enforcement();
      release_curve_samples();
      return status;
    }
  }
  status = solve_system();
  clear_enforcement();
  release_curve_samples();
  scale_parameter_domain(1.0 / scale_u, 1.0 / scale_v);
  if (status != VK_STATUS_OK) {
    state = VK_STATE_FAILED;
    return status;
  }
  state = VK_STATE_SOLVED;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// The surface as the solvers see it
// ---------------------------------------------------------------------------

const VK_KNOT_VECTOR_s& VK_VSURF_c::SOLVER_SOURCE_c::u_knots() const {
  return surface_->bsurf.u_knots;
}

const VK_KNOT_VECTOR_s& VK_VSURF_c::SOLVER_SOURCE_c::v_knots() const {
  return surface_->bsurf.v_knots;
}

VK_ENERGY_TERMS_s VK_VSURF_c::SOLVER_SOURCE_c::energy_weights() const {
  const VK_ENERGY_FACTORS_s factors = surface_->get_energy_weights();
  VK_ENERGY_TERMS_s terms;
  terms.factor = factors.factor;
  terms.e1 = factors.first;
  terms.e2 = factors.second;
  terms.e3 = factors.third;
  terms.e4 = 0.0;
  return terms;
}

// The advanced kinds relax the weights by their stage and boundary layout.
VK_RELAXATION_CONTEXT_s VK_VSURF_c::SOLVER_SOURCE_c::relaxation_context() const {
  const VK_CURVE_OWNER_VIEW_s view = surface_->curve_owner_view();
  VK_RELAXATION_CONTEXT_s context;
  context.kind = surface_->kind();
  context.stage = view.stage;
  context.quad_sided = view.quad_sided ? 1 : 0;
  context.single_closed_loop = view.single_closed_loop ? 1 : 0;
  return context;
}

int VK_VSURF_c::SOLVER_SOURCE_c::constraint_count() const {
  return static_cast<int>(surface_->csts.size());
}

int VK_VSURF_c::SOLVER_SOURCE_c::assemble_constraint(int index, bool coupling_pass, int n,
                                                     double* values, double* rhs,
                                                     int* row_starts, int* columns) {
  return surface_->csts[index]->assemble(coupling_pass, n, values, rhs, row_starts, columns);
}

void VK_VSURF_c::SOLVER_SOURCE_c::invalidate_constraint(int index) {
  surface_->csts[index]->invalidate();
}

int VK_VSURF_c::SOLVER_SOURCE_c::extend_xyz_box_by_constraints(VK_BOX3_s* box) {
  return surface_->extend_xyz_box_by_constraints(box);
}

int VK_VSURF_c::SOLVER_SOURCE_c::force_count() const {
  return static_cast<int>(surface_->forces.size());
}

int VK_VSURF_c::SOLVER_SOURCE_c::add_force_load(int index, double size, int stride,
                                                VK_KNOT_GRAM_s* u_gram, VK_KNOT_GRAM_s* v_gram,
                                                double* rhs) {
  return surface_->forces[index]->add_load(size, stride, u_gram, v_gram, rhs);
}

// ---------------------------------------------------------------------------

// Only a self-parameterising surface sets constraints aside for its initial
// parameterisation; that kind plugs in here.
void vk_revert_initial_parameterisation(VK_CST_OWNER_c* surface) {
  surface->revert_initial_parameterisation();
}
