// Point constraints and their term toolkit: record validation, the
// constraint with its eight optional terms, and the basis rows at one (u, v)
// with their least-squares assembly into the surface solvers' band layout.
#include "constraints/point_constraint.h"

#include <cmath>
#include <cstdint>

#include "base/aligned_storage.h"
#include "base/scratch_registry.h"
#include "bspline/knot_vector.h"
#include "constraints/curve_rows.h"
#include "solver/sparse_solver.h"

namespace {

// ---------------------------------------------------------------------------
// Process-wide scratch
// ---------------------------------------------------------------------------

VK_SCRATCH_BUFFER_s vk_pt_u_table;
VK_SCRATCH_BUFFER_s vk_pt_v_table;
VK_SCRATCH_BUFFER_s vk_pt_pairs;
VK_SCRATCH_BUFFER_s vk_pt_row;
// Describes the last evaluate_basis call and points into the three tables above. There is one
// state for the process, so a constraint's rows must be built and assembled before another
// constraint is evaluated.
VK_PT_BASIS_STATE_s vk_pt_state;

const VK_SCRATCH_RELEASE_REGISTRAR vk_pt_basis_registrar(VK_SCRATCH_PT_CST_BASIS,
                                                         vk_pt_cst_free_basis_scratch);
const VK_SCRATCH_RELEASE_REGISTRAR vk_pt_row_registrar(VK_SCRATCH_PT_CST_ROWS,
                                                       vk_pt_cst_free_row_scratch);

// Counts the tensor functions that are non-zero at one point, 4 * 4 = 16 for a bicubic surface.
// The factors are widened first so that the byte counts built from it are 64-bit products.
std::uint64_t vk_pt_pair_total(int p_u, int p_v) {
  return static_cast<std::uint64_t>(p_u + 1) * static_cast<std::uint64_t>(p_v + 1);
}

// Tables for derivatives up to order d at degrees (p_u, p_v), and the
// shared tables the derivative recurrence works in, so that a later
// evaluation never meets a table it cannot grow.
int vk_pt_reserve_basis(int p_u, int p_v, int d) {
  // One row per derivative order, order 0 included. With p_u = 3, p_v = 2 and d = 1 there are 2
  // rows, so the u table takes 2 * 4 * 8 = 64 bytes, the v table 2 * 3 * 8 = 48, and the 12 index
  // pairs 2 * 12 * 4 = 96.
  const std::uint64_t rows = static_cast<std::uint64_t>(d) + 1;
  const std::uint64_t u_bytes = rows * static_cast<std::uint64_t>(p_u + 1) * sizeof(double);
  const std::uint64_t v_bytes = rows * static_cast<std::uint64_t>(p_v + 1) * sizeof(double);
  const std::uint64_t pair_bytes = 2 * vk_pt_pair_total(p_u, p_v) * sizeof(std::int32_t);
  if (!vk_scratch_reserve(&vk_pt_u_table, u_bytes) ||
      !vk_scratch_reserve(&vk_pt_v_table, v_bytes) ||
      !vk_scratch_reserve(&vk_pt_pairs, pair_bytes))
    return VK_STATUS_NO_MEMORY;
  // Order 0 goes through vk_knot_basis and needs no recurrence tables. The same tables serve u and
  // v in turn, so the larger degree sets their size.
  if (d > 0 && vk_basis_tables_reserve(p_u > p_v ? p_u : p_v) != VK_STATUS_OK)
    return VK_STATUS_NO_MEMORY;
  return VK_STATUS_OK;
}

// Capacities are in bytes and are compared with the same products that vk_pt_reserve_basis
// requests; a change to a table's layout has to be made in both functions.
bool vk_pt_basis_reserved(int p_u, int p_v, int d) {
  const std::uint64_t rows = static_cast<std::uint64_t>(d) + 1;
  return vk_pt_u_table.capacity >= rows * (p_u + 1) * sizeof(double) &&
         vk_pt_v_table.capacity >= rows * (p_v + 1) * sizeof(double) &&
         vk_pt_pairs.capacity >= 2 * vk_pt_pair_total(p_u, p_v) * sizeof(std::int32_t);
}

// The control points of the non-zero tensor functions: i outer, j inner, so
// every later pair lies in the upper triangle of an earlier one's band row.
void vk_pt_fill_index_pairs() {
  auto* pairs = static_cast<std::int32_t*>(vk_pt_pairs.data);
  int q = 0;
  // A span s at degree p has the non-zero functions s - p to s. With both degrees 1, span_u = 3
  // and span_v = 5, the pairs are (2,4), (2,5), (3,4), (3,5). Degrees and spans must already be in
  // the state.
  for (int i = vk_pt_state.span_u - vk_pt_state.p_u; i <= vk_pt_state.span_u; ++i) {
    for (int j = vk_pt_state.span_v - vk_pt_state.p_v; j <= vk_pt_state.span_v; ++j) {
      pairs[2 * q] = i;
      pairs[2 * q + 1] = j;
      ++q;
    }
  }
  vk_pt_state.pairs = pairs;
  // Ends at (p_u + 1) * (p_v + 1). Pair q belongs to entry q of the row built by vk_pt_term_row,
  // whose loops run in the same order.
  vk_pt_state.pair_count = q;
}

// The mixed derivative d^r/du^(r-s) dv^s of the tensor function (a, b) of
// the state, a and b counted from the first non-zero function.
double vk_pt_tensor_derivative(int a, int b, int du_order, int dv_order) {
  const VK_PT_BASIS_STATE_s& s = vk_pt_state;
  // Each table holds one row of p + 1 functions per derivative order. For p_u = 3, function a = 2
  // at order 1 sits at 1 * 4 + 2 = 6.
  return s.u_table[du_order * (s.p_u + 1) + a] * s.v_table[dv_order * (s.p_v + 1) + b];
}

// The directional derivative of order r along (a, b) of the tensor
// function (a_index, b_index) of the state.
double vk_pt_directional_value(int a_index, int b_index, int order, const VK_VEC2_s& d) {
  const VK_PT_BASIS_STATE_s& s = vk_pt_state;
  // Passes a column of each table: the pointer starts at the function's order 0 value, and the
  // stride p + 1 steps to its next derivative. The tables must hold rows up to the requested
  // order, which vk_pt_term_row checks beforehand.
  return vk_tensor_derivative_along(order, s.u_table + a_index, s.p_u + 1, s.v_table + b_index,
                                    s.p_v + 1, d.u, d.v);
}

// ---------------------------------------------------------------------------
// Validation helpers
// ---------------------------------------------------------------------------

bool vk_is_finite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Kinds whose parameters must lie inside the knots: the plain surface, and
// an advanced surface that does not parameterise its constraints itself.
bool vk_checks_domain(int kind, int mode) {
  return kind == VK_KIND_VSURF || (kind == VK_KIND_VSURF_PLUS && mode == 0);
}

// Kinds that place the constraint by its position: without one they refuse.
bool vk_needs_position(int kind, int mode) {
  return (kind == VK_KIND_VSURF_PLUS && mode != 0) || kind == VK_KIND_VSURF_INIT_PARA;
}

// The terms in checking order: the second-derivative value before the normal.
struct VK_PT_TERM_SLOT_s {
  int bit;
  const VK_CST_TERM_s* VK_PT_CST_DATA_s::*field;
};
// The order decides which error a caller sees, because checking stops at the first bad term. If
// the second-derivative value has a uv direction that is not unit and the normal record is null,
// the answer is VK_STATUS_NOT_UNIT, not VK_STATUS_BAD_CST_DATA.
constexpr VK_PT_TERM_SLOT_s VK_PT_CHECK_ORDER[] = {
    {VK_CST_POSITION, &VK_PT_CST_DATA_s::position},
    {VK_CST_D1, &VK_PT_CST_DATA_s::d1},
    {VK_CST_D1_DIRECTION, &VK_PT_CST_DATA_s::d1_direction},
    {VK_CST_D2, &VK_PT_CST_DATA_s::d2},
    {VK_CST_NORMAL, &VK_PT_CST_DATA_s::normal},
    {VK_CST_D2_DIRECTION, &VK_PT_CST_DATA_s::d2_direction},
    {VK_CST_D3, &VK_PT_CST_DATA_s::d3},
    {VK_CST_D3_DIRECTION, &VK_PT_CST_DATA_s::d3_direction},
};

// Each term slot of the constraint with its flag bit and record field.
struct VK_PT_TERM_BINDING_s {
  VK_PT_TERM_INDEX index;
  int bit;
  const VK_CST_TERM_s* VK_PT_CST_DATA_s::*field;
};
// Entries must stand in the order of VK_PT_TERM_INDEX: the constructor goes by the index field,
// but assemble looks up a term's bit by array position. A misplaced entry would assemble a term
// under another term's type.
constexpr VK_PT_TERM_BINDING_s VK_PT_TERM_BINDINGS[VK_PT_TERM_COUNT] = {
    {VK_PT_TERM_POSITION, VK_CST_POSITION, &VK_PT_CST_DATA_s::position},
    {VK_PT_TERM_D1, VK_CST_D1, &VK_PT_CST_DATA_s::d1},
    {VK_PT_TERM_D1_DIRECTION, VK_CST_D1_DIRECTION, &VK_PT_CST_DATA_s::d1_direction},
    {VK_PT_TERM_NORMAL, VK_CST_NORMAL, &VK_PT_CST_DATA_s::normal},
    {VK_PT_TERM_D2, VK_CST_D2, &VK_PT_CST_DATA_s::d2},
    {VK_PT_TERM_D2_DIRECTION, VK_CST_D2_DIRECTION, &VK_PT_CST_DATA_s::d2_direction},
    {VK_PT_TERM_D3, VK_CST_D3, &VK_PT_CST_DATA_s::d3},
    {VK_PT_TERM_D3_DIRECTION, VK_CST_D3_DIRECTION, &VK_PT_CST_DATA_s::d3_direction},
};

// The value terms of the uncoupled pass and the direction terms of the
// coupled one, each in assembly order.
constexpr VK_PT_TERM_INDEX VK_PT_VALUE_DERIVATIVES[] = {VK_PT_TERM_D1, VK_PT_TERM_D2,
                                                        VK_PT_TERM_D3};
// The normal is left out because it takes no uv direction and has a row of its own shape; assemble
// handles it before these.
constexpr VK_PT_TERM_INDEX VK_PT_DIRECTIONS[] = {VK_PT_TERM_D1_DIRECTION,
                                                 VK_PT_TERM_D2_DIRECTION,
                                                 VK_PT_TERM_D3_DIRECTION};

}  // namespace

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

