// CHOLMOD (supernodal Cholesky, AMD ordering) for the sparse symmetric
// systems, LAPACK's band Cholesky for the small positive-definite ones, and
// LAPACK for the dense ones.  BLAS runs on one thread: the kernel's answers
// must not depend on the machine's core count.
#include "kit/linear_algebra_kit.h"

#include <cholmod.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "base/allocation_seam.h"

extern "C" {
// Fortran LAPACK; the trailing lengths are the hidden character lengths.
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t, std::size_t, std::size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t);
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab,
             int* info, std::size_t);
void dpbtrs_(const char* uplo, const int* n, const int* kd, const int* nrhs, const double* ab,
             const int* ldab, double* b, const int* ldb, int* info, std::size_t);
}

namespace {

struct VK_KIT_SPARSE_STATE_s {
  cholmod_common common;
  cholmod_factor* factor = nullptr;
  cholmod_dense* x = nullptr;  // solve2's reusable solution and workspaces
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  // The pattern last handed to CHOLMOD, 0-based; the factor's symbolic
  // analysis belongs to it while analysed_type names its matrix type.
  std::vector<int> row_starts;
  std::vector<int> columns;
  int analysed_type = 0;
};

// The band Cholesky's factor in LAPACK's lower storage.  Nothing reads a
// factor after its solve, so one grow-only buffer serves every handle: a
// surface's solver (and its handle) is made anew for each solve.
std::vector<double> vk_band_factor;

// The symmetric eigensolver's workspaces, grow-only like the factor: every
// fill of a self-parameterising surface fits a plane.
struct VK_EIGEN_WORK_s {
  std::vector<int> support;
  std::vector<double> work;
  std::vector<int> iwork;
};
VK_EIGEN_WORK_s vk_eigen_work;

// Working arrays of the band order, grow-only like the factor.  Each row's
// neighbours are a bit set over a window of the rows: every neighbour lies
// within the bandwidth kd of the row, so a window of 2 kd rows and a word
// either side holds them, and the search takes a row's unordered
// neighbours a word at a time.
struct VK_BAND_ORDER_s {
  std::vector<int> degree;               // neighbours of each row
  std::vector<std::uint64_t> adjacent;   // each row's window, `words` words
  std::vector<std::uint64_t> gathered;   // a word of rows' bits per row, while building
  std::vector<std::uint64_t> ordered;    // a bit per row that has a place
  std::vector<int> order;       // new index -> row
  std::vector<int> position;    // row -> new index
  std::vector<double> permuted;  // right-hand sides in the new order
  int kd = 0;
  int words = 0;      // per window
  int last_word = 0;  // the last word a window may start at

