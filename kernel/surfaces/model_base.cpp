// The energy weights surfaces and variational curves share, and the check
// of their record.
#include "surfaces/model_base.h"

#include <cmath>

namespace {

// The three energy weights must add up to 1 within this.
constexpr double VK_ENERGY_WEIGHT_SUM_TOLERANCE = 1e-12;

// NaN fails both comparisons, so a NaN weight counts as outside.
bool vk_weight_inside(double w) { return w >= 0.0 && w <= 1.0; }

}  // namespace

int vk_check_energy_weights(const VK_ENERGY_WEIGHTS_s* weights) {
  if (weights != nullptr) {
    if (weights->reserved != 0) return VK_STATUS_BAD_SIZE;
    if (!vk_weight_inside(weights->first) || !vk_weight_inside(weights->second) ||
        !vk_weight_inside(weights->third)) {
      return VK_STATUS_BAD_ENERGY_WEIGHTS;
    }
    const double sum = weights->first + weights->second + weights->third;
    // The tolerance only absorbs rounding: weights of 0.333 each sum to 0.999 and are refused.
    if (!(std::abs(sum - 1.0) <= VK_ENERGY_WEIGHT_SUM_TOLERANCE))
      return VK_STATUS_BAD_ENERGY_WEIGHTS;
  }
  // A null record goes through this test too, and a bad record is reported ahead of a kernel that
  // cannot give ids.
  return vk_check_id_available();
}

VCS_V_CRV_SURF_BASE_c::VCS_V_CRV_SURF_BASE_c(int kind, const VK_ENERGY_WEIGHTS_s* energy_weights,
                                             int register_flag)
    : VK_ID_BASE_c(kind, register_flag) {
  set_energy_weights(energy_weights);
}

VK_ENERGY_FACTORS_s vk_energy_factors(double factor, const double weights[3]) {
  VK_ENERGY_FACTORS_s out;
  out.factor = factor;
  // Only the first weight is scaled, so the factors need not add up to 1: weights (0.2, 0.5, 0.3)
  // give 0.06, 0.5 and 0.3.
  out.first = 0.3 * weights[0];
  out.second = weights[1];
  out.third = weights[2];
  return out;
}

VK_ENERGY_FACTORS_s VCS_V_CRV_SURF_BASE_c::get_energy_weights() const {
  return vk_energy_factors(factor, weights);
}

void vk_energy_weights_of(const VK_ENERGY_WEIGHTS_s* record, double weights[3]) {
  if (record != nullptr) {
    weights[0] = record->first;
    weights[1] = record->second;
    weights[2] = record->third;
  } else {
    weights[0] = 0.0;
    weights[1] = 0.7;
    weights[2] = 0.3;
  }
}

void VCS_V_CRV_SURF_BASE_c::set_energy_weights(const VK_ENERGY_WEIGHTS_s* energy_weights) {
  factor = 1.0;
  vk_energy_weights_of(energy_weights, weights);
  reserved = energy_weights != nullptr ? energy_weights->reserved : 0;
  // A solution found under the old weights no longer holds. This also lifts a failed state, so a
  // curve that could not be solved is tried again with the new weights.
  state = VK_STATE_NEEDS_SOLVE;
}
