// Band allocation, constraint assembly, in-place compression and the kit
// call of the two surface solvers.  The band gives every row a fixed slot
// per neighbour, so one linear pass turns it into compressed sparse rows.
#include "solver/sparse_solver.h"

#include <cstring>
#include <limits>
#include <utility>

#include "pelkor/pelkor_kernel.h"

// A band is the upper half of a block with the diagonal counted once, so band = (block + 1) / 2.
// With p_u = p_v = 3, band is 3 + 3 * 7 + 1 = 25 and block is 7 * 7 = 49; the last band slot is
// band_slot(3, 3) = 24.
VK_BAND_LAYOUT_s vk_band_layout(int p_u, int p_v) {
  VK_BAND_LAYOUT_s layout;
  layout.p_u = p_u;
  layout.p_v = p_v;
  layout.band = p_v + p_u * (2 * p_v + 1) + 1;
  layout.block = (2 * p_u + 1) * (2 * p_v + 1);
  return layout;
}

// ---------------------------------------------------------------------------
// VK_SOLVER_c
// ---------------------------------------------------------------------------

VK_SOLVER_c::VK_SOLVER_c(VK_SOLVER_SOURCE_c* solver_source) : source(solver_source) {
  // A virtual call made during construction does not reach a derived override, so the mixed
  // solver's constructor takes its own layout again.
  VK_SOLVER_c::take_layout();
}

void VK_SOLVER_c::take_layout() {
  gram_order = 2;
  const VK_KNOT_VECTOR_s& u = source->u_knots();
  const VK_KNOT_VECTOR_s& v = source->v_knots();
  n = u.count * v.count;
  unknowns = n;
  N = n;
  leading_dimension = n;
  layout = vk_band_layout(u.degree, v.degree);
}

