// Small vectors and frames, triangle tests and the surface-geometry formulas
// behind the exported derivative calculators.  Every acceptance test is
// written as "inside the accepted range" so that NaN never passes one.
#include "bspline/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// Unit-length and equality tolerance of the whole kernel.
constexpr double kUnitTolerance = 1e-12;
// Lengths at or below this count as zero.
constexpr double kZeroLength = 1e-12;
// Squared lengths below this count as zero (the square of 1e-8).
constexpr double kZeroLengthSquared = 1e-16;
// A line direction with a squared length below this has no direction; the
// same value stands in for the distance then.
constexpr double kZeroDirectionSquared = 1e-12;
// Cosine of about 0.3 degrees: a triangle whose smallest angle is sharper
// is a needle.
constexpr double kNeedleCos = 0.999986;
// A symmetric 2x2 matrix counts as singular unless |det| > e² / 2e13, e
// measuring its size: about 13 of the 16 digits may be lost, not more.
constexpr double kSingularFactor = 2e13;

double length_squared3(const VK_VEC3_s& a) { return vk_dot3(a, a); }

// Division rather than a reciprocal product: (3, 4) / 5 gives exactly the
// nearest doubles to (0.6, 0.8).
VK_VEC3_s divided3(const VK_VEC3_s& a, double s) {
  return {a.x / s, a.y / s, a.z / s};
}

}  // namespace

void vk_sub3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out) {
  *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void vk_sub2(const VK_VEC2_s& a, const VK_VEC2_s& b, VK_VEC2_s* out) {
  *out = {a.u - b.u, a.v - b.v};
}

void vk_add3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out) {
  *out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

void vk_cross3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out) {
  *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z,
          a.x * b.y - a.y * b.x};
}

