// Exported creation, reset, freeing, solution and read-back of surfaces and
// variational curves: each checks its records, looks its object up and
// forwards to the object's own operation.
#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vcurve.h"
#include "surfaces/vsurf.h"

namespace {

// Creates, redefines, frees, solves and reads back surfaces, with curves sharing the freeing and
// solving calls. For those shared calls the lookup sorts an id into one of two base pointers, and
// the non-null one decides which operation follows. vk_as_vsurf casts without a check, so its
// caller must already know the object is a surface. Reading back is the one operation here that is
// not refused during a callback.
VK_VSURF_c* vk_as_vsurf(VK_ID_BASE_c* object) { return static_cast<VK_VSURF_c*>(object); }

}  // namespace

extern "C" {

VK_API int VK_create_vsurf(const VK_BSURF_DATA_s* def, const VK_ENERGY_WEIGHTS_s* weights,
                           int* out_id) try {
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const VK_ID_REWIND_c rewind;
  // def must be tested before the next check, which dereferences it.
  if (def == nullptr || out_id == nullptr) return VK_STATUS_BAD_BSPLINE;
  // Every fault of a definition is reported alike.
  if (vk_check_bsurf_data(*def) != VK_STATUS_OK) return VK_STATUS_BAD_BSPLINE;
  // Unlike faults of the definition, a fault of the weights keeps its own status.
  int status = vk_check_energy_weights(weights);
  if (status != VK_STATUS_OK) return status;
  VK_VSURF_c* surface = nullptr;
  status = VK_VSURF_c::create(*def, weights, &surface);
  if (status != VK_STATUS_OK) return status;
  *out_id = vk_id_to_int(surface->id());
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_reset_bsurf(int surf_id, const VK_BSURF_DATA_s* def) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  // The || keeps a null def from being dereferenced. The definition is judged before the id, so a
  // bad definition with an unknown id answers VK_STATUS_BAD_BSPLINE.
  if (def == nullptr || vk_check_bsurf_data(*def) != VK_STATUS_OK) return VK_STATUS_BAD_BSPLINE;
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_object_of_kind(vk_id_from_int(surf_id), VK_KIND_VSURF, &object);
  if (status != VK_STATUS_OK) return status;
  return vk_as_vsurf(object)->reset_definition(def);
}
VK_EXPORT_CATCH

VK_API void VK_free_vsurf(int id) try {
  if (vk_called_from_callback()) return;
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  // There is no status to return, so an id that is not found ends the call quietly.
  if (vk_find_model_object(vk_id_from_int(id), &curve, &surface) != VK_STATUS_OK) return;
  // The delete goes through VK_ID_BASE_c, so that class must keep a virtual destructor for the
  // curve or surface part to be destroyed.
  delete (surface != nullptr ? surface : curve);
}
VK_EXPORT_CATCH_VOID

VK_API void VK_free_v_object(int id) { VK_free_vsurf(id); }

VK_API int VK_generate_solution(int id) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  // After a successful lookup a null curve means the id names a surface, which is why the last
  // line casts without a test.
  if (curve != nullptr) return static_cast<VC_VCURVE_c*>(curve)->generate_solution();
  return vk_as_vsurf(surface)->generate_solution();
}
VK_EXPORT_CATCH

VK_API int VK_get_bsurf(int surf_id, VK_BSURF_DATA_s* out) try {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(surf_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  if (surface == nullptr) return VK_STATUS_WRONG_KIND;
  if (out == nullptr) return VK_STATUS_BAD_BSPLINE;
  return vk_as_vsurf(surface)->get_bsurf(out);
}
VK_EXPORT_CATCH

VK_API int VK_reset_pt_xyz(void) { return VK_STATUS_BAD_SIZE; }

}  // extern "C"