int VK_SOLVER_c::assemble_constraints(bool coupling_pass) {
  // The uncoupled solve (n unknowns) passes no column array: every slot its
  // constraints add into already carries its column from the energy.
  int* column_array = unknowns == n ? nullptr : columns.get();
  const int count = source->constraint_count();
  for (int index = 0; index < count; ++index) {
    const int status = source->assemble_constraint(index, coupling_pass, n, values.get(),
                                                   rhs.get(), row_starts.get(), column_array);
    // The status is tested before the next constraint is touched, so after a failure the arrays
    // are partly assembled and need a fresh allocate_band.
    if (status != VK_STATUS_OK) {
      source->invalidate_constraint(index);
      return status;
    }
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// VK_SOLVER_SPARSE_c
// ---------------------------------------------------------------------------

VK_SOLVER_SPARSE_c::VK_SOLVER_SPARSE_c(VK_SOLVER_SOURCE_c* solver_source)
    : VK_SOLVER_c(solver_source) {}

VK_SOLVER_SPARSE_c::~VK_SOLVER_SPARSE_c() { vk_kit_sparse_release(&handle); }

// The limit leaves room for the closing row start, kept + 1: 2147483646 slots, all kept, give
// 2147483647, which still fits an int.
int VK_SOLVER_SPARSE_c::allocate_arrays(std::int64_t slot_total, std::int64_t rhs_total) {
  // Row starts and columns are the kit's 32-bit indices.
  if (slot_total >= std::numeric_limits<int>::max()) return VK_STATUS_NO_MEMORY;
  slots = slot_total;
  // Zeroed columns matter as much as zeroed values: compression takes column 0 as unwritten, so a
  // stale column from an earlier solve would become a matrix entry.
  const bool room = vk_reuse_zeroed(&values, &capacity_.values, slot_total) &&
                    vk_reuse_zeroed(&columns, &capacity_.columns, slot_total) &&
                    vk_reuse_zeroed(&row_starts, &capacity_.row_starts, static_cast<std::int64_t>(N) + 1) &&
                    vk_reuse_zeroed(&rhs, &capacity_.rhs, rhs_total) &&
                    vk_reuse_zeroed(&solution_buffer, &capacity_.solution, rhs_total);
  return room ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

int VK_SOLVER_SPARSE_c::allocate_band() {
  const std::int64_t band = layout.band;
  // band is 64-bit here so that n * band cannot wrap before allocate_arrays tests it.
  const int status = allocate_arrays(n * band, 3 * static_cast<std::int64_t>(N));
  if (status != VK_STATUS_OK) return status;
  for (int k = 0; k < n; ++k) row_starts[k] = static_cast<int>(k * band);
  return VK_STATUS_OK;
}

// Moves the row's kept slots down to *kept, which must not exceed first, or unread slots would be
// overwritten. The caller passes first by value because row_starts[row] is replaced here by its
// 1-based compressed start.
void VK_SOLVER_SPARSE_c::compress_row(int row, std::int64_t first, int length,
                                      int column_offset, std::int64_t* kept) {
  int* column = columns.get();
  double* value = values.get();
  row_starts[row] = static_cast<int>(*kept + 1);
  // The diagonal is always kept and always named, written or not: a
  // diagonal nobody wrote reaches the factorisation as an explicit zero.
  const int diagonal = row % n + 1;
  // With n = 100, z row 205 has diagonal 205 % 100 + 1 = 6, and the offset 200 makes it column
  // 206.
  column[*kept] = diagonal + column_offset;
  value[*kept] = value[first];
  ++*kept;
  for (int slot = 1; slot < length; ++slot) {
    const std::int64_t from = first + slot;
    // The test is on the column, not the value: a written entry that happens to be 0.0 stays, so
    // the pattern does not change with the values and the kit can keep its analysis. It must
    // precede the offset, which would hide the zero mark.
    if (column[from] == 0) continue;
    column[*kept] = column[from] + column_offset;
    value[*kept] = value[from];
    ++*kept;
  }
}

// Works once per assembly: afterwards the row starts are 1-based and no longer locate band slots.
void VK_SOLVER_SPARSE_c::compress() {
  std::int64_t kept = 0;
  for (int k = 0; k < n; ++k) compress_row(k, row_starts[k], layout.band, 0, &kept);
  row_starts[N] = static_cast<int>(kept + 1);
}

std::int64_t VK_SOLVER_SPARSE_c::nonzero_count() const {
  return row_starts ? row_starts[N] - 1 : 0;
}

// Counts the slots last requested, not larger capacities kept from earlier solves, and leaves out
// the kit's memory. The factor 2 covers the right-hand sides and the equally long solution buffer.
std::int64_t VK_SOLVER_SPARSE_c::array_bytes() const {
  const std::int64_t rhs_count = nrhs * static_cast<std::int64_t>(N);
  return slots * static_cast<std::int64_t>(sizeof(double) + sizeof(int)) +
         (static_cast<std::int64_t>(N) + 1) * static_cast<std::int64_t>(sizeof(int)) +
         2 * rhs_count * static_cast<std::int64_t>(sizeof(double));
}

int vk_status_of_kit_result(int result) {
  if (result == VK_KIT_OK) return VK_STATUS_OK;
  return result == VK_KIT_ERROR_MEMORY ? VK_STATUS_NO_MEMORY : VK_STATUS_SOLVE_FAILED;
}

// Energy comes first because it assigns its slots and names their columns; constraints assembled
// earlier would be overwritten.
int VK_SOLVER_SPARSE_c::prepare() {
  int status = allocate_band();
  if (status == VK_STATUS_OK) status = assemble_energy(true);
  if (status == VK_STATUS_OK) status = assemble_constraints(false);
  if (status == VK_STATUS_OK) compress();
  return status;
}

int VK_SOLVER_SPARSE_c::factor_and_solve() {
  VK_KIT_CSR_s matrix;
  matrix.n = N;
  matrix.row_starts = row_starts.get();
  matrix.columns = columns.get();
  matrix.values = values.get();
  const int result = vk_kit_sparse_factor_solve(&handle, matrix_type, matrix, nrhs, rhs.get(),
                                                solution_buffer.get());
  if (result != VK_KIT_OK) return vk_status_of_kit_result(result);
  std::swap(rhs, solution_buffer);
  // The capacities travel with their buffers, so that the next allocation judges each array by its
  // own room.
  std::swap(capacity_.rhs, capacity_.solution);
  return VK_STATUS_OK;
}

int VK_SOLVER_SPARSE_c::run() {
  const int status = prepare();
  return status != VK_STATUS_OK ? status : factor_and_solve();
}

// ---------------------------------------------------------------------------
// VK_SOLVER_SPARSE_MIX_c
// ---------------------------------------------------------------------------

VK_SOLVER_SPARSE_MIX_c::VK_SOLVER_SPARSE_MIX_c(VK_SOLVER_SOURCE_c* solver_source)
    : VK_SOLVER_SPARSE_c(solver_source) {
  VK_SOLVER_SPARSE_MIX_c::take_layout();
}

// The base call must come first, as it sets n and resets N to n. The single right-hand side holds
// x, y and z one after another, n values each.
void VK_SOLVER_SPARSE_MIX_c::take_layout() {
  VK_SOLVER_c::take_layout();
  unknowns = 3 * n;
  N = 3 * n;
  leading_dimension = N;
  nrhs = 1;
}

// With degrees 3 and 3, x, y and z rows take 123, 74 and 25 slots. For n = 100 the y rows start at
// 12300, the z rows at 19700, and the total is 22200.
int VK_SOLVER_SPARSE_MIX_c::allocate_band() {
  const std::int64_t band = layout.band;
  const std::int64_t block = layout.block;
  const int status = allocate_arrays(n * (3 * band + 3 * block), N);
  if (status != VK_STATUS_OK) return status;
  const std::int64_t x_row = band + 2 * block;
  const std::int64_t y_row = band + block;
  const std::int64_t y_first = n * x_row;
  const std::int64_t z_first = y_first + n * y_row;
  for (int k = 0; k < n; ++k) {
    row_starts[k] = static_cast<int>(k * x_row);
    row_starts[n + k] = static_cast<int>(y_first + k * y_row);
    row_starts[2 * n + k] = static_cast<int>(z_first + k * band);
  }
  return VK_STATUS_OK;
}

// Overwrites the whole y-y and z-z bands, so anything added there earlier is lost. The copied
// columns stay in 1 .. n; compression shifts them.
void VK_SOLVER_SPARSE_MIX_c::copy_x_band() {
  const std::size_t band = static_cast<std::size_t>(layout.band);
  for (int k = 0; k < n; ++k) {
    const int x = row_starts[k];
    for (const int row : {n + k, 2 * n + k}) {
      std::memcpy(values.get() + row_starts[row], values.get() + x, band * sizeof(double));
      std::memcpy(columns.get() + row_starts[row], columns.get() + x, band * sizeof(int));
    }
  }
}

void VK_SOLVER_SPARSE_MIX_c::compress() {
  const int band = layout.band;
  const int block = layout.block;
  std::int64_t kept = 0;
  // Each row start is read before the row is compressed over it: the kept
  // slots never overtake the slots still to be read.
  for (int k = 0; k < n; ++k) compress_row(k, row_starts[k], band + 2 * block, 0, &kept);
  // The offset applies to the y-z block too, so its columns are stored less n: for n = 100, column
  // 205 is held as 105.
  for (int k = 0; k < n; ++k) compress_row(n + k, row_starts[n + k], band + block, n, &kept);
  for (int k = 0; k < n; ++k) compress_row(2 * n + k, row_starts[2 * n + k], band, 2 * n, &kept);
  row_starts[N] = static_cast<int>(kept + 1);
}

int VK_SOLVER_SPARSE_MIX_c::prepare() {
  int status = allocate_band();
  if (status == VK_STATUS_OK) status = assemble_energy(true);
  if (status == VK_STATUS_OK) status = assemble_constraints(false);
  if (status == VK_STATUS_OK) {
    copy_x_band();
    // The coupling pass must follow the copy, which would erase its y-y and z-z terms, and precede
    // compression, while the row starts still locate slots.
    status = assemble_constraints(true);
  }
  if (status == VK_STATUS_OK) compress();
  return status;
}
