/* A four-sided patch for the adaptive solution: four boundary curves that
 * meet at their corners and one interior point, all taken from the target
 * surface
 *   T(u, v) = (10 u, 8 v, h(u, v)),
 *   h = 3 u (1 - u)(1 + v/2) + 2.5 v (1 - v)(1 - 0.4 u) + 0.8 u v
 *       + 1.2 u^2 (1 - u) v.
 * h is at most cubic in each parameter, so every edge of T is a cubic
 * polynomial curve, given exactly as a cubic Bezier B-spline.  Each curve
 * has a straight uv image along an edge of [0, 1]^2.  With normals, each
 * curve also asks for the unit normal of T along it, from a callback.
 *
 * Plain C that also compiles as C++: the example, the tests and the
 * benchmarks build the same scene.  The functions are static inline so that
 * an includer using only some of them gets no unused-function warning. */
#ifndef PELKOR_FOUR_SIDED_SCENE_H
#define PELKOR_FOUR_SIDED_SCENE_H

#include <math.h>
#include <string.h>

#include "pelkor/pelkor_kernel.h"

static inline void pelkor_scene_target(double u, double v, double out[3]) {
  out[0] = 10.0 * u;
  out[1] = 8.0 * v;
  out[2] = 3.0 * u * (1.0 - u) * (1.0 + 0.5 * v) + 2.5 * v * (1.0 - v) * (1.0 - 0.4 * u) +
           0.8 * u * v + 1.2 * u * u * (1.0 - u) * v;
}

/* First derivatives of T in u (du) and v (dv). */
static inline void pelkor_scene_target_derivatives(double u, double v, double du[3],
                                                   double dv[3]) {
  du[0] = 10.0;
  du[1] = 0.0;
  du[2] = 3.0 * (1.0 - 2.0 * u) * (1.0 + 0.5 * v) - v * (1.0 - v) + 0.8 * v +
          1.2 * (2.0 * u - 3.0 * u * u) * v;
  dv[0] = 0.0;
  dv[1] = 8.0;
  dv[2] = 1.5 * u * (1.0 - u) + 2.5 * (1.0 - 2.0 * v) * (1.0 - 0.4 * u) + 0.8 * u +
          1.2 * u * u * (1.0 - u);
}

static inline void pelkor_scene_target_normal(double u, double v, double out[3]) {
  double du[3], dv[3];
  pelkor_scene_target_derivatives(u, v, du, dv);
  out[0] = du[1] * dv[2] - du[2] * dv[1];
  out[1] = du[2] * dv[0] - du[0] * dv[2];
  out[2] = du[0] * dv[1] - du[1] * dv[0];
  const double length = sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  out[0] /= length;
  out[1] /= length;
  out[2] /= length;
}

/* The edges run around the square: v = 0 forwards, u = 1 forwards, v = 1
 * backwards, u = 0 backwards, so each ends where the next starts. */
static const double pelkor_scene_corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};

/* The uv point of edge e at curve parameter t in [0, 1]. */
static inline void pelkor_scene_edge_uv(int e, double t, double uv[2]) {
  uv[0] = pelkor_scene_corners[e][0] + t * (pelkor_scene_corners[e + 1][0] - pelkor_scene_corners[e][0]);
  uv[1] = pelkor_scene_corners[e][1] + t * (pelkor_scene_corners[e + 1][1] - pelkor_scene_corners[e][1]);
}

/* The 3-D target of edge e at t: T on the edge. */
static inline void pelkor_scene_edge_point(int e, double t, double out[3]) {
  double uv[2];
  pelkor_scene_edge_uv(e, t, uv);
  pelkor_scene_target(uv[0], uv[1], out);
}

/* Normal callback of a curve: its context integer is the edge. */
static inline int32_t pelkor_scene_normal_callback(int32_t n, const int32_t* ctx_ints,
                                                   const char* ctx_bytes, const double params[6],
                                                   int32_t request, double* out) {
  double uv[2];
  (void)n;
  (void)ctx_bytes;
  if (request != VK_CST_NORMAL) return 0;
  pelkor_scene_edge_uv(ctx_ints[0], params[0], uv);
  pelkor_scene_target_normal(uv[0], uv[1], out);
  return 1;
}

/* Bezier points of edge e's cubic target c(t) = T(uv0 + t (uv1 - uv0)),
 * uv0 and uv1 the edge's ends: the ends, and the ends moved by a third of
 * the end derivatives. */
static inline void pelkor_scene_edge_cubic(int e, double points[12]) {
  double uv0[2], uv1[2], du[3], dv[3], d0[3], d1[3];
  int k;
  pelkor_scene_edge_uv(e, 0.0, uv0);
  pelkor_scene_edge_uv(e, 1.0, uv1);
  pelkor_scene_target_derivatives(uv0[0], uv0[1], du, dv);
  for (k = 0; k < 3; ++k) d0[k] = (uv1[0] - uv0[0]) * du[k] + (uv1[1] - uv0[1]) * dv[k];
  pelkor_scene_target_derivatives(uv1[0], uv1[1], du, dv);
  for (k = 0; k < 3; ++k) d1[k] = (uv1[0] - uv0[0]) * du[k] + (uv1[1] - uv0[1]) * dv[k];
  pelkor_scene_target(uv0[0], uv0[1], points);
  pelkor_scene_target(uv1[0], uv1[1], points + 9);
  for (k = 0; k < 3; ++k) {
    points[3 + k] = points[k] + d0[k] / 3.0;
    points[6 + k] = points[9 + k] - d1[k] / 3.0;
  }
}

