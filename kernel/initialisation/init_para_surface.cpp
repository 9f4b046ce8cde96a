// Construction, options and constraint creation of the self-parameterising
// surface, and the services its initial parameterisation shares.
#include "initialisation/init_para_surface.h"

#include <algorithm>
#include <new>

#include "base/kernel_object.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/laplacian_fairing.h"
#include "initialisation/mesh_flattening.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"
#include "surfaces/temporary_points.h"

namespace {

// Room the snapshot of the constraint list takes at construction.
constexpr std::size_t VS_SAVED_CSTS_RESERVE = 32;
// Sampling step of the curve constraints, as a share of the size.
constexpr double VS_SAMPLE_STEP_SHARE = 0.0805;
// Samples closer than half a step get no midpoint ...
constexpr double VS_MIDPOINT_MIN_GAP2 = 0.25;
// ... and a midpoint off the chord by more than a tenth of a step gets one.
constexpr double VS_MIDPOINT_BULGE2 = 0.01;
// Interior samples move this share of the size off their curve, one
// coordinate in turn, so that no three samples of different chains line up
// exactly for the triangle surface.
constexpr double VS_SAMPLE_JITTER_SHARE = 1e-7;

// The target's point midway between two samples when the pair needs it: a
// pair farther apart than a step, or one whose chord misses the curve by a
// tenth of a step.  A failed evaluation asks for no midpoint.
bool vs_needs_midpoint(VS_CURVE_CST_PARA_c* cst, const VK_CURVE_SAMPLE_s& a,
                       const VK_CURVE_SAMPLE_s& b, double h, double* t, VK_VEC3_s* mid) {
  const double d2 = vk_distance3_squared(a.point, b.point);
  if (d2 < VS_MIDPOINT_MIN_GAP2 * h * h) return false;
  *t = 0.5 * (a.t + b.t);
  double p[3];
  if (cst->evaluate_target(*t, VK_CST_POSITION, p) != VK_STATUS_OK) return false;
  *mid = VK_VEC3_s{p[0], p[1], p[2]};
  if (d2 > h * h) return true;
  const VK_VEC3_s chord_mid{0.5 * (a.point.x + b.point.x), 0.5 * (a.point.y + b.point.y),
                            0.5 * (a.point.z + b.point.z)};
  return vk_distance3_squared(*mid, chord_mid) > VS_MIDPOINT_BULGE2 * h * h;
}

// One midpoint into every pair of the samples taken, where it is needed;
// the new samples are not tested again.
int vs_refine_chain(VS_CURVE_CST_PARA_c* cst, double h, VS_CURVE_SAMPLE_LIST_s* chain) {
  VK_CURVE_SAMPLE_s* a = chain->first;
  while (a != nullptr && a->next != nullptr) {
    VK_CURVE_SAMPLE_s* b = a->next;
    double t = 0.0;
    VK_VEC3_s mid{0.0, 0.0, 0.0};
    if (vs_needs_midpoint(cst, *a, *b, h, &t, &mid)) {
      const int status = chain->insert_after(a, t, mid);
      if (status != VK_STATUS_OK) return status;
    }
    a = b;
  }
  return VK_STATUS_OK;
}

// The jitter's coordinate runs on across the chains in table order; chains
// of two samples have no interior sample and leave it where it is.
void vs_jitter_samples(double size, VS_CURVE_SAMPLE_TABLE_s* table) {
  int c = 0;
  for (std::uint64_t i = 0; i < table->count; ++i) {
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[i];
    if (chain.count <= 2) continue;
    for (VK_CURVE_SAMPLE_s* s = chain.first->next; s != chain.last; s = s->next) {
      double* coordinate = c == 0 ? &s->point.x : (c == 1 ? &s->point.y : &s->point.z);
      *coordinate += size * VS_SAMPLE_JITTER_SHARE;
      c = (c + 1) % 3;
    }
  }
}

}  // namespace

VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c(const VK_VSURF_SETTINGS_s* settings)
    : VS_VSURF_PLUS_c(settings, VK_KIND_VSURF_INIT_PARA) {
  set_init_options(settings->boundary_loop, settings->projection_fallback, settings->uv_flow,
                   settings->quad_sided);
}

VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c(const VK_VSURF_SETTINGS2_s* settings)
    : VS_VSURF_PLUS_c(settings, VK_KIND_VSURF_INIT_PARA) {
  set_init_options(settings->boundary_loop, settings->projection_fallback, settings->uv_flow,
                   settings->quad_sided);
}

// The snapshot alone holds the constraints set aside; the list of the base
// holds every other, whatever its active flag says by now.
VS_VSURF_INIT_PARA_c::~VS_VSURF_INIT_PARA_c() {
  if (triangle_surface) triangle_surface->release_links();
  for (VK_CST_c* cst : saved_csts)
    if (std::find(csts.begin(), csts.end(), cst) == csts.end()) delete cst;
  saved_csts.clear();
}

