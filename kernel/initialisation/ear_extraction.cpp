// Ears at the corners of the boundary loops: a candidate triangle holding
// both loop edges of a corner seeds the growth, found either through the
// normal the curve prescribes there or through the triangles an earlier
// run left in a region slot of the two edges.
#include <cstdint>

#include "initialisation/triangle_extraction.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Corners where the loop turns by less than 20 degrees are straight
// stretches: no ear there.
constexpr double kCornerTurnCos = 0.93969262;
// Needles above 5 degrees of smallest angle only: a thinner ear would
// start the sheet with a sliver.
constexpr double kEarNeedleCos = 0.996194698;
// A normal ear may lean from the prescribed normal by up to 60 degrees.
constexpr double kNormalEarCos = 0.5;
// A mesh ear may lean from the mean normal of the two region triangles
// by up to 72 degrees.
constexpr double kMeshEarCos = 0.309;
// The ear score's normal term when no normal is prescribed.
constexpr double kEarNoNormalTerm = 0.18;

// The point at the other end of an edge.
const VS_SURF_POINT_s* other_end(const VS_EDGE_KEY_s& key, const VS_SURF_POINT_s* p) {
  return key.a == p ? key.b : key.a;
}

}  // namespace

void vs_mark_unseeded(SurfaceTriangleList* list) {
  list->covered = 0;
  list->inner_reached = 0;
  list->coverage = 0.0;
}

VS_EXTRACT_EAR_BASE_c::VS_EXTRACT_EAR_BASE_c(VS_TRIANGLE_SURF_c* surface,
                                             std::int32_t extractor_kind, std::int32_t slot)
    : VS_EXTRACT_TRIANGLE_BASE_c(surface, extractor_kind), region_slot(slot) {}

int VS_EXTRACT_EAR_BASE_c::run(std::uint32_t n, VS_BDR_LOOPS_s* loops) {
  VS_PENDING_SET_s pending;
  int status = create_ear_seeds(loops, &pending);
  if (status != VK_STATUS_OK) return status;
  if (pending.empty()) {
    vs_mark_unseeded(&list);
    return VK_STATUS_OK;
  }
  set_default_weights();
  // The seeds have read the slots; the growth writes its own.
  if (kind != VS_EXTRACT_EAR_FROM_BOUNDARY) owner->clear_region_slots(1);
  status = grow(&list, &pending);
  if (status == VK_STATUS_OK) evaluate_list(n, loops, &list);
  owner->clear_marks();
  return status;
}

int VS_EXTRACT_EAR_BASE_c::create_ear_seeds(VS_BDR_LOOPS_s* loops, VS_PENDING_SET_s* pending) {
  for (VS_BDR_LOOP_s& loop : *loops) {
    if (kind == VS_EXTRACT_EAR_FROM_BOUNDARY && loop.normal == 0) continue;
    const std::size_t m = loop.entries.size();
    for (std::size_t i = 0; i < m; ++i) {
      const VS_BDR_LOOP_ENTRY_s& entry = loop.entries[i];
      const VS_SURF_POINT_s* p = entry.point;
      if (entry.edge == nullptr) continue;
      if (p->type != VS_POINT_CHAIN_JOIN && p->type != VS_POINT_CHAIN) continue;
      const VS_BDR_LOOP_ENTRY_s& previous = loop.entries[i == 0 ? m - 1 : i - 1];
      if (previous.edge == nullptr) continue;
      const VS_SURF_POINT_s* h = previous.point;
      const VS_SURF_POINT_s* g = other_end(*entry.edge_key, p);
      if (!(vk_turn_cos(vs_point_xyz(*h), vs_point_xyz(*p), vs_point_xyz(*g)) < kCornerTurnCos))
        continue;
      const std::int32_t side = previous.edge_key->a == h ? 1 : 0;
      const VK_VEC3_s* normal = loop.normal != 0 && entry.has_normal != 0 ? &entry.normal : nullptr;
      const int status = ear_candidate(previous.edge, side, entry.edge, normal, pending);
      if (status != VK_STATUS_OK) return status;
    }
  }
  return VK_STATUS_OK;
}