int vk_check_cst_term(const VK_CST_TERM_s* term, int bit, int flags) {
  // A term whose bit is not set passes unread, so its record may be null or hold anything.
  if ((flags & bit) == 0) return VK_STATUS_OK;
  if (term == nullptr || !vk_term_weight_inside(term->weight) || term->enabled == 0)
    return VK_STATUS_BAD_CST_DATA;
  // A target that is not finite would reach the solver as NaN; for normals
  // and directions it is refused here before the unit test could call it
  // merely not unit.
  if (!vk_is_finite3(term->target)) return VK_STATUS_BAD_CST_DATA;
  const VK_VEC3_s target = {term->target[0], term->target[1], term->target[2]};
  // A normal is decided by its target alone and a position needs only finite coordinates, so for
  // these two the uv direction is never read and may be left unset.
  if (bit == VK_CST_NORMAL) return vk_is_unit3(target) ? VK_STATUS_OK : VK_STATUS_NOT_UNIT;
  if (bit == VK_CST_POSITION) return VK_STATUS_OK;

  // Tested before the unit check so that a NaN direction is reported as bad data and not as a
  // wrong length.
  if (!std::isfinite(term->uv_direction[0]) || !std::isfinite(term->uv_direction[1]))
    return VK_STATUS_BAD_CST_DATA;
  const VK_VEC2_s uv = {term->uv_direction[0], term->uv_direction[1]};
  // A derivative of order r along a vector grows with the r-th power of its length: along (2, 0) a
  // second derivative would come out four times too large for its target.
  if (!vk_is_unit2(uv)) return VK_STATUS_NOT_UNIT;
  if (vk_is_direction_bit(bit) && !vk_is_unit3(target)) return VK_STATUS_NOT_UNIT;
  return VK_STATUS_OK;
}

