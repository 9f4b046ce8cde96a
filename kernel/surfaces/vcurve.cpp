// Variational curves: construction, point constraints with their checks and
// band assembly, and the banded Cholesky solve through the kit.
#include "surfaces/vcurve.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "base/owned_list.h"
#include "base/scratch_registry.h"
#include "bspline/knot_vector.h"
#include "kit/linear_algebra_kit.h"

// Shared by all curves: vc_assemble_band_energy looks its Gram values up here, and the values it
// reads stay the cache's property.
VK_KNOT_GRAM_CACHE_s vc_gram_cache;

void vc_free_gram_cache() { vk_knot_gram_cache_release(&vc_gram_cache); }

namespace {

// Being a static object, it is constructed before any curve is solved and gives the scratch
// registry the function that empties the cache.
const VK_SCRATCH_RELEASE_REGISTRAR vc_gram_cache_registrar(VK_SCRATCH_FIT, vc_free_gram_cache);

// Stiffness by control-point count: short curves stay supple, long ones
// stiffen with n^2 up to a cap, so one weight set suits every length.
constexpr int VC_SUPPLE_COUNT = 9;
// At this count the square law gives 0.006 * 50 * 50 = 15, exactly the cap, so stiffness has no
// jump here. At 9 it steps from 0.4 to 0.486.
constexpr int VC_STIFF_COUNT = 50;
constexpr double VC_SUPPLE_STIFFNESS = 0.4;
constexpr double VC_STIFFNESS_PER_COUNT_SQUARED = 0.006;
constexpr double VC_MAX_STIFFNESS = 15.0;
// Derivative terms are weighed at this fraction of a position term per
// squared unit of the scaled parameter.
constexpr double VC_DERIVATIVE_TERM_FACTOR = 1e-4;
// The point terms' share against the energy, and the row scale of their
// assembly.
constexpr double VC_TERM_MULTIPLIER = 6.0;
// Applied to band and right-hand side alike, so it shifts the balance of points against energy but
// not the position a term pulls towards.
constexpr double VC_TERM_ROW_SCALE = 0.1;
// The flag bits a curve point carries a term for, in check and assembly
// order; and the bits no curve term can express.
constexpr int VC_TERM_BITS[4] = {VK_CST_POSITION, VK_CST_D1, VK_CST_D2, VK_CST_D3};
// vc_check_pt_record refuses a record that carries one of these, but only after its expressible
// terms have passed.
constexpr int VC_UNSUPPORTED_BITS = VK_CST_D1_DIRECTION | VK_CST_NORMAL | VK_CST_D2_DIRECTION |
                                    VK_CST_CURVATURE | VK_CST_D3_DIRECTION;

// The default branch stands for VK_CST_D3, so callers must pass only bits from VC_TERM_BITS; any
// other bit would also yield d3.
const VK_CST_TERM_s* vc_record_term(const VK_PT_CST_DATA_s& data, int bit) {
  switch (bit) {
    case VK_CST_POSITION: return data.position;
    case VK_CST_D1: return data.d1;
    case VK_CST_D2: return data.d2;
    default: return data.d3;
  }
}

int vc_derivative_order_of_bit(int bit) {
  switch (bit) {
    case VK_CST_D1: return 1;
    case VK_CST_D2: return 2;
    case VK_CST_D3: return 3;
    default: return 0;
  }
}

// The checks of one present term: 10 null, 7 weight, 10 disabled, 10 target.
int vc_check_term(const VK_CST_TERM_s* term, int dimension) {
  if (term == nullptr) return VK_STATUS_BAD_CST_DATA;
  // Negating the range test makes a NaN weight fail as well.
  if (!(term->weight >= VC_TERM_WEIGHT_MIN && term->weight <= VC_TERM_WEIGHT_MAX))
    return VK_STATUS_BAD_CST_PARAMETER;
  if (term->enabled == 0) return VK_STATUS_BAD_CST_DATA;
  // Only the coordinates the curve has are looked at, so a planar curve accepts anything in the
  // third one.
  for (int c = 0; c < dimension; ++c)
    if (!std::isfinite(term->target[c])) return VK_STATUS_BAD_CST_DATA;
  return VK_STATUS_OK;
}

}  // namespace

