/* Solves the four-sided patch of four_sided_scene.h from C, through the
 * public header and the shared library alone: what a program built against
 * an installed PelkorKernel does.  Exits 0 only when the solution's status
 * is 0. */
#include <stdio.h>

#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"

/* The tolerance the C++ example solves the scene at. */
#define PELKOR_C_EXAMPLE_TOLERANCE 1e-3

/* Creates the advanced surface, gives it the scene and solves it; the
 * first status that is not 0, with what failed printed, or the solution's
 * status. */
static int solve_scene(int* surface) {
  const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(PELKOR_C_EXAMPLE_TOLERANCE);
  int ids[5] = {0, 0, 0, 0, 0};
  VK_BSURF_DATA_s solved;
  int status = VK_create_vsurf_advanced(&settings, surface);
  if (status != VK_STATUS_OK) {
    printf("surface not created: status %d\n", status);
    return status;
  }
  status = pelkor_scene_build(*surface, 0, ids);
  if (status != VK_STATUS_OK) {
    printf("constraints refused: status %d\n", status);
    return status;
  }
  status = VK_generate_solution(*surface);
  printf("solution: status %d\n", status);
  if (status != VK_STATUS_OK) return status;
  status = VK_get_bsurf(*surface, &solved);
  if (status != VK_STATUS_OK) {
    printf("no surface to read: status %d\n", status);
    return status;
  }
  printf("surface: %d x %d control points, degree %d x %d\n", solved.u_count, solved.v_count,
         solved.u_degree, solved.v_degree);
  return VK_STATUS_OK;
}

int main(void) {
  int surface = 0;
  int status = VK_initialize_kernel();
  if (status != VK_STATUS_OK) {
    printf("kernel start failed: status %d\n", status);
    return 1;
  }
  status = solve_scene(&surface);
  VK_free_vsurf(surface);
  VK_terminate_kernel();
  return status == VK_STATUS_OK ? 0 : 1;
}
