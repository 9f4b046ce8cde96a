// The build of the triangle surface: the first pass over the sampled
// cloud, a second pass around extra points when the first list is not
// final, and the choice of the list the mesh keeps.
#include <new>

#include "initialisation/init_para_surface.h"
#include "initialisation/triangle_extraction.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"
#include "surfaces/solution_statistics.h"

namespace {

// Samples the boundary and tetrahedralizes the points, then has an extraction routine pick
// triangles and writes at most one resulting list to the mesh as the surface. The build runs
// sampling, tetrahedralization, edge measures, loops, triangle measures and lone-edge marks before
// the first extraction, since each pass reads what the object has stored so far. A first list that
// is not final leads to a second pass over the same loops, and the two lists are then compared.
// Both passes reach their extraction through one file-wide pointer, which a test can redirect.
const VS_EXTRACTION_s kKernelExtraction = {vs_first_pass_extraction,
                                            vs_second_pass_extraction};
const VS_EXTRACTION_s* g_extraction = &kKernelExtraction;

// Complete, consistent, and covering every boundary point: nothing a
// second pass could improve.
bool vs_final_list(std::uint32_t n, const SurfaceTriangleList& list) {
  // All three conditions must hold: with n = 40 and 39 points covered the list is not final,
  // whatever its grade.
  return vs_grade_list(n, list) == VS_GRADE_COMPLETE && list.consistent != 0 && list.covered == n;
}

bool vs_complete(std::uint32_t n, const SurfaceTriangleList& list) {
  return vs_grade_list(n, list) == VS_GRADE_COMPLETE;
}

// The second list into the mesh: over the first when that was written.
int vs_write(VS_MESH_s* mesh, bool reset, const SurfaceTriangleList& list,
             const VS_TRIANGLE_SURF_c& surface) {
  const bool ok = reset ? mesh->reset_and_write(list, surface.point_count, surface.extra_count)
                        : mesh->write_list(list, surface.point_count, surface.extra_count);
  return ok ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

}  // namespace

void vs_test_set_extraction(const VS_EXTRACTION_s* extraction) {
  // The table is kept by address, so it must outlive the builds that use it; null brings back the
  // kernel's own. The pointer is shared by all surfaces.
  g_extraction = extraction != nullptr ? extraction : &kKernelExtraction;
}

int VS_TRIANGLE_SURF_c::select_extraction(VS_BDR_LOOPS_s* loops, std::uint32_t* n,
                                          SurfaceTriangleList* list) {
  std::uint32_t inner = 0;
  count_points(&inner, n);
  // Two points span no triangle, so n = 2 stops here and n = 3 goes on. The caller's *n is already
  // set by then.
  if (*n <= 2) return VK_STATUS_TOO_FEW_POINTS;
  VK_SCOPED_TIMER_c timer(&owner->statistics.init_extraction_seconds);
  return g_extraction->first_pass(this, *n, loops, list);
}

int VS_TRIANGLE_SURF_c::build(VS_CURVE_SAMPLE_TABLE_s* samples, const VK_VEC3_s& centre,
                              const VK_VEC3_s* extra, const VS_LINK_LIST_s& chains,
                              VS_MESH_s* mesh) {
  // The key set, the edge map and the loop lists are standard containers;
  // their failures to allocate end here.
  try {
    classify_constraints();
    int status = sample_points(*samples, chains);
    if (status != VK_STATUS_OK) return status;
    // The second extra point is a fallback: it is tried when the first is refused, and the build
    // fails when both are. A non-null extra must therefore hold two points.
    if (extra != nullptr && !add_extra_point(extra[0]) && !add_extra_point(extra[1]))
      return VK_STATUS_GEOMETRY_FAILED;
    status = tetrahedralize(true);
    if (status != VK_STATUS_OK) return status;
    VS_BDR_LOOPS_s& loops = loops_;
    measure_edges();
    status = build_boundary_loops(chains, &loops);
    if (status != VK_STATUS_OK) return status;
    measure_triangles();
    mark_lone_edges();

    SurfaceTriangleList first;
    std::uint32_t n_first = 0;
    status = select_extraction(&loops, &n_first, &first);
    if (status != VK_STATUS_OK) return status;
    const bool first_complete = vs_complete(n_first, first);
    if (first_complete) {
      // A complete list goes into the mesh before the second pass, so a later write has to reset
      // the mesh first.
      status = vs_write(mesh, false, first, *this);
      if (status != VK_STATUS_OK || vs_final_list(n_first, first)) return status;
    }

    SurfaceTriangleList second;
    // Starts from the first count because second_pass leaves it untouched when no extra point gets
    // in.
    std::uint32_t n_second = n_first;
    status = second_pass(first_complete, centre, &loops, &n_second, &second);
    if (status != VK_STATUS_OK) return status;
    // first_complete doubles as the reset flag: it is true exactly when the first list has been
    // written.
    if (vs_final_list(n_second, second)) return vs_write(mesh, first_complete, second, *this);

    const SurfaceTriangleList* pair[2] = {&first, &second};
    // Puts the better list in pair[0]; the test below relies on that order.
    vs_better_list(pair);
    const bool second_complete = vs_complete(n_second, second);
    if (first_complete) {
      if (second_complete && pair[0] == &second) return vs_write(mesh, true, second, *this);
      // The first list stays in the mesh, as the second is incomplete or no better.
      mesh->restore_point_links();
      return VK_STATUS_OK;
    }
    if (second_complete) return vs_write(mesh, false, second, *this);
    return VK_STATUS_GEOMETRY_FAILED;
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
}

int VS_TRIANGLE_SURF_c::second_pass(bool first_complete, const VK_VEC3_s& centre,
                                    VS_BDR_LOOPS_s* loops, std::uint32_t* n,
                                    SurfaceTriangleList* list) {
  // Extra points already accepted in build are reused; new ones are made when there are none.
  if (extra_count == 0) {
    if ((flags & VS_TSURF_NORMAL_BOUNDARY) != 0 && loops->count > 0)
      add_offset_points(*loops, centre);
    else
      add_extra_point(centre);
  }
  // Success with an untouched list: the caller still has to grade it.
  if (extra_count == 0) return VK_STATUS_OK;
  if (first_complete) clear_marks();
  const int status = tetrahedralize(false);
  // Running out of memory keeps its own status; other failures are reported as a geometry failure.
  if (status != VK_STATUS_OK)
    return status == VK_STATUS_NO_MEMORY ? status : VK_STATUS_GEOMETRY_FAILED;
  measure_edges();
  // The loops from the first pass are relinked here, not built again, in the same place between
  // edge and triangle measures.
  relink_boundary_loops(loops);
  measure_triangles();
  mark_lone_edges();
  std::uint32_t inner = 0;
  count_points(&inner, n);
  if (*n <= 2) return VK_STATUS_TOO_FEW_POINTS;
  VK_SCOPED_TIMER_c timer(&owner->statistics.init_extraction_seconds);
  return g_extraction->second_pass(this, extra_count, *n, loops, list);
}
