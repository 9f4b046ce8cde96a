// The plane that fits every constraint point of a self-parameterising
// surface: its principal axes give planar input its (u, v), its eigenvalues
// choose between projection and flattening, its normal places extra points
// and its spread scales the tolerances of the initial parameterisation.
#ifndef PELKOR_PLANE_FIT_H
#define PELKOR_PLANE_FIT_H

#include <cstdint>

#include "bspline/vector_math.h"

class VS_VSURF_INIT_PARA_c;
struct VS_CURVE_SAMPLE_TABLE_s;

// The two passes over the points: sums for the centroid, then the scatter
// about it.
constexpr int VS_FIT_CENTROID_PASS = 0;
constexpr int VS_FIT_COVARIANCE_PASS = 1;

// Classes of a fit (planarity): the points lie on a line or in one point,
// in a plane, or span a curved surface.
constexpr int VS_FIT_LINEAR = 0;
constexpr int VS_FIT_PLANAR = 1;
constexpr int VS_FIT_CURVED = 2;

// Lives on the stack of the routine that fits.  Matrices are stored by
// columns with a leading dimension of 4.
struct VS_PLANE_FIT_s {
  explicit VS_PLANE_FIT_s(VS_VSURF_INIT_PARA_c* fit_owner) : owner(fit_owner) {}

  // Both passes over the owner's constraint list in order (a curve
  // constraint's samples from the table, point constraints and point sets
  // their own points), the decomposition and the axes; *spread receives
  // the root-mean-square distance of the points from their centroid.
  // VK_STATUS_SOLVE_FAILED for no point or a failed decomposition.
  int fit(const VS_CURVE_SAMPLE_TABLE_s& table, double* spread);
  // Adds a point to the given pass.
  void add_point(int pass, const VK_VEC3_s& p);
  // VS_FIT_LINEAR, VS_FIT_PLANAR or VS_FIT_CURVED from l1 >= l2 >= l3.
  int planarity() const;
  // The smallest eigenvalue is below 1e-9 of the largest.
  bool is_flat() const;
  // Absolute plane coordinates: u = p . axis 1, v = p . axis 2.
  VK_VEC2_s plane_coordinates(const VK_VEC3_s& p) const;
  // Axis k (0: first principal axis, 1: second, 2: the unit normal).
  VK_VEC3_s axis(int k) const;

  double centroid[3] = {0.0, 0.0, 0.0};  // sums, then the centroid
  double covariance[12] = {};            // 3 x 3, leading dimension 4
  double axes[12] = {};                  // columns: axis 1, axis 2, normal
  VS_VSURF_INIT_PARA_c* owner;           // not owning
  std::int32_t count = 0;
  double l1 = 0.0;
  double l2 = 0.0;
  double l3 = 0.0;
};

void vk_plane_fit_add_centroid_point(VS_PLANE_FIT_s* fit, const VK_VEC3_s& p);
void vk_plane_fit_add_covariance_point(VS_PLANE_FIT_s* fit, const VK_VEC3_s& p);

// Eigenvalues (ascending) and eigenvectors of the n x n symmetric matrix
// held in fit->covariance (lower triangle, leading dimension ld); the
// eigenvectors go to fit->axes with the same leading dimension.  0 when the
// decomposition succeeds and finds n eigenvalues, VK_STATUS_NO_MEMORY when
// the kit runs out of memory, else VK_STATUS_SOLVE_FAILED.
int vk_symmetric_eigen(VS_PLANE_FIT_s* fit, int n, int ld, double* eigenvalues);

// 0, 1 or 2: the index of the largest absolute component; the lower index
// on equal magnitudes.
int vk_dominant_axis(const VK_VEC3_s& a);

#endif