// The definition is judged before the weights, so a request that is bad in both answers
// VK_STATUS_BAD_BSPLINE.
int vk_check_vcurve_request(const VK_BCURVE_DATA_s* data, const VK_ENERGY_WEIGHTS_s* weights) {
  if (data == nullptr || vk_check_vcurve_data(*data) != VK_STATUS_OK) return VK_STATUS_BAD_BSPLINE;
  return vk_check_energy_weights(weights);
}

double vc_stiffness_of_count(int n) {
  if (n < VC_SUPPLE_COUNT) return VC_SUPPLE_STIFFNESS;
  if (n <= VC_STIFF_COUNT) return VC_STIFFNESS_PER_COUNT_SQUARED * n * n;
  return VC_MAX_STIFFNESS;
}

// For a = 2 the factor is 1 for a position, 1e-4 / 4 = 2.5e-5 for a first derivative and 1e-4 /
// 64, about 1.6e-6, for a third. The stiffness multiplies every term, so points keep pace with it
// on long curves. For constraints made by make_terms, w is the weight already passed through
// vk_cube_weight.
double vc_term_weight(double a, double stiffness, int bit, double w) {
  // A derivative of order r along the scaled parameter is a^-r times the one
  // along t, so its squared residual carries a^-2r.
  const int order = vc_derivative_order_of_bit(bit);
  const double factor =
      order == 0 ? 1.0 : VC_DERIVATIVE_TERM_FACTOR / std::pow(a, 2.0 * order);
  return ((factor * VK_TERM_BASE_WEIGHT) * VC_TERM_MULTIPLIER) * w * stiffness;
}

double vc_pt_term_weight(const VC_VCURVE_c& curve, int bit, double w) {
  return vc_term_weight(curve.parameter_scale(), curve.stiffness, bit, w);
}

// The factor that stretches the knot domain to VC_SCALED_DOMAIN_LENGTH: half the domain gives
// twice the scale. The domain must not be empty, since its length is the divisor.
double vc_parameter_scale(const VK_KNOT_VECTOR_s& kv) {
  return VC_SCALED_DOMAIN_LENGTH / (vk_knot_domain_max(kv) - vk_knot_domain_min(kv));
}

// The buffer needs (order + 1) * (p + 1) values. Row r, the derivatives of order r, starts at r *
// (p + 1), which is where assemble_band reads it.
void vc_point_basis(const VK_KNOT_VECTOR_s& kv, int span, double t, int order, double* basis) {
  if (order > 0) {
    vk_knot_basis_derivatives(kv, span, t, order, basis);
  } else {
    vk_knot_basis(kv, span, t, basis);
  }
}

// The terms are checked in the order of VC_TERM_BITS and the first bad one decides the answer. A
// record without any term bit passes if its parameter lies in the domain.
int vc_check_pt_record(const VK_KNOT_VECTOR_s& kv, int dimension, const VK_PT_CST_DATA_s& data) {
  // Inside the closed domain, no tolerance; NaN is outside.
  if (!(data.u >= vk_knot_domain_min(kv) && data.u <= vk_knot_domain_max(kv)))
    return VK_STATUS_BAD_CST_DATA;
  for (int bit : VC_TERM_BITS) {
    if ((data.flags & bit) == 0) continue;
    const int status = vc_check_term(vc_record_term(data, bit), dimension);
    if (status != VK_STATUS_OK) return status;
  }
  if ((data.flags & VC_UNSUPPORTED_BITS) != 0) return VK_STATUS_NOT_APPLICABLE;
  return VK_STATUS_OK;
}