  // The first word of the row's window; the last rows' windows end at the
  // last word, so that reading `ordered` beside a window stays inside it.
  int window_of(int row) const { return std::min(std::max(row - kd, 0) >> 6, last_word); }
  const std::uint64_t* window(int row) const {
    return adjacent.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(words);
  }
  // The row's window indexed by a word's number across all the rows: only
  // words window_of(row) to window_of(row) + words - 1 are the row's.
  std::uint64_t* words_of(int row) {
    return adjacent.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(words) -
           window_of(row);
  }
  void place(int row, int index) {
    position[row] = index;
    ordered[row >> 6] |= std::uint64_t{1} << (row & 63);
  }
  void unplace(int row) {
    position[row] = -1;
    ordered[row >> 6] &= ~(std::uint64_t{1} << (row & 63));
  }
};
VK_BAND_ORDER_s vk_band_order;

// Band orders of recent patterns, so that a pattern met again (the same
// net in the next fill of a drag) is not searched again.  Exact keys.
struct VK_BAND_ORDER_ENTRY_s {
  std::vector<int> row_starts;  // the pattern
  std::vector<int> columns;
  std::vector<int> position;    // row -> new index; empty when no order pays
  int kd = 0;                   // bandwidth in the order, or in the matrix's own
  std::uint64_t used = 0;
};
constexpr int VK_BAND_ORDER_CACHE = 8;
VK_BAND_ORDER_ENTRY_s vk_band_orders[VK_BAND_ORDER_CACHE];
std::uint64_t vk_band_order_clock = 0;

VK_KIT_STATISTICS_s vk_statistics;
unsigned vk_injected_failures = 0;

bool vk_take_injected_failure(unsigned phase) {
  if ((vk_injected_failures & phase) == 0) return false;
  vk_injected_failures &= ~phase;
  return true;
}

// OpenBLAS starts a thread per core unless told otherwise; found at run time
// so that any BLAS may stand behind LAPACK.  The host may raise the count
// again between our calls, and threaded kernels sum in another order, so the
// count is checked before every call into the kit.
// CHOLMOD's own OpenMP loops would otherwise leave worker threads spinning
// between solves, taking cores from the host; with no active parallel level
// every region runs on the calling thread.
void vk_pin_blas_to_one_thread() {
  using set_int_fn = void (*)(int);
  using get_int_fn = int (*)();
  static bool looked_up = false;
  static set_int_fn set_threads = nullptr;
  static get_int_fn get_threads = nullptr;
  if (!looked_up) {
    looked_up = true;
    set_threads = reinterpret_cast<set_int_fn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    get_threads = reinterpret_cast<get_int_fn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (auto set_levels =
            reinterpret_cast<set_int_fn>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
      set_levels(0);
    if (set_threads != nullptr) set_threads(1);
    return;
  }
  if (set_threads != nullptr && (get_threads == nullptr || get_threads() != 1)) set_threads(1);
}

int vk_result_of(const cholmod_common& common) {
  switch (common.status) {
    case CHOLMOD_OK: return VK_KIT_OK;
    case CHOLMOD_OUT_OF_MEMORY: return VK_KIT_ERROR_MEMORY;
    case CHOLMOD_NOT_POSDEF: return VK_KIT_ERROR_FACTORISATION;
    case CHOLMOD_INVALID: return VK_KIT_ERROR_INPUT;
    default: return common.status < 0 ? VK_KIT_ERROR_INTERNAL : VK_KIT_OK;
  }
}

VK_KIT_SPARSE_STATE_s* vk_state_of(VK_KIT_SPARSE_s* handle) {
  if (handle->state != nullptr) return static_cast<VK_KIT_SPARSE_STATE_s*>(handle->state);
  auto* state = new (std::nothrow) VK_KIT_SPARSE_STATE_s;
  if (state == nullptr) return nullptr;
  cholmod_start(&state->common);
  state->common.print = 0;
  state->common.nmethods = 1;
  state->common.method[0].ordering = CHOLMOD_AMD;
  state->common.postorder = 1;
  state->common.quick_return_if_not_posdef = 1;
  handle->state = state;
  return state;
}

void vk_free_factor(VK_KIT_SPARSE_STATE_s* state) {
  cholmod_free_factor(&state->factor, &state->common);
}

// The upper triangle in compressed rows is the lower triangle in compressed
// columns: CHOLMOD reads it as stype -1 without a transpose.  The copy to
// 0-based indices also tells whether the pattern is the analysed one, so a
// re-solve on the same net keeps its ordering and symbolic factor.
int vk_make_cholmod_matrix(VK_KIT_SPARSE_STATE_s* state, int matrix_type,
                           const VK_KIT_CSR_s& matrix, cholmod_sparse* a) {
  const int n = matrix.n;
  const int nnz = matrix.row_starts[n] - 1;
  bool same = state->factor != nullptr && state->analysed_type == matrix_type &&
              state->row_starts.size() == static_cast<std::size_t>(n) + 1 &&
              state->columns.size() == static_cast<std::size_t>(nnz);
  try {
    state->row_starts.resize(static_cast<std::size_t>(n) + 1);
    state->columns.resize(static_cast<std::size_t>(nnz));
  } catch (const std::bad_alloc&) {
    state->analysed_type = 0;
    return VK_KIT_ERROR_MEMORY;
  }
  for (int r = 0; r <= n; ++r) {
    const int start = matrix.row_starts[r] - 1;
    same = same && state->row_starts[r] == start;
    state->row_starts[r] = start;
  }
  for (int k = 0; k < nnz; ++k) {
    const int column = matrix.columns[k] - 1;
    same = same && state->columns[k] == column;
    state->columns[k] = column;
  }
  if (!same) state->analysed_type = 0;
  *a = cholmod_sparse{};
  a->nrow = a->ncol = static_cast<std::size_t>(n);
  a->nzmax = static_cast<std::size_t>(nnz);
  a->p = state->row_starts.data();
  a->i = state->columns.data();
  a->x = const_cast<double*>(matrix.values);
  a->stype = -1;
  a->itype = CHOLMOD_INT;
  a->xtype = CHOLMOD_REAL;
  a->dtype = CHOLMOD_DOUBLE;
  a->sorted = 1;
  a->packed = 1;
  return VK_KIT_OK;
}

void vk_configure(VK_KIT_SPARSE_STATE_s* state, int matrix_type) {
  // Indefinite matrices need LDL', which CHOLMOD only offers simplicially.
  const bool definite = matrix_type == VK_KIT_SYMMETRIC_POSITIVE_DEFINITE;
  state->common.supernodal = definite ? CHOLMOD_SUPERNODAL : CHOLMOD_SIMPLICIAL;
  state->common.final_ll = definite ? 1 : 0;
}

// The seams are consulted on every call, the analysis itself only runs
// when the pattern or the matrix type changed since the last one.
int vk_analyse(VK_KIT_SPARSE_STATE_s* state, int matrix_type, cholmod_sparse* a) {
  if (vk_take_injected_failure(VK_KIT_FAIL_ANALYSIS)) return VK_KIT_ERROR_INJECTED;
  if (vk_allocation_should_fail(VK_ALLOCATIONS_KIT, 0)) return VK_KIT_ERROR_MEMORY;
  if (state->analysed_type == matrix_type) return VK_KIT_OK;
  vk_free_factor(state);
  vk_configure(state, matrix_type);
  state->factor = cholmod_analyze(a, &state->common);
  ++vk_statistics.analyses;
  if (state->factor == nullptr) {
    const int result = vk_result_of(state->common);
    return result != VK_KIT_OK ? result : VK_KIT_ERROR_INTERNAL;
  }
  const int result = vk_result_of(state->common);
  if (result == VK_KIT_OK) state->analysed_type = matrix_type;
  return result;
}

void vk_note_peak(std::int64_t bytes) {
  if (bytes > vk_statistics.peak_bytes) vk_statistics.peak_bytes = bytes;
}

void vk_note_peak(const cholmod_common& common) {
  vk_note_peak(static_cast<std::int64_t>(common.memory_usage));
}

// The solve's answer, refused when it is not finite: a factor of a nearly
// singular matrix can pass and still give no usable solution.
int vk_take_finite_solution(const double* x, std::size_t count, double* solution) {
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(x[k])) return VK_KIT_ERROR_FACTORISATION;
    solution[k] = x[k];
  }
  return VK_KIT_OK;
}

