// The fairness energy of a tensor-product surface in the solver's band: each
// entry is a sum of products of one-dimensional Gram values, so the matrix
// costs time proportional to its non-zero entries.
#include <cstdint>

#include "base/scratch_registry.h"
#include "bspline/boxes.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"

void VK_SOLVER_c::relax_energy_weights(VK_ENERGY_TERMS_s* weights) {
  gram_order = vk_relax_energy_weights(source->relaxation_context(), weights);
}

int VK_SOLVER_c::assemble_energy(bool sparse) {
  if (!sparse) return VK_STATUS_NOT_APPLICABLE;
  VK_ENERGY_TERMS_s weights = source->energy_weights();
  weights.e4 = 0.0;
  relax_energy_weights(&weights);
  // The overall factor f stays out of the matrix.
  return assemble_energy_terms(weights);
}

namespace {

// The energy's two grams, kept from solve to solve: a recompute on knots no
// larger than before allocates nothing.
VK_KNOT_GRAM_s vk_energy_u_gram;
VK_KNOT_GRAM_s vk_energy_v_gram;

void vk_free_energy_grams() {
  vk_knot_gram_release(&vk_energy_u_gram);
  vk_knot_gram_release(&vk_energy_v_gram);
}

const VK_SCRATCH_RELEASE_REGISTRAR vk_energy_grams_registrar(VK_SCRATCH_ENERGY,
                                                             vk_free_energy_grams);

}  // namespace

int VK_SOLVER_c::assemble_energy_terms(const VK_ENERGY_TERMS_s& terms) {
  VK_KNOT_GRAM_s& u_gram = vk_energy_u_gram;
  VK_KNOT_GRAM_s& v_gram = vk_energy_v_gram;
  vk_knot_gram_bind(&u_gram, &source->u_knots(), gram_order);
  vk_knot_gram_bind(&v_gram, &source->v_knots(), gram_order);
  // A surface's Gram values are those of its own parameter domain.
  constexpr double unit_scale = 1.0;
  int status = vk_knot_gram_compute(&u_gram, unit_scale);
  if (status == VK_STATUS_OK) status = vk_knot_gram_compute(&v_gram, unit_scale);
  if (status != VK_STATUS_OK) return status;
  write_energy(u_gram, v_gram, terms);
  if (source->force_count() > 0) status = add_force_loads(&u_gram, &v_gram);
  return status;
}

// The energy integral of the pair of control points (i, j), (i', j') splits
// into Gram values Gu_r = G_r(i, i') and Gv_r = G_r(j, j'); the upper
// triangle needs the u pairs with i <= i' only, and for i < i' both v orders.
void VK_SOLVER_c::write_energy(const VK_KNOT_GRAM_s& u_gram, const VK_KNOT_GRAM_s& v_gram,
                               const VK_ENERGY_TERMS_s& terms) {
  const int n_v = source->v_knots().count;
  const int u_width = u_gram.order + 1;
  const int v_width = v_gram.order + 1;
  const bool third = u_gram.order >= 3 && v_gram.order >= 3;
  const bool use_e1 = terms.e1 != 0.0;
  const bool use_e2 = terms.e2 != 0.0;
  const bool use_e3 = terms.e3 != 0.0 && third;
  const bool use_e4 = terms.e4 != 0.0 && third;
  double* value = values.get();
  int* column = columns.get();
  const int* first = row_starts.get();

  for (int up = 0; up < u_gram.pair_count; ++up) {
    const int i = u_gram.pairs[2 * up];
    const int i2 = u_gram.pairs[2 * up + 1];
    const double* gu = u_gram.values + static_cast<std::int64_t>(u_width) * up;
    const int du = i2 - i;
    for (int vp = 0; vp < v_gram.pair_count; ++vp) {
      const int j = v_gram.pairs[2 * vp];
      const int j2 = v_gram.pairs[2 * vp + 1];
      const double* gv = v_gram.values + static_cast<std::int64_t>(v_width) * vp;
      double entry = 0.0;
      if (use_e1) entry += terms.e1 * (gu[1] * gv[0] + gu[0] * gv[1]);
      if (use_e2) entry += terms.e2 * (gu[2] * gv[0] + 2.0 * gu[1] * gv[1] + gu[0] * gv[2]);
      if (use_e3)
        entry += terms.e3 * (gu[3] * gv[0] + 3.0 * gu[2] * gv[1] + 3.0 * gu[1] * gv[2] +
                             gu[0] * gv[3]);
      if (use_e4) entry += terms.e4 * (gu[1] * gv[3] + gu[3] * gv[1] + 1.5 * gu[2] * gv[2]);

      const std::int64_t slot = first[i * n_v + j] + layout.band_slot(du, j2 - j);
      value[slot] = entry;
      column[slot] = i2 * n_v + j2 + 1;
      if (i < i2) {
        const std::int64_t mirror = first[i * n_v + j2] + layout.band_slot(du, j - j2);
        value[mirror] = entry;
        column[mirror] = i2 * n_v + j + 1;
      }
    }
  }
}

// A force's load scales with the size of the model, taken as the diagonal of
// the box around the constraints' targets.
int VK_SOLVER_c::add_force_loads(VK_KNOT_GRAM_s* u_gram, VK_KNOT_GRAM_s* v_gram) {
  VK_BOX3_s box;
  int status = source->extend_xyz_box_by_constraints(&box);
  if (status != VK_STATUS_OK) return status;
  const double size = vk_box3_diagonal(box);
  const int stride = solution_stride();
  const int count = source->force_count();
  for (int index = 0; index < count && status == VK_STATUS_OK; ++index)
    status = source->add_force_load(index, size, stride, u_gram, v_gram, rhs.get());
  return status;
}