int vk_check_pt_cst_record(const VK_CST_OWNER_c* surface, int mode, const VK_PT_CST_DATA_s* data) {
  if (surface == nullptr || data == nullptr) return VK_STATUS_BAD_CST_DATA;
  const int kind = surface->surface_kind();
  // Parameters that are not numbers fail every kind, also those whose
  // domain test does not apply.
  if (!std::isfinite(data->u) || !std::isfinite(data->v)) return VK_STATUS_BAD_CST_DATA;
  // A surface without a definition yet (an advanced surface before its
  // first solve) has no domain to test against.
  if (vk_checks_domain(kind, mode) && vk_bsurf_has_definition(surface->bsurf) &&
      (!vk_knot_contains(surface->bsurf.u_knots, data->u) ||
       !vk_knot_contains(surface->bsurf.v_knots, data->v)))
    return VK_STATUS_BAD_CST_DATA;
  // Depends on the flag only; whether the position record itself is usable is found out by the
  // term loop below.
  if ((data->flags & VK_CST_POSITION) == 0 && vk_needs_position(kind, mode))
    return VK_STATUS_BAD_CST_DATA;
  // The plain surface skips these fields, so callers of that kind may leave them unset.
  if (kind != VK_KIND_VSURF) {
    if (data->tolerance_class < 0 || data->tolerance_class > 3) return VK_STATUS_BAD_CST_DATA;
    if (kind == VK_KIND_VSURF_INIT_PARA && data->interior != 0 && data->interior != 1)
      return VK_STATUS_BAD_CST_DATA;
  }
  for (const VK_PT_TERM_SLOT_s& slot : VK_PT_CHECK_ORDER) {
    const int status = vk_check_cst_term(data->*slot.field, slot.bit, data->flags);
    if (status != VK_STATUS_OK) return status;
  }
  // Refused only after the terms have been checked, so a bad term's status wins over this one.
  if ((data->flags & VK_CST_CURVATURE) != 0) return VK_STATUS_NOT_APPLICABLE;
  return VK_STATUS_OK;
}

