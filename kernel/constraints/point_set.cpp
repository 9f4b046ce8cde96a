// Point sets of surfaces: validation and all-or-nothing appends into two
// aligned growable arrays, removal by target, the two assembly passes on the
// point-constraint toolkit, and the tangent frames that replace the normal
// coupling after the enforcement pre-pass.
#include "constraints/point_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "bspline/knot_vector.h"

namespace {

// Spare places every growth adds at least.
constexpr std::int64_t VK_PT_GROWTH_SPARE = 200;
// Counts and capacities cross the interface as int.
constexpr std::int64_t VK_PT_MAX_COUNT = std::numeric_limits<std::int32_t>::max();

// Normal-weight mapping of plain surfaces: below the first bound a weight
// shrinks tenfold, up to the floor it is lifted to it, above the cap capped.
constexpr double VK_NORMAL_WEIGHT_SMALL = 0.005;
constexpr double VK_NORMAL_WEIGHT_FLOOR = 0.05;
constexpr double VK_NORMAL_WEIGHT_CAP = 0.85;

// S_u x S_v shorter than this has no normal direction.
constexpr double VK_FRAME_DEGENERATE = 1e-12;
// Sine of 1e-4 degrees: normals closer than this need no rotation.
constexpr double VK_FRAME_SAME_SINE = 1.74532925e-6;
// Sine of about 60 degrees: normals further apart are not rotated onto.
constexpr double VK_FRAME_MAX_SINE = 0.866;

bool vk_record_finite(const VK_PT_POSITION_s& p) {
  return std::isfinite(p.u) && std::isfinite(p.v) && std::isfinite(p.x) && std::isfinite(p.y) &&
         std::isfinite(p.z);
}

bool vk_inside_knots(const VK_BSURF_s& bsurf, const VK_PT_POSITION_s& p) {
  return vk_knot_contains(bsurf.u_knots, p.u) && vk_knot_contains(bsurf.v_knots, p.v);
}

const VK_PT_POSITION_s& vk_record_at(const void* first, std::size_t stride, std::int64_t i) {
  const auto* bytes = static_cast<const unsigned char*>(first);
  return *reinterpret_cast<const VK_PT_POSITION_s*>(bytes + static_cast<std::size_t>(i) * stride);
}

VK_VEC3_s vk_target_of(const VK_PT_POSITION_s& p) { return VK_VEC3_s{p.x, p.y, p.z}; }

// Makes room for added more points, growing to vk_grown_capacity (capped to
// what int can count) and keeping the points held.  A failure keeps the old
// array and count.
template <typename T>
int vk_reserve_points(VK_PT_ARRAY_s<T>* array, std::int64_t added) {
  const std::int64_t total = static_cast<std::int64_t>(array->count) + added;
  if (total > VK_PT_MAX_COUNT) return VK_STATUS_NO_MEMORY;
  if (total <= array->capacity) return VK_STATUS_OK;
  const std::int64_t capacity =
      std::min(vk_grown_capacity(array->capacity, added), VK_PT_MAX_COUNT);
  const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * sizeof(T);
  auto* grown = static_cast<T*>(vk_aligned_alloc(bytes));
  if (grown == nullptr) return VK_STATUS_NO_MEMORY;
  if (array->count > 0)
    std::memcpy(grown, array->points, static_cast<std::size_t>(array->count) * sizeof(T));
  vk_aligned_free(array->points);
  array->points = grown;
  array->capacity = static_cast<std::int32_t>(capacity);
  return VK_STATUS_OK;
}

// An empty array of this capacity; no block for capacity 0.
template <typename T>
bool vk_allocate_array(VK_PT_ARRAY_s<T>* array, int capacity) {
  *array = VK_PT_ARRAY_s<T>{};
  if (capacity == 0) return true;
  const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * sizeof(T);
  array->points = static_cast<T*>(vk_aligned_alloc(bytes));
  if (array->points == nullptr) return false;
  array->capacity = capacity;
  return true;
}

template <typename T>
void vk_erase_point(VK_PT_ARRAY_s<T>* array, std::int32_t index) {
  const std::size_t following = static_cast<std::size_t>(array->count - index - 1);
  if (following > 0)
    std::memmove(array->points + index, array->points + index + 1, following * sizeof(T));
  --array->count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Validation and free helpers
// ---------------------------------------------------------------------------

int vk_allocate_point_storage(int position_capacity, int position_normal_capacity,
                              VK_PT_SET_STORAGE_s* out) {
  *out = VK_PT_SET_STORAGE_s{};
  if (position_capacity < 0 || position_normal_capacity < 0) return VK_STATUS_BAD_CST_DATA;
  if (!vk_allocate_array(&out->positions, position_capacity) ||
      !vk_allocate_array(&out->position_normals, position_normal_capacity)) {
    vk_free_point_storage(out);
    return VK_STATUS_NO_MEMORY;
  }
  return VK_STATUS_OK;
}

void vk_free_point_storage(VK_PT_SET_STORAGE_s* storage) {
  vk_aligned_free(storage->positions.points);
  vk_aligned_free(storage->position_normals.points);
  *storage = VK_PT_SET_STORAGE_s{};
}

std::int64_t vk_grown_capacity(std::int64_t capacity, std::int64_t added) {
  return std::max(2 * capacity, capacity + added + VK_PT_GROWTH_SPARE);
}

int vk_check_point_records(int kind, int mode, const VK_BSURF_s& bsurf, std::int64_t count,
                           std::size_t stride, const void* first) {
  if (count <= 0) return VK_STATUS_OK;
  const bool has_domain = vk_bsurf_has_definition(bsurf);
  if (kind == VK_KIND_VSURF) {
    for (std::int64_t i = 0; i < count; ++i) {
      const VK_PT_POSITION_s& p = vk_record_at(first, stride, i);
      if (!vk_record_finite(p) || (has_domain && !vk_inside_knots(bsurf, p)) ||
          !vk_term_weight_inside(p.weight))
        return VK_STATUS_BAD_CST_DATA;
    }
    return VK_STATUS_OK;
  }
  // An advanced surface re-projects its points and weighs them by stage,
  // so only the parameters it will keep (mode 0) and the classes matter.
  if (kind == VK_KIND_VSURF_PLUS && mode == 0 && has_domain) {
    for (std::int64_t i = 0; i < count; ++i) {
      if (!vk_inside_knots(bsurf, vk_record_at(first, stride, i))) return VK_STATUS_BAD_CST_DATA;
    }
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const VK_PT_POSITION_s& p = vk_record_at(first, stride, i);
    if (!vk_record_finite(p) || p.tolerance_class < 0 || p.tolerance_class > 3)
      return VK_STATUS_BAD_CST_DATA;
    if (kind == VK_KIND_VSURF_INIT_PARA && p.interior != 0 && p.interior != 1)
      return VK_STATUS_BAD_CST_DATA;
  }
  return VK_STATUS_OK;
}

double vk_map_normal_weight(double w) {
  if (w < VK_NORMAL_WEIGHT_SMALL) return w * (VK_NORMAL_WEIGHT_FLOOR / VK_NORMAL_WEIGHT_SMALL);
  if (w < VK_NORMAL_WEIGHT_FLOOR) return VK_NORMAL_WEIGHT_FLOOR;
  if (w > VK_NORMAL_WEIGHT_CAP) return VK_NORMAL_WEIGHT_CAP;
  return w;
}

// Rotation about k = m x n: R1 takes the frame (m, k x m, k) to the axes, R2
// takes the axes to (n, k x n, k), so R2 R1 turns m onto n and keeps k.
int vk_rotate_tangents_to_normal(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                 const VK_VEC3_s& target, VK_VEC3_s* t1, VK_VEC3_s* t2) {
  VK_VEC3_s m;
  vk_cross3(S_u, S_v, &m);
  const double m_length = vk_length3(m);
  if (!(m_length > VK_FRAME_DEGENERATE)) return VK_STATUS_DEGENERATE;
  m = {m.x / m_length, m.y / m_length, m.z / m_length};

  VK_VEC3_s n = target;
  VK_VEC3_s k;
  vk_cross3(m, n, &k);
  const double s = vk_length3(k);
  if (s < VK_FRAME_SAME_SINE) {
    *t1 = S_u;
    *t2 = S_v;
    return VK_STATUS_OK;
  }
  if (!(s <= VK_FRAME_MAX_SINE)) return VK_STATUS_DEGENERATE;
  // A normal and its opposite describe the same tangent plane.
  if (vk_dot3(m, n) < 0.0) {
    vk_negate3(&n);
    vk_negate3(&k);
  }
  vk_normalize_3d(&k);

  VK_VEC3_s k_m;
  VK_VEC3_s k_n;
  vk_cross3(k, m, &k_m);
  vk_cross3(k, n, &k_n);
  VK_MAT3_s R1;
  VK_MAT3_s R2;
  vk_mat3_from_vectors(1, m, k_m, k, &R1);
  vk_mat3_from_vectors(0, n, k_n, k, &R2);
  VK_VEC3_s a = S_u;
  VK_VEC3_s b = S_v;
  vk_mat3_mul_vec3(R1, &a);
  vk_mat3_mul_vec3(R2, &a);
  vk_mat3_mul_vec3(R1, &b);
  vk_mat3_mul_vec3(R2, &b);
  *t1 = a;
  *t2 = b;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// VK_PT_MULTI_CST_c: storage and editing
// ---------------------------------------------------------------------------

VK_PT_MULTI_CST_c::VK_PT_MULTI_CST_c(VK_CST_OWNER_c* cst_owner)
    : VK_PT_BASE_CST_c(VK_KIND_MULTI_PT_CST, cst_owner, VK_CST_POSITION | VK_CST_NORMAL) {}

VK_PT_MULTI_CST_c::~VK_PT_MULTI_CST_c() {
  vk_aligned_free(positions.points);
  vk_aligned_free(position_normals.points);
}

// Both blocks are allocated before either replaces what the set holds.
int VK_PT_MULTI_CST_c::allocate_points(int position_capacity, int position_normal_capacity) {
  VK_PT_SET_STORAGE_s storage;
  const int status =
      vk_allocate_point_storage(position_capacity, position_normal_capacity, &storage);
  if (status == VK_STATUS_OK) adopt_points(&storage);
  return status;
}

void VK_PT_MULTI_CST_c::adopt_points(VK_PT_SET_STORAGE_s* storage) {
  vk_aligned_free(positions.points);
  vk_aligned_free(position_normals.points);
  positions = storage->positions;
  position_normals = storage->position_normals;
  *storage = VK_PT_SET_STORAGE_s{};
}

int VK_PT_MULTI_CST_c::check_points(std::int64_t count, std::size_t stride,
                                    const void* first) const {
  return vk_check_point_records(owner->surface_kind(), check_mode(), owner->bsurf, count, stride,
                                first);
}

int VK_PT_MULTI_CST_c::add_position_points(bool check, int count,
                                           const VK_PT_POSITION_s* points) {
  if (count < 0) return VK_STATUS_BAD_CST_DATA;
  if (count == 0) return VK_STATUS_OK;
  if (points == nullptr) return VK_STATUS_BAD_CST_DATA;
  // A total past the count's range is refused before a record is read: the
  // caller may well not hold that many.
  if (!count_fits(count)) return VK_STATUS_NO_MEMORY;
  if (check) {
    const int status = check_points(count, sizeof(VK_PT_POSITION_s), points);
    if (status != VK_STATUS_OK) return status;
  }
  const int status = vk_reserve_points(&positions, count);
  if (status != VK_STATUS_OK) return status;
  std::memcpy(positions.points + positions.count, points,
              static_cast<std::size_t>(count) * sizeof(VK_PT_POSITION_s));
  positions.count += count;
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_c::add_position_normal_points(int count,
                                                  const VK_PT_POSITION_NORMAL_DATA_s* points) {
  if (count < 0) return VK_STATUS_BAD_CST_DATA;
  if (count == 0) return VK_STATUS_OK;
  if (points == nullptr) return VK_STATUS_BAD_CST_DATA;
  if (!count_fits(count)) return VK_STATUS_NO_MEMORY;
  int status = check_points(count, sizeof(VK_PT_POSITION_NORMAL_DATA_s), &points[0].position);
  if (status != VK_STATUS_OK) return status;
  const bool plain = owner->is_plain();
  for (int i = 0; i < count; ++i) {
    const double* normal = points[i].normal;
    // Not finite is bad data before it could be called merely not unit, as
    // for the normal term of a point constraint.
    if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]))
      return VK_STATUS_BAD_CST_DATA;
    if (!vk_is_unit3(VK_VEC3_s{normal[0], normal[1], normal[2]})) return VK_STATUS_NOT_UNIT;
    if (plain && !vk_term_weight_inside(points[i].normal_weight)) return VK_STATUS_BAD_CST_DATA;
  }
  status = vk_reserve_points(&position_normals, count);
  if (status != VK_STATUS_OK) return status;
  for (int i = 0; i < count; ++i) {
    VK_PT_POSITION_NORMAL_s& stored = position_normals.points[position_normals.count + i];
    stored = VK_PT_POSITION_NORMAL_s{};
    stored.data = points[i];
    stored.enabled = 1;
  }
  position_normals.count += count;
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_c::remove_point(const double xyz[3]) {
  const VK_VEC3_s target = {xyz[0], xyz[1], xyz[2]};
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    if (vk_equal3(vk_target_of(position_normals.points[i].data.position), target)) {
      vk_erase_point(&position_normals, i);
      owner->mark_needs_solve();
      return VK_STATUS_OK;
    }
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    if (vk_equal3(vk_target_of(positions.points[i]), target)) {
      vk_erase_point(&positions, i);
      owner->mark_needs_solve();
      return VK_STATUS_OK;
    }
  }
  return VK_STATUS_BAD_CST_DATA;
}

// The whole set, both sorts, must stay countable as int: its uv list is
// one array.
bool VK_PT_MULTI_CST_c::count_fits(std::int64_t added) const {
  return static_cast<std::int64_t>(positions.count) + position_normals.count + added <=
         VK_PT_MAX_COUNT;
}

// Emptying an empty set is no edit: a solved surface stays solved.
int VK_PT_MULTI_CST_c::remove_all_points() {
  if (positions.count > 0 || position_normals.count > 0) owner->mark_needs_solve();
  positions.count = 0;
  position_normals.count = 0;
  return VK_STATUS_OK;
}

double VK_PT_MULTI_CST_c::point_count() const {
  return static_cast<double>(positions.count) + static_cast<double>(position_normals.count);
}

void VK_PT_MULTI_CST_c::get_points_uv_xyz(VK_PT_UV_POSITION_s* out) const {
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const VK_PT_POSITION_s& p = positions.points[i];
    *out++ = VK_PT_UV_POSITION_s{p.u, p.v, p.x, p.y, p.z};
  }
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_s& p = position_normals.points[i].data.position;
    *out++ = VK_PT_UV_POSITION_s{p.u, p.v, p.x, p.y, p.z};
  }
}

