// Constraint bases, term-weight rules and stage-weight laws.
#include "constraints/constraint.h"

// Answers the flag queries asked of a constraint and computes the weights and row orders of its
// terms. The two queries read the whole flag word, where several bits may be set, while the term
// functions switch on a single bit, so a combined mask falls to their default. The stage laws
// stand apart: a factor chosen by tolerance class can be fed to the stage weight, which scales and
// bounds it.
VCS_CST_BASE_c::VCS_CST_BASE_c(int kind, int cst_flags, int register_flag)
    : VK_ID_BASE_c(kind, register_flag), flags(cst_flags) {}

bool VCS_CST_BASE_c::couples_coordinates() const {
  return (flags & (VK_CST_D1_DIRECTION | VK_CST_NORMAL | VK_CST_D2_DIRECTION |
                   VK_CST_D3_DIRECTION)) != 0;
}

int VCS_CST_BASE_c::derivative_order() const {
  // The highest order is tested first, so a position constraint that also has a second-derivative
  // direction answers 2.
  if (flags & (VK_CST_D3 | VK_CST_D3_DIRECTION)) return 3;
  if (flags & (VK_CST_D2 | VK_CST_D2_DIRECTION | VK_CST_CURVATURE)) return 2;
  if (flags & (VK_CST_D1 | VK_CST_D1_DIRECTION | VK_CST_NORMAL)) return 1;
  return 0;
}

VK_CST_c::VK_CST_c(int kind, VK_CST_OWNER_c* cst_owner, int cst_flags)
    : VCS_CST_BASE_c(kind, cst_flags, 1), owner(cst_owner) {}

void VK_CST_c::note_tolerance_classes(int*, int*) const {}

int vk_cst_results_status(const VK_CST_c& cst) {
  if (cst.active == 0) return VK_STATUS_NOT_AVAILABLE;
  if (cst.owner->places_constraints_itself() && cst.owner->solve_state() != VK_STATE_SOLVED)
    return VK_STATUS_NOT_AVAILABLE;
  return VK_STATUS_OK;
}

int vk_check_term_weight(double w) {
  return vk_term_weight_inside(w) ? VK_STATUS_OK : VK_STATUS_BAD_CST_PARAMETER;
}

double vk_term_order_factor(int flag_bit) {
  switch (flag_bit) {
    case VK_CST_D1:
    case VK_CST_D1_DIRECTION:
    case VK_CST_NORMAL: return 0.01;
    case VK_CST_D2:
    case VK_CST_D2_DIRECTION: return 3e-5;
    case VK_CST_D3:
    case VK_CST_D3_DIRECTION: return 1.5e-7;
    default: return 1.0;
  }
}

double vk_term_order_weight(double stored_weight, int flag_bit) {
  // A record weight of 0.5 is stored as 0.125, so a first-derivative term weighs 0.01 x 5e8 x
  // 0.125 = 625000.
  return vk_term_order_factor(flag_bit) * VK_TERM_BASE_WEIGHT * stored_weight;
}

double vk_class_weight_factor(int tolerance_class, bool early_stage, double ratio) {
  switch (tolerance_class) {
    case 1: return early_stage ? (ratio > 0.65 ? ratio : 0.65) : ratio;
    case 2: return early_stage ? 0.65 : 0.05;
    case 3: return early_stage ? 0.65 : 0.02;
    default: return 1.0;
  }
}

double vk_stage_weight(bool normal_term, int stage, double a, double factor) {
  if (normal_term && stage == 1) a *= 0.75;
  if (normal_term && stage == 2) a *= 0.825;
  const double w = a * factor;
  if (stage == 1 || stage == 2) return w;
  // The floor holds for each factor, the cap just for factors below 0.06: with 0.05, a = 5 gives
  // 0.25, cut to 0.2, and a = 0.1 gives 0.005, raised to 0.019.
  if (w < 0.019) return 0.019;
  if (w > 0.2 && factor < 0.06) return 0.2;
  return w;
}

int vk_term_row_order(int flag_bit) {
  switch (flag_bit) {
    case VK_CST_POSITION: return 0;
    case VK_CST_D1:
    case VK_CST_D1_DIRECTION:
    case VK_CST_NORMAL: return 1;
    case VK_CST_D2:
    case VK_CST_D2_DIRECTION: return 2;
    case VK_CST_D3:
    case VK_CST_D3_DIRECTION: return 3;
    default: return -1;
  }
}
