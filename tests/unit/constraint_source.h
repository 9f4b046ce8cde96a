// A test surface and a list of its constraints as the solvers read them,
// for assembling constraints into the real solver layouts.
#ifndef PELKOR_TESTS_CONSTRAINT_SOURCE_H
#define PELKOR_TESTS_CONSTRAINT_SOURCE_H

#include <utility>
#include <vector>

#include "constraints/constraint.h"
#include "solver_sources.h"
#include "surfaces/vsurf.h"

namespace pelkor_test {

// Borrows the surface and the constraints: it deletes neither, so both must outlive it. Knots are
// read through the surface at each call, so later changes to them are seen.
class ConstraintSource : public QuietSource {
 public:
  ConstraintSource(VK_VSURF_c* surface, std::vector<VK_CST_c*> csts)
      : surface_(surface), csts_(std::move(csts)) {}

  const VK_KNOT_VECTOR_s& u_knots() const override { return surface_->bsurf.u_knots; }
  const VK_KNOT_VECTOR_s& v_knots() const override { return surface_->bsurf.v_knots; }
  int constraint_count() const override { return static_cast<int>(csts_.size()); }
  // The index is a position in the list given to the constructor and is not range-checked. The
  // solver's arrays go straight to the constraint, which writes into them.
  int assemble_constraint(int index, bool coupling_pass, int n, double* values, double* rhs,
                          int* row_starts, int* columns) override {
    return csts_[index]->assemble(coupling_pass, n, values, rhs, row_starts, columns);
  }
  void invalidate_constraint(int index) override { csts_[index]->invalidate(); }
  // Stops at the first constraint that fails and returns its status; the box may by then hold the
  // extensions of earlier ones. An empty list leaves it unchanged.
  int extend_xyz_box_by_constraints(VK_BOX3_s* box) override {
    for (VK_CST_c* cst : csts_) {
      const int status = cst->extend_xyz_box(box);
      if (status != VK_STATUS_OK) return status;
    }
    return VK_STATUS_OK;
  }

 private:
  VK_VSURF_c* surface_;
  std::vector<VK_CST_c*> csts_;
};

}  // namespace pelkor_test

#endif