// Adds one weighted term to the lower band, stored by columns: entry (k, i) with k >= i lies at
// band[(k - i) + i * ldab]. With p = 3 and span = 5 the term touches control points 2 to 5, and
// entry (4, 2) goes to offset 2 of column 2. Everything is added, so band and rhs must hold valid
// values beforehand, and ldab must be at least p + 1.
void vc_add_term_rows(int span, int p, const double* row, double weight, const double* target,
                      int dimension, int ldab, double* band, int ldb, double* rhs) {
  const int first = span - p;
  for (int i = first; i <= span; ++i) {
    const double n_i = row[i - first];
    // A zero basis value contributes nothing to its right-hand side or its column, and the lower
    // triangle holds each pair only once.
    if (n_i == 0.0) continue;
    const double x = weight * VC_TERM_ROW_SCALE * n_i;
    for (int c = 0; c < dimension; ++c)
      rhs[static_cast<std::int64_t>(c) * ldb + i] += x * target[c];
    double* column = band + static_cast<std::int64_t>(i) * ldab;
    for (int k = i; k <= span; ++k) column[k - i] += x * row[k - first];
  }
}

// Writes the energy part of the band. Entries are assigned, not added, so this must run before any
// point term is assembled or those terms would be lost.
int vc_assemble_band_energy(const VK_KNOT_VECTOR_s& kv, const VK_ENERGY_FACTORS_s& weights,
                            double scale, int ldab, double* band) {
  // Without a third weight order 2 is enough, and width shrinks to 3 values per pair. g[3] is then
  // out of the pair's range, which is why its read below is guarded.
  const int order = weights.third != 0.0 ? 3 : 2;
  // One bit for each derivative order with a nonzero weight: the default weights (0, 0.7, 0.3)
  // give 4 + 8 = 12.
  const int used_orders = (weights.first != 0.0 ? 1 << 1 : 0) |
                          (weights.second != 0.0 ? 1 << 2 : 0) |
                          (weights.third != 0.0 ? 1 << 3 : 0);
  const VK_KNOT_GRAM_s* gram = nullptr;
  const int status =
      vk_knot_gram_cache_lookup(&vc_gram_cache, kv, order, used_orders, scale, &gram);
  if (status != VK_STATUS_OK) return status;
  const int width = order + 1;
  for (int pair = 0; pair < gram->pair_count; ++pair) {
    const int i = gram->pairs[2 * pair];
    const int j = gram->pairs[2 * pair + 1];
    const double* g = gram->values + static_cast<std::int64_t>(width) * pair;
    double entry = 0.0;
    if (weights.first != 0.0) entry += weights.first * g[1];
    if (weights.second != 0.0) entry += weights.second * g[2];
    if (weights.third != 0.0) entry += weights.third * g[3];
    // The pair (i, j) is stored in column i, so j must not be less than i.
    band[(j - i) + static_cast<std::int64_t>(i) * ldab] = entry;
  }
  return VK_STATUS_OK;
}

// Both arrays are overwritten: the band by its Cholesky factor, rhs by the control points, one
// column of ldb values per coordinate. The factorisation fails when the matrix is not positive
// definite, as when the constraints leave the curve free to move without changing the energy.
int vc_band_factor_and_solve(int n, int p, int dimension, double* band, int ldab, double* rhs,
                             int ldb) {
  if (vk_kit_dpbtrf('L', n, p, band, ldab) != 0) return VK_STATUS_SOLVE_FAILED;
  if (vk_kit_dpbtrs('L', n, p, dimension, band, ldab, rhs, ldb) != 0)
    return VK_STATUS_SOLVE_FAILED;
  // Targets near the double range, or knots far apart, can overflow the
  // band without making it singular: such a net is no solution.
  for (int d = 0; d < dimension; ++d) {
    const double* column = rhs + static_cast<std::int64_t>(d) * ldb;
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(column[i])) return VK_STATUS_SOLVE_FAILED;
  }
  return VK_STATUS_OK;
}

