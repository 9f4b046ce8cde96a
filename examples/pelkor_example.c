/* Drives PelkorKernel through its public C interface: a bicubic surface of
 * 6 x 6 control points over [0, 1]^2 is made to meet four boundary curves of
 * a gentle dome, given as 3-D B-spline curves, to pass through the dome's
 * top and to face straight up there; the solved control net is printed. */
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

/* Makes the surface follow the dome along the edge from uv corner (u0, v0)
 * to (u1, v1): the edge in the parameter plane is a straight segment, its
 * 3-D target the parabola through the dome's edge, a quadratic B-spline. */
static int add_edge(int surface, double u0, double v0, double u1, double v1) {
  static const double knots[2] = {0.0, 1.0};
  static const int32_t line_multiplicities[2] = {2, 2};
  static const int32_t arc_multiplicities[2] = {3, 3};
  const double uv_points[4] = {u0, v0, u1, v1};
  const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
  /* The middle control point of a quadratic lies at twice the curve's
   * midpoint height minus the mean of its ends. */
  const double arc_points[9] = {u0, v0, dome(u0, v0), um, vm,
                                2.0 * dome(um, vm) - 0.5 * (dome(u0, v0) + dome(u1, v1)),
                                u1, v1, dome(u1, v1)};
  VK_BCURVE_DATA_s uv_curve = {0};
  uv_curve.degree = 1;
  uv_curve.count = 2;
  uv_curve.distinct_count = 2;
  uv_curve.knots = knots;
  uv_curve.multiplicities = line_multiplicities;
  uv_curve.dimension = 2;
  uv_curve.control_points = uv_points;
  VK_BCURVE_DATA_s target = uv_curve;
  target.degree = 2;
  target.count = 3;
  target.multiplicities = arc_multiplicities;
  target.dimension = 3;
  target.control_points = arc_points;

  const VK_CURVE_CST_TERM_s position = {.weight = 1.0, .source = VK_TERM_SOURCE_CURVE,
                                        .curve = &target};
  VK_CURVE_CST_DATA_s edge = {0};
  edge.uv_curve = &uv_curve;
  edge.t0 = 0.0;
  edge.t1 = 1.0;
  edge.flags = VK_CST_POSITION | VK_CST_TANGENT;
  edge.terms[0] = &position;
  int id = 0;
  const int status = VK_add_curve_cst(surface, &edge, &id);
  if (status != VK_STATUS_OK) printf("edge (%g, %g) -> (%g, %g) refused: status %d\n", u0, v0,
                                     u1, v1, status);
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

  /* The four edges of the domain, then the top of the dome. */
  if (status == VK_STATUS_OK) status = add_edge(surface, 0.0, 0.0, 1.0, 0.0);
  if (status == VK_STATUS_OK) status = add_edge(surface, 1.0, 0.0, 1.0, 1.0);
  if (status == VK_STATUS_OK) status = add_edge(surface, 1.0, 1.0, 0.0, 1.0);
  if (status == VK_STATUS_OK) status = add_edge(surface, 0.0, 1.0, 0.0, 0.0);
  if (status == VK_STATUS_OK) {
    const VK_CST_TERM_s position = {.weight = 1.0, .enabled = 1,
                                    .target = {0.5, 0.5, dome(0.5, 0.5)}};
    const VK_PT_CST_DATA_s top = {.u = 0.5, .v = 0.5, .flags = VK_CST_POSITION,
                                  .position = &position};
    status = add(surface, &top);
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
