// Exported creation and read-back of variational curves: each checks its
// record, looks its curve up and forwards to VC_VCURVE_c.
#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vcurve.h"

extern "C" {

// Builds a curve from a checked definition and hands back its id, and reads a curve back by that
// id. Creation zeroes the caller's id first and writes the real one last, so a failed call leaves
// 0 there. Read-back has no callback guard, so it is not refused while a callback runs.
VK_API int VK_create_vcurve(const VK_BCURVE_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                            int* out_id) try {
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const VK_ID_REWIND_c rewind;
  if (out_id == nullptr) return VK_STATUS_BAD_BSPLINE;
  int status = vk_check_vcurve_request(def, weights);
  if (status != VK_STATUS_OK) return status;
  VC_VCURVE_c* curve = nullptr;
  status = VC_VCURVE_c::create(*def, weights, &curve);
  if (status != VK_STATUS_OK) return status;
  *out_id = vk_id_to_int(curve->id());
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_bcurve(int curve_id, VK_BCURVE_DATA_s* out) try {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(curve_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  // The lookup also succeeds for a surface id and then leaves curve null, so this test must
  // precede the cast.
  if (curve == nullptr) return VK_STATUS_WRONG_KIND;
  if (out == nullptr) return VK_STATUS_BAD_BSPLINE;
  return static_cast<VC_VCURVE_c*>(curve)->get_bcurve(out);
}
VK_EXPORT_CATCH

}  // extern "C"
