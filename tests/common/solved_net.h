// A solved surface's net and its constraints' uv curves read back through
// the interface and evaluated with the reference basis, so that the
// conformance tests measure deviations with nothing of the kernel's own
// evaluation.
#ifndef PELKOR_TESTS_SOLVED_NET_H
#define PELKOR_TESTS_SOLVED_NET_H

#include <algorithm>
#include <array>
#include <cmath>

#include "pelkor/pelkor_kernel.h"
#include "reference_basis.h"
#include "surface_records.h"

namespace pelkor_test {

// The parameter held inside the knots.
inline double clamp_to(const double* knots, int distinct, double x) {
  return std::min(std::max(x, knots[0]), knots[distinct - 1]);
}

inline std::array<double, 2> uv_curve_point(const VK_BCURVE_DATA_s& c, double t) {
  const ReferenceBasis basis(c.knots, c.multiplicities, c.distinct_count, c.degree, c.count);
  t = clamp_to(c.knots, c.distinct_count, t);
  std::array<double, 2> p{0.0, 0.0};
  for (int i = 0; i < c.count; ++i) {
    const double n = basis.derivative(i, 0, t);
    for (int k = 0; k < 2; ++k) p[k] += n * c.control_points[2 * i + k];
  }
  return p;
}

// The surface's partial derivative of orders du in u and dv in v; 0, 0 the
// point itself.
inline Vec3 surface_derivative(const VK_BSURF_DATA_s& s, double u, double v, int du, int dv) {
  const ReferenceBasis bu(s.u_knots, s.u_multiplicities, s.u_distinct_count, s.u_degree,
                          s.u_count);
  const ReferenceBasis bv(s.v_knots, s.v_multiplicities, s.v_distinct_count, s.v_degree,
                          s.v_count);
  u = clamp_to(s.u_knots, s.u_distinct_count, u);
  v = clamp_to(s.v_knots, s.v_distinct_count, v);
  Vec3 p{0.0, 0.0, 0.0};
  for (int i = 0; i < s.u_count; ++i) {
    const double nu = bu.derivative(i, du, u);
    if (nu == 0.0) continue;
    for (int j = 0; j < s.v_count; ++j) {
      const double w = nu * bv.derivative(j, dv, v);
      for (int k = 0; k < 3; ++k) p[k] += w * s.control_points[3 * (i * s.v_count + j) + k];
    }
  }
  return p;
}

inline Vec3 surface_point(const VK_BSURF_DATA_s& s, double u, double v) {
  return surface_derivative(s, u, v, 0, 0);
}

// The unit normal S_u x S_v.
inline Vec3 surface_normal(const VK_BSURF_DATA_s& s, double u, double v) {
  const Vec3 a = surface_derivative(s, u, v, 1, 0);
  const Vec3 b = surface_derivative(s, u, v, 0, 1);
  Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double& c : n) c /= length;
  return n;
}

inline double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace pelkor_test

#endif