int vk_cholmod_factor_solve(VK_KIT_SPARSE_STATE_s* state, int matrix_type,
                            const VK_KIT_CSR_s& matrix, int nrhs, const double* rhs,
                            double* solution) {
  cholmod_sparse a;
  int result = vk_make_cholmod_matrix(state, matrix_type, matrix, &a);
  if (result == VK_KIT_OK) result = vk_analyse(state, matrix_type, &a);
  if (result != VK_KIT_OK) return result;

  if (vk_take_injected_failure(VK_KIT_FAIL_FACTORISATION)) return VK_KIT_ERROR_INJECTED;
  if (vk_allocation_should_fail(VK_ALLOCATIONS_KIT, 0)) return VK_KIT_ERROR_MEMORY;
  cholmod_factorize(&a, state->factor, &state->common);
  ++vk_statistics.factorisations;
  vk_note_peak(state->common);
  result = vk_result_of(state->common);
  if (result == VK_KIT_OK && state->factor->minor < state->factor->n)
    result = VK_KIT_ERROR_FACTORISATION;
  if (result != VK_KIT_OK) {
    // A factorisation that stopped early leaves a factor only a fresh
    // analysis is sure to start from.
    state->analysed_type = 0;
    return result;
  }

  cholmod_dense b{};
  b.nrow = static_cast<std::size_t>(matrix.n);
  b.ncol = static_cast<std::size_t>(nrhs);
  b.nzmax = b.nrow * b.ncol;
  b.d = b.nrow;
  b.x = const_cast<double*>(rhs);
  b.xtype = CHOLMOD_REAL;
  b.dtype = CHOLMOD_DOUBLE;
  if (!cholmod_solve2(CHOLMOD_A, state->factor, &b, nullptr, &state->x, nullptr, &state->y,
                      &state->e, &state->common))
    return vk_result_of(state->common) != VK_KIT_OK ? vk_result_of(state->common)
                                                     : VK_KIT_ERROR_INTERNAL;
  vk_note_peak(state->common);
  return vk_take_finite_solution(static_cast<const double*>(state->x->x), b.nzmax, solution);
}

// Set bits of a word; the builtin is a library call on the baseline
// instruction set.
int vk_bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Cuthill-McKee from start over the rows not yet ordered, breadth first,
// the rows each one discovers by ascending degree then index; appends to
// order from `done`.
// Answers the new count of ordered rows; `last_level` receives where the
// search's last level starts.  `width` is raised to the farthest any row
// lies from the row that discovered it: a row's earlier neighbours all come
// at or after its discoverer, so over the final searches of every part that
// is the bandwidth of the order.
int vk_cuthill_mckee_from(VK_BAND_ORDER_s& o, int start, int done, int* last_level, int* width) {
  o.place(start, done);
  o.order[done++] = start;
  int head = done - 1;
  int level_end = done;
  *last_level = head;
  const int* degree = o.degree.data();
  while (head < done) {
    if (head == level_end) {
      *last_level = head;
      level_end = done;
    }
    const int row = o.order[head++];
    const int first = done;
    const int window = o.window_of(row);
    const std::uint64_t* neighbours = o.window(row);
    const std::uint64_t* ordered = o.ordered.data() + window;
    for (int w = 0; w < o.words; ++w)
      for (std::uint64_t fresh = neighbours[w] & ~ordered[w]; fresh != 0; fresh &= fresh - 1)
        o.order[done++] = ((window + w) << 6) + __builtin_ctzll(fresh);
    // The rows it discovered, by ascending degree then index.
    std::sort(o.order.begin() + first, o.order.begin() + done, [degree](int a, int b) {
      return degree[a] != degree[b] ? degree[a] < degree[b] : a < b;
    });
    for (int i = first; i < done; ++i) o.place(o.order[i], i);
    if (done > first) *width = std::max(*width, done - head);
  }
  return done;
}