// The result is handed over only on success; on failure *out keeps what it held.
int vc_make_default_definition(int k, const double* distinct_knots, int dimension,
                               std::unique_ptr<VC_BCURVE_c>* out) {
  if (dimension != 2 && dimension != 3) return VK_STATUS_NOT_APPLICABLE;
  std::unique_ptr<VC_BCURVE_c> definition(new (std::nothrow) VC_BCURVE_c);
  if (definition == nullptr) return VK_STATUS_NO_MEMORY;
  const int status = definition->init_default(k, distinct_knots, dimension);
  if (status != VK_STATUS_OK) return status;
  *out = std::move(definition);
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Point constraints
// ---------------------------------------------------------------------------

VC_CST_c::VC_CST_c(VC_VCURVE_c* cst_owner, int cst_flags, int register_flag)
    : VCS_CST_BASE_c(VK_KIND_VC_PT_CST, cst_flags, register_flag), owner(cst_owner) {}

// Expects a record that passed vc_check_pt_record, because the term pointers are followed without
// a test. If memory runs out halfway, the terms already made belong to the TERMS_s and go with it.
int VC_PT_CST_c::make_terms(const VK_PT_CST_DATA_s& data, int dimension, TERMS_s* terms) {
  std::unique_ptr<VC_PT_TERM_s>* slots[4] = {&terms->position, &terms->d1, &terms->d2,
                                             &terms->d3};
  for (int b = 0; b < 4; ++b) {
    if ((data.flags & VC_TERM_BITS[b]) == 0) continue;
    const VK_CST_TERM_s* source = vc_record_term(data, VC_TERM_BITS[b]);
    std::unique_ptr<VC_PT_TERM_s> term(new (std::nothrow) VC_PT_TERM_s);
    if (term == nullptr) return VK_STATUS_NO_MEMORY;
    term->weight = vk_cube_weight(source->weight);
    term->enabled = source->enabled;
    for (int c = 0; c < dimension; ++c) term->target[c] = source->target[c];
    *slots[b] = std::move(term);
  }
  return VK_STATUS_OK;
}

VC_PT_CST_c::VC_PT_CST_c(VC_VCURVE_c* cst_owner, double parameter, int cst_flags,
                         TERMS_s terms, int register_flag)
    : VC_CST_c(cst_owner, cst_flags, register_flag),
      t(parameter),
      position(std::move(terms.position)),
      d1(std::move(terms.d1)),
      d2(std::move(terms.d2)),
      d3(std::move(terms.d3)) {
  // The arguments were moved from above, so the back pointers are set through the members.
  for (VC_PT_TERM_s* term : {position.get(), d1.get(), d2.get(), d3.get()})
    if (term != nullptr) term->owner = this;
}

VC_PT_CST_c::~VC_PT_CST_c() { release_cache(); }

// Null means the constraint has no such term, and assemble_band skips it.
const VC_PT_TERM_s* VC_PT_CST_c::term(int bit) const {
  switch (bit) {
    case VK_CST_POSITION: return position.get();
    case VK_CST_D1: return d1.get();
    case VK_CST_D2: return d2.get();
    case VK_CST_D3: return d3.get();
    default: return nullptr;
  }
}

void VC_PT_CST_c::release_cache() { basis_cache.reset(); }

// Evaluates the basis once and keeps it, so later assemblies reuse it until release_cache. The
// parameter, span and cache are stored only after everything has succeeded, so a failure leaves
// the constraint as it was. The cached rows belong to the knot vector they were computed on.
int VC_PT_CST_c::prepare_basis() {
  if (basis_cache != nullptr) return VK_STATUS_OK;
  const VK_KNOT_VECTOR_s& kv = owner->bcurve->knot_vector;
  const int order = derivative_order();
  const int p = kv.degree;
  // The span search takes the parameter by pointer and may adjust it, so it works on a copy; the
  // basis is evaluated at that value, which then replaces t.
  double at = t;
  const int found = vk_knot_find_span(kv, &at);
  if (found == 0) return VK_STATUS_BAD_CST_PARAMETER;
  // One row of p + 1 values for each order from 0 up: order 2 on a cubic takes 3 * 4 = 12.
  auto cache = vk_aligned_array<double>(static_cast<std::int64_t>(order + 1) * (p + 1));
  if (cache == nullptr) return VK_STATUS_NO_MEMORY;
  vc_point_basis(kv, found, at, order, cache.get());
  t = at;
  span = found;
  basis_cache = std::move(cache);
  return VK_STATUS_OK;
}

// Each term adds W (N . P - target)^2 / 10 in every coordinate, N the basis
// row of its derivative order: the lower triangle of W N N^T / 10 to the
// band and W N target / 10 to the right-hand sides.
int VC_PT_CST_c::assemble_band(int pass, int ldab, double* band, int ldb, double* rhs) {
  const int status = prepare_basis();
  if (status != VK_STATUS_OK) return status;
  // Passes other than 0 only make sure that the basis is ready and add nothing.
  if (pass != 0) return VK_STATUS_OK;
  const int p = owner->bcurve->knot_vector.degree;
  const int dimension = owner->bcurve->dimension;
  for (int bit : VC_TERM_BITS) {
    const VC_PT_TERM_s* present = term(bit);
    if (present == nullptr) continue;
    const double weight = vc_pt_term_weight(*owner, bit, present->weight);
    // For a cubic the second derivatives start at 2 * 4 = 8. The cache must therefore reach the
    // highest order among the present terms.
    const double* row = basis_cache.get() + vc_derivative_order_of_bit(bit) * (p + 1);
    vc_add_term_rows(span, p, row, weight, present->target, dimension, ldab, band, ldb, rhs);
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Band solver
// ---------------------------------------------------------------------------

VC_SOLVER_BAND_c::VC_SOLVER_BAND_c(VC_VCURVE_c* owner_curve) : curve(owner_curve) {}

// The order is fixed: the arrays are zeroed, the energy is assigned, the constraints are added to
// it, and the factorisation then overwrites both. The first failure skips the remaining steps and
// is the answer.
int VC_SOLVER_BAND_c::run() {
  int status = allocate();
  if (status == VK_STATUS_OK) status = assemble_energy();
  if (status == VK_STATUS_OK) status = assemble_constraints();
  if (status == VK_STATUS_OK) status = factor_and_solve();
  return status;
}

int VC_SOLVER_BAND_c::allocate() {
  const VC_BCURVE_c& definition = *curve->bcurve;
  n = definition.knot_vector.count;
  // The band needs p + 1 rows, the diagonal and p below it. Padding makes ldab and ldb possibly
  // larger than p + 1 and n, so columns must be stepped by them and not by the bare counts.
  const std::int64_t padded_rows = vk_padded_size(definition.knot_vector.degree + 1, sizeof(double));
  const std::int64_t padded_count = vk_padded_size(n, sizeof(double));
  if (padded_rows < 0 || padded_count < 0) return VK_STATUS_NO_MEMORY;
  ldab = static_cast<int>(padded_rows);
  ldb = static_cast<int>(padded_count);
  // Widened before multiplying, so the product is not formed in int.
  const std::uint64_t band_bytes = static_cast<std::uint64_t>(n) * ldab * sizeof(double);
  const std::uint64_t rhs_bytes =
      static_cast<std::uint64_t>(ldb) * definition.dimension * sizeof(double);
  values.reset(static_cast<double*>(vk_aligned_alloc(band_bytes)));
  rhs.reset(static_cast<double*>(vk_aligned_alloc(rhs_bytes)));
  if (values == nullptr || rhs == nullptr) {
    values.reset();
    rhs.reset();
    return VK_STATUS_NO_MEMORY;
  }
  // The zeros matter: the energy writes only the entries of its pairs, and the constraint terms
  // are added on top of what is there.
  std::memset(values.get(), 0, band_bytes);
  std::memset(rhs.get(), 0, rhs_bytes);
  return VK_STATUS_OK;
}

// The Gram values of the stretched domain make the energy independent of
// the caller's parameter length; the energy has no order-0 term.
int VC_SOLVER_BAND_c::assemble_energy() {
  return vc_assemble_band_energy(curve->bcurve->knot_vector, curve->get_energy_weights(),
                                 curve->parameter_scale(), ldab, values.get());
}

// Runs pass 0 of every constraint. One that fails drops its cached basis, so its next attempt
// starts afresh; the others keep theirs.
int VC_SOLVER_BAND_c::assemble_constraints() {
  for (VC_CST_c* cst : curve->csts) {
    const int status = cst->assemble_band(0, ldab, values.get(), ldb, rhs.get());
    if (status != VK_STATUS_OK) {
      cst->release_cache();
      return status;
    }
  }
  return VK_STATUS_OK;
}

int VC_SOLVER_BAND_c::factor_and_solve() {
  return vc_band_factor_and_solve(n, curve->bcurve->knot_vector.degree, curve->bcurve->dimension,
                                  values.get(), ldab, rhs.get(), ldb);
}

// ---------------------------------------------------------------------------
// The curve
// ---------------------------------------------------------------------------

int VC_VCURVE_c::create(const VK_BCURVE_DATA_s& data, const VK_ENERGY_WEIGHTS_s* weights,
                        VC_VCURVE_c** out) {
  *out = nullptr;
  // Registration needs the kernel object; the export has asked already.
  int status = vk_check_id_available();
  // Asked before the definition is allocated, so a missing kernel costs nothing and *out stays
  // null.
  if (status != VK_STATUS_OK) return status;
  std::unique_ptr<VC_BCURVE_c> definition(new (std::nothrow) VC_BCURVE_c);
  if (definition == nullptr) return VK_STATUS_NO_MEMORY;
  status = definition->init_from_record(data);
  if (status != VK_STATUS_OK) return status;
  *out = vk_new_registered<VC_VCURVE_c>(std::move(definition), weights, 1);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// Builds a curve without an id from distinct knots, so unlike create it does not ask whether ids
// are available. The caller owns the result.
int VC_VCURVE_c::create_unregistered(int k, const double* distinct_knots, int dimension,
                                     const VK_ENERGY_WEIGHTS_s* weights, VC_VCURVE_c** out) {
  *out = nullptr;
  std::unique_ptr<VC_BCURVE_c> definition;
  const int status = vc_make_default_definition(k, distinct_knots, dimension, &definition);
  if (status != VK_STATUS_OK) return status;
  *out = new (std::nothrow) VC_VCURVE_c(std::move(definition), weights, 0);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

VC_VCURVE_c::VC_VCURVE_c(std::unique_ptr<VC_BCURVE_c> definition,
                         const VK_ENERGY_WEIGHTS_s* energy_weights, int register_flag)
    : VCS_V_CRV_SURF_BASE_c(VK_KIND_VCURVE, energy_weights, register_flag),
      bcurve(std::move(definition)) {
  // Reads the control-point count from bcurve, so it has to wait until the member initialisers
  // have run.
  set_stiffness();
  vk_reserve_quietly(&csts, VC_CST_LIST_RESERVE);
  state = VK_STATE_NEEDS_SOLVE;
}

// The curve owns its constraints, and each holds a plain pointer back to it, so they are deleted
// while the definition still exists.
VC_VCURVE_c::~VC_VCURVE_c() {
  for (VC_CST_c* cst : csts) delete cst;
  csts.clear();
  solver.reset();
  bcurve.reset();
}

// Must be called again if the number of control points changes, since both the stored value and
// every term weight depend on it.
void VC_VCURVE_c::set_stiffness() { stiffness = vc_stiffness_of_count(bcurve->knot_vector.count); }

double VC_VCURVE_c::parameter_scale() const { return vc_parameter_scale(bcurve->knot_vector); }

int VC_VCURVE_c::check_pt_cst(const VK_PT_CST_DATA_s& data) const {
  return vc_check_pt_record(bcurve->knot_vector, bcurve->dimension, data);
}

// Everything that can be refused is settled before the constraint is created, so a failure leaves
// the curve's list and state alone. *id is 0 unless the constraint was added.
int VC_VCURVE_c::add_pt_cst(const VK_PT_CST_DATA_s* data, int* id, int register_flag) {
  if (id != nullptr) *id = 0;
  if (data == nullptr || id == nullptr) return VK_STATUS_BAD_CST_DATA;
  int status = check_pt_cst(*data);
  if (status != VK_STATUS_OK) return status;
  status = vk_check_id_available();
  if (status != VK_STATUS_OK) return status;
  VC_PT_CST_c::TERMS_s terms;
  status = VC_PT_CST_c::make_terms(*data, bcurve->dimension, &terms);
  if (status != VK_STATUS_OK) return status;
  // Room is made before the constraint exists, so push_back need not allocate and cannot leave a
  // new constraint that no list owns.
  if (!vk_room_for_one(&csts, VC_CST_LIST_RESERVE)) return VK_STATUS_NO_MEMORY;
  auto* cst = vk_new_registered<VC_PT_CST_c>(this, data->u, data->flags, std::move(terms),
                                             register_flag);
  if (cst == nullptr) return VK_STATUS_NO_MEMORY;
  csts.push_back(cst);
  state = VK_STATE_NEEDS_SOLVE;
  *id = vk_id_to_int(cst->id());
  return VK_STATUS_OK;
}

// A constraint this curve does not hold is ignored and not deleted. Otherwise it is freed here,
// and the caller's pointer is dead afterwards.
void VC_VCURVE_c::remove_cst(VC_CST_c* cst) {
  const auto it = std::find(csts.begin(), csts.end(), cst);
  if (it == csts.end()) return;
  csts.erase(it);
  delete cst;
  state = VK_STATE_NEEDS_SOLVE;
}

// Solves if needed and copies the result into the definition. A curve already solved skips the
// solver and stores the kept right-hand side again. After a failure the first call gives the exact
// status; later ones answer VK_STATUS_SOLVE_FAILED until new weights or an added or removed
// constraint ask for a solve.
int VC_VCURVE_c::generate_solution() {
  // Counts constraints, not terms: a single point with position and derivative terms is still
  // refused. The state is left unchanged.
  if (csts.size() < 2) return VK_STATUS_SOLVE_FAILED;
  // Solving the same system again would fail the same way.
  if (state == VK_STATE_FAILED) return VK_STATUS_SOLVE_FAILED;
  if (state == VK_STATE_NEEDS_SOLVE) {
    // The old solver goes first, so its arrays and the new ones are not held at the same time.
    solver.reset();
    solver.reset(new (std::nothrow) VC_SOLVER_BAND_c(this));
    int status = VK_STATUS_NO_MEMORY;
    if (solver != nullptr) {
      try {
        status = solver->run();
      } catch (const std::bad_alloc&) {
        status = VK_STATUS_NO_MEMORY;
      }
    }
    if (status != VK_STATUS_OK) {
      state = VK_STATE_FAILED;
      return status;
    }
  }
  store_solution();
  state = VK_STATE_SOLVED;
  return VK_STATUS_OK;
}

// Needs a solver that has run, since its right-hand side now holds the control points; ldb is
// passed because the columns are padded.
void VC_VCURVE_c::store_solution() { bcurve->store_solution(solver->rhs.get(), solver->ldb); }

// Any change that asks for a new solve closes this again until generate_solution succeeds; *out is
// then not written.
int VC_VCURVE_c::get_bcurve(VK_BCURVE_DATA_s* out) const {
  if (state != VK_STATE_SOLVED) return VK_STATUS_NO_SOLUTION;
  bcurve->get_data(out);
  return VK_STATUS_OK;
}