// The plain surface has no mode; an advanced surface's factory calls
// vk_check_pt_cst_record with its own.
int vk_check_pt_cst_data(const VK_CST_OWNER_c* surface, const VK_PT_CST_DATA_s* data) {
  // With mode 0 an advanced surface is tested against its knots and may come without a position.
  return vk_check_pt_cst_record(surface, 0, data);
}

// ---------------------------------------------------------------------------
// Basis state
// ---------------------------------------------------------------------------

int VK_PT_BASE_CST_c::reserve_basis_scratch() {
  // Sizes for the constraint's full derivative order, whichever pass is about to run, so the
  // evaluation that follows at this order or a lower one finds the tables large enough.
  return vk_pt_reserve_basis(owner->bsurf.u_knots.degree, owner->bsurf.v_knots.degree,
                             derivative_order());
}

int VK_PT_BASE_CST_c::evaluate_basis(double u, double v, bool values_only) {
  const VK_KNOT_VECTOR_s& u_knots = owner->bsurf.u_knots;
  const VK_KNOT_VECTOR_s& v_knots = owner->bsurf.v_knots;
  // The span search snaps a parameter a rounding error outside the domain
  // onto it; the stored (u, v) stay as they are.
  double s = u;
  double t = v;
  // Span 0 is the answer for a parameter outside the domain. Returning here, or on a failed
  // reservation below, leaves the shared state of the previous evaluation as it was.
  const int span_u = vk_knot_find_span(u_knots, &s);
  const int span_v = vk_knot_find_span(v_knots, &t);
  if (span_u == 0 || span_v == 0) return VK_STATUS_BAD_CST_PARAMETER;

  // Position rows alone need order 0. The order is kept in the state, where vk_pt_term_row uses it
  // to refuse a row whose derivatives were not evaluated.
  const int order = values_only ? 0 : derivative_order();
  const int p_u = u_knots.degree;
  const int p_v = v_knots.degree;
  if (!vk_pt_basis_reserved(p_u, p_v, order)) {
    const int status = vk_pt_reserve_basis(p_u, p_v, order);
    if (status != VK_STATUS_OK) return status;
  }

  VK_PT_BASIS_STATE_s& state = vk_pt_state;
  state.p_u = p_u;
  state.p_v = p_v;
  // The number of control points in v, the stride that turns a pair (i, j) into the unknown i *
  // n_v + j.
  state.n_v = v_knots.count;
  state.order = order;
  state.span_u = span_u;
  state.span_v = span_v;
  auto* u_table = static_cast<double*>(vk_pt_u_table.data);
  auto* v_table = static_cast<double*>(vk_pt_v_table.data);
  if (order == 0) {
    vk_knot_basis(u_knots, span_u, s, u_table);
    vk_knot_basis(v_knots, span_v, t, v_table);
  } else {
    vk_knot_basis_derivatives(u_knots, span_u, s, order, u_table);
    vk_knot_basis_derivatives(v_knots, span_v, t, order, v_table);
  }
  // Taken from the buffers after any reservation above, so the state refers to the current
  // storage.
  state.u_table = u_table;
  state.v_table = v_table;
  // Has to follow the assignments above, since it reads the spans and degrees from the state.
  vk_pt_fill_index_pairs();
  return VK_STATUS_OK;
}

