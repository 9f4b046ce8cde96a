// A constraint that adds nothing: no rows, no weight, no box, no
// deviations.  Tests put one, or a class derived from it that overrides
// the call it watches or steers, into a surface's list to take part in its
// walks over the constraints.
#ifndef PELKOR_TESTS_NOOP_CONSTRAINT_H
#define PELKOR_TESTS_NOOP_CONSTRAINT_H

#include "constraints/constraint.h"
#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

class NoopCst : public VK_CST_c {
 public:
  NoopCst(VK_CST_OWNER_c* surface, int kind, int cst_flags) : VK_CST_c(kind, surface, cst_flags) {}

  void invalidate() override {}
  int assemble(bool, int, double*, double*, int*, int*) override { return VK_STATUS_OK; }
  void set_stage_weights(double, double) override {}
  double get_weight_sum(double* largest) const override {
    *largest = 0.0;
    return 0.0;
  }
  void scale_parameters(double, double) override {}
  int extend_uv_box(VK_UV_BOX_s*) override { return VK_STATUS_OK; }
  int extend_xyz_box(VK_BOX3_s*) override { return VK_STATUS_OK; }
  int record_deviations(int, VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
  int measure_deviations(VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
};

}  // namespace pelkor_test

#endif
