// The surface solvers: the fairness energy plus every constraint's rows in a
// fixed-width band (so assembly writes without searching), compressed in
// place into sparse rows and handed to the kit's sparse solver.
#ifndef PELKOR_SPARSE_SOLVER_H
#define PELKOR_SPARSE_SOLVER_H

#include <cstdint>
#include <memory>

#include "base/aligned_storage.h"
#include "bspline/knot_gram.h"
#include "kit/linear_algebra_kit.h"
#include "solver/solver_source.h"

// ---------------------------------------------------------------------------
// Band layout
// ---------------------------------------------------------------------------
//
// Unknown k = i n_v + j is control point (i, j), i the u index.  A band row
// holds the upper triangle of one row of the matrix: the entry of column
// k' = (i + du) n_v + (j + dv) lies at slot du (2 p_v + 1) + dv, for du = 0
// with 0 <= dv <= p_v and for 1 <= du <= p_u with -p_v <= dv <= p_v.  A full
// block (the coupling of two coordinates) holds every (du, dv) with
// |du| <= p_u, |dv| <= p_v at slot (du + p_u)(2 p_v + 1) + (dv + p_v).
// Every slot has a value and a 1-based column index; column 0 marks a slot
// nobody wrote.  Slot order is column order, so compressed rows come out
// ascending without sorting.
struct VK_BAND_LAYOUT_s {
  int p_u = 0;
  int p_v = 0;
  int band = 0;   // B = p_v + p_u (2 p_v + 1) + 1 slots of a band row
  int block = 0;  // F = (2 p_u + 1)(2 p_v + 1) slots of a full block

  int band_slot(int du, int dv) const { return du * (2 * p_v + 1) + dv; }
  int block_slot(int du, int dv) const { return (du + p_u) * (2 * p_v + 1) + (dv + p_v); }

  // Where the coupling blocks start within a row of the mixed solver: the
  // x-y and x-z blocks follow the x-x band of an x row, the y-z block the
  // y-y band of a y row.
  int x_y_block_offset() const { return band; }
  int x_z_block_offset() const { return band + block; }
  int y_z_block_offset() const { return band; }
};

VK_BAND_LAYOUT_s vk_band_layout(int p_u, int p_v);

// ---------------------------------------------------------------------------
// Solvers
// ---------------------------------------------------------------------------

// The status of a kit result: an exhausted memory stays a memory failure,
// every other error means the system has no usable solution.
int vk_status_of_kit_result(int result);

// What every solver owns: the matrix values and the right-hand sides.
class VCS_SOLVER_BASE_c {
 public:
  VCS_SOLVER_BASE_c() = default;
  VCS_SOLVER_BASE_c(const VCS_SOLVER_BASE_c&) = delete;
  VCS_SOLVER_BASE_c& operator=(const VCS_SOLVER_BASE_c&) = delete;
  virtual ~VCS_SOLVER_BASE_c() = default;

  VK_ALIGNED_ARRAY_t<double> values;  // matrix values, in the solver's layout
  VK_ALIGNED_ARRAY_t<double> rhs;     // right-hand sides; the solution after a solve
};

// A solver of one variational surface: reads the model through its source
// (borrowed; it must outlive the solver), assembles energy, forces and
// constraints, and solves for the control-point coordinates.
class VK_SOLVER_c : public VCS_SOLVER_BASE_c {
 public:
  ~VK_SOLVER_c() override = default;

  // Offset between the x, y and z parts of the solution.
  virtual int solution_stride() const = 0;

  // The solution after a successful run: x, y and z at solution_stride().
  const double* solution() const { return rhs.get(); }

  // Relaxes the weights for the source's model and stage and sets the Gram
  // order (2 or 3) the energy needs.
  void relax_energy_weights(VK_ENERGY_TERMS_s* weights);

  // Writes the source's energy (its weights, relaxed) into the band rows
  // 0 .. n-1 of the allocated matrix and the forces' loads into the
  // right-hand side.  Only the band layout exists: sparse = false answers
  // VK_STATUS_NOT_APPLICABLE.  0, VK_STATUS_NO_MEMORY, or the first error of
  // the constraints' target box or of a force, unchanged.
  int assemble_energy(bool sparse);

  // The same with the energy terms given instead of taken from the source
  // (the relaxation skipped): the Gram order is gram_order as it stands.
  // Entries are assigned, not added, so this runs on a freshly zeroed band.
  int assemble_energy_terms(const VK_ENERGY_TERMS_s& terms);

  // Every constraint of the source in list order with this pass; the first
  // failing one is invalidated and its status returned unchanged.
  int assemble_constraints(bool coupling_pass);

  // Sizes and layout from the source's net as it is now, as a new solver
  // would take them: a solver kept for the next solve of the same surface
  // calls this first and keeps its arrays.
  virtual void take_layout();

