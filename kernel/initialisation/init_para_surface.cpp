// Construction, options and constraint creation of the self-parameterising
// surface, and the services its initial parameterisation shares.
#include "initialisation/init_para_surface.h"

#include <new>

#include "base/kernel_object.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"

namespace {

// Room the snapshot of the constraint list takes at construction.
constexpr std::size_t VS_SAVED_CSTS_RESERVE = 32;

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

// The snapshot alone holds the constraints the parameterisation switched
// off; the list of the base holds every other.
VS_VSURF_INIT_PARA_c::~VS_VSURF_INIT_PARA_c() {
  for (VK_CST_c* cst : saved_csts)
    if (cst->active == 0) delete cst;
  saved_csts.clear();
}

void VS_VSURF_INIT_PARA_c::set_init_options(std::int32_t boundary_loop,
                                            std::int32_t fallback, std::int32_t flow,
                                            std::int32_t quad) {
  boundary_loop_option = boundary_loop;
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