const VK_PT_BASIS_STATE_s& vk_pt_basis_state() { return vk_pt_state; }

// One double per index pair, or two (the u then the v derivative) after a normal row. The next
// vk_pt_term_row call overwrites them.
const double* vk_pt_row_values() { return static_cast<const double*>(vk_pt_row.data); }

void vk_pt_cst_free_basis_scratch() {
  vk_scratch_free(&vk_pt_u_table);
  vk_scratch_free(&vk_pt_v_table);
  vk_scratch_free(&vk_pt_pairs);
  // The state pointed into the tables just freed, so it is reset with them; evaluate_basis must
  // run again before another row is built.
  vk_pt_state = VK_PT_BASIS_STATE_s{};
}

void vk_pt_cst_free_row_scratch() { vk_scratch_free(&vk_pt_row); }

// ---------------------------------------------------------------------------
// Terms and rows
// ---------------------------------------------------------------------------

void vk_pt_term_init(VK_PT_TERM_s* term, VK_PT_BASE_CST_c* owner, double weight) {
  // Keeps the result of vk_cube_weight, not the caller's number, so whatever reads the term's
  // weight later, get_weight_sum included, sees the converted value.
  term->weight = vk_cube_weight(weight);
  term->owner = owner;
}

double vk_pt_term_weight(const VK_PT_TERM_s* term, int type) {
  // Two owners are followed: the term's owner is the constraint, and that one's owner is the
  // surface with its weight_scale.
  return vk_term_order_weight(term->weight, type) * VK_PT_TERM_SCALE *
         term->owner->owner->weight_scale;
}

