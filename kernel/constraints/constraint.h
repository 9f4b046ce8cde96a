// The constraint base classes: the flag word shared by surface and curve
// constraints, the interface through which a surface assembles, weighs,
// rescales, bounds and samples each of its constraints, the term-weight
// rules every constraint term follows, and the stage-weight laws of the
// advanced surface.
#ifndef PELKOR_CONSTRAINT_H
#define PELKOR_CONSTRAINT_H

#include "base/kernel_object.h"
#include "bspline/boxes.h"
#include "constraints/constraint_owner.h"

struct VK_DEVIATION_LIST_s;

class VCS_CST_BASE_c : public VK_ID_BASE_c {
 public:
  VCS_CST_BASE_c(int kind, int flags, int register_flag);

  // True when the constraint ties x, y and z together: direction and normal
  // conditions do, so the surface then solves one coupled system.
  virtual bool couples_coordinates() const;
  // How many basis-function derivatives the constraint's terms need: 0 to 3.
  int derivative_order() const;

  int flags;
};

// Every constraint of a surface.  Construction registers it under a new id:
// the creating code has called vk_check_id_available first.
class VK_CST_c : public VCS_CST_BASE_c {
 public:
  VK_CST_c(int kind, VK_CST_OWNER_c* owner, int flags);

  // Drops data derived from the surface definition.
  virtual void invalidate() = 0;
  // Adds the constraint's rows to the solver's band (values, rhs, row
  // starts; columns only in the coupled solve).  n is the number of
  // unknowns per coordinate.  The coupling pass adds the rows that tie the
  // coordinates together.
  virtual int assemble(bool coupling_pass, int n, double* values, double* rhs, int* row_starts,
                       int* columns) = 0;
  virtual void set_stage_weights(double a, double b) = 0;
  // Sum of the effective weights; the largest is written out.
  virtual double get_weight_sum(double* largest) const = 0;
  virtual void scale_parameters(double s_u, double s_v) = 0;
  virtual int extend_uv_box(VK_UV_BOX_s* box) = 0;
  virtual int extend_xyz_box(VK_BOX3_s* box) = 0;
  virtual int record_deviations(int final_round, VK_DEVIATION_LIST_s* list) = 0;
  virtual int measure_deviations(VK_DEVIATION_LIST_s* list) = 0;
  virtual void note_tolerance_classes(int* has_class0, int* has_class1) const;

  VK_CST_OWNER_c* owner;  // not owning: the surface owns the constraint
  int active = 1;     // 0: takes no part (an interior constraint not placed)
};

// Whether a constraint's computed parameters can be read:
// VK_STATUS_NOT_AVAILABLE when it takes no part, or when its surface places
// its constraints itself and has not been solved; else 0.
int vk_cst_results_status(const VK_CST_c& cst);

// Term-weight rules shared by every constraint term: the record weight lies
// in [1e-4, 1], the term keeps its cube, and the assembly weight grows with
// the order of the derivative the term constrains.
constexpr double VK_TERM_WEIGHT_MIN = 1e-4;
constexpr double VK_TERM_WEIGHT_MAX = 1.0;
// Position rows outweigh the fairness energy by this much.
constexpr double VK_TERM_BASE_WEIGHT = 5e8;

// VK_STATUS_BAD_CST_PARAMETER unless 1e-4 <= w <= 1 (NaN is outside).
int vk_check_term_weight(double w);
inline bool vk_term_weight_inside(double w) {
  return w >= VK_TERM_WEIGHT_MIN && w <= VK_TERM_WEIGHT_MAX;
}
inline double vk_cube_weight(double w) { return w * w * w; }
// 5e8 x the order factor of the flag bit x the stored (cubed) weight.
double vk_term_order_weight(double stored_weight, int flag_bit);
double vk_term_order_factor(int flag_bit);
// The basis-derivative order a term's rows need: 0 position, 1 for the
// first cross-derivative, its direction and the normal, 2 and 3 for the
// higher ones; -1 for a bit without rows.
int vk_term_row_order(int flag_bit);
// Whether a flag bit asks for a direction (0x4, 0x20, 0x100).
inline bool vk_is_direction_bit(int flag_bit) {
  return flag_bit == VK_CST_D1_DIRECTION || flag_bit == VK_CST_D2_DIRECTION ||
         flag_bit == VK_CST_D3_DIRECTION;
}

// Weight laws of the advanced surface's constraints: how much a tolerance
// class counts in a stage, and a stage's weight of a term.
double vk_class_weight_factor(int tolerance_class, bool early_stage, double ratio);
double vk_stage_weight(bool normal_term, int stage, double a, double factor);

#endif
