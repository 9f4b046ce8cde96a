// Construction of the self-parameterising surface's constraint classes and
// what they do for its initial parameterisation.
#include "initialisation/init_para_constraints.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "bspline/knot_vector.h"
#include "initialisation/curve_samples.h"
#include "initialisation/parameterisation_strategies.h"
#include "initialisation/surface_point.h"
#include "surfaces/curve_fit.h"
#include "surfaces/temporary_points.h"

int VS_CURVE_CST_PARA_c::create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data,
                                VS_CURVE_CST_PARA_c** out) {
  *out = nullptr;
  VK_CURVE_CST_PARTS_s parts;
  const int status = vk_build_curve_cst_parts(*owner, data, &parts);
  if (status != VK_STATUS_OK) return status;
  if (!vk_reserve_id_entry()) return VK_STATUS_NO_MEMORY;
  *out = new (std::nothrow) VS_CURVE_CST_PARA_c(owner, &parts, data.tol_class, data.interior == 1 ? 1 : 0);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

VS_CURVE_CST_PARA_c::VS_CURVE_CST_PARA_c(VK_CST_OWNER_c* cst_owner, VK_CURVE_CST_PARTS_s* parts,
                                         int tolerance_class, int interior_flag)
    : VS_CURVE_CST_PLUS_c(cst_owner, parts, tolerance_class), interior(interior_flag) {}

int VS_CURVE_CST_PARA_c::modify(const VK_CURVE_CST_DATA_s& data) {
  const int status = VS_CURVE_CST_PLUS_c::modify(data);
  if (status == VK_STATUS_OK) interior = data.interior == 1 ? 1 : 0;
  return status;
}

VK_PT_CST_PARA_c::VK_PT_CST_PARA_c(VK_CST_OWNER_c* cst_owner, const VK_PT_CST_DATA_s* data)
    : VK_PT_CST_PLUS_c(cst_owner, data), interior(data->interior) {}

VK_PT_MULTI_CST_PARA_c::VK_PT_MULTI_CST_PARA_c(VK_CST_OWNER_c* cst_owner)
    : VK_PT_MULTI_CST_PLUS_c(cst_owner) {}

VK_PT_MULTI_CST_PARA_c::~VK_PT_MULTI_CST_PARA_c() {
  vk_aligned_free(links);
  vk_aligned_free(saved_positions);
  vk_aligned_free(saved_position_normals);
}

namespace {

// uv-fit point weights: the usual fit, and the tighter one when the pairs
// do not reach the ends of the interval or a closed curve has few of them.
constexpr double VS_UV_FIT_WEIGHT = 0.1;
constexpr double VS_UV_FIT_WEIGHT_LOOSE = 0.015;
// A closed curve with at most this many pairs is fitted loosely.
constexpr int VS_LOOSE_CLOSED_PAIRS = 5;
// Parameters this close count as the interval's ends.
constexpr double VS_END_PARAMETER_TOLERANCE = 1e-12;
// A loose fit needs at least this mode of the adaptive solution.
constexpr std::int32_t VS_LOOSE_FIT_MODE = 2;
// The temporary point that holds a curve whose flattened image is one point.
constexpr std::int32_t VS_DEGENERATE_CURVE_POINT_ID = 1;
constexpr double VS_DEGENERATE_CURVE_POINT_WEIGHT = 0.3;
// Weights of a point set's points after a flattening: placed, or to be
// removed.
constexpr double VS_FLATTENED_POINT_WEIGHT = 1.0;
constexpr double VS_UNFOUND_POINT_WEIGHT = -1.0;
// Arrays this large keep no copy of the points a flattening removes.
constexpr std::int32_t VS_SAVED_POINTS_LIMIT = 1000;
// Targets this close per coordinate are the same point.
constexpr double VS_SAME_POINT_TOLERANCE = 1e-12;

bool vs_point_found(const VS_SURF_POINT_s* point) {
  return point != nullptr && point->state != 0;
}

VK_VEC2_s vs_flattened_uv(const VS_SURF_POINT_s& point) {
  return VK_VEC2_s{point.normal_sum[0], point.normal_sum[1]};
}

}  // namespace

// ---------------------------------------------------------------------------
// Curve constraint
// ---------------------------------------------------------------------------

int VS_CURVE_CST_PARA_c::set_uv_segment(const VK_VEC2_s& start, const VK_VEC2_s& end) {
  const double points[4] = {start.u, start.v, end.u, end.v};
  VK_BCURVE_DATA_s line{};
  vk_make_line_bcurve(2, points, interval, &line);
  return set_uv_curve(line);
}

// More than two points are fitted straight into the spare uv curve, the
// same curve to the bit as a variational curve's solution but without one.
int VS_CURVE_CST_PARA_c::set_uv_curve_through_points(int n, const double* t, const double* uv,
                                                     double w) {
  if (n < 2) return VK_STATUS_BAD_CST_PARAMETER;
  if (uv == nullptr || t == nullptr) return VK_STATUS_BAD_CST_DATA;
  if (n == 2) {
    VK_BCURVE_DATA_s line{};
    vk_make_line_bcurve(2, uv, t, &line);
    return set_uv_curve(line);
  }
  VK_BCURVE_c* fitted = spare_curve();
  if (fitted == nullptr) return VK_STATUS_NO_MEMORY;
  const int status = vk_fit_points_into(2, n, t, -1.0, nullptr, w, uv, fitted);
  if (status != VK_STATUS_OK) return status;
  VK_BCURVE_DATA_s record;
  fitted->get_data(&record);
  if (!vk_bcurve_record_usable(&record, 2)) return VK_STATUS_BAD_BSPLINE;
  replace_uv_curve(std::move(spare_uv_curve));
  return VK_STATUS_OK;
}

// Closed curves map both ends onto one mesh point: the previous link is
// forgotten before the last sample while at most one pair was taken, so
// that they still give two pairs.
int VS_CURVE_CST_PARA_c::set_uv_curve_from_flattening(const VS_CURVE_SAMPLE_LIST_s& chain) {
  const std::int64_t capacity = chain.count > 0 ? chain.count : 1;
  VS_PARA_BUFFERS_s& buffers = vs_para_buffers;
  if (!buffers.reserve(static_cast<std::size_t>(capacity))) return VK_STATUS_NO_MEMORY;
  double* t = buffers.parameters.items;
  double* uv = buffers.uv_pairs.items;

  int n = 0;
  const VS_SURF_POINT_s* taken = nullptr;
  const VK_CURVE_SAMPLE_s* first_found = nullptr;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next) {
    if (s->next == nullptr && n <= 1) taken = nullptr;
    if (!vs_point_found(s->link) || s->link == taken) continue;
    if (first_found == nullptr) first_found = s;
    t[n] = s->t;
    uv[2 * n] = s->link->normal_sum[0];
    uv[2 * n + 1] = s->link->normal_sum[1];
    taken = s->link;
    ++n;
  }

  if (n < 2) {
    if (interior != 1) return VK_STATUS_GEOMETRY_FAILED;
    active = 0;
    return VK_STATUS_OK;
  }

  const double t0 = interval[0];
  const double t1 = interval[1];
  const bool closed = chain.first->link != nullptr && chain.first->link == chain.last->link;
  const bool loose = (closed && n <= VS_LOOSE_CLOSED_PAIRS) ||
                     std::fabs(t[0] - t0) > VS_END_PARAMETER_TOLERANCE ||
                     std::fabs(t[n - 1] - t1) > VS_END_PARAMETER_TOLERANCE;
  VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (loose && surface != nullptr) surface->raise_mode(VS_LOOSE_FIT_MODE);
  t[0] = t0;
  t[n - 1] = t1;

  const VK_VEC2_s start{uv[0], uv[1]};
  if (n == 2 && vk_equal2(start, VK_VEC2_s{uv[2], uv[3]})) {
    const int status = set_uv_segment(start, start);
    if (status != VK_STATUS_OK) return status;
    if (surface == nullptr) return VK_STATUS_NOT_APPLICABLE;
    VK_PT_POSITION_s point{};
    point.weight = VS_DEGENERATE_CURVE_POINT_WEIGHT;
    point.u = start.u;
    point.v = start.v;
    point.x = first_found->point.x;
    point.y = first_found->point.y;
    point.z = first_found->point.z;
    return surface->add_temporary_point(vk_temp_point_word(VS_DEGENERATE_CURVE_POINT_ID, 0),
                                        point);
  }
  return set_uv_curve_through_points(n, t, uv, loose ? VS_UV_FIT_WEIGHT_LOOSE : VS_UV_FIT_WEIGHT);
}