int vk_pt_term_row(const VK_PT_TERM_s*, int type, const VK_VEC2_s* uv_direction) {
  const int order = vk_term_row_order(type);
  const VK_PT_BASIS_STATE_s& s = vk_pt_state;
  // A negative order marks a type without a row. An order above the evaluated one would read table
  // rows that the last evaluate_basis did not fill.
  if (order < 0 || order > s.order) return VK_STATUS_NOT_APPLICABLE;
  const bool along_direction = type != VK_CST_POSITION && type != VK_CST_NORMAL;
  if (along_direction && uv_direction == nullptr) return VK_STATUS_NOT_APPLICABLE;
  // Sized for two doubles per pair whatever the type, so a normal row fits too: 16 pairs take 256
  // bytes.
  if (!vk_scratch_reserve(&vk_pt_row, 2 * vk_pt_pair_total(s.p_u, s.p_v) * sizeof(double)))
    return VK_STATUS_NO_MEMORY;

  auto* row = static_cast<double*>(vk_pt_row.data);
  int q = 0;
  for (int a = 0; a <= s.p_u; ++a) {
    for (int b = 0; b <= s.p_v; ++b, ++q) {
      if (type == VK_CST_POSITION) {
        row[q] = vk_pt_tensor_derivative(a, b, 0, 0);
      } else if (type == VK_CST_NORMAL) {
        // Both first derivatives are stored side by side, because a normal constrains the two
        // tangents at once.
        row[2 * q] = vk_pt_tensor_derivative(a, b, 1, 0);
        row[2 * q + 1] = vk_pt_tensor_derivative(a, b, 0, 1);
      } else {
        row[q] = vk_pt_directional_value(a, b, order, *uv_direction);
      }
    }
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------

int vk_pt_add_value_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& target, int n,
                         double* values, double* rhs, const int* row_starts, int type) {
  const VK_PT_BASIS_STATE_s& s = vk_pt_state;
  const VK_BAND_LAYOUT_s layout = vk_band_layout(s.p_u, s.p_v);
  // Adds the weighted normal equations of one row B: c * B^T * B to the matrix and c * B^T *
  // target to the right-hand side. The row must have been built for the same type just before,
  // since it is read from shared scratch.
  const double c = vk_pt_term_weight(term, type);
  const double* row = vk_pt_row_values();
  for (int q = 0; q < s.pair_count; ++q) {
    const int i_q = s.pairs[2 * q];
    const int j_q = s.pairs[2 * q + 1];
    const int k_q = i_q * s.n_v + j_q;
    const double weighted = c * row[q];
    // The right-hand side holds x, y and z blocks of n. With n_v = 10 and n = 100, pair (2,4) is
    // unknown 24 and adds to entries 24, 124 and 224. The matrix is the same for all three
    // coordinates, so it is stored once.
    rhs[k_q] += weighted * target.x;
    rhs[k_q + n] += weighted * target.y;
    rhs[k_q + 2 * n] += weighted * target.z;
    double* band_row = values + row_starts[k_q];
    // Starting at q fills only the upper triangle. The v offset may still be negative: from pair
    // (2,5) to (3,4) du is 1 and dv is -1.
    for (int r = q; r < s.pair_count; ++r) {
      const int du = s.pairs[2 * r] - i_q;
      const int dv = s.pairs[2 * r + 1] - j_q;
      band_row[layout.band_slot(du, dv)] += weighted * row[r];
    }
  }
  return VK_STATUS_OK;
}

// Coupled layout: x row k holds the x-x band, then the x-y and x-z blocks
// with absolute columns; y row n + k the y-y band and the y-z block with
// columns relative to n; z row 2n + k the z-z band relative to 2n.
int vk_pt_add_coupled_block(const VK_PT_TERM_s* term, int n, double* values,
                            const int* row_starts, int* columns, const double block[6],
                            int type) {
  const bool normal = type == VK_CST_NORMAL;
  const bool direction = vk_is_direction_bit(type);
  if ((!normal && !direction) || columns == nullptr) return VK_STATUS_NOT_APPLICABLE;
  const VK_PT_BASIS_STATE_s& s = vk_pt_state;
  const VK_BAND_LAYOUT_s layout = vk_band_layout(s.p_u, s.p_v);
  // A direction block arrives as -c * t * t^T; adding c on the diagonal makes it c * (I - t *
  // t^T), which penalises only the part of the derivative across t. For t = (1, 0, 0) and c = 2
  // the xx entry is -2E + 2E = 0 while yy and zz get 2E. A normal needs no such addition.
  const double identity = direction ? vk_pt_term_weight(term, type) : 0.0;
  const double b_xx = block[0], b_xy = block[1], b_xz = block[2];
  const double b_yy = block[3], b_yz = block[4], b_zz = block[5];
  const double* row = vk_pt_row_values();

  for (int q = 0; q < s.pair_count; ++q) {
    const int i_q = s.pairs[2 * q];
    const int j_q = s.pairs[2 * q + 1];
    const int k_q = i_q * s.n_v + j_q;
    for (int r = q; r < s.pair_count; ++r) {
      const int i_r = s.pairs[2 * r];
      const int j_r = s.pairs[2 * r + 1];
      const int k_r = i_r * s.n_v + j_r;
      // For a normal the products of the u and of the v derivatives are summed, so both tangents
      // are held by one block; a direction has a single row.
      const double E = normal ? row[2 * q] * row[2 * r] + row[2 * q + 1] * row[2 * r + 1]
                              : row[q] * row[r];
      // Happens where a basis function vanishes, as the last one of a span does at the span's
      // start. Nothing is added for such a pair.
      if (E == 0.0) continue;
      // Order xx, xy, xz, yy, yz, zz, the same as in block.
      const double entries[6] = {E * b_xx + identity * E, E * b_xy, E * b_xz,
                                 E * b_yy + identity * E, E * b_yz, E * b_zz + identity * E};
      vk_coupled_add_block(layout, n, values, row_starts, columns, k_q, k_r, i_r - i_q,
                           j_r - j_q, entries);
    }
  }
  return VK_STATUS_OK;
}

int vk_pt_position_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& target, int n,
                        double* values, double* rhs, const int* row_starts) {
  // The row goes into shared scratch that the assembly then reads, so a failure here must return
  // before a stale row is added.
  const int status = vk_pt_term_row(term, VK_CST_POSITION, nullptr);
  if (status != VK_STATUS_OK) return status;
  return vk_pt_add_value_rows(term, target, n, values, rhs, row_starts, VK_CST_POSITION);
}

