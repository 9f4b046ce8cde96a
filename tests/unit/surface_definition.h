// A surface definition record for unit tests, owning the knot arrays the
// record points into.
#ifndef PELKOR_TESTS_SURFACE_DEFINITION_H
#define PELKOR_TESTS_SURFACE_DEFINITION_H

#include <utility>
#include <vector>

#include "pelkor_kernel.h"

namespace pelkor_test {

struct KnotBlock {
  int degree;
  std::vector<double> knots;
  std::vector<int> multiplicities;

  int count() const {
    int total = 0;
    for (int m : multiplicities) total += m;
    // The multiplicities sum to the control point count + degree + 1: degree 5 with multiplicities
    // 6, 3, 6 gives 15 - 5 - 1 = 9.
    return total - degree - 1;
  }
};

struct Definition {
  KnotBlock u;
  KnotBlock v;
  // Its knot pointers stay valid only while this object lives and the vectors in u and v are not
  // reallocated; counts are not refreshed after construction.
  VK_BSURF_DATA_s data = {};

  Definition(KnotBlock u_block, KnotBlock v_block) : u(std::move(u_block)), v(std::move(v_block)) {
    data.u_degree = u.degree;
    data.u_count = u.count();
    data.u_distinct_count = static_cast<int>(u.knots.size());
    data.u_knots = u.knots.data();
    data.u_multiplicities = u.multiplicities.data();
    data.v_degree = v.degree;
    data.v_count = v.count();
    data.v_distinct_count = static_cast<int>(v.knots.size());
    data.v_knots = v.knots.data();
    data.v_multiplicities = v.multiplicities.data();
    data.dimension = 3;
  }
  // A memberwise copy's record would still point into the source's vectors; declaring these also
  // suppresses the implicit moves.
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;
};

}  // namespace pelkor_test

#endif
