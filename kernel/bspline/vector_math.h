// Small vectors and frames of the kernel, with its unit and equality
// tolerances, plus the triangle tests and the surface-geometry formulas
// (directional derivatives, curvature across a curve) built on them.
#ifndef PELKOR_VECTOR_MATH_H
#define PELKOR_VECTOR_MATH_H

// Parameter point, uv direction or 2-D vector.
struct VK_VEC2_s {
  double u;
  double v;
};

struct VK_VEC3_s {
  double x;
  double y;
  double z;
};

// Row-major 2x2: m[0] m[1] / m[2] m[3].
struct VK_MAT2_s {
  double m[4];
};

// Row-major 3x3.
struct VK_MAT3_s {
  double m[9];
};

// Vector operations.  Every acceptance test is written so that NaN fails it.
void vk_sub3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out);
void vk_sub2(const VK_VEC2_s& a, const VK_VEC2_s& b, VK_VEC2_s* out);
void vk_add3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out);
void vk_cross3(const VK_VEC3_s& a, const VK_VEC3_s& b, VK_VEC3_s* out);
double vk_dot3(const VK_VEC3_s& a, const VK_VEC3_s& b);
double vk_dot2(const VK_VEC2_s& a, const VK_VEC2_s& b);
double vk_length3(const VK_VEC3_s& a);
// |a - b|
double vk_distance3(const VK_VEC3_s& a, const VK_VEC3_s& b);
// |a - b|^2, for comparisons that need no square root.
double vk_distance3_squared(const VK_VEC3_s& a, const VK_VEC3_s& b);
double vk_length2(const VK_VEC2_s& a);
bool vk_is_unit3(const VK_VEC3_s& a);
bool vk_is_unit2(const VK_VEC2_s& a);
bool vk_equal2(const VK_VEC2_s& a, const VK_VEC2_s& b);
bool vk_equal3(const VK_VEC3_s& a, const VK_VEC3_s& b);
bool vk_near3(const VK_VEC3_s& a, const VK_VEC3_s& b, double tol);
void vk_negate3(VK_VEC3_s* a);
// Divides a by its length when that is finite and exceeds 1e-12; else
// leaves it and answers false.
bool vk_normalize_3d(VK_VEC3_s* a);
// out = a / length(a) under the same condition; else out untouched.
bool vk_normalize_2d(const VK_VEC2_s& a, VK_VEC2_s* out);
void vk_swap_doubles(double* a, double* b);
void vk_mat3_mul_vec3(const VK_MAT3_s& mat, VK_VEC3_s* v);
void vk_mat2_mul_vec2(const VK_MAT2_s& mat, VK_VEC2_s* v);
// rows nonzero: a, b, c become the rows of out; 0: its columns.
void vk_mat3_from_vectors(int rows, const VK_VEC3_s& a, const VK_VEC3_s& b,
                          const VK_VEC3_s& c, VK_MAT3_s* out);
// out[i] = axis_i . p for n axes of 3 doubles, axis i starting at
// axes[i * stride].
void vk_project_onto_axes(int stride, const double* axes, const VK_VEC3_s& p,
                          double* out, int n);

// Triangle and angle tests.
// Cosine of the smallest angle of triangle p q r (always written); true when
// the triangle is not a needle (cosine below 0.999986).
bool vk_triangle_smallest_angle_cos(const VK_VEC3_s& p, const VK_VEC3_s& q,
                                    const VK_VEC3_s& r, double* cos_out);
// Cosine of the turn from q - p to r - q.
double vk_turn_cos(const VK_VEC3_s& p, const VK_VEC3_s& q, const VK_VEC3_s& r);
// Parameter of the projection of q onto the line from p (0) to r (1).
double vk_projection_param(const VK_VEC3_s& p, const VK_VEC3_s& q,
                           const VK_VEC3_s& r);
// sin² of the angle between a and b and their unit common normal; false
// when a, b or a x b has squared length below 1e-16.
bool vk_unit_cross3(const VK_VEC3_s& a, const VK_VEC3_s& b, double* sin2,
                    VK_VEC3_s* n);
// cos² of the angle between a and b; false when either is near zero.
bool vk_squared_cos3(const VK_VEC3_s& a, const VK_VEC3_s& b, double* out);
// Squared distance of p from the line through q along d; false (out 1e-12)
// when d is near zero.
bool vk_point_line_dist2(const VK_VEC3_s& p, const VK_VEC3_s& q,
                         const VK_VEC3_s& d, double* out);
// Unit normal and area of triangle p q r.  False when the normal's length is
// below tol²; n then holds the unnormalised normal and area its length.
bool vk_triangle_unit_normal(const VK_VEC3_s& p, const VK_VEC3_s& q,
                             const VK_VEC3_s& r, double tol, double* area,
                             VK_VEC3_s* n);

// Surface geometry.  S_u, S_v, S_uu, ... are the partial derivatives of a
// surface at one point; d is a uv direction.  Outputs are written only when
// the result is true.
// out = d.u S_u + d.v S_v; false when d is not unit.
bool vk_directional_derivative(const VK_VEC2_s& d, const VK_VEC3_s& S_u,
                               const VK_VEC3_s& S_v, VK_VEC3_s* out);
// out = d.u² S_uu + 2 d.u d.v S_uv + d.v² S_vv; false when d is not unit.
bool vk_second_directional_derivative(const VK_VEC2_s& d, const VK_VEC3_s& S_uu,
                                      const VK_VEC3_s& S_uv,
                                      const VK_VEC3_s& S_vv, VK_VEC3_s* out);
// out = d.u³ S_uuu + 3 d.u² d.v S_uuv + 3 d.u d.v² S_uvv + d.v³ S_vvv;
// false when d is not unit.
bool vk_third_directional_derivative(const VK_VEC2_s& d,
                                     const VK_VEC3_s& S_uuu,
                                     const VK_VEC3_s& S_uuv,
                                     const VK_VEC3_s& S_uvv,
                                     const VK_VEC3_s& S_vvv, VK_VEC3_s* out);
// Solves [m00 m01; m01 m11] out = rhs (mat.m[2] is not read); false when the
// matrix is too close to singular relative to its size.
bool vk_solve_sym2x2(const VK_MAT2_s& mat, const VK_VEC2_s& rhs,
                     VK_VEC2_s* out);
// Unit uv direction whose image d.u S_u + d.v S_v best matches T in the
// least-squares sense.
bool vk_uv_direction_of_tangent(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                const VK_VEC3_s& T, VK_VEC2_s* d);
// Curvature across a curve with tangent T: n the unit surface normal, A the
// unit tangent-plane direction T x n, k the normal curvature along A.
// False when S_u x S_v or T x n is no longer than 1e-12 or A has no
// parameter direction.
bool vk_perpendicular_curvature(const VK_VEC3_s& T, const VK_VEC3_s& S_u,
                                const VK_VEC3_s& S_v, const VK_VEC3_s& S_uu,
                                const VK_VEC3_s& S_uv, const VK_VEC3_s& S_vv,
                                VK_VEC3_s* n, double* k, VK_VEC3_s* A);
// The same with the tangent given as the unit uv direction d.
bool vk_perpendicular_curvature_uv(const VK_VEC2_s& d, const VK_VEC3_s& S_u,
                                   const VK_VEC3_s& S_v, const VK_VEC3_s& S_uu,
                                   const VK_VEC3_s& S_uv, const VK_VEC3_s& S_vv,
                                   VK_VEC3_s* n, double* k, VK_VEC3_s* A);

#endif
