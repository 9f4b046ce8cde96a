// Construction of the self-parameterising surface's constraint classes and
// what they do for its initial parameterisation.
#include "initialisation/init_para_constraints.h"

#include "base/aligned_storage.h"
#include "base/kernel_object.h"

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
