/* Drives PelkorKernel through its public C interface: a bicubic surface of
 * 6 x 6 control points over [0, 1]^2 is made to pass through a 4 x 4 grid of
 * points on a gentle dome and to have the dome's normal at its centre; the
 * solved control net is printed. */
#include <stdio.h>

#include "pelkor_kernel.h"

/* The dome: height 0.2 at the centre, 0 at the corners. */
static double dome(double u, double v) {
  return 0.2 - 0.4 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
}

/* Rounding leaves some coordinates at -1e-17 or so: print them as 0. */
static double tidy(double x) { return x > -5e-7 && x < 5e-7 ? 0.0 : x; }

/* Adds a point constraint and reports a refusal. */
static int add(int surface, const VK_PT_CST_DATA_s* data) {
  int id = 0;
  const int status = VK_add_pt_cst(surface, data, &id);
  if (status != VK_STATUS_OK) printf("constraint at (%g, %g) refused: status %d\n", data->u,
                                     data->v, status);
  return status;
}

int main(void) {
  int status = VK_initialize_kernel();
  if (status != VK_STATUS_OK) {
    printf("kernel start failed: status %d\n", status);
    return 1;
  }

  /* Cubic in u and v, knots 0, 1/3, 2/3, 1 with clamped ends: 6 control
   * points per direction.  The kernel computes the control points. */
  const double knots[4] = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
  const int32_t multiplicities[4] = {4, 1, 1, 4};
  VK_BSURF_DATA_s definition = {0};
  definition.u_degree = definition.v_degree = 3;
  definition.u_count = definition.v_count = 6;
  definition.u_distinct_count = definition.v_distinct_count = 4;
  definition.u_knots = definition.v_knots = knots;
  definition.u_multiplicities = definition.v_multiplicities = multiplicities;
  definition.dimension = 3;

  int surface = 0;
  status = VK_create_vsurf(&definition, NULL, &surface); /* default fairness weights */
  printf("surface created: status %d, id %d\n", status, surface);

  /* Sixteen positions on the dome, at u, v in {0, 1/3, 2/3, 1}. */
  for (int a = 0; a < 4 && status == VK_STATUS_OK; ++a) {
    for (int b = 0; b < 4 && status == VK_STATUS_OK; ++b) {
      const double u = a / 3.0, v = b / 3.0;
      const VK_CST_TERM_s position = {.weight = 1.0, .enabled = 1,
                                      .target = {u, v, dome(u, v)}};
      const VK_PT_CST_DATA_s point = {.u = u, .v = v, .flags = VK_CST_POSITION,
                                      .position = &position};
      status = add(surface, &point);
    }
  }
  /* At the top of the dome the surface faces straight up. */
  if (status == VK_STATUS_OK) {
    const VK_CST_TERM_s normal = {.weight = 1.0, .enabled = 1, .target = {0.0, 0.0, 1.0}};
    const VK_PT_CST_DATA_s top = {.u = 0.5, .v = 0.5, .flags = VK_CST_NORMAL, .normal = &normal};
    status = add(surface, &top);
  }

  if (status == VK_STATUS_OK) {
    status = VK_generate_solution(surface);
    printf("solution: status %d\n", status);
  }
  VK_BSURF_DATA_s solved;
  if (status == VK_STATUS_OK) status = VK_get_bsurf(surface, &solved);
  if (status == VK_STATUS_OK) {
    printf("control net, %d x %d points (x y z, v running fastest):\n", solved.u_count,
           solved.v_count);
    for (int i = 0; i < solved.u_count; ++i) {
      for (int j = 0; j < solved.v_count; ++j) {
        const double* p = solved.control_points + 3 * (i * solved.v_count + j);
        printf("  %9.6f %9.6f %9.6f\n", tidy(p[0]), tidy(p[1]), tidy(p[2]));
      }
    }
  }

  VK_terminate_kernel(); /* frees the surface and its constraints */
  return status == VK_STATUS_OK ? 0 : 1;
}
