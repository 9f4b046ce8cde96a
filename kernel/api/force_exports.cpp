// Exported editing of forces: area pressures are added to a surface and
// removed by their own id.
#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "constraints/area_pressure.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"

extern "C" {

// A pressure changes no constraint, so a self-parameterising surface keeps
// its initial parameterisation.
VK_API int VK_add_area_pressure(int surf_id, const VK_AREA_PRESSURE_DATA_s* data, int* out_id) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const VK_ID_REWIND_c rewind;
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(surf_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  if (curve != nullptr) return VK_STATUS_WRONG_KIND;
  return static_cast<VK_VSURF_c*>(surface)->add_area_pressure(data, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_remove_physical_force(int force_id) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  auto* force = dynamic_cast<VS_FORCE_BASE_c*>(
      vk_find_object_by_selector(vk_id_from_int(force_id), VK_FIND_FORCE));
  if (force == nullptr) return VK_STATUS_UNKNOWN_ID;
  force->owner->remove_force(force);
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

}  // extern "C"