// Each row's neighbours into its window, and their count.  A row's own
// columns lie past it and ascend, so they are set a word at a time; its
// bit in each of their rows is gathered for a word of 64 rows in a
// row-long array first, whose part in use (those rows and kd past them)
// stays in the first-level cache where the windows do not.  Answers the
// most neighbours a row has.
int vk_band_neighbours(const VK_KIT_CSR_s& matrix, VK_BAND_ORDER_s& o) {
  const int n = matrix.n;
  o.adjacent.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(o.words), 0);
  o.gathered.assign(static_cast<std::size_t>(n), 0);
  std::uint64_t* gathered = o.gathered.data();
  int reach = 0;  // the farthest column of the word's rows
  for (int r = 0; r < n; ++r) {
    std::uint64_t* own = o.words_of(r);
    const std::uint64_t bit = std::uint64_t{1} << (r & 63);
    const int* column = matrix.columns + matrix.row_starts[r] - 1;
    const int* const end = matrix.columns + matrix.row_starts[r + 1] - 1;
    if (column < end && *column - 1 == r) ++column;  // the diagonal comes first
    if (column < end) reach = std::max(reach, end[-1] - 1);
    while (column < end) {
      const int word = (*column - 1) >> 6;
      const int word_end = (word + 1) << 6;
      std::uint64_t bits = 0;
      for (; column < end && *column - 1 < word_end; ++column) {
        const int c = *column - 1;
        bits |= std::uint64_t{1} << (c & 63);
        gathered[c] |= bit;
      }
      own[word] |= bits;
    }
    if ((r & 63) == 63 || r == n - 1) {
      const int word = r >> 6;
      for (int c = word << 6; c <= reach; ++c) {
        o.words_of(c)[word] |= gathered[c];
        gathered[c] = 0;
      }
      reach = 0;
    }
  }
  o.degree.resize(static_cast<std::size_t>(n));
  int most = 0;
  for (int r = 0; r < n; ++r) {
    const std::uint64_t* neighbours = o.window(r);
    int count = 0;
    for (int w = 0; w < o.words; ++w) count += vk_bit_count(neighbours[w]);
    o.degree[r] = count;
    most = std::max(most, count);
  }
  return most;
}

// A bandwidth-reducing order of the matrix's pattern, reverse
// Cuthill-McKee from a pseudo-peripheral row of each connected part, in
// vk_band_order.position; answers the bandwidth under it, or kd without
// an order when no order can be a quarter narrower than kd.  It depends on
// the pattern alone.  The coupled systems' three coordinate blocks, a
// third of the way across each other in their own ordering, come out
// interleaved.  kd is the matrix's bandwidth in its own ordering: the
// windows hold no neighbour farther away.  Their bit sets take about
// n kd / 32 words, a 32nd of the band the factorisation would need in that
// ordering.
int vk_band_order_of(const VK_KIT_CSR_s& matrix, int kd) {
  VK_BAND_ORDER_s& o = vk_band_order;
  const int n = matrix.n;
  const int total_words = (n + 63) >> 6;
  o.kd = kd;
  o.words = std::min(total_words, ((2 * kd) >> 6) + 2);
  o.last_word = total_words - o.words;
  // No order is narrower than half the most neighbours a row has: when
  // even that is not a quarter narrower, the search cannot pay.
  const int most = vk_band_neighbours(matrix, o);
  if (4 * ((most + 1) / 2) > 3 * kd) return kd;
  const int* degree = o.degree.data();

  o.order.resize(static_cast<std::size_t>(n));
  o.position.assign(static_cast<std::size_t>(n), -1);
  o.ordered.assign(static_cast<std::size_t>(total_words), 0);
  int done = 0;
  int narrowed = 0;
  while (done < n) {
    // The unordered row of least degree, then twice the least-degree row of
    // the farthest level from it: a pseudo-peripheral start.
    int start = -1;
    for (int r = 0; r < n; ++r)
      if (o.position[r] < 0 && (start < 0 || degree[r] < degree[start])) start = r;
    for (int pass = 0; pass < 2; ++pass) {
      int last_level = 0;
      int width = 0;
      const int reached = vk_cuthill_mckee_from(o, start, done, &last_level, &width);
      int farthest = o.order[last_level];
      for (int i = last_level; i < reached; ++i)
        if (degree[o.order[i]] < degree[farthest]) farthest = o.order[i];
      for (int i = done; i < reached; ++i) o.unplace(o.order[i]);
      start = farthest;
    }
    int last_level = 0;
    done = vk_cuthill_mckee_from(o, start, done, &last_level, &narrowed);
  }
  // Reversed, every distance stays.
  std::reverse(o.order.begin(), o.order.end());
  for (int i = 0; i < n; ++i) o.position[o.order[i]] = i;
  return narrowed;
}

bool vk_same_pattern(const VK_BAND_ORDER_ENTRY_s& entry, const VK_KIT_CSR_s& matrix) {
  const int n = matrix.n;
  if (entry.row_starts.size() != static_cast<std::size_t>(n) + 1 ||
      !std::equal(entry.row_starts.begin(), entry.row_starts.end(), matrix.row_starts))
    return false;
  return std::equal(entry.columns.begin(), entry.columns.end(), matrix.columns);
}

