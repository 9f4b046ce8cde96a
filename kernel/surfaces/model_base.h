// What variational surfaces and variational curves share: the state word,
// the energy weights and their record check.  Curves need nothing else of
// the surfaces, so this stands apart from them.
#ifndef PELKOR_MODEL_BASE_H
#define PELKOR_MODEL_BASE_H

#include <cstdint>

#include "base/kernel_object.h"
#include "constraints/constraint_owner.h"
#include "pelkor/pelkor_kernel.h"

// A null record passes; 13 for a set reserved byte; 18 for a weight
// outside [0, 1] or a sum that misses 1 by more than 1e-12 (NaN fails
// both); then vk_check_id_available (6, 15).
int vk_check_energy_weights(const VK_ENERGY_WEIGHTS_s* weights);

// {factor, 0.3 first, second, third}: the energy factors of the three
// weights of a record.
VK_ENERGY_FACTORS_s vk_energy_factors(double factor, const double weights[3]);

// The three weights of a record: (0, 0.7, 0.3) for null.
void vk_energy_weights_of(const VK_ENERGY_WEIGHTS_s* record, double weights[3]);

// What surfaces and variational curves share: the state word and the energy
// weights.
class VCS_V_CRV_SURF_BASE_c : public VK_ID_BASE_c {
 public:
  VCS_V_CRV_SURF_BASE_c(int kind, const VK_ENERGY_WEIGHTS_s* weights, int register_flag);

  // {factor, 0.3 first, second, third}.
  virtual VK_ENERGY_FACTORS_s get_energy_weights() const;
  // Copies the record (null: 0, 0.7, 0.3); state VK_STATE_NEEDS_SOLVE.
  void set_energy_weights(const VK_ENERGY_WEIGHTS_s* weights);

  int state = VK_STATE_NEEDS_SOLVE;
  double factor = 1.0;
  double weights[3] = {0.0, 0.7, 0.3};
  std::uint8_t reserved = 0;
};

#endif
