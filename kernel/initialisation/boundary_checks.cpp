// What the self-parameterising surface tells about its constraint set
// without solving: the tolerance flavour, whether a four-sided layout may
// hold the set, and whether an open boundary ends on a curve with a normal.
// The two that look at the boundary link only the curves' ends.
#include <cstdint>
#include <vector>

#include "bspline/boxes.h"
#include "constraints/working_tolerances.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"

namespace {

// Ends closer than this share of the size link into one boundary ...
constexpr double VS_QUERY_GAP_SHARE = 0.005;
// ... and on a four-sided set, whose corners meet, this much closer.
constexpr double VS_QUERY_QUAD_GAP_FACTOR = 0.7;

}  // namespace

int VS_VSURF_INIT_PARA_c::check_constraint_set() {
  if (!has_enough_constraints()) return VK_STATUS_SOLVE_FAILED;
  if (check_tolerance_classes() == 0) return VK_STATUS_BAD_SETTINGS;
  return VK_STATUS_OK;
}

int VS_VSURF_INIT_PARA_c::link_curve_ends(VS_CURVE_SAMPLE_TABLE_s* table,
                                          VS_LINK_LIST_s* list) {
  VK_BOX3_s box;
  int status = extend_xyz_box_by_constraints(&box);
  if (status == VK_STATUS_OK) status = vk_model_size(box, &size);
  if (status == VK_STATUS_OK) status = sample_curve_constraints(true, table);
  if (status != VK_STATUS_OK) return status;
  const double gap = quad_sided != 0 ? size * (VS_QUERY_GAP_SHARE * VS_QUERY_QUAD_GAP_FACTOR)
                                     : VS_QUERY_GAP_SHARE * size;
  return link_chains(gap, true, table, list);
}

int VS_VSURF_INIT_PARA_c::get_auto_enforce_tol_flavor(double* out) {
  if (state == VK_STATE_SOLVED) {
    compute_auto_enforce_tol_flavor(out);
    return VK_STATUS_OK;
  }
  int status = check_constraint_set();
  if (status != VK_STATUS_OK) return status;
  angle_copy = tolerances[VK_TOL_ANGLE];
  warning_bits = 0;
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
  status = link_curve_ends(&table, &list);
  if (status == VK_STATUS_OK) status = analyse_junctions(true, list);
  if (status != VK_STATUS_OK) return status;
  compute_auto_enforce_tol_flavor(out);
  return VK_STATUS_OK;
}

int VS_VSURF_INIT_PARA_c::check_quad_sided_possibility() {
  const int status = check_constraint_set();
  if (status != VK_STATUS_OK) return status;
  // The caller's whole set counts, also what the last solution set aside.
  const std::vector<VK_CST_c*>& whole = saved_csts.empty() ? csts : saved_csts;
  int curves = 0;
  for (const VK_CST_c* cst : whole) {
    const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst);
    if (curve == nullptr || curve->interior == 1) return VK_STATUS_NOT_FOUR_SIDED;
    ++curves;
  }
  return curves >= 2 ? VK_STATUS_OK : VK_STATUS_NOT_FOUR_SIDED;
}

// A loop runs from the link after an end (or the list's first) to its next
// end; only an open end asks about normals.
int VS_VSURF_INIT_PARA_c::check_open_boundary_difference(char* out) {
  *out = 0;
  if (state == VK_STATE_NEEDS_SOLVE) return VK_STATUS_NO_SOLUTION;
  int status = check_constraint_set();
  if (status != VK_STATUS_OK) return status;
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
  status = link_curve_ends(&table, &list);
  if (status != VK_STATUS_OK) return status;

  const auto has_normal = [](const VS_CURVE_CST_PARA_c* cst) {
    return cst != nullptr && (cst->flags & VK_CST_NORMAL) != 0;
  };
  const VS_CURVE_CST_PARA_c* loop_first = nullptr;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (loop_first == nullptr) loop_first = cst;
    if (node->link.kind == VS_LINK_OPEN_END && (has_normal(loop_first) || has_normal(cst))) {
      *out = 1;
      break;
    }
    if (node->link.kind == VS_LINK_OPEN_END || node->link.kind == VS_LINK_CLOSED_END)
      loop_first = nullptr;
  }
  return VK_STATUS_OK;
}