// The band order of the matrix's pattern, from the cache or searched and
// kept in place of the least recently used entry.  Throws bad_alloc.
const VK_BAND_ORDER_ENTRY_s& vk_cached_band_order(const VK_KIT_CSR_s& matrix, int kd) {
  VK_BAND_ORDER_ENTRY_s* oldest = &vk_band_orders[0];
  for (VK_BAND_ORDER_ENTRY_s& entry : vk_band_orders) {
    if (!entry.row_starts.empty() && vk_same_pattern(entry, matrix)) {
      entry.used = ++vk_band_order_clock;
      return entry;
    }
    if (entry.used < oldest->used) oldest = &entry;
  }
  const int narrowed = vk_band_order_of(matrix, kd);
  const bool reordered = 4 * narrowed <= 3 * kd;
  const int n = matrix.n;
  const int nnz = matrix.row_starts[n] - 1;
  // A failed copy must not leave a half-filled entry that could match.
  oldest->row_starts.clear();
  oldest->columns.assign(matrix.columns, matrix.columns + nnz);
  if (reordered)
    oldest->position.assign(vk_band_order.position.begin(), vk_band_order.position.end());
  else
    oldest->position.clear();
  oldest->kd = reordered ? narrowed : kd;
  oldest->row_starts.assign(matrix.row_starts, matrix.row_starts + n + 1);
  oldest->used = ++vk_band_order_clock;
  return *oldest;
}

// LAPACK's band Cholesky (DPBTRF, DPBTRS), in the matrix's own ordering or
// in the band order when that is a quarter narrower (the order of a recent
// pattern is reused); the values scatter into the lower band storage in one
// pass.  Its phases consult the same seams as CHOLMOD's analysis and
// factorisation.  kd is the matrix's bandwidth in its own ordering.
int vk_band_factor_solve(const VK_KIT_CSR_s& matrix, int kd, int nrhs, const double* rhs,
                         double* solution) {
  if (vk_take_injected_failure(VK_KIT_FAIL_ANALYSIS)) return VK_KIT_ERROR_INJECTED;
  if (vk_allocation_should_fail(VK_ALLOCATIONS_KIT, 0)) return VK_KIT_ERROR_MEMORY;
  const int n = matrix.n;
  // A reordering pays when it narrows the band by a quarter or more.
  bool reordered = false;
  const int* position = nullptr;
  std::size_t band_size = 0;
  try {
    const VK_BAND_ORDER_ENTRY_s& order = vk_cached_band_order(matrix, kd);
    reordered = !order.position.empty();
    position = order.position.data();
    kd = order.kd;
    band_size = static_cast<std::size_t>(n) * static_cast<std::size_t>(kd + 1);
    if (vk_band_factor.size() < band_size) vk_band_factor.resize(band_size);
    if (reordered)
      vk_band_order.permuted.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(nrhs));
  } catch (const std::bad_alloc&) {
    return VK_KIT_ERROR_MEMORY;
  }
  const int ldab = kd + 1;
  vk_note_peak(static_cast<std::int64_t>(band_size * sizeof(double)));
  // The band is a megabyte on the larger coupled systems: memset clears it
  // many doubles to a store, where a vector's fill stores one at a time.
  std::memset(vk_band_factor.data(), 0, band_size * sizeof(double));

  if (vk_take_injected_failure(VK_KIT_FAIL_FACTORISATION)) return VK_KIT_ERROR_INJECTED;
  if (vk_allocation_should_fail(VK_ALLOCATIONS_KIT, 0)) return VK_KIT_ERROR_MEMORY;
  double* ab = vk_band_factor.data();
  for (int r = 0; r < n; ++r) {
    for (int k = matrix.row_starts[r] - 1; k < matrix.row_starts[r + 1] - 1; ++k) {
      const int c = matrix.columns[k] - 1;
      // Lower storage: entry (i, j), i >= j, at row i - j of column j.
      const int i = reordered ? std::max(position[r], position[c]) : c;
      const int j = reordered ? std::min(position[r], position[c]) : r;
      ab[static_cast<std::size_t>(j) * static_cast<std::size_t>(ldab) + (i - j)] =
          matrix.values[k];
    }
  }
  const char lower = 'L';
  int info = 0;
  dpbtrf_(&lower, &n, &kd, ab, &ldab, &info, 1);
  ++vk_statistics.factorisations;
  ++vk_statistics.sparse_band_factorisations;
  if (reordered) ++vk_statistics.sparse_band_reorderings;
  if (info != 0) return info > 0 ? VK_KIT_ERROR_FACTORISATION : VK_KIT_ERROR_INTERNAL;

  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(nrhs);
  double* b = reordered ? vk_band_order.permuted.data() : solution;
  if (reordered) {
    for (int c = 0; c < nrhs; ++c)
      for (int r = 0; r < n; ++r)
        b[static_cast<std::size_t>(c) * n + position[r]] = rhs[static_cast<std::size_t>(c) * n + r];
  } else if (solution != rhs) {
    std::copy(rhs, rhs + count, solution);
  }
  dpbtrs_(&lower, &n, &kd, &nrhs, ab, &ldab, b, &n, &info, 1);
  if (info != 0) return VK_KIT_ERROR_INTERNAL;
  if (reordered)
    for (int c = 0; c < nrhs; ++c)
      for (int r = 0; r < n; ++r)
        solution[static_cast<std::size_t>(c) * n + r] = b[static_cast<std::size_t>(c) * n + position[r]];
  return vk_take_finite_solution(solution, count, solution);
}

}  // namespace

