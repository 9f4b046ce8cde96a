// The projection strategy of the initial parameterisation, the working
// buffers its uv fits share and the walk that gives every constraint its
// uv.
#include "initialisation/parameterisation_strategies.h"

#include <cmath>

#include "base/scratch_registry.h"
#include "bspline/boxes.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// The projected uv box is scaled to this area, so that the adaptive
// solution's knot spacing sees the same domain whatever the model's size.
constexpr double VS_PROJECTED_UV_AREA = 92.0;
// Uv boxes of a smaller area span no domain to scale.
constexpr double VS_MIN_UV_AREA = 1e-9;

void vs_free_para_buffers() {
  vk_buffer_free(&vs_para_buffers.parameters);
  vk_buffer_free(&vs_para_buffers.uv_pairs);
}
const VK_SCRATCH_RELEASE_REGISTRAR vs_para_buffers_registrar(VK_SCRATCH_INITIALISATION,
                                                             vs_free_para_buffers);

}  // namespace

VS_PARA_BUFFERS_s vs_para_buffers;

VS_PARA_BUFFERS_s::~VS_PARA_BUFFERS_s() {
  vk_buffer_free(&parameters);
  vk_buffer_free(&uv_pairs);
}

bool VS_PARA_BUFFERS_s::reserve(std::size_t n) {
  if (vk_buffer_reserve_doubles(&parameters, n) && vk_buffer_reserve_doubles(&uv_pairs, 2 * n))
    return true;
  vk_buffer_free(&parameters);
  vk_buffer_free(&uv_pairs);
  return false;
}

int vs_set_constraint_uvs(VS_VSURF_INIT_PARA_c* owner, const VS_CURVE_SAMPLE_TABLE_s& table,
                          const VS_PLANE_FIT_s* fit, VS_PARA_BUFFERS_s* buffers) {
  std::uint64_t next_chain = 0;
  for (VK_CST_c* cst : owner->csts) {
    int status = VK_STATUS_OK;
    if (cst->kind() == VK_KIND_CURVE_CST) {
      auto* curve = dynamic_cast<VS_CURVE_CST_PARA_c*>(cst);
      if (curve == nullptr || next_chain >= table.count) return VK_STATUS_NOT_APPLICABLE;
      const VS_CURVE_SAMPLE_LIST_s& chain = table.entries[next_chain++];
      status = fit != nullptr ? curve->set_uv_curve_by_plane_projection(chain, *fit, buffers)
                              : curve->set_uv_curve_from_flattening(chain);
    } else if (auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(cst)) {
      status = fit != nullptr ? point->set_uv_by_plane_projection(*fit)
                              : point->set_uv_from_flattening();
    } else if (auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(cst)) {
      status = fit != nullptr ? set->set_uv_by_plane_projection(*fit) : set->set_uv_from_flattening();
    }
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VS_PARA_SIM_PROJ_c::run(const VS_CURVE_SAMPLE_TABLE_s& table, const VS_PLANE_FIT_s& fit) {
  // Room for a typical chain; longer chains grow it.
  constexpr std::size_t first_room = 20;
  if (!vs_para_buffers.reserve(first_room)) return VK_STATUS_NO_MEMORY;
  const int status = vs_set_constraint_uvs(owner, table, &fit, &vs_para_buffers);
  if (status != VK_STATUS_OK) return status;
  return scale_to_area();
}

int VS_PARA_SIM_PROJ_c::scale_to_area() {
  VK_UV_BOX_s box;
  const int status = owner->extend_uv_box_by_constraints(&box);
  if (status != VK_STATUS_OK) return status;
  const double area = box.empty != 0 ? 0.0 : vk_uv_box_area(box);
  if (!(area >= VS_MIN_UV_AREA)) return VK_STATUS_GEOMETRY_FAILED;
  const double s = std::sqrt(VS_PROJECTED_UV_AREA / area);
  owner->scale_parameter_domain(s, s);
  return VK_STATUS_OK;
}

