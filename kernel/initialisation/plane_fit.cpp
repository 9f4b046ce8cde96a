// The best-fit plane of a self-parameterising surface's constraint points:
// centroid and scatter matrix in two passes over the constraint list, then
// the principal axes from a symmetric eigen-decomposition (LAPACK's
// relatively robust representations, through the kit).
#include "initialisation/plane_fit.h"

#include <cmath>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Eigenvalues closer than this are resolved by the decomposition.
constexpr double VS_EIGEN_ABSTOL = 1e-12;
// A largest eigenvalue below this: the points all coincide.
constexpr double VS_FIT_POINT_SCATTER = 1e-10;
// Relative size of an eigenvalue that still spans a direction.
constexpr double VS_FIT_SPAN_RATIO = 1e-4;
// Relative size of the smallest eigenvalue below which the points lie in
// the plane exactly enough to place normal points off it.
constexpr double VS_FIT_FLAT_RATIO = 1e-9;
// Columns of the 3-D matrices.
constexpr int VS_FIT_LD = 4;

// One pass over the constraint list in order; the table's entries follow
// the curve constraints.
void vk_plane_fit_pass(VS_PLANE_FIT_s* fit, const VS_CURVE_SAMPLE_TABLE_s& table, int pass) {
  std::uint64_t entry = 0;
  for (VK_CST_c* cst : fit->owner->csts) {
    if (cst->kind() == VK_KIND_CURVE_CST) {
      if (entry >= table.count) continue;
      const VS_CURVE_SAMPLE_LIST_s& chain = table.entries[entry++];
      for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next)
        fit->add_point(pass, s->point);
    } else if (const auto* point = dynamic_cast<const VK_PT_CST_PARA_c*>(cst)) {
      point->add_to_plane_fit(fit, pass);
    } else if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
      set->add_to_plane_fit(fit, pass);
    }
  }
}

}  // namespace

void vk_plane_fit_add_centroid_point(VS_PLANE_FIT_s* fit, const VK_VEC3_s& p) {
  fit->centroid[0] += p.x;
  fit->centroid[1] += p.y;
  fit->centroid[2] += p.z;
  ++fit->count;
}

void vk_plane_fit_add_covariance_point(VS_PLANE_FIT_s* fit, const VK_VEC3_s& p) {
  const double dx = p.x - fit->centroid[0];
  const double dy = p.y - fit->centroid[1];
  const double dz = p.z - fit->centroid[2];
  double* c = fit->covariance;
  c[0] += dx * dx;
  c[1] += dx * dy;
  c[2] += dx * dz;
  c[VS_FIT_LD + 1] += dy * dy;
  c[VS_FIT_LD + 2] += dy * dz;
  c[2 * VS_FIT_LD + 2] += dz * dz;
}

void VS_PLANE_FIT_s::add_point(int pass, const VK_VEC3_s& p) {
  if (pass == VS_FIT_CENTROID_PASS)
    vk_plane_fit_add_centroid_point(this, p);
  else
    vk_plane_fit_add_covariance_point(this, p);
}

int VS_PLANE_FIT_s::fit(const VS_CURVE_SAMPLE_TABLE_s& table, double* spread) {
  if (owner == nullptr) return VK_STATUS_SOLVE_FAILED;
  vk_plane_fit_pass(this, table, VS_FIT_CENTROID_PASS);
  if (count == 0) return VK_STATUS_SOLVE_FAILED;
  for (double& sum : centroid) sum /= count;
  vk_plane_fit_pass(this, table, VS_FIT_COVARIANCE_PASS);
  if (count == 0) return VK_STATUS_SOLVE_FAILED;
  double* c = covariance;
  c[VS_FIT_LD] = c[1];
  c[2 * VS_FIT_LD] = c[2];
  c[2 * VS_FIT_LD + 1] = c[VS_FIT_LD + 2];

  double w[3] = {0.0, 0.0, 0.0};
  const int eigen = vk_symmetric_eigen(this, 3, VS_FIT_LD, w);
  if (eigen != VK_STATUS_OK) return eigen;
  // Ascending order: the largest eigenvalue's vector leads, the middle one
  // stays second, and the normal completes a right-handed frame.
  for (int i = 0; i < 3; ++i) axes[i] = axes[2 * VS_FIT_LD + i];
  VK_VEC3_s normal;
  vk_cross3(axis(0), axis(1), &normal);
  axes[2 * VS_FIT_LD] = normal.x;
  axes[2 * VS_FIT_LD + 1] = normal.y;
  axes[2 * VS_FIT_LD + 2] = normal.z;
  l1 = w[2];
  l2 = w[1];
  l3 = w[0];
  *spread = std::sqrt((l1 + l2 + l3) / count);
  return VK_STATUS_OK;
}

int VS_PLANE_FIT_s::planarity() const {
  if (l1 < VS_FIT_POINT_SCATTER) return VS_FIT_LINEAR;
  if (l3 > VS_FIT_SPAN_RATIO * l1) return VS_FIT_CURVED;
  if (l2 > VS_FIT_SPAN_RATIO * l1) return VS_FIT_PLANAR;
  return VS_FIT_LINEAR;
}

bool VS_PLANE_FIT_s::is_flat() const { return l3 < VS_FIT_FLAT_RATIO * l1; }

VK_VEC2_s VS_PLANE_FIT_s::plane_coordinates(const VK_VEC3_s& p) const {
  double uv[2];
  vk_project_onto_axes(VS_FIT_LD, axes, p, uv, 2);
  return VK_VEC2_s{uv[0], uv[1]};
}

VK_VEC3_s VS_PLANE_FIT_s::axis(int k) const {
  const double* column = axes + VS_FIT_LD * k;
  return VK_VEC3_s{column[0], column[1], column[2]};
}

int vk_symmetric_eigen(VS_PLANE_FIT_s* fit, int n, int ld, double* eigenvalues) {
  int found = 0;
  const int info = vk_kit_dsyevr(n, fit->covariance, ld, VS_EIGEN_ABSTOL, eigenvalues, fit->axes,
                                 ld, &found);
  if (info == VK_KIT_ERROR_MEMORY) return VK_STATUS_NO_MEMORY;
  return info == 0 && found == n ? VK_STATUS_OK : VK_STATUS_SOLVE_FAILED;
}

int vk_dominant_axis(const VK_VEC3_s& a) {
  const double m[3] = {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (m[i] > m[k]) k = i;
  return k;
}