int vk_kit_sparse_check(const VK_KIT_CSR_s& matrix) {
  const int n = matrix.n;
  if (n < 1 || matrix.row_starts == nullptr || matrix.row_starts[0] != 1) return VK_KIT_ERROR_INPUT;
  for (int r = 0; r < n; ++r)
    if (matrix.row_starts[r + 1] < matrix.row_starts[r]) return VK_KIT_ERROR_INPUT;
  const int nnz = matrix.row_starts[n] - 1;
  if (nnz > 0 && (matrix.columns == nullptr || matrix.values == nullptr)) return VK_KIT_ERROR_INPUT;
  for (int r = 0; r < n; ++r) {
    int previous = r;  // columns of row r (1-based r + 1) start at the diagonal
    for (int k = matrix.row_starts[r] - 1; k < matrix.row_starts[r + 1] - 1; ++k) {
      const int column = matrix.columns[k];
      if (column <= previous || column > n) return VK_KIT_ERROR_INPUT;
      if (!std::isfinite(matrix.values[k])) return VK_KIT_ERROR_INPUT;
      previous = column;
    }
  }
  return VK_KIT_OK;
}

int vk_kit_test_band_order(const VK_KIT_CSR_s& matrix, std::vector<int>* position, int* kd) {
  if (vk_kit_sparse_check(matrix) != VK_KIT_OK) return VK_KIT_ERROR_INPUT;
  try {
    const VK_BAND_ORDER_ENTRY_s& order = vk_cached_band_order(matrix, vk_kit_sparse_bandwidth(matrix));
    *position = order.position;
    *kd = order.kd;
  } catch (const std::bad_alloc&) {
    return VK_KIT_ERROR_MEMORY;
  }
  return VK_KIT_OK;
}

// The farthest column of any row from its diagonal: rows ascend, so each
// row's last column.
int vk_kit_sparse_bandwidth(const VK_KIT_CSR_s& matrix) {
  int kd = 0;
  for (int r = 0; r < matrix.n; ++r) {
    const int end = matrix.row_starts[r + 1] - 1;
    if (end > matrix.row_starts[r] - 1) kd = std::max(kd, matrix.columns[end - 1] - 1 - r);
  }
  return kd;
}

namespace {

// The method for a matrix of this type, size and bandwidth.
int vk_method_for(int matrix_type, int n, double kd) {
  if (matrix_type != VK_KIT_SYMMETRIC_POSITIVE_DEFINITE) return VK_KIT_METHOD_CHOLMOD;
  return n * kd * kd <= VK_KIT_BAND_MAX_WORK ? VK_KIT_METHOD_BAND : VK_KIT_METHOD_CHOLMOD;
}

}  // namespace

int vk_kit_sparse_method(int matrix_type, const VK_KIT_CSR_s& matrix) {
  return vk_method_for(matrix_type, matrix.n, vk_kit_sparse_bandwidth(matrix));
}

// Only the two types the kit knows; any other would pass for "not yet
// analysed" in the handle.
bool vk_known_matrix_type(int matrix_type) {
  return matrix_type == VK_KIT_SYMMETRIC_POSITIVE_DEFINITE ||
         matrix_type == VK_KIT_SYMMETRIC_INDEFINITE;
}

int vk_kit_sparse_analyse(VK_KIT_SPARSE_s* handle, int matrix_type, const VK_KIT_CSR_s& matrix) {
  vk_pin_blas_to_one_thread();
  if (!vk_known_matrix_type(matrix_type) || vk_kit_sparse_check(matrix) != VK_KIT_OK)
    return VK_KIT_ERROR_INPUT;
  VK_KIT_SPARSE_STATE_s* state = vk_state_of(handle);
  if (state == nullptr) return VK_KIT_ERROR_MEMORY;
  cholmod_sparse a;
  int result = vk_make_cholmod_matrix(state, matrix_type, matrix, &a);
  if (result == VK_KIT_OK) result = vk_analyse(state, matrix_type, &a);
  vk_note_peak(state->common);
  return result;
}

int vk_kit_sparse_factor_solve(VK_KIT_SPARSE_s* handle, int matrix_type,
                               const VK_KIT_CSR_s& matrix, int nrhs, const double* rhs,
                               double* solution, int method) {
  vk_pin_blas_to_one_thread();
  if (nrhs < 1 || !vk_known_matrix_type(matrix_type) || vk_kit_sparse_check(matrix) != VK_KIT_OK)
    return VK_KIT_ERROR_INPUT;
  const int kd = vk_kit_sparse_bandwidth(matrix);
  if (method == VK_KIT_METHOD_CHOSEN) method = vk_method_for(matrix_type, matrix.n, kd);
  if (method == VK_KIT_METHOD_BAND && matrix_type != VK_KIT_SYMMETRIC_POSITIVE_DEFINITE)
    return VK_KIT_ERROR_INPUT;
  VK_KIT_SPARSE_STATE_s* state = vk_state_of(handle);
  if (state == nullptr) return VK_KIT_ERROR_MEMORY;
  if (method == VK_KIT_METHOD_BAND) return vk_band_factor_solve(matrix, kd, nrhs, rhs, solution);
  return vk_cholmod_factor_solve(state, matrix_type, matrix, nrhs, rhs, solution);
}

