// What the self-parameterising surface's constraints give the plane fit and
// take from it: their points for the two passes, and (u, v) as the plane
// coordinates of their targets when the input is planar enough to project.
#include <cstdint>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/parameterisation_strategies.h"
#include "initialisation/plane_fit.h"

namespace {

// Point weight of the uv curve fitted through projected samples: loose, as
// the samples of a planar curve already lie on a smooth uv curve.
constexpr double VS_PROJECTION_FIT_WEIGHT = 0.1;

VK_VEC3_s vk_position_of(const VK_PT_POSITION_s& p) { return VK_VEC3_s{p.x, p.y, p.z}; }

void vk_set_position_uv(const VS_PLANE_FIT_s& fit, VK_PT_POSITION_s* p) {
  const VK_VEC2_s uv = fit.plane_coordinates(vk_position_of(*p));
  p->u = uv.u;
  p->v = uv.v;
}

}  // namespace

int VS_CURVE_CST_PARA_c::set_uv_curve_by_plane_projection(const VS_CURVE_SAMPLE_LIST_s& chain,
                                                          const VS_PLANE_FIT_s& fit) {
  return set_uv_curve_by_plane_projection(chain, fit, &vs_para_buffers);
}

int VS_CURVE_CST_PARA_c::set_uv_curve_by_plane_projection(const VS_CURVE_SAMPLE_LIST_s& chain,
                                                          const VS_PLANE_FIT_s& fit,
                                                          VS_PARA_BUFFERS_s* buffers) {
  const std::int64_t n = chain.count;
  if (!buffers->reserve(static_cast<std::size_t>(n > 0 ? n : 1))) return VK_STATUS_NO_MEMORY;
  double* t = buffers->parameters.items;
  double* uv = buffers->uv_pairs.items;
  std::int64_t k = 0;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr && k < n; s = s->next, ++k) {
    const VK_VEC2_s q = fit.plane_coordinates(s->point);
    t[k] = s->t;
    uv[2 * k] = q.u;
    uv[2 * k + 1] = q.v;
  }
  buffers->parameters.count = k;
  buffers->uv_pairs.count = 2 * k;

  return set_uv_curve_through_points(static_cast<int>(k), t, uv, VS_PROJECTION_FIT_WEIGHT);
}

void VK_PT_CST_PARA_c::add_to_plane_fit(VS_PLANE_FIT_s* fit, int pass) const {
  if ((flags & VK_CST_POSITION) == 0) return;
  const VK_VEC3_s* target = position_target();
  if (target != nullptr) fit->add_point(pass, *target);
}

int VK_PT_CST_PARA_c::set_uv_by_plane_projection(const VS_PLANE_FIT_s& fit) {
  if ((flags & VK_CST_POSITION) == 0) return VK_STATUS_OK;
  const VK_VEC3_s* target = position_target();
  if (target == nullptr) return VK_STATUS_OK;
  return set_uv(fit.plane_coordinates(*target));
}

void VK_PT_MULTI_CST_PARA_c::add_to_plane_fit(VS_PLANE_FIT_s* fit, int pass) const {
  for (std::int32_t i = 0; i < position_normals.count; ++i)
    fit->add_point(pass, vk_position_of(position_normals.points[i].data.position));
  for (std::int32_t i = 0; i < positions.count; ++i)
    fit->add_point(pass, vk_position_of(positions.points[i]));
}

int VK_PT_MULTI_CST_PARA_c::set_uv_by_plane_projection(const VS_PLANE_FIT_s& fit) {
  for (std::int32_t i = 0; i < position_normals.count; ++i)
    vk_set_position_uv(fit, &position_normals.points[i].data.position);
  for (std::int32_t i = 0; i < positions.count; ++i)
    vk_set_position_uv(fit, &positions.points[i]);
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}