int VS_CURVE_CST_PARA_c::add_uv_polygon_area(int direction, VK_VEC2_s* running,
                                             double* sum) const {
  if (!uv_curve || uv_curve->control_points == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_KNOT_VECTOR_s& kv = uv_curve->knot_vector;
  double t0 = interval[0];
  double t1 = interval[1];
  const int s = vk_knot_find_span(kv, &t0);
  const int e = vk_knot_find_span(kv, &t1);
  if (s == 0 || e == 0) return VK_STATUS_BAD_CST_PARAMETER;
  const int first = s - kv.degree;
  const int step = direction == 1 ? 1 : -1;
  const int from = direction == 1 ? first : e;
  const int to = direction == 1 ? e : first;
  const double* cp = uv_curve->control_points;
  const int d = uv_curve->dimension;
  for (int i = from;; i += step) {
    const VK_VEC2_s q{cp[i * d], cp[i * d + 1]};
    *sum += (q.v - running->v) * (q.u + running->u);
    *running = q;
    if (i == to) break;
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Point constraint
// ---------------------------------------------------------------------------

int VK_PT_CST_PARA_c::set_uv_from_flattening() {
  if (vs_point_found(init_result)) return set_uv(vs_flattened_uv(*init_result));
  if (interior == 0) return VK_STATUS_GEOMETRY_FAILED;
  active = 0;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Point set
// ---------------------------------------------------------------------------

namespace {

// The interior flag and weight of either kind of point.
VK_PT_POSITION_s& vs_position_of(VK_PT_POSITION_s& point) { return point; }
VK_PT_POSITION_s& vs_position_of(VK_PT_POSITION_NORMAL_s& point) { return point.data.position; }

// Places the points of one array from their links: 0, or
// VK_STATUS_GEOMETRY_FAILED at the first unfound boundary point.
template <typename T>
int vs_place_points(VK_PT_ARRAY_s<T>* array, VS_SURF_POINT_s* const* links, bool* unfound) {
  for (std::int32_t i = 0; i < array->count; ++i) {
    VK_PT_POSITION_s& p = vs_position_of(array->points[i]);
    const VS_SURF_POINT_s* link = links != nullptr ? links[i] : nullptr;
    if (vs_point_found(link)) {
      p.u = link->normal_sum[0];
      p.v = link->normal_sum[1];
      p.weight = VS_FLATTENED_POINT_WEIGHT;
      continue;
    }
    p.weight = VS_UNFOUND_POINT_WEIGHT;
    *unfound = true;
    if (p.interior == 0) return VK_STATUS_GEOMETRY_FAILED;
  }
  return VK_STATUS_OK;
}

// Keeps the points of positive weight in order.  Before the first point
// goes, an array of fewer than VS_SAVED_POINTS_LIMIT points without a copy
// is copied whole: 0 or VK_STATUS_NO_MEMORY (nothing removed).
template <typename T>
int vs_compact_points(VK_PT_ARRAY_s<T>* array, std::int32_t* saved_count, T** saved) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < array->count; ++i) {
    if (vs_position_of(array->points[i]).weight > 0.0) {
      array->points[kept++] = array->points[i];
      continue;
    }
    if (kept == i && *saved == nullptr && array->count < VS_SAVED_POINTS_LIMIT) {
      VK_ALIGNED_ARRAY_t<T> copy = vk_aligned_array<T>(array->count);
      if (!copy) return VK_STATUS_NO_MEMORY;
      std::copy(array->points, array->points + array->count, copy.get());
      *saved = copy.release();
      *saved_count = array->count;
    }
  }
  array->count = kept;
  return VK_STATUS_OK;
}

// Copies a saved array back and frees the copy: true when there was one.
template <typename T>
bool vs_restore_points(VK_PT_ARRAY_s<T>* array, std::int32_t* saved_count, T** saved) {
  if (*saved == nullptr) return false;
  const std::int32_t n = std::min(*saved_count, array->capacity);
  std::copy(*saved, *saved + n, array->points);
  array->count = n;
  vk_aligned_free(*saved);
  *saved = nullptr;
  *saved_count = 0;
  return true;
}

template <typename T>
bool vs_any_interior(const VK_PT_ARRAY_s<T>& array) {
  for (std::int32_t i = 0; i < array.count; ++i)
    if (vs_position_of(array.points[i]).interior == 1) return true;
  return false;
}

template <typename T>
std::int32_t vs_count_boundary(const VK_PT_ARRAY_s<T>& array) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < array.count; ++i)
    if (vs_position_of(array.points[i]).interior == 0) ++n;
  return n;
}

template <typename T>
bool vs_find_uv(const VK_PT_ARRAY_s<T>& array, const double xyz[3], VK_VEC2_s* uv) {
  for (std::int32_t i = 0; i < array.count; ++i) {
    const VK_PT_POSITION_s& p = vs_position_of(array.points[i]);
    if (std::fabs(p.x - xyz[0]) <= VS_SAME_POINT_TOLERANCE &&
        std::fabs(p.y - xyz[1]) <= VS_SAME_POINT_TOLERANCE &&
        std::fabs(p.z - xyz[2]) <= VS_SAME_POINT_TOLERANCE) {
      *uv = VK_VEC2_s{p.u, p.v};
      return true;
    }
  }
  return false;
}

}  // namespace