int vk_kit_sparse_release(VK_KIT_SPARSE_s* handle) {
  const bool injected = vk_take_injected_failure(VK_KIT_FAIL_RELEASE);
  if (handle->state != nullptr) {
    auto* state = static_cast<VK_KIT_SPARSE_STATE_s*>(handle->state);
    vk_free_factor(state);
    cholmod_free_dense(&state->x, &state->common);
    cholmod_free_dense(&state->y, &state->common);
    cholmod_free_dense(&state->e, &state->common);
    cholmod_finish(&state->common);
    delete state;
    handle->state = nullptr;
    ++vk_statistics.releases;
  }
  return injected ? VK_KIT_ERROR_INJECTED : VK_KIT_OK;
}

int vk_kit_dsyevr(int n, double* a, int lda, double abstol, double* w, double* z, int ldz,
                  int* found_out) {
  vk_pin_blas_to_one_thread();
  const double unused = 0.0;
  const int unused_index = 0;
  int found = 0;
  if (found_out != nullptr) *found_out = 0;
  int info = 0;
  std::vector<int>& support = vk_eigen_work.support;
  try {
    support.resize(2 * static_cast<std::size_t>(n > 0 ? n : 1));
  } catch (const std::bad_alloc&) {
    return VK_KIT_ERROR_MEMORY;
  }
  // Workspace query first: LAPACK reports the sizes it wants.
  double work_size = 0.0;
  int iwork_size = 0;
  const int query = -1;
  dsyevr_("V", "A", "L", &n, a, &lda, &unused, &unused, &unused_index, &unused_index, &abstol,
          &found, w, z, &ldz, support.data(), &work_size, &query, &iwork_size, &query, &info, 1,
          1, 1);
  // LAPACK's negative infos name a bad argument; they must not pass for
  // the kit's own errors.
  if (info < 0) return VK_KIT_ERROR_INPUT;
  if (info != 0) return info;
  const int lwork = static_cast<int>(work_size);
  const int liwork = iwork_size;
  std::vector<double>& work = vk_eigen_work.work;
  std::vector<int>& iwork = vk_eigen_work.iwork;
  try {
    work.resize(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
    iwork.resize(static_cast<std::size_t>(liwork > 1 ? liwork : 1));
  } catch (const std::bad_alloc&) {
    return VK_KIT_ERROR_MEMORY;
  }
  dsyevr_("V", "A", "L", &n, a, &lda, &unused, &unused, &unused_index, &unused_index, &abstol,
          &found, w, z, &ldz, support.data(), work.data(), &lwork, iwork.data(), &liwork, &info,
          1, 1, 1);
  if (found_out != nullptr) *found_out = found;
  return info < 0 ? VK_KIT_ERROR_INPUT : info;
}

int vk_kit_dgetrf(int m, int n, double* a, int lda, int* ipiv) {
  if (vk_take_injected_failure(VK_KIT_FAIL_DENSE_FACTORISATION)) return VK_KIT_ERROR_INJECTED;
  vk_pin_blas_to_one_thread();
  int info = 0;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  return info;
}

int vk_kit_dgetrs(char trans, int n, int nrhs, const double* a, int lda, const int* ipiv,
                  double* b, int ldb) {
  vk_pin_blas_to_one_thread();
  int info = 0;
  dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

int vk_kit_dpbtrf(char uplo, int n, int kd, double* ab, int ldab) {
  ++vk_statistics.band_factorisations;
  if (vk_take_injected_failure(VK_KIT_FAIL_BAND_FACTORISATION)) return VK_KIT_ERROR_INJECTED;
  vk_pin_blas_to_one_thread();
  int info = 0;
  dpbtrf_(&uplo, &n, &kd, ab, &ldab, &info, 1);
  return info;
}

int vk_kit_dpbtrs(char uplo, int n, int kd, int nrhs, const double* ab, int ldab, double* b,
                  int ldb) {
  vk_pin_blas_to_one_thread();
  int info = 0;
  dpbtrs_(&uplo, &n, &kd, &nrhs, ab, &ldab, b, &ldb, &info, 1);
  return info;
}

namespace {

// LAPACK's band Cholesky factors blocks through OpenBLAS's dense Cholesky,
// triangular solve and products when the band is wider than its block
// switch (64 sub-diagonals), and column by column below it: the two
// warm-up bands take one path each.
constexpr int VK_WARM_UP_BAND_N = 96;
constexpr int VK_WARM_UP_WIDE_KD = 80;
constexpr int VK_WARM_UP_NARROW_KD = 5;
// The fairing's LU is blocked from about this size on.
constexpr int VK_WARM_UP_LU_N = 48;
constexpr int VK_WARM_UP_LU_RHS = 3;
// A plane fit's covariance: 3 x 3 with distinct eigenvalues, so that the
// eigensolver runs its usual path rather than the one for clusters.
constexpr int VK_WARM_UP_EIGEN_N = 3;
constexpr double VK_WARM_UP_COVARIANCE[VK_WARM_UP_EIGEN_N * VK_WARM_UP_EIGEN_N] = {
    4.0, 1.0, 0.5, 1.0, 3.0, 0.25, 0.5, 0.25, 2.0};
constexpr double VK_WARM_UP_EIGEN_ABSTOL = 1e-12;

// Factors and solves a diagonally dominant band of kd sub-diagonals: false
// when LAPACK refuses it.
bool vk_warm_up_band(int kd, std::vector<double>* ab, std::vector<double>* b) {
  const char lower = 'L';
  const int n = VK_WARM_UP_BAND_N;
  const int ldab = kd + 1;
  const int nrhs = 1;
  ab->assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(ldab), 1.0);
  b->assign(static_cast<std::size_t>(n), 1.0);
  for (int j = 0; j < n; ++j) (*ab)[static_cast<std::size_t>(j) * ldab] = 2.0 * ldab;
  int info = 0;
  dpbtrf_(&lower, &n, &kd, ab->data(), &ldab, &info, 1);
  if (info == 0) dpbtrs_(&lower, &n, &kd, &nrhs, ab->data(), &ldab, b->data(), &n, &info, 1);
  return info == 0;
}

// LU of a diagonally dominant matrix, solved as the fairing solves.
bool vk_warm_up_lu(std::vector<double>* a, std::vector<double>* b) {
  const int n = VK_WARM_UP_LU_N;
  const int nrhs = VK_WARM_UP_LU_RHS;
  a->assign(static_cast<std::size_t>(n) * n, 1.0);
  for (int j = 0; j < n; ++j) (*a)[static_cast<std::size_t>(j) * n + j] = 2.0 * n;
  b->assign(static_cast<std::size_t>(n) * nrhs, 1.0);
  std::vector<int> pivots(static_cast<std::size_t>(n));
  int info = 0;
  dgetrf_(&n, &n, a->data(), &n, pivots.data(), &info);
  if (info == 0) dgetrs_("T", &n, &nrhs, a->data(), &n, pivots.data(), b->data(), &n, &info, 1);
  return info == 0;
}

// All eigenpairs of the fixed covariance.
bool vk_warm_up_eigen(std::vector<double>* a) {
  const int n = VK_WARM_UP_EIGEN_N;
  a->assign(std::begin(VK_WARM_UP_COVARIANCE), std::end(VK_WARM_UP_COVARIANCE));
  const double unused = 0.0;
  const int unused_index = 0;
  int found = 0;
  double w[VK_WARM_UP_EIGEN_N];
  double z[VK_WARM_UP_EIGEN_N * VK_WARM_UP_EIGEN_N];
  int support[2 * VK_WARM_UP_EIGEN_N];
  double work_size = 0.0;
  int iwork_size = 0;
  const int query = -1;
  int info = 0;
  dsyevr_("V", "A", "L", &n, a->data(), &n, &unused, &unused, &unused_index, &unused_index,
          &VK_WARM_UP_EIGEN_ABSTOL, &found, w, z, &n, support, &work_size, &query, &iwork_size,
          &query, &info, 1, 1, 1);
  if (info != 0) return false;
  const int lwork = static_cast<int>(work_size);
  const int liwork = iwork_size;
  std::vector<double> work(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
  std::vector<int> iwork(static_cast<std::size_t>(liwork > 1 ? liwork : 1));
  dsyevr_("V", "A", "L", &n, a->data(), &n, &unused, &unused, &unused_index, &unused_index,
          &VK_WARM_UP_EIGEN_ABSTOL, &found, w, z, &n, support, work.data(), &lwork, iwork.data(),
          &liwork, &info, 1, 1, 1);
  return info == 0;
}

}  // namespace

int vk_kit_dense_warm_up() {
  vk_pin_blas_to_one_thread();
  try {
    std::vector<double> a;
    std::vector<double> b;
    const bool solved = vk_warm_up_band(VK_WARM_UP_WIDE_KD, &a, &b) &&
                        vk_warm_up_band(VK_WARM_UP_NARROW_KD, &a, &b) &&
                        vk_warm_up_lu(&a, &b) && vk_warm_up_eigen(&a);
    return solved ? VK_KIT_OK : VK_KIT_ERROR_INTERNAL;
  } catch (const std::bad_alloc&) {
    return VK_KIT_ERROR_MEMORY;
  }
}

// CHOLMOD keeps its workspace in each handle; only the band factor, the
// band order's arrays and the eigensolver's workspaces outlive a release.
void vk_kit_free_buffers() {
  std::vector<double>().swap(vk_band_factor);
  vk_eigen_work = VK_EIGEN_WORK_s{};
  vk_band_order = VK_BAND_ORDER_s{};
  for (VK_BAND_ORDER_ENTRY_s& entry : vk_band_orders) entry = VK_BAND_ORDER_ENTRY_s{};
}

VK_KIT_STATISTICS_s vk_kit_statistics() { return vk_statistics; }

void vk_kit_reset_statistics() { vk_statistics = VK_KIT_STATISTICS_s{}; }

void vk_kit_test_fail_next(unsigned phases) { vk_injected_failures |= phases; }
