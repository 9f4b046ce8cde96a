// Exported creation, editing and queries of point sets: each looks its
// surface or point set up, undoes a self-parameterising surface's initial
// parameterisation before an edit, and forwards to the point set.
#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "constraints/point_set.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"

extern "C" {

// Creates point sets on a surface, edits their points, and reads back their counts and parameter
// positions. A set is made from a surface id and afterwards addressed by its own id; its owner
// field leads back to the surface. Creation and the edits are refused inside a callback, and they
// revert the owner's initial parameterisation after the checks made here and before the set
// changes. The two queries skip both steps.
VK_API int VK_create_multi_pt_cst(int surf_id, int position_capacity,
                                  int position_normal_capacity, int* out_id) try {
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  // This object is destroyed before the handler at the end of the function runs, while the
  // exception still counts as uncaught, which is what its destructor tests. An ordinary error
  // return does not rewind the counter.
  const VK_ID_REWIND_c rewind;
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(surf_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  if (surface == nullptr) return VK_STATUS_WRONG_KIND;
  if (out_id == nullptr) return VK_STATUS_BAD_CST_DATA;
  auto* vsurf = static_cast<VK_VSURF_c*>(surface);
  // The checks above come first so that a wrong id or a null out_id leaves the parameterisation
  // alone. The capacities are not checked here, so if the call below refuses them, the revert has
  // already happened.
  vk_revert_initial_parameterisation(vsurf);
  return vsurf->create_multi_pt_cst(position_capacity, position_normal_capacity, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_add_pt_position_set_cst(int multi_id, int count, const VK_PT_POSITION_s* points) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  // The count and the points are passed on unchecked, so a refusal of them comes after this
  // revert.
  vk_revert_initial_parameterisation(set->owner);
  return set->add_position_points(true, count, points);
}
VK_EXPORT_CATCH

VK_API int VK_add_pt_position_normal_set_cst(int multi_id, int count,
                                             const VK_PT_POSITION_NORMAL_DATA_s* points) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  vk_revert_initial_parameterisation(set->owner);
  return set->add_position_normal_points(count, points);
}
VK_EXPORT_CATCH

VK_API int VK_remove_pt_from_multi_pt_cst(int multi_id, const double xyz[3]) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  // Tested after the lookup, so an unknown id is reported ahead of a null point, and before the
  // revert, so a null point changes nothing.
  if (xyz == nullptr) return VK_STATUS_BAD_CST_DATA;
  vk_revert_initial_parameterisation(set->owner);
  return set->remove_point(xyz);
}
VK_EXPORT_CATCH

VK_API int VK_remove_all_from_multi_pt_cst(int multi_id) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  // Runs even for a set that is already empty, since the count is not looked at.
  vk_revert_initial_parameterisation(set->owner);
  return set->remove_all_points();
}
VK_EXPORT_CATCH

VK_API int VK_get_num_of_pts_from_multi_pt_cst(int multi_id, int* positions,
                                               int* position_normals) try {
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  // Both counters are required: if either is null, neither is written.
  if (positions == nullptr || position_normals == nullptr) return VK_STATUS_BAD_CST_DATA;
  *positions = set->position_count();
  *position_normals = set->position_normal_count();
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_uvs_from_multi_pt_cst(int multi_id, VK_PT_UV_POSITION_s* out) try {
  VK_PT_MULTI_CST_c* set = nullptr;
  const int status = vk_find_multi_pt_cst(vk_id_from_int(multi_id), &set);
  if (status != VK_STATUS_OK) return status;
  if (out == nullptr) return VK_STATUS_BAD_CST_DATA;
  // When results are not available, their status is passed on and out stays unwritten.
  const int available = vk_cst_results_status(*set);
  if (available != VK_STATUS_OK) return available;
  // The call carries no array length, so out must already have room for what the set writes; the
  // count query above tells how many points it holds.
  set->get_points_uv_xyz(out);
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

}  // extern "C"
