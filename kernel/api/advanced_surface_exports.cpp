// Exported creation, settings reset and result queries of advanced surfaces.
// A settings record is checked before anything else, so a refused call
// creates and changes nothing and draws no id.
#include <cstdint>
#include <new>

#include "api/export_guard.h"
#include "base/kernel_object.h"
#include "initialisation/init_para_surface.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

// Kinds 1 and 3 are advanced surfaces; anything else answers 16.
VS_VSURF_PLUS_c* vk_find_advanced(int surf_id) {
  // The cast relies on the selector admitting only the two advanced kinds. A failed lookup stays
  // null through it, so callers test the result.
  return static_cast<VS_VSURF_PLUS_c*>(
      vk_find_object_by_selector(vk_id_from_int(surf_id), VK_FIND_VSURF_PLUS));
}

// Kind 3 only; anything else answers 16.
VS_VSURF_INIT_PARA_c* vk_find_init_para(int surf_id) {
  return static_cast<VS_VSURF_INIT_PARA_c*>(
      vk_find_object_by_selector(vk_id_from_int(surf_id), VK_FIND_VSURF_INIT_PARA));
}

// The two advanced kinds from either settings form.
template <typename SETTINGS>
VS_VSURF_PLUS_c* vk_new_advanced(const SETTINGS* settings) {
  return vk_new_registered<VS_VSURF_PLUS_c>(settings, VK_KIND_VSURF_PLUS);
}
// Answers the base pointer although it builds the derived kind, so that both makers fit the one
// `make` parameter of vk_create_advanced.
template <typename SETTINGS>
VS_VSURF_PLUS_c* vk_new_init_para(const SETTINGS* settings) {
  return vk_new_registered<VS_VSURF_INIT_PARA_c>(settings);
}

// Both forms and both kinds build alike; the record is checked before
// anything is made, so a refusal draws no id.
template <typename SETTINGS>
int vk_create_advanced(const SETTINGS* settings, int (*check)(const SETTINGS*),
                       VS_VSURF_PLUS_c* (*make)(const SETTINGS*), int* out_id) {
  // Cleared ahead of every refusal, so a caller that ignores the status reads 0 and not a stale
  // id.
  if (out_id != nullptr) *out_id = 0;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  // A named local, so it lives until whichever return below is taken, and also when `make` throws.
  // It has to stand before `make`, where the id is drawn.
  const VK_ID_REWIND_c rewind;
  // A null out_id is refused before the surface is made; otherwise a registered surface would
  // exist whose id its creator never learns.
  if (settings == nullptr || out_id == nullptr) return VK_STATUS_BAD_SETTINGS;
  const int status = check(settings);
  if (status != VK_STATUS_OK) return status;
  VS_VSURF_PLUS_c* surface = make(settings);
  // At this point *out_id still holds the 0 stored on entry.
  if (surface == nullptr) return VK_STATUS_NO_MEMORY;
  *out_id = vk_id_to_int(surface->id());
  return VK_STATUS_OK;
}

// The record check ends in the availability test, so it answers 6 without
// a kernel before the lookup could answer 16.
template <typename SETTINGS>
int vk_find_for_reset(int surf_id, const SETTINGS* settings, int (*check)(const SETTINGS*),
                      VS_VSURF_PLUS_c** out) {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  const int status = check(settings);
  if (status != VK_STATUS_OK) return status;
  *out = vk_find_advanced(surf_id);
  // Past this test *out is not null, so the reset exports use it unchecked once they see
  // VK_STATUS_OK. On any other status they must leave it alone.
  if (*out == nullptr) return VK_STATUS_UNKNOWN_ID;
  // The settings apply to the surface as its caller built it.
  vk_revert_initial_parameterisation(*out);
  return VK_STATUS_OK;
}


}  // namespace

