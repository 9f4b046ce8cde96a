/*
 * Clears the record of a surface's solution back to its starting values and finds that record from
 * a surface id. The lookup hands out a pointer into the surface itself, so a later reset shows
 * through it.
 */
#include "surfaces/solution_statistics.h"

#include "base/kernel_object.h"
#include "surfaces/vsurf.h"

void VK_SOLUTION_STATISTICS_s::reset() {
  solves.clear();
  assembly_seconds = 0.0;
  factorisation_seconds = 0.0;
  deviation_seconds = 0.0;
  knot_insertion_seconds = 0.0;
  sample_preparation_seconds = 0.0;
  total_seconds = 0.0;
  init_sampling_seconds = 0.0;
  init_plane_fit_seconds = 0.0;
  init_linking_seconds = 0.0;
  init_strategy_seconds = 0.0;
  init_tetrahedralisation_seconds = 0.0;
  init_extraction_seconds = 0.0;
  init_refinement_seconds = 0.0;
  init_fairing_seconds = 0.0;
  init_flattening_seconds = 0.0;
  init_uv_images_seconds = 0.0;
  init_strategy = VK_INIT_STRATEGY_NONE;
  exit = VK_EXIT_NONE;
  status = 0;
}

const VK_SOLUTION_STATISTICS_s* vk_solution_statistics(int surf_id) {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  if (vk_find_model_object(vk_id_from_int(surf_id), &curve, &surface) != 0 || surface == nullptr)
    return nullptr;
  // An id that names a curve has left surface null and was answered above.
  return &static_cast<const VK_VSURF_c*>(surface)->statistics;
}