/* A Bezier curve over [0, 1] of degree 1 to 3 through degree + 1 points of
 * the dimension; it points into points. */
static inline VK_BCURVE_DATA_s pelkor_scene_bezier(int degree, int dimension,
                                                   const double* points) {
  static const double knots[2] = {0.0, 1.0};
  static const int32_t multiplicities[3][2] = {{2, 2}, {3, 3}, {4, 4}};
  VK_BCURVE_DATA_s c;
  memset(&c, 0, sizeof c);
  c.degree = degree;
  c.count = degree + 1;
  c.distinct_count = 2;
  c.knots = knots;
  c.multiplicities = multiplicities[degree - 1];
  c.dimension = dimension;
  c.control_points = points;
  return c;
}

/* Adds edge e as a curve constraint of tolerance class 0: position and
 * tangent from its cubic target, and the normals normal_fn answers (none
 * when it is null), its context integer being the edge.  0 or the kernel's
 * status. */
static inline int pelkor_scene_add_edge_with_normal(int surface, int e,
                                                    VK_EXTERNAL_EVAL_FN normal_fn, int* id) {
  double uv_points[4];
  double cubic_points[12];
  pelkor_scene_edge_uv(e, 0.0, uv_points);
  pelkor_scene_edge_uv(e, 1.0, uv_points + 2);
  pelkor_scene_edge_cubic(e, cubic_points);

  const VK_BCURVE_DATA_s uv_curve = pelkor_scene_bezier(1, 2, uv_points);
  const VK_BCURVE_DATA_s cubic = pelkor_scene_bezier(3, 3, cubic_points);

  const int32_t context[1] = {e};
  const char context_bytes[1] = {0};
  VK_EXTERNAL_EVAL_s normal_eval;
  normal_eval.n = 1;
  normal_eval.ctx_ints = context;
  normal_eval.ctx_bytes = context_bytes;
  normal_eval.fn = normal_fn;

  VK_CURVE_CST_TERM_s position;
  memset(&position, 0, sizeof position);
  position.weight = 1.0;
  position.source = VK_TERM_SOURCE_CURVE;
  position.curve = &cubic;
  VK_CURVE_CST_TERM_s normal;
  memset(&normal, 0, sizeof normal);
  normal.weight = 1.0;
  normal.source = VK_TERM_SOURCE_CALLBACK;
  normal.eval = &normal_eval;

  VK_CURVE_CST_DATA_s data;
  memset(&data, 0, sizeof data);
  data.uv_curve = &uv_curve;
  data.t0 = 0.0;
  data.t1 = 1.0;
  data.flags = VK_CST_POSITION | VK_CST_TANGENT | (normal_fn != NULL ? VK_CST_NORMAL : 0);
  data.tol_class = 0;
  data.terms[0] = &position;
  if (normal_fn != NULL) data.terms[3] = &normal;
  return VK_add_curve_cst(surface, &data, id);
}

/* Edge e as above, with normals the unit normal of T. */
static inline int pelkor_scene_add_edge(int surface, int e, int with_normals, int* id) {
  return pelkor_scene_add_edge_with_normal(
      surface, e, with_normals ? pelkor_scene_normal_callback : NULL, id);
}

/* A position-only point constraint at (u, v) of the given tolerance class.
 * 0 or the kernel's status. */
static inline int pelkor_scene_add_position(int surface, double u, double v,
                                            const double target[3], int tol_class, int* id) {
  VK_CST_TERM_s position;
  memset(&position, 0, sizeof position);
  position.weight = 1.0;
  position.enabled = 1;
  memcpy(position.target, target, sizeof position.target);
  VK_PT_CST_DATA_s point;
  memset(&point, 0, sizeof point);
  point.u = u;
  point.v = v;
  point.flags = VK_CST_POSITION;
  point.tolerance_class = tol_class;
  point.position = &position;
  return VK_add_pt_cst(surface, &point, id);
}

/* The interior point at (0.5, 0.5), position only, class 0. */
static inline int pelkor_scene_add_point(int surface, int* id) {
  double target[3];
  pelkor_scene_target(0.5, 0.5, target);
  return pelkor_scene_add_position(surface, 0.5, 0.5, target, 0, id);
}

/* The four edges, ids[0..3], then the point, ids[4].  0 or the first
 * refusal. */
static inline int pelkor_scene_build(int surface, int with_normals, int ids[5]) {
  int e, status;
  for (e = 0; e < 4; ++e) {
    status = pelkor_scene_add_edge(surface, e, with_normals, &ids[e]);
    if (status != VK_STATUS_OK) return status;
  }
  return pelkor_scene_add_point(surface, &ids[4]);
}

/* Settings of the example: mode 2, level 3, at most 4000 control points,
 * no angle tolerance. */
static inline VK_VSURF_SETTINGS_s pelkor_scene_settings(double tolerance) {
  VK_VSURF_SETTINGS_s settings;
  memset(&settings, 0, sizeof settings);
  settings.max_control_points = 4000;
  settings.mode = 2;
  settings.level = 3;
  settings.tolerance = tolerance;
  return settings;
}

#endif
