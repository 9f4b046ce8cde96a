// What the surface solvers read of the model they solve: its knot vectors,
// its energy weights, what the weight relaxation needs, and its constraints
// and forces, each behind the few operations the assembly calls.
#ifndef PELKOR_SOLVER_SOURCE_H
#define PELKOR_SOLVER_SOURCE_H

#include "bspline/boxes.h"
#include "bspline/knot_gram.h"
#include "bspline/knot_vector.h"

class VK_SOLVER_SOURCE_c {
 public:
  virtual ~VK_SOLVER_SOURCE_c() = default;

  virtual const VK_KNOT_VECTOR_s& u_knots() const = 0;
  virtual const VK_KNOT_VECTOR_s& v_knots() const = 0;
  // Overall factor and the first-, second- and third-derivative weights;
  // e4 is 0 until the relaxation sets it.
  virtual VK_ENERGY_TERMS_s energy_weights() const = 0;
  virtual VK_RELAXATION_CONTEXT_s relaxation_context() const = 0;

  // Constraints in list order.
  virtual int constraint_count() const = 0;
  // n is the number of unknowns per coordinate; columns is null in the
  // uncoupled solve.  The first nonzero status stops the assembly.
  virtual int assemble_constraint(int index, bool coupling_pass, int n, double* values,
                                  double* rhs, int* row_starts, int* columns) = 0;
  // Drops what the constraint derived from the old definition.
  virtual void invalidate_constraint(int index) = 0;
  // Adds every constraint's 3-D targets; the first error is returned.
  virtual int extend_xyz_box_by_constraints(VK_BOX3_s* box) = 0;

  // Forces in list order.
  virtual int force_count() const = 0;
  // Adds force index's load to the right-hand side: L is the diagonal of
  // the constraints' target box, stride the offset between coordinates.
  // The grams are the assembly's own: a force may fill their basis-integral
  // blocks, which go with them.
  virtual int add_force_load(int index, double size, int stride, VK_KNOT_GRAM_s* u_gram,
                             VK_KNOT_GRAM_s* v_gram, double* rhs) = 0;
};

#endif
