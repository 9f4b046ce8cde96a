// Sampling of a self-parameterising surface's curve constraints into the
// chains of the sample table.
#include <cmath>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"

int VS_CURVE_CST_PARA_c::sample_points(bool ends_only, double h, VS_CURVE_SAMPLE_LIST_s* chain) {
  std::int64_t n = 2;
  if (!ends_only) {
    VK_LENGTH_LIST_s lengths;
    const int status = ensure_length(&lengths);
    if (status != VK_STATUS_OK) return status;
    // A step or length that gives no finite count leaves the ends only.
    const double steps = std::ceil(length / h);
    if (steps >= 1.0 && steps < 1e9) n = static_cast<std::int64_t>(steps) + 1;
  }
  const double t0 = interval[0];
  const double t1 = interval[1];
  const double dt = (t1 - t0) / static_cast<double>(n - 1);
  double t = t0;
  for (std::int64_t k = 0; k < n; ++k) {
    if (k == n - 1) t = t1;
    double p[3];
    int status = evaluate_target(t, VK_CST_POSITION, p);
    if (status != VK_STATUS_OK) return status;
    status = chain->append(t, VK_VEC3_s{p[0], p[1], p[2]});
    if (status != VK_STATUS_OK) return status;
    t += dt;
  }
  return VK_STATUS_OK;
}