// The links are written afresh by every triangle surface before they are
// read, so a grown table starts empty.
int VK_PT_MULTI_CST_PARA_c::grow_link_table() {
  const std::int64_t needed =
      static_cast<std::int64_t>(positions.capacity) + position_normals.capacity;
  if (link_capacity >= needed) return VK_STATUS_OK;
  VK_ALIGNED_ARRAY_t<VS_SURF_POINT_s*> table = vk_aligned_array<VS_SURF_POINT_s*>(needed);
  vk_aligned_free(links);
  links = nullptr;
  link_capacity = 0;
  if (!table) return VK_STATUS_NO_MEMORY;
  std::fill(table.get(), table.get() + needed, nullptr);
  links = table.release();
  link_capacity = static_cast<std::int32_t>(needed);
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_PARA_c::get_position_links(std::int32_t* count, VK_PT_POSITION_s** points,
                                               VS_SURF_POINT_s*** slots) {
  const int status = grow_link_table();
  const bool ok = status == VK_STATUS_OK;
  *count = ok ? positions.count : 0;
  *points = ok ? positions.points : nullptr;
  *slots = ok ? links : nullptr;
  return status;
}

int VK_PT_MULTI_CST_PARA_c::get_position_normal_links(std::int32_t* count,
                                                      VK_PT_POSITION_NORMAL_s** points,
                                                      VS_SURF_POINT_s*** slots) {
  const int status = grow_link_table();
  const bool ok = status == VK_STATUS_OK;
  *count = ok ? position_normals.count : 0;
  *points = ok ? position_normals.points : nullptr;
  *slots = ok && links != nullptr ? links + positions.capacity : nullptr;
  return status;
}

int VK_PT_MULTI_CST_PARA_c::set_uv_from_flattening() {
  const bool linked = links != nullptr && link_capacity >= positions.capacity +
                                                              position_normals.capacity;
  bool unfound = false;
  int status = vs_place_points(&positions, linked ? links : nullptr, &unfound);
  if (status != VK_STATUS_OK) return status;
  status = vs_place_points(&position_normals, linked ? links + positions.capacity : nullptr,
                           &unfound);
  if (status != VK_STATUS_OK) return status;
  owner->mark_needs_solve();
  if (!unfound) return VK_STATUS_OK;
  status = vs_compact_points(&position_normals, &saved_position_normal_count,
                             &saved_position_normals);
  if (status != VK_STATUS_OK) return status;
  return vs_compact_points(&positions, &saved_position_count, &saved_positions);
}

bool VK_PT_MULTI_CST_PARA_c::restore_saved_points() {
  const bool restored_positions =
      vs_restore_points(&positions, &saved_position_count, &saved_positions);
  const bool restored_normals = vs_restore_points(&position_normals, &saved_position_normal_count,
                                                  &saved_position_normals);
  return restored_positions || restored_normals;
}

bool VK_PT_MULTI_CST_PARA_c::has_interior_points() const {
  return vs_any_interior(positions) || vs_any_interior(position_normals);
}

std::int32_t VK_PT_MULTI_CST_PARA_c::count_boundary_points() const {
  return vs_count_boundary(positions) + vs_count_boundary(position_normals);
}

bool VK_PT_MULTI_CST_PARA_c::find_point_uv(const double xyz[3], VK_VEC2_s* uv) const {
  return vs_find_uv(positions, xyz, uv) || vs_find_uv(position_normals, xyz, uv);
}
