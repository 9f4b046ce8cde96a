// The flattening strategy of the initial parameterisation: the boundary is
// spanned by a triangle surface, whose mesh is refined, faired and
// flattened; every constraint then reads its uv off the flattened points
// it is linked to.  Curved input, and planar input whose boundary carries
// normals, takes this way.
#include <cstdint>

#include <new>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/laplacian_fairing.h"
#include "initialisation/mesh_flattening.h"
#include "initialisation/parameterisation_strategies.h"
#include "initialisation/plane_fit.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/temporary_points.h"

namespace {

// Temporary points hold the middle of a normal-driven surface only
// loosely: the adaptive solution lets go of them as it refines.
constexpr double VS_TEMPORARY_POINT_WEIGHT = 0.3;
// The first temporary point goes by the mesh's normal class; the others
// share one id and the state that drops them first.
constexpr std::int32_t VS_FIRST_TEMPORARY_STATE = 1;
constexpr std::int32_t VS_FURTHER_TEMPORARY_ID = 1;
constexpr std::int32_t VS_FURTHER_TEMPORARY_STATE = 2;
// The mesh whose normals disagree most (class 3 at the top level) keeps
// its temporary points at full strength.
constexpr std::int32_t VS_STRONG_NORMAL_CLASS = 3;
constexpr std::int32_t VS_STRONG_NORMAL_LEVEL = 20;

}  // namespace

// The triangle surface and the mesh are the owner's, rewound to new ones
// for the run: the constraints' links and the samples' links point into the
// surface's records until set_uv_images has read them, and are cleared when
// the run ends, whatever its outcome.
int VS_PARA_FLATTENING_c::run(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                              const VK_VEC3_s* extra, const VS_LINK_LIST_s& first) {
  if (!owner->triangle_surface)
    owner->triangle_surface.reset(new (std::nothrow) VS_TRIANGLE_SURF_c(owner));
  if (!owner->flattening_mesh) owner->flattening_mesh.reset(new (std::nothrow) VS_MESH_s(owner));
  if (!owner->triangle_surface || !owner->flattening_mesh) return VK_STATUS_NO_MEMORY;
  VS_TRIANGLE_SURF_c& surface = *owner->triangle_surface;
  VS_MESH_s& mesh = *owner->flattening_mesh;
  surface.rewind();
  mesh.rewind();
  const int status = run_on(table, fit, extra, first, &surface, &mesh);
  surface.release_links();
  return status;
}

int VS_PARA_FLATTENING_c::run_on(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                                 const VK_VEC3_s* extra, const VS_LINK_LIST_s& first,
                                 VS_TRIANGLE_SURF_c* surface, VS_MESH_s* mesh) {
  const VK_VEC3_s centre{fit.centroid[0], fit.centroid[1], fit.centroid[2]};
  int status = surface->build(table, centre, extra, first, mesh);
  if (status != VK_STATUS_OK) return status;
  // The tracing of the outer boundary loop uses the first normal word as
  // its link.
  surface->clear_point_links();
  status = owner->build_boundary_loop(first, false, mesh);
  if (status != VK_STATUS_OK) return status;
  VK_SOLUTION_STATISTICS_s& statistics = owner->statistics;
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_refinement_seconds);
    if (!mesh->refine(owner->spread)) return VK_STATUS_NO_MEMORY;
  }
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_fairing_seconds);
    if (!owner->fairing) owner->fairing.reset(new (std::nothrow) VS_LAPLACIAN_FAIRING_c(owner));
    status = owner->fairing ? owner->fairing->run(*table, mesh) : VK_STATUS_NO_MEMORY;
  }
  if (status != VK_STATUS_OK) return status;

  VK_PT_POSITION_s temporary[VS_FLATTEN_TEMPORARY_POINTS] = {};
  for (VK_PT_POSITION_s& point : temporary) point.weight = VS_TEMPORARY_POINT_WEIGHT;
  int count = 0;
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_flattening_seconds);
    if (!owner->flattening)
      owner->flattening.reset(new (std::nothrow) VS_FLATTEN_TRIANGLES_c(owner));
    status = owner->flattening ? owner->flattening->run(fit, table, mesh, &count, temporary)
                               : VK_STATUS_NO_MEMORY;
  }
  if (status != VK_STATUS_OK) return status;
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_uv_images_seconds);
    status = set_uv_images(*table);
  }
  if (status != VK_STATUS_OK) return status;
  status = add_temporary_points(*mesh, count, temporary);
  if (status != VK_STATUS_OK) return status;
  owner->raise_step_scale(mesh->normal_class, mesh->normal_level, mesh->normal_agreement);
  return VK_STATUS_OK;
}

int VS_PARA_FLATTENING_c::set_uv_images(const VS_CURVE_SAMPLE_TABLE_s& table) {
  return vs_set_constraint_uvs(owner, table, nullptr, nullptr);
}

int VS_PARA_FLATTENING_c::add_temporary_points(const VS_MESH_s& mesh, int count,
                                               const VK_PT_POSITION_s* temporary) {
  for (int k = 0; k < count; ++k) {
    const std::uint64_t word =
        k == 0 ? vk_temp_point_word(mesh.normal_class, VS_FIRST_TEMPORARY_STATE)
               : vk_temp_point_word(VS_FURTHER_TEMPORARY_ID, VS_FURTHER_TEMPORARY_STATE);
    const int status = owner->add_temporary_point(word, temporary[k]);
    if (status != VK_STATUS_OK) return status;
  }
  if (mesh.normal_class == VS_STRONG_NORMAL_CLASS && mesh.normal_level == VS_STRONG_NORMAL_LEVEL)
    owner->strengthen_temporary_points();
  return VK_STATUS_OK;
}