void VK_PT_MULTI_CST_c::get_samples(VK_VEC2_s* uv, VK_VEC3_s* xyz) const {
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_s& p = position_normals.points[i].data.position;
    *uv++ = VK_VEC2_s{p.u, p.v};
    *xyz++ = vk_target_of(p);
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const VK_PT_POSITION_s& p = positions.points[i];
    *uv++ = VK_VEC2_s{p.u, p.v};
    *xyz++ = vk_target_of(p);
  }
}

// ---------------------------------------------------------------------------
// VK_PT_MULTI_CST_c: frames and the constraint interface
// ---------------------------------------------------------------------------

int VK_PT_MULTI_CST_c::build_tangent_frames() {
  // The advanced kinds may give up a loose point instead of the whole set.
  const bool may_switch_off = !owner->is_plain();
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    VK_PT_POSITION_NORMAL_s& point = position_normals.points[i];
    const VK_PT_POSITION_s& p = point.data.position;
    const bool loose = may_switch_off && p.tolerance_class >= 2;
    VK_VEC3_s derivatives[3];
    int status = vk_bsurf_evaluate(owner->bsurf, VK_VEC2_s{p.u, p.v}, 1, 1, derivatives);
    if (status == VK_STATUS_OK) {
      const VK_VEC3_s n = {point.data.normal[0], point.data.normal[1], point.data.normal[2]};
      status = vk_rotate_tangents_to_normal(derivatives[1], derivatives[2], n, &point.frame_u,
                                            &point.frame_v);
    }
    if (status == VK_STATUS_OK) {
      point.enabled = 1;
    } else if (loose) {
      point.enabled = 0;
    } else {
      frames_ready = 0;
      return status;
    }
  }
  frames_ready = 1;
  return VK_STATUS_OK;
}

