// The kernel's linear-algebra kit: a sparse direct solver for symmetric
// matrices, the dense LAPACK routines the kernel needs, a sparse dot product
// and the release of the kit's buffers.  Every linear solve of the kernel
// goes through this layer, so the libraries behind it (CHOLMOD for sparse
// systems, LAPACK over OpenBLAS for dense ones) can be swapped here alone.
#ifndef PELKOR_LINEAR_ALGEBRA_KIT_H
#define PELKOR_LINEAR_ALGEBRA_KIT_H

#include <cstdint>
#include <vector>

// Results of the kit's calls: 0 is success, every error is negative.
enum VK_KIT_RESULT {
  VK_KIT_OK = 0,
  VK_KIT_ERROR_INPUT = -1,          // inconsistent matrix structure or values
  VK_KIT_ERROR_MEMORY = -2,
  VK_KIT_ERROR_INTERNAL = -3,
  VK_KIT_ERROR_FACTORISATION = -4,  // not positive definite, or singular
  VK_KIT_ERROR_INJECTED = -100      // test seam
};

// Matrix types of the sparse solver.
enum VK_KIT_MATRIX_TYPE {
  VK_KIT_SYMMETRIC_POSITIVE_DEFINITE = 2,
  VK_KIT_SYMMETRIC_INDEFINITE = -2
};

// The upper triangle of a symmetric n x n matrix in compressed rows, with
// 1-based row starts (n + 1 of them) and 1-based column indices, ascending
// within each row.
struct VK_KIT_CSR_s {
  int n = 0;
  const int* row_starts = nullptr;
  const int* columns = nullptr;
  const double* values = nullptr;
};

// How a positive-definite system is factored.  A band Cholesky beats
// CHOLMOD's ordering and supernodes on the kernel's surface systems as long
// as its work n kd^2 (kd the sub-diagonals in the matrix's own ordering)
// stays below a limit; it factors in a reverse Cuthill-McKee order instead
// where that narrows the band by a quarter (the coupled systems, the
// meshes of the initial parameterisation); CHOLMOD takes every larger or
// indefinite system.  Chosen per call from the matrix; tests and
// benchmarks may name a method.
enum VK_KIT_METHOD {
  VK_KIT_METHOD_CHOSEN = 0,
  VK_KIT_METHOD_BAND = 1,     // LAPACK's DPBTRF and DPBTRS; positive definite only
  VK_KIT_METHOD_CHOLMOD = 2
};

// Largest band work n kd^2 the band Cholesky takes.  Measured with
// bench_linear_algebra_kit on degree-5 surface systems: the band wins up to
// 40 x 40 nets (n 1600, kd 205, 6.7e7) and on coupled 3n systems up to
// 15 x 15 nets (n 675, kd 530, 1.9e8), and loses to a kept CHOLMOD
// analysis from 17 x 17 coupled nets (n 867, kd 668, 3.9e8) on.
constexpr double VK_KIT_BAND_MAX_WORK = 2.5e8;

// Solver handle: zero-initialised before its first use; holds CHOLMOD's
// analysis and factor between calls until vk_kit_sparse_release (the band
// Cholesky works in a buffer of the kit, kept until vk_kit_free_buffers).  CHOLMOD's
// analysis is kept while the pattern (row starts and columns) and the
// matrix type stay those it was made for.
struct VK_KIT_SPARSE_s {
  void* state = nullptr;
};

// Checks every index of the matrix (and that every value is finite):
// VK_KIT_OK or VK_KIT_ERROR_INPUT.
int vk_kit_sparse_check(const VK_KIT_CSR_s& matrix);

// Sub-diagonals kd of a checked matrix in its own ordering.
int vk_kit_sparse_bandwidth(const VK_KIT_CSR_s& matrix);

// The method VK_KIT_METHOD_CHOSEN picks for a checked matrix.
int vk_kit_sparse_method(int matrix_type, const VK_KIT_CSR_s& matrix);

// Analysis: CHOLMOD's ordering and symbolic factorisation, skipped when the
// handle holds one of the same pattern and type.
int vk_kit_sparse_analyse(VK_KIT_SPARSE_s* handle, int matrix_type, const VK_KIT_CSR_s& matrix);