int vk_pt_d1_value_rows(const VK_PT_TERM_s* term, const VK_VEC2_s& uv_direction,
                        const VK_VEC3_s& target, int n, double* values, double* rhs,
                        const int* row_starts) {
  const int status = vk_pt_term_row(term, VK_CST_D1, &uv_direction);
  if (status != VK_STATUS_OK) return status;
  return vk_pt_add_value_rows(term, target, n, values, rhs, row_starts, VK_CST_D1);
}

int vk_pt_normal_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& normal, int n,
                      double* values, const int* row_starts, int* columns) {
  const int status = vk_pt_term_row(term, VK_CST_NORMAL, nullptr);
  if (status != VK_STATUS_OK) return status;
  const double c = vk_pt_term_weight(term, VK_CST_NORMAL);
  const VK_VEC3_s& m = normal;
  // c * m * m^T penalises the tangents' component along the normal; for m = (0, 0, 1) only the zz
  // entry is c. The wanted value is zero, so there is no right-hand side, and m and -m give the
  // same block.
  const double block[6] = {c * m.x * m.x, c * m.x * m.y, c * m.x * m.z,
                           c * m.y * m.y, c * m.y * m.z, c * m.z * m.z};
  return vk_pt_add_coupled_block(term, n, values, row_starts, columns, block, VK_CST_NORMAL);
}

int vk_pt_direction_rows_of_type(const VK_PT_TERM_s* term, int type,
                                 const VK_VEC2_s& uv_direction, const VK_VEC3_s& direction,
                                 int n, double* values, const int* row_starts, int* columns) {
  if (!vk_is_direction_bit(type)) return VK_STATUS_NOT_APPLICABLE;
  const int status = vk_pt_term_row(term, type, &uv_direction);
  if (status != VK_STATUS_OK) return status;
  const double c = vk_pt_term_weight(term, type);
  const VK_VEC3_s& t = direction;
  // Completed by the identity term in vk_pt_add_coupled_block. The products are even in t, so a
  // derivative pointing along -t satisfies the term as well as one along t.
  const double block[6] = {-c * t.x * t.x, -c * t.x * t.y, -c * t.x * t.z,
                           -c * t.y * t.y, -c * t.y * t.z, -c * t.z * t.z};
  return vk_pt_add_coupled_block(term, n, values, row_starts, columns, block, type);
}

int vk_pt_direction_rows(const VK_PT_TERM_s* term, const VK_VEC2_s& uv_direction,
                         const VK_VEC3_s& direction, int n, double* values,
                         const int* row_starts, int* columns) {
  return vk_pt_direction_rows_of_type(term, VK_CST_D1_DIRECTION, uv_direction, direction, n,
                                      values, row_starts, columns);
}

// ---------------------------------------------------------------------------
// VK_PT_CST_c
// ---------------------------------------------------------------------------

VK_PT_CST_c::VK_PT_CST_c(VK_CST_OWNER_c* cst_owner, const VK_PT_CST_DATA_s* data)
    : VK_PT_BASE_CST_c(VK_KIND_PT_CST, cst_owner, data->flags), u(data->u), v(data->v) {
  for (const VK_PT_TERM_BINDING_s& binding : VK_PT_TERM_BINDINGS) {
    const VK_CST_TERM_s* record = data->*binding.field;
    // A flagged term without a record is treated as absent: has_term stays false and the term
    // takes no part in assembly.
    if ((data->flags & binding.bit) == 0 || record == nullptr) continue;
    VK_PT_CST_TERM_s& term = terms[binding.index];
    // The term keeps a pointer to this constraint, so a bytewise or member-wise copy of the
    // constraint would hold terms that still refer to the original.
    vk_pt_term_init(&term.term, this, record->weight);
    term.uv_direction = {record->uv_direction[0], record->uv_direction[1]};
    term.enabled = record->enabled;
    term.target = {record->target[0], record->target[1], record->target[2]};
    has_term[binding.index] = true;
  }
}

