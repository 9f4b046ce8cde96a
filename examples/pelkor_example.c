/* Drives PelkorKernel through its public C interface: start, version, the
 * curvature across a curve on a cylinder, stop. */
#include <stdio.h>

#include "pelkor_kernel.h"

int main(void) {
  int status = VK_initialize_kernel();
  if (status != VK_STATUS_OK) {
    printf("kernel start failed: status %d\n", status);
    return 1;
  }
  int version = 0;
  VK_get_version(&version);
  printf("PelkorKernel version %d\n", version);

  /* A cylinder of radius 2 around the x axis, at its top point: S(u, v) =
   * (u, 2 sin v, 2 cos v) at v = 0.  Across a curve running along x the
   * surface bends away from its normal with curvature -1/2. */
  const double d[2] = {1.0, 0.0};
  const double S_u[3] = {1.0, 0.0, 0.0}, S_v[3] = {0.0, 2.0, 0.0};
  const double S_uu[3] = {0.0, 0.0, 0.0}, S_uv[3] = {0.0, 0.0, 0.0};
  const double S_vv[3] = {0.0, 0.0, -2.0};
  double normal[3], across[3], curvature = 0.0;
  status = VK_Calc_perpendicular_curvature(d, S_u, S_v, S_uu, S_uv, S_vv, normal, &curvature,
                                           across);
  printf("curvature across the cylinder's generator: status %d\n", status);
  if (status == VK_STATUS_OK) {
    printf("  normal (%g, %g, %g)\n", normal[0], normal[1], normal[2]);
    printf("  across (%g, %g, %g)\n", across[0], across[1], across[2]);
    printf("  curvature %g (radius %g)\n", curvature, curvature != 0.0 ? -1.0 / curvature : 0.0);
  }
  VK_terminate_kernel();
  return status == VK_STATUS_OK ? 0 : 1;
}