extern "C" {

// The whole body is a function try block. VK_EXPORT_CATCH supplies its handlers, so the macro must
// directly follow the closing brace.
VK_API int VK_create_vsurf_advanced(const VK_VSURF_SETTINGS_s* settings, int* out_id) try {
  // SETTINGS is deduced from the record and its check function, and that in turn selects the
  // matching instance of the maker template.
  return vk_create_advanced(settings, &vk_check_vsurf_settings, &vk_new_advanced, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_create_vsurf_advanced2(const VK_VSURF_SETTINGS2_s* settings, int* out_id) try {
  return vk_create_advanced(settings, &vk_check_vsurf_settings2, &vk_new_advanced, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_create_vsurf_without_init_para(const VK_VSURF_SETTINGS_s* settings,
                                             int* out_id) try {
  // Uses the same record check as VK_create_vsurf_advanced and differs only in the maker, so a
  // record that passes for one kind passes for the other.
  return vk_create_advanced(settings, &vk_check_vsurf_settings, &vk_new_init_para, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_create_vsurf_without_init_para2(const VK_VSURF_SETTINGS2_s* settings,
                                              int* out_id) try {
  return vk_create_advanced(settings, &vk_check_vsurf_settings2, &vk_new_init_para, out_id);
}
VK_EXPORT_CATCH

VK_API int VK_reset_vsurf_advanced(int surf_id, const VK_VSURF_SETTINGS_s* settings) try {
  VS_VSURF_PLUS_c* surface = nullptr;
  const int status = vk_find_for_reset(surf_id, settings, &vk_check_vsurf_settings, &surface);
  if (status != VK_STATUS_OK) return status;
  // Runs only after the lookup has undone the initial parameterisation, so the new settings never
  // meet a surface still carrying it.
  surface->reset_advanced(settings);
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_reset_vsurf_advanced2(int surf_id, const VK_VSURF_SETTINGS2_s* settings) try {
  VS_VSURF_PLUS_c* surface = nullptr;
  const int status = vk_find_for_reset(surf_id, settings, &vk_check_vsurf_settings2, &surface);
  if (status != VK_STATUS_OK) return status;
  surface->reset_advanced2(settings);
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_outcome_status(int surf_id, uint8_t* exceeded, double* value) try {
  VS_VSURF_PLUS_c* surface = vk_find_advanced(surf_id);
  // The id is judged before the pointers: an unknown id with null outputs answers
  // VK_STATUS_UNKNOWN_ID, not VK_STATUS_BAD_SIZE.
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (exceeded == nullptr || value == nullptr) return VK_STATUS_BAD_SIZE;
  // Locals take the results first, so the caller's two values stay untouched unless the query
  // succeeds. They also turn the bool into the 0 or 1 byte of the C interface.
  bool outcome_exceeded = false;
  double outcome_value = 0.0;
  const int status = surface->get_outcome_status(&outcome_exceeded, &outcome_value);
  if (status != VK_STATUS_OK) return status;
  *exceeded = outcome_exceeded ? 1 : 0;
  *value = outcome_value;
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_get_auto_enforce_tol_flavor(int surf_id, double* out) try {
  VS_VSURF_PLUS_c* surface = vk_find_advanced(surf_id);
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out == nullptr) return VK_STATUS_BAD_SIZE;
  return surface->get_auto_enforce_tol_flavor(out);
}
VK_EXPORT_CATCH

VK_API int VK_get_warning_message(int surf_id, int32_t* out_bits) try {
  // Zero bits are also what a failed call leaves behind, so only the status tells "no warnings"
  // from "no such surface".
  if (out_bits != nullptr) *out_bits = 0;
  VS_VSURF_INIT_PARA_c* surface = vk_find_init_para(surf_id);
  // An advanced surface of kind 1 ends here too: it exists, but the narrower lookup does not admit
  // it.
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out_bits == nullptr) return VK_STATUS_BAD_SIZE;
  *out_bits = surface->warning_bits;
  return VK_STATUS_OK;
}
VK_EXPORT_CATCH

VK_API int VK_check_quad_sided_possibility(int surf_id) try {
  VS_VSURF_INIT_PARA_c* surface = vk_find_init_para(surf_id);
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  // There is no output parameter; the answer is the status itself.
  return surface->check_quad_sided_possibility();
}
VK_EXPORT_CATCH

VK_API int VK_check_open_boundary_difference(int surf_id, char* out) try {
  // Refused inside a callback, unlike the outcome, tolerance and warning queries above, which
  // carry no such test.
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VS_VSURF_INIT_PARA_c* surface = vk_find_init_para(surf_id);
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out == nullptr) return VK_STATUS_BAD_SIZE;
  return surface->check_open_boundary_difference(out);
}
VK_EXPORT_CATCH

VK_API int VK_get_outer_boundary_loop(int surf_id, int orientation, int* out_count,
                                      VK_BOUNDARY_PIECE_s** out_pieces) try {
  // Each output is cleared on its own, if given, before any test. Even a call refused inside a
  // callback leaves a count of 0 and a null array, so a loop over the pieces does nothing.
  if (out_count != nullptr) *out_count = 0;
  if (out_pieces != nullptr) *out_pieces = nullptr;
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  VS_VSURF_INIT_PARA_c* surface = vk_find_init_para(surf_id);
  if (surface == nullptr) return VK_STATUS_UNKNOWN_ID;
  if (out_count == nullptr || out_pieces == nullptr) return VK_STATUS_BAD_SIZE;
  // Only the low byte of orientation counts: 257 arrives as 1, 256 as 0 and -1 as 255.
  return surface->get_outer_boundary_loop(orientation & 0xFF, out_count, out_pieces);
}
VK_EXPORT_CATCH

}  // extern "C"