// Analysis, numerical factorisation and solution of nrhs right-hand sides
// stored at stride n; the solution goes to solution at the same stride.
// A positive-definite solve of a matrix that is not positive definite is an
// error (VK_KIT_ERROR_FACTORISATION), never an answer, whichever the method.
// Each call consults the analysis and factorisation seams once, whether the
// analysis is made or kept.  VK_KIT_METHOD_BAND with an indefinite type is
// VK_KIT_ERROR_INPUT.
int vk_kit_sparse_factor_solve(VK_KIT_SPARSE_s* handle, int matrix_type,
                               const VK_KIT_CSR_s& matrix, int nrhs,
                               const double* rhs, double* solution,
                               int method = VK_KIT_METHOD_CHOSEN);

// Frees everything the handle holds and leaves it empty.
int vk_kit_sparse_release(VK_KIT_SPARSE_s* handle);

// Symmetric eigen-decomposition of the lower triangle of a (n x n,
// column-major, leading dimension lda; overwritten): all eigenvalues in w,
// ascending, eigenvectors as columns of z.  LAPACK's info; *found (when
// given) receives the number of eigenvalues found.  Its workspaces are kept
// by the kit until vk_kit_free_buffers.
int vk_kit_dsyevr(int n, double* a, int lda, double abstol, double* w, double* z, int ldz,
                  int* found = nullptr);

// LU factorisation with partial pivoting, and solution with the factor.
int vk_kit_dgetrf(int m, int n, double* a, int lda, int* ipiv);
int vk_kit_dgetrs(char trans, int n, int nrhs, const double* a, int lda, const int* ipiv,
                  double* b, int ldb);

// Banded Cholesky factorisation ("L": kd sub-diagonals in ab) and solution.
// A matrix that is not positive definite gives a nonzero info.
int vk_kit_dpbtrf(char uplo, int n, int kd, double* ab, int ldab);
int vk_kit_dpbtrs(char uplo, int n, int kd, int nrhs, const double* ab, int ldab, double* b,
                  int ldb);

// Runs the dense LAPACK routines the kernel calls (band Cholesky on both its
// unblocked and blocked paths, LU, symmetric eigensolver) once on small
// fixed matrices, so that a solution's first call does not pay for the
// libraries' one-time set-up: the binding of their entry points, OpenBLAS's
// work buffer, the first touch of their code.  Leaves the kit's buffers,
// statistics and test seams alone.  VK_KIT_OK, VK_KIT_ERROR_MEMORY or
// VK_KIT_ERROR_INTERNAL.
int vk_kit_dense_warm_up();

// Sum of values[r] * y[indices[r] - 1] over r < k, in that order.
inline double vk_kit_sparse_dot(int k, const double* values, const int* indices, const double* y) {
  double sum = 0.0;
  for (int r = 0; r < k; ++r) sum += values[r] * y[indices[r] - 1];
  return sum;
}

// Frees every buffer the kit keeps for reuse between calls.
void vk_kit_free_buffers();

// What the kit has done since the last reset, for tests and benchmarks.
struct VK_KIT_STATISTICS_s {
  std::int64_t analyses = 0;        // CHOLMOD analyses made, kept ones not counted
  std::int64_t factorisations = 0;  // sparse solves' factorisations, either method
  std::int64_t sparse_band_factorisations = 0;  // of those, by the band Cholesky
  std::int64_t sparse_band_reorderings = 0;     // of those, in the band order
  std::int64_t releases = 0;        // handles that held something when released
  std::int64_t peak_bytes = 0;      // largest working memory of one handle
  std::int64_t band_factorisations = 0;  // calls of vk_kit_dpbtrf, failed ones included
};
VK_KIT_STATISTICS_s vk_kit_statistics();
void vk_kit_reset_statistics();

// Test seam: makes the next call of each named phase fail with
// VK_KIT_ERROR_INJECTED (the release still frees what it holds).
enum VK_KIT_FAILURE_PHASE : unsigned {
  VK_KIT_FAIL_ANALYSIS = 1u,
  VK_KIT_FAIL_FACTORISATION = 2u,
  VK_KIT_FAIL_RELEASE = 4u,
  VK_KIT_FAIL_BAND_FACTORISATION = 8u,  // vk_kit_dpbtrf answers VK_KIT_ERROR_INJECTED as info
  VK_KIT_FAIL_DENSE_FACTORISATION = 16u  // vk_kit_dgetrf answers VK_KIT_ERROR_INJECTED as info
};
void vk_kit_test_fail_next(unsigned phases);

// Test seam: the order the band Cholesky factors the matrix's pattern in,
// the new index of each row (none where it keeps the matrix's own
// ordering), and the bandwidth it factors with.  VK_KIT_OK,
// VK_KIT_ERROR_INPUT or VK_KIT_ERROR_MEMORY.
int vk_kit_test_band_order(const VK_KIT_CSR_s& matrix, std::vector<int>* position, int* kd);

#endif