double vk_dot3(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

double vk_dot2(const VK_VEC2_s& a, const VK_VEC2_s& b) {
  return a.u * b.u + a.v * b.v;
}

double vk_length3(const VK_VEC3_s& a) { return std::sqrt(vk_dot3(a, a)); }

double vk_distance3(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  return std::sqrt(vk_distance3_squared(a, b));
}

double vk_distance3_squared(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  VK_VEC3_s d;
  vk_sub3(a, b, &d);
  return vk_dot3(d, d);
}

double vk_length2(const VK_VEC2_s& a) { return std::sqrt(vk_dot2(a, a)); }

bool vk_is_unit3(const VK_VEC3_s& a) {
  return std::abs(vk_length3(a) - 1.0) < kUnitTolerance;
}

bool vk_is_unit2(const VK_VEC2_s& a) {
  return std::abs(vk_length2(a) - 1.0) < kUnitTolerance;
}

bool vk_equal2(const VK_VEC2_s& a, const VK_VEC2_s& b) {
  return std::abs(a.u - b.u) < kUnitTolerance &&
         std::abs(a.v - b.v) < kUnitTolerance;
}

bool vk_equal3(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  return vk_near3(a, b, kUnitTolerance);
}

bool vk_near3(const VK_VEC3_s& a, const VK_VEC3_s& b, double tol) {
  return std::abs(a.x - b.x) < tol && std::abs(a.y - b.y) < tol &&
         std::abs(a.z - b.z) < tol;
}

void vk_negate3(VK_VEC3_s* a) { *a = {-a->x, -a->y, -a->z}; }

// An infinite length is refused too: dividing by it gives no direction.
bool vk_normalize_3d(VK_VEC3_s* a) {
  const double length = vk_length3(*a);
  if (!(length > kZeroLength && std::isfinite(length))) return false;
  *a = divided3(*a, length);
  return true;
}

bool vk_normalize_2d(const VK_VEC2_s& a, VK_VEC2_s* out) {
  const double length = vk_length2(a);
  if (!(length > kZeroLength && std::isfinite(length))) return false;
  *out = {a.u / length, a.v / length};
  return true;
}

void vk_swap_doubles(double* a, double* b) { std::swap(*a, *b); }

void vk_mat3_mul_vec3(const VK_MAT3_s& mat, VK_VEC3_s* v) {
  const double* m = mat.m;
  const VK_VEC3_s in = *v;
  *v = {m[0] * in.x + m[1] * in.y + m[2] * in.z,
        m[3] * in.x + m[4] * in.y + m[5] * in.z,
        m[6] * in.x + m[7] * in.y + m[8] * in.z};
}

void vk_mat2_mul_vec2(const VK_MAT2_s& mat, VK_VEC2_s* v) {
  const double* m = mat.m;
  const VK_VEC2_s in = *v;
  *v = {m[0] * in.u + m[1] * in.v, m[2] * in.u + m[3] * in.v};
}

void vk_mat3_from_vectors(int rows, const VK_VEC3_s& a, const VK_VEC3_s& b,
                          const VK_VEC3_s& c, VK_MAT3_s* out) {
  if (rows) {
    *out = {{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}};
  } else {
    *out = {{a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z}};
  }
}

void vk_project_onto_axes(int stride, const double* axes, const VK_VEC3_s& p,
                          double* out, int n) {
  for (int i = 0; i < n; ++i) {
    const double* axis = axes + static_cast<std::ptrdiff_t>(i) * stride;
    out[i] = axis[0] * p.x + axis[1] * p.y + axis[2] * p.z;
  }
}

// Law of cosines at the vertex opposite the shortest side.
bool vk_triangle_smallest_angle_cos(const VK_VEC3_s& p, const VK_VEC3_s& q,
                                    const VK_VEC3_s& r, double* cos_out) {
  VK_VEC3_s side;
  double s[3];
  vk_sub3(q, p, &side);
  s[0] = length_squared3(side);
  vk_sub3(r, q, &side);
  s[1] = length_squared3(side);
  vk_sub3(p, r, &side);
  s[2] = length_squared3(side);
  std::sort(s, s + 3);
  *cos_out = (s[2] + s[1] - s[0]) / (2.0 * std::sqrt(s[2] * s[1]));
  return *cos_out < kNeedleCos;
}

double vk_turn_cos(const VK_VEC3_s& p, const VK_VEC3_s& q,
                   const VK_VEC3_s& r) {
  VK_VEC3_s in;
  VK_VEC3_s out;
  vk_sub3(q, p, &in);
  vk_sub3(r, q, &out);
  return vk_dot3(in, out) /
         std::sqrt(length_squared3(in) * length_squared3(out));
}

double vk_projection_param(const VK_VEC3_s& p, const VK_VEC3_s& q,
                           const VK_VEC3_s& r) {
  VK_VEC3_s to_q;
  VK_VEC3_s to_r;
  vk_sub3(q, p, &to_q);
  vk_sub3(r, p, &to_r);
  return vk_dot3(to_q, to_r) / length_squared3(to_r);
}

bool vk_unit_cross3(const VK_VEC3_s& a, const VK_VEC3_s& b, double* sin2,
                    VK_VEC3_s* n) {
  const double a2 = length_squared3(a);
  const double b2 = length_squared3(b);
  if (!(a2 >= kZeroLengthSquared && b2 >= kZeroLengthSquared)) return false;
  VK_VEC3_s axb;
  vk_cross3(a, b, &axb);
  const double axb2 = length_squared3(axb);
  if (!(axb2 >= kZeroLengthSquared)) return false;
  *sin2 = axb2 / (a2 * b2);
  *n = divided3(axb, std::sqrt(axb2));
  return true;
}

bool vk_squared_cos3(const VK_VEC3_s& a, const VK_VEC3_s& b, double* out) {
  const double a2 = length_squared3(a);
  const double b2 = length_squared3(b);
  if (!(a2 >= kZeroLengthSquared && b2 >= kZeroLengthSquared)) return false;
  const double ab = vk_dot3(a, b);
  *out = ab * ab / (a2 * b2);
  return true;
}

bool vk_point_line_dist2(const VK_VEC3_s& p, const VK_VEC3_s& q,
                         const VK_VEC3_s& d, double* out) {
  const double d2 = length_squared3(d);
  if (!(d2 >= kZeroDirectionSquared)) {
    *out = kZeroDirectionSquared;
    return false;
  }
  VK_VEC3_s offset;
  VK_VEC3_s perpendicular;
  vk_sub3(p, q, &offset);
  vk_cross3(offset, d, &perpendicular);
  *out = length_squared3(perpendicular) / d2;
  return true;
}

bool vk_triangle_unit_normal(const VK_VEC3_s& p, const VK_VEC3_s& q,
                             const VK_VEC3_s& r, double tol, double* area,
                             VK_VEC3_s* n) {
  VK_VEC3_s first;
  VK_VEC3_s second;
  vk_sub3(q, p, &first);
  vk_sub3(r, q, &second);
  vk_cross3(first, second, n);
  const double length = vk_length3(*n);
  if (!(length >= tol * tol)) {
    *area = length;
    return false;
  }
  *n = divided3(*n, length);
  *area = 0.5 * length;
  return true;
}

bool vk_directional_derivative(const VK_VEC2_s& d, const VK_VEC3_s& S_u,
                               const VK_VEC3_s& S_v, VK_VEC3_s* out) {
  if (!vk_is_unit2(d)) return false;
  const double a = d.u;
  const double b = d.v;
  *out = {a * S_u.x + b * S_v.x, a * S_u.y + b * S_v.y,
          a * S_u.z + b * S_v.z};
  return true;
}

bool vk_second_directional_derivative(const VK_VEC2_s& d, const VK_VEC3_s& S_uu,
                                      const VK_VEC3_s& S_uv,
                                      const VK_VEC3_s& S_vv, VK_VEC3_s* out) {
  if (!vk_is_unit2(d)) return false;
  const double c_uu = d.u * d.u;
  const double c_uv = 2.0 * d.u * d.v;
  const double c_vv = d.v * d.v;
  *out = {c_uu * S_uu.x + c_uv * S_uv.x + c_vv * S_vv.x,
          c_uu * S_uu.y + c_uv * S_uv.y + c_vv * S_vv.y,
          c_uu * S_uu.z + c_uv * S_uv.z + c_vv * S_vv.z};
  return true;
}

bool vk_third_directional_derivative(const VK_VEC2_s& d,
                                     const VK_VEC3_s& S_uuu,
                                     const VK_VEC3_s& S_uuv,
                                     const VK_VEC3_s& S_uvv,
                                     const VK_VEC3_s& S_vvv, VK_VEC3_s* out) {
  if (!vk_is_unit2(d)) return false;
  const double c_uuu = d.u * d.u * d.u;
  const double c_uuv = 3.0 * d.u * d.u * d.v;
  const double c_uvv = 3.0 * d.u * d.v * d.v;
  const double c_vvv = d.v * d.v * d.v;
  *out = {c_uuu * S_uuu.x + c_uuv * S_uuv.x + c_uvv * S_uvv.x + c_vvv * S_vvv.x,
          c_uuu * S_uuu.y + c_uuv * S_uuv.y + c_uvv * S_uvv.y + c_vvv * S_vvv.y,
          c_uuu * S_uuu.z + c_uuv * S_uuv.z + c_uvv * S_uvv.z + c_vvv * S_vvv.z};
  return true;
}

// Cramer's rule, refused when det is small against the squared size of the
// matrix so that the answer keeps some significant digits.
bool vk_solve_sym2x2(const VK_MAT2_s& mat, const VK_VEC2_s& rhs,
                     VK_VEC2_s* out) {
  const double m00 = mat.m[0];
  const double m01 = mat.m[1];
  const double m11 = mat.m[3];
  const double det = m00 * m11 - m01 * m01;
  const double size = std::abs(m01) + std::max(std::abs(m00), std::abs(m11));
  if (!(std::abs(det) * kSingularFactor > size * size)) return false;
  *out = {(rhs.u * m11 - rhs.v * m01) / det, (rhs.v * m00 - rhs.u * m01) / det};
  return true;
}

// Normal equations of min |d.u S_u + d.v S_v - T|: the Gram matrix of the
// tangent frame against the projections of T on it.
bool vk_uv_direction_of_tangent(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                const VK_VEC3_s& T, VK_VEC2_s* d) {
  const double uv = vk_dot3(S_u, S_v);
  const VK_MAT2_s gram = {{vk_dot3(S_u, S_u), uv, uv, vk_dot3(S_v, S_v)}};
  const VK_VEC2_s rhs = {vk_dot3(S_u, T), vk_dot3(S_v, T)};
  VK_VEC2_s solution;
  if (!vk_solve_sym2x2(gram, rhs, &solution)) return false;
  return vk_normalize_2d(solution, d);
}

// Normal curvature along A as the second fundamental form over the first,
// (n . D2) / |D1|², in the parameter direction whose image is A.
bool vk_perpendicular_curvature(const VK_VEC3_s& T, const VK_VEC3_s& S_u,
                                const VK_VEC3_s& S_v, const VK_VEC3_s& S_uu,
                                const VK_VEC3_s& S_uv, const VK_VEC3_s& S_vv,
                                VK_VEC3_s* n, double* k, VK_VEC3_s* A) {
  VK_VEC3_s normal;
  vk_cross3(S_u, S_v, &normal);
  if (!vk_normalize_3d(&normal)) return false;

  VK_VEC3_s across;
  vk_cross3(T, normal, &across);
  if (!vk_normalize_3d(&across)) return false;

  VK_VEC2_s d;
  if (!vk_uv_direction_of_tangent(S_u, S_v, across, &d)) return false;

  VK_VEC3_s D1;
  VK_VEC3_s D2;
  if (!vk_directional_derivative(d, S_u, S_v, &D1)) return false;
  if (!vk_second_directional_derivative(d, S_uu, S_uv, S_vv, &D2)) return false;

  *n = normal;
  *k = vk_dot3(normal, D2) / length_squared3(D1);
  *A = across;
  return true;
}

bool vk_perpendicular_curvature_uv(const VK_VEC2_s& d, const VK_VEC3_s& S_u,
                                   const VK_VEC3_s& S_v, const VK_VEC3_s& S_uu,
                                   const VK_VEC3_s& S_uv, const VK_VEC3_s& S_vv,
                                   VK_VEC3_s* n, double* k, VK_VEC3_s* A) {
  VK_VEC3_s T;
  if (!vk_directional_derivative(d, S_u, S_v, &T)) return false;
  return vk_perpendicular_curvature(T, S_u, S_v, S_uu, S_uv, S_vv, n, k, A);
}
