// Exported editing and queries of constraints: each looks its owner or its
// constraint up, undoes a self-parameterising surface's initial
// parameterisation before an edit, and forwards to the surface.
#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "constraints/constraint.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_constraint_check.h"
#include "constraints/point_constraint.h"
#include "constraints/point_set.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vcurve.h"
#include "surfaces/vsurf.h"

namespace {

// A curve's point constraint is removed by its curve, which needs no revert.
int vk_remove_vcurve_pt_cst(VK_ID_BASE_c* object) {
  // The cast is unchecked, so the object must come from a VK_FIND_VC_PT_CST lookup, as it does in
  // VK_remove_constraint.
  auto* cst = static_cast<VC_CST_c*>(object);
  cst->owner->remove_cst(cst);
  return VK_STATUS_OK;
}

// A selector lookup for curve constraints: null for a missing id or another
// kind.
VK_CURVE_CST_c* vk_find_curve_cst(std::uint32_t id) {
  return dynamic_cast<VK_CURVE_CST_c*>(vk_find_object_by_selector(id, VK_FIND_CURVE_CST));
}

}  // namespace

extern "C" {

VK_API int VK_add_pt_cst(int owner_id, const VK_PT_CST_DATA_s* data, int* out_id) try {
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const VK_ID_REWIND_c rewind;
  // On success the code below expects one of the two to be set: a non-null curve takes the curve
  // path, and otherwise the surface is used without a test of its own.
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(owner_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  // A curve has no initial parameterisation to undo.
  if (curve != nullptr) return static_cast<VC_VCURVE_c*>(curve)->add_pt_cst(data, out_id, 1);
  auto* vsurf = static_cast<VK_VSURF_c*>(surface);
  // Must come before the addition, so that the constraint joins the surface as its caller built
  // it.
  vk_revert_initial_parameterisation(vsurf);
  return vsurf->add_pt_cst(data, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_add_curve_cst(int surf_id, const VK_CURVE_CST_DATA_s* data, int* out_id) try {
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const VK_ID_REWIND_c rewind;
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  const int status = vk_find_model_object(vk_id_from_int(surf_id), &curve, &surface);
  if (status != VK_STATUS_OK) return status;
  // The id names an existing curve, which takes point constraints but no curve constraints, hence
  // a status other than the one for an unknown id.
  if (curve != nullptr) return VK_STATUS_WRONG_KIND;
  auto* vsurf = static_cast<VK_VSURF_c*>(surface);
  vk_revert_initial_parameterisation(vsurf);
  return vsurf->add_curve_cst(data, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_modify_curve_cst(int cst_id, const VK_CURVE_CST_DATA_s* data) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VK_CURVE_CST_c* cst = vk_find_curve_cst(vk_id_from_int(cst_id));
  if (cst == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (data == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  VK_CST_OWNER_c* owner = cst->owner;
  // Which data is acceptable depends on the kind of the owning surface. The check precedes the
  // revert, so refused data leaves the initial parameterisation in place.
  const int status = vk_check_curve_cst_data(data, owner->surface_kind());
  if (status != VK_STATUS_OK) return status;
  vk_revert_initial_parameterisation(owner);
  return cst->modify(*data);
}
VK_EXPORT_CATCH

VK_API int VK_remove_constraint(int cst_id) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const std::uint32_t id = vk_id_from_int(cst_id);
  VK_CST_c* cst = nullptr;
  // An id may name a constraint of a surface or a point constraint of a curve. The surface lookup
  // goes first, and VK_STATUS_UNKNOWN_ID is answered only when both fail.
  if (vk_find_surface_cst(id, &cst) == VK_STATUS_OK) {
    // The owner is fetched first because the revert needs it, and the constraint is not touched
    // again once remove_constraint has been given it.
    VK_CST_OWNER_c* owner = cst->owner;
    vk_revert_initial_parameterisation(owner);
    owner->remove_constraint(cst, true);
    return VK_STATUS_OK;
  }
  VK_ID_BASE_c* curve_cst = vk_find_object_by_selector(id, VK_FIND_VC_PT_CST);
  if (curve_cst == nullptr) return VK_STATUS_UNKNOWN_ID;
  return vk_remove_vcurve_pt_cst(curve_cst);
}
VK_EXPORT_CATCH

VK_API int VK_get_uv_bcurve_from_curve_cst(int cst_id, VK_BCURVE_DATA_s* out) try {
  const VK_CURVE_CST_c* cst = vk_find_curve_cst(vk_id_from_int(cst_id));
  if (cst == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  // Computed results are handed out only when this test passes; its status goes back to the caller
  // unchanged.
  const int available = vk_cst_results_status(*cst);
  if (available != VK_STATUS_OK) return available;
  // A constraint can pass the results test and still hold no uv curve, so the pointer is tested
  // before it is followed.
  if (!cst->uv_curve) return VK_STATUS_NOT_AVAILABLE;
  cst->uv_curve->get_data(out);
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_interval_from_curve_cst(int cst_id, double out[2]) try {
  const VK_CURVE_CST_c* cst = vk_find_curve_cst(vk_id_from_int(cst_id));
  if (cst == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  // Copied without the vk_cst_results_status test, so the interval is answered even when the uv
  // queries refuse.
  out[0] = cst->interval[0];
  out[1] = cst->interval[1];
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_uv_from_point_cst(int cst_id, double out[2]) try {
  VK_ID_BASE_c* object = vk_find_object_by_selector(vk_id_from_int(cst_id), VK_FIND_PT_CST);
  if (object == nullptr) return VK_STATUS_UNKNOWN_ID;
  // A null output answers VK_STATUS_BAD_CST_DATA here but VK_STATUS_BAD_CST_PARAMETER in the curve
  // constraint queries; callers comparing codes must allow for both.
  if (out == nullptr) return VK_STATUS_BAD_CST_DATA;
  const auto* cst = static_cast<const VK_PT_CST_c*>(object);
  const int available = vk_cst_results_status(*cst);
  if (available != VK_STATUS_OK) return available;
  // Both coordinates are written only after every test has passed, so a refusal leaves the
  // caller's array as it was.
  out[0] = cst->u;
  out[1] = cst->v;
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

}  // extern "C"
