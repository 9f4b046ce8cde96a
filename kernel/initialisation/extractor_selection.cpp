// The order in which the extractors are tried and their lists compared:
// the inner, boundary-ear and vague chains with their fallbacks, the
// one-boundary-edge extractor that ends the vague chain, and the two
// entries through which the build reaches them.
#include <cstdint>

#include "initialisation/triangle_extraction.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// A boundary edge with fewer candidates than this is as good a start as
// any: the search for the fewest ends there.
constexpr std::int64_t kFewFaces = 4;

// The chain that chose the last first-pass list, for tests.
std::int32_t g_last_chain = -1;

int vs_copy_list(const SurfaceTriangleList& chosen, SurfaceTriangleList* out) {
  return out->assign(chosen) ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// The better of (x, y), ties to y, copied into out.
int vs_copy_better(const SurfaceTriangleList& x, const SurfaceTriangleList& y,
                   SurfaceTriangleList* out) {
  const SurfaceTriangleList* pair[2] = {&x, &y};
  vs_better_list(pair);
  return vs_copy_list(*pair[0], out);
}

bool vs_complete_and_consistent(std::uint32_t n, const SurfaceTriangleList& list) {
  return vs_grade_list(n, list) == VS_GRADE_COMPLETE && list.consistent != 0;
}

}  // namespace

VS_EDGE_Data_s* vs_fewest_face_boundary_edge(VS_BDR_LOOPS_s* loops) {
  VS_EDGE_Data_s* fewest = nullptr;
  for (VS_BDR_LOOP_s& loop : *loops) {
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      VS_EDGE_Data_s* edge = entry.edge;
      if (edge == nullptr) continue;
      if (fewest == nullptr || edge->count < fewest->count) fewest = edge;
      if (fewest->count < kFewFaces) return fewest;
    }
  }
  return fewest;
}

int VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c::run(std::uint32_t n, VS_BDR_LOOPS_s* loops) {
  VS_EDGE_Data_s* edge = vs_fewest_face_boundary_edge(loops);
  if (edge == nullptr) return VK_STATUS_OK;
  SurfaceTriangleList trial;
  for (const std::int32_t index : *edge) {
    VS_TRI_s* t = &owner->triangles[index];
    owner->clear_region_slots(1);
    VS_PENDING_SET_s pending;
    set_default_weights();
    int status = queue_triangle(t->circumradius / owner->mean_circumradius, t, 1, &pending);
    if (status == VK_STATUS_OK) {
      trial.reset_quality();
      status = grow(&trial, &pending);
    }
    if (status == VK_STATUS_OK) evaluate_list(n, loops, &trial);
    owner->clear_marks();
    if (status != VK_STATUS_OK) return status;
    if (vs_grade_list(n, trial) != VS_GRADE_COMPLETE) continue;
    const SurfaceTriangleList* pair[2] = {&list, &trial};
    vs_better_list(pair);
    if (pair[0] == &trial && !list.assign(trial)) return VK_STATUS_NO_MEMORY;
    if (vs_complete_and_consistent(n, list)) break;
  }
  return VK_STATUS_OK;
}

int vs_run_inner_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                       VS_BDR_LOOPS_s* loops, int first_pass, SurfaceTriangleList* out) {
  const std::int32_t target = first_pass != 0 ? VS_POINT_INNER : VS_POINT_EXTRA;
  const bool single = k <= 1;
  VS_EXTRACT_TRIANGLE_INNER_c inner(surface, single ? 1 : static_cast<std::int32_t>(k), target);
  int status = inner.run(n, loops);
  if (status != VK_STATUS_OK) return status;
  if (vs_grade_list(n, inner.list) != VS_GRADE_COMPLETE) {
    return single ? vs_run_vague_chain(surface, n, loops, out)
                  : vs_run_inner_chain(surface, 1, n, loops, first_pass, out);
  }
  if (inner.list.consistent != 0) return vs_copy_list(inner.list, out);
  SurfaceTriangleList other;
  status = single ? vs_run_vague_chain(surface, n, loops, &other)
                  : vs_run_inner_chain(surface, 1, n, loops, first_pass, &other);
  if (status != VK_STATUS_OK) return status;
  return vs_copy_better(other, inner.list, out);
}

int vs_run_boundary_ear_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t n,
                              VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out) {
  // The boundary run's list holds the entries its slot-0 pointers reach;
  // it lives until the mesh-and-boundary run has read them.
  VS_EXTRACT_EAR_FROM_BOUNDARY_c boundary(surface);
  int status = boundary.run(n, loops);
  if (status != VK_STATUS_OK) return status;
  if (vs_grade_list(n, boundary.list) != VS_GRADE_COMPLETE) {
    surface->clear_region_slots(1);
    return vs_run_vague_chain(surface, n, loops, out);
  }
  if (boundary.list.consistent != 0) {
    if (boundary.asked == 0) return vs_copy_list(boundary.list, out);
    VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c mesh_and_boundary(surface);
    status = mesh_and_boundary.run(n, loops);
    if (status != VK_STATUS_OK) return status;
    return vs_copy_better(boundary.list, mesh_and_boundary.list, out);
  }
  surface->clear_region_slots(1);
  SurfaceTriangleList vague;
  status = vs_run_vague_chain(surface, n, loops, &vague);
  if (status != VK_STATUS_OK) return status;
  return vs_copy_better(vague, boundary.list, out);
}

int vs_run_vague_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                       SurfaceTriangleList* out) {
  // The regions' lists hold the entries of slot r; the vague run lives
  // until the mesh-ear run has read them.
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(surface);
  int status = vague.run(n, loops);
  if (status != VK_STATUS_OK) return status;
  const int r = vague.best_region();
  const SurfaceTriangleList& region = vague.regions[r];
  if (vs_complete_and_consistent(n, region)) {
    VS_EXTRACT_EAR_FROM_MESH_c ears(surface, r);
    status = ears.run(n, loops);
    if (status != VK_STATUS_OK) return status;
    return vs_copy_better(region, ears.list, out);
  }
  VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c one_edge(surface);
  status = one_edge.run(n, loops);
  if (status != VK_STATUS_OK) return status;
  return vs_copy_better(region, one_edge.list, out);
}

int vs_first_pass_extraction(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                             SurfaceTriangleList* out) {
  std::uint32_t inner = 0;
  std::uint32_t boundary = 0;
  surface->count_points(&inner, &boundary);
  if ((surface->flags & VS_TSURF_INTERIOR) != 0 && inner > 0) {
    g_last_chain = VS_EXTRACT_INNER;
    return vs_run_inner_chain(surface, inner, n, loops, 1, out);
  }
  if ((surface->flags & VS_TSURF_NORMAL_BOUNDARY) != 0) {
    g_last_chain = VS_EXTRACT_EAR_FROM_BOUNDARY;
    return vs_run_boundary_ear_chain(surface, n, loops, out);
  }
  g_last_chain = VS_EXTRACT_VAGUE;
  return vs_run_vague_chain(surface, n, loops, out);
}

int vs_second_pass_extraction(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                              VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out) {
  return vs_run_inner_chain(surface, k, n, loops, 0, out);
}

std::int32_t vs_test_last_chain() { return g_last_chain; }