bool VK_PT_MULTI_CST_c::couples_coordinates() const {
  return frames_ready == 0 && position_normals.count > 0;
}

double VK_PT_MULTI_CST_c::effective_normal_weight(double w) const {
  return owner->is_plain() ? vk_map_normal_weight(w) : w;
}

double VK_PT_MULTI_CST_c::get_weight_sum(double* largest) const {
  double sum = 0.0;
  double top = 0.0;
  auto add = [&sum, &top](double w) {
    const double cube = vk_cube_weight(w);
    sum += cube;
    top = std::max(top, cube);
  };
  for (std::int32_t i = 0; i < position_normals.count; ++i)
    add(position_normals.points[i].data.position.weight);
  for (std::int32_t i = 0; i < positions.count; ++i) add(positions.points[i].weight);
  if (largest != nullptr) *largest = top;
  return sum;
}

void VK_PT_MULTI_CST_c::scale_parameters(double s_u, double s_v) {
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    position_normals.points[i].data.position.u *= s_u;
    position_normals.points[i].data.position.v *= s_v;
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    positions.points[i].u *= s_u;
    positions.points[i].v *= s_v;
  }
}

int VK_PT_MULTI_CST_c::extend_xyz_box(VK_BOX3_s* box) {
  for (std::int32_t i = 0; i < position_normals.count; ++i)
    vk_box3_add_point(box, vk_target_of(position_normals.points[i].data.position));
  for (std::int32_t i = 0; i < positions.count; ++i)
    vk_box3_add_point(box, vk_target_of(positions.points[i]));
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_c::assemble_normal_couplings(int n, double* values, const int* row_starts,
                                                 int* columns) {
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_NORMAL_s& point = position_normals.points[i];
    if (point.enabled == 0) continue;
    const VK_PT_POSITION_s& p = point.data.position;
    int status = evaluate_basis(p.u, p.v, false);
    if (status != VK_STATUS_OK) return status;
    VK_PT_TERM_s term;
    vk_pt_term_init(&term, this, effective_normal_weight(point.data.normal_weight));
    const VK_VEC3_s normal = {point.data.normal[0], point.data.normal[1], point.data.normal[2]};
    status = vk_pt_normal_rows(&term, normal, n, values, row_starts, columns);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// Positions (and, with frames, the tangent targets) act alike on x, y and z
// and go into the uncoupled pass; the normal coupling goes into the coupled
// pass only while no frames replace it.
int VK_PT_MULTI_CST_c::assemble(bool coupling_pass, int n, double* values, double* rhs,
                                int* row_starts, int* columns) {
  if (coupling_pass) {
    if (frames_ready != 0) return VK_STATUS_OK;
    return assemble_normal_couplings(n, values, row_starts, columns);
  }
  if (positions.count == 0 && position_normals.count == 0) return VK_STATUS_OK;
  int status = reserve_basis_scratch();
  if (status != VK_STATUS_OK) return status;

  static const VK_VEC2_s along_u = {1.0, 0.0};
  static const VK_VEC2_s along_v = {0.0, 1.0};
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_NORMAL_s& point = position_normals.points[i];
    const VK_PT_POSITION_s& p = point.data.position;
    status = evaluate_basis(p.u, p.v, frames_ready == 0);
    if (status != VK_STATUS_OK) return status;
    VK_PT_TERM_s term;
    vk_pt_term_init(&term, this, p.weight);
    status = vk_pt_position_rows(&term, vk_target_of(p), n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
    if (frames_ready == 0 || point.enabled == 0) continue;
    VK_PT_TERM_s tangent;
    vk_pt_term_init(&tangent, this, effective_normal_weight(point.data.normal_weight));
    status = vk_pt_d1_value_rows(&tangent, along_u, point.frame_u, n, values, rhs, row_starts);
    if (status == VK_STATUS_OK)
      status = vk_pt_d1_value_rows(&tangent, along_v, point.frame_v, n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const VK_PT_POSITION_s& p = positions.points[i];
    status = evaluate_basis(p.u, p.v, true);
    if (status != VK_STATUS_OK) return status;
    VK_PT_TERM_s term;
    vk_pt_term_init(&term, this, p.weight);
    status = vk_pt_position_rows(&term, vk_target_of(p), n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

const VK_PT_MULTI_CST_c* vk_as_point_set(const VK_ID_BASE_c* object) {
  return dynamic_cast<const VK_PT_MULTI_CST_c*>(object);
}

VK_PT_MULTI_CST_c* vk_as_point_set(VK_ID_BASE_c* object) {
  return dynamic_cast<VK_PT_MULTI_CST_c*>(object);
}

bool vk_is_point_set(const VK_ID_BASE_c* object) {
  return vk_as_point_set(object) != nullptr;
}

int vk_find_multi_pt_cst(std::uint32_t id, VK_PT_MULTI_CST_c** out) {
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_object_of_kind(id, VK_KIND_MULTI_PT_CST, &object);
  if (status != VK_STATUS_OK) return status;
  VK_PT_MULTI_CST_c* point_set = vk_as_point_set(object);
  if (point_set == nullptr) return VK_STATUS_WRONG_KIND;
  *out = point_set;
  return VK_STATUS_OK;
}

int vk_find_surface_cst(std::uint32_t id, VK_CST_c** out) {
  *out = nullptr;
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_surface_cst_object(id, &object);
  if (status != VK_STATUS_OK) return status;
  // The kinds are constraints' kinds; the class is tested all the same, so
  // nothing but a constraint object is ever handed out as one.
  auto* cst = dynamic_cast<VK_CST_c*>(object);
  if (cst == nullptr) return VK_STATUS_WRONG_KIND;
  *out = cst;
  return VK_STATUS_OK;
}
