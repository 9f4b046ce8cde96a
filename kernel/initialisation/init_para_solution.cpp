// The solution of the self-parameterising surface: the initial
// parameterisation, the constraints it could not place set aside, the
// adaptive solution, and the temporary points removed again.  Also how an
// edit puts back what a solution took out of the constraint set.
#include <algorithm>
#include <new>

#include "constraints/working_tolerances.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "surfaces/temporary_points.h"

// The initial parameterisation changes the mode, the step scale and the
// working angle for this one solution; whatever it answers, the settings'
// mode comes back and the temporary set goes.
int VS_VSURF_INIT_PARA_c::run_solution(std::int32_t* exit) {
  warning_bits = 0;
  // A solution after another without an edit starts from the caller's set,
  // not from what the last one left; the initial parameterisation makes
  // every constraint active again.
  restore_constraints();
  if (!has_enough_constraints()) return fail(VK_STATUS_SOLVE_FAILED);
  if (check_tolerance_classes() == 0) return fail(VK_STATUS_BAD_SETTINGS);

  const std::int32_t settings_mode = mode;
  tolerances[VK_TOL_STEP_SCALE] = 1.0;
  angle_copy = tolerances[VK_TOL_ANGLE];
  int status = compute_initial_parameterisation();
  if (status == VK_STATUS_OK) status = set_aside_inactive_constraints();
  if (status == VK_STATUS_OK && !has_enough_constraints()) status = VK_STATUS_SOLVE_FAILED;
  if (status == VK_STATUS_OK) status = VS_VSURF_PLUS_c::run_solution(exit);
  remove_temporary_points();
  mode = settings_mode;
  return status == VK_STATUS_OK ? VK_STATUS_OK : fail(status);
}

int VS_VSURF_INIT_PARA_c::set_aside_inactive_constraints() {
  if (!saved_csts.empty()) return VK_STATUS_OK;
  const auto inactive = [](const VK_CST_c* cst) { return cst->active == 0; };
  if (std::none_of(csts.begin(), csts.end(), inactive)) return VK_STATUS_OK;
  try {
    saved_csts = csts;
  } catch (const std::bad_alloc&) {
    saved_csts.clear();
    return VK_STATUS_NO_MEMORY;
  }
  // The temporary set is always the last constraint, and never the
  // caller's.
  if (temp_points != nullptr) saved_csts.pop_back();
  csts.erase(std::remove_if(csts.begin(), csts.end(), inactive), csts.end());
  return VK_STATUS_OK;
}

// The snapshot holds the whole list in order, so it becomes the list; the
// reduced list it replaces is a part of it.
bool VS_VSURF_INIT_PARA_c::restore_constraints() {
  const bool restored = !saved_csts.empty();
  if (restored) {
    csts.swap(saved_csts);
    saved_csts.clear();
  }
  bool modified = false;
  for (VK_CST_c* cst : csts) {
    if (auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(cst)) {
      if (set->restore_saved_points()) modified = true;
    } else if (restored) {
      cst->active = 1;
    }
  }
  if (restored || modified) state = VK_STATE_NEEDS_SOLVE;
  return restored || modified;
}

void VS_VSURF_INIT_PARA_c::revert_initial_parameterisation() {
  if (saved_csts.empty() && !holds_saved_points()) return;
  restore_constraints();
}

bool VS_VSURF_INIT_PARA_c::holds_saved_points() const {
  for (const VK_CST_c* cst : csts) {
    const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst);
    if (set != nullptr && (set->saved_positions != nullptr || set->saved_position_normals != nullptr))
      return true;
  }
  return false;
}

void VS_VSURF_INIT_PARA_c::remove_temporary_points() {
  if (temp_points == nullptr) return;
  VK_CST_c* set = temp_points;
  temp_points = nullptr;
  remove_constraint(set, false);
}