int VS_EXTRACT_EAR_BASE_c::ear_candidate(VS_EDGE_Data_s* previous, std::int32_t side,
                                         VS_EDGE_Data_s* next, const VK_VEC3_s* normal,
                                         VS_PENDING_SET_s* pending) {
  VS_TRI_s* ear = nullptr;
  std::int32_t orientation = 0;
  bool found = false;
  if (kind == VS_EXTRACT_EAR_FROM_MESH) {
    found = mesh_ear(previous, next, &ear, &orientation);
  } else if (normal != nullptr) {
    found = normal_ear(previous, side, next, *normal, &ear, &orientation);
  } else if (kind == VS_EXTRACT_EAR_FROM_MESH_AND_BDR) {
    found = mesh_ear(previous, next, &ear, &orientation);
  } else {
    // A corner without a normal: the mesh-and-boundary run may find it.
    asked = 1;
  }
  if (!found || !(ear->smallest_cos <= kEarNeedleCos)) return VK_STATUS_OK;
  set_weights(0.0, 0.5, 0.5);
  const double d =
      normal != nullptr ? 0.8 * (1.0 - vk_dot3(vs_oriented_normal(*ear, orientation), *normal))
                        : kEarNoNormalTerm;
  const double score =
      (ear->smallest_cos - 0.5 + d) * (0.8 * w_normal) + ear->circumradius * w_radius;
  set_default_weights();
  return queue_triangle(score, ear, orientation, pending);
}

bool VS_EXTRACT_EAR_BASE_c::mesh_ear(VS_EDGE_Data_s* previous, VS_EDGE_Data_s* next,
                                     VS_TRI_s** ear, std::int32_t* orientation) const {
  if (region_slot < 0) return false;
  const VS_SURF_TRI_s* q = previous->region[region_slot];
  const VS_SURF_TRI_s* r = next->region[region_slot];
  if (q == nullptr || r == nullptr) return false;
  if (q == r) {
    *ear = q->triangle;
    *orientation = q->orientation;
    return true;
  }
  VK_VEC3_s m;
  vk_add3(vs_oriented_normal(*q->triangle, q->orientation),
          vs_oriented_normal(*r->triangle, r->orientation), &m);
  // Two region triangles folding against each other give no direction.
  if (!(vk_length3(m) >= 1.0)) return false;
  vk_normalize_3d(&m);
  for (const std::int32_t index : *previous) {
    VS_TRI_s* t = &owner->triangles[index];
    if (t == q->triangle || t == r->triangle || t->slot_of(next) < 0) continue;
    // The ear runs along the previous edge as q does.
    std::int32_t o = q->orientation;
    if (q->triangle->slot_of(previous) == 1) o = 1 - o;
    if (t->slot_of(previous) == 1) o = 1 - o;
    if (!(vk_dot3(vs_oriented_normal(*t, o), m) > kMeshEarCos)) return false;
    *ear = t;
    *orientation = o;
    return true;
  }
  return false;
}

bool VS_EXTRACT_EAR_BASE_c::normal_ear(VS_EDGE_Data_s* previous, std::int32_t side,
                                       VS_EDGE_Data_s* next, const VK_VEC3_s& normal,
                                       VS_TRI_s** ear, std::int32_t* orientation) const {
  for (const std::int32_t index : *previous) {
    VS_TRI_s* t = &owner->triangles[index];
    if (t->slot_of(next) < 0) continue;
    // The ear runs along the previous edge as the loop does.
    const std::int32_t o = t->slot_of(previous) == 1 ? 1 - side : side;
    if (!(vk_dot3(vs_oriented_normal(*t, o), normal) > kNormalEarCos)) return false;
    *ear = t;
    *orientation = o;
    return true;
  }
  return false;
}