  int unknowns = 0;    // n for the sparse solver, 3n for the mixed one
  VK_SOLVER_SOURCE_c* source = nullptr;
  int gram_order = 2;  // until the relaxation sets it
  int N = 0;           // system size
  int leading_dimension = 0;  // of the right-hand sides: N
  VK_BAND_LAYOUT_s layout;
  int n = 0;           // control points n_u n_v: unknowns per coordinate

  // Row starts during assembly: the 0-based first slot of each row; after
  // compression the 1-based compressed row starts (N + 1 of them).
  VK_ALIGNED_ARRAY_t<int> row_starts;
  // 1-based column of every slot (0 = unwritten); compressed in place.
  VK_ALIGNED_ARRAY_t<int> columns;

 protected:
  explicit VK_SOLVER_c(VK_SOLVER_SOURCE_c* solver_source);
  // Band rows 0 .. n-1 (the x rows in the mixed layout).
  void write_energy(const VK_KNOT_GRAM_s& u_gram, const VK_KNOT_GRAM_s& v_gram,
                    const VK_ENERGY_TERMS_s& terms);
  int add_force_loads(VK_KNOT_GRAM_s* u_gram, VK_KNOT_GRAM_s* v_gram);
};

// One n x n system for the three coordinates at once (three right-hand
// sides, column-major at stride N).
class VK_SOLVER_SPARSE_c : public VK_SOLVER_c {
 public:
  explicit VK_SOLVER_SPARSE_c(VK_SOLVER_SOURCE_c* solver_source);
  // Releases the kit's factor.
  ~VK_SOLVER_SPARSE_c() override;

  int solution_stride() const override { return N; }

  // prepare then factor_and_solve: 0, VK_STATUS_NO_MEMORY, an energy,
  // force or constraint error unchanged, or VK_STATUS_SOLVE_FAILED.
  int run();
  // Allocation, energy with forces, constraints and compression.
  virtual int prepare();
  // The kit's positive-definite factorisation and solve of the compressed
  // matrix; on success the right-hand-side and solution buffers swap, so
  // rhs holds the solution.  0 or VK_STATUS_SOLVE_FAILED.
  int factor_and_solve();

  // Zeroed band, right-hand sides and solution buffer, and the row starts
  // of the layout.  0 or VK_STATUS_NO_MEMORY.
  virtual int allocate_band();
  // In place, rows in order: slot 0 is kept as the row's own diagonal
  // (an unwritten one becomes an explicit zero the factorisation rejects),
  // every other slot only when its column is nonzero.
  virtual void compress();

  // Slots of the band (sparse: n B; mixed: n (3B + 3F)).
  std::int64_t slot_count() const { return slots; }
  // Entries of the compressed matrix (after compress).
  std::int64_t nonzero_count() const;
  // Bytes of the solver's own arrays.
  std::int64_t array_bytes() const;

  VK_KIT_SPARSE_s handle;                 // the kit's analysis and factor
  VK_ALIGNED_ARRAY_t<double> solution_buffer;
  int matrix_type = VK_KIT_SYMMETRIC_POSITIVE_DEFINITE;
  int nrhs = 3;

 protected:
  // The arrays for this many slots and right-hand-side values.
  int allocate_arrays(std::int64_t slot_total, std::int64_t rhs_total);
  // Compresses one row whose slots start at first; column_offset is added to
  // every kept column (n for y rows, 2n for z rows of the mixed layout).
  void compress_row(int row, std::int64_t first, int length, int column_offset,
                    std::int64_t* kept);

  std::int64_t slots = 0;

 private:
  // Elements each array has room for: the arrays only grow, so the next
  // solve of a net no larger allocates nothing.
  struct CAPACITY_s {
    std::int64_t values = 0;
    std::int64_t columns = 0;
    std::int64_t row_starts = 0;
    std::int64_t rhs = 0;
    std::int64_t solution = 0;  // swaps with rhs after each solve
  } capacity_;
};

// One 3n x 3n system for x, y and z together, for constraints that tie the
// coordinates (normals, directions).  Rows: x rows k (x-x band, x-y block,
// x-z block), y rows n + k (y-y band, y-z block), z rows 2n + k (z-z band).
// Columns of y rows are written relative to n, of z rows relative to 2n.
class VK_SOLVER_SPARSE_MIX_c : public VK_SOLVER_SPARSE_c {
 public:
  explicit VK_SOLVER_SPARSE_MIX_c(VK_SOLVER_SOURCE_c* solver_source);

  int solution_stride() const override { return n; }

  // Allocation, energy into the x bands with forces, constraints pass 0,
  // the copy of the x bands, constraints pass 1, compression.
  void take_layout() override;
  int prepare() override;
  int allocate_band() override;
  void compress() override;
  // The x-x band of every control point (values and columns) becomes its
  // y-y and z-z band: the terms that act alike on the three coordinates.
  void copy_x_band();
};

#endif