const VK_VEC3_s* VK_PT_CST_c::position_target() const {
  // Points into the constraint and is valid only while it lives; null without a position term.
  return has_term[VK_PT_TERM_POSITION] ? &terms[VK_PT_TERM_POSITION].target : nullptr;
}

double VK_PT_CST_c::get_weight_sum(double* largest) const {
  // Only the position term counts, so the sum and the largest weight are the same number, 0 when
  // there is no position. largest may be null.
  const double weight =
      has_term[VK_PT_TERM_POSITION] ? terms[VK_PT_TERM_POSITION].term.weight : 0.0;
  if (largest != nullptr) *largest = weight;
  return weight;
}

void VK_PT_CST_c::scale_parameters(double s_u, double s_v) {
  // The owner's knots need the same scaling: with s_u = 4, u = 0.5 becomes 2, which evaluate_basis
  // looks up in the knots as they then stand.
  u *= s_u;
  v *= s_v;
}

int VK_PT_CST_c::extend_xyz_box(VK_BOX3_s* box) {
  // Derivative, normal and direction targets are vectors, not places in space, so they must not
  // widen the box.
  if (has_term[VK_PT_TERM_POSITION]) vk_box3_add_point(box, terms[VK_PT_TERM_POSITION].target);
  return VK_STATUS_OK;
}

int VK_PT_CST_c::assemble(bool coupling_pass, int n, double* values, double* rhs,
                          int* row_starts, int* columns) {
  const bool has_derivative_values =
      has_term[VK_PT_TERM_D1] || has_term[VK_PT_TERM_D2] || has_term[VK_PT_TERM_D3];
  const bool has_value_terms = has_term[VK_PT_TERM_POSITION] || has_derivative_values;
  const bool has_coupling_terms = has_term[VK_PT_TERM_NORMAL] ||
                                  has_term[VK_PT_TERM_D1_DIRECTION] ||
                                  has_term[VK_PT_TERM_D2_DIRECTION] ||
                                  has_term[VK_PT_TERM_D3_DIRECTION];
  // A pass without terms of its kind succeeds before any scratch is touched, so callers may run
  // both passes on every constraint.
  if (coupling_pass ? !has_coupling_terms : !has_value_terms) return VK_STATUS_OK;

  int status = reserve_basis_scratch();
  if (status == VK_STATUS_OK)
    status = evaluate_basis(u, v, !coupling_pass && !has_derivative_values);
  if (status != VK_STATUS_OK) return status;

  if (!coupling_pass) {
    if (has_term[VK_PT_TERM_POSITION]) {
      const VK_PT_CST_TERM_s& position = terms[VK_PT_TERM_POSITION];
      status = vk_pt_position_rows(&position.term, position.target, n, values, rhs, row_starts);
    }
    for (const VK_PT_TERM_INDEX index : VK_PT_VALUE_DERIVATIVES) {
      // The first error stops the remaining terms and is returned, but what earlier terms added to
      // values and rhs stays there; after a failure the system is only partly assembled.
      if (status != VK_STATUS_OK || !has_term[index]) continue;
      const VK_PT_CST_TERM_s& term = terms[index];
      const int type = VK_PT_TERM_BINDINGS[index].bit;
      status = vk_pt_term_row(&term.term, type, &term.uv_direction);
      if (status == VK_STATUS_OK)
        status = vk_pt_add_value_rows(&term.term, term.target, n, values, rhs, row_starts, type);
    }
    return status;
  }

  // The coupled pass leaves rhs alone: normals and directions ask for a component to vanish. Its
  // terms need derivatives, so the basis above was evaluated at the constraint's full order.
  if (has_term[VK_PT_TERM_NORMAL]) {
    const VK_PT_CST_TERM_s& normal = terms[VK_PT_TERM_NORMAL];
    status = vk_pt_normal_rows(&normal.term, normal.target, n, values, row_starts, columns);
  }
  for (const VK_PT_TERM_INDEX index : VK_PT_DIRECTIONS) {
    if (status != VK_STATUS_OK || !has_term[index]) continue;
    const VK_PT_CST_TERM_s& term = terms[index];
    status = vk_pt_direction_rows_of_type(&term.term, VK_PT_TERM_BINDINGS[index].bit,
                                          term.uv_direction, term.target, n, values, row_starts,
                                          columns);
  }
  return status;
}