void VS_VSURF_INIT_PARA_c::set_init_options(std::int32_t loop_option,
                                            std::int32_t fallback, std::int32_t flow,
                                            std::int32_t quad) {
  boundary_loop_option = loop_option;
  projection_fallback = fallback;
  uv_flow = flow;
  quad_sided = quad;
  warning_bits = 0;
  if (quad_sided != 0) mode = 0;
  try {
    saved_csts.reserve(VS_SAVED_CSTS_RESERVE);
  } catch (const std::bad_alloc&) {
    // Reserving only saves reallocations.
  }
  if (mode == 0 && quad_sided == 0) mode = 1;
  if (mode == 4 || mode == 5) mode = 3;
  normal_axis = 0;
  spread = 1.0;
}

void VS_VSURF_INIT_PARA_c::reset_advanced(const VK_VSURF_SETTINGS_s* settings) {
  VS_VSURF_PLUS_c::reset_advanced(settings);
  set_init_options(settings->boundary_loop, settings->projection_fallback, settings->uv_flow,
                   settings->quad_sided);
}

void VS_VSURF_INIT_PARA_c::reset_advanced2(const VK_VSURF_SETTINGS2_s* settings) {
  VS_VSURF_PLUS_c::reset_advanced2(settings);
  set_init_options(settings->boundary_loop, settings->projection_fallback, settings->uv_flow,
                   settings->quad_sided);
}

int VS_VSURF_INIT_PARA_c::create_point_constraint(const VK_PT_CST_DATA_s& data,
                                                  VK_PT_CST_c** out) {
  *out = vk_new_registered<VK_PT_CST_PARA_c>(this, &data);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

int VS_VSURF_INIT_PARA_c::create_curve_constraint(const VK_CURVE_CST_DATA_s& data,
                                                  VK_CURVE_CST_c** out) {
  VS_CURVE_CST_PARA_c* cst = nullptr;
  const int status = VS_CURVE_CST_PARA_c::create(this, data, &cst);
  *out = cst;
  return status;
}

int VS_VSURF_INIT_PARA_c::create_point_set(VK_PT_MULTI_CST_c** out) {
  *out = vk_new_registered<VK_PT_MULTI_CST_PARA_c>(this);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

VS_CURVE_CST_PARA_c* VS_VSURF_INIT_PARA_c::chain_constraint(
    const VS_CURVE_SAMPLE_LIST_s& chain) const {
  if (chain.cst_index >= csts.size()) return nullptr;
  return dynamic_cast<VS_CURVE_CST_PARA_c*>(csts[chain.cst_index]);
}

int VS_VSURF_INIT_PARA_c::sample_curve_constraints(bool ends_only,
                                                   VS_CURVE_SAMPLE_TABLE_s* table) {
  int status = table->reserve(static_cast<std::uint64_t>(count_curve_constraints()));
  if (status != VK_STATUS_OK) return status;
  const double h = VS_SAMPLE_STEP_SHARE * size;
  for (std::size_t i = 0; i < csts.size(); ++i) {
    if (csts[i]->kind() != VK_KIND_CURVE_CST) continue;
    auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(csts[i]);
    if (cst == nullptr || table->count >= table->capacity) return VK_STATUS_NOT_APPLICABLE;
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[table->count++];
    chain.clear();
    chain.available = 1;
    chain.cst_index = i;
    status = cst->sample_points(ends_only, h, &chain);
    if (status != VK_STATUS_OK) return status;
    for (double* w : cst->work_intervals) {
      w[0] = cst->interval[0];
      w[1] = cst->interval[1];
    }
  }
  if (ends_only) return VK_STATUS_OK;

  for (std::uint64_t i = 0; i < table->count; ++i) {
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[i];
    VS_CURVE_CST_PARA_c* cst = chain_constraint(chain);
    if (!(cst->length > vk_curve_reference_length(*cst))) continue;
    status = vs_refine_chain(cst, h, &chain);
    if (status != VK_STATUS_OK) return status;
  }
  vs_jitter_samples(size, table);
  return VK_STATUS_OK;
}

void VS_VSURF_INIT_PARA_c::strengthen_temporary_points() {
  if (temp_points != nullptr) temp_points->strengthen_weights();
}

bool VS_VSURF_INIT_PARA_c::find_boundary_normal_curve(int* interior) const {
  bool normal = false;
  *interior = 0;
  for (const VK_CST_c* cst : csts) {
    if (const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst)) {
      if (curve->interior == 1)
        *interior = 1;
      else if ((curve->flags & VK_CST_NORMAL) != 0)
        normal = true;
    } else if (const auto* point = dynamic_cast<const VK_PT_CST_PARA_c*>(cst)) {
      if ((point->flags & VK_CST_POSITION) != 0 && point->interior != 0) *interior = 1;
    } else if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
      if (set->has_interior_points()) *interior = 1;
    }
    if (normal && *interior != 0) break;
  }
  return normal;
}

// The adaptive solution tags the temporary points it no longer wants by id.
void VS_VSURF_INIT_PARA_c::drop_temporary_points(int tag) {
  if (temp_points != nullptr) temp_points->remove_points_by_id(tag);
}
