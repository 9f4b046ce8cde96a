// Solver sources for tests and benchmarks that drive the solvers without a
// surface.  QuietSource answers zero weights, no constraints and no forces;
// KnotSource adds two knot vectors it builds from knot blocks and owns.  A
// source overrides only what its test scripts.
#ifndef PELKOR_TESTS_SOLVER_SOURCES_H
#define PELKOR_TESTS_SOLVER_SOURCES_H

#include <cstdint>

#include "bspline/knot_vector.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/solver_source.h"
#include "surface_records.h"

namespace pelkor_test {

class QuietSource : public VK_SOLVER_SOURCE_c {
 public:
  VK_ENERGY_TERMS_s energy_weights() const override { return VK_ENERGY_TERMS_s{}; }
  VK_RELAXATION_CONTEXT_s relaxation_context() const override { return {}; }
  int constraint_count() const override { return 0; }
  int assemble_constraint(int, bool, int, double*, double*, int*, int*) override {
    return VK_STATUS_OK;
  }
  void invalidate_constraint(int) override {}
  int extend_xyz_box_by_constraints(VK_BOX3_s*) override { return VK_STATUS_OK; }
  int force_count() const override { return 0; }
  int add_force_load(int, double, int, VK_KNOT_GRAM_s*, VK_KNOT_GRAM_s*, double*) override {
    return VK_STATUS_OK;
  }
};

class KnotSource : public QuietSource {
 public:
  // build_status holds the first failure; v is not built after one.
  KnotSource(const KnotBlock& u, const KnotBlock& v) {
    build_status = build(&u_, u);
    if (build_status == VK_STATUS_OK) build_status = build(&v_, v);
  }
  ~KnotSource() override {
    vk_knot_vector_release(&u_);
    vk_knot_vector_release(&v_);
  }
  KnotSource(const KnotSource&) = delete;
  KnotSource& operator=(const KnotSource&) = delete;

  const VK_KNOT_VECTOR_s& u_knots() const override { return u_; }
  const VK_KNOT_VECTOR_s& v_knots() const override { return v_; }

  int build_status = VK_STATUS_OK;

 protected:
  VK_KNOT_VECTOR_s u_;
  VK_KNOT_VECTOR_s v_;

 private:
  static int build(VK_KNOT_VECTOR_s* kv, const KnotBlock& block) {
    const std::uint8_t reserved[2] = {0, 0};
    return vk_knot_vector_build(kv, block.degree, block.count(),
                                static_cast<int>(block.knots.size()), block.knots.data(),
                                block.multiplicities.data(), reserved);
  }
};

}  // namespace pelkor_test

#endif
